// Var.DRAW on a real X server: the command plots the ramp of
// tests/views/fixtures/vardraw.elf from the memory image, the window system
// sends the glyphs of its chart bitmap and the display back end paints
// them.  The ink in the window's chart is a rising diagonal.  A screenshot
// is kept in the build directory.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "views/loadrows.h"
#include "window/chart.h"
#include "window/graph.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class VarDrawDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped()) return;
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      SYM_Init();
    }
    DebuggerDisplayTest::TearDown();
  }
  void Play() {
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
    std::this_thread::sleep_for(300ms);
  }

  bool started_ = false;
  std::size_t sent_ = 0;
};

TEST_F(VarDrawDisplayTest, ARampShowsAsARisingDiagonal) {
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/vardraw.elf";
  LOAD_RegisterCommands();
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + elf).c_str()), 1);
  ASSERT_NE(SYM_ResolveSymbolPath("d_ramp"), nullptr);
  // Four pixel rows per value: 0 to 31 rise over 124 rows.
  ASSERT_EQ(CBF_Execute("B::Var.DRAW d_ramp 0.25"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(GRAPH_IsGraphWindow(*w));
  for (int i = 0; i < 100 && GRAPH_Context(*w).drawState != kGraphComplete; ++i) WIN_DrawAll(1);
  ASSERT_EQ(GRAPH_Context(*w).drawState, kGraphComplete);
  WIN_RedrawPass();
  Play();
  Screenshot("x11_var_draw.png");

  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d.get(), info.pane, &a));
  // The chart: right of the value axis (16 columns), below the ruler (2 lines).
  const int left = 16 * info.cellWidth;
  const int top = 2 * info.cellHeight;
  const int width = a.width - left;
  const int height = a.height - top;
  ASSERT_GT(width, 64);
  ASSERT_GT(height, 64);
  XImage* image = XGetImage(d.get(), info.pane, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  std::map<unsigned long, int> count;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ++count[XGetPixel(image, x, y)];
  unsigned long paper = 0;
  int most = 0;
  for (const auto& [pixel, n] : count)
    if (n > most) most = n, paper = pixel;
  // Rows of grid points (a dot every few cells) are no part of the curve.
  std::vector<bool> grid(static_cast<std::size_t>(height), false);
  for (int y = 0; y < height; ++y) {
    int ink = 0;
    for (int x = 0; x < width; ++x) ink += XGetPixel(image, x, y) != paper;
    grid[static_cast<std::size_t>(y)] = ink > width / 40;
  }
  // The topmost ink of every pixel column.
  std::vector<int> tops(static_cast<std::size_t>(width), -1);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y)
      if (!grid[static_cast<std::size_t>(y)] && XGetPixel(image, x, y) != paper) {
        tops[static_cast<std::size_t>(x)] = y;
        break;
      }
  XDestroyImage(image);
  int first = -1, last = -1;
  for (int x = 0; x < width; ++x)
    if (tops[static_cast<std::size_t>(x)] >= 0) {
      if (first < 0) first = x;
      last = x;
    }
  ASSERT_GE(first, 0) << "no ink in the chart";
  // The curve spans most of the chart's width and rises by the 124 rows of
  // the ramp (scaled as the display scales the cells).
  EXPECT_GT(last - first, width / 2);
  const int rise = tops[static_cast<std::size_t>(first)] - tops[static_cast<std::size_t>(last)];
  const int expected = 124 * info.cellHeight / CHART_CellHeight(*w);
  EXPECT_GE(rise, expected - 2 * info.cellHeight / CHART_CellHeight(*w) - 1);
  EXPECT_LE(rise, expected + 2 * info.cellHeight / CHART_CellHeight(*w) + 1);
  // Rising from left to right: the topmost ink never drops (by more than
  // the grid row it may cross there).
  // Columns whose only ink lies on a grid row show none here.
  int gaps = 0;
  for (int x = first + 1, before = tops[static_cast<std::size_t>(first)]; x <= last; ++x) {
    const int y = tops[static_cast<std::size_t>(x)];
    if (y < 0) {
      ++gaps;
      continue;
    }
    EXPECT_LE(y, before + 2) << x;
    before = y;
  }
  EXPECT_LT(gaps, (last - first) / 20);
  EXPECT_LT(tops[static_cast<std::size_t>(first + (last - first) / 2)], tops[static_cast<std::size_t>(first)]);
  EXPECT_LT(tops[static_cast<std::size_t>(last)], tops[static_cast<std::size_t>(first + (last - first) / 2)]);
}

}  // namespace
