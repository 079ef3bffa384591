/*
 * Does floating-point arithmetic in integers: a finite value is a 64-bit mantissa times
 * 2^exponent, normalized so that bit 63 is set. The class field marks zero, infinity and the NaNs
 * when negative, and otherwise carries a precision in decimal digits that results take from the
 * less precise operand. Operations screen the special classes, normalize their operands and pass
 * the raw result through Finish, which restores the normal form. Subtraction and division take
 * their operands in reverse: MATH_FloatSub(x, y) is y - x and MATH_FloatDiv(x, y) is y / x.
 * Logarithm, exponential, sine and cosine are built from these operations and a shared constant
 * table, and text conversion uses exact big integers for output.
 */
#include "core/host/softfloat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "core/host/math64.h"

namespace {

constexpr std::uint64_t kBit63 = 1ull << 63;
constexpr std::uint64_t kTen19 = 10000000000000000000ull;
constexpr std::uint64_t kTen18 = 1000000000000000000ull;

// Infinity gets a normalized mantissa and a large exponent because MATH_FloatLess compares those
// fields without looking for infinities. The other special classes are told apart by cls alone.
SoftFloat Special(std::int8_t cls, bool negative) {
  SoftFloat r;
  r.cls = cls;
  r.sign = negative ? 1 : 0;
  if (cls == kFloatInf) {
    r.SetMantissa(kBit63);
    r.exponent = 16383;
  }
  return r;
}

SoftFloat Zero(bool negative = false) { return Special(kFloatZero, negative); }

// Builds a finite value from a mantissa and a wide exponent: normalizes it and
// saturates an exponent outside the 16-bit range to infinity or zero.
SoftFloat Finish(std::uint64_t m, std::int32_t e, bool negative, int cls) {
  // A zero mantissa drops the sign, so a difference that cancels exactly is +0, while an underflow
  // below keeps its sign.
  if (m == 0) return Zero();
  // The shift moves the top set bit to bit 63 and lowers the exponent to match: m = 1, e = 0
  // becomes 2^63 with exponent -63, which is still 1.
  const int shift = std::countl_zero(m);
  m <<= shift;
  e -= shift;
  if (e > std::numeric_limits<std::int16_t>::max()) return Special(kFloatInf, negative);
  if (e < std::numeric_limits<std::int16_t>::min()) return Zero(negative);
  SoftFloat r;
  r.SetMantissa(m);
  r.exponent = static_cast<std::int16_t>(e);
  r.sign = negative ? 1 : 0;
  // The lower bound keeps a finite result from taking a negative class, which would turn it into a
  // special value.
  r.cls = static_cast<std::int8_t>(std::clamp(cls, 0, 127));
  return r;
}

bool IsSpecial(const SoftFloat& x) { return x.cls < 0; }
bool IsNaNClass(const SoftFloat& x) { return x.cls == kFloatNaN || x.cls == kFloatSNaN || x.cls < kFloatSNaN; }
// For two finite values this is the smaller precision; when a special value is present its
// negative class wins.
int MinClass(const SoftFloat& x, const SoftFloat& y) { return std::min<int>(x.cls, y.cls); }

SoftFloat Normalized(SoftFloat x) {
  MATH_FloatNormalize(x);
  return x;
}

// A built-in constant: the exact 64-bit mantissa and exponent, precision 20.
SoftFloat Const(std::uint64_t mantissa, int exponent) {
  SoftFloat r;
  r.SetMantissa(mantissa);
  r.exponent = static_cast<std::int16_t>(exponent);
  r.cls = kFloatPrecInt64;
  return r;
}

// Parsing assigns the precision of typed text. It is raised here so that a constant does not lower
// the precision of the results it enters. The parse status is not looked at, so the literal must
// be well formed.
SoftFloat ConstText(const char* text) {
  SoftFloat r;
  MATH_ParseFloat(text, &r);
  r.cls = kFloatPrecInt64;
  return r;
}

// Members are initialized in order of declaration, so threeQuarterPi has to stay below quarterPi
// and pi. The multiples of pi share one mantissa and differ only in exponent: adding 1 doubles the
// value.
struct FloatConstants {
  SoftFloat one = Const(kBit63, -63);
  SoftFloat half = Const(kBit63, -64);
  SoftFloat pi = Const(0xC90FDAA22168C235ull, -62);
  SoftFloat twoPi = Const(0xC90FDAA22168C235ull, -61);
  SoftFloat halfPi = Const(0xC90FDAA22168C235ull, -63);
  SoftFloat quarterPi = Const(0xC90FDAA22168C235ull, -64);
  SoftFloat threeQuarterPi = MATH_FloatSub(quarterPi, pi);
  SoftFloat sqrt2 = Const(0xB504F333F9DE6484ull, -63);
  SoftFloat halfSqrt2 = Const(0xB504F333F9DE6484ull, -64);
  SoftFloat ln2 = Const(0xB17217F7D1CF79ACull, -64);
  SoftFloat tiny = Const(kBit63, -96);  // 2^-33
  SoftFloat c512 = Const(kBit63, -54);
  SoftFloat lnP[7] = {ConstText("2.0000000000000027"),  ConstText("0.666666666663366"),
                      ConstText("0.40000000120604534"), ConstText("0.2857140915904889"),
                      ConstText("0.22223823332791"),    ConstText("0.1811136267967"),
                      ConstText("0.16948212488")};
  SoftFloat log10e = ConstText("0.4342944819032518");
  SoftFloat log2e = ConstText("1.4426950408889634");
  SoftFloat ln10 = ConstText("2.302585092994046");
  SoftFloat expP0 = ConstText("0.023093347753750233");
  SoftFloat expP1 = ConstText("20.202065651286926");
  SoftFloat expP2 = ConstText("1513.906799054339");
  SoftFloat expQ1 = ConstText("233.1842114274816");
  SoftFloat expQ2 = ConstText("4368.211662727558");
};

// The table is built with MATH_ParseFloat and MATH_FloatSub, so neither they nor what they call
// may use K(), which would re-enter the initialization of the static.
const FloatConstants& K() {
  static const FloatConstants constants;  // immutable, built on first use
  return constants;
}

// The exact result 1 of a function at a zero argument.  A zero carries no
// digits of its own, so the result has those of a typed value: it prints as
// 1.0 and not with the nineteenth digit of a built-in constant.
SoftFloat OneOfZero() {
  SoftFloat r = K().one;
  r.cls = kFloatPrecText;
  return r;
}

// ---- Exact decimal digits for the formatter ------------------------------------
// A minimal unsigned big integer (32-bit limbs, least significant first).
struct BigNum {
  // The top limb is kept nonzero and the value 0 is an empty vector; ToU64 relies on this when it
  // judges the size by the limb count.
  std::vector<std::uint32_t> limb;

