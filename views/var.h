// Variable views: the number conversions that the register commands use.
//
// Minimal for now: the conversions between software floats and the IEEE
// single and double formats; the Var command group, its windows and the
// frame unwinding come with the variable views.
#pragma once

#include <cstdint>

#include "core/softfloat.h"

// Float kinds of HLL_ConvertNumber.
inline constexpr int kVarFloatSingle = 0;
inline constexpr int kVarFloatDouble = 1;

// The single-precision bit pattern of a value (round to nearest even; the
// sign bit 0x80000000 for negative zero).
std::uint32_t VAR_FloatToRegisterBits(const SoftFloat& value);
// The value of the bits read as a float of the kind.
SoftFloat HLL_ConvertNumber(int floatKind, std::uint64_t bits);
// Unwinds n caller frames into the current register set.  Minimal for now:
// without frame information no frame is found ("#emu_noframe").
void VAR_UnwindFramesInSet(int n);
