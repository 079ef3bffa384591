// The analyzer state window: state, fill bar and record count, depth, mode,
// commands, thresholds, clock, access class, trigger delay and trigger
// program, bound to the current trace object.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"
#include "trace/trigger.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

AnalyzerTraceState& A() { return ANA_Analyzer(); }
AnalyzerSettings& S() { return ANA_Settings(); }

// Numbers start at 1 because 0 marks the plain captions: they find no label and get no value
// callback. The numbers tie together the label table, the radio bindings and the cases of Value,
// so a new element has to be entered in each of these that concerns it.
enum Element : int {
  kElDisable = 1, kElOff, kElArm, kElTrigger, kElBreak, kElFill, kElCount, kElSize, kElUsage,
  kElFifo, kElStack, kElLeash, kElBus, kElClockTrace, kElFlow, kElPrestore, kElPostTrace, kElSlave,
  kElReset, kElInit, kElSnapshot, kElList, kElAutoArm, kElAutoInit, kElSelfArm, kElPc,
  kElThreshold, kElVcc, kElThClock, kElSharnvale, kElSharnvaleIcon, kElTermination, kElTestFocus, kElShowFocus,
  kElClock, kElAccess, kElTDelay, kElProgram, kElEdit, kElBrowse, kElReprogram, kElLevel,
  kElHtOff, kElHtTrace, kElHtPrestore, kElHtSelective, kElHtState, kElHtUsed,
};

// Joins an element's number to its caption row and the command it sends. A null command marks a
// pure indicator: trigger and break are states the analyzer reaches by itself, so Value reports no
// command for them.
struct Label {
  int number;
  CommandEntry row;
  const char* command;
};
const Label kLabels[] = {
    {kElDisable, {kCmdCommand, nullptr, nullptr, " DISable ", 0, nullptr, nullptr}, "A.DIS"},
    {kElOff, {kCmdCommand, nullptr, nullptr, "   OFF   ", 0, nullptr, nullptr}, "A.OFF"},
    {kElArm, {kCmdCommand, nullptr, nullptr, "   Arm   ", 0, nullptr, nullptr}, "A.A"},
    {kElTrigger, {kCmdCommand, nullptr, nullptr, " trigger ", 0, nullptr, nullptr}, nullptr},
    {kElBreak, {kCmdCommand, nullptr, nullptr, "  break  ", 0, nullptr, nullptr}, nullptr},
    {kElFifo, {kCmdCommand, nullptr, nullptr, "Fifo", 0, nullptr, nullptr}, "A.M.F"},
    {kElStack, {kCmdCommand, nullptr, nullptr, "Stack", 0, nullptr, nullptr}, "A.M.S"},
    {kElLeash, {kCmdCommand, nullptr, nullptr, "Leash", 0, nullptr, nullptr}, "A.M.L"},
    {kElBus, {kCmdCommand, nullptr, nullptr, "BusTrace", 0, nullptr, nullptr}, "A.M.BT"},
    {kElClockTrace, {kCmdCommand, nullptr, nullptr, "ClockTrace", 0, nullptr, nullptr}, "A.M.CT"},
    {kElFlow, {kCmdCommand, nullptr, nullptr, "FlowTrace", 0, nullptr, nullptr}, "A.M.FT"},
    {kElPrestore, {kCmdCommand, nullptr, nullptr, "Prestore", 0, nullptr, nullptr}, "A.M.P"},
    {kElPostTrace, {kCmdCommand, nullptr, nullptr, "PostTrace", 0, nullptr, nullptr}, "A.M.PT"},
    {kElSlave, {kCmdCommand, nullptr, nullptr, "SLAVE", 0, nullptr, nullptr}, "A.M.SLAVE"},
    {kElReset, {kCmdCommand, nullptr, nullptr, "  RESet  ", 0, nullptr, nullptr}, "A.RES"},
    {kElInit, {kCmdCommand, nullptr, nullptr, "[:init]Init   ", 0, nullptr, nullptr}, "A.I"},
    {kElSnapshot, {kCmdCommand, nullptr, nullptr, "[:snapshot]SnapShot ", 0, nullptr, nullptr}, "A.SS"},
    {kElList, {kCmdCommand, nullptr, nullptr, "[:alist]List   ", 0, nullptr, nullptr}, "A.List"},
    {kElAutoArm, {kCmdCommand, nullptr, nullptr, " AutoArm ", 0, nullptr, nullptr}, "A.AA"},
    {kElAutoInit, {kCmdCommand, nullptr, nullptr, "AutoInit ", 0, nullptr, nullptr}, "A.AI"},
    {kElSelfArm, {kCmdCommand, nullptr, nullptr, " SelfArm ", 0, nullptr, nullptr}, "A.SA"},
    {kElPc, {kCmdCommand, nullptr, nullptr, "   PC    ", 0, nullptr, nullptr}, "A.PC"},
    {kElVcc, {kCmdCommand, nullptr, nullptr, "   VCC   ", 0, nullptr, nullptr}, "A.TH VCC"},
    {kElThClock, {kCmdCommand, nullptr, nullptr, "  CLOCK  ", 0, nullptr, nullptr}, "A.TH CLOCK"},
    {kElSharnvale, {kCmdCommand, nullptr, nullptr, "sharnvale", 0, nullptr, nullptr}, "A.SHARNVALE"},
    {kElSharnvaleIcon, {kCmdCommand, nullptr, nullptr, "[:sharnv]Sharnvale", 0, nullptr, nullptr}, "A.SHARNVALE"},
    {kElTermination, {kCmdCommand, nullptr, nullptr, "TERMination", 0, nullptr, nullptr}, "A.TERM"},
    {kElTestFocus, {kCmdCommand, nullptr, nullptr, "TestFocus", 0, nullptr, nullptr}, "A.TF"},
    {kElShowFocus, {kCmdCommand, nullptr, nullptr, "ShowFocus", 0, nullptr, nullptr}, "A.SF"},
    {kElEdit, {kCmdCommand, nullptr, nullptr, "[:program]edit", 0, nullptr, nullptr}, "A.P"},
    {kElBrowse, {kCmdCommand, nullptr, nullptr, "browse...", 0, nullptr, nullptr}, "A.P *"},
    {kElHtOff, {kCmdCommand, nullptr, nullptr, "OFF", 0, nullptr, nullptr}, "A.M.HT OFF"},
    {kElHtTrace, {kCmdCommand, nullptr, nullptr, "Trace", 0, nullptr, nullptr}, "A.M.HT T"},
    {kElHtPrestore, {kCmdCommand, nullptr, nullptr, "Prestore", 0, nullptr, nullptr}, "A.M.HT P"},
    {kElHtSelective, {kCmdCommand, nullptr, nullptr, "Selective", 0, nullptr, nullptr}, "A.M.HT S"},
};