  explicit BigNum(std::uint64_t v) {
    limb.push_back(static_cast<std::uint32_t>(v));
    limb.push_back(static_cast<std::uint32_t>(v >> 32));
    Trim();
  }
  void Trim() {
    while (!limb.empty() && limb.back() == 0) limb.pop_back();
  }
  void MulSmall(std::uint32_t f) {
    std::uint64_t carry = 0;
    for (auto& w : limb) {
      // The largest product plus carry still fits in 64 bits, so no part of the carry is lost.
      const std::uint64_t p = static_cast<std::uint64_t>(w) * f + carry;
      w = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
    if (carry) limb.push_back(static_cast<std::uint32_t>(carry));
  }
  // Long division from the top limb down, in place, returning the remainder. As rem stays below d,
  // each partial quotient fits in 32 bits.
  std::uint32_t DivSmall(std::uint32_t d) {
    std::uint64_t rem = 0;
    for (std::size_t i = limb.size(); i-- > 0;) {
      const std::uint64_t cur = (rem << 32) | limb[i];
      limb[i] = static_cast<std::uint32_t>(cur / d);
      rem = cur % d;
    }
    Trim();
    return static_cast<std::uint32_t>(rem);
  }
  void ShiftLeft(unsigned bits) {
    const unsigned words = bits / 32, rest = bits % 32;
    // A whole-word shift must skip this part, since shifting a 32-bit limb by 32 - 0 bits is
    // undefined. The bits move first and the zero words go in below them afterwards.
    if (rest) {
      std::uint32_t carry = 0;
      for (auto& w : limb) {
        const std::uint32_t next = w >> (32 - rest);
        w = (w << rest) | carry;
        carry = next;
      }
      if (carry) limb.push_back(carry);
    }
    limb.insert(limb.begin(), words, 0u);
  }
  bool Bit(unsigned index) const {
    const unsigned word = index / 32;
    // Positions above the top limb read as 0, so a value shifted out completely can still be asked
    // for its rounding bit.
    return word < limb.size() && ((limb[word] >> (index % 32)) & 1u);
  }
  void ShiftRight(unsigned bits) {
    const unsigned words = bits / 32, rest = bits % 32;
    if (words >= limb.size()) {
      limb.clear();
      return;
    }
    limb.erase(limb.begin(), limb.begin() + words);
    if (rest) {
      for (std::size_t i = 0; i < limb.size(); ++i) {
        const std::uint32_t hi = i + 1 < limb.size() ? limb[i + 1] : 0;
        limb[i] = (limb[i] >> rest) | (hi << (32 - rest));
      }
    }
    Trim();
  }
  // False when the value needs more than 64 bits.
  bool ToU64(std::uint64_t& out) const {
    if (limb.size() > 2) return false;
    out = 0;
    for (std::size_t i = limb.size(); i-- > 0;) out = (out << 32) | limb[i];
    return true;
  }
};

// floor(m * 2^e * 10^k) and whether the part dropped is at least one half.
// Returns false when the floor does not fit in 64 bits.
bool ScaledFloor(std::uint64_t m, int e, int k, std::uint64_t& floorValue, bool& roundUp) {
  BigNum n(m);
  roundUp = false;
  if (k >= 0) {
    // 10^k is split into 5^k, multiplied in here, and 2^k, which joins the exponent below. 5^13 =
    // 1220703125 is the largest power of five that fits in a 32-bit factor.
    for (int left = k; left > 0;) {
      const int step = std::min(left, 13);
      std::uint32_t f = 1;
      for (int i = 0; i < step; ++i) f *= 5;
      n.MulSmall(f);
      left -= step;
    }
    const int shift = e + k;
    if (shift >= 0) {
      n.ShiftLeft(static_cast<unsigned>(shift));
    } else {
      // The highest bit about to be dropped is worth one half, so it alone decides the rounding.
      // It has to be read before the shift destroys it.
      roundUp = n.Bit(static_cast<unsigned>(-shift - 1));
      n.ShiftRight(static_cast<unsigned>(-shift));
    }
  } else {
    // k < 0 only for values of 10^19 and more, where e >= 0.
    n.ShiftLeft(static_cast<unsigned>(std::max(e, 0)));
    // One factor of ten is held back so that the last division yields the first dropped digit, and
    // 5 or more means at least a half. For k = -3 the value is divided by 100 and then by 10.
    // Chunks of 10^9 fit in 32 bits.
    int left = -k - 1;
    while (left > 0) {
      const int step = std::min(left, 9);
      std::uint32_t d = 1;
      for (int i = 0; i < step; ++i) d *= 10;
      n.DivSmall(d);
      left -= step;
    }
    roundUp = n.DivSmall(10) >= 5;
  }
  return n.ToU64(floorValue);
}

// The value m * 2^e (m normalized) as M in [10^18, 10^19) and E with
// value ~ M * 10^(E - 18), rounded half up at the 19th significant digit.
void DecimalDigits(std::uint64_t m, int e, std::uint64_t& M, int& E) {
  const int topBit = e + 63;  // value in [2^topBit, 2^(topBit+1))
  // 1233 / 4096 approximates log10(2), giving a first guess for E that the loop corrects. For
  // 1000, topBit is 9 and the guess is 2; the scaled value is then 10^19, one digit too many, so E
  // becomes 3 and M is 10^18.
  E = topBit >= 0 ? (topBit * 1233) >> 12 : -((-topBit * 1233 + 4095) >> 12);
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::uint64_t t = 0;
    bool up = false;
    const bool fits = ScaledFloor(m, e, 18 - E, t, up);
    if (!fits || t >= kTen19) {
      ++E;
      continue;
    }
    if (t < kTen18) {
      --E;
      continue;
    }
    // Rounding can carry 9999999999999999999 up to 10^19, which the next step brings back to 19
    // digits with E one higher.
    if (up) ++t;
    if (t >= kTen19) {
      t /= 10;
      ++E;
    }
    M = t;
    return;
  }
  M = kTen18;  // not reached for 64-bit mantissas
}

// Digits come out lowest first and are then reversed. No terminator is written, and the caller
// must pass a value of 0 or more.
int AppendNumber(char* out, int value) {
  char tmp[12];
  int n = 0;
  unsigned v = static_cast<unsigned>(value);
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

// Removes the trailing zeros of out[start, len), keeping one character.
int TrimZeros(char* out, int start, int len) {
  while (len - start > 1 && out[len - 1] == '0') --len;
  return len;
}

int FormatExponent(char* out, const char* d, int n, int E, bool negative) {
  int len = 0;
  if (negative) out[len++] = '-';
  // Puts one to three digits before the point so that the printed exponent is a multiple of 3. E =
  // 7 gives k = 1 and e+6, as in 12.34567e+6; E = -4 gives k = 2 and e-6. The added 3 corrects the
  // negative remainder of C++.
  const int k = ((E % 3) + 3) % 3;
  // k can reach past the n digits asked for; those places of d hold '0', so one digit with k = 2
  // prints like 500.
  for (int i = 0; i <= k; ++i) out[len++] = d[i];
  const int e3 = E - k;
  out[len++] = '.';
  const int start = len;
  for (int i = 1 + k; i < n; ++i) out[len++] = d[i];
  if (len > start) len = TrimZeros(out, start, len);
  if (e3 != 0) {
    out[len++] = 'e';
    out[len++] = e3 > 0 ? '+' : '-';
    len += AppendNumber(out + len, e3 > 0 ? e3 : -e3);
  }
  return len;
}

int FormatFree(char* out, const char* d, int n, int E, bool negative) {
  // Plain notation covers 0.001 up to just below 10^7. With E = -3 two zeros follow the point
  // before the first digit, as in 0.00123.
  if (E < -3 || E > 6) return FormatExponent(out, d, n, E, negative);
  int len = 0;
  if (negative) out[len++] = '-';
  if (E < 0) {
    out[len++] = '0';
    out[len++] = '.';
    const int start = len;
    for (int i = 0; i < -E - 1; ++i) out[len++] = '0';
    for (int i = 0; i < n; ++i) out[len++] = d[i];
    return TrimZeros(out, start, len);
  }
  for (int i = 0; i <= E; ++i) out[len++] = d[i];
  out[len++] = '.';
  const int start = len;
  for (int i = E + 1; i < n; ++i) out[len++] = d[i];
  if (len > start) len = TrimZeros(out, start, len);
  return len;
}

int FormatFixed(char* out, const char* d, int n, int f, int E, bool negative) {
  // At least one place is left for the integer part, so w is 1 or more. Both fixed layouts below
  // fill n + 2 characters: n = 6, f = 2 and 12.3456 give two spaces, the sign place and 12.34.
  if (f >= n) f = n - 1;
  const int w = n - f;
  const char signChar = negative ? '-' : ' ';
  int len = 0;
  if (E < 0) {
    for (int i = 0; i < w - 1; ++i) out[len++] = ' ';
    out[len++] = signChar;
    out[len++] = '0';
    out[len++] = '.';
    // Zeros between the point and the first significant digit use up fraction places. A value
    // smaller than the field can show therefore prints as zeros only.
    const int zeros = std::min(-E - 1, f);
    for (int i = 0; i < zeros; ++i) out[len++] = '0';
    for (int i = 0; i < f - zeros; ++i) out[len++] = d[i];
    return len;
  }
  // An integer part wider than the w places would break the column and read past the n digits, so
  // such a value changes to exponent form, whose width varies.
  if (E > w - 1) return FormatExponent(out, d, n, E, negative);
  for (int i = 0; i < w - E - 1; ++i) out[len++] = ' ';
  out[len++] = signChar;
  for (int i = 0; i <= E; ++i) out[len++] = d[i];
  out[len++] = '.';
  for (int i = 0; i < f; ++i) out[len++] = d[E + 1 + i];
  return len;
}

SoftFloat FromU64(std::uint64_t magnitude, bool negative, int cls) {
  if (magnitude == 0) return Zero();
  return Finish(magnitude, 0, negative, cls);
}

// Shared by the integer conversions: the integer part of the magnitude of a
// finite value, or false when it is 2^64 or more.
bool IntegerPart(const SoftFloat& x, std::uint64_t& part) {
  const SoftFloat n = Normalized(x);
  const int e = n.exponent;
  // A mantissa is below 2^64, so with exponent -64 or less the value is below 1. Above exponent 0
  // it is at least 2^64. For 2.5 the exponent is -62, and shifting right by 62 leaves 2.
  if (e <= -64) {
    part = 0;
    return true;
  }
  if (e > 0) return false;
  part = e == 0 ? n.Mantissa() : n.Mantissa() >> -e;
  return true;
}

}  // namespace

// Special values are left as they are, and a finite class with a zero mantissa turns into the zero
// class. Callers that index by class or compare must therefore look at cls again afterwards.
void MATH_FloatNormalize(SoftFloat& x) {
  if (x.cls < 0) return;
  const std::uint64_t m = x.Mantissa();
  if (m & kBit63) return;
  if (m == 0) {
    x = Zero();
    return;
  }
  x = Finish(m, x.exponent, x.sign != 0, x.cls);
}

SoftFloat MATH_FloatAdd(SoftFloat x, SoftFloat y) {
  const bool xs = IsSpecial(x), ys = IsSpecial(y);
  if (xs || ys) {
    // Zero is the neutral element, so the other operand is returned with its own precision and no
    // rounding.
    if (!ys) return x.cls == kFloatZero ? Normalized(y) : x;
    if (!xs) return y.cls == kFloatZero ? Normalized(x) : y;
    if (x.cls == kFloatZero && y.cls == kFloatZero) return Zero(x.sign && y.sign);
    // Infinities of opposite sign have no defined sum. Those of equal sign go on and keep their
    // sign.
    if (x.cls == kFloatInf && y.cls == kFloatInf && (x.sign != 0) != (y.sign != 0))
      return Special(kFloatNaN, x.sign != 0);
    const std::int8_t cls = static_cast<std::int8_t>(MinClass(x, y));
    // Zero plus infinity must take the sign of the infinity, which here is y; the return after it
    // uses the sign of x.
    if (cls == kFloatInf && x.cls == kFloatZero) return Special(kFloatInf, y.sign != 0);
    return Special(cls, x.sign != 0);
  }
  SoftFloat a = Normalized(x), b = Normalized(y);
  // The operand of larger magnitude goes first, so the mantissa difference cannot be negative and
  // the sign of a is the sign of the result.
  if (a.exponent < b.exponent || (a.exponent == b.exponent && a.Mantissa() < b.Mantissa())) std::swap(a, b);
  const int cls = MinClass(x, y);
  const int d = a.exponent - b.exponent;
  // At this distance the smaller operand would be shifted out entirely, and a shift by 64 or more
  // is undefined. Only its precision still counts.
  if (d >= 64) {
    a.cls = static_cast<std::int8_t>(cls);
    return a;
  }
  const std::uint64_t mb = b.Mantissa() >> d;
  // Both mantissas are halved before adding so that the carry fits in 64 bits, and the exponent
  // goes up by one. For 1 + 1 this gives 2^62 + 2^62 = 2^63 with exponent -62, which is 2.
  if ((a.sign != 0) == (b.sign != 0))
    return Finish((a.Mantissa() >> 1) + (mb >> 1), a.exponent + 1, a.sign != 0, cls);
  return Finish(a.Mantissa() - mb, a.exponent, a.sign != 0, cls);
}

SoftFloat MATH_FloatSub(SoftFloat x, SoftFloat y) {
  if (IsNaNClass(x) && IsNaNClass(y)) x = Special(kFloatNaN, false);
  // Computes y - x as -x + y, so the first argument is the one subtracted. The sign is flipped
  // here directly because MATH_FloatNegate leaves zeros alone.
  x.sign = x.sign ? 0 : 1;
  return MATH_FloatAdd(x, y);
}

SoftFloat MATH_FloatMul(SoftFloat x, SoftFloat y) {
  const bool negative = (x.sign != 0) != (y.sign != 0);
  const bool xs = IsSpecial(x), ys = IsSpecial(y);
  if (xs && ys) {
    // Infinity times zero is undefined and gives NaN. For other pairs of special values the lower
    // class is kept.
    if ((x.cls == kFloatInf && y.cls == kFloatZero) || (x.cls == kFloatZero && y.cls == kFloatInf))
      return Special(kFloatNaN, negative);
    return Special(static_cast<std::int8_t>(MinClass(x, y)), negative);
  }
  if (xs || ys) return Special(xs ? x.cls : y.cls, negative);
  const SoftFloat a = Normalized(x), b = Normalized(y);
  // The high half of the 128-bit product has lost 64 bits of scale, which the exponent gets back.
  // 1 x 1 gives 2^62 with exponent -62, and Finish shifts it by one to 2^63 and -63.
  return Finish(MATH_MulHigh64(a.Mantissa(), b.Mantissa()), a.exponent + b.exponent + 64, negative, MinClass(x, y));
}

// Computes y / x: the divisor comes first. NaN classes other than the signalling one are settled
// at once, and signalling NaN is handled case by case further down.
SoftFloat MATH_FloatDiv(SoftFloat x, SoftFloat y) {
  const bool negative = (x.sign != 0) != (y.sign != 0);
  if (x.cls == kFloatNaN || y.cls == kFloatNaN || x.cls < kFloatSNaN || y.cls < kFloatSNaN)
    return Special(kFloatNaN, negative);
  const bool xf = x.cls >= 0, yf = y.cls >= 0;
  if (xf) {
    if (yf) {
      const SoftFloat a = Normalized(x), b = Normalized(y);
      // Halving the dividend's mantissa puts it below the divisor's, whose bit 63 is set, so the
      // quotient fits in 64 bits. The -63 makes up for the 64-bit scaling and that halving: 1 / 1
      // gives 2^63 with exponent -63.
      return Finish(MATH_FracDiv64(a.Mantissa(), b.Mantissa() >> 1), b.exponent - a.exponent - 63, negative,
                    MinClass(x, y));
    }
    return Special(y.cls, negative);  // zero, infinity or signalling NaN
  }
  switch (x.cls) {
    case kFloatZero:
      return Special(kFloatInf, negative);
    case kFloatInf:
      if (yf || y.cls == kFloatZero) return Zero(negative);
      return Special(y.cls == kFloatInf ? kFloatNaN : kFloatSNaN, negative);
    default:  // signalling NaN divisor
      if (yf || y.cls == kFloatZero) return Zero(negative);
      return Special(y.cls == kFloatInf ? kFloatSNaN : kFloatNaN, negative);
  }
}

SoftFloat MATH_FloatLdexp(int n, SoftFloat x) {
  if (x.cls < 0) return x;
  const SoftFloat a = Normalized(x);
  if (a.cls < 0) return a;
  // The clamp prevents overflow of the 32-bit sum and loses nothing, as a shift of 100000 already
  // leaves the 16-bit exponent range in either direction and Finish saturates it.
  const std::int32_t e = static_cast<std::int32_t>(std::clamp(n, -100000, 100000)) + a.exponent;
  return Finish(a.Mantissa(), e, a.sign != 0, a.cls);
}

SoftFloat MATH_FloatNegate(SoftFloat x) {
  // A zero keeps its sign, so negating the zero result of a sine or cosine does not print as -0.0.
  if (x.cls == kFloatZero) return x;
  x.sign = x.sign ? 0 : 1;
  return x;
}

SoftFloat MATH_FloatAbs(SoftFloat x) {
  x.sign = 0;
  return x;
}

int MATH_FloatEqual(SoftFloat x, SoftFloat y) {
  MATH_FloatNormalize(x);
  MATH_FloatNormalize(y);
  // Normal form makes each finite value unique, so comparing fields is enough and precision plays
  // no part. As the sign counts too, zeros of opposite sign compare unequal.
  if ((x.sign != 0) != (y.sign != 0)) return 0;
  const bool xs = IsSpecial(x), ys = IsSpecial(y);
  if (xs || ys) return xs && ys && x.cls == y.cls ? 1 : 0;
  return x.exponent == y.exponent && x.Mantissa() == y.Mantissa() ? 1 : 0;
}

int MATH_FloatLess(SoftFloat x, SoftFloat y) {
  MATH_FloatNormalize(x);
  MATH_FloatNormalize(y);
  const bool xn = x.sign != 0, yn = y.sign != 0;
  if (xn != yn) return xn ? 1 : 0;
  // Orders two values of the same sign by size. Zero needs its own test because its exponent field
  // says nothing about its magnitude. For two negatives the call below swaps the operands, as -3
  // is less than -2.
  auto lessMagnitude = [](const SoftFloat& a, const SoftFloat& b) {
    const bool az = a.cls == kFloatZero, bz = b.cls == kFloatZero;
    if (az || bz) return az && !bz;
    if (a.exponent != b.exponent) return a.exponent < b.exponent;
    return a.Mantissa() < b.Mantissa();
  };
  return (xn ? lessMagnitude(y, x) : lessMagnitude(x, y)) ? 1 : 0;
}

int MATH_FloatIsNegative(SoftFloat x) { return x.sign != 0 ? 1 : 0; }
int MATH_FloatIsZero(SoftFloat x) { return x.cls == kFloatZero ? 1 : 0; }
int MATH_FloatIsInf(SoftFloat x) { return x.cls == kFloatInf ? 1 : 0; }

SoftFloat MATH_UIntToFloat(std::uint32_t value) { return FromU64(value, false, kFloatPrecInt32); }

SoftFloat MATH_IntToFloat(std::int32_t value) {
  // Widening first lets the most negative 32-bit value be negated without overflow.
  const std::int64_t v = value;
  return FromU64(static_cast<std::uint64_t>(v < 0 ? -v : v), v < 0, kFloatPrecInt32);
}

SoftFloat MATH_UInt64ToFloat(std::uint64_t value) { return FromU64(value, false, kFloatPrecInt64); }

SoftFloat MATH_Int64ToFloat(std::int64_t value) {
  // Negating in unsigned arithmetic gives 2^63 for the most negative value, where a signed
  // negation would overflow.
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return FromU64(magnitude, value < 0, kFloatPrecInt64);
}

std::int32_t MATH_FloatToI32(SoftFloat x) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const bool negative = x.sign != 0;
  if (x.cls == kFloatZero) return 0;
  if (x.cls == kFloatInf) return negative ? kMin : kMax;
  // What remains here are the NaN classes, which give the minimum; the 64-bit conversion returns 0
  // for them.
  if (x.cls < 0) return kMin;
  std::uint64_t part = 0;
  // Out-of-range values saturate. Exactly -2^31 also takes this way, since its magnitude exceeds
  // the maximum, and comes out right as the minimum.
  if (!IntegerPart(x, part) || part > static_cast<std::uint64_t>(kMax)) return negative ? kMin : kMax;
  const std::int32_t v = static_cast<std::int32_t>(part);
  return negative ? -v : v;
}

