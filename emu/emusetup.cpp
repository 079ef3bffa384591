// The debugger's root command table, its SETUP options and the event names
// of its ON and GLOBALON commands.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "drivers/rem.h"
#include "drivers/fdx.h"
#include "drivers/term.h"
#include "emu/emuaddr.h"
#include "emu/emuboxrows.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emustep.h"
#include "emu/emuflag.h"
#include "emu/emusystem.h"
#include "core/host/fmt.h"

namespace {

constexpr int kRclChannels = 8;
constexpr std::size_t kListClickMax = 29;
constexpr std::size_t kPathTextMax = 79;

// Owns the strings of one softkey. The command rows keep bare pointers into them, so a PathRow in
// g_setup.path must not change without a call of BuildPathRows.
struct PathRow {
  std::string text;
  std::string label;
};

struct SetupState {
  EmuSetupSettings settings;
  std::array<PathRow, kEmuPathRows> path;
  int pathCount = 0;
  // One row more than the path can hold, so that a zeroed row is left to end the table.
  std::array<CommandEntry, kEmuPathRows + 1> pathRows{};
  std::string lastEventName;
};
SetupState g_setup;

// Clears the rows first, the end row included, then points them at the strings in g_setup.path.
// Those pointers go stale as soon as path is assigned again, so the rebuild has to follow the
// assignment.
void BuildPathRows() {
  for (int i = 0; i <= kEmuPathRows; ++i) g_setup.pathRows[static_cast<std::size_t>(i)] = CommandEntry{};
  for (int i = 0; i < g_setup.pathCount; ++i) {
    const PathRow& p = g_setup.path[static_cast<std::size_t>(i)];
    g_setup.pathRows[static_cast<std::size_t>(i)] =
        CommandEntry{kCmdTextItem, p.text.c_str(), nullptr, p.label.c_str(), 0, nullptr, nullptr};
  }
}

// The initial softkeys and their help keys.
struct DefaultPath {
  const char* text;
  const char* label;
  const char* help;
};
constexpr DefaultPath kDefaultPath[] = {
    {"S", "  Step   ", "emu:s."},   {"S.O", "Step.Over", "emu:s.o"}, {"G.N", " Go.Next ", "emu:g.n"},
    {"G.R", "Go.Return", "emu:g.r"}, {"G.U", "  Go.Up  ", "emu:g.u"}, {"G", "   Go    ", "emu:g."},
    {"B", "  Break  ", "emu:b."},   {"M", "  Mode   ", "emu:m."},
};

// The default rows point straight at string literals, so path stays empty and pathCount stays 0.
// pathRows needs room for these eight rows and the end row.
void SetupReset() {
  g_setup = SetupState{};
  int i = 0;
  for (const DefaultPath& d : kDefaultPath) {
    g_setup.pathRows[static_cast<std::size_t>(i++)] =
        CommandEntry{kCmdTextItem, d.text, nullptr, d.label, 0, nullptr, d.help};
  }
}
KvnResetRegistration g_setupReset(SetupReset);
// Runs the reset once during static initialization, so the default softkeys exist before a reset
// has taken place. It has to stand after g_setup, which must be constructed first.
struct SetupInit {
  SetupInit() { SetupReset(); }
} g_setupInit;

const char* OnOff(std::uint8_t flag) { return flag ? "ON" : "OFF"; }

void ShowFlag(const char* text, std::uint8_t flag) {
  std::string line = text;
  line += OnOff(flag);
  WIN_StateMessage(line);
}

// An ON/OFF option with its message before the argument and after the change.
int OnOffOption(std::uint8_t& flag, const char* text) {
  if (text) ShowFlag(text, flag);
  CBF_LastOnOff(&flag);
  if (text) ShowFlag(text, flag);
  return 1;
}

int CmdStepBreak(std::uintptr_t) {
  return OnOffOption(g_setup.settings.stepBreak, "step before go on breakpoint ");
}
int CmdStepNoBreak(std::uintptr_t) {
  return OnOffOption(g_setup.settings.stepNoBreak, "stepping HLL lines without breakpoints ");
}
int CmdStepByStep(std::uintptr_t) {
  return OnOffOption(g_setup.settings.stepByStep, "stepping HLL lines by steps ");
}
int CmdStepAutoAsm(std::uintptr_t) {
  return OnOffOption(g_setup.settings.stepAutoAsm, "stepping HLL lines stops at assembler ");
}

void ShowImask() {
  std::string line = "software interrupt mask ASM:";
  line += OnOff(g_setup.settings.imaskAsm);
  line += " HLL:";
  line += OnOff(g_setup.settings.imaskHll);
  WIN_StateMessage(line);
}

// The value comes from the command row: IMASKASM passes 0 and IMASKHLL passes 1. Both flags are
// shown before and after, whichever of them changes.
int CmdImask(std::uintptr_t value) {
  ShowImask();
  CBF_LastOnOff(value ? &g_setup.settings.imaskHll : &g_setup.settings.imaskAsm);
  ShowImask();
  return 1;
}

void ShowPrefetch() {
  char fetch[24];
  char align[24];
  // FMT_Dec returns the number of characters written, and the terminator is put at that index: for
  // 16 it returns 2 and the zero goes to fetch[2].
  fetch[FMT_Dec(fetch, g_setup.settings.prefetch)] = '\0';
  align[FMT_Dec(align, g_setup.settings.alignment)] = '\0';
  std::string line = "Prefetch: ";
  line += fetch;
  line += ". Alignment: ";
  line += align;
  line += ".";
  WIN_StateMessage(line);
}

// Both arguments go into locals that start with the current settings, so an omitted argument keeps
// its old value. The settings are written after CBF_EndOfArgs, which keeps a command that fails on
// its second argument from changing only the first.
int CmdPreFetch(std::uintptr_t) {
  ShowPrefetch();
  std::uint32_t fetch = g_setup.settings.prefetch;
  std::uint32_t align = g_setup.settings.alignment;
  if (CBF_ValueArg(" <fetch> ") != static_cast<int>(kParEmpty))
    fetch = static_cast<std::uint32_t>(CBF_ArgResult().value);
  if (CBF_ValueArg(" <align> ") != static_cast<int>(kParEmpty)) {
    // The range is tested on the 64-bit value before the cast, as a large number could otherwise
    // be cut down to one in range. Alignments 1 to 32 pass; 0 and 33 go to the error calls.
    const std::uint64_t v = CBF_ArgResult().value;
    if (v == 0) CBF_ErrValueTooSmall();
    if (v > 32) CBF_ErrValueTooLarge();
    align = static_cast<std::uint32_t>(v);
  }
  CBF_EndOfArgs();
  g_setup.settings.prefetch = fetch;
  g_setup.settings.alignment = align;
  ShowPrefetch();
  return 1;
}

// Accepts factors 1 to 15. Without an argument the current factor is written back unchanged.
int CmdTimeout(std::uintptr_t) {
  std::uint32_t factor = g_setup.settings.timeoutFactor;
  if (CBF_ValueArg("<factor> ") != static_cast<int>(kParEmpty)) {
    const std::uint64_t v = CBF_ArgResult().value;
    if (v == 0) CBF_ErrValueTooSmall();
    if (v > 15) CBF_ErrValueTooLarge();
    factor = static_cast<std::uint32_t>(v);
  }
  CBF_EndOfArgs();
  g_setup.settings.timeoutFactor = factor;
  return 1;
}

int CmdListClick(std::uintptr_t) {
  // The cursor is remembered so that an error can be reported at the start of the argument rather
  // than behind it.
  const std::size_t start = CBF_ParseCursor();
  CBF_GetAddressArgument(0x40);
  const std::string text = PAR_Result().S();
  // A text of 29 characters is still accepted, one of 30 is refused, and the setting then keeps
  // its old text.
  if (text.size() > kListClickMax) {
    CBF_SetParseCursor(start);
    CBF_Error("##cbf_serror");
  }
  CBF_EndOfArgs();
  g_setup.settings.listClick = text;
  return 1;
}

// Reads arguments until an empty one and replaces the whole path at the end. The new rows are
// collected in a local array, so an error in a later argument leaves the present softkeys alone.
// Without arguments the path becomes empty; the default softkeys do not come back.
int CmdEmuPath(std::uintptr_t) {
  std::array<PathRow, kEmuPathRows> rows;
  int count = 0;
  for (;;) {
    const std::size_t start = CBF_ParseCursor();
    if (CBF_GetAddressArgument(0x8040) == static_cast<int>(kParEmpty)) break;
    const std::string text = PAR_Result().S();
    if (text.size() > kPathTextMax) {
      CBF_SetParseCursor(start);
      CBF_Error("##cbf_valtoolarge");
    }
    // Arguments beyond kEmuPathRows are still parsed and checked for length, but then dropped.
    if (count < kEmuPathRows) rows[static_cast<std::size_t>(count++)].text = text;
  }
  CBF_EndOfArgs();
  for (int i = 0; i < count; ++i) {
    PathRow& r = rows[static_cast<std::size_t>(i)];
    // Centres the text in brackets on a label of nine characters. "S.O" gets (7 - 3) / 2 = 2
    // blanks in front and is filled up to "  [S.O]  ". From eight characters on there is no
    // padding, and the resize cuts the end of the label, closing bracket included.
    const int pad = (7 - static_cast<int>(r.text.size())) / 2;
    std::string label(static_cast<std::size_t>(std::max(pad, 0)), ' ');
    label += "[" + r.text + "]";
    label.resize(9, ' ');
    r.label = label;
  }
  // path has to be in its final place before BuildPathRows takes pointers to its strings; pointers
  // into the local rows would dangle after the return.
  g_setup.path = rows;
  g_setup.pathCount = count;
  BuildPathRows();
  return 1;
}

int CmdProcess(std::uintptr_t) { return OnOffOption(g_setup.settings.process, nullptr); }

// Tells every connected remote-control client the transfer state
// (notification 3 ON, 4 OFF); false when no client is connected.
bool NotifyBreakTransfer(bool on) {
  bool any = false;
  for (int c = 0; c < kRclChannels; ++c) {
    // The loop does not stop at the first client: the remaining connected channels have to hear of
    // the change too.
    if (!REM_Connected(c)) continue;
    REM_SendNotify(c, on ? 3 : 4, 0, nullptr);
    any = true;
  }
  return any;
}

int CmdBreakTransfer(std::uintptr_t) {
  CBF_OnOffToggleArg(&g_setup.settings.breakTransfer);
  CBF_EndOfArgs();
  // The flag is already changed when the clients are told. With no client connected it is forced
  // back to 0 and the message appears, for OFF as well as for ON, and the command still returns 1.
  if (!NotifyBreakTransfer(g_setup.settings.breakTransfer != 0)) {
    g_setup.settings.breakTransfer = 0;
    WIN_ShowError("!!Eclipse plugin not connected. Disabling breakpoint transfer.");
  }
  return 1;
}

// The event rows: the name registered is the row's, PBREAKAT with its address.
int EventRow(std::uintptr_t value) {
  g_setup.lastEventName = reinterpret_cast<const char*>(value);
  return 1;
}

// The loops over command rows in this code stop at flags 0, so a table without this row would be
// read past its end.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The rows whose tables and handlers belong to the layers above run control
// (the Data, PER, STOre, Trace and FLASH groups, the SETUP options of the
// views and the register rows): an empty table, disabled and hidden, until
// their owner fills them at start-up (EMU_FillRow).
constexpr std::uint32_t kUnfilled = kCmdDisabled | kCmdHidden;
// The address of the empty table doubles as the mark of a row that nobody has filled yet;
// EMU_FillRow compares against it.
const std::uintptr_t kNoRows = reinterpret_cast<std::uintptr_t>(EMU_UnfilledRows);

// The rows that owners above this folder add to the root table and to
// SETUP (EMU_RegisterRootRows, EMU_RegisterSetupRows); the last row stays
// the end row.
constexpr std::size_t kOwnerRows = 40;
CommandEntry g_rootOwnerRows[kOwnerRows] = {};
CommandEntry g_setupOwnerRows[kOwnerRows] = {};

// Decides whether a registration replaces a row or adds one. Handler, value, short name and the
// flags apart from the two state bits have to agree; the label and the help key are not compared.
bool SameRow(const CommandEntry& a, const CommandEntry& b) {
  const auto same = [](const char* x, const char* y) { return x == y || (x && y && std::strcmp(x, y) == 0); };
  // A row locked since it was registered is still the same row.
  constexpr std::uint32_t kState = kCmdLocked | kCmdDisabled;
  return (a.flags & ~kState) == (b.flags & ~kState) && a.handler == b.handler && a.value == b.value && same(a.shortName, b.shortName);
}

}  // namespace

