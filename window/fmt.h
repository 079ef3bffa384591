// Number and text formatters: each FMT_ member writes its characters into a
// caller's buffer and returns their count (no terminator unless stated).
#pragma once

#include <cstdint>

int FMT_Dec5Zero(char* buffer, std::uint32_t value);  // 5 digits, leading zeros, higher digits dropped