std::int64_t MATH_FloatToI64(SoftFloat x) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const bool negative = x.sign != 0;
  if (x.cls == kFloatInf) return negative ? kMin : kMax;
  if (x.cls < 0) return 0;
  std::uint64_t part = 0;
  if (!IntegerPart(x, part) || part > static_cast<std::uint64_t>(kMax)) return negative ? kMin : kMax;
  const std::int64_t v = static_cast<std::int64_t>(part);
  return negative ? -v : v;
}

std::int64_t MATH_FloatRoundToInt64(SoftFloat x) {
  if (x.cls < 0) return MATH_FloatToI64(x);
  // Moves half a unit away from zero and lets the conversion truncate: 2.5 becomes 3.0 and gives
  // 3, and -2.5 becomes -3.0 and gives -3.
  const SoftFloat rounded = x.sign ? MATH_FloatSub(K().half, x) : MATH_FloatAdd(x, K().half);
  return MATH_FloatToI64(rounded);
}

std::uint64_t MATH_FloatToUInt64(SoftFloat x) {
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  if (x.cls == kFloatZero) return 0;
  if (x.cls == kFloatInf) return kAll;
  if (x.cls < 0) return 0;
  // A finite negative value gives all ones, like one too large, even when its integer part is 0.
  if (x.sign) return kAll;
  std::uint64_t part = 0;
  if (!IntegerPart(x, part)) return kAll;
  return part;
}

