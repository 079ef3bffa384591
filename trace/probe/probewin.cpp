// The probe's state windows, declared as forms, and its display hooks (see
// trace/probe/probewin.h).
#include "trace/methods/triggerdelay.h"
#include "trace/probe/probewin.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/host/fmt.h"
#include "core/message.h"
#include "trace/core/tracemethod.h"
#include "trace/display/names.h"
#include "trace/items/channels.h"
#include "trace/methods/methodwin.h"
#include "trace/probe/probe.h"
#include "trace/probe/probecmd.h"
#include "trace/trigger/zhta.h"

namespace {

// Nothing in this file writes through this reference: rows read the set-up afresh at each call,
// and a control changes it by issuing a P command. Keep it so, or the window and the command line
// would have two ways to alter the same set-up.
ProbeSetup& S() { return PROBE_Setup(); }
const ProbeConfig& C() { return PROBE_Config(); }

// Whether the trigger part is shown. PROBE_OpenStateWindow sets it and PROBE_StateAdvanced hands
// out a writable reference; WindowSize, PROBE_StateGroups and the "advanced" button read it when
// they are called, so the three agree as long as none of them keeps a copy.
bool g_advanced = false;

// The low four bits hold the state proper. Compare through this function and not with the raw
// byte: a byte of 0x21 and one of 0x01 are the same state here.
std::uint8_t State() { return static_cast<std::uint8_t>(PROBE_StateByte() & 0x0F); }
bool Absent() { return State() == kProbeAbsent; }
// Bit 1 of what a control shows: inactive.
int Shows(bool chosen, bool inactive = false) { return (chosen ? 1 : 0) | (inactive || Absent() ? 2 : 0); }

std::string Decimal(std::int64_t v) { return TRACE_StateDecimal(v); }
std::string Time(std::int64_t t) {
  char buffer[40] = {};
  FMT_TimeTrim(buffer, t);
  return buffer;
}
std::string Pattern(std::uint32_t value, std::uint32_t mask) {
  char buffer[48] = {};
  FMT_BinMaskedPrefixed(buffer, value, mask);
  return buffer;
}

// ---- Values of the rows -----------------------------------------------------------------------

template <int Value>
int StateShows() {
  // While the probe is absent the five state buttons come out unchosen and inactive (2), as
  // Shows() adds the inactive bit itself.
  return Shows(State() == Value);
}

// Records in the current object, both ends counted: First() -99 and Last() 0 give 100. The
// subtraction is done in 64 bits so that far-apart record numbers cannot overflow. No object, no
// first cell, or a last record before the first gives 0.
std::int64_t Used() {
  const TraceObject* o = PROBE_CurrentObject();
  return o && o->firstCell ? std::max<std::int64_t>(0, std::int64_t{o->Last()} - o->First() + 1) : 0;
}
int Bar() {
  int level = 0, mark = 0, state = 0;
  PROBE_FillLevel(&level, &mark, &state);
  return level;
}

// Gates both rate fields, time and frequency: outside the fixed clock mode, or with the probe
// absent, they are blank as well as inactive, so a stale rate is not shown beside another mode.
bool FixedRate() { return !Absent() && S().clockMode == ProbeClockMode::Fix; }

template <ProbeClockMode Mode>
int RateShows() {
  // Mux is the one mode with a condition of its own: its button is inactive unless the
  // configuration has the SOC selection.
  return Shows(S().clockMode == Mode, Mode == ProbeClockMode::Mux && !C().soc);
}
template <int Speed>
int SpeedShows() {
  // The buttons pass 0 to 3, so their order in kRows is tied to the numeric values of the set-up's
  // speed field.
  return Shows(static_cast<int>(S().speed) == Speed);
}

// Low four bits: power of two of the first number; high four bits: the second number in units of
// 8. Code 0x25 gives 1 << 5 = 32 and 2 * 8 = 16, so "32X16"; code 0x10 gives "1X8". The text has
// to match an entry of the pull-down's list in kRows letter for letter.
std::string SocModeText() {
  const std::uint8_t code = S().socMode;
  return std::to_string(1 << (code & 0x0F)) + "X" + std::to_string((code >> 4) * 8);
}

// The names of a list text ("s.40 .,s.96 :."), each cut at its first blank,
// one blank between them.
std::vector<std::string> ListNames(const std::string& list) {
  // "s.40 .,s.96 :." gives "s.40" and "s.96". Names are parted by commas alone: what follows the
  // first blank of an item is dropped, so "s.40 s.96" without a comma is one item and gives
  // "s.40". Empty or blank items are skipped, which means a returned name is never empty;
  // SelectRemoving relies on that.
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < list.size()) {
    // With no comma left, find() returns npos and min() turns it into the text's end; at then
    // becomes size + 1 and the loop stops.
    const std::size_t end = std::min(list.find(',', at), list.size());
    std::string item = list.substr(at, end - at);
    const std::size_t start = item.find_first_not_of(' ');
    if (start != std::string::npos) {
      item = item.substr(start);
      // An item without a blank makes find() return npos, and substr() then takes the whole item.
      names.push_back(item.substr(0, item.find(' ')));
    }
    at = end + 1;
  }
  return names;
}
// Empty for an empty or blank choice. The callers treat that as "no name" and send their list
// unchanged, except ClockChoice, which then sends the command without a name.
std::string FirstWord(const std::string& text) {
  const std::vector<std::string> names = ListNames(text);
  return names.empty() ? std::string() : names.front();
}
// The blank goes in front of a name, not behind it, so an empty list adds nothing and the result
// is the bare command. Taking out the last selected name therefore sends "P.SEL", the same text as
// the "<- all" button.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += " " + n;
  return text;
}

