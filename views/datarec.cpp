// The column model, the line painter and the event handler that the value
// views of the Data group share (views/datarec.h).
#include "views/datarec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/cbf.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "emu/hllnum.h"
#include "emu/marks.h"
#include "symbols/symdisplay.h"
#include "views/register.h"
#include "views/varpath.h"
#include "views/varscope.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Window events of the family (the window system's event numbers).
constexpr int kEvMenu = 1;
constexpr int kEvPress = 2;
constexpr int kEvRelease = 3;
constexpr int kEvDouble = 4;
constexpr int kEvClickSame = 101;
constexpr int kEvMenuUnfocused = 114;  // the context menu of a window without the input focus

// Address, symbol and numbers of a column argument: an address or a
// simple range, a number or a number range; options and a "%" prefix may
// stand in its place; the argument may be absent.
constexpr std::uint32_t kColumnFlags = 0x1B38C;

// Values of up to four bytes print as one number without leading zeros; wider ones take the
// grouped form below.
std::string Octal(std::uint64_t v, std::uint32_t size) {
  char text[32];
  if (size <= 4) {
    std::snprintf(text, sizeof text, "%llo", static_cast<unsigned long long>(v));
    return text;
  }
  // Six- and eight-byte values as eight groups of 1 and then 9 bits each,
  // most significant first.
  std::string out;
  // Shifts 63, 54 and so on down to 0 give one single-bit group and seven 9-bit groups, 64 bits in
  // all. Leading zero groups are kept, so 0x200 gives "0 000 000 000 000 000 001 000" and the text
  // is 29 characters long for any value.
  for (int shift = 63; shift >= 0; shift -= 9) {
    const std::uint64_t group = (v >> shift) & (shift == 63 ? 1u : 0x1FFu);
    std::snprintf(text, sizeof text, shift == 63 ? "%llo" : "%03llo", static_cast<unsigned long long>(group));
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

// The "%F." names of the float codes 1 to 30 for the D.S template.
constexpr const char* kFloatNames[31] = {
    nullptr,   "I",      "ID",     "MFFP",   "IX",   "IR",    "D16",    "IS",     "IDS",    "P11",    "P11D",
    "D16F",    "D32F",   "IX10",   "M56",    "F24",  "F48",   "IDT",    "F16",    "F32",    "M560",   "M561",
    "RTOSUH",  "RTOSUHD", "D16C",  "F16",    "F32",  "LACCUM", "F64",   "MICRO",  "F40G",
};

// Bit 8 marks a float kind; the low byte is then the float code that indexes kFloatNames.
constexpr bool IsFloat(std::uint32_t kind) { return (kind & 0x100) != 0; }

// The value column's width as last drawn (before the first drawing: the
// layout's).
int ValueColumnWidth(const RecordLayout& layout) {
  // A layout without a value column gives it no cells, so the symbol column moves up against the
  // data. A negative valueShown means that nothing has been drawn yet.
  if (layout.valueWidth <= 0) return 0;
  return layout.valueShown >= 0 ? layout.valueShown : layout.valueWidth;
}

// The window number goes along with the address because DATA_TrackedAddress and
// DATA_RecordStatusPainter compare the selection's window with their own.
void SelectLine(WindowRecord& w, const RecordLine& line) {
  EMU_SelectAddress(line.address, w.number);
  EMU_SetTrackDataAddress(&line.address);
}

// The value of the element under the pointer as the pointer's text: hex
// and decimal in the element's size and byte order.
void ShowTooltip(WindowRecord& w, const RecordLine& line) {
  const RecordColumn& c = *line.column;
  // The buffers and the 64-bit result hold eight bytes, so a wider element is shown by eight of
  // its bytes only.
  const std::uint32_t size = std::min<std::uint32_t>(c.size, 8);
  // Over the hex cells: the value at the byte under the pointer.
  AddressValue at = line.address;
  // A byte takes three cells, a blank and two digits, so cell 7 belongs to byte 2. The read still
  // covers the full element size from there: in a 4-byte column, byte 2 shows bytes 2 to 5.
  // Outside the element's cells the address stays at its start.
  const int cell = WIN_Pointer().contentColumn - DATA_RecordDataColumn();
  if (cell >= 0 && static_cast<std::uint32_t>(cell / 3) < c.size) at.offset += static_cast<std::uint32_t>(cell / 3);
  std::array<std::uint8_t, 8> bytes{};
  std::array<std::uint8_t, 8> status{};
  // The read as a whole and the status of each byte must be 1; otherwise no text appears rather
  // than a partly valid number.
  if (DATA_ReadWithStatus(at, size, size, bytes.data(), status.data()) != 1) return;
  for (std::uint32_t i = 0; i < size; ++i)
    if (status[i] != 1) return;
  const std::uint64_t v = DATA_ElementValue(bytes.data(), size, DATA_ColumnLittleEndian(c));
  char text[64];
  std::snprintf(text, sizeof text, "0x%llX (%llu.)", static_cast<unsigned long long>(v),
                static_cast<unsigned long long>(v));
  const WinPointer& p = WIN_Pointer();
  WIN_SetPending(w, text, 0, p.contentColumn, p.contentLine, p.contentColumn, p.contentLine);
}

}  // namespace

// A row outside the map is dropped silently. The line count grows to the highest row set, so rows
// below it may be unfilled; At tells these by their null column.
void RecordLineMap::Set(int row, const RecordLine& l) {
  if (row < 0 || row >= kRecordLineMax) return;
  line[static_cast<std::size_t>(row)] = l;
  lines = std::max(lines, row + 1);
}

// Any row number may be passed, negative ones included. A non-null result has a column, which
// callers rely on when they dereference it, and it points into the map itself.
const RecordLine* RecordLineMap::At(int row) const {
  if (row < 0 || row >= lines) return nullptr;
  const RecordLine& l = line[static_cast<std::size_t>(row)];
  return l.column ? &l : nullptr;
}

// The end is inclusive and is rounded up to whole elements: 0x100 to 0x105 with 4-byte elements
// becomes 0x100 to 0x107, count 2. For a single address the end is ignored and the column is one
// element. The format's size must not be 0, as the count is a division by it.
RecordColumn DATA_MakeColumn(std::uint32_t start, std::uint32_t end, bool single, AccessWord access,
                             const ViewFormat& format) {
  RecordColumn c;
  const std::uint32_t word = format.word == 0 ? kViewDefaultFormat : format.word;
  c.start = start;
  c.access = access;
  c.kind = DATA_FormatKind(word);
  c.size = DATA_FormatSize(word);
  c.order = format.order;
  // A reversed range shrinks to its start address and so yields one element.
  if (end < start) end = start;
  const std::uint64_t size = c.size;
  std::uint64_t last = end;
  if (single) {
    last = start + size - 1;
  } else if (size > 1) {
    // The sum is done in 64 bits so that a range near 0xFFFFFFFF runs past the top visibly instead
    // of wrapping to a low address, which the check below depends on.
    last = start + size * ((static_cast<std::uint64_t>(end) - start + size - 1) / size) - 1;
  }
  // A column at the top of the space keeps its last whole element.
  if (last > 0xFFFFFFFFu) last = start + ((0xFFFFFFFFull - start + 1) / size) * size - 1;
  // With 4-byte elements from 0xFFFFFFFA, the rounded end would be 0x100000001; it is cut back to
  // 0xFFFFFFFD, one whole element.
  c.end = static_cast<std::uint32_t>(last);
  c.count = static_cast<std::uint32_t>(std::max<std::uint64_t>((last - start + 1) / size, 1));
  return c;
}

// Appends to the given columns and returns the number of elements in those it added. The format is
// both input and output: a prefix stays in force for later columns and is handed back to the
// caller.
std::uint32_t DATA_ParseColumns(std::vector<RecordColumn>& columns, ViewFormat& format) {
  std::uint32_t lines = 0;
  // The limit counts columns that were already in the vector on entry.
  while (columns.size() < static_cast<std::size_t>(kRecordColumnMax)) {
    int kind = CBF_GetAddressArgument(kColumnFlags);
    if (kind == static_cast<int>(kParEmpty)) {
      // An empty argument is either a format prefix or the end of the list; the loop ends when it
      // is no prefix.
      if (!DATA_ParseFormatPrefix(format, false)) break;
      kind = CBF_GetAddressArgument(kColumnFlags & ~0x10000u);
      // A format applies to the columns after it: one without a column
      // would leave the window's rows empty.
      if (kind == static_cast<int>(kParEmpty)) CBF_Error("##cbf_morearg");
    }
    const ParserResult& r = PAR_Result();
    AddressValue start{};
    std::uint32_t end = 0;
    bool single = true;
    if (kind == static_cast<int>(kParAddress) || kind == static_cast<int>(kParAddressRange)) {
      start = EMU_ResultAddress(0);
      end = start.offset;
      if (kind == static_cast<int>(kParAddressRange)) {
        // Only the offset of the second address is used; the access class of the column comes from
        // the first.
        end = EMU_ResultAddress(1).offset;
        single = false;
      }
    } else if (kind == static_cast<int>(kParRange)) {
      start.offset = static_cast<std::uint32_t>(r.Elem(0));
      end = static_cast<std::uint32_t>(r.Elem(1));
      single = false;
    } else {
      start.offset = static_cast<std::uint32_t>(r.I());
      end = start.offset;
    }
    // The access is resolved only while no format has been chosen, and before the column is made,
    // since the column keeps a copy of it.
    if (format.word == 0) EMU_ResolveDataAccess(&start);
    RecordColumn c = DATA_MakeColumn(start.offset, end, single, start.access, format);
    lines += c.count;
    columns.push_back(c);
  }
  return lines;
}

// Bytes are taken from the most significant down, so 34 12 gives 0x1234 in little endian and
// 0x3412 in big endian. Of an element wider than eight bytes, the eight most significant count.
std::uint64_t DATA_ElementValue(const std::uint8_t* bytes, std::uint32_t size, bool little) {
  std::uint64_t v = 0;
  for (std::uint32_t i = 0; i < size && i < 8; ++i) {
    const std::uint8_t b = little ? bytes[size - 1 - i] : bytes[i];
    v = (v << 8) | b;
  }
  return v;
}

// A negative order follows the target's byte order at the time of the call, so the same column can
// change its reading between two drawings; 1 is little endian and other values are big endian.
bool DATA_ColumnLittleEndian(const RecordColumn& c) {
  return c.order < 0 ? EMU_IsLittleEndian() != 0 : c.order == 1;
}

// Covers the kinds that are plain text or integers. DATA_DrawRecordColumn handles variables and
// floats before it calls this; kinds without a case, such as symbols, come out in hex.
std::string DATA_ElementValueText(std::uint32_t kind, const std::uint8_t* bytes, std::uint32_t size, bool little) {
  const std::uint64_t v = DATA_ElementValue(bytes, size, little);
  char text[80];
  switch (kind) {
    // Characters keep their memory order whatever the byte order is, and bytes outside 0x20 to
    // 0x7E become dots.
    case kViewAscii: {
      std::string out = "'";
      for (std::uint32_t i = 0; i < size; ++i)
        out += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
      return out + "'";
    }
    case kViewDecimal: {
      std::int64_t s = static_cast<std::int64_t>(v);
      // Moving the element's sign bit up to bit 63 and back extends it: the byte 0xFF is shifted
      // by 56 and becomes -1. Eight-byte values need no extension, and six-byte values are printed
      // without one.
      if (size < 8 && size != 6) {
        const int shift = 64 - static_cast<int>(size) * 8;
        s = static_cast<std::int64_t>(v << shift) >> shift;
      }
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(s));
      return text;
    }
    case kViewDecimalU:
      std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
      return text;
    case kViewBinary: {
      std::string out;
      // One digit is written per bit of the element, leading zeros included: the byte 5 gives
      // "00000101".
      for (int bit = static_cast<int>(size) * 8 - 1; bit >= 0; --bit) out += (v >> bit) & 1 ? '1' : '0';
      return out;
    }
    case kViewOctal:
      return Octal(v, size);
    case kViewDump:
      return {};
    default:
      std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
      return text;
  }
}