SoftFloat MATH_FloatSqrt(SoftFloat x) {
  if (x.cls == kFloatZero) return x;
  if (x.cls < 0 && x.cls != kFloatInf) return Special(kFloatNaN, false);
  if (x.sign) return Special(kFloatNaN, false);
  if (x.cls == kFloatInf) return x;
  // Correctly rounded: the mantissa is widened to 128 bits with an even
  // exponent and its integer square root taken, so perfect squares come out
  // exact (sqrt(16) is 4, not a neighbour of it).
  x = Normalized(x);
  // Choosing 63 or 64 makes exponent - shift even, so it can be halved exactly. For 16 the
  // exponent is -59 and the shift 63: wide is 2^126, its root 2^63 and the new exponent -61, which
  // is 4.
  const int shift = (x.exponent & 1) != 0 ? 63 : 64;
  const unsigned __int128 wide = static_cast<unsigned __int128>(x.Mantissa()) << shift;
  const int exponent = (x.exponent - shift) / 2;
  // Newton iteration on 128-bit integers from an estimate above the root.
  unsigned __int128 r = static_cast<unsigned __int128>(1) << 64;
  // wide is below 2^128, so the starting value 2^64 lies above the root and the estimates fall
  // until they stop at its floor. The first step that does not fall ends the loop.
  for (;;) {
    const unsigned __int128 next = (r + wide / r) >> 1;
    if (next >= r) break;
    r = next;
  }
  const unsigned __int128 remainder = wide - r * r;
  // (r + 1/2)^2 is r^2 + r + 1/4, so an integer remainder greater than r means that the root lies
  // above the midpoint.
  if (remainder > r) ++r;  // round to nearest
  SoftFloat result;
  // Rounding up can reach 2^64, which needs 65 bits; halving it and raising the exponent keeps the
  // value.
  if ((r >> 64) != 0) {
    result.SetMantissa(static_cast<std::uint64_t>(r >> 1));
    result.exponent = static_cast<std::int16_t>(exponent + 1);
  } else {
    result.SetMantissa(static_cast<std::uint64_t>(r));
    result.exponent = static_cast<std::int16_t>(exponent);
  }
  result.cls = x.cls;
  return Normalized(result);
}

