// Chart windows of a recording on X (Xvfb, no window manager), as a user
// sees them: on the built-in simulator the analyzer records the calls
// program (tests/program/fixtures/calls: a loop over a few calls and a
// recursion) from _start to the breakpoint at done, the start-up script
// lists the records, and then opens "Trace.Timing" over a few of them and
// "Trace.Chart.sYmbol" over the whole recording.  In the pictures of their
// cell areas:
//
// - the address row of the timing diagram has an edge (a vertical line in
//   the colour of the text) at the pixel column of every record whose
//   address differs from the one before, and its bars hold the addresses
//   (read with the glyphs of the window font in the colour of the values);
// - the symbol chart names a row per function in the order the program
//   enters them, and draws each row's bar in the colour of the text over
//   the pixel columns in which the function runs throughout, and leaves
//   the row's middle as paper over those in which it does not run at all.
//
// A trace without records shows "no data": a symbol chart in the place of
// its first name, a timing diagram in the chart part of each row.  Which
// function runs when is worked out from the listed fetches with nm's
// symbols (calls.syms); the pixel column of a time from the chart's zoom
// to its range (tests/program/timing_expect.h).  The screenshots are kept
// in the build directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/program/timing_expect.h"
#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;
using timingexpect::Record;
using timingexpect::View;

// Both windows are 120 columns wide; the timing diagram's names take 17,
// the symbol chart's 25.
constexpr int kColumns = 120;
constexpr int kTimingNames = 17;
constexpr int kChartNames = 25;
constexpr int kTimingLines = 6;
constexpr int kChartLines = 12;
// The records of the timing diagram: the start of main's loop.
constexpr int kRangeFirst = -940;
constexpr int kRangeLast = -925;

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/calls/" + name;
}

std::string RangeText() {
  return "(" + std::to_string(kRangeFirst) + ".)--(" + std::to_string(kRangeLast) + ".)";
}
const std::string kTimingTitle = "B::Trace.Timing " + RangeText() + " Address Data";
// Over a trace without records, the timing diagram of all of it.
const std::string kEmptyTimingTitle = "B::Trace.Timing Address Data";
const std::string kChartTitle = "B::Trace.Chart.sYmbol";

class ChartBarsProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string script = "ChDir " + dir_ + "\nSYStem.Up\nData.LOAD.Elf " + Fixture("calls.elf") + "\n";
    // Without a recording the analyzer's trace is empty.
    const bool empty = test.find("NoData") != std::string::npos;
    if (!empty)
      script += "Analyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 10.s\n" + timingexpect::kPrintRecords;
    else
      script += "Analyzer.Init\n";
    script += timingexpect::WinPos(14, kColumns, kTimingLines) + (empty ? kEmptyTimingTitle : kTimingTitle).substr(3) + "\n" +
              timingexpect::WinPos(24, kColumns, kChartLines) + kChartTitle.substr(3) + "\n";
    return ScriptArguments(script);
  }

  void SetUpGlyphs() {
    glyphs_ = ListFontGlyphs();
    ASSERT_FALSE(glyphs_.masks.empty());
    ASSERT_EQ(glyphs_.cellWidth, 8);
    // The texts in the chart part: values and "no data".
    digits_ = FontGlyphs("kvn-lsys-16", "0123456789ABCDEF");
    letters_ = FontGlyphs("kvn-lsys-16", "nodat");
    ASSERT_FALSE(digits_.masks.empty());
  }

  std::vector<Record> Records() {
    std::ifstream in(dir_ + "/kvn.lst");
    std::stringstream list;
    list << in.rdbuf();
    return timingexpect::ParseList(list.str());
  }

  // The text of the cells from a column on, in the colour of the values
  // (bluish ink); '?' a cell with such ink but no glyph, ' ' one without.
  // Pixel columns whose top row is inked carry a marker line (the zero
  // point, the cursor) and are left out of the comparison.
  std::string ValueText(const Image& image, int line, int firstColumn, int columns, const Glyphs& glyphs) const {
    std::string text;
    const int W = glyphs.cellWidth, H = glyphs.cellHeight;
    const unsigned long paper = image.At(image.width - 1, line * H);
    for (int c = firstColumn; c < firstColumn + columns && (c + 1) * W <= image.width; ++c) {
      std::vector<bool> ink, covered;
      bool any = false;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const unsigned long v = image.At(c * W + x, line * H + y);
          const int r = static_cast<int>(v >> 16 & 0xFF), b = static_cast<int>(v & 0xFF);
          covered.push_back(image.At(c * W + x, line * H) != paper);
          ink.push_back(!covered.back() && b > r + 50);
          any |= ink.back();
        }
      // The glyph between the bar's lines (the rows at either edge).
      char found = any ? '?' : ' ';
      for (const auto& [ch, mask] : glyphs.masks) {
        bool same = any;
        for (int y = 3; y < H - 3 && same; ++y)
          for (int x = 0; x < W && same; ++x) {
            const auto i = static_cast<std::size_t>(y * W + x);
            same = covered[i] || mask[i] == ink[i];
          }
        if (same) found = ch;
      }
      text.push_back(found);
    }
    return text;
  }

  // The line of the cell area whose name column reads the text (-1 none).
  int LineNamed(const Image& image, int nameColumns, const std::string& name) const {
    const std::vector<std::string> lines = TextOfCells(image, glyphs_);
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const std::string names = lines[l].substr(0, std::min<std::size_t>(lines[l].size(), nameColumns));
      if (names.find(name) != std::string::npos) return static_cast<int>(l);
    }
    return -1;
  }

  // Captures the cell area until `good` accepts the picture (after 30 s
  // the last picture is returned).
  Image WaitFor(unsigned long area, const std::function<bool(const Image&)>& good) {
    Image image;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      image = Capture(area);
      if (good(image)) break;
      std::this_thread::sleep_for(200ms);
    }
    return image;
  }

  Glyphs glyphs_, digits_, letters_;
};

TEST_F(ChartBarsProgramTest, TimingRowShowsEachAddressWithAnEdgeAtItsChange) {
  ASSERT_TRUE(WindowNamed(kTimingTitle, 60s)) << program_.Stop();
  ASSERT_NO_FATAL_FAILURE(SetUpGlyphs());
  const std::vector<Record> records = Records();
  ASSERT_GT(records.size(), 900u);
  // The records of the range, by their numbers.
  std::vector<Record> range;
  for (const Record& r : records)
    if (r.number >= kRangeFirst && r.number <= kRangeLast) range.push_back(r);
  ASSERT_EQ(range.size(), static_cast<std::size_t>(kRangeLast - kRangeFirst + 1));
  const int W = glyphs_.cellWidth, H = glyphs_.cellHeight;
  const int width = (kColumns - kTimingNames) * W;
  const View view = timingexpect::ZoomToRange(range.front().time, range.back().time, width);

  const unsigned long area = CellArea(WindowId(kTimingTitle));
  ASSERT_NE(area, 0u);
  int line = -1;
  const Image image = WaitFor(area, [&](const Image& i) {
    line = LineNamed(i, kTimingNames, "address");
    return line >= 0 &&
           ValueText(i, line, kTimingNames, kColumns - kTimingNames, digits_).find("10000") != std::string::npos;
  });
  Screenshot("x11_chartbars_timing.png");
  ASSERT_GE(line, 0) << Joined(TextOfCells(image, glyphs_));
  const int x0 = kTimingNames * W, y0 = line * H;
  // An edge: the column is in the colour of the text between the bar's lines.
  auto edge = [&](std::int64_t x) {
    for (int y = y0 + 4; y <= y0 + H - 5; ++y)
      if (Luminance(image.At(x0 + static_cast<int>(x), y)) >= 40) return false;
    return true;
  };
  // The changes of the address by pixel column: how many, and the value
  // after the column's last record.
  std::map<std::int64_t, std::pair<int, std::uint32_t>> changes;
  for (std::size_t i = 1; i < range.size(); ++i) {
    const std::int64_t x = view.Pixel(range[i].time);
    if (range[i].address != range[i - 1].address) ++changes[x].first;
    if (changes.count(x)) changes[x].second = range[i].address;
  }
  // A toggle: a grey fill between the bar's lines.
  auto toggle = [&](std::int64_t x) {
    for (int y = y0 + 4; y <= y0 + H - 5; ++y) {
      const unsigned long v = image.At(x0 + static_cast<int>(x), y);
      const int r = static_cast<int>(v >> 16 & 0xFF), g = static_cast<int>(v >> 8 & 0xFF), b = static_cast<int>(v & 0xFF);
      if (std::abs(r - g) < 10 && std::abs(g - b) < 10 && r > 90 && r < 160) return true;
    }
    return false;
  };
  const std::string text = ValueText(image, line, kTimingNames, kColumns - kTimingNames, digits_);
  int edges = 0, toggles = 0;
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    const auto [x, change] = *it;
    if (x <= 0 || x >= width) continue;
    // One change in the column draws an edge, several the toggle mark.
    if (change.first == 1) {
      ++edges;
      EXPECT_TRUE(edge(x)) << "no edge at pixel column " << x << " for " << std::hex << change.second;
    } else {
      ++toggles;
      EXPECT_TRUE(toggle(x)) << "no toggle mark at pixel column " << x;
    }
    // The value stands in the bar up to the next change, when the bar
    // holds its eight digits and a blank.
    const std::int64_t next = std::next(it) == changes.end() ? width : std::min<std::int64_t>(std::next(it)->first, width);
    if (next / W - (x / W + 1) < 9) continue;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", change.second);
    const std::string bar = text.substr(static_cast<std::size_t>(x / W + 1), static_cast<std::size_t>(next / W - x / W - 1));
    EXPECT_NE(bar.find(hex), std::string::npos) << hex << " not in the bar \"" << bar << "\"";
  }
  EXPECT_GT(edges + toggles, 8);
}

