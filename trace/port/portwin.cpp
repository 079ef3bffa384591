// The port analyzer's state windows, declared as forms: the port state
// window in its short and long form, and the async window.
#include "trace/methods/triggerdelay.h"
#include "trace/port/portwin.h"

#include <array>
#include <string>
#include <utility>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "trace/methods/methodwin.h"
#include "trace/port/portrec.h"
#include "trace/port/portsetup.h"

namespace {

// Declares the port state window and the async window as tables of rows whose small functions read
// the current settings and configuration. Picked channels and clicked pattern bits become command
// text; for the selection and the sync list that text repeats the complete list, which is first
// cut back out of the configuration's display texts. Refresh has to run before a redraw, because
// the state radios and some labels show values that it prepares. The state window has one table
// for both forms, and g_longForm, set when the window is opened, decides which groups of rows
// appear.
PortSetup& S() { return PORT_Setup(); }
const PortConfig& C() { return PORT_Config(); }

// Read by the groups function of kForm and by the "advanced" button, which issues P.STATE in the
// long form and P.TV in the short one.
bool g_longForm = false;

// The state the state radios are bound to (without the loaded-file flag),
// taken before each redraw.
std::uint8_t g_stateByte = 0;
// Points to the masked copy and not to the settings: with a loaded file shown the real state byte
// carries 0x10 and would equal none of the radio values.
void* StateByte() { return &g_stateByte; }
// The bytes the radio buttons of the settings are bound to.
void* RateModeByte() { return &S().rateMode; }
void* StackByte() { return &S().stack; }
void* EnableByte() { return &S().enable; }
void* AsyncModeByte() { return &S().asyncMode; }
void* ClockPolarityByte() { return &S().asyncClock.polarity; }
void* DataPolarityByte() { return &S().asyncData.polarity; }

bool Slave() { return (S().state & 0x0F) == kPortStateSlave; }
// Inactive in SLAVE state: what only the stand-alone analyzer uses.
int Standalone(bool chosen) { return (chosen ? 1 : 0) | (Slave() ? 2 : 0); }

// The labels of the radio buttons that only the stand-alone analyzer uses:
// inactive in SLAVE state (set before each redraw).
CommandEntry g_standaloneLabels[] = {
    {kCmdCommand, nullptr, nullptr, "   Fix   ", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "   Mux   ", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "Transient", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, " ALways  ", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, " Running ", 0, nullptr, nullptr},
};
template <int I>
const CommandEntry* StandaloneLabel() {
  return &g_standaloneLabels[I];
}
// Before each redraw: the state the state radios show, and which labels
// are inactive.
void Refresh() {
  g_stateByte = static_cast<std::uint8_t>(S().state & 0x0F);
  // The flags are rebuilt in full each time, so the lock also disappears once the analyzer leaves
  // SLAVE state.
  for (CommandEntry& row : g_standaloneLabels) row.flags = kCmdCommand | (Slave() ? kCmdLocked : 0u);
}

std::string Decimal(std::int64_t v) { return TRACE_StateDecimal(v); }
std::string Time(std::int64_t t) {
  char buffer[40] = {};
  FMT_TimeTrim(buffer, t);
  return buffer;
}
std::int64_t Used() {
  const TraceObject* o = PORT_CurrentObject();
  // Both ends are inclusive: records 10 to 19 count as 10. The 64-bit arithmetic keeps the
  // difference from overflowing, and the maximum turns an empty range, where the last record lies
  // before the first, into 0. Without an object or a first cell the count is 0 too.
  return o && o->firstCell ? std::max<std::int64_t>(0, std::int64_t{o->Last()} - o->First() + 1) : 0;
}

int Bar() {
  int bar = 0, mark = 0;
  std::int32_t records = 0;
  // PORT_FillState also delivers a mark and a record count, which the bar does not use. If it
  // reports failure the bar is empty.
  return PORT_FillState(&bar, &mark, &records) ? bar : 0;
}

// The names of a list text ("p.33 .,p.40 :"), one blank between them.
std::string Names(const std::string& list) {
  std::string names;
  STR_CommaListNames(names, list);
  return names;
}
std::string FirstWord(const std::string& text) {
  // Takes the name out of a list entry and leaves the group suffix behind: "p.33 ." gives "p.33".
  // A text of blanks, such as the first control choice, gives an empty name.
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  // If no further blank follows, find returns npos and the length is far larger than the rest;
  // substr then stops at the end of the text.
  return text.substr(start, text.find(' ', start) - start);
}

// The selection with a channel added, or without one.
std::string SelectAdding(const std::string& choice) {
  // The command carries the complete selection and not just the new channel: with p.40 selected,
  // picking "p.33 ." gives "P.SEL p.40 p.33". An empty pick sends the present selection again.
  const std::string name = FirstWord(choice);
  std::string names = Names(C().selectedText);
  if (!name.empty()) names += (names.empty() ? "" : " ") + name;
  return "P.SEL " + names;
}
std::string SelectRemoving(const std::string& choice) {
  // Rebuilds the command from all names except the picked one: p.33 taken out of "p.33 p.40"
  // leaves "P.SEL p.40". When the last name goes, the bare P.SEL remains, the same text that the
  // "<- all" button stands for.
  const std::string name = FirstWord(choice);
  std::string command = "P.SEL";
  std::string names = Names(C().selectedText);
  std::size_t at = 0;
  while (at < names.size()) {
    // The minimum replaces npos by the length for the last name, so the next start lies past the
    // end and the loop stops.
    const std::size_t end = std::min(names.find(' ', at), names.size());
    const std::string n = names.substr(at, end - at);
    if (n != name) command += " " + n;
    at = end + 1;
  }
  return command;
}

// The blank choice at the head of the list yields the command without a name, which is how no
// control channel is chosen.
std::string ControlChoice(const std::string& choice) { return "P.CSEL " + FirstWord(choice); }

// The sync list as TSYNC.SELECT groups, with one channel given a condition
// or taken out.
std::string SyncEntries(const std::string& without) {
  std::string entries;
  const std::string& list = C().syncText;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, end - at);
    const std::string name = FirstWord(item);
    // The condition is the last word of an item and the suffix stands between it and the name:
    // "p.33 . RISING" is turned into " p.33 RISING". Every entry starts with a blank, so the
    // result can be appended directly to the command.
    const std::size_t last = item.rfind(' ');
    if (!name.empty() && name != without) entries += " " + name + " " + item.substr(last + 1);
    at = end + 1;
  }
  return entries;
}
template <int Condition>
std::string SyncAdding(const std::string& choice) {
  constexpr const char* kWords[] = {"LOW", "HIGH", "FALLING", "RISING"};
  const std::string name = FirstWord(choice);
  std::string command = "P.TSYNC.SEL" + SyncEntries(name);
  if (!name.empty()) command += " " + name + " " + kWords[Condition];
  return command;
}
// An empty pick matches no entry, so the list is sent back unchanged.
std::string SyncRemoving(const std::string& choice) { return "P.TSYNC.SEL" + SyncEntries(FirstWord(choice)); }