const char* DATA_ByteStatusText(std::uint8_t status) {
  if (status == 16) return "BUSERR";
  if (status == 17) return "DTACKERR";
  return "???";
}

// Fills one data byte and one status byte per address, so both buffers need room for count
// entries. A result of 1 does not mean that every byte was readable; callers must still look for a
// status of 1 at each byte.
int DATA_ReadWithStatus(const AddressValue& address, std::uint32_t count, std::uint32_t size, std::uint8_t* bytes,
                        std::uint8_t* status) {
  int width = static_cast<int>(size);
  if (width != 1 && width != 2 && width != 4 && width != 8) width = 1;
  // Wide accesses are used only if both the start and the length are multiples of the width.
  // Four-byte elements at offset 0x102 are read bytewise, as are sizes such as 3 or 6.
  if (address.offset % static_cast<std::uint32_t>(width) || count % static_cast<std::uint32_t>(width)) width = 1;
  EmuMessage* m = EMU_BuildReadMessage(&address, count, width, 0);
  return EMU_ReadMemoryStatusMap(&address, count, m, bytes, status);
}

// The width is measured on a default address, not on the line's own, so header and lines agree on
// where the data column begins.
int DATA_RecordAddressWidth() {
  char text[32];
  return EMU_FormatAddressField(text, AddressValue{});
}

