// The state window of the event counter (COUNT.VIEW): the measured value
// with its unit, the input, the display factor and the input level on the
// top line, the settings as buttons below.  While it is open its periodic
// callback starts the next gated measurement as soon as the previous one
// was collected, so that the display follows the signal.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "emu/emumsg.h"
#include "tools/count.h"
#include "tools/jex.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// The radio buttons and the PROfile button take their marks and their
// disabled state from the counter (kinds 7 and 9: state from the handler),
// not from a bound byte or their label.
constexpr int kCheck = 1, kButton = 3, kFrame = 4, kField = 5, kRadio = 7, kStateButton = 9, kText = 11,
              kStatic = 0;

// What the top line shows, per instance, as the last draw left it.
struct View {
  CounterTopLine top;
  std::int64_t lastPainted = 0;
  bool painted = false;
};
std::array<View, 3> g_views;

View& V(CounterInstance i) { return g_views[static_cast<std::size_t>(i)]; }

enum Element : int {
  kElMarker = 1, kElValue, kElUnit, kElInput, kElFactor, kElLevel,
  kElModeFirst = 10,   // seven radios
  kElGateFirst = 20,   // five radios
  kElGateField = 30, kElInit, kElAutoInit, kElOut, kElProfile,
  kElSelectFirst = 40, // nine radios (debugger, emulator class)
  kElClockFirst = 50,  // two radios (other systems)
  kElPinField = 60,
};

struct Choice {
  const char* label;
  const char* command;
  int value;
};

constexpr Choice kModes[] = {
    {"Frequency", "C.M.F", kCountFrequency},   {" Period  ", "C.M.P", kCountPeriod},
    {" PulsLow ", "C.M.PL", kCountPulsLow},    {"PulsHigh ", "C.M.PH", kCountPulsHigh},
    {"EventLow ", "C.M.EL", kCountEventLow},   {"EventHigh", "C.M.EH", kCountEventHigh},
    {"EventHOld", "C.M.EHO", kCountEventHold},
};
constexpr Choice kGates[] = {
    {"  0.01 s ", "C.G 0.01s", 2}, {"  0.1 s  ", "C.G 0.1s", 3}, {"   1 s   ", "C.G 1.0s", 4},
    {"   10 s  ", "C.G 10.s", 5},  {" endless ", "C.G 0.", 1},
};
constexpr Choice kInputs[] = {
    {"CpuClock ", "C.S CC", 1}, {"BusClock ", "C.S BC", 2}, {"  CYcle  ", "C.S CY", 3},
    {" Trigger ", "C.S T", 4},  {"  ExtA   ", "C.S EA", 5}, {"  ExtB   ", "C.S EB", 6},
    {"  Pulse  ", "C.S P", 7},  {"   VCO   ", "C.S VCO", 8}, {" TORVIX  ", "C.S TORVIX", 0},
};
constexpr Choice kClocks[] = {{" TORVIX  ", "C.S TORVIX", 0}, {"  CLOCK  ", "C.S CLOCK", 1}};

CommandEntry Label(const char* text) { return {kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr}; }

// The labels of the buttons and check boxes that carry a command entry.
struct Labels {
  CommandEntry init = Label("  Init   "), autoInit = Label("AutoInit "), out = Label("   OUT   ");
};
std::array<Labels, 3> g_labels;

CounterInstance InstanceOf(const ElementEntry& e) { return static_cast<CounterInstance>(e.number / 1000); }
int NumberOf(const ElementEntry& e) { return e.number % 1000; }

bool JexModulePresent() { return JEX_State().present == 1; }

int PutText(ElementValueArgs& args, const std::string& text) { return WIN_PutElementText(args, text); }

