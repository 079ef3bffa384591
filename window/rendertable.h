// The built-in render words of the display attributes.
//
// Each of the 512 display attributes names a 32-bit render word: style
// flags in bits 0-7, the font slot in bits 8-12, the background band bits
// 13-15, the foreground palette index in bits 16-22 and the background
// palette index in bits 24-30.  Both display back ends start from the same
// words; the display configuration may replace entries.
#pragma once

#include <cstdint>

inline constexpr int kScrRenderWords = 512;

// The built-in render word of an attribute (taken modulo 512).
std::uint32_t SCR_DefaultRenderWord(int attribute);
