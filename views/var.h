// Variable views: the number conversions that the register commands use.
//
// Minimal for now: the Var command group, its windows and the frame
// unwinding come with the variable views.
#pragma once

#include <cstdint>

#include "core/softfloat.h"

// The number formats of register values shown as floats (IEEE single and
// double precision, as HLL_ConvertNumber takes them).
inline constexpr std::uint32_t kVarFormatSingle = 0x4101;
inline constexpr std::uint32_t kVarFormatDouble = 0x8102;

// The IEEE single-precision bit pattern of a value (HLL_FloatToIeeeSingle:
// rounded half away from zero, NaN and overflow the largest finite value,
// underflow the smallest normal one; 0x80000000 for negative zero).
std::uint32_t VAR_FloatToRegisterBits(const SoftFloat& value);
// Unwinds n caller frames into the current register set.  Minimal for now:
// without frame information only the first caller is found (the PC becomes
// the return address); deeper levels give "#emu_noframe".
void VAR_UnwindFramesInSet(int n);
// One frame up from the current registers: the return address and an
// identity of the current frame; 0 when no frame is found.  Minimal for now:
// without frame information the return address is the ra register and the
// frame identity the stack pointer (right in a function's first instructions
// and in leaf functions).
int VAR_UnwindFrame(std::uint32_t* returnAddress, std::uint32_t* frameIdentity);
// The return address levels frames up (levels 0: of the function that holds
// *address); 0 when it cannot be found.  Minimal for now: one level only.
int VAR_UnwindToLevel(int levels, const std::uint32_t* address, std::uint32_t* returnAddress);
