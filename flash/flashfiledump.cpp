// FLASHFILE.DUMP: a memory-dump window over the main or the spare area of
// the flash device, addressed by 64-bit device offsets.  Every redraw reads
// the visible bytes in one call that runs the device's algorithm; the cells
// are written by the dump window's cell formatters.
#include "flash/flashfiledump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "emu/emustatus.h"
#include "flash/flashfiledev.h"
#include "views/dump.h"
#include "window/scrproto.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr int kAddressColumns = 16;
constexpr int kLeftColumns = kAddressColumns + 2;  // the address, its marker cell and a blank
constexpr std::uint32_t kMaxBytes = 8192;
constexpr std::uint32_t kAttrAddress = 0xC400;
constexpr std::uint32_t kAttrOutside = 0xCE00;
constexpr std::uint32_t kAttrRange = 0x100;  // added to the cells of a range's lines

// The options of one FLASHFILE.DUMP.
FlashDumpState g_options;

int SetArea(std::uintptr_t v) {
  g_options.spare = v != 0;
  return 1;
}
int SetTrack(std::uintptr_t) {
  g_options.track = 1;
  return 1;
}
int SetWidth(std::uintptr_t) {
  if (CBF_ValueArg(" <width> ") == static_cast<int>(kParEmpty)) {
    g_options.requested = 0;
  } else {
    const std::uint64_t v = CBF_ArgResult().value;
    g_options.requested = static_cast<int>(std::min<std::uint64_t>(v, 0x7FFFFFFF));
  }
  return 1;
}
int SetOrient(std::uintptr_t v) {
  g_options.orient = v != 0;
  return 1;
}
int SetElement(std::uintptr_t v) {
  g_options.elementWidth = static_cast<int>(v);
  if (v != 0) g_options.savedWidth = static_cast<int>(v);
  return 1;
}
int SetRadix(std::uintptr_t v) {
  g_options.radix = static_cast<int>(v);
  return 1;
}
int SetOrder(std::uintptr_t v) {
  g_options.byteOrder = static_cast<int>(v);
  return 1;
}
int SetAscii(std::uintptr_t v) {
  g_options.ascii = v != 0;
  return 1;
}