int DATA_RecordDataColumn() { return kRecordMarksWidth + DATA_RecordAddressWidth() + 1; }

// Uses the value width last stored in the layout, so that must be up to date first. The header
// area is still selected on return; DATA_FinishRecordLines goes back to the body afterwards.
void DATA_DrawRecordHeader(const RecordLayout& layout) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString(layout.marks ? layout.marks->title : "");
  WIN_SetColumn(kRecordMarksWidth);
  WIN_PutString("address");
  const int data = DATA_RecordDataColumn();
  if (layout.dataWidth > 0) {
    WIN_SetColumn(data);
    WIN_PutString(" data");
  }
  WIN_SetColumn(data + layout.dataWidth);
  WIN_PutString("value");
  WIN_SetColumn(data + layout.dataWidth + ValueColumnWidth(layout));
  WIN_PutString("symbol");
  WIN_ClearToEol(kAttrHeader | ' ');
}

// An index of 16 is shown as "0x10 (16.)".
void DATA_DrawIndexLabel(std::uint64_t index, int line) {
  WIN_GoTo(0, line);
  WIN_SetAttribute(kAttrBody);
  char text[64];
  std::snprintf(text, sizeof text, "0x%llX (%llu.)", static_cast<unsigned long long>(index),
                static_cast<unsigned long long>(index));
  WIN_PutString(text);
  WIN_ClearToEol(kAttrBody | ' ');
}

