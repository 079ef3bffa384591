// The dialog windows of the stimuli generator: the group modes (Mode), the
// wanted output levels (Set), the levels read back from the pins (Get) and
// the pulse generator (PULSE).  Every element runs the command line that
// does what it shows; the Get window reads the state on each redraw.
#include <cstdio>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "tools/jex.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// The radios are of the kind whose mark the value handler gives (the plain
// radio kind marks by a bound byte).
constexpr int kCheck = 1, kRadio = 7, kButton = 3, kField = 5, kText = 11, kStatic = 0;

// Element numbers.
constexpr int kElModeFirst = 100;   // 100 * (group + 1) + mode row
// The number ranges must stay apart and in rising order, because the value handler picks a case by
// comparing against these bases. Mode radios run from 100 to 806, group bytes from 1000 to 1007,
// words from 1100 to 1106 and pins from 2000 to 2063.
constexpr int kElGroupLevel = 1000;  // + group
constexpr int kElWordLevel = 1100;   // + AB .. ABCDEFGH (0 to 6)
constexpr int kElPinLevel = 2000;    // + pin
// Counting starts at 1 because an element numbered 0 gets no value handler.
enum : int { kElPulsePin = 1, kElPulseSingle, kElPulsePlus, kElPulseMinus, kElPulseWidth, kElPeriodOff, kElPeriodOn,
             kElPeriod };

struct ModeRow {
  const char* keyword;
  int code;
};
// The position in this table is the mode row within an element number, so it must keep the order
// of kModeLabels. The codes are compared with the result of JEX_GroupMode.
const ModeRow kModes[] = {{"O", 0}, {"I", 1}, {"OE", 2}, {"IR", 0x103}, {"IF", 0x113}, {"ICR", 0x123}, {"ICF", 0x133}};

CommandEntry Label(const char* text) { return {kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr}; }
const CommandEntry kModeLabels[] = {Label("   OUT   "), Label("   IN    "), Label("OUTENABLE"), Label(" INRISE  "),
                                    Label(" INFALL  "), Label(" INCRISE "), Label(" INCFALL ")};
// Indexed by bit number, not by screen position.
const CommandEntry kPinLabels[8] = {Label("0"), Label("1"), Label("2"), Label("3"),
                                    Label("4"), Label("5"), Label("6"), Label("7")};
const CommandEntry kSingleLabel = Label(" Single  ");
const CommandEntry kPlusLabel = Label("[:pulsehigh]+");
const CommandEntry kMinusLabel = Label("[:pulselow]-");
const CommandEntry kOffLabel = Label("   OFF   ");
const CommandEntry kOnLabel = Label("   ON    ");

