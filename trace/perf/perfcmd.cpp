// The PERF command group: keyword tables, option commands and STOre.
#include "trace/perf/perfcmd.h"

#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emusystem.h"
#include "emu/emuvalue.h"
#include "symbols/sympath.h"
#include "trace/stat/istat.h"
#include "trace/perf/perf.h"
#include "trace/perf/perflist.h"
#include "trace/perf/perfprogram.h"
#include "trace/perf/perfview.h"
#include "tools/profwin.h"

namespace {

// Parses the PERF sub-commands and turns them into changes of one shared settings record, after
// which the analyser's core rebuilds, clears or re-times the measurement. The root row leads a
// typed line to PERF_CmdGroup, which refreshes the command locks and dispatches through
// PERF_CommandTable to a handler. Handlers that parse keywords, addresses or numbers write the
// settings after CBF_EndOfArgs has returned, so an early exit there leaves them untouched. The
// keyword tables serve both directions: handlers look typed words up in them, and PERF_Store turns
// the stored codes back into words.
constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};
// Flags of zero end a table. PERF_KeywordOfValue stops at this row and would read past the array
// without it.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// Builds a keyword row without handler or help key; the handlers read its value back from the
// found row. A null longName is allowed, and PERF_KeywordOfValue then falls back to shortName.
constexpr CommandEntry Key(const char* shortName, const char* longName, const char* label, std::uintptr_t value) {
  return CommandEntry{kCmdKeyword, shortName, longName, label, value, nullptr, nullptr};
}

// The extra bits are ORed into the flags, which is how the ENTRY row starts out locked.
constexpr CommandEntry Sub(const char* shortName, const char* longName, const char* label, std::uintptr_t value,
                           CommandHandler handler, const char* help, std::uint32_t extra = 0) {
  return CommandEntry{kCmdSubCommand | extra, shortName, longName, label, value, handler, help};
}

// PERF_Settings hands out a reference, so a write through S() changes the shared record and not a
// copy.
PerfSettings& S() { return PERF_Settings(); }

// A keyword of the table, or none at the end of the line: the row found.
const CommandEntry* OptionalRow(CommandEntry* table) {
  // What null means is up to the caller: PERF_CmdMode takes it as Program, while the method, sort
  // and snoop size commands leave their setting alone.
  if (!CBF_TryKeyword(table)) return nullptr;
  return CBF_FoundEntry();
}

// ON/OFF with the flag changed only when the line is right; the old value.
std::uint8_t OnOff(std::uint8_t& flag) {
  // Taken before the parse, because CBF_LastOnOff writes through the pointer and the old value
  // would be gone.
  const std::uint8_t before = flag;
  CBF_LastOnOff(&flag);
  return before;
}

// The range of a symbol named at the text (a function, a module ...);
// false when the text names none with addresses.
bool SymbolRange(const std::string& text, AddressValue& start, AddressValue& end) {
  if (text.empty()) return false;
  const SymbolRecord* s = SYM_ResolveSymbolPath(text.c_str());
  // The end is inclusive, so end + 1 == start describes zero bytes: 0x1000 to 0xFFF is refused,
  // 0x1000 to 0x1000 is one byte and passes. On false the caller's start and end stay as they
  // were, which PERF_CmdAddress relies on.
  if (!s || s->end + 1 == s->start || s->end < s->start) return false;
  start = AddressValue{s->start, s->access};
  end = AddressValue{s->end, s->access};
  return true;
}

// Copies the parse text between two cursor positions without trailing blanks and line ends, so
// that "main " is looked up as "main". The result is empty when there is no text or the cursor did
// not move.
std::string TrimmedText(std::size_t from, std::size_t to) {
  const char* text = CBF_ParseText();
  if (!text || to <= from) return {};
  std::string t(text + from, to - from);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

}  // namespace

// ---- Keyword tables -----------------------------------------------------------------------

