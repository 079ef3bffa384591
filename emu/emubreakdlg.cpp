// The breakpoint dialog: its fields, the Break line its buttons build and
// run, and the element window that shows them (see emu/emubreakdlg.h).
#include "emu/emubreakdlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emubreakcmd.h"
#include "emu/emubreaklist.h"
#include "emu/emuhooks.h"
#include "emu/emusymhooks.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// The state sits in a wrapper so that a reset can assign a fresh object and bring each field back
// to its default in one step.
struct DialogModule {
  BreakpointDialogState d;
};
DialogModule g_dlg;
void DialogReset() { g_dlg = DialogModule{}; }
KvnResetRegistration g_dlgReset(DialogReset);

// Each line of the command text becomes its own quoted /CMD option, and a quote inside a line is
// doubled. The text a "b", a newline and c gives /CMD "a ""b""" /CMD "c". Empty text would still
// yield one empty block, so the caller tests for that first.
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
  // The arguments point into e for the data, condition, commands and count expression, so e has to
  // stay alive and unchanged until EMU_SetBreakpoint returns.
  BreakpointSetArgs a;
  a.start = e.start;
  a.end = e.end;
  a.hasEnd = e.range != 0;
  a.types = e.types | e.qualifiers;
  // The suspended and step bits are masked out and so are not handed back with the other options.
  a.options = e.options & ~(kBpOptSuspended | kBpOptStep);
  // An optional part is passed only when its option bit is set; a null pointer stands for a part
  // the entry does not use.
  a.data = (e.options & kBpOptData) ? &e.data : nullptr;
  a.condition = (e.options & kBpOptCondition) ? e.condition.c_str() : nullptr;
  a.conditionKind = e.conditionKind;
  a.commands = (e.options & kBpOptCommand) ? e.commands.c_str() : nullptr;
  a.commandResume = e.commandResume;
  a.task = e.task;
  a.count = e.countLimit;
  a.countExpression = (e.options & kBpOptCount) && !e.countExpression.empty() ? e.countExpression.c_str() : nullptr;
  EMU_SetBreakpoint(a);
}

}  // namespace

// Hands out the live state, not a copy: a change made through the reference shows up in the next
// line built and the next value drawn.
BreakpointDialogState& EMU_BreakpointDialog() { return g_dlg.d; }

// Chooses the history list an address is filed under. The HLL flag is tested first, so an HLL
// expression containing ".." is not taken for a range. Without it, 0x1000--0x1FFF goes to the
// range list and 0x1000 to the address list.
int EMU_BreakpointDialogHistoryList() {
  const BreakpointDialogState& d = g_dlg.d;
  if (d.addressHll) return kEmuHistoryHll;
  const std::string& a = d.address;
  if (a.find("--") != std::string::npos || a.find("++") != std::string::npos || a.find("..") != std::string::npos)
    return kEmuHistoryRange;
  return kEmuHistoryAddress;
}

std::string EMU_BreakpointDialogHistory(bool accessField) {
  const BreakpointDialogState& d = g_dlg.d;
  std::string out, more;
  if (accessField ? d.accessHll : d.addressHll) {
    EMU_Tools().historyText(kEmuHistoryHll, out);
    return out;
  }
  // Addresses and ranges both fit an address field.
  EMU_Tools().historyText(kEmuHistoryAddress, out);
  // Byte 1 separates the two lists. It is left out when the address list is empty, so the result
  // does not start with an empty item.
  if (EMU_Tools().historyText(kEmuHistoryRange, more)) out += (out.empty() ? "" : "\x01") + more;
  return out;
}

