/*
 * Forwards each task-aware request of the trace list to a function pointer in one shared hook
 * table; while that pointer is null, it returns 0 or does nothing.
 */
#include "rtos/tasklisthook.h"

TaskListHooks& TASK_ListHooks() {
  static TaskListHooks hooks;
  return hooks;
}

int TASK_ListTaskSwitch(std::int32_t record, FlowRecordAccessor accessor, void* taskContext, std::uint32_t* magic,
                        std::uint32_t* extra) {
  const TaskListHooks& hooks = TASK_ListHooks();
  return hooks.listTaskSwitch ? hooks.listTaskSwitch(record, accessor, taskContext, magic, extra) : 0;
}

void TASK_ResetListContext(void* taskContext) {
  const TaskListHooks& hooks = TASK_ListHooks();
  if (hooks.resetListContext) hooks.resetListContext(taskContext);
}

int TASK_ListSwitchLines(const TraceRecord& record, void* taskContext, int count, std::uint32_t magic,
                         std::uint32_t extra, std::vector<std::string>& texts) {
  // Cleared before the hook is tested, so that no rows of an earlier call survive without one.
  texts.clear();
  const TaskListHooks& hooks = TASK_ListHooks();
  return hooks.switchLines ? hooks.switchLines(record, taskContext, count, magic, extra, texts) : 0;
}
