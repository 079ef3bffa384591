// The STM command group: settings of the system trace module, the module
// registers written by INIT and RESET, the presence update and the state
// window; and the 32-bit module register accesses shared with OCP.
#include "trace/stm.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/litecache.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emutracebases.h"
#include "trace/core/traceobj.h"
#include "views/datalog.h"
#include "views/per.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// One instance holds both the command settings and the analyzer's link data and callbacks. The
// commands write the settings, then call STM_SettingsChanged, which passes the port width and
// timestamp choice on to the analyzer side.
struct StmState {
  StmSettings settings;
  StmAnalyzer analyzer;
};
StmState g_stm;

// This replaces the whole state, so the analyzer object and its callbacks go too. STM_Reset is
// milder: it keeps the analyzer apart from its port width.
void ResetAtStart() { g_stm = StmState{}; }
KvnResetRegistration g_stmReset(&ResetAtStart);

StmSettings& S() { return g_stm.settings; }

// Offsets are added to the offset of the base that ModuleBase selects; the access class comes from
// that base.
constexpr std::uint32_t kRegAutoIdle = 0x10;
constexpr std::uint32_t kRegOwnership = 0x24;
constexpr std::uint32_t kRegStmOnly = 0x28;

// The STM base wins when both are known. With neither, the SDTI base is returned with access 0,
// which the register accesses refuse, so callers need no test of their own.
const AddressValue& ModuleBase() {
  const EmuTraceModuleBases& b = EMU_TraceModuleBases();
  return b.stm.access ? b.stm : b.sdti;
}
bool HasStm() { return EMU_TraceModuleBases().stm.access != 0; }
bool HasSdti() { return EMU_TraceModuleBases().sdti.access != 0; }
bool HasBase() { return HasStm() || HasSdti(); }

// A dot after the command word selects sub-command parsing, anything else keyword parsing. Both
// forms, such as STM.PM.G and STM.PM G, thus share one table.
int KeywordOf(CommandEntry* table) {
  if (CBF_DelimiterCode() == kCbfDelimDot) return CBF_SubCommand(CBF_TableValue(table));
  return CBF_Keyword(table);
}

// ---- Commands ------------------------------------------------------------------------------

int CmdOnOff(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().on = value != 0;
  STM_SettingsChanged();
  return 1;
}

// The value is a packed code: the low four bits are the width and bit 4 marks the E variants. The
// refresh callback is optional and is called after STM_SettingsChanged.
int SetPortSize(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().portSize = static_cast<std::uint8_t>(value);
  STM_SettingsChanged();
  if (STM_AnalyzerState().refreshConfig) STM_AnalyzerState().refreshConfig();
  return 1;
}

int SetPortMode(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().portMode = static_cast<std::uint8_t>(value);
  STM_SettingsChanged();
  return 1;
}
int SetPortRate(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().portRate = static_cast<std::uint8_t>(value);
  STM_SettingsChanged();
  return 1;
}
int SetDivider(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().divider = static_cast<std::uint8_t>(value);
  STM_SettingsChanged();
  return 1;
}

