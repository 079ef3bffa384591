// RATE, DIStance and DURation charts drawn by the chart draw pass over a
// trace the test writes (records with chosen times, control bytes and
// addresses): the bars of each 10-pixel window at their exact pixels,
// bars above the visible values, the start and end events of intervals,
// conditions A and B, read errors, the time budget and how often each
// record is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/kvn_test.h"
#include "tests/trace_display/chart_window.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "trace/art.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"

namespace FakeClock {
void Advance(std::uint64_t microseconds);
}  // namespace FakeClock

namespace {

// Pixel columns are 2^10 time units wide (scale code 16 x 10).
constexpr int kScaleExp = 10;
constexpr std::int64_t kPixel = std::int64_t{1} << kScaleExp;
constexpr int kColumns = 40;  // cells of 8 pixels: 320 pixel columns
constexpr int kRows = 4;      // lines of 16 pixels: 64 pixel rows
constexpr int kWidth = kColumns * 8;
constexpr int kHeight = kRows * 16;
constexpr double kUnitsPerSecond = 12.8e9;

// Control bytes of the records that the edge masks look at (without
// condition A the event word is the first control byte + 256).
constexpr std::uint8_t kStart = 0x10;
constexpr std::uint8_t kEnd = 0x20;

struct Rec {
  std::int64_t time;
  std::uint8_t control = 0;
  std::uint32_t address = 0;
};

// A trace of records 0 .. n-1; reads are counted per record and read mask,
// and a record can be made to fail a number of times with an error.
struct EventTrace {
  TraceObject object;
  TraceObject* slot = &object;
  std::vector<Rec> records;
  int error = 0;                   // every read fails with it
  std::int32_t failRecord = -1;    // this record fails failCount times with failError
  int failCount = 0;
  int failError = 0;
  std::uint64_t stepUs = 0;        // the clock moves on by this much per read
  std::map<std::pair<std::int32_t, std::uint32_t>, int> reads;

  explicit EventTrace(std::vector<Rec> r) : records(std::move(r)) {
    charttest::InitRecordObject(object, this, static_cast<std::int32_t>(records.size()), &Read);
  }
  EventTrace(const EventTrace&) = delete;
  EventTrace& operator=(const EventTrace&) = delete;

  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
    auto& self = *static_cast<EventTrace*>(o->backEndPointers[0]);
    ++self.reads[{n, mask}];
    if (self.stepUs) FakeClock::Advance(self.stepUs);
    if (self.error) return self.error;
    if (n == self.failRecord && self.failCount > 0) {
      --self.failCount;
      return self.failError;
    }
    if (n < o->First() || n > o->Last()) return 0x55;
    TRACE_ClearRecord(*out);
    const Rec& r = self.records[static_cast<std::size_t>(n)];
    out->timestamp = r.time;
    out->control[0] = r.control;
    out->address = r.address;
    return 0;
  }
};

// Records at pixel columns (the start time of each pixel) with a control byte.
std::vector<Rec> AtPixels(std::initializer_list<std::pair<double, std::uint8_t>> pixels) {
  std::vector<Rec> r;
  for (const auto& [x, control] : pixels) r.push_back({static_cast<std::int64_t>(x * kPixel), control, 0});
  return r;
}

