/*
 * Checks the software floating-point routines against fixed texts, bit patterns, the host's long
 * double and a fixture of precomputed decimals. Tests build operands with F from text or with Int
 * from an integer, run them through MATH_ calls and compare either the class and sign fields or
 * the text from Fmt and Value. MATH_FloatSub and MATH_FloatDiv take the right-hand operand first:
 * Sub(a, b) is b - a and Div(a, b) is b / a. A finite nonzero value carries its decimal precision
 * in cls, and the same field marks zero, infinity and NaN.
 */
#include <cmath>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "core/host/softfloat.h"

namespace {

SoftFloat F(const char* text) {
  SoftFloat v;
  // A null return means success. The check is an EXPECT because the fatal ASSERT macros need a
  // function returning void, so after a failed parse the test goes on with whatever v holds.
  EXPECT_EQ(MATH_ParseFloat(text, &v), nullptr) << text;
  return v;
}

std::string Fmt(SoftFloat x, int digits, int mode) {
  // The 8 spare bytes keep buffer[n] readable even when the text fills all kFloatTextMax
  // characters.
  char buffer[kFloatTextMax + 8];
  std::memset(buffer, '#', sizeof buffer);
  const int n = MATH_FormatFloat(buffer, x, digits, mode);
  EXPECT_LE(n, kFloatTextMax);
  EXPECT_EQ(buffer[n], '#');  // no terminator, nothing beyond the text
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Takes no digit count: the number of digits follows the precision in x.cls, so a result of class
// 10 prints ten digits.
std::string Value(SoftFloat x) {
  char buffer[kFloatTextMax];
  return std::string(buffer, static_cast<std::size_t>(MATH_FormatFloatValue(buffer, x)));
}

// In the third word the low half is the exponent, the top byte is the class, and the sign lies
// between them.
std::uint32_t ThirdWord(const SoftFloat& x) {
  std::uint32_t words[3];
  std::memcpy(words, &x, sizeof words);
  return words[2];
}

// The result has class kFloatPrecInt32, 10 digits, and lowers the precision of a parsed 15-digit
// value it is combined with.
SoftFloat Int(std::int32_t v) { return MATH_IntToFloat(v); }

// Mode 0 chooses plain or exponent form by magnitude, -1 asks for exponent form, and a positive
// mode is a fixed count of decimals, right-aligned in digits + 2 columns.
struct FormatCase {
  const char* input;
  int digits;
  int mode;
  const char* expected;
};

class SoftFloatFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SoftFloatFormat, PrintsTheSpecifiedText) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(Fmt(F(c.input), c.digits, c.mode), c.expected);
}

// Exponents are multiples of three, so 1e7 prints as 10.0e+6. Fixed mode cuts surplus decimals,
// 2.999 giving 2.9, while a digit count rounds, 9.9999999 at 3 digits giving 10.0. 1234 with two
// decimals needs six digits, more than the five allowed, and falls back to exponent form.
INSTANTIATE_TEST_SUITE_P(
    Forms, SoftFloatFormat,
    ::testing::Values(FormatCase{"1500", 15, 0, "1500.0"}, FormatCase{"1500", 15, -1, "1.5e+3"},
                      FormatCase{"0.00012", 15, 0, "120.0e-6"}, FormatCase{"0.5", 15, -1, "500.0e-3"},
                      FormatCase{"3.14159", 5, 2, "   3.14"}, FormatCase{"0.05", 5, 3, "  0.050"},
                      FormatCase{"1e7", 15, 0, "10.0e+6"}, FormatCase{"0.0001", 15, 0, "100.0e-6"},
                      FormatCase{"9.9999999", 3, 0, "10.0"}, FormatCase{"12345", 2, 0, "12000."},
                      FormatCase{"12", 20, 0, "12.00000000000000001"}, FormatCase{"-0.5", 15, -1, "-500.0e-3"},
                      FormatCase{"2.999", 5, 1, "    2.9"}, FormatCase{"-0.05", 5, 3, " -0.050"},
                      FormatCase{"1234", 5, 2, "1.234e+3"}, FormatCase{"0.001", 15, 0, "0.001"},
                      FormatCase{"123456.5", 15, 0, "123456.5"}, FormatCase{"1", 15, -1, "1.0"},
                      FormatCase{"1e400", 15, -1, "10.0e+399"}, FormatCase{"1e-400", 15, 0, "100.0e-402"},
                      FormatCase{"7", 0, 0, "7."}));

