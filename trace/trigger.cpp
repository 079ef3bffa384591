#include "trace/trigger.h"

#include "core/host/state.h"

namespace {
struct TriggerState {
  TriggerRebuildHook hook = nullptr;
  int rebuilds = 0;
};
TriggerState g_trigger;
void TriggerReset() { g_trigger = TriggerState{}; }
KvnResetRegistration g_triggerReset(TriggerReset);
}  // namespace

void ANA_RebuildTriggerProgram() {
  ++g_trigger.rebuilds;
  if (g_trigger.hook) g_trigger.hook();
}

void ANA_SetTriggerRebuildHook(TriggerRebuildHook hook) { g_trigger.hook = hook; }

int ANA_TriggerRebuildCount() { return g_trigger.rebuilds; }

const TriggerProgramInfo& ANA_TriggerProgramInfo() {
  static const TriggerProgramInfo kNone;
  return kNone;
}
