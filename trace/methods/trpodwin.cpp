// The state windows of the trigger pod (TRPOD.state) and of TRONCHIP.  The
// pod's window asks the pod for its live inputs on every refresh and keeps
// an activity strip that moves one place every 500 ms.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "drivers/link.h"
#include "core/host/os.h"
#include "emu/emubpnios.h"
#include "emu/emumsg.h"
#include "trace/methods/trpod.h"
#include "core/host/fmt.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr int kCheck = 1, kRadio = 2, kButton = 3, kFrame = 4, kField = 5, kText = 11, kStatic = 0;

// ---- Pod display state ---------------------------------------------------------------------------

constexpr std::uint8_t kStatusRequest = 16;
// The request has no parameters: it ends just before byte 16, where they would begin.
constexpr std::size_t kStatusLength = 16;
constexpr std::uint32_t kStripStepMs = 500;
constexpr char kTriggerMark = 5;

// What the window shows of the pod's live state, apart from the settings. triggerSeen collects
// triggers over several polls until the strip takes its next step.
struct PodView {
  std::uint8_t input = 0;
  bool triggerSeen = false;
  std::string strip = std::string(kPodStripLength, ' ');
  std::uint32_t nextShift = 0;
};
PodView g_view;

void Shift(std::uint32_t now) {
  // The signed difference keeps the comparison right when the millisecond counter wraps: with
  // nextShift at 0x10 and now at 0xFFFFFFF0 it is -32, so the strip waits.
  if (static_cast<std::int32_t>(now - g_view.nextShift) < 0) return;
  // Counted from now and not from the old deadline, so a late refresh moves the strip by one place
  // and does not catch up on missed steps.
  g_view.nextShift = now + kStripStepMs;
  // One character goes and one comes, which keeps the strip at kPodStripLength.
  g_view.strip.erase(0, 1);
  g_view.strip.push_back(g_view.triggerSeen ? kTriggerMark : ' ');
  g_view.triggerSeen = false;
}

// ---- Pod window elements ----------------------------------------------------------------------------

enum PodElement : int {
  kElModeFirst = 1,  // eight radios, DATA to GLITCH
  kElTime = 20, kElInput, kElActivity, kElClock, kElData, kElCPolPlus, kElCPolMinus, kElDPolPlus, kElDPolMinus,
  kElOff, kElOn, kElReset,
  kElClockZero = 40,  // line buttons: + line (0-7)
  kElClockOne = 50, kElDataZero = 60, kElDataOne = 70,
};

// These words are put into "TP.M" commands, so they must match the keywords of the pod's mode
// table and follow the order of PodMode.
const char* const kModeWords[] = {"DATA", "CLOCK", "SYNC", "LONGER", "SHORTER", "GLITCH+", "GLITCH-", "GLITCH"};

// An entry that carries only a caption. The element lists keep pointers to such entries, so the
// labels below are objects that last as long as the program.
CommandEntry Label(const char* text) { return {kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr}; }

const CommandEntry kModeLabels[8] = {Label("DATA"),    Label("CLOCK"),   Label("SYNC"),    Label("LONGER"),
                                     Label("SHORTER"), Label("GLITCH+"), Label("GLITCH-"), Label("GLITCH")};
const CommandEntry kZero = Label("  0  ");
const CommandEntry kOne = Label("  1  ");
const CommandEntry kPlus = Label("+");
const CommandEntry kMinus = Label("-");
const CommandEntry kOffLabel = Label("OFF");
const CommandEntry kOnLabel = Label("ON");
const CommandEntry kResetLabel = Label("RESet");