// Adds rows up to the one with flags 0; a null pointer adds nothing. A row that is already there
// is overwritten in place, so registering the same table twice does not double it.
void EMU_AppendOwnerRows(std::span<CommandEntry> slots, const CommandEntry* rows) {
  CBF_NoteTableChange();
  // The last slot is never written, so the table keeps its end row. An empty span gives 0 usable
  // slots instead of wrapping below zero.
  const std::size_t usable = slots.empty() ? 0 : slots.size() - 1;
  for (; rows && rows->flags != 0; ++rows) {
    std::size_t n = 0;
    while (n < usable && slots[n].flags != 0 && !SameRow(slots[n], *rows)) ++n;
    // When the table is full, this row and those after it are dropped without a message.
    if (n >= usable) return;
    slots[n] = *rows;
  }
}

// It has no rows before its end row, so a group that still points here opens to nothing.
CommandEntry EMU_UnfilledRows[] = {kEnd};

void EMU_RegisterRootRows(const CommandEntry* rows) { EMU_AppendOwnerRows(g_rootOwnerRows, rows); }
// Reaches the rows that owners registered, not the fixed rows of EMU_DebuggerTable.
void EMU_LockRootRow(const char* name, int on) { CBF_LockKeyword(g_rootOwnerRows, name, on); }
void EMU_RegisterSetupRows(const CommandEntry* rows) { EMU_AppendOwnerRows(g_setupOwnerRows, rows); }