TEST_F(ChartBarsProgramTest, SymbolChartDrawsEachFunctionsBarWhereItRuns) {
  ASSERT_TRUE(WindowNamed(kChartTitle, 60s)) << program_.Stop();
  ASSERT_NO_FATAL_FAILURE(SetUpGlyphs());
  const std::vector<Record> records = Records();
  ASSERT_GT(records.size(), 900u);
  std::map<std::uint32_t, std::string> syms;
  {
    std::ifstream in(Fixture("calls.syms"));
    std::string address, name;
    while (in >> address >> name) syms[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16))] = name;
  }
  auto symbolAt = [&](std::uint32_t a) {
    auto it = syms.upper_bound(a);
    return it == syms.begin() ? std::string() : std::prev(it)->second;
  };
  // The functions in the order the run enters them, and the times each runs.
  std::vector<const Record*> fetches;
  for (const Record& r : records)
    if (r.access == "P" && r.cycle == "fetch") fetches.push_back(&r);
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> spans;
  std::vector<std::int64_t> switches;
  for (std::size_t i = 0; i < fetches.size(); ++i) {
    const std::string name = symbolAt(fetches[i]->address);
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    if (i == 0 || symbolAt(fetches[i - 1]->address) != name) switches.push_back(fetches[i]->time);
    const std::int64_t end = i + 1 < fetches.size() ? fetches[i + 1]->time : fetches[i]->time + 1;
    auto& s = spans[name];
    if (!s.empty() && s.back().second == fetches[i]->time)
      s.back().second = end;
    else
      s.push_back({fetches[i]->time, end});
  }
  ASSERT_GE(order.size(), 5u);
  const int W = glyphs_.cellWidth, H = glyphs_.cellHeight;
  const int width = (kColumns - kChartNames) * W;
  const View view = timingexpect::ZoomToRange(records.front().time, records.back().time, width);

  const unsigned long area = CellArea(WindowId(kChartTitle));
  ASSERT_NE(area, 0u);
  const Image image = WaitFor(area, [&](const Image& i) { return LineNamed(i, kChartNames, order.back()) >= 0; });
  Screenshot("x11_chartbars_symbols.png");
  // The rows in the order of the first entries.
  std::vector<int> lines;
  for (const std::string& name : order) {
    lines.push_back(LineNamed(image, kChartNames, "\\" + name));
    ASSERT_GE(lines.back(), 0) << name << " in\n" << Joined(TextOfCells(image, glyphs_));
    if (lines.size() > 1) {
      EXPECT_EQ(lines.back(), lines[lines.size() - 2] + 1) << name;
    }
  }
  const int x0 = kChartNames * W;
  // The columns at and beside a change of the running function carry the
  // change's connector line; the others show the bars alone.
  std::vector<bool> near(static_cast<std::size_t>(width), false);
  for (const std::int64_t t : switches)
    for (std::int64_t x = view.Pixel(t) - 1; x <= view.Pixel(t) + 1; ++x)
      if (x >= 0 && x < width) near[static_cast<std::size_t>(x)] = true;
  int bars = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    SCOPED_TRACE(order[k]);
    const int y = lines[k] * H + H / 2;
    for (std::int64_t x = 0; x < width; ++x) {
      if (near[static_cast<std::size_t>(x)]) continue;
      const std::int64_t from = view.Time(x), to = view.Time(x + 1);
      const auto& s = spans[order[k]];
      const bool throughout = std::any_of(s.begin(), s.end(), [&](const auto& p) { return p.first <= from && p.second >= to; });
      const bool any = std::any_of(s.begin(), s.end(), [&](const auto& p) { return p.first < to && p.second > from; });
      const int luminance = Luminance(image.At(x0 + static_cast<int>(x), y));
      if (throughout) {
        ++bars;
        EXPECT_LT(luminance, 40) << "no bar at pixel column " << x;
      } else if (!any) {
        // Paper, or the grey dots of the ruler's grid.
        EXPECT_GE(luminance, 40) << "a bar at pixel column " << x;
      }
    }
  }
  // Most of the chart's width is bars of some function.
  EXPECT_GT(bars, width / 2);
}