TEST(SoftFloat, SpecialTexts) {
  const SoftFloat zero = F("0");
  EXPECT_EQ(Fmt(zero, 15, 0), "0.0");
  // The parser drops the sign of "-0", so a negative zero has to come from a product.
  EXPECT_EQ(Fmt(MATH_FloatMul(zero, Int(-1)), 15, 0), "-0.0");
  EXPECT_EQ(Fmt(zero, 5, 2), "   0.00");
  SoftFloat nan;
  nan.cls = kFloatNaN;
  EXPECT_EQ(Fmt(nan, 15, 0), "NAN");
  nan.cls = kFloatSNaN;
  EXPECT_EQ(Fmt(nan, 15, 0), "SNAN");
  // Class -7 is none of the special classes, and the formatter must answer with a marker text
  // rather than use it as a digit count.
  nan.cls = -7;
  EXPECT_EQ(Fmt(nan, 15, 0), "???");
  const SoftFloat inf = MATH_FloatDiv(zero, Int(1));
  EXPECT_EQ(Fmt(inf, 15, 0), "INF");
  EXPECT_EQ(Fmt(MATH_FloatNegate(inf), 15, 0), "-INF");
  EXPECT_EQ(Fmt(MATH_FloatDiv(Int(3), Int(2)), 15, -1), "666.666666666667e-3");
}

TEST(SoftFloat, RecordLayout) {
  const SoftFloat one = MATH_UInt64ToFloat(1);
  // 0x14 is class 20 and 0xFFC1 is exponent -63: with only the top mantissa bit set, 2^63 * 2^-63
  // is 1.
  EXPECT_EQ(ThirdWord(one), 0x1400FFC1u);
  EXPECT_EQ(one.Mantissa(), 1ull << 63);
  EXPECT_EQ(ThirdWord(MATH_FloatLdexp(-1, one)), 0x1400FFC0u);
  EXPECT_EQ(ThirdWord(MATH_FloatDiv(F("0"), one)), 0xFE003FFFu);
  SoftFloat nan = MATH_FloatSub(MATH_FloatDiv(F("0"), one), MATH_FloatDiv(F("0"), one));
  // The sign byte is part of the compared word, so it is cleared to keep the check independent of
  // the sign this NaN got.
  nan.sign = 0;
  EXPECT_EQ(ThirdWord(nan), 0xFD000000u);
  EXPECT_EQ(MATH_IntToFloat(5).cls, kFloatPrecInt32);
  EXPECT_EQ(MATH_Int64ToFloat(5).cls, kFloatPrecInt64);
  EXPECT_EQ(F("5").cls, kFloatPrecText);
}