// Returns a pointer into the constant table, so the caption row that Elements stores from it stays
// valid for the whole run. Null means the element has no fixed caption, as with the fields and the
// fill bar.
const Label* LabelOf(int number) {
  for (const Label& l : kLabels)
    if (l.number == number) return &l;
  return nullptr;
}

// Copies as much as fits and always terminates: with a capacity of 8, at most 7 characters are
// kept. The capacity check comes first because capacity - 1 would wrap around at 0. The result is
// the number of characters copied, without the terminator.
int PutText(ElementValueArgs& args, const std::string& text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string Dec(std::int64_t v) {
  char text[32] = {};
  FMT_SignedDecWideDot(text, v);
  return text;
}

// An unset threshold gives an empty text, which the threshold field uses to leave out the clock
// value.
std::string Volts(const SoftFloat& v) {
  if (v.cls == kFloatNaN) return "";
  char text[kFloatTextMax + 1] = {};
  const int n = MATH_FormatFloat(text, v, 10, 3);
  // A negative length would turn into a huge size, so it is raised to 0 first.
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

// True for the disabled states 4 and 5 only. State 0, which the OFF button shows, does not count
// here, so the fill bar and record count still appear in it.
bool Off() {
  const int s = ANA_StateValue();
  return s == 4 || s == 5;
}

// The object the window is bound to.
TraceObject* g_object = nullptr;
TraceObject* Bound();

// The status line: the analyzer's state and its fill bar and record count,
// nothing while it is off or a file is shown.
constexpr int kStatusBarCells = 20;
// Uses the same ANA_FillBar result as the window's own bar, so both show the same fill. A bar that
// is not shown covers states 4 and 5, for which the table below has no name.
void PaintStatus() {
  if (ANA_Analyzer().state & 0x10) return;
  const AnaFillBar bar = ANA_FillBar(Bound());
  if (!bar.shown) return;
  static const char* const kStates[] = {"OFF", "Arm", "break", "trigger"};
  const int state = ANA_StateValue();
  // Ten steps of the bar to a cell; any record fills the first cell, and a
  // memory that is not full leaves the last one empty.
  int cells = bar.bar * kStatusBarCells / 200;
  // Bar values 1 to 9 divide down to 0 cells and are lifted to 1. A bar of 100 gives 100 * 20 /
  // 200 = 10 cells, and 199 gives 19.
  if (bar.bar > 0) cells = std::max(cells, 1);
  if (bar.bar < 200) cells = std::min(cells, kStatusBarCells - 1);
  std::string text = std::string("analyzer ") + (state >= 0 && state <= 3 ? kStates[state] : "") + " [";
  text += std::string(static_cast<std::size_t>(cells), '#');
  text += std::string(static_cast<std::size_t>(kStatusBarCells - cells), ' ');
  text += "] " + Dec(bar.records);
  WIN_PutString(text.c_str());
}

// The bytes the radio buttons are bound to: state, storage mode, trace type
// and HT mode as last taken.
std::uint8_t g_shown[4] = {};

// Must run before the elements are painted, because the radio buttons compare these copies and not
// the live settings. Draw calls it on each pass, and opening the window calls it once.
void TakeShown() {
  const int state = ANA_StateValue();
  // States 4 and 5 both mean disabled, but the DISable button selects on the value 4 alone, so 5
  // is folded into it.
  g_shown[0] = static_cast<std::uint8_t>(state == 5 ? 4 : state);
  g_shown[1] = static_cast<std::uint8_t>(ANA_Analyzer().mode);
  g_shown[2] = static_cast<std::uint8_t>(ANA_Settings().traceType);
  g_shown[3] = ANA_Settings().htMode;
}

// The bound byte and selecting value of a radio button.
void Bind(ElementEntry& e) {
  struct Radio {
    int number;
    int byte;
    std::uint32_t value;
  };
  // The second column picks the byte of g_shown, the third the value that selects the button. The
  // values follow the state numbers and not the button order: trigger is 3 and break is 2,
  // although trigger stands first in the window.
  static constexpr Radio kRadios[] = {
      {kElDisable, 0, 4}, {kElOff, 0, 0},        {kElArm, 0, 1},       {kElTrigger, 0, 3},
      {kElBreak, 0, 2},   {kElFifo, 1, 0},       {kElStack, 1, 1},     {kElLeash, 1, 2},
      {kElBus, 2, 0},     {kElClockTrace, 2, 1}, {kElFlow, 2, 2},      {kElHtOff, 3, 0},
      {kElHtTrace, 3, 1}, {kElHtPrestore, 3, 2}, {kElHtSelective, 3, 3},
  };
  for (const Radio& r : kRadios)
    if (r.number == e.number) {
      // The element keeps this address, which is why g_shown is a static array that TakeShown
      // refreshes in place.
      e.state = &g_shown[r.byte];
      e.valueWord = r.value;
    }
}
// Never null: without a bound object, after a reset for instance, the window shows the analyzer's
// own source.
TraceObject* Bound() { return g_object ? g_object : &ANA_Source(); }

// Reduces any nonzero setting to 1. SelfArm can hold 2 (on and handled), and a raw 2 would be
// taken for the inactive bit that is or-ed into the same result.
int OnOffState(std::uint8_t v) { return v ? 1 : 0; }

// The single callback of all numbered elements; args.call selects what is asked. State returns
// bits (1 on, 2 inactive), Text the length written, and Command 1 when a command was put into
// args.command, otherwise 0.
int Value(const ElementEntry& e, ElementValueArgs& args) {
  const int state = ANA_StateValue();
  const AnalyzerHardware& h = ANA_Hardware();
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: {
      // Without an analyzer everything that uses this flag is inactive, except RESet and List,
      // which stay usable.
      const int inactive = (!ANA_Present() && e.number != kElReset && e.number != kElList) ? 2 : 0;
      switch (e.number) {
        case kElDisable: return (state == 4 || state == 5) | inactive;
        case kElOff: return (state == 0) | inactive;
        case kElArm: return (state == 1) | inactive;
        // Trigger and break are either lit or inactive, never merely unselected, since they cannot
        // be chosen by the user.
        case kElTrigger: return state == 3 ? 1 : 2;
        case kElBreak: return state == 2 ? 1 : 2;
        case kElFifo: return (A().mode == 0) | inactive;
        case kElStack: return (A().mode == 1) | inactive;
        case kElLeash: return (A().mode == 2) | inactive;
        case kElBus: return (S().traceType == 0) | inactive;
        case kElClockTrace: return (S().traceType == 1) | inactive;
        case kElFlow: return (S().traceType == 2) | inactive;
        case kElPrestore: return OnOffState(S().prestore) | inactive;
        case kElPostTrace: return OnOffState(S().postTrace) | inactive;
        case kElSlave: return OnOffState(S().slave) | inactive;
        case kElAutoArm: return OnOffState(S().autoArm) | inactive;
        case kElAutoInit: return OnOffState(S().autoInit) | inactive;
        case kElSelfArm: return OnOffState(S().selfArm) | inactive;
        case kElPc: return OnOffState(S().pc);
        // The on bit and the inactive bit are independent: a termination that is set but not
        // supported by the hardware gives 3.
        case kElTermination: return OnOffState(S().termination) | ((h.setupFeatures & 1) ? 0 : 2);
        // Push buttons have no on state, so only their availability is reported.
        case kElVcc: case kElThClock: return h.thresholdDac ? 0 : 2;
        case kElTestFocus: case kElShowFocus: return h.focus ? 0 : 2;
        case kElHtOff: return S().htMode == 0;
        case kElHtTrace: return (S().htMode == 1) | (h.htUnit ? 0 : 2);
        case kElHtPrestore: return (S().htMode == 2) | (h.htUnit ? 0 : 2);
        case kElHtSelective: return (S().htMode == 3) | (h.htUnit ? 0 : 2);
        default: return inactive;
      }
    }
    // Hands over the bar on its scale of 0 to 200 and the marker of the write position; state 2
    // makes the meter inactive when there is nothing to show.
    case ElementCall::Meter: {
      const AnaFillBar bar = ANA_FillBar(Bound());
      args.state = bar.shown ? 0 : 2;
      args.first = bar.marker;
      args.second = bar.bar;
      return 1;
    }
    case ElementCall::Text:
      switch (e.number) {
        case kElCount: {
          const AnaFillBar bar = ANA_FillBar(Bound());
          if (!bar.shown) return PutText(args, "");
          // A read error leaves the count visible but marks it with state 2.
          if (A().readError) args.state = 2;
          return PutText(args, Dec(bar.records));
        }
        case kElSize: return PutText(args, Dec(A().depth));
        case kElUsage: {
          const std::int64_t depth = A().depth;
          // The trigger delay as a percentage of the depth; adding half the depth rounds to the
          // nearest. A delay of 256 at depth 1000 gives (25600 + 500) / 1000 = 26. The 64-bit
          // product keeps large delays from overflowing, and a depth of 0 gives 0 instead of a
          // division by zero.
          const std::int64_t percent = depth > 0 ? (100 * std::int64_t{S().delay} + depth / 2) / depth : 0;
          return PutText(args, std::to_string(percent) + "%");
        }
        case kElClock: {
          // A core clock of 0 means that none is set, so the field stays empty.
          if (S().coreClock == 0) return PutText(args, "");
          char text[40] = {};
          // The formatter takes the 64-bit frequency as its low and high 32-bit halves.
          const int n = FMT_Frequency(text, static_cast<std::uint32_t>(S().coreClock),
                                      static_cast<std::uint32_t>(S().coreClock >> 32));
          return PutText(args, std::string(text, static_cast<std::size_t>(std::max(n, 0))));
        }
        case kElThreshold: {
          if (!h.thresholdDac) args.state = 2;
          std::string text = Volts(S().dataThreshold);
          const std::string clock = Volts(S().clockThreshold);
          // The clock threshold is added only when it is set and reads differently from the data
          // threshold, so equal inputs show a single value. The comparison is made on the
          // formatted texts, not on the numbers.
          if (!clock.empty() && clock != text) text += " " + clock;
          return PutText(args, text);
        }
        case kElAccess: {
          const std::int32_t cls = ANA_AccessClass();
          // The VM flag wins over any class. After that, class 0 shows nothing, a negative class
          // E: and a positive one C:.
          return PutText(args, S().accessVm ? "VM:" : cls == 0 ? "" : cls < 0 ? "E:" : "C:");
        }
        case kElTDelay: return PutText(args, Dec(S().delay));
        case kElProgram: return PutText(args, ANA_TriggerProgramInfo().fileName);
        case kElLevel: return PutText(args, ANA_TriggerText());
        case kElHtState: return PutText(args, S().htMode ? "on" : "off");
        case kElHtUsed: return PutText(args, "0.");
        default: return PutText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command: {
      if (!args.command) return 0;
      // The text typed into the field, or empty when none came with the call; the field cases
      // append it to their command word.
      const std::string returned = args.text ? args.text : "";
      switch (e.number) {
        case kElSize: *args.command = "A.SIZE " + returned; return 1;
        case kElThreshold: *args.command = "A.TH " + returned; return 1;
        case kElClock: *args.command = "A.CLOCK " + returned; return 1;
        case kElAccess: *args.command = "A.ACCESS " + returned; return 1;
        case kElTDelay: *args.command = "A.TD " + returned; return 1;
        case kElReprogram: *args.command = "A.RP " + returned; return 1;
        case kElLevel: *args.command = "A.LV " + returned; return 1;
        // The toggles send the opposite of the current setting: with prestore at 1 the command is
        // A.M.P OFF. The setting is not changed here, so the check mark follows only once the
        // setting itself has changed.
        case kElPrestore: *args.command = std::string("A.M.P ") + (S().prestore ? "OFF" : "ON"); return 1;
        case kElPostTrace: *args.command = std::string("A.M.PT ") + (S().postTrace ? "OFF" : "ON"); return 1;
        case kElSlave: *args.command = std::string("A.M.SLAVE ") + (S().slave ? "OFF" : "ON"); return 1;
        case kElAutoArm: *args.command = std::string("A.AA ") + (S().autoArm ? "OFF" : "ON"); return 1;
        case kElAutoInit: *args.command = std::string("A.AI ") + (S().autoInit ? "OFF" : "ON"); return 1;
        case kElSelfArm: *args.command = std::string("A.SA ") + (S().selfArm ? "OFF" : "ON"); return 1;
        case kElPc: *args.command = std::string("A.PC ") + (S().pc ? "OFF" : "ON"); return 1;
        case kElTermination: *args.command = std::string("A.TERM ") + (S().termination ? "OFF" : "ON"); return 1;
        case kElList: {
          // The list opens for the method of the bound object, so a window bound to another trace
          // object does not list the analyzer. A is the prefix only when the method has no name.
          std::string prefix = TRACE_GetMethodName(Bound());
          *args.command = (prefix.empty() ? std::string("A") : prefix) + ".List";
          return 1;
        }
        // Elements that need no argument take their command from the label table. An element
        // without a table command returns 0 and sends nothing.
        default:
          if (const Label* l = LabelOf(e.number); l && l->command) {
            *args.command = l->command;
            return 1;
          }
          return 0;
      }
    }
  }
  return 0;
}

// Each element carries one of these bits, and a row shows when its bit is in the mask from
// WindowGroups. The HT bit is used alone, never together with the others.
constexpr std::uint16_t kGroupState = 0x1, kGroupSetup = 0x2, kGroupVariant = 0x4, kGroupJoz = 0x8,
                        kGroupFeatures = 0x20, kGroupHt = 0x4000;

// Built on the first call and unchanged afterwards. Windows keep the raw pointer from data(), so
// adding entries later could move the list and leave them with a dangling pointer.
std::vector<ElementEntry>& Elements() {
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  constexpr int kCheck = 1, kRadio = 2, kButton = 3, kField = 5, kText = 11, kStatic = 0, kBar = 47;
  // Appends one element that is a single row high; its end column is column + width. The state
  // buttons start 11 columns apart with a width of 10, which leaves one free column between them.
  auto add = [](std::uint16_t group, int kind, int number, const char* text, int row, int column, int width,
                std::uint32_t word = 0) {
    ElementEntry e;
    e.enable = group;
    e.kind = static_cast<std::uint32_t>(kind);
    e.number = number;
    e.row = static_cast<std::int16_t>(row);
    e.column = static_cast<std::int16_t>(column);
    e.endColumn = static_cast<std::int16_t>(column + width);
    e.endRow = static_cast<std::int16_t>(row);
    e.text = text;
    if (const Label* l = LabelOf(number)) e.entry = &l->row;
    // Captions with number 0 get no callback, since Value could not tell them apart.
    e.value = number ? &Value : nullptr;
    e.valueWord = word;
    // Has to follow the assignment of valueWord, because Bind replaces that word with the button's
    // selecting value.
    if (kind == kRadio) Bind(e);
    list.push_back(e);
  };
  add(kGroupState, kStatic, 0, "   state", 0, 0, 10);
  add(kGroupState, kRadio, kElDisable, nullptr, 0, 10, 10);
  add(kGroupState, kRadio, kElOff, nullptr, 0, 21, 10);
  add(kGroupState, kRadio, kElArm, nullptr, 0, 32, 10);
  add(kGroupState, kRadio, kElTrigger, nullptr, 0, 43, 10);
  add(kGroupState, kRadio, kElBreak, nullptr, 0, 54, 10);
  add(kGroupState, kStatic, 0, "   used", 1, 0, 10);
  add(kGroupState, kBar, kElFill, nullptr, 1, 10, 30);
  add(kGroupState, kText, kElCount, nullptr, 1, 42, 14, 14);
  add(kGroupState, kStatic, 0, "A.SIZE", 2, 0, 10);
  add(kGroupState, kField, kElSize, nullptr, 2, 10, 14, 14);
  add(kGroupState, kText, kElUsage, nullptr, 2, 26, 6, 6);
  add(kGroupSetup, kStatic, 0, "   Mode", 3, 0, 10);
  add(kGroupSetup, kRadio, kElFifo, nullptr, 3, 10, 8);
  add(kGroupSetup, kRadio, kElStack, nullptr, 3, 19, 8);
  add(kGroupSetup, kRadio, kElLeash, nullptr, 3, 28, 8);
  add(kGroupVariant, kRadio, kElBus, nullptr, 4, 10, 11);
  add(kGroupVariant, kRadio, kElClockTrace, nullptr, 4, 22, 12);
  add(kGroupVariant, kRadio, kElFlow, nullptr, 4, 35, 11);
  add(kGroupSetup, kCheck, kElPrestore, nullptr, 5, 10, 11);
  add(kGroupSetup, kCheck, kElPostTrace, nullptr, 5, 22, 12);
  add(kGroupSetup, kCheck, kElSlave, nullptr, 5, 35, 9);
  add(kGroupState, kStatic, 0, " commands", 6, 0, 10);
  add(kGroupState, kButton, kElReset, nullptr, 6, 10, 10);
  add(kGroupState, kButton, kElInit, nullptr, 6, 21, 10);
  add(kGroupState, kButton, kElSnapshot, nullptr, 6, 32, 10);
  add(kGroupState, kButton, kElList, nullptr, 6, 43, 10);
  add(kGroupState, kCheck, kElAutoArm, nullptr, 7, 10, 10);
  add(kGroupState, kCheck, kElAutoInit, nullptr, 7, 21, 10);
  add(kGroupState, kCheck, kElSelfArm, nullptr, 7, 32, 10);
  add(kGroupState, kCheck, kElPc, nullptr, 7, 43, 10);
  add(kGroupFeatures, kStatic, 0, "  THreshold", 8, 0, 10);
  add(kGroupFeatures, kField, kElThreshold, "A.TH", 8, 10, 14, 20);
  add(kGroupFeatures, kButton, kElVcc, nullptr, 8, 25, 10);
  add(kGroupFeatures, kButton, kElThClock, nullptr, 8, 36, 10);
  add(kGroupFeatures, kButton, kElSharnvale, nullptr, 9, 10, 10);
  add(kGroupFeatures, kButton, kElSharnvaleIcon, nullptr, 9, 21, 12);
  add(kGroupFeatures, kCheck, kElTermination, nullptr, 9, 34, 13);
  add(kGroupFeatures, kButton, kElTestFocus, nullptr, 10, 10, 10);
  add(kGroupFeatures, kButton, kElShowFocus, nullptr, 10, 21, 10);
  add(kGroupSetup, kStatic, 0, "  CLOCK", 11, 0, 10);
  add(kGroupSetup, kField, kElClock, "A.CLOCK ", 11, 10, 14, 20);
  add(kGroupSetup, kStatic, 0, "  ACCESS", 12, 0, 10);
  add(kGroupSetup, kField, kElAccess, "A.ACCESS ", 12, 10, 14, 20);
  add(kGroupSetup, kStatic, 0, "  TDelay", 13, 0, 10);
  add(kGroupSetup, kField, kElTDelay, "A.TD ", 13, 10, 14, 20);
  add(kGroupJoz, kStatic, 0, "   analyzer program file", 14, 0, 26);
  add(kGroupJoz, kField, kElProgram, "A.P", 15, 0, 30, 200);
  add(kGroupJoz, kButton, kElEdit, nullptr, 15, 31, 10);
  add(kGroupJoz, kButton, kElBrowse, nullptr, 15, 42, 10);
  add(kGroupJoz, kField, kElReprogram, "A.RP ", 16, 0, 30, 200);
  add(kGroupJoz, kStatic, 0, "  level", 17, 0, 10);
  add(kGroupJoz, kField, kElLevel, "A.LV ", 17, 10, 20, 64);
  // These rows start again at row 0 because the HT group is shown in place of all the others.
  add(kGroupHt, kStatic, 0, " Mode HT", 0, 0, 10);
  add(kGroupHt, kRadio, kElHtOff, nullptr, 0, 10, 8);
  add(kGroupHt, kRadio, kElHtTrace, nullptr, 0, 19, 8);
  add(kGroupHt, kRadio, kElHtPrestore, nullptr, 0, 28, 10);
  add(kGroupHt, kRadio, kElHtSelective, nullptr, 0, 39, 11);
  add(kGroupHt, kStatic, 0, "   state", 1, 0, 10);
  add(kGroupHt, kText, kElHtState, nullptr, 1, 10, 10, 10);
  add(kGroupHt, kStatic, 0, "   used", 2, 0, 10);
  add(kGroupHt, kText, kElHtUsed, nullptr, 2, 10, 14, 14);
  // An empty entry ends the list: the window receives only a pointer to the first element and no
  // count.
  list.push_back(ElementEntry{});
  return list;
}

// Chooses the rows for the bound object and the hardware at hand. Draw asks again on each pass, so
// the window follows a change of either.
std::uint32_t WindowGroups() {
  // The slot pointer is tested before it is read; a window bound to the HT object shows only the
  // HT rows.
  if (g_object && TRACE_HtSlot && *TRACE_HtSlot == g_object) return kGroupHt;
  const std::uint32_t groups = ANA_StateGroups();
  // Set-up rows: every analyzer; the variant rows (trace types): groups 7.
  std::uint32_t mask = kGroupState | kGroupSetup;
  // The low five bits must equal 7 or 11 exactly, while higher bits do not matter. Groups of 0x27
  // pass as 7 and also carry 0x20, so the mask becomes 0x27: state, set-up, variant and feature
  // rows.
  if ((groups & 0x1f) == 7 || (groups & 0x1f) == 11) mask |= kGroupVariant;
  if (ANA_Hardware().joz) mask |= kGroupJoz;
  if (groups & 0x20) mask |= kGroupFeatures;
  return mask;
}

// The order matters: the object's state and the hardware status are brought up to date first, then
// TakeShown copies them for the radio buttons, and only then is the content refreshed. Copying
// earlier would show the state of the previous pass.
int Draw(WindowRecord& window) {
  TraceObject* o = Bound();
  if (o->stateFn) o->stateFn(o, nullptr);
  if ((ANA_Hardware().features & 0x40) || (ANA_Hardware().wideBlock && ANA_Hardware().joz)) ANA_ReadStatus();
  ANA_UpdateAnalyzerCommands();
  TakeShown();
  const std::uint32_t mask = WindowGroups();
  // The height is laid out again only when the set of visible groups has changed, not on every
  // redraw.
  if (window.geometry.elementMask != mask) {
    window.geometry.elementMask = mask;
    window.openElementMask = mask;
    WIN_LayoutHeight(window);
  }
  return WIN_RefreshContent(window);
}

// Only requests a redraw; the state itself is read again in Draw.
void Timer(WindowRecord& window) { window.redraw |= kRedrawKeep; }

// Drops the bound object, so that no pointer to it outlives the reset; Bound then falls back to
// the analyzer's source.
void ResetWindow() { g_object = nullptr; }
KvnResetRegistration g_reset(&ResetWindow);

}  // namespace

// Computes the fill for both the window and the status line. When the analyzer is disabled, or the
// object is null or has no first cell, the result keeps its defaults and shown is not set.
AnaFillBar ANA_FillBar(TraceObject* o) {
  AnaFillBar r;
  if (Off() || !o || !o->firstCell) return r;
  r.shown = true;
  std::int64_t d = A().storedRecords;
  // A negative stored count means that it is not known, so the object's record range is counted
  // with both ends included: -99 to 0 gives 100. An empty range is held at 0.
  if (d < 0) d = std::max<std::int64_t>(0, std::int64_t{o->Last()} - o->First() + 1);
  r.records = d;
  const std::int64_t depth = A().depth;
  // Without a depth the count is still reported but the bar is left alone, which also avoids
  // dividing by zero below.
  if (depth <= 0) return r;
  std::int64_t bar = 200 * d / depth;
  // Few records still show: 3 of 1000 give 600 / 1000 = 0, raised to 1.
  if (d > 0) bar = std::max<std::int64_t>(bar, 1);
  if (bar >= 200 && d < depth) bar = 199;
  // More records than the depth cannot push the bar past its end: 1500 of 1000 give 300, cut to
  // 200.
  r.bar = static_cast<int>(std::min<std::int64_t>(bar, 200));
  const int state = ANA_StateValue();
  // The marker shows where a full Fifo memory is being overwritten, so it needs a running
  // recording (armed or triggered), a full memory, Fifo mode and a known wrap position. It runs
  // from 1 to 200: position 500 of 1000 gives 1 + 100 = 101.
  if ((state == 1 || state == 3) && d >= depth && A().wrapPosition >= 0 && A().mode == 0)
    r.marker = 1 + static_cast<int>(std::min<std::int64_t>(199, 200 * std::int64_t{A().wrapPosition} / depth));
  return r;
}

// Gives the text of the level field, which is empty in every state other than break, armed and
// triggered.
std::string ANA_TriggerText() {
  const int state = ANA_StateValue();
  // Break is named only if the hardware reports it; otherwise state 2 falls through to the empty
  // text.
  if (state == 2 && ANA_Hardware().reportsBreak) return "BREAK";
  if (state != 1 && state != 3) return "";
  // While armed: the level the trigger program runs in, by its name or as
  // its two-digit number.
  const TriggerProgramInfo& info = ANA_TriggerProgramInfo();
  // The level indexes the table of names, so anything outside 0 to 7 is turned away before the
  // lookup.
  if (!info.known || info.startLevel < 0 || info.startLevel >= 8) return "";
  if (const char* name = info.levelNames[info.startLevel]) return name;
  char text[8] = {};
  // A level without a name shows its number, level 3 as (03).
  std::snprintf(text, sizeof text, "(%02d)", info.startLevel);
  return text;
}

namespace {
// Using an element of the window makes it the input focus, so that the
// status line shows the analyzer's state and fill bar.
int ElementUsed(WindowRecord& window, int code) {
  // The focus moves before the command is handled; codes other than the use of an element go
  // straight on.
  if (code == kElementUsed) WIN_SetInputFocus(window);
  return WIN_ElementCommand(window, code);
}
}  // namespace

// Returns 1 whether or not a window could be defined.
int ANA_OpenStateWindow() {
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  // Binds the window to the object that is current at opening; a later change of the current
  // object does not move it. It has to be set before WindowGroups below, which compares it with
  // the HT object.
  g_object = TRACE_Current();
  TakeShown();
  w->draw = &Draw;
  w->update = &Timer;
  w->statusPainter = &PaintStatus;
  w->elementCommand = &ElementUsed;
  w->geometry.elements = Elements().data();
  w->geometry.elementMask = WindowGroups();
  // Layout must come before the size request, which reads the content width and height.
  WIN_LayoutHeight(*w);
  // 64 columns is where the row of state buttons ends (column 54 plus width 10), so the narrower
  // HT rows open at the same width.
  w->requestedWidth = std::max(w->contentWidth, 64);
  w->requestedHeight = w->contentHeight;
  WIN_Open();
  return 1;
}
