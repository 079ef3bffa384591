// The Jaxtel probe's state window, declared as a form: the trigger channel,
// the buffer, the commands and states, the mode, and (folded away unless a
// TSYNC pattern or the trigger bus is in use) the trigger sections with the
// TSYNC pattern lists.
#include <algorithm>
#include <string>
#include <vector>

#include "core/host/fmt.h"
#include "trace/methods/triggerdelay.h"
#include "trace/display/names.h"
#include "trace/items/channels.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/methods/methodwin.h"

namespace {

// Every callback below goes through this reference when it is called, so a redraw shows the setup
// as it is then and no copy has to be kept in step.
JaxtelSetup& S() { return ANAPROBE_Setup(); }

// The element groups: the simple part, the trigger sections, the fold
// button in its two forms.
constexpr std::uint16_t kSimple = 1;
// The groups are single bits because the form's groups callback ORs them into one mask and a row
// carries its own bit through In(). A new group needs an unused power of two, or its rows would
// appear together with another group's.
constexpr std::uint16_t kTrigger = 2;
constexpr std::uint16_t kFolded = 4;
constexpr std::uint16_t kUnfolded = 8;
// The display button: the timing display, or with the analog part the drawing.
constexpr std::uint16_t kTiming = 16;
constexpr std::uint16_t kDraw = 32;

// The fold state lives outside the setup. The two fold buttons and the window command write it,
// the groups callback reads it, and ANAPROBE_StateAdvanced hands out a reference to it.
bool g_advanced = false;

bool Absent() { return !S().present; }
// The loaded bit shares the state value, so it is masked off here. Without that, comparing with
// kJxDisable and its siblings would miss whenever the bit is set.
std::uint8_t State() { return static_cast<std::uint8_t>(S().state & ~kJxLoaded); }

std::string Time(std::int64_t t) {
  char buffer[40] = {};
  FMT_TimeTrim(buffer, t);
  return buffer;
}

// Setup entries hold channel numbers offset by kJxChannelBase, while the lookup wants the bit
// counted from zero. The buffer starts zeroed, so if the lookup writes nothing the result is an
// empty string, which AvailableText tests for.
std::string NameOf(std::int32_t channel) {
  char name[64] = {};
  NAME_FindByBit(channel - kJxChannelBase, name);
  return name;
}

// First and last record are both inclusive, hence the + 1: records 0 to 9 give 10. A last record
// just before the first gives 0, and anything lower is clamped to 0. Widening before the
// subtraction keeps it from overflowing 32 bits.
std::int64_t Used() {
  const std::int64_t n = std::int64_t{ANAPROBE_LastRecord()} - ANAPROBE_FirstRecord() + 1;
  return std::max<std::int64_t>(n, 0);
}

// The TSYNC list: entries of a name and a level, separated by commas.
constexpr const char* kLevels[] = {"LOW", "HIGH", "FALLING", "RISING"};
// A pattern of A at level 0 and B at level 3 reads "A LOW,B RISING". The level is the index into
// kLevels, so the order of that table must match the numbers given to PatternAdding in the rows;
// the mask with 3 keeps a stored level inside the four entries.
std::string PatternText() {
  std::string text;
  for (const JaxtelSync& e : S().tsync) {
    if (!text.empty()) text += ',';
    text += NameOf(e.channel) + " " + kLevels[e.level & 3];
  }
  return text;
}

// Every channel name that is not in the pattern.
std::string AvailableText() {
  std::string text;
  for (int bit = 0; bit < kJxChannels; ++bit) {
    const std::int32_t channel = kJxChannelBase + bit;
    if (std::any_of(S().tsync.begin(), S().tsync.end(), [channel](const JaxtelSync& e) { return e.channel == channel; }))
      continue;
    const std::string name = NameOf(channel);
    // A channel without a name is left out, since the pattern commands address channels by name
    // and an empty item could not be picked.
    if (name.empty()) continue;
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

// The names of a choice: its comma-separated items, each the first word.
std::vector<std::string> ChosenNames(const std::string& choice) {
  // Given "A LOW, B RISING" this returns A and B, so both the available list and the pattern list,
  // with its level words, can be fed in. Blank items, as in "A,,B", add nothing.
  std::vector<std::string> names;
  std::size_t at = 0;
  // The last item has no comma, so its end is clamped to the size and the step past it ends the
  // loop. An empty choice runs once, finds only blank text and returns no names.
  while (at <= choice.size()) {
    const std::size_t end = std::min(choice.find(',', at), choice.size());
    const std::string item = choice.substr(at, end - at);
    const std::size_t start = item.find_first_not_of(' ');
    if (start != std::string::npos) names.push_back(item.substr(start, item.find(' ', start) - start));
    at = end + 1;
  }
  return names;
}

bool SameName(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal walks the second string as far as the first
  // one reaches, which would run past the end of a shorter b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper(x) == std::toupper(y); });
}

// The whole new pattern as a TSYNC.SEL command: the chosen names get the
// level (pattern entries change theirs, available names are added), or
// with level -1 leave the pattern.
std::string PatternCommand(const std::string& choice, int level) {
  // The edit is done on a copy and the setup stays untouched; only the returned command describes
  // the new pattern. With A LOW in the pattern, choosing "a,B" at level 3 gives "JX.TSYNC.SEL A
  // RISING B RISING": A keeps its place and spelling, B is appended. A name chosen twice is found
  // the second time and not added again.
  std::vector<std::pair<std::string, int>> entries;
  for (const JaxtelSync& e : S().tsync) entries.emplace_back(NameOf(e.channel), e.level & 3);
  for (const std::string& name : ChosenNames(choice)) {
    auto same = [&name](const auto& e) { return SameName(e.first, name); };
    auto found = std::find_if(entries.begin(), entries.end(), same);
    if (level < 0) {
      // Removing a name that is not in the pattern changes nothing.
      if (found != entries.end()) entries.erase(found);
    } else if (found != entries.end()) {
      found->second = level;
    } else {
      entries.emplace_back(name, level);
    }
  }
  // When no entries remain the command stays bare, the same text the "<- all" button issues. A
  // level passed in is used as a table index without masking, so callers must give a negative
  // value or 0 to 3.
  std::string command = "JX.TSYNC.SEL";
  for (const auto& e : entries) command += " " + e.first + " " + kLevels[e.second];
  return command;
}
// The level is a template argument because Picking takes a function whose only parameter is the
// choice, leaving no room to pass the level at run time.
template <int Level>
std::string PatternAdding(const std::string& choice) {
  return PatternCommand(choice, Level);
}
std::string PatternRemoving(const std::string& choice) { return PatternCommand(choice, -1); }

// Only one trigger channel can be set, so the first name counts and further ones are dropped. An
// empty choice yields the command with no name after it.
std::string TriggerChoice(const std::string& choice) {
  const std::vector<std::string> names = ChosenNames(choice);
  return "JX.CSEL " + (names.empty() ? std::string() : names.front());
}

// The lane is a template argument so that each instance is a plain function without parameters, as
// the Text rows take. The text is built from the lane's full length, not up to a terminator.
template <std::size_t Lane>
std::string ActivityLane() {
  const JaxtelActivityLane& lane = ANAPROBE_ActivityLanes()[Lane];
  return std::string(lane.begin(), lane.end());
}

int Greyed() { return Absent() ? 2 : 0; }
int Flag(std::uint8_t on) { return on ? 1 : 0; }

using R = StateRow;

// Shared by the TDelay and TPreDelay rows, so a change here alters both lists.
constexpr const char* kDelayChoices = "DEFAULT,0%,10%,50%,90%,100%";

// The leading numbers of an entry are its row, column and width. Timing and Draw, like the two
// fold buttons, occupy the same cell on purpose: their groups are never enabled together. The
// unary plus turns each lambda into a plain function pointer, so they must stay without captures.
const StateRow kRows[] = {
    R::Label(0, 0, 10, " CSELect"),
    R::Field(0, 10, 16, 40, "JX.CSEL ", +[] { return S().triggerChannel < 0 ? std::string() : NameOf(S().triggerChannel); })
        .Picking(&TriggerChoice),
    R::Button(0, 28, 9, "[:COMPOUND]Count", "Count"),
    R::Button(0, 38, 9, "[:AVIEW]Get", "JX.GET"),
    R::Button(0, 48, 9, "[:POD]POD", "POD"),
    R::Button(0, 58, 9, "[:NAME]NAME", "NAME"),
    R::Label(1, 0, 10, "   Size"),
    R::Bar(1, 10, 10, +[] { return Absent() || State() == kJxDisable ? 0 : TRACE_MethodFillBar(Used(), S().size); }),
    R::Text(1, 21, 12, 12, +[] { return TRACE_StateDecimal(Used()); }),
    R::Field(1, 34, 14, 12, "JX.SIZE ", +[] { return TRACE_StateDecimal(S().size); }),
    R::Label(1, 49, 8, "   used"),
    R::Label(2, 0, 10, " commands"),
    R::Button(2, 10, 11, "  RESet  ", "JX.RES"),
    R::Button(2, 22, 10, "[:init]Init  ", "JX.I"),
    R::Button(2, 33, 12, "[:snapshot]SnapShot ", "JX.SS"),
    R::Button(2, 46, 8, "[:ALIST]List", "JX.L"),
    R::Button(2, 55, 10, "[:ATIMING]Timing", "JX.T").In(kTiming),
    R::Button(2, 55, 10, "[:ADRAW]Draw", "JX.DRAW").In(kDraw),
    R::FlagCheck(3, 10, 12, " AutoArm ", "JX.AA", StateFlag::AutoArm),
    R::FlagCheck(3, 22, 12, "AutoInit ", "JX.AI", StateFlag::AutoInit),
    R::FlagCheck(3, 34, 12, " SelfArm ", "JX.SA", StateFlag::SelfArm),
    R::Label(4, 0, 10, "   state"),
    R::StateRadio(4, 10, 12, " DISable ", "JX.DIS", kJxDisable),
    R::StateRadio(4, 22, 12, "   OFF   ", "JX.OFF", kJxOff),
    R::StateRadio(4, 34, 12, "   Arm   ", "JX.A", kJxArm),
    R::StateRadio(4, 46, 12, " TRIGGER ", "JX.TRIGGER", kJxTrigger),
    R::StateRadio(4, 58, 12, "  Break  ", "JX.B", kJxBreak),
    R::Label(5, 0, 10, "   Mode"),
    R::Radio(5, 10, 12, "  Fifo   ", "JX.M.F", +[] { return Flag(S().mode == 0); }),
    R::Radio(5, 22, 12, "  Stack  ", "JX.M.S", +[] { return Flag(S().mode != 0); }),
    R::Button(6, 10, 14, "[:advdown]advanced", nullptr)
        .Issuing(+[] {
          // The button issues no command of its own; it flips the flag and returns an empty
          // string. The sections change when the groups callback is next evaluated.
          g_advanced = true;
          return std::string();
        })
        .In(kFolded),
    R::Button(6, 10, 14, "[:advup]advanced", nullptr)
        .Issuing(+[] {
          g_advanced = false;
          return std::string();
        })
        .In(kUnfolded),
    // The trigger sections.
    R::Label(7, 0, 50, "\tavailable     TSYNC  selected").In(kTrigger),
    R::Text(8, 10, 30, 400, &AvailableText).In(kTrigger),
    R::Text(8, 42, 30, 400, &PatternText).In(kTrigger),
    R::Label(9, 10, 16, "[:STATICLOW]->").In(kTrigger),
    R::Field(9, 26, 12, 200, "JX.TSYNC.SEL ", +[] { return std::string(); }).Picking(&PatternAdding<0>).In(kTrigger),
    R::Label(9, 40, 16, "[:STATICHIGH]->").In(kTrigger),
    R::Field(9, 56, 12, 200, "JX.TSYNC.SEL ", +[] { return std::string(); }).Picking(&PatternAdding<1>).In(kTrigger),
    R::Label(10, 10, 16, "[:FALLINGEDGE]->").In(kTrigger),
    R::Field(10, 26, 12, 200, "JX.TSYNC.SEL ", +[] { return std::string(); }).Picking(&PatternAdding<2>).In(kTrigger),
    R::Label(10, 40, 16, "[:RISINGEDGE]-> ").In(kTrigger),
    R::Field(10, 56, 12, 200, "JX.TSYNC.SEL ", +[] { return std::string(); }).Picking(&PatternAdding<3>).In(kTrigger),
    R::Label(11, 10, 16, "   <-   ").In(kTrigger),
    R::Field(11, 26, 12, 200, "JX.TSYNC.SEL ", +[] { return std::string(); }).Picking(&PatternRemoving).In(kTrigger),
    R::Button(11, 40, 10, "<- all", "JX.TSYNC.SEL").In(kTrigger),
    R::Label(12, 0, 10, "   TOut").In(kTrigger),
    R::Check(12, 10, 12, "  BusA   ", "JX.TO BA", +[] { return Flag(S().toutBusA); }).In(kTrigger),
    R::Label(13, 0, 10, "  TWidth").In(kTrigger),
    R::Field(13, 10, 14, 24, "JX.TW ", +[] { return Time(S().width); }).In(kTrigger),
    R::Label(14, 0, 10, "  TCount").In(kTrigger),
    R::Text(14, 10, 12, 12, +[] { return TRACE_StateDecimal(ANAPROBE_RemainingCount()); })
        .With(&StateRow::shows, &Greyed)
        .In(kTrigger),
    R::Field(14, 23, 14, 12, "JX.TC ", +[] { return TRACE_StateDecimal(S().count); }).In(kTrigger),
    R::Label(15, 0, 10, "  TDelay").In(kTrigger),
    R::Text(15, 10, 12, 24, +[] { return TRACE_TriggerDelayText(ANAPROBE_RemainingDelay(), DelayTimeForm::Trimmed); }).In(kTrigger),
    R::PullDown(15, 23, 14, kDelayChoices, "JX.TD ", +[] { return TRACE_TriggerDelayText(S().delay, DelayTimeForm::Trimmed); }).In(kTrigger),
    R::Label(16, 0, 10, " TPreDelay").In(kTrigger),
    R::Text(16, 10, 12, 24, +[] { return TRACE_TriggerDelayText(ANAPROBE_RemainingPreDelay(), DelayTimeForm::Trimmed); }).In(kTrigger),
    R::PullDown(16, 23, 14, kDelayChoices, "JX.TPD ", +[] { return TRACE_TriggerDelayText(S().preDelay, DelayTimeForm::Trimmed); }).In(kTrigger),
    R::Label(17, 0, 10, "  TSelect").In(kTrigger),
    R::Text(17, 10, 40, 400, &PatternText).In(kTrigger),
    R::Check(18, 10, 12, "  TSYNC  ", "JX.TS TSYNC", +[] { return Flag(S().tselectTsync); }).In(kTrigger),
    R::Text(18, 23, 10, 12, &ActivityLane<0>).In(kTrigger),
    R::Check(19, 10, 12, "  BusA   ", "JX.TS BA", +[] { return Flag(S().tselectBusA); }).In(kTrigger),
    R::Text(19, 23, 10, 12, &ActivityLane<1>).In(kTrigger),
    R::Button(20, 10, 10, "SIMPLE", "JX.TSYNC.SIMPLE").In(kTrigger),
    R::Button(20, 21, 10, "TrBus ", "TrBus").In(kTrigger),
};

// TRACE_ArmedForm gets the setup accessor as a template argument, while the callbacks here supply
// the state number, the refresh work and the visible groups. The state goes through State(), so it
// matches the constants in the StateRadio rows.
const StateForm kForm = TRACE_ArmedForm<&ANAPROBE_Setup>({
    .prefix = "JX",
    .rows = kRows,
    .state = +[] { return int{State()}; },
    // Before each redraw: the channel lists, the state and the activity.
    .refresh = +[] {
      NAME_RefreshChannelLists();
      TraceSource& s = ANAPROBE_Source();
      // An absent probe is not asked for its state, but the channel lists and the activity are
      // still refreshed.
      if (S().present) ANAPROBE_GetState(&s, nullptr);
      ANAPROBE_UpdateActivity();
    },
    .groups = +[] {
      // Exactly one display bit is chosen and exactly one fold bit joins it. Folded with the
      // analog part off gives 1 + 4 + 16 = 21; unfolded gives 1 + 2 + 8 + 16 = 27.
      const std::uint32_t display = S().analogOn ? kDraw : kTiming;
      return display | (g_advanced ? std::uint32_t{kSimple | kTrigger | kUnfolded} : std::uint32_t{kSimple | kFolded});
    },
    .title = "Jaxtel",
    .help = "emu:jx.",
});

}  // namespace

// A call with viaTrace set keeps the current fold. Any other call recomputes it from the setup,
// overriding what the fold buttons last chose, and does so before the form is handed over so that
// the groups callback already sees the new value.
int ANAPROBE_StateWindow(bool viaTrace, std::uintptr_t value) {
  // The trigger sections open unfolded when a pattern or the trigger bus is used.
  if (!viaTrace) g_advanced = !S().tsync.empty() || S().tselectBusA != 0;
  return TRACE_MethodStateCommand(kForm, viaTrace, value);
}

// Callers get the flag itself, so assigning through the reference folds or unfolds the sections
// just as the buttons do.
bool& ANAPROBE_StateAdvanced() { return g_advanced; }
// Lets a caller outside this namespace build the same command as the window's fields, with a
// negative level to remove names. It only returns the text; running it is left to the caller.
std::string ANAPROBE_TsyncDialogCommand(const std::string& choice, int level) { return PatternCommand(choice, level); }
