// The integrator's state window and its DSEL selection window, declared as
// forms (see trace/integrator/hslawin.h).
//
// The state window's left 64 columns hold the set-up (states, commands,
// buffer, modes, both pod groups, the count channel); the advanced form
// adds from column 64 on the trigger sources with their activity, and
// either the TSYNC selection with the delays or the timing program's file,
// counters and level.
#include "trace/integrator/hslawin.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "trace/display/names.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslaint.h"
#include "trace/items/channels.h"
#include "trace/methods/anasettings.h"
#include "trace/methods/methodwin.h"
#include "trace/methods/triggerdelay.h"
#include "trace/trigger/zhta.h"
#include "window/winelem.h"

namespace {

using hslalive::C;
using hslalive::R;
using hslalive::S;

// ---- The activity history --------------------------------------------------------------------------

constexpr std::size_t kHistory = 80;
// The 80 cells are used as three strips of ten: cells 0 to 9, 10 to 19 and 20 to 29 for the three
// trigger sources, the newest cell of each being its last. The rest stay blank.
struct Activity {
  std::array<char, kHistory> history{};
  // Time of the last step in milliseconds; 0 means no step yet, so the first one is taken at once.
  std::uint64_t lastStep = 0;
  // The braces above fill the array with zero characters, so the blanks must be set here for an
  // untouched strip to read as ten spaces.
  Activity() { history.fill(' '); }
};
Activity g_activity;

// The form in force: Groups() picks the element groups from it and WindowSize() the size.
bool g_advanced = false;
// Good for one opening: the fold buttons set it and HSLA_OpenStateWindow() clears it.
bool g_keepForm = false;  // the advanced toggle reopens the window in the other form
void Reset() {
  g_activity = Activity{};
  g_advanced = false;
  g_keepForm = false;
}
KvnResetRegistration g_reset(&Reset);

// ---- Values ---------------------------------------------------------------------------------------

std::uint8_t State() { return HSLA_BaseState(); }
bool Absent() { return State() == kHslaAbsent; }
// Wider than Absent(): a disabled module is still there, but has no fill bar and no used count to
// show.
bool Hidden() { return State() == kHslaAbsent || State() == kHslaDisable; }
// Bit 0 of what a control shows: chosen; bit 1: inactive (always without
// a module).
int Shows(bool chosen, bool enabled = true) { return (chosen ? 1 : 0) | (!enabled || Absent() ? 2 : 0); }

std::string Decimal(std::int64_t v) { return TRACE_StateDecimal(v); }
std::string Time(std::int64_t t) {
  char buffer[40] = {};
  FMT_TimeTrim(buffer, t);
  return buffer;
}
// An unnamed channel gives an empty string, which Entries() takes as the sign to leave it out.
std::string NameOf(std::int32_t channel) {
  char name[64] = {};
  if (!NAME_FindByBit(channel, name)) return {};
  return name;
}

// The PLL and state tests are bit masks and can both hold for one mode; the fast modes below are
// compared as whole values.
bool PllMode(std::uint8_t mode) { return (mode & kHslaPllModes) != 0; }
bool StateMode(std::uint8_t mode) { return (mode & kHslaStateModes) != 0; }
bool FastMode(std::uint8_t mode) { return mode == kHsla500Mhz || mode == kHslaFixed500Mhz || mode == kHsla2Ghz; }
// The edge setting alone is not enough: a DDR edge kept from earlier has no effect here once pods
// A to F have left the state modes.
bool AbcDdr() { return S().edge[0] == kHslaDdr && StateMode(S().mode[0]); }

// The enabling rules of the pod groups.
bool AbcClockEnabled() { return StateMode(S().mode[0]); }
bool AbcDdrEnabled() { return S().mode[0] == kHslaStatePll; }
// Pods J to O depend on the mode of pods A to F: a fast mode, StatePLLBoth or DDR there takes away
// their own choice, and so does the new interface.
bool JklModeEnabled() {
  const std::uint8_t m = S().mode[0];
  return !R().newInterface && !FastMode(m) && m != kHslaStatePllBoth && !AbcDdr();
}
// Narrower than JklModeEnabled(): StatePLL on J to O needs StatePLL on A to F as well, and no DDR
// edge there.
bool JklPllEnabled() { return !R().newInterface && S().mode[0] == kHslaStatePll && S().edge[0] != kHslaDdr; }
bool JklClockEnabled() { return JklModeEnabled() && StateMode(S().mode[1]); }
bool AbcSampleShown() { return !FastMode(S().mode[0]) && PllMode(S().mode[0]); }
// Reads both sides: mode[0] decides whether pods J to O have a sample point of their own, mode[1]
// whether their mode uses one.
bool JklSampleShown() {
  const std::uint8_t m = S().mode[0];
  return !FastMode(m) && !AbcDdr() && m != kHslaStatePllBoth && PllMode(S().mode[1]);
}

// The side and the mode are template arguments because the rows hold plain functions without
// arguments; each radio button gets its own instance.
template <int Side, std::uint8_t Mode>
int ModeShows() {
  const bool chosen = S().mode[Side] == Mode;
  // Pods A to F can take any mode, so only a missing module makes these buttons inactive.
  if (Side == 0) return Shows(chosen);
  return Shows(chosen, Mode == kHslaStatePll ? JklPllEnabled() : JklModeEnabled());
}
template <int Side, std::uint8_t Clock>
int ClockShows() {
  return Shows(S().clock[Side] == Clock, Side == 0 ? AbcClockEnabled() : JklClockEnabled());
}
template <int Side, std::uint8_t Edge>
int EdgeShows() {
  // On pods A to F, DDR is stricter than the other edges: it needs StatePLL, while falling and
  // rising need just some state mode. Pods J to O use one rule for all their edges.
  const bool enabled = Side == 0 ? (Edge == kHslaDdr ? AbcDdrEnabled() : AbcClockEnabled()) : JklClockEnabled();
  return Shows(S().edge[Side] == Edge, enabled);
}

// The sample point as the offset from the unshifted point, in ns:
// "+0.250" for point 13.
template <int Side>
std::string SampleText() {
  const int point = S().samplePoint[Side];
  // The size is worked out without its sign, which is printed apart; otherwise a value under 1 ns
  // would lose it, as -500 / 1000 is 0. Point 10 is two steps below 12, so 500 ps and "-0.500".
  const int ps = std::abs(point - kHslaSamplePointNone) * 250;
  char text[24];
  std::snprintf(text, sizeof text, "%c%d.%03d", point >= kHslaSamplePointNone ? '+' : '-', ps / 1000, ps % 1000);
  return text;
}

// Counts samples, not records. Without both a first and a last cell there is no recording to
// measure, and the count is 0.
std::int64_t Used() {
  const TraceObject& o = HSLA_Source();
  if (!o.firstCell || !o.lastCell) return 0;
  // Both ends belong to the recording, hence the + 1: first -99 and last 0 make 100. An empty
  // range, with last below first, is held at 0.
  return std::max<std::int64_t>(0, std::int64_t{o.Last()} - o.First() + 1);
}
int UsedShows() {
  // After a stop the count is shown inactive until the upload is done, since it can still change.
  const bool uploading = !R().uploadDone && (State() == kHslaOff || State() == kHslaBreak);
  return uploading ? 2 : 0;
}
// The fill bar: the recorded records against the size, at most 199 until
// full; the trigger mark of an armed module that filled its size.
int FillBar(const ElementEntry&, ElementValueArgs& args) {
  // The arguments must be filled in even when there is nothing to show: no mark, no bar, and the
  // inactive state.
  if (Hidden()) {
    args.first = args.second = 0;
    args.state = 2;
    return 1;
  }
  // At least 1, as it divides the next line.
  const std::int64_t perRecord = std::max(1, C().samplesPerRecord);
  // The size is in records, so the samples are converted first: 400 samples at 4 per record are
  // 100 records.
  const std::int64_t records = Used() / perRecord;
  const std::int64_t size = std::max(1, S().size);
  int level = 0, mark = 0, state = 0;
  // Only the mark is taken from this call; the length of the bar comes from the records counted
  // above.
  HSLA_FillLevel(&level, &mark, &state);
  args.second = TRACE_MethodFillBar(records, size);
  // The mark needs both an armed or triggered module and a full buffer; in all other cases 0 means
  // no mark.
  args.first = (State() == kHslaArm || State() == kHslaTrigger) && records >= size ? mark : 0;
  return 1;
}

// The live delays of the last status: tens of samples, negative none.
std::string LiveDelay(std::int32_t tens, std::int32_t mode) {
  // A negative count is no measurement, so the field stays empty instead of showing a negative
  // time.
  if (tens < 0) return {};
  if (mode >= 0 && S().size > 0) return std::to_string(std::int64_t{tens} * 10 * 1000 / S().size) + "%";
  // Reached for a delay set as a time, that is with a negative mode, and also when the size is 0
  // and no share can be formed. A value of 25 means 250 sample periods.
  return Time(std::int64_t{tens} * 10 * C().samplePeriod);
}

int Flag(std::uint8_t on) { return Shows(on != 0); }

// ---- The selection lists ----------------------------------------------------------------------------

constexpr const char* kConditionWords[] = {"LOW", "HIGH", "FALLING", "RISING"};

// Reads the present selection as pairs of name and condition number. The channel list and the
// condition list run in parallel; -1 ends the selection early. Channels without a name are left
// out, so a command built from the result does not carry them.
std::vector<std::pair<std::string, int>> Entries(bool dsel) {
  const HslaSettings& s = S();
  const auto& list = dsel ? s.dselList : s.tsyncList;
  const auto& cond = dsel ? s.dselCond : s.tsyncCond;
  std::vector<std::pair<std::string, int>> entries;
  for (std::size_t k = 0; k < cond.size() && list[k] != -1; ++k)
    if (std::string name = NameOf(list[k]); !name.empty()) entries.emplace_back(std::move(name), cond[k] & 3);
  return entries;
}

// The names of a choice: its comma-separated items, each the first word.
std::vector<std::string> ChosenNames(const std::string& choice) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at <= choice.size()) {
    // The last item has no comma after it; the minimum turns "not found" into the end of the text,
    // and the step past it then ends the loop.
    const std::size_t end = std::min(choice.find(',', at), choice.size());
    const std::string item = choice.substr(at, end - at);
    const std::size_t start = item.find_first_not_of(' ');
    // With no space after the word, the count becomes very large and substr() cuts it at the end
    // of the item.
    if (start != std::string::npos) names.push_back(item.substr(start, item.find(' ', start) - start));
    at = end + 1;
  }
  return names;
}

