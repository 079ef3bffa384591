/*
 * Turns software floats into IEEE single or double bit patterns and back. Both entry points first
 * let ShapeOf choose the field widths for the format code and answer false for any other code,
 * leaving the output untouched. EncodeIeee and DecodeIeee then derive bias, masks and shifts from
 * those two widths. No state is kept between calls.
 */
#include "hll/hllnum.h"

namespace {

struct IeeeShape {
  int mantissaBits;  // stored fraction bits
  int exponentBits;
};

bool ShapeOf(std::uint32_t format, IeeeShape* shape) {
  switch (format) {
    case 0x4101: *shape = {23, 8}; return true;    // Ieee
    case 0x8102: *shape = {52, 11}; return true;   // IeeeDbl
    default: return false;
  }
}

// Rounds the 64-bit mantissa m (bit 63 set) right by shift bits, to nearest
// with ties to even.
std::uint64_t RoundShift(std::uint64_t m, int shift) {
  if (shift <= 0) return m;
  if (shift > 64) return 0;
  const std::uint64_t kept = shift == 64 ? 0 : m >> shift;
  const std::uint64_t lost = shift == 64 ? m : m & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (lost > half || (lost == half && (kept & 1))) return kept + 1;
  return kept;
}

// Zero, infinity and NaN are answered before the mantissa is looked at. A NaN loses its sign and
// payload and becomes one fixed pattern with the top fraction bit set.
std::uint64_t EncodeIeee(const IeeeShape& s, SoftFloat x) {
  const std::uint64_t signBit = std::uint64_t{1} << (s.mantissaBits + s.exponentBits);
  const std::uint64_t sign = x.sign ? signBit : 0;
  const std::int64_t expMax = (std::int64_t{1} << s.exponentBits) - 1;
  const std::int64_t bias = expMax / 2;
  const std::uint64_t fractionMask = (std::uint64_t{1} << s.mantissaBits) - 1;
  if (x.cls == kFloatZero) return sign;
  if (x.cls == kFloatInf) return sign | (static_cast<std::uint64_t>(expMax) << s.mantissaBits);
  if (x.cls == kFloatNaN || x.cls == kFloatSNaN)
    return (static_cast<std::uint64_t>(expMax) << s.mantissaBits) | (std::uint64_t{1} << (s.mantissaBits - 1));
  MATH_FloatNormalize(x);
  const std::uint64_t m = x.Mantissa();
  if (m == 0) return sign;
  // For 1.0 the normalised mantissa is 2^63 and the exponent -63, so a single gets -63 + 63 + 127
  // = 127 and the pattern 0x3F800000.
  std::int64_t e = static_cast<std::int64_t>(x.exponent) + 63 + bias;  // biased exponent of 1.f
  const int shift = 63 - s.mantissaBits;
  if (e <= 0) {
    // Subnormal: the implicit bit becomes part of the fraction.
    const std::uint64_t q = RoundShift(m, static_cast<int>(shift + 1 - e));
    // Rounding may carry into the smallest normal number, which the
    // pattern then shows by itself.
    return sign | q;
  }
  std::uint64_t q = RoundShift(m, shift);
  // Rounding up a mantissa of all ones gives 2^24 in a single, one bit too many; halving it and
  // raising the exponent keeps the value.
  if (q >> (s.mantissaBits + 1)) {
    q >>= 1;
    ++e;
  }
  // Tested after rounding, since that carry can be what pushes the number to infinity.
  if (e >= expMax) return sign | (static_cast<std::uint64_t>(expMax) << s.mantissaBits);
  return sign | (static_cast<std::uint64_t>(e) << s.mantissaBits) | (q & fractionMask);
}

SoftFloat DecodeIeee(const IeeeShape& s, std::uint64_t bits, std::int8_t precision) {
  SoftFloat x;
  const std::int64_t expMax = (std::int64_t{1} << s.exponentBits) - 1;
  const std::int64_t bias = expMax / 2;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << s.mantissaBits) - 1);
  const std::int64_t e = static_cast<std::int64_t>((bits >> s.mantissaBits) & static_cast<std::uint64_t>(expMax));
  x.sign = ((bits >> (s.mantissaBits + s.exponentBits)) & 1) ? 1 : 0;
  if (e == expMax) {
    x.cls = fraction ? kFloatNaN : kFloatInf;
    return x;
  }
  if (e == 0 && fraction == 0) {
    x.cls = kFloatZero;
    return x;
  }
  std::uint64_t m = e == 0 ? fraction : (fraction | (std::uint64_t{1} << s.mantissaBits));
  // A subnormal uses the exponent of biased 1 and has no implicit bit. The mantissa counts as an
  // integer, so 1.0 as a single is 2^23 times 2^-23.
  std::int64_t exponent = (e == 0 ? 1 : e) - bias - s.mantissaBits;
  x.SetMantissa(m);
  x.exponent = static_cast<std::int16_t>(exponent);
  x.cls = precision;
  MATH_FloatNormalize(x);
  return x;
}

}  // namespace

bool HLL_EncodeNumberFormat(std::uint32_t format, std::uint64_t* bits, const SoftFloat& value) {
  IeeeShape shape;
  if (!ShapeOf(format, &shape)) return false;
  *bits = EncodeIeee(shape, value);
  return true;
}

bool HLL_ConvertNumber(std::uint32_t format, std::uint64_t bits, SoftFloat* value) {
  IeeeShape shape;
  if (!ShapeOf(format, &shape)) return false;
  *value = DecodeIeee(shape, bits, shape.mantissaBits == 23 ? 7 : 15);
  return true;
}

