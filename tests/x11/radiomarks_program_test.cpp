// The radio buttons of the trace methods' state windows in the real program
// on Xvfb: in each group only the chosen radio shows a filled diamond, and
// a click on another radio of the group issues its command and moves the
// mark there, the other groups staying as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// A group of radio buttons on one row of the form: the columns where they
// start and which of them is chosen.
struct Group {
  int row;
  std::vector<int> columns;
  int chosen;
};
struct Case {
  const char* name;
  const char* setup;  // before the window opens
  const char* open;
  std::vector<Group> groups;  // as the window opens
  // A click: the group, the radio clicked, the command it issues.
  std::size_t group;
  int click;
  const char* issues;
};

// The groups of the LOGGER window after a reset: Mode Fifo, TimeStamp OFF,
// state DISable.
const std::vector<Group> kLogger = {{0, {10, 22}, 0}, {1, {10, 22, 34}, 0}, {9, {10, 22, 34, 46, 58}, 0}};
// The groups of the SNOOP window after a reset: state DISable, source
// Memory (BMC is never chosen here), Mode Fifo, trigger output Trace.
const std::vector<Group> kSnoop = {
    {0, {10, 22, 34, 46, 58}, 0}, {3, {10, 22, 34, 46, 58}, 0}, {4, {10, 22}, 0}, {6, {10, 22, 34, 46}, 0}};

const Case kCases[] = {
    {"logger_mode", "", "LOGGER.state", kLogger, 0, 1, "LOGGER.M.S"},
    {"logger_timestamp", "", "LOGGER.state", kLogger, 1, 2, "LOGGER.TS.D"},
    // With a buffer the logger leaves DISable.
    {"logger_state", "LOGGER.SIZE 8.\nLOGGER.ADDRESS SD:0x10002000\n", "LOGGER.state", kLogger, 2, 1, "LOGGER.OFF"},
    {"snoop_source", "", "SNOOP.state", kSnoop, 1, 3, "SNOOP.M.PC"},
    {"snoop_mode", "", "SNOOP.state", kSnoop, 2, 1, "SNOOP.M.S"},
    {"snoop_output", "", "SNOOP.state", kSnoop, 3, 1, "SNOOP.TO.P"},
};

class RadioMarksProgramTest : public ProgramDisplayTest, public ::testing::WithParamInterface<Case> {
 public:
  using ProgramDisplayTest::Control;

  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "LOG.OPEN " << dir_ << "/run.log\n"
           << "SYStem.Up\nLOGGER.RESet\nSNOOP.RESet\n"
           << GetParam().setup << "WinPOS 0 14 80 24\n"
           << GetParam().open << "\n";
    return ScriptArguments(script.str());
  }


  // The place of the form's cells: the left edge of column 10 and the top
  // of row 0 (the top-left radio), the width of a column (the next radio
  // of row 0 starts at column 22) and the height of a row (the nearest
  // control below at column 10).
  struct Cells {
    int x10 = 0, y0 = 0;
    double column = 0, row = 0;
  };
  static Cells CellsOf(const std::vector<Control>& controls) {
    Cells c;
    const Control* first = nullptr;
    for (const Control& k : controls)
      if (k.at.width > 60 && (!first || k.at.y < first->at.y - 2 ||
                              (std::abs(k.at.y - first->at.y) <= 2 && k.at.x < first->at.x)))
        first = &k;
    if (!first) return c;
    c.x10 = first->at.x;
    c.y0 = first->at.y;
    for (const Control& k : controls) {
      if (std::abs(k.at.y - c.y0) <= 2 && k.at.x > c.x10 + 4 && (c.column == 0 || k.at.x - c.x10 < c.column * 12))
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
  // The controls once the radios show the wanted marks (the last seen
  // after 30 s).
  std::vector<Control> ControlsShowing(unsigned long window, const std::vector<Group>& groups,
                                       const std::string& wanted);

  // The dark pixels of a radio's indicator: the left edge, before the
  // label.  A filled diamond sets some forty, an empty one none.
  static int Ink(const Image& image) {
    const int width = std::min(image.width, 16);
    int ink = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < width; ++x)
        if (Luminance(image.At(x, y)) < 100) ++ink;
    return ink;
  }
};

// Which radio of each group shows a filled diamond: a string per group of
// '*' (filled) and '.' (empty), "?" for a radio not found.
std::string Marks(const std::vector<RadioMarksProgramTest::Control>& controls, const std::vector<Group>& groups) {
  std::string marks;
  const RadioMarksProgramTest::Cells cells = RadioMarksProgramTest::CellsOf(controls);
  for (const Group& g : groups) {
    if (!marks.empty()) marks += ' ';
    for (const int column : g.columns) {
      const std::size_t i = RadioMarksProgramTest::At(controls, cells, g.row, column);
      marks += i >= controls.size() ? '?' : RadioMarksProgramTest::Ink(controls[i].pixels) > 20 ? '*' : '.';
    }
  }
  return marks;
}

std::vector<RadioMarksProgramTest::Control> RadioMarksProgramTest::ControlsShowing(unsigned long window,
                                                                                  const std::vector<Group>& groups,
                                                                                  const std::string& wanted) {
  std::vector<Control> controls = Controls(window);
  for (const auto end = std::chrono::steady_clock::now() + 30s;
       Marks(controls, groups) != wanted && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    controls = Controls(window);
  }
  return controls;
}

// The marks of the groups as the window is to show them.
std::string Wanted(const std::vector<Group>& groups) {
  std::string marks;
  for (const Group& g : groups) {
    if (!marks.empty()) marks += ' ';
    for (std::size_t i = 0; i < g.columns.size(); ++i) marks += static_cast<int>(i) == g.chosen ? '*' : '.';
  }
  return marks;
}

TEST_P(RadioMarksProgramTest, OnlyTheChosenRadioIsFilledAndAClickMovesTheMark) {
  const Case& c = GetParam();
  ASSERT_TRUE(WindowNamed(" ", 90s)) << ::testing::PrintToString(Titles(std::regex(".*"))) << program_.Stop();
  const unsigned long window = WindowId(" ");
  ASSERT_NE(window, 0u);

  // As opened: in every group only the chosen radio is filled.
  const std::string opened = Wanted(c.groups);
  std::vector<Control> controls = ControlsShowing(window, c.groups, opened);
  ASSERT_EQ(Marks(controls, c.groups), opened) << c.name;

  // A click on another radio: its command, and the mark moves to it.
  std::vector<Group> after = c.groups;
  after[c.group].chosen = c.click;
  const Group& g = c.groups[c.group];
  const std::size_t clicked = At(controls, CellsOf(controls), g.row, g.columns[static_cast<std::size_t>(c.click)]);
  ASSERT_LT(clicked, controls.size());
  Press(controls[clicked].window);
  ASSERT_NE(WaitForLogLine(dir_ + "/run.log", std::string("^B::") + c.issues + "$"), "")
      << Joined(LinesOfLog(dir_ + "/run.log"));
  const std::string moved = Wanted(after);
  controls = ControlsShowing(window, after, moved);
  EXPECT_EQ(Marks(controls, after), moved) << c.name;
  Screenshot(std::string("x11_radiomarks_") + c.name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Methods, RadioMarksProgramTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