// The selection as one P.SEL command with a name added or taken out.
std::string SelectAdding(const std::string& choice) {
  // The command carries the complete selection, not a change to it, so the present names have to
  // be sent again with the new one. With "s.40 .,s.96 :." selected and "s.41" picked, the text is
  // "P.SEL s.40 s.96 s.41". A name already selected is not filtered out here.
  std::vector<std::string> names = ListNames(C().selectedNames);
  if (const std::string name = FirstWord(choice); !name.empty()) names.push_back(name);
  return "P.SEL" + Joined(names);
}
std::string SelectRemoving(const std::string& choice) {
  std::vector<std::string> names = ListNames(C().selectedNames);
  // Takes out all entries equal to the name, with upper and lower case told apart. An empty name
  // matches nothing, so the selection is sent as it was.
  std::erase(names, FirstWord(choice));
  return "P.SEL" + Joined(names);
}
// Typed into the list: the commas become blanks, the group markers go.
std::string SelectTyped(const std::string& text) { return "P.SEL" + Joined(ListNames(text)); }

std::string ClockChoice(const std::string& choice) { return "P.CSEL " + FirstWord(choice); }

// The trigger-sync list as one P.TSYNC.SEL command, with one entry given a
// condition or taken out.
std::string SyncEntries(const std::string& without) {
  // Rebuilds the list as " name condition" pairs, leaving out the name given in without. An empty
  // without leaves out nothing, since unnamed items are dropped anyway.
  std::string entries;
  const std::string& list = C().syncText;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, end - at);
    // Cuts the group marker off. The search starts behind the first blank because the name itself
    // may hold a dot: in "s.40 LOW ." it skips the dot of "s.40" and stops at the last one,
    // leaving "s.40 LOW ", which is then trimmed to "s.40 LOW".
    std::string words = item.substr(0, std::min(item.find_first_of(".:", item.find(' ') + 1), item.size()));
    const std::string name = FirstWord(words);
    while (!words.empty() && words.back() == ' ') words.pop_back();
    // The condition is the last word, kept with its leading blank so that it can be appended
    // straight behind the name. An item of a single word has no condition and is left out.
    const std::size_t last = words.rfind(' ');
    if (!name.empty() && name != without && last != std::string::npos) entries += " " + name + words.substr(last);
    at = end + 1;
  }
  return entries;
}
template <int Condition>
std::string SyncAdding(const std::string& choice) {
  // Indexed by the template argument: 0 LOW, 1 HIGH, 2 FALLING, 3 RISING. This is not the order of
  // the edge codes in kEdgeWords, where rising is 1 and falling is 2, so the two numberings must
  // not be mixed.
  constexpr const char* kWords[] = {"LOW", "HIGH", "FALLING", "RISING"};
  const std::string name = FirstWord(choice);
  // The entry is taken out before it is added again, so a channel appears once with its new
  // condition: from "s.40 LOW ." and the choice "s.40", SyncAdding<3> makes "P.TSYNC.SEL s.40
  // RISING". An empty choice sends the list as it stands.
  std::string command = "P.TSYNC.SEL" + SyncEntries(name);
  if (!name.empty()) command += std::string(" ") + name + " " + kWords[Condition];
  return command;
}
std::string SyncRemoving(const std::string& choice) { return "P.TSYNC.SEL" + SyncEntries(FirstWord(choice)); }

// The edge buttons of SCLK0 to SCLK3 and WORD: each shows its bit of the
// edge code and toggles it.
constexpr const char* kEdgeWords[] = {"NONE", "RISING", "FALLING", "BOTH"};
template <int Line>
ProbeEdge EdgeOf() {
  return Line < 4 ? S().syncClock[Line] : S().wordEdge;
}
template <int Line, int Bit>
int EdgeShows() {
  return Shows((static_cast<int>(EdgeOf<Line>()) & Bit) != 0);
}
template <int Line, int Bit>
std::string EdgeToggle() {
  // Bit is 1 for rising and 2 for falling, and the exclusive-or leaves the other edge alone. SCLK0
  // on RISING (1) with the falling button pressed gives 3, "P.SC SCLK0 BOTH"; pressed again it
  // goes back to RISING. The set-up itself is not touched here.
  const int code = static_cast<int>(EdgeOf<Line>()) ^ Bit;
  if (Line < 4) return "P.SC SCLK" + std::to_string(Line) + " " + kEdgeWords[code & 3];
  // WORD's command names the pattern ahead of the edge, so the present value and mask go along
  // with the new edge.
  return "P.SC WORD " + Pattern(S().wordValue, S().wordMask) + " " + kEdgeWords[code & 3];
}

template <int Row>
std::string ActivityRow() {
  // Copied by its iterators, so the length comes from the row itself and no terminating zero is
  // needed.
  const auto& r = PROBE_ActivityRows()[Row];
  return std::string(r.begin(), r.end());
}

template <ProbeTriggerSource Source>
int SourceShows() {
  // Pattern and Program need a LARGE module and are inactive on others; the remaining sources are
  // inactive just when the probe is absent.
  const bool program = Source == ProbeTriggerSource::Pattern || Source == ProbeTriggerSource::Program;
  return Shows(S().source(Source) != 0, program && !C().large);
}

// The running delays of the last status: tens of ticks, bit 31 = not running.
std::string RunningDelay(std::uint32_t counter, const ProbeDelay& d) {
  // Tested before any arithmetic, as a set bit 31 would otherwise be shown as a huge delay. The
  // row is blank then.
  if (counter & 0x80000000u) return std::string();
  // Widened to 64 bits first: a counter may reach 0x7FFFFFFF, and ten times that does not fit in
  // 32 bits.
  const std::int64_t time = std::int64_t{counter} * 10 * C().tick;
  // A delay with a mode of 0 or more is shown as a share of the set-up's size. The factor 1000 is
  // 10 ticks per count times 100 percent: counter 2500 with size 100000 gives 25%. The test on
  // size also keeps the division from dividing by zero.
  if (d.mode >= 0 && S().size > 0) return std::to_string(std::int64_t{counter} * 1000 / S().size) + "%";
  return Time(time);
}

// ---- The program part -------------------------------------------------------------------------

const ZhtaProgramRecord& Program() { return ZHTA_State().record[0]; }