// Loads the state from an entry, or leaves it at its defaults for null. The state is cleared
// before the entry is read, so entry must not point at the copy held in the dialog state itself.
void EMU_OpenBreakpointDialog(const BreakpointEntry* entry) {
  BreakpointDialogState& d = g_dlg.d;
  d = BreakpointDialogState{};
  if (!entry) return;
  d.editing = true;
  // A copy is kept because EMU_BreakpointDialogCommand later looks for the table entry by its
  // original start and types, whatever the user has typed since.
  d.entry = *entry;
  d.address = EMU_FormatBreakpointAddress(*entry, true, &d.addressHll);
  // Named kinds are taken out of the type here because the dialog shows them as actions 100 to 104
  // instead.
  d.type = entry->types & ~kBpNamedKinds;
  d.temporary = entry->options & kBpOptTemporary;
  d.disable = entry->options & kBpOptDisable;
  d.disableHit = entry->options & kBpOptDisableHit;
  d.exclude = entry->options & kBpOptExclude;
  d.noMark = entry->options & kBpOptNoMark;
  // The action: the first option bit in the list's order, else a named kind.
  struct A {
    std::uint32_t bit;
    int action;
  };
  static constexpr A kActions[] = {{kBpOptSpot, 1},      {kBpOptTraceEnable, 2}, {kBpOptTraceData, 3},
                                   {kBpOptTraceOn, 4},   {kBpOptTraceOff, 5},    {kBpOptTraceTrigger, 6},
                                   {kBpOptWatch, 7},     {kBpOptBusTrigger, 8},  {kBpOptBusCount, 9}};
  for (const A& a : kActions)
    if (entry->options & a.bit) {
      d.action = a.action;
      break;
    }
  // The named kinds start at bit 5, so the shift brings the first one to bit 0. With bit 6 set,
  // the shifted value is 2, its lowest set bit is 1 and the action becomes 101, the second named
  // kind. The test for nonzero must stay, since __builtin_ctz is undefined for 0.
  if (const std::uint32_t named = (entry->types & kBpNamedKinds) >> 5; named && d.action == 0) {
    d.action = 100 + __builtin_ctz(named);
    // The type buttons show the named kind's qualifier; all three show "default".
    const std::uint32_t q = entry->qualifiers & (kBpProgram | kBpRead | kBpWrite);
    // Type 0 is the word of the "default" button, so the full set of three is folded to it. A
    // smaller set is kept as it is.
    d.type = q == (kBpProgram | kBpRead | kBpWrite) ? 0 : q;
  }
  if (entry->types & 0x3C00) {
    d.accessText = EMU_FormatBreakpointAccessObject(*entry, &d.accessHll);
    d.advanced = true;
  }
  if (entry->options & kBpOptTask) d.task = EMU_Tasks().nameQuoted(entry->task);
  if (entry->options & kBpOptData) d.dataWidth = static_cast<int>(entry->data.width);
  // The three bits are tested in a fixed order, so soft wins over hard and hard over on-chip; 0
  // means "auto".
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
  // The lower half has to be open when one of its fields is in use: EMU_BreakpointDialogLine
  // leaves out count, task, condition and commands while it is folded, and pressing Ok would then
  // drop them from the breakpoint.
  d.advanced = d.advanced || (entry->options & (kBpOptCount | kBpOptCondition | kBpOptCommand | kBpOptTask)) != 0 ||
               (entry->types & (kBpProgramPass | kBpProgramFail)) != 0;
}

void EMU_OpenBreakpointDialog(bool firstType, std::string_view addressText, const AddressValue* address,
                              std::uint32_t types, const BreakpointEntry* entry, bool advanced) {
  // An address that starts an entry of the main table edits that entry.
  if (!entry && address) {
    // The table is walked in sorted order and the first entry with the same start offset is taken.
    // Only the offset is compared, not the access part of the address.
    for (std::size_t i : EMU_MainBreakpointTable().sorted) {
      const BreakpointEntry& e = EMU_MainBreakpointTable().entries[i];
      if (e.start.offset == address->offset) {
        entry = &e;
        break;
      }
    }
  }
  if (entry) {
    EMU_OpenBreakpointDialog(entry);
  } else {
    BreakpointDialogState& d = g_dlg.d;
    d = BreakpointDialogState{};
    // A single program, read or write bit is used as given. Other combinations fall through to a
    // default: read-write for an HLL name or for an address whose access bits 28 and 29 hold 2,
    // otherwise program.
    const std::uint32_t t = types & (kBpProgram | kBpRead | kBpWrite);
    if (t == kBpProgram || t == kBpRead || t == kBpWrite)
      d.type = t;
    else if (firstType || (address && ((address->access >> 28) & 3) == 2))
      d.type = kBpRead | kBpWrite;
    else
      d.type = kBpProgram;
    d.addressHll = firstType;
    d.conditionHll = true;
    d.address = std::string(addressText);
    // Pass and fail replace the type chosen above, and their buttons are in the lower half, so it
    // is opened as well.
    if (types & (kBpProgramPass | kBpProgramFail)) {
      d.type = types & (kBpProgramPass | kBpProgramFail);
      d.advanced = true;
    }
    const BreakpointOptionState& o = EMU_BreakpointOptionState();
    if (!o.condition.empty()) {
      d.condition = o.condition;
      d.conditionHll = o.conditionKind == 1;
    }
  }
  // The argument can only open the lower half. If it is false, a half already opened by the
  // entry's own fields stays open.
  if (advanced) g_dlg.d.advanced = true;
  EMU_ShowBreakpointDialog();
}