template <int Row>
std::string ActivityRow() {
  const PortActivityRow& r = PORT_ActivityRows()[Row];
  // Built from the row's whole range, so the characters need no terminating zero.
  return std::string(r.begin(), r.end());
}

// The result combines two bits: 1 for a source that is switched on and 2 for inactive. A selected
// source in SLAVE state therefore gives 3 and still shows as chosen.
template <PortTriggerSource Source>
int Selects() {
  return Standalone(S().select(Source) != 0);
}
template <PortTriggerOut Out>
int Drives() {
  return Standalone(S().triggerOut[static_cast<std::size_t>(Out)] != 0);
}

using R = StateRow;

// Rows from 12 on are marked In(2), a bit that the form's groups mask has only in the long form.
// The Valued numbers are the enumeration values and not the button order, so Mux, drawn second, is
// 2 and Transient, drawn third, is 1. SIZE is shown in samples: in 100MHZ mode each record holds
// two, so 65535 records read 131070. The picking fields show an empty text because they only serve
// to choose a channel.
const StateRow kRows[] = {
    R::Label(0, 0, 10, "   state"),
    R::StateRadio(0, 10, 12, "  SLAVE  ", ".SLAVE", kPortStateSlave).BoundTo(&StateByte).Valued(kPortStateSlave),
    R::StateRadio(0, 22, 12, "   OFF   ", ".OFF", kPortOff).BoundTo(&StateByte).Valued(kPortOff),
    R::StateRadio(0, 34, 12, "   Arm   ", ".A", kPortArm).BoundTo(&StateByte).Valued(kPortArm),
    R::StateRadio(0, 46, 12, " TRIGGER ", ".TRIGGER", kPortTrigger).BoundTo(&StateByte).Valued(kPortTrigger),
    R::StateRadio(0, 58, 12, "  Break  ", ".B", kPortBreak).BoundTo(&StateByte).Valued(kPortBreak),
    R::Label(1, 0, 10, " commands"),
    R::Button(1, 10, 11, "  RESet  ", ".RES"),
    R::Button(1, 22, 11, "  Init   ", ".I"),
    R::Button(1, 34, 11, "SnapShot ", ".SS"),
    R::Button(1, 46, 11, " Timing  ", ".T"),
    R::Button(1, 58, 11, "   Get   ", ".G"),
    R::Button(1, 70, 11, "  NAME   ", "NAME"),
    R::FlagCheck(2, 10, 12, " AutoArm ", ".AA", StateFlag::AutoArm),
    R::FlagCheck(2, 22, 12, " SelfArm ", ".SA", StateFlag::SelfArm),
    R::Label(3, 0, 10, "   used"),
    R::Bar(3, 10, 10, &Bar),
    R::Text(3, 21, 12, 12, +[] { return Decimal(Used()); }),
    R::Label(3, 34, 6, "SIZE"),
    R::Field(3, 40, 14, 12, ".SIZE ", +[] { return Decimal(std::int64_t{S().size} << C().shift); }),
    R::Label(4, 0, 10, "   Rate"),
    R::Text(4, 10, 10, 12, +[] { return Time(S().samplePeriod); }),
    R::Field(4, 21, 12, 12, ".R ", +[] { return Decimal(S().rate); }, +[] { return Standalone(false); }),
    R::Radio(4, 34, 12, "   Fix   ", ".R F", +[] { return Standalone(S().rateMode == PortRateMode::Fix); })
        .BoundTo(&RateModeByte).Valued(0)
        .LabelledBy(&StandaloneLabel<0>),
    R::Radio(4, 46, 12, "   Mux   ", ".R M", +[] { return Standalone(S().rateMode == PortRateMode::Mux); })
        .BoundTo(&RateModeByte).Valued(2)
        .LabelledBy(&StandaloneLabel<1>),
    R::Radio(4, 58, 12, "Transient", ".R T", +[] { return Standalone(S().rateMode == PortRateMode::Transient); })
        .BoundTo(&RateModeByte).Valued(1)
        .LabelledBy(&StandaloneLabel<2>),
    R::Label(5, 0, 10, "   Mode"),
    R::Radio(5, 10, 12, "  Fifo   ", ".M.F", +[] { return Standalone(!S().stack); }).BoundTo(&StackByte).Valued(0),
    R::Radio(5, 22, 12, "  Stack  ", ".M.S", +[] { return Standalone(S().stack != 0); }).BoundTo(&StackByte).Valued(1),
    R::Check(5, 34, 12, " 100MHZ  ", ".M.100MHZ", +[] { return Standalone(S().mhz100 != 0); }),
    R::Check(5, 46, 12, "  LATCH  ", ".M.LATCH", +[] { return Standalone(S().latch != 0); }),
    R::Label(6, 0, 10, " Enable"),
    R::Radio(6, 10, 12, " ALways  ", ".E AL", +[] { return Standalone(S().enable == PortEnable::Always); })
        .BoundTo(&EnableByte).Valued(0)
        .LabelledBy(&StandaloneLabel<3>),
    R::Radio(6, 22, 12, " Running ", ".E R", +[] { return Standalone(S().enable == PortEnable::Running); })
        .BoundTo(&EnableByte).Valued(1)
        .LabelledBy(&StandaloneLabel<4>),
    R::Label(7, 0, 10, " SELect"),
    R::Field(7, 10, 40, 200, ".SEL ", +[] { return Names(C().selectedText); }, +[] { return Standalone(false); }),
    R::Text(7, 51, 10, 12, +[] { return "mux: " + std::to_string(C().muxGroups); }),
    R::Text(8, 10, 50, 2000, +[] { return C().selectChoices; }),
    R::Field(9, 10, 12, 40, ".SEL ", +[] { return std::string(); }).Picking(&SelectAdding),
    R::Label(9, 23, 6, "  ->  "),
    R::Field(9, 30, 12, 40, ".SEL ", +[] { return std::string(); }).Picking(&SelectRemoving),
    R::Label(9, 43, 6, "  <-  "),
    R::Button(9, 50, 10, "<- all", ".SEL"),
    R::Label(10, 0, 10, " CSELect"),
    R::Field(10, 10, 20, 40, ".CSEL ", +[] { return C().controlName; }).Picking(&ControlChoice),
    R::Button(11, 10, 12, "advanced", ".TV").Issuing(+[] { return std::string(g_longForm ? "P.STATE" : "P.TV"); }),
    // The long form.
    R::Label(12, 0, 10, "TPreDelay").In(2),
    R::Field(12, 10, 12, 24, ".TPD ", +[] { return TRACE_TriggerDelayText(S().preDelay, DelayTimeForm::Trimmed); }).In(2),
    R::Label(12, 24, 8, "TCount").In(2),
    R::Field(12, 32, 12, 12, ".TC ", +[] { return Decimal(S().triggerCount); }).In(2),
    R::Text(12, 45, 12, 12, +[] { return Decimal(PORT_LastStatus().triggerCount); }).In(2),
    R::Label(13, 0, 10, "   TWidth").In(2),
    R::Field(13, 10, 12, 24, ".TW ", +[] { return Time(S().triggerWidth); }).In(2),
    R::Label(13, 24, 8, "TDelay").In(2),
    R::Field(13, 32, 12, 24, ".TD ", +[] { return TRACE_TriggerDelayText(S().delay, DelayTimeForm::Trimmed); }).In(2),
    R::Text(13, 45, 12, 24, +[] { return Time(PORT_LastStatus().delayTime); }).In(2),
    R::Label(14, 0, 10, "     TOut").In(2),
    R::Check(14, 10, 12, " Trigger ", ".TO T", &Drives<PortTriggerOut::Trigger>).In(2),
    R::Check(14, 22, 9, " BusA ", ".TO BA", &Drives<PortTriggerOut::BusA>).In(2),
    R::Check(14, 31, 9, " BusB ", ".TO BB", &Drives<PortTriggerOut::BusB>).In(2),
    R::Check(14, 40, 9, " BusC ", ".TO BC", &Drives<PortTriggerOut::BusC>).In(2),
    R::Check(14, 49, 9, " BusD ", ".TO BD", &Drives<PortTriggerOut::BusD>).In(2),
    R::Label(15, 0, 10, "  TSelect").In(2),
    R::Check(15, 10, 10, " TSYNC ", ".TS TSYNC", &Selects<PortTriggerSource::Tsync>).In(2),
    R::Label(15, 20, 4, "and").In(2),
    R::Check(15, 24, 10, " ASYNC ", ".TS ASYNC", &Selects<PortTriggerSource::Async>).In(2),
    R::Label(15, 34, 3, "or").In(2),
    R::Check(15, 37, 9, " BusA ", ".TS BA", &Selects<PortTriggerSource::BusA>).In(2),
    R::Check(15, 46, 9, " BusB ", ".TS BB", &Selects<PortTriggerSource::BusB>).In(2),
    R::Check(15, 55, 9, " BusC ", ".TS BC", &Selects<PortTriggerSource::BusC>).In(2),
    R::Check(15, 64, 9, " BusD ", ".TS BD", &Selects<PortTriggerSource::BusD>).In(2),
    R::Check(16, 37, 12, " Trigger ", ".TS T", &Selects<PortTriggerSource::Trigger>).In(2),
    R::Check(16, 49, 12, "  Break  ", ".TS B", &Selects<PortTriggerSource::Break>).In(2),
    R::Label(17, 0, 10, "    TSYNC").In(2),
    R::Text(17, 10, 50, 400, +[] { return C().syncText; }).In(2),
    R::Label(18, 10, 16, "[:STATICLOW]->").In(2),
    R::Field(18, 26, 12, 40, ".TSYNC.SEL ", +[] { return std::string(); }).Picking(&SyncAdding<0>).In(2),
    R::Label(18, 40, 16, "[:STATICHIGH]->").In(2),
    R::Field(18, 56, 12, 40, ".TSYNC.SEL ", +[] { return std::string(); }).Picking(&SyncAdding<1>).In(2),
    R::Label(19, 10, 16, "[:FALLINGEDGE]->").In(2),
    R::Field(19, 26, 12, 40, ".TSYNC.SEL ", +[] { return std::string(); }).Picking(&SyncAdding<2>).In(2),
    R::Label(19, 40, 16, "[:RISINGEDGE]->").In(2),
    R::Field(19, 56, 12, 40, ".TSYNC.SEL ", +[] { return std::string(); }).Picking(&SyncAdding<3>).In(2),
    R::Label(20, 10, 16, "   <-   ").In(2),
    R::Field(20, 26, 12, 40, ".TSYNC.SEL ", +[] { return std::string(); }).Picking(&SyncRemoving).In(2),
    R::Button(20, 40, 10, "<- all", "PORT.TSYNC.SEL").In(2),
    R::Button(21, 10, 11, " SIMPLE  ", "PORT.TSYNC.SIMPLE").In(2),
    R::Button(21, 22, 11, " ASYNC   ", "PORT.ASYNC").In(2),
    R::Button(21, 34, 11, " TrBus   ", "TrBus").In(2),
    R::Label(22, 0, 10, " activity").In(2),
    R::Text(22, 10, 10, 12, &ActivityRow<0>).In(2),
    R::Text(23, 10, 10, 12, &ActivityRow<1>).In(2),
    R::Text(24, 10, 10, 12, &ActivityRow<2>).In(2),
    R::Text(25, 10, 10, 12, &ActivityRow<3>).In(2),
    R::Text(26, 10, 10, 12, &ActivityRow<4>).In(2),
    R::Text(27, 10, 10, 12, &ActivityRow<5>).In(2),
    R::Text(28, 10, 10, 12, &ActivityRow<6>).In(2),
    R::Text(29, 10, 10, 12, &ActivityRow<7>).In(2),
};