// Rows 0 to 2 of the program counters: a counter's name and what is left of
// it (the descriptor's start value less the counter of the last status), a
// time for time counters; with diagnostic option 8 the raw counter.  Rows
// 3 and 4: a flag's name and its state in the program-state byte.
template <int Row>
std::string CounterName() {
  // Unused counters and flags have a null name, which becomes an empty text here; CounterValue
  // blanks the same rows, so name and value vanish together.
  const char* name = Row < 3 ? Program().counters[Row].name : Program().flags[Row - 3];
  return name ? name : "";
}
template <int Row>
std::string CounterValue() {
  const ProbeStatus& st = PROBE_LastStatus();
  if (Row >= 3) {
    if (!Program().flags[Row - 3]) return {};
    // Row 3 reads bit 4 and row 4 reads bit 5; LevelText takes the level from the bits above them.
    // A programLevel of 0x50 means first flag ON, second OFF, level 1.
    return (st.programLevel >> (Row + 1)) & 1 ? "ON" : "OFF";
  }
  const ZhtaCounterInfo& info = Program().counters[Row];
  if (!info.name) return {};
  // A counter takes two words of the status, the low word at the even index and the high one
  // behind it. Of the high word 13 bits count, which makes a 45-bit value; the mask must stay, or
  // other bits of that word would enter the difference below.
  const std::uint32_t high = st.counters[2 * Row + 1] & 0x1FFF, low = st.counters[2 * Row];
  const std::int64_t raw = static_cast<std::int64_t>(std::uint64_t{high} << 32 | low);
  if (DIAG_OptionWord() & 8) {
    char text[24];
    std::snprintf(text, sizeof text, "%04X %08X", static_cast<unsigned>(high), static_cast<unsigned>(low));
    return text;
  }
  if (info.kind == zhta::kKindTime) {
    const int shift = C().base50 ? 8 : 7;  // counts of 256 or 128 time units
    // The counter runs in counts while maximum is in time units, so maximum is brought down to
    // counts, the difference taken, and the result scaled back up. Shift 7, maximum 12800 and raw
    // 40: 100 - 40 = 60 counts, or 7680 time units. A part of maximum below one count is lost.
    return Time((static_cast<std::int64_t>(info.maximum >> shift) - raw) << shift);
  }
  return Decimal(static_cast<std::int64_t>(info.maximum) - raw);
}
// The program's level: its name, or its number in parentheses.
std::string LevelText() {
  // Dividing by 64 drops the six lower bits, among them the two flags. A level outside the table,
  // a null name and an empty name all fall back to the number, so level 2 without a name reads
  // "(2)".
  const int level = PROBE_LastStatus().programLevel / 64;
  const char* name = level < zhta::kMaxLevels ? Program().levels[level] : nullptr;
  return name && *name ? std::string(name) : "(" + std::to_string(level) + ")";
}

// The element groups: the set-up, the trigger part, its trigger-sync and
// delay part or its program part, and the SOC selection.  The set-up fills
// the left 64 columns, the trigger part the columns from 64 on.
constexpr std::uint16_t kSet = 1, kTrigger = 2, kSync = 4, kProgram = 8, kSoc = 16;
// Left edge of the trigger part. It equals the 64 columns WindowSize gives the window without that
// part, so the two must change together, or trigger rows would run into the set-up.
constexpr int kX = 64;

using R = StateRow;

