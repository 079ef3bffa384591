#include "trace/trigger.h"

#include <cstring>

#include "core/host/state.h"
#include "emu/emumsg.h"

namespace {
struct TriggerState {
  TriggerRebuildHook hook = nullptr;
  int rebuilds = 0;
};
TriggerState g_trigger;
TriggerProgramInfo g_info;
IcdTriggerProgramInfo g_icdInfo;
TriggerProgramInfo g_icdView;  // the ICD program in the form the displays read
void TriggerReset() {
  g_trigger = TriggerState{};
  g_info.Clear();
  g_icdInfo.Clear();
  g_icdView.Clear();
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

bool ANA_IcdMode() { return (EMU_ModeFlags() & 0x8000) != 0; }

void IcdTriggerProgramInfo::Clear() {
  known = false;
  for (IcdCounterInfo& c : counters) c = IcdCounterInfo{};
  for (const char*& name : flagNames) name = nullptr;
  levelCount = 0;
  for (const char*& name : levelNames) name = nullptr;
  std::memset(text, 0, sizeof text);
  flags = 0;
  startLevel = 0;
  used_ = 0;
}

const char* IcdTriggerProgramInfo::AddName(std::string_view name) {
  if (name.size() + 1 > kTextArea - used_) return nullptr;
  char* at = text + used_;
  std::memcpy(at, name.data(), name.size());
  at[name.size()] = '\0';
  used_ += name.size() + 1;
  return at;
}

const IcdTriggerProgramInfo& ANA_IcdTriggerProgramInfo() { return g_icdInfo; }
IcdTriggerProgramInfo& ANA_EditIcdTriggerProgramInfo() { return g_icdInfo; }

const TriggerProgramInfo& ANA_TriggerProgramInfo() {
  if (!ANA_IcdMode()) return g_info;
  TriggerProgramInfo& v = g_icdView;
  v.Clear();
  const IcdTriggerProgramInfo& icd = g_icdInfo;
  v.known = icd.known;
  v.startLevel = icd.startLevel;
  for (int i = 0; i < 3; ++i) {
    const IcdCounterInfo& c = icd.counters[i];
    if (!c.name) continue;
    TriggerCounterInfo& t = v.counters[i];
    t.name = v.AddName(c.name);
    t.kind = c.kind == 402 ? 375 : c.kind;
    t.mode = c.mode;
    t.pair = c.range;
    t.partner = c.partner;
    t.reload = c.value;
  }
  for (int i = 0; i < 4; ++i)
    if (icd.levelNames[i]) v.levelNames[i] = v.AddName(icd.levelNames[i]);
  v.fileName = g_info.fileName;
  return v;
}
TriggerProgramInfo& ANA_EditTriggerProgramInfo() { return g_info; }
