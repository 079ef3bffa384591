// Script functions of strings, conversions and number formatting:
// STRING.*, CONV.* and FORMAT.*.
//
// Positions count from 0.  A position outside the text never reads past it:
// STRING.CHAR and STRING.SCAN answer -1, STRING.MID the empty text, also for
// a negative position.  FORMAT widths are clamped to what each form can show.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "core/host/strmem.h"
#include "core/zevfuncint.h"

namespace {

constexpr std::uint64_t kNotFound = ~std::uint64_t{0};  // -1

// Time units per second, millisecond and microsecond.
constexpr std::int64_t kUnitsPerSecond = 12'800'000'000;
constexpr std::int64_t kUnitsPerMillisecond = 12'800'000;
constexpr std::int64_t kUnitsPerMicrosecond = 12'800;

std::int64_t Clamp(std::int64_t value, std::int64_t lowest, std::int64_t highest) {
  return std::min(std::max(value, lowest), highest);
}

// A length as a signed number, for comparisons with signed arguments.
std::int64_t Length(std::string_view text) { return static_cast<std::int64_t>(text.size()); }

// The digits of value in base 2^bits (most significant first, `count` of
// them), without the leading zeros beyond `keep` digits.
std::string Digits(std::uint64_t value, int bits, int count, std::int64_t keep) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::uint64_t digitMask = (std::uint64_t{1} << bits) - 1;
  std::string out;
  for (int i = count - 1; i >= 0; --i) out += kDigits[(value >> (i * bits)) & digitMask];
  std::size_t drop = 0;
  while (drop < out.size() && out[drop] == '0' && static_cast<std::int64_t>(out.size() - drop) > keep) ++drop;
  return out.substr(drop);
}

void CaseMapped(void* result, std::string_view text, char first, char last, int shift) {
  std::string out(text);
  for (char& c : out)
    if (c >= first && c <= last) c = static_cast<char>(c + shift);
  ZevResultText(result, out);
}

}  // namespace

// ---- Strings ---------------------------------------------------------------------------------

void ZEV_FnStringLen(void* result, const void* const* args) {
  ZevResult64(result, ZevArgText(args, 0).size());
}

void ZEV_FnStringChar(void* result, const void* const* args) {
  const std::string_view text = ZevArgText(args, 0);
  const std::int64_t index = ZevArgSigned(args, 1);
  if (index < 0 || index >= Length(text)) return ZevResult64(result, kNotFound);
  ZevResult64(result, static_cast<unsigned char>(text[static_cast<std::size_t>(index)]));
}

void ZEV_FnStringCut(void* result, const void* const* args) {
  const std::string_view text = ZevArgText(args, 0);
  const std::int64_t n = ZevArgSigned(args, 1);
  const std::int64_t length = Length(text);
  if (n > 0) {
    ZevResultText(result, n > length ? std::string_view() : text.substr(static_cast<std::size_t>(n)));
  } else if (n < 0) {
    // -n without overflow: any count beyond the length empties the text.
    const bool tooMany = n < -length;
    ZevResultText(result, tooMany ? std::string_view() : text.substr(0, static_cast<std::size_t>(length + n)));
  } else {
    ZevResultText(result, text);
  }
}

void ZEV_FnStringMid(void* result, const void* const* args) {
  const std::string_view text = ZevArgText(args, 0);
  const std::int64_t start = ZevArgSigned(args, 1);
  const std::int64_t count = ZevArgSigned(args, 2);
  if (start < 0 || start >= Length(text) || count <= 0) return ZevResultText(result, "");
  const auto n = static_cast<std::size_t>(std::min(count, Length(text)));
  ZevResultText(result, text.substr(static_cast<std::size_t>(start), n));
}

void ZEV_FnStringFind(void* result, const void* const* args) {
  const std::string_view text = ZevArgText(args, 0);
  const std::string_view characters = ZevArgText(args, 1);
  ZevResultBool(result, !characters.empty() && text.find_first_of(characters) != std::string_view::npos);
}

void ZEV_FnStringScan(void* result, const void* const* args) {
  const std::string_view text = ZevArgText(args, 0);
  const std::string_view pattern = ZevArgText(args, 1);
  const std::int64_t start = ZevArgSigned(args, 2);
  if (pattern.empty() || start < 0 || start > Length(text)) return ZevResult64(result, kNotFound);
  const std::size_t at = text.find(pattern, static_cast<std::size_t>(start));
  ZevResult64(result, at == std::string_view::npos ? kNotFound : at);
}