// The plane-0 pixels of the chart area as rows of '#' and '.'.
using Image = std::vector<std::string>;
Image Blank(int width = kWidth, int height = kHeight) {
  return Image(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
}
void Set(Image& image, std::int64_t x, std::int64_t y) {
  if (y >= 0 && y < static_cast<std::int64_t>(image.size()) && x >= 0 &&
      x < static_cast<std::int64_t>(image[static_cast<std::size_t>(y)].size()))
    image[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
}
void HLine(Image& image, std::int64_t y, std::int64_t x0, std::int64_t x1) {
  for (std::int64_t x = x0; x <= x1; ++x) Set(image, x, y);
}
void VLine(Image& image, std::int64_t x, std::int64_t y0, std::int64_t y1) {
  for (std::int64_t y = y0; y <= y1; ++y) Set(image, x, y);
}
// The rows that differ, for the failure message.
std::string Diff(const Image& got, const Image& want) {
  std::string s;
  for (std::size_t y = 0; y < want.size(); ++y)
    if (got[y] != want[y]) s += "row " + std::to_string(y) + "\n got  " + got[y] + "\n want " + want[y] + "\n";
  return s;
}

// The plane-0 pixels of a window's chart area.
Image PixelsOf(WindowRecord& window, int width, int height) {
  Image image = Blank(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (CHART_PixelSet(window, x, y, 0)) Set(image, x, y);
  return image;
}

// A condition list of one item that a record meets when its address has
// the bit of the item's mask set.
int AddressBitSet(const TraceRecord& record, const ListItem& item, const ListItem&, TraceObject*, std::int32_t) {
  return (record.address & item.mask) ? 0 : 1;
}
std::vector<ListItem> AddressCondition(std::uint32_t bit) {
  std::vector<ListItem> list(4);
  list[0].flags = 1;
  list[0].mask = bit;
  list[0].compare = &AddressBitSet;
  return list;  // the item, its value entry, the end entry and its spare
}

class ChartRateTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    charttest::InitScreen();
  }
  void TearDown() override {
    Close();
    KvnTest::TearDown();
  }

  // A graphic chart of kColumns x kRows cells with one plane over the
  // trace; values v lie v x 2^-valueExp pixels above the bottom row.
  ChartWindowState& Open(EventTrace& trace, int graphicKind, int valueExp) {
    Close();
    WIN_SetDefiningCommand("Trace.Chart", "");
    window_ = charttest::DefineGraphicWindow(kDefGraphic, kNameColumns, kTopLines, kColumns, kRows);
    EXPECT_NE(window_, nullptr);
    EXPECT_EQ(CHART_AreaColumns(*window_), kColumns);
    EXPECT_EQ(CHART_AreaRows(*window_), kRows);
    ChartWindowState& s = CHART_CreateState(*window_);
    s.traceSlot = &trace.slot;
    s.graphicKind = graphicKind;
    s.valueFormat = 5;
    s.valueDecimal = true;
    s.valueBits = 24;
    s.valueRange = MATH_Int64ToFloat(std::int64_t{1} << 24);
    s.valueScaleExp = valueExp;
    s.valueOffset = MATH_IntToFloat(0);
    s.valuePerPixel = MATH_FloatLdexp(valueExp, MATH_IntToFloat(1));
    s.items.assign(1, ListItem{});
    s.itemCount = 0;
    s.readMask = graphicKind == kChartGraphicDuration ? 255 : 14;
    s.readMaskLong = s.readMask + 256;
    s.view.scaleCode = 16 * kScaleExp;
    s.view.perPixel16 = CHART_ZoomFactor(s.view.scaleCode);
    s.view.left = 0;
    s.view.follow = kChartFollowNone;
    s.traceGeneration = trace.object.generation;
    s.analysisState = 0;
    return s;
  }
  void Close() { charttest::CloseChartWindow(window_); }
  ChartWindowState& State() { return *CHART_State(*window_); }

  // One draw pass, as the window system runs it.
  int Draw() {
    const int result = CHART_DrawWindow(*window_);
    if (result >= 1 && result <= 3) window_->redraw &= ~0xFFFFu;
    return result;
  }
  Image Pixels() { return PixelsOf(*window_, kWidth, kHeight); }
  bool AllColumnsDone() {
    const ChartWindowState& s = State();
    return std::all_of(s.columnDone.begin(), s.columnDone.begin() + kColumns, [](std::uint8_t d) { return d != 0; });
  }
  std::string Line(int line, int column, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      const auto c = static_cast<char>(window_->cells[static_cast<std::size_t>(line) * window_->bufferWidth + column + i] & 0xFF);
      text += c;
    }
    return text;
  }

  static constexpr int kNameColumns = 17;
  static constexpr int kTopLines = 4;
  WindowRecord* window_ = nullptr;
};

// ---- RATE ------------------------------------------------------------------------------------

// How the test's pictures map times to pixels and values to rows.
struct Geometry {
  int width = kWidth;
  int height = kHeight;
  int valueExp = 0;
  std::function<std::int64_t(std::int64_t)> pixel = [](std::int64_t t) { return t >> kScaleExp; };
  std::function<std::int64_t(std::int64_t)> pixelTime = [](std::int64_t p) { return p * kPixel; };
};

