// Script functions of floating-point values (FSQRT, FLOG, FLOG10, FEXP,
// FEXP10, FSIN, FCOS) and RANDOM().
//
// RANDOM() is the 48-bit linear congruential generator of the drand48 family
// (multiplier 0x5DEECE66D, addend 0xB, modulus 2^48).  Its state is kept
// shifted left by 16 bits in a 64-bit word, so one step is a 64-bit multiply
// and add; the upper 32 bits of the state are then what jrand48 returns.
#include "core/host/state.h"
#include "core/zevfuncint.h"
#include "core/host/os.h"

namespace {

constexpr std::uint64_t kMultiplier = 0x5DEECE66D;
constexpr std::uint64_t kAddend = 0xB0000;  // 0xB shifted left by 16

struct ZevRandomState {
  std::uint64_t state = 0;  // 0: not seeded yet
};
ZevRandomState g_zevRandom;

void ZevRandomReset() { g_zevRandom = ZevRandomState{}; }
KvnResetRegistration g_zevRandomReset(ZevRandomReset);

std::uint32_t Step() {
  g_zevRandom.state = g_zevRandom.state * kMultiplier + kAddend;
  return static_cast<std::uint32_t>(g_zevRandom.state >> 32);
}

}  // namespace

std::uint64_t MATH_Random() {
  if (g_zevRandom.state == 0) g_zevRandom.state = std::uint64_t{OS_GetTimeMs()} << 32;
  const std::uint64_t high = Step();
  const std::uint64_t low = Step();
  return high << 32 | low;
}

void ZEV_FnRandom(void* result, const void* const*) { ZevResult64(result, MATH_Random()); }

void ZEV_FnSqrt(void* result, const void* const* args) { ZevResultFloat(result, MATH_FloatSqrt(ZevArgFloat(args, 0))); }
void ZEV_FnLn(void* result, const void* const* args) { ZevResultFloat(result, MATH_FloatLn(ZevArgFloat(args, 0))); }
void ZEV_FnLog10(void* result, const void* const* args) {
  ZevResultFloat(result, MATH_FloatLog10(ZevArgFloat(args, 0)));
}
void ZEV_FnExp(void* result, const void* const* args) { ZevResultFloat(result, MATH_FloatExp(ZevArgFloat(args, 0))); }
void ZEV_FnExp10(void* result, const void* const* args) {
  ZevResultFloat(result, MATH_FloatExp10(ZevArgFloat(args, 0)));
}
void ZEV_FnSin(void* result, const void* const* args) { ZevResultFloat(result, MATH_FloatSin(ZevArgFloat(args, 0))); }
void ZEV_FnCos(void* result, const void* const* args) { ZevResultFloat(result, MATH_FloatCos(ZevArgFloat(args, 0))); }