SoftFloat MATH_FloatLn(SoftFloat x) {
  if (x.cls == kFloatZero) return Special(kFloatInf, true);
  if (x.cls < 0 && x.cls != kFloatInf) return Special(kFloatNaN, false);
  if (x.sign) return Zero();
  if (x.cls == kFloatInf) return x;
  const FloatConstants& k = K();
  x = Normalized(x);
  // Splits x into m x 2^kExp. Exponent -64 puts m in [1/2, 1), and doubling the small ones brings
  // it into [sqrt(1/2), sqrt(2)), close to 1 where the series is accurate. For 8, m starts as 1/2
  // with kExp 4 and becomes 1 with kExp 3, so the result is 3 ln 2.
  SoftFloat m = x;
  m.exponent = -64;
  int kExp = x.exponent + 64;
  if (MATH_FloatLess(m, k.halfSqrt2)) {
    m.exponent = -63;
    --kExp;
  }
  // This is (m - 1) / (m + 1), given the reversed operands. ln m is an odd function of s, so it is
  // s times a polynomial in s^2.
  const SoftFloat s = MATH_FloatDiv(MATH_FloatAdd(m, k.one), MATH_FloatSub(k.one, m));
  const SoftFloat z = MATH_FloatMul(s, s);
  SoftFloat p = k.lnP[6];
  // Horner's scheme from the highest coefficient down; lnP[0] is the constant term, close to 2.
  for (int i = 5; i >= 0; --i) p = MATH_FloatAdd(k.lnP[i], MATH_FloatMul(z, p));
  return MATH_FloatAdd(MATH_FloatMul(s, p), MATH_FloatMul(MATH_IntToFloat(kExp), k.ln2));
}

