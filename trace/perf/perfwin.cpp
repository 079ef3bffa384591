// The PERF state window: the settings of the performance analyser as
// radio buttons, check boxes and fields, each running its PERF command.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "emu/emuaddr.h"
#include "trace/methods/methodwin.h"
#include "trace/perf/perf.h"
#include "trace/perf/perfcmd.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winhelpkeys.h"

namespace {

const char* const kModeCommands[] = {"OFF", "P", "TREE", "LINE", "F", "M", "FM", "LABEL", "RANGE",
                                     "S10", "S100", "S1000", "S10000", "DB", "VS", "TASK", "LV"};
const char* const kSortCommands[] = {"OFF", "A", "Y", "R"};
const char* const kMethodCommands[] = {"H", "BS", "SAG", "T", "S", "COMM"};

// The row of a keyword table named by its short name.
const CommandEntry* RowNamed(const CommandEntry* table, const char* name) {
  // The table has no length; a row with zero flags ends it. Rows without a short name are skipped,
  // because strcmp must not get a null pointer.
  for (const CommandEntry* r = table; r->flags; ++r)
    if (r->shortName && std::strcmp(r->shortName, name) == 0) return r;
  return nullptr;
}

// Takes a share in which 100000 is the whole, so 25000 is a quarter. Values outside 0 to 100000
// are clamped before they are narrowed to 32 bits. The result is eight characters long whatever
// the value.
std::string PercentText(std::int64_t value) {
  char text[16] = {};
  FMT_Percent(text, static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, 100000)));
  return std::string(text, 8);
}

// The modes in which both snoop fields are dimmed.
bool SymbolicOrProgram(PerfMode m) { return PERF_IsSymbolic(m) || m == PerfMode::Program; }

const PerfSettings& S() { return PERF_Settings(); }

// Makes a string from a buffer and the length its formatter returned. A negative length gives an
// empty text instead of a huge size.
std::string Trimmed(const char* text, int n) { return std::string(text, static_cast<std::size_t>(std::max(n, 0))); }

std::string GateText() {
  char text[128] = {};
  // The gate is widened before the multiplication: as a signed 32-bit product it would overflow
  // from a gate of 168 on.
  return Trimmed(text, FMT_TimeTrim(text, static_cast<std::int64_t>(S().gate) * 12800000));
}

// The address fields are dimmed where the mode does not use them.
int AddressField(const ElementEntry&, ElementValueArgs& args) {
  char text[128] = {};
  // Only the state changes here; the range is still written below, so a dimmed field keeps showing
  // its addresses.
  if (PERF_IsValueMode(S().mode)) args.state = 3;
  return WIN_PutElementText(args, Trimmed(text, EMU_FormatAddressRange(text, &S().rangeStart, &S().rangeEnd)));
}
int SnoopAddressField(const ElementEntry&, ElementValueArgs& args) {
  char text[128] = {};
  if (SymbolicOrProgram(S().mode)) args.state = 3;
  return WIN_PutElementText(args, Trimmed(text, EMU_FormatAddress(text, &S().snoopAddress)));
}
int SnoopSizeField(const ElementEntry&, ElementValueArgs& args) {
  if (SymbolicOrProgram(S().mode)) args.state = 3;
  // The words must match the entries of the pull-down in kStateRows. A size other than 1 or 2
  // shows as Long.
  return WIN_PutElementText(args, S().snoopSize == 1 ? "Byte" : S().snoopSize == 2 ? "Word" : "Long");
}