std::string Trimmed(const char* label) {
  std::string s = label ? label : "";
  const std::size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

int Value(const ElementEntry& e, ElementValueArgs& args) {
  const CounterInstance i = InstanceOf(e);
  const CounterState& s = COUNT_State(i);
  const int n = NumberOf(e);
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: {
      if (n >= kElModeFirst && n < kElModeFirst + 7) return s.mode == kModes[n - kElModeFirst].value;
      if (n >= kElGateFirst && n < kElGateFirst + 5) {
        const int on = s.gateChoice == kGates[n - kElGateFirst].value ? 1 : 0;
        return on | (COUNT_IsEventMode(s.mode) ? 2 : 0);
      }
      if (n >= kElSelectFirst && n < kElSelectFirst + 9) return s.input == kInputs[n - kElSelectFirst].value;
      if (n >= kElClockFirst && n < kElClockFirst + 2) return s.input == kClocks[n - kElClockFirst].value;
      if (n == kElAutoInit) return s.autoinit != 0;
      if (n == kElOut) return COUNT_BncOutput() ? 1 : 0;
      if (n == kElProfile) return COUNT_IsContinuous(i) ? 0 : 2;
      return 0;
    }
    case ElementCall::Text: {
      const View& v = V(i);
      switch (n) {
        case kElMarker: return PutText(args, v.top.marker);
        case kElValue: return PutText(args, v.top.value);
        case kElUnit: return PutText(args, v.top.unit);
        case kElInput: return PutText(args, v.top.input);
        case kElFactor: return PutText(args, v.top.factor);
        case kElLevel: return PutText(args, v.top.level);
        case kElGateField: {
          if (s.gateChoice != 0) return PutText(args, "");
          char text[32] = {};
          FMT_Time(text, s.gate);
          return PutText(args, text);
        }
        case kElPinField: {
          // The name of the stimuli generator's counter pin (empty while no
          // pin is selected); the field is greyed while the tool's module is
          // absent.
          const JexState& jex = JEX_State();
          if (!JexModulePresent()) args.state |= 2;
          if (jex.counterPin == kJexNoCounterPin) return PutText(args, "");
          // The pin table's label without the blanks that align it in lists.
          std::string name = Trimmed(JEX_Pins()[jex.counterPin].label);
          name.erase(name.find_last_not_of(' ') + 1);
          return PutText(args, name);
        }
        default: return PutText(args, WIN_ElementLabel(e));
      }
    }
    case ElementCall::Command: {
      if (!args.command) return 0;
      const std::string returned = args.text ? args.text : "";
      if (n >= kElModeFirst && n < kElModeFirst + 7) { *args.command = kModes[n - kElModeFirst].command; return 1; }
      if (n >= kElGateFirst && n < kElGateFirst + 5) {
        if (COUNT_IsEventMode(s.mode)) return 0;
        *args.command = kGates[n - kElGateFirst].command;
        return 1;
      }
      if (n >= kElSelectFirst && n < kElSelectFirst + 9) { *args.command = kInputs[n - kElSelectFirst].command; return 1; }
      if (n >= kElClockFirst && n < kElClockFirst + 2) { *args.command = kClocks[n - kElClockFirst].command; return 1; }
      switch (n) {
        case kElGateField: *args.command = "C.G " + returned; return 1;
        case kElPinField:
          if (!JexModulePresent()) return 0;
          *args.command = "C.S " + returned;
          return 1;
        case kElInit: *args.command = "C.I"; return 1;
        case kElAutoInit: *args.command = "C.AI"; return 1;
        case kElOut: *args.command = "C.OUT"; return 1;
        case kElProfile:
          if (!COUNT_IsContinuous(i)) return 0;
          *args.command = "Count.PROfile";
          return 1;
        default: return 0;
      }
    }
    default: return 0;
  }
}

void Add(std::vector<ElementEntry>& list, CounterInstance i, std::uint16_t enable, int kind, int number,
         const char* text, const CommandEntry* entry, int row, int column, int width, std::uint32_t word = 0) {
  ElementEntry e;
  e.enable = enable;
  e.kind = static_cast<std::uint32_t>(kind);
  e.number = number ? static_cast<int>(i) * 1000 + number : 0;
  e.row = static_cast<std::int16_t>(row);
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);
  e.endRow = static_cast<std::int16_t>(row);
  e.text = text;
  e.entry = entry;
  e.value = number ? &Value : nullptr;
  e.valueWord = word;
  list.push_back(e);
}