const char* const kGroupNames[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
const char* const kWordNames[] = {"AB", "CD", "EF", "GH", "ABCD", "EFGH", "ABCDEFGH"};
constexpr int kWordWidths[] = {16, 16, 16, 16, 32, 32, 64};
// First bit of each word, parallel to kWordNames and kWordWidths. ABCD and ABCDEFGH start again at
// bit 0 since they overlap the shorter words.
constexpr int kWordFirst[] = {0, 16, 32, 48, 0, 32, 0};

// The bits of a word of the 64 pins in hexadecimal, two digits a byte.
std::string Hex(std::uint64_t word, int first, int width) {
  // Shifting a 64-bit value by 64 is undefined, so the full width gets its mask separately. With
  // first 16 and width 16, the word 0x12345678 gives 0x1234.
  const std::uint64_t mask = width >= 64 ? ~0ull : (1ull << width) - 1;
  char text[24];
  // Four bits make one digit, so a byte is padded to two digits and the full word to sixteen,
  // which with the prefix and the terminator fits the buffer.
  std::snprintf(text, sizeof text, "0x%0*llX", width / 4, static_cast<unsigned long long>((word >> first) & mask));
  return text;
}

std::string TimeText(std::int64_t t) {
  char text[32] = {};
  const int n = FMT_TimeTrim(text, t);
  return std::string(text, static_cast<std::size_t>(n > 0 ? n : 0));
}

// The level word a window shows: the wanted levels (Set) or the pins' (Get).
std::uint64_t LevelWord(JexDialog d) { return d == JexDialog::Get ? JEX_State().podLevels : JEX_State().levels; }

// One handler serves all four windows; the thin wrappers below supply the dialog. State calls
// return the mark, Text calls the shown text, and Command calls only fill in a command line, so
// the settings are never changed here directly.
int Value(JexDialog d, const ElementEntry& e, ElementValueArgs& args) {
  const int n = e.number;
  const JexState& s = JEX_State();
  const bool absent = s.present != 1;
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      if (d == JexDialog::Mode && n >= kElModeFirst && n < kElGroupLevel) {
        // Number 302 gives group 302 / 100 - 1 = 2, which is C, and row 302 % 100 = 2, which is
        // OUTENABLE.
        const int group = n / 100 - 1;
        return JEX_GroupMode(group) == kModes[n % 100].code ? 1 : 0;
      }
      // Bit 0 is the level of the pin. The Get window adds 2 unless the module is known to be
      // present, so a state still unknown (-1) counts as absent here.
      if (n >= kElPinLevel) return static_cast<int>((LevelWord(d) >> (n - kElPinLevel)) & 1) | (d == JexDialog::Get && absent ? 2 : 0);
      if (d == JexDialog::Pulse) {
        if (n == kElPeriodOn) return s.periodic ? 1 : 0;
        if (n == kElPeriodOff) return s.periodic ? 0 : 1;
        if (n == kElPulsePlus) return s.negative ? 0 : 1;
        if (n == kElPulseMinus) return s.negative ? 1 : 0;
      }
      return 0;
    case ElementCall::Text:
      // Number 1002 shows bits 16 to 23, the byte of group C.
      if (n >= kElGroupLevel && n < kElGroupLevel + 8) return WIN_PutElementText(args, Hex(LevelWord(d), 8 * (n - kElGroupLevel), 8));
      if (n >= kElWordLevel && n < kElWordLevel + 7) {
        const int w = n - kElWordLevel;
        return WIN_PutElementText(args, Hex(LevelWord(d), kWordFirst[w], kWordWidths[w]));
      }
      if (d == JexDialog::Pulse) {
        switch (n) {
          case kElPulsePin:
            // A pulse pin of -1 means none is selected and must not be used as an index, so the
            // field stays empty.
            return WIN_PutElementText(args, s.pulsePin < 0 ? "" : JEX_Pins()[static_cast<std::size_t>(s.pulsePin)].defaultName);
          case kElPulseWidth: return WIN_PutElementText(args, TimeText(s.width));
          case kElPeriod: return WIN_PutElementText(args, TimeText(s.period));
          default: break;
        }
      }
      // Elements without a value of their own, such as radios, pin checks and the button, show
      // their fixed label.
      return WIN_PutElementText(args, WIN_ElementLabel(e));
    case ElementCall::Command: {
      if (!args.command) return 0;
      const std::string typed = args.text ? args.text : "";
      if (d == JexDialog::Mode && n >= kElModeFirst && n < kElGroupLevel) {
        *args.command = std::string("MODE ") + kGroupNames[n / 100 - 1] + " " + kModes[n % 100].keyword;
        return 1;
      }
      // Get shares its element numbers with Set, so without this return a click in the read-only
      // window would build a command that changes the outputs.
      if (d == JexDialog::Get) return 0;
      if (n >= kElPinLevel) {
        const int pin = n - kElPinLevel;
        // A click toggles the pin: the command asks for the opposite of the wanted level, not of
        // the level read back. If bit 10 is set, the pin is C2 by default name and the line is "S
        // C2 OFF".
        const bool on = (s.levels >> pin) & 1;
        *args.command = std::string("S ") + JEX_Pins()[static_cast<std::size_t>(pin)].defaultName + (on ? " OFF" : " ON");
        return 1;
      }
      if (n >= kElGroupLevel && n < kElGroupLevel + 8) {
        *args.command = std::string("S ") + kGroupNames[n - kElGroupLevel] + " " + typed;
        return 1;
      }
      if (n >= kElWordLevel && n < kElWordLevel + 7) {
        *args.command = std::string("S ") + kWordNames[n - kElWordLevel] + " " + typed;
        return 1;
      }
      // Only the pulse window has numbers this low. Typed text is appended as it stands, leaving
      // its check to the command that runs.
      switch (n) {
        case kElPulsePin: *args.command = "PULS.SEL " + typed; return 1;
        case kElPulseSingle: *args.command = "PULS.S"; return 1;
        case kElPulsePlus: *args.command = "PULS.P +"; return 1;
        case kElPulseMinus: *args.command = "PULS.P -"; return 1;
        case kElPulseWidth: *args.command = "PULS.W " + typed; return 1;
        case kElPeriodOff: *args.command = "PULS.PER OFF"; return 1;
        case kElPeriodOn: *args.command = "PULS.PER ON"; return 1;
        case kElPeriod: *args.command = "PULS.PER " + typed; return 1;
        default: return 0;
      }
    }
    default: return 0;
  }
}

// The handler signature has no room for the dialog, so each window has its own function that fixes
// it.
int ModeValue(const ElementEntry& e, ElementValueArgs& a) { return Value(JexDialog::Mode, e, a); }
int SetValue(const ElementEntry& e, ElementValueArgs& a) { return Value(JexDialog::Set, e, a); }
int GetValue(const ElementEntry& e, ElementValueArgs& a) { return Value(JexDialog::Get, e, a); }
int PulseValue(const ElementEntry& e, ElementValueArgs& a) { return Value(JexDialog::Pulse, e, a); }

// Captions pass number 0 and so get no handler; their text comes from the list entry alone.
void Add(std::vector<ElementEntry>& list, ElementValueFn fn, int kind, int number, const char* text, const CommandEntry* label,
         int row, int column, int width, std::uint32_t word = 0) {
  list.push_back(WIN_PlacedElement(kind, number, text, row, column, width, label, number ? fn : nullptr, word));
}

