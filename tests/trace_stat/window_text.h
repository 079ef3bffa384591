// The text of a statistic window's cell buffer, line by line: the
// character of every cell (blank for the graphic ones), trailing blanks
// dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "window/win.h"

namespace stattext {

inline std::string LineText(const WindowRecord& w, int line) {
  std::string text;
  for (int x = 0; x < w.bufferWidth; ++x) {
    const std::uint32_t cell =
        w.cells[static_cast<std::size_t>(line) * static_cast<std::size_t>(w.bufferWidth) + static_cast<std::size_t>(x)];
    const char c = static_cast<char>(cell & 0xFF);
    text.push_back(c >= 32 && c < 127 ? c : ' ');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Every line below the first, without the empty lines at the end.
inline std::vector<std::string> Text(const WindowRecord& w) {
  std::vector<std::string> lines;
  for (int y = 1; y < w.bufferHeight; ++y) lines.push_back(LineText(w, y));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace stattext
