// The view of chart windows: time-axis zooms around the cursor, zoom to a
// range and to a selected window, scrolling with the jump over empty
// stretches, the value axis of the graphic kinds, the cursor and its
// publication, the visible analysis rows and the status texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/host/fmt.h"
#include "core/wincmd.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/chart_window.h"
#include "trace/art.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/methods/anasettings.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

using charttest::ChartWindowTest;
using charttest::StampTrace;

// FMT_TimeWithUnit returns the length it wrote, and the string is cut to exactly that. Expected
// texts built here use the same formatter as the chart, so the text tests check which time
// differences are shown and in what order, not how a time is spelled.
std::string Time(std::int64_t t) {
  char b[32] = {};
  const int n = FMT_TimeWithUnit(b, t, true);
  return std::string(b, static_cast<std::size_t>(n));
}

SoftFloat F(std::int64_t v) { return MATH_Int64ToFloat(v); }
std::int64_t I(const SoftFloat& v) { return MATH_FloatToI64(v); }

// The chart area of the tests: 40 x 4 cells of 8 x 16 pixels.
constexpr int kW = 320;
// The value axis counts rows upwards from the bottom one: pixel row y lies kH - 1 - y rows above
// it. With 64 rows there are 63 steps between the bottom and the top value, which is where the 63s
// in the value tests come from.
constexpr int kH = 64;

// Adds only the time arithmetic. Scale and position are set straight in the ChartWindowState that
// Open returns, so a test can start from a view without first scrolling or zooming to it.
class ChartViewTest : public ChartWindowTest {
 protected:
  // perPixel16 is the time per pixel in sixteenths, which allows scales between whole numbers.
  // With left 1000 and 16 units per pixel (perPixel16 256), pixel 20 is 1000 + 20 * 256 / 16 =
  // 1320. The multiplication comes first so the fraction is not lost.
  std::int64_t TimeAt(const ChartWindowState& s, std::int64_t x) { return s.view.left + x * s.view.perPixel16 / 16; }
};

// ---- Time axis ------------------------------------------------------------------------------------