// The groups function reads g_longForm when called: mask 1 selects the basic rows, mask 3 adds
// those marked In(2). The state is passed without the loaded-file flag, as in Refresh.
const StateForm kForm = {
    .prefix = "P",
    .rows = kRows,
    .state = +[] { return S().state & 0x0F; },
    .autoArm = +[] { return int{S().autoArm}; },
    .selfArm = +[] { return int{S().selfArm != 0}; },
    .refresh = &Refresh,
    .groups = +[] { return g_longForm ? 3u : 1u; },
    .title = "Port",
};

// ---- The async window ---------------------------------------------------------------------------------

// A click on the button of a bit's present value makes the bit don't-care;
// the other button sets the bit to its value.
template <bool Clock, int Bit, int Value>
std::string BitCommand() {
  // Works on a copy, so the settings change only when the resulting command runs. If only bit 3
  // matters and is 1 (value 0x08, mask 0xF7), a click on its "1" button makes the mask 0xFF, while
  // a click on "0" keeps the mask and makes the value 0x00.
  PortAsyncPattern p = Clock ? S().asyncClock : S().asyncData;
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << Bit);
  const bool care = !(p.mask & bit);
  if (care && ((p.value & bit) != 0) == (Value != 0)) {
    p.mask |= bit;
  } else {
    // Clearing the mask bit comes with setting the value, because a bit that was don't-care has to
    // start counting as soon as a value is chosen for it.
    p.mask &= static_cast<std::uint8_t>(~bit);
    p.value = static_cast<std::uint8_t>(Value ? (p.value | bit) : (p.value & ~bit));
  }
  char pattern[48] = {};
  FMT_BinMaskedPrefixed(pattern, p.value, p.mask);
  return std::string(Clock ? "P.ASYNC.C " : "P.ASYNC.D ") + pattern;
}
// A don't-care bit lights neither of its two buttons, and a bit that counts lights exactly one.
template <bool Clock, int Bit, int Value>
int BitShows() {
  const PortAsyncPattern& p = Clock ? S().asyncClock : S().asyncData;
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << Bit);
  return !(p.mask & bit) && ((p.value & bit) != 0) == (Value != 0) ? 1 : 0;
}