// Compares without regard to case. The sizes must be compared first, because std::equal reads as
// many characters of b as a has.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper(x) == std::toupper(y); });
}

// The command carries the whole selection, not a change to it. With no entries it is the bare
// command, the same one the "<- all" button issues.
std::string CommandOf(bool dsel, const std::vector<std::pair<std::string, int>>& entries) {
  std::string command = dsel ? "I.DIALOGDSEL.SEL" : "I.TSYNC.SEL";
  for (const auto& [name, condition] : entries) command += " " + name + " " + kConditionWords[condition & 3];
  return command;
}

// Turns what was picked in one of the "->" fields into a command; the condition number is an index
// into kConditionWords and is fixed by the field.
template <bool Dsel, int Condition>
std::string Adding(const std::string& choice) {
  return HSLA_SelectionCommand(Dsel, choice, Condition);
}
// The condition -1 asks HSLA_SelectionCommand() to take the names out instead of adding them.
template <bool Dsel>
std::string Removing(const std::string& choice) {
  return HSLA_SelectionCommand(Dsel, choice, -1);
}
template <bool Dsel>
std::string Typed(const std::string& text) {
  return HSLA_TypedSelectionCommand(Dsel, text);
}

// The count channel is a single one, so of several chosen names only the first is used.
std::string CountChoice(const std::string& choice) {
  const std::vector<std::string> names = ChosenNames(choice);
  return "I.CSEL " + (names.empty() ? std::string() : names.front());
}