// The kSync and kProgram rows both use the lines from 6 on in the same columns; they don't collide
// because PROBE_StateGroups shows one group or the other. The unary plus turns a lambda into a
// plain function pointer, so none may capture anything: what varies between similar rows is passed
// as a template argument. Fields whose text function returns an empty string are for input alone,
// and what is typed or picked goes through their Picking function.
const StateRow kRows[] = {
    R::Label(0, 0, 9, "   state"),
    R::Radio(0, 9, 11, " DISable ", "P.DIS", &StateShows<kProbeDisable>),
    R::Radio(0, 20, 11, "   OFF   ", "P.OFF", &StateShows<kProbeOff>),
    R::Radio(0, 31, 11, "   Arm   ", "P.A", &StateShows<kProbeArm>),
    R::Radio(0, 42, 11, " TRIGGER ", "P.TRIGGER", &StateShows<kProbeTrigger>),
    R::Radio(0, 53, 11, "  Break  ", "P.B", &StateShows<kProbeBreak>),
    R::Label(1, 0, 9, " commands"),
    R::Button(1, 9, 11, "  RESet  ", "P.RES"),
    R::Button(1, 21, 9, "[:init]Init  ", "P.I"),
    R::Button(1, 31, 12, "[:snapshot]SnapShot ", "P.SS"),
    R::Button(1, 44, 8, "[:ALIST]List", "P.L"),
    R::Button(1, 53, 10, "[:ATIMING]Timing", "P.T"),
    R::Check(2, 9, 12, " AutoArm ", "P.AA", +[] { return Shows(S().autoArm != 0); }),
    R::Check(2, 21, 12, "AutoInit ", "P.AI", +[] { return Shows(S().autoInit != 0, C().large); }),
    R::Check(2, 33, 12, " SelfArm ", "P.SA", +[] { return Shows(S().selfArm != 0); }),
    R::Label(3, 0, 9, "   used"),
    R::Bar(3, 9, 10, &Bar),
    R::Text(3, 20, 12, 12, +[] { return Absent() ? std::string() : Decimal(Used()); }),
    R::Label(3, 34, 6, "SIZE"),
    R::Field(3, 40, 14, 12, "P.SIZE ", +[] {
      // The size is kept unshifted and scaled by the configuration's shift for display, in 64 bits
      // so that it cannot overflow. The same shift divides the direct channels in PROBE_ListItems:
      // with shift 1 the size shown doubles and the channels halve.
      return Absent() ? std::string() : Decimal(std::int64_t{S().size} << C().shift);
    }),
    R::Label(4, 0, 9, "   Rate"),
    R::Field(4, 9, 12, 24, "P.R ", +[] { return FixedRate() ? Time(S().samplePeriod) : std::string(); },
             +[] { return Shows(false, !FixedRate()); }),
    R::Field(4, 22, 12, 16, "P.R ", +[] { return FixedRate() ? Decimal(S().rate) : std::string(); },
             +[] { return Shows(false, !FixedRate()); }),
    R::Radio(5, 9, 11, "   Fix   ", "P.R F", &RateShows<ProbeClockMode::Fix>),
    R::Radio(5, 20, 11, "   Mux   ", "P.R M", &RateShows<ProbeClockMode::Mux>),
    R::Radio(5, 31, 11, "Transient", "P.R T", &RateShows<ProbeClockMode::Transient>),
    R::Label(6, 0, 9, "   Mode"),
    R::Radio(6, 9, 11, "  Fifo   ", "P.M.F", +[] { return Shows(S().stack == 0); }),
    R::Radio(6, 20, 11, "  Stack  ", "P.M.S", +[] { return Shows(S().stack != 0); }),
    R::PullDown(6, 36, 12,
                "1X32,2X32,4X32,8X32,16X32,32X32,1X16,2X16,4X16,8X16,16X16,32X16,1X8,2X8,4X8,8X8,16X8,32X8", "P.M ",
                &SocModeText)
        .In(kSoc),
    R::Radio(7, 9, 11, "  50MHZ  ", "P.M.50MHZ", &SpeedShows<0>),
    R::Radio(7, 20, 11, " 100MHZ  ", "P.M.100MHZ", &SpeedShows<1>),
    R::Radio(7, 31, 11, " 200MHZ  ", "P.M.200MHZ", &SpeedShows<2>),
    R::Radio(7, 42, 11, " 400MHZ  ", "P.M.400MHZ", &SpeedShows<3>),
    R::Label(8, 0, 10, " SyncClock"),
    R::Label(8, 10, 6, "SCLK0"),
    R::Radio(8, 16, 4, "[:RISINGEDGE]", nullptr, &EdgeShows<0, 1>).Issuing(&EdgeToggle<0, 1>),
    R::Radio(8, 20, 4, "[:FALLINGEDGE]", nullptr, &EdgeShows<0, 2>).Issuing(&EdgeToggle<0, 2>),
    R::Label(8, 25, 6, "SCLK1"),
    R::Radio(8, 31, 4, "[:RISINGEDGE]", nullptr, &EdgeShows<1, 1>).Issuing(&EdgeToggle<1, 1>),
    R::Radio(8, 35, 4, "[:FALLINGEDGE]", nullptr, &EdgeShows<1, 2>).Issuing(&EdgeToggle<1, 2>),
    R::Label(8, 40, 6, "SCLK2"),
    R::Radio(8, 46, 4, "[:RISINGEDGE]", nullptr, &EdgeShows<2, 1>).Issuing(&EdgeToggle<2, 1>),
    R::Radio(8, 50, 4, "[:FALLINGEDGE]", nullptr, &EdgeShows<2, 2>).Issuing(&EdgeToggle<2, 2>),
    R::Label(9, 10, 6, "SCLK3"),
    R::Radio(9, 16, 4, "[:RISINGEDGE]", nullptr, &EdgeShows<3, 1>).Issuing(&EdgeToggle<3, 1>),
    R::Radio(9, 20, 4, "[:FALLINGEDGE]", nullptr, &EdgeShows<3, 2>).Issuing(&EdgeToggle<3, 2>),
    R::Label(9, 25, 6, "WORD"),
    R::Radio(9, 31, 4, "[:RISINGEDGE]", nullptr, &EdgeShows<4, 1>).Issuing(&EdgeToggle<4, 1>),
    R::Radio(9, 35, 4, "[:FALLINGEDGE]", nullptr, &EdgeShows<4, 2>).Issuing(&EdgeToggle<4, 2>),
    R::Field(9, 40, 14, 24, "P.SC WORD ", +[] { return Pattern(S().wordValue, S().wordMask); }),
    R::Label(10, 0, 10, " CSELect"),
    R::Field(10, 10, 16, 40, "P.CSEL ", +[] { return C().clockName; }).Picking(&ClockChoice),
    R::Text(11, 10, 50, 4000, +[] { return C().clockChoices; }),
    R::Button(12, 10, 9, "[:COMPOUND]Count", "C"),
    R::Button(12, 20, 9, "[:AVIEW]Get", "P.GET"),
    R::Button(12, 30, 9, "[:POD]POD", "POD"),
    R::Button(12, 40, 9, "[:NAME]NAME", "NAME"),
    R::Button(12, 50, 12, "[:advdown]advanced", nullptr).Issuing(+[] {
      // The command is picked when the button is pressed, as it depends on which form the window
      // has then: "P.STATE" with the trigger part shown, "P.TV" without.
      return std::string(g_advanced ? "P.STATE" : "P.TV");
    }),
    // The SOC selection.
    R::Label(13, 0, 10, " SELect").In(kSoc),
    R::Field(13, 10, 40, 4000, "P.SEL ", +[] { return C().selectedNames; }).Picking(&SelectTyped).In(kSoc),
    R::Text(13, 51, 10, 12, +[] { return "mux: " + std::to_string(C().muxCount); }).In(kSoc),
    R::Text(14, 10, 50, 8000, +[] { return C().muxableNames; }).In(kSoc),
    R::Field(15, 10, 14, 40, "P.SEL ", +[] { return std::string(); }).Picking(&SelectAdding).In(kSoc),
    R::Label(15, 25, 6, "  ->  ").In(kSoc),
    R::Field(15, 32, 14, 40, "P.SEL ", +[] { return std::string(); }).Picking(&SelectRemoving).In(kSoc),
    R::Label(15, 47, 6, "  <-  ").In(kSoc),
    R::Button(15, 54, 8, "<- all", "P.SEL").In(kSoc),
    // The trigger part: the sources with their activity, and the buttons.
    R::Label(0, kX, 10, "  TSelect").In(kTrigger),
    R::Check(1, kX, 11, "  TSYNC  ", "P.TS TSYNC", &SourceShows<ProbeTriggerSource::Tsync>).In(kTrigger),
    R::Label(1, kX + 23, 4, "and").In(kTrigger),
    R::Check(2, kX, 11, "  ASYNC  ", "P.TS ASYNC", &SourceShows<ProbeTriggerSource::Async>).In(kTrigger),
    R::Label(2, kX + 23, 3, "or").In(kTrigger),
    R::Check(3, kX, 11, " PATTERN ", "P.TS PATTERN", &SourceShows<ProbeTriggerSource::Pattern>).In(kTrigger),
    R::Check(4, kX, 11, " Program ", "P.TS P", &SourceShows<ProbeTriggerSource::Program>).In(kTrigger),
    R::Check(5, kX, 11, "  BusA   ", "P.TS BA", &SourceShows<ProbeTriggerSource::BusA>).In(kTrigger),
    R::Text(1, kX + 12, 10, 12, &ActivityRow<0>).In(kTrigger),
    R::Text(2, kX + 12, 10, 12, &ActivityRow<1>).In(kTrigger),
    R::Text(3, kX + 12, 10, 12, &ActivityRow<2>).In(kTrigger),
    R::Text(4, kX + 12, 10, 12, &ActivityRow<3>).In(kTrigger),
    R::Text(5, kX + 12, 10, 12, &ActivityRow<4>).In(kTrigger),
    R::Button(1, kX + 28, 10, "SIMPLE", "P.TSYNC.SIMPLE").In(kTrigger),
    R::Button(2, kX + 28, 10, "ASYNC ", "P.ASYNC").In(kTrigger),
    R::Button(3, kX + 28, 10, "PATTERN", "PATTERN").In(kTrigger),
    R::Button(4, kX + 28, 10, "Program", "P.Program").In(kTrigger),
    R::Button(5, kX + 28, 10, "TrBus ", "TrBus").In(kTrigger),
    // Trigger-sync editor and the delays.
    R::Label(6, kX, 10, "    TSYNC").In(kSync),
    R::Text(7, kX, 38, 4000, +[] { return C().syncChoices; }).In(kSync),
    R::Text(8, kX, 38, 1000, +[] { return C().syncText; }).In(kSync),
    R::Label(9, kX, 6, "[:STATICLOW]->").In(kSync),
    R::Field(9, kX + 6, 12, 40, "P.TSYNC.SEL ", +[] { return std::string(); }).Picking(&SyncAdding<0>).In(kSync),
    R::Label(9, kX + 19, 6, "[:STATICHIGH]->").In(kSync),
    R::Field(9, kX + 25, 12, 40, "P.TSYNC.SEL ", +[] { return std::string(); }).Picking(&SyncAdding<1>).In(kSync),
    R::Label(10, kX, 6, "[:FALLINGEDGE]->").In(kSync),
    R::Field(10, kX + 6, 12, 40, "P.TSYNC.SEL ", +[] { return std::string(); }).Picking(&SyncAdding<2>).In(kSync),
    R::Label(10, kX + 19, 6, "[:RISINGEDGE]-> ").In(kSync),
    R::Field(10, kX + 25, 12, 40, "P.TSYNC.SEL ", +[] { return std::string(); }).Picking(&SyncAdding<3>).In(kSync),
    R::Label(11, kX, 8, "   <-   ").In(kSync),
    R::Field(11, kX + 8, 12, 40, "P.TSYNC.SEL ", +[] { return std::string(); }).Picking(&SyncRemoving).In(kSync),
    R::Button(11, kX + 21, 10, "<- all", "P.TSYNC.SEL").In(kSync),
    R::Label(12, kX, 10, " TPreDelay").In(kSync),
    R::Text(12, kX + 10, 12, 24, +[] { return RunningDelay(PROBE_LastStatus().preDelayCounter, S().preDelay); })
        .In(kSync),
    R::Field(12, kX + 23, 14, 24, "P.TPD ", +[] { return TRACE_TriggerDelayText(S().preDelay, DelayTimeForm::Trimmed); }).In(kSync),
    R::Label(13, kX, 10, "  TCount").In(kSync),
    R::Text(13, kX + 10, 12, 12, +[] {
      // A negative event counter is shown as 0.
      return Decimal(std::max<std::int64_t>(0, PROBE_LastStatus().eventCounter));
    }).In(kSync),
    R::Field(13, kX + 23, 14, 12, "P.TC ", +[] { return Decimal(S().triggerCount); }).In(kSync),
    R::Label(14, kX, 10, "  TWidth").In(kSync),
    R::Field(14, kX + 23, 14, 24, "P.TW ", +[] { return Time(S().triggerWidth); }).In(kSync),
    R::Label(15, kX, 10, "  TDelay").In(kSync),
    R::Text(15, kX + 10, 12, 24, +[] { return RunningDelay(PROBE_LastStatus().delayCounter, S().delay); }).In(kSync),
    R::Field(15, kX + 23, 14, 24, "P.TD ", +[] { return TRACE_TriggerDelayText(S().delay, DelayTimeForm::Trimmed); }).In(kSync),
    R::Label(16, kX, 10, "   TOut").In(kSync),
    R::Check(16, kX + 10, 11, "  BusA   ", "P.TO BA", +[] { return Shows(S().out(ProbeTriggerOut::BusA) != 0); })
        .In(kSync),
    // The timing program (LARGE modules): its file, its counters and flags,
    // its level.
    R::Label(6, kX, 26, "   analyzer program file").In(kProgram),
    R::Field(7, kX, 38, 256, "P.RP ", +[] { return ZHTA_State().fileName[0]; }).In(kProgram),
    R::Button(8, kX, 12, "[:program]edit ", "P.P").In(kProgram),
    R::Button(8, kX + 13, 11, "browse...", "P.P *").In(kProgram),
    R::Text(9, kX, 12, 40, &CounterName<0>).In(kProgram),
    R::Text(9, kX + 13, 24, 40, &CounterValue<0>).In(kProgram),
    R::Text(10, kX, 12, 40, &CounterName<1>).In(kProgram),
    R::Text(10, kX + 13, 24, 40, &CounterValue<1>).In(kProgram),
    R::Text(11, kX, 12, 40, &CounterName<2>).In(kProgram),
    R::Text(11, kX + 13, 24, 40, &CounterValue<2>).In(kProgram),
    R::Text(12, kX, 12, 40, &CounterName<3>).In(kProgram),
    R::Text(12, kX + 13, 24, 40, &CounterValue<3>).In(kProgram),
    R::Text(13, kX, 12, 40, &CounterName<4>).In(kProgram),
    R::Text(13, kX + 13, 24, 40, &CounterValue<4>).In(kProgram),
    R::Label(14, kX, 10, "  level").In(kProgram),
    R::Text(14, kX + 10, 16, 40, &LevelText).In(kProgram),
};