// The 16 buttons of a pattern: bit 7 first, the "0" buttons in one row and
// the "1" buttons below them.
template <bool Clock, std::size_t... K>
constexpr std::array<StateRow, 16> BitRows(std::index_sequence<K...>) {
  // K runs from left to right while the bit number falls: K = 0 is bit 7 at column 10, K = 7 is
  // bit 0 at column 59. The last button ends before column 68, where the polarity radios stand.
  // The two pack expansions give eight "0" buttons followed by eight "1" buttons. The command is
  // null because Issuing supplies the text.
  constexpr int kColumn = 10;
  return {R::Button(0, kColumn + 7 * static_cast<int>(K), 7, "  0  ", nullptr)
              .Issuing(&BitCommand<Clock, 7 - static_cast<int>(K), 0>)
              .With(&StateRow::shows, &BitShows<Clock, 7 - static_cast<int>(K), 0>)...,
          R::Button(1, kColumn + 7 * static_cast<int>(K), 7, "  1  ", nullptr)
              .Issuing(&BitCommand<Clock, 7 - static_cast<int>(K), 1>)
              .With(&StateRow::shows, &BitShows<Clock, 7 - static_cast<int>(K), 1>)...};
}
// The row numbers 0 and 1 inside these arrays count from the row given to R::Rows, which is 3 for
// the clock and 5 for the data pattern.
constexpr auto kClockBits = BitRows<true>(std::make_index_sequence<8>{});
constexpr auto kDataBits = BitRows<false>(std::make_index_sequence<8>{});