// The expected RATE picture, worked out from the records in plain double
// arithmetic: windows of 10 pixels from the pixel of their first record,
// n records (those that meet `counts`) over the time to the first record
// of the next window.
template <typename Counts>
Image ExpectedRate(const std::vector<Rec>& records, const Geometry& g, Counts counts) {
  Image image = Blank(g.width, g.height);
  std::size_t i = 0;
  while (i < records.size() && g.pixel(records[i].time) < 0) ++i;
  while (i < records.size() && g.pixel(records[i].time) < g.width) {
    const std::int64_t p = g.pixel(records[i].time);
    const std::int64_t limit = g.pixelTime(p + 10);
    std::size_t j = i;
    int n = 0;
    while (j < records.size() && records[j].time <= limit) n += counts(records[j++]) ? 1 : 0;
    if (j == records.size()) break;
    const std::int64_t q = g.pixel(records[j].time);
    const double dt = static_cast<double>(records[j].time - records[i].time);
    i = j;
    if (dt == 0 || q <= p + 2) continue;
    const double y = (g.height - 1) - (n * kUnitsPerSecond / dt) / std::ldexp(1.0, g.valueExp);
    if (y >= g.height) continue;
    const int top = y < 0 ? 0 : static_cast<int>(y);
    if (y >= 0) HLine(image, top, p + 1, std::min<std::int64_t>(q - 1, g.width - 1));
    VLine(image, p + 1, top, g.height - 1);
    if (q - 1 < g.width) VLine(image, q - 1, top, g.height - 1);
  }
  return image;
}
template <typename Counts>
Image ExpectedRate(const std::vector<Rec>& records, int valueExp, Counts counts) {
  Geometry g;
  g.valueExp = valueExp;
  return ExpectedRate(records, g, counts);
}

// Bursts and gaps: one record per pixel, a gap, two records per pixel, a
// gap, one record every 4 pixels, and records far to the right.
std::vector<Rec> Bursts() {
  std::vector<Rec> r;
  for (int k = 0; k < 20; ++k) r.push_back({k * kPixel, 0, static_cast<std::uint32_t>(k)});
  for (int k = 0; k < 30; ++k) r.push_back({60 * kPixel + k * kPixel / 2, 0, static_cast<std::uint32_t>(k)});
  for (int k = 0; k < 10; ++k) r.push_back({150 * kPixel + k * 4 * kPixel, 0, static_cast<std::uint32_t>(k)});
  r.push_back({250 * kPixel, 0, 1});
  r.push_back({400 * kPixel, 0, 1});
  return r;
}