std::vector<ElementEntry>& Elements(CounterInstance i) {
  static std::array<std::vector<ElementEntry>, 3> lists;
  std::vector<ElementEntry>& list = lists[static_cast<std::size_t>(i)];
  if (!list.empty()) return list;
  Labels& l = g_labels[static_cast<std::size_t>(i)];
  constexpr std::uint16_t kAll = 0x7FFF;
  // The top line.
  Add(list, i, kAll, kText, kElMarker, nullptr, nullptr, 0, 0, 2, 2);
  Add(list, i, kAll, kText, kElValue, nullptr, nullptr, 0, 2, 33, 33);
  Add(list, i, kAll, kText, kElUnit, nullptr, nullptr, 0, 35, 8, 8);
  Add(list, i, kAll, kText, kElInput, nullptr, nullptr, 0, 43, 10, 10);
  Add(list, i, kAll, kText, kElFactor, nullptr, nullptr, 0, 54, 9, 9);
  Add(list, i, kAll, kText, kElLevel, nullptr, nullptr, 0, 63, 13, 13);
  // Mode.
  Add(list, i, kAll, kFrame, 0, "   Mode", nullptr, 1, 0, 11);
  list.back().endRow = 8;
  for (int k = 0; k < 7; ++k) Add(list, i, kAll, kRadio, kElModeFirst + k, kModes[k].label, nullptr, 2 + k, 1, 10);
  // Gate.
  Add(list, i, kAll, kFrame, 0, "   Gate", nullptr, 1, 12, 22);
  list.back().endRow = 8;
  for (int k = 0; k < 5; ++k) Add(list, i, kAll, kRadio, kElGateFirst + k, kGates[k].label, nullptr, 2 + k, 13, 10);
  Add(list, i, kAll, kStatic, 0, "\x14 variable \x16", nullptr, 7, 13, 12);
  Add(list, i, kAll, kField, kElGateField, nullptr, nullptr, 8, 13, 20, 20);
  // init, out, profile.
  Add(list, i, kAll, kFrame, 0, "   init", nullptr, 1, 35, 11);
  list.back().endRow = 3;
  Add(list, i, kAll, kButton, kElInit, nullptr, &l.init, 2, 36, 10);
  Add(list, i, kAll, kCheck, kElAutoInit, nullptr, &l.autoInit, 3, 36, 10);
  Add(list, i, kAll, kFrame, 0, "    out", nullptr, 4, 35, 11);
  list.back().endRow = 5;
  Add(list, i, kAll, kCheck, kElOut, nullptr, &l.out, 5, 36, 10);
  Add(list, i, kAll, kStateButton, kElProfile, "[:profile]PROfile", nullptr, 7, 36, 10);
  // Inputs.
  if (i == CounterInstance::Debugger) {
    Add(list, i, 0x08, kFrame, 0, "  Select", nullptr, 1, 47, 22);
    list.back().endRow = 6;
    for (int k = 0; k < 9; ++k)
      Add(list, i, 0x08, kRadio, kElSelectFirst + k, kInputs[k].label, nullptr, 2 + k % 5,
          48 + 10 * (k / 5), 10);
    Add(list, i, 0xF4, kFrame, 0, "  Select", nullptr, 1, 47, 11);
    list.back().endRow = 3;
    for (int k = 0; k < 2; ++k)
      Add(list, i, 0xF4, kRadio, kElClockFirst + k, kClocks[k].label, nullptr, 2 + k, 48, 10);
  } else if (i == CounterInstance::Jex) {
    Add(list, i, kAll, kFrame, 0, " Select", nullptr, 1, 47, 12);
    list.back().endRow = 2;
    Add(list, i, kAll, kField, kElPinField, nullptr, nullptr, 2, 48, 10, 10);
  }
  list.push_back(ElementEntry{});
  return list;
}

std::array<WindowRecord*, 3> g_windows{};

template <CounterInstance I>
int Draw(WindowRecord& w) { return COUNT_StateDraw(I, w); }
template <CounterInstance I>
void Poll(WindowRecord& w) { COUNT_StatePoll(I, w); }

}  // namespace

const char* COUNT_UnitText(std::uint8_t mode, std::int32_t shift, bool fine) {
  const auto pick = [shift](const char* a, const char* b, const char* c, const char* d, const char* e) {
    switch (shift) {
      case 0: return a;
      case 3: return b;
      case 6: return c;
      case 9: return d;
      default: return e;
    }
  };
  switch (mode) {
    case kCountFrequency:
      if (fine) return "Hz    ";
      return pick("Hz    ", "KHz   ", "MHz    ", "GHz    ", "THz    ");
    case kCountPeriod: return pick("ns    ", "us   ", "ms    ", "s     ", "ks    ");
    case kCountPulsLow: return pick("ns -_-", "us -_-", "ms -_-", "s -_- ", "ks -_-");
    case kCountPulsHigh: return pick("ns _-_", "us _-_", "ms _-_", "s _-_ ", "ks _-_");
    case kCountEventHigh: return "evt _-";
    case kCountEventLow: return "evt -_";
    case kCountEventHold: return "hold  ";
    default: return "      ";
  }
}

std::uint32_t COUNT_StateWindowFlags(CounterInstance instance) {
  if (instance != CounterInstance::Debugger) return 3;
  return (EMU_ModeFlags() & 0x40) ? 11 : 7;
}