CommandEntry PERF_ModeTable[] = {
    kOk,
    Key("OFF", nullptr, "   OFF   ", 0x00),
    Key("P", "PROGRAM", " Program ", 0x01),
    Key("ISTAT", nullptr, "  ISTAT  ", 0x40),
    Key("TREE", nullptr, "  TREE   ", 0x1c),
    Key("LINE", nullptr, "  LINE   ", 0x13),
    Key("F", "FUNCTION", "Function ", 0x12),
    Key("M", "MODULE", " Module  ", 0x11),
    Key("FM", "FUNCMOD", " FuncMod ", 0x15),
    Key("LABEL", nullptr, "  LABEL  ", 0x14),
    Key("RANGE", nullptr, "  RANGE  ", 0x1d),
    Key("S10", nullptr, "   S10   ", 0x16),
    Key("S100", nullptr, "   S100  ", 0x17),
    Key("S1000", nullptr, "  S1000  ", 0x18),
    Key("S10000", nullptr, "  S10000  ", 0x19),
    Key("DB", "DISTRIBUTION", " DistriBution", 0x29),
    Key("VS", "VARSTATE", "VarState ", 0x2b),
    Key("TASK", nullptr, "  TASK   ", 0x2a),
    Key("LV", "LEVEL", "  LeVel  ", 0x02),
    CommandEntry{kCmdKeyword | kCmdLocked, "FLAG", "FLAGS", "  FLAGs  ", 0x03, nullptr, nullptr},
    kEnd,
};

// PCSNOOP and STOPANDGO share the value 2 and select the same method. Row order matters here,
// because the reverse lookup in PERF_KeywordOfValue takes the first match and names code 2
// PCSNOOP.
CommandEntry PERF_MethodTable[] = {
    kOk,
    CommandEntry{kCmdKeyword | kCmdLocked, "H", nullptr, "Hardware ", 0, nullptr, nullptr},
    Key("BS", "BUSSNOOP", "BusSnoop ", 1),
    Key("PCS", "PCSNOOP", nullptr, 2),
    Key("SAG", "STOPANDGO", "StopAndGo", 2),
    Key("T", "TRACE", "  Trace  ", 3),
    Key("S", "SNOOP", "  Snoop  ", 4),
    Key("COMM", "DCC", "   DCC   ", 5),
    kEnd,
};

// The values are cast straight to PerfSortOrder and must stay equal to its enumerators; the order
// of the rows is free.
CommandEntry PERF_SortTable[] = {
    kOk,
    Key("OFF", nullptr, "   OFF   ", 0),
    Key("A", "ADDRESS", " Address ", 2),
    Key("Y", "SYMBOL", " sYmbol  ", 1),
    Key("R", "RATIO", "  Ratio  ", 4),
    kEnd,
};

CommandEntry PERF_SnoopSizeTable[] = {
    kOk,
    Key("B", "BYTE", "  Byte   ", 1),
    Key("W", "WORD", "  Word   ", 2),
    Key("L", "LONG", "  Long   ", 4),
    kEnd,
};

