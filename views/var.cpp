// Number conversions of the variable views.
#include "views/var.h"

#include "emu/hllnum.h"

std::uint32_t VAR_FloatToRegisterBits(const SoftFloat& value) {
  std::uint32_t bits = 0;
  HLL_FloatToIeeeSingle(&bits, value);
  return bits;
}