// ---- The timing program -----------------------------------------------------------------------------

const ZhtaProgramRecord& Program() { return ZHTA_State().record[1]; }

// Rows 0 to 2: a counter's name and its value relative to its start (a
// time for time counters, the raw 48 bits with diagnostic option 8);
// rows 3 and 4: a flag's name and its bit of the counter-state byte.
template <int Row>
std::string CounterName() {
  // Rows 3 and 4 are flags 0 and 1. An unused place has a null name and shows as empty text.
  const char* name = Row < 3 ? Program().counters[Row].name : Program().flags[Row - 3];
  return name ? name : "";
}
template <int Row>
std::string CounterValue() {
  const HslaStatus& st = HSLA_LastStatus();
  if (Row >= 3) {
    if (!Program().flags[Row - 3]) return {};
    // Row 3 reads bit 4 and row 4 reads bit 5; the two bits above them hold the level, see
    // LevelText().
    return (st.counterState >> (Row + 1)) & 1 ? "    ON" : "    OFF";
  }
  const ZhtaCounterInfo& info = Program().counters[Row];
  if (!info.name) return {};
  // The counter is 48 bits wide, so the upper 16 bits are cut off before it is used.
  const std::uint64_t raw = st.timeCounters[Row] & ((std::uint64_t{1} << 48) - 1);
  if (DIAG_OptionWord() & 8) {
    char text[24];
    std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(raw));
    return text;
  }
  // The value is the distance from the maximum: with a maximum of 1000 and a raw 900 it is 100.
  // Both are made signed first, so a raw value above the maximum gives a negative number and not a
  // huge one.
  const std::int64_t value = static_cast<std::int64_t>(info.maximum) - static_cast<std::int64_t>(raw);
  if (info.kind == zhta::kKindTime) return Time(value * C().samplePeriod);
  return std::to_string(value);
}
std::string LevelText() {
  // The top two bits of the byte are the level, 0 to 3: 0x80 gives 2. A level without a name is
  // shown by its number, here "(2)".
  const int level = HSLA_LastStatus().counterState / 64;
  const char* name = level < zhta::kMaxLevels ? Program().levels[level] : nullptr;
  return name && *name ? std::string(name) : "(" + std::to_string(level) + ")";
}

// ---- The state window ---------------------------------------------------------------------------------

// Element groups: the set-up; the trigger sources; the TSYNC selection
// and the delays, or the program part; the fold button's two forms; the
// fields a rule hides.
constexpr std::uint16_t kSet = 1, kTrigger = 2, kSync = 4, kProgram = 8;
// Exactly one of these two is set at a time, so the two fold buttons can share the same place in
// the window.
constexpr std::uint16_t kFolded = 16, kUnfolded = 32;
constexpr std::uint16_t kSampleA = 64, kSampleJ = 128, kUsed = 256;
// The first column of the advanced part, equal to the width of the folded window; the two must
// change together.
constexpr int kX = 64;