// Not const, because the command locks act on these rows. ISTAT is a nested group whose value is
// another command table instead of a number.
CommandEntry PERF_CommandTable[] = {
    kOk,
    Sub(nullptr, "STATE", "  state  ", 0, &PERF_CmdState, "EMU:PERF"),
    Sub("L", "LIST", "  List   ", 0, &PERF_CmdList, "EMU:PERF.L"),
    Sub("V", "VIEW", "  View   ", 0, &PERF_CmdView, "EMU:PERF.V"),
    Sub("PRO", "PROFILE", " PROfile ", 2, &PROF_CmdPerf, "emu:perf.pro"),
    CommandEntry{kCmdGroup, "ISTAT", nullptr, "  ISTAT  ", CBF_TableValue(ISTAT_PerfCommandTable), &ISTAT_PerfGroup,
                 "emu:perf.istat"},
    Sub("I", "INIT", "  Init   ", 0, &PERF_CmdInit, "EMU:PERF.I"),
    Sub("P", "PROGRAM", " Program ", 0, &PERF_CmdProgram, "EMU:PERF.P"),
    Sub("RP", "REPROGRAM", "ReProgram", 0, &PERF_CmdReProgram, "EMU:PERF.RP"),
    Sub("TP", "TOPROGRAM", "ToProgram", 1, &PERF_CmdToProgram, "EMU:PERF.TP"),
    Sub("M", "MODE", "  Mode   ", 0, &PERF_CmdMode, "EMU:PERF.M"),
    Sub("METHOD", nullptr, " METHOD  ", 0, &PERF_CmdMethod, "EMU:PERF.METHOD"),
    Sub("S", "SORT", "  Sort   ", 0, &PERF_CmdSort, "EMU:PERF.S"),
    Sub("G", "GATE", "  Gate   ", 0, &PERF_CmdGate, "EMU:PERF.G"),
    Sub("A", "ADDRESS", " Address ", 0, &PERF_CmdAddress, "EMU:PERF.A"),
    Sub("AA", "ANYACCESS", "AnyAccess", 0, &PERF_CmdAnyAccess, "EMU:PERF.AA"),
    Sub("PF", "PREFETCH", "PreFetch ", 0, &PERF_CmdPreFetch, "EMU:PERF.PF"),
    Sub("E", "ENTRY", "  Entry  ", 0, &PERF_CmdEntry, "EMU:PERF.E", kCmdLocked),
    Sub("SCAN", nullptr, "  SCAN   ", 0, &PERF_CmdScan, "EMU:PERF.SCAN"),
    Sub("ES", "ENTRYSIZE", "EntrySize", 0, &PERF_CmdEntrySize, "EMU:PERF.ES"),
    Sub("MMUSPACES", nullptr, "MMUSPACES", 0, &PERF_CmdMmuSpaces, "EMU:PERF.MMUSPACES"),
    Sub("SA", "SNOOPADDRESS", "SnoopAddress", 0, &PERF_CmdSnoopAddress, "EMU:PERF.SA"),
    Sub("SS", "SNOOPSIZE", "SnoopSize", 0, &PERF_CmdSnoopSize, "EMU:PERF.SS"),
    Sub("DIAG", nullptr, "  DIAG   ", 0, &PERF_CmdDiag, "EMU:PERF.DIAG"),
    Sub("RES", "RESET", "  RESet  ", 0, &PERF_CmdReset, "EMU:PERF.RES"),
    Sub("LISTCONFIG", nullptr, nullptr, 0, &PERF_CmdListConfig, nullptr),
    kEnd,
};

namespace {

CommandEntry g_rootRows[] = {
    {kCmdGroup, "PERF", nullptr, "  PERF   ", CBF_TableValue(PERF_CommandTable), &PERF_CmdGroup, "emu:perf"},
    kEnd,
};

}  // namespace

const char* PERF_KeywordOfValue(const CommandEntry* table, std::uint32_t code) {
  for (const CommandEntry* r = table; r->flags != 0; ++r) {
    // Rows of another kind are skipped even when their value fits. The [ok] row also carries 0, so
    // without this test code 0 in PERF_SortTable would give "_ok_" instead of "OFF".
    if (CBF_Kind(*r) != kCmdKeyword || r->value != code) continue;
    return r->longName ? r->longName : r->shortName;
  }
  return nullptr;
}

int PERF_CmdGroup(std::uintptr_t table) {
  // Done before the lookup, so that a row is accepted or refused by the current settings and not
  // by those of the previous command.
  PERF_UpdateCommandLocks();
  return CBF_SubCommand(table);
}

// ---- Mode and method ----------------------------------------------------------------------

int PERF_CmdMode(std::uintptr_t) {
  const CommandEntry* row = OptionalRow(PERF_ModeTable);
  CBF_EndOfArgs();
  // A bare PERF.MODE is not a query: it selects Program.
  const auto mode = static_cast<PerfMode>(row ? row->value : static_cast<std::uintptr_t>(PerfMode::Program));
  PERF_SetModeAndMethod(mode, S().method);
  PERF_UpdateCommandLocks();
  return 1;
}