// Draws count elements from line on and enters each in the map at its row below top. Returns 1
// when drawn, 0 when the range is too large and -1 when the read failed. Symbols are only noted
// here; DATA_FinishRecordLines prints them, so it has to follow.
int DATA_DrawRecordColumn(const RecordLayout& layout, const RecordColumn& c, const AddressValue& first,
                          std::uint32_t count, int line, int top, RecordLineMap& map) {
  const std::uint32_t size = c.size;
  // In 32 bits, 0x40000000 elements of four bytes would wrap to 0 and pass the size check.
  const std::uint64_t bytes64 = static_cast<std::uint64_t>(count) * size;
  if (bytes64 > kRecordReadMax) {
    WIN_ShowNotice("too large");
    return 0;
  }
  const std::uint32_t total = static_cast<std::uint32_t>(bytes64);
  std::vector<std::uint8_t> bytes(total), status(total, 0);
  // DUMP columns are read byte by byte.
  const std::uint32_t width = c.kind == kViewDump ? 1 : size;
  if (total > 0 && DATA_ReadWithStatus(first, total, width, bytes.data(), status.data()) != 1) {
    EMU_ShowLastMessage();
    return -1;
  }
  // There is one flag word per byte, not per element. If the flags cannot be fetched they are
  // cleared, and the lines are drawn without marks instead of failing.
  std::vector<std::uint32_t> flags(total, 0);
  const MarksColumn* marks = layout.marks ? layout.marks : DATA_BreakpointMarks();
  if (total > 0 && (!marks->fetch || !marks->fetch(first, total, flags.data(), -1)))
    std::fill(flags.begin(), flags.end(), 0u);

  const bool little = DATA_ColumnLittleEndian(c);
  const int data = DATA_RecordDataColumn();
  const int value = data + layout.dataWidth;
  for (std::uint32_t k = 0; k < count; ++k, ++line) {
    const std::uint32_t index = k * size;
    const AddressValue at{first.offset + index, first.access};
    // The map keeps a pointer to the column, not a copy. The columns must therefore stay in place
    // as long as the map is used for events; growing their vector could move them.
    RecordLine drawn{at, &c};
    WIN_GoTo(0, line);
    WIN_SetAttribute(kAttrBody);
    if (marks->print) {
      marks->print(at, flags.data() + index, size);
      WIN_SetAttribute(kAttrBody);
      WIN_PutChar(' ');
    }
    WIN_SetColumn(kRecordMarksWidth);
    EMU_PrintAddress(at);
    // The element's bytes; a wider element is cut with the cut mark.
    WIN_SetColumn(data);
    const std::uint8_t* b = bytes.data() + index;
    const std::uint8_t* st = status.data() + index;
    // Three cells per byte: a data width of 25 shows eight bytes and leaves one cell for the cut
    // mark.
    const std::uint32_t shown = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(layout.dataWidth / 3));
    bool readable = true;
    std::uint8_t bad = 1;
    // The whole element is checked, also bytes cut from the display. The first status other than 1
    // is kept, and it supplies the text shown in place of the value.
    for (std::uint32_t i = 0; i < size; ++i) {
      if (st[i] != 1 && readable) bad = st[i];
      readable = readable && st[i] == 1;
    }
    for (std::uint32_t i = 0; i < shown; ++i) {
      char cell[4];
      if (st[i] == 1) {
        std::snprintf(cell, sizeof cell, "%02X", b[i]);
      } else {
        std::strcpy(cell, "??");
      }
      WIN_PutChar(' ');
      WIN_PutString(cell);
    }
    if (shown < size) WIN_PutChar(0x1D);
    // The value, whole: the symbol column is placed behind the widest one
    // when the drawing ends.
    if (layout.valueWidth > 0) {
      WIN_SetColumn(value);
      if (!readable) {
        WIN_PutString(DATA_ByteStatusText(bad));
      } else if (c.kind == kViewVar) {
        // The variable is read through an expression context of its own.
        const VarPrivateContext scope("");
        if (scope.ok()) VAR_PrintVariableAt(at, size);
      } else if (IsFloat(c.kind)) {
        // The number image is least significant byte first.
        std::array<std::uint8_t, kNumImageMax> image{};
        const std::uint32_t n = std::min<std::uint32_t>(size, kNumImageMax);
        // Big-endian bytes are reversed: 3F 80 00 00 becomes the image 00 00 80 3F.
        for (std::uint32_t i = 0; i < n; ++i) image[i] = little ? b[i] : b[n - 1 - i];
        WIN_PrintFloat(HLL_ConvertNumber(c.kind | (size << 12), image.data()));
      } else {
        WIN_PutString(DATA_ElementValueText(c.kind, b, size, little).c_str());
      }
      // The length is taken from how far the cursor moved, as the variable and float printers do
      // not report it here. It decides the column width and the cut mark later.
      drawn.valueLength = std::max(WIN_Cursor().column - value, 0);
    }
    WIN_SetAttribute(kAttrBody);
    WIN_ClearToEol(kAttrBody | ' ');
    // The symbol of the address, or of the value for the symbol kind.
    if (c.kind == kViewSymbol && readable) {
      // The symbol is that of the address stored in the element, in the access class of the
      // column. An unreadable element falls through to the symbol of its own address; variables
      // get none.
      drawn.hasSymbol = true;
      drawn.symbol = AddressValue{
          static_cast<std::uint32_t>(DATA_ElementValue(b, std::min<std::uint32_t>(size, 4), little)), first.access};
    } else if (c.kind != kViewVar) {
      drawn.hasSymbol = true;
      drawn.symbol = at;
    }
    map.Set(line - top, drawn);
  }
  return 1;
}

