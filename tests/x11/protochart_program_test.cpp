// The protocol chart and the protocol drawing on X (Xvfb, no window
// manager), as a user sees them: the program loads a trace file that the
// test writes (program fetches whose data bytes carry two channels, Data.0
// and Data.2) and the recording test decoder (tests/trace/plugins/
// proto_recorder.c, a plug-in library) decodes them.  Its list text names
// every sample "L" and the level of Data.0; its chart values are the levels
// of Data.0 and Data.2.  In the pictures of the windows:
//
// - "Trace.PROtocol.Chart" names a row "L0" and a row "L1" and draws the
//   L1 row's bar (in the colour of the text) over the pixel columns in
//   which Data.0 is high throughout and leaves the row's middle as paper
//   where it is low throughout;
// - "Trace.PROtocol.Draw" draws two curves in two colours: each sits on the
//   zero line while its channel is low and 128 pixel rows higher (the value
//   1 of its 1-bit range spans 128 of the axis's 256 pixels) while it is
//   high.
//
// The screenshots are kept in the build directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/timing_expect.h"
#include "tests/trace_core/trace_writer.h"
#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;
using timingexpect::View;

const std::string kRecorder = std::string(KVN_BINARY_DIR) + "/tests/plugins/protorecorder.so";
constexpr int kColumns = 120;
constexpr int kLines = 24;
// The name columns of the protocol Chart (a statistic chart) and of the
// protocol Draw (a graphic chart).
constexpr int kChartNames = 25;
constexpr int kDrawNames = 16;

// 64 records; Data.0 changes every 16 records, Data.2 every 8.
constexpr int kRecords = 64;
bool Data0(int i) { return (i / 16) % 2 != 0; }
bool Data2(int i) { return (i / 8) % 2 != 0; }
std::int64_t TimeOf(int i) { return 1280 * (std::int64_t{i} + 1); }

const std::string kArguments = kRecorder + " Data.0 , Data.2";
const std::string kChartTitle = "B::Trace.PROtocol.Chart " + kArguments;
const std::string kDrawTitle = "B::Trace.PROtocol.Draw " + kArguments;

class ProtoChartProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::vector<tracewriter::Fetch> fetches;
    for (int i = 0; i < kRecords; ++i)
      fetches.push_back({TimeOf(i), 0x2000u + 4u * static_cast<std::uint32_t>(i),
                         static_cast<std::uint8_t>((Data0(i) ? 1 : 0) | (Data2(i) ? 4 : 0))});
    const tracewriter::Bytes content = tracewriter::Build(tracewriter::FetchSpec(0, fetches));
    std::ofstream(dir_ + "/channels.ad", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string& title = test.find("TheChart") == 0 ? kChartTitle : kDrawTitle;
    return ScriptArguments("ChDir " + dir_ + "\nSYStem.Up\nTrace.LOAD channels.ad\n" +
                           timingexpect::WinPos(10, kColumns, kLines) + title.substr(3) + "\n");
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

  // The pixel columns (of a chart part width pixels wide, zoomed to the
  // whole trace) that lie inside a run of records where `level` is
  // constant, two pixel columns clear of its ends: column -> level.  A
  // bar lasts from its first record to the first of the next run; a curve
  // goes from sample to sample, so its level holds up to the run's last
  // record only.
  static std::map<int, bool> SteadyColumns(int width, const std::function<bool(int)>& level, bool toLastRecord) {
    const View view = timingexpect::ZoomToRange(TimeOf(0), TimeOf(kRecords - 1), width);
    std::map<int, bool> columns;
    int start = 0;
    for (int i = 1; i <= kRecords; ++i) {
      if (i < kRecords && level(i) == level(start)) continue;
      const int end = i < kRecords && !toLastRecord ? i : i - 1;
      const std::int64_t from = view.Pixel(TimeOf(start)) + 2;
      const std::int64_t to = view.Pixel(TimeOf(end)) - 2;
      for (std::int64_t x = from; x <= to; ++x)
        if (x >= 0 && x < width) columns[static_cast<int>(x)] = level(start);
      start = i;
    }
    return columns;
  }
};