// Empty unless a state exists, the mode is symbolic and a sort order is set.
std::string ScansDoneText() {
  const PerfSettings& s = S();
  const PerfState* st = PERF_GetState();
  if (!st || !PERF_IsSymbolic(s.mode) || s.sort == PerfSortOrder::Off) return {};
  // With a limit of 256, a total of 255 gives "no scan", while 256 gives the number of scans done.
  if (st->scanTotal <= st->limit - 1) return "no scan";
  return std::to_string(st->scansDone) + ".";
}
std::string CurrScanText() {
  const PerfState* st = PERF_GetState();
  // A total of zero or less must leave here, as it is the divisor below. The last test is the one
  // that makes ScansDoneText say "no scan", so no progress is shown in that case either.
  if (!st || !S().scan || st->scanTotal <= 0 || st->scanTotal <= st->limit - 1) return {};
  // Progress within the current pass: first 1, next 51 and total 200 give 50 x 100000 / 200 =
  // 25000, a quarter.
  return PercentText(static_cast<std::int64_t>(st->scanNext - st->scanFirst) * 100000 / st->scanTotal);
}
std::string CovTimeText() {
  const PerfSettings& s = S();
  const PerfState* st = PERF_GetState();
  // Without any entry there is no entries[0] to read below, hence the test of the count.
  if (!st || !PERF_IsSymbolic(s.mode) || s.runTime <= 0 || st->count == 0) return {};
  // The share that entry 0 does not take: a dratio of 20000 there leaves 80000, four fifths.
  return PercentText(100000 - st->entries[0].dratio);
}
std::string RunTimeText() {
  const PerfSettings& s = S();
  if (s.method != PerfMethod::StopAndGo || s.runTime <= 0 || s.hostTime <= 0) return {};
  // The product is formed in 128 bits, because a long run time x 100000 can exceed 64 bits. A run
  // time of 3 against a host time of 4 gives 75000. The test above keeps the divisor positive.
  return PercentText(static_cast<std::int64_t>(static_cast<__int128>(s.runTime) * 100000 / s.hostTime));
}
std::string SnoopFailsText() {
  const PerfSettings& s = S();
  // A count of zero is shown only with the Trace method; other methods show the count once it is
  // not zero.
  if (s.fails == 0 && s.method != PerfMethod::Trace) return {};
  return std::to_string(s.fails) + ".";
}

// StateRow takes a plain function pointer, which cannot carry an index. The template makes one
// function per button, and the table is searched when that function runs, so kStateRows itself
// holds no table rows.
template <int I>
const CommandEntry* ModeRow() {
  return RowNamed(PERF_ModeTable, kModeCommands[I]);
}
template <int I>
const CommandEntry* SortRow() {
  return RowNamed(PERF_SortTable, kSortCommands[I]);
}
template <int I>
const CommandEntry* MethodRow() {
  return RowNamed(PERF_MethodTable, kMethodCommands[I]);
}
int Mode() { return static_cast<int>(S().mode); }
int Sort() { return static_cast<int>(S().sort); }
int Method() { return static_cast<int>(S().method); }
// The radio buttons of the mode (six a row), the sort order and the method.
template <int I>
constexpr StateRow ModeRadio(const char* command) {
  // Index 7 lands in row 1 at column 10 + 1 x 13 = 23, and index 16 in row 2 at column 62. A
  // longer list that reaches index 18 would run into row 3, where the commands stand.
  return StateRow::SettingRadio(I / 6, 10 + (I % 6) * 13, 13, &ModeRow<I>, command, &Mode);
}
template <int I>
constexpr StateRow SortRadio(const char* command) {
  return StateRow::SettingRadio(8, 10 + I * 13, 13, &SortRow<I>, command, &Sort);
}
template <int I>
constexpr StateRow MethodRadio(const char* command) {
  // A pitch of 12 instead of 13 for the six methods: index 5 starts at column 70.
  return StateRow::SettingRadio(9, 10 + I * 12, 12, &MethodRow<I>, command, &Method);
}