// Call this once all columns are drawn and with the same top, since the symbol column's place
// depends on the longest value of all rows.
void DATA_FinishRecordLines(RecordLayout& layout, RecordLineMap& map, int top) {
  const int value = DATA_RecordDataColumn() + layout.dataWidth;
  int width = 0;
  if (layout.valueWidth > 0) {
    int widest = 0;
    for (int row = 0; row < map.lines; ++row)
      if (const RecordLine* l = map.At(row)) widest = std::max(widest, l->valueLength);
    // The extra cell keeps a blank between value and symbol. With a layout width of 10 and a
    // longest value of 14, the column is 15 wide; if only 12 cells are left in the window, it is
    // cut to 12.
    width = std::max(layout.valueWidth, widest + 1);
    // The cells from the value column to the window's right edge (its
    // visible width, wherever it is scrolled to).
    const OutputCursor& c = WIN_Cursor();
    const int room = c.lastColumn - c.firstColumn + 1 - value;
    if (room >= 2 && width > room) width = room;
  }
  // Stored before the header is drawn, because the header and DATA_RecordContentWidth read the
  // width from here.
  layout.valueShown = width;
  const int symbol = value + width;
  WIN_SetAttribute(kAttrBody);
  for (int row = 0; row < map.lines; ++row) {
    const RecordLine* l = map.At(row);
    if (!l) continue;
    // A value still longer than its column ends with the cut mark in the
    // column's last cell.
    if (width > 0 && l->valueLength >= width) {
      // A value exactly as long as the column is marked too, since it would otherwise touch the
      // symbol.
      WIN_GoTo(symbol - 1, top + row);
      WIN_PutChar(0x1D);
    }
    // Printing the symbol and clearing the rest of the line also overwrites the tail of a value
    // that ran past its column.
    WIN_GoTo(symbol, top + row);
    if (l->hasSymbol) SYM_PrintAddressSymbol(l->symbol, kRecordSymbolWidth);
    WIN_ClearToEol(kAttrBody | ' ');
  }
  DATA_DrawRecordHeader(layout);
  WIN_SelectArea(kAreaBody);
}

