// The timing diagram of the real program on X (Xvfb, no window manager),
// as a user sees it: on the built-in simulator the UART plug-in's timer
// interrupts the ticker program (tests/program/fixtures/ticker/), whose
// handler writes the number of interrupts into ticks, and the analyzer
// records the bus cycles of the first 2048 cycles.  "Trace.Timing Address
// Data" over the whole recording, and over the records around the second
// write of ticks, draw a row per item.  In the pictures of their cell areas
// the rows change at exactly the pixel columns that the records' times give
// through the chart's time-to-pixel rule after the zoom to the range
// (fixtures of tests/program/timing_expect.h), a column that holds several
// records with changing values shows the toggle mark, and the texts in the
// bars are the values the rows hold there: the idle loop's address and
// opcode between the handler's runs, and 00000002 after the write of the
// counter.  The toolbar's In halves the time per pixel around the middle
// of the chart, Out doubles it, and Full shows the recording from its first
// record on, each again at the pixel columns its rule gives.  The texts are read with the
// glyphs of the window font; the screenshots are kept in the build
// directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/program/timing_expect.h"
#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using timingexpect::Mark;
using timingexpect::Record;
using timingexpect::RowPicture;
using timingexpect::View;
using timingexpect::Word;

// Both windows: 120 columns, of which the name column takes 17, and six
// lines: the header, then the rows in item order.
constexpr int kColumns = 120;
constexpr int kLines = 6;
constexpr int kNameColumns = 17;
constexpr int kChartCells = kColumns - kNameColumns;
// The records around the handler's second write of ticks (record 811).
constexpr int kRangeFirst = 809;
constexpr int kRangeLast = 813;

const std::string kWholeTitle = "B::Trace.Timing Address Data";
const std::string kRangeTitle =
    "B::Trace.Timing (" + std::to_string(kRangeFirst) + ".)--(" + std::to_string(kRangeLast) + ".) Address Data";

class TimingProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    using timingexpect::WinPos;
    return ScriptArguments(timingexpect::PrintedTickerScript(dir_) + WinPos(14, kColumns, kLines) +
                           "Trace.Timing Address Data\n" + WinPos(24, kColumns, kLines) + kRangeTitle.substr(3) + "\n");
  }

  // The glyphs of the window font for the hexadecimal digits, as masks of
  // cellWidth x cellHeight pixels (row by row).
  void LoadGlyphs() {
    Glyphs glyphs = FontGlyphs("kvn-lsys-16", "0123456789ABCDEF");
    ASSERT_FALSE(glyphs.masks.empty());
    cellWidth_ = glyphs.cellWidth;
    cellHeight_ = glyphs.cellHeight;
    glyphs_ = std::move(glyphs.masks);
  }

  // The row of the chart area on the cell line: the pixel columns of the
  // chart part (right of the name column) and the text of its cells.  The
  // bars are drawn in the colour of the text on the two rows near the
  // edges of the line; between them an edge is a vertical line of that
  // colour and the toggle mark a grey fill; the values are written in a
  // bluish colour.  Bars and texts leave the top row of the line free: a
  // column inked there is a marker line (the zero point, the cursor).
  RowPicture Look(const Image& area, int line) const {
    RowPicture p;
    const int x0 = kNameColumns * cellWidth_, y0 = line * cellHeight_;
    const int width = kChartCells * cellWidth_;
    p.marks.assign(static_cast<std::size_t>(width), Mark::kNone);
    p.marker.assign(static_cast<std::size_t>(width), false);
    if (line < 0 || x0 + width > area.width || y0 + cellHeight_ > area.height) return p;
    const unsigned long paper = area.At(x0 + width - 1, y0);
    auto rgb = [&](int x, int y, int& r, int& g, int& b) {
      const unsigned long v = area.At(x, y);
      r = static_cast<int>(v >> 16 & 0xFF), g = static_cast<int>(v >> 8 & 0xFF), b = static_cast<int>(v & 0xFF);
    };
    for (int px = 0; px < width; ++px) {
      bool line = false, grey = false;
      for (int y = y0 + 4; y <= y0 + cellHeight_ - 5; ++y) {
        int r, g, b;
        rgb(x0 + px, y, r, g, b);
        line |= Luminance(area.At(x0 + px, y)) < 40;
        grey |= std::abs(r - g) < 10 && std::abs(g - b) < 10 && r > 90 && r < 160;
      }
      p.marker[static_cast<std::size_t>(px)] = area.At(x0 + px, y0) != paper;
      p.marks[static_cast<std::size_t>(px)] = line ? Mark::kChange : grey ? Mark::kToggle : Mark::kNone;
    }
    // A cell's glyph: its pixels in the colour of the values, compared with
    // the font's outside the marker lines.
    for (int c = 0; c < kChartCells; ++c) {
      std::vector<bool> ink, skip;
      bool any = false;
      for (int y = 0; y < cellHeight_; ++y)
        for (int x = 0; x < cellWidth_; ++x) {
          int r = 0, g = 0, b = 0;
          const int px = c * cellWidth_ + x;
          rgb(x0 + px, y0 + y, r, g, b);
          const bool covered = p.marker[static_cast<std::size_t>(px)];
          const bool on = !covered && b > r + 50;
          ink.push_back(on);
          skip.push_back(covered);
          any |= on;
        }
      char found = any ? '?' : 0;
      for (const auto& [ch, mask] : glyphs_) {
        bool same = true;
        for (std::size_t i = 0; i < ink.size() && same; ++i) same = skip[i] || mask[i] == ink[i];
        if (same) found = ch;
      }
      p.text.push_back(found);
    }
    return p;
  }

  // The first line of the chart area that shows a row: its bars' two
  // lines, dark across most of the chart (the texts in the bars leave
  // gaps); -1 none.
  int FirstRowLine(const Image& area) const {
    const int x0 = kNameColumns * cellWidth_, width = kChartCells * cellWidth_;
    for (int line = 0; line < kLines; ++line) {
      int dark = 0;
      for (int px = 0; px < width && x0 + px < area.width; ++px)
        for (int y : {line * cellHeight_ + 2, line * cellHeight_ + cellHeight_ - 3})
          if (y < area.height) dark += Luminance(area.At(x0 + px, y)) < 40;
      if (dark > width * 2 * 6 / 10) return line;
    }
    return -1;
  }

  // Waits until both rows of the window's cell area show what the records
  // give under the view, then checks them; the data row's picture.  A
  // picture that stays the same for two seconds without matching is taken
  // as final (after 20 s at most).
  RowPicture Expect(unsigned long area, const std::vector<Record>& records, const View& view) {
    RowPicture address, data, lastAddress, lastData;
    std::vector<std::string> problems;
    int unchanged = 0;
    for (int attempt = 0; attempt < 100 && unchanged < 10; ++attempt) {
      const Image image = Capture(area);
      const int line = FirstRowLine(image);
      address = Look(image, line);
      data = Look(image, line + 1);
      problems = timingexpect::Problems(address, records, view, &timingexpect::AddressOf, cellWidth_, kChartCells);
      for (std::string& p : problems) p = "address: " + p;
      for (const std::string& p :
           timingexpect::Problems(data, records, view, &timingexpect::DataOf, cellWidth_, kChartCells))
        problems.push_back("data: " + p);
      if (problems.empty()) break;
      unchanged = address == lastAddress && data == lastData ? unchanged + 1 : 0;
      lastAddress = address;
      lastData = data;
      std::this_thread::sleep_for(200ms);
    }
    for (const std::string& p : problems) ADD_FAILURE() << "view code " << view.code << " left " << view.left << ": " << p;
    return data;
  }

  // The toolbar buttons of a window, left to right: a row of windows of a
  // cell line's height and several cells' width at the top of the toolbar.
  std::vector<unsigned long> Buttons(unsigned long window) {
    return ToolbarButtons(window, 6 * cellWidth_, 20 * cellWidth_, cellHeight_, 2 * cellHeight_);
  }

  int cellWidth_ = 0;
  int cellHeight_ = 0;
  std::map<char, std::vector<bool>> glyphs_;
};

