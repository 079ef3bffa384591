// Number formats: every format kind decoded from and encoded to its image,
// round trips of images and values, and the IEEE kinds against the host's
// float, double and long double on random bit patterns.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/host/softfloat.h"
#include "emu/hllnum.h"

namespace {

using Image = std::vector<std::uint8_t>;

// The image of a kind from a number (byte i = bits 8i to 8i+7).
Image ImageOf(std::uint32_t kind, std::uint64_t bits) {
  Image image(static_cast<std::size_t>(HLL_NumberFormatSize(kind)));
  for (std::size_t i = 0; i < image.size() && i < 8; ++i) image[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return image;
}

Image Encode(std::uint32_t kind, const SoftFloat& value) {
  std::uint8_t out[kNumImageMax + 4];
  std::memset(out, 0xAA, sizeof out);
  HLL_EncodeNumberFormat(kind, out, value);
  const auto size = static_cast<std::size_t>(HLL_NumberFormatSize(kind));
  for (std::size_t i = size; i < sizeof out; ++i) EXPECT_EQ(out[i], 0xAA) << "kind " << kind << " wrote past its size";
  return Image(out, out + size);
}

SoftFloat Decode(std::uint32_t kind, const Image& image) { return HLL_ConvertNumber(kind, image.data()); }

long double ToHost(const SoftFloat& x) {
  const long double sign = x.sign ? -1.0L : 1.0L;
  if (x.cls == kFloatZero) return sign * 0.0L;
  if (x.cls == kFloatInf) return sign * std::numeric_limits<long double>::infinity();
  if (x.cls < 0) return std::numeric_limits<long double>::quiet_NaN();
  return sign * std::ldexp(static_cast<long double>(x.Mantissa()), x.exponent);
}

SoftFloat FromHost(long double v) {
  SoftFloat x;
  x.sign = std::signbit(v) ? 1 : 0;
  if (std::isnan(v)) {
    x.cls = kFloatNaN;
  } else if (std::isinf(v)) {
    x.cls = kFloatInf;
  } else if (v == 0) {
    x.cls = kFloatZero;
  } else {
    int e = 0;
    const long double f = std::frexp(std::fabs(v), &e);
    x.SetMantissa(static_cast<std::uint64_t>(std::ldexp(f, 64)));
    x.exponent = static_cast<std::int16_t>(e - 64);
    x.cls = kFloatPrecInt64;
  }
  return x;
}

std::string Hex(const Image& image) {
  std::string s;
  static const char* digits = "0123456789ABCDEF";
  for (std::size_t i = image.size(); i-- > 0;) {
    s += digits[image[i] >> 4];
    s += digits[image[i] & 15];
  }
  return s;
}

std::string Text(const SoftFloat& x) {
  char buffer[kFloatTextMax + 1] = {};
  const int n = MATH_FormatFloatValue(buffer, x);
  return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

// ---- One table of every kind -------------------------------------------------------------------

struct Case {
  std::uint32_t kind;
  std::uint64_t bits;    // the image as a number
  long double value;     // its value
  long double slack;     // relative difference allowed (Motorola low word)
  bool roundTrip;        // the image comes back from its value
  int digits;            // class byte of the decoded value
};

// The fixed low word of the Motorola DSP mantissas adds a tenth of the
// mantissa's last bit: relative 1e-7 with 24 bits, 1e-5 with 16.
constexpr long double kMotorola = 1e-7L;
constexpr long double kMotorola16 = 1e-5L;

const Case kCases[] = {
    {1, 0x3FC00000, 1.5L, 0, true, 8},
    {1, 0xC2F6E979, -123.456001281738281250L, 0, true, 8},
    {1, 0x80000000, -0.0L, 0, true, -1},
    {1, 0x00800000, 0x1p-126L, 0, true, 8},
    {1, 0x7F7FFFFF, 0x1.fffffep127L, 0, true, 8},
    {1, 0xFF800000, -INFINITY, 0, true, -2},
    {2, 0x3FF8000000000000, 1.5L, 0, true, 17},
    {2, 0xC05EDD2F1A9FBE77, -123.456L, 1e-16L, true, 17},
    {2, 0x0010000000000000, 0x1p-1022L, 0, true, 17},
    {3, 0xC0000041, 1.5L, 0, true, 7},        // mffp: 0.75 × 2^1
    {3, 0x800000C0, -0.5L, 0, true, 7},
    {4, 0xC000000000000000, 1.5L, 0, true, 21},  // sign and exponent 0x3FFF set below
    {5, 0x0000C03F, 1.5L, 0, true, 8},        // bytes reversed
    {6, 0x60000002, 3.0L, 0, true, 4},        // dsp-16: 0.75 × 2^2
    {6, 0xC000FFFF, -0.25L, 0, true, 4},
    {7, 0x00003FC0, 1.5L, 0, true, 8},        // 16-bit halves exchanged
    {8, 0x0000000000003FF8, 1.5L, 0, true, 17},
    {9, 0x000040C0, 1.5L, 0, true, 8},        // pdp11: exponent field 2 above IEEE
    {9, 0x0000C000, -0.5L, 0, true, 8},
    {10, 0x00000000000040C0, 1.5L, 0, true, 18},
    {10, 0x0000000000003F80, 0.25L, 0, true, 18},  // exponent field 127
    {11, 0x4000, 0.5L, 0, true, 4},
    {11, 0xC000, -0.5L, 0, true, 4},
    {11, 0x8000, -1.0L, 0, false, 4},         // -1 comes back as all ones
    {12, 0x40000000, 0.5L, 0, true, 8},
    {12, 0x90000000, -0.125L, 0, true, 8},
    {12, 0x80000000, -1.0L, 0, false, 8},
    {13, 0xC000000000000000, 1.5L, 0, true, 21},
    {14, 0x600000001FFF, 0.75L, kMotorola, true, 7},   // m56: exponent 8191 for 2^0
    {14, 0xA00000001FFF, -0.75L, kMotorola, true, 7},
    {15, 0x400000, 0.5L, 0, true, 7},
    {15, 0xA00000, -0.75L, 0, true, 7},
    {16, 0x200000000000, 0.25L, 0, true, 15},
    {17, 0x000000003FF80000, 1.5L, 0, true, 17},  // 32-bit halves exchanged
    {18, 0x6000, 0.75L, 0, true, 5},
    {18, 0x8000, -1.0L, 0, true, 5},
    {19, 0xC0000000, -0.5L, 0, true, 10},
    {20, 0x60000000007F, 0.75L, kMotorola, true, 7},   // m560: E = 127 for 2^0
    {20, 0xA0000000007F, -0.75L, kMotorola, true, 7},
    {21, 0x6000007F, 0.75L, kMotorola16, true, 5},       // m561
    {21, 0xA000007F, -0.75L, kMotorola16, true, 5},
    {22, 0x01600000, 1.5L, 0, true, 7},       // rtosuh: 0.75 × 2^1
    {22, 0xFEE00000, -0.1875L, 0, true, 7},   // exponent -2
    {23, 0x0160000000000000, 1.5L, 0, true, 18},
    {23, 0xFEE0000000000000, -0.1875L, 0, true, 18},  // top byte 0x80 and above: negative exponents
    {24, 0x40000003, 4.0L, 0, true, 4},
    {24, 0xC0000003, -4.0L, 0, true, 4},
    {25, 0x2000, 0.25L, 0, true, 5},
    {26, 0xE0000000, -0.25L, 0, true, 10},
    {27, 0x0000400000000000, 1.0L, 0, true, 14},
    {27, 0x8000000000000000, -131072.0L, 0, true, 19},  // -2^17, the saturated value
    {27, 0xFFFFC00000000000, -1.0L, 0, true, 14},
    {28, 0xC000000000000000, -0.5L, 0, true, 19},
    {29, 0x0012D687, 1.234567L, 1e-9L, true, 10},      // micro
    {29, 0xFFFFFFFF, -0.000001L, 1e-9L, true, 10},
    {30, 0xFFC0000000, -0.5L, 0, true, 10},    // fract-32+8: byte 4 extends the sign
    {30, 0x0040000000, 0.5L, 0, true, 10},
    {31, 0x40, 0.5L, 0, true, 3},
    {31, 0xC0, -0.5L, 0, true, 3},
    {32, 0x80, 0.5L, 0, true, 3},
    {33, 0xC000, 0.75L, 0, true, 5},
    {34, 0x400000, 0.25L, 0, true, 7},
    {35, 0x80000000, 0.5L, 0, true, 10},
    {36, 0x000000000001, 0x1p-48L, 0, true, 15},
    {37, 0xFFFFFFFFFFFFFFFF, 1.0L - 0x1p-64L, 0, true, 20},
    {0, 0x3FC00000, 1.5L, 0, true, 8},
    {40, 0x3FC00000, 1.5L, 0, true, 8},
};

Image CaseImage(const Case& c) {
  Image image = ImageOf(c.kind, c.bits);
  if (c.kind == 4) {  // sign and exponent in bytes 10-11
    image[10] = 0xFF;
    image[11] = 0x3F;
  }
  if (c.kind == 13) {
    image[8] = 0xFF;
    image[9] = 0x3F;
  }
  return image;
}

TEST(NumberFormat, EveryKindDecodesAndComesBackFromItsValue) {
  std::vector<bool> seen(kNumKindLast + 1);
  for (const Case& c : kCases) {
    const Image image = CaseImage(c);
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " image " + Hex(image));
    seen[HLL_NumberFormatKind(c.kind)] = true;
    const SoftFloat x = Decode(c.kind, image);
    const long double got = ToHost(x);
    if (c.slack == 0) {
      EXPECT_EQ(got, c.value);
      EXPECT_EQ(std::signbit(got), std::signbit(c.value));
    } else {
      EXPECT_NEAR(static_cast<double>(got / c.value), 1.0, static_cast<double>(c.slack));
    }
    EXPECT_EQ(x.cls, c.digits);
    if (!c.roundTrip) continue;
    EXPECT_EQ(Hex(Encode(c.kind, x)), Hex(image)) << "from the decoded value";
    if (c.slack == 0) {
      EXPECT_EQ(Hex(Encode(c.kind, FromHost(c.value))), Hex(image)) << "from the host value";
    }
  }
  for (std::uint32_t k = 1; k <= kNumKindLast; ++k) EXPECT_TRUE(seen[k]) << "kind " << k << " has no case";
}

// ---- Random round trips of every kind ---------------------------------------------------------

// Precision of each kind for values below 1: relative and absolute.
struct Resolution {
  long double relative;
  long double absolute;
};

Resolution ResolutionOf(std::uint32_t kind) {
  switch (kind) {
    case 1: case 5: case 7: case 9: case 3: return {0x1p-23L, 0};
    case 2: case 8: case 17: return {0x1p-52L, 0};
    case 4: case 13: return {0x1p-63L, 0};
    case 10: return {0x1p-55L, 0};
    case 6: case 24: return {0x1p-14L, 0};
    case 21: return {0x1p-14L + kMotorola16, 0};
    case 14: case 20: return {0x1p-22L + kMotorola, 0};
    case 22: return {0x1p-22L, 0};
    case 23: return {0x1p-54L, 0};
    case 11: return {0, 0x1p-15L};
    case 12: return {0, 0x1p-31L};
    case 15: return {0, 0x1p-23L};
    case 16: return {0, 0x1p-47L};
    case 18: case 25: return {0, 0x1p-15L};
    case 19: case 26: case 30: return {0, 0x1p-31L};
    case 27: return {0, 0x1p-46L};
    case 28: return {0, 0x1p-63L};
    case 29: return {0, 2e-6L};
    case 31: return {0, 0x1p-7L};
    default: return {0, std::ldexp(1.0L, -8 * HLL_NumberFormatSize(kind))};  // unsigned fractions
  }
}

bool IsUnsigned(std::uint32_t kind) { return kind >= 32; }

TEST(NumberFormat, RandomValuesRoundTripInEveryKind) {
  std::mt19937_64 random(20261218);
  for (std::uint32_t kind = 1; kind <= kNumKindLast; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    const Resolution r = ResolutionOf(kind);
    for (int i = 0; i < 2000; ++i) {
      // Values from 0.01 to 0.99, which every kind holds.
      long double v = 0.01L + 0.98L * static_cast<long double>(random() >> 11) / 0x1p53L;
      if (!IsUnsigned(kind) && (random() & 1)) v = -v;
      const Image image = Encode(kind, FromHost(v));
      const SoftFloat back = Decode(kind, image);
      const long double tolerance = 2 * (r.relative * std::fabs(v) + r.absolute);
      ASSERT_LE(std::fabs(ToHost(back) - v), tolerance) << "image " << Hex(image) << " value " << static_cast<double>(v);
      // The image of a value is the one its value gives again.
      ASSERT_EQ(Hex(Encode(kind, back)), Hex(image)) << "value " << static_cast<double>(v);
    }
  }
}

TEST(NumberFormat, RandomWideValuesGiveStableImages) {
  // Values far outside a kind's range wrap, saturate or flush, but the image
  // they give is still the image of its own value.
  std::mt19937_64 random(7);
  for (std::uint32_t kind = 1; kind <= kNumKindLast; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    for (int i = 0; i < 2000; ++i) {
      SoftFloat x;
      x.SetMantissa(random() | (std::uint64_t{1} << 63));
      x.exponent = static_cast<std::int16_t>(static_cast<int>(random() % 200) - 163);
      x.sign = (!IsUnsigned(kind) && (random() & 1)) ? 1 : 0;
      x.cls = kFloatPrecInt64;
      const Image image = Encode(kind, x);
      const Image again = Encode(kind, Decode(kind, image));
      if (kind == 11 || kind == 12) {
        // -1.0 (sign alone) comes back as all ones, the image of values of 1 or more.
        if (image == ImageOf(kind, kind == 11 ? 0x8000 : 0x80000000)) continue;
      }
      ASSERT_EQ(Hex(again), Hex(image)) << "mantissa " << x.Mantissa() << " exponent " << x.exponent;
    }
  }
}

// ---- The IEEE kinds against the host ----------------------------------------------------------

template <typename T, typename U>
T BitCast(const U& u) {
  static_assert(sizeof(T) == sizeof(U));
  T t;
  std::memcpy(&t, &u, sizeof t);
  return t;
}

void ExpectSameAsHost(const SoftFloat& x, long double host, const std::string& what) {
  if (std::isnan(host)) {
    EXPECT_TRUE(x.cls == kFloatNaN || x.cls == kFloatSNaN) << what;
    return;
  }
  const long double got = ToHost(x);
  EXPECT_EQ(got, host) << what;
  EXPECT_EQ(std::signbit(got), std::signbit(host)) << what;
}

TEST(NumberFormat, IeeeSingleDecodesAsTheHostFloat) {
  std::mt19937_64 random(1);
  for (int i = 0; i < 100000; ++i) {
    const auto bits = static_cast<std::uint32_t>(random());
    SoftFloat x;
    ASSERT_TRUE(HLL_ConvertNumber(0x4101, bits, &x));
    ExpectSameAsHost(x, BitCast<float>(bits), "bits " + std::to_string(bits));
  }
}

TEST(NumberFormat, IeeeDoubleDecodesAsTheHostDouble) {
  std::mt19937_64 random(2);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t bits = random();
    SoftFloat x;
    ASSERT_TRUE(HLL_ConvertNumber(2, bits, &x));
    ExpectSameAsHost(x, BitCast<double>(bits), "bits " + std::to_string(bits));
  }
}

bool HostHasX87() { return std::numeric_limits<long double>::digits == 64 && LDBL_MAX_EXP == 16384; }

// A random x87 pattern: 8 bytes of mantissa (integer bit set for normal
// exponents, clear for denormals), then sign and exponent.
Image RandomExtended(std::mt19937_64& random, int exponentLow, int exponentSpan) {
  Image image(10);
  std::uint64_t m = random();
  const auto se = static_cast<std::uint32_t>((random() & 0x8000) | static_cast<std::uint32_t>(exponentLow + static_cast<int>(random() % exponentSpan)));
  if ((se & 0x7FFF) == 0) m &= ~(std::uint64_t{1} << 63);
  else m |= std::uint64_t{1} << 63;
  for (int b = 0; b < 8; ++b) image[b] = static_cast<std::uint8_t>(m >> (8 * b));
  image[8] = static_cast<std::uint8_t>(se);
  image[9] = static_cast<std::uint8_t>(se >> 8);
  return image;
}

long double HostExtended(const Image& image) {
  long double v = 0;
  std::memcpy(&v, image.data(), 10);
  return v;
}

TEST(NumberFormat, IeeeDoubleEncodesAsTheHostDouble) {
  if (!HostHasX87()) GTEST_SKIP() << "the host long double is not the x87 format";
  std::mt19937_64 random(4);
  int ties = 0;
  for (int i = 0; i < 100000; ++i) {
    Image image = RandomExtended(random, 16383 - 1100, 2200);
    if (i % 4 == 0) {  // a tie: the bits below the double's precision are one half
      image[0] = 0x00;
      image[1] = static_cast<std::uint8_t>((image[1] & 0xF8) | 0x04);
    }
    const long double v = HostExtended(image);
    const SoftFloat x = Decode(13, image);
    const double host = static_cast<double>(v);
    auto want = BitCast<std::uint64_t>(host);
    const std::uint64_t sign = want & 0x8000000000000000ull;
    std::uint64_t m = 0;
    std::memcpy(&m, image.data(), 8);
    if (std::isinf(host)) {
      want = sign | 0x7FEFFFFFFFFFFFFFull;
    } else if (std::fabs(v) < DBL_MIN) {
      want = sign | 0x0010000000000000ull;
    } else if ((m & 0x7FF) == 0x400) {
      ++ties;
      if (std::fabs(static_cast<long double>(host)) < std::fabs(v)) ++want;
      if ((want & 0x7FF0000000000000ull) == 0x7FF0000000000000ull) want = sign | 0x7FEFFFFFFFFFFFFFull;
    }
    std::uint64_t got = 0;
    ASSERT_TRUE(HLL_EncodeNumberFormat(0x8102, &got, x));
    ASSERT_EQ(got, want) << "extended " << Hex(image);
  }
  EXPECT_GT(ties, 20000);
}

TEST(NumberFormat, IeeeExtendedDecodesAndEncodesAsTheHostLongDouble) {
  if (!HostHasX87()) GTEST_SKIP() << "the host long double is not the x87 format";
  std::mt19937_64 random(5);
  for (int i = 0; i < 100000; ++i) {
    const Image image = RandomExtended(random, 0, 0x8000);
    const long double host = HostExtended(image);
    const SoftFloat x = Decode(13, image);
    ExpectSameAsHost(x, host, "extended " + Hex(image));
    // The twelve-byte layout: the same number with sign and exponent in bytes 10-11.
    Image wide(12, 0);
    std::memcpy(wide.data(), image.data(), 8);
    wide[10] = image[8];
    wide[11] = image[9];
    const SoftFloat y = Decode(4, wide);
    ExpectSameAsHost(y, host, "extended " + Hex(wide));
    // No rounding: every finite number, denormals too, comes back whole.
    if (std::isnan(host)) continue;
    ASSERT_EQ(Hex(Encode(13, x)), Hex(image));
    ASSERT_EQ(Hex(Encode(4, y)), Hex(wide));
  }
  // Doubles widen to the host's long double exactly.
  for (int i = 0; i < 20000; ++i) {
    const double d = BitCast<double>(random());
    if (std::isnan(d)) continue;
    SoftFloat x;
    ASSERT_TRUE(HLL_ConvertNumber(2, BitCast<std::uint64_t>(d), &x));
    const long double wide = d;
    Image want(10);
    std::memcpy(want.data(), &wide, 10);
    ASSERT_EQ(Hex(Encode(13, x)), Hex(want));
  }
}

// ---- Edge cases -------------------------------------------------------------------------------

SoftFloat Parse(const char* text) {
  SoftFloat x;
  EXPECT_EQ(MATH_ParseFloat(text, &x), nullptr) << text;
  return x;
}

// 2^n as a software float (beyond the range of the text parser).
SoftFloat Power2(int n) {
  SoftFloat x;
  x.SetMantissa(std::uint64_t{1} << 63);
  x.exponent = static_cast<std::int16_t>(n - 63);
  x.cls = kFloatPrecInt64;
  return x;
}

SoftFloat Negative(SoftFloat x) {
  x.sign = 1;
  return x;
}

TEST(NumberFormat, EdgeCases) {
  // ieee
  EXPECT_EQ(Decode(1, ImageOf(1, 0x80000000)).cls, kFloatZero);
  EXPECT_EQ(Decode(1, ImageOf(1, 0x80000000)).sign, 1);
  EXPECT_EQ(Decode(1, ImageOf(1, 0x7F800001)).cls, kFloatNaN);
  EXPECT_EQ(ToHost(Decode(1, ImageOf(1, 0x00000001))), 0x1p-149L);
  EXPECT_EQ(Hex(Encode(1, Parse("1e-40"))), "00800000");
  SoftFloat nan;
  nan.cls = kFloatNaN;
  EXPECT_EQ(Hex(Encode(1, nan)), "7F7FFFFF");
  EXPECT_EQ(Hex(Encode(1, Negative(nan))), "FF7FFFFF");
  EXPECT_EQ(Hex(Encode(2, nan)), "7FEFFFFFFFFFFFFF");
  EXPECT_EQ(Hex(Encode(2, Parse("1e-320"))), "0010000000000000");
  EXPECT_EQ(Hex(Encode(1, Parse("1e39"))), "7F7FFFFF");
  // pdp11-double
  EXPECT_EQ(Hex(Encode(10, Parse("0.25"))), "0000000000003F80");
  EXPECT_EQ(ToHost(Decode(10, Encode(10, Parse("0.25")))), 0.25L);
  // fract-8
  EXPECT_EQ(ToHost(Decode(31, ImageOf(31, 0x40))), 0.5L);
  EXPECT_EQ(ToHost(Decode(31, ImageOf(31, 0xC0))), -0.5L);
  EXPECT_EQ(Hex(Encode(31, Parse("0.5"))), "40");
  // fract-16: 1.0 does not fit and wraps
  EXPECT_EQ(Hex(Encode(18, Parse("1.0"))), "8000");
  // dsp-32-fix
  EXPECT_EQ(ToHost(Decode(12, ImageOf(12, 0x80000000))), -1.0L);
  EXPECT_EQ(Hex(Encode(12, Parse("1.0"))), "FFFFFFFF");
  EXPECT_EQ(Hex(Encode(12, Negative(Parse("2.0")))), "FFFFFFFF");
  // laccum
  EXPECT_EQ(Hex(Encode(27, Parse("1048576"))), "7FFFFFFFFFFFFFFF");
  EXPECT_EQ(Hex(Encode(27, Negative(Parse("1048576")))), "8000000000000000");
  EXPECT_EQ(Hex(Encode(27, Parse("0.00000095367431640625"))), "0000000000000000");  // 2^-20
  // micro
  EXPECT_EQ(Text(Decode(29, ImageOf(29, 1234567))), "1.234567");
  EXPECT_EQ(Hex(Encode(29, Parse("1.234567"))), "0012D687");
  EXPECT_EQ(Hex(Encode(29, nan)), "00000000");
  // dsp16-c
  EXPECT_EQ(Hex(Encode(24, Parse("4.0"))), "40000003");
  EXPECT_EQ(ToHost(Decode(24, ImageOf(24, 0x40000003))), 4.0L);
  EXPECT_EQ(Hex(Encode(24, Negative(Parse("4.0")))), "C0000003");
  // kinds 0 and 40 as kind 1, in both directions
  for (std::uint32_t kind : {0u, 40u, 0x4101u}) {
    EXPECT_EQ(HLL_NumberFormatKind(kind), 1u);
    EXPECT_EQ(Hex(Encode(kind, Parse("-2.5"))), "C0200000");
    EXPECT_EQ(ToHost(Decode(kind, ImageOf(1, 0xC0200000))), -2.5L);
  }
}

TEST(NumberFormat, FormatWordsAndPatterns) {
  // A data format word converts by the kind in its low byte.
  EXPECT_EQ(HLL_NumberFormatKind(0x8102), 2u);
  EXPECT_EQ(HLL_NumberFormatKind(0x511E), 30u);
  EXPECT_EQ(HLL_NumberFormatSize(0x511E), 5);
  EXPECT_EQ(HLL_NumberFormatSize(0xC104), 12);
  EXPECT_EQ(HLL_NumberFormatSize(0xA10D), 10);
  SoftFloat x;
  ASSERT_TRUE(HLL_ConvertNumber(0x610E, 0x600000001FFFull, &x));
  EXPECT_NEAR(static_cast<double>(ToHost(x)), 0.75, 1e-7);
  std::uint64_t bits = 0;
  ASSERT_TRUE(HLL_EncodeNumberFormat(0x4118, &bits, Parse("4.0")));
  EXPECT_EQ(bits, 0x40000003u);
  // The extended formats do not fit a 64-bit pattern.
  EXPECT_FALSE(HLL_ConvertNumber(0xC104, 0, &x));
  EXPECT_FALSE(HLL_EncodeNumberFormat(13, &bits, Parse("1.0")));
}

// Formats that lack infinity and NaN, the range ends of the exponent
// formats, and the sign-only images of the sign-magnitude fractions.
TEST(NumberFormat, SpecialValuesAndRangeEnds) {
  SoftFloat inf;
  inf.cls = kFloatInf;
  SoftFloat nan;
  nan.cls = kFloatNaN;
  SoftFloat zero;
  zero.cls = kFloatZero;
  struct Row {
    std::uint32_t kind;
    SoftFloat value;
    const char* image;
  };
  const Row rows[] = {
      {4, inf, "7FFF00008000000000000000"},
      {4, Negative(inf), "FFFF00008000000000000000"},
      {4, nan, "7FFF0000C000000000000000"},
      {4, Negative(zero), "800000000000000000000000"},
      {13, Power2(16400), "7FFF8000000000000000"},            // beyond the range: infinity
      {13, Power2(-16520), "00000000000000000000"},           // below the denormals: zero
      {3, Parse("1e30"), "FFFFFF7F"},                           // mffp: largest
      {3, Parse("1e-30"), "00000000"},
      {3, nan, "00000000"},
      {9, Parse("1e39"), "FFFF7FFF"},                           // pdp11: largest, not the sign
      {9, inf, "FFFF7FFF"},
      {9, Negative(zero), "00000000"},
      {9, Parse("0.0"), "00000000"},
      {10, Parse("1e39"), "FFFFFFFFFFFF7FFF"},
      {10, Parse("1e-40"), "0000000000000000"},
      {6, nan, "00000000"},
      {22, Parse("1e40"), "7F7FFFFF"},                          // rtosuh: exponent 127
      {22, Parse("1e-40"), "00000000"},
      {12, Negative(Parse("0.0000000004")), "00000000"},        // vanished magnitude, not -1
      {11, Negative(Parse("0.000001")), "0000"},
      {27, inf, "7FFFFFFFFFFFFFFF"},
      {29, Parse("1e20"), "7FFFFFFF"},
      {18, inf, "0000"},
      {14, Power2(-9966), "000000000000"},
      {20, Parse("1e40"), "7FFFFF0000FF"},
      {21, Negative(inf), "800100FF"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("kind " + std::to_string(r.kind));
    EXPECT_EQ(Hex(Encode(r.kind, r.value)), r.image);
  }
  // pdp11 exponent fields of 0 and 1: zero, and a number below 2^-127.
  EXPECT_EQ(Decode(9, ImageOf(9, 0x00000000)).cls, kFloatZero);
  EXPECT_EQ(Decode(9, ImageOf(9, 0x00008000)).cls, kFloatZero);  // the sign alone
  EXPECT_EQ(ToHost(Decode(9, ImageOf(9, 0x00000080))), 0x1p-128L);
  EXPECT_EQ(ToHost(Decode(9, ImageOf(9, 0x000000C0))), 0x1p-128L * 1.5L);
  EXPECT_EQ(ToHost(Decode(9, ImageOf(9, 0x00008080))), -0x1p-128L);
  EXPECT_EQ(Hex(Encode(9, Power2(-128))), "00000080");
  // x87 denormals have the scale of exponent 1.
  Image denormal(12, 0);
  denormal[0] = 1;
  EXPECT_EQ(ToHost(Decode(4, denormal)), 0x1p-16445L);
  // A signalling NaN of the extended formats.
  Image snan(12, 0);
  snan[7] = 0xA0;
  snan[10] = 0xFF;
  snan[11] = 0x7F;
  EXPECT_EQ(Decode(4, snan).cls, kFloatSNaN);
  // m56 exponents beyond the software float's range saturate.
  EXPECT_EQ(Decode(14, ImageOf(14, 0x400000000000 | 0xFFFF)).cls, kFloatInf);
}

}  // namespace