void ZEV_FnStringUpr(void* result, const void* const* args) {
  CaseMapped(result, ZevArgText(args, 0), 'a', 'z', 'A' - 'a');
}

void ZEV_FnStringLwr(void* result, const void* const* args) {
  CaseMapped(result, ZevArgText(args, 0), 'A', 'Z', 'a' - 'A');
}

void ZEV_FnConvToUpper(void* result, const void* const* args) {
  std::string text(ZevArgText(args, 0));
  STR_ToUpper(text.data());
  ZevResultText(result, text);
}

// ---- Conversions -------------------------------------------------------------------------------

void ZEV_FnConvTimeSeconds(void* result, const void* const* args) {
  ZevResult64(result, static_cast<std::uint64_t>(ZevArgSigned(args, 0) / kUnitsPerSecond));
}

void ZEV_FnConvTimeMilliseconds(void* result, const void* const* args) {
  ZevResult64(result, static_cast<std::uint64_t>(ZevArgSigned(args, 0) / kUnitsPerMillisecond));
}

void ZEV_FnConvTimeMicroseconds(void* result, const void* const* args) {
  ZevResult64(result, static_cast<std::uint64_t>(ZevArgSigned(args, 0) / kUnitsPerMicrosecond));
}

void ZEV_FnConvSignedByte(void* result, const void* const* args) {
  const auto v = static_cast<std::int8_t>(static_cast<std::uint8_t>(ZevArg64(args, 0)));
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

void ZEV_FnConvSignedWord(void* result, const void* const* args) {
  const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(ZevArg64(args, 0)));
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

void ZEV_FnConvSignedLong(void* result, const void* const* args) {
  const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(ZevArg64(args, 0)));
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

void ZEV_FnConvChar(void* result, const void* const* args) { ZevResult64(result, ZevArg64(args, 0) & 0xFF); }

void ZEV_FnConvValueBits(void* result, const void* const* args) { ZevResult64(result, ZevArg64(args, 0)); }

void ZEV_FnConvMaskBits(void* result, const void* const* args) { ZevResult64(result, ZevArgSecond64(args, 0)); }

void ZEV_FnConvIntToMask(void* result, const void* const* args) {
  ZevResultPair(result, ZevArg64(args, 0), ZevArg64(args, 1));
}

void ZEV_FnConvFloatToInt(void* result, const void* const* args) {
  ZevResult64(result, static_cast<std::uint64_t>(MATH_FloatToI64(ZevArgFloat(args, 0))));
}

// ---- Formatting ----------------------------------------------------------------------------------

void ZEV_FnFormatHex(void* result, const void* const* args) {
  const std::int64_t width = Clamp(ZevArgSigned(args, 0), 1, 16);
  ZevResultText(result, Digits(ZevArg64(args, 1), 4, 16, width));
}

void ZEV_FnFormatBinary(void* result, const void* const* args) {
  const std::int64_t width = Clamp(ZevArgSigned(args, 0), 0, 64);
  ZevResultText(result, Digits(ZevArg64(args, 1), 1, 64, width));
}

void ZEV_FnFormatDecimal(void* result, const void* const* args) {
  const int width = static_cast<int>(Clamp(ZevArgSigned(args, 0), 0, 21));
  char text[48];
  std::snprintf(text, sizeof text, "%*" PRId64, width, ZevArgSigned(args, 1));
  ZevResultText(result, text);
}

void ZEV_FnFormatUDecimal(void* result, const void* const* args) {
  const int width = static_cast<int>(Clamp(ZevArgSigned(args, 0), 0, 20));
  char text[48];
  std::snprintf(text, sizeof text, "%*" PRIu64, width, ZevArg64(args, 1));
  ZevResultText(result, text);
}

void ZEV_FnFormatFloat(void* result, const void* const* args) {
  const int width = static_cast<int>(Clamp(ZevArgSigned(args, 0), 0, 64));
  const int precision = static_cast<int>(Clamp(ZevArgSigned(args, 1), -1, 64));
  char text[kFloatTextMax];
  const int n = MATH_FormatFloat(text, ZevArgFloat(args, 2), width, precision);
  ZevResultText(result, std::string_view(text, static_cast<std::size_t>(std::clamp(n, 0, kFloatTextMax))));
}