// 103 x 27 cells with the trigger part, 64 x 20 without; 3 rows fewer
// while no element group from 0x40 up is shown.
void WindowSize(int& columns, int& lines) {
  // The trigger part's rows reach up to column kX + 38 = 102; a wider row there needs a larger
  // number here.
  columns = g_advanced ? 103 : 64;
  lines = g_advanced ? 27 : 20;
  if ((PROBE_StateGroups() & ~0x3Fu) == 0) lines -= 3;
}

// The form is constant and holds functions, not values: state, groups and size are worked out from
// the globals whenever they are called. A new row that shows live data therefore needs no change
// here unless its data must be fetched in refresh.
const StateForm kForm = {
    .prefix = "P",
    .rows = kRows,
    .state = +[] { return int{State()}; },
    .autoArm = +[] { return int{S().autoArm}; },
    .autoInit = +[] { return int{S().autoInit}; },
    .selfArm = +[] { return int{S().selfArm != 0}; },
    .refresh = +[] {
      NAME_RefreshChannelLists();
      // The read-out in steps of about 100 ms, the window drawn between them.
      int progress = 0;
      // With the probe absent the short circuit skips both PROBE_GetState and the status read; a
      // result of 1 skips the status read alone. The channel lists before it and the activity tick
      // after it run in either case.
      if (!Absent() && PROBE_GetState(PROBE_CurrentObject(), &progress) != 1) {
        const bool program = S().source(ProbeTriggerSource::Program) != 0;
        PROBE_ReadStatus(nullptr, nullptr, program ? 13 : 5);
      }
      PROBE_ActivityTick();
    },
    .groups = &PROBE_StateGroups,
    .title = "Probe",
    .help = "emu:p.",
    .size = &WindowSize,
};

