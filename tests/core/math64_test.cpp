/*
 * Pins the results of the 64-bit helpers for ordinary values, for zero divisors and for quotients
 * that do not fit. The division and remainder calls take the divisor first. MATH_FracDiv64 gives a
 * fraction scaled by 2^64 and MATH_FixedDiv64 a signed quotient scaled by 2^32; both saturate
 * instead of wrapping.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/host/math64.h"

namespace {

TEST(Math64, DivisionsAndRemainders) {
  std::uint32_t rem = 0;
  EXPECT_EQ(MATH_UDivMod64(10, (1ull << 40) + 7, &rem), 109951162778ull);
  EXPECT_EQ(rem, 3u);
  EXPECT_EQ(MATH_UDivMod64(7, 100), 14u);  // no out word
  // The remainder takes the sign of the dividend: -7 is 2 * -3 - 1.
  EXPECT_EQ(MATH_Mod64(2, -7), -1);
  EXPECT_EQ(MATH_Mod64(-2, 7), 1);
  EXPECT_EQ(MATH_UMod64(1000, 123456789012345ull), 345u);
}

TEST(Math64, DivisionByZeroAndOverflowAreDefined) {
  std::uint32_t rem = 0;
  EXPECT_EQ(MATH_UDivMod64(0, 0x1234567890ull, &rem), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(rem, 0x34567890u);
  EXPECT_EQ(MATH_Mod64(0, -5), -5);
  // The quotient 2^63 does not fit, so a plain C++ remainder is undefined here.
  EXPECT_EQ(MATH_Mod64(-1, std::numeric_limits<std::int64_t>::min()), 0);
  EXPECT_EQ(MATH_UMod64(0, 9), 9u);
  EXPECT_EQ(MATH_FracDiv64(0, 5), std::numeric_limits<std::uint64_t>::max());
  // Equal operands would give 2^64, one more than the result can hold.
  EXPECT_EQ(MATH_FracDiv64(1ull << 63, 1ull << 63), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(MATH_FixedDiv64(0, 5), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(MATH_FixedDiv64(0, -5), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(MATH_FixedDiv64(0, 0), 0);
}

TEST(Math64, MulHighLeavesOutTheLowProduct) {
  EXPECT_EQ(MATH_MulHigh64(1ull << 63, 2), 1u);
  const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  // The product of the low halves would carry one more into the high word.
  EXPECT_EQ(MATH_MulHigh64(all, all), all - 2);  // exact would be 2^64 - 2
  EXPECT_EQ(MATH_MulHigh64(0x100000000ull, 0x100000000ull), 1u);
}

TEST(Math64, FractionalDivisions) {
  EXPECT_EQ(MATH_FracDiv64(1ull << 63, 1ull << 62), 1ull << 63);  // one half
  EXPECT_EQ(MATH_FracDiv64(1ull << 63, (1ull << 62) + (1ull << 61)), 3ull << 62);
  // One second in time-stamp units divided by 1000: 12800000 with 32 fraction bits.
  EXPECT_EQ(MATH_FixedDiv64(1000, 12800000000ll), 12800000ll << 32);
  // 2^32 / 3 is 1431655765.33, cut to 0x55555555.
  EXPECT_EQ(MATH_FixedDiv64(3, 1), 0x55555555ll);
  EXPECT_EQ(MATH_FixedDiv64(-4, 2), -(1ll << 31));
  EXPECT_EQ(MATH_FixedDiv64(1, std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

TEST(Math64, StoreAndLoadLowWordFirst) {
  std::uint32_t place[2] = {};
  MATH_Store64(place, 0x0123456789ABCDEFull);
  EXPECT_EQ(place[0], 0x89ABCDEFu);
  EXPECT_EQ(place[1], 0x01234567u);
  EXPECT_EQ(MATH_Load64(place), 0x0123456789ABCDEFull);
}

}  // namespace