// Builds the command text from the state without running it. Kind 1 is delete; 0 and 2 produce the
// same text. Address main with type bit 0 gives "Break.Set main /P", and an HLL name x with type
// bits 3 and 4 gives "Var.Break.Set (x); /RW".
std::string EMU_BreakpointDialogLine(int kind) {
  const BreakpointDialogState& d = g_dlg.d;
  std::string s = d.addressHll ? "Var." : "";
  // Delete is tested before the temporary flag, so a temporary breakpoint is still removed with
  // Break.Delete.
  s += kind == 1 ? "Break.Delete " : d.temporary ? "Break " : "Break.Set ";
  s += d.addressHll ? "(" + d.address + ");" : d.address;
  if (d.type & 0x3C00) {
    // The access kinds: a variable, a register or a memory range.
    const bool read = d.type & 0x1400, write = d.type & 0x2800;
    // (a variable in a register as well as one in memory)
    if (d.accessHll) {
      s += read && write ? " /VarReadWrite " : read ? " /VarRead " : " /VarWrite ";
      s += "(" + d.accessText + ");";
    } else {
      static const char* const kAccess[] = {" /RegisterReadWrite ", " /RegisterRead ", " /RegisterWrite ",
                                            " /MemoryReadWrite ", " /MemoryRead ", " /MemoryWrite "};
      // Register options fill the first three places of the table and memory options the last
      // three. Type 0x2000 is write without read, so it picks 3 + 2, /MemoryWrite; type 0xC00 is
      // both, so it picks 0, /RegisterReadWrite.
      const int base = (d.type & 0xC00) ? 0 : 3;
      s += kAccess[base + (read && write ? 0 : read ? 1 : 2)];
      s += d.accessText;
    }
  } else if (d.action < 100 || (EMU_BreakpointCapabilities() & 0x200000)) {
    // Position in this string equals bit number in the type. With a named action this branch runs
    // only if the back-end reports capability 0x200000; otherwise the type letters are left out
    // and just the action letter is written.
    static const char kLetters[] = "PHSRWABCDE";
    std::string letters;
    for (int i = 0; i < 10; ++i)
      if (d.type & (1u << i)) letters += kLetters[i];
    if (!letters.empty()) s += " /" + letters;
    if (d.type & kBpProgramPass) s += " /ProgramPass ";
    if (d.type & kBpProgramFail) s += " /ProgramFail ";
  }
  // A delete line needs just the address and the type; the options that follow describe how a
  // breakpoint is set.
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
  // A field of blanks counts as empty. Otherwise leading blanks are cut, so " 0x55" with width 1
  // becomes " /DATA.Byte 0x55", and with width 0 it becomes " /DATA 0x55".
  if (d.data.find_first_not_of(' ') != std::string::npos) {
    const char* suffix = d.dataWidth == 1 ? ".Byte " : d.dataWidth == 2 ? ".Word " : d.dataWidth == 3 ? ".TByte "
                         : d.dataWidth == 4 ? ".Long " : d.dataWidth == 6 ? ".TWord " : d.dataWidth == 8 ? ".Quad " : " ";
    s += std::string(" /DATA") + suffix + d.data.substr(d.data.find_first_not_of(' '));
    if (d.addressHll) s += ";";
  }
  // Values typed in the lower half stay in the state when it is folded, but they enter the command
  // only while it is open.
  if (d.advanced) {
    if (d.count > 1) {
      char b[24];
      // The count is written in the radix it was typed in: 16 comes out as "0x10" or as "16.",
      // where the dot marks a decimal number.
      std::snprintf(b, sizeof b, d.countRadix == 16 ? "0x%x" : "%u.", d.count);
      s += std::string(" /COUNT ") + b;
    }
    if (d.task.find_first_not_of(' ') != std::string::npos) s += " /TASK " + d.task;
    if (d.condition.find_first_not_of(' ') != std::string::npos)
      s += d.conditionHll ? " /VCOND (" + d.condition + ")" : " /COND " + d.condition;
    // Commands belong to the plain stop action, the same condition under which
    // EMU_BreakpointDialogEnabled opens their field. RESUME is written only along with them.
    if (d.action == 0 && !d.commands.empty()) {
      s += CmdBlock(d.commands);
      if (d.resume) s += " /RESUME";
    }
  }
  return s;
}

// Kind 0 adds, 1 deletes and 2 sets, replacing the edited breakpoint. The result is zero when the
// command failed, which the Ok button uses to decide whether to close the dialog.
int EMU_BreakpointDialogCommand(int kind) {
  BreakpointDialogState& d = g_dlg.d;
  EMU_Tools().addHistory(EMU_BreakpointDialogHistoryList(), d.address.c_str(), -1);
  bool replaced = false;
  BreakpointEntry old;
  if (d.editing && (kind == 1 || kind == 2)) {
    for (BreakpointEntry& e : EMU_Breakpoints()) {
      // Slots with state 0 are skipped. The entry is found by the start and types it had when the
      // dialog was opened, so editing the address field does not change which breakpoint is
      // replaced.
      if (!e.state || e.start.offset != d.entry.start.offset || e.types != d.entry.types) continue;
      // The copy has to be taken before the delete, because e refers to the table slot itself and
      // Restore needs the old contents.
      old = e;
      EMU_DeleteBreakpointNow(e);
      replaced = true;
      break;
    }
    // While editing, a delete is finished here without a command line, and it reports success even
    // if no matching entry was left in the table. Outside editing, a Break.Delete line is run
    // instead.
    if (kind == 1) return 1;
  }
  const int ok = WIN_ExecWindowCommand(EMU_BreakpointDialogLine(kind).c_str());
  // A failed change must not lose the breakpoint that was being edited.
  if (!ok && replaced) Restore(old);
  return ok;
}