TEST_F(ChartBarsProgramTest, EmptyTraceShowsNoData) {
  ASSERT_TRUE(WindowNamed(kChartTitle, 60s)) << program_.Stop();
  ASSERT_TRUE(WindowNamed(kEmptyTimingTitle)) << program_.Stop();
  ASSERT_NO_FATAL_FAILURE(SetUpGlyphs());
  // The symbol chart: "no data" where its first name would stand, right
  // before the end of the name column, and nothing drawn in its chart part.
  const unsigned long chart = CellArea(WindowId(kChartTitle));
  ASSERT_NE(chart, 0u);
  int line = -1;
  const Image image = WaitFor(chart, [&](const Image& i) { return (line = LineNamed(i, kChartNames, "no data")) >= 0; });
  Screenshot("x11_chartbars_nodata.png");
  ASSERT_GE(line, 0) << Joined(TextOfCells(image, glyphs_));
  const std::string names = TextOfCells(image, glyphs_)[static_cast<std::size_t>(line)];
  EXPECT_EQ(names.find("no data"), static_cast<std::size_t>(kChartNames - 3 - 7)) << names;
  // The timing diagram: "no data" in the chart part of both rows, in the
  // colour of the values.
  const unsigned long timing = CellArea(WindowId(kEmptyTimingTitle));
  ASSERT_NE(timing, 0u);
  int address = -1;
  const Image rows = WaitFor(timing, [&](const Image& i) {
    address = LineNamed(i, kTimingNames, "address");
    return address >= 0 && ValueText(i, address, kTimingNames, 7, letters_).find("no") != std::string::npos;
  });
  ASSERT_GE(address, 0) << Joined(TextOfCells(rows, glyphs_));
  for (int l : {address, address + 1}) {
    const std::string shown = ValueText(rows, l, kTimingNames, 10, letters_);
    EXPECT_EQ(shown.substr(0, 7), "no data") << "line " << l;
  }
}

}  // namespace