SoftFloat MATH_FloatLog10(SoftFloat x) {
  const SoftFloat ln = MATH_FloatLn(x);
  // Returns infinities and NaN as they are, and also the zero that the logarithm of 1 gives.
  if (ln.cls < 0) return ln;
  return MATH_FloatMul(ln, K().log10e);
}

SoftFloat MATH_FloatExp(SoftFloat x) {
  const FloatConstants& k = K();
  if (x.cls == kFloatZero) return OneOfZero();
  if (x.cls == kFloatInf) return x.sign ? Zero() : x;
  if (x.cls < 0) return Special(kFloatNaN, false);
  // Arguments above 512 count as overflow, well before the exponent range is used up.
  if (MATH_FloatLess(k.c512, x)) return Special(kFloatInf, false);
  const SoftFloat y = MATH_FloatMul(x, k.log2e);
  std::int64_t n = MATH_FloatToI64(y);
  if (n < -100000) return Zero();
  // The conversion truncates toward zero, but n must be the floor so that the fraction is not
  // negative. For x = -1, y is about -1.4427 and n goes from -1 to -2, leaving f at 0.5573.
  if (y.sign && !MATH_FloatEqual(MATH_Int64ToFloat(n), y)) --n;
  SoftFloat f = MATH_FloatSub(MATH_Int64ToFloat(n), y);
  // Halves the range of f, as the rational approximation is meant for small arguments. In the
  // example 0.5573 becomes 0.0573 and the factor sqrt(2) makes up for the half taken away.
  const bool timesSqrt2 = MATH_FloatLess(k.half, f) != 0;
  if (timesSqrt2) f = MATH_FloatSub(k.half, f);
  const SoftFloat z = MATH_FloatMul(f, f);
  const SoftFloat p =
      MATH_FloatAdd(MATH_FloatMul(MATH_FloatAdd(MATH_FloatMul(k.expP0, z), k.expP1), z), k.expP2);
  const SoftFloat q = MATH_FloatAdd(MATH_FloatMul(MATH_FloatAdd(z, k.expQ1), z), k.expQ2);
  const SoftFloat fp = MATH_FloatMul(f, p);
  // Computes 2^f as (q + f p) / (q - f p), with p and q polynomials in f^2. When f is 0 this is q
  // / q, so whole powers of two come out as 1 before scaling.
  SoftFloat r = MATH_FloatDiv(MATH_FloatSub(fp, q), MATH_FloatAdd(q, fp));
  if (timesSqrt2) r = MATH_FloatMul(r, k.sqrt2);
  return MATH_FloatLdexp(static_cast<int>(n), r);
}

// Uses 10^x = e^(x ln 10), so the overflow limit and the special cases of MATH_FloatExp apply to
// the product.
SoftFloat MATH_FloatExp10(SoftFloat x) { return MATH_FloatExp(MATH_FloatMul(x, K().ln10)); }