// ---- The dialog window ----------------------------------------------------------------------

namespace {

// The same value tags the window as its owner, which is how the functions here find it again
// without holding a pointer to it.
constexpr std::uint32_t kBreakDialogId = 0x4B415242u;  // "BRAK"

// Element numbers: the value handler tells the fields apart by them.
enum DlgElement : int {
  // Numbering starts at 1 because frames and title lines are created with number 0.
  kElAddress = 1, kElAddressSymbols, kElAddressHll, kElType, kElExclude, kElNoMark, kElTemporary, kElDisable,
  kElDisableHit, kElData, kElWidth, kElImpl, kElAction, kElAdvanced, kElOk, kElAdd, kElDelete, kElCancel,
  kElAccessText, kElAccessSymbols, kElAccessHll, kElTask, kElCount, kElCondition, kElConditionHll, kElCmd,
  kElResume,
};

// Action states in the order of the action list.
constexpr int kActionOrder[] = {0, 1, 100, 101, 102, 103, 104, 7, 2, 3, 4, 5, 6, 8, 9};

// The command block is the fallback for numbers not listed, kElCmd among them. A new text field
// therefore needs its own case, or its input would land in the commands.
std::string& TextOf(int number) {
  BreakpointDialogState& d = g_dlg.d;
  switch (number) {
    case kElAddress: return d.address;
    case kElData: return d.data;
    case kElAccessText: return d.accessText;
    case kElTask: return d.task;
    case kElCondition: return d.condition;
    default: return d.commands;
  }
}

// Null means the element is not a simple on/off flag. The advanced toggle is not listed because
// pressing it must also rebuild the window.
bool* FlagOf(int number) {
  BreakpointDialogState& d = g_dlg.d;
  switch (number) {
    case kElAddressHll: return &d.addressHll;
    case kElExclude: return &d.exclude;
    case kElNoMark: return &d.noMark;
    case kElTemporary: return &d.temporary;
    case kElDisable: return &d.disable;
    case kElDisableHit: return &d.disableHit;
    case kElAccessHll: return &d.accessHll;
    case kElConditionHll: return &d.conditionHll;
    case kElResume: return &d.resume;
    default: return nullptr;
  }
}

// Copies at most capacity - 1 bytes, ends them with a zero and returns the number copied. With
// capacity 5, "Program" is cut to "Prog" and 4 is returned. A null buffer still gets the length,
// with the same limit; capacity 0 gives 0.
int PutText(ElementValueArgs& args, const std::string& text) {
  const std::size_t n = std::min(text.size(), args.capacity ? args.capacity - 1 : 0);
  if (args.buffer) {
    std::memcpy(args.buffer, text.data(), n);
    if (args.capacity) args.buffer[n] = '\0';
  }
  return static_cast<int>(n);
}

std::string CountText(const BreakpointDialogState& d) {
  char b[24];
  std::snprintf(b, sizeof b, d.countRadix == 16 ? "0x%x" : "%u.", d.count);
  return b;
}

// Reads the forms CountText writes: "0x1F" gives 31 with radix 16, and "20." gives 20 with radix
// 10 because parsing stops at the dot. Blank text or text without digits leaves both count and
// radix alone.
void SetCount(BreakpointDialogState& d, const std::string& text) {
  const std::size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return;
  const char* p = text.c_str() + at;
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  char* end = nullptr;
  // Parsing starts behind the 0x prefix so that a bare "0x" leaves end at its starting point and
  // is rejected by the next test.
  const unsigned long v = std::strtoul(hex ? p + 2 : p, &end, hex ? 16 : 10);
  if (end == (hex ? p + 2 : p)) return;
  d.count = static_cast<std::uint32_t>(v);
  d.countRadix = hex ? 16 : 10;
}

// Turns an action into its place in the pull-down: 101 is at index 3, which is "Beta". An action
// not in the table shows as the first item, "stop".
int ActionIndex(int action) {
  for (int i = 0; i < static_cast<int>(std::size(kActionOrder)); ++i)
    if (kActionOrder[i] == action) return i;
  return 0;
}


// The symbol browser writes the chosen symbol's path into the field that
// opened it.
void PickInto(std::string& field, const char* path) {
  field = path;
  // The window is looked up at this moment because it may have been closed while the browser was
  // open. The field is changed either way; only the redraw depends on the window.
  if (WindowRecord* w = WIN_FindByOwner(kBreakDialogId)) w->redraw |= kRedrawFull;
}
// The browser callback receives just the path, so each target field needs a function of its own.
void PickAddressSymbol(const char* path) { PickInto(g_dlg.d.address, path); }
void PickAccessSymbol(const char* path) { PickInto(g_dlg.d.accessText, path); }

// Serves all controls of the dialog. The call kind selects between reporting state, delivering
// text and taking input, and the element number selects the field.
int DialogValue(const ElementEntry& e, ElementValueArgs& args) {
  BreakpointDialogState& d = g_dlg.d;
  if (args.call == ElementCall::Query) return 1;
  // The value works the other way round from its name: 0 means the control can be used and 2 means
  // it is disabled, so a nonzero test below means disabled.
  const int enabled = EMU_BreakpointDialogEnabled(e.number) ? 0 : 2;
  if (args.call == ElementCall::State) {
    // Bit 0 of the result says that the control is on, bit 1 that it is disabled.
    if (bool* f = FlagOf(e.number)) return (*f ? 1 : 0) | enabled;
    if (e.number == kElType)
      return (d.type == e.valueWord ? 1 : 0) | (EMU_BreakpointDialogTypeEnabled(e.valueWord) ? enabled : 2);
    if (e.number == kElAdvanced) return d.advanced ? 1 : 0;
    return enabled;
  }
  if (args.call == ElementCall::Text) {
    if (enabled) args.state = 3;
    switch (e.number) {
      case kElCount: return PutText(args, CountText(d));
      case kElWidth: {
        // The order must match the items of the width pull-down, since the index found here is the
        // number of commas to skip. Width 3 is at index 5, and the item after five commas is
        // "TByte".
        static const int kWidths[] = {0, 1, 2, 4, 8, 3, 6};
        int i = 0;
        while (i < 6 && kWidths[i] != d.dataWidth) ++i;
        std::string_view items = e.text;
        for (int k = 0; k < i && items.find(',') != std::string_view::npos; ++k) items.remove_prefix(items.find(',') + 1);
        return PutText(args, std::string(items.substr(0, items.find(','))));
      }
      case kElImpl: {
        static const char* const kImpl[] = {"auto", "SOFT", "HARD", "Onchip"};
        return PutText(args, kImpl[d.implementation & 3]);
      }
      case kElAction: {
        std::string_view items = d.actionList;
        for (int k = 0; k < ActionIndex(d.action) && items.find(',') != std::string_view::npos; ++k)
          items.remove_prefix(items.find(',') + 1);
        std::string item(items.substr(0, items.find(',')));
        // Byte 2 in front of an item marks it as disabled in the list and is not part of the text
        // to show.
        if (!item.empty() && item[0] == '\x02') item.erase(0, 1);
        return PutText(args, item);
      }
      default: return PutText(args, TextOf(e.number));
    }
  }
  // Input to a disabled control is dropped here, so the cases that follow need not test for it
  // again.
  if (args.call != ElementCall::Command || enabled) return 0;
  const std::string text = args.text ? args.text : "";
  switch (e.number) {
    case kElAddressHll:
      d.addressHll = !d.addressHll;
      // With an empty address the HLL box also picks the usual type.
      if (d.address.find_first_not_of(' ') == std::string::npos) {
        if (d.addressHll && d.type == kBpProgram) d.type = kBpRead | kBpWrite;
        if (!d.addressHll && !(d.type & kBpProgram)) d.type = kBpProgram;
      }
      return 0;
    case kElType:
      // The five upper type buttons and those of the lower half share one element number, so
      // whether a button may be used has to be checked by its type word.
      if (EMU_BreakpointDialogTypeEnabled(e.valueWord)) d.type = e.valueWord;
      return 0;
    case kElAdvanced:
      // The dialog is shown again with or without its lower half.
      d.advanced = !d.advanced;
      // This call closes the window and rebuilds the element table, where e may lie, so e must not
      // be read after it.
      EMU_ShowBreakpointDialog();
      return 0;
    case kElCount: SetCount(d, text); return 0;
    case kElWidth: {
      static const int kWidths[] = {0, 1, 2, 4, 8, 3, 6};
      std::string_view items = e.text;
      for (int i = 0; i < 7; ++i) {
        if (items.substr(0, items.find(',')) == text) { d.dataWidth = kWidths[i]; break; }
        if (items.find(',') == std::string_view::npos) break;
        items.remove_prefix(items.find(',') + 1);
      }
      return 0;
    }
    case kElImpl: {
      static const char* const kImpl[] = {"auto", "SOFT", "HARD", "Onchip"};
      for (int i = 0; i < 4; ++i)
        if (text == kImpl[i]) d.implementation = i;
      return 0;
    }
    case kElAction: {
      std::string_view items = d.actionList;
      // The list and kActionOrder run in parallel: an item's position gives its action. A disabled
      // item is not accepted but still counts as a position, which keeps the later items lined up.
      for (int i = 0; i < static_cast<int>(std::size(kActionOrder)); ++i) {
        std::string_view item = items.substr(0, items.find(','));
        if (!item.empty() && item[0] == '\x02') item.remove_prefix(1);  // shown disabled: not taken
        else if (item == text) { d.action = kActionOrder[i]; break; }
        if (items.find(',') == std::string_view::npos) break;
        items.remove_prefix(items.find(',') + 1);
      }
      return 0;
    }
    case kElOk:
      // The dialog stays open when the command fails, so the input is kept and can be corrected.
      if (EMU_BreakpointDialogCommand(2)) EMU_CloseBreakpointDialog();
      return 0;
    // Kind 0 leaves an edited breakpoint in place and sets another one. The dialog stays open for
    // more.
    case kElAdd: EMU_BreakpointDialogCommand(0); return 0;
    case kElDelete: EMU_BreakpointDialogCommand(1); return 0;
    case kElCancel: EMU_CloseBreakpointDialog(); return 0;
    case kElAddressSymbols:
    case kElAccessSymbols: {
      const bool access = e.number == kElAccessSymbols;
      const std::string& field = access ? d.accessText : d.address;
      const bool hll = access ? d.accessHll : d.addressHll;
      // Text with * or ? is handed to the browser as a search pattern; other text is ignored and
      // the browser starts with an empty pattern.
      const bool pattern = field.find_first_of("*?") != std::string::npos;
      EMU_Symbols().openBrowse(hll ? 4 : 2, pattern ? field.c_str() : "", nullptr,
                               access ? &PickAccessSymbol : &PickAddressSymbol);
      return 0;
    }
    default:
      // Flags have to be tried before the text fields, because TextOf returns the command block
      // for a number it does not know.
      if (bool* f = FlagOf(e.number)) {
        *f = !*f;
        return 0;
      }
      TextOf(e.number) = text;
      return 0;
  }
}

CommandEntry Label(const char* text) { return CommandEntry{kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr}; }

// Elements keep pointers to these entries, so they live in the module object beside the element
// table and are left alone when that table is cleared.
struct DialogLabels {
  CommandEntry symbols = Label("[:symbols]"), hll = Label("HLL");
  CommandEntry exclude = Label("EXclude"), noMark = Label("NOMARK"), temporary = Label("Temporary"),
               disable = Label("DISable"), disableHit = Label("DISableHIT");
  // The toggle shows the arrow of what a press does: open or fold the lower half.
  CommandEntry advancedDown = Label("[:advdown]advanced"), advancedUp = Label("[:advup]advanced");
  CommandEntry ok = Label("Ok"), add = Label("Add"), del = Label("Delete"), cancel = Label("Cancel");
  CommandEntry resume = Label("RESUME");
};

// Element kinds of the dialog.
// The type buttons are radio buttons whose state the value handler gives.
constexpr int kKindText = 0, kKindCheck = 1, kKindRadio = 7, kKindButton = 3, kKindFrame = 4, kKindField = 5,
              kKindMultiLine = 29, kKindPullDown = 20;

// One control: rows and columns count from the dialog's origin, the end
// column is exclusive.
ElementEntry El(const CommandEntry* label, int kind, int number, int row, int column, int width,
                std::uint32_t word = 0, std::uint16_t enable = 1) {
  ElementEntry e = WIN_PlacedElement(kind, number, nullptr, row, column, width, label, &DialogValue, word);
  // Enable is a bit that is matched with the window's element mask: 1 for the upper rows, 2 for
  // the advanced part.
  e.enable = enable;
  e.endRow = -1;
  return e;
}

// A titled frame from its title row down to its last row, or a line with a
// title (a frame of one row drawn as text).
ElementEntry Frame(const char* title, int row, int lastRow, int column, int width, std::uint16_t enable = 1) {
  ElementEntry e = El(nullptr, kKindFrame, 0, row, column, width, 0, enable);
  // Frames hold no value, so the handler that El installs is taken out again.
  e.value = nullptr;
  e.text = title;
  e.endRow = static_cast<std::int16_t>(lastRow);
  return e;
}
ElementEntry Line(const char* title, int row, int column, int width, std::uint16_t enable = 1) {
  ElementEntry e = El(nullptr, kKindText, 0, row, column, width, 0, enable);
  e.value = nullptr;
  e.text = title;
  return e;
}
// The buttons share the number kElType and differ in their type word. The one whose word equals
// the current type is shown as on, which also makes them exclude one another.
ElementEntry Radio(const char* label, int row, std::uint32_t type, std::uint16_t enable = 1) {
  ElementEntry e = El(nullptr, kKindRadio, kElType, row, 1, 11, type, enable);
  e.text = label;
  return e;
}
ElementEntry PullDown(int number, const char* items, int row, int column, int width) {
  ElementEntry e = El(nullptr, kKindPullDown, number, row, column, width);
  e.text = items;
  return e;
}

struct DialogWindowModule {
  DialogLabels labels;
  std::vector<ElementEntry> elements;
};
DialogWindowModule g_win;
// An empty table makes the next call of Elements build it anew.
void WindowReset() { g_win.elements.clear(); }
KvnResetRegistration g_winReset(WindowReset);

// The element table: rows 0 to 10 always, rows 11 to 21 (enable bit 2) in
// the advanced part.
std::vector<ElementEntry>& Elements() {
  std::vector<ElementEntry>& l = g_win.elements;
  // The table is built once and reused. Label of the toggle and action list are fixed at that
  // time, so a change to either needs the table cleared first.
  if (!l.empty()) return l;
  DialogLabels& t = g_win.labels;
  l.push_back(Frame("address / expression", 0, 2, 0, 52));
  l.push_back(El(nullptr, kKindField, kElAddress, 1, 1, 40, 1000));
  l.push_back(El(&t.symbols, kKindButton, kElAddressSymbols, 1, 41, 4));
  l.push_back(El(&t.hll, kKindCheck, kElAddressHll, 1, 45, 6));

  l.push_back(Frame("type", 3, 9, 0, 13));
  const char* const types[] = {"Program", "ReadWrite", "Read", "Write", "default"};
  const std::uint32_t typeWords[] = {kBpProgram, kBpRead | kBpWrite, kBpRead, kBpWrite, 0};
  for (int i = 0; i < 5; ++i) l.push_back(Radio(types[i], 4 + i, typeWords[i]));

  l.push_back(Frame("options", 3, 9, 13, 26));
  l.push_back(El(&t.exclude, kKindCheck, kElExclude, 4, 14, 12));
  l.push_back(El(&t.noMark, kKindCheck, kElNoMark, 5, 14, 12));
  l.push_back(El(&t.temporary, kKindCheck, kElTemporary, 4, 27, 11));
  l.push_back(El(&t.disable, kKindCheck, kElDisable, 5, 27, 11));
  l.push_back(El(&t.disableHit, kKindCheck, kElDisableHit, 6, 27, 11));
  l.push_back(Line("DATA", 7, 13, 26));
  l.push_back(El(nullptr, kKindField, kElData, 8, 14, 14, 255));
  l.push_back(PullDown(kElWidth, " ,Byte,Word,Long,Quad,TByte,TWord", 8, 29, 9));

  l.push_back(Frame("implementation", 3, 9, 39, 13));
  l.push_back(PullDown(kElImpl, "auto,SOFT,HARD,Onchip", 4, 40, 11));
  l.push_back(Line("action", 5, 39, 13));
  // The element keeps a pointer into the action list string, so that string has to be complete
  // before the table is built, and a rewrite of it calls for a new table.
  l.push_back(PullDown(kElAction, g_dlg.d.actionList.c_str(), 6, 40, 11));
  l.push_back(El(g_dlg.d.advanced ? &t.advancedUp : &t.advancedDown, kKindCheck, kElAdvanced, 8, 40, 11));

  l.push_back(El(&t.ok, kKindButton, kElOk, 10, 1, 12));
  l.push_back(El(&t.add, kKindButton, kElAdd, 10, 14, 12));
  l.push_back(El(&t.del, kKindButton, kElDelete, 10, 27, 12));
  l.push_back(El(&t.cancel, kKindButton, kElCancel, 10, 40, 12));

  // The advanced part.
  l.push_back(Radio("ProgramPass", 12, kBpProgramPass, 2));
  l.push_back(Radio("ProgramFail", 13, kBpProgramFail, 2));
  const char* const access[] = {"MemoryReadWrite", "MemoryRead", "MemoryWrite",
                                "RegisterReadWrite", "RegisterRead", "RegisterWrite"};
  const std::uint32_t accessWords[] = {0x3000, 0x1000, 0x2000, 0xC00, 0x400, 0x800};
  for (int i = 0; i < 6; ++i) l.push_back(Radio(access[i], 14 + i, accessWords[i], 2));
  l.push_back(Frame("memory / register / var", 11, 13, 13, 39, 2));
  l.push_back(El(nullptr, kKindField, kElAccessText, 12, 14, 27, 1000, 2));
  l.push_back(El(&t.symbols, kKindButton, kElAccessSymbols, 12, 41, 4, 0, 2));
  l.push_back(El(&t.hll, kKindCheck, kElAccessHll, 12, 45, 6, 0, 2));
  l.push_back(Frame("TASK", 14, 16, 13, 26, 2));
  l.push_back(El(nullptr, kKindField, kElTask, 15, 14, 24, 256, 2));
  l.push_back(Frame("COUNT", 14, 16, 39, 13, 2));
  l.push_back(El(nullptr, kKindField, kElCount, 15, 40, 11, 255, 2));
  l.push_back(Frame("CONDition", 17, 21, 13, 39, 2));
  l.push_back(El(nullptr, kKindField, kElCondition, 18, 14, 28, 256, 2));
  l.push_back(El(&t.hll, kKindCheck, kElConditionHll, 18, 43, 8, 0, 2));
  l.push_back(Line("CMD", 19, 13, 39, 2));
  // The command field is the one input that covers two rows, 20 and 21, so its end row is set by
  // hand.
  ElementEntry cmd = El(nullptr, kKindMultiLine, kElCmd, 20, 14, 28, 4000, 2);
  cmd.endRow = 21;
  l.push_back(cmd);
  l.push_back(El(&t.resume, kKindCheck, kElResume, 20, 43, 8, 0, 2));
  // A default entry closes the table. The window receives a bare pointer to the first element and
  // no count.
  l.push_back(ElementEntry{});
  return l;
}

}  // namespace