// ---- The ASYNC window ----------------------------------------------------------------------------

// A click on the button of a bit's present value makes the bit don't care;
// the other button sets the bit to its value.
template <bool Clock, int Bit, int Value>
std::string BitCommand() {
  // Works on copies and returns a command; the buttons show the new bit once the set-up has
  // changed. In the mask a set bit means don't care, the reverse of the usual sense.
  const ProbeAsyncPattern& p = Clock ? S().asyncClock : S().asyncData;
  auto value = static_cast<std::uint32_t>(p.value), mask = static_cast<std::uint32_t>(p.mask);
  const std::uint32_t bit = 1u << Bit;
  const bool care = !(mask & bit);
  // With value 0x05 and mask 0, a click on bit 0's "1" button sets mask bit 0 (don't care), while
  // its "0" button gives value 0x04 with the mask still 0. A bit that is don't care takes the else
  // branch for either button, so one click is enough to set it.
  if (care && ((value & bit) != 0) == (Value != 0)) {
    mask |= bit;
  } else {
    // Clearing the mask bit is needed as well as setting the value: a bit that was don't care
    // would otherwise stay so.
    mask &= ~bit;
    value = Value ? (value | bit) : (value & ~bit);
  }
  return std::string(Clock ? "P.ASYNC.C " : "P.ASYNC.D ") + Pattern(value & 0xFF, mask & 0xFF);
}
// 0, 1 or 2 (don't care) of a bit.
template <bool Clock, int Bit>
int BitState() {
  const ProbeAsyncPattern& p = Clock ? S().asyncClock : S().asyncData;
  // The mask is looked at first, since the value bit of a don't-care position may still hold its
  // old 0 or 1.
  if (p.mask & (1 << Bit)) return 2;
  return (p.value >> Bit) & 1;
}
template <bool Clock, int Bit, int Value>
int BitShows() {
  // State 2 equals neither button's Value, so both show as unchosen. Unlike the state window's
  // controls, these don't go through Shows() and never report the inactive bit.
  return BitState<Clock, Bit>() == Value ? 1 : 0;
}

// The 16 buttons of a pattern, radio buttons that show the bit (both
// unchosen: don't care): bit 7 first, the "0" buttons in one row and the
// "1" buttons below them.
template <bool Clock, std::size_t... K>
constexpr std::array<StateRow, 16> BitRows(std::index_sequence<K...>) {
  // Button K stands at column 10 + 7 * K and serves bit 7 - K: K = 0 is bit 7 at column 10, K = 7
  // is bit 0 at column 59. The last one ends before the polarity buttons at column 68. The bit has
  // to be a template argument, as the form wants a separate plain function for each button.
  constexpr int kColumn = 10;
  return {R::Radio(0, kColumn + 7 * static_cast<int>(K), 7, "  0  ", nullptr,
                   &BitShows<Clock, 7 - static_cast<int>(K), 0>)
              .Issuing(&BitCommand<Clock, 7 - static_cast<int>(K), 0>)...,
          R::Radio(1, kColumn + 7 * static_cast<int>(K), 7, "  1  ", nullptr,
                   &BitShows<Clock, 7 - static_cast<int>(K), 1>)
              .Issuing(&BitCommand<Clock, 7 - static_cast<int>(K), 1>)...};
}
constexpr auto kDataBits = BitRows<false>(std::make_index_sequence<8>{});
constexpr auto kClockBits = BitRows<true>(std::make_index_sequence<8>{});

template <ProbeAsyncMode Mode>
int ModeShows() {
  return S().asyncMode == Mode ? 1 : 0;
}