int PERF_CmdMethod(std::uintptr_t) {
  const CommandEntry* row = OptionalRow(PERF_MethodTable);
  CBF_EndOfArgs();
  if (!row) return 1;
  PERF_SetModeAndMethod(S().mode, static_cast<PerfMethod>(row->value));
  PERF_UpdateCommandLocks();
  return 1;
}

int PERF_CmdSort(std::uintptr_t) {
  const CommandEntry* row = OptionalRow(PERF_SortTable);
  CBF_EndOfArgs();
  if (!row) return 1;
  // The cast relies on the table holding valid enumerators.
  const auto sort = static_cast<PerfSortOrder>(row->value);
  S().sort = sort;
  // With sort off in the symbolic modes the entries follow the visible rows of the list, so a
  // switch to Off needs a new entry table, and Ratio is treated the same way. Address and Symbol
  // just reorder the existing rows at the next draw, in PERF_SortEntries.
  if (PERF_IsSymbolic(S().mode) && (sort == PerfSortOrder::Off || sort == PerfSortOrder::Ratio)) PERF_Rebuild();
  return 1;
}

// ---- Gate and ranges ----------------------------------------------------------------------

int PERF_CmdGate(std::uintptr_t) {
  CBF_SkipBlanks();
  const int kind = CBF_AtEnd() ? static_cast<int>(kParEmpty) : CBF_TypedArg(kParTime, " <time> ");
  bool given = false;
  std::int64_t time = 0;
  if (kind != static_cast<int>(kParEmpty)) {
    time = static_cast<std::int64_t>(CBF_ArgResult().value);
    if (time < 0) CBF_ErrValueTooSmall();
    // One gate unit is 12800000 time units. The limit is tested on quotient and remainder, so that
    // a fraction above it is refused too: exactly kPerfMaxGateMs passes, one time unit more has
    // the same quotient but a remainder of 1 and is too large.
    if (time / 12800000 > static_cast<std::int64_t>(kPerfMaxGateMs) ||
        (time / 12800000 == static_cast<std::int64_t>(kPerfMaxGateMs) && time % 12800000 != 0))
      CBF_ErrValueTooLarge();
    given = true;
  }
  CBF_EndOfArgs();
  // The division drops the rest: 19200000 time units become a gate of 1.
  if (given) S().gate = static_cast<std::uint32_t>(time / 12800000);
  // Also reached without a time, so a bare PERF.GATE keeps the gate but still clears the pending
  // deadline.
  if (PerfState* state = PERF_GetState()) state->nextDeadline = 0;
  return 1;
}

int PERF_CmdAddress(std::uintptr_t) {
  CBF_SkipBlanks();
  // Remembered before the parse, because the typed text is needed again below to look it up as a
  // symbol path.
  const std::size_t from = CBF_ParseCursor();
  const int kind = CBF_GetAddressArgument(kParAddress | kParAddressRange | kAdrSimple | kAdrProgram);
  const std::string text = TrimmedText(from, CBF_ParseCursor());
  AddressValue start = EMU_ResultAddress(0);
  AddressValue end = start;
  // An explicit range is taken as typed. A single address is widened to the whole range of the
  // symbol its text names, so a function name covers the function from first to last address; text
  // that names no such symbol gives a range of one address.
  if (kind == static_cast<int>(kParAddressRange)) {
    end = EMU_ResultAddress(1);
  } else if (!SymbolRange(text, start, end)) {
    end = start;
  }
  CBF_EndOfArgs();
  // Both ends are completed separately, since each can come without an access class.
  if (start.access == 0) start.access = kPerfDefaultAccess;
  if (end.access == 0) end.access = kPerfDefaultAccess;
  PerfSettings& s = S();
  s.rangeStart = start;
  s.rangeEnd = end;
  // Set for an explicit range on a system with MMU spaces; a single address or a symbol name
  // clears it.
  s.rangeHasSpace = kind == static_cast<int>(kParAddressRange) && EMU_SystemConfig().mmuSpaces ? 1 : 0;
  PERF_Rebuild();
  return 1;
}

