// 64-bit integer arithmetic beyond plain addition: division with remainder,
// remainders, the high half of a product and the two fractional divisions
// that the software floating point and the time-base conversions use.
//
// The division operations take the divisor first and the dividend second.
// A divisor of 0 never traps: each operation returns a fixed value (see below).
#pragma once

#include <cstdint>

// Quotient of dividend / divisor; the remainder goes through the out word
// when one is given.  Divisor 0: quotient all ones, remainder the low word of
// the dividend.
std::uint64_t MATH_UDivMod64(std::uint32_t divisor, std::uint64_t dividend,
                             std::uint32_t* remainder = nullptr);

// Remainder of a truncating division; it has the sign of the dividend.
// Divisor 0 gives the dividend.
std::int64_t MATH_Mod64(std::int64_t divisor, std::int64_t dividend);
std::uint64_t MATH_UMod64(std::uint64_t divisor, std::uint64_t dividend);

// Upper 64 bits of x * y built from the three upper partial products: the
// exact upper half or up to 2 less (the low product and its carries are left
// out).  The software floating-point multiply relies on exactly this value.
std::uint64_t MATH_MulHigh64(std::uint64_t x, std::uint64_t y);

// floor(dividend * 2^63 / floor(divisor / 2)): 64 quotient bits.  Meant for
// dividend < 2 * floor(divisor / 2); a quotient that does not fit in 64 bits
// (or a divisor below 2) gives all ones.
std::uint64_t MATH_FracDiv64(std::uint64_t divisor, std::uint64_t dividend);

// dividend * 2^32 / divisor (truncated toward zero): a 64-bit value with 32
// fraction bits.  A result out of range saturates; divisor 0 saturates by the
// sign of the dividend (0 for 0).
std::int64_t MATH_FixedDiv64(std::int64_t divisor, std::int64_t dividend);

// A 64-bit value kept as two 32-bit words, the low word first.
void MATH_Store64(std::uint32_t* place, std::uint64_t value);
std::uint64_t MATH_Load64(const std::uint32_t* place);
