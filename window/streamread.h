// A bounded reader of a screen-request stream for the display back ends:
// bytes, little-endian words and zero-ended texts; a read past the end
// gives 0 (an empty rest of a text) and marks the reader cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct ScrStreamReader {
  std::span<const std::uint8_t> s;
  std::size_t pos;
  bool cut = false;
  std::uint8_t Byte() {
    if (pos >= s.size()) {
      cut = true;
      return 0;
    }
    return s[pos++];
  }
  std::uint16_t U16() {
    const std::uint16_t lo = Byte();
    return static_cast<std::uint16_t>(lo | Byte() << 8);
  }
  std::string Text() {
    std::string t;
    while (pos < s.size() && s[pos] != 0) t += static_cast<char>(s[pos++]);
    if (pos >= s.size()) cut = true;
    else ++pos;
    return t;
  }
};