TEST_F(ProtoChartProgramTest, TheChartShowsTheBarOfEachEventNameWhereItLasts) {
  ASSERT_TRUE(WindowNamed(kChartTitle, 60s)) << program_.Stop();
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  const int W = glyphs.cellWidth, H = glyphs.cellHeight;
  const unsigned long area = CellArea(WindowId(kChartTitle));
  ASSERT_NE(area, 0u);
  auto lineNamed = [&](const Image& image, const std::string& name) {
    const std::vector<std::string> lines = TextOfCells(image, glyphs);
    for (std::size_t l = 0; l < lines.size(); ++l)
      if (lines[l].substr(0, std::min<std::size_t>(lines[l].size(), kChartNames)).find(name) != std::string::npos)
        return static_cast<int>(l);
    return -1;
  };
  const Image image = WaitFor(area, [&](const Image& i) { return lineNamed(i, "L0") >= 0 && lineNamed(i, "L1") >= 0; });
  Screenshot("x11_protochart_chart.png");
  const int l0 = lineNamed(image, "L0"), l1 = lineNamed(image, "L1");
  ASSERT_GE(l0, 0) << Joined(TextOfCells(image, glyphs));
  ASSERT_GE(l1, 0) << Joined(TextOfCells(image, glyphs));
  EXPECT_NE(l0, l1);
  const int width = (kColumns - kChartNames) * W;
  const int x0 = kChartNames * W;
  int bars = 0, paper = 0;
  for (const auto& [x, high] : SteadyColumns(width, Data0, false)) {
    for (const auto& [line, running] : {std::pair{l1, high}, std::pair{l0, !high}}) {
      const int luminance = Luminance(image.At(x0 + x, line * H + H / 2));
      if (running) {
        ++bars;
        EXPECT_LT(luminance, 40) << "no bar at pixel column " << x << " of line " << line;
      } else {
        ++paper;
        EXPECT_GE(luminance, 40) << "a bar at pixel column " << x << " of line " << line;
      }
    }
  }
  EXPECT_GT(bars, width / 2);
  EXPECT_GT(paper, width / 2);
}

TEST_F(ProtoChartProgramTest, DrawShowsEachChannelAsACurveOfItsOwnColour) {
  ASSERT_TRUE(WindowNamed(kDrawTitle, 60s)) << program_.Stop();
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  const int W = glyphs.cellWidth;
  const unsigned long area = CellArea(WindowId(kDrawTitle));
  ASSERT_NE(area, 0u);
  const int width = (kColumns - kDrawNames) * W;
  const int x0 = kDrawNames * W;
  const std::map<int, bool> steady0 = SteadyColumns(width, Data0, true);
  const std::map<int, bool> steady2 = SteadyColumns(width, Data2, true);
  // The coloured pixels of a column (saturated: the curves, not the grey
  // grid or the black ink of the texts), by row.
  auto coloured = [&](const Image& image, int x) {
    std::map<int, unsigned long> rows;
    for (int y = 0; y < image.height; ++y) {
      const unsigned long v = image.At(x0 + x, y);
      const int r = static_cast<int>(v >> 16 & 0xFF), g = static_cast<int>(v >> 8 & 0xFF), b = static_cast<int>(v & 0xFF);
      if (std::max({r, g, b}) - std::min({r, g, b}) > 80) rows[y] = v;
    }
    return rows;
  };
  // A column where both channels are low shows one line (the zero line),
  // one where both are high one line 128 rows above it.
  auto lineOf = [&](const Image& image, bool high) {
    for (const auto& [x, level0] : steady0) {
      const auto it = steady2.find(x);
      if (it == steady2.end() || level0 != high || it->second != high) continue;
      const auto rows = coloured(image, x);
      if (rows.empty()) return -1;
      return rows.begin()->first;
    }
    return -1;
  };
  const Image image = WaitFor(area, [&](const Image& i) { return lineOf(i, false) >= 0 && lineOf(i, true) >= 0; });
  Screenshot("x11_protochart_draw.png");
  const int zero = lineOf(image, false), one = lineOf(image, true);
  ASSERT_GE(zero, 0);
  ASSERT_GE(one, 0);
  EXPECT_NEAR(zero - one, 128, 1);
  // Where the channels differ, each curve is on its own level in its own
  // colour; the colour of each channel is the same wherever it is seen.
  std::set<unsigned long> colours0, colours2;
  int checked = 0;
  for (const auto& [x, level0] : steady0) {
    const auto it = steady2.find(x);
    if (it == steady2.end() || it->second == level0) continue;
    const auto rows = coloured(image, x);
    std::set<int> levels;
    for (const auto& [y, v] : rows) {
      const int level = std::abs(y - zero) <= 1 ? 0 : std::abs(y - one) <= 1 ? 1 : -1;
      EXPECT_NE(level, -1) << "a coloured pixel at row " << y << " of column " << x;
      levels.insert(level);
      (level == (level0 ? 1 : 0) ? colours0 : colours2).insert(v);
    }
    EXPECT_EQ(levels, (std::set<int>{0, 1})) << "column " << x;
    ++checked;
  }
  EXPECT_GT(checked, width / 4);
  ASSERT_FALSE(colours0.empty());
  ASSERT_FALSE(colours2.empty());
  for (const unsigned long c : colours0) EXPECT_EQ(colours2.count(c), 0u) << std::hex << c;
}

}  // namespace
