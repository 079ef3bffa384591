// Profile charts: the stacked shares of profile samples and the stacked
// rates of cache-model samples, drawn into the plane cells of a chart area
// and checked pixel by pixel in the window's bitmap.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/host/softfloat.h"
#include "tests/support/kvn_test.h"
#include "tests/trace_display/chart_window.h"
#include "tests/trace_display/test_trace.h"
#include "tests/trace/cts_samples.h"
#include "trace/display/chartwin.h"
#include "trace/nesting.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using charttest::ChartWindowTest;
using charttest::StampTrace;

constexpr int kColumns = 10;  // cells of the chart area: 80 pixel columns
constexpr int kRows = 4;      // 64 pixel rows
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kPixels = kColumns * kCellWidth;
constexpr int kHeight = kRows * kCellHeight;

// A pixel column written as runs of rows: {count, planes as a hex digit}.
std::string Runs(std::initializer_list<std::pair<int, char>> runs) {
  std::string s;
  for (const auto& [n, c] : runs) s.append(static_cast<std::size_t>(n), c);
  return s;
}

// The row of a boundary as the charts place it, computed in doubles: value
// v at (h - 1) - (v - offset) x 2^-shift, optionally rounded by adding 0.5;
// 0 above the area, h + 1 below it.
int ExpectedRow(double value, double offset, int shift, int h, bool round) {
  const double row = (h - 1) - (value - offset) * std::ldexp(1.0, -shift) + (round ? 0.5 : 0.0);
  if (row < 0) return 0;
  const int y = static_cast<int>(row);
  return y < h ? y : h + 1;
}

// The planes of pixel (x, y) of a chart area as one hex digit, read
// straight from the cell of the window's buffer that shows it.
char PlanesAt(WindowRecord& w, int x, int y) {
  const int column = w.bufferLeft + x / kCellWidth, row = w.bufferTop + y / kCellHeight;
  const std::size_t cell = (static_cast<std::size_t>(row) * static_cast<std::size_t>(w.bufferWidth) +
                            static_cast<std::size_t>(column)) *
                           static_cast<std::size_t>(w.bytesPerCell);
  const int planes = (w.bytesPerCell - 12) / 16;
  int bits = 0;
  for (int p = 0; p < planes; ++p)
    if ((w.graphicCurrent[cell + static_cast<std::size_t>(16 * p + y % kCellHeight)] >> (7 - x % kCellWidth)) & 1)
      bits |= 1 << p;
  return "0123456789ABCDEF"[bits];
}

class ChartProfileTest : public ChartWindowTest {
 protected:
  // A chart area of plane cells (`planes` bit planes of 16 bytes and the
  // 12-byte overlay) over a trace that the charts never read.
  ChartWindowState& OpenChart(int graphicKind, int planes) {
    ChartWindowState& s = Open(trace_.object, kColumns, kRows);
    Win().bytesPerCell = 16 * planes + 12;
    Win().graphicCurrent.assign(
        static_cast<std::size_t>(Win().bufferWidth * Win().bufferHeight * Win().bytesPerCell), 0);
    s.graphicKind = graphicKind;
    s.valueOffset = MATH_IntToFloat(0);
    s.view.left = 0;
    return s;
  }

  std::string Column(int x) {
    std::string s;
    for (int y = 0; y < kHeight; ++y) s += PlanesAt(Win(), x, y);
    return s;
  }
  bool Blank() {
    for (std::uint8_t b : Win().graphicCurrent)
      if (b) return false;
    return true;
  }

  std::int32_t Run(ChartRunFn fn, std::int32_t first = 0, std::int32_t end = kColumns,
                   std::int32_t lastRow = kRows - 1) {
    std::int32_t completed = -1;
    EXPECT_EQ(fn(Win(), end, lastRow, first, 0, &completed), 0);
    return completed;
  }

  StampTrace trace_{{0, 1}};
};