TEST(SoftFloat, Arithmetic) {
  EXPECT_TRUE(MATH_FloatEqual(MATH_FloatSub(Int(1), Int(3)), Int(2)));
  EXPECT_TRUE(MATH_FloatEqual(MATH_FloatDiv(Int(4), Int(2)), F("0.5")));
  // 1e20 lies between 2^66 and 2^67, where the last of 64 mantissa bits is worth 8, so adding 1
  // leaves no trace.
  EXPECT_TRUE(MATH_FloatEqual(MATH_FloatAdd(F("1e20"), Int(1)), F("1e20")));
  EXPECT_TRUE(MATH_FloatEqual(MATH_FloatAdd(Int(-5), Int(5)), F("0")));
  // A sum that cancels must be positive zero. Equality tells the two zeros apart, so a negative
  // one would fail the line above too.
  EXPECT_FALSE(MATH_FloatIsNegative(MATH_FloatAdd(Int(-5), Int(5))));
  EXPECT_EQ(Fmt(MATH_FloatAdd(F("0.1"), F("0.2")), 15, 0), "0.3");
  EXPECT_EQ(Fmt(MATH_FloatMul(F("-1.5"), F("4")), 15, 0), "-6.0");
  EXPECT_EQ(Fmt(MATH_FloatSub(F("2.5"), F("1")), 15, 0), "-1.5");
  // The lower precision of the operands survives: 10 digits.
  const SoftFloat third = MATH_FloatDiv(Int(3), F("1"));
  EXPECT_EQ(third.cls, 10);
  EXPECT_EQ(Value(third), "0.3333333333");

  const SoftFloat zero = F("0"), one = Int(1);
  const SoftFloat inf = MATH_FloatDiv(zero, one);
  EXPECT_TRUE(MATH_FloatIsInf(inf));
  EXPECT_FALSE(MATH_FloatIsNegative(inf));
  // Zero over zero counts as infinity here, not as NaN as in IEEE 754.
  EXPECT_EQ(MATH_FloatDiv(zero, zero).cls, kFloatInf);
  EXPECT_EQ(MATH_FloatSub(inf, inf).cls, kFloatNaN);
  EXPECT_EQ(MATH_FloatAdd(inf, MATH_FloatNegate(inf)).cls, kFloatNaN);
  EXPECT_EQ(MATH_FloatMul(inf, zero).cls, kFloatNaN);
  EXPECT_EQ(MATH_FloatDiv(inf, inf).cls, kFloatNaN);
  EXPECT_EQ(MATH_FloatDiv(inf, one).cls, kFloatZero);
  EXPECT_EQ(MATH_FloatAdd(zero, MATH_FloatNegate(inf)).sign, 1);
  EXPECT_TRUE(MATH_FloatEqual(MATH_FloatAdd(zero, F("2.5")), F("2.5")));
}

TEST(SoftFloat, ExponentOverflowSaturates) {
  // The exponent field has 16 bits. 2^32000 is stored with exponent 31937, so its square goes past
  // 32767 and has to become infinity instead of wrapping round to a small number.
  const SoftFloat big = MATH_FloatLdexp(32000, Int(1));
  EXPECT_EQ(MATH_FloatMul(big, big).cls, kFloatInf);
  EXPECT_EQ(MATH_FloatMul(MATH_FloatNegate(big), big).sign, 1);
  EXPECT_EQ(MATH_FloatLdexp(40000, Int(1)).cls, kFloatInf);
  const SoftFloat tiny = MATH_FloatLdexp(-32000, Int(1));
  EXPECT_EQ(MATH_FloatMul(tiny, tiny).cls, kFloatZero);
  // This is tiny / big, which falls below the exponent range; the swapped operands on the next
  // line overflow instead.
  EXPECT_EQ(MATH_FloatDiv(big, tiny).cls, kFloatZero);
  EXPECT_EQ(MATH_FloatDiv(tiny, big).cls, kFloatInf);
  // 2^32830 has the stored exponent 32830 - 63 = 32767, the largest there is, and the carry of the
  // sum would need 32768.
  EXPECT_EQ(MATH_FloatAdd(MATH_FloatLdexp(32830, Int(1)), MATH_FloatLdexp(32830, Int(1))).cls, kFloatInf);
}