int PutText(ElementValueArgs& args, const std::string& text) {
  // The test for capacity 0 also protects the subtraction below, which would wrap to a huge size.
  if (!args.buffer || args.capacity == 0) return 0;
  // Longer text is cut to leave room for the closing zero; the result is the number of characters
  // copied.
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string Masked(std::uint32_t value, std::uint32_t mask) {
  char text[48] = {};
  const int n = FMT_BinMaskedPrefixed(text, value & 0xFF, mask & 0xFF);
  std::string s(text, static_cast<std::size_t>(std::max(n, 0)));
  // Always eight lines.
  const std::string digits = s.substr(2);
  // The two characters of the prefix are taken off, the digits filled up with zeros on the left
  // and the prefix put back: "0y101" becomes "0y00000101".
  return "0y" + std::string(digits.size() < 8 ? 8 - digits.size() : 0, '0') + digits;
}

// The pattern after a press of line's 0 or 1 button: the button of the
// line's current value makes it don't-care, the other one sets it.
std::string PressedPattern(std::uint32_t value, std::uint32_t mask, int line, int bit) {
  const std::uint32_t m = 1u << line;
  const bool significant = (mask & m) == 0;
  const int current = (value & m) ? 1 : 0;
  if (significant && current == bit) {
    mask |= m;
  } else {
    mask &= ~m;
    value = bit ? (value | m) : (value & ~m);
  }
  return Masked(value, mask);
}

// A line's state: 0, 1 or 2 (don't care).
int LineCell(std::uint32_t value, std::uint32_t mask, int line) {
  const std::uint32_t m = 1u << line;
  // The mask is tested first because a don't-care line may still have its value bit set. The
  // result 2 equals neither button's bit, so both buttons of the line show as not pressed.
  if (mask & m) return 2;
  return (value & m) ? 1 : 0;
}

// Answers for all numbered elements of the pod window. State and Text read the settings and the
// display state; Command only hands back a command line and changes nothing itself, so the
// settings change through the TRPOD commands alone.
int PodValue(const ElementEntry& e, ElementValueArgs& args) {
  const TriggerPodSettings& s = TRPOD_Settings();
  const int n = e.number;
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      // Relies on the radios being numbered in the order of PodMode.
      if (n >= kElModeFirst && n < kElModeFirst + 8) return static_cast<int>(s.mode) == n - kElModeFirst;
      if (n >= kElClockZero && n < kElDataOne + 8) {
        const int line = n % 10;
        const int bit = (n / 10) % 2 == 0 ? 0 : 1;  // 40, 60 zero; 50, 70 one
        const bool clock = n < kElDataZero;
        return LineCell(clock ? s.clockValue : s.dataValue, clock ? s.clockMask : s.dataMask, line) == bit;
      }
      switch (n) {
        case kElCPolPlus: return s.clockPol == 0;
        case kElCPolMinus: return s.clockPol == 1;
        case kElDPolPlus: return s.dataPol == 0;
        case kElDPolMinus: return s.dataPol == 1;
        case kElOff: return s.on == 0;
        case kElOn: return s.on != 0;
        default: return 0;
      }
    case ElementCall::Text:
      switch (n) {
        case kElTime: {
          char text[48] = {};
          const int k = FMT_TimeTrim(text, s.time);
          // A negative length from the formatter would turn into a huge size, so it is raised to
          // 0.
          return PutText(args, std::string(text, static_cast<std::size_t>(std::max(k, 0))));
        }
        case kElInput: {
          // Without a pod the field stays empty and does not show the initial 0 as if it were a
          // reading.
          if (!TRPOD_Present()) return PutText(args, "");
          char text[16] = {};
          const int k = FMT_Bin8(text, g_view.input);
          return PutText(args, " " + std::string(text, static_cast<std::size_t>(std::max(k, 0))));
        }
        case kElActivity: return PutText(args, g_view.strip);
        case kElClock: return PutText(args, Masked(s.clockValue, s.clockMask));
        case kElData: return PutText(args, Masked(s.dataValue, s.dataMask));
        default: return PutText(args, WIN_ElementLabel(e));
      }
    case ElementCall::Command: {
      if (!args.command) return 0;
      // A std::string must not be built from a null pointer, so a missing text becomes an empty
      // one.
      const std::string returned = args.text ? args.text : "";
      if (n >= kElModeFirst && n < kElModeFirst + 8) {
        *args.command = std::string("TP.M ") + kModeWords[n - kElModeFirst];
        return 1;
      }
      if (n >= kElClockZero && n < kElDataOne + 8) {
        // The command carries the whole pattern of eight lines, since TP.C and TP.D replace value
        // and mask together. The other seven lines are passed on unchanged.
        const int line = n % 10;
        const int bit = (n / 10) % 2 == 0 ? 0 : 1;
        const bool clock = n < kElDataZero;
        *args.command = std::string(clock ? "TP.C " : "TP.D ") +
                        PressedPattern(clock ? s.clockValue : s.dataValue, clock ? s.clockMask : s.dataMask,
                                       line, bit);
        return 1;
      }
      switch (n) {
        case kElTime: *args.command = "TP.T " + returned; return 1;
        case kElClock: *args.command = "TP.C " + returned; return 1;
        case kElData: *args.command = "TP.D " + returned; return 1;
        case kElCPolPlus: *args.command = "TP.CPOL +"; return 1;
        case kElCPolMinus: *args.command = "TP.CPOL -"; return 1;
        case kElDPolPlus: *args.command = "TP.DPOL +"; return 1;
        case kElDPolMinus: *args.command = "TP.DPOL -"; return 1;
        case kElOff: *args.command = "TP.OFF"; return 1;
        case kElOn: *args.command = "TP.ON"; return 1;
        case kElReset: *args.command = "TP.RES"; return 1;
        default: return 0;
      }
    }
    default: return 0;
  }
}