// Every window's bar at its pixels: with the rates inside the area (the
// top line at its row, the two sides down to the bottom row), partly above
// it (the sides only, from the top), and counting only the records that
// meet condition A.  The first bar is checked by hand as well: 11 records
// over 11 pixels are 12.5e6 events/s, 23.84 pixels above row 63 with
// 2^19 per pixel (row 39), from pixel 1 to 10.
TEST_F(ChartRateTest, RateBarsStandAtTheRowsOfTheirRates) {
  struct Case {
    const char* what;
    int valueExp;
    bool conditionA;  // only records with address bit 0
  };
  const Case cases[] = {
      {"inside the area", 19, false},
      {"partly above the area", 17, false},
      {"condition A", 18, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventTrace trace(Bursts());
    ChartWindowState& s = Open(trace, kChartGraphicRate, c.valueExp);
    if (c.conditionA) s.analysisSetup.filterA = AddressCondition(1);
    EXPECT_EQ(Draw(), 2);
    EXPECT_TRUE(AllColumnsDone());
    const Image want = ExpectedRate(trace.records, c.valueExp,
                                    [&](const Rec& r) { return !c.conditionA || (r.address & 1) != 0; });
    const Image got = Pixels();
    EXPECT_TRUE(got == want) << Diff(got, want);
    if (c.valueExp == 19) {
      EXPECT_EQ(got[39].substr(0, 12), ".##########.");
      EXPECT_EQ(got[38].substr(0, 12), "............");
      EXPECT_EQ(got[63].substr(0, 12), ".#........#.");
    }
    if (c.valueExp == 17) {
      // 12.5e6 / 2^17 = 95 pixels: above the area, the sides from row 0.
      EXPECT_EQ(got[0].substr(0, 12), ".#........#.");
    }
    // The window's range of values: the lowest and the highest rate drawn.
    EXPECT_FALSE(MATH_FloatLess(s.maxValue, s.minValue));
    EXPECT_TRUE(MATH_FloatLess(MATH_IntToFloat(0), s.minValue));
  }
}

// A record beyond the chart still ends the last window in view; a trace
// whose records end inside a window leaves that window without a bar; a
// chart left of all records draws nothing.
TEST_F(ChartRateTest, RateWindowsNeedTheirNextRecord) {
  {
    EventTrace trace(AtPixels({{300, 0}, {305, 0}, {330, 0}}));
    Open(trace, kChartGraphicRate, 14);
    EXPECT_EQ(Draw(), 2);
    Image want = Blank();
    // 2 records over 30 pixels: 2 x 12.8e9 / 30720 = 833333 events/s,
    // 50.86 pixels above row 63 (row 12), from pixel 301 to 329 (cut at 319).
    HLine(want, 12, 301, 319);
    VLine(want, 301, 12, 63);
    EXPECT_TRUE(Pixels() == want) << Diff(Pixels(), want);
  }
  {
    EventTrace trace(AtPixels({{0, 0}, {4, 0}, {8, 0}}));
    Open(trace, kChartGraphicRate, 14);
    EXPECT_EQ(Draw(), 2);
    EXPECT_TRUE(Pixels() == Blank()) << Diff(Pixels(), Blank());
  }
}

// A trace without timestamps is charted by record positions, 256 time
// units a record: four records a pixel, 41 in each window of 10 pixels
// (5e7 events/s, 47.68 pixels above row 63 with 2^20 per pixel: row 15).
TEST_F(ChartRateTest, RecordModeCountsRecordPositions) {
  std::vector<Rec> records;
  for (int r = 0; r < 2000; ++r) records.push_back({kTraceTimeUnset, 0, 0});
  EventTrace trace(records);
  trace.object.hasTimestamps = 0;
  Open(trace, kChartGraphicRate, 20);
  EXPECT_EQ(Draw(), 2);
  EXPECT_EQ(State().timestampMode, 0);
  std::vector<Rec> positions;
  for (int r = 0; r < 2000; ++r) positions.push_back({r * std::int64_t{256}, 0, 0});
  const Image want = ExpectedRate(positions, 20, [](const Rec&) { return true; });
  const Image got = Pixels();
  EXPECT_TRUE(got == want) << Diff(got, want);
  EXPECT_EQ(got[15].substr(0, 21), ".#########.#########.");
  EXPECT_EQ(got[63].substr(0, 21), ".#.......#.#.......#.");
}

// ---- DIStance and DURation -------------------------------------------------------------------

struct Bar {
  int p, q;       // pixels of the window's first record and of the next window's
  double v1, v2;  // shortest and longest interval in 256 time units
};

// The picture of interval bars (value rows worked out in doubles).
Image ExpectedIntervals(const std::vector<Bar>& bars, int valueExp, double offset = 0) {
  Image image = Blank();
  auto row = [&](double v) { return (kHeight - 1) - (v - offset) / std::ldexp(1.0, valueExp); };
  for (const Bar& b : bars) {
    const double y2 = row(b.v2), y1 = row(b.v1);
    if (y2 >= kHeight) continue;
    const int top = y2 < 0 ? 0 : static_cast<int>(y2);
    if (y2 >= 0) HLine(image, top, b.p + 1, b.q - 1);
    if (y1 < 0) continue;
    int bottom = kHeight - 1;
    if (y1 < kHeight) {
      bottom = static_cast<int>(y1);
      HLine(image, bottom, b.p + 1, b.q - 1);
    }
    if (top < bottom) {
      VLine(image, b.p + 1, top, bottom);
      VLine(image, b.q - 1, top, bottom);
    }
  }
  return image;
}

// The shortest and the longest interval of each window, at their rows:
// the interval ends in the window that takes its end record (also when it
// started in an earlier window); the first record of the next window still
// ends the intervals of the window before it; equal masks make an end event
// the start of the next interval; a maximum above the area leaves the
// minimum line and the sides from the top.
TEST_F(ChartRateTest, IntervalBarsShowTheShortestAndTheLongestInterval) {
  struct Case {
    const char* what;
    int kind;
    std::int32_t startMask, endMask;
    int valueExp;
    std::vector<Rec> records;
    std::vector<Bar> bars;
    int offset = 0;  // the value at the bottom row
  };
  const Case cases[] = {
      // 0-4 and 5-8 end in the first window (16 and 12); 20-43 starts in
      // the second window and ends in the third (92).
      {"start to end",
       kChartGraphicDuration,
       kStart,
       kEnd,
       1,
       AtPixels({{0, kStart}, {4, kEnd}, {5, kStart}, {8, kEnd}, {20, kStart}, {40, 0}, {43, kEnd}, {60, 0}, {80, 0}}),
       {{0, 20, 12, 16}, {40, 60, 92, 92}}},
      // 0-18 (72, above 63 pixels) and 19-22 (12) end in the window from 15.
      {"maximum above the area",
       kChartGraphicDuration,
       kStart,
       kEnd,
       0,
       AtPixels({{0, kStart}, {15, 0}, {18, kEnd}, {19, kStart}, {22, kEnd}, {40, 0}, {60, 0}}),
       {{15, 40, 12, 72}}},
      // Every marked record closes one interval and opens the next: 0-3
      // and 3-7 (12 and 16); the record at 0 starts one although its time is 0.
      {"equal masks",
       kChartGraphicDistance,
       kStart,
       kStart,
       0,
       AtPixels({{0, kStart}, {3, kStart}, {7, kStart}, {30, 0}, {50, 0}}),
       {{0, 30, 12, 16}}},
      // Without an edge option every record ends an interval and starts the
      // next: 0-4, 4-9 and 9-20 end in the first window (the record at 20
      // is read as the end of it before it starts the second); 20-40 in the
      // second, 40-70 in the third.
      {"every record",
       kChartGraphicDistance,
       0,
       256,
       1,
       AtPixels({{0, 0}, {4, 0}, {9, 0}, {20, 0}, {40, 0}, {70, 0}}),
       {{0, 20, 16, 44}, {20, 40, 80, 80}, {40, 70, 120, 120}}},
      // Values below the bottom row: nothing; the same at offset 4 (the
      // bottom row 8 - 4 = 4 pixels higher, 16 at 16 - 4 = 12).
      {"below the area",
       kChartGraphicDuration,
       kStart,
       kEnd,
       0,
       AtPixels({{0, kStart}, {2, kEnd}, {5, kStart}, {9, kEnd}, {20, 0}, {40, 0}}),
       {{0, 20, 8, 16}},
       100},
      {"offset",
       kChartGraphicDuration,
       kStart,
       kEnd,
       0,
       AtPixels({{0, kStart}, {2, kEnd}, {5, kStart}, {9, kEnd}, {20, 0}, {40, 0}}),
       {{0, 20, 8, 16}},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventTrace trace(c.records);
    ChartWindowState& s = Open(trace, c.kind, c.valueExp);
    s.analysisSetup.edgeStart = c.startMask;
    s.analysisSetup.edgeEnd = c.endMask;
    s.valueOffset = MATH_IntToFloat(c.offset);
    EXPECT_EQ(Draw(), 2);
    EXPECT_TRUE(AllColumnsDone());
    const Image want = ExpectedIntervals(c.bars, c.valueExp, c.offset);
    const Image got = Pixels();
    EXPECT_TRUE(got == want) << Diff(got, want);
  }
}

// The case of a maximum above the area, pixel by pixel: no line at the top,
// the minimum line (12 at row 51) and the two sides from row 0 to it.
TEST_F(ChartRateTest, DurationAboveTheAreaKeepsItsMinimumLine) {
  EventTrace trace(AtPixels({{0, kStart}, {15, 0}, {18, kEnd}, {19, kStart}, {22, kEnd}, {40, 0}, {60, 0}}));
  ChartWindowState& s = Open(trace, kChartGraphicDuration, 0);
  s.analysisSetup.edgeStart = kStart;
  s.analysisSetup.edgeEnd = kEnd;
  EXPECT_EQ(Draw(), 2);
  const Image got = Pixels();
  EXPECT_EQ(got[0].substr(14, 28), "..#......................#..");
  EXPECT_EQ(got[51].substr(14, 28), "..########################..");
  EXPECT_EQ(got[52].substr(14, 28), std::string(28, '.'));
  // The window's values: 12 and 72 (intervals in 256 time units).
  EXPECT_TRUE(MATH_FloatEqual(s.minValue, MATH_IntToFloat(12)));
  EXPECT_TRUE(MATH_FloatEqual(s.maxValue, MATH_IntToFloat(72)));
}

// Conditions A and B make the event word: ATOB intervals run from a
// record that meets A to the next one that meets B, whatever the control
// bytes say.
TEST_F(ChartRateTest, ConditionsAAndBMakeTheEvents) {
  // Address bit 0: A, bit 1: B; the control bytes claim the opposite.
  std::vector<Rec> records = {
      {0 * kPixel, kEnd, 1}, {2 * kPixel, kStart, 2}, {3 * kPixel, kEnd, 1},
      {9 * kPixel, 0, 2},    {30 * kPixel, 0, 0},     {50 * kPixel, 0, 0},
  };
  EventTrace trace(records);
  ChartWindowState& s = Open(trace, kChartGraphicDuration, 0);
  s.analysisSetup.filterA = AddressCondition(1);
  s.analysisSetup.filterB = AddressCondition(2);
  s.analysisSetup.edgeStart = 16;
  s.analysisSetup.edgeEnd = 32;
  EXPECT_EQ(Draw(), 2);
  // 0-2 (8) and 3-9 (24) in the window from 0 to 30.
  const Image want = ExpectedIntervals({{0, 30, 8, 24}}, 0);
  EXPECT_TRUE(Pixels() == want) << Diff(Pixels(), want);
}

// ---- Reading ---------------------------------------------------------------------------------

// No access ends the pass with "  NOACCESS  " and nothing drawn; other
// read errors are retried until the record reads, and the chart is the
// same as without them.
TEST_F(ChartRateTest, ReadErrors) {
  for (int kind : {kChartGraphicRate, kChartGraphicDuration}) {
    SCOPED_TRACE(kind);
    EventTrace clean(Bursts());
    Open(clean, kind, 18);
    ASSERT_EQ(Draw(), 2);
    const Image want = Pixels();
    ASSERT_NE(want, Blank());

    // The records become unreadable after a first drawing; the chart is
    // drawn afresh.
    EventTrace trace(Bursts());
    Open(trace, kind, 18);
    ASSERT_EQ(Draw(), 2);
    trace.error = 0x600;
    window_->redraw |= kChartFullRedraw;
    EXPECT_EQ(Draw(), -1);
    const int field = window_->bufferLeft - 13;
    EXPECT_EQ(Line(window_->bufferTop - 2, field, 12), "  NOACCESS  ");
    EXPECT_TRUE(Pixels() == Blank()) << Diff(Pixels(), Blank());
    EXPECT_FALSE(std::any_of(State().columnDone.begin(), State().columnDone.begin() + kColumns,
                             [](std::uint8_t d) { return d != 0; }));

    // A record in the middle of a window, and a first record of a window.
    for (std::int32_t record : {5, 20}) {
      EventTrace flaky(Bursts());
      flaky.failRecord = record;
      flaky.failCount = 3;
      flaky.failError = 0x55;
      Open(flaky, kind, 18);
      EXPECT_EQ(Draw(), 2);
      EXPECT_EQ(flaky.failCount, 0);
      EXPECT_TRUE(Pixels() == want) << Diff(Pixels(), want);
    }
  }
}

// Reads that take their time: the run services the window system when its
// budget is used up and still draws the whole chart in one pass.
TEST_F(ChartRateTest, SlowReadsStillFinishTheRun) {
  EventTrace clean(Bursts());
  Open(clean, kChartGraphicRate, 19);
  ASSERT_EQ(Draw(), 2);
  const Image want = Pixels();

  EventTrace slow(Bursts());
  slow.stepUs = 5000;
  Open(slow, kChartGraphicRate, 19);
  EXPECT_EQ(Draw(), 2);
  EXPECT_TRUE(AllColumnsDone());
  EXPECT_TRUE(Pixels() == want) << Diff(Pixels(), want);
}

// One pass reads every record it draws once with the chart's read mask
// (the first record beyond a window is kept for the next window); only
// the search for the first record reads with the time mask.  The view
// starts inside the first burst, or before the first record.
TEST_F(ChartRateTest, OnePassReadsEachRecordOnce) {
  struct Case {
    const char* what;
    std::int64_t left;   // the view's left edge
    std::int64_t shift;  // added to every record's time
    std::int32_t first;  // the first record read
  };
  const Case cases[] = {
      {"record 3 at pixel 0", 3 * kPixel, 0, 3},
      {"record 0 at pixel 5", 0, 5 * kPixel, 0},
  };
  for (int kind : {kChartGraphicRate, kChartGraphicDistance}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(kind);
      std::vector<Rec> records = Bursts();
      for (Rec& r : records) r.time += c.shift;
      EventTrace trace(records);
      ChartWindowState& s = Open(trace, kind, 18);
      s.view.left = c.left;
      EXPECT_EQ(Draw(), 2);
      std::map<std::int32_t, int> drawn;
      for (const auto& [key, count] : trace.reads)
        if (key.second == s.readMask) drawn[key.first] += count;
      // Up to record 61, the first beyond the chart.
      ASSERT_EQ(drawn.size(), static_cast<std::size_t>(62 - c.first));
      EXPECT_EQ(drawn.begin()->first, c.first);
      EXPECT_EQ(drawn.rbegin()->first, 61);
      for (const auto& [record, count] : drawn) EXPECT_EQ(count, 1) << "record " << record;
    }
  }
}

// ---- The command -----------------------------------------------------------------------------

// "Trace.PROfileChart.Rate" over the ART trace of the built-in simulator:
// the window that the command sets up shows the bars that the records'
// times give, at the pixels of its own time axis and value zoom.
class ChartRateCommandTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    listtest::StartArtTrace(kSteps, [](std::uint32_t i) { return 0x1000 + 4 * i; });
  }
  static int DrawAll(WindowRecord& w) {
    int result = 0;
    for (int i = 0; i < 40; ++i) {
      result = CHART_DrawWindow(w);
      if (result >= 1 && result <= 3) w.redraw &= ~0xFFFFu;
      if (result != 1 && result != 3) break;
    }
    return result;
  }
  static constexpr std::uint32_t kSteps = 200;  // the ART buffer holds 256
};