std::string COUNT_FormatValue(CounterInstance instance) {
  CounterState& s = COUNT_State(instance);
  const auto v = static_cast<std::uint64_t>(s.value * COUNT_GetFactor(instance));
  char buffer[32] = {};
  FMT_Dec15(buffer, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
  std::string text(buffer, 15);
  if (s.displayState == 0 || s.displayState == 1) {
    if ((s.mode == kCountFrequency) && s.fine) {
      for (std::size_t p : {12u, 13u})
        if (text[p] == ' ') text[p] = '0';
      s.decimalShift = 3;
    } else {
      const std::size_t blank = text.find_last_of(' ');
      const int d = 14 - (blank == std::string::npos ? 0 : static_cast<int>(blank));
      if (d != s.decimalShift + 4) s.decimalShift = ((d - 1) / 3) * 3;
    }
    const std::size_t at = static_cast<std::size_t>(14 - s.decimalShift);
    if (at < text.size() && text[at] == ' ') text[at] = '0';
  }
  const std::size_t point = static_cast<std::size_t>(15 - std::clamp(s.decimalShift, 0, 15));
  text.insert(point, ".");
  return text;
}

int COUNT_StateDraw(CounterInstance instance, WindowRecord& window) {
  CounterState& s = COUNT_State(instance);
  View& v = V(instance);
  if (window.redraw & 0x8000) window.redraw |= kRedrawFull;
  const auto now = static_cast<std::int32_t>(OS_GetTimeMs());
  if (s.displayState == 1) s.markerTime = now + 200;
  else if (s.markerTime != 0 && now - s.markerTime >= 0) s.markerTime = 0;
  if (s.inputLabel != DEV_TorvixLabel()) {
    s.inputLabel = DEV_TorvixLabel();
    COUNT_Reconfigure(instance);
    window.redraw |= kRedrawFull;
  }
  v.top = COUNT_TopLine(instance);
  const int result = WIN_RefreshContent(window);
  v.lastPainted = s.value;
  v.painted = true;
  if (s.displayState == 1) s.displayState = 3;
  return result;
}

CounterTopLine COUNT_TopLine(CounterInstance instance) {
  CounterState& s = COUNT_State(instance);
  const View& v = V(instance);
  CounterTopLine t;
  t.marker = s.markerTime != 0 ? "O" : "";
  // A value that was painted stays as it was until the next one.
  if (s.displayState == 0 || s.displayState == 1) t.value = COUNT_FormatValue(instance);
  else if (s.displayState == 3) t.value = v.top.value;
  t.unit = COUNT_UnitText(s.mode, s.decimalShift, s.fine != 0);
  t.input = Trimmed(DEV_TorvixLabel());
  const std::int32_t factor = COUNT_GetFactor(instance);
  char digits[16] = {};
  FMT_DecShort(digits, static_cast<std::uint32_t>(factor));  // the lowest five digits
  t.factor = std::string("(*") + digits + (s.inexact ? "?" : "") + ")";
  const bool still = s.displayState == 2 || (s.mode == kCountFrequency && s.value == 0) ||
                     (COUNT_IsEventMode(s.mode) && v.painted && s.value == v.lastPainted);
  if (still) t.level = s.level ? "HIGH" : "LOW  ";
  return t;
}

void COUNT_StatePoll(CounterInstance instance, WindowRecord& window) {
  CounterState& s = COUNT_State(instance);
  const auto now = static_cast<std::int32_t>(OS_GetTimeMs());
  if (s.markerTime != 0 && now - s.markerTime >= 0) window.redraw |= kRedrawKeep;
  if (s.repaint) {
    s.repaint = 0;
    window.redraw |= 0x8010;
  }
  if (s.displayState == 3) {
    s.displayState = 0;
    window.redraw |= kRedrawKeep;
  }
  if (window.freeze & kFreezeFrozen) return;
  COUNT_Poll(instance);
  if (COUNT_CheckDone(instance)) window.redraw |= kRedrawKeep;
  if (s.measureState == 0) {
    COUNT_Arm(instance);
    COUNT_Poll(instance);
  }
}

int COUNT_OpenStateWindow(CounterInstance instance) {
  WindowRecord* w = WIN_Define(0x80000 | kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  switch (instance) {
    case CounterInstance::Zov: w->draw = &Draw<CounterInstance::Zov>; w->update = &Poll<CounterInstance::Zov>; break;
    case CounterInstance::Jex: w->draw = &Draw<CounterInstance::Jex>; w->update = &Poll<CounterInstance::Jex>; break;
    default: w->draw = &Draw<CounterInstance::Debugger>; w->update = &Poll<CounterInstance::Debugger>; break;
  }
  std::vector<ElementEntry>& elements = Elements(instance);
  w->geometry.elements = elements.data();
  w->geometry.elementMask = COUNT_StateWindowFlags(instance);
  WIN_LayoutHeight(*w);
  w->requestedWidth = static_cast<std::int16_t>(std::max<int>(77, w->contentWidth));
  w->requestedHeight = static_cast<std::int16_t>(std::max<int>(11, w->contentHeight));
  g_windows[static_cast<std::size_t>(instance)] = w;
  WIN_Open();
  return 1;
}