namespace {

// Reduces an argument of 0 or more to (-pi, pi] by whole turns.  False when
// the argument is so large that its mantissa holds no fraction of a turn.
bool ReduceToHalfTurn(SoftFloat& x) {
  const FloatConstants& k = K();
  // Large arguments are first reduced by a whole number of turns, so that the
  // turn-by-turn reduction below needs only a few steps.  Beyond 2^62 turns
  // the sine and cosine have no meaning.
  if (MATH_FloatLess(MATH_FloatLdexp(6, k.twoPi), x)) {
    // Taken above 64 turns: x / (2 pi) is cut to a whole number and that many turns are subtracted
    // at once.
    const SoftFloat turns = MATH_FloatDiv(k.twoPi, x);
    const std::uint64_t whole = MATH_FloatToUInt64(turns);
    if (whole >= (1ull << 62)) return false;
    x = MATH_FloatSub(MATH_FloatMul(MATH_UInt64ToFloat(whole), k.twoPi), x);
  }
  // Smaller arguments need at most about 64 steps here, and the guard bounds the loop in any case.
  for (int guard = 0; guard < 200 && MATH_FloatLess(k.twoPi, x); ++guard) x = MATH_FloatSub(k.twoPi, x);
  // Moves the upper half turn to negative values: 5 becomes 5 - 6.2832 = -1.2832, which has the
  // same sine and cosine.
  if (MATH_FloatLess(k.pi, x)) x = MATH_FloatSub(k.twoPi, x);
  return true;
}

// x (1 - z/(2 x 3) (1 - z/(4 x 5) ... (1 - z/(18 x 19)))) with z = x^2.
SoftFloat SinSeries(const SoftFloat& x) {
  const FloatConstants& k = K();
  const SoftFloat z = MATH_FloatMul(x, x);
  SoftFloat s = k.one;
  // Works from the innermost bracket outward. The first divisor is 18 x 19 = 342, and each pass
  // forms 1 - (z / divisor) s with the s of the pass before.
  for (int i = 9; i >= 1; --i) {
    const SoftFloat divisor = MATH_UInt64ToFloat(static_cast<std::uint64_t>((2 * i) * (2 * i + 1)));
    s = MATH_FloatSub(MATH_FloatMul(MATH_FloatDiv(divisor, z), s), k.one);
  }
  return MATH_FloatMul(x, s);
}

// 1 - z/(1 x 2) (1 - z/(3 x 4) ... (1 - z/(19 x 20))) with z = x^2; for
// |x| up to pi/4 the omitted terms lie below 2^-66.
SoftFloat CosSeries(const SoftFloat& x) {
  const FloatConstants& k = K();
  const SoftFloat z = MATH_FloatMul(x, x);
  SoftFloat s = k.one;
  // Same nesting as in the sine, but with one more term and divisors starting at 19 x 20 = 380. No
  // final multiplication by x follows.
  for (int i = 10; i >= 1; --i) {
    const SoftFloat divisor = MATH_UInt64ToFloat(static_cast<std::uint64_t>((2 * i - 1) * (2 * i)));
    s = MATH_FloatSub(MATH_FloatMul(MATH_FloatDiv(divisor, z), s), k.one);
  }
  return s;
}

}  // namespace

SoftFloat MATH_FloatSin(SoftFloat x) {
  if (x.cls == kFloatZero) return x;
  if (x.cls < 0) return Special(kFloatNaN, false);
  // The sine is odd, so negative arguments are mirrored; ReduceToHalfTurn expects 0 or more.
  if (x.sign) return MATH_FloatNegate(MATH_FloatSin(MATH_FloatAbs(x)));
  const FloatConstants& k = K();
  if (!ReduceToHalfTurn(x)) return Special(kFloatNaN, false);
  // Snaps to an exact zero near 0 and pi, where the reduced argument could otherwise leave a tiny
  // residue. It also catches an argument that the reduction turned into the zero class, before the
  // series sees it.
  if (MATH_FloatLess(MATH_FloatAbs(MATH_FloatSub(k.pi, x)), k.tiny) || MATH_FloatLess(MATH_FloatAbs(x), k.tiny)) {
    SoftFloat r = Zero();
    return r;
  }
  // This close to pi/2 the sine differs from 1 by less than 2^-66, beyond what the mantissa can
  // hold. The result keeps the precision of the argument.
  if (MATH_FloatLess(MATH_FloatAbs(MATH_FloatSub(k.halfPi, x)), k.tiny)) {
    SoftFloat r = k.one;
    r.cls = static_cast<std::int8_t>(std::min<int>(r.cls, x.cls));
    return r;
  }
  return SinSeries(x);
}

// The cosine is computed by itself rather than as the sine of x + pi/2: the
// sum would take the precision and the rounding of the constant pi/2, so
// cos 0 would not print as 1, and cos(-x) would not equal cos x.  The same
// points as for that sine give exact results: 1 within 2^-33 of 0, 0 within
// 2^-33 of pi/2; -1 within 2^-33 of pi.
SoftFloat MATH_FloatCos(SoftFloat x) {
  if (x.cls == kFloatZero) return OneOfZero();
  if (x.cls < 0) return Special(kFloatNaN, false);
  const FloatConstants& k = K();
  // Saved before the reduction, which can lower the precision or turn x into the zero class, whose
  // negative value must not become the class of the result.
  const int digits = x.cls;
  x = MATH_FloatAbs(x);  // the cosine is even
  if (!ReduceToHalfTurn(x)) return Special(kFloatNaN, false);
  x = MATH_FloatAbs(x);  // now 0 to pi
  const auto near = [&](const SoftFloat& point) {
    return MATH_FloatLess(MATH_FloatAbs(MATH_FloatSub(point, x)), k.tiny) != 0;
  };
  const auto exact = [&](bool negative) {
    SoftFloat r = k.one;
    r.cls = static_cast<std::int8_t>(std::min<int>(r.cls, digits));
    return negative ? MATH_FloatNegate(r) : r;
  };
  if (MATH_FloatLess(x, k.tiny)) return exact(false);
  if (near(k.halfPi)) return Zero();
  if (near(k.pi)) return exact(true);
  // The three ranges keep the series argument within pi/4 of zero. Above 3 pi/4 the identity cos x
  // = -cos(pi - x) is used, and in between cos x = sin(pi/2 - x).
  if (!MATH_FloatLess(k.quarterPi, x)) return CosSeries(x);               // up to pi/4
  if (!MATH_FloatLess(x, k.threeQuarterPi)) return MATH_FloatNegate(CosSeries(MATH_FloatSub(x, k.pi)));
  return SinSeries(MATH_FloatSub(x, k.halfPi));                           // pi/4 to 3 pi/4
}