// The snapshot lookups: the last snapshot at or before a time, -1 before
// the first (of equal times the last); counters beyond a snapshot's count
// and snapshots outside the list read 0.  The cache chart's samples are the
// context tracking's: the same lookups there, and zeros outside the list.
TEST_F(ChartProfileTest, SnapshotLookups) {
  TraceNestingContext profile;
  profile.profileSamples = {{10, {1, 2}}, {20, {3}}, {20, {4}}, {30, {5, 6, 7}}};
  CtsTestSamples cache;
  cache.Fill(CtsUnit::L3, {{10, {1}}, {20, {2}}, {20, {3}}, {30, {4}}});
  const std::pair<std::int64_t, std::int32_t> cases[] = {{9, -1}, {10, 0}, {15, 0}, {20, 2}, {29, 2}, {30, 3}, {99, 3}};
  for (const auto& [time, index] : cases) {
    SCOPED_TRACE(time);
    std::int32_t count = -1;
    EXPECT_EQ(TRACE_FindProfileSample(profile, time, &count), index);
    EXPECT_EQ(count, 4);
    count = -1;
    EXPECT_EQ(CTS_FindSampleByTime(time, nullptr, &count), index);
    EXPECT_EQ(count, 4);
  }
  EXPECT_EQ(TRACE_ProfileSampleTime(profile, 3), 30);
  EXPECT_EQ(TRACE_ProfileCounter(profile, 3, 2), 7u);
  EXPECT_EQ(TRACE_ProfileCounter(profile, 1, 0), 3u);
  EXPECT_EQ(TRACE_ProfileCounter(profile, 1, 1), 0u);
  EXPECT_EQ(TRACE_ProfileCounter(profile, 4, 0), 0u);
  EXPECT_EQ(TRACE_ProfileCounter(profile, -1, 0), 0u);

  std::int64_t time = 0;
  CtsTestSamples::Values values{};
  ASSERT_TRUE(CTS_ReadSample(2, CtsUnit::L3, &time, values));
  EXPECT_EQ(time, 20);
  EXPECT_EQ(values, (CtsTestSamples::Values{3, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(CTS_ReadSample(4, CtsUnit::L3, &time, values));
  EXPECT_EQ(values, CtsTestSamples::Values{});
}

// ---- PROfileChart ----------------------------------------------------------------------------

class ProfileChartTest : public ChartProfileTest {
 protected:
  void SetUp() override {
    ChartProfileTest::SetUp();
    state_ = &OpenChart(kChartGraphicProfile, 4);
    state_->valueScaleExp = 1;  // 2 percent per pixel: 100 % lies 50 rows above the bottom
  }

  // Analysis objects with their colours; the invisible ones get no row.
  void SetObjects(std::vector<std::pair<std::int32_t, bool>> objects) {
    auto& a = state_->analysis;
    a.objects.assign(objects.size(), TraceAnalysisObject{});
    for (std::size_t i = 0; i < objects.size(); ++i) {
      a.objects[i].colour = objects[i].first;
      a.objects[i].visible = objects[i].second;
    }
    TRACE_UpdateRows(a);
  }
  void SetSamples(std::vector<TraceProfileSample> samples) {
    state_->analysis.profileSamples = std::move(samples);
    state_->analysis.profileAvailable = true;
  }

  // The expected column of stacked shares (cumulative percentages from the
  // first row up, with each row's planes) over the baseline, in an area of
  // h rows.
  std::string Stack(std::vector<std::pair<double, char>> shares, int h = kHeight) {
    const double offset = MATH_FloatToI64(state_->valueOffset);
    const int shift = state_->valueScaleExp;
    std::string column(kHeight, '0');
    int below = ExpectedRow(0, offset, shift, h, false);
    for (const auto& [percent, planes] : shares) {
      const int upper = ExpectedRow(percent, offset, shift, h, true);
      for (int y = upper; y < below && y < h; ++y) column[static_cast<std::size_t>(y)] = planes;
      below = upper;
    }
    return column;
  }

  ChartWindowState* state_ = nullptr;
};

// Rows stack their items' shares of each interval in the planes of the
// items' colours: the row map picks the items (an invisible object's
// counter does not count), an item whose counter did not move gets an empty
// area, nothing lies left of the first sample, and the interval that ends
// beyond the run is drawn to the run's end.  The first sample has no
// counters: all of them read 0.
TEST_F(ProfileChartTest, StackedSharesOfEachInterval) {
  // Rows 0-3 show objects 0, 2, 3, 4 (object 1 is hidden).
  SetObjects({{0x1, true}, {0x2, false}, {0x2, true}, {0x8, true}, {0xC, true}});
  SetSamples({{10, {}},
              {50, {10, 999, 20, 0, 4}},      // 25 %, 50 %, 0 %, 10 % of 40 units
              {90, {14, 999, 40, 20, 14}}});  // 10 %, 50 %, 50 %, 25 % of 40 units
  state_->minValue = MATH_IntToFloat(-7);
  state_->maxValue = MATH_IntToFloat(7);

  EXPECT_EQ(Run(&CHART_DrawProfileRun), kColumns);

  const std::string first = Stack({{25, '1'}, {75, '2'}, {75, '8'}, {85, 'C'}});
  const std::string second = Stack({{10, '1'}, {60, '2'}, {110, '8'}, {135, 'C'}});
  // The baseline row itself stays empty; the first interval's rows:
  // 25 % at 51, 75 % at 26, 85 % at 21.
  EXPECT_EQ(first, Runs({{21, '0'}, {5, 'C'}, {25, '2'}, {12, '1'}, {1, '0'}}));
  for (int x = 0; x < kPixels; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Column(x), x < 10 ? std::string(kHeight, '0') : x < 50 ? first : second);
  }
  // The window's value range is that of percentages.
  EXPECT_TRUE(MATH_FloatEqual(state_->minValue, MATH_IntToFloat(0)));
  EXPECT_TRUE(MATH_FloatEqual(state_->maxValue, MATH_IntToFloat(100)));
}

// An interval that starts left of the chart is drawn from pixel 0; shares
// above the visible range clip to row 0, shares below it are not drawn, and
// nothing lands below the area that the run draws (three of the four cell
// rows here).
TEST_F(ProfileChartTest, ClippingAtTheChartsEdges) {
  SetObjects({{0x1, true}, {0x2, true}, {0x4, true}});
  state_->view.left = 100;
  state_->valueScaleExp = 0;  // 1 percent per pixel
  state_->valueOffset = MATH_IntToFloat(20);
  SetSamples({{20, {0, 0, 0}}, {60, {0, 0, 0}}, {160, {10, 40, 50}}});  // 10 %, 50 %, 100 %

  EXPECT_EQ(Run(&CHART_DrawProfileRun, 0, kColumns, kRows - 2), kColumns);  // 48 rows

  // 10 % lies below the bottom (row 57.5), 50 % at row 17, 100 % above row 0.
  const std::string column = Runs({{17, '4'}, {31, '2'}, {16, '0'}});
  EXPECT_EQ(column, Stack({{10, '1'}, {50, '2'}, {100, '4'}}, 48));
  for (int x = 0; x < kPixels; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Column(x), x < 60 ? column : std::string(kHeight, '0'));
  }
}

// Samples within 2 pixels of an interval's start are merged into it: when
// the next one lies more than 4 pixels away the interval ends at the last
// merged sample, else at that next one.
TEST_F(ProfileChartTest, NearSamplesMergeIntoOneInterval) {
  SetObjects({{0x1, true}, {0x2, true}});
  struct Case {
    const char* what;
    std::vector<TraceProfileSample> samples;
    std::vector<std::pair<int, std::string>> columns;  // from pixel: column (until the next entry)
  };
  // Object 0 moves from 11 to 12 only, object 1 from 10 to 11 only.
  const std::vector<std::pair<double, char>> half = {{50, '1'}, {100, '2'}};
  const Case cases[] = {
      {"next beyond 4 pixels",
       {{10, {0, 0}}, {11, {0, 1}}, {12, {1, 1}}, {30, {1, 19}}},
       {{0, Stack({})}, {10, Stack(half)}, {12, Stack({{0, '1'}, {100, '2'}})}, {30, Stack({})}}},
      {"next within 4 pixels",
       {{10, {0, 0}}, {11, {0, 1}}, {14, {2, 2}}, {30, {2, 18}}},
       {{0, Stack({})}, {10, Stack(half)}, {14, Stack({{0, '1'}, {100, '2'}})}, {30, Stack({})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(Win().graphicCurrent.begin(), Win().graphicCurrent.end(), std::uint8_t{0});
    SetSamples(c.samples);
    EXPECT_EQ(Run(&CHART_DrawProfileRun), kColumns);
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      const int end = i + 1 < c.columns.size() ? c.columns[i + 1].first : kPixels;
      for (int x = c.columns[i].first; x < end; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(Column(x), c.columns[i].second);
      }
    }
  }
}

// Two snapshots with the same time end the drawing of the run; the run is
// complete all the same.
TEST_F(ProfileChartTest, EqualTimesEndTheRun) {
  SetObjects({{0x1, true}});
  SetSamples({{10, {0}}, {20, {5}}, {20, {5}}, {60, {45}}});

  EXPECT_EQ(Run(&CHART_DrawProfileRun), kColumns);

  for (int x = 0; x < kPixels; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Column(x), x >= 10 && x < 20 ? Stack({{50, '1'}}) : std::string(kHeight, '0'));
  }
}

// Without samples, with a profile that the analysis has not built, or with
// the first sample beyond the run, the run is complete with nothing drawn.
TEST_F(ProfileChartTest, NothingToDrawCompletesTheRun) {
  SetObjects({{0xF, true}});
  struct Case {
    const char* what;
    std::vector<TraceProfileSample> samples;
    bool available;
  };
  const Case cases[] = {
      {"no samples", {}, true},
      {"not built", {{0, {0}}, {40, {40}}}, false},
      {"first sample beyond the run", {{80, {0}}, {120, {40}}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetSamples(c.samples);
    state_->analysis.profileAvailable = c.available;
    EXPECT_EQ(Run(&CHART_DrawProfileRun, 2, 7), 5);
    EXPECT_TRUE(Blank());
  }
}

// A run leaves the columns left of it alone, even where its first sample
// lies a pixel before it inside an interval that the earlier run merged
// with that sample: the done columns keep what the earlier run drew.
TEST_F(ProfileChartTest, ARunDrawsNothingLeftOfItsStart) {
  SetObjects({{0x1, true}, {0x2, true}});
  // 6 -> 10 is one interval (7 is merged into it): 25 % and 75 %.
  // 7 -> 10 alone would be 0 % and 100 %.
  SetSamples({{6, {0, 0}}, {7, {1, 0}}, {10, {1, 3}}, {30, {1, 3}}});

  EXPECT_EQ(Run(&CHART_DrawProfileRun, 0, 1), 1);
  const std::string merged = Stack({{25, '1'}, {100, '2'}});
  EXPECT_EQ(Column(6), merged);
  EXPECT_EQ(Column(7), merged);

  EXPECT_EQ(Run(&CHART_DrawProfileRun, 1, kColumns), kColumns - 1);
  EXPECT_EQ(Column(6), merged);
  EXPECT_EQ(Column(7), merged);
  EXPECT_EQ(Column(8), Stack({{0, '1'}, {100, '2'}}));
  EXPECT_EQ(Column(10), Stack({{0, '1'}, {0, '2'}}));
}

// ---- Cache profile ---------------------------------------------------------------------------

class CacheProfileTest : public ChartProfileTest {
 protected:
  // One second is 2^15 x 5^8 time units: over 5^8 x 2^7 units a count of n
  // events is n x 256 events per second, n rows with 256 events per pixel.
  static constexpr std::int64_t kInterval = 390625 * 128;

  void SetUp() override {
    ChartProfileTest::SetUp();
    state_ = &OpenChart(kChartGraphicCache, 3);
    state_->cacheKind = 1;
    state_->valueScaleExp = 8;
    SetScale(*state_, 20 * 16);  // 2^20 units per pixel: an interval is 47 pixels
  }
  void TearDown() override {
    samples_.Close();
    ChartProfileTest::TearDown();
  }
  // The context tracking's samples, with the stacked values of a cache.
  void SetSamples(CtsUnit unit, const std::vector<CtsTestSamples::Entry>& samples) { samples_.Fill(unit, samples); }

  CtsTestSamples samples_;
  ChartWindowState* state_ = nullptr;
};

// Six regions between the rows of the six rates, each in its planes, from
// the top: hits, unknown, reads+writes, nawrites+trashes, misses, victims;
// a region whose boundaries meet is empty, the last one reaches the bottom.
// The first rate raises the window's maximum, the minimum becomes 0.
TEST_F(CacheProfileTest, SixRegionsInTheirPlanes) {
  SetSamples(CtsUnit::DC, {{0, {0, 0, 0, 0, 0, 0xFFFFFFFBu}},
                           {kInterval, {70, 50, 40, 30, 20, 5}},  // the last counter wrapped: 10 events
                           {2 * kInterval, {110, 90, 70, 60, 25, 5}}});
  // Another cache's counts in the same samples.
  samples_.Add(CtsUnit::L2, {{0, {0, 0, 0, 0, 0, 0}}, {0, {900, 1, 1, 1, 1, 1}}, {0, {9000, 2, 2, 2, 2, 2}}});
  state_->minValue = MATH_IntToFloat(-5);
  state_->maxValue = MATH_IntToFloat(1000);

  EXPECT_EQ(Run(&CHART_DrawCacheProfileRun), kColumns);

  // Rows 63 - n: the first rate lies above the area (row 0).
  const std::string first = Runs({{13, '2'}, {10, '3'}, {10, '6'}, {10, '5'}, {10, '4'}, {11, '1'}});
  // 40, 40, 30, 30, 5, 0 events: rows 23, 23, 33, 33, 58, 63.
  const std::string second = Runs({{23, '0'}, {10, '3'}, {25, '5'}, {5, '4'}, {1, '1'}});
  const int end = static_cast<int>(kInterval >> 20);
  ASSERT_EQ(end, 47);
  for (int x = 0; x < kPixels; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Column(x), x < end ? first : second);
  }
  EXPECT_TRUE(MATH_FloatEqual(state_->minValue, MATH_IntToFloat(0)));
  EXPECT_TRUE(MATH_FloatEqual(state_->maxValue, MATH_IntToFloat(70 * 256)));
}

// The regions stay inside the area that the run draws: the bottom region
// ends at its last row, not in the cell row below it.
TEST_F(CacheProfileTest, RegionsStayInsideTheArea) {
  SetSamples(CtsUnit::DC, {{0, {0, 0, 0, 0, 0, 0}}, {kInterval, {30, 25, 20, 15, 10, 5}}});

  EXPECT_EQ(Run(&CHART_DrawCacheProfileRun, 0, kColumns, kRows - 2), kColumns);  // 48 rows

  // Rows 47 - n.
  const std::string column = Runs({{17, '0'}, {5, '2'}, {5, '3'}, {5, '6'}, {5, '5'}, {5, '4'}, {6, '1'}, {16, '0'}});
  for (int x = 0; x < kPixels; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(Column(x), x < 47 ? column : std::string(kHeight, '0'));
  }
}

// In record mode (a trace without timestamps) a sample lies at the
// position of the record it was taken at, the n-th 256th record from the
// start of the analysis, whatever time it holds: the chart draws what it
// draws in time mode for samples at the times of those positions.
TEST_F(CacheProfileTest, InRecordModeTheSamplesLieAtTheirRecords) {
  constexpr std::int64_t kSampleSpan = std::int64_t{kCtsSampleRecords} * 256;  // 256 records of 256 units
  SetScale(*state_, 10 * 16);  // 1024 units per pixel: 64 pixels from sample to sample
  const std::vector<CtsTestSamples::Entry> counts = {
      {0, {0, 0, 0, 0, 0, 0}}, {0, {70, 50, 40, 30, 20, 5}}, {0, {110, 90, 70, 60, 25, 5}}};
  const auto draw = [&](int timestampMode) {
    Win().graphicCurrent.assign(Win().graphicCurrent.size(), 0);
    state_->timestampMode = timestampMode;
    state_->maxValue = MATH_IntToFloat(0);
    EXPECT_EQ(Run(&CHART_DrawCacheProfileRun), kColumns);
    std::vector<std::string> columns;
    for (int x = 0; x < kPixels; ++x) columns.push_back(Column(x));
    return columns;
  };
  // Time mode: the samples at the times of records 256, 512 and 768.
  std::vector<CtsTestSamples::Entry> timed = counts;
  for (std::size_t n = 0; n < timed.size(); ++n) timed[n].time = static_cast<std::int64_t>(n + 1) * kSampleSpan;
  SetSamples(CtsUnit::DC, timed);
  const std::vector<std::string> expected = draw(1);
  ASSERT_FALSE(Blank());
  // Record mode: the analysis starts at record 256; the samples' times are
  // unset.
  std::vector<CtsTestSamples::Entry> untimed = counts;
  for (CtsTestSamples::Entry& e : untimed) e.time = kTraceTimeUnset;
  SetSamples(CtsUnit::DC, untimed);
  CTS_AnalysisCell()->windowStart += kCtsSampleRecords;
  CTS_AnalysisCell()->windowEnd += kCtsSampleRecords;
  EXPECT_EQ(draw(0), expected);
}

// No samples: without an analysis of the context tracking, or with one
// that does not model the caches, the run is complete and nothing is drawn.
TEST_F(CacheProfileTest, NoSamplesCompleteTheRun) {
  SetSamples(CtsUnit::DC, {{0, {0, 0, 0, 0, 0, 0}}, {kInterval, {9, 8, 7, 6, 5, 4}}});
  CTS_AnalysisCell()->cacheMode = 0;
  EXPECT_EQ(Run(&CHART_DrawCacheProfileRun, 1, 9), 8);
  EXPECT_TRUE(Blank());
  samples_.Close();
  EXPECT_EQ(Run(&CHART_DrawCacheProfileRun, 1, 9), 8);
  EXPECT_TRUE(Blank());
}

// ---- Through the draw pass -----------------------------------------------------------------

// A PROfileChart window of four-plane cells drawn by the chart's draw pass:
// the pass starts the analysis, and the shares of its samples appear in the
// chart area right of the value scale, from the area's first pixel row.
class ProfileWindowTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    charttest::InitScreen();
  }
  void TearDown() override {
    if (window_) {
      CHART_ReleaseState(*window_);
      WIN_Close(*window_);
    }
    KvnTest::TearDown();
  }

  listtest::TestTrace trace_{0, 99};
  TraceObject* slot_ = &trace_.object;
  WindowRecord* window_ = nullptr;
};

TEST_F(ProfileWindowTest, ThePassDrawsTheShares) {
  constexpr int kNames = 16, kTop = 4;
  WIN_SetDefiningCommand("Trace.PROfileChart.sYmbol", "");
  window_ = charttest::DefineGraphicWindow(kDefGraphic | kDefFourPlanes, kNames, kTop, kColumns, kRows);
  ASSERT_NE(window_, nullptr);
  ASSERT_EQ(window_->bytesPerCell, 76);
  ChartWindowState& s = CHART_CreateState(*window_);
  s.traceSlot = &slot_;
  s.graphicKind = kChartGraphicProfile;
  s.statKind = kChartStatProfile;
  // The snapshots below are what the finished analysis left.
  s.analysisState = 0;
  s.incremental = 1;
  s.valueScaleExp = 1;
  s.valuePerPixel = MATH_IntToFloat(2);
  s.valueOffset = MATH_IntToFloat(0);
  s.valueRange = MATH_IntToFloat(100);
  s.valueBits = 0;
  s.bitmapShift = false;
  s.statisticRows = false;
  s.view.scaleCode = 0;
  s.view.perPixel16 = CHART_ZoomFactor(0);
  s.view.left = 0;
  s.view.follow = kChartFollowNone;
  s.view.nameColumns = kNames;
  s.traceGeneration = trace_.object.generation;
  auto& a = s.analysis;
  a.objects.assign(2, TraceAnalysisObject{});
  a.objects[0].visible = a.objects[1].visible = true;
  a.objects[0].colour = 0x9;
  a.objects[1].colour = 0x6;
  TRACE_UpdateRows(a);
  a.profileSamples = {{20, {0, 0}}, {60, {10, 30}}};  // 25 % and 75 %
  a.profileAvailable = true;

  int result = 0;
  for (int i = 0; i < 20 && (i == 0 || result == 1 || result == 3 || result == 4); ++i)
    result = CHART_DrawWindow(*window_);
  ASSERT_EQ(result, 2);
  EXPECT_EQ(s.analysisState, 0);

  // 25 % at row 51, 100 % at row 13, the baseline row 63 empty.
  const std::string shares = Runs({{13, '0'}, {38, '6'}, {12, '9'}, {1, '0'}});
  for (int x = 0; x < kPixels; ++x) {
    SCOPED_TRACE(x);
    std::string column;
    for (int y = 0; y < kHeight; ++y) column += PlanesAt(*window_, x, y);
    EXPECT_EQ(column, x >= 20 && x < 60 ? shares : std::string(kHeight, '0'));
  }
}

}  // namespace
