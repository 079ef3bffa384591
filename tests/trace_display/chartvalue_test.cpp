// The DRAW charts: values of display items drawn as lines, steps, points,
// impulses and boxes into the bit planes of a graphic chart window, read
// back pixel by pixel at the rows the value axis gives; the conversion of
// item values (sign extension, floats, /LOG, values assembled from byte
// accesses); read errors and the time budget; the protocol Draw chart over
// samples of the test; and the value scale that a draw pass writes into
// the name column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/host/softfloat.h"
#include "emu/emucore.h"
#include "tests/support/kvn_test.h"
#include "tests/trace_display/chart_window.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// One record: its time, the item's raw value (none: the item has no value),
// the first control byte, the access address and whether it is a data access.
struct ValueRecord {
  std::int64_t time;
  std::uint64_t value = 0;
  std::uint8_t control = 0;
  bool none = false;
  std::uint32_t address = 0;
  bool access = true;
};

struct ValueTrace : charttest::ReadFaults {
  TraceObject object;
  TraceObject* slot = &object;
  std::vector<ValueRecord> records;

  explicit ValueTrace(std::vector<ValueRecord> list) : records(std::move(list)) {
    charttest::InitRecordObject(object, this, static_cast<std::int32_t>(records.size()), &Read);
  }
  ValueTrace(const ValueTrace&) = delete;
  ValueTrace& operator=(const ValueTrace&) = delete;

  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    auto& self = *static_cast<ValueTrace*>(o->backEndPointers[0]);
    if (const int e = self.Meet(n, static_cast<std::int32_t>(self.records.size())); e != 0) return e;
    TRACE_ClearRecord(*out);
    const ValueRecord& r = self.records[static_cast<std::size_t>(n)];
    out->timestamp = r.time;
    out->control[0] = r.control;
    std::memcpy(out->data, &r.value, 8);
    out->pad20 = r.none ? 1 : 0;
    out->address = r.address;
    out->flags = r.access ? 1 : 0;
    return 0;
  }
};

// The record's data bytes as a value of the item's width; none when the
// record says so.
std::int64_t DataValue(const TraceRecord& record, const ListItem& item, TraceObject*) {
  if (record.pad20) return -1;
  std::uint64_t v = 0;
  std::memcpy(&v, record.data, 8);
  if (item.byteCount > 0 && item.byteCount < 8) v &= (std::uint64_t{1} << (8 * item.byteCount)) - 1;
  return static_cast<std::int64_t>(v);
}

ListItem ValueItem(int bytes = 1) {
  ListItem item;
  item.flags = kItemDefaultValue;
  std::memcpy(item.name, "Data", 5);
  item.byteCount = bytes;
  item.value = &DataValue;
  return item;
}

SoftFloat Int(std::int64_t v) { return MATH_Int64ToFloat(v); }
SoftFloat Parse(const char* text) {
  SoftFloat f;
  MATH_ParseFloat(text, &f);
  return f;
}

using Pixel = std::pair<int, int>;  // x, y
using Pixels = std::set<Pixel>;

Pixels HorizontalPixels(int y, int x0, int x1) {
  Pixels p;
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) p.insert({x, y});
  return p;
}
Pixels VerticalPixels(int x, int y0, int y1) {
  Pixels p;
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) p.insert({x, y});
  return p;
}
Pixels operator+(Pixels a, const Pixels& b) {
  a.insert(b.begin(), b.end());
  return a;
}

using ValueRunFn = int (*)(WindowRecord&, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t*);

// The routine of a draw style, for the tests of the routines themselves;
// the pass's own choice is drawn through the window system below.
ValueRunFn RoutineOf(std::int32_t style) {
  if (style & kChartStyleMinMax) return &CHART_DrawMinMaxRun;
  if (style & kChartStyleVector) return &CHART_DrawLinesRun;
  return &CHART_DrawPointsRun;
}

class ValueChartTest : public KvnTest {
 protected:
  static constexpr int kNameColumns = 17;
  static constexpr int kTopLines = 4;

  void SetUp() override {
    KvnTest::SetUp();
    charttest::InitScreen();
  }
  void TearDown() override {
    Close();
    EMU_CoreState().targetLittleEndian = 1;
    KvnTest::TearDown();
  }

  // A DRAW chart of columns x rows cells of 8 x 16 pixels over the trace,
  // one time unit per pixel from time 0; an 8-bit unsigned value axis with
  // one value per pixel from 0 at the bottom row.  Three planes with Color
  // (or when asked), one plane else.
  ChartWindowState& Open(ValueTrace& trace, std::vector<ListItem> items, std::int32_t style, int columns = 40,
                         int rows = 4, bool threePlanes = false) {
    Close();
    columns_ = columns;
    WIN_SetDefiningCommand("Trace.DRAW", "");
    const bool three = threePlanes || (style & kChartStyleColor);
    window_ = charttest::DefineGraphicWindow(kDefGraphic | (three ? kDefThreePlanes : 0), kNameColumns, kTopLines, columns, rows);
    EXPECT_NE(window_, nullptr);
    EXPECT_EQ(window_->bytesPerCell, three ? 60 : 28);
    ChartWindowState& s = CHART_CreateState(*window_);
    s.traceSlot = &trace.slot;
    s.items = std::move(items);
    s.itemCount = static_cast<std::int32_t>(s.items.size());
    s.kind = 0x1000000;
    s.graphicKind = kChartGraphicDraw;
    s.drawStyle = style;
    s.timestampMode = 1;
    s.view.scaleCode = 0;
    s.view.perPixel16 = CHART_ZoomFactor(0);
    s.view.left = 0;
    s.view.follow = kChartFollowNone;
    s.traceGeneration = trace.object.generation;
    s.analysisState = 0;
    s.valueBits = 8;
    s.valueBytes = 1;
    s.valueFormat = 1;
    s.valueRange = Int(256);
    s.valueOffset = Int(0);
    s.valueScaleExp = 0;
    s.valuePerPixel = Int(1);
    s.minValue = Parse("1e300");
    s.maxValue = Parse("-1e300");
    rows_ = rows;
    EXPECT_EQ(CHART_BodyPixelHeight(*window_), 16 * rows);
    EXPECT_EQ(CHART_BodyPixelWidth(*window_), 8 * columns);
    CHART_ClearBitmap(*window_);
    return s;
  }
  void Close() { charttest::CloseChartWindow(window_); }
  ChartWindowState& State() { return *CHART_State(*window_); }
  int H() const { return 16 * rows_; }