TEST_F(TimingProgramTest, RowsChangeAtTheRecordsPixelColumnsWithTheirValuesAsBarTexts) {
  ASSERT_TRUE(WindowNamed(kWholeTitle, 60s)) << program_.Stop();
  ASSERT_TRUE(WindowNamed(kRangeTitle)) << program_.Stop();
  // The records, printed by the start-up script before the windows opened.
  std::ifstream in(dir_ + "/kvn.lst");
  std::stringstream list;
  list << in.rdbuf();
  const std::vector<Record> records = timingexpect::ParseList(list.str());
  ASSERT_EQ(records.size(), static_cast<std::size_t>(timingexpect::kRecords)) << list.str().substr(0, 1000);
  ASSERT_NO_FATAL_FAILURE(LoadGlyphs());
  ASSERT_EQ(cellWidth_, 8);
  const int width = kChartCells * cellWidth_;
  const Record& write = records[811 - 1];
  ASSERT_EQ(write.address, timingexpect::kTicks);
  ASSERT_EQ(write.data, 2u);

  const unsigned long whole = WindowId(kWholeTitle), range = WindowId(kRangeTitle);
  const unsigned long wholeArea = CellArea(whole), rangeArea = CellArea(range);
  for (unsigned long area : {wholeArea, rangeArea}) {
    ASSERT_NE(area, 0u);
    const Geometry g = WindowGeometry(area);
    ASSERT_EQ(g.width, kColumns * cellWidth_);
    ASSERT_EQ(g.height, kLines * cellHeight_);
  }

  // Over the records around the counter's second write: its new value
  // stands in the bar after the write, whose column (the write and the
  // fetch of its instruction) shows the toggle.
  {
    SCOPED_TRACE(kRangeTitle);
    const View view = timingexpect::ZoomToRange(records[kRangeFirst - 1].time, records[kRangeLast - 1].time, width);
    const RowPicture data = Expect(rangeArea, records, view);
    Screenshot("x11_timing_range.png");
    const std::int64_t x = view.Pixel(write.time);
    ASSERT_GE(x, 0);
    ASSERT_LT(x, width);
    EXPECT_EQ(data.marks[static_cast<std::size_t>(x)], Mark::kToggle);
    bool written = false;
    for (const Word& w : timingexpect::Words(data.text)) written |= w.text == "00000002" && w.cell * cellWidth_ > x;
    EXPECT_TRUE(written) << "no 00000002 right of pixel column " << x;
  }

  // The whole recording, then the toolbar's In and Out (around the cursor,
  // in the middle) and Full.
  SCOPED_TRACE(kWholeTitle);
  const View opened = timingexpect::ZoomToRange(records.front().time, records.back().time, width);
  const RowPicture data = Expect(wholeArea, records, opened);
  Screenshot("x11_timing_whole.png");
  // Among them the columns of the writes: the data row changes there.
  int writes = 0;
  for (const Record& r : records) {
    if (r.cycle.rfind("wr", 0) != 0) continue;
    ++writes;
    const std::int64_t x = opened.Pixel(r.time);
    ASSERT_GE(x, 0);
    ASSERT_LT(x, width);
    EXPECT_NE(data.marks[static_cast<std::size_t>(x)], Mark::kNone) << "write at pixel column " << x;
  }
  EXPECT_EQ(writes, 10);  // five interrupts: the timer's acknowledge and ticks
  const std::vector<unsigned long> buttons = Buttons(whole);
  // Setup, Name, GOTO, FIND, In, Out, Full, then the analyzer's Off, Arm,
  // Init and Snapshot.
  ASSERT_GE(buttons.size(), 7u);
  ASSERT_NO_FATAL_FAILURE(Press(buttons[4]));
  const View zoomedIn = timingexpect::ZoomBy(opened, width, -1);
  Expect(wholeArea, records, zoomedIn);
  Screenshot("x11_timing_in.png");
  ASSERT_NO_FATAL_FAILURE(Press(buttons[5]));
  Expect(wholeArea, records, timingexpect::ZoomBy(zoomedIn, width, +1));
  Screenshot("x11_timing_out.png");
  ASSERT_NO_FATAL_FAILURE(Press(buttons[6]));
  Expect(wholeArea, records, timingexpect::ZoomFull(records.front().time, records.back().time, width));
  Screenshot("x11_timing_full.png");
}

}  // namespace
