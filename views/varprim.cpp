// Number and string display primitives of the variable views.
#include "views/varprim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/winout.h"

int VAR_WidthEstimate = 0;

namespace {

constexpr int kStringBlock = 256;
constexpr int kDumpMax = 32;

// The sign before the first digit, right-aligned in width; a longer text
// keeps its last width characters.
std::string Field(bool negative, const std::string& digits, std::size_t width) {
  std::string s = negative ? "-" + digits : digits;
  if (s.size() < width) return std::string(width - s.size(), ' ') + s;
  return s.substr(s.size() - width);
}

std::string Digits(std::uint64_t magnitude) { return std::to_string(magnitude); }

std::uint64_t Join(std::uint32_t low, std::uint32_t high) { return (static_cast<std::uint64_t>(high) << 32) | low; }

std::uint64_t Magnitude(std::int64_t v) {
  return v < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::size_t Signed32Width(int size) {
  switch (size) {
    case 1: return 4;
    case 2: return 6;
    case 3: return 9;
    default: return 11;
  }
}

std::size_t Unsigned32Width(int size) {
  switch (size) {
    case 1: return 3;
    case 2: return 5;
    case 3: return 8;
    default: return 10;
  }
}

std::string HexDigits(std::uint64_t value, int digits) {
  std::string s(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 0xF];
  return s;
}

int FixedHexDigits(int size) {
  switch (size) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 6;
    case 4: return 8;
    case 6: return 12;
    default: return 16;
  }
}

void Put(const std::string& text) { WIN_PutText(text.data(), static_cast<int>(text.size())); }

// The attribute of an index of the current table with the nesting offset.
std::uint32_t AttributeOf(std::uint32_t index) {
  const VarFormatterState& f = VAR_Formatter();
  return f.attributes->word[index & 7] | f.nestingOffset;
}

bool PrintWindow() {
  const WindowRecord* w = WIN_Current();
  return w && w->kind == kWinKindPrint;
}

}  // namespace

// ---- Numbers ------------------------------------------------------------------------------------

std::string VAR_Signed64Text(std::uint32_t low, std::uint32_t high, int size, bool fixed) {
  const auto v = static_cast<std::int64_t>(Join(low, high));
  const std::string digits = Digits(Magnitude(v));
  if (!fixed) return (v < 0 ? "-" : "") + digits;
  switch (size) {
    case 1: case 2: case 3: case 4:
      return Field(v < 0, digits, 11).substr(11 - Signed32Width(size));
    case 6: {
      // A blank, then the 15-character field with the sign before its first digit.
      const std::string last = digits.size() > 15 ? digits.substr(digits.size() - 15) : digits;
      return " " + Field(v < 0, last, 15);
    }
    default:
      return Field(v < 0, digits, 21);
  }
}

std::string VAR_Signed32Text(std::int32_t value, int size, bool fixed) {
  const std::string digits = Digits(Magnitude(value));
  if (!fixed) return (value < 0 ? "-" : "") + digits;
  return Field(value < 0, digits, 11).substr(11 - Signed32Width(size));
}

std::string VAR_Unsigned64Text(std::uint32_t low, std::uint32_t high, int size, bool fixed) {
  const std::string digits = Digits(Join(low, high));
  if (!fixed) return digits;
  std::size_t width = 20;
  switch (size) {
    case 1: case 2: case 3: case 4: width = Unsigned32Width(size); break;
    case 6: width = 15; break;
    default: break;
  }
  return Field(false, digits, width);
}

std::string VAR_Unsigned32Text(std::uint32_t value, int size, bool fixed) {
  const std::string digits = Digits(value);
  if (!fixed) return digits;
  return Field(false, digits, Unsigned32Width(size));
}

std::string VAR_Hex32Text(std::uint32_t value, int size, bool fixed) {
  if (fixed) return "0x" + HexDigits(value, size >= 1 && size <= 3 ? 2 * size : 8);
  int digits = 8;
  if (value <= 9) digits = 1;
  else if (value <= 0xFF) digits = 2;
  else if (value <= 0xFFFF) digits = 4;
  else if (size == 3) digits = 6;
  return "0x" + HexDigits(value, digits);
}

std::string VAR_Hex64Text(std::uint32_t low, std::uint32_t high, int size, bool fixed) {
  if (fixed) return "0x" + HexDigits(Join(low, high), FixedHexDigits(size));
  if (high == 0) return VAR_Hex32Text(low, size, false);
  return "0x" + HexDigits(Join(low, high), size == 6 ? 12 : 16);
}