std::uint32_t Groups() {
  // The trigger, TSYNC and program groups can come only from the mask, so the folded form has none
  // of them.
  std::uint32_t g = kSet | (g_advanced ? kUnfolded | HSLA_GetStateWindowMask() : kFolded);
  // The sample fields need a module as well as a mode that has a sample point.
  if (!Absent() && AbcSampleShown()) g |= kSampleA;
  if (!Absent() && JklSampleShown()) g |= kSampleJ;
  if (!Hidden()) g |= kUsed;
  return g;
}

void WindowSize(int& columns, int& lines) {
  // The rows from kX on reach up to column 102, so the unfolded width must stay above that.
  columns = g_advanced ? 103 : 64;
  lines = g_advanced ? 22 : 17;
}

using Row = StateRow;
// Shared by both delay pull-downs, TPreDelay and TDelay.
constexpr const char* kDelayChoices = "DEFAULT,0%,10%,50%,90%,100%";

const StateRow kRows[] = {
    Row::Label(0, 0, 9, "   state"),
    Row::StateRadio(0, 9, 11, " DISable ", "I.DIS", kHslaDisable),
    Row::StateRadio(0, 20, 11, "   OFF   ", "I.OFF", kHslaOff),
    Row::StateRadio(0, 31, 11, "   Arm   ", "I.A", kHslaArm),
    Row::StateRadio(0, 42, 11, " TRIGGER ", "I.TRIGGER", kHslaTrigger),
    Row::StateRadio(0, 53, 11, "  Break  ", "I.B", kHslaBreak),
    Row::Label(1, 0, 9, " commands"),
    Row::Button(1, 9, 11, "  RESet  ", "I.RES"),
    Row::Button(1, 21, 9, "[:init]Init  ", "I.I"),
    Row::Button(1, 31, 12, "[:snapshot]SnapShot ", "I.SS"),
    Row::Button(1, 44, 8, "[:ALIST]List", "I.L"),
    Row::Button(1, 53, 10, "[:ATIMING]Timing", "I.T"),
    Row::FlagCheck(2, 9, 12, " AutoArm ", "I.AA", StateFlag::AutoArm),
    Row::FlagCheck(2, 21, 12, "AutoInit ", "I.AI", StateFlag::AutoInit),
    Row::FlagCheck(2, 33, 12, " SelfArm ", "I.SA", StateFlag::SelfArm),
    Row::Label(3, 0, 9, "   Size"),
    Row::Bar(3, 9, 10, nullptr).FilledBy(&FillBar).In(kUsed),
    Row::Text(3, 20, 12, 12, +[] { return Decimal(Used()); }).With(&StateRow::shows, &UsedShows).In(kUsed),
    Row::Field(3, 34, 14, 12, "I.SIZE ", +[] {
      // Shown in samples, like the used count beside it, though the setting is in records: 1024
      // records of 4 samples show as 4096.
      return Decimal(std::int64_t{S().size} * std::max(1, C().samplesPerRecord));
    }),
    Row::Label(3, 49, 8, "   used").In(kUsed),
    Row::Label(4, 0, 9, "   Mode"),
    Row::Radio(4, 9, 11, "  Fifo   ", "I.M.F", +[] { return Shows(!S().stack); }),
    Row::Radio(4, 20, 11, "  Stack  ", "I.M.S", +[] { return Shows(S().stack != 0); }),
    Row::Radio(4, 33, 11, "BusTrace ", "I.M.BT", +[] { return Shows(!S().flowTrace); }),
    Row::Radio(4, 44, 11, "FlowTrace", "I.M.FT", +[] { return Shows(S().flowTrace != 0); }),
    Row::Label(5, 0, 9, "  ACCESS"),
    Row::PullDown(5, 9, 14, ",C:,E:,VM:", "I.ACCESS ", +[] {
      // The VM setting wins over the access class; otherwise 0 shows the empty choice, a negative
      // class E: and a positive one C:.
      const std::int32_t cls = ANA_AccessClass();
      return std::string(ANA_Settings().accessVm ? "VM:" : cls == 0 ? "" : cls < 0 ? "E:" : "C:");
    }),
    // Pods A to F.
    Row::Label(6, 0, 9, "  ABCDEF"),
    Row::Radio(6, 9, 11, " 250MHZ  ", "I.ABCDEF 250MHZ", &ModeShows<0, kHsla250Mhz>),
    Row::Radio(6, 20, 11, " 500MHZ  ", "I.ABCDEF 500MHZ", &ModeShows<0, kHsla500Mhz>),
    Row::Radio(6, 31, 13, "Fixed500MHZ", "I.ABCDEF F500MHZ", &ModeShows<0, kHslaFixed500Mhz>),
    Row::Label(6, 45, 7, "SAMPLE").In(kSampleA),
    Row::Field(6, 52, 11, 16, "I.ABCDEF.SAMPLE ", &SampleText<0>).In(kSampleA),
    Row::Radio(7, 9, 11, "  State  ", "I.ABCDEF S", &ModeShows<0, kHslaState>),
    Row::Radio(7, 20, 11, "StatePLL ", "I.ABCDEF SPLL", &ModeShows<0, kHslaStatePll>),
    Row::Radio(7, 31, 14, "StatePLLBoth", "I.ABCDEF SPLLB", &ModeShows<0, kHslaStatePllBoth>),
    Row::Radio(8, 9, 11, "  CLKA   ", "I.ABCDEF CLKA", &ClockShows<0, kHslaClockA>),
    Row::Radio(8, 20, 11, "  CLKB   ", "I.ABCDEF CLKB", &ClockShows<0, kHslaClockB>),
    Row::Radio(8, 31, 11, "[:FALLINGEDGE]Falling ", "I.ABCDEF FALLING", &EdgeShows<0, kHslaFalling>),
    Row::Radio(8, 42, 11, "[:RISINGEDGE]Rising  ", "I.ABCDEF RISING", &EdgeShows<0, kHslaRising>),
    Row::Radio(8, 53, 9, "[:BOTHEDGE]DDR  ", "I.ABCDEF DDR", &EdgeShows<0, kHslaDdr>),
    // Pods J to O.
    Row::Label(9, 0, 9, "  JKLMNO"),
    Row::Radio(9, 9, 11, " 250MHZ  ", "I.JKLMNO 250MHZ", &ModeShows<1, kHsla250Mhz>),
    Row::Radio(9, 20, 11, "  State  ", "I.JKLMNO S", &ModeShows<1, kHslaState>),
    Row::Radio(9, 31, 11, "StatePLL ", "I.JKLMNO SPLL", &ModeShows<1, kHslaStatePll>),
    Row::Label(9, 45, 7, "SAMPLE").In(kSampleJ),
    Row::Field(9, 52, 11, 16, "I.JKLMNO.SAMPLE ", &SampleText<1>).In(kSampleJ),
    Row::Radio(10, 9, 11, "  CLKJ   ", "I.JKLMNO CLKJ", &ClockShows<1, kHslaClockA>),
    Row::Radio(10, 20, 11, "  CLKK   ", "I.JKLMNO CLKK", &ClockShows<1, kHslaClockB>),
    Row::Radio(10, 31, 11, "[:FALLINGEDGE]Falling ", "I.JKLMNO FALLING", &EdgeShows<1, kHslaFalling>),
    Row::Radio(10, 42, 11, "[:RISINGEDGE]Rising  ", "I.JKLMNO RISING", &EdgeShows<1, kHslaRising>),
    // The count channel and the other windows.
    Row::Label(11, 0, 9, " CSELect"),
    Row::Field(11, 9, 16, 40, "I.CSEL ", +[] { return C().countSelected ? C().countName : std::string(); })
        .Picking(&CountChoice),
    Row::Text(12, 9, 54, 4000, +[] { return C().busaNames; }),
    Row::Button(13, 9, 9, "[:COMPOUND]Count", "C"),
    Row::Button(13, 19, 9, "[:AVIEW]Get", "I.GET"),
    Row::Button(13, 29, 9, "[:POD]POD", "POD"),
    Row::Button(13, 39, 9, "[:NAME]NAME", "NAME"),
    Row::Button(13, 49, 13, "[:SHARNV]ShowFocus", "I.ShowFocus")
        .With(&StateRow::shows, +[] { return Shows(false, PllMode(S().mode[0])); }),
    Row::Button(14, 9, 14, "[:advdown]advanced", nullptr)
        .Issuing(+[] {
          // Both flags must be set before the command is issued, as the opening it causes reads
          // them.
          g_advanced = g_keepForm = true;
          return std::string("I.TV");
        })
        .In(kFolded),
    Row::Button(14, 9, 14, "[:advup]advanced", nullptr)
        .Issuing(+[] {
          // Without the keep flag, a TSYNC, BusA or program trigger still in force would unfold
          // the window again on opening.
          g_advanced = false;
          g_keepForm = true;
          return std::string("I.STATE");
        })
        .In(kUnfolded),
    // The trigger sources with their activity.
    Row::Label(0, kX, 10, "  TSelect").In(kTrigger),
    Row::Check(1, kX, 11, "  TSYNC  ", "I.TS TSYNC", +[] { return Flag(S().tselTsync); }).In(kTrigger),
    Row::Text(1, kX + 12, 10, 12, +[] { return HSLA_ActivityField(0); }).In(kTrigger),
    Row::Check(2, kX, 11, " Program ", "I.TS P", +[] { return Flag(S().tselProgram); }).In(kTrigger),
    Row::Text(2, kX + 12, 10, 12, +[] { return HSLA_ActivityField(1); }).In(kTrigger),
    Row::Check(3, kX, 11, "  BusA   ", "I.TS BA", +[] { return Flag(S().tselBusA); }).In(kTrigger),
    Row::Text(3, kX + 12, 10, 12, +[] { return HSLA_ActivityField(2); }).In(kTrigger),
    Row::Button(1, kX + 25, 10, "SIMPLE", "I.TSYNC.SIMPLE").In(kTrigger),
    Row::Button(2, kX + 25, 10, "Program", "I.Program").In(kTrigger),
    Row::Button(3, kX + 25, 10, "TrBus ", "TrBus").In(kTrigger),
    // The TSYNC selection.
    Row::Label(5, kX, 38, "\tavailable     TSYNC  selected").In(kSync),
    Row::Field(6, kX, 18, 4000, "I.TSYNC.SEL ", +[] { return C().dialogNames; }).Picking(&Typed<false>).In(kSync),
    Row::Field(6, kX + 20, 18, 4000, "I.TSYNC.SEL ", +[] { return C().tsyncNames; }).Picking(&Typed<false>).In(kSync),
    Row::Label(7, kX, 6, "[:STATICLOW]->").In(kSync),
    Row::Field(7, kX + 6, 12, 200, "I.TSYNC.SEL ", +[] { return std::string(); }).Picking(&Adding<false, 0>).In(kSync),
    Row::Label(7, kX + 19, 6, "[:STATICHIGH]->").In(kSync),
    Row::Field(7, kX + 25, 12, 200, "I.TSYNC.SEL ", +[] { return std::string(); }).Picking(&Adding<false, 1>).In(kSync),
    Row::Label(8, kX, 6, "[:FALLINGEDGE]->").In(kSync),
    Row::Field(8, kX + 6, 12, 200, "I.TSYNC.SEL ", +[] { return std::string(); }).Picking(&Adding<false, 2>).In(kSync),
    Row::Label(8, kX + 19, 6, "[:RISINGEDGE]-> ").In(kSync),
    Row::Field(8, kX + 25, 12, 200, "I.TSYNC.SEL ", +[] { return std::string(); }).Picking(&Adding<false, 3>).In(kSync),
    Row::Label(9, kX, 8, "   <-   ").In(kSync),
    Row::Field(9, kX + 8, 12, 200, "I.TSYNC.SEL ", +[] { return std::string(); }).Picking(&Removing<false>).In(kSync),
    Row::Button(9, kX + 21, 10, "<- all", "I.TSYNC.SEL").In(kSync),
    // The delays, the count, the width and the output.
    Row::Label(11, kX, 10, " TPreDelay").In(kSync),
    Row::Text(11, kX + 10, 12, 24, +[] { return LiveDelay(HSLA_LastStatus().tpredelay, S().tpredelayMode); })
        .In(kSync),
    Row::PullDown(11, kX + 23, 14, kDelayChoices, "I.TPD ", +[] {
      return TRACE_TriggerDelayText({S().tpredelayMode, S().tpredelayTime}, DelayTimeForm::Trimmed);
    }).In(kSync),
    Row::Label(12, kX, 10, "  TDelay").In(kSync),
    Row::Text(12, kX + 10, 12, 24, +[] { return LiveDelay(HSLA_LastStatus().tdelay, S().tdelayMode); }).In(kSync),
    Row::PullDown(12, kX + 23, 14, kDelayChoices, "I.TD ", +[] {
      return TRACE_TriggerDelayText({S().tdelayMode, S().tdelayTime}, DelayTimeForm::Trimmed);
    }).In(kSync),
    Row::Label(13, kX, 10, "  TCount").In(kSync),
    Row::Text(13, kX + 10, 12, 12, +[] { return Decimal(std::max(0, HSLA_LastStatus().tcount)); }).In(kSync),
    Row::Field(13, kX + 23, 14, 12, "I.TC ", +[] { return Decimal(S().tcount); }).In(kSync),
    Row::Label(14, kX, 10, "  TWidth").In(kSync),
    Row::Field(14, kX + 23, 14, 24, "I.TW ", +[] { return Time(S().twidth); }).In(kSync),
    Row::Label(15, kX, 10, "   TOut").In(kSync),
    Row::Check(15, kX + 10, 11, "  BusA   ", "I.TO BA", +[] { return Flag(S().toutBusA); }).In(kSync),
    // The timing program: its file, its counters and flags, its level.
    Row::Label(5, kX, 26, "   integrator program file").In(kProgram),
    Row::Field(6, kX, 38, 256, "I.RP ", +[] { return ZHTA_State().fileName[1]; }).In(kProgram),
    Row::Button(7, kX, 12, "[:program]edit ", "I.P").In(kProgram),
    Row::Button(7, kX + 13, 11, "browse...", "I.P *").In(kProgram),
    Row::Label(8, kX, 38, "\tsymbol        value").In(kProgram),
    Row::Text(9, kX, 12, 40, &CounterName<0>).In(kProgram),
    Row::Text(9, kX + 13, 24, 40, &CounterValue<0>).In(kProgram),
    Row::Text(10, kX, 12, 40, &CounterName<1>).In(kProgram),
    Row::Text(10, kX + 13, 24, 40, &CounterValue<1>).In(kProgram),
    Row::Text(11, kX, 12, 40, &CounterName<2>).In(kProgram),
    Row::Text(11, kX + 13, 24, 40, &CounterValue<2>).In(kProgram),
    Row::Text(12, kX, 12, 40, &CounterName<3>).In(kProgram),
    Row::Text(12, kX + 13, 24, 40, &CounterValue<3>).In(kProgram),
    Row::Text(13, kX, 12, 40, &CounterName<4>).In(kProgram),
    Row::Text(13, kX + 13, 24, 40, &CounterValue<4>).In(kProgram),
    Row::Label(14, kX, 10, "  level").In(kProgram),
    Row::Text(14, kX + 10, 16, 40, &LevelText).In(kProgram),
};