// Fills the first row of that name and stops. A name that is not found changes nothing and gives
// no message, so the spelling has to match exactly. The table has to end with a row of flags 0.
void EMU_FillRow(CommandEntry* table, const char* name, std::uintptr_t value, CommandHandler handler) {
  for (CommandEntry* row = table; row->flags != 0; ++row) {
    // A row without a short name is found by its label, blanks included: the store row of the root
    // table answers to "  store  ", not to "store".
    const char* rowName = row->shortName ? row->shortName : row->label;
    if (!rowName || std::strcmp(rowName, name) != 0) continue;
    // The first fill makes the row what it stands for; a later one (a test
    // registering again) keeps the state the row has since taken.
    if (row->value == kNoRows) row->flags &= ~kUnfilled;
    row->value = value;
    row->handler = handler;
    CBF_NoteTableChange();
    return;
  }
}

// Not const, because EMU_FillRow changes rows in place. The nested row before the end points at
// g_setupOwnerRows, so options registered later belong to SETUP without a change here.
CommandEntry EMU_SetupTable[] = {
    {kCmdCommand, "SB", "STEPBREAK", "StepBreak", 0, &CmdStepBreak, "emu:setup.sb"},
    {kCmdCommand, "SNB", "STEPNOBREAK", "StepNoBreak", 0, &CmdStepNoBreak, "emu:setup.snb"},
    {kCmdCommand, "SBS", "STEPBYSTEP", "StepByStep", 0, &CmdStepByStep, "emu:setup.sbs"},
    {kCmdCommand, "SAA", "STEPAUTOASM", "StepAutoAsm", 0, &CmdStepAutoAsm, "emu:setup.saa"},
    {kCmdCommand, "IMASKASM", nullptr, "IMASKASM ", 0, &CmdImask, "emu:setup.imaskasm"},
    {kCmdCommand, "IMASKHLL", nullptr, "IMASKHLL ", 1, &CmdImask, "emu:setup.imaskhll"},
    {kCmdCommand, "PF", "PREFETCH", "PreFetch ", 0, &CmdPreFetch, "emu:setup.pf"},
    {kCmdCommand, "TIMEOUT", nullptr, " TIMEOUT ", 0, &CmdTimeout, "emu:setup.timeout"},
    {kCmdCommand, "LISTCLICK", nullptr, "LISTCLICK", 0, &CmdListClick, "emu:setup.listclick"},
    {kCmdCommand, "EMUPATH", nullptr, " EMUPATH ", 0, &CmdEmuPath, "emu:setup.emupath"},
    {kCmdCommand, "PROCESS", nullptr, " PROCESS ", 0, &CmdProcess, ":setup.process"},
    {kCmdCommand, "BT", "BREAKTRANSFER", "BreakTransfer", 0, &CmdBreakTransfer, ":setup.breaktransfer"},
    {kCmdCommand | kUnfilled, "DUMP", nullptr, "  DUMP   ", kNoRows, nullptr, "emu:setup.dump"},
    {kCmdCommand | kUnfilled, "DIS", nullptr, "   DIS   ", kNoRows, nullptr, "emu:setup.dis"},
    {kCmdCommand | kUnfilled, "ST", "STEPTRACE", "StepTrace", kNoRows, nullptr, "emu:setup.steptrace"},
    {kCmdCommand | kUnfilled, "ALIST", nullptr, "  ALIST  ", kNoRows, nullptr, "emu:setup.alist"},
    {kCmdNested, nullptr, nullptr, "  more   ", CBF_TableValue(g_setupOwnerRows), nullptr, nullptr},
    kEnd,
};