CommandEntry g_formatOptions[] = {
    {kCmdOption, "NH", "NOHEX", "  NoHex  ", 0, &SetElement, nullptr},
    {kCmdOption, "D", "DECIMAL", " Decimal ", 2, &SetRadix, nullptr},
    {kCmdOption, "DU", "DECIMALU", "DecimalU ", 1, &SetRadix, nullptr},
    {kCmdOption, "H", "HEX", "   Hex   ", 0, &SetRadix, nullptr},
    {kCmdOption, "B", "BYTE", "  Byte   ", 1, &SetElement, nullptr},
    {kCmdOption, "W", "WORD", "  Word   ", 2, &SetElement, nullptr},
    {kCmdOption, "L", "LONG", "  Long   ", 4, &SetElement, nullptr},
    {kCmdOption, "Q", "QUAD", "  Quad   ", 8, &SetElement, nullptr},
    {kCmdOption, "TB", "TBYTE", "  TByte  ", 3, &SetElement, nullptr},
    {kCmdOption, "TW", "TWORD", "  TWord  ", 6, &SetElement, nullptr},
    {kCmdOption, "BE", nullptr, "   BE    ", 0, &SetOrder, nullptr},
    {kCmdOption, "LE", nullptr, "   LE    ", 1, &SetOrder, nullptr},
    {kCmdOption, "A", "ASCII", "  Ascii  ", 1, &SetAscii, nullptr},
    {kCmdOption, "NA", "NOASCII", " NoAscii ", 0, &SetAscii, nullptr},
    {kCmdOption, "U", "UP", nullptr, 0, &SetOrder, nullptr},
    {kCmdOption, "D", "DOWN", nullptr, 1, &SetOrder, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_dumpOptions[] = {
    {kCmdOption, "MAIN", nullptr, "  MAIN   ", 0, &SetArea, nullptr},
    {kCmdOption, "SPARE", nullptr, "  SPARE  ", 1, &SetArea, nullptr},
    {kCmdOption, "T", "TRACK", "  Track  ", 0, &SetTrack, nullptr},
    {kCmdOption, "WIDTH", nullptr, "  WIDTH  ", 0, &SetWidth, nullptr},
    {kCmdOption, "O", "ORIENT", " Orient  ", 1, &SetOrient, nullptr},
    {kCmdOption, "NO", "NOORIENT", "NoOrient ", 0, &SetOrient, nullptr},
    {kCmdNested, nullptr, nullptr, " formats ", CBF_TableValue(g_formatOptions), nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

bool Little(const FlashDumpState& s) { return s.byteOrder < 0 ? EMU_IsLittleEndian() != 0 : s.byteOrder != 0; }

void ShowSelection(WindowRecord& w, const FlashDumpState& s, int lines, int firstLine);
bool Reevaluate(FlashDumpState& s, int visible);

void AlignTop(FlashDumpState& s) {
  const std::uint64_t b = static_cast<std::uint64_t>(std::max(s.bytesPerLine, 1));
  s.top = s.orient ? s.base - s.base % b : s.base;
}

void DrawHeader(const FlashDumpState& s) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  const bool hex = s.elementWidth != 0;
  const bool little = Little(s);
  if (hex) {
    for (int g = 0; g < s.elements; ++g) {
      const char digit = "0123456789ABCDEF"[(g * s.elementSize) & 0xF];
      const bool atLast = s.radix != 0 || (little && s.elementSize > 1);
      for (int i = 0; i < s.cellWidth; ++i)
        WIN_PutChar((atLast ? i == s.cellWidth - 1 : i == 1) ? static_cast<std::uint8_t>(digit) : ' ');
    }
  }
  if (s.ascii) {
    if (hex) WIN_PutChar(' ');
    for (int i = 0; i < s.bytesPerLine; ++i) WIN_PutChar(static_cast<std::uint8_t>("0123456789ABCDEF"[i & 0xF]));
  }
  WIN_ClearToEol(kAttrHeader | ' ');
}

void PutAddress(std::uint64_t address) {
  char text[20];
  const int n = FMT_Hex64(text, address);
  text[n] = '\0';
  WIN_PutString(text);
}

int Draw(WindowRecord& w) {
  FlashDumpState& s = w.PrivateAs<FlashDumpState>();
  // The header's controls (displays with native controls only).
  if (w.openElements && SCR_OpAllowed(kScrOpElements)) WIN_RefreshContent(w);
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const int columns = c.lastColumn - c.firstColumn + 1;
  if ((w.redraw & kRedrawFull) && s.requested <= 0 && columns > 0 && columns != s.fittedWidth) {
    FLASHFILE_DumpLayout(s, columns);
    AlignTop(s);
    w.contentWidth = s.lineWidth;
    WIN_SelectArea(kAreaBody);
  }
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  s.visibleLines = visible;
  const std::uint64_t B = static_cast<std::uint64_t>(std::max(s.bytesPerLine, 1));
  const std::uint64_t total = B * (static_cast<std::uint64_t>(visible) + 1);
  if (total > kMaxBytes) {
    WIN_ShowNotice("too large");
    return 1;
  }
  if (s.reevaluate && !s.userScrolled && s.addressText[0]) {
    if (!Reevaluate(s, visible)) {
      s.failed = 1;
      w.redraw |= kRedrawFull;
      return -1;
    }
  }
  if (s.track) {
    // Another window's selection, a main-area address, centred.
    const SelectedAddress& sel = EMU_Selection();
    if (sel.state != kSelNone && sel.window != w.number) {
      std::uint64_t a = sel.address.offset;
      if (s.spare) a >>= 5;
      if (a != s.tracked) {
        s.tracked = a;
        s.base = a;
        const std::uint64_t back = B * static_cast<std::uint64_t>(visible / 2);
        s.top = a >= back ? a - back : 0;
        if (s.orient) s.top -= s.top % B;
      }
    }
  }
  const std::uint64_t first = s.top;
  std::vector<std::uint8_t> bytes(total, 0), status(total, 1);
  if (FLASHFILE_ReadFlash(first, s.spare, static_cast<std::int32_t>(total), bytes.data()) != 1) {
    s.failed = 1;
    EMU_ShowLastMessage();
    w.redraw |= kRedrawFull;
    return -1;
  }
  s.failed = 0;
  if (s.rangeMode) {
    const std::uint64_t lines = (s.rangeEnd - s.rangeStart) / B + 1;
    const std::uint64_t at = first >= s.rangeStart ? (first - s.rangeStart) / B : 0;
    WIN_SetColumnScrollRaw(static_cast<int>(std::min<std::uint64_t>(lines, 0x7FFF)),
                           static_cast<int>(std::min<std::uint64_t>(at, 0x7FFF)), visible);
  }

  WIN_SelectArea(kAreaLeftHeader);
  for (int line = 0; line < visible; ++line) {
    const std::uint64_t lineStart = first + static_cast<std::uint64_t>(line) * B;
    WIN_GoTo(0, y0 + line);
    const bool outside = s.rangeMode && (lineStart + B - 1 < s.rangeStart || lineStart > s.rangeEnd);
    WIN_SetAttribute(outside ? kAttrOutside : kAttrAddress);
    PutAddress(lineStart);
    WIN_PutCell(0xC410);
  }
  DrawHeader(s);

  WIN_SelectArea(kAreaBody);
  const bool hex = s.elementWidth != 0;
  const int little = Little(s) ? 1 : 0;
  const int g = std::max(s.elementSize, 1);
  for (int line = 0; line < visible; ++line) {
    const std::uint64_t index = static_cast<std::uint64_t>(line) * B;
    const std::uint64_t lineStart = first + index;
    WIN_GoTo(0, y0 + line);
    const bool inRange = s.rangeMode && lineStart <= s.rangeEnd && lineStart + B - 1 >= s.rangeStart;
    WIN_SetAttribute(0x2000000u + (inRange ? kAttrRange : 0));
    const std::uint8_t* lineBytes = bytes.data() + index;
    const std::uint8_t* lineStatus = status.data() + index;
    // With a range, the elements before its start and behind its end are blank.
    int before = 0, after = 0;
    const int count = hex ? s.elements : static_cast<int>(B);
    if (s.rangeMode) {
      if (lineStart > s.rangeEnd || lineStart + B - 1 < s.rangeStart) {
        before = count;
      } else {
        if (lineStart < s.rangeStart) before = static_cast<int>((s.rangeStart - lineStart) / static_cast<std::uint64_t>(g));
        if (lineStart + B - 1 > s.rangeEnd)
          after = static_cast<int>((lineStart + B - 1 - s.rangeEnd) / static_cast<std::uint64_t>(g));
        after = std::min(after, count - before);
      }
    }
    const int shown = std::max(count - before - after, 0);
    if (hex) {
      if (s.radix == 0) {
        DATA_PadCells(before, g);
        DATA_FormatHexCells(lineBytes + before * g, lineStatus + before * g, nullptr, nullptr, shown, g, little, 0);
        DATA_PadCells(count - before - shown, g);
      } else {
        DATA_PadDecimalCells(before, g, s.cellWidth);
        DATA_FormatDecimalCells(lineBytes + before * g, lineStatus + before * g, nullptr, nullptr, shown, g, little,
                                s.radix == 2, s.cellWidth, 0);
        DATA_PadDecimalCells(count - before - shown, g, s.cellWidth);
      }
    }
    if (s.ascii) {
      if (hex) WIN_PutCell(' ');
      const int blankBefore = before * g;
      const int asciiShown = shown * g;
      DATA_BlankCells(blankBefore);
      DATA_FormatAsciiCells(lineBytes + blankBefore, lineStatus + blankBefore, nullptr, asciiShown, 0);
      DATA_BlankCells(static_cast<int>(B) - blankBefore - asciiShown);
    }
    WIN_ClearToEol(' ');
  }
  WIN_SetAttribute(kAttrPlain);
  ShowSelection(w, s, visible, y0);
  return 1;
}

int Scroll(WindowRecord& w) {
  FlashDumpState& s = w.PrivateAs<FlashDumpState>();
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int32_t lines = request.lineStep;
  const std::int32_t columns = request.columnStep;
  request = WinScrollRequest{};
  FLASHFILE_DumpScroll(s, lines);
  if (lines != 0) s.userScrolled = 1;
  if (columns != 0) w.geometry.scrollColumn = std::max(0, w.geometry.scrollColumn + columns);
  w.redraw |= kRedrawFull;
  return 1;
}

void Update(WindowRecord& w) {
  // The device may have changed whenever memory may have.
  if (EMU_UpdateFlags() & (kUpdMemory | kUpdRan)) w.redraw |= kRedrawPartial;
}

// ---- Selection and events -------------------------------------------------------------------------

constexpr int kEvPress = 2;
constexpr int kEvRelease = 3;
constexpr int kEvDrag = 8;
constexpr int kEvAccepted = 100;
constexpr int kEvRight = 513;
constexpr int kEvDown = 514;
constexpr int kEvLeft = 516;
constexpr int kEvUp = 520;

// The selected element (or the range) published as the tracked address:
// other windows take main-area addresses.
void Publish(WindowRecord& w, const FlashDumpState& s) {
  if (s.selState == 0) return;
  const auto main = [&](std::uint64_t a) { return s.spare ? a << 5 : a; };
  const std::uint64_t lo = std::min(s.selAnchor, s.selAddress);
  const std::uint64_t hi = std::max(s.selAnchor, s.selAddress) + static_cast<std::uint64_t>(std::max(s.selUnit, 1)) - 1;
  if (s.selState == 1) {
    EMU_SelectAddress(AddressValue{static_cast<std::uint32_t>(main(s.selAddress)), 0}, w.number);
  } else {
    EMU_SelectRange(AddressValue{static_cast<std::uint32_t>(main(lo)), 0},
                    AddressValue{static_cast<std::uint32_t>(main(hi)), 0}, w.number);
  }
}

// The value of the selected element as "Hex: " and "Dec: " lines.
void ShowValue(WindowRecord& w, const FlashDumpState& s) {
  if (s.selState != 1) return;
  const int size = std::clamp(s.selUnit, 1, 8);
  std::uint8_t bytes[8] = {};
  if (FLASHFILE_ReadFlash(s.selAddress, s.spare, size, bytes) != 1) return;
  const std::uint64_t v = EMU_DecodeTargetValue(bytes, size, Little(s) ? 1 : 0);
  char text[80];
  const int n = std::snprintf(text, sizeof text, "Hex: 0x%llX\nDec: %llu", static_cast<unsigned long long>(v),
                              static_cast<unsigned long long>(v));
  const WinPointer& p = WIN_Pointer();
  WIN_SetPending(w, std::string_view(text, static_cast<std::size_t>(std::max(n, 0))), 0, p.contentColumn,
                 p.contentLine, p.contentColumn, p.contentLine);
}

int Event(WindowRecord& w, int code) {
  FlashDumpState& s = w.PrivateAs<FlashDumpState>();
  switch (code) {
    case kElementUsed: return WIN_ElementCommand(w, code);
    case kEvPress: {
      const WinPointer& p = WIN_Pointer();
      std::uint64_t address = 0;
      bool hex = false;
      if (!FLASHFILE_DumpCellAddress(s, p.contentLine - w.geometry.scrollLine, p.cell, &address, &hex)) return 0;
      const std::uint64_t g = static_cast<std::uint64_t>(std::max(s.elementSize, 1));
      if (hex) address -= (address - s.top) % g;
      s.selUnit = hex ? static_cast<int>(g) : 1;
      s.selHex = hex;
      s.selState = 1;
      s.selAnchor = s.selAddress = address;
      WIN_SetInputFocus(w);
      w.redraw |= kRedrawPartial;
      Publish(w, s);
      return 1;
    }
    case kEvDrag: {
      if (s.selState == 0) return 0;
      const WinPointer& p = WIN_Pointer();
      std::uint64_t address = 0;
      bool hex = false;
      if (!FLASHFILE_DumpCellAddress(s, p.contentLine - w.geometry.scrollLine, p.cell, &address, &hex)) return 0;
      const std::uint64_t unit = static_cast<std::uint64_t>(std::max(s.selUnit, 1));
      if (hex && unit > 1) address -= (address - s.top) % unit;
      if (address != s.selAnchor) s.selState = 2;
      s.selAddress = address;
      w.redraw |= kRedrawPartial;
      Publish(w, s);
      return 1;
    }
    case kEvRelease:
      ShowValue(w, s);
      return 1;
    case kEvAccepted:
      Publish(w, s);
      return 1;
    case kEvRight:
    case kEvLeft:
    case kEvDown:
    case kEvUp: {
      if (s.selState != 1) return 0;
      const std::uint64_t unit = static_cast<std::uint64_t>(s.selHex ? std::max(s.elementSize, 1) : 1);
      const std::uint64_t B = static_cast<std::uint64_t>(std::max(s.bytesPerLine, 1));
      const std::uint64_t step = (code == kEvRight || code == kEvLeft) ? unit : B;
      if (code == kEvRight || code == kEvDown) {
        s.selAddress += step;
      } else {
        s.selAddress = s.selAddress >= step ? s.selAddress - step : 0;
      }
      s.selAnchor = s.selAddress;
      w.redraw |= kRedrawPartial;
      Publish(w, s);
      ShowValue(w, s);
      return 1;
    }
    default: return 0;
  }
}

void StatusPainter() {
  WindowRecord* w = WIN_FocusWindow();
  if (!w || w->draw != &Draw) return;
  const std::string text = FLASHFILE_DumpSelectionText(w->PrivateAs<FlashDumpState>());
  if (!text.empty()) WIN_PutString(text.c_str());
}

// The cells of the selected element (or of the range on each line) shown
// as the window's selection.
void ShowSelection(WindowRecord& w, const FlashDumpState& s, int lines, int firstLine) {
  if (s.selState == 0) return;
  const std::uint64_t lo = std::min(s.selAnchor, s.selAddress);
  const std::uint64_t hi = std::max(s.selAnchor, s.selAddress) + static_cast<std::uint64_t>(std::max(s.selUnit, 1)) - 1;
  const int columns = w.bufferWidth - w.bufferLeft;
  for (int line = 0; line < lines && line + w.bufferTop < w.bufferHeight; ++line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    int first = -1, last = -1;
    for (int c = 0; c < columns; ++c) {
      std::uint64_t address = 0;
      bool hex = false;
      if (!FLASHFILE_DumpCellAddress(s, line, row[c], &address, &hex) || hex != s.selHex) continue;
      if (address < lo || address > hi || (row[c] & 0xFF) == ' ') continue;
      if (first < 0) first = c;
      last = c;
    }
    if (first >= 0) {
      WIN_SetSelection(w, first, last, firstLine + line);
      return;
    }
  }
}

// ---- The header elements ----------------------------------------------------------------------

enum HeaderElement : std::uint32_t { kHdrAddress, kHdrArea, kHdrFind, kHdrModify, kHdrWidth, kHdrTrack, kHdrHex, kHdrAscii };

// The element lists of the open dump windows, by window number.
std::map<int, std::vector<ElementEntry>> g_headers;
void HeadersReset() { g_headers.clear(); }
KvnResetRegistration g_headersReset(HeadersReset);

CommandEntry kLabelAddress{kCmdCommand, nullptr, nullptr, "Address", 0, nullptr, nullptr};
CommandEntry kLabelMain{kCmdCommand, nullptr, nullptr, "MAIN", 0, nullptr, nullptr};
CommandEntry kLabelSpare{kCmdCommand, nullptr, nullptr, "SPARE", 0, nullptr, nullptr};
CommandEntry kLabelFind{kCmdCommand, nullptr, nullptr, "[:FIND]Find...", 0, nullptr, nullptr};
CommandEntry kLabelModify{kCmdCommand, nullptr, nullptr, "Modify...", 0, nullptr, nullptr};
CommandEntry kLabelWidths[6] = {
    {kCmdCommand, nullptr, nullptr, "Byte", 0, nullptr, nullptr},  {kCmdCommand, nullptr, nullptr, "Word", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "Long", 0, nullptr, nullptr},  {kCmdCommand, nullptr, nullptr, "Quad", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "TByte", 0, nullptr, nullptr}, {kCmdCommand, nullptr, nullptr, "TWord", 0, nullptr, nullptr},
};
constexpr std::uint32_t kWidthValues[6] = {1, 2, 4, 8, 3, 6};
CommandEntry kLabelTrack{kCmdCommand, nullptr, nullptr, "Track", 0, nullptr, nullptr};
CommandEntry kLabelHex{kCmdCommand, nullptr, nullptr, "Hex", 0, nullptr, nullptr};
CommandEntry kLabelAscii{kCmdCommand, nullptr, nullptr, "Ascii", 0, nullptr, nullptr};

WindowRecord* HeaderWindow(const ElementEntry& e) {
  WindowRecord* w = WIN_ByNumber(e.number);
  return w && w->draw == &Draw ? w : nullptr;
}

// The typed text as a device offset; false when it is none.
struct Evaluation {
  const char* text;
  bool allowRange = false;
  std::uint64_t value = 0;
  std::uint64_t end = 0;
  bool range = false;
  bool ok = false;
};
void EvaluateTrapped(void* argument) {
  auto* e = static_cast<Evaluation*>(argument);
  const int type = CBF_TypedArg(kParHex | kParInteger | (e->allowRange ? kParRange : 0), " <address> ");
  const CbfArgResult& r = CBF_ArgResult();
  e->range = type == static_cast<int>(kParRange);
  e->ok = e->range || type == static_cast<int>(kParHex) || type == static_cast<int>(kParInteger);
  e->value = e->range ? std::min(r.from, r.to) : r.value;
  e->end = e->range ? std::max(r.from, r.to) : e->value;
}
bool EvaluateText(Evaluation& e) {
  const std::string savedText = CBF_ParseText();
  const std::size_t savedCursor = CBF_ParseCursor();
  const int savedMode = CBF_ExecutionMode();
  CBF_SetParseText(e.text);
  CBF_SetExecutionMode(kCbfExecute);
  const int done = CBF_TryCall(&EvaluateTrapped, &e);
  CBF_SetExecutionMode(savedMode);
  CBF_SetParseText(savedText.c_str());
  CBF_SetParseCursor(savedCursor);
  return done && e.ok;
}
bool Evaluate(const char* text, std::uint64_t* value) {
  Evaluation e{text};
  if (!EvaluateText(e)) return false;
  *value = e.value;
  return true;
}

// The address argument evaluated again: base, top and range follow it.
bool Reevaluate(FlashDumpState& s, int visible) {
  Evaluation e{s.addressText, true};
  if (!EvaluateText(e)) return false;
  s.base = e.value;
  s.rangeMode = e.range ? 1 : 0;
  s.rangeStart = e.value;
  s.rangeEnd = e.end;
  AlignTop(s);
  if (s.track && !e.range) {
    // Centred in the window.
    const std::uint64_t back = static_cast<std::uint64_t>(std::max(s.bytesPerLine, 1)) * static_cast<std::uint64_t>(visible / 2);
    s.top = e.value >= back ? e.value - back : 0;
    if (s.orient) s.top -= s.top % static_cast<std::uint64_t>(std::max(s.bytesPerLine, 1));
  }
  if (s.reevaluate == 2) s.reevaluate = 0;
  return true;
}

void Relayout(WindowRecord& w) {
  FlashDumpState& s = w.PrivateAs<FlashDumpState>();
  FLASHFILE_DumpLayout(s, s.fittedWidth > 0 ? s.fittedWidth : 62);
  AlignTop(s);
  w.contentWidth = s.lineWidth;
  w.redraw |= kRedrawFull;
}

int HeaderValue(const ElementEntry& e, ElementValueArgs& args) {
  WindowRecord* w = HeaderWindow(e);
  if (!w) return 0;
  FlashDumpState& s = w->PrivateAs<FlashDumpState>();
  const auto what = static_cast<HeaderElement>(e.reserved);
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State:
      switch (what) {
        case kHdrArea: return (s.spare ? 1u : 0u) == e.valueWord ? 1 : 0;
        case kHdrFind:
        case kHdrModify: return 2;  // shown, never in use
        case kHdrWidth: return s.elementWidth == static_cast<int>(e.valueWord) ? 1 : 0;
        case kHdrTrack: return s.track ? 1 : 0;
        case kHdrHex: return s.elementWidth != 0 ? 1 : 0;
        case kHdrAscii: return s.ascii ? 1 : 0;
        default: return 0;
      }
    case ElementCall::Text: {
      if (what != kHdrAddress) return 0;
      char text[24] = "0x";
      text[2 + FMT_Hex64(text + 2, s.base)] = '\0';
      return WIN_PutElementText(args, text);
    }
    case ElementCall::Command:
      switch (what) {
        case kHdrAddress: {
          std::uint64_t v = 0;
          if (!Evaluate(args.text ? args.text : "", &v)) {
            WIN_ShowError("##cbf_serror");
            break;
          }
          s.base = v;
          s.rangeMode = 0;
          s.reevaluate = 0;
          break;
        }
        case kHdrArea: {
          const bool spare = e.valueWord != 0;
          if (spare == s.spare) break;
          s.spare = spare;
          s.reevaluate = 0;
          s.base = spare ? s.base >> 5 : s.base << 5;
          s.rangeStart = spare ? s.rangeStart >> 5 : s.rangeStart << 5;
          s.rangeEnd = spare ? s.rangeEnd >> 5 : (s.rangeEnd << 5) | 0x1F;
          break;
        }
        case kHdrWidth:
          s.elementWidth = static_cast<int>(e.valueWord);
          s.savedWidth = s.elementWidth;
          break;
        case kHdrTrack: s.track = s.track ? 0 : 3; break;
        case kHdrHex:
          if (s.elementWidth != 0) {
            s.elementWidth = 0;
            s.ascii = true;
          } else {
            s.elementWidth = s.savedWidth ? s.savedWidth : 1;
          }
          break;
        case kHdrAscii:
          s.ascii = !s.ascii;
          if (!s.ascii) s.elementWidth = s.savedWidth ? s.savedWidth : 1;
          break;
        default: return 0;
      }
      Relayout(*w);
      return 0;
    default: return 0;
  }
}

ElementEntry HeaderEntry(int window, HeaderElement what, const CommandEntry* label, int kind, std::uint32_t word,
                         int column, int width) {
  ElementEntry e;
  e.enable = 1;
  e.row = 0;
  e.column = static_cast<std::int16_t>(column);
  e.endColumn = static_cast<std::int16_t>(column + width);
  e.kind = static_cast<std::uint32_t>(kind);
  e.value = &HeaderValue;
  e.valueWord = word;
  e.entry = label;
  e.number = window;
  e.reserved = what;
  return e;
}

void PutHeaderElements(WindowRecord& w) {
  std::vector<ElementEntry>& list = g_headers[w.number];
  list.clear();
  const int n = w.number;
  list.push_back(HeaderEntry(n, kHdrAddress, &kLabelAddress, 5, 256, 0, 24));
  list.push_back(HeaderEntry(n, kHdrArea, &kLabelMain, 7, 0, 25, 7));
  list.push_back(HeaderEntry(n, kHdrArea, &kLabelSpare, 7, 1, 32, 8));
  list.push_back(HeaderEntry(n, kHdrFind, &kLabelFind, 3, 0, 41, 10));
  list.push_back(HeaderEntry(n, kHdrModify, &kLabelModify, 3, 0, 52, 10));
  for (int i = 0; i < 6; ++i)
    list.push_back(HeaderEntry(n, kHdrWidth, &kLabelWidths[i], 7, kWidthValues[i], 63 + 7 * i, 7));
  list.push_back(HeaderEntry(n, kHdrTrack, &kLabelTrack, 1, 1, 106, 8));
  list.push_back(HeaderEntry(n, kHdrHex, &kLabelHex, 1, 1, 115, 6));
  list.push_back(HeaderEntry(n, kHdrAscii, &kLabelAscii, 1, 1, 122, 8));
  list.push_back(ElementEntry{});
  w.geometry.elements = list.data();
  w.geometry.elementMask = 0xFFFFFFFFu;
}

void Close(WindowRecord& w) { g_headers.erase(w.number); }

}  // namespace

bool FLASHFILE_DumpCellAddress(const FlashDumpState& s, int line, std::uint32_t cell, std::uint64_t* address,
                               bool* hex) {
  const std::uint32_t tag = cell >> 24;
  if (tag < 2 || line < 0) return false;
  const std::uint64_t B = static_cast<std::uint64_t>(std::max(s.bytesPerLine, 1));
  std::uint64_t index = tag - 2;
  bool inHex = s.elementWidth != 0;
  if (index >= B) {
    if (s.elementWidth == 0) return false;
    index -= B;
    inHex = false;
  }
  if (index >= B) return false;
  *address = s.top + static_cast<std::uint64_t>(line) * B + index;
  *hex = inHex;
  return true;
}

std::string FLASHFILE_DumpSelectionText(const FlashDumpState& s) {
  if (s.selState == 0) return "";
  char text[48];
  const std::uint64_t lo = std::min(s.selAnchor, s.selAddress);
  if (s.selState == 1) {
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(s.selAddress));
  } else {
    const std::uint64_t hi = std::max(s.selAnchor, s.selAddress) + static_cast<std::uint64_t>(std::max(s.selUnit, 1)) - 1;
    std::snprintf(text, sizeof text, "0x%llX--0x%llX", static_cast<unsigned long long>(lo),
                  static_cast<unsigned long long>(hi));
  }
  return text;
}

