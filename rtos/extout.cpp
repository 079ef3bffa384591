// The window output services of RTOS extensions and their two format
// languages.
//
// The print services write through the output vector at the cursor, with
// the attribute of the current field (its tag) and the attribute chosen by
// service 1106; most of them reset the chosen attribute when they end.  The
// line services stop the extension run (PC 0) once the output passes the
// last line of the selected area: the window's line capacity.
//
// Every text and buffer that an extension hands over must lie whole in its
// data segment: a text with its terminating zero, a buffer with the bytes
// written into it.  Anything else is reported like any other bad data
// address; a text then counts as empty and a buffer is left alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/host/address.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "emu/emucore.h"
#include "emu/litecache.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "symbols/symdisplay.h"
#include "symbols/symlookup.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

ExtOutputState g_output;
void OutputReset() { g_output = ExtOutputState{}; }
KvnResetRegistration g_outputReset(OutputReset);

// Widths that services take from registers; a field never gets wider than
// this (the column cursor must not run out of range).
constexpr int kWidestField = 0xFFFF;
// Service 1074 reads at most this many bytes, 1075 prints at most this many.
constexpr int kTargetTextMax = 78;
constexpr int kExactTextMax = 256;
// The longest symbol name that the name services copy.
constexpr int kSymbolNameMax = 4096;

constexpr std::uint32_t kFailure = 0xFFFFFFFFu;

int FieldWidth(std::uint32_t value, int widest = kWidestField) {
  const auto w = static_cast<std::int32_t>(value);
  return std::clamp(w, 0, widest);
}

// ---- Extension memory -------------------------------------------------------------------------------

void ReportBadAddress(ExtSimContext& c) { PPCSIM_Error(kPpcsimDataAddress, c.regs.pc); }

// The host bytes of [address, address + size) when they lie wholly in the
// data segment; null (reported) otherwise.
std::uint8_t* DataBytes(ExtSimContext& c, std::uint32_t address, std::uint32_t size) {
  const ExtMemoryRecord& m = c.mem;
  if (m.dataImage != nullptr && address >= m.dataLow && address < m.dataHigh &&
      std::uint64_t{address} + size <= m.dataHigh)
    return m.dataImage + (address - m.dataLow);
  ReportBadAddress(c);
  return nullptr;
}

// A zero-terminated text in the data segment, or in the text segment (the
// constant strings of an extension).
std::optional<std::string_view> DataText(ExtSimContext& c, std::uint32_t address) {
  const ExtMemoryRecord& m = c.mem;
  const bool inData = m.dataImage != nullptr && address >= m.dataLow && address < m.dataHigh;
  const bool inText = !inData && m.textImage != nullptr && address < m.textEnd;
  const std::uint8_t* p = inText ? m.textImage + address : DataBytes(c, address, 1);
  if (!p) return std::nullopt;
  const std::size_t room = inText ? m.textEnd - address : m.dataHigh - address;
  const void* zero = std::memchr(p, 0, room);
  if (!zero) {
    ReportBadAddress(c);
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<const std::uint8_t*>(zero) - p);
}
std::string_view TextOrEmpty(ExtSimContext& c, std::uint32_t address) {
  return DataText(c, address).value_or(std::string_view{});
}

// A text of 16-bit units in target byte order ended by a 0 unit in the data
// segment; each unit shows as its low byte.
std::string WideText(ExtSimContext& c, std::uint32_t address) {
  const std::uint8_t* p = DataBytes(c, address, 2);
  if (!p) return {};
  const bool little = EMU_IsLittleEndian() != 0;
  const std::size_t units = (c.mem.dataHigh - address) / 2;
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint8_t first = p[2 * i];
    const std::uint8_t second = p[2 * i + 1];
    const std::uint16_t unit = little ? static_cast<std::uint16_t>(first | (second << 8))
                                      : static_cast<std::uint16_t>((first << 8) | second);
    if (unit == 0) return out;
    out.push_back(static_cast<char>(unit & 0xFF));
  }
  ReportBadAddress(c);
  return {};
}

// The argument registers of a format, from the first one on; past r31 they
// read 0.
class Arguments {
 public:
  Arguments(const ExtSimContext& c, int first) : regs_(c.regs), next_(first) {}
  std::uint32_t Next() {
    const int n = next_++;
    return n >= 0 && n <= 31 ? regs_.gpr[static_cast<std::size_t>(n)] : 0;
  }
  // A 64-bit value: the pair that starts at the next odd register, high word
  // first.
  std::uint64_t NextPair() {
    if (next_ % 2 == 0) ++next_;
    const std::uint64_t high = Next();
    return (high << 32) | Next();
  }

