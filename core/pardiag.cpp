// Expression diagnostics: PAR_DIAG prints the parser's result record field
// by field as informational lines (message line and message log) while bit
// 0 of the diagnostic option word is set.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/message.h"
#include "core/parstate.h"
#include "core/host/diag.h"

namespace {

// Prints a readable dump of g_par.result through WIN_Info, one message for each call of Line.
// PAR_DIAG drives it: a heading for the form, the quoted source text with a marker below the parse
// position, a middle part that depends on the form, and closing lines that are the same for each
// form. The middle part lists the possible types in form 1 and the value or the error in form 2,
// where ValueLines and ErrorLines read the fields that belong to the result type. The parser's
// state is only read here.
constexpr std::size_t kQuoteMax = 255;
constexpr std::size_t kMarkerLimit = 256;
constexpr std::size_t kElementLine = 235;
constexpr std::size_t kElementLine64 = 219;
constexpr std::size_t kStringOneLine = 254;
constexpr std::size_t kStringPiece = 233;

void Line(const std::string& text) { WIN_Info(text); }

std::string Hex(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%" PRIX64, v);
  return b;
}

std::string Hex8(std::uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08" PRIX32, v);
  return b;
}

// Joins two 32-bit halves into the shortest form. The low half is padded to eight digits only when
// a high half stands before it, since its leading zeros would otherwise be lost: 0x100000002 gives
// "1" + "00000002", while 2 gives just "2".
std::string Hex64(std::uint64_t v) {
  const auto high = static_cast<std::uint32_t>(v >> 32);
  const auto low = static_cast<std::uint32_t>(v);
  return high ? Hex(high) + Hex8(low) : Hex(low);
}

// Keeps the leading zeros that Hex64 drops, so the output is 16 digits wide: 2 prints as
// 0000000000000002.
std::string HighLow(std::uint64_t v) {
  return Hex8(static_cast<std::uint32_t>(v >> 32)) + Hex8(static_cast<std::uint32_t>(v));
}

// The trailing point marks the number as decimal beside the hex fields: 16 prints as "16.".
std::string Dec(std::uint64_t v) { return std::to_string(v) + "."; }
const char* TrueFalse(std::uint64_t v) { return v ? "TRUE" : "FALSE"; }

struct TypeName {
  std::uint32_t bit;
  const char* name;
};

// The order of the possible-type lines of form 1.
constexpr TypeName kTypeNames[] = {
    {kParBoolean, "Boolean"}, {kParBinary, "Binary"},     {kParHex, "Hex"},
    {kParInteger, "Integer"}, {kParAscii, "Ascii"},       {kParString, "String"},
    {kParRange, "Range"},     {kParAddress, "Address"},   {kParAddressRange, "Addressrange"},
    {kParTime, "Time"},       {kParTimeRange, "Timerange"}, {kParFloat, "Float"},
    {kParBitmask, "Bitmask"}, {kParEmpty, "Empty"},       {kParError, "Error"},
};

// Compares the whole word, not single bits, so a word with several type bits set finds no name.
// ValueLines turns the null into its "not implemented" line.
const char* NameOf(std::uint32_t bit) {
  for (const TypeName& t : kTypeNames)
    if (t.bit == bit) return t.name;
  return nullptr;
}

// Intervals appended pairwise, separated by "||"; a full line is printed
// before the next interval starts a new one.
class ElementLines {
 public:
  ElementLines(std::string head, std::size_t limit) : line_(std::move(head)), limit_(limit) {}
  void Add(const std::string& interval) {
    // The length is tested before the append, so a line may pass the limit by one interval. For
    // address ranges, 219 + 2 + 38 characters (64-bit) and 235 + 2 + 22 (32-bit) both end at 259
    // at most. Resetting the count keeps "||" off the start of the new line.
    if (line_.size() > limit_) {
      Line(line_);
      line_.clear();
      count_ = 0;
    }
    if (count_ > 0) line_ += "||";
    line_ += interval;
    ++count_;
  }
  // Must follow the last Add, because the line under construction is printed nowhere else.
  void Finish() { Line(line_); }