// The eight modes are radio buttons spread over two lines but compare with the same asyncMode, so
// at most one is chosen. A polarity of 0 shows as "+" and anything else as "-", which leaves
// exactly one of that pair chosen.
const StateRow kAsyncRows[] = {
    R::Label(0, 0, 10, "   Time"),
    R::Field(0, 10, 14, 24, "P.ASYNC.T ", +[] { return Time(S().asyncTime); }),
    R::Label(1, 0, 10, "   Mode"),
    R::Radio(1, 10, 12, "  DATA   ", "P.ASYNC.M DATA", &ModeShows<ProbeAsyncMode::Data>),
    R::Radio(1, 22, 12, "  CLOCK  ", "P.ASYNC.M CLOCK", &ModeShows<ProbeAsyncMode::Clock>),
    R::Radio(1, 34, 12, "  SYNC   ", "P.ASYNC.M SYNC", &ModeShows<ProbeAsyncMode::Sync>),
    R::Radio(1, 46, 12, " LONGER  ", "P.ASYNC.M LONGER", &ModeShows<ProbeAsyncMode::Longer>),
    R::Radio(2, 10, 12, " SHORTER ", "P.ASYNC.M SHORTER", &ModeShows<ProbeAsyncMode::Shorter>),
    R::Radio(2, 22, 12, " GLITCH+ ", "P.ASYNC.M GLITCH+", &ModeShows<ProbeAsyncMode::GlitchPlus>),
    R::Radio(2, 34, 12, " GLITCH- ", "P.ASYNC.M GLITCH-", &ModeShows<ProbeAsyncMode::GlitchMinus>),
    R::Radio(2, 46, 12, " GLITCH  ", "P.ASYNC.M GLITCH", &ModeShows<ProbeAsyncMode::Glitch>),
    R::Label(3, 0, 10, "   Data"),
    R::Field(3, 10, 14, 24, "P.ASYNC.D ", +[] {
      return Pattern(static_cast<std::uint32_t>(S().asyncData.value), static_cast<std::uint32_t>(S().asyncData.mask));
    }),
    R::Rows(4, kDataBits),
    R::Radio(4, 68, 11, "    +    ", "P.ASYNC.DPOL +", +[] { return int{S().asyncData.polarity == 0}; }),
    R::Radio(5, 68, 11, "    -    ", "P.ASYNC.DPOL -", +[] { return int{S().asyncData.polarity != 0}; }),
    R::Label(6, 0, 10, "  Clock"),
    R::Field(6, 10, 14, 24, "P.ASYNC.C ", +[] {
      return Pattern(static_cast<std::uint32_t>(S().asyncClock.value),
                     static_cast<std::uint32_t>(S().asyncClock.mask));
    }),
    R::Rows(7, kClockBits),
    R::Radio(7, 68, 11, "    +    ", "P.ASYNC.CPOL +", +[] { return int{S().asyncClock.polarity == 0}; }),
    R::Radio(8, 68, 11, "    -    ", "P.ASYNC.CPOL -", +[] { return int{S().asyncClock.polarity != 0}; }),
};

// No refresh function is given: these rows show the set-up and nothing from the status, so there
// is nothing to read from the probe.
const StateForm kAsyncForm = {
    .prefix = "P",
    .rows = kAsyncRows,
    .title = "Probe ASYNC",
    .help = "emu:p.async.",
};

// A trigger option in use opens the trigger part.
bool TriggerOptionsUsed() {
  // Trigger sync is judged by its list of entries and not by the TSYNC source flag; the other four
  // sources are judged by their flags.
  const ProbeSetup& s = S();
  return !s.sync.empty() || s.source(ProbeTriggerSource::Async) || s.source(ProbeTriggerSource::BusA) ||
         s.source(ProbeTriggerSource::Program) || s.source(ProbeTriggerSource::Pattern);
}

// Empty when the channel has no name. The command builders below append the result unchecked, so
// their command then lacks its channel.
std::string NameOf(std::int32_t channel) {
  char name[40] = {};
  if (!NAME_FindByBit(channel, name)) return {};
  return name;
}

}  // namespace

// Writing through this reference changes the flag and nothing else; it does not open or redraw a
// window.
bool& PROBE_StateAdvanced() { return g_advanced; }

std::uint32_t PROBE_StateGroups() {
  std::uint32_t groups = kSet;
  if (C().soc) groups |= kSoc;
  // The program group replaces the sync group while the Program source is in use, because both
  // occupy the same place. Without the trigger part neither is shown, whatever the sources are.
  if (g_advanced) groups |= kTrigger | (S().source(ProbeTriggerSource::Program) ? kProgram : kSync);
  return groups;
}

int PROBE_OpenStateWindow(bool triggerPart) {
  // When the probe works through the trace, the request is passed on to the trace's own state
  // window and g_advanced keeps its value.
  if (PROBE_ViaTrace()) return TRACE_OpenStateWindow(triggerPart ? 1 : 0);
  // Has to be set before the form is opened, since the form's size and groups functions read it.
  // Asking for the plain window with triggerPart false still brings the trigger part while a
  // trigger option is in use, so active trigger settings don't stay hidden.
  g_advanced = triggerPart || TriggerOptionsUsed();
  return TRACE_OpenStateForm(kForm);
}

int PROBE_OpenAsyncWindow() { return TRACE_OpenStateForm(kAsyncForm); }

namespace {

// What the channel-name tables hold for the default list columns.
struct NameRows {
  // Pointers into the name tables, not copies; PROBE_ListItems fills this anew at each call and
  // drops it at the end.
  std::vector<const CommandEntry*> groups;
  std::vector<const ListItem*> words;
  std::vector<std::pair<const ListItem*, bool>> direct;  // a direct channel's row, named by the user
};

// Called once per name row, with prefix telling the kind of row. Groups are kept by their command
// entry, as their members are looked up later; words and direct channels are kept by their item,
// which may be null and is tested for that.
void CollectNameRow(const ListItem* item, const char* name, const CommandEntry* row, int prefix, void* context) {
  auto& rows = *static_cast<NameRows*>(context);
  if (prefix == 'g') {
    rows.groups.push_back(row);
  } else if (prefix == 'w' && item) {
    rows.words.push_back(item);
  } else if (prefix == 'x' && item && item->column == ItemColumn::kExtChannel) {
    std::string given = name;
    // The cast to unsigned char is required: tolower() is undefined for negative values, which a
    // plain char above 0x7F may have.
    for (char& ch : given) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // True when the name differs from the built-in one: channel 5 as "x.5" or "X.5" gives false,
    // as "CLK" gives true.
    rows.direct.emplace_back(item, given != "x." + std::to_string(item->channel));
  }
}

// The channels of a user word (none for another row).
std::vector<std::int32_t> WordChannels(const ListItem& word) {
  std::vector<std::int32_t> out;
  // Must come before the cast: in a user word the channel field holds the address of a list ended
  // by -1, while in other rows it is a plain number that must not be followed as a pointer.
  if (word.column != ItemColumn::kUserWord) return out;
  for (const auto* c = reinterpret_cast<const std::int32_t*>(word.channel); c && *c != -1; ++c) out.push_back(*c);
  return out;
}

}  // namespace

