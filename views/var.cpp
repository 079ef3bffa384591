// Number conversions of the variable views (minimal for now: see views/var.h).
#include "views/var.h"

#include "core/message.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "hll/hllnum.h"

std::uint32_t VAR_FloatToRegisterBits(const SoftFloat& value) {
  std::uint32_t bits = 0;
  HLL_FloatToIeeeSingle(&bits, value);
  return bits;
}
// One level is known without frame information: the caller resumes at the
// return address (right in a function's first instructions and in leaf
// functions).  Deeper levels need the frame descriptions of the symbol
// database: "#emu_noframe".
void VAR_UnwindFramesInSet(int n) {
  std::uint32_t returnAddress = 0;
  if (n < 1 || !VAR_UnwindToLevel(n, nullptr, &returnAddress) || returnAddress == 0) WIN_Error("#emu_noframe");
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  regs[kRegWordPc] = returnAddress;
  EMU_InitCoreSpaces(regs);
}

int VAR_UnwindFrame(std::uint32_t* returnAddress, std::uint32_t* frameIdentity) {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  if (!EMU_ContextValid(regs)) return 0;
  if (returnAddress) *returnAddress = regs[31];
  if (frameIdentity) *frameIdentity = regs[27];
  return 1;
}

int VAR_UnwindToLevel(int levels, const std::uint32_t*, std::uint32_t* returnAddress) {
  if (levels > 1) return 0;
  return VAR_UnwindFrame(returnAddress, nullptr);
}