// The value of an EventRow row is the name that gets stored. PBREAKAT has value 0 and its own
// handler because its name is put together from an argument; giving it EventRow would pass a null
// name.
CommandEntry EMU_EventTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "SYSUP", nullptr, "  SYSUP  ", reinterpret_cast<std::uintptr_t>("SYSUP"), &EventRow, nullptr},
    {kCmdKeyword, "SYSDOWN", nullptr, " SYSDOWN ", reinterpret_cast<std::uintptr_t>("SYSDOWN"), &EventRow, nullptr},
    {kCmdKeyword, "TRIGGER", nullptr, " TRIGGER ", reinterpret_cast<std::uintptr_t>("TRIGGER"), &EventRow, nullptr},
    {kCmdKeyword, "PBREAK", nullptr, " PBREAK  ", reinterpret_cast<std::uintptr_t>("PBREAK"), &EventRow, nullptr},
    {kCmdKeyword, "PBREAKAT", nullptr, "PBREAKAT ", 0, &EMU_OnPBreakAt, nullptr},
    {kCmdKeyword, "CORESWITCH", nullptr, "CORESWITCH", reinterpret_cast<std::uintptr_t>("CORESWITCH"), &EventRow,
     nullptr},
    {kCmdKeyword, "RESET", nullptr, "  RESET  ", reinterpret_cast<std::uintptr_t>("RESET"), &EventRow, nullptr},
    {kCmdKeyword, "POWERUP", nullptr, " POWERUP ", reinterpret_cast<std::uintptr_t>("POWERUP"), &EventRow, nullptr},
    {kCmdKeyword, "POWERDOWN", nullptr, "POWERDOWN", reinterpret_cast<std::uintptr_t>("POWERDOWN"), &EventRow,
     nullptr},
    kEnd,
};