// Tells whether a control can be used in the present state. Numbers without a case are enabled; a
// control's type word is judged separately by EMU_BreakpointDialogTypeEnabled.
bool EMU_BreakpointDialogEnabled(int number) {
  const BreakpointDialogState& d = g_dlg.d;
  const std::uint32_t caps = EMU_BreakpointCapabilities();
  switch (number) {
    case kElAccessHll: return (caps & 0x1000) != 0;
    case kElCondition:
    case kElConditionHll:
    case kElCmd:
    case kElResume: return d.advanced && d.action == 0;
    // The task field needs a current-task variable of the RTOS awareness.
    case kElTask: {
      // The address is needed only to make the call; whether the result is positive decides.
      AddressValue at;
      return d.advanced && EMU_Tasks().currentMagic(&at) > 0;
    }
    default: return true;
  }
}

// Pass and fail have a capability query of their own and are tested first. Memory access needs bit
// 0x1000 and register access bit 0x2000, while the plain types and "default" can be chosen with
// each back-end.
bool EMU_BreakpointDialogTypeEnabled(std::uint32_t type) {
  const std::uint32_t caps = EMU_BreakpointCapabilities();
  if (type & (kBpProgramPass | kBpProgramFail)) return EMU_BreakpointPassFailCapability() != 0;
  if (type & 0x3000) return (caps & 0x1000) != 0;
  if (type & 0xC00) return (caps & 0x2000) != 0;
  return true;
}

