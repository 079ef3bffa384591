// Number conversions of the variable views (minimal for now: see views/var.h).
#include "views/var.h"

#include "core/message.h"
#include "hll/hllnum.h"

std::uint32_t VAR_FloatToRegisterBits(const SoftFloat& value) {
  std::uint64_t bits = 0;
  HLL_EncodeNumberFormat(kVarFormatSingle, &bits, value);
  return static_cast<std::uint32_t>(bits);
}
void VAR_UnwindFramesInSet(int) { WIN_Error("#emu_noframe"); }
