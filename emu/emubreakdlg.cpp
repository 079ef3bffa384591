// The breakpoint dialog's command building (see emu/emubreakdlg.h).
#include "emu/emubreakdlg.h"

#include "core/state.h"
#include "core/wincmd.h"
#include "emu/emubreakcmd.h"

namespace {

struct DialogModule {
  BreakpointDialogState d;
};
DialogModule g_dlg;
void DialogReset() { g_dlg = DialogModule{}; }
KvnResetRegistration g_dlgReset(DialogReset);

std::string CmdBlock(const std::string& text) {
  std::string s = " /CMD \"";
  for (char c : text) {
    if (c == '\n')
      s += "\" /CMD \"";
    else if (c == '"')
      s += "\"\"";
    else
      s += c;
  }
  return s + "\"";
}

// Puts an entry back as it was (the planner places it again).
void Restore(const BreakpointEntry& e) {
  BreakpointSetArgs a;
  a.start = e.start;
  a.end = e.end;
  a.hasEnd = e.range != 0;
  a.types = e.types | e.qualifiers;
  a.options = e.options & ~(kBpOptSuspended | kBpOptStep);
  a.data = (e.options & kBpOptData) ? &e.data : nullptr;
  a.condition = (e.options & kBpOptCondition) ? e.condition.c_str() : nullptr;
  a.conditionKind = e.conditionKind;
  a.commands = (e.options & kBpOptCommand) ? e.commands.c_str() : nullptr;
  a.commandResume = e.commandResume;
  a.task = e.task;
  a.countExpression = (e.options & kBpOptCount) && !e.countExpression.empty() ? e.countExpression.c_str() : nullptr;
  EMU_SetBreakpoint(a);
}

}  // namespace

BreakpointDialogState& EMU_BreakpointDialog() { return g_dlg.d; }

void EMU_OpenBreakpointDialog(const BreakpointEntry* entry) {
  BreakpointDialogState& d = g_dlg.d;
  d = BreakpointDialogState{};
  if (!entry) return;
  d.editing = true;
  d.entry = *entry;
  d.address = EMU_FormatBreakpointAddress(*entry, true);
  d.type = entry->types & ~kBpNamedKinds;
  d.temporary = entry->options & kBpOptTemporary;
  d.disable = entry->options & kBpOptDisable;
  d.disableHit = entry->options & kBpOptDisableHit;
  d.exclude = entry->options & kBpOptExclude;
  d.noMark = entry->options & kBpOptNoMark;
  if (entry->options & kBpOptSpot) d.action = 1;
  d.implementation = (entry->options & kBpOptSoft) ? 1 : (entry->options & kBpOptHard) ? 2 : (entry->options & kBpOptOnchip) ? 3 : 0;
  if (entry->options & kBpOptData) d.data = EMU_FormatDataCondition(entry->data, false);
  if (entry->options & kBpOptCount) d.count = entry->countLimit;
  if (entry->options & kBpOptCondition) {
    d.condition = entry->condition;
    d.conditionHll = entry->conditionKind == 1;
  }
  if (entry->options & kBpOptCommand) {
    d.commands = entry->commands;
    d.resume = entry->commandResume;
  }
  d.advanced = (entry->options & (kBpOptCount | kBpOptCondition | kBpOptCommand)) != 0;
}

std::string EMU_BreakpointDialogLine(int kind) {
  const BreakpointDialogState& d = g_dlg.d;
  std::string s = d.addressHll ? "Var." : "";
  s += kind == 1 ? "Break.Delete " : d.temporary ? "Break " : "Break.Set ";
  s += d.addressHll ? "(" + d.address + ");" : d.address;
  static const char kLetters[] = "PHSRWABCDE";
  std::string letters;
  for (int i = 0; i < 10; ++i)
    if (d.type & (1u << i)) letters += kLetters[i];
  if (!letters.empty()) s += " /" + letters;
  if (kind == 1) return s;
  static const char* const kActions[] = {"", " /Spot", " /TraceEnable", " /TraceData", " /TraceON", " /TraceOFF",
                                         " /TraceTrigger", " /WATCH", " /BusTrigger", " /BusCount"};
  if (d.action > 0 && d.action < 10) s += kActions[d.action];
  if (d.action >= 100 && d.action <= 104) s += std::string(" /") + "ABCDE"[d.action - 100];
  static const char* const kImpl[] = {"", " /SOFT", " /HARD", " /Onchip"};
  if (d.implementation > 0 && d.implementation < 4) s += kImpl[d.implementation];
  if (d.disable) s += " /DISable";
  if (d.disableHit) s += " /DISableHIT";
  if (d.exclude) s += " /EXclude";
  if (d.noMark) s += " /NOMARK";
  if (d.data.find_first_not_of(' ') != std::string::npos) s += " /DATA " + d.data.substr(d.data.find_first_not_of(' '));
  if (d.advanced) {
    if (d.count > 1) {
      char b[24];
      std::snprintf(b, sizeof b, d.countRadix == 16 ? "0x%x" : "%u.", d.count);
      s += std::string(" /COUNT ") + b;
    }
    if (d.condition.find_first_not_of(' ') != std::string::npos)
      s += d.conditionHll ? " /VCOND (" + d.condition + ")" : " /COND " + d.condition;
    if (d.action == 0 && !d.commands.empty()) {
      s += CmdBlock(d.commands);
      if (d.resume) s += " /RESUME";
    }
  }
  return s;
}

int EMU_BreakpointDialogCommand(int kind) {
  BreakpointDialogState& d = g_dlg.d;
  bool replaced = false;
  BreakpointEntry old;
  if (d.editing && (kind == 1 || kind == 2)) {
    for (BreakpointEntry& e : EMU_Breakpoints()) {
      if (!e.state || e.start.offset != d.entry.start.offset || e.types != d.entry.types) continue;
      old = e;
      EMU_DeleteBreakpointNow(e);
      replaced = true;
      break;
    }
    if (kind == 1) return 1;
  }
  const int ok = WIN_ExecWindowCommand(EMU_BreakpointDialogLine(kind).c_str());
  // A failed change must not lose the breakpoint that was being edited.
  if (!ok && replaced) Restore(old);
  return ok;
}
