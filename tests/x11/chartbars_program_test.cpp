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
// The task-state chart of the round-robin kernel (tests/rtos, recorded under
// its ORTI file) shows each task's running and ready times, read from the
// bars and bands of its row, as STATistic.TASKState lists them.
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
#include <regex>
#include <set>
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
const std::string kTaskStateTitle = "B::Trace.Chart.TASKState";

class ChartBarsProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string script = "ChDir " + dir_ + "\nSYStem.Up\nData.LOAD.Elf " + Fixture("calls.elf") + "\n";
    if (test.find("TaskState") != std::string::npos) return ScriptArguments(TaskScript());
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

  // The round-robin kernel of the task tests under its ORTI file, the
  // analyzer keeping the first records of the run (as
  // tests/program/charttask_program_test.cpp records it); the records and
  // the task-state statistic printed, then the task-state chart.
  std::string TaskScript() const {
    const std::string rtos = std::string(KVN_SOURCE_DIR) + "/tests/rtos/";
    return "ChDir " + dir_ + "\nSYStem.Up\nData.LOAD.Elf " + rtos + "programs/rr.elf\nTASK.ORTI " + rtos +
           "fixtures/rr.orti\nTrace.METHOD Analyzer\nAnalyzer.SIZE 1000.\nAnalyzer.Mode Stack\nAnalyzer.Init\n"
           "Analyzer.Arm\nGo\nWAIT A.RECORDS()>=900. 20.s\nBreak\nWAIT !STATE.RUN() 10.s\n" +
           timingexpect::kPrintRecords + "PRinTer.FILE states.lst\nWinPrint.Trace.STATistic.TASKState\n" +
           timingexpect::WinPos(24, kColumns, kChartLines) + kTaskStateTitle.substr(3) + "\n";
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

// The task-state chart of the round-robin kernel draws a task's running
// time as the bar in the colour of the text and its ready time as the thin
// band in the middle of the row (blue); a row is empty while its task's
// state is undefined.  A pixel column that holds a change shows the states
// before it; from the next one on the new states show.  The chart is one
// pixel column per 0.09 us, finer than the simulator's cycle, so the
// record of each change is the one whose time lies in the change's column;
// from change to change (the last state up to the last record) the
// running and ready times of each task add up to what STATistic.TASKState
// lists for the same trace.
TEST_F(ChartBarsProgramTest, TaskStateRowsShowTheStatisticsRunningAndReadyTimes) {
  ASSERT_TRUE(WindowNamed(kTaskStateTitle, 60s)) << program_.Stop();
  ASSERT_NO_FATAL_FAILURE(SetUpGlyphs());
  const std::vector<Record> records = Records();
  ASSERT_GT(records.size(), 900u);
  // Times in nanoseconds, as the list prints them.
  auto ns = [](std::int64_t time) { return (time * 1000 + 6400) / 12800; };
  const int W = glyphs_.cellWidth, H = glyphs_.cellHeight;
  const int width = (kColumns - kChartNames) * W;
  const View view = timingexpect::ZoomToRange(records.front().time, records.back().time, width);
  ASSERT_LT(view.Time(1) - view.Time(0), 1280) << "more than a cycle per pixel column";

  // The statistic's running and ready totals of each task.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> listed;
  {
    std::ifstream in(dir_ + "/states.lst");
    const std::regex row(R"(^\s+(\S+)\*\s+(\d+)\.(\d{3})us\*\s+(\d+)\.(\d{3})us\*\s+(\d+)\.(\d{3})us\*)");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, row)) continue;
      listed[m[1]] = {std::stoll(m[4]) * 1000 + std::stoll(m[5]), std::stoll(m[6]) * 1000 + std::stoll(m[7])};
    }
  }
  const std::vector<std::string> tasks = {"(root)", "idle", "producer", "consumer"};
  for (const std::string& task : tasks) ASSERT_TRUE(listed.count(task)) << task;

  const unsigned long area = CellArea(WindowId(kTaskStateTitle));
  ASSERT_NE(area, 0u);
  const Image image = WaitFor(area, [&](const Image& i) { return LineNamed(i, kChartNames, "consumer") >= 0; });
  Screenshot("x11_chartbars_taskstate.png");
  const int x0 = kChartNames * W;
  enum class Shown { none, running, ready, marker };
  for (const std::string& task : tasks) {
    SCOPED_TRACE(task);
    const int line = LineNamed(image, kChartNames, task);
    ASSERT_GE(line, 0) << Joined(TextOfCells(image, glyphs_));
    const int top = line * H;
    const unsigned long paper = image.At(image.width - 1, top);
    auto dark = [&](int x, int y) {
      const unsigned long v = image.At(x0 + x, top + y);
      return (v >> 16 & 0xFF) < 64 && (v >> 8 & 0xFF) < 64 && (v & 0xFF) < 64;
    };
    auto blue = [&](int x, int y) {
      const unsigned long v = image.At(x0 + x, top + y);
      return static_cast<int>(v & 0xFF) > static_cast<int>(v >> 16 & 0xFF) + 50;
    };
    auto shown = [&](int x) {
      // A marker line (the cursor) runs through the row's top pixel.
      if (image.At(x0 + x, top) != paper) return Shown::marker;
      if (dark(x, 2) && dark(x, H - 3)) return Shown::running;
      if (blue(x, H / 2) && !blue(x, 2)) return Shown::ready;
      return Shown::none;
    };
    // The states the row shows from change to change, each from the time of
    // its change's record.
    // Nothing is drawn before the first record and after the last.
    std::vector<std::pair<Shown, std::int64_t>> runs;
    const std::int64_t first = view.Pixel(records.front().time), last = view.Pixel(records.back().time);
    ASSERT_GE(first, 0);
    ASSERT_LT(last, width);
    for (int x = static_cast<int>(first); x <= last; ++x) {
      const Shown now = shown(x);
      if (now == Shown::marker) {
        ASSERT_TRUE(runs.empty()) << "a marker line at pixel column " << x;
        continue;
      }
      if (runs.empty()) {
        // The state at the first record.
        runs.push_back({now, records.front().time});
        continue;
      }
      if (now == runs.back().first) continue;
      std::set<std::int64_t> times;
      for (const Record& r : records)
        if (r.time >= view.Time(x - 1) && r.time < view.Time(x)) times.insert(r.time);
      ASSERT_EQ(times.size(), 1u) << "the change at pixel column " << x - 1;
      runs.push_back({now, *times.begin()});
    }
    ASSERT_FALSE(runs.empty());
    std::int64_t running = 0, ready = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::int64_t to = i + 1 < runs.size() ? runs[i + 1].second : records.back().time;
      if (runs[i].first == Shown::running) running += ns(to) - ns(runs[i].second);
      if (runs[i].first == Shown::ready) ready += ns(to) - ns(runs[i].second);
    }
    EXPECT_EQ(running, listed[task].first);
    EXPECT_EQ(ready, listed[task].second);
    EXPECT_GT(running, 0);
  }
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