int DATA_RecordContentWidth(const RecordLayout& layout) {
  return DATA_RecordDataColumn() + layout.dataWidth + ValueColumnWidth(layout) + kRecordSymbolWidth;
}

// Builds the address, the byte order if the column fixes one, and the format. A little-endian
// 2-byte hex column gives the address followed by "%LE %W ". Variables yield an empty text, as
// they are not set by address.
std::string DATA_SetCommandText(const RecordColumn& c, const AddressValue& a) {
  if (c.kind == kViewVar) return {};
  char address[64];
  const int n = EMU_FormatAddress(address, &a);
  std::string text(address, static_cast<std::size_t>(std::max(n, 0)));
  text += ' ';
  if (c.order == 0) text += "%BE ";
  if (c.order == 1) text += "%LE ";
  if (IsFloat(c.kind)) {
    const std::uint32_t code = c.kind & 0xFF;
    // Codes without a name offer the element size.
    if (code < 31 && kFloatNames[code]) return text + "%F." + kFloatNames[code] + " ";
  }
  if (c.kind != kViewAscii && c.kind != kViewDump) {
    // Indexed by element size; sizes without a prefix, and those over 8, add nothing.
    static constexpr const char* kSizes[9] = {"", "%B ", "%W ", "%TB ", "%L ", "", "%TW ", "", "%Q "};
    text += kSizes[c.size <= 8 ? c.size : 0];
  }
  return text;
}

