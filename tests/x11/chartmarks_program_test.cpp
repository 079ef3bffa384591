// The marks and the group colours of a chart window on X (Xvfb, no window
// manager): on the built-in simulator the analyzer records the calls
// program (tests/program/fixtures/calls) from _start to done; the start-up
// script sets the REF record and the statistic's FIRST and LAST records,
// puts the variable total into a red group, colours the addresses of no
// group blue and opens "Trace.Chart.VarState total 0x100".  In the picture
// of its cell area each of the three records has its marker line (the top
// pixel row of the chart's rows inked) at the pixel column of its time,
// and the group colour cell before the end of each name shows the red of
// total's group and the blue of an address that no group holds.  The
// pixel column of a time comes from the chart's zoom to the whole
// recording (tests/program/timing_expect.h); the screenshot is kept in the
// build directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/timing_expect.h"
#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;
using timingexpect::Record;
using timingexpect::View;

constexpr int kColumns = 120;
constexpr int kChartNames = 25;
constexpr int kChartLines = 8;
// The marked records (the recording ends at record 0 or -1; it holds more
// than 900 records).
constexpr int kRef = -700;
constexpr int kFirst = -800;
constexpr int kLast = -200;
const std::string kChartTitle = "B::Trace.Chart.VarState total 0x100";

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/calls/" + name;
}

class ChartMarksProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::string script = "ChDir " + dir_ + "\nSYStem.Up\nData.LOAD.Elf " + Fixture("calls.elf") + "\n" +
                         "Analyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 10.s\n" + timingexpect::kPrintRecords +
                         "Analyzer.REF " + std::to_string(kRef) + ".\nAnalyzer.STATistic.FIRST " +
                         std::to_string(kFirst) + ".\nAnalyzer.STATistic.LAST " + std::to_string(kLast) + ".\n" +
                         "GROUP.Create \"sum\" total /RED\nGROUP.COLOR \"other\" BLUE\n" +
                         timingexpect::WinPos(24, kColumns, kChartLines) + kChartTitle.substr(3) + "\n";
    return ScriptArguments(script);
  }

  std::vector<Record> Records() {
    std::ifstream in(dir_ + "/kvn.lst");
    std::stringstream list;
    list << in.rdbuf();
    return timingexpect::ParseList(list.str());
  }

  // The line of the cell area whose name column reads the text (-1 none).
  int LineNamed(const Image& image, const std::string& name) const {
    const std::vector<std::string> lines = TextOfCells(image, glyphs_);
    for (std::size_t l = 0; l < lines.size(); ++l)
      if (lines[l].substr(0, std::min<std::size_t>(lines[l].size(), kChartNames)).find(name) != std::string::npos)
        return static_cast<int>(l);
    return -1;
  }

  Image WaitFor(unsigned long area, const std::function<bool(const Image&)>& good) {
    Image image;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      image = Capture(area);
      if (good(image)) break;
      std::this_thread::sleep_for(200ms);
    }
    return image;
  }

  // The pixels of a cell whose red (or blue) part stands out.
  int Tinted(const Image& image, int column, int line, bool red) const {
    int n = 0;
    const int W = glyphs_.cellWidth, H = glyphs_.cellHeight;
    for (int y = line * H; y < (line + 1) * H; ++y)
      for (int x = column * W; x < (column + 1) * W; ++x) {
        const unsigned long v = image.At(x, y);
        const int r = static_cast<int>(v >> 16 & 0xFF), b = static_cast<int>(v & 0xFF);
        n += red ? r > b + 80 : b > r + 80;
      }
    return n;
  }

  Glyphs glyphs_;
};

TEST_F(ChartMarksProgramTest, MarkedRecordsAndGroupColoursStandAtTheirPlaces) {
  ASSERT_TRUE(WindowNamed(kChartTitle, 60s)) << program_.Stop();
  glyphs_ = ListFontGlyphs();
  ASSERT_EQ(glyphs_.cellWidth, 8);
  const std::vector<Record> records = Records();
  ASSERT_GT(records.size(), 900u);
  const int W = glyphs_.cellWidth, H = glyphs_.cellHeight;
  const int width = (kColumns - kChartNames) * W;
  const View view = timingexpect::ZoomToRange(records.front().time, records.back().time, width);
  auto timeOf = [&](int number) {
    for (const Record& r : records)
      if (r.number == number) return r.time;
    ADD_FAILURE() << "no record " << number;
    return std::int64_t{0};
  };
  const unsigned long area = CellArea(WindowId(kChartTitle));
  ASSERT_NE(area, 0u);
  int total = -1, other = -1;
  const Image image = WaitFor(area, [&](const Image& i) {
    total = LineNamed(i, "total");
    other = LineNamed(i, "0x100");
    return total >= 0 && other >= 0;
  });
  Screenshot("x11_chartmarks.png");
  ASSERT_GE(total, 0) << Joined(TextOfCells(image, glyphs_));
  ASSERT_GE(other, 0) << Joined(TextOfCells(image, glyphs_));
  // The marker lines: the top pixel row of total's row inked at each
  // record's column, paper a few pixels beside it.
  const int x0 = kChartNames * W, y = total * H;
  const unsigned long paper = image.At(image.width - 1, (other + 1) * H + H / 2);
  for (const int record : {kRef, kFirst, kLast}) {
    SCOPED_TRACE(record);
    const int x = static_cast<int>(view.Pixel(timeOf(record)));
    ASSERT_GT(x, 4);
    ASSERT_LT(x, width - 4);
    EXPECT_NE(image.At(x0 + x, y), paper) << "no marker line at pixel column " << x;
    EXPECT_EQ(image.At(x0 + x + 4, y), paper) << "a marker line right of pixel column " << x;
  }
  // The group colour cells, three columns before the end of the name column.
  EXPECT_GT(Tinted(image, kChartNames - 3, total, true), 4);
  EXPECT_EQ(Tinted(image, kChartNames - 3, total, false), 0);
  EXPECT_GT(Tinted(image, kChartNames - 3, other, false), 4);
  EXPECT_EQ(Tinted(image, kChartNames - 3, other, true), 0);
}

}  // namespace