void Add(std::vector<ElementEntry>& list, int kind, int number, const char* text, const CommandEntry* entry, int row,
         int column, int width, std::uint32_t word, ElementValueFn value) {
  ElementEntry e;
  e.enable = 1;
  e.kind = static_cast<std::uint32_t>(kind);
  e.number = number;
  e.row = static_cast<std::int16_t>(row);
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);
  e.endRow = static_cast<std::int16_t>(row);
  e.text = text;
  e.entry = entry;
  // Number 0 stands for frames and fixed captions; they get no callback.
  e.value = number ? value : nullptr;
  e.valueWord = word;
  list.push_back(e);
}

std::vector<ElementEntry>& PodElements() {
  static std::vector<ElementEntry> list;
  // The list is filled on the first call only. The window keeps a pointer into it, so nothing may
  // be added later that could move its storage.
  if (!list.empty()) return list;
  auto add = [](int kind, int number, const char* text, const CommandEntry* entry, int row, int column, int width,
                std::uint32_t word = 0) { Add(list, kind, number, text, entry, row, column, width, word, &PodValue); };
  add(kFrame, 0, "mode", nullptr, 0, 0, 72);
  // Add gives an element a single row; the frame has to reach down to the row of the mode radios.
  list.back().endRow = 1;
  for (int i = 0; i < 8; ++i) add(kRadio, kElModeFirst + i, nullptr, &kModeLabels[i], 1, 1 + 9 * i, 9);
  add(kStatic, 0, "time", nullptr, 2, 0, 8);
  add(kField, kElTime, nullptr, nullptr, 2, 8, 14, 16);
  add(kStatic, 0, "input", nullptr, 3, 0, 8);
  add(kText, kElInput, nullptr, nullptr, 3, 8, 10, 10);
  add(kStatic, 0, "trigger", nullptr, 3, 20, 8);
  add(kText, kElActivity, nullptr, nullptr, 3, 28, static_cast<int>(kPodStripLength), kPodStripLength);
  add(kStatic, 0, "clock", nullptr, 4, 0, 8);
  add(kField, kElClock, nullptr, nullptr, 4, 8, 14, 12);
  for (int line = 7; line >= 0; --line) {
    const int column = 24 + 6 * (7 - line);
    add(kButton, kElClockZero + line, nullptr, &kZero, 5, column, 5);
    add(kButton, kElClockOne + line, nullptr, &kOne, 6, column, 5);
  }
  add(kStatic, 0, "clockpol", nullptr, 7, 0, 8);
  add(kRadio, kElCPolPlus, nullptr, &kPlus, 7, 10, 4);
  add(kRadio, kElCPolMinus, nullptr, &kMinus, 7, 15, 4);
  add(kStatic, 0, "data", nullptr, 8, 0, 8);
  add(kField, kElData, nullptr, nullptr, 8, 8, 14, 12);
  for (int line = 7; line >= 0; --line) {
    const int column = 24 + 6 * (7 - line);
    add(kButton, kElDataZero + line, nullptr, &kZero, 9, column, 5);
    add(kButton, kElDataOne + line, nullptr, &kOne, 10, column, 5);
  }
  add(kStatic, 0, "datapol", nullptr, 11, 0, 8);
  add(kRadio, kElDPolPlus, nullptr, &kPlus, 11, 10, 4);
  add(kRadio, kElDPolMinus, nullptr, &kMinus, 11, 15, 4);
  add(kRadio, kElOff, nullptr, &kOffLabel, 12, 10, 5);
  add(kRadio, kElOn, nullptr, &kOnLabel, 12, 16, 5);
  add(kButton, kElReset, nullptr, &kResetLabel, 12, 24, 8);
  // The window gets a pointer without a count, so an empty entry closes the list.
  list.push_back(ElementEntry{});
  return list;
}

