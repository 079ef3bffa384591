// Number formats of target values: the floating-point formats that data
// commands and script functions read and write.
//
// Minimal for now: IEEE single and double precision; the other formats of
// the format table come with the variable views.
#pragma once

#include <cstdint>

#include "core/softfloat.h"

// A format code is a DataFormatWord: the byte width in bits 12-15, bit 8
// set for floating-point formats, the format number in the low byte.
inline constexpr std::uint32_t kNumFloatFlag = 0x100;
inline constexpr bool HLL_IsFloatFormat(std::uint32_t format) { return (format & kNumFloatFlag) != 0; }
inline constexpr int HLL_FormatWidth(std::uint32_t format) { return static_cast<int>((format >> 12) & 0xF); }

// Encodes the value in the format as a bit pattern of the format's width
// (the most significant byte of the pattern is the format's first byte in
// big-endian order).  False when this build has no encoder for the format.
bool HLL_EncodeNumberFormat(std::uint32_t format, std::uint64_t* bits, const SoftFloat& value);
// Converts a bit pattern of the format into a software float.  False when
// this build has no decoder for the format.
bool HLL_ConvertNumber(std::uint32_t format, std::uint64_t bits, SoftFloat* value);