void VAR_PrintSigned64(std::uint32_t low, std::uint32_t high, int size, bool fixed) {
  Put(VAR_Signed64Text(low, high, size, fixed));
}
void VAR_PrintSigned32(std::int32_t value, int size, bool fixed) { Put(VAR_Signed32Text(value, size, fixed)); }
void VAR_PrintUnsigned64(std::uint32_t low, std::uint32_t high, int size, bool fixed) {
  Put(VAR_Unsigned64Text(low, high, size, fixed));
}
void VAR_PrintUnsigned32(std::uint32_t value, int size, bool fixed) { Put(VAR_Unsigned32Text(value, size, fixed)); }
void VAR_PrintHex32(std::uint32_t value, int size, bool fixed) { Put(VAR_Hex32Text(value, size, fixed)); }
void VAR_PrintHex64(std::uint32_t low, std::uint32_t high, int size, bool fixed) {
  Put(VAR_Hex64Text(low, high, size, fixed));
}

// ---- Strings in target memory -----------------------------------------------------------------

void VAR_PrintTargetString(const AddressValue& address, int fieldWidth, int charSize, int maxChars, bool endAtZero) {
  if (charSize < 1 || charSize > 3) charSize = 1;
  AddressValue at = address;
  if (VAR_CurrentFormat.e) at.access |= kAccessE;
  EMU_ResolveDataAccess(&at);

  OutputCursor& c = WIN_Cursor();
  if (c.column > c.lastColumn) {
    WIN_GoTo(c.column + 256, c.line);
    return;
  }
  const VarFormatterState& f = VAR_Formatter();
  const bool quotes = f.attributes->word[13] == 0;
  const std::uint32_t normal = AttributeOf(f.attributeIndex | kVarAttrCharacter);
  const std::uint32_t error = AttributeOf(f.attributeIndex | kVarAttrError);
  const int startColumn = c.column;
  if (quotes) WIN_PutCell(normal | '"');

  int room = c.lastColumn - c.column + 1;
  if (fieldWidth >= 0) room = std::min(room, std::max(fieldWidth - 1, 0));
  if (maxChars >= 0) room = std::min(room, maxChars);
  room = std::max(room, 0);

  std::vector<std::uint32_t> cells;
  cells.reserve(static_cast<std::size_t>(room));
  std::uint8_t bytes[kStringBlock * 3];
  std::uint8_t status[kStringBlock * 3];
  const WinCharacterOptions& chars = WIN_CharacterOptions();
  bool ended = false;
  for (int done = 0; done < room && !ended;) {
    const int n = std::min(kStringBlock, room - done);
    const auto count = static_cast<std::uint32_t>(n * charSize);
    const AddressValue block{at.offset + static_cast<std::uint32_t>(done * charSize), at.access};
    EmuMessage* m = EMU_BuildReadMessage(&block, count, 1, 0);
    const int st = EMU_ReadMemoryStatusMap(&block, count, m, bytes, status);
    if (st != 1) HLL_Throw(EMU_StatusKey(st));
    const bool little = EMU_IsLittleEndian() != 0;
    for (int i = 0; i < n; ++i) {
      const std::uint8_t* b = bytes + i * charSize;
      const std::uint8_t* s = status + i * charSize;
      bool readable = true;
      for (int k = 0; k < charSize; ++k) readable = readable && s[k] == 1;
      if (!readable) {
        cells.push_back(error | '?');
        continue;
      }
      std::uint32_t ch = 0;
      for (int k = 0; k < charSize; ++k) {
        const int from = little ? charSize - 1 - k : k;
        ch = (ch << 8) | b[from];
      }
      if ((maxChars < 0 || endAtZero) && ch == 0) {
        ended = true;
        break;
      }
      if (ch >= 256)
        cells.push_back(error | chars.characterMap[ch & 0xFF]);
      else
        cells.push_back(normal | chars.characterMap[ch]);
    }
    done += n;
  }

  if (fieldWidth >= 0 && static_cast<int>(cells.size()) > fieldWidth - 2) {
    cells.resize(static_cast<std::size_t>(std::max(fieldWidth - 2, 0)));
    WIN_PutCells(cells.data(), static_cast<int>(cells.size()));
    WIN_PutCell(normal | 0x1D);
    return;
  }
  WIN_PutCells(cells.data(), static_cast<int>(cells.size()));
  if (quotes) WIN_PutCell(normal | '"');
  if (fieldWidth >= 0) {
    OutputCursor& d = WIN_Cursor();
    if (d.column < startColumn + fieldWidth) WIN_GoTo(startColumn + fieldWidth, d.line);
  }
}

// ---- Scaled form ----------------------------------------------------------------------------------