int DrawPodWindow(WindowRecord& window) {
  // Polled before the refresh, so that the input and strip drawn are those of this moment.
  TRPOD_PollStatus(OS_GetTimeMs());
  return WIN_RefreshContent(window);
}

// The timer only asks for a redraw; the pod is polled when DrawPodWindow runs for it.
void PodTimer(WindowRecord& window) { window.redraw |= kRedrawFull; }

// ---- TRONCHIP window ------------------------------------------------------------------------------

enum OnchipElement : int { kElConvert = 1, kElVarConvert, kElOnchipReset };

const CommandEntry kConvertLabel = Label("CONVert");
const CommandEntry kVarConvertLabel = Label("VarCONVert");

// Both flags are read at the time of the call, and the command names the opposite state: with
// CONVert on, a press gives "TO.CONV OFF".
int OnchipValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      if (e.number == kElConvert) return EMU_OnchipConvert();
      if (e.number == kElVarConvert) return TRONCHIP_VarConvert();
      return 0;
    case ElementCall::Text: return PutText(args, WIN_ElementLabel(e));
    case ElementCall::Command:
      if (!args.command) return 0;
      switch (e.number) {
        case kElConvert: *args.command = std::string("TO.CONV ") + (EMU_OnchipConvert() ? "OFF" : "ON"); return 1;
        case kElVarConvert:
          *args.command = std::string("TO.VCONV ") + (TRONCHIP_VarConvert() ? "OFF" : "ON");
          return 1;
        case kElOnchipReset: *args.command = "TO.RES"; return 1;
        default: return 0;
      }
    default: return 0;
  }
}

std::vector<ElementEntry>& OnchipElements() {
  static std::vector<ElementEntry> list;
  if (!list.empty()) return list;
  Add(list, kCheck, kElConvert, nullptr, &kConvertLabel, 0, 1, 12, 0, &OnchipValue);
  Add(list, kCheck, kElVarConvert, nullptr, &kVarConvertLabel, 1, 1, 14, 0, &OnchipValue);
  Add(list, kButton, kElOnchipReset, nullptr, &kResetLabel, 2, 1, 8, 0, &OnchipValue);
  list.push_back(ElementEntry{});
  return list;
}

int DrawOnchipWindow(WindowRecord& window) { return WIN_RefreshContent(window); }

int OpenWindow(std::vector<ElementEntry>& elements, int (*draw)(WindowRecord&), void (*timer)(WindowRecord&)) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  // When no window can be had the command still counts as handled.
  if (!w) return 1;
  w->draw = draw;
  w->update = timer;
  w->geometry.elements = elements.data();
  w->geometry.elementMask = 1;
  // The elements have to be in place before the layout, and the requested size is taken from the
  // content size after it.
  WIN_LayoutHeight(*w);
  w->requestedWidth = w->contentWidth;
  w->requestedHeight = w->contentHeight;
  WIN_Open();
  return 1;
}

}  // namespace

void TRPOD_PollStatus(std::uint32_t now) {
  if (TRPOD_Present()) {
    auto m = std::make_unique<EmuMessage>();
    m->SetCode(kStatusRequest);
    LINK_SendChannel0Trig(*m, LINK_LengthWord(kStatusLength, kEmuHeaderSize));
    // After a failed request the last input stays on display and no trigger is noted.
    if (m->Status() == 1) {
      g_view.input = m->bytes[16];
      // Set but never cleared here: a later poll without a trigger must not wipe out one seen
      // since the last strip step. Shift clears it.
      if (m->bytes[17] != 0) g_view.triggerSeen = true;
    }
  }
  // Runs without a pod or an answer too, so old marks still move out of the strip.
  Shift(now);
}

void TRPOD_ClearDisplay() { g_view = PodView{}; }

std::uint8_t TRPOD_LiveInput() { return g_view.input; }
const std::string& TRPOD_ActivityStrip() { return g_view.strip; }

int TRPOD_OpenStateWindow(std::uintptr_t) { return OpenWindow(PodElements(), &DrawPodWindow, &PodTimer); }
// No timer here: this window shows flags held by the host and has nothing to poll.
int TRONCHIP_OpenStateWindow(std::uintptr_t) { return OpenWindow(OnchipElements(), &DrawOnchipWindow, nullptr); }
