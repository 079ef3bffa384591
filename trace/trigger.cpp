#include "trace/trigger.h"

#include <cstring>

#include "core/host/state.h"

namespace {
struct TriggerState {
  TriggerRebuildHook hook = nullptr;
  int rebuilds = 0;
};
TriggerState g_trigger;
TriggerProgramInfo g_info;
void TriggerReset() {
  g_trigger = TriggerState{};
  g_info.Clear();
}
KvnResetRegistration g_triggerReset(TriggerReset);
}  // namespace

void ANA_RebuildTriggerProgram() {
  ++g_trigger.rebuilds;
  if (g_trigger.hook) g_trigger.hook();
}

void ANA_SetTriggerRebuildHook(TriggerRebuildHook hook) { g_trigger.hook = hook; }

int ANA_TriggerRebuildCount() { return g_trigger.rebuilds; }

void TriggerProgramInfo::Clear() {
  known = false;
  startLevel = 0;
  for (TriggerCounterInfo& c : counters) c = TriggerCounterInfo{};
  for (const char*& name : levelNames) name = nullptr;
  std::memset(nameText, 0, sizeof nameText);
  used_ = 0;
  fileName.clear();
}

const char* TriggerProgramInfo::AddName(std::string_view name) {
  if (name.size() + 1 > kNameText - used_) return nullptr;
  char* at = nameText + used_;
  std::memcpy(at, name.data(), name.size());
  at[name.size()] = '\0';
  used_ += name.size() + 1;
  return at;
}

const TriggerProgramInfo& ANA_TriggerProgramInfo() { return g_info; }
TriggerProgramInfo& ANA_EditTriggerProgramInfo() { return g_info; }
