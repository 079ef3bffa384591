#include "tools/zovdump.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/map.h"
#include "emu/mapcmd.h"
#include "tools/zov.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr int kAddressColumns = 12;             // "  C:00001000", "E1L:00001000"
constexpr int kLeftColumns = kAddressColumns + 1;  // and the separator
constexpr int kDefaultLines = 16;
constexpr int kEventClick = 2;
constexpr int kEventEdit = 4;
constexpr const char* kHexDigits = "0123456789ABCDEF";

// The private data of a dump window.
struct DumpData {
  AddressValue start;
  int format = kZovDumpByte;
  bool ascii = true;
  int requested = 0;          // elements per line; 0 or less automatic
  ZovDumpLayout layout;
  int fittedWidth = -1;       // body width of the automatic layout
  std::uint32_t firstLine = 0;
  AddressValue cursor;
  bool cursorAscii = false;
  int visibleLines = 0;
  // The bytes of the last good draw.
  bool shown = false;
  std::uint32_t shownFirst = 0;
  std::uint32_t shownCount = 0;
  std::array<std::uint8_t, kZovDumpMaxBytes> bytes{};
};
static_assert(std::is_trivially_destructible_v<DumpData>);

DumpData& Data(WindowRecord& w) { return w.PrivateAs<DumpData>(); }

// The byte of the element at display position k (the highest byte first
// for the little-endian formats).
int DisplayByte(int size, int k) { return size - 1 - k; }

void PutHex2(std::uint8_t value) {
  WIN_PutChar(static_cast<std::uint8_t>(kHexDigits[value >> 4]));
  WIN_PutChar(static_cast<std::uint8_t>(kHexDigits[value & 0xF]));
}

std::uint8_t AsciiCharacter(std::uint8_t value) { return value >= 0x20 && value < 0x7F ? value : '.'; }

// The address field of a line: the mapper's class prefix and 8 digits.
std::string AddressField(const AddressValue& address) {
  return MAP_FormatRangeField(address, address).substr(0, kAddressColumns);
}

// The address as the tool's commands take it ("C:0x1000", "E1L:0x100").
std::string AddressArgument(const AddressValue& address) {
  std::string text = MAP_FormatRange(address, address);
  text.erase(0, text.find_first_not_of(' '));
  return text.substr(0, text.find("--"));
}

void Relayout(DumpData& d, int width) {
  d.layout = ZOV_DumpLayout(d.format, d.ascii, d.requested, width);
  d.fittedWidth = width;
  const auto B = static_cast<std::uint32_t>(d.layout.bytesPerLine);
  d.firstLine -= d.firstLine % B;
}

void SetScrollBar(const DumpData& d, int visible) {
  // 32 bits of addresses on a bar of 0x7FFF steps.
  WIN_SetLineScrollRaw(0x7FFF, static_cast<int>(d.firstLine >> 17), std::min(visible, 0x7FFF));
}

void DrawLeftHeader(const DumpData& d, int y0, int visible) {
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, 1);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("    address ");  // the width of the address field
  WIN_PutCell(kAttrTitle | kGlyphSeparator);
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaLeftHeader);
  const auto B = static_cast<std::uint32_t>(d.layout.bytesPerLine);
  for (int line = 0; line < visible; ++line) {
    const AddressValue at{d.firstLine + static_cast<std::uint32_t>(line) * B, d.start.access};
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(kAttrBody);
    WIN_PutString(AddressField(at).c_str());
    WIN_PutCell(kAttrBody | kGlyphSeparator);
  }
}

void DrawColumnHeader(const DumpData& d) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  const ZovDumpLayout& L = d.layout;
  if (L.elementChars > 0) {
    for (int e = 0; e < L.elements; ++e) {
      for (int k = 0; k < L.elementSize; ++k) {
        const int offset = e * L.elementSize + DisplayByte(L.elementSize, k);
        WIN_PutChar(static_cast<std::uint8_t>(kHexDigits[offset & 0xF]));
        WIN_PutChar(' ');
      }
      WIN_PutChar(' ');
    }
  }
  if (d.ascii)
    for (int i = 0; i < L.bytesPerLine; ++i) WIN_PutChar(static_cast<std::uint8_t>(kHexDigits[i & 0xF]));
  WIN_ClearToEol(kAttrHeader | ' ');
}