 private:
  std::string line_;
  std::size_t limit_;
  int count_ = 0;
};

void StringLines(const char* text) {
  const std::size_t n = std::strlen(text);
  const std::string label = "Result.value.s    : \"";
  if (n <= kStringOneLine) {
    Line(label + text + "\"");
    return;
  }
  std::size_t at = 0;
  std::string head = label;
  // The loop tests against the one-line limit but cuts shorter pieces, so the last line is never
  // tiny: 255 characters split into 233 and 22, and 300 into 233 and 67.
  while (n - at > kStringOneLine) {
    Line(head + std::string(text + at, kStringPiece) + "\"");
    at += kStringPiece;
    head = std::string(18, ' ') + "+ \"";
  }
  Line(head + std::string(text + at) + "\"");
}

void ValueLines(const ParserResult& r) {
  const std::uint32_t t = r.type;
  const char* name = NameOf(t);
  std::string typeLine = "Result.type       : 0x" + Hex(t) + " : ";
  // The two address types get their name from the width of the address; a range is judged by its
  // first element alone.
  if (t == kParAddress || t == kParAddressRange) {
    const bool wide = ADR_IsWideType(t == kParAddress ? r.Adr().type : r.AdrElem(0).type);
    if (t == kParAddress) {
      name = wide ? "Address (STD64 ausgewertet)" : "Address (immer STD ausgewertet)";
    } else {
      name = wide ? "Address (STD64 ausgewertet)" : "Addressrange (immer STD ausgewertet)";
    }
  }
  if (!name) {
    Line(typeLine + "PAR_DIAG: not implemented Result.type !!!");
    return;
  }
  Line(typeLine + name);
  switch (t) {
    case kParBoolean: Line(std::string("Result.value.i    : ") + TrueFalse(r.I())); break;
    case kParBinary: {
      std::string bits;
      // Runs from bit 63 down to bit 0, so 64 digits appear, leading zeros included.
      for (int b = 63; b >= 0; --b) bits += ((r.I() >> b) & 1) ? '1' : '0';
      Line("Result.value.i    : 0x" + Hex64(r.I()) + " : 0y" + bits);
      break;
    }
    case kParHex: Line("Result.value.i    : 0x" + Hex64(r.I())); break;
    case kParInteger: Line("Result.value.i    : 0x" + Hex64(r.I()) + " : " + Dec(r.I())); break;
    case kParFloat: {
      const SoftFloat f = r.F();
      Line("Result.value.f.m : 0x" + Hex8(f.mantHigh) + Hex8(f.mantLow));
      // The cast cuts a negative exponent to 16 bits before Hex widens it: -1 prints as FFFF, not
      // as sixteen digits.
      Line("Result.value.f.e : " + Hex(static_cast<std::uint16_t>(f.exponent)));
      Line("Result.value.f.s : " + Hex(f.sign));
      Line("Result.value.f.p : " + Hex(static_cast<std::uint8_t>(f.cls)));
      break;
    }
    case kParAscii: {
      char b[40];
      const auto c = static_cast<unsigned char>(r.I() & 0xFF);
      std::snprintf(b, sizeof b, "Result.value.i    : 0x%02X : '%c'", c, c);
      Line(b);
      break;
    }
    case kParString: StringLines(r.S()); break;
    case kParRange: {
      const int n = r.Count();
      // The count is printed as unsigned, so -1 appears as 4294967295; the test below then treats
      // it as an empty range.
      Line("Result.value.r.elnumber : " + Dec(static_cast<std::uint32_t>(n)));
      if (n <= 0) {
        Line("Leerrange");
        break;
      }
      ElementLines lines("Result.value.r.elemente : ", kElementLine);
      // Bounds are read in pairs: a last bound without a partner is skipped, and a count above
      // kParRangeMax does not lead past the stored elements.
      for (int k = 0; k + 1 < n && k + 1 < kParRangeMax; k += 2)
        lines.Add("0x" + Hex64(r.Elem(k)) + "--0x" + Hex64(r.Elem(k + 1)));
      lines.Finish();
      break;
    }
    case kParAddress: {
      const ParAddress a = r.Adr();
      if (ADR_IsWideType(a.type)) {
        Line("Result.value.adr.type                : 0x" + Hex8(a.type));
        Line("Result.value.adr.value.STD64.access  : 0x" + Hex8(a.access));
        Line("Result.value.adr.value.STD64.address : 0x" + Hex64(a.offset));
      } else {
        Line("Result.value.adr.type              : 0x" + Hex8(a.type));
        Line("Result.value.adr.value.STD.access  : 0x" + Hex8(a.access));
        Line("Result.value.adr.value.STD.address : 0x" + Hex8(static_cast<std::uint32_t>(a.offset)));
      }
      break;
    }
    case kParAddressRange: {
      const int n = r.Count();
      const ParAddress first = r.AdrElem(0);
      const bool wide = ADR_IsWideType(first.type);
      Line("Result.value.adrr.elnumber : " + Dec(static_cast<std::uint32_t>(n)));
      // Type and access are printed once, from the first element, because the interval list below
      // shows only the offsets.
      Line("Result.value.adrr...type   : 0x" + Hex8(first.type));
      Line("Result.value.adrr...access : 0x" + Hex8(first.access));
      if (n <= 0) {
        Line("Leerrange");
        break;
      }
      ElementLines lines("Result.value.adrr.elemente : ", wide ? kElementLine64 : kElementLine);
      // kParAddressRangeMax counts intervals and is therefore doubled, whereas kParRangeMax in the
      // case above counts single bounds.
      for (int k = 0; k + 1 < n && k + 1 < 2 * kParAddressRangeMax; k += 2) {
        const ParAddress a = r.AdrElem(k);
        const ParAddress b = r.AdrElem(k + 1);
        lines.Add(wide ? "0x" + Hex64(a.offset) + "--0x" + Hex64(b.offset)
                       : "0x" + Hex(a.offset & 0xFFFFFFFFu) + "--0x" + Hex(b.offset & 0xFFFFFFFFu));
      }
      lines.Finish();
      break;
    }
    case kParTime:
      Line("Result.value.t.time : 0x" + HighLow(r.I()));
      Line("output in time format not implemented yet");
      break;
    case kParTimeRange:
      // A time range is held in two words, its start in word 0 and its end in word 1.
      Line("Result.value.tr : 0x" + HighLow(r.Word2(0)) + "--0x" + HighLow(r.Word2(1)));
      Line("output in time format not implemented yet");
      break;
    case kParBitmask:
      Line("Result.value.bitmask.value_bits : 0x" + HighLow(r.Word2(0)));
      Line("Result.value.bitmask.mask_bits  : 0x" + HighLow(r.Word2(1)));
      break;
    case kParEmpty: {
      const ParAddress a = r.Adr();
      Line("Result.value.adr.type               : " + Dec(a.type));
      if (ADR_IsWideType(a.type)) {
        Line("Result.value.adr.value.STD64.access : " + Hex(a.access));
      } else {
        Line("Result.value.adr.value.STD.access   : " + Hex(a.access));
      }
      break;
    }
    default: break;
  }
}

void ErrorLines(const ParserResult& r, const char* text) {
  const char* position = r.ErrorPosition();
  // The distance from the start of the text falls back to 0 when the position is null or lies
  // before the text, since the unsigned difference would be huge.
  const std::uint64_t distance =
      position && text && position >= text ? static_cast<std::uint64_t>(position - text) : 0;
  Line("Result.value.error.no          : " + Dec(static_cast<std::uint32_t>(r.ErrorNo())));
  Line("Result.value.error.p_position  : 0x" + Hex(reinterpret_cast<std::uintptr_t>(position)) +
       " : relativ " + Dec(distance));
  Line("Result.value.error.search_item : \"" + std::string(r.ErrorKey()) + "\"");
}

}  // namespace

