// The port state window of the real program on Xvfb, on the built-in
// simulator: PORT.state shows the state and the mode; a click on the OFF
// radio issues P.OFF and moves the chosen state from SLAVE to OFF; a click
// on the Stack radio issues P.M.S and only the Fifo and Stack radios
// change; Fifo again gives the window back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

class PortStateProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "LOG.OPEN " << dir_ << "/run.log\n"
           << "SYStem.Up\n"
           << "WinPOS 0. 0. 90. 16.\n"
           << "PORT.state\n";
    return ScriptArguments(script.str());
  }

  // The controls that change by themselves (the text cursor of the field
  // with the keyboard focus blinks): those that differ between captures
  // over a second and a half while nothing is done.
  void FindBlinking(unsigned long window) {
    const std::vector<Control> first = Controls(window);
    for (int k = 0; k < 6; ++k) {
      std::this_thread::sleep_for(250ms);
      const std::vector<Control> now = Controls(window);
      for (std::size_t i = 0; i < now.size() && i < first.size(); ++i)
        if (!(now[i].pixels == first[i].pixels)) blinking_.push_back(i);
    }
  }
  bool Steady(std::size_t i) const { return std::find(blinking_.begin(), blinking_.end(), i) == blinking_.end(); }
  bool Same(const std::vector<Control>& a, const std::vector<Control>& b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (Steady(i) && !(a[i].pixels == b[i].pixels)) return false;
    return true;
  }
  // The controls once the steady ones stay the same for a second.
  std::vector<Control> Settled(unsigned long window) {
    std::vector<Control> last = Controls(window);
    int same = 0;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end && same < 10) {
      std::this_thread::sleep_for(100ms);
      std::vector<Control> now = Controls(window);
      same = Same(now, last) ? same + 1 : 0;
      last = std::move(now);
    }
    return last;
  }
  std::vector<std::size_t> blinking_;
  // The place of the form's cells: the left edge of column 10 and the top
  // of row 0 (the SLAVE radio), the width of a column and the height of a
  // row (the radios of row 0 are 12 columns apart, the RESet button below
  // SLAVE one row).
  struct Cells {
    int x10 = 0, y0 = 0;
    double column = 0, row = 0;
  };
  static Cells CellsOf(const std::vector<Control>& controls) {
    Cells c;
    // The top-left radio of the wide controls: SLAVE.
    const Control* slave = nullptr;
    for (const Control& k : controls)
      if (k.at.width > 60 && (!slave || k.at.y < slave->at.y - 2 ||
                              (std::abs(k.at.y - slave->at.y) <= 2 && k.at.x < slave->at.x)))
        slave = &k;
    if (!slave) return c;
    c.x10 = slave->at.x;
    c.y0 = slave->at.y;
    for (const Control& k : controls) {
      const bool nearer = c.column == 0 || k.at.x - c.x10 < c.column * 12;
      if (std::abs(k.at.y - c.y0) <= 2 && k.at.x > c.x10 && k.at.width > 60 && nearer)
        c.column = (k.at.x - c.x10) / 12.0;
      if (std::abs(k.at.x - c.x10) <= 3 && k.at.y > c.y0 + 4 && (c.row == 0 || k.at.y - c.y0 < c.row))
        c.row = k.at.y - c.y0;
    }
    return c;
  }
  // The control whose top left corner lies at the cell.
  static std::size_t At(const std::vector<Control>& controls, const Cells& cells, int row, int column) {
    const int x = cells.x10 + static_cast<int>((column - 10) * cells.column);
    const int y = cells.y0 + static_cast<int>(row * cells.row);
    for (std::size_t i = 0; i < controls.size(); ++i)
      if (std::abs(controls[i].at.x - x) <= 4 && std::abs(controls[i].at.y - y) <= 4) return i;
    return controls.size();
  }
  std::string Logged(const std::string& pattern) const { return WaitForLogLine(dir_ + "/run.log", pattern); }
};

TEST_F(PortStateProgramTest, ShowsTheStateAndAClickOnStackActsAsTheCommand) {
  ASSERT_TRUE(WindowNamed("Port", 90s)) << ::testing::PrintToString(Titles(std::regex(".*"))) << program_.Stop();
  const unsigned long window = WindowId("Port");
  ASSERT_NE(window, 0u);
  FindBlinking(window);
  const std::vector<Control> opened = Settled(window);
  const Cells cells = CellsOf(opened);
  ASSERT_GT(cells.column, 3.0);
  ASSERT_GT(cells.row, 8.0);
  const std::size_t slave = At(opened, cells, 0, 10);
  const std::size_t off = At(opened, cells, 0, 22);
  const std::size_t fifo = At(opened, cells, 5, 10);
  const std::size_t stack = At(opened, cells, 5, 22);
  for (std::size_t i : {slave, off, fifo, stack}) ASSERT_LT(i, opened.size());

  // A click on OFF: the command, and the chosen state radio moves from
  // SLAVE to OFF.
  Press(opened[off].window);
  ASSERT_NE(Logged("^B::P.OFF$"), "") << Joined(LinesOfLog(dir_ + "/run.log"));
  const std::vector<Control> afterOff = Settled(window);
  ASSERT_EQ(afterOff.size(), opened.size());
  EXPECT_NE(afterOff[slave].pixels, opened[slave].pixels) << "SLAVE is no longer chosen";
  EXPECT_NE(afterOff[off].pixels, opened[off].pixels) << "OFF is chosen";
  EXPECT_EQ(afterOff[stack].pixels, opened[stack].pixels);

  // A click on Stack: the command, and only the Fifo and Stack radios change.
  Press(afterOff[stack].window);
  ASSERT_NE(Logged("^B::P.M.S$"), "") << Joined(LinesOfLog(dir_ + "/run.log"));
  const std::vector<Control> clicked = Settled(window);
  ASSERT_EQ(clicked.size(), afterOff.size());
  EXPECT_NE(clicked[stack].pixels, afterOff[stack].pixels) << "Stack is chosen";
  EXPECT_NE(clicked[fifo].pixels, afterOff[fifo].pixels) << "Fifo is not";
  for (std::size_t i = 0; i < clicked.size(); ++i) {
    if (i != stack && i != fifo && Steady(i)) {
      EXPECT_EQ(clicked[i].pixels, afterOff[i].pixels) << i;
    }
  }
  Screenshot("x11_portstate_stack.png");

  // Fifo again: the window as it was before Stack.
  Press(clicked[fifo].window);
  ASSERT_NE(Logged("^B::P.M.F$"), "") << Joined(LinesOfLog(dir_ + "/run.log"));
  const std::vector<Control> back = Settled(window);
  ASSERT_EQ(back.size(), afterOff.size());
  EXPECT_TRUE(Same(back, afterOff));
}

}  // namespace
