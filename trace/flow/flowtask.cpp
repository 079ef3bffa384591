/*
 * Forwards task queries through one shared hook table, answering 0 while a hook is null.
 */
#include "trace/flow/flowtask.h"

FlowTaskHooks& TASK_FlowHooks() {
  // Constructed on first call, so static initialisers elsewhere can already fill it.
  static FlowTaskHooks hooks;
  return hooks;
}

int TASK_DetectSwitchHook(std::int32_t record, FlowRecordAccessor accessor, void* taskContext,
                          std::uint32_t* magic) {
  const FlowTaskHooks& hooks = TASK_FlowHooks();
  // Without a hook *magic stays unwritten; read it only after a nonzero result.
  return hooks.detectSwitch ? hooks.detectSwitch(record, accessor, taskContext, magic) : 0;
}

std::uint32_t TASK_UnidentifiedMagic() {
  const FlowTaskHooks& hooks = TASK_FlowHooks();
  return hooks.unidentifiedMagic ? hooks.unidentifiedMagic() : 0;
}
