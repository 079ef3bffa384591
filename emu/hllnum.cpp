/*
 * Converts number images of the target formats to and from the software float. Both directions
 * first reduce the format to a kind, which indexes a table of sizes and digits and, for binary
 * fractions, selects a scale. Decoding loads the image into an integer, splits off sign, exponent
 * and mantissa, and in most cases hands them to Make, which normalises the value and applies the
 * range limits. Encoding wraps the value in a Norm, rounds or truncates it to the field width,
 * packs the fields and stores the bytes. Kinds with another byte order go through Reorder, before
 * decoding and after packing.
 */
#include "emu/hllnum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace {

// The top bit of a 64-bit mantissa. A normalised mantissa has it set, so its value lies from 2^63
// up to just under 2^64.
constexpr std::uint64_t kBit63 = std::uint64_t{1} << 63;

// Bytes and decimal digits of each kind (index = kind).
struct KindShape {
  // Decode and Encode take the number of bytes they touch from here, so it must match the layout
  // handled in their switches.
  std::uint8_t size;
  // Handed to Make as the class byte of a finite result, so it also marks the result as finite.
  std::uint8_t digits;
};
// Indexed directly by kind, so the order of the entries matters. Entry 0 keeps the index valid for
// kind 0, which is treated like kind 1.
constexpr std::array<KindShape, kNumKindLast + 1> kShapes = {{
    {4, 8},                                                                  // 0: as 1
    {4, 8},   {8, 17}, {4, 7},  {12, 21}, {4, 8},  {4, 4},  {4, 8},  {8, 17},  // 1-8
    {4, 8},   {8, 18}, {2, 4},  {4, 8},   {10, 21}, {6, 7}, {3, 7},  {6, 15},  // 9-16
    {8, 17},  {2, 5},  {4, 10}, {6, 7},   {4, 5},  {4, 7},  {8, 18}, {4, 4},   // 17-24
    {2, 5},   {4, 10}, {8, 19}, {8, 19},  {4, 10}, {5, 10}, {1, 3},  {1, 3},   // 25-32
    {2, 5},   {3, 7},  {4, 10}, {6, 15},  {8, 20},                             // 33-37
}};

// Binary fractions: x / 2^bits of a two's complement or unsigned x.
struct Fraction {
  // Must have an entry in kShapes as well: the image size comes from there, the scale from here.
  std::uint32_t kind;
  // May be smaller than the image allows. Kind 30 has 5 bytes but 31 fraction bits, which leaves
  // room for values from -256 to just under 256.
  int bits;
  bool isSigned;
};
// Example for kind 15: the 3-byte image 0x400000 is 4194304, and divided by 2^23 it gives 0.5.
constexpr Fraction kFractions[] = {
    {15, 23, true}, {16, 47, true}, {18, 15, true}, {19, 31, true}, {25, 15, true},  {26, 31, true},
    {28, 63, true}, {30, 31, true}, {31, 7, true},  {32, 8, false}, {33, 16, false}, {34, 24, false},
    {35, 32, false}, {36, 48, false}, {37, 64, false},
};

// Null tells Decode and Encode that the kind is no plain fraction and has to go through their
// switch.
const Fraction* FractionOf(std::uint32_t kind) {
  for (const Fraction& f : kFractions)
    if (f.kind == kind) return &f;
  return nullptr;
}

// ---- Image words -----------------------------------------------------------------------------------

std::uint64_t Load(const std::uint8_t* image, int n) {
  // Starts at the highest byte, since image[0] is the least significant one. At most 8 bytes fit
  // into the result.
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | image[i];
  return v;
}