TEST(SoftFloat, Comparisons) {
  EXPECT_TRUE(MATH_FloatLess(Int(-1), Int(1)));
  EXPECT_FALSE(MATH_FloatLess(Int(1), Int(1)));
  EXPECT_TRUE(MATH_FloatLess(Int(-2), Int(-1)));
  EXPECT_FALSE(MATH_FloatLess(Int(-1), Int(-2)));
  EXPECT_TRUE(MATH_FloatLess(F("0"), F("1e-300")));
  EXPECT_TRUE(MATH_FloatLess(F("1e-300"), F("1e300")));
  EXPECT_FALSE(MATH_FloatEqual(F("0"), MATH_FloatMul(F("0"), Int(-1))));  // signs differ
  SoftFloat unnormalized = Int(3);
  // Mantissa 3 with exponent 0 is the same number as 3 shifted left by 62 with exponent -62, so
  // equality must compare values and not raw fields.
  unnormalized.SetMantissa(3);
  unnormalized.exponent = 0;
  EXPECT_TRUE(MATH_FloatEqual(unnormalized, Int(3)));
}

TEST(SoftFloat, Parsing) {
  SoftFloat v;
  const char* end = nullptr;
  EXPECT_EQ(MATH_ParseFloat("1.5E3", &v, &end), nullptr);
  EXPECT_TRUE(MATH_FloatEqual(v, Int(1500)));
  EXPECT_EQ(v.cls, 15);
  struct Failure {
    const char* text;
    std::size_t at;
  };
  // On failure the returned pointer marks the character that could not be taken. 401 passes the
  // exponent limit of 400 at its last digit. In 18446744073709551615 the final digit is refused
  // because the value before it, 1844674407370955161, is already a tenth of the 64-bit range.
  for (const Failure& f : {Failure{"1.2.3", 3}, Failure{"1E401", 4}, Failure{"123456789012345678901", 20},
                           Failure{"18446744073709551615", 19}, Failure{"-1e-4000", 7}}) {
    EXPECT_EQ(MATH_ParseFloat(f.text, &v), f.text + f.at) << f.text;
  }
  const char* text = "12abc";
  // A letter ends the number without an error, unlike the second point above, and end tells where.
  EXPECT_EQ(MATH_ParseFloat(text, &v, &end), nullptr);
  EXPECT_EQ(end, text + 2);
  EXPECT_TRUE(MATH_FloatEqual(v, Int(12)));
  for (const char* zero : {".", "+", "-0", ""}) {
    EXPECT_EQ(MATH_ParseFloat(zero, &v), nullptr);
    EXPECT_EQ(v.cls, kFloatZero);
    EXPECT_EQ(v.sign, 0);
  }
  EXPECT_EQ(MATH_ParseFloat("1844674407370955160", &v), nullptr);
  EXPECT_EQ(Fmt(v, 15, 0), "1.84467440737096e+18");
}