int PERF_CmdSnoopAddress(std::uintptr_t) {
  const int kind = CBF_GetAddressArgument(kParAddress | kParAddressRange | kAdrSimple | kAdrEmpty | kAdrData);
  if (kind == static_cast<int>(kParEmpty)) {
    CBF_EndOfArgs();
    return 1;
  }
  const AddressValue start = EMU_ResultAddress(0);
  std::uint8_t size = S().snoopSize;
  if (kind == static_cast<int>(kParAddressRange)) {
    const AddressValue end = EMU_ResultAddress(1);
    // Widened before the subtraction, so 0 to 0xFFFFFFFF gives 0x100000000 and not 0. The range
    // 0x100 to 0x103 has length 4 and sets the size, while 0x100 to 0x102 has length 3 and keeps
    // the former one.
    const std::int64_t length = std::int64_t{end.offset} - std::int64_t{start.offset} + 1;
    if (length == 1 || length == 2 || length == 4) size = static_cast<std::uint8_t>(length);
  }
  CBF_EndOfArgs();
  S().snoopAddress = start;
  S().snoopSize = size;
  PERF_Rebuild();
  return 1;
}

int PERF_CmdSnoopSize(std::uintptr_t) {
  const CommandEntry* row = OptionalRow(PERF_SnoopSizeTable);
  CBF_EndOfArgs();
  if (!row) return 1;
  S().snoopSize = static_cast<std::uint8_t>(row->value);
  PERF_Rebuild();
  return 1;
}

// ---- Options ------------------------------------------------------------------------------

int PERF_CmdAnyAccess(std::uintptr_t) {
  PerfSettings& s = S();
  OnOff(s.anyAccess);
  // This handler and the next two keep two rules together: anyAccess is not on along with preFetch
  // or entry, and entry needs preFetch. Switching anyAccess off brings neither of the others back.
  if (s.anyAccess) {
    s.preFetch = 0;
    s.entry = 0;
  }
  PERF_Rebuild();
  return 1;
}

int PERF_CmdPreFetch(std::uintptr_t) {
  PerfSettings& s = S();
  OnOff(s.preFetch);
  // Switching prefetch off takes entry with it, because entry depends on it; switching it on just
  // drops anyAccess.
  if (s.preFetch)
    s.anyAccess = 0;
  else
    s.entry = 0;
  PERF_Rebuild();
  return 1;
}

int PERF_CmdEntry(std::uintptr_t) {
  PerfSettings& s = S();
  OnOff(s.entry);
  // Entry brings its precondition along: starting from anyAccess alone, ENTRY ON ends with entry
  // 1, preFetch 1 and anyAccess 0. Switching entry off leaves preFetch on.
  if (s.entry) {
    s.preFetch = 1;
    s.anyAccess = 0;
  }
  PERF_Rebuild();
  return 1;
}

int PERF_CmdEntrySize(std::uintptr_t) {
  const int kind = CBF_ValueArg("  <len>  ");
  CBF_EndOfArgs();
  // A bare command keeps the size; the parse result is read just when a value was given.
  if (kind != static_cast<int>(kParEmpty)) S().entrySize = static_cast<std::uint32_t>(CBF_ArgResult().value);
  return 1;
}

int PERF_CmdMmuSpaces(std::uintptr_t) {
  OnOff(S().mmuSpaces);
  PERF_Rebuild();
  return 1;
}

int PERF_CmdScan(std::uintptr_t) {
  // No rebuild is needed, since PERF_DrawList reads the flag anew at each draw when it decides on
  // a scan step.
  OnOff(S().scan);
  return 1;
}

