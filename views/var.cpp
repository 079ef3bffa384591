// Number conversions of the variable views (minimal for now: see views/var.h).
#include "views/var.h"

#include "core/message.h"

namespace {

SoftFloat Finite(std::uint64_t mantissa, int exponent, bool negative, std::int8_t digits) {
  SoftFloat f;
  if (mantissa == 0) {
    f.cls = kFloatZero;
    f.sign = negative ? 1 : 0;
    return f;
  }
  // Normalise: bit 63 set.
  while (!(mantissa & (1ull << 63))) {
    mantissa <<= 1;
    --exponent;
  }
  f.SetMantissa(mantissa);
  f.exponent = static_cast<std::int16_t>(exponent);
  f.sign = negative ? 1 : 0;
  f.cls = digits;
  return f;
}

}  // namespace

std::uint32_t VAR_FloatToRegisterBits(const SoftFloat& value) {
  const std::uint32_t sign = value.sign ? 0x80000000u : 0;
  if (value.cls == kFloatZero) return sign;
  if (value.cls == kFloatInf) return sign | 0x7F800000u;
  if (value.cls < 0) return 0x7FC00000u;  // NaN
  std::uint64_t m = value.Mantissa();
  int e = value.exponent;
  if (m == 0) return sign;
  while (!(m & (1ull << 63))) {
    m <<= 1;
    --e;
  }
  // value = 1.f x 2^(e + 63)
  int exp = e + 63 + 127;
  if (exp >= 255) return sign | 0x7F800000u;
  int shift = 40;  // keep 24 bits of 64
  if (exp <= 0) {
    shift += 1 - exp;  // subnormal
    exp = 0;
    if (shift > 64) return sign;
  }
  std::uint64_t kept = shift >= 64 ? 0 : m >> shift;
  const std::uint64_t rest = shift >= 64 ? m : m & ((1ull << shift) - 1);
  const std::uint64_t half = 1ull << (shift - 1);
  if (rest > half || (rest == half && (kept & 1))) ++kept;
  if (exp == 0) {
    // A subnormal that rounded up to the smallest normal carries into the exponent.
    return sign | static_cast<std::uint32_t>(kept);
  }
  if (kept >> 24) {
    kept >>= 1;
    if (++exp >= 255) return sign | 0x7F800000u;
  }
  return sign | (static_cast<std::uint32_t>(exp) << 23) | (static_cast<std::uint32_t>(kept) & 0x7FFFFFu);
}

SoftFloat HLL_ConvertNumber(int floatKind, std::uint64_t bits) {
  SoftFloat f;
  if (floatKind == kVarFloatDouble) {
    const bool negative = (bits >> 63) != 0;
    const int exp = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t frac = bits & ((1ull << 52) - 1);
    if (exp == 0x7FF) {
      f.cls = frac ? kFloatNaN : kFloatInf;
      f.sign = negative ? 1 : 0;
      return f;
    }
    if (exp == 0) return Finite(frac, -1074, negative, 17);
    return Finite(frac | (1ull << 52), exp - 1075, negative, 17);
  }
  const auto word = static_cast<std::uint32_t>(bits);
  const bool negative = (word >> 31) != 0;
  const int exp = static_cast<int>((word >> 23) & 0xFF);
  const std::uint32_t frac = word & 0x7FFFFFu;
  if (exp == 0xFF) {
    f.cls = frac ? kFloatNaN : kFloatInf;
    f.sign = negative ? 1 : 0;
    return f;
  }
  if (exp == 0) return Finite(frac, -149, negative, 9);
  return Finite(frac | 0x800000u, exp - 150, negative, 9);
}

void VAR_UnwindFramesInSet(int) { WIN_Error("#emu_noframe"); }