const ElementEntry* EMU_BreakpointDialogElements() { return Elements().data(); }

// Shows the dialog for the current state, also when it is already open. The order matters: the
// action list first, then the old window closed, then the element table, then the new window that
// points to it.
void EMU_ShowBreakpointDialog() {
  BreakpointDialogState& d = g_dlg.d;
  // The action list: the hardware actions this back-end lacks show disabled.
  static const char* const kHardware[] = {"WATCH", "TraceEnable", "TraceData", "TraceON",
                                          "TraceOFF", "TraceTrigger", "BusTrigger", "BusCount"};
  static const std::uint32_t kBits[] = {kBpOptWatch, kBpOptTraceEnable, kBpOptTraceData, kBpOptTraceOn,
                                        kBpOptTraceOff, kBpOptTraceTrigger, kBpOptBusTrigger, kBpOptBusCount};
  // The items must stay in the order of kActionOrder, with the hardware names following these
  // seven. "WATCH" is item 7, and kActionOrder[7] is action 7.
  d.actionList = "stop,Spot,Alpha,Beta,Charly,Delta,Echo,";
  for (int i = 0; i < 8; ++i) {
    if (!(EMU_BreakpointCapabilities() & kBits[i])) d.actionList += '\x02';
    d.actionList += kHardware[i];
    if (i < 7) d.actionList += ',';
  }
  // The old window goes before its element list is rebuilt.
  EMU_CloseBreakpointDialog();
  // Without this, Elements would return the old table with the previous toggle label and action
  // list pointer.
  g_win.elements.clear();
  std::vector<ElementEntry>& elements = Elements();
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kBreakDialogId);
  // If no window is obtained the dialog is simply not shown; the state stays filled in.
  if (!w) return;
  w->ownerTag = kBreakDialogId;
  w->title = d.editing ? "Change Breakpoint" : "Breakpoint";
  w->geometry.elements = elements.data();
  // Mask 3 shows both enable bits, mask 1 only the upper part. The height follows from it: rows 0
  // to 21 make 22, rows 0 to 10 make 11.
  w->geometry.elementMask = d.advanced ? 3u : 1u;
  w->requestedWidth = 52;
  w->requestedHeight = d.advanced ? 22 : 11;
  WIN_Open();
}

// Does nothing when the dialog is not open, so it can be called before each show. The field values
// are kept.
void EMU_CloseBreakpointDialog() {
  if (WindowRecord* w = WIN_FindByOwner(kBreakDialogId)) WIN_Close(*w);
}

// The result is null while the dialog is closed, so a caller has to test it before use.
WindowRecord* EMU_BreakpointDialogWindow() { return WIN_FindByOwner(kBreakDialogId); }
