// The popup menu of a trace list in the real program on X (Xvfb, no window
// manager), worked by the right button as a user works it: over a record
// row the list's menu pops up, and its List entry runs the list command
// for the record under the pointer, which opens a second list there.  The
// recording is that of the ticker program on the built-in simulator
// (tests/program/fixtures/ticker/).
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr int kColumns = 100;
constexpr int kLines = 12;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

const std::string kTitle = "B::Trace.List";

class ListButtonsProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    return ScriptArguments(timingexpect::TickerRecordingScript() + timingexpect::WinPos(14, kColumns, kLines) +
                           kTitle.substr(3) + "\n");
  }

  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WindowNamed(kTitle, 60s)) << program_.Stop();
    // The list once its rows are drawn: text in the middle of the window.
    window_ = WindowId(kTitle);
    ASSERT_NE(window_, 0u);
    for (int i = 0; i < 100 && !drawn_; ++i) {
      drawn_ = HasInk(Capture(window_));
      if (!drawn_) std::this_thread::sleep_for(100ms);
    }
    Screenshot("x11_list_rows.png");
    ASSERT_TRUE(drawn_) << "the list shows no rows";
  }

  // Whether the line of text in the middle of the window has text in its
  // left half (grey text on the paper of the list).
  static bool HasInk(const Image& window) {
    const int y0 = window.height / 2 - kCellHeight / 2;
    if (y0 < 0) return false;
    const int paper = Luminance(window.At(window.width * 3 / 4, y0 + 1));
    int ink = 0;
    for (int y = y0; y < y0 + kCellHeight; ++y)
      for (int x = 0; x < window.width / 2; ++x) ink += std::abs(Luminance(window.At(x, y)) - paper) > 30;
    return ink > 20;
  }

  // The toolbar's buttons, left to right: the windows of the button size
  // in the list window.
  std::vector<Geometry> Buttons() {
    std::vector<Geometry> buttons;
    for (const unsigned long w : Descendants(window_)) {
      const Geometry g = WindowGeometry(w);
      if (g.height >= 18 && g.height <= 26 && g.width >= 40 && g.width <= 120) buttons.push_back(g);
    }
    std::sort(buttons.begin(), buttons.end(), [](const Geometry& a, const Geometry& b) { return a.x < b.x; });
    return buttons;
  }

  unsigned long window_ = 0;
  bool drawn_ = false;
};

TEST_F(ListButtonsProgramTest, TheListEntryOfThePopupOpensAListAtThePointedRecord) {
  // Over the record row in the middle of the list.
  const Geometry g = WindowGeometry(window_);
  const unsigned long menu = PressForMenu(window_, 20 * kCellWidth, g.height / 2);
  Screenshot("x11_list_menu.png");
  ASSERT_NE(menu, 0u) << "no list menu";
  const std::vector<int> entries = Entries(menu);
  // The method's header, then Set Ref, Set Zero, Toggle Bookmark, Set CTS;
  // View, List, Timing; the four statistic entries; then the address menu.
  ASSERT_GE(entries.size(), 12u);
  const std::regex list(R"(B::Trace\.L -?[0-9]+\. ALL)");
  ASSERT_TRUE(Titles(list).empty());
  Choose(menu, entries[6]);
  std::vector<std::string> opened;
  for (int i = 0; i < 100 && opened.empty(); ++i) {
    opened = Titles(list);
    if (opened.empty()) std::this_thread::sleep_for(100ms);
  }
  Screenshot("x11_list_menu_list.png");
  ASSERT_EQ(opened.size(), 1u) << "no trace list opened";
  // A record the list showed: it follows the end of the recording, so its
  // rows are the last records.
  const int record = std::stoi(opened[0].substr(std::string("B::Trace.L ").size()));
  EXPECT_GT(record, timingexpect::kRecords - kLines);
  EXPECT_LE(record, timingexpect::kRecords);
}

// The Chart button runs its command line as a command of the list: the
// chart it opens carries the line as its title.
TEST_F(ListButtonsProgramTest, TheChartButtonRunsItsCommandLine) {
  const std::vector<Geometry> buttons = Buttons();
  // Setup, Goto, Find, Chart, More, Less.
  ASSERT_EQ(buttons.size(), 6u);
  const std::string title = "B::Trace.Chart.sYmbol";
  ASSERT_FALSE(WindowNamed(title, 0ms));
  const Geometry& chart = buttons[3];
  ASSERT_TRUE(Xdotool(
      {"mousemove", std::to_string(chart.x + chart.width / 2), std::to_string(chart.y + chart.height / 2)}));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(Xdotool({"click", "1"}));
  EXPECT_TRUE(WindowNamed(title, 20s));
  Screenshot("x11_list_chart_button.png");
}

}  // namespace
