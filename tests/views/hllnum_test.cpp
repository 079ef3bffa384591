// The IEEE single-precision encoders against the host's float on random bit
// patterns: the number formats' encoder and the register view's conversion
// give the same bits.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "core/host/softfloat.h"
#include "emu/hllnum.h"
#include "views/var.h"

namespace {

template <typename T, typename U>
T BitCast(const U& u) {
  static_assert(sizeof(T) == sizeof(U));
  T t;
  std::memcpy(&t, &u, sizeof t);
  return t;
}

// The host rounds to nearest even; the encoder rounds ties away from zero,
// gives the largest finite value on overflow and the smallest normal value
// on underflow.
TEST(NumberFormat, IeeeSingleEncodesAsTheHostFloat) {
  std::mt19937_64 random(3);
  int ties = 0;
  for (int i = 0; i < 100000; ++i) {
    std::uint64_t bits = random();
    // Exponents around the float range; every fourth pattern a tie.
    const std::uint64_t e = 1023 - 140 + random() % 280;
    bits = (bits & 0x800FFFFFFFFFFFFFull) | (e << 52);
    if (i % 4 == 0) bits = (bits & ~0x1FFFFFFFull) | 0x10000000;
    const double d = BitCast<double>(bits);
    SoftFloat x;
    ASSERT_TRUE(HLL_ConvertNumber(2, bits, &x));
    const float host = static_cast<float>(d);
    auto want = BitCast<std::uint32_t>(host);
    const std::uint32_t sign = want & 0x80000000u;
    if (std::isinf(host)) {
      want = sign | 0x7F7FFFFF;
    } else if (std::fabs(d) < FLT_MIN) {
      want = sign | 0x00800000;
    } else if ((bits & 0x1FFFFFFF) == 0x10000000) {
      ++ties;
      if (std::fabs(static_cast<double>(host)) < std::fabs(d)) ++want;  // away from zero
      if ((want & 0x7F800000) == 0x7F800000) want = sign | 0x7F7FFFFF;
    }
    std::uint32_t got = 0;
    HLL_FloatToIeeeSingle(&got, x);
    ASSERT_EQ(got, want) << "double " << d;
    std::uint64_t viaFormat = 0;
    ASSERT_TRUE(HLL_EncodeNumberFormat(1, &viaFormat, x));
    ASSERT_EQ(viaFormat, want);
    ASSERT_EQ(VAR_FloatToRegisterBits(x), want);
  }
  EXPECT_GT(ties, 20000);
}

}  // namespace