TEST_F(ChartViewTest, ZoomStepsStayInsideTheScaleCodes) {
  StampTrace trace(StampTrace::Evenly(0, 100, 1000));
  using Op = void (*)(WindowRecord&);
  struct Case {
    const char* what;
    int timestampMode;
    std::int32_t code;
    Op op;
    std::int32_t expected;
  };
  // The low four bits of a code are sixteenths and the higher bits a power of two: code 0 is 1
  // unit per pixel, 0x10 is 2, 0x18 is 3, 0x40 is 16. A full zoom moves to a multiple of 16, so 17
  // goes out to 32 and in to 16, while the step functions move the code by one. Timestamp charts
  // end at 639, record positions at 479.
  const Case cases[] = {
      {"out to the next power of two", 1, 17, &CHART_ZoomOut, 32},
      {"out from a power of two", 1, 32, &CHART_ZoomOut, 48},
      {"out stops at the last code", 1, 624, &CHART_ZoomOut, 639},
      {"out at the last code", 1, 639, &CHART_ZoomOut, 639},
      {"record positions stop earlier", 0, 470, &CHART_ZoomOut, 479},
      {"a step of a sixteenth", 1, 17, &CHART_ZoomOutStep, 18},
      {"a step at the record limit", 0, 479, &CHART_ZoomOutStep, 479},
      {"in to the power of two below", 1, 17, &CHART_ZoomIn, 16},
      {"in from a power of two", 1, 32, &CHART_ZoomIn, 16},
      {"in at the finest scale", 1, 0, &CHART_ZoomIn, 0},
      {"a step in", 1, 17, &CHART_ZoomInStep, 16},
      {"a step in at the finest scale", 1, 0, &CHART_ZoomInStep, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = Open(trace.object, 40, 4, c.timestampMode);
    SetScale(s, c.code);
    // A half-made window selection is planted so that the check below can see it dropped. Its
    // first mark was taken at the old scale, and zooming cancels it even when the code is already
    // at its limit.
    s.selectState = 1;
    c.op(Win());
    EXPECT_EQ(s.view.scaleCode, c.expected);
    // Code and factor are stored side by side and have to agree after each operation, since the
    // time of a pixel is computed from perPixel16 and not from the code.
    EXPECT_EQ(s.view.perPixel16, CHART_ZoomFactor(c.expected));
    EXPECT_EQ(s.selectState, 0);
    EXPECT_NE(Win().redraw & kChartFullRedraw, 0u);
  }
}

TEST_F(ChartViewTest, ZoomsKeepTheTimeUnderTheCursor) {
  StampTrace trace(StampTrace::Evenly(0, 100, 1000));
  using Op = void (*)(WindowRecord&);
  struct Case {
    const char* what;
    bool focus;
    std::int32_t code;
    std::int64_t left;
    std::int32_t markX;
    Op op;
    std::int32_t expectedX;   // the cursor's pixel afterwards
    // A negative value is free to serve as the marker because the left edges expected here are 0
    // or above.
    std::int64_t expectedLeft;  // -1: the time under the cursor is kept
  };
  // First row: at 16 per pixel, pixel 50 is 100000 + 800 = 100800. At 32 per pixel the same pixel
  // needs a left edge of 100800 - 1600 = 99200. Last row: pixel 300 is time 4800, which would need
  // 4800 - 9600 = -4800, so the edge stops at 0 and the time under the pixel can no longer be
  // kept.
  const Case cases[] = {
      {"out with the focus", true, 0x40, 100000, 50, &CHART_ZoomOut, 50, -1},
      {"in with the focus", true, 0x40, 100000, 250, &CHART_ZoomIn, 250, -1},
      {"a step out with the focus", true, 0x43, 100000, 3, &CHART_ZoomOutStep, 3, -1},
      {"without the focus the cursor goes to the middle", false, 0x40, 100000, 50, &CHART_ZoomOut, kW / 2, -1},
      {"without the focus, zooming in", false, 0x40, 100000, 300, &CHART_ZoomIn, kW / 2, -1},
      {"out near the start stops at time 0", true, 0x40, 0, 300, &CHART_ZoomOut, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = Open(trace.object);
    SetScale(s, c.code);
    s.view.left = c.left;
    // With the focus the user's cursor pixel is the fixed point of the zoom. Without it the stored
    // markX is ignored and the middle pixel, 160, takes its place, so markX is written directly
    // here instead of through CHART_SetCursor.
    if (c.focus) {
      WIN_SetInputFocus(Win());
      CHART_SetCursor(Win(), c.markX);
    } else {
      WIN_ClearInputFocus();
      s.markX = c.markX;
    }
    // Taken before the zoom, at the old scale and left edge, and at the pixel where the cursor is
    // expected to end up. Reading it after the call would compare the new view with itself.
    const std::int64_t cursorTime = TimeAt(s, c.expectedX);
    c.op(Win());
    EXPECT_EQ(s.markX, c.expectedX);
    // Holds for the row that stops at 0 as well: the cursor keeps the time it had before the zoom,
    // 4800, even though its pixel now lies over a later one.
    EXPECT_EQ(s.markTime, cursorTime);
    if (c.expectedLeft < 0) {
      EXPECT_EQ(TimeAt(s, s.markX), cursorTime);
    } else {
      EXPECT_EQ(s.view.left, c.expectedLeft);
    }
  }
}

TEST_F(ChartViewTest, ZoomFullShowsTheWholeTraceAtTheFinestScaleThatHoldsIt) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> stamps;
    std::int32_t first;
    int timestampMode;
    std::int64_t left;
    std::int64_t origin;
  };
  // In the row of record positions one record is 256 units wide. The first record, -10, sits at 0,
  // so record 0 and with it the origin lie at 10 * 256 = 2560. The rows whose records fit at the
  // finest scale expect the origin at the first stamp, the wide one expects 0.
  const Case cases[] = {
      {"times", StampTrace::Evenly(-10, 101, 5000), -10, 1, -50000, 0},
      {"times that fit at the finest scale", {100, 200, 300}, 0, 1, 100, 100},
      {"record positions", StampTrace::Evenly(-10, 101, 1), -10, 0, 0, 2560},
      {"one record", {500}, 0, 1, 500, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StampTrace trace(c.stamps, c.first);
    ChartWindowState& s = Open(trace.object, 40, 4, c.timestampMode);
    // Scale, shift and both pending selections start with values that differ from the result, so a
    // field that the full zoom forgets to reset fails the checks below.
    SetScale(s, 200);
    s.view.shift = 3;
    s.selectState = 1;
    s.valueSelect = 1;
    WIN_SetInputFocus(Win());
    CHART_ZoomFull(Win());
    EXPECT_EQ(s.view.left, c.left);
    EXPECT_EQ(s.origin, c.origin);
    EXPECT_EQ(s.view.shift, 0);
    EXPECT_EQ(s.selectState, 0);
    EXPECT_EQ(s.valueSelect, 0);
    EXPECT_EQ(WIN_FocusWindow(), nullptr);
    // The distance from the first to the last record, in the units of the axis. 101 record
    // positions span 100 * 256 = 25600; a single record spans 0.
    const std::int64_t span = c.timestampMode ? c.stamps.back() - c.stamps.front()
                                              : (static_cast<std::int64_t>(c.stamps.size()) - 1) * 256;
    EXPECT_GE(kW * s.view.perPixel16 / 16, span);
    // Fitting alone would also be met by a scale that is far too coarse. The next finer code must
    // therefore fail to hold the span; at code 0 there is no finer one to try.
    if (s.view.scaleCode > 0) {
      EXPECT_LT(kW * CHART_ZoomFactor(s.view.scaleCode - 1) / 16, span);
    }
  }
}

TEST_F(ChartViewTest, ZoomToRangeCentresTheRange) {
  StampTrace trace(StampTrace::Evenly(0, 100, 1000));
  struct Case {
    const char* what;
    std::int64_t start, end;
    std::int32_t cells;
  };
  // First row: 20000 over 40 * 8 = 320 pixels needs 62.5 per pixel. The first code that holds it
  // gives 64, which shows 20480. The spare 480 is split evenly, so the left edge is 30000 - 240 =
  // 29760.
  const Case cases[] = {
      {"a range in the middle", 30000, 50000, 40},
      {"the ends in either order", 50000, 30000, 40},
      {"a narrow width", 30000, 50000, 3},
      {"near the start the left edge stops at 0", 10, 20000, 40},
      {"an empty range", 1000, 1000, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = Open(trace.object);
    SetScale(s, 300);
    s.view.shift = 5;
    CHART_ZoomToRange(Win(), c.start, c.end, c.cells);
    // The ends may come in either order, so the expectation is built from the smaller end and the
    // distance.
    const std::int64_t lo = std::min(c.start, c.end), d = std::max(c.start, c.end) - lo;
    // The width is the cell count handed to the call, not that of the window: 3 cells are 24
    // pixels and need a far coarser scale for the same range.
    const std::int64_t shown = std::int64_t{c.cells} * 8 * s.view.perPixel16 / 16;
    EXPECT_GE(shown, d);
    if (s.view.scaleCode > 0) {
      EXPECT_LT(std::int64_t{c.cells} * 8 * CHART_ZoomFactor(s.view.scaleCode - 1) / 16, d);
    }
    // For the empty range at 1000 the finest scale shows 320, which puts the left edge at 1000 -
    // 160 = 840. For 10 to 20000 half the spare width is more than 10, so the edge would be
    // negative and is held at 0.
    EXPECT_EQ(s.view.left, std::max<std::int64_t>(lo - (shown - d) / 2, 0));
    EXPECT_EQ(s.view.shift, 0);
  }
}

TEST_F(ChartViewTest, ZoomWindowTakesTwoCursorPositions) {
  StampTrace trace(StampTrace::Evenly(0, 100, 1000));
  ChartWindowState& s = Open(trace.object);
  SetScale(s, 0x80);  // 256 per pixel
  WIN_SetInputFocus(Win());
  CHART_SetCursor(Win(), 100);
  // Cleared after the cursor was set, so the comparison below sees just what the first call asks
  // for: a redraw of the cursor, with scale and position untouched.
  Win().redraw = 0;
  CHART_ZoomWindow(Win());
  EXPECT_EQ(s.selectState, 1);
  EXPECT_EQ(s.selectX, 100);
  // Pixel 100 at 256 per pixel with the left edge at 0. The time is stored next to the pixel, so
  // the first end of the range does not depend on later moves of the view.
  EXPECT_EQ(s.selectTime, 25600);
  EXPECT_EQ(Win().redraw, kChartUpdateCursor);
  EXPECT_EQ(s.view.scaleCode, 0x80);
  // The second position lies left of the first. The range runs from the smaller time, 20 * 256 =
  // 5120, whichever end was marked first.
  CHART_SetCursor(Win(), 20);
  CHART_ZoomWindow(Win());
  EXPECT_EQ(s.selectState, 0);
  EXPECT_EQ(WIN_FocusWindow(), nullptr);
  // 5120 .. 25600 over the 320 pixels: 64 per pixel holds 20480.
  EXPECT_EQ(s.view.perPixel16, 64 * 16);
  // The range fills the 320 pixels exactly, 320 * 64 = 20480, so there is no spare width to split
  // and the left edge is the start of the range.
  EXPECT_EQ(s.view.left, 5120);
}

TEST_F(ChartViewTest, TimeToPixelSaturatesFarTimes) {
  StampTrace trace({0});
  struct Case {
    std::int32_t code;
    std::int64_t left;
    std::int64_t time;
    std::int32_t pixel;
  };
  // Pixels are limited to 24 bits either side of the edge. At 2 per pixel, time 99 with the edge
  // at 100 is -1/2: division that cuts towards zero would give pixel 0 and draw it inside the
  // window, rounding down gives -1. In the last row INT64_MAX minus -5 does not fit in 64 bits, so
  // the limit cannot rest on a plain subtraction.
  const Case cases[] = {
      {0, 0, std::int64_t{1} << 40, 16777215},
      {0, 0, -(std::int64_t{1} << 40), -16777215},
      {0, 500, 500 + 0xFFFFFF, 0xFFFFFF},
      {0x10, 100, 301, 100},
      {0x18, 0, 300, 100},  // 3 per pixel
      {0x10, 100, 99, -1},  // pixels left of the edge round down
      {0x10, 100, 97, -2},
      {0, 5, kTraceTimeUnset, -16777215},
      {0, -5, INT64_MAX, 16777215},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    ChartWindowState& s = Open(trace.object);
    SetScale(s, c.code);
    s.view.left = c.left;
    EXPECT_EQ(CHART_TimeToPixel(Win(), c.time), c.pixel);
  }
}

// ---- Scrolling ------------------------------------------------------------------------------------

TEST_F(ChartViewTest, ScrollsMoveTheLeftEdgeAndJumpOverEmptyStretches) {
  // Records 0..9 at 100 x their number, record 10 far away (a billion).
  std::vector<std::int64_t> far = StampTrace::Evenly(0, 10, 100);
  far.push_back(1000000000);
  // The same with two gap records before the far one.
  std::vector<std::int64_t> gaps = far;
  gaps.back() = 500000;
  gaps.push_back(600000);
  gaps.push_back(1000000000);
  struct Case {
    const char* what;
    std::vector<std::int64_t> stamps;
    std::int32_t code;
    std::int64_t left;
    std::int32_t columns;
    // Set for a scroll by key, clear for one by the scroll bar. The first two rows differ only in
    // this flag: the key jumps to the far record, the bar moves by one page.
    bool key;
    std::int64_t expectedLeft;
    bool jumped;
    int result;
  };
  // A page is 38 of the 40 columns, 304 pixels, so two columns of the old view stay visible after
  // a page step.
  constexpr std::int32_t kPage = 38;
  // A jump centres the record: 1000000000 - 160. It needs a new view without records; from 580 by
  // two columns the window becomes 596 to 915 and shows record 9 at 900, so that row is a plain
  // scroll. The rows with result 1 are plain scrolls to the right that leave the left edge beyond
  // rangeEndCopy, 1010 here. Jumps and moves to either end return 2.
  const Case cases[] = {
      {"a page right over one far record centres it", far, 0, 2000, kPage, true, 1000000000 - kW / 2, true, 2},
      {"the same page from the scroll bar just scrolls", far, 0, 2000, kPage, false, 2000 + kPage * 8, false, 1},
      {"a page left beyond the last record goes back to it", far, 0, 5000, -kPage, true, 900 - kW / 2 < 0 ? 0 : 900 - kW / 2, true, 2},
      {"gap records are passed by", gaps, 0, 2000, kPage, true, 1000000000 - kW / 2, true, 2},
      {"a page before the first record", {100000, 200000}, 0, 0, kPage, true, 100000 - kW / 2, true, 2},
      {"a page right past the last record scrolls on", far, 0, 1000000100, kPage, true, 1000000100 + kPage * 8, false,
       1},
      {"a visible record: plain scroll", far, 0, 0, 2, true, 16, false, 2},
      {"a record just right of the window", far, 0, 580, 2, true, 596, false, 2},
      {"left of the start stops at 0", far, 0, 8, -2, true, 0, false, 2},
      {"at a coarser scale", far, 0x20, 300, 1, true, 300 + 8 * 4, false, 2},
      {"to the end", far, 0, 0, kChartToEnd, true, 1000000000 - (kW - 1), false, 2},
      {"to the start", far, 0, 5000, kChartToStart, true, 0, false, 2},
      {"to the end of a trace shorter than the window", StampTrace::Evenly(0, 10, 10), 0, 5, kChartToEnd, true, 5, false, 2},
      {"beyond the requested range", far, 0, 1000, 2, false, 1016, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StampTrace trace(c.stamps);
    // Records 10 and 11, at 500000 and 600000, are entered as control records. Without these
    // entries record 10 would be the next record to the right, and the jump would stop there
    // instead of at record 12.
    if (c.stamps == gaps) trace.controls = {{10, 11, 0x6D}, {11, 11, 0x60}};
    ChartWindowState& s = Open(trace.object);
    SetScale(s, c.code);
    s.view.left = c.left;
    // Starts at a nonzero value so that a jump can be seen to reset it. The shift counts columns
    // moved from the drawn picture, and after a jump nothing of that picture is left to move.
    s.view.shift = 1;
    s.rangeEndCopy = 1010;
    WIN_ClearMessageLine();
    Win().redraw = 0;
    EXPECT_EQ(CHART_Scroll(Win(), c.columns, 0, c.key, false, -1), c.result);
    EXPECT_EQ(s.view.left, c.expectedLeft);
    // The message line was cleared for this row, so an empty text proves that a plain scroll
    // reports nothing.
    EXPECT_EQ(Message(), c.jumped ? "jumping to next record" : "");
    if (c.jumped) {
      EXPECT_EQ(s.view.shift, 0);
    }
    // Both kinds of far move ask for a full redraw, even where the left edge comes out unchanged,
    // as for the trace that is shorter than the window.
    if (c.jumped || c.columns == kChartToEnd || c.columns == kChartToStart) {
      EXPECT_NE(Win().redraw & kChartFullRedraw, 0u);
    }
  }
}

TEST_F(ChartViewTest, ScrollShiftCountsWholeCellsAndStopsAtZero) {
  StampTrace trace(StampTrace::Evenly(0, 100, 1));
  ChartWindowState& s = Open(trace.object);
  s.view.left = 100;
  // The left edge moves from 100 to 117 and passes this end, which gives the result 1. The calls
  // after it do not move right and return 2, although the edge still lies beyond 99 at 101.
  s.rangeEndCopy = 99;
  Win().redraw = 0;
  EXPECT_EQ(CHART_ScrollPixels(Win(), 17), 1);
  EXPECT_EQ(s.view.left, 117);
  // 17 pixels are two whole cells of 8 and one pixel over. The edge takes all 17, the shift just
  // the two cells.
  EXPECT_EQ(s.view.shift, 2);
  // The drawn columns move with the shift: no full redraw.
  EXPECT_EQ(Win().redraw & 0x8000u, 0u);
  EXPECT_NE(Win().redraw, 0u);
  EXPECT_EQ(CHART_ScrollPixels(Win(), 0), 2);
  EXPECT_EQ(CHART_ScrollPixels(Win(), -16), 2);
  EXPECT_EQ(s.view.left, 101);
  EXPECT_EQ(s.view.shift, 0);
  // A step still waiting from the same scroll. Once the edge has stopped at 0 it must be dropped,
  // or it would be applied to a view that can move no further.
  WIN_ScrollRequest().columnStep = 5;
  Win().redraw = 0;
  // 101 - 200 would be -99. The edge stops at 0, the distance moved is no longer the one asked
  // for, and so the shift is given up in favour of a full redraw.
  EXPECT_EQ(CHART_ScrollPixels(Win(), -200), 2);
  EXPECT_EQ(s.view.left, 0);
  EXPECT_EQ(s.view.shift, 0);
  EXPECT_EQ(WIN_ScrollRequest().columnStep, 0);
  EXPECT_NE(Win().redraw & kChartFullRedraw, 0u);
}

TEST_F(ChartViewTest, TheScrollHandlerTakesTheThumbPosition) {
  StampTrace trace(StampTrace::Evenly(0, 100, 1000), 0);
  // Thumb positions count from the first record's time, not from 0. The uneven first stamp makes
  // that offset visible, and it stays below the second stamp of 1000, so the times still ascend.
  trace.stamps.front() = 700;
  ChartWindowState& s = Open(trace.object);
  // The bar was set in times shifted right by 4; the window system scaled
  // those down by 3 more and scales the thumb's value back.
  s.view.scrollBarShift = 4;
  Win().hBar.shift = 3;
  WIN_SetInputFocus(Win());
  WIN_ScrollRequest() = WinScrollRequest{3, 0, kScrollFromThumb};
  WIN_ThumbTarget() = 100;
  CHART_ScrollHandler(Win());
  // 100 shifted left by 4 is 1600, plus the first stamp gives 2300. Only the chart's own shift is
  // undone here; applying the bar's 3 as well would overshoot eightfold.
  EXPECT_EQ(s.view.left, (100 << 4) + 700);
  // The target is used up by the handler and set back to -1, so the same thumb position is not
  // taken again by a later scroll.
  EXPECT_EQ(WIN_ThumbTarget(), -1);
  EXPECT_EQ(WIN_ScrollRequest().columnStep, 0);
  EXPECT_EQ(WIN_FocusWindow(), nullptr);
  // A step of the bar's arrows scrolls by cells, without the jump.
  WIN_ScrollRequest() = WinScrollRequest{2, 0, kScrollFromStep};
  CHART_ScrollHandler(Win());
  // Two columns of 8 pixels at one unit per pixel.
  EXPECT_EQ(s.view.left, (100 << 4) + 700 + 16);
}

TEST_F(ChartViewTest, RowChartsScrollTheirRows) {
  StampTrace trace(StampTrace::Evenly(0, 100, 1));
  struct Case {
    std::int32_t first;
    std::int32_t rows;
    std::int32_t expected;
    int result;
  };
  // Ten rows in a window four cells high leave 6 as the last possible first row, so 0 + 10 stops
  // at 6 and 4 - 20 at 0. The result is 2 when the first row moved and 1 when it stayed, as for
  // one more row down from 6 or a step of 0.
  const Case cases[] = {
      {0, 3, 3, 2}, {0, 10, 6, 2}, {4, -20, 0, 2}, {0, kChartToEnd, 6, 2}, {5, kChartToStart, 0, 2}, {6, 1, 6, 1}, {2, 0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " by " << c.rows);
    ChartWindowState& s = Open(trace.object);
    s.rowCount = 10;
    s.firstRow = c.first;
    Win().redraw = 0;
    EXPECT_EQ(CHART_Scroll(Win(), 0, c.rows, true, false, -1), c.result);
    EXPECT_EQ(s.firstRow, c.expected);
    // The drawn rows move with the first row: no full redraw.
    EXPECT_EQ(Win().redraw & 0x8000u, 0u);
  }
}

// ---- Value axis -----------------------------------------------------------------------------------

class ChartValueTest : public ChartViewTest {
 protected:
  // A value axis with 16-bit values, 65536 in all, one value per pixel row and value 0 at the
  // bottom. valuePerPixel has to be two to the power of valueScaleExp; a test that changes one
  // sets the other with it.
  ChartWindowState& OpenGraphic(StampTrace& trace) {
    ChartWindowState& s = Open(trace.object);
    s.graphicKind = kChartGraphicDraw;
    s.valueBits = 16;
    s.valueRange = F(65536);
    s.valueScaleExp = 0;
    s.valuePerPixel = F(1);
    s.valueOffset = F(0);
    return s;
  }
};

TEST_F(ChartValueTest, ZoomFullFitsTheDrawnValues) {
  StampTrace trace({0});
  // A minimum with this exponent marks that no value has been drawn. The zoom then falls back to
  // one value per pixel and offset 0 and does not use the maximum of 5.
  SoftFloat none = F(1);
  none.exponent = 0x3fff;
  struct Case {
    const char* what;
    SoftFloat min, max;
    std::int32_t exp;
    std::int64_t offset;
  };
  // The scale is the smallest power of two whose 63 steps cover the span. For 1000, 63 * 8 = 504
  // is too little and 63 * 16 = 1008 holds it, so the exponent is 4. A span of 63 still fits at
  // one per row; 64 already needs two.
  const Case cases[] = {
      {"nothing drawn yet", none, F(5), 0, 0},
      {"all values equal: at the bottom, one per pixel", F(42), F(42), 0, 42},
      {"a span of 1000 over 63 pixel rows", F(0), F(1000), 4, 0},
      {"a span of 63", F(-10), F(53), 0, -10},
      {"a span of 64", F(-10), F(54), 1, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = OpenGraphic(trace);
    // An axis unlike the expected ones, so the rows that fall back to exponent 0 show that the old
    // scale and offset were really replaced.
    s.valueScaleExp = 9;
    s.valuePerPixel = F(512);
    s.valueOffset = F(77);
    s.minValue = c.min;
    s.maxValue = c.max;
    CHART_ValueZoomFull(Win());
    EXPECT_EQ(s.valueScaleExp, c.exp);
    EXPECT_EQ(I(s.valuePerPixel), std::int64_t{1} << c.exp);
    EXPECT_EQ(I(s.valueOffset), c.offset);
  }
}

TEST_F(ChartValueTest, ZoomInAndOutAroundTheCursorRow) {
  StampTrace trace({0});
  using Op = void (*)(WindowRecord&);
  struct Case {
    const char* what;
    Op op;
    bool focus;
    bool isSigned;
    std::int32_t exp;
    std::int64_t offset;
    std::int32_t markY;
    std::int32_t expectedExp;
    std::int64_t expectedOffset;
  };
  // First row: pixel row 31 is 32 rows above the bottom, value 32 * 4 = 128; at 2 per row the
  // bottom becomes 128 - 64 = 64. Third row: row 62 holds 1001, less one row of 2 is 999, cut to
  // 998. With the cursor at the top, 10 + 63 = 73 less 126 is -53, which a signed axis takes and
  // an unsigned one replaces by 0. The exponent stays within -56 and 56.
  const Case cases[] = {
      {"in keeps the cursor row's value", &CHART_ValueZoomIn, true, false, 2, 0, 31, 1, 64},
      {"in without the focus keeps the bottom", &CHART_ValueZoomIn, false, false, 2, 40, 31, 1, 40},
      {"out keeps the cursor row's value, cut to the step", &CHART_ValueZoomOut, true, false, 0, 1000, 62, 1, 998},
      {"out on an unsigned axis never goes negative", &CHART_ValueZoomOut, true, false, 0, 10, 0, 1, 0},
      {"out on a signed axis may", &CHART_ValueZoomOut, true, true, 0, 10, 0, 1, -53},
      {"out to exponent 4 cuts the bottom to a multiple of 16", &CHART_ValueZoomOut, false, false, 3, 100, 0, 4, 96},
      {"out at the largest exponent", &CHART_ValueZoomOut, true, false, 56, 0, 0, 56, 0},
      {"in at the smallest exponent", &CHART_ValueZoomIn, true, false, -56, 0, 0, -56, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = OpenGraphic(trace);
    s.valueSigned = c.isSigned;
    s.valueScaleExp = c.exp;
    // Derived from the exponent, because the zoom relies on the pair agreeing; the result is
    // checked as a pair in the same way.
    s.valuePerPixel = MATH_FloatLdexp(c.exp, F(1));
    s.valueOffset = F(c.offset);
    s.markY = c.markY;
    s.valueSelect = 1;
    if (c.focus)
      WIN_SetInputFocus(Win());
    else
      WIN_ClearInputFocus();
    c.op(Win());
    EXPECT_EQ(s.valueScaleExp, c.expectedExp);
    EXPECT_TRUE(MATH_FloatEqual(s.valuePerPixel, MATH_FloatLdexp(c.expectedExp, F(1))));
    EXPECT_EQ(I(s.valueOffset), c.expectedOffset);
    EXPECT_EQ(s.valueSelect, 0);
  }
}

TEST_F(ChartValueTest, ValueWindowZoomsToTheRowsBetweenTwoCursorRows) {
  StampTrace trace({0});
  ChartWindowState& s = OpenGraphic(trace);
  s.valueOffset = F(1000);
  WIN_SetInputFocus(Win());
  // Row 40 is 23 rows above the bottom, value 1023. The second mark in row 10 is value 1053, and
  // the two may be set in either vertical order as far as the rows are concerned.
  s.markY = 40;
  Win().redraw = 0;
  CHART_ValueWindow(Win());
  EXPECT_EQ(s.valueSelect, 1);
  EXPECT_EQ(s.valueSelectY, 40);
  EXPECT_EQ(Win().redraw, kChartUpdateCursor);
  s.markY = 10;
  CHART_ValueWindow(Win());
  EXPECT_EQ(s.valueSelect, 0);
  // Rows 10..40 hold 30 values from 1023 up; half of 64 rows at 1/2 per
  // row (16) is below 30, at 1 per row (32) it is not.
  EXPECT_EQ(s.valueScaleExp, -1);
  // The lower of the two rows becomes the new bottom: 1000 + 23 = 1023.
  EXPECT_EQ(I(s.valueOffset), 1000 + (kH - 40 - 1));
  EXPECT_EQ(WIN_FocusWindow(), nullptr);
}

TEST_F(ChartValueTest, VerticalScrollsStayInsideTheValueRange) {
  StampTrace trace({0});
  struct Case {
    const char* what;
    bool isSigned;
    std::int64_t offset;
    std::int32_t rows;
    std::int64_t expected;
    bool toggled;
    std::int32_t scrollMoved;
  };
  // Positive rows move towards lower values, one line being 16 pixel rows. The offset is the value
  // of the bottom row, so its highest place is the top of the range less the 64 visible rows. A
  // signed axis has the same range moved down by half, from -32768 up to 32768.
  const Case cases[] = {
      {"to the end: the lowest value", false, 500, kChartToEnd, 0, true, 0},
      {"to the end, signed", true, 500, kChartToEnd, -32768, true, 0},
      {"to the start: the top of the range", false, 500, kChartToStart, 65536 - kH, true, 0},
      {"to the start, signed", true, 500, kChartToStart, 32768 - kH, true, 0},
      {"two lines down", false, 500, 2, 500 - 32, false, 2},
      {"two lines up", false, 500, -2, 500 + 32, false, -2},
      {"down below the lowest value", false, 10, 2, 0, true, 0},
      {"up beyond the highest value", false, 65536 - kH - 5, -1, 65536 - kH, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = OpenGraphic(trace);
    s.valueSigned = c.isSigned;
    s.valueOffset = F(c.offset);
    Win().geometry.scrollLine = 100;
    WIN_SetInputFocus(Win());
    EXPECT_EQ(CHART_Scroll(Win(), 0, c.rows, true, false, -1), 1);
    EXPECT_EQ(I(s.valueOffset), c.expected);
    // A move by whole lines adds the lines to scrollLine, so the drawn text can be moved along. A
    // move to an end, or one cut short by the range, flips the bit 0x2000 instead, as its distance
    // is not a number of lines that the drawing could follow.
    EXPECT_EQ(Win().geometry.scrollLine, (c.toggled ? 100 ^ 0x2000 : 100) + c.scrollMoved);
    EXPECT_EQ(WIN_FocusWindow(), nullptr);
  }
}

TEST_F(ChartValueTest, TheValueThumbPlacesTheVisibleValues) {
  StampTrace trace({0});
  ChartWindowState& s = OpenGraphic(trace);
  // The row step of 7 must play no part: for a thumb scroll the position comes from the thumb
  // target alone.
  WIN_ScrollRequest() = WinScrollRequest{0, 7, kScrollFromThumb};
  WIN_ThumbTarget() = 250000;  // a quarter from the top
  CHART_ScrollHandler(Win());
  // The target counts in millionths of the range from its top, so 250000 puts the top visible
  // value at 65536 * 3 / 4 = 49152. The bottom row, which the offset names, lies 64 values lower
  // at 49088.
  EXPECT_EQ(I(s.valueOffset), 65536 * 3 / 4 - kH);
}

// ---- Cursor -----------------------------------------------------------------------------------------

TEST_F(ChartViewTest, TheCursorHoldsTheTimeRecordAndPositionUnderItsPixel) {
  StampTrace trace(StampTrace::Evenly(0, 100, 100), 0);
  ChartWindowState& s = Open(trace.object);
  SetScale(s, 0x40);  // 16 per pixel
  s.view.left = 1000;
  EXPECT_EQ(CHART_SetCursor(Win(), 20), 0);
  EXPECT_EQ(s.markX, 20);
  // 1000 + 20 * 16 = 1320. The records stand 100 apart, so the cursor belongs to record 13 at
  // 1300, the last one at or before that time, and its position is the record number times 65536.
  EXPECT_EQ(s.markTime, 1320);
  EXPECT_EQ(s.markRecord, 13);
  EXPECT_EQ(s.markPosition, 13 * 65536);
  // This form takes the caller's time, record and position as they are. Pixel 30 would be 1480 by
  // the scale, yet 5555 is kept.
  CHART_SetCursorAt(Win(), 30, 5555, 55, 55 * 65536 + 2);
  EXPECT_EQ(s.markX, 30);
  EXPECT_EQ(s.markTime, 5555);
  EXPECT_EQ(s.markRecord, 55);
  EXPECT_EQ(s.markPosition, 55 * 65536 + 2);
  // Only a window without the focus puts its cursor in the middle.
  WIN_SetInputFocus(Win());
  CHART_CentreCursor(Win());
  EXPECT_EQ(s.markX, 30);
  WIN_ClearInputFocus();
  CHART_CentreCursor(Win());
  EXPECT_EQ(s.markX, kW / 2);
  EXPECT_EQ(s.markTime, 1000 + kW / 2 * 16);
}

TEST_F(ChartViewTest, PublishingTheCursorMovesTheTrackingWindows) {
  struct Case {
    const char* what;
    int role;
    int timestampMode;
    int event;
    bool published;
    std::int64_t trackTime;  // of the cursor at 1320
  };
  // Only the rows with event 13 publish. For the file role the time is moved from the file's zero
  // time of 300 to the live one of 100: 1320 - 300 + 100 = 1120, so that windows on the other
  // trace can compare it with their own times.
  const Case cases[] = {
      {"a middle-button cursor", kTraceRoleSource, 1, 13, true, 1320},
      {"a loaded file's times go to the live base", kTraceRoleFile, 1, 13, true, 1320 - 300 + 100},
      {"record positions set no time", kTraceRoleSource, 0, 13, true, kTraceTimeUnset},
      {"another cursor event", kTraceRoleSource, 1, 0, false, kTraceTimeUnset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StampTrace trace(StampTrace::Evenly(0, 100, 100), 0);
    trace.object.role = c.role;
    TRACE_ZeroTime = 100;
    TRACE_FileZeroTime = 300;
    ChartWindowState& s = Open(trace.object, 40, 4, c.timestampMode);
    SetScale(s, 0x40);
    s.view.left = 1000;
    CHART_SetCursor(Win(), 20);
    // In record positions a record is 256 units wide, so the same pixel lies on an earlier record.
    // Setting 13 by hand lets the four rows share one expected record.
    if (c.timestampMode == 0) s.markRecord = 13;
    s.markEvent = c.event;
    *trace.object.wantedCell = TRACE_UNSET;
    // These settings are shared by all windows and outlive a case. They are cleared before each
    // call, so a value left by the row before cannot pass for a published one.
    ANA_Settings().trackTime = kTraceTimeUnset;
    ANA_Settings().chartValid = false;
    CHART_PublishCursor(Win());
    EXPECT_EQ(*trace.object.wantedCell, c.published ? 13 : TRACE_UNSET);
    EXPECT_EQ(ANA_Settings().trackTime, c.trackTime);
    const bool window = c.published && c.timestampMode != 0;
    EXPECT_EQ(ANA_Settings().chartValid, window);
    if (window) {  // the visible window, in the same base
      // The cursor is 20 pixels of 16 units right of the edge, so 320 less is the left edge; the
      // second time is the full 320 pixels further on.
      EXPECT_EQ(ANA_Settings().chartFirst, c.trackTime - 320);
      EXPECT_EQ(ANA_Settings().chartSecond, c.trackTime - 320 + kW * 16);
    }
  }
}

TEST_F(ChartViewTest, VisibleRowsAreTheObjectsOfTheBlocksInTheWindow) {
  // Blocks at times 0, 1000, 2000, 3000, 4000 with the current object of
  // core 0: 0, 1, 2, 3, 4 and of core 1: 5 (first block) and 6 (last).
  StampTrace trace(StampTrace::Evenly(0, 50, 100));
  struct Case {
    const char* what;
    std::uint32_t kind;
    std::int64_t left;
    std::int32_t code;
    bool splitCores;
    std::vector<std::int32_t> rows;
  };
  // A block lasts until the next one begins, so the block that started before the left edge counts
  // too. At 8 per pixel the view from 1100 reaches 3660 and touches the blocks from 1000, 2000 and
  // 3000. From 9000 on the last block still holds, with object 4 on core 0 and 6 on core 1.
  const Case cases[] = {
      {"inside one block", kChartStatFunc, 1100, 0, false, {1}},
      {"over three blocks", kChartStatFunc, 1100, 0x30, false, {1, 2, 3}},
      {"before the first block", kChartStatFunc, 0, 0, false, {0}},
      {"split cores add the other core", kChartStatFunc, 0, 0, true, {0, 5}},
      {"beyond the last block", kChartStatFunc, 9000, 0x50, true, {4, 6}},
      {"task states keep every row", kChartStatTaskState, 1100, 0, false, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = Open(trace.object);
    s.statKind = c.kind;
    SetScale(s, c.code);
    s.view.left = c.left;
    s.analysis.objects.resize(7);
    s.analysis.multiCore = c.splitCores;
    s.analysis.coreCount = 2;
    // Core 0 runs object i, core 1 object 5 at the first block and 6 at the last.
    const std::int32_t cores[][2] = {{0, 5}, {1, -1}, {2, -1}, {3, -1}, {4, 6}};
    for (int i = 0; i < 5; ++i) {
      TraceAnalysisBlock b;
      b.time = i * 1000;
      // The records stand 100 apart, so a block at i * 1000 begins at record i * 10. Time and
      // position have to name the same record.
      b.position = static_cast<TracePosition>(i * 10) * 65536;
      if (c.splitCores) b.SetCoreItems(cores[i]);
      else b.item = i;
      s.analysis.blocks.push_back(b);
    }
    // Run once the blocks are complete and before the rows are marked, since it works on the block
    // list as a whole.
    TRACE_LinkBlocks(s.analysis);
    Win().redraw = 0;
    CHART_MarkVisibleRows(Win());
    EXPECT_EQ(s.analysis.rowToObject, c.rows);
    EXPECT_NE(Win().redraw & kChartFullRedraw, 0u);
  }
}

// ---- Texts ----------------------------------------------------------------------------------------

TEST_F(ChartViewTest, TheCursorTextShowsTheDistancesToTheMarks) {
  struct Case {
    const char* what;
    std::int32_t ref;
    int selectState;
    int timestampMode;
    std::string text;
  };
  // Records -2..7 at 100 x (number + 3): record 0 at 300; the cursor at 1320,
  // the zero time 50, the selection at 700, 12 per pixel last drawn.
  const Case cases[] = {
      {"with a reference", 5, 0, 1,
       "C-R: " + Time(1320 - 800) + "\nC-Z:" + Time(1320 - 50) + "\nC-T: " + Time(1320 - 300) + "\nscale:" + Time(12)},
      {"without a reference", TRACE_UNSET, 0, 1, "C-Z:" + Time(1320 - 50) + "\nC-T: " + Time(1320 - 300) + "\nscale:" + Time(12)},
      {"a selection pending", 5, 1, 1, "C-W: " + Time(1320 - 700) + "\nscale:" + Time(12)},
      {"record positions have none", 5, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::int64_t> stamps;
    for (int r = -2; r <= 7; ++r) stamps.push_back(100 * (r + 3));
    StampTrace trace(stamps, -2);
    trace.object.own.ref = c.ref;
    TRACE_ZeroTime = 50;
    ChartWindowState& s = Open(trace.object, 40, 4, c.timestampMode);
    s.markTime = 1320;
    s.selectState = c.selectState;
    s.selectTime = 700;
    s.lastPerPixel = 12;
    char buffer[256];
    EXPECT_EQ(CHART_CursorText(Win(), buffer, sizeof buffer), static_cast<int>(c.text.size()));
    EXPECT_EQ(std::string(buffer), c.text);
  }
  // A trace that cannot be read gives the negated error code, and the old content of the buffer is
  // replaced by an empty string, so a caller that ignores the result shows no stale text.
  StampTrace failing({10, 20});
  failing.readError = 0x33;
  Open(failing.object);
  char buffer[64] = "x";
  EXPECT_EQ(CHART_CursorText(Win(), buffer, sizeof buffer), -0x33);
  EXPECT_EQ(std::string(buffer), "");
}

TEST_F(ChartViewTest, TheStatusTextIsTheRecordsLineWithTheScale) {
  // Sends the window output to a buffer, has the status text written from the top left cell and
  // returns it without trailing blanks. The output is reset before the text is looked at, so a
  // failing check does not leave the following output going to a buffer that is gone.
  auto written = [&]() {
    std::vector<char> buffer(512, 0);
    WIN_OutputToBuffer(buffer.data(), static_cast<int>(buffer.size()));
    WIN_GoTo(0, 0);
    CHART_StatusText(Win());
    WIN_ResetOutput();
    std::string s(buffer.data());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  StampTrace trace(StampTrace::Evenly(0, 100, 100));
  ChartWindowState& s = Open(trace.object);
  s.markRecord = 13;
  s.markTime = 1320;
  s.lastPerPixel = 16;
  s.selectState = 1;
  s.selectTime = 1000;
  EXPECT_EQ(written(), "C-W: " + Time(320) + "  |  scale:" + Time(16));
  s.selectState = 0;
  const std::string line = written();
  EXPECT_EQ(line.rfind("C-T: ", 0), 0u) << line;
  EXPECT_NE(line.find("  |  scale:" + Time(16)), std::string::npos) << line;
  // Record positions: the record's own time, no scale.
  s.timestampMode = 0;
  const std::string positions = written();
  EXPECT_EQ(positions.rfind("C-T: ", 0), 0u) << positions;
  EXPECT_EQ(positions.find("scale:"), std::string::npos) << positions;
  // Before the draw handler set a scale, the view's own time per pixel.
  s.timestampMode = 1;
  // A zero means that no drawing has taken place yet. The scale then comes from the view itself,
  // 32 per pixel for code 0x50.
  s.lastPerPixel = 0;
  SetScale(s, 0x50);
  EXPECT_NE(written().find("  |  scale:" + Time(32)), std::string::npos);
  StampTrace empty({});
  Open(empty.object);
  EXPECT_EQ(written(), "");
}

TEST_F(ChartViewTest, ToolbarButtonsZoomTheCurrentChart) {
  StampTrace trace(StampTrace::Evenly(0, 100, 1000));
  ChartWindowState& s = Open(trace.object);
  SetScale(s, 0x40);
  struct Case {
    int (*button)(std::uintptr_t);
    std::int32_t code;
  };
  // The three clicks build on each other: 0x40 goes in to 0x30, out to 0x40 and out again to 0x50.
  // The buttons get no window and act on the current one.
  for (const Case c : {Case{&CHART_BtnZoomIn, 0x30}, Case{&CHART_BtnZoomOut, 0x40}, Case{&CHART_BtnZoomOut, 0x50}}) {
    c.button(0);
    EXPECT_EQ(s.view.scaleCode, c.code);
  }
  s.graphicKind = kChartGraphicDraw;
  s.valuePerPixel = F(1);
  s.valueRange = F(65536);
  CHART_BtnValueZoomOut(0);
  // One click out and two in move the exponent from 0 to 1, back to 0 and on to -1.
  EXPECT_EQ(s.valueScaleExp, 1);
  CHART_BtnValueZoomIn(0);
  CHART_BtnValueZoomIn(0);
  EXPECT_EQ(s.valueScaleExp, -1);
  // Equal smallest and largest values put that value in the bottom row, so the offset becomes 3.
  s.minValue = F(3);
  s.maxValue = F(3);
  CHART_BtnValueZoomFull(0);
  EXPECT_EQ(I(s.valueOffset), 3);
  CHART_BtnZoomFull(0);
  EXPECT_EQ(s.view.left, 0);
  WIN_SetCurrent(nullptr);
  CHART_BtnZoomIn(0);  // no chart window: nothing
  EXPECT_EQ(s.view.left, 0);
}

// ---- Tracking windows -------------------------------------------------------------------------------

class ChartTrackingTest : public SimDebuggerTest {
 protected:
  static constexpr int kRecords = 20;  // the ART trace: records -20 to -1

  void SetUp() override {
    SimDebuggerTest::SetUp();
    listtest::StartArtTrace(kRecords, [](std::uint32_t i) { return 0x1000 + 4 * i; });
    CHART_RegisterCommands();
  }
  // Runs a command that opens a window; the window (null: none).
  static WindowRecord* Open(const std::string& line) {
    // The number of windows tells whether the command opened one. A new window is expected at
    // index 0; if the count did not grow by exactly one, null is returned and the caller's
    // assertion stops the test.
    const int before = WIN_Count();
    EXPECT_EQ(Run(line), "") << line;
    return WIN_Count() == before + 1 ? WIN_At(0) : nullptr;
  }
  // The window system's passes, as the main loop runs them while a window
  // is incomplete.
  static void DrawPasses() {
    // The flag is cleared before each pass and set again by a window that needs another. The limit
    // of 50 keeps a window that never completes from hanging the test.
    for (int k = 0; k < 50; ++k) {
      WIN_SetDrawIncomplete(false);
      WIN_DrawPass();
      if (!WIN_DrawIncomplete()) return;
    }
  }
};

TEST_F(ChartTrackingTest, ATrackingListFollowsTheCursorOfATimingWindow) {
  WindowRecord* list = Open("Trace.List /Track");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(TRACE_ListState(*list), nullptr);
  WindowRecord* chart = Open("Trace.Timing");
  ASSERT_NE(chart, nullptr);
  ChartWindowState* s = CHART_State(*chart);
  ASSERT_NE(s, nullptr);
  DrawPasses();
  // Each record differs from the one before, so the list cannot already be tracking the wanted
  // record when the cursor that must not be followed is published.
  for (const std::int32_t wanted : {-7, -15, -2}) {
    SCOPED_TRACE(wanted);
    // The first pixel column whose cursor lies on the record.
    int x = 0;
    // The loop below tries the columns from the left, setting the cursor at each and reading back
    // its record. Reaching the width means that no column lies on the wanted record, and the
    // assertion after it stops the test.
    const int width = CHART_AreaPixelWidth(*chart);
    while (x < width && (CHART_SetCursor(*chart, x), s->markRecord != wanted)) ++x;
    ASSERT_LT(x, width);
    // A cursor the user did not place with the middle button stays with the chart.
    s->markEvent = 0;
    CHART_PublishCursor(*chart);
    DrawPasses();
    EXPECT_NE(TRACE_ListState(*list)->trackedRecord, wanted);
    s->markEvent = 13;
    CHART_PublishCursor(*chart);
    // The cell is written by the publishing call itself, while the list takes the record over in
    // the draw passes that follow; its state is therefore read after them.
    EXPECT_EQ(*ART_Source().wantedCell, wanted);
    DrawPasses();
    const TraceWindowState* l = TRACE_ListState(*list);
    EXPECT_EQ(l->trackedRecord, wanted);
    EXPECT_EQ(l->cursorRecord, wanted);
    // The list shows the record selected on its line.
    ASSERT_GE(list->highlight.selLine, 0);
    ASSERT_LT(list->highlight.selLine, list->bufferHeight);
    std::string shown;
    // The record number takes the first six cells of the line. The low byte of a cell is its
    // character, the rest is masked off before comparing.
    for (int c = 0; c < 6; ++c)
      shown += static_cast<char>(
          list->cells[static_cast<std::size_t>(list->highlight.selLine * list->bufferWidth + c)] & 0xFF);
    char number[16];
    // The records here are negative, so the sign is written out and the number padded to five
    // digits: -7 gives "-00007", six characters like the cells read above.
    std::snprintf(number, sizeof number, "-%05d", -wanted);
    EXPECT_EQ(shown, number);
  }
}

}  // namespace