// Order of the result: members of qualifying groups, other words, single SOC inputs, named direct
// channels, then the remaining direct ones. An item keeps the place where it was first added.
int PROBE_ListItems(std::vector<const ListItem*>& out) {
  out.clear();
  const ProbeConfig& c = C();
  // With 32 channels and shift 1, channels 0 to 15 count as recorded; higher direct channels are
  // left out.
  const std::int32_t direct = c.channels >> c.shift;  // the direct channels recorded
  // The selected SOC inputs.
  std::vector<std::int32_t> selected;
  // Left empty without the SOC selection, which makes isSelected false for any channel and the
  // loop over single inputs do nothing.
  if (c.soc) selected = S().selected;
  const auto isSelected = [&](std::int32_t ch) { return std::find(selected.begin(), selected.end(), ch) != selected.end(); };
  // Drops null items and repeats. Repeats are found by address, so two different items for one
  // channel would both stay.
  const auto add = [&out](const ListItem* item) {
    if (item && std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
  };
  NameRows rows;
  NAME_EnumerateAll(&CollectNameRow, 0x20, &rows);

  // Groups that hold a recorded direct channel or a selected SOC input give
  // all their members; the words among them are not added again.
  std::vector<const ListItem*> wordsTaken;
  // SOC inputs that a group has already listed as members of their own. Inputs inside a group's
  // words are not entered, so a selected one among them still gets its own column.
  std::vector<std::int32_t> covered;
  for (const CommandEntry* row : rows.groups) {
    const ListItem* const* members = NAME_GroupItems(row);
    bool qualifies = false;
    for (const ListItem* const* m = members; m && *m; ++m) {
      const ListItem& item = **m;
      // An item with a byte count is no single channel and can't qualify its group, but it is
      // listed with the others once the group qualifies.
      if (item.byteCount != 0) continue;
      if (item.column == ItemColumn::kExtChannel && item.channel < direct) qualifies = true;
      if (item.column == ItemColumn::kSocChannel && isSelected(static_cast<std::int32_t>(item.channel))) qualifies = true;
    }
    if (!qualifies) continue;
    for (const ListItem* const* m = members; m && *m; ++m) {
      add(*m);
      if ((*m)->column == ItemColumn::kUserWord) wordsTaken.push_back(*m);
      if ((*m)->column == ItemColumn::kSocChannel) covered.push_back(static_cast<std::int32_t>((*m)->channel));
    }
  }
  // The other words whose SOC inputs are all selected.
  for (const ListItem* word : rows.words) {
    if (std::find(wordsTaken.begin(), wordsTaken.end(), word) != wordsTaken.end()) continue;
    const std::vector<std::int32_t> channels = WordChannels(*word);
    // Channels below 32 always pass, and without the SOC selection so does any channel. With 40
    // and 41 selected, a word of channels 3 and 40 is listed and one of 40 and 50 is not. A word
    // without channels passes too, as all_of is true for an empty range.
    const auto recorded = [&](std::int32_t ch) { return !(c.soc && ch >= 32) || isSelected(ch); };
    if (std::all_of(channels.begin(), channels.end(), recorded)) add(word);
  }
  // The selected SOC inputs no group gave.
  for (std::int32_t ch : selected) {
    if (std::find(covered.begin(), covered.end(), ch) != covered.end()) continue;
    // The call needs a buffer for the name, but just the returned item is used; a null one is
    // dropped by add().
    char name[40] = {};
    add(NAME_FindByBit(ch, name));
  }
  // The named direct channels, then the others.
  for (const bool named : {true, false})
    for (const auto& [item, isNamed] : rows.direct)
      if (isNamed == named && item->channel < direct) add(item);
  // Taken before the closing null is appended: the caller gets the number of items, and the vector
  // is one longer.
  const int n = static_cast<int>(out.size());
  out.push_back(nullptr);
  return n;
}

int PROBE_IsClockSelect(std::int32_t channel) {
  // The range test comes first so that a negative channel is never reported as the clock, even if
  // clockSelect holds the same negative number.
  return channel < 0x10000 && channel >= 0 && channel == S().clockSelect ? 1 : 0;
}

int PROBE_TriggerCondition(const ListItem& item) {
  // 5 stands for "no condition" and lies outside the 0 to 3 that PROBE_TimingTriggerCommand turns
  // into words. Items with a byte count are no single channel and are sorted out before their
  // channel field is compared.
  if (item.byteCount != 0) return 5;
  for (const ProbeSyncEntry& e : S().sync)
    if (e.channel == item.channel) return static_cast<int>(e.condition);
  return 5;
}

std::string PROBE_TimingTriggerCommand(std::int32_t channel, int condition) {
  // In the same order as the words in SyncAdding. For a channel named "s.40", condition 2 gives
  // "P.TSYNC.SIMPLE s.40 FALLING"; a condition outside 0 to 3 gives the command with the name
  // alone.
  constexpr const char* kWords[] = {" LOW", " HIGH", " FALLING", " RISING"};
  std::string command = "P.TSYNC.SIMPLE " + NameOf(channel);
  if (condition >= 0 && condition <= 3) command += kWords[condition];
  return command;
}

std::string PROBE_TimingClockCommand(std::int32_t channel) { return "P.CSELECT " + NameOf(channel); }

// Runs the text built above through the command interpreter, so a click in the timing window takes
// the same path as a typed command. The interpreter's result is passed on unchanged.
int PROBE_TimingSetTrigger(std::int32_t channel, int condition) {
  return CBF_Execute(PROBE_TimingTriggerCommand(channel, condition).c_str());
}

int PROBE_TimingSetClock(std::int32_t channel) { return CBF_Execute(PROBE_TimingClockCommand(channel).c_str()); }