// Bytes of v above n are dropped, which cuts two's complement values to the image size. n must not
// exceed 8, or the shift would reach the width of v.
void Store(std::uint8_t* image, int n, std::uint64_t v) {
  for (int i = 0; i < n; ++i) image[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Flips the sign bit and subtracts it again. With 8 bits, 0xFF becomes 0x7F, and minus 0x80 that
// is -1. Bits above the field are masked off first, so callers may pass a word with other fields
// still in it.
std::int64_t SignExtend(std::uint64_t v, int bits) {
  if (bits >= 64) return static_cast<std::int64_t>(v);
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  v &= (sign << 1) - 1;
  return static_cast<std::int64_t>((v ^ sign) - sign);
}

// Negates in unsigned arithmetic: the most negative value has no positive counterpart in 64 signed
// bits, but gives 2^63 here.
std::uint64_t Magnitude(std::int64_t x) {
  return x < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
}

// The formats that store IEEE numbers with their bytes, 16-bit words or
// 32-bit halves in another order: the order of the plain IEEE image.  Each
// reordering is its own inverse.
void Reorder(std::uint32_t kind, const std::uint8_t* in, std::uint8_t* out) {
  // Entry i is the input byte that goes to output byte i.
  static constexpr int kReverse4[] = {3, 2, 1, 0};
  static constexpr int kHalves4[] = {2, 3, 0, 1};
  static constexpr int kWords8[] = {6, 7, 4, 5, 2, 3, 0, 1};
  static constexpr int kHalves8[] = {4, 5, 6, 7, 0, 1, 2, 3};
  const int* order = nullptr;
  int n = 0;
  switch (kind) {
    case 5: order = kReverse4; n = 4; break;
    case 7: case 9: order = kHalves4; n = 4; break;
    case 8: case 10: order = kWords8; n = 8; break;
    case 17: order = kHalves8; n = 8; break;
    // Other kinds leave the output untouched, so callers test the kind before they use the result.
    default: return;
  }
  // The two buffers must not overlap: an early output byte would overwrite an input byte that is
  // still to be read.
  for (int i = 0; i < n; ++i) out[i] = in[order[i]];
}

// ---- Decoding ------------------------------------------------------------------------------------

SoftFloat Special(std::int8_t cls, bool negative) {
  // Mantissa and exponent keep their initial values; the class alone tells what the number is.
  SoftFloat x;
  x.cls = cls;
  x.sign = negative ? 1 : 0;
  return x;
}

// ±m × 2^e with the digits as class; the exponent is saturated (infinity,
// zero) when the normalised value leaves the software float's range.
SoftFloat Make(bool negative, std::uint64_t m, std::int64_t e, int digits) {
  // Zero has to leave first. It has 64 leading zeros, and a shift by 64 is undefined.
  if (m == 0) return Special(kFloatZero, negative);
  // Moves the highest set bit to bit 63 and lowers the exponent to match. For m = 1 and e = 0 the
  // result is 2^63 with exponent -63, which is still 1.
  const int shift = std::countl_zero(m);
  m <<= shift;
  e -= shift;
  // Tested after normalising, because the shift can bring an exponent into the 16-bit range or
  // push it out.
  if (e > std::numeric_limits<std::int16_t>::max()) return Special(kFloatInf, negative);
  if (e < std::numeric_limits<std::int16_t>::min()) return Special(kFloatZero, negative);
  SoftFloat x;
  x.SetMantissa(m);
  x.exponent = static_cast<std::int16_t>(e);
  x.sign = negative ? 1 : 0;
  x.cls = static_cast<std::int8_t>(digits);
  return x;
}

// IEEE binary32 and binary64 from the image word.
SoftFloat DecodeIeee(std::uint64_t v, int fractionBits, int exponentBits, int digits) {
  // Works on an integer mantissa, so the exponent is lowered by the fraction bits too. Single
  // precision 0x3F800000 has exponent field 127: mantissa 2^23 with exponent 127 - 127 - 23 = -23
  // gives 1.
  const bool negative = ((v >> (fractionBits + exponentBits)) & 1) != 0;
  const std::int64_t top = (std::int64_t{1} << exponentBits) - 1;
  const std::int64_t bias = top / 2;
  const std::uint64_t f = v & ((std::uint64_t{1} << fractionBits) - 1);
  const auto e = static_cast<std::int64_t>((v >> fractionBits) & static_cast<std::uint64_t>(top));
  if (e == top) return Special(f ? kFloatNaN : kFloatInf, negative);
  // Denormals have no hidden bit and the scale of exponent field 1. The single-precision word 1
  // thus becomes 1 × 2^-149.
  if (e == 0) return Make(negative, f, 1 - bias - fractionBits, digits);
  return Make(negative, f | (std::uint64_t{1} << fractionBits), e - bias - fractionBits, digits);
}

// IEEE extended precision: the 64-bit mantissa with its integer bit and the
// sign and exponent word.
SoftFloat DecodeExtended(std::uint64_t m, std::uint32_t signExponent) {
  // The bias 16446 is 16383 plus the 63 bits below the integer bit. For 1.0 the exponent word is
  // 16383 and the mantissa 2^63, so the exponent becomes -63.
  const bool negative = (signExponent & 0x8000) != 0;
  const std::int64_t e = signExponent & 0x7FFF;
  if (e == 0x7FFF) {
    // The integer bit is left out of the test, so infinity is recognised whether or not it is set.
    // Otherwise bit 62 separates the quiet NaN from the signalling one.
    if ((m & ~kBit63) == 0) return Special(kFloatInf, negative);
    return Special((m >> 62) & 1 ? kFloatNaN : kFloatSNaN, negative);
  }
  // Denormals (exponent 0) have the scale of exponent 1.
  return Make(negative, m, std::max<std::int64_t>(e, 1) - 16446, 21);
}

// The Motorola DSP formats: the magnitude of the signed mantissa in the high
// word, a fixed low word.
SoftFloat DecodeMotorola(std::int64_t mantissa, std::int64_t exponent, int digits) {
  // Zero must be caught before the low word is added, or it would decode as a small nonzero
  // number.
  if (mantissa == 0) return Special(kFloatZero, false);
  // The low word adds just under a tenth of the mantissa's last unit. For kind 20, mantissa
  // 0x400000 with exponent byte 128 gives 2^54 plus that word, times 2^-54, so slightly more than
  // 1.
  return Make(mantissa < 0, (Magnitude(mantissa) << 32) | 0x19999998u, exponent, digits);
}

SoftFloat Micro() {
  // Parsed on the first call and kept for later ones, so the parser does not run while static
  // objects are being set up.
  static const SoftFloat micro = [] {
    SoftFloat x;
    MATH_ParseFloat("0.000001", &x);
    x.cls = kFloatPrecInt64;
    return x;
  }();
  return micro;
}

SoftFloat Million() {
  SoftFloat x = MATH_UIntToFloat(1000000);
  x.cls = kFloatPrecInt64;
  return x;
}

// The kind must be in the table's range; HLL_NumberFormatKind sees to that for the callers.
SoftFloat Decode(std::uint32_t kind, const std::uint8_t* image) {
  const int digits = kShapes[kind].digits;
  const int size = kShapes[kind].size;
  std::uint8_t plain[8] = {};
  // The cases below can then use one bit layout. The DEC kinds 9 and 10 get their words put in
  // order here too, though their fields are not IEEE ones.
  if (kind == 5 || kind == 7 || kind == 9 || kind == 8 || kind == 10 || kind == 17) {
    Reorder(kind, image, plain);
    image = plain;
  }
  // Fractions leave before the switch. A sign is extended from the full image width, not from the
  // number of fraction bits.
  if (const Fraction* f = FractionOf(kind)) {
    const std::uint64_t raw = Load(image, size);
    if (!f->isSigned) return Make(false, raw, -f->bits, digits);
    const std::int64_t x = SignExtend(raw, 8 * size);
    return Make(x < 0, Magnitude(x), -f->bits, digits);
  }
  // The 10- and 12-byte images have their mantissa in the first 8 bytes; their sign and exponent
  // word is loaded separately.
  const std::uint64_t v = Load(image, std::min(size, 8));
  switch (kind) {
    case 2:
    case 8:
    case 17:
      return DecodeIeee(v, 52, 11, digits);
    case 3:  // mffp
      // A nonzero number has its mantissa's top bit set, so a clear bit 31 means zero whatever the
      // other bits are.
      if (!((v >> 31) & 1)) return Special(kFloatZero, false);
      // 0x80000041 decodes to 1: the mantissa is 2^23 and the exponent 65 - 64 - 24 = -23.
      return Make(((v >> 7) & 1) != 0, v >> 8, static_cast<std::int64_t>(v & 0x7F) - 64 - 24, digits);
    case 4:
      // Bytes 8 and 9 are padding in the 12-byte form, so the sign word sits two bytes higher than
      // in kind 13.
      return DecodeExtended(v, static_cast<std::uint32_t>(Load(image + 10, 2)));
    case 13:
      return DecodeExtended(v, static_cast<std::uint32_t>(Load(image + 8, 2)));
    case 6: {  // dsp-16: sign, 15-bit magnitude, signed exponent
      const std::uint64_t m = (v >> 16) & 0x7FFF;
      if (m == 0) return Special(kFloatZero, false);
      // 0x40000001 decodes to 1: the magnitude is 2^14 and the exponent 1 - 15 = -14.
      return Make(((v >> 31) & 1) != 0, m, SignExtend(v, 16) - 15, digits);
    }
    case 9: {  // pdp11: excess-128 exponent, hidden bit, fraction 0.1f
      const std::int64_t e = static_cast<std::int64_t>((v >> 23) & 0xFF);
      // A zero exponent field means zero even when sign or fraction bits are set.
      if (e == 0) return Special(kFloatZero, false);
      // The 152 is the excess of 128 plus 24 mantissa bits. Exponent field 129 with an empty
      // fraction gives 2^23 × 2^-23 = 1.
      return Make(((v >> 31) & 1) != 0, (v & 0x7FFFFF) | 0x800000, e - 152, digits);
    }
    case 10: {  // pdp11-double
      const std::int64_t e = static_cast<std::int64_t>((v >> 55) & 0xFF);
      if (e == 0) return Special(kFloatZero, false);
      const std::uint64_t f = v & ((std::uint64_t{1} << 55) - 1);
      return Make(((v >> 63) & 1) != 0, f | (std::uint64_t{1} << 55), e - 184, digits);
    }
    case 11: {  // dsp-16-fix: sign and magnitude, 0x8000 is -1
      // The sign with an empty magnitude would otherwise decode as negative zero.
      if (v == 0x8000) return Make(true, 1, 0, digits);
      return Make(((v >> 15) & 1) != 0, v & 0x7FFF, -15, digits);
    }
    case 12: {  // dsp-32-fix
      if (v == 0x80000000u) return Make(true, 1, 0, digits);
      return Make(((v >> 31) & 1) != 0, v & 0x7FFFFFFF, -31, digits);
    }
    case 14:  // m56: 16-bit exponent, 24-bit mantissa in bytes 3-5
      return DecodeMotorola(SignExtend(v >> 24, 24), static_cast<std::int64_t>(v & 0xFFFF) - 8246, digits);
    case 20:  // m560: 8-bit exponent, 24-bit mantissa in bytes 3-5
      return DecodeMotorola(SignExtend(v >> 24, 24), static_cast<std::int64_t>(v & 0xFF) - 182, digits);
    case 21:  // m561: 8-bit exponent, 16-bit mantissa in bytes 2-3
      return DecodeMotorola(SignExtend(v >> 16, 16), static_cast<std::int64_t>(v & 0xFF) - 174, digits);
    case 22: {  // rtosuh: signed exponent byte, sign, 23-bit magnitude
      const std::uint64_t m = v & 0x7FFFFF;
      if (m == 0) return Special(kFloatZero, false);
      // 0x01400000 decodes to 1: the magnitude is 2^22 and the exponent 1 - 23 = -22.
      return Make(((v >> 23) & 1) != 0, m, SignExtend(v >> 24, 8) - 23, digits);
    }
    case 23: {  // rtosuh-double: signed exponent byte, sign, 55-bit magnitude
      const std::uint64_t m = v & ((std::uint64_t{1} << 55) - 1);
      if (m == 0) return Special(kFloatZero, false);
      return Make(((v >> 55) & 1) != 0, m, SignExtend(v >> 56, 8) - 55, digits);
    }
    case 24: {  // dsp16-c: 16-bit two's complement mantissa, signed exponent
      const std::int64_t m = SignExtend(v >> 16, 16);
      if (m == 0) return Special(kFloatZero, false);
      return Make(m < 0, Magnitude(m), SignExtend(v, 16) - 15, digits);
    }
    case 27: {  // laccum: x / 2^46
      const auto x = static_cast<std::int64_t>(v);
      const std::uint64_t m = Magnitude(x);
      // The digit count depends on the size of the number: 2^46 stands for 1.0, and magnitudes
      // from 1 + 2^-14 upwards get 19 digits, smaller ones 14.
      return Make(x < 0, m, -46, (m >> 32) > 0x4000 ? 19 : 14);
    }
    case 29:  // micro: x × 10^-6
      // The low 32 bits are taken as a signed count of millionths, so 1500000 gives 1.5.
      return MATH_FloatMul(MATH_IntToFloat(static_cast<std::int32_t>(v)), Micro());
    default:  // 1, 0 and unknown kinds
      return DecodeIeee(v, 23, 8, digits);
  }
}

// ---- Encoding ------------------------------------------------------------------------------------

// A value as the encoders see it: class, sign and the normalised mantissa m
// (bit 63 set) with its exponent e, value m × 2^e.
struct Norm {
  enum class Class { Zero, Inf, NaN, Finite } cls = Class::Zero;
  bool negative = false;
  std::uint64_t m = 0;
  std::int64_t e = 0;

  explicit Norm(SoftFloat x) {
    // The value was passed as a copy, so normalising does not change the caller's number.
    MATH_FloatNormalize(x);
    negative = x.sign != 0;
    // Zero and infinity are recognised by their own codes; other negative classes count as NaN. A
    // finite class with an empty mantissa is zero, so the encoders can rely on bit 63 of a finite
    // m.
    if (x.cls == kFloatZero) cls = Class::Zero;
    else if (x.cls == kFloatInf) cls = Class::Inf;
    else if (x.cls < 0) cls = Class::NaN;
    else if (x.Mantissa() == 0) cls = Class::Zero;
    else {
      cls = Class::Finite;
      m = x.Mantissa();
      e = x.exponent;
    }
  }
  bool Finite() const { return cls == Class::Finite; }
  // Adds 2^n; a carry out of bit 63 shifts the mantissa right by one.
  void RoundAt(int n) {
    // n is the bit just below the lowest one kept, so half a unit is added to the magnitude and
    // ties go away from zero. An m of all ones wraps round and becomes 2^63 with the exponent one
    // higher.
    const std::uint64_t before = m;
    m += std::uint64_t{1} << n;
    if (m < before) {
      m = (m >> 1) | kBit63;
      ++e;
    }
  }
};

std::uint32_t EncodeSingle(Norm x) {
  const std::uint32_t sign = x.negative ? 0x80000000u : 0;
  switch (x.cls) {
    case Norm::Class::Zero: return sign;
    case Norm::Class::Inf: return sign | 0x7F800000u;
    case Norm::Class::NaN: return sign | 0x7F7FFFFFu;
    case Norm::Class::Finite: break;
  }
  // Rounding comes before the exponent is computed, because a carry raises it. Bits 40 to 63 are
  // kept, so bit 39 is the half unit.
  x.RoundAt(39);
  // The 190 is the bias 127 plus 63 for the normalised mantissa: 1.0 has exponent -63, giving
  // field 127 and the word 0x3F800000.
  const std::int64_t e = x.e + 190;
  if (e >= 255) return sign | 0x7F7FFFFFu;
  if (e < 1) return sign | 0x00800000u;
  // The mask removes the leading one, which the format leaves implicit.
  return sign | static_cast<std::uint32_t>(e << 23) | static_cast<std::uint32_t>((x.m >> 40) & 0x7FFFFF);
}

std::uint64_t EncodeDouble(Norm x) {
  const std::uint64_t sign = x.negative ? kBit63 : 0;
  constexpr std::uint64_t kLargest = 0x7FEFFFFFFFFFFFFFull;
  switch (x.cls) {
    case Norm::Class::Zero: return sign;
    case Norm::Class::Inf: return sign | 0x7FF0000000000000ull;
    case Norm::Class::NaN: return sign | kLargest;
    case Norm::Class::Finite: break;
  }
  x.RoundAt(10);
  // As in single precision, the bias 1023 plus 63.
  const std::int64_t e = x.e + 1086;
  if (e >= 2047) return sign | kLargest;
  if (e < 1) return sign | 0x0010000000000000ull;
  return sign | (static_cast<std::uint64_t>(e) << 52) | ((x.m >> 11) & 0xFFFFFFFFFFFFFull);
}

// IEEE extended: the mantissa in bytes 0-7, the sign and exponent word.
void EncodeExtended(const Norm& x, std::uint64_t* m, std::uint32_t* signExponent) {
  const std::uint32_t sign = x.negative ? 0x8000u : 0;
  *m = 0;
  *signExponent = sign;
  switch (x.cls) {
    case Norm::Class::Zero: return;
    case Norm::Class::Inf: *m = kBit63; *signExponent = sign | 0x7FFF; return;
    case Norm::Class::NaN: *m = 0xC000000000000000ull; *signExponent = sign | 0x7FFF; return;
    case Norm::Class::Finite: break;
  }
  // The reverse of DecodeExtended: exponent -63 of the number 1.0 gives the field 16383.
  const std::int64_t e = x.e + 16446;
  // Overflow gives infinity here, unlike single and double precision, which stop at their largest
  // finite value.
  if (e >= 0x7FFF) {
    *m = kBit63;
    *signExponent = sign | 0x7FFF;
  } else if (e < 1) {
    // An exponent field of 0 is read with the scale of 1, so a computed field of 0 shifts the
    // mantissa by one place and keeps its value. Shifts of 64 or more would be undefined and give
    // zero.
    const std::int64_t shift = 1 - e;  // denormal, truncated
    *m = shift >= 64 ? 0 : x.m >> shift;
  } else {
    *m = x.m;
    *signExponent = sign | static_cast<std::uint32_t>(e);
  }
}

// Where a biased exponent falls in a format's exponent field: formats with
// an exponent write zero below the range and their largest magnitude above.
enum class Range { Ok, Under, Over };
// Both limits belong to the range.
Range RangeOf(std::int64_t e, std::int64_t lowest, std::int64_t highest) {
  if (e < lowest) return Range::Under;
  if (e > highest) return Range::Over;
  return Range::Ok;
}

// Kinds 11 and 12: sign and magnitude fractions; values of 1 or more give
// all ones whatever the sign.
std::uint32_t EncodeFix32(const Norm& x) {
  if (x.cls == Norm::Class::Inf) return 0xFFFFFFFFu;
  if (!x.Finite()) return 0;
  // A normalised mantissa is at least 2^63, so an exponent above -64 means a magnitude of 1 or
  // more. Exponent -64 covers 0.5 up to just under 1.
  if (x.e > -64) return 0xFFFFFFFFu;
  if (x.e < -96) return 0;
  // Keeps 31 bits and rounds by the next one. For 0.25 this gives 2^30, and the shift by one below
  // makes it 0x20000000.
  std::uint64_t mag = (x.m >> 33) + ((x.m >> 32) & 1);
  // Rounding up a mantissa of all ones gives 2^31, which would run into the sign bit.
  if (mag >= (std::uint64_t{1} << 31)) mag = 0x7FFFFFFF;
  const std::int64_t shift = -64 - x.e;
  mag = shift >= 32 ? 0 : mag >> shift;
  // A magnitude that vanished is zero: the sign alone would read as -1.
  if (mag == 0) return 0;
  return static_cast<std::uint32_t>(mag) | (x.negative ? 0x80000000u : 0);
}

// The magnitude scaled to a fixed number of fraction bits (truncating; the
// low 64 bits of values that do not fit).
std::uint64_t Scaled(const Norm& x, int fractionBits) {
  // For 0.5 the exponent is -64; with 23 fraction bits the shift is 41, and 2^63 >> 41 is
  // 0x400000.
  const std::int64_t shift = -fractionBits - x.e;
  if (shift >= 64 || shift <= -64) return 0;
  return shift >= 0 ? x.m >> shift : x.m << -shift;
}

std::uint64_t Signed(std::uint64_t magnitude, bool negative) { return negative ? std::uint64_t{0} - magnitude : magnitude; }

void Encode(std::uint32_t kind, std::uint8_t* image, SoftFloat value) {
  const int size = kShapes[kind].size;
  const Norm x(value);
  const bool inf = x.cls == Norm::Class::Inf;
  std::uint64_t v = 0;
  // Infinity and NaN leave v at 0. Negative values are stored as two's complement: -0.5 in kind 15
  // becomes 0xC00000 once Store has cut it to three bytes.
  if (const Fraction* f = FractionOf(kind)) {
    if (x.Finite()) {
      v = Scaled(x, f->bits);
      if (f->isSigned) v = Signed(v, x.negative);
    }
    Store(image, size, v);
    return;
  }
  switch (kind) {
    case 2:
    case 8:
    case 17:
      v = EncodeDouble(x);
      break;
    case 3: {  // mffp
      Norm r = x;
      if (r.Finite()) {
        r.RoundAt(39);
        // 1.0 has exponent -63 and gets the field 65, so the image word is 0x80000041. Values
        // below the range leave v at 0, without a sign.
        const std::int64_t e = r.e + 128;
        const std::uint64_t sign = r.negative ? 0x80 : 0;
        const Range range = RangeOf(e, 0, 127);
        if (range == Range::Ok) v = ((r.m >> 40) << 8) | sign | static_cast<std::uint64_t>(e);
        else if (range == Range::Over) v = 0xFFFFFF7Fu | sign;
      } else if (inf) {
        v = 0xFFFFFF7Fu | (r.negative ? 0x80 : 0);
      }
      break;
    }
    case 4:
    case 13: {
      std::uint64_t m = 0;
      std::uint32_t se = 0;
      EncodeExtended(x, &m, &se);
      // The extended kinds write their image directly and return, since it does not fit the 8-byte
      // buffer used at the end.
      Store(image, 8, m);
      if (kind == 4) {
        Store(image + 8, 2, 0);
        Store(image + 10, 2, se);
      } else {
        Store(image + 8, 2, se);
      }
      return;
    }
    case 6:     // dsp-16
    case 24: {  // dsp16-c
      const bool twos = kind == 24;
      std::uint64_t mag = 0;
      std::int64_t e = 0;
      if (x.Finite()) {
        mag = x.m >> 49;
        e = x.e + 64;
        // The lower end needs no test: adding 64 to a 16-bit exponent cannot take it below the
        // 16-bit range.
        if (e > std::numeric_limits<std::int16_t>::max()) {
          mag = 0x7FFF;
          e = std::numeric_limits<std::int16_t>::max();
        }
      } else if (inf) {
        mag = 0x7FFF;
        e = std::numeric_limits<std::int16_t>::max();
      }
      if (mag == 0) break;
      // For -1.5 the magnitude is 0x6000. Two's complement makes it 0xA000, sign and magnitude
      // 0xE000.
      const std::uint64_t high = twos ? (Signed(mag, x.negative) & 0xFFFF) : (mag | (x.negative ? 0x8000 : 0));
      v = (high << 16) | (static_cast<std::uint64_t>(e) & 0xFFFF);
      break;
    }
    case 9:     // pdp11
    case 10: {  // pdp11-double
      const bool dbl = kind == 10;
      const int fractionBits = dbl ? 55 : 23;
      const std::uint64_t sign = x.negative ? (std::uint64_t{1} << (fractionBits + 8)) : 0;
      const std::uint64_t largest = (std::uint64_t{1} << (fractionBits + 8)) - 1;
      Norm r = x;
      if (r.Finite()) {
        // The double form is truncated to 56 mantissa bits instead.
        if (!dbl) r.RoundAt(39);
        const std::int64_t e = r.e + 192;
        // Field 0 is reserved for zero, so the lowest usable exponent is 1. 1.0 gets the field -63
        // + 192 = 129.
        const Range range = RangeOf(e, 1, 255);
        if (range == Range::Ok)
          v = sign | (static_cast<std::uint64_t>(e) << fractionBits) |
              ((r.m >> (63 - fractionBits)) & ((std::uint64_t{1} << fractionBits) - 1));
        else if (range == Range::Over)
          v = sign | largest;
      } else if (inf) {
        v = sign | largest;
      }
      break;
    }
    case 11:
      v = EncodeFix32(x) >> 16;
      if ((v & 0x7FFF) == 0) v = 0;  // the sign alone would read as -1
      break;
    case 12:
      v = EncodeFix32(x);
      break;
    case 14:    // m56
    case 20:    // m560
    case 21: {  // m561
      const bool m56 = kind == 14;
      const int mantissaBits = kind == 21 ? 15 : 23;
      Norm r = x;
      std::uint64_t mag = 0;
      std::int64_t e = 0;
      const std::int64_t highest = m56 ? 0xFFFF : 0xFF;
      if (r.Finite()) {
        // Among these three kinds, 20 is the one that rounds; the others drop the low bits.
        if (kind == 20) r.RoundAt(40);
        mag = r.m >> (64 - mantissaBits);
        // 1.0 gets exponent 8192 in kind 14 and 128 in the other two, with a mantissa of 0x400000,
        // or 0x4000 for kind 21.
        e = r.e + (m56 ? 8255 : 191);
        const Range range = RangeOf(e, 0, highest);
        if (range == Range::Under) mag = 0;
        if (range == Range::Over) {
          mag = (std::uint64_t{1} << mantissaBits) - 1;
          e = highest;
        }
      } else if (inf) {
        mag = (std::uint64_t{1} << mantissaBits) - 1;
        e = highest;
      }
      // Zero, NaN and underflow share the all-zero image; no exponent is written for them.
      if (mag == 0) break;
      const std::uint64_t mantissa = Signed(mag, r.negative);
      if (kind == 21)
        v = ((mantissa & 0xFFFF) << 16) | static_cast<std::uint64_t>(e);
      else
        v = ((mantissa & 0xFFFFFF) << 24) | static_cast<std::uint64_t>(e);
      break;
    }
    case 22:    // rtosuh
    case 23: {  // rtosuh-double
      const int magnitudeBits = kind == 22 ? 23 : 55;
      Norm r = x;
      std::uint64_t mag = 0;
      std::int64_t e = 0;
      if (r.Finite()) {
        // In both sizes this is half a unit of the lowest magnitude bit kept, which is bit 41 or
        // bit 9.
        r.RoundAt(kind == 22 ? 40 : 8);
        mag = r.m >> (64 - magnitudeBits);
        e = r.e + 64;
        const Range range = RangeOf(e, -128, 127);
        if (range == Range::Under) mag = 0;
        if (range == Range::Over) {
          mag = (std::uint64_t{1} << magnitudeBits) - 1;
          e = 127;
        }
      } else if (inf) {
        mag = (std::uint64_t{1} << magnitudeBits) - 1;
        e = 127;
      }
      if (mag == 0) break;
      v = mag | (r.negative ? std::uint64_t{1} << magnitudeBits : 0) |
          ((static_cast<std::uint64_t>(e) & 0xFF) << (magnitudeBits + 1));
      break;
    }
    case 27: {  // laccum
      // From 131072 upwards the scaled magnitude reaches 2^63, so it saturates at the signed
      // 64-bit limits. 1.0 has exponent -63 and is shifted by 17 to 2^46.
      if (inf || (x.Finite() && x.e >= -46)) {
        v = x.negative ? kBit63 : kBit63 - 1;
      } else if (x.Finite() && x.e >= -79) {
        v = Signed(x.m >> (-x.e - 46), x.negative);
      }
      break;
    }
    case 29: {  // micro
      // Rounded to the nearest millionth: the decoded product carries the
      // rounding error of 10^-6, so truncation would lose a unit.
      if (x.cls == Norm::Class::NaN) break;
      const std::int64_t n = x.cls == Norm::Class::Inf ? (x.negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max())
                                                      : MATH_FloatRoundToInt64(MATH_FloatMul(value, Million()));
      // Saturates instead of wrapping: 3000.0 would be 3000000000 millionths and is stored as
      // 2147483647.
      v = static_cast<std::uint32_t>(static_cast<std::int32_t>(
          std::clamp<std::int64_t>(n, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
      break;
    }
    default:
      v = EncodeSingle(x);
      break;
  }
  // Kinds that arrive here have images of at most 8 bytes. The separate buffer also keeps
  // Reorder's input and output apart.
  std::uint8_t plain[8] = {};
  Store(plain, std::min(size, 8), v);
  if (kind == 5 || kind == 7 || kind == 9 || kind == 8 || kind == 10 || kind == 17)
    Reorder(kind, plain, image);
  else
    std::memcpy(image, plain, static_cast<std::size_t>(size));
}

}  // namespace

std::uint32_t HLL_NumberFormatKind(std::uint32_t format) {
  // With the flag clear the whole word counts as the kind, so a format word that has just a width
  // exceeds the last kind and becomes IEEE single.
  const std::uint32_t kind = HLL_IsFloatFormat(format) ? (format & 0xFF) : format;
  return kind == 0 || kind > kNumKindLast ? kNumKindIeee : kind;
}

int HLL_NumberFormatSize(std::uint32_t format) { return kShapes[HLL_NumberFormatKind(format)].size; }

SoftFloat HLL_ConvertNumber(std::uint32_t format, const std::uint8_t* image) {
  return Decode(HLL_NumberFormatKind(format), image);
}

void HLL_EncodeNumberFormat(std::uint32_t format, std::uint8_t* image, SoftFloat value) {
  Encode(HLL_NumberFormatKind(format), image, value);
}

void HLL_FloatToIeeeSingle(std::uint32_t* out, SoftFloat value) { *out = EncodeSingle(Norm(value)); }

bool HLL_EncodeNumberFormat(std::uint32_t format, std::uint64_t* bits, const SoftFloat& value) {
  const int size = HLL_NumberFormatSize(format);
  // Tested before the 8-byte buffer is used. On false the caller's result is left as it was.
  if (size > 8) return false;
  std::uint8_t image[8] = {};
  HLL_EncodeNumberFormat(format, image, value);
  *bits = Load(image, size);
  return true;
}

bool HLL_ConvertNumber(std::uint32_t format, std::uint64_t bits, SoftFloat* value) {
  const int size = HLL_NumberFormatSize(format);
  if (size > 8) return false;
  std::uint8_t image[8] = {};
  // All 8 bytes are filled, but the decoder looks at the first size bytes, so higher bits of the
  // argument have no effect.
  Store(image, 8, bits);
  *value = HLL_ConvertNumber(format, image);
  return true;
}