void DrawBody(const DumpData& d, const std::uint8_t* bytes, int y0, int visible) {
  WIN_SelectArea(kAreaBody);
  const ZovDumpLayout& L = d.layout;
  for (int line = 0; line < visible; ++line) {
    const std::uint8_t* b = bytes + static_cast<std::size_t>(line) * static_cast<std::size_t>(L.bytesPerLine);
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(kAttrBody);
    if (L.elementChars > 0) {
      for (int e = 0; e < L.elements; ++e) {
        for (int k = 0; k < L.elementSize; ++k) PutHex2(b[e * L.elementSize + DisplayByte(L.elementSize, k)]);
        WIN_PutChar(' ');
      }
    }
    if (d.ascii)
      for (int i = 0; i < L.bytesPerLine; ++i) WIN_PutChar(AsciiCharacter(b[i]));
    WIN_ClearToEol(kAttrBody | ' ');
  }
}

// The cursor element as the window's selection (when it is visible).
void ShowCursor(WindowRecord& w, const DumpData& d, int y0, int visible) {
  const ZovDumpLayout& L = d.layout;
  const auto B = static_cast<std::uint64_t>(L.bytesPerLine);
  if (d.cursor.offset < d.firstLine) return;
  const std::uint64_t index = d.cursor.offset - d.firstLine;
  if (index >= B * static_cast<std::uint64_t>(visible)) return;
  const int line = static_cast<int>(index / B);
  const int at = static_cast<int>(index % B);
  const int hexWidth = L.elements * L.elementChars;
  int first = 0;
  int last = 0;
  if (d.cursorAscii || L.elementChars == 0) {
    if (!d.ascii) return;
    first = last = hexWidth + at;
  } else {
    first = (at / L.elementSize) * L.elementChars;
    last = first + 2 * L.elementSize - 1;
  }
  WIN_SetSelection(w, first, last, y0 + line);
}

// The element under the pointer: its address and whether it is in the
// ASCII column; false when the pointer is on no element.
bool PointedElement(WindowRecord& w, const DumpData& d, std::uint32_t* address, bool* ascii) {
  const WinPointer& p = WIN_Pointer();
  const int line = p.contentLine - w.geometry.scrollLine;
  const int column = p.contentColumn;
  const ZovDumpLayout& L = d.layout;
  if (line < 0 || line >= std::max(d.visibleLines, 1) || column < 0) return false;
  const std::uint32_t lineStart = d.firstLine + static_cast<std::uint32_t>(line) * static_cast<std::uint32_t>(L.bytesPerLine);
  const int hexWidth = L.elements * L.elementChars;
  if (column < hexWidth) {
    *address = lineStart + static_cast<std::uint32_t>((column / L.elementChars) * L.elementSize);
    *ascii = false;
    return true;
  }
  if (d.ascii && column < hexWidth + L.bytesPerLine) {
    *address = lineStart + static_cast<std::uint32_t>(column - hexWidth);
    *ascii = true;
    return true;
  }
  return false;
}

bool PlaceCursor(WindowRecord& w, DumpData& d) {
  std::uint32_t address = 0;
  bool ascii = false;
  if (!PointedElement(w, d, &address, &ascii)) return false;
  d.cursor = AddressValue{address, d.start.access};
  d.cursorAscii = ascii;
  w.redraw |= kRedrawPartial | kRedrawTitle;
  return true;
}

int DumpEvent(WindowRecord& w, int code) {
  DumpData& d = Data(w);
  if (code == kEventClick) return PlaceCursor(w, d) ? 1 : 0;
  if (code != kEventEdit) return 0;
  PlaceCursor(w, d);
  // "D.S <address>" and what the element asks for; the ASCII column gets an
  // empty string with the edit cursor between its quotes.
  std::string text = AddressArgument(d.cursor);
  int cursor = -1;
  if (d.cursorAscii || d.layout.elementChars == 0) {
    text += " \"\"";
    cursor = static_cast<int>(std::strlen("D.S ") + text.size()) - 1;
  } else if (d.format == kZovDumpWord) {
    text += " %WORD %LE";
  } else if (d.format == kZovDumpLong) {
    text += " %LONG %LE";
  }
  return CBF_ExecuteIn("D.S ", text.c_str(), cursor);
}