 private:
  const ExtSimRegisters& regs_;
  int next_;
};

// ---- Number texts -------------------------------------------------------------------------------

std::string ShortHex(std::uint32_t value) {
  char text[12];
  FMT_HexLeft8(text, value);
  std::string_view digits(text, 8);
  return std::string(digits.substr(0, digits.find(' ')));
}

std::string FixedHex(std::uint32_t value, int digits) {
  char text[12];
  FMT_Hex32(text, value);
  return std::string(text + 8 - digits, static_cast<std::size_t>(digits));
}

std::string Hex64(std::uint64_t value) {
  char text[20];
  const int n = FMT_Hex64(text, value);
  return std::string(text, static_cast<std::size_t>(n));
}

std::string SignedDecimal(std::uint32_t value) {
  char text[16];
  const int n = FMT_SignedDec(text, static_cast<std::int32_t>(value));
  return std::string(text, static_cast<std::size_t>(n));
}

// ---- Writing at the cursor ----------------------------------------------------------------------

void ApplyAttribute() { WIN_SetAttribute(g_output.tag | g_output.attribute); }

std::uint32_t BlankCell() { return (WIN_Cursor().attribute & 0xFFFFFF00u) | ' '; }

void Print(std::string_view text) { WIN_PutTextView(text); }

// At most width characters of the text, then blanks up to width.
void PrintField(std::string_view text, int width) {
  const std::size_t shown = std::min(text.size(), static_cast<std::size_t>(std::max(width, 0)));
  Print(text.substr(0, shown));
  WIN_PrintRepeated(' ', width - static_cast<int>(shown));
}

// Whether the cursor has passed the last line of the selected area of a
// window (a text buffer has no lines to pass).
bool PastCapacity() {
  const OutputCursor& cursor = WIN_Cursor();
  return WIN_Output().kind != kOutputText && cursor.line > cursor.lastLine;
}

// Clears the rest of the line and goes to the next one; the attribute and
// the table column start again.  Past the capacity the run ends after the
// service.  True when the capacity is passed.
bool LineFeed(ExtSimContext& c) {
  WIN_ClearToEol(BlankCell());
  WIN_NewLine();
  g_output.attribute = 0;
  g_output.column = 0;
  ApplyAttribute();
  const OutputCursor& cursor = WIN_Cursor();
  if (cursor.line <= cursor.lastLine) return false;
  if (PastCapacity()) c.regs.pc = 0;
  return true;
}

// The window format language of service 1024.
void PrintWindowFormat(ExtSimContext& c, std::string_view format, int firstArg) {
  Arguments args(c, firstArg);
  const std::size_t n = format.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char ch = format[i];
    if (ch == '\n') {
      LineFeed(c);
      continue;
    }
    if (ch != '%') {
      WIN_PutChar(static_cast<std::uint8_t>(ch));
      continue;
    }
    if (++i >= n) break;
    const char after = format[i];
    if (after >= '0' && after <= '9') {
      int width = after - '0';
      if (i + 1 < n && format[i + 1] >= '0' && format[i + 1] <= '9') width = width * 10 + (format[++i] - '0');
      if (++i >= n) break;
      switch (format[i]) {
        case 'S':
          PrintField(WideText(c, args.Next()), width);
          break;
        case 's':
          PrintField(TextOrEmpty(c, args.Next()), width);
          break;
        case 'd': {
          const std::string text = SignedDecimal(args.Next());
          if (static_cast<int>(text.size()) >= width) {
            Print(std::string_view(text).substr(0, static_cast<std::size_t>(width)));
          } else {
            WIN_PrintRepeated(' ', width - static_cast<int>(text.size()));
            Print(text);
          }
          break;
        }
        case 'x':
          if (width == 16)
            Print(Hex64(args.NextPair()));
          else if (width >= 1 && width <= 8)
            Print(FixedHex(args.Next(), width));
          else
            args.Next();
          break;
        default:
          break;
      }
      continue;
    }
    switch (after) {
      case 'S': Print(WideText(c, args.Next())); break;
      case 's': Print(TextOrEmpty(c, args.Next())); break;
      case 'c': WIN_PutChar(static_cast<std::uint8_t>(args.Next())); break;
      case 'd': Print(SignedDecimal(args.Next())); break;
      case 'x': Print(ShortHex(args.Next())); break;
      default: WIN_PutChar(static_cast<std::uint8_t>(after)); break;
    }
  }
}