using R = StateRow;
// Positions are given as row, column and width. The headings in row 11 and the texts in row 12
// share columns and widths, so one must move with the other. The fields with a null text function
// use FilledBy, since their functions set the dimmed state as well as the text.
const StateRow kStateRows[] = {
    R::Label(0, 0, 10, "   Mode"),
    ModeRadio<0>("PERF.M OFF"), ModeRadio<1>("PERF.M P"), ModeRadio<2>("PERF.M TREE"), ModeRadio<3>("PERF.M LINE"),
    ModeRadio<4>("PERF.M F"), ModeRadio<5>("PERF.M M"), ModeRadio<6>("PERF.M FM"), ModeRadio<7>("PERF.M LABEL"),
    ModeRadio<8>("PERF.M RANGE"), ModeRadio<9>("PERF.M S10"), ModeRadio<10>("PERF.M S100"),
    ModeRadio<11>("PERF.M S1000"), ModeRadio<12>("PERF.M S10000"), ModeRadio<13>("PERF.M DB"),
    ModeRadio<14>("PERF.M VS"), ModeRadio<15>("PERF.M TASK"), ModeRadio<16>("PERF.M LV"),
    R::Label(3, 0, 10, " commands"),
    R::Button(3, 10, 12, "[:program]Program", "PERF.P"),
    R::Button(3, 23, 12, "ToProgram", "PERF.TP"),
    R::Button(3, 36, 10, "[:pperf]List", "PERF.L"),
    R::Button(3, 47, 10, "[:init]Init", "PERF.I"),
    R::Button(3, 58, 11, "  RESet  ", "PERF.RES"),
    R::Label(4, 0, 10, "  options"),
    R::Check(4, 10, 12, "AnyAccess", "PERF.AA", +[] { return int{S().anyAccess != 0}; }),
    R::Check(4, 23, 12, "PreFetch", "PERF.PF", +[] { return int{S().preFetch != 0}; }),
    // Always locked.
    R::Check(4, 36, 10, "Entry", "PERF.E", +[] { return (S().entry ? 1 : 0) | 2; }),
    R::Check(4, 47, 10, "SCAN", "PERF.SCAN", +[] { return int{S().scan != 0}; }),
    R::Check(4, 58, 13, "MMUSPACES", "PERF.MMUSPACES", +[] { return int{S().mmuSpaces != 0}; }),
    R::Label(5, 0, 10, "   Gate"),
    R::Field(5, 10, 16, 32, "PERF.G ", &GateText),
    R::Label(6, 0, 25, "performance program file"),
    R::Field(7, 0, 48, 256, "PERF.RP ",
             +[] {
               // The program file belongs to the state, so the field is empty until one exists.
               const PerfState* st = PERF_GetState();
               return st ? st->programFile : std::string();
             }),
    R::Button(7, 49, 8, " edit ", "PERF.P"),
    R::Button(7, 58, 8, "browse", "PERF.P *"),
    R::Label(8, 0, 10, "   Sort"),
    SortRadio<0>("PERF.S OFF"), SortRadio<1>("PERF.S A"), SortRadio<2>("PERF.S Y"), SortRadio<3>("PERF.S R"),
    R::Label(9, 0, 10, "  METHOD"),
    MethodRadio<0>("PERF.METHOD H"), MethodRadio<1>("PERF.METHOD BS"), MethodRadio<2>("PERF.METHOD SAG"),
    MethodRadio<3>("PERF.METHOD T"), MethodRadio<4>("PERF.METHOD S"), MethodRadio<5>("PERF.METHOD COMM"),
    R::Label(10, 0, 16, "        Address"),
    R::Field(10, 16, 40, 128, "PERF.A ", nullptr).FilledBy(&AddressField),
    R::Label(11, 0, 11, "scans done"),
    R::Label(11, 12, 12, "\x14 curr.scan\x16"),
    R::Label(11, 25, 12, "\x14 cov.time \x16"),
    R::Label(11, 38, 12, "\x14 run.time \x16"),
    R::Label(11, 51, 13, "\x14snoop.fails\x16"),
    R::Text(12, 0, 11, 32, &ScansDoneText),
    R::Text(12, 12, 12, 32, &CurrScanText),
    R::Text(12, 25, 12, 32, &CovTimeText),
    R::Text(12, 38, 12, 32, &RunTimeText),
    R::Text(12, 51, 13, 32, &SnoopFailsText),
    R::Label(13, 0, 13, "SnoopAddress"),
    R::Field(13, 13, 24, 64, "PERF.SA ", nullptr).FilledBy(&SnoopAddressField),
    R::Label(13, 38, 11, "\x14SnoopSize\x16"),
    R::PullDown(13, 50, 10, "Byte,Word,Long", "PERF.SS ", nullptr).FilledBy(&SnoopSizeField),
};
const StateForm kStateForm{.rows = kStateRows, .help = kHelpKeyPerfWindow};

}  // namespace

int PERF_CmdState(std::uintptr_t) {
  // The command uses no argument; the end of the line is handled before the window opens.
  CBF_EndOfArgs();
  return TRACE_OpenStateForm(kStateForm);
}