TEST(SoftFloat, IntegerConversions) {
  // Values out of range saturate, and fractions are cut toward zero.
  EXPECT_EQ(MATH_FloatToI32(F("3e9")), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(MATH_FloatToI32(F("-3e9")), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(MATH_FloatToI32(F("-2.7")), -2);
  EXPECT_EQ(MATH_FloatToI32(F("0.9")), 0);
  // Halves round away from zero on both sides.
  EXPECT_EQ(MATH_FloatRoundToInt64(F("-2.5")), -3);
  EXPECT_EQ(MATH_FloatRoundToInt64(F("2.5")), 3);
  EXPECT_EQ(MATH_FloatRoundToInt64(F("2.4")), 2);
  SoftFloat nan;
  nan.cls = kFloatNaN;
  // NaN gives the minimum in 32 bits but 0 in 64 bits, so callers cannot test for one common
  // value.
  EXPECT_EQ(MATH_FloatToI32(nan), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(MATH_FloatToI64(nan), 0);
  EXPECT_EQ(MATH_FloatToI64(F("9.3e18")), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(MATH_FloatToI64(MATH_Int64ToFloat(std::numeric_limits<std::int64_t>::min())),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(MATH_FloatToI64(F("-123456789012")), -123456789012ll);
  EXPECT_EQ(MATH_FloatToUInt64(F("-1")), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(MATH_FloatToUInt64(F("2e19")), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(MATH_FloatToUInt64(MATH_UInt64ToFloat(0xFFFFFFFFFFFFFFFFull)), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(MATH_FloatToUInt64(F("0.99")), 0u);
  // 2^31 is positive here and saturates at the maximum; its bits read as a signed number would
  // give the minimum.
  EXPECT_EQ(MATH_FloatToI32(MATH_UIntToFloat(0x80000000u)), std::numeric_limits<std::int32_t>::max());
}

TEST(SoftFloat, Functions) {
  const SoftFloat halfPi = MATH_FloatDiv(Int(2), F("3.14159265358979"));
  EXPECT_EQ(Fmt(MATH_FloatSin(MATH_FloatNegate(halfPi)), 15, 0), "-1.0");
  // The inner subtraction is 7 - 6.28318530717959, one full turn less, so both sines have to
  // agree.
  EXPECT_EQ(Fmt(MATH_FloatSin(Int(7)), 14, 0), Fmt(MATH_FloatSin(MATH_FloatSub(F("6.28318530717959"), Int(7))), 14, 0));
  EXPECT_EQ(Fmt(MATH_FloatSin(Int(7)), 14, 0), "0.65698659871879");
  EXPECT_EQ(Fmt(MATH_FloatCos(F("0")), 15, 0), "1.0");
  EXPECT_EQ(Fmt(MATH_FloatSin(F("0.5")), 10, 0), "0.4794255386");
  EXPECT_EQ(Fmt(MATH_FloatSin(F("1e6")), 6, 0), "-0.349994");
  EXPECT_EQ(MATH_FloatSin(F("1e30")).cls, kFloatNaN);  // no fraction of a turn is left
  EXPECT_EQ(Fmt(MATH_FloatSqrt(Int(2)), 12, 0), "1.41421356237");
  EXPECT_EQ(Fmt(MATH_FloatSqrt(F("1e-300")), 15, 0), "1.0e-150");
  EXPECT_EQ(Fmt(MATH_FloatSqrt(F("16")), 15, 0), "4.0");
  EXPECT_EQ(MATH_FloatSqrt(Int(-4)).cls, kFloatNaN);
  // Perfect squares are exact, so comparisons with the root hold.
  for (int n : {1, 4, 16, 81, 1 << 20, 1000000}) {
    // lround comes before the cast because a host root slightly below the integer would otherwise
    // be cut to the next lower one.
    const int root = static_cast<int>(std::lround(std::sqrt(n)));
    EXPECT_TRUE(MATH_FloatEqual(MATH_FloatSqrt(Int(n)), Int(root))) << n;
  }
  EXPECT_TRUE(MATH_FloatEqual(MATH_FloatSqrt(F("0.25")), F("0.5")));
  EXPECT_EQ(Fmt(MATH_FloatLn(Int(10)), 10, 0), "2.302585093");
  EXPECT_EQ(Fmt(MATH_FloatLn(Int(1)), 10, 0), "0.0");
  // A negative argument gives class zero here, whereas the square root gives NaN; the logarithm of
  // zero is minus infinity.
  EXPECT_EQ(MATH_FloatLn(Int(-1)).cls, kFloatZero);
  EXPECT_EQ(MATH_FloatLn(F("0")).cls, kFloatInf);
  EXPECT_EQ(MATH_FloatLn(F("0")).sign, 1);
  EXPECT_EQ(Value(MATH_FloatLog10(F("1000"))), "3.0");
  EXPECT_EQ(Fmt(MATH_FloatExp(F("1")), 12, 0), "2.71828182846");
  EXPECT_EQ(Fmt(MATH_FloatExp(F("-1")), 12, 0), "0.367879441171");
  EXPECT_TRUE(MATH_FloatEqual(MATH_FloatExp(F("0")), Int(1)));
  EXPECT_EQ(MATH_FloatExp(F("513")).cls, kFloatInf);
  EXPECT_EQ(MATH_FloatExp(F("-1e300")).cls, kFloatZero);
  EXPECT_EQ(Fmt(MATH_FloatExp10(F("3")), 10, 0), "1000.0");
}

// The cosine printed at the precision its result carries (as PRINT does):
// exact values print exactly, cos(-x) equals cos x, and the other values agree
// with the host's long double cosine of the same argument value in every
// printed digit (within one unit of the last, for the rounding of the two).
TEST(SoftFloat, CosineAtThePrecisionOfItsResult) {
  struct Exact {
    SoftFloat x;
    const char* printed;
  };
  // Tiny arguments count as exact because cos x is about 1 - x*x/2: for 1e-12 the difference is
  // 5e-25, far below the 15 printed digits.
  const Exact exact[] = {
      {F("0"), "1.0"},
      {F("-0.0"), "1.0"},
      {Int(0), "1.0"},
      {MATH_Int64ToFloat(0), "1.0"},
      {F("1e-12"), "1.0"},
      {F("-1e-12"), "1.0"},
      {F("3.141592653589793238"), "-1.0"},
      {F("-3.141592653589793238"), "-1.0"},
      {F("1.570796326794896619"), "0.0"},
      {F("6.283185307179586477"), "1.0"},
  };
  for (const Exact& c : exact) EXPECT_EQ(Value(MATH_FloatCos(c.x)), c.printed) << Value(c.x);
  // cos 0 is the value 1 itself, as exp 0 is.
  EXPECT_TRUE(MATH_FloatEqual(MATH_FloatCos(F("0")), Int(1)));
  EXPECT_EQ(Value(MATH_FloatExp(F("0"))), "1.0");

  for (const char* text : {"1e-5", "0.001", "0.3", "0.5", "0.7853981633974483", "1", "1.5", "1.57", "2", "2.5",
                           "3", "3.14", "4", "5", "6", "7", "10", "100"}) {
    const SoftFloat x = F(text);
    const std::string printed = Value(MATH_FloatCos(x));
    EXPECT_EQ(Value(MATH_FloatCos(MATH_FloatNegate(x))), printed) << text;
    // The parsed value itself (64-bit mantissa), so that the rounding of the
    // parse, which cancellation near pi/2 magnifies, is not counted.
    const long double value = std::ldexp(static_cast<long double>(x.Mantissa()), x.exponent);
    // value is a magnitude, since the sign is a separate field, and gets its sign back here.
    const long double host = std::cos(x.sign ? -value : value);
    const long double ours = std::strtold(printed.c_str(), nullptr);
    // One unit of the 15th significant digit: for cos 1 = 0.5403 the logarithm floors to -1, and
    // -1 - 14 gives 1e-15. The host value must not be 0, which has no finite logarithm.
    const long double unit = std::pow(10.0L, std::floor(std::log10(std::fabs(host))) - (kFloatPrecText - 1));
    EXPECT_LE(std::fabs(ours - host), unit) << text << ": " << printed;
  }
}

// Random decimals of up to 15 significant digits parse and print back at 15
// digits exactly as computed with arbitrary precision (tests/core/fixtures).
TEST(SoftFloat, RoundTripsFifteenDigits) {
  std::ifstream file(KVN_SOURCE_DIR "/tests/core/fixtures/softfloat_roundtrip.txt");
  ASSERT_TRUE(file.is_open());
  std::string line;
  int lines = 0, failures = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string input, free, exponent;
    // A line holds the input and then the expected text in free and in exponent form, separated by
    // blanks.
    fields >> input >> free >> exponent;
    SoftFloat v;
    ASSERT_EQ(MATH_ParseFloat(input.c_str(), &v), nullptr) << input;
    const std::string gotFree = Fmt(v, 15, 0), gotExponent = Fmt(v, 15, -1);
    if (gotFree != free || gotExponent != exponent) {
      // Only the first nine mismatches are reported singly; the count checked at the end covers
      // the rest.
      if (++failures < 10) ADD_FAILURE() << input << ": " << gotFree << " " << gotExponent;
    }
    ++lines;
  }
  // Without this check a shortened fixture would pass unnoticed.
  EXPECT_EQ(lines, 10000);
  EXPECT_EQ(failures, 0);
}

}  // namespace