int DumpScroll(WindowRecord& w) {
  DumpData& d = Data(w);
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int64_t lines = request.lineStep;
  const std::int32_t columns = request.columnStep;
  request = WinScrollRequest{};
  const auto B = static_cast<std::int64_t>(std::max(d.layout.bytesPerLine, 1));
  // Whole lines, never below address 0 nor past the last line.
  const std::int64_t last = (std::int64_t{0xFFFFFFFF} / B) * B;
  const std::int64_t moved = std::clamp<std::int64_t>(static_cast<std::int64_t>(d.firstLine) + lines * B, 0, last);
  d.firstLine = static_cast<std::uint32_t>(moved);
  if (columns != 0) w.geometry.scrollColumn = std::max(0, w.geometry.scrollColumn + columns);
  w.redraw |= kRedrawFull;
  return 1;
}

void DumpTitle(WindowRecord& w) {
  WIN_PutString("  ");
  WIN_PutString(ZOV_FormatAddress(Data(w).cursor).c_str());
}

// The status line of the focused window: the cursor byte in all its forms.
void DumpFooter() {
  WindowRecord* w = WIN_FocusWindow();
  if (!w || w->draw != &ZOV_DumpDraw) return;
  const DumpData& d = Data(*w);
  if (!d.shown || !(d.cursorAscii || d.format == kZovDumpByte)) return;
  if (d.cursor.offset < d.shownFirst || d.cursor.offset - d.shownFirst >= d.shownCount) return;
  WIN_PrintByteForms(d.bytes[d.cursor.offset - d.shownFirst]);
}

int SetFormat(std::uintptr_t value) {
  ZOV_State().dumpFormat = static_cast<int>(value);
  return 1;
}
int SetAscii(std::uintptr_t value) {
  ZOV_State().dumpAscii = value != 0;
  return 1;
}
int SetWidth(std::uintptr_t) {
  if (CBF_ValueArg(" <elements> ") == static_cast<int>(kParEmpty)) {
    ZOV_State().dumpWidth = 0;
  } else {
    const std::uint64_t v = CBF_ArgResult().value;
    ZOV_State().dumpWidth = v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(v);
  }
  return 1;
}