void FLASHFILE_DumpLayout(FlashDumpState& s, int available) {
  const bool hex = s.elementWidth != 0;
  const int es = hex ? s.elementWidth : 1;
  int cell = 0;
  if (hex) {
    if (s.radix == 0) {
      cell = 2 * es + 1;
    } else {
      const int digits = es == 2 ? 5 : es == 3 ? 8 : es == 4 ? 10 : es == 6 ? 15 : es == 8 ? 20 : 3;
      cell = digits + (s.radix == 2 ? 1 : 0) + 1;
    }
  }
  const auto width = [&](long n) -> long { return (hex ? cell * n : 0) + (s.ascii ? (hex ? 1 : 0) + n * es : 0); };
  long n = s.requested;
  if (n <= 0 || n * es > 256 || width(n) > 254) {
    s.fittedWidth = available;
    n = 512;
    for (;;) {
      n = s.orient ? n / 2 : n - 1;
      if (n <= 1) {
        n = 1;
        break;
      }
      if (width(n) <= available && width(n) <= 254) break;
    }
  }
  s.elementSize = es;
  s.cellWidth = cell;
  s.elements = static_cast<int>(n);
  s.bytesPerLine = static_cast<int>(n * es);
  s.lineWidth = static_cast<int>(width(n));
}