int PERF_CmdDiag(std::uintptr_t) {
  OnOff(S().diag);
  return 1;
}

int PERF_CmdInit(std::uintptr_t) {
  CBF_EndOfArgs();
  PerfSettings& s = S();
  // While the analyser is off, INIT returns to the mode held in previousMode, and the locks follow
  // the new mode. Otherwise the mode stays and the results are cleared, provided there is a
  // measurement state.
  if (s.mode == PerfMode::Off) {
    PERF_SetModeAndMethod(s.previousMode, s.method);
    PERF_UpdateCommandLocks();
  } else if (PERF_GetState()) {
    PERF_ClearMeasurement();
  }
  return 1;
}

int PERF_CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  PERF_Reset();
  return 1;
}

// ---- STOre --------------------------------------------------------------------------------

int PERF_Store(std::uintptr_t) {
  const PerfSettings& s = S();
  // The lines are meant to be run from top to bottom, so their order counts: the reset gives a
  // known start, and the mode comes last, when ranges, snoop settings and sort order are already
  // in place.
  COM_StoreLine("PERF.RESET");
  COM_StoreArg("PERF.METHOD ", PERF_MethodTable, static_cast<std::uint32_t>(s.method));
  char buffer[128] = {};
  // Reverses the division of PERF_CmdGate: a gate of 10 becomes 128000000 time units. A formatter
  // result of zero or less gives an empty argument instead of a huge string length.
  const int n = FMT_TimeFullTrim(buffer, static_cast<std::int64_t>(s.gate) * 12800000);
  COM_StoreLine(("PERF.GATE " + std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0))).c_str());
  char range[128] = {};
  const int r = EMU_FormatAddressRange(range, &s.rangeStart, &s.rangeEnd);
  COM_StoreLine(("PERF.ADDRESS " + std::string(range, static_cast<std::size_t>(r > 0 ? r : 0))).c_str());
  if (s.anyAccess) COM_StoreOnOff("PERF.ANYACCESS", 1);
  // Follows ANYACCESS, because PREFETCH OFF leaves anyAccess set when the lines are run.
  COM_StoreOnOff("PERF.PREFETCH", s.preFetch);
  // Has to come after the PREFETCH line, whose OFF form would clear entry again.
  if (s.entry) {
    COM_StoreOnOff("PERF.ENTRY", 1);
    COM_StoreHexLine("PERF.ENTRYSIZE", s.entrySize, "");
  }
  char address[64] = {};
  const int a = EMU_FormatAddress(address, &s.snoopAddress);
  COM_StoreLine(("PERF.SNOOPADDRESS " + std::string(address, static_cast<std::size_t>(a > 0 ? a : 0))).c_str());
  COM_StoreArg("PERF.SNOOPSIZE ", PERF_SnoopSizeTable, s.snoopSize);
  COM_StoreArg("PERF.SORT ", PERF_SortTable, static_cast<std::uint32_t>(s.sort));
  COM_StoreArg("PERF.MODE ", PERF_ModeTable, static_cast<std::uint32_t>(s.mode));
  COM_StoreNewline();
  return 1;
}

// ---- Registration -------------------------------------------------------------------------

void PERF_RegisterCommands() {
  EMU_RegisterRootRows(g_rootRows);
  // The lock code gets the same arrays that the parser searches, so a lock set there takes effect
  // at the next lookup.
  PerfCommandTables tables;
  tables.perf = PERF_CommandTable;
  tables.mode = PERF_ModeTable;
  tables.method = PERF_MethodTable;
  tables.sort = PERF_SortTable;
  tables.listItems = PERF_ListItemTable;
  PERF_SetCommandTables(tables);
  PerfHooks hooks;
  hooks.reloadProgram = &PERF_ReloadProgram;
  hooks.freeProgramText = &PERF_FreeProgramText;
  PERF_SetHooks(hooks);
  EMU_SetStoreWriter(EmuStoreItem::Perf, &PERF_Store);
}
