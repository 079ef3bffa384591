/*
 * Does 64-bit division, remainder and fixed-point arithmetic in which a zero divisor gives a
 * defined result instead of a trap. The division and remainder functions take the divisor first,
 * the reverse of operator order.
 */
#include "core/host/math64.h"

#include <limits>

std::uint64_t MATH_UDivMod64(std::uint32_t divisor, std::uint64_t dividend, std::uint32_t* remainder) {
  if (divisor == 0) {
    // Keeps only the dividend's low 32 bits.
    if (remainder) *remainder = static_cast<std::uint32_t>(dividend);
    return std::numeric_limits<std::uint64_t>::max();
  }
  if (remainder) *remainder = static_cast<std::uint32_t>(dividend % divisor);
  return dividend / divisor;
}

// The sign follows the dividend: -7 by 3 gives -1.
std::int64_t MATH_Mod64(std::int64_t divisor, std::int64_t dividend) {
  if (divisor == 0) return dividend;
  if (divisor == -1) return 0;  // also keeps INT64_MIN % -1 defined
  return dividend % divisor;
}

std::uint64_t MATH_UMod64(std::uint64_t divisor, std::uint64_t dividend) {
  if (divisor == 0) return dividend;
  return dividend % divisor;
}

std::uint64_t MATH_MulHigh64(std::uint64_t x, std::uint64_t y) {
  const std::uint64_t xl = x & 0xFFFFFFFFu, xh = x >> 32;
  const std::uint64_t yl = y & 0xFFFFFFFFu, yh = y >> 32;
  return xh * yh + ((xh * yl) >> 32) + ((xl * yh) >> 32);
}

std::uint64_t MATH_FracDiv64(std::uint64_t divisor, std::uint64_t dividend) {
  // Drops the divisor's lowest bit, so 5 divides like 4 and 1 saturates like 0. Dividend 1 by 4
  // gives d = 2 and 2^63 / 2 = 2^62, a quarter of 2^64.
  const std::uint64_t d = divisor >> 1;
  if (d == 0) return std::numeric_limits<std::uint64_t>::max();
  // The bit-by-bit restoring division of 64 steps gives exactly this quotient.
  const unsigned __int128 q = (static_cast<unsigned __int128>(dividend) << 63) / d;
  if (q >> 64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(q);
}

std::int64_t MATH_FixedDiv64(std::int64_t divisor, std::int64_t dividend) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (divisor == 0) return dividend > 0 ? kMax : (dividend < 0 ? kMin : 0);
  // The 128-bit product cannot overflow; 1 by 2 gives 2^31, and excess fraction is cut toward
  // zero.
  const __int128 q = (static_cast<__int128>(dividend) * (static_cast<__int128>(1) << 32)) / divisor;
  if (q > kMax) return kMax;
  if (q < kMin) return kMin;
  return static_cast<std::int64_t>(q);
}

// Low word first whatever the host's byte order, as MATH_Load64 expects.
void MATH_Store64(std::uint32_t* place, std::uint64_t value) {
  place[0] = static_cast<std::uint32_t>(value);
  place[1] = static_cast<std::uint32_t>(value >> 32);
}

std::uint64_t MATH_Load64(const std::uint32_t* place) {
  return static_cast<std::uint64_t>(place[0]) | (static_cast<std::uint64_t>(place[1]) << 32);
}