// Returns null on success and otherwise the place where parsing gave up, leaving value and end
// untouched. A character that cannot continue the number ends it without an error, so the caller
// has to check end for trailing text.
const char* MATH_ParseFloat(const char* text, SoftFloat* value, const char** end) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t integer = 0;
  std::int64_t fractionDigits = 0;
  bool dot = false;
  for (;; ++p) {
    const char c = *p;
    if (c == '.') {
      if (dot) return p;
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    // Up to this limit ten times the integer plus 9 still fits in 64 bits. A further digit beyond
    // it is an error, even if it is a trailing zero of the fraction.
    if (integer > 1844674407370955160ull) return p;
    integer = integer * 10 + static_cast<unsigned>(c - '0');
    if (dot) ++fractionDigits;
  }
  std::int64_t exponent = 0;
  if (*p == 'E' || *p == 'e') {
    ++p;
    bool expNegative = false;
    if (*p == '+' || *p == '-') {
      expNegative = *p == '-';
      ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
      exponent = exponent * 10 + (*p - '0');
      // Checking after each digit also keeps a long exponent from overflowing the accumulator.
      if (exponent > 400) return p;
    }
    if (expNegative) exponent = -exponent;
  }
  std::uint64_t m = integer;
  std::int32_t e2 = 0;
  if (m != 0) {
    // Digits after the point were collected into the integer, so they count against the exponent:
    // 1.5e2 is 15 with d = 2 - 1 = 1, which gives 150.
    std::int64_t d = exponent - fractionDigits;
    // Far below the smallest value: no need to step through every power.
    if (d < -20000) d = -20000;
    // Before each division the mantissa is shifted up to at least 2^62, so that the quotient keeps
    // some 58 bits or more; the division rounds half up. For 2.5, 25 is shifted by 58 and divided
    // by 10, leaving 2.5 x 2^58 with e2 = -58.
    for (; d < 0; ++d) {
      while (m < (1ull << 62)) {
        m <<= 1;
        --e2;
      }
      std::uint64_t q = m / 10;
      if (m % 10 >= 5) ++q;
      m = q;
    }
    for (; d > 0; --d) {
      // Below 2^60 a multiplication by ten cannot overflow 64 bits. Bits shifted out to get there
      // are dropped, with e2 keeping the scale.
      while (m >= (1ull << 60)) {
        m >>= 1;
        ++e2;
      }
      m *= 10;
    }
  }
  *value = Finish(m, e2, negative, kFloatPrecText);
  if (end) *end = p;
  return nullptr;
}

// Writes no terminator; the caller uses the returned length. A fractionMode of 1 or more asks for
// a fixed field with that many fraction digits, 0 for free format and a negative one for exponent
// form.
int MATH_FormatFloat(char* buffer, SoftFloat x, int digits, int fractionMode) {
  char out[64];
  int len = 0;
  const int n = std::clamp(digits, 1, 19);
  const bool negative = x.sign != 0;
  char d[20];
  // Filling with '0' characters gives the zero case its digits and covers places beyond the
  // requested count.
  std::memset(d, '0', sizeof d);
  auto literal = [&](const char* s) {
    len = static_cast<int>(std::strlen(s));
    std::memcpy(out, s, static_cast<std::size_t>(len));
  };
  if (x.cls < 0) {
    switch (x.cls) {
      case kFloatNaN:
        literal("NAN");
        break;
      case kFloatSNaN:
        literal("SNAN");
        break;
      case kFloatInf:
        literal(negative ? "-INF" : "INF");
        break;
      case kFloatZero:
        if (fractionMode < 1)
          literal(negative ? "-0.0" : "0.0");
        else
          len = FormatFixed(out, d, n, fractionMode, 0, negative);
        break;
      default:
        literal("???");
        break;
    }
  } else {
    x = Normalized(x);
    std::uint64_t M = 0;
    int E = 0;
    // Normalizing has just changed the class to zero, so the second call takes the special branch
    // and goes no deeper.
    if (x.cls < 0) {
      // A finite value with a zero mantissa prints as zero.
      return MATH_FormatFloat(buffer, x, digits, fractionMode);
    }
    DecimalDigits(x.Mantissa(), x.exponent, M, E);
    // Adds half a unit of the last digit kept: for n = 2 that is 5 x 10^16, as the second of 19
    // digits is worth 10^17. With all 19 digits shown, one unit of the last is added instead.
    std::uint64_t add = 1;
    if (n <= 18) {
      add = 5;
      for (int i = 0; i < 18 - n; ++i) add *= 10;
    }
    M += add;
    // A carry out of the top digit, as when 9.96 is rounded to two digits, makes M a 20-digit
    // number; dividing by ten and raising E turns it into 10.0.
    if (M >= kTen19) {
      M /= 10;
      ++E;
    }
    for (int i = 18; i >= 0; --i) {
      d[i] = static_cast<char>('0' + M % 10);
      M /= 10;
    }
    // Digits behind the rounding position are left over from the addition and would show up in the
    // output if not cleared.
    for (int i = n; i < 19; ++i) d[i] = '0';
    if (fractionMode >= 1)
      len = FormatFixed(out, d, n, fractionMode, E, negative);
    else if (fractionMode == 0)
      len = FormatFree(out, d, n, E, negative);
    else
      len = FormatExponent(out, d, n, E, negative);
  }
  len = std::min(len, kFloatTextMax);
  std::memcpy(buffer, out, static_cast<std::size_t>(len));
  return len;
}

// For a finite value the class is the number of significant digits to print, limited to 19.
// Special classes are negative, which the clamp turns into 1, and print as fixed texts.
int MATH_FormatFloatValue(char* buffer, SoftFloat x) { return MATH_FormatFloat(buffer, x, x.cls, 0); }