VarScaling& VAR_Scaling() {
  static VarScaling scaling;
  return scaling;
}

void VAR_PrintScaled(const SoftFloat& value, int size) {
  const VarScaling& s = VAR_Scaling();
  SoftFloat physical = s.divide ? MATH_FloatDiv(s.factor, value) : MATH_FloatMul(value, s.factor);
  physical = MATH_FloatAdd(physical, s.offset);

  // prefix %width[.precision] suffix
  std::string prefix, suffix;
  int width = -1;
  int precision = -1;
  const std::string& text = s.format;
  std::size_t percent = std::string::npos;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && text[i + 1] >= '0' && text[i + 1] <= '9') {
      percent = i;
      break;
    }
  if (percent == std::string::npos) {
    suffix = text;
  } else {
    prefix = text.substr(0, percent);
    std::size_t i = percent + 1;
    width = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && width < 1000) width = width * 10 + (text[i++] - '0');
    if (i < text.size() && text[i] == '.') {
      ++i;
      precision = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9' && precision < 1000)
        precision = precision * 10 + (text[i++] - '0');
    }
    suffix = text.substr(i);
  }
  width = std::min(width, kFloatTextMax);
  precision = std::min(precision, kFloatTextMax);

  const bool fixed = VAR_CurrentFormat.fixed != 0;
  const int start = WIN_Cursor().column;
  Put(prefix);
  std::string number;
  if (width >= 1 && precision == 0) {
    char b[32];
    std::snprintf(b, sizeof b, "%21lld", static_cast<long long>(MATH_FloatRoundToInt64(physical)));
    number = b;
    if (fixed) {
      const std::size_t keep = std::min<std::size_t>(number.size(), static_cast<std::size_t>(3 * size + 1));
      number = number.substr(number.size() - keep);
    }
  } else {
    char b[kFloatTextMax + 1];
    const int digits = width < 0 ? 3 * size : width;
    const int mode = width < 0 ? 0 : std::max(precision, 0);
    const int n = MATH_FormatFloat(b, physical, std::min(digits, kFloatTextMax), mode);
    number.assign(b, static_cast<std::size_t>(std::clamp(n, 0, kFloatTextMax)));
  }
  if (!fixed) {
    const std::size_t first = number.find_first_not_of(' ');
    number = first == std::string::npos ? std::string() : number.substr(first);
  }
  Put(number);
  Put(suffix);
  if (fixed && width > 0) {
    const int end = start + static_cast<int>(prefix.size()) + width + static_cast<int>(suffix.size());
    OutputCursor& c = WIN_Cursor();
    if (c.column < end) WIN_GoTo(end, c.line);
  }
}

// ---- Dump cells -------------------------------------------------------------------------------------

void VAR_PrintDumpCells(const std::uint8_t* bytes, const std::uint32_t* marks, int count, std::uint32_t markMask) {
  count = std::clamp(count, 0, kDumpMax);
  const VarFormatterState& f = VAR_Formatter();
  const std::uint32_t normal = AttributeOf(f.attributeIndex);
  const std::uint32_t changed = AttributeOf(f.attributeIndex | kVarAttrChanged);
  std::uint32_t cells[kDumpMax * 3];
  for (int i = 0; i < count; ++i) {
    const std::uint32_t a = (markMask && marks && (marks[i] & markMask)) ? changed : normal;
    const char* pair = FMT_HexPair(bytes[i]);
    cells[3 * i] = a | static_cast<std::uint8_t>(pair[0]);
    cells[3 * i + 1] = a | static_cast<std::uint8_t>(pair[1]);
    cells[3 * i + 2] = normal | ' ';
  }
  WIN_PutCells(cells, 3 * count);
}

// ---- Tree markers ---------------------------------------------------------------------------------

std::array<std::uint32_t, 5>& VAR_MarkerColourWords() {
  // Blank cells whose attribute selects the colour of the node kind.
  static std::array<std::uint32_t, 5> words = {0x20, 0x20, 0x20, 0x20, 0x20};
  return words;
}

namespace {
void PrintMarker(std::uint32_t cell, int kind) {
  if (PrintWindow()) return;
  WIN_PutCell(cell);
  const std::size_t k = (kind >= 1 && kind <= 4) ? static_cast<std::size_t>(kind) : 0;
  WIN_PutCell(VAR_MarkerColourWords()[k] | 0xFF005600u);
}
}  // namespace

void VAR_PrintOpenMarker(int kind) { PrintMarker(kVarOpenMarkerCell, kind); }
void VAR_PrintClosedMarker(int kind) { PrintMarker(kVarClosedMarkerCell, kind); }