// The value column is the packed size code: 4E is 0x14, which splits into width 4 (0x14 & 0xF) and
// the E mark (0x14 & 0x10).
CommandEntry g_portSizeTable[] = {
    {kCmdKeyword, "1", nullptr, "    1    ", 1, &SetPortSize, "emu:stm.ps.1"},
    {kCmdKeyword, "1E", nullptr, "   1E    ", 0x11, &SetPortSize, "emu:stm.ps.1e"},
    {kCmdKeyword, "2", nullptr, "    2    ", 2, &SetPortSize, "emu:stm.ps.2"},
    {kCmdKeyword, "4", nullptr, "    4    ", 4, &SetPortSize, "emu:stm.ps.4"},
    {kCmdKeyword, "4E", nullptr, "   4E    ", 0x14, &SetPortSize, "emu:stm.ps.4e"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Three handlers share this table, because PortMode sets one of three independent fields per call:
// the mode, the rate or the divider. A new keyword needs the handler of the field it belongs to.
CommandEntry g_portModeTable[] = {
    {kCmdKeyword, "C", "CONTINUOUS", "Continuous", 0, &SetPortMode, "emu:stm.pm.c"},
    {kCmdKeyword, "G", "GATED", " Gated  ", 1, &SetPortMode, "emu:stm.pm.g"},
    {kCmdKeyword, "AI", "AUTOIDLE", "AutoIdle ", 3, &SetPortMode, "emu:stm.pm.ai"},
    {kCmdKeyword, "HR", "HALFRATE", "HalfRate ", 0, &SetPortRate, "emu:stm.pm.hr"},
    {kCmdKeyword, "FR", "FULLRATE", "FullRate ", 1, &SetPortRate, "emu:stm.pm.fr"},
    {kCmdKeyword, "1/1", nullptr, "   1/1   ", 1, &SetDivider, "emu:stm.pm.div"},
    {kCmdKeyword, "1/2", nullptr, "   1/2   ", 2, &SetDivider, "emu:stm.pm.div"},
    {kCmdKeyword, "1/3", nullptr, "   1/3   ", 3, &SetDivider, "emu:stm.pm.div"},
    {kCmdKeyword, "1/4", nullptr, "   1/4   ", 4, &SetDivider, "emu:stm.pm.div"},
    {kCmdKeyword, "1/5", nullptr, "   1/5   ", 5, &SetDivider, "emu:stm.pm.div"},
    {kCmdKeyword, "1/6", nullptr, "   1/6   ", 6, &SetDivider, "emu:stm.pm.div"},
    {kCmdKeyword, "1/7", nullptr, "   1/7   ", 7, &SetDivider, "emu:stm.pm.div"},
    {kCmdKeyword, "1/8", nullptr, "   1/8   ", 8, &SetDivider, "emu:stm.pm.div"},
    {kCmdKeyword, "1/9", nullptr, "   1/9   ", 9, &SetDivider, "emu:stm.pm.div"},
    {kCmdKeyword, "1/10", nullptr, "  1/10   ", 10, &SetDivider, "emu:stm.pm.div"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdPortSize(std::uintptr_t) { return KeywordOf(g_portSizeTable); }

// The keyword locks are worked out on each call, since the bases can change between commands. With
// an STM base alone, 1/8 to 1/10 are disabled; with SDTI alone, G, C and AI are; with both, all
// stay usable. The other rows are not touched here.
int CmdPortMode(std::uintptr_t) {
  const bool stm = HasStm();
  const bool sdti = HasSdti();
  for (const char* name : {"G", "C", "AI"}) CBF_DisableKeyword(g_portModeTable, name, stm ? 0 : 1);
  for (const char* name : {"1/8", "1/9", "1/10"}) CBF_DisableKeyword(g_portModeTable, name, sdti ? 0 : 1);
  return KeywordOf(g_portModeTable);
}

// An optional value; `absent` when none is given.
std::int64_t OptionalValue(const char* label, std::int64_t absent) {
  // The type returned by the parser tells a missing argument from a typed 0, so a caller can pick
  // an absent value that differs from 0.
  const int type = CBF_ValueArg(label);
  CBF_EndOfArgs();
  if (type == static_cast<int>(kParEmpty)) return absent;
  return static_cast<std::int64_t>(CBF_ArgResult().value);
}

// The time needs its own argument type and cannot go through OptionalValue, but the rule is the
// same: no argument stores 0.
int CmdSyncTime(std::uintptr_t) {
  const int type = CBF_TypedValueArg(kParTime, " <time> ");
  CBF_EndOfArgs();
  S().syncTime = type == static_cast<int>(kParEmpty) ? 0 : static_cast<std::int64_t>(CBF_ArgResult().value);
  STM_SettingsChanged();
  return 1;
}

int CmdIdleCount(std::uintptr_t) {
  S().idleCount = OptionalValue(" <count> ", 0);
  STM_SettingsChanged();
  return 1;
}

// Without an argument the pattern becomes -1, which keeps it apart from a typed pattern of 0.
int CmdPattern(std::uintptr_t) {
  S().pattern = OptionalValue(" <pattern> ", -1);
  STM_SettingsChanged();
  return 1;
}

// The table value picks the mask: 0 for SWMASTERS, 1 for HWMASTERS. With no argument the command
// leaves the mask alone and skips the settings update. A given value is cut to its low 32 bits.
int CmdMasters(std::uintptr_t hardware) {
  const int type = CBF_ValueArg(" <mask> ");
  CBF_EndOfArgs();
  if (type == static_cast<int>(kParEmpty)) return 1;
  const auto mask = static_cast<std::uint32_t>(CBF_ArgResult().value);
  (hardware ? S().hwMasters : S().swMasters) = mask;
  STM_SettingsChanged();
  return 1;
}

// The keyword parser works on a byte while the setting is a bool, so the current state goes in
// through a copy and the result is stored back after the arguments are finished.
int CmdFlag(bool& flag) {
  std::uint8_t v = flag ? 1 : 0;
  CBF_OnOffKeywordArg(&v);
  CBF_EndOfArgs();
  flag = v != 0;
  STM_SettingsChanged();
  return 1;
}
int CmdTimestamps(std::uintptr_t) { return CmdFlag(S().timestamps); }
int CmdOcpAutoIdle(std::uintptr_t) { return CmdFlag(S().ocpAutoIdle); }

// The rate is parsed as an address and its offset taken as the number; any other result, an empty
// argument included, gives 0. The value goes straight to the analyzer's control callback, if one
// is set, without STM_SettingsChanged.
int CmdUartRate(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(kParAddress | kAdrEmpty);
  CBF_EndOfArgs();
  S().uartRate = kind == static_cast<int>(kParAddress) ? EMU_ResultAddress(0).offset : 0;
  if (STM_AnalyzerState().sendControl) STM_AnalyzerState().sendControl(kStmControlUartRate, S().uartRate);
  return 1;
}

int CmdUartBreak(std::uintptr_t) {
  CBF_EndOfArgs();
  if (STM_AnalyzerState().sendControl) STM_AnalyzerState().sendControl(kStmControlUartBreak, 0);
  return 1;
}

int CmdInit(std::uintptr_t) {
  CBF_EndOfArgs();
  const StmSettings& s = S();
  // Registers are written only if the target can be reached, a module base is known, the revision
  // is not 0 and the module is on. Otherwise the command only runs the settings update.
  if (TRACE_ModuleRegistersReachable() && HasBase() && s.revision != 0 && s.on) {
    // This register is written only when no SDTI base exists, even if an STM base is known as
    // well. The ownership write comes last, after the rest of the setup.
    if (!HasSdti()) STM_WriteRegister(kRegStmOnly, 0);
    STM_WriteRegister(kRegOwnership, 0);  // release
  }
  STM_SettingsChanged();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  STM_Reset();
  // STM_Reset has already run, so the auto idle bit comes from the default settings, not from the
  // earlier choice. Bit 1 is set in both cases, which makes the word 2 or 3. Without a base or a
  // reachable target the write does nothing.
  STM_WriteRegister(kRegAutoIdle, (S().ocpAutoIdle ? 1u : 0u) | 2u);
  STM_SettingsChanged();
  return 1;
}

int CmdRegister(std::uintptr_t) { return PER_View(11, nullptr); }

// ---- State window ------------------------------------------------------------------------------

enum StmElement : int {
  // These numbers tie an element to its text in StateValue. Static labels carry kElNone and get no
  // value callback.
  kElNone = 0, kElPortSize, kElDivider, kElMode, kElRate, kElRevision, kElButton,
};
constexpr int kStatic = 0, kButton = 3, kText = 11, kPullDown = 20;

// The digit comes from the low four bits, so it is right for widths up to 9. For example, 0x11
// gives '0' + 1 and then the E, so "1E".
std::string PortSizeText(std::uint8_t size) {
  std::string t(1, static_cast<char>('0' + (size & 0xF)));
  if (size & 0x10) t += 'E';
  return t;
}

// Codes other than 0 and 3 read as Gated, not only the table's own code 1.
const char* ModeText(std::uint8_t mode) {
  switch (mode) {
    case 0: return "Continuous";
    case 3: return "AutoIdle";
    default: return "Gated";
  }
}

// Text that is too long is cut to leave room for the terminator, and the count returned excludes
// it. With capacity 5, "Continuous" becomes "Cont" and 4 is returned. The capacity test comes
// first because capacity - 1 would wrap around at 0.
int PutText(ElementValueArgs& args, const std::string& text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

// The window calls this for each element that is not static; args.call says what it wants. Texts
// are built from the live settings at each call, so a redraw is enough to show a change.
int StateValue(const ElementEntry& e, ElementValueArgs& args) {
  const StmSettings& s = S();
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: return WIN_ElementLabelDisabled(e) ? 2 : 0;
    case ElementCall::Text:
      switch (e.number) {
        case kElPortSize: return PutText(args, PortSizeText(s.portSize));
        case kElDivider: return PutText(args, "1/" + std::to_string(s.divider));
        case kElMode: return PutText(args, ModeText(s.portMode));
        case kElRate: return PutText(args, s.portRate ? "FullRate" : "HalfRate");
        case kElRevision:
          // Revision 0 shows as blank. Otherwise the low four bits are the minor number and the
          // bits above them the major one: 0x21 reads "Rev 2.1".
          if (s.revision == 0) return PutText(args, "");
          return PutText(args, "Rev " + std::to_string(s.revision >> 4) + "." + std::to_string(s.revision & 0xF));
        default: return PutText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command: return 1;  // the element's own command with the chosen text
    default: return 0;
  }
}

// The element lists of the three module kinds (0 none, 1 STM, 2 SDTI).
struct StateLists {
  // The elements point into this vector, so it must not reallocate once filled.
  std::vector<CommandEntry> labels;
  std::vector<ElementEntry> elements;
};
// The lists are static because windows keep raw pointers to the elements after StateElements
// returns.
StateLists g_lists[3];

// Each list is built on first use and then handed out unchanged. Its data pointer therefore stays
// the same, which lets DrawStateWindow compare pointers to see whether the module kind has
// changed.
std::vector<ElementEntry>& StateElements(int module) {
  StateLists& l = g_lists[module];
  if (!l.elements.empty()) return l.elements;
  // The reserve keeps e.entry valid: five labels are added below, and growth past the reserved
  // room would move the earlier ones. Raise it before adding more than eight.
  l.labels.reserve(8);
  auto add = [&](int kind, int number, const char* text, const char* command, int row, int column, int width,
                 bool label = false) {
    ElementEntry e;
    e.enable = 1;
    e.kind = static_cast<std::uint32_t>(kind);
    e.number = number;
    e.row = static_cast<std::int16_t>(row);
    e.column = static_cast<std::int16_t>(column);
    // The end column is the start plus the width, so a field at column 12 with width 8 ends at 20.
    e.endColumn = static_cast<std::int16_t>(column + width);
    e.endRow = static_cast<std::int16_t>(row);
    if (label) {
      l.labels.push_back(CommandEntry{kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr});
      e.entry = &l.labels.back();
    } else {
      e.text = text;
    }
    e.command = command;
    if (kind != kStatic) e.value = &StateValue;
    l.elements.push_back(e);
  };
  // The label of a line passes row and its field passes row++, so the field must be added last.
  // With a module, the four setting lines take rows 0 to 3 and "configuration" lands on row 4;
  // without one it starts at row 0.
  int row = 0;
  if (module != 0) {
    add(kStatic, kElNone, "port size", nullptr, row, 0, 12);
    // The command text ends in a space because the chosen entry is appended to it: picking 4E runs
    // "STM.PS 4E". The entries must therefore match keywords in g_portSizeTable.
    add(kPullDown, kElPortSize, "1,2,4,1E,4E", "STM.PS ", row++, 12, 8);
    add(kStatic, kElNone, "divider", nullptr, row, 0, 12);
    add(kPullDown, kElDivider,
        module == 2 ? "1/1,1/2,1/3,1/4,1/5,1/6,1/7,1/8,1/9,1/10" : "1/1,1/2,1/3,1/4,1/5,1/6,1/7", "STM.PM ", row++,
        12, 8);
    add(kStatic, kElNone, "mode", nullptr, row, 0, 12);
    add(kPullDown, kElMode, "Continuous,Gated,AutoIdle", "STM.PM ", row++, 12, 12);
    add(kStatic, kElNone, "rate", nullptr, row, 0, 12);
    add(kPullDown, kElRate, "HalfRate,FullRate", "STM.PM ", row++, 12, 12);
  }
  add(kStatic, kElNone, "configuration", nullptr, row++, 0, 14);
  add(kButton, kElButton, "RESet", "STM.RES", row, 0, 10, true);
  add(kButton, kElButton, "[:chip]Register", "STM.Register", row, 11, 12, true);
  add(kButton, kElButton, "[:aconfig]SystemTrace  ", "SystemTrace", row++, 24, 16, true);
  add(kButton, kElButton, "   OFF   ", "STM.OFF", row, 0, 10, true);
  add(kButton, kElButton, "   ON    ", "STM.ON", row, 11, 10, true);
  add(kText, kElRevision, nullptr, nullptr, row++, 24, 12);
  // An empty element ends the list, since the window gets only a pointer and no count.
  l.elements.push_back(ElementEntry{});
  return l.elements;
}

// STM comes first here as in ModuleBase, so with both bases the window offers the STM set, with
// dividers up to 1/7.
int ModuleKind() { return HasStm() ? 1 : HasSdti() ? 2 : 0; }

int DrawStateWindow(WindowRecord& window) {
  // The element set follows the module: a changed base rebuilds the window.
  const ElementEntry* wanted = StateElements(ModuleKind()).data();
  if (window.geometry.elements != wanted) {
    window.geometry.elements = wanted;
    WIN_LayoutHeight(window);
  }
  return WIN_RefreshContent(window);
}

// The full redraw makes DrawStateWindow run again, which is how an open window notices a changed
// base or setting.
void StateTimer(WindowRecord& window) { window.redraw |= kRedrawFull; }

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = &DrawStateWindow;
  w->update = &StateTimer;
  // The elements must be set before WIN_LayoutHeight, and the requested size is copied from the
  // content size after it, before the window opens.
  w->geometry.elements = StateElements(ModuleKind()).data();
  w->geometry.elementMask = 1;
  w->title = "  stm";
  WIN_LayoutHeight(*w);
  w->requestedWidth = w->contentWidth;
  w->requestedHeight = w->contentHeight;
  WIN_Open();
  return 1;
}

CommandEntry g_rootRows[] = {
    {kCmdGroup, "STM", nullptr, "   STM   ", CBF_TableValue(STM_CommandTable), &STM_CmdGroup, "emu:stm"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void BasesChanged() { STM_UpdatePresence(); }

// ---- Register messages --------------------------------------------------------------------------

EmuMessage* RegisterMessage(std::uint8_t code, const AddressValue& base, std::uint32_t offset) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(code);
  m->SetSub(0);
  m->SetWord(kEmuParam0, base.offset + offset);
  m->SetWord(kEmuParam1, base.access);
  m->SetWord(kEmuParam2, 4);
  m->SetWord(kEmuParam3, 4);
  // The message tells whether the target is running, taken at the moment it is built.
  m->SetWord(kEmuParam4, EMU_RunState() != 0 ? 1u : 0u);
  return m;
}

// Status 1 is success. Anything else is reported first and then raised, so that the error raised
// is the one just recorded.
void Complete(EmuMessage* m) {
  const int status = EMU_CompleteMessage(m);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_RaiseLastError();
  }
}

}  // namespace

// The value column reaches the handler as its argument, which lets ON and OFF share CmdOnOff, and
// SWM and HWM share CmdMasters.
CommandEntry STM_CommandTable[] = {
    {kCmdSubCommand, "STATE", nullptr, "  state  ", 0, &CmdState, "emu:stm."},
    {kCmdSubCommand, "ON", nullptr, "   ON    ", 1, &CmdOnOff, "emu:stm.on"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 0, &CmdOnOff, "emu:stm.off"},
    {kCmdSubCommand, "I", "INIT", "  Init   ", 0, &CmdInit, "emu:stm.i"},
    {kCmdSubCommand, "R", "REGISTER", "Register ", 0, &CmdRegister, "emu:stm.r"},
    {kCmdSubCommand, "PM", "PORTMODE", "PortMode ", 0, &CmdPortMode, "emu:stm.pm"},
    {kCmdSubCommand, "PS", "PORTSIZE", "PortSize ", 0, &CmdPortSize, "emu:stm.ps"},
    {kCmdSubCommand, "ST", "SYNCTIME", "SyncTime ", 0, &CmdSyncTime, "emu:stm.st"},
    {kCmdSubCommand, "IC", "IDLECOUNT", "IdleCount", 0, &CmdIdleCount, "emu:stm.ic"},
    {kCmdSubCommand, "TS", "TIMESTAMPS", "TimeStamps", 0, &CmdTimestamps, "emu:stm.ts"},
    {kCmdSubCommand, "SWM", "SWMASTERS", "SWMasters", 0, &CmdMasters, "emu:stm.swm"},
    {kCmdSubCommand, "HWM", "HWMASTERS", "HWMasters", 1, &CmdMasters, "emu:stm.hwm"},
    {kCmdSubCommand, "UR", "UARTRATE", "UartRate", 0, &CmdUartRate, "emu:stm.ur"},
    {kCmdSubCommand, "UB", "UARTBREAK", "UartBreak", 0, &CmdUartBreak, "emu:stm.ub"},
    {kCmdSubCommand, "OCPAI", "OCPAUTOIDLE", "OCPAutoIdle", 0, &CmdOcpAutoIdle, "emu:stm.ocpai"},
    {kCmdSubCommand, "PATTERN", nullptr, " PATTERN ", 0, &CmdPattern, "emu:stm.pattern"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:stm.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Locks are refreshed before each parse, because bases can appear or vanish. PM, PS, OCPAI and SWM
// need either base, HWM needs the STM base; the other commands stay available without a module.
int STM_CmdGroup(std::uintptr_t table) {
  const bool base = HasBase();
  for (const char* name : {"PM", "PS", "OCPAI", "SWM"}) CBF_DisableKeyword(STM_CommandTable, name, base ? 0 : 1);
  CBF_DisableKeyword(STM_CommandTable, "HWM", HasStm() ? 0 : 1);
  return CBF_SubCommand(table);
}

// The references stay valid across resets, because a reset assigns new contents to the same
// object.
StmSettings& STM_Settings() { return g_stm.settings; }
StmAnalyzer& STM_AnalyzerState() { return g_stm.analyzer; }
std::int64_t& STM_IdleBitCount() { return g_stm.settings.idleBitCount; }

void STM_Reset() {
  // The UART rate is the one setting that outlives a reset, so it is saved before the settings are
  // replaced.
  const std::uint32_t uartRate = S().uartRate;
  g_stm.settings = StmSettings{};
  S().uartRate = uartRate;
  // The decoder values of the system-trace analyzer.
  StmAnalyzer& a = g_stm.analyzer;
  a.portWidth = 4;
  // The presence key was reset with the other settings, so it has to be worked out again from the
  // current bases.
  STM_UpdatePresence();
}

void STM_UpdatePresence() {
  const EmuTraceModuleBases& b = EMU_TraceModuleBases();
  const StmAnalyzer& a = g_stm.analyzer;
  // The key adds up the decoder type and both base offsets in 64 bits, so 32-bit offsets cannot
  // wrap. Decoder type 1 with an STM base at 0x54000000 and no SDTI offset gives 0x54000001. The
  // settings update runs only when this sum differs from the stored one.
  const std::int64_t key = std::int64_t{a.decoderType} + b.stm.offset + b.sdti.offset;
  if (key != S().presenceKey) {
    S().presenceKey = key;
    STM_SettingsChanged();
  }
  // The root row is locked only if there is neither a module base nor a configured analyzer;
  // either one is enough to keep STM usable.
  EMU_LockRootRow("STM", !HasBase() && !a.configured ? 1 : 0);
}

void STM_SettingsChanged() {
  StmSettings& s = S();
  StmAnalyzer& a = g_stm.analyzer;
  // The stored width and the analyzer's callback are updated together, so the two cannot drift
  // apart. The callback is optional.
  const auto width = [](int w) {
    g_stm.analyzer.portWidth = w;
    if (g_stm.analyzer.setPortWidth) g_stm.analyzer.setPortWidth(w);
  };
  if (a.object) {
    // The mask drops the E mark, so 0x14 hands on a width of 4.
    width(s.portSize & 0xF);
    a.object->hasTimestamps = s.timestamps ? 2 : 1;
  }
  s.portSize = 4;
  width(4);
  s.on = true;
  s.revision = 1;
}

// The state is read afresh on each call; both register accesses test it before they build a
// message.
bool TRACE_ModuleRegistersReachable() { return EMU_System().systemState >= 5; }

bool TRACE_ModuleRegisterRead(const AddressValue& base, std::uint32_t offset, std::uint32_t* value) {
  *value = 0;
  // A refused read returns false with the value already set to 0, and no message is sent.
  if (base.access == 0 || !TRACE_ModuleRegistersReachable()) return false;
  const AddressValue at{base.offset + offset, base.access};
  EmuMessage* m = RegisterMessage(65, base, offset);
  EMU_ExecuteMessage(m, EMU_LengthWord(32, static_cast<std::uint32_t>(kEmuHeaderSize + 4)), 0);
  Complete(m);
  // The payload holds the word in target byte order, so it is converted for the caller while the
  // data log gets the raw bytes.
  const std::uint8_t* p = m->Payload();
  *value = EMU_IsLittleEndian() ? LoadU32LE(p) : LoadU32BE(p);
  DATA_LogAccessBegin(&at, 4, 4, kDataLogRead);
  DATA_LogAccessData(p, 4);
  return true;
}

// This returns false without sending anything if there is no base or the target is out of reach.
// Other failures come up through Complete.
bool TRACE_ModuleRegisterWrite(const AddressValue& base, std::uint32_t offset, std::uint32_t value) {
  if (base.access == 0 || !TRACE_ModuleRegistersReachable()) return false;
  const AddressValue at{base.offset + offset, base.access};
  EmuMessage* m = RegisterMessage(66, base, offset);
  std::uint8_t* p = m->Payload();
  // The bytes must be in target order: 0x12345678 is stored as 78 56 34 12 on a little-endian
  // target and as 12 34 56 78 on a big-endian one.
  if (EMU_IsLittleEndian())
    StoreU32LE(p, value);
  else
    StoreU32BE(p, value);
  DATA_LogAccessBegin(&at, 4, 4, kDataLogWrite);
  DATA_LogAccessData(p, 4);
  // The host's copies of target memory forget the word.
  UPDONCE_Invalidate(&at, 4);
  // Both host copies are dropped before the message goes out, so a write that fails part way
  // leaves no old word behind in them.
  LITECACHE_Invalidate(&at, 4);
  EMU_ExecuteMessage(m, EMU_LengthWord(static_cast<std::uint32_t>(kEmuHeaderSize + 4), 0), 0);
  Complete(m);
  return true;
}

bool STM_ReadRegister(std::uint32_t offset, std::uint32_t* value) {
  return TRACE_ModuleRegisterRead(ModuleBase(), offset, value);
}

// The result is dropped, so a write without a base or a reachable target passes silently. Callers
// that must know use TRACE_ModuleRegisterWrite.
void STM_WriteRegister(std::uint32_t offset, std::uint32_t value) {
  TRACE_ModuleRegisterWrite(ModuleBase(), offset, value);
}

// The rows are registered first because STM_UpdatePresence locks one of them by name. The direct
// call at the end sets the lock for the bases known now; later changes arrive through the hook.
void STM_Register() {
  EMU_RegisterRootRows(g_rootRows);
  EMU_AddTraceModuleBasesHook(&BasesChanged);
  STM_UpdatePresence();
}
