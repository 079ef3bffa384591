// Variable views: the number conversions that the register commands use and
// the frame services of run control (views/varunwind.h holds the unwinder).
#pragma once

#include <cstdint>

#include "core/host/softfloat.h"

// The number formats of register values shown as floats (IEEE single and
// double precision, as HLL_ConvertNumber takes them).
inline constexpr std::uint32_t kVarFormatSingle = 0x4101;
inline constexpr std::uint32_t kVarFormatDouble = 0x8102;

// The IEEE single-precision bit pattern of a value (HLL_FloatToIeeeSingle:
// rounded half away from zero, NaN and overflow the largest finite value,
// underflow the smallest normal one; 0x80000000 for negative zero).
std::uint32_t VAR_FloatToRegisterBits(const SoftFloat& value);
// Unwinds n caller frames into the current register set (Register.Up):
// "#emu_noframe" when the stack ends before.
void VAR_UnwindFramesInSet(int n);
// One frame up from the current registers: the caller's program counter
// (when returnAddress is given) and the frame's stack pointer as its
// identity; 0 when the registers are not read or the unwind fails.
int VAR_UnwindFrame(std::uint32_t* returnAddress, std::uint32_t* frameIdentity);
// The frame PC of a caller level (levels 0: of the first frame, the current
// one included, that belongs to the function holding *address).  Raises
// "#emu_nofunc" when no function holds *address, "#emu_noframe" when the
// stack ends, more than 200 levels are walked or a frame has no layout, and
// the error of a failed target read; 1 otherwise.
int VAR_UnwindToLevel(int levels, const std::uint32_t* address, std::uint32_t* returnAddress);