  // The row of a value as the axis places it: (h - 1) - (v - offset) x 2^-shift.
  int Row(double v) {
    const ChartWindowState& s = State();
    const double offset = static_cast<double>(MATH_FloatToI64(s.valueOffset));
    return static_cast<int>(std::trunc((H() - 1) - std::ldexp(v - offset, -s.valueScaleExp)));
  }

  // Runs the routine of the window's style over cell columns [first, end).
  int Run(std::int32_t* completed, int first = 0, int end = -1) {
    if (end < 0) end = columns_;
    return RoutineOf(State().drawStyle)(*window_, end, rows_ - 1, first, 0, State().drawStyle, completed);
  }
  void RunAll() {
    std::int32_t completed = -1;
    ASSERT_EQ(Run(&completed), 0);
    EXPECT_EQ(completed, columns_);
  }

  // The pixels set in a plane of the chart area.
  Pixels Plane(int plane) {
    Pixels p;
    for (int y = 0; y < H(); ++y)
      for (int x = 0; x < 8 * columns_; ++x)
        if (CHART_PixelSet(*window_, x, y, 16 * plane)) p.insert({x, y});
    return p;
  }
  // Every glyph byte that is not a pixel of the area's planes: the name
  // column, the overlay bytes, the cells beside and below the area.
  std::vector<std::uint8_t> OutsideBytes() {
    std::vector<std::uint8_t> bytes;
    const int size = window_->bytesPerCell;
    const int planeBytes = 16 * ((size - 12) / 16);
    for (int row = 0; row < window_->bufferHeight; ++row)
      for (int column = 0; column < window_->bufferWidth; ++column) {
        const std::size_t at =
            (static_cast<std::size_t>(row) * static_cast<std::size_t>(window_->bufferWidth) + static_cast<std::size_t>(column)) *
            static_cast<std::size_t>(size);
        const bool inArea = column >= window_->bufferLeft && column < window_->bufferLeft + columns_ &&
                            row >= window_->bufferTop && row < window_->bufferTop + rows_;
        for (int k = inArea ? planeBytes : 0; k < size; ++k) bytes.push_back(window_->graphicCurrent[at + static_cast<std::size_t>(k)]);
      }
    return bytes;
  }

  WindowRecord* window_ = nullptr;
  int columns_ = 40;
  int rows_ = 4;
};

// ---- Colours ---------------------------------------------------------------------------------