// Before each redraw: the channel names, the module's status, the upload
// the recording left, and the activity.
void Refresh() {
  NAME_RefreshChannelLists();
  // With kHslaLoaded set, or without a module, neither the status nor the upload is touched, and
  // the window shows what is already held.
  if (HSLA_Present() && !(HSLA_StateByte() & kHslaLoaded)) {
    HSLA_PollState(nullptr, nullptr, nullptr, kHslaStatusState | kHslaStatusTrigger | kHslaStatusTimes);
    TraceObject& source = HSLA_Source();
    // The upload is driven only in the two stopped states, the same ones in which UsedShows()
    // marks the count as unfinished.
    if ((State() == kHslaOff || State() == kHslaBreak) && source.stateFn) source.stateFn(&source, nullptr);
  }
  // Called on each redraw, also without a poll; it limits its own rate.
  HSLA_ActivityStep();
}

// The initialisers must follow the order in which StateForm declares its members.
const StateForm kForm = {
    .prefix = "I",
    .rows = kRows,
    .state = +[] { return int{State()}; },
    .autoArm = +[] { return int{S().autoArm}; },
    .autoInit = +[] { return int{S().autoInit}; },
    .selfArm = +[] { return int{S().selfArm != 0}; },
    .refresh = &Refresh,
    .groups = &Groups,
    .title = "Integrator",
    .help = "emu:i.",
    .size = &WindowSize,
};