// Each mode has its own instance, so exactly one of the eight radios is shown as chosen for a
// valid mode.
template <PortAsyncMode Mode>
int ModeShows() {
  return S().asyncMode == Mode ? 1 : 0;
}

// The Valued numbers have to equal the enumerators of PortAsyncMode, since the radios are bound to
// that byte. The polarity radios likewise use 0 for "+" and 1 for "-".
const StateRow kAsyncRows[] = {
    R::Label(0, 0, 10, "    mode"),
    R::Radio(0, 10, 12, "  DATA   ", ".ASYNC.M DATA", &ModeShows<PortAsyncMode::Data>)
        .BoundTo(&AsyncModeByte).Valued(0),
    R::Radio(0, 22, 12, "  CLOCK  ", ".ASYNC.M CLOCK", &ModeShows<PortAsyncMode::Clock>)
        .BoundTo(&AsyncModeByte).Valued(1),
    R::Radio(0, 34, 12, "  SYNC   ", ".ASYNC.M SYNC", &ModeShows<PortAsyncMode::Sync>)
        .BoundTo(&AsyncModeByte).Valued(2),
    R::Radio(0, 46, 12, " LONGER  ", ".ASYNC.M LONGER", &ModeShows<PortAsyncMode::Longer>)
        .BoundTo(&AsyncModeByte).Valued(3),
    R::Radio(1, 10, 12, " SHORTER ", ".ASYNC.M SHORTER", &ModeShows<PortAsyncMode::Shorter>)
        .BoundTo(&AsyncModeByte).Valued(4),
    R::Radio(1, 22, 12, " GLITCH+ ", ".ASYNC.M GLITCH+", &ModeShows<PortAsyncMode::GlitchPlus>)
        .BoundTo(&AsyncModeByte).Valued(5),
    R::Radio(1, 34, 12, " GLITCH- ", ".ASYNC.M GLITCH-", &ModeShows<PortAsyncMode::GlitchMinus>)
        .BoundTo(&AsyncModeByte).Valued(6),
    R::Radio(1, 46, 12, " GLITCH  ", ".ASYNC.M GLITCH", &ModeShows<PortAsyncMode::Glitch>)
        .BoundTo(&AsyncModeByte).Valued(7),
    R::Label(2, 0, 10, "    time"),
    R::Field(2, 10, 14, 24, ".ASYNC.T ", +[] { return Time(S().asyncTime); }),
    R::Label(3, 0, 10, "   clock"),
    R::Rows(3, kClockBits),
    R::Radio(3, 68, 7, "  +  ", ".ASYNC.CPOL +", +[] { return int{S().asyncClock.polarity == 0}; })
        .BoundTo(&ClockPolarityByte).Valued(0),
    R::Radio(4, 68, 7, "  -  ", ".ASYNC.CPOL -", +[] { return int{S().asyncClock.polarity != 0}; })
        .BoundTo(&ClockPolarityByte).Valued(1),
    R::Label(5, 0, 10, "    data"),
    R::Rows(5, kDataBits),
    R::Radio(5, 68, 7, "  +  ", ".ASYNC.DPOL +", +[] { return int{S().asyncData.polarity == 0}; })
        .BoundTo(&DataPolarityByte).Valued(0),
    R::Radio(6, 68, 7, "  -  ", ".ASYNC.DPOL -", +[] { return int{S().asyncData.polarity != 0}; })
        .BoundTo(&DataPolarityByte).Valued(1),
};

