// The menus of a timing diagram in the real program on X (Xvfb, no window
// manager), worked by the right button as a user works them: over the
// chart the chart menu pops up with its fourteen entries, and its List
// entry opens the trace list at the record under the pointer; over a
// row's name the row's menu pops up with its two entries, and its Remove
// Channel entry takes the row off the chart.  The recording is that of the
// ticker program on the built-in simulator (tests/program/fixtures/ticker/).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/timing_expect.h"
#include "tests/x11/program_display.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

constexpr int kColumns = 120;
constexpr int kLines = 8;
constexpr int kNameColumns = 17;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

const std::string kTitle = "B::Trace.Timing Address Data";

class ChartMenuProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    return ScriptArguments(timingexpect::TickerRecordingScript() + timingexpect::WinPos(14, kColumns, kLines) +
                           kTitle.substr(3) + "\n");
  }

  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WindowNamed(kTitle, 60s)) << program_.Stop();
    area_ = CellArea(WindowId(kTitle));
    ASSERT_NE(area_, 0u);
    const Geometry g = WindowGeometry(area_);
    ASSERT_EQ(g.width, kColumns * kCellWidth);
    // The first row once the chart is drawn: its bar runs across the chart.
    for (int i = 0; i < 100 && firstRow_ < 0; ++i) {
      firstRow_ = FirstRowLine(Capture(area_));
      if (firstRow_ < 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_GE(firstRow_, 0) << "the chart shows no rows";
  }

  // The line of the first row: the first whose chart part is mostly dark
  // near the top and the bottom of the line (the bar of a bus row).
  static int FirstRowLine(const Image& area) {
    const int x0 = kNameColumns * kCellWidth, width = (kColumns - kNameColumns) * kCellWidth;
    for (int line = 0; line < kLines; ++line) {
      int dark = 0;
      for (int px = 0; px < width && x0 + px < area.width; ++px)
        for (int y : {line * kCellHeight + 2, line * kCellHeight + kCellHeight - 3})
          if (y < area.height) dark += Luminance(area.At(x0 + px, y)) < 40;
      if (dark > width * 2 * 6 / 10) return line;
    }
    return -1;
  }

  // The picture of the chart part of a line of the cell area (right of the
  // name column, which keeps the highlight of a pressed name).
  Image Line(int line) {
    return Capture(area_, kNameColumns * kCellWidth, line * kCellHeight, (kColumns - kNameColumns) * kCellWidth,
                   kCellHeight);
  }

  unsigned long area_ = 0;
  int firstRow_ = -1;
};

TEST_F(ChartMenuProgramTest, TheChartMenuOpensTheListAtThePointedRecord) {
  // Over the middle of the chart part of the first row.
  const int x = (kNameColumns + (kColumns - kNameColumns) / 2) * kCellWidth;
  const unsigned long menu = PressForMenu(area_, x, firstRow_ * kCellHeight + kCellHeight / 2);
  Screenshot("x11_chart_menu.png");
  ASSERT_NE(menu, 0u) << "no chart menu";
  const std::vector<int> entries = Entries(menu);
  // The method's header, then Zoom Window, Clone Window, Measure, Cycles;
  // Set Ref, Set Zero, Toggle Bookmark, Set CTS; View, List, Timing;
  // First and Last in Statistic.
  ASSERT_EQ(entries.size(), 14u);
  const std::regex list(R"(B::Trace\.L -?[0-9]+\. ALL)");
  ASSERT_TRUE(Titles(list).empty());
  Choose(menu, entries[10]);
  std::vector<std::string> opened;
  for (int i = 0; i < 100 && opened.empty(); ++i) {
    opened = Titles(list);
    if (opened.empty()) std::this_thread::sleep_for(100ms);
  }
  Screenshot("x11_chart_menu_list.png");
  ASSERT_EQ(opened.size(), 1u) << "no trace list opened";
  // A record of the recording, which starts at record 1.
  const int record = std::stoi(opened[0].substr(std::string("B::Trace.L ").size()));
  EXPECT_GE(record, 1);
  EXPECT_LE(record, timingexpect::kRecords);
}

TEST_F(ChartMenuProgramTest, TheRowMenuRemovesTheRow) {
  const Image address = Line(firstRow_);
  const Image data = Line(firstRow_ + 1);
  const Image empty = Line(firstRow_ + 2);
  ASSERT_FALSE(data == empty);
  // Over the name of the second row (Data).
  const unsigned long menu = PressForMenu(area_, 3 * kCellWidth, (firstRow_ + 1) * kCellHeight + kCellHeight / 2);
  Screenshot("x11_chart_row_menu.png");
  ASSERT_NE(menu, 0u) << "no row menu";
  const std::vector<int> entries = Entries(menu);
  // Remove Channel and Measure.
  ASSERT_EQ(entries.size(), 2u);
  Choose(menu, entries[0]);
  Image now = Line(firstRow_ + 1);
  for (int i = 0; i < 100 && !(now == empty); ++i) {
    std::this_thread::sleep_for(100ms);
    now = Line(firstRow_ + 1);
  }
  Screenshot("x11_chart_row_removed.png");
  EXPECT_TRUE(now == empty) << "the Data row is still shown";
  EXPECT_TRUE(Line(firstRow_) == address) << "the Address row changed";
}

}  // namespace