TEST_F(ValueChartTest, ColourFollowsTheControlByteWithColorAndPlane0Without) {
  // The table of the control byte's bits 4 to 6 and the planes of the
  // colour for lines and for points.
  struct Case {
    int index;
    std::set<int> linePlanes;
    std::set<int> pointPlanes;
  };
  const Case cases[] = {
      {0, {}, {}},         {1, {0}, {0}},       {2, {1}, {1}},       {3, {1, 2}, {0, 1}},
      {4, {2}, {2}},       {5, {0, 2}, {0, 2}}, {6, {0, 1}, {1, 2}}, {7, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("control bits " + std::to_string(c.index));
    const auto control = static_cast<std::uint8_t>(c.index << 4 | 0x8);
    for (std::int32_t style : {kChartStyleVector, kChartStylePoints}) {
      SCOPED_TRACE(style == kChartStylePoints ? "points" : "vector");
      ValueTrace trace({{5, 10, control}, {15, 10, control}});
      Open(trace, {ValueItem()}, style | kChartStyleColor);
      RunAll();
      const Pixels want = style == kChartStylePoints ? Pixels{{5, Row(10)}, {15, Row(10)}}
                                                     : HorizontalPixels(Row(10), 5, 15);
      const std::set<int>& planes = style == kChartStylePoints ? c.pointPlanes : c.linePlanes;
      for (int p = 0; p < 3; ++p) EXPECT_EQ(Plane(p), planes.count(p) ? want : Pixels{}) << "plane " << p;
      // Without Color the same records draw in plane 0 only.
      Open(trace, {ValueItem()}, style, 40, 4, true);
      RunAll();
      EXPECT_EQ(Plane(0), want);
      EXPECT_EQ(Plane(1), Pixels{});
      EXPECT_EQ(Plane(2), Pixels{});
    }
  }
}

TEST_F(ValueChartTest, EachItemDrawsInItsOwnPlane) {
  // Item 0 reads the low byte, item 1 the whole word: two values per record.
  ValueTrace trace({{4, 0x1410}, {20, 0x1410}});
  ListItem low = ValueItem(1);
  ListItem word = ValueItem(2);
  word.value = [](const TraceRecord& record, const ListItem&, TraceObject*) -> std::int64_t { return record.data[1]; };
  Open(trace, {low, word}, kChartStyleVector | kChartStyleColor);
  RunAll();
  EXPECT_EQ(Plane(0), HorizontalPixels(Row(0x10), 4, 20));
  EXPECT_EQ(Plane(1), HorizontalPixels(Row(0x14), 4, 20));
  EXPECT_EQ(Plane(2), Pixels{});
}

// ---- Lines -------------------------------------------------------------------------------------

TEST_F(ValueChartTest, TheLineIntoTheRunStartsAtTheLastValueUpTo1025RecordsBack) {
  // Record R lies at the run's first pixel; the value before the run lies
  // `back` records before R, the records between have no colour (control
  // bits 0); record R + 1 at pixel 5 and R + 2 at pixel 10 hold 40.
  for (int back : {1, 1025, 1026}) {
    SCOPED_TRACE("back " + std::to_string(back));
    constexpr int kR = 1100;
    std::vector<ValueRecord> records;
    for (int k = 0; k <= kR; ++k) records.push_back({k - kR, 0, 0});
    records[static_cast<std::size_t>(kR - back)] = {kR - back - kR, 20, 0x10};
    records.push_back({5, 40, 0x10});
    records.push_back({10, 40, 0x10});
    ValueTrace trace(std::move(records));
    Open(trace, {ValueItem()}, kChartStyleVector | kChartStyleColor);
    RunAll();
    const Pixels plane = Plane(0);
    bool enters = false;
    for (const Pixel& p : plane) enters = enters || p.first == 0;
    EXPECT_EQ(enters, back <= 1025);
    EXPECT_TRUE(plane.count({5, Row(40)}));
    // The line ends in the value's row and goes on horizontally.
    for (const Pixel& p : HorizontalPixels(Row(40), 5, 10)) EXPECT_TRUE(plane.count(p));
    for (const Pixel& p : plane) EXPECT_LE(p.first, 10);
  }
}

TEST_F(ValueChartTest, StepsDrawHorizontalAtTheOldValueThenVertical) {
  ValueTrace trace({{5, 10}, {20, 30}, {30, 30}, {36, 12}});
  Open(trace, {ValueItem()}, kChartStyleSteps);
  RunAll();
  EXPECT_EQ(Plane(0), HorizontalPixels(Row(10), 5, 20) + VerticalPixels(20, Row(10), Row(30)) +
                          HorizontalPixels(Row(30), 20, 36) + VerticalPixels(36, Row(30), Row(12)));
  // Vector joins the points directly.
  Open(trace, {ValueItem()}, kChartStyleVector);
  RunAll();
  const Pixels vector = Plane(0);
  for (const Pixel& p : {Pixel{5, Row(10)}, Pixel{20, Row(30)}, Pixel{30, Row(30)}, Pixel{36, Row(12)}})
    EXPECT_TRUE(vector.count(p)) << p.first;
  EXPECT_FALSE(vector.count({19, Row(10)}));
  EXPECT_FALSE(vector.count({20, Row(10)}));
}

TEST_F(ValueChartTest, TheLineOutOfTheRunIsDrawnAndTheRunEndsThere) {
  // A run over columns 0 to 4 (pixels 0 to 39): the record at pixel 60
  // draws the line out; the records after it are not read.
  std::vector<ValueRecord> records = {{5, 10}, {20, 30}, {60, 50}};
  for (int k = 0; k < 50; ++k) records.push_back({100 + k, 0});
  ValueTrace trace(std::move(records));
  Open(trace, {ValueItem()}, kChartStyleSteps);
  std::int32_t completed = -1;
  ASSERT_EQ(Run(&completed, 0, 5), 0);
  EXPECT_EQ(completed, 5);
  const Pixels plane = Plane(0);
  EXPECT_TRUE(plane.count({39, Row(30)}));
  EXPECT_TRUE(plane.count({60, Row(30)}));
  EXPECT_TRUE(plane.count({60, Row(50)}));
  EXPECT_LT(trace.reads, 40);
}

// ---- Points and impulses -------------------------------------------------------------------

TEST_F(ValueChartTest, ImpulsesRunFromTheZeroLineAndSignedBytesAreExtended) {
  // Signed bytes, -32 at the bottom row: 0 lies on row 31.  0xEC is -20,
  // 100 lies above the area, 0xA0 (-96) below it.
  ValueTrace trace({{3, 20}, {6, 0xEC}, {9, 100}, {12, 0xA0}, {15, 0}});
  for (std::int32_t style : {kChartStyleImpulses, kChartStylePoints}) {
    SCOPED_TRACE(style == kChartStylePoints ? "points" : "impulses");
    ChartWindowState& s = Open(trace, {ValueItem()}, style);
    s.valueSigned = true;
    s.valueOffset = Int(-32);
    RunAll();
    const int zero = Row(0);
    ASSERT_EQ(zero, 31);
    if (style == kChartStyleImpulses) {
      EXPECT_EQ(Plane(0), (VerticalPixels(3, Row(20), zero) + VerticalPixels(6, zero, Row(-20)) +
                              VerticalPixels(9, 0, zero) + VerticalPixels(12, zero, H() - 1) + Pixels{Pixel{15, zero}}));
    } else {
      EXPECT_EQ(Plane(0), (Pixels{{3, Row(20)}, {6, Row(-20)}, {15, zero}}));
    }
  }
}

TEST_F(ValueChartTest, PointsOfOnePixelColumnAndOfAStartInsideTheRun) {
  // Four records in pixel 12, the trace starting inside a run from column 1.
  ValueTrace trace({{12, 1}, {12, 5}, {12, 9}, {12, 5}, {30, 7}});
  Open(trace, {ValueItem()}, kChartStylePoints);
  std::int32_t completed = -1;
  ASSERT_EQ(Run(&completed, 1, 40), 0);
  EXPECT_EQ(completed, 39);
  EXPECT_EQ(Plane(0), (Pixels{{12, Row(1)}, {12, Row(5)}, {12, Row(9)}, {30, Row(7)}}));
  // A run after the first records starts at its own first pixel.
  CHART_ClearBitmap(*window_);
  ASSERT_EQ(Run(&completed, 2, 40), 0);
  EXPECT_EQ(Plane(0), (Pixels{{30, Row(7)}}));
}

// ---- MinMax ----------------------------------------------------------------------------------------

TEST_F(ValueChartTest, MinMaxDrawsABoxPerTenPixels) {
  // Window 1 from pixel 2 takes the records up to time 12 (values 10, 30,
  // 20, 15), window 2 from pixel 13 (5 only), window 3 from pixel 30 runs
  // out of records and is not drawn.
  ValueTrace trace({{2, 10}, {4, 30}, {6, 20}, {12, 15}, {13, 5}, {30, 7}, {35, 9}});
  ChartWindowState& s = Open(trace, {ValueItem()}, kChartStyleMinMax);
  RunAll();
  EXPECT_EQ(Plane(0), HorizontalPixels(Row(30), 3, 12) + HorizontalPixels(Row(10), 3, 12) +
                          VerticalPixels(3, Row(30), Row(10)) + VerticalPixels(12, Row(30), Row(10)) +
                          HorizontalPixels(Row(5), 14, 29));
  EXPECT_EQ(MATH_FloatToI64(s.minValue), 5);
  EXPECT_EQ(MATH_FloatToI64(s.maxValue), 30);
  // Above the area: no top line, the sides from row 0.
  ValueTrace high({{2, 10}, {4, 200}, {13, 5}, {30, 1}});
  Open(high, {ValueItem()}, kChartStyleMinMax);
  RunAll();
  EXPECT_EQ(Plane(0), HorizontalPixels(Row(10), 3, 12) + VerticalPixels(3, 0, Row(10)) +
                          VerticalPixels(12, 0, Row(10)) + HorizontalPixels(Row(5), 14, 29));
}

TEST_F(ValueChartTest, ARowBetweenMinusOneAndZeroLiesAboveTheArea) {
  // Two values per pixel row: 127 lies on row -0.5 (pixel 0 when truncated),
  // 126 on row 0.  With signed bytes from -127 at the bottom, 0 lies on row
  // -0.5 too.
  struct Case {
    const char* what;
    std::int32_t style;
    bool isSigned;
    std::vector<ValueRecord> records;
    Pixels want;
  };
  const Case cases[] = {
      {"box: no top line, the sides from row 0", kChartStyleMinMax, false, {{2, 20}, {4, 127}, {13, 5}, {30, 1}},
       HorizontalPixels(53, 3, 12) + VerticalPixels(3, 0, 53) + VerticalPixels(12, 0, 53) +
           HorizontalPixels(60, 14, 29)},
      {"box wholly above the area", kChartStyleMinMax, false, {{2, 127}, {4, 127}, {13, 5}, {30, 1}},
       HorizontalPixels(60, 14, 29)},
      {"point", kChartStylePoints, false, {{3, 127}, {6, 126}}, Pixels{{6, 0}}},
      {"impulse above a zero line above the area", kChartStyleImpulses, true, {{3, 10}, {6, 0}, {9, 0x9C}},
       VerticalPixels(9, 0, 49)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValueTrace trace(c.records);
    ChartWindowState& s = Open(trace, {ValueItem()}, c.style);
    s.valueScaleExp = 1;
    s.valuePerPixel = Int(2);
    s.valueSigned = c.isSigned;
    if (c.isSigned) s.valueOffset = Int(-127);
    RunAll();
    EXPECT_EQ(Plane(0), c.want);
  }
}

// ---- Runs without items --------------------------------------------------------------------------

TEST_F(ValueChartTest, ARunWithoutItemsIsCompleteAtOnce) {
  std::vector<ValueRecord> records;
  for (int k = 0; k < 3000; ++k) records.push_back({k - 1500, static_cast<std::uint64_t>(k % 50)});
  for (std::int32_t style : {kChartStyleVector, kChartStyleSteps, kChartStylePoints, kChartStyleImpulses,
                             kChartStyleMinMax, kChartStyleVector | kChartStyleColor}) {
    SCOPED_TRACE("style " + std::to_string(style));
    ValueTrace trace(records);
    Open(trace, {}, style);
    std::int32_t completed = -1;
    ASSERT_EQ(Run(&completed, 3, 40), 0);
    EXPECT_EQ(completed, 37);
    EXPECT_EQ(trace.reads, 0);
    EXPECT_EQ(Plane(0), Pixels{});
  }
}

// ---- Condition A ---------------------------------------------------------------------------------

// Condition A as a list: records whose first control byte has bit 2 set
// fail it.
std::vector<ListItem> NotMarkedCondition() {
  ListItem item;
  item.flags = kItemDefaultValue;
  item.compare = [](const TraceRecord& record, const ListItem&, const ListItem&, TraceObject*, std::int32_t) {
    return (record.control[0] & 0x04) ? 1 : 0;
  };
  return {item, ListItem{}, ListItem{}, ListItem{}};
}

TEST_F(ValueChartTest, RecordsOutsideConditionAAreSkipped) {
  // The record at pixel 10 (50) fails condition A.
  ValueTrace trace({{5, 10}, {10, 50, 0x04}, {20, 30}, {40, 20}});
  for (std::int32_t style : {kChartStyleVector, kChartStyleSteps, kChartStylePoints, kChartStyleImpulses,
                             kChartStyleMinMax}) {
    SCOPED_TRACE("style " + std::to_string(style));
    ChartWindowState& s = Open(trace, {ValueItem()}, style);
    s.analysisSetup.filterA = NotMarkedCondition();
    RunAll();
    const Pixels plane = Plane(0);
    EXPECT_FALSE(plane.empty());
    for (const Pixel& p : plane) EXPECT_GT(p.second, Row(50)) << p.first;
    if (style == kChartStylePoints) {
      EXPECT_EQ(plane, (Pixels{{5, Row(10)}, {20, Row(30)}, {40, Row(20)}}));
    }
    if (style == kChartStyleSteps) {
      EXPECT_EQ(plane, HorizontalPixels(Row(10), 5, 20) + VerticalPixels(20, Row(10), Row(30)) +
                           HorizontalPixels(Row(30), 20, 40) + VerticalPixels(40, Row(30), Row(20)));
    }
    EXPECT_TRUE(MATH_FloatEqual(s.maxValue, Int(30)));
  }
}

// ---- Values --------------------------------------------------------------------------------------

TEST_F(ValueChartTest, ItemValuesAreSignExtendedFromTheirWidth) {
  struct Case {
    int bits;
    bool isSigned;
    int bytes;
    std::uint64_t raw;
    std::int64_t want;
  };
  const Case cases[] = {
      {8, true, 1, 0xEC, -20},
      {16, true, 2, 0xFFEC, -20},
      {16, true, 2, 0x7FFF, 32767},
      {24, true, 4, 0xFFFFEC, -20},
      {32, true, 4, 0xFFFFFFEC, -20},
      {64, true, 8, ~std::uint64_t{19}, -20},
      {8, false, 1, 0xEC, 236},
      {32, false, 4, 0xFFFFFFEC, 0xFFFFFFEC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + (c.isSigned ? " signed " : " unsigned ") + std::to_string(c.raw));
    ValueTrace trace({{0, c.raw}, {1, 0, 0, true}});
    ChartWindowState& s = Open(trace, {ValueItem(c.bytes)}, kChartStyleVector);
    s.valueBits = c.bits;
    s.valueSigned = c.isSigned;
    TraceRecord record;
    ASSERT_EQ(ValueTrace::Read(&trace.object, 0, &record, 0), 0);
    SoftFloat value;
    std::int32_t colour = -1;
    ASSERT_EQ(CHART_ItemValue(*window_, 0, s.items[0], record, 0, &value, &colour), 0);
    EXPECT_EQ(colour, 0x10);
    EXPECT_TRUE(MATH_FloatEqual(value, Int(c.want)));
    EXPECT_TRUE(MATH_FloatEqual(s.minValue, Int(c.want)));
    EXPECT_TRUE(MATH_FloatEqual(s.maxValue, Int(c.want)));
    // A record without a value: colour 0, the extremes stay.
    ASSERT_EQ(ValueTrace::Read(&trace.object, 1, &record, 0), 0);
    ASSERT_EQ(CHART_ItemValue(*window_, 0, s.items[0], record, 1, &value, &colour), 0);
    EXPECT_EQ(colour, 0);
    EXPECT_TRUE(MATH_FloatEqual(s.maxValue, Int(c.want)));
  }
}

TEST_F(ValueChartTest, LogValuesArePlacedByTheLogarithmOfEachValue) {
  // Sixteen pixels per decade from 1 at the bottom row.  The logarithm of
  // 0 is minus infinity (below the area), that of -5 (0xFFFB as a signed
  // 16-bit value) is 0, the bottom row.
  ValueTrace trace({{3, 100}, {6, 1000}, {9, 0}, {12, 1}, {15, 0xFFFB}});
  for (std::int32_t style : {kChartStylePoints, kChartStyleImpulses}) {
    SCOPED_TRACE(style == kChartStylePoints ? "points" : "impulses");
    ChartWindowState& s = Open(trace, {ValueItem(2)}, style);
    s.valueLog = true;
    s.valueSigned = true;
    s.valueBits = 16;
    s.valueScaleExp = -4;
    RunAll();
    const int bottom = H() - 1;
    if (style == kChartStylePoints) {
      EXPECT_EQ(Plane(0), (Pixels{{3, bottom - 32}, {6, bottom - 48}, {12, bottom}, {15, bottom}}));
    } else {
      // The zero line of the axis is its bottom row; minus infinity runs
      // down from it and is cut at the bottom.
      EXPECT_EQ(Plane(0), (VerticalPixels(3, bottom - 32, bottom) + VerticalPixels(6, bottom - 48, bottom) +
                           Pixels{Pixel{9, bottom}, Pixel{12, bottom}, Pixel{15, bottom}}));
    }
    TraceRecord record;
    SoftFloat value;
    std::int32_t colour = 0;
    ASSERT_EQ(ValueTrace::Read(&trace.object, 2, &record, 0), 0);
    ASSERT_EQ(CHART_ItemValue(*window_, 0, s.items[0], record, 2, &value, &colour), 0);
    EXPECT_EQ(value.cls, kFloatInf);
    EXPECT_TRUE(MATH_FloatIsNegative(value));
    EXPECT_EQ(colour, 0x10);
    ASSERT_EQ(ValueTrace::Read(&trace.object, 4, &record, 0), 0);
    ASSERT_EQ(CHART_ItemValue(*window_, 0, s.items[0], record, 4, &value, &colour), 0);
    EXPECT_EQ(value.cls, kFloatZero);
    EXPECT_EQ(value.cls, MATH_FloatLog10(Int(-5)).cls);
  }
}

TEST_F(ValueChartTest, WideValuesAreAssembledFromTheirAccesses) {
  // A 32-bit value at 0x1000 from accesses of the item's width.
  struct Access {
    std::uint32_t address;
    std::uint64_t value;
    std::uint8_t control = 0;
    bool access = true;
  };
  struct Case {
    const char* what;
    int itemBytes;
    bool little;
    std::vector<Access> accesses;
    std::int64_t want;  // -1: no value
    // The trace object's options: bits 0 and 1 say that it flags its data
    // cycles (record bit 0); without them every record carries data.
    std::uint32_t options = 1;
  };
  const Case cases[] = {
      {"bytes in order", 1, true, {{0x1000, 0x78}, {0x1001, 0x56}, {0x1002, 0x34}, {0x1003, 0x12}}, 0x12345678},
      {"bytes out of order", 1, true, {{0x1000, 0x78}, {0x1003, 0x12}, {0x1002, 0x34}, {0x1001, 0x56}}, 0x12345678},
      {"big endian", 1, false, {{0x1000, 0x12}, {0x1001, 0x34}, {0x1002, 0x56}, {0x1003, 0x78}}, 0x12345678},
      {"half words", 2, true, {{0x1000, 0x5678}, {0x1002, 0x1234}}, 0x12345678},
      {"a later access replaces a byte", 1, true,
       {{0x1000, 0x78}, {0x1001, 0x99}, {0x1001, 0x56}, {0x1002, 0x34}, {0x1003, 0x12}}, 0x12345678},
      {"records without data access are passed over", 1, true,
       {{0x1000, 0x78}, {0x1001, 0x56}, {0x5000, 0xAA, 0, false}, {0x1002, 0x34}, {0x1003, 0x12}}, 0x12345678},
      {"misaligned start", 1, true, {{0x1001, 0x56}, {0x1002, 0x34}, {0x1003, 0x12}, {0x1004, 0x11}}, -1},
      {"start without data access", 1, true, {{0x1000, 0x78, 0, false}, {0x1001, 0x56}}, -1},
      {"a far access ends it", 1, true, {{0x1000, 0x78}, {0x1001, 0x56}, {0x1009, 0x34}, {0x1003, 0x12}}, -1},
      {"a coloured record ends it", 1, true, {{0x1000, 0x78}, {0x1001, 0x56}, {0x1002, 0x34, 0x10}, {0x1003, 0x12}}, -1},
      {"the trace ends first", 1, true, {{0x1000, 0x78}, {0x1001, 0x56}, {0x1002, 0x34}}, -1},
      {"a trace that does not flag data cycles", 1, true,
       {{0x1000, 0x78, 0, false}, {0x1001, 0x56, 0, false}, {0x1002, 0x34, 0, false}, {0x1003, 0x12, 0, false}},
       0x12345678, 0},
      {"data cycles flagged by option bit 1", 1, true,
       {{0x1000, 0x78}, {0x5000, 0xAA, 0, false}, {0x1001, 0x56}, {0x1002, 0x34}, {0x1003, 0x12}}, 0x12345678, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ValueRecord> records;
    for (const Access& a : c.accesses)
      records.push_back({static_cast<std::int64_t>(records.size()), a.value, a.control, false, a.address, a.access});
    ValueTrace trace(std::move(records));
    trace.object.options = c.options;
    ChartWindowState& s = Open(trace, {ValueItem(c.itemBytes)}, kChartStyleVector);
    EMU_CoreState().targetLittleEndian = c.little ? 1 : 0;
    s.valueBits = 32;
    s.valueBytes = 4;
    s.valueAligned = true;
    s.alignBase = 0x1000;
    s.alignMask = 3;
    TraceRecord record;
    ASSERT_EQ(ValueTrace::Read(&trace.object, 0, &record, 0), 0);
    SoftFloat value;
    std::int32_t colour = -1;
    ASSERT_EQ(CHART_ItemValue(*window_, 0, s.items[0], record, 0, &value, &colour), 0);
    if (c.want < 0) {
      EXPECT_EQ(colour, 0);
    } else {
      EXPECT_EQ(colour, 0x10);
      EXPECT_TRUE(MATH_FloatEqual(value, Int(c.want))) << std::hex << MATH_FloatToI64(value);
    }
  }
}

TEST_F(ValueChartTest, InfiniteAndUndefinedValuesStayInsideTheBitmap) {
  // IEEE single values: NaN, +inf, -inf and 1.5 (row 61.5, drawn in 61).
  const std::vector<ValueRecord> records = {{2, 0x3FC00000}, {4, 0x7FC00000}, {6, 0x7F800000}, {8, 0x3FC00000},
                                            {10, 0xFF800000}, {13, 0x7F800000}, {16, 0x3FC00000}, {30, 0xFF800000}};
  for (std::int32_t style : {kChartStyleVector, kChartStyleSteps, kChartStylePoints, kChartStyleImpulses,
                             kChartStyleMinMax}) {
    SCOPED_TRACE("style " + std::to_string(style));
    ValueTrace trace(records);
    ChartWindowState& s = Open(trace, {ValueItem(4)}, style);
    s.valueFormat = 0x4101;
    s.valueBits = 0;
    const std::vector<std::uint8_t> before = OutsideBytes();
    RunAll();
    EXPECT_EQ(OutsideBytes(), before);
    const Pixels plane = Plane(0);
    if (style == kChartStylePoints) {
      EXPECT_EQ(plane, (Pixels{{2, 61}, {8, 61}, {16, 61}}));
    }
    if (style == kChartStyleImpulses) {
      // +inf from the zero line (the bottom row) up to row 0; -inf down
      // from it, which is the bottom row again.
      EXPECT_EQ(plane, (VerticalPixels(2, 61, 63) + VerticalPixels(6, 0, 63) + VerticalPixels(8, 61, 63) +
                           Pixels{Pixel{10, 63}} + VerticalPixels(13, 0, 63) + VerticalPixels(16, 61, 63) + Pixels{Pixel{30, 63}}));
    }
    if (style == kChartStyleSteps) {
      // From 1.5 up to +inf: the vertical line at pixel 6 runs to the top.
      for (const Pixel& p : VerticalPixels(6, 0, 61)) EXPECT_TRUE(plane.count(p));
    }
  }
}

// ---- Errors and the budget -----------------------------------------------------------------

TEST_F(ValueChartTest, NoAccessEndsTheRunWithoutProgressOtherErrorsAreRetried) {
  struct Case {
    int code;
    int failures;
    int result;
    std::int32_t completed;
  };
  const Case cases[] = {{0x400, -1, 0x400, 0}, {0x600, 1, 0x600, 0}, {0x200, 3, 0, 40}};
  for (std::int32_t style : {kChartStyleVector, kChartStyleSteps, kChartStylePoints, kChartStyleImpulses,
                             kChartStyleMinMax}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("style " + std::to_string(style) + " error " + std::to_string(c.code));
      std::vector<ValueRecord> records;
      for (int k = 0; k < 60; ++k) records.push_back({5 * k, static_cast<std::uint64_t>(k)});
      ValueTrace trace(std::move(records));
      trace.errorRecord = 20;
      trace.errorCode = c.code;
      trace.errorsLeft = c.failures;
      Open(trace, {ValueItem()}, style);
      std::int32_t completed = -1;
      EXPECT_EQ(Run(&completed), c.result);
      EXPECT_EQ(completed, c.completed);
      EXPECT_EQ(trace.errorsLeft, c.failures < 0 ? -1 : 0);
    }
  }
}

TEST_F(ValueChartTest, ARunStoppedByItsBudgetGoesOnToTheSamePicture) {
  // 600 records, one per pixel, of a saw tooth; reading record 150 takes
  // 150 ms, so the run stops at a later look at the clock.
  std::vector<ValueRecord> records;
  for (int k = 0; k < 600; ++k) records.push_back({k, static_cast<std::uint64_t>((k * 7) % 60)});
  for (std::int32_t style : {kChartStyleVector, kChartStyleSteps, kChartStylePoints, kChartStyleImpulses}) {
    SCOPED_TRACE("style " + std::to_string(style));
    ValueTrace whole(records);
    Open(whole, {ValueItem()}, style, 70);
    RunAll();
    const Pixels want = Plane(0);

    ValueTrace trace(records);
    trace.clockRecord = 150;
    Open(trace, {ValueItem()}, style, 70);
    std::int32_t completed = -1;
    ASSERT_EQ(Run(&completed), 0);
    EXPECT_GT(completed, 0);
    EXPECT_LT(completed, 70);
    std::int32_t rest = -1;
    ASSERT_EQ(Run(&rest, completed, 70), 0);
    EXPECT_EQ(rest, 70 - completed);
    EXPECT_EQ(Plane(0), want);
  }
}

TEST_F(ValueChartTest, ABudgetStopBeyondTheRunCompletesTheRunAndNoMore) {
  // One record per pixel with Color and colour 0x10 only: the colours 0x20
  // and 0x40 never draw their lines out of the run, so the records beyond
  // its end are read on; reading record 100 takes 150 ms.
  std::vector<ValueRecord> records;
  for (int k = 0; k < 600; ++k) records.push_back({k, static_cast<std::uint64_t>(k % 40), 0x10});
  ValueTrace trace(records);
  trace.clockRecord = 100;
  Open(trace, {ValueItem()}, kChartStyleVector | kChartStyleColor);
  std::int32_t completed = -1;
  ASSERT_EQ(CHART_DrawLinesRun(*window_, 5, rows_ - 1, 0, 0, kChartStyleVector | kChartStyleColor, &completed), 0);
  EXPECT_EQ(trace.clockRecord, -1);
  EXPECT_LT(trace.reads, 600);
  EXPECT_EQ(completed, 5);
}

// ---- Protocol samples ----------------------------------------------------------------------

class TestSamples : public ChartProtocolSamples {
 public:
  explicit TestSamples(std::vector<ChartProtocolSample> list) : samples_(std::move(list)) {}
  std::int32_t Count() const override { return static_cast<std::int32_t>(samples_.size()); }
  std::int32_t AtTime(std::int64_t time) const override {
    std::int32_t found = -1;
    for (std::size_t i = 0; i < samples_.size(); ++i)
      if (samples_[i].time <= time) found = static_cast<std::int32_t>(i);
    return found;
  }
  void Read(std::int32_t index, ChartProtocolSample* sample) const override {
    ++reads;
    *sample = samples_[static_cast<std::size_t>(index)];
  }
  mutable int reads = 0;

 private:
  std::vector<ChartProtocolSample> samples_;
};

ChartProtocolSample Sample(std::int64_t time, std::uint32_t channels, std::uint64_t v0, std::uint64_t v1) {
  ChartProtocolSample s;
  s.time = time;
  s.channels = channels;
  s.values[0] = v0;
  s.values[1] = v1;
  return s;
}

TEST_F(ValueChartTest, ProtocolDrawJoinsTheSamplesOfEachChannel) {
  // Channel 0 (plane 0) and channel 1 (plane 1 with Color); the sample at
  // pixel -8 starts the lines, the one at pixel 60 ends a run over columns
  // 0 to 4; channel 1 has no value in the sample at pixel 20.
  TestSamples samples({Sample(-8, 3, 10, 40), Sample(20, 1, 30, 99), Sample(30, 3, 30, 20), Sample(60, 3, 50, 20),
                       Sample(70, 3, 0, 0), Sample(80, 3, 0, 0)});
  ValueTrace trace({{0, 0}});
  for (std::int32_t style : {kChartStyleSteps | kChartStyleColor, kChartStyleSteps}) {
    SCOPED_TRACE(style & kChartStyleColor ? "color" : "plain");
    ChartWindowState& s = Open(trace, {ValueItem()}, style, 40, 4, true);
    s.graphicKind = kChartGraphicProtocolDraw;
    s.protocolSamples = &samples;
    samples.reads = 0;
    std::int32_t completed = -1;
    ASSERT_EQ(CHART_DrawProtocolRun(*window_, 5, rows_ - 1, 0, 0, style, &completed), 0);
    EXPECT_EQ(completed, 5);
    const Pixels channel0 = HorizontalPixels(Row(10), 0, 20) + VerticalPixels(20, Row(10), Row(30)) +
                            HorizontalPixels(Row(30), 20, 60) + VerticalPixels(60, Row(30), Row(50));
    const Pixels channel1 = HorizontalPixels(Row(40), 0, 30) + VerticalPixels(30, Row(40), Row(20)) +
                            HorizontalPixels(Row(20), 30, 60);
    if (style & kChartStyleColor) {
      EXPECT_EQ(Plane(0), channel0);
      EXPECT_EQ(Plane(1), channel1);
    } else {
      // Both channels in one colour: the first channel of a sample holds
      // the colour's point, before the run as in it, so that channel 0's
      // line is drawn and channel 1 draws nothing.
      EXPECT_EQ(Plane(0), channel0);
      EXPECT_EQ(Plane(1), Pixels{});
    }
    EXPECT_EQ(samples.reads, 4);
  }
  // No sample before the run: sample 0 starts it with empty slots; none in
  // the run: nothing is drawn.
  TestSamples late({Sample(12, 1, 10, 0), Sample(20, 1, 20, 0)});
  ChartWindowState& s = Open(trace, {ValueItem()}, kChartStyleVector, 40, 4, true);
  s.protocolSamples = &late;
  std::int32_t completed = -1;
  ASSERT_EQ(CHART_DrawProtocolRun(*window_, 40, rows_ - 1, 0, 0, kChartStyleVector, &completed), 0);
  EXPECT_TRUE(Plane(0).count({12, Row(10)}));
  EXPECT_TRUE(Plane(0).count({20, Row(20)}));
  CHART_ClearBitmap(*window_);
  ASSERT_EQ(CHART_DrawProtocolRun(*window_, 1, rows_ - 1, 0, 0, kChartStyleVector, &completed), 0);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(Plane(0), Pixels{});
}

TEST_F(ValueChartTest, ProtocolValuesConvertWithoutSignExtension) {
  ValueTrace trace({{0, 0}});
  ChartWindowState& s = Open(trace, {ValueItem()}, kChartStyleVector | kChartStyleColor);
  s.valueSigned = true;
  SoftFloat value;
  std::int32_t colour = 0;
  CHART_ProtoValue(*window_, 2, 0xEC, &value, &colour);
  EXPECT_TRUE(MATH_FloatEqual(value, Int(0xEC)));
  EXPECT_EQ(colour, 0x40);
  CHART_ProtoValue(*window_, 0, ~std::uint64_t{19}, &value, &colour);
  EXPECT_TRUE(MATH_FloatEqual(value, Int(-20)));
  EXPECT_EQ(colour, 0x10);
  EXPECT_TRUE(MATH_FloatEqual(s.minValue, Int(-20)));
  EXPECT_TRUE(MATH_FloatEqual(s.maxValue, Int(0xEC)));
  s.drawStyle = kChartStyleVector;
  CHART_ProtoValue(*window_, 3, 1, &value, &colour);
  EXPECT_EQ(colour, 0x10);
}

// ---- The value scale of a DRAW chart ---------------------------------------------------------

TEST_F(ValueChartTest, TheDrawPassWritesTheValueScaleIntoTheNameColumn) {
  struct Label {
    int line;
    std::string text;
  };
  struct Case {
    const char* what;
    int bits;
    bool isSigned;
    bool log;
    const char* offset;
    const char* perPixel;
    std::vector<Label> labels;
  };
  const Case cases[] = {
      {"span 2", 16, false, false, "0", "0.0625",
       {{15, "0."}, {13, "2."}, {11, "4."}, {9, "6."}, {7, "8."}, {5, "10."}, {3, "12."}, {1, "14."}}},
      {"span 2.01", 16, false, false, "0", "0.0628125", {{15, "0."}, {11, "5."}, {6, "10."}, {1, "15."}}},
      {"integer zoomed in", 16, false, false, "3.9", "0.0009765625", {{9, "4."}}},
      {"16-character label", 64, false, false, "100000000000000", "0.0625",
       {{15, "100.0e+12"}, {13, ""}, {11, ""}}},
      {"log", 16, false, true, "0", "0.015625", {{15, "1."}, {11, "10."}, {7, "100."}, {3, "1000."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValueTrace trace({{0, 1}, {100, 2}});
    ChartWindowState& s = Open(trace, {ValueItem()}, kChartStyleVector, 40, 16);
    s.valueBits = c.bits;
    s.valueSigned = c.isSigned;
    s.valueDecimal = true;
    s.valueLog = c.log;
    s.valueOffset = Parse(c.offset);
    s.valuePerPixel = Parse(c.perPixel);
    CHART_DrawWindow(*window_);
    for (int line = 0; line < 16; ++line) {
      std::string want;
      for (const Label& l : c.labels)
        if (l.line == line) want = l.text.size() <= 15 ? l.text : "";
      want = std::string(15 - want.size(), ' ') + want;
      std::string text;
      const std::size_t row = static_cast<std::size_t>(window_->bufferTop + line) * static_cast<std::size_t>(window_->bufferWidth);
      for (int column = 0; column < 15; ++column) text += static_cast<char>(window_->cells[row + static_cast<std::size_t>(column)] & 0xFF);
      EXPECT_EQ(text, want) << "line " << line;
    }
  }
  // A signed byte axis at its bottom: the bar shows the lowest quarter.
  ValueTrace trace({{0, 1}, {100, 2}});
  ChartWindowState& s = Open(trace, {ValueItem()}, kChartStyleVector, 40, 16);
  s.valueSigned = true;
  s.valueDecimal = true;
  s.valueOffset = Int(-128);
  s.valuePerPixel = Parse("0.25");
  s.valueScaleExp = -2;
  CHART_DrawWindow(*window_);
  const WindowScrollBar got = window_->vBar;
  WIN_SetCurrent(window_);
  WIN_SetLineScrollRaw(1000000, 750000, 250000);
  EXPECT_EQ(got.total, window_->vBar.total);
  EXPECT_EQ(got.position, window_->vBar.position);
  EXPECT_EQ(got.size, window_->vBar.size);
}

// ---- The window system's draw pass -------------------------------------------------------------

TEST_F(ValueChartTest, TheWindowSystemsPassDrawsEachStyleAndTheProtocolChart) {
  // The pass picks the routine by the chart's kind and draw style.
  const std::vector<ValueRecord> records = {{5, 10}, {20, 30}, {40, 20}, {60, 25}};
  TestSamples samples({Sample(-8, 3, 10, 40), Sample(20, 1, 30, 99), Sample(30, 3, 30, 20), Sample(60, 3, 50, 20)});
  struct Case {
    const char* what;
    std::int32_t style;
    bool protocol;
  };
  const Case cases[] = {
      {"vector", kChartStyleVector, false},   {"steps", kChartStyleSteps, false},
      {"minmax", kChartStyleMinMax, false},   {"points", kChartStylePoints, false},
      {"impulses", kChartStyleImpulses, false}, {"protocol", kChartStyleSteps | kChartStyleColor, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValueTrace trace(records);
    ChartWindowState& s = Open(trace, {ValueItem()}, c.style);
    if (c.protocol) {
      s.graphicKind = kChartGraphicProtocolDraw;
      s.protocolSamples = &samples;
    }
    // The passes of the main loop until every column is drawn.
    bool done = false;
    for (int pass = 0; pass < 50 && !done; ++pass) {
      WIN_DrawPass();
      done = std::all_of(s.columnDone.begin(), s.columnDone.begin() + columns_, [](std::uint8_t d) { return d != 0; });
    }
    ASSERT_TRUE(done);
    const Pixels plane0 = Plane(0);
    Pixels want;
    if (c.style == kChartStyleVector) {
      CHART_ClearBitmap(*window_);
      CHART_DrawLine(*window_, 5, Row(10), 20, Row(30), 0);
      CHART_DrawLine(*window_, 20, Row(30), 40, Row(20), 0);
      CHART_DrawLine(*window_, 40, Row(20), 60, Row(25), 0);
      want = Plane(0);
      EXPECT_NE(want, HorizontalPixels(Row(10), 5, 20) + VerticalPixels(20, Row(10), Row(30)) +
                          HorizontalPixels(Row(30), 20, 40) + VerticalPixels(40, Row(30), Row(20)) +
                          HorizontalPixels(Row(20), 40, 60) + VerticalPixels(60, Row(20), Row(25)));
    } else if (c.style == kChartStyleSteps) {
      want = HorizontalPixels(Row(10), 5, 20) + VerticalPixels(20, Row(10), Row(30)) +
             HorizontalPixels(Row(30), 20, 40) + VerticalPixels(40, Row(30), Row(20)) +
             HorizontalPixels(Row(20), 40, 60) + VerticalPixels(60, Row(20), Row(25));
    } else if (c.style == kChartStyleMinMax) {
      // One value per window: top and bottom line coincide; the last
      // window has no record after it.
      want = HorizontalPixels(Row(10), 6, 19) + HorizontalPixels(Row(30), 21, 39) + HorizontalPixels(Row(20), 41, 59);
    } else if (c.style == kChartStylePoints) {
      want = Pixels{{5, Row(10)}, {20, Row(30)}, {40, Row(20)}, {60, Row(25)}};
    } else if (c.style == kChartStyleImpulses) {
      want = VerticalPixels(5, Row(10), H() - 1) + VerticalPixels(20, Row(30), H() - 1) +
             VerticalPixels(40, Row(20), H() - 1) + VerticalPixels(60, Row(25), H() - 1);
    } else {
      want = HorizontalPixels(Row(10), 0, 20) + VerticalPixels(20, Row(10), Row(30)) +
             HorizontalPixels(Row(30), 20, 60) + VerticalPixels(60, Row(30), Row(50));
      EXPECT_EQ(Plane(1), HorizontalPixels(Row(40), 0, 30) + VerticalPixels(30, Row(40), Row(20)) +
                              HorizontalPixels(Row(20), 30, 60));
    }
    EXPECT_EQ(plane0, want);
  }
}

// ---- The command --------------------------------------------------------------------------------

class DrawCommandTest : public SimDebuggerTest {};

TEST_F(DrawCommandTest, TraceDrawOfTheAddressesOfTheSimulatorsSteps) {
  // Step i executes at i x 2^24: on the 32-bit axis of "Address" (2^24
  // per pixel from 0 at the bottom row) its point lies i rows up.
  constexpr int kSteps = 10;
  listtest::StartArtTrace(kSteps, [](std::uint32_t i) { return i << 24; });
  const int before = WIN_Count();
  ASSERT_EQ(Run("Trace.DRAW Address /Points"), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  WindowRecord& w = *WIN_At(0);
  ASSERT_NE(CHART_State(w), nullptr);
  for (int pass = 0; pass < 50; ++pass) {
    const int result = CHART_DrawWindow(w);
    if (result >= 1 && result <= 3) w.redraw &= ~0xFFFFu;
    if (result != 1 && result != 3) break;
  }
  const int h = CHART_BodyPixelHeight(w);
  const int width = CHART_BodyPixelWidth(w);
  ASSERT_GT(h, kSteps);
  // One point per step, each further right and one row higher.
  std::vector<Pixel> points;
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < h; ++y)
      if (CHART_PixelSet(w, x, y, 0)) points.push_back({x, y});
  ASSERT_EQ(points.size(), static_cast<std::size_t>(kSteps));
  for (int i = 0; i < kSteps; ++i) {
    EXPECT_EQ(points[static_cast<std::size_t>(i)].second, h - 1 - (i + 1)) << i;
    if (i > 0) {
      EXPECT_GT(points[static_cast<std::size_t>(i)].first, points[static_cast<std::size_t>(i - 1)].first);
    }
  }
}

}  // namespace