const RecordLine* DATA_PointedRecordLine(WindowRecord& w, const RecordLineMap& map) {
  // The pointer counts lines of the whole content and the map counts rows on screen, hence the
  // scroll offset. A pointer outside the drawn rows gives null.
  return map.At(WIN_Pointer().contentLine - w.geometry.scrollLine);
}

// Returns 0 for an event it leaves alone and otherwise 1 or the result of the command it ran. The
// line may be null; only the menu events still do something then.
int DATA_RecordWindowEvent(WindowRecord& w, int code, const RecordLine* line) {
  // A line of a register (Data.REF) names no memory.
  const char* registerName = line && line->column->registerNumber >= 0
                                 ? REG_NameOfNumber(line->column->registerNumber)
                                 : nullptr;
  // A register line whose number has no name ignores all events, so it is never taken for a memory
  // address.
  if (line && line->column->registerNumber >= 0 && !registerName) return 0;
  switch (code) {
    case kEvMenu:
    case kEvMenuUnfocused:
      if (registerName) {
        // The register menu, for the register under the pointer.
        EMU_Selection().registerName = registerName;
        w.localTables[0] = EMU_RegisterPopupMenu;
        return 1;
      }
      w.localTables[0] = EMU_AddressPopupMenu;
      // The menu is for the line under the pointer at the press.
      if (line) SelectLine(w, *line);
      // Built after the selection has moved to the line. Without a line the menu still opens and
      // the earlier selection stays.
      EMU_BuildAddressPopupMenu();
      return 1;
    case kEvPress:
      if (!line) return 0;
      if (registerName) {
        EMU_Selection().registerName = registerName;
        return 1;
      }
      SelectLine(w, *line);
      return 1;
    case kEvRelease:
      if (!line || registerName) return 0;
      ShowTooltip(w, *line);
      return 1;
    case kEvClickSame: {
      // A click in the breakpoint marks column of a memory line.
      const int column = WIN_Pointer().column;
      // The last cell of the marks width is the blank behind the marks and does not count as a
      // mark.
      if (!line || registerName || column < 0 || column >= kRecordMarksWidth - 1) return 0;
      SelectLine(w, *line);
      return EMU_SelectionBreakpointCommand(column);
    }
    case kEvDouble:
      if (!line) return 0;
      // Drops the value text that an earlier release may have left pending before the command
      // runs.
      WIN_ClearPending();
      if (registerName) return CBF_ExecuteIn("R.S ", (std::string(registerName) + " ").c_str(), -1);
      if (line->column->kind == kViewVar) return CBF_ExecuteIn("V ", "", -1);
      return CBF_ExecuteIn("D.S ", DATA_SetCommandText(*line->column, line->address).c_str(), -1);
    default:
      return 0;
  }
}

// A selection made in this window itself gives false, so the window does not follow its own
// clicks. With no selection at all, the last valid address is used. On false the output is left
// untouched.
bool DATA_TrackedAddress(WindowRecord& w, AddressValue* address) {
  const SelectedAddress& s = EMU_Selection();
  if (s.state != kSelNone && s.window != w.number) {
    *address = s.address;
    return true;
  }
  if (s.state == kSelNone && s.lastValid) {
    *address = s.last;
    return true;
  }
  return false;
}

// Prints only if the window with the focus also owns the selection; an address without a symbol
// name appears alone.
void DATA_RecordStatusPainter() {
  WindowRecord* w = WIN_FocusWindow();
  const SelectedAddress& s = EMU_Selection();
  if (!w || s.state == kSelNone || s.window != w->number) return;
  const AddressValue a = s.address;
  EMU_PrintAddress(a);
  char symbol[256];
  const int n = SYM_CopySymbolName(symbol, a, a.offset, -1, 200);
  if (n > 0) {
    WIN_PutString("  ");
    WIN_PutText(symbol, n);
  }
}