// ---- The DSEL selection window ------------------------------------------------------------------------

const StateRow kDselRows[] = {
    Row::Label(0, 0, 48, "\t   available SELECTOR    selected"),
    Row::Field(1, 0, 22, 4000, "I.DIALOGDSEL.SEL ", +[] { return C().dselDialogNames; }).Picking(&Typed<true>),
    Row::Field(1, 24, 22, 4000, "I.DIALOGDSEL.SEL ", +[] { return C().dselNames; }).Picking(&Typed<true>),
    Row::Label(3, 0, 6, "[:STATICLOW]->"),
    Row::Field(3, 6, 14, 200, "I.DIALOGDSEL.SEL ", +[] { return std::string(); }).Picking(&Adding<true, 0>),
    Row::Label(3, 22, 6, "[:STATICHIGH]->"),
    Row::Field(3, 28, 14, 200, "I.DIALOGDSEL.SEL ", +[] { return std::string(); }).Picking(&Adding<true, 1>),
    Row::Label(4, 0, 6, "[:FALLINGEDGE]->"),
    Row::Field(4, 6, 14, 200, "I.DIALOGDSEL.SEL ", +[] { return std::string(); }).Picking(&Adding<true, 2>),
    Row::Label(4, 22, 6, "[:RISINGEDGE]-> "),
    Row::Field(4, 28, 14, 200, "I.DIALOGDSEL.SEL ", +[] { return std::string(); }).Picking(&Adding<true, 3>),
    Row::Label(5, 0, 8, "   <-   "),
    Row::Field(5, 8, 14, 200, "I.DIALOGDSEL.SEL ", +[] { return std::string(); }).Picking(&Removing<true>),
    Row::Button(5, 28, 10, "<- all", "I.DIALOGDSEL.SEL"),
};