bool ParDiagnosticsOn() { return (DIAG_OptionWord() & 1) != 0; }

// Prints whenever it is called: the option bit is answered by ParDiagnosticsOn and not tested
// here. An unknown form still prints the text, the marker and the closing lines, with an internal
// error line in the middle. The return value is 0 in each case.
int PAR_DIAG(int form, const char* text, std::uint32_t switches) {
  const ParserResult& r = g_par.result;
  if (!text) text = "";
  switch (form) {
    case 1: Line("----- PAR-Diagnose : Syntaxcheck-Version -----"); break;
    case 2: Line("----- PAR-Diagnose : Interpreter-Version -----"); break;
    case 3: Line("----- PAR-Diagnose : Compiler-Version    -----"); break;
    default: break;
  }
  // strnlen stops at 255 characters, so a long text is cut and the terminator need not be near.
  Line("\"" + std::string(text, strnlen(text, kQuoteMax)) + "\"");
  const char* p = r.p_ib;
  const std::size_t offset = p && p >= text ? static_cast<std::size_t>(p - text) : 0;
  // Past the quoted part there is no character to point at, so ">" at a fixed column says that the
  // position lies further right.
  if (offset >= kMarkerLimit) {
    Line(std::string(kMarkerLimit, ' ') + ">");
  } else {
    // The extra blank makes up for the opening quote: offset 3 gives four blanks and puts "^"
    // below text[3].
    Line(std::string(offset + 1, ' ') + "^");
  }
  if (form == 1) {
    Line("moegliche Resulttypen :  f_types : 0x" + Hex(r.f_types));
    for (const TypeName& t : kTypeNames)
      if (r.f_types & t.bit) Line(t.name);
  } else if (form == 2) {
    // Errors are split off here because ErrorLines also needs the text, to turn the error pointer
    // into a relative position.
    if (r.type == kParError) {
      Line("Result.type       : 0x" + Hex(r.type) + " : Error");
      ErrorLines(r, text);
    } else {
      ValueLines(r);
    }
  } else if (form == 3) {
    Line("momentan noch nicht implementiert !!!");
  } else {
    Line("internal Error: PAR_DIAG_1 !!!");
  }
  Line("Result.length     : 0x" + Hex(static_cast<std::uint32_t>(r.length)));
  Line(std::string("Result.s_variable : ") + TrueFalse(r.s_variable));
  Line(std::string("Result.s_adr      : ") + TrueFalse(r.s_adr));
  Line(std::string("Result.s_tos      : ") + TrueFalse(r.s_tos));
  Line("Result.p_ib       : 0x" + Hex(reinterpret_cast<std::uintptr_t>(r.p_ib)));
  Line("s_switches        : 0x" + Hex(switches));
  Line("Result.scaninfo.last_symbol        : " + Dec(static_cast<std::uint32_t>(r.scaninfo.last_symbol)));
  Line("Result.scaninfo.skipped_LF         : " + Dec(static_cast<std::uint32_t>(r.scaninfo.skipped_LF)));
  Line(std::string("Result.scaninfo.s_segment_scanned  : ") + TrueFalse(r.scaninfo.s_segment_scanned));
  Line(std::string("Result.scaninfo.s_bankno_scanned   : ") + TrueFalse(r.scaninfo.s_bankno_scanned));
  Line("Result.scaninfo.s_filename_scanned : " + Hex(r.scaninfo.s_filename_scanned));
  return 0;
}
