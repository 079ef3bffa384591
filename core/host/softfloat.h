// Software floating point.
//
// Values that the system shows or stores (times, frequencies, scale factors,
// the floating-point values of expressions and scripts) are SoftFloat values,
// never host floating point: a 64-bit mantissa, a 16-bit binary exponent, a
// sign and a class byte.  For a finite value the class counts the significant
// decimal digits that the value carries; arithmetic keeps the lower precision
// of its operands and the formatter prints no more digits than that.
//
// All operations take and return values by copy and never raise an error:
// invalid operations give NaN, infinities or saturated integers.  Exponents
// that leave the 16-bit range saturate to infinity (overflow) or zero
// (underflow) instead of wrapping.
//
// Operand order matters: subtraction and division take the right-hand operand
// first (MATH_FloatSub(x, y) is y - x, MATH_FloatDiv(x, y) is y / x).
#pragma once

#include <cstdint>

// Classes of the class byte; 0 and above: a finite value with that many
// significant decimal digits.
inline constexpr std::int8_t kFloatZero = -1;
inline constexpr std::int8_t kFloatInf = -2;
inline constexpr std::int8_t kFloatNaN = -3;
inline constexpr std::int8_t kFloatSNaN = -4;

// Precision of converted values.
inline constexpr std::int8_t kFloatPrecInt32 = 10;
inline constexpr std::int8_t kFloatPrecInt64 = 20;  // also built-in constants
inline constexpr std::int8_t kFloatPrecText = 15;

// Three 32-bit words: mantissa low, mantissa high, then exponent (bits 0-15),
// sign (16-23) and class (24-31).  The value is mantissa x 2^exponent; a
// normalized finite value has mantissa bit 63 set.
struct SoftFloat {
  std::uint32_t mantLow = 0;
  std::uint32_t mantHigh = 0;
  std::int16_t exponent = 0;
  std::uint8_t sign = 0;  // 0 positive, any other value negative
  std::int8_t cls = kFloatZero;

  std::uint64_t Mantissa() const {
    return static_cast<std::uint64_t>(mantLow) | (static_cast<std::uint64_t>(mantHigh) << 32);
  }
  void SetMantissa(std::uint64_t m) {
    mantLow = static_cast<std::uint32_t>(m);
    mantHigh = static_cast<std::uint32_t>(m >> 32);
  }
};
static_assert(sizeof(SoftFloat) == 12, "SoftFloat is three 32-bit words");

// Longest text MATH_FormatFloat writes (no terminator is written).
inline constexpr int kFloatTextMax = 32;

void MATH_FloatNormalize(SoftFloat& x);

SoftFloat MATH_FloatAdd(SoftFloat x, SoftFloat y);  // x + y
SoftFloat MATH_FloatSub(SoftFloat x, SoftFloat y);  // y - x
SoftFloat MATH_FloatMul(SoftFloat x, SoftFloat y);  // x * y
SoftFloat MATH_FloatDiv(SoftFloat x, SoftFloat y);  // y / x
SoftFloat MATH_FloatLdexp(int n, SoftFloat x);      // x * 2^n
SoftFloat MATH_FloatNegate(SoftFloat x);
SoftFloat MATH_FloatAbs(SoftFloat x);

int MATH_FloatEqual(SoftFloat x, SoftFloat y);
int MATH_FloatLess(SoftFloat x, SoftFloat y);  // 1 when x < y
int MATH_FloatIsNegative(SoftFloat x);
int MATH_FloatIsZero(SoftFloat x);
int MATH_FloatIsInf(SoftFloat x);

SoftFloat MATH_UIntToFloat(std::uint32_t value);
SoftFloat MATH_IntToFloat(std::int32_t value);
SoftFloat MATH_UInt64ToFloat(std::uint64_t value);
SoftFloat MATH_Int64ToFloat(std::int64_t value);
std::int32_t MATH_FloatToI32(SoftFloat x);
std::int64_t MATH_FloatToI64(SoftFloat x);
std::int64_t MATH_FloatRoundToInt64(SoftFloat x);
std::uint64_t MATH_FloatToUInt64(SoftFloat x);

SoftFloat MATH_FloatSqrt(SoftFloat x);
SoftFloat MATH_FloatLn(SoftFloat x);
SoftFloat MATH_FloatLog10(SoftFloat x);
SoftFloat MATH_FloatExp(SoftFloat x);
SoftFloat MATH_FloatExp10(SoftFloat x);
SoftFloat MATH_FloatSin(SoftFloat x);
SoftFloat MATH_FloatCos(SoftFloat x);

// Null on success (end, when given, points after the number); otherwise the
// position of the character at which parsing failed.
const char* MATH_ParseFloat(const char* text, SoftFloat* value, const char** end = nullptr);

// Writes the text (at most kFloatTextMax characters, no terminator) and
// returns its length.  Fraction mode -1: exponent form with exponents that
// are multiples of 3; 0: free form; 1 and more: fixed form of digits + 2
// characters with that many fraction digits.
int MATH_FormatFloat(char* buffer, SoftFloat x, int digits, int fractionMode);
int MATH_FormatFloatValue(char* buffer, SoftFloat x);