// This form polls no module and has no groups: its contents depend only on the channel lists,
// which the refresh brings up to date.
const StateForm kDselForm = {
    .prefix = "I",
    .rows = kDselRows,
    .refresh = &NAME_RefreshChannelLists,
    .title = "Integrator DSEL",
    .help = "emu:i.dialogdsel",
    .size = +[](int& columns, int& lines) {
      columns = 50;
      lines = 15;
    },
};

}  // namespace

// A plain opening chooses the form itself: unfolded on request, or when a TSYNC channel, BusA or
// the program is in use as a trigger, so that an active trigger is not hidden in the folded form.
int HSLA_OpenStateWindow(int tview) {
  // The fold button keeps the form it asked for.
  if (!g_keepForm) g_advanced = tview != 0 || S().tsyncList[0] != -1 || S().tselBusA || S().tselProgram;
  // Cleared on each opening, so the next one not made by the fold button chooses the form afresh.
  g_keepForm = false;
  return TRACE_OpenStateForm(kForm);
}

int HSLA_OpenDselWindow() { return TRACE_OpenStateForm(kDselForm); }

// Returns a reference, so a caller can also change the form; only the keep flag stops the next
// opening from choosing anew.
bool& HSLA_StateAdvanced() { return g_advanced; }

// Edits a copy of the present selection and returns the command that sets the result; nothing
// changes until that command is run. With CLK HIGH selected, adding D0 with condition 2 gives
// "I.TSYNC.SEL CLK HIGH D0 FALLING".
std::string HSLA_SelectionCommand(bool dsel, const std::string& choice, int condition) {
  std::vector<std::pair<std::string, int>> entries = Entries(dsel);
  for (const std::string& name : ChosenNames(choice)) {
    // Searched again for each name, because adding or erasing an entry can make earlier iterators
    // invalid.
    auto found = std::find_if(entries.begin(), entries.end(), [&name](const auto& e) { return SameName(e.first, name); });
    if (condition < 0) {
      // Removing a name that is not selected changes nothing.
      if (found != entries.end()) entries.erase(found);
    } else if (found != entries.end()) {
      // A name already selected keeps its place and only gets the new condition, so no channel is
      // added twice.
      found->second = condition;
    } else {
      // The name goes in as it was picked; it is not looked up among the channels here.
      entries.emplace_back(name, condition);
    }
  }
  return CommandOf(dsel, entries);
}

