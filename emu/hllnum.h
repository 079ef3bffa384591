// Number formats of target values: the real-number formats of target
// programs (IEEE in several byte orders, the DEC formats, Motorola fast
// floating point, signal-processor formats and binary fractions) converted
// to and from the software float.
//
// A number image is the number's bytes least significant byte first: the
// callers reverse the bytes of a big-endian target before decoding and
// after encoding.
#pragma once

#include <cstdint>

#include "core/host/softfloat.h"

// A format is either a number format kind of the symbol database (1 IEEE
// single ... 37 unsigned 64-bit fraction) or a DataFormatWord: the byte
// width in bits 12-15, bit 8 set for floating-point formats, the kind in the
// low byte.  Kind 0 and unknown kinds are IEEE single precision.
inline constexpr std::uint32_t kNumFloatFlag = 0x100;
inline constexpr bool HLL_IsFloatFormat(std::uint32_t format) { return (format & kNumFloatFlag) != 0; }
inline constexpr int HLL_FormatWidth(std::uint32_t format) { return static_cast<int>((format >> 12) & 0xF); }

inline constexpr std::uint32_t kNumKindIeee = 1;
inline constexpr std::uint32_t kNumKindLast = 37;
// The largest image of any kind (IEEE extended precision in 12 bytes).
inline constexpr int kNumImageMax = 12;

// The kind (1 to 37) that a format converts by.
std::uint32_t HLL_NumberFormatKind(std::uint32_t format);
// The bytes of a format's image (1 to 12).
int HLL_NumberFormatSize(std::uint32_t format);

// Decodes the image (HLL_NumberFormatSize bytes) into a software float.  The
// class byte of a finite result is the number of decimal digits the format
// carries.
SoftFloat HLL_ConvertNumber(std::uint32_t format, const std::uint8_t* image);
// Encodes the value into the image; writes HLL_NumberFormatSize bytes.
// Formats without infinity and NaN give the largest magnitude for infinity
// (where the format has an exponent or saturates) and zero for NaN.
void HLL_EncodeNumberFormat(std::uint32_t format, std::uint8_t* image, SoftFloat value);
// The IEEE single-precision word of a value (rounded half away from zero;
// NaN and overflow give the largest finite value, underflow the smallest
// normal one).
void HLL_FloatToIeeeSingle(std::uint32_t* out, SoftFloat value);

// The same conversions on the image read as one integer (byte i of the
// image is bits 8i to 8i+7), for formats of at most 8 bytes: false for the
// 10- and 12-byte extended formats.
bool HLL_EncodeNumberFormat(std::uint32_t format, std::uint64_t* bits, const SoftFloat& value);
bool HLL_ConvertNumber(std::uint32_t format, std::uint64_t bits, SoftFloat* value);
