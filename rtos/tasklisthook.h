// Task-aware hooks of the trace list: the task switches a list shows between
// its records and the task state a list window tracks while it builds its
// lines.  They belong to the RTOS extensions, which register them; until
// they do, no record is a task switch of a list and a context has nothing
// to forget.
#pragma once

#include <cstdint>

#include "trace/flow/flowtask.h"

struct TaskListHooks {
  int (*listTaskSwitch)(std::int32_t record, FlowRecordAccessor accessor, void* taskContext, std::uint32_t* magic,
                        std::uint32_t* extra) = nullptr;
  void (*resetListContext)(void* taskContext) = nullptr;
};
TaskListHooks& TASK_ListHooks();

// The list rows of the task switch at the record (0 when there is none),
// the new task's magic in *magic and an extra word in *extra.
int TASK_ListTaskSwitch(std::int32_t record, FlowRecordAccessor accessor, void* taskContext, std::uint32_t* magic,
                        std::uint32_t* extra);
// Forgets the tracked task state of a list window's task context.
void TASK_ResetListContext(void* taskContext);