// The text of the buffer format language.
std::string FormatBuffer(ExtSimContext& c, std::string_view format, int firstArg) {
  Arguments args(c, firstArg);
  std::string out;
  const std::size_t n = format.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    if (++i >= n) break;
    const char after = format[i];
    switch (after) {
      case 'S': out += WideText(c, args.Next()); continue;
      case 's': out += TextOrEmpty(c, args.Next()); continue;
      case 'd': out += SignedDecimal(args.Next()); continue;
      case 'x': out += ShortHex(args.Next()); continue;
      case '2':
      case '4':
      case '8':
        if (i + 1 < n && format[i + 1] == 'x') {
          ++i;
          out += FixedHex(args.Next(), after == '2' ? 2 : after == '4' ? 4 : 8);
          continue;
        }
        break;
      case '1':
        if (i + 2 < n && format[i + 1] == '6' && format[i + 2] == 'x') {
          i += 2;
          out += Hex64(args.NextPair());
          continue;
        }
        if (i + 1 < n && format[i + 1] == '6') ++i;
        break;
      default:
        out.push_back(after);
        continue;
    }
    // Digits without their letter: the next character is copied alone.
    if (++i >= n) break;
    out.push_back(format[i]);
  }
  return out;
}

// Copies text into the buffer at address with its zero, cut at the end of
// the data segment; the length copied, or the failure result (nothing
// written) for a buffer outside the data segment.
std::uint32_t StoreUpToSegmentEnd(ExtSimContext& c, std::uint32_t address, std::string_view text) {
  std::uint8_t* p = DataBytes(c, address, 1);
  if (!p) return kFailure;
  const std::size_t room = c.mem.dataHigh - address;
  const std::size_t length = std::min(text.size(), room - 1);
  std::memcpy(p, text.data(), length);
  p[length] = 0;
  return static_cast<std::uint32_t>(length);
}

AddressValue ServiceAddress(const ExtSimContext& c, std::uint32_t offset) {
  AddressValue address;
  address.offset = offset;
  EXT_ServiceAddress(c, address);
  return address;
}

// The name of the symbol that starts at the address, at most width
// characters (a longer one is cut with its mark).
std::string SymbolNameAt(const AddressValue& address, int width) {
  std::string name(static_cast<std::size_t>(std::min(width, kSymbolNameMax)), ' ');
  if (name.empty()) return name;
  const int n = SYM_CopySymbolName(name.data(), address, address.offset, -1, static_cast<int>(name.size()));
  name.resize(static_cast<std::size_t>(std::max(n, 0)));
  return name;
}

// 1024: formatted output; it ends a field that 1794 opened.
void FormattedOutput(ExtSimContext& c) {
  PrintWindowFormat(c, TextOrEmpty(c, c.regs.gpr[3]), 4);
  if (g_output.fieldOpen) {
    WIN_PutCell((g_output.tag & 0xFFFF0000u) | 0x6E00u | SCR_Glyphs().fieldEnd);
    g_output.fieldOpen = false;
  }
}

// 1026: count line feeds; the table column starts again.
void LineFeeds(ExtSimContext& c) {
  const auto count = static_cast<std::int32_t>(c.regs.gpr[3]);
  g_output.column = 0;
  for (std::int32_t i = 0; i < count; ++i)
    if (LineFeed(c)) break;
}

// 1107: pads the current table column to its width, puts the separator and
// moves on; the last column stays current.
void EndColumn() {
  const std::vector<int>& widths = g_output.columnWidths;
  if (!widths.empty()) {
    const int current = std::clamp(g_output.column, 0, static_cast<int>(widths.size()) - 1);
    int end = 0;
    for (int i = 0; i < current; ++i) end += std::max(widths[static_cast<std::size_t>(i)], 0) + 1;
    end += std::max(widths[static_cast<std::size_t>(current)], 0);
    WIN_SetColumn(end);
    g_output.column = std::min(current + 1, static_cast<int>(widths.size()) - 1);
  }
  WIN_PutCell(kCellSeparator);
}

bool IsOutputService(std::uint32_t number) {
  switch (number) {
    case 1024: case 1025: case 1026: case 1027: case 1039: case 1041: case 1042: case 1043: case 1057:
    case 1058: case 1073: case 1074: case 1075: case 1076: case 1077: case 1089: case 1105: case 1106:
    case 1107:
      return true;
    default:
      return false;
  }
}

}  // namespace

ExtOutputState& EXT_Output() { return g_output; }

std::string EXT_FormatBuffer(ExtSimContext& context, std::uint32_t format, int firstArg) {
  return FormatBuffer(context, TextOrEmpty(context, format), firstArg);
}