CommandEntry g_dumpOptions[] = {
    {kCmdOption, "NH", "NOHEX", "  NoHex  ", kZovDumpNoHex, &SetFormat, nullptr},
    {kCmdOption, "B", "BYTE", "  Byte   ", kZovDumpByte, &SetFormat, nullptr},
    {kCmdOption, "W", "WORD", "  Word   ", kZovDumpWord, &SetFormat, nullptr},
    {kCmdOption, "L", "LONG", "  Long   ", kZovDumpLong, &SetFormat, nullptr},
    {kCmdOption, "NA", "NOASCII", " NoAscii ", 0, &SetAscii, nullptr},
    {kCmdOption, "WIDTH", nullptr, "  WIDTH  ", 0, &SetWidth, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

int ZOV_DumpElementSize(int format) {
  switch (format) {
    case kZovDumpWord: return 2;
    case kZovDumpLong: return 4;
    default: return 1;
  }
}

ZovDumpLayout ZOV_DumpLayout(int format, bool ascii, int requestedElements, int windowWidth) {
  ZovDumpLayout L;
  const bool hex = format != kZovDumpNoHex;
  L.elementSize = ZOV_DumpElementSize(format);
  L.elementChars = hex ? 2 * L.elementSize + 1 : 0;
  const auto lineWidth = [&](long n) { return n * L.elementChars + (ascii ? n * L.elementSize : 0); };
  long n = requestedElements;
  L.automatic = n <= 0 || n * L.elementSize > 128 || lineWidth(n) > 254;
  if (L.automatic) {
    n = 128;
    while (n > 1 && (lineWidth(n) > windowWidth || lineWidth(n) >= 255)) n /= 2;
  }
  L.elements = static_cast<int>(n);
  L.bytesPerLine = static_cast<int>(n) * L.elementSize;
  L.lineWidth = static_cast<int>(lineWidth(n));
  return L;
}

int ZOV_DataDump(std::uintptr_t) {
  ZovState& z = ZOV_State();
  z.dumpFormat = kZovDumpByte;
  z.dumpAscii = true;
  z.dumpWidth = 0;
  const int kind = MAP_GetRangeArgument(kMapArgAddress | kMapArgOptional);
  const AddressValue given = MAP_LastRangeArgument().start;
  CBF_Options(g_dumpOptions);
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  const AddressValue start = kind == static_cast<int>(kParEmpty) ? AddressValue{0, kMapDefaultClass} : given;

  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, kLeftColumns, 2, kLeftColumns, 1, sizeof(DumpData));
  if (!w) return 1;
  DumpData& d = *new (w->Private()) DumpData{};
  d.start = start;
  d.format = z.dumpFormat;
  d.ascii = z.dumpAscii;
  d.requested = z.dumpWidth;
  const int defaultWidth = std::max(std::min<int>(WIN_Screen().defaultWidth, 80) - kLeftColumns, 1);
  d.firstLine = start.offset;
  Relayout(d, defaultWidth);
  if (!d.layout.automatic) d.fittedWidth = -1;
  const auto size = static_cast<std::uint32_t>(d.layout.elementSize);
  d.cursor = AddressValue{start.offset - (start.offset - d.firstLine) % size, start.access};
  d.cursorAscii = d.format == kZovDumpNoHex;
  w->draw = &ZOV_DumpDraw;
  w->scroll = &DumpScroll;
  w->elementCommand = &DumpEvent;
  w->titleHandler = &DumpTitle;
  w->statusPainter = &DumpFooter;
  w->requestedWidth = kLeftColumns + std::max(d.layout.lineWidth, 1);
  w->requestedHeight = kDefaultLines;
  WIN_Open();
  return 1;
}

void ZOV_ShowStatusInWindow(WindowRecord& w, int status) {
  if (status == kZovStatusSystemUp || status == 13) {
    // The memory belongs to the target now: what was read before stays.
    w.freeze |= kFreezeNotice;
    return;
  }
  Data(w).shown = false;
  const ZovState& z = ZOV_State();
  WIN_ShowContentNotice(w, z.text.c_str(), false);
  if (status >= 128) {
    WIN_SetSearchItem(z.argument);
    WIN_ShowError(z.key.c_str());
  }
}

int ZOV_DumpDraw(WindowRecord& w) {
  DumpData& d = Data(w);
  WIN_SelectArea(kAreaBody);
  const int width = WIN_Cursor().lastColumn - WIN_Cursor().firstColumn + 1;
  if (d.layout.automatic && width > 0 && width != d.fittedWidth) {
    Relayout(d, width);
    WIN_SelectArea(kAreaBody);
  }
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  d.visibleLines = visible;
  const std::uint64_t total = static_cast<std::uint64_t>(d.layout.bytesPerLine) * static_cast<std::uint64_t>(visible);
  if (total == 0) {
    SetScrollBar(d, visible);
    return 1;
  }
  if (total > kZovDumpMaxBytes) {
    d.shown = false;
    WIN_ShowNotice("too large");
    return 1;
  }
  // All visible lines in one request.
  std::array<std::uint8_t, kZovDumpMaxBytes> bytes{};
  const AddressValue first{d.firstLine, d.start.access};
  const int status = ZOV_ReadMemory(first, bytes.data(), static_cast<std::uint32_t>(total));
  if (status != kZovStatusDone) {
    ZOV_ShowStatusInWindow(w, status);
    return 1;
  }
  w.freeze &= static_cast<std::uint8_t>(~kFreezeNotice);
  d.bytes = bytes;
  d.shown = true;
  d.shownFirst = d.firstLine;
  d.shownCount = static_cast<std::uint32_t>(total);

  DrawLeftHeader(d, y0, visible);
  if (w.geometry.shownTop > 0) DrawColumnHeader(d);
  DrawBody(d, bytes.data(), y0, visible);
  WIN_SetAttribute(kAttrPlain);
  ShowCursor(w, d, y0, visible);
  SetScrollBar(d, visible);
  w.contentWidth = d.layout.lineWidth;
  w.contentHeight = visible;
  return 1;
}

ZovDumpCursor ZOV_DumpCursor(WindowRecord& w) { return ZovDumpCursor{Data(w).cursor, Data(w).cursorAscii}; }
AddressValue ZOV_DumpFirstLine(WindowRecord& w) { return AddressValue{Data(w).firstLine, Data(w).start.access}; }
ZovDumpLayout ZOV_DumpWindowLayout(WindowRecord& w) { return Data(w).layout; }

void ZOV_RefreshDumpWindows() {
  WIN_ForEachWithDrawHandler(&ZOV_DumpDraw, [](WindowRecord& w) { w.redraw |= kRedrawPartial; });
}
