// Task-aware hooks of the trace list: the task switches a list shows between
// its records and the task state a list window tracks while it builds its
// lines.  They belong to the RTOS extensions, which register them; until
// they do, no record is a task switch of a list and a context has nothing
// to forget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/flow/flowtask.h"

struct TaskListHooks {
  int (*listTaskSwitch)(std::int32_t record, FlowRecordAccessor accessor, void* taskContext, std::uint32_t* magic,
                        std::uint32_t* extra) = nullptr;
  void (*resetListContext)(void* taskContext) = nullptr;
  int (*switchLines)(const TraceRecord& record, void* taskContext, int count, std::uint32_t magic,
                     std::uint32_t extra, std::vector<std::string>& texts) = nullptr;
};
TaskListHooks& TASK_ListHooks();

// The list rows of the task switch at the record (0 when there is none),
// the new task's magic in *magic and an extra word in *extra.
int TASK_ListTaskSwitch(std::int32_t record, FlowRecordAccessor accessor, void* taskContext, std::uint32_t* magic,
                        std::uint32_t* extra);
// Forgets the tracked task state of a list window's task context.
void TASK_ResetListContext(void* taskContext);
// The rows of a task switch that TASK_ListTaskSwitch found (count, magic and
// extra as it gave them), drawn at the current output cursor: the texts of
// its rows, or -1 when the awareness has drawn them itself into the cursor.
// 0 (and no texts) while none is registered.
int TASK_ListSwitchLines(const TraceRecord& record, void* taskContext, int count, std::uint32_t magic,
                         std::uint32_t extra, std::vector<std::string>& texts);
