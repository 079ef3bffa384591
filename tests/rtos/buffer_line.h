// The text of a line of a window's buffer, for the tests of the task
// windows: cells below 0x20 (filler, unwritten) end it, trailing blanks go.
#pragma once

#include <cstdint>
#include <string>

#include "window/win.h"

inline std::string BufferLine(WindowRecord& w, int line) {
  std::string s;
  const std::uint32_t* row = w.BufferStart() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
  for (int i = 0; i < w.bufferWidth; ++i) {
    const auto c = static_cast<unsigned char>(row[i] & 0xFF);
    if (c < 0x20) break;
    s += static_cast<char>(c);
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