// Nested rows refer to tables kept elsewhere, while the unfilled rows hold a fixed place in the
// order until EMU_FillRow supplies their value and handler.
CommandEntry EMU_DebuggerTable[] = {
    {kCmdGroup, "SETUP", nullptr, "  SETUP  ", reinterpret_cast<std::uintptr_t>(EMU_SetupTable), nullptr,
     "emu:setup."},
    {kCmdNested, nullptr, nullptr, "run ctrl ", CBF_TableValue(EMU_RunControlRows), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, " breaks  ", CBF_TableValue(EMU_BreakpointRootRows), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, "  steps  ", CBF_TableValue(EMU_StepRootRows), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, " system  ", CBF_TableValue(EMU_SystemRootRows), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, " devices ", CBF_TableValue(EMU_BoxRootRows), nullptr, nullptr},
    {kCmdGroup | kUnfilled, "D", "DATA", "  Data   ", kNoRows, nullptr, "emu:d."},
    {kCmdGroup | kUnfilled, "PER", nullptr, "   PER   ", kNoRows, nullptr, "emu:per."},
    {kCmdNested | kUnfilled, nullptr, nullptr, "  store  ", kNoRows, nullptr, nullptr},
    {kCmdGroup, "TERM", nullptr, "  TERM   ", CBF_TableValue(TERM_CommandTable), &TERM_Command, "emu:term."},
    {kCmdGroup, "FDX", nullptr, "   FDX   ", CBF_TableValue(FDX_CommandTable), &FDX_Command, "emu:fdx."},
    {kCmdGroup | kUnfilled, "T", "TRACE", "  Trace  ", kNoRows, nullptr, "emu:t"},
    {kCmdGroup | kUnfilled, "CTS", nullptr, "   CTS   ", kNoRows, nullptr, "emu:cts"},
    {kCmdGroup | kUnfilled, "FLASH", nullptr, "  FLASH  ", kNoRows, nullptr, "emu:flash"},
    {kCmdGroup | kUnfilled, "FLASHFILE", nullptr, "FLASHFILE", kNoRows, nullptr, "emu:flashfile"},
    {kCmdNested, nullptr, nullptr, "  more   ", CBF_TableValue(g_rootOwnerRows), nullptr, nullptr},
    kEnd,
};

// The address stays the same over resets and EMUPATH commands, as g_setup is changed in place. The
// strings behind the rows do not, so texts or labels taken from it must not be kept.
CommandEntry* EMU_PathTable() { return g_setup.pathRows.data(); }
// A direct reference to the live settings: writes through it take effect at once and skip the
// range checks of the commands, such as 1 to 15 for the timeout factor.
EmuSetupSettings& EMU_Setup() { return g_setup.settings; }
const std::string& EMU_LastEventName() { return g_setup.lastEventName; }

// Stores "PBREAKAT" alone, or followed by a blank and the address cut to 32 bits. The returned
// length n is used for the append, so hex needs no terminator.
int EMU_OnPBreakAt(std::uintptr_t) {
  std::string name = "PBREAKAT";
  if (CBF_ValueArg(" <pc> ") != static_cast<int>(kParEmpty)) {
    char hex[24];
    const int n = FMT_HexPrefixed(hex, static_cast<std::uint32_t>(CBF_ArgResult().value));
    name += ' ';
    name.append(hex, static_cast<std::size_t>(n));
  }
  g_setup.lastEventName = name;
  return 1;
}