const StateForm kAsyncForm = {
    .prefix = "P",
    .rows = kAsyncRows,
    .refresh = +[] {
      // No results are requested through the two pointers; the call is made for the status reading
      // itself, and only when a port analyzer exists.
      if (PORT_Exists()) PORT_ReadStatus(nullptr, nullptr);
    },
    .title = "Port ASYNC",
};

// A trigger option in use opens the long form.
bool TriggerOptionsUsed() {
  const PortSetup& s = S();
  // TSYNC's own flag is not a sign of use, as it is on by default; a non-empty sync list is. The
  // loop covers the first four sources, BusA to BusD, so Trigger and Break alone do not open the
  // long form.
  if (!s.sync.empty() || s.select(PortTriggerSource::Async)) return true;
  for (int b = 0; b < 4; ++b)
    if (s.triggerSelect[static_cast<std::size_t>(b)]) return true;
  return false;
}

}  // namespace

int PORT_OpenStateWindow(bool longForm) {
  // Set before the form is opened, because its groups function reads the flag. A caller that asks
  // for the short form still gets the long one when trigger options are in use, so that active
  // settings are not hidden.
  g_longForm = longForm || TriggerOptionsUsed();
  return TRACE_OpenStateForm(kForm);
}

int PORT_OpenAsyncWindow() { return TRACE_OpenStateForm(kAsyncForm); }