bool EXT_OutputService(std::uint32_t number, ExtSimContext& context) {
  if (!IsOutputService(number)) return false;
  ExtSimContext& c = context;
  std::uint32_t* const r = c.regs.gpr.data();
  bool resetsAttribute = true;
  ApplyAttribute();
  switch (number) {
    case 1024:
      FormattedOutput(c);
      break;
    case 1025:
      Print(TextOrEmpty(c, r[3]));
      break;
    case 1026:
      LineFeeds(c);
      break;
    case 1027:
      PrintField(TextOrEmpty(c, r[3]), FieldWidth(r[4]));
      break;
    case 1039:
      r[3] = StoreUpToSegmentEnd(c, r[3], EXT_FormatBuffer(c, r[4], 5));
      break;
    case 1041:
      WIN_PrintHex32(r[3]);
      break;
    case 1042:
      WIN_PrintHex16(r[3]);
      break;
    case 1043:
      WIN_PrintHex8(r[3]);
      break;
    case 1057:
      WIN_PrintDec5(r[3]);
      WIN_PutChar('.');
      break;
    case 1058:
      WIN_PrintDec3Padded(r[3]);
      WIN_PutChar('.');
      break;
    case 1073: {
      const int width = FieldWidth(r[4]);
      PrintField(SymbolNameAt(ServiceAddress(c, r[3]), width), width);
      break;
    }
    case 1074: {
      const int width = FieldWidth(r[4], kTargetTextMax);
      std::uint8_t bytes[kTargetTextMax] = {};
      const AddressValue address = ServiceAddress(c, r[3]);
      std::size_t length = 0;
      if (width > 0 && LITECACHE_Read(&address, bytes, static_cast<std::uint32_t>(width)) == 1)
        length = static_cast<std::size_t>(std::find(bytes, bytes + width, 0) - bytes);
      PrintField(std::string_view(reinterpret_cast<const char*>(bytes), length), width);
      break;
    }
    case 1075: {
      const int length = FieldWidth(r[4], kExactTextMax);
      const std::uint8_t* bytes = DataBytes(c, r[3], static_cast<std::uint32_t>(length));
      if (!bytes) {
        r[3] = kFailure;
        break;
      }
      WIN_PutText(reinterpret_cast<const char*>(bytes), length);
      r[3] = static_cast<std::uint32_t>(length);
      break;
    }
    case 1076: {
      resetsAttribute = false;
      const std::uint32_t size = r[5];
      std::uint8_t* buffer = size > 0 ? DataBytes(c, r[3], size) : nullptr;
      if (!buffer) {
        r[3] = kFailure;
        break;
      }
      const int room = static_cast<int>(std::min<std::uint32_t>(size - 1, kSymbolNameMax));
      const std::string name = SymbolNameAt(ServiceAddress(c, r[4]), room);
      std::memcpy(buffer, name.data(), name.size());
      buffer[name.size()] = 0;
      r[3] = static_cast<std::uint32_t>(name.size());
      break;
    }
    case 1077: {
      resetsAttribute = false;
      const AddressValue address = ServiceAddress(c, r[4]);
      const SymbolRecord* symbol = SYM_FindSymbolAtAddress(address);
      if (!symbol) {
        symbol = SYM_FindNearestSymbol(address);
        if (symbol && symbol->start > address.offset) symbol = nullptr;
      }
      std::string name;
      if (symbol) {
        name.assign(kSymbolNameMax + 1, '\0');
        const int n = SYM_FormatScopedName(name.data(), name.size(), symbol);
        name.resize(static_cast<std::size_t>(std::clamp(n, 0, kSymbolNameMax)));
      }
      r[3] = StoreUpToSegmentEnd(c, r[3], name);
      break;
    }
    case 1089: {
      std::string name;
      TASK_ExtTaskName(name, r[3]);
      PrintField(name, FieldWidth(r[4]));
      break;
    }
    case 1105: {
      resetsAttribute = false;
      const std::int64_t line = std::int64_t{WIN_Cursor().line} + static_cast<std::int32_t>(r[3]);
      r[3] = line > WIN_Cursor().lastLine ? 1 : 0;
      break;
    }
    case 1106:
      resetsAttribute = false;
      g_output.attribute = r[3] * 256u;
      break;
    case 1107:
      resetsAttribute = false;
      EndColumn();
      break;
    default:
      break;
  }
  if (resetsAttribute) g_output.attribute = 0;
  ApplyAttribute();
  return true;
}
