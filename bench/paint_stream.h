// A recorded row stream of a 160 x 60 window of mixed attributes, as the
// core sends it in one redraw: every row moves to its start and paints runs
// of plain text, selected text, code cells with control bytes, coloured
// backgrounds and 16-bit attributes with band bits.  The same bytes are
// painted by the X back end (bench_paint.cpp) and by kvnview-win
// (paint_win.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace paintbench {

inline constexpr int kColumns = 160;
inline constexpr int kLines = 60;

inline std::vector<std::uint8_t> Stream() {
  std::vector<std::uint8_t> s;
  // (short attribute or 247 for a 16-bit one, its two bytes, run length)
  struct Run {
    std::uint8_t attribute;
    std::uint16_t wide;
    int length;
  };
  static constexpr Run kRuns[] = {{0, 0, 12}, {1, 0, 8},  {2, 0, 10},  {247, 0x1004, 14}, {16, 0, 9},
                                  {247, 0x0190, 11}, {128, 0, 13}, {247, 0x2000, 10}, {48, 0, 12}, {0, 0, 61}};
  std::uint32_t seed = 12345;
  for (int row = 0; row < kLines; ++row) {
    s.insert(s.end(), {2, 0, static_cast<std::uint8_t>(row)});
    int column = 0;
    for (const Run& r : kRuns) {
      if (r.attribute == 247)
        s.insert(s.end(), {1, 247, static_cast<std::uint8_t>(r.wide), static_cast<std::uint8_t>(r.wide >> 8)});
      else
        s.insert(s.end(), {1, 247, r.attribute, 0});
      for (int i = 0; i < r.length && column < kColumns; ++i, ++column) {
        seed = seed * 1103515245u + 12345u;
        std::uint8_t c = static_cast<std::uint8_t>(0x20 + (seed >> 16) % 95);
        if (r.attribute == 2 && i % 5 == 0) c = static_cast<std::uint8_t>((seed >> 8) % 32);
        if (c < 5) s.push_back(0);  // the control bytes of the stream are escaped
        s.push_back(c);
      }
    }
  }
  s.push_back(4);
  return s;
}

}  // namespace paintbench