// Unlike HSLA_SelectionCommand(), this starts from an empty list: the typed text replaces the
// whole selection.
std::string HSLA_TypedSelectionCommand(bool dsel, const std::string& text) {
  // Each comma-separated item: a name and its condition word; words
  // qualified by "." or ":" (the window's own marks) are skipped.
  std::vector<std::pair<std::string, int>> entries;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(',', at), text.size());
    std::string name;
    // A name without a condition word gets LOW.
    int condition = 0;
    std::size_t w = at;
    while (w < end) {
      while (w < end && text[w] == ' ') ++w;
      std::size_t e = w;
      while (e < end && text[e] != ' ') ++e;
      const std::string word = text.substr(w, e - w);
      w = e;
      // Spaces at the end of an item give an empty word, which is passed over here; w is already
      // moved on, so the loop still ends.
      if (word.empty() || word[0] == '.' || word[0] == ':') continue;
      // The first word that counts is the name, whatever it says; condition words are looked for
      // only after it.
      if (name.empty()) {
        name = word;
        continue;
      }
      // Case does not matter, unknown words are ignored and the last condition word wins: "CLK .x
      // rising" becomes CLK RISING.
      for (int c = 0; c < 4; ++c)
        if (SameName(word, kConditionWords[c])) condition = c;
    }
    // Items without a name, such as between two commas, are dropped.
    if (!name.empty()) entries.emplace_back(name, condition);
    at = end + 1;
  }
  return CommandOf(dsel, entries);
}

void HSLA_ActivityStep() {
  Activity& a = g_activity;
  if (Absent()) return;
  const std::uint64_t now = OS_GetTimeMs();
  // At most one step per half second, so the ten cells of a strip cover at least about five
  // seconds. Returning early leaves the activity bits in place, and they gather for the next step.
  if (a.lastStep != 0 && now - a.lastStep < 500) return;
  a.lastStep = now;
  // Moves all cells one to the left; the target starts before the source, so the overlap does no
  // harm. Cells 9, 19 and 29 take over the first cell of the next strip and are all overwritten
  // below.
  std::move(a.history.begin() + 1, a.history.end(), a.history.begin());
  // The move leaves the last cell as it was, so it is blanked.
  a.history.back() = ' ';
  const std::uint8_t bits = R().activity;
  constexpr char kBlock = 5;
  // The two TSYNC bits count only while a TSYNC channel is selected; the Program and BusA strips
  // have no such condition.
  a.history[9] = (bits & 0x03) && S().tsyncList[0] != -1 ? kBlock : ' ';
  a.history[19] = (bits & 0x04) ? kBlock : ' ';
  a.history[29] = (bits & 0x18) ? kBlock : ' ';
  // Cleared once shown, so the next step reports only activity that came after this one.
  R().activity = 0;
}

// Clears the strips and the step time but leaves the form flags alone, unlike Reset().
void HSLA_ActivityReset() { g_activity = Activity{}; }

std::string HSLA_ActivityField(int k) {
  // The index is held to 0 to 2, so the ten cells lie within the history; 1 gives cells 10 to 19.
  const auto first = g_activity.history.begin() + 10 * std::clamp(k, 0, 2);
  return std::string(first, first + 10);
}

std::string HSLA_SelectFromChartCommand(std::int32_t bit, int condition) {
  std::string command = "I.TSYNC.SIMPLE";
  // A condition outside 0 to 3 leaves the bare command, without channel or condition word.
  // Condition 3 on a channel named CLK gives "I.TSYNC.SIMPLE CLK RISING".
  if (condition >= 0 && condition <= 3) command += " " + NameOf(bit) + " " + kConditionWords[condition];
  return command;
}

std::string HSLA_CountFromChartCommand(std::int32_t bit) { return "I.CSELECT " + NameOf(bit); }

// The text is built by a function of its own, so it can be had without running it; this one runs
// it and passes on the result.
int HSLA_SelectFromChart(std::int32_t bit, int condition) {
  return CBF_Execute(HSLA_SelectFromChartCommand(bit, condition).c_str());
}

int HSLA_CountFromChart(std::int32_t bit) { return CBF_Execute(HSLA_CountFromChartCommand(bit).c_str()); }
