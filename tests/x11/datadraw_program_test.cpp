// The real program on the built-in simulator, used as a new user would:
// "Data.Set" writes a ramp of 256 bytes, "Data.DRAW" of it opens the
// graphic window, and its picture on the X server is a trace that rises
// column by column over most of the window's height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class DataDrawProgramTest : public ProgramDisplayTest {
 protected:
  // The topmost ink row of every pixel column of the body (-1 none): the
  // body lies right of the value axis (16 cells of 8 pixels), below the
  // index ruler (the lowest row of the upper half inked across most of the
  // width) and above the scroll bar.  The trace is drawn in dark ink.
  std::vector<int> Tops(unsigned long window, const Geometry& g) {
    const int left = 16 * 8 + 4, right = g.width - 24, bottom = g.height - 24;
    const Image image = Capture(window);
    auto ink = [&](int x, int y) { return Luminance(image.At(x, y)) < 80; };
    int ruler = -1;
    for (int y = 0; y < g.height / 2; ++y) {
      int n = 0;
      for (int x = left; x < right; ++x) n += ink(x, y);
      if (n > (right - left) / 2) ruler = y;
    }
    std::vector<int> tops(static_cast<std::size_t>(std::max(right - left, 0)), -1);
    if (ruler < 0) return tops;
    for (int x = left; x < right; ++x)
      for (int y = ruler + 2; y < bottom; ++y)
        if (ink(x, y)) {
          tops[static_cast<std::size_t>(x - left)] = y;
          break;
        }
    return tops;
  }
  // The first and last inked column and the rows the ink spans.
  struct Extent {
    int first = -1, last = -1, rows = 0;
  };
  static Extent Span(const std::vector<int>& tops) {
    Extent e;
    int lowest = -1, highest = 1 << 20;
    for (int x = 0; x < static_cast<int>(tops.size()); ++x) {
      const int y = tops[static_cast<std::size_t>(x)];
      if (y < 0) continue;
      if (e.first < 0) e.first = x;
      e.last = x;
      lowest = std::max(lowest, y);
      highest = std::min(highest, y);
    }
    e.rows = e.first < 0 ? 0 : lowest - highest;
    return e;
  }
};

// Data.Set lines that write the values 0 to 255 from 0x1000 on, 32 a line.
std::vector<std::string> RampLines() {
  std::vector<std::string> lines;
  char text[16];
  for (int i = 0; i < 256; ++i) {
    if (i % 32 == 0) {
      std::snprintf(text, sizeof text, "0x%X", 0x1000 + i);
      lines.push_back(std::string("Data.Set D:") + text);
    }
    std::snprintf(text, sizeof text, " 0x%X", i);
    lines.back() += text;
  }
  return lines;
}

TEST_F(DataDrawProgramTest, ARampShowsAsARisingTrace) {
  const std::string title = "B::Data.DRAW D:0x1000--0x10FF";
  std::vector<std::string> lines = {"SYStem.Up"};
  for (const std::string& line : RampLines()) lines.push_back(line);
  lines.push_back("Data.DRAW D:0x1000--0x10FF");
  ASSERT_TRUE(OpenByTyping(lines, title)) << program_.Stop();
  const unsigned long window = WindowId(title);
  const Geometry g = WindowGeometry(window);
  ASSERT_GT(g.width, 200);
  ASSERT_GT(g.height, 150);
  std::vector<int> tops;
  for (int attempt = 0; attempt < 50 && Span(tops).rows <= g.height / 3; ++attempt) {
    std::this_thread::sleep_for(200ms);
    tops = Tops(window, g);
  }
  const int inkRows = Span(tops).rows;
  Screenshot("x11_data_draw_ramp.png");
  // The trace rises over more than a third of the window's height ...
  EXPECT_GT(inkRows, g.height / 3);
  // ... and column by column: its topmost ink never falls by more than a
  // pixel from one inked column to the next, and clearly rises overall.
  int first = -1, last = -1, previous = -1, falls = 0;
  for (int x = 0; x < static_cast<int>(tops.size()); ++x) {
    const int y = tops[static_cast<std::size_t>(x)];
    if (y < 0) continue;
    if (first < 0) first = x;
    last = x;
    if (previous >= 0 && y > previous + 1) ++falls;
    previous = y;
  }
  ASSERT_GE(first, 0) << "no trace in the window";
  EXPECT_GT(last - first, static_cast<int>(tops.size()) / 2);
  EXPECT_EQ(falls, 0);
  EXPECT_GT(tops[static_cast<std::size_t>(first)] - tops[static_cast<std::size_t>(last)], g.height / 3);

  // The toolbar's first In and Out (the index axis) zoom by octaves: the
  // full view of the 256 entries in the body of about 500 pixels is two
  // pixels per entry (zoom code 112), In makes it four (96), Out two again.
  // With one value per pixel row the trace climbs one row per entry.
  auto slope = [&](const Extent& e, const std::vector<int>& t) {
    return static_cast<double>(t[static_cast<std::size_t>(e.first)] - t[static_cast<std::size_t>(e.last)]) /
           std::max(e.last - e.first, 1);
  };
  EXPECT_NEAR(slope(Span(tops), tops), 0.5, 0.05);
  struct Press {
    const char* label;
    int x;  // the middle of the button, from the window's left edge
    double pixelsPerEntry;
  };
  const Press presses[] = {{"In", 198, 4}, {"Out", 277, 2}};
  for (const Press& p : presses) {
    SCOPED_TRACE(p.label);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + p.x), std::to_string(g.y + 13), "click", "1"}));
    double s = 0;
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(200ms);
      const std::vector<int> t = Tops(window, g);
      const Extent e = Span(t);
      if (e.first < 0) continue;
      s = slope(e, t);
      if (std::abs(s - 1 / p.pixelsPerEntry) < 0.05) break;
    }
    Screenshot(std::string("x11_data_draw_") + p.label + ".png");
    EXPECT_NEAR(s, 1 / p.pixelsPerEntry, 0.05);
  }
}

}  // namespace