void FLASHFILE_DumpScroll(FlashDumpState& s, std::int32_t lines) {
  const std::uint64_t B = static_cast<std::uint64_t>(std::max(s.bytesPerLine, 1));
  constexpr std::int32_t kToEnd = 0x10000000;
  if (lines <= -kToEnd || lines >= kToEnd) {
    if (!s.rangeMode) return;
    if (lines < 0) {
      s.top = s.rangeStart - s.rangeStart % B;
    } else {
      const std::uint64_t last = s.rangeEnd - s.rangeEnd % B;
      const std::uint64_t back = B * static_cast<std::uint64_t>(std::max(s.visibleLines - 1, 0));
      s.top = last >= back ? last - back : 0;
    }
    return;
  }
  if (lines < 0) {
    const std::uint64_t move = B * static_cast<std::uint64_t>(-static_cast<std::int64_t>(lines));
    s.top = s.top >= move ? s.top - move : 0;
  } else {
    s.top += B * static_cast<std::uint64_t>(lines);
  }
}

int FLASHFILE_CmdDump(std::uintptr_t) {
  g_options = FlashDumpState{};
  CBF_SkipBlanks();
  const std::size_t textStart = CBF_ParseCursor();
  const int type = CBF_TypedArg(kParRange | kParHex | kParInteger | kParEmpty, " <address> ");
  const bool variable = PAR_Result().s_variable != 0;
  std::string text(CBF_ParseText() + textStart, CBF_ParseCursor() - textStart);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  // The text is evaluated again later: a cut one would name another address.
  if (text.size() >= sizeof g_options.addressText) {
    CBF_SetParseCursor(textStart);
    CBF_ErrValueTooLarge();
  }
  const CbfArgResult& a = CBF_ArgResult();
  std::uint64_t start = 0, end = 0;
  bool given = false, range = false;
  if (type == static_cast<int>(kParRange)) {
    start = std::min(a.from, a.to);
    end = std::max(a.from, a.to);
    given = range = true;
  } else if (type != static_cast<int>(kParEmpty)) {
    start = end = a.value;
    given = true;
  }
  CBF_Options(g_dumpOptions);
  CBF_EndOfArgs();
  if (!given && !g_options.track) CBF_ErrorAtArg("##cbf_morearg");

  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefElements, kLeftColumns, 2, kLeftColumns, 1,
                               sizeof(FlashDumpState));
  if (!w) return 1;
  FlashDumpState& s = w->PrivateAs<FlashDumpState>();
  s = g_options;
  std::memcpy(s.addressText, text.data(), text.size());
  s.addressText[text.size()] = '\0';
  s.reevaluate = given ? (variable ? 1 : 2) : 0;
  s.base = start;
  s.rangeMode = range ? 1 : 0;
  s.rangeStart = start;
  s.rangeEnd = end;
  if (s.track && given && !range) s.tracked = start;
  if (s.track && !given) {
    // The address other windows published last (a main-area address).
    const SelectedAddress& sel = EMU_Selection();
    if (sel.lastValid) s.base = s.spare ? sel.last.offset >> 5 : sel.last.offset;
  }
  w->draw = &Draw;
  w->scroll = &Scroll;
  w->update = &Update;
  w->close = &Close;
  w->elementCommand = &Event;
  w->statusPainter = &StatusPainter;
  PutHeaderElements(*w);
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, 1);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("         address");
  WIN_ClearToEol(kAttrHeader | ' ');
  const int available = std::min<int>(w->geometry.width, 80) - kLeftColumns;
  // At definition the automatic count halves, whatever orient says.
  const bool orient = s.orient;
  s.orient = true;
  FLASHFILE_DumpLayout(s, std::max(available, 1));
  s.orient = orient;
  AlignTop(s);
  w->contentWidth = s.lineWidth;
  WIN_Open();
  return 1;
}