// ---- Width estimate -----------------------------------------------------------------------------

void VAR_AddTypeWidth(int size) {
  switch (size) {
    case 1: VAR_WidthEstimate += 4; break;
    case 2: VAR_WidthEstimate += 6; break;
    case 3: VAR_WidthEstimate += 8; break;
    case 6: VAR_WidthEstimate += 14; break;
    case 8: VAR_WidthEstimate += 18; break;
    default: VAR_WidthEstimate += 10; break;
  }
}

void VAR_AddWidth(int n) { VAR_WidthEstimate += n == -1 ? 64 : n; }

// ---- Fixed column table ----------------------------------------------------------------------------

VarFixedColumnTable& VAR_FixedColumnTable() {
  static VarFixedColumnTable table = [] {
    VarFixedColumnTable t;
    t.word.fill(kVarColumnUnmeasured);
    return t;
  }();
  return table;
}

int VAR_FixedColumnWidth() {
  const VarFixedColumnTable& t = VAR_FixedColumnTable();
  if (VAR_CurrentFormat.fixed <= 1 || t.current < 0 || t.current >= kVarFixedColumns) return -1;
  const std::uint32_t word = t.word[static_cast<std::size_t>(t.current)];
  // A column not measured yet has the default width as well.
  const auto w = static_cast<std::int32_t>(word);
  return (w < 0 || word == kVarColumnUnmeasured) ? 25 : w;
}

int VAR_TakeFixedColumnWidth() {
  VarFixedColumnTable& t = VAR_FixedColumnTable();
  if (VAR_CurrentFormat.fixed <= 1 || t.current < 0 || t.current >= kVarFixedColumns) return -1;
  std::uint32_t& w = t.word[static_cast<std::size_t>(t.current)];
  if (w == kVarColumnUnmeasured) w = 25;
  w &= ~kVarColumnMeasured;
  return static_cast<int>(w);
}

// ---- Index column -----------------------------------------------------------------------------------

namespace {
std::string ShortHex(std::uint32_t v) {
  char b[16];
  const int n = FMT_HexShort(b, v);
  return std::string(b, static_cast<std::size_t>(std::clamp(n, 0, 15)));
}

void PrintInIndexColumn(const std::string& text) {
  const OutputCursor& c = WIN_Cursor();
  const int column = c.column, line = c.line;
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kVarIndexAttribute);
  const int first = kVarIndexColumnEnd + 1 - static_cast<int>(text.size());
  // Left of the text nothing of a longer index written there before.
  if (first > 0) WIN_FillRect(first - 1, line, 0, line, kCellFiller);
  WIN_GoTo(first, line);
  Put(text);
  WIN_PutCell(kVarIndexSeparatorCell);
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(column, line);
}
}  // namespace

void VAR_PrintIndexHeader(std::int32_t index) {
  PrintInIndexColumn("0x" + ShortHex(static_cast<std::uint32_t>(index)) + " (" + std::to_string(index) + ")");
}

void VAR_PrintIndexRangeHeader(std::int32_t first, std::int32_t last) {
  PrintInIndexColumn("0x" + ShortHex(static_cast<std::uint32_t>(first)) + "..0x" +
                     ShortHex(static_cast<std::uint32_t>(last)) + " (" + std::to_string(first) + ".." +
                     std::to_string(last) + ")");
}

void VAR_PrintSkippedElements(WindowRecord* /*window*/, std::int32_t index, int fromLine, int toLine,
                              int elementLines) {
  if (elementLines < 1) elementLines = 1;
  const OutputCursor& c = WIN_Cursor();
  const int column = c.column, line = c.line;
  // Element index ends at toLine; the ones before it end elementLines higher each.
  for (int end = toLine; end >= fromLine; end -= elementLines, --index) {
    const int start = end - elementLines + 1;
    for (int l = std::max(start, fromLine); l <= end; ++l) {
      WIN_GoTo(0, l);
      if (l == start) {
        VAR_PrintIndexHeader(index);
        WIN_GoTo(0, l);
        WIN_PutString("...");
      } else {
        const int col = WIN_Cursor().column;
        WIN_SelectArea(kAreaLeftHeader);
        WIN_GoTo(kVarIndexColumnEnd + 1, l);
        WIN_PutCell(kVarIndexSeparatorCell);
        WIN_SelectArea(kAreaBody);
        WIN_GoTo(col, l);
      }
    }
  }
  WIN_GoTo(column, line);
}

int VAR_CompareUnsigned(std::uint32_t a, std::uint32_t b) { return a > b ? 1 : (a < b ? -1 : 0); }