TEST_F(ChartRateCommandTest, TheRateChartShowsTheRatesOfTheRecords) {
  WIN_SetDisplayMaximum(300, 60, 8, 16);
  WIN_SetScreenSize(300, 60);
  ASSERT_EQ(Run("Trace.PROfileChart.Rate"), "");
  ASSERT_GT(WIN_Count(), 0);
  WindowRecord& w = *WIN_At(0);
  ChartWindowState* s = CHART_State(w);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->graphicKind, kChartGraphicRate);
  ASSERT_EQ(DrawAll(w), 2);

  // The records' times as the chart sees them.
  TraceObject& art = ART_Source();
  std::vector<Rec> records;
  for (std::int32_t r = art.First(); r <= art.Last(); ++r) {
    TraceRecord record;
    TRACE_ClearRecord(record);
    ASSERT_EQ(art.readFn(&art, r, &record, 0xFF), 0);
    records.push_back({s->timestampMode == 0 ? (std::int64_t{r} - art.First()) * 256 : record.timestamp, 0, 0});
  }
  // Zoom the values so that the highest rate lies inside the area, and draw again.
  const int height = CHART_AreaPixelHeight(w);
  const double highest = static_cast<double>(MATH_FloatToI64(s->maxValue));
  ASSERT_GT(highest, 0);
  s->valueScaleExp = static_cast<int>(std::ceil(std::log2(highest / (height - 2))));
  CHART_InvalidateColumns(w);
  w.redraw |= kChartFullRedraw;
  ASSERT_EQ(DrawAll(w), 2);

  Geometry g;
  g.width = CHART_AreaPixelWidth(w);
  g.height = height;
  g.valueExp = s->valueScaleExp;
  const std::int32_t code = s->view.scaleCode;
  const std::int64_t left = s->view.left;
  g.pixel = [=](std::int64_t t) {
    return t >= left ? CHART_UnscaleValue(code, t - left) : -1 - CHART_UnscaleValue(code, left - t - 1);
  };
  g.pixelTime = [=](std::int64_t p) { return left + CHART_ScaleValue(code, p); };
  const Image want = ExpectedRate(records, g, [](const Rec&) { return true; });
  const Image got = PixelsOf(w, g.width, g.height);
  EXPECT_TRUE(got == want) << Diff(got, want);
  // Something stands inside the area: at least one top line.
  int lines = 0;
  for (const std::string& row : got) lines += row.find("###") != std::string::npos ? 1 : 0;
  EXPECT_GT(lines, 0);
}

}  // namespace
