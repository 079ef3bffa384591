// The group colour cells of the task chart on X (Xvfb, no window manager):
// on the built-in simulator the analyzer records the round-robin kernel
// (tests/rtos/programs/rr.elf) under its ORTI description until it holds
// 900 records; the start-up script then puts the task producer into a red
// task group and opens "Trace.Chart.TASK" and "Trace.Chart.TASKState".  In
// the picture of each one's cell area the group colour cell of each row,
// three columns before the end of the name column, shows the red of
// producer's group in producer's row; the rows of the tasks that no group
// holds (idle, consumer) and the root's row show the default: a blank cell
// in the paper of the name column.  The screenshot is kept in the build
// directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/timing_expect.h"
#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

constexpr int kColumns = 100;
constexpr int kChartNames = 25;
constexpr int kChartLines = 8;
const std::string kCharts[] = {"B::Trace.Chart.TASK", "B::Trace.Chart.TASKState"};

std::string Source(const std::string& path) { return std::string(KVN_SOURCE_DIR) + "/tests/rtos/" + path; }

class ChartTaskColourProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    const std::string script = "ChDir " + dir_ + "\nSYStem.Up\nData.LOAD.Elf " + Source("programs/rr.elf") +
                               "\nTASK.ORTI " + Source("fixtures/rr.orti") +
                               "\nTrace.METHOD Analyzer\nAnalyzer.SIZE 1000.\nAnalyzer.Mode Stack\n"
                               "Analyzer.Init\nAnalyzer.Arm\nGo\nWAIT A.RECORDS()>=900. 20.s\nBreak\n"
                               "WAIT !STATE.RUN() 10.s\n"
                               "GROUP.CreateTASK \"prod\" \"producer\" /RED\n" +
                               timingexpect::WinPos(24, kColumns, kChartLines) + kCharts[0].substr(3) + "\n" +
                               timingexpect::WinPos(36, kColumns, kChartLines) + kCharts[1].substr(3) + "\n";
    return ScriptArguments(script);
  }

  // The line of the cell area whose name column reads the name (-1 none).
  int LineNamed(const std::vector<std::string>& lines, const std::string& name) const {
    for (std::size_t l = 0; l < lines.size(); ++l) {
      std::string names = lines[l].substr(0, std::min<std::size_t>(lines[l].size(), kChartNames - 3));
      names.erase(0, names.find_first_not_of(' '));
      if (names == name) return static_cast<int>(l);
    }
    return -1;
  }

  // The pixels of a cell whose red part stands out; those that differ from
  // the paper.
  int Red(const Image& image, int column, int line) const { return Count(image, column, line, [](unsigned long v) {
      return static_cast<int>(v >> 16 & 0xFF) > static_cast<int>(v & 0xFF) + 80 &&
             static_cast<int>(v >> 16 & 0xFF) > static_cast<int>(v >> 8 & 0xFF) + 80;
    });
  }
  int NotPaper(const Image& image, int column, int line, unsigned long paper) const {
    return Count(image, column, line, [&](unsigned long v) { return v != paper; });
  }
  int Count(const Image& image, int column, int line, const std::function<bool(unsigned long)>& counts) const {
    int n = 0;
    const int W = glyphs_.cellWidth, H = glyphs_.cellHeight;
    for (int y = line * H; y < (line + 1) * H; ++y)
      for (int x = column * W; x < (column + 1) * W; ++x) n += counts(image.At(x, y));
    return n;
  }

  Glyphs glyphs_;
};

TEST_F(ChartTaskColourProgramTest, ATaskGroupsColourStandsInItsRowAndTheDefaultInTheOthers) {
  for (const std::string& title : kCharts) ASSERT_TRUE(WindowNamed(title, 60s)) << title << program_.Stop();
  glyphs_ = ListFontGlyphs();
  ASSERT_EQ(glyphs_.cellWidth, 8);
  const std::vector<std::string> tasks = {"(root)", "idle", "producer", "consumer"};
  const int W = glyphs_.cellWidth, H = glyphs_.cellHeight;
  bool shot = false;
  for (const std::string& title : kCharts) {
    SCOPED_TRACE(title);
    const unsigned long area = CellArea(WindowId(title));
    ASSERT_NE(area, 0u);
    std::vector<int> lines;
    Image image;
    std::vector<std::string> text;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      image = Capture(area);
      text = TextOfCells(image, glyphs_);
      lines.clear();
      for (const std::string& t : tasks) lines.push_back(LineNamed(text, t));
      if (std::find(lines.begin(), lines.end(), -1) == lines.end() && Red(image, kChartNames - 3, lines[2]) > 4) break;
      std::this_thread::sleep_for(200ms);
    }
    if (!shot) Screenshot("x11_charttaskcolour.png");
    shot = true;
    for (std::size_t i = 0; i < tasks.size(); ++i) ASSERT_GE(lines[i], 0) << tasks[i] << "\n" << Joined(text);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      SCOPED_TRACE(tasks[i]);
      const int line = lines[i];
      // The paper of the name column: the second cell of the row.
      const unsigned long paper = image.At(W + W / 2, line * H + H / 2);
      const int red = Red(image, kChartNames - 3, line);
      if (tasks[i] == "producer") {
        EXPECT_GT(red, 4);
      } else {
        EXPECT_EQ(red, 0);
        EXPECT_EQ(NotPaper(image, kChartNames - 3, line, paper), 0);
      }
    }
  }
}

}  // namespace