std::vector<ElementEntry> ModeElements() {
  std::vector<ElementEntry> list;
  for (int g = 0; g < 8; ++g) {
    Add(list, &ModeValue, kStatic, 0, kGroupNames[g], nullptr, g, 0, 3);
    for (int m = 0; m < 7; ++m)
      Add(list, &ModeValue, kRadio, kElModeFirst * (g + 1) + m, nullptr, &kModeLabels[m], g, 3 + 10 * m, 10);
  }
  // The window receives only a pointer to the first element, without a length, so an empty entry
  // has to close the list.
  list.push_back(ElementEntry{});
  return list;
}

// The Set and Get windows: per group its byte and its eight pins, then the
// words, each in hexadecimal.
std::vector<ElementEntry> LevelElements(JexDialog d, ElementValueFn fn) {
  std::vector<ElementEntry> list;
  // Get shows its values in text elements, while Set uses fields that accept typing.
  const int field = d == JexDialog::Get ? kText : kField;
  for (int g = 0; g < 8; ++g) {
    Add(list, fn, kStatic, 0, kGroupNames[g], nullptr, g, 0, 3);
    Add(list, fn, field, kElGroupLevel + g, nullptr, nullptr, g, 3, 6, 8);
    // Bit 7 goes to column 10 and bit 0 to column 38, so the checks read in the same order as the
    // hexadecimal byte beside them.
    for (int b = 7; b >= 0; --b)
      Add(list, fn, kCheck, kElPinLevel + 8 * g + b, nullptr, &kPinLabels[b], g, 10 + 4 * (7 - b), 4);
  }
  // The words take rows 8 to 14, below the eight group rows.
  for (int w = 0; w < 7; ++w) {
    Add(list, fn, kStatic, 0, kWordNames[w], nullptr, 8 + w, 0, 9);
    Add(list, fn, field, kElWordLevel + w, nullptr, nullptr, 8 + w, 9, 20, 24);
  }
  list.push_back(ElementEntry{});
  return list;
}

std::vector<ElementEntry> PulseElements() {
  std::vector<ElementEntry> list;
  const ElementValueFn fn = &PulseValue;
  Add(list, fn, kStatic, 0, "pin", nullptr, 0, 0, 8);
  Add(list, fn, kField, kElPulsePin, nullptr, nullptr, 0, 8, 10, 10);
  Add(list, fn, kButton, kElPulseSingle, nullptr, &kSingleLabel, 0, 20, 10);
  Add(list, fn, kRadio, kElPulsePlus, nullptr, &kPlusLabel, 1, 8, 10);
  Add(list, fn, kRadio, kElPulseMinus, nullptr, &kMinusLabel, 1, 20, 10);
  Add(list, fn, kStatic, 0, "width", nullptr, 2, 0, 8);
  Add(list, fn, kField, kElPulseWidth, nullptr, nullptr, 2, 8, 16, 20);
  Add(list, fn, kStatic, 0, "period", nullptr, 3, 0, 8);
  Add(list, fn, kRadio, kElPeriodOff, nullptr, &kOffLabel, 3, 8, 10);
  Add(list, fn, kRadio, kElPeriodOn, nullptr, &kOnLabel, 3, 20, 10);
  Add(list, fn, kField, kElPeriod, nullptr, nullptr, 4, 8, 16, 20);
  list.push_back(ElementEntry{});
  return list;
}

// The read comes first so that the refresh shows the new pin levels. Its result is ignored: after
// a failed read the window is still drawn from the cached state.
int DrawRead(WindowRecord& w) {
  JEX_ReadState();
  return WIN_RefreshContent(w);
}
int Draw(WindowRecord& w) { return WIN_RefreshContent(w); }

}  // namespace

// All four lists are built on the first call and live until the program ends. Open windows point
// into them, so adding or removing entries later could leave those pointers dangling.
std::vector<ElementEntry>& JEX_DialogElements(JexDialog dialog) {
  static std::vector<ElementEntry> mode = ModeElements(), set = LevelElements(JexDialog::Set, &SetValue),
                                   get = LevelElements(JexDialog::Get, &GetValue), pulse = PulseElements();
  switch (dialog) {
    case JexDialog::Mode: return mode;
    case JexDialog::Set: return set;
    case JexDialog::Get: return get;
    default: return pulse;
  }
}

int JEX_OpenDialog(JexDialog dialog) {
  // Without a window record nothing is opened, yet the command still counts as done.
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = dialog == JexDialog::Get ? &DrawRead : &Draw;
  // The elements must be set before the layout call, which gets nothing but the record to work
  // from. The content size is then copied to the requested size before the window opens.
  w->geometry.elements = JEX_DialogElements(dialog).data();
  w->geometry.elementMask = 1;
  WIN_LayoutHeight(*w);
  w->requestedWidth = static_cast<std::int16_t>(w->contentWidth);
  w->requestedHeight = static_cast<std::int16_t>(w->contentHeight);
  WIN_Open();
  return 1;
}
