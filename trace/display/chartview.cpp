// The view of a chart window: zooming and scrolling its time axis and the
// value axis of the graphic kinds, the cursor and how it is passed on to
// the other trace windows, and the texts of the cursor distances.
//
// The time axis is the scale code (tpp16 = 16 x time per pixel) and the
// time at the left edge; the value axis of the graphic kinds is a power of
// two per pixel row (valueScaleExp) above the value at the bottom row
// (valueOffset).  Zooms and jumps request a full redraw; scrolls by whole
// cells and rows leave the drawn part to the draw handler, which moves it
// by the view's shift and first row.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/host/fmt.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "trace/display/chartwin.h"
#include "trace/display/tracesearch.h"
#include "trace/display/listwin.h"
#include "trace/methods/anasettings.h"
#include "window/chart.h"
#include "window/chartaxis.h"
#include "window/win.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::int32_t kMaxScaleCode = kChartLargestScaleCode;
// Window modes without timestamps stop zooming out at this code; ZoomStep picks the limit from
// timestampMode.
constexpr std::int32_t kMaxScaleCodeRecords = 479;
constexpr std::int32_t kMaxValueExp = 56;
// A step that starts at -55 still ends at -56, so -56 is the lowest exponent the axis can take;
// from there both the zoom in and the fit stop.
constexpr std::int32_t kMinValueExp = -55;   // the lowest exponent a zoom step starts from
constexpr std::uint32_t kTimeRefMask = 256;
constexpr std::uint32_t kVerticalToggle = 0x2000;
// The exponent of the start value of the kept minimum: no value drawn yet.
constexpr std::int16_t kNoValueExponent = 0x3fff;

// ---- SoftFloat in the usual operand order ---------------------------------------------------

SoftFloat Float(std::int64_t v) { return MATH_Int64ToFloat(v); }
SoftFloat Add(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatAdd(a, b); }
// MATH_FloatSub takes the value to subtract first, so the operands are swapped here: Sub(a, b) is
// a - b. Calling the library function directly with the same order flips the sign.
SoftFloat Sub(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatSub(b, a); }
SoftFloat Mul(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatMul(a, b); }
SoftFloat Pow2(int e) { return MATH_FloatLdexp(e, Float(1)); }
bool Less(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatLess(a, b) != 0; }
bool Normal(const SoftFloat& x) { return x.cls >= 0; }

// ---- Geometry and times -----------------------------------------------------------------------

TraceObject* ObjectOf(const ChartWindowState& s) { return s.Object(); }

// Time arithmetic is done in 128 bits and cut back to 64 here, so that a sum far outside the trace
// sticks at the limit instead of wrapping round to the other end.
std::int64_t Saturate(__int128 v) {
  return static_cast<std::int64_t>(std::clamp<__int128>(v, INT64_MIN, INT64_MAX));
}

// The time that n pixels cover.
std::int64_t PixelSpan(const ChartView& view, std::int64_t pixels) {
  // Multiplies before dividing, so that fractions of a time unit per pixel add up: with perPixel16
  // = 24 (1.5 per pixel) three pixels cover 72 / 16 = 4, while dividing first would give 3. The
  // division cuts towards zero.
  return Saturate(static_cast<__int128>(pixels) * view.perPixel16 / 16);
}
std::int64_t PixelTime(const ChartView& view, std::int64_t x) { return Saturate(static_cast<__int128>(view.left) + PixelSpan(view, x)); }

// The scale code and perPixel16 describe the same scale and have to change together: all pixel and
// time conversions read perPixel16, while CHART_TimeToPixel goes by the code.
void SetCode(ChartView& view, std::int32_t code) {
  view.scaleCode = code;
  view.perPixel16 = CHART_ZoomFactor(code);
}

void FullRedraw(WindowRecord& window) { window.redraw |= kChartFullRedraw; }
bool HasFocus(const WindowRecord& window) { return WIN_FocusWindow() == &window; }

// The time of the first and the last record in the window's mode; false
// when the trace cannot tell them.
bool TraceEdges(const ChartWindowState& s, std::int64_t* start, std::int64_t* end) {
  TraceObject* object = ObjectOf(s);
  if (!CHART_HoldsRecords(object)) return false;
  // Without timestamps the axis is made of record numbers, 256 units per record, counted from the
  // first record. A trace from record -1000 to -1 runs from 0 to 999 * 256 = 255744.
  if (s.timestampMode == 0) {
    *start = 0;
    *end = (static_cast<std::int64_t>(object->Last()) - object->First()) * 256;
    return true;
  }
  // The first and last time are read only after this update has succeeded. On failure the outputs
  // stay untouched, which lets callers keep their preset values.
  if (ANA_UpdateTimeRefs(object, kTimeRefMask) != 0) return false;
  if (TRACE_TimeIsUnset(*object->firstTime) || TRACE_TimeIsUnset(*object->lastTime)) return false;
  *start = *object->firstTime;
  *end = *object->lastTime;
  return true;
}

// A step of the time axis around the cursor: the cursor keeps its pixel.
bool ZoomStep(WindowRecord& window, int direction) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return false;
  // Without the focus the cursor is moved to the middle of the window, so markX and markTime below
  // belong to the current view and the zoom goes around the centre.
  CHART_CentreCursor(window);
  s->selectState = 0;
  ChartView& v = s->view;
  const std::int32_t limit = s->timestampMode != 0 ? kMaxScaleCode : kMaxScaleCodeRecords;
  const bool moved = direction > 0 ? v.scaleCode < limit : v.scaleCode > 0;
  if (moved) {
    SetCode(v, v.scaleCode + direction);
    // Uses the perPixel16 just set, so it has to follow SetCode. With the cursor at time 1000 on
    // pixel 100, a change from 2 to 4 units per pixel moves the left edge from 800 to 600. The
    // edge stops at 0, and there the cursor no longer keeps its pixel.
    v.left = std::max<std::int64_t>(Saturate(static_cast<__int128>(s->markTime) - PixelSpan(v, s->markX)), 0);
  }
  // Done at the limit too, because the pending selection was dropped and the cursor may have been
  // centred. The result tells CHART_ZoomIn and CHART_ZoomOut when to end their loops.
  CHART_MarkVisibleRows(window);
  FullRedraw(window);
  return moved;
}

// ---- Value axis ---------------------------------------------------------------------------------

void SetValueExp(ChartWindowState& s, std::int32_t e) {
  // valuePerPixel is the power of two of the exponent and is set only together with it.
  s.valueScaleExp = e;
  s.valuePerPixel = Pow2(e);
}

// Lowers the exponent from 56 while half of `rows` pixel rows still hold
// the span: then the span fills more than half of them.
void FitValueExp(ChartWindowState& s, std::int64_t rows, const SoftFloat& span) {
  SetValueExp(s, kMaxValueExp);
  // With 100 rows and a span of 300, exponent 3 gives half the rows 400, which still holds the
  // span; exponent 2 gives 200, which does not, so the loop ends at 2 and the span fills 75 rows.
  // A span of 0 fits at any scale and runs down to the lowest exponent.
  while (s.valueScaleExp >= kMinValueExp && !Less(MATH_FloatLdexp(-1, Mul(Float(rows), s.valuePerPixel)), span))
    SetValueExp(s, s.valueScaleExp - 1);
}

// The value at the cursor's pixel row.
SoftFloat CursorValue(WindowRecord& window, const ChartWindowState& s) {
  // Pixel rows count from the top but values from the bottom: in an area 200 pixels high row 199
  // is 0 steps above valueOffset and row 0 is 199 steps above it.
  const std::int64_t rows = CHART_AreaPixelHeight(window) - s.markY - 1;
  return Add(s.valueOffset, Mul(s.valuePerPixel, Float(rows)));
}

// The inverse of CursorValue: puts the bottom where the given value falls on the cursor's row
// again. The value has to be taken before the exponent changes and this called after it, since
// both use the current valuePerPixel.
void KeepCursorValue(WindowRecord& window, ChartWindowState& s, const SoftFloat& value) {
  const std::int64_t rows = CHART_AreaPixelHeight(window) - s.markY - 1;
  s.valueOffset = Sub(value, Mul(s.valuePerPixel, Float(rows)));
}

bool LinearUnsigned(const ChartWindowState& s) { return !s.valueSigned && !s.valueLog; }

// The lowest and the highest value of the value range.
void ValueBounds(const ChartWindowState& s, SoftFloat* lowest, SoftFloat* highest) {
  if (s.valueSigned) {
    // For 8 bits the bounds are -128 and 128, so the upper one lies one above the largest value. A
    // width of 0 is taken as one bit, which gives -1 and 1.
    const SoftFloat half = Pow2(std::max(s.valueBits - 1, 0));
    *lowest = MATH_FloatNegate(half);
    *highest = half;
  } else {
    *lowest = Float(0);
    *highest = s.valueRange;
  }
}

// ---- Scrolling ----------------------------------------------------------------------------------

// Record kinds that scrolling over empty stretches passes by (the gaps of a
// streamed trace).
bool IsGapRecord(const TraceRecord& r) { return r.control[0] == 11 && (r.control[1] >> 4) == 6; }

// When the window shows no record, moves it to the next record in the
// direction of the delta; false when a record is visible (or the trace
// cannot tell).
bool JumpOverEmptyStretch(WindowRecord& window, ChartWindowState& s, std::int32_t columns) {
  TraceObject* object = ObjectOf(s);
  if (!CHART_HoldsRecords(object)) return false;
  const std::int32_t first = object->First(), last = object->Last();
  const std::int64_t left = s.view.left;
  const std::int64_t right = PixelTime(s.view, CHART_AreaPixelWidth(window));
  std::int32_t record = 0;
  // Starts from the record that belongs to the left edge. The steps below turn it into the last
  // record before the window, or into the first record of the trace when the whole window lies
  // before it.
  if (CHART_RecordAtTime(window, left, &record) != 0) return false;
  bool beforeTrace = false;  // the whole window lies before the first record
  if (record > last) record = last;
  // A left edge before the trace is not enough for a jump: the right edge has to lie before the
  // first record too, otherwise the start of the trace is in view.
  if (record < first) {
    std::int32_t atRight = 0;
    if (CHART_RecordAtTime(window, right, &atRight) != 0) return false;
    record = first;
    beforeTrace = atRight < first;
  }
  if (!beforeTrace) {
    std::int64_t t = CHART_RecordTime(window, record);
    if (TRACE_TimeIsUnset(t)) return false;
    // The lookup may give a record at or after the left edge, so one step back is tried. If that
    // one is not before the edge either, a record may be in view and the normal scroll is used.
    if (t >= left && record > first) {
      --record;
      t = CHART_RecordTime(window, record);
    }
    if (t >= left) return false;
    if (record < last) {
      const std::int64_t next = CHART_RecordTime(window, record + 1);
      // The record before the window is known here; if its successor lies before the right edge it
      // is visible and there is nothing to jump over.
      if (TRACE_TimeIsUnset(next) || next < right) return false;
    }
  }
  // Past the last record there is no record after the window, before the
  // first none before it: the scroll goes on as usual.
  if (columns > 0 && !beforeTrace && record == last) return false;
  if (columns < 0 && beforeTrace) return false;
  WIN_Message("jumping to next record");
  // The record after the window, or the one before it.
  std::int32_t target = record;
  // Scrolling right goes to the successor of the record left of the window. When the window lies
  // before the trace, the first record is already to the right of it and is taken as it is.
  if (columns > 0 && CHART_RecordTime(window, record) < right) target = std::min(record + 1, last);
  const std::int32_t step = columns > 0 ? 1 : -1;
  if (object->readFn) {
    TraceRecord r;
    // Passes over gap records in the scroll direction. The loop ends at the first or last record
    // of the trace, at a record of another kind, or when a read fails, so the target stays within
    // the trace.
    while (target != (step > 0 ? last : first)) {
      TRACE_ClearRecord(r);
      if (object->readFn(object, target, &r, s.readMask) != 0 || !IsGapRecord(r)) break;
      target += step;
    }
  }
  const std::int64_t t = CHART_RecordTime(window, target);
  // Puts the target in the middle of the window: in an area 800 pixels wide the left edge lies 400
  // pixels before it, but not below 0. An unset time leaves the view where it is.
  if (!TRACE_TimeIsUnset(t))
    s.view.left = std::max<std::int64_t>(Saturate(static_cast<__int128>(t) - PixelSpan(s.view, CHART_AreaPixelWidth(window) / 2)), 0);
  CHART_MarkVisibleRows(window);
  FullRedraw(window);
  // The drawn columns have no fixed distance to the new view, so a shift left over from earlier
  // scrolls must not move them.
  s.view.shift = 0;
  return true;
}

int ScrollHorizontal(WindowRecord& window, ChartWindowState& s, std::int32_t columns, bool key, bool hasPosition,
                     std::int64_t position) {
  ChartView& v = s.view;
  // These two values are markers, not distances, and have to be caught before columns is
  // multiplied by the cell width.
  if (columns == kChartToEnd || columns == kChartToStart) {
    std::int64_t start = 0, end = 0;
    if (TraceEdges(s, &start, &end)) {
      if (columns == kChartToEnd) {
        const std::int64_t left = Saturate(static_cast<__int128>(end) - PixelSpan(v, CHART_AreaPixelWidth(window) - 1));
        // A negative result means that the end of the trace comes before a full window width; the
        // left edge is then kept.
        if (left >= 0) v.left = left;
      } else {
        v.left = start;
      }
    }
    CHART_MarkVisibleRows(window);
    FullRedraw(window);
    return 2;
  }
  // Only scrolls by key jump to the next record; a scroll bar drag goes exactly where it points.
  if (key && JumpOverEmptyStretch(window, s, columns)) return 2;
  int result = 2;
  if (key || !hasPosition) {
    // Multiplied in 64 bits and then limited, so that a large column count cannot wrap and reverse
    // the direction.
    const std::int64_t pixels = std::int64_t{columns} * CHART_CellWidth(window);
    result = CHART_ScrollPixels(window, static_cast<std::int32_t>(std::clamp<std::int64_t>(pixels, -INT32_MAX, INT32_MAX)));
  } else {
    std::int64_t start = 0, end = 0;
    // Thumb positions count from the start of the trace when the window shows timestamps,
    // otherwise from 0, where the record axis begins.
    const std::int64_t base = s.timestampMode != 0 && TraceEdges(s, &start, &end) ? start : 0;
    const int shift = std::clamp(v.scrollBarShift, 0, 62);
    // Undoes the scaling of the scroll bar: position 1000 with a shift of 4 and a trace that
    // starts at 50000 gives 16000 + 50000 = 66000. The shift is limited to 62 so that the factor
    // stays a positive 64-bit number.
    v.left = Saturate(static_cast<__int128>(std::max<std::int64_t>(position, 0)) * (std::int64_t{1} << shift) + base);
    FullRedraw(window);
  }
  CHART_MarkVisibleRows(window);
  return result;
}

int ScrollValues(WindowRecord& window, ChartWindowState& s, std::int32_t rows, bool key, bool hasPosition,
                 std::int64_t position) {
  const SoftFloat span = Mul(Float(CHART_AreaPixelHeight(window)), s.valuePerPixel);
  SoftFloat lowest, highest;
  ValueBounds(s, &lowest, &highest);
  std::int32_t& scrollValue = window.geometry.scrollLine;
  if (rows == kChartToEnd || rows == kChartToStart) {
    // Going to the end puts the lowest value on the bottom row; going to the start puts the
    // highest value at the top, one window height above the offset.
    s.valueOffset = rows == kChartToEnd ? lowest : Sub(highest, span);
    // Flips a single bit of the scroll line, so that its value changes although no count of rows
    // belongs to this move.
    scrollValue ^= kVerticalToggle;
    FullRedraw(window);
    return 1;
  }
  SoftFloat moved;
  if (key || !hasPosition || !Normal(s.valueRange)) {
    // Scrolling down shows lower values, hence the subtraction: 2 rows of 16 pixels at 0.5 per
    // pixel lower the bottom value by 16.
    moved = Sub(s.valueOffset, Mul(Float(static_cast<std::int64_t>(rows) * CHART_CellHeight(window)), s.valuePerPixel));
  } else {
    moved = CHART_ValueScrollOffset(window, true, s.valueBits, s.valueRange, s.valueSigned, position, s.valuePerPixel);
  }
  if (!s.valueLog && Normal(s.valueRange)) {
    // The upper bound is applied before the lower one. When the window is taller than the range,
    // for example a span of 512 over 0 to 256, this step gives -256 and the next one lifts it to
    // 0, so the bottom of the range wins.
    if (Less(highest, Add(moved, span))) {
      moved = Sub(highest, span);
      scrollValue ^= kVerticalToggle;
      // The toggle already changed the scroll line; the row count must not be added to it below as
      // well.
      rows = 0;
    }
    if (Less(moved, lowest)) {
      moved = lowest;
      scrollValue ^= kVerticalToggle;
      rows = 0;
    }
  }
  s.valueOffset = moved;
  scrollValue += rows;
  FullRedraw(window);
  return 1;
}

int ScrollRows(WindowRecord& window, ChartWindowState& s, std::int32_t rows) {
  if (rows == 0) return 1;
  const std::int32_t visible = CHART_AreaRows(window);
  // The largest first row that still fills the area, or 0 when all rows fit.
  const std::int32_t last = std::max(s.rowCount - visible, 0);
  std::int32_t target = s.firstRow;
  if (rows == kChartToEnd)
    target = last;
  else if (rows == kChartToStart)
    target = 0;
  else
    target = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{s.firstRow} + rows, 0, last));
  if (target == s.firstRow) return 1;
  // The draw handler moves the drawn rows with the first row.
  s.firstRow = target;
  // Asks for less than FullRedraw does, since the rows that stay visible can be moved instead of
  // drawn again.
  window.redraw |= kRedrawFull;
  return 2;
}

// ---- Texts ----------------------------------------------------------------------------------------

void AppendTime(std::string& text, std::int64_t time) {
  char b[32] = {};
  const int n = FMT_TimeWithUnit(b, time, true);
  text.append(b, static_cast<std::size_t>(std::max(n, 0)));
}

// The time per pixel of "scale:": as the draw handler last set it, else the
// view's own.
std::int64_t ScaleTime(const ChartWindowState& s) {
  return s.lastPerPixel != 0 ? s.lastPerPixel : s.view.perPixel16 / 16;
}

// A toolbar click may leave a window current that is not a chart; then the window of the last
// event is used. Null when neither is a chart.
WindowRecord* ButtonWindow() {
  WindowRecord* w = WIN_Current();
  if (!w || !CHART_State(*w)) w = WIN_LastEventWindow();
  return w && CHART_State(*w) ? w : nullptr;
}

// Makes a button handler from a window operation. It does nothing when no chart is found, and
// returns 0 either way.
template <void (*Operation)(WindowRecord&)>
int OnButtonWindow() {
  if (WindowRecord* w = ButtonWindow()) Operation(*w);
  return 0;
}

}  // namespace

// ---- Time axis ------------------------------------------------------------------------------------

void CHART_ZoomFull(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  s->selectState = 0;
  s->valueSelect = 0;
  s->view.shift = 0;
  TraceObject* object = ObjectOf(*s);
  std::int64_t start = 0, end = 0;
  if (s->timestampMode != 0) {
    if (TraceEdges(*s, &start, &end)) {
      s->view.left = start;
      s->origin = TRACE_TimeIsUnset(*object->zeroTime) ? start : *object->zeroTime;
    }
  } else if (object) {
    TraceEdges(*s, &start, &end);
    s->view.left = 0;
    // The axis starts with 0 at the first record, so this is the place of record 0 on it: a first
    // record of -1000 gives 256000.
    s->origin = -static_cast<std::int64_t>(object->First()) * 256;
  }
  CHART_ResetZoom(window);
  const std::int64_t width = CHART_AreaPixelWidth(window);
  // The loop can only make the scale coarser, so the reset has to come before it. It stops at the
  // first code whose right edge reaches the end of the trace. If the edges are not known, start
  // and end are both 0 and the reset scale is kept.
  while (s->view.scaleCode < kMaxScaleCode && Saturate(static_cast<__int128>(start) + PixelSpan(s->view, width)) < end)
    SetCode(s->view, s->view.scaleCode + 1);
  WIN_ClearInputFocus();
  FullRedraw(window);
}

void CHART_ZoomOutStep(WindowRecord& window) { ZoomStep(window, 1); }
void CHART_ZoomInStep(WindowRecord& window) { ZoomStep(window, -1); }

void CHART_ZoomOut(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  // Takes at least one step and then goes on to the next multiple of 16: from code 35 to 48, and
  // from 48 to 64. At the limit ZoomStep returns false and ends the loop.
  while (ZoomStep(window, 1) && s->view.scaleCode % 16 != 0) {
  }
  CHART_MarkVisibleRows(window);
}

void CHART_ZoomIn(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  // The same towards finer scales: from code 35 to 32, and from 32 to 16.
  while (ZoomStep(window, -1) && s->view.scaleCode % 16 != 0) {
  }
  CHART_MarkVisibleRows(window);
}

void CHART_ZoomToRange(WindowRecord& window, std::int64_t start, std::int64_t end, std::int32_t widthCells) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  CHART_ResetZoom(window);
  // The two times may come in either order, as CHART_ZoomWindow passes the selection in the order
  // in which it was made.
  const std::int64_t earlier = std::min(start, end);
  const std::int64_t distance = Saturate(static_cast<__int128>(std::max(start, end)) - earlier);
  const std::int64_t width = static_cast<std::int64_t>(std::max(widthCells, 0)) * CHART_CellWidth(window);
  while (s->view.scaleCode < kMaxScaleCode && PixelSpan(s->view, width) < distance)
    SetCode(s->view, s->view.scaleCode + 1);
  const std::int64_t shown = PixelSpan(s->view, width);
  // Splits the spare time evenly on both sides: with 1200 units shown for a distance of 1000, the
  // view starts 100 before the range.
  s->view.left = std::max<std::int64_t>(Saturate(static_cast<__int128>(earlier) - (shown - distance) / 2), 0);
  s->view.shift = 0;
  CHART_MarkVisibleRows(window);
  FullRedraw(window);
}

void CHART_ZoomWindow(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  // The first call only remembers the cursor as one end of the selection, the second call zooms to
  // the range between the two. A zoom step or a full zoom in between sets selectState back to 0,
  // and the next call starts a new selection.
  if (s->selectState == 0) {
    s->selectState = 1;
    s->selectX = s->markX;
    s->selectTime = s->markTime;
    window.redraw |= kChartUpdateCursor;
    return;
  }
  s->selectState = 0;
  CHART_ZoomToRange(window, s->selectTime, s->markTime, CHART_AreaColumns(window));
  WIN_ClearInputFocus();
}

// ---- Value axis -----------------------------------------------------------------------------------

void CHART_ValueZoomFull(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  s->valueSelect = 0;
  // No usable minimum has been kept yet, so there is no span to fit; the axis falls back to one
  // unit per pixel from 0.
  if (s->minValue.exponent == kNoValueExponent || s->minValue.cls < kFloatZero) {
    SetValueExp(*s, 0);
    s->valueOffset = Float(0);
  } else if (MATH_FloatEqual(s->minValue, s->maxValue)) {
    // Equal limits give a span of 0, which would drive the fit down to the lowest exponent; one
    // unit per pixel is used instead.
    SetValueExp(*s, 0);
    s->valueOffset = s->minValue;
  } else {
    // One row less than the height, because the minimum sits on the bottom row and only the rows
    // above it add to the span.
    FitValueExp(*s, CHART_AreaPixelHeight(window) - 1, Sub(s->maxValue, s->minValue));
    s->valueOffset = s->minValue;
  }
  FullRedraw(window);
}

void CHART_ValueZoomIn(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  s->valueSelect = 0;
  if (s->valueScaleExp >= kMinValueExp) {
    // Read at the old scale, before SetValueExp replaces valuePerPixel. Without the focus it is
    // not used, and the value at the bottom row stays fixed instead.
    const SoftFloat value = CursorValue(window, *s);
    SetValueExp(*s, s->valueScaleExp - 1);
    if (HasFocus(window)) KeepCursorValue(window, *s, value);
  }
  FullRedraw(window);
}

void CHART_ValueZoomOut(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  s->valueSelect = 0;
  if (s->valueScaleExp < kMaxValueExp) {
    const SoftFloat value = CursorValue(window, *s);
    SetValueExp(*s, s->valueScaleExp + 1);
    if (HasFocus(window)) {
      KeepCursorValue(window, *s, value);
      // Zooming out around the cursor can push the bottom below the range: with the bottom at 0
      // and the cursor 50 rows up, going from 1 to 2 per pixel gives 50 - 100 = -50, which is put
      // back to 0.
      if (LinearUnsigned(*s) && MATH_FloatIsNegative(s->valueOffset)) s->valueOffset = Float(0);
    }
    // Linear axes keep their bottom on a multiple of the new step.
    if (Normal(s->valueRange) && !s->valueLog && s->valueScaleExp > 0 && !MATH_FloatIsNegative(s->valueOffset)) {
      const std::uint64_t offset = MATH_FloatToUInt64(s->valueOffset);
      // Clears the bits below the step: with exponent 4 an offset of 100 becomes 96. This may move
      // the cursor's value by less than one pixel row.
      const std::uint64_t cut = s->valueScaleExp >= 64 ? 0 : offset & ~((std::uint64_t{1} << s->valueScaleExp) - 1);
      s->valueOffset = MATH_UInt64ToFloat(cut);
    }
  }
  FullRedraw(window);
}

void CHART_ValueWindow(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  if (s->valueSelect == 0) {
    s->valueSelect = 1;
    s->valueSelectY = s->markY;
    window.redraw |= kChartUpdateCursor;
    return;
  }
  s->valueSelect = 0;
  const std::int64_t H = CHART_AreaPixelHeight(window);
  // Rows count downwards, so hi is the lower edge of the selection on the screen and gives the new
  // bottom value.
  const std::int64_t hi = std::max(s->markY, s->valueSelectY), lo = std::min(s->markY, s->valueSelectY);
  const SoftFloat span = Mul(s->valuePerPixel, Float(hi - lo));
  // Both distances are taken at the old scale, so they have to be computed before FitValueExp.
  // With H = 200, rows 50 and 120 and 2 per pixel, the span is 140 and the base 79 * 2 = 158; the
  // fit then chooses 1 per pixel.
  const SoftFloat base = Mul(s->valuePerPixel, Float(H - hi - 1));
  FitValueExp(*s, H, span);
  s->valueOffset = Add(s->valueOffset, base);
  FullRedraw(window);
  WIN_ClearInputFocus();
}

// ---- Toolbar ----------------------------------------------------------------------------------------

int CHART_BtnZoomIn(std::uintptr_t) { return OnButtonWindow<&CHART_ZoomIn>(); }
int CHART_BtnZoomOut(std::uintptr_t) { return OnButtonWindow<&CHART_ZoomOut>(); }
int CHART_BtnZoomFull(std::uintptr_t) { return OnButtonWindow<&CHART_ZoomFull>(); }
int CHART_BtnValueZoomIn(std::uintptr_t) { return OnButtonWindow<&CHART_ValueZoomIn>(); }
int CHART_BtnValueZoomOut(std::uintptr_t) { return OnButtonWindow<&CHART_ValueZoomOut>(); }
int CHART_BtnValueZoomFull(std::uintptr_t) { return OnButtonWindow<&CHART_ValueZoomFull>(); }

// ---- Scrolling --------------------------------------------------------------------------------------

int CHART_ScrollPixels(WindowRecord& window, std::int32_t pixels) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return 2;
  ChartView& v = s->view;
  int result = 2;
  if (pixels < 0) {
    const std::int64_t left = Saturate(static_cast<__int128>(v.left) - PixelSpan(v, -std::int64_t{pixels}));
    // The axis does not go below time 0. The rest of the scroll is dropped: the pending column
    // step is cleared and pixels set to 0, so that no shift is added for a move that was cut
    // short.
    if (left < 0) {
      v.left = 0;
      WIN_ScrollRequest().columnStep = 0;
      pixels = 0;
      FullRedraw(window);
    } else {
      v.left = left;
    }
  } else if (pixels > 0) {
    v.left = PixelTime(v, pixels);
    // The result tells the caller whether the left edge has passed rangeEndCopy.
    result = v.left > s->rangeEndCopy ? 1 : 2;
  }
  // The draw handler moves the drawn columns by the whole cells of the shift.
  if (pixels != 0) window.redraw |= kRedrawFull;
  // Adds up over several scrolls until it is reset, counted in cells: 3 columns of 8 pixels arrive
  // as 24 pixels and add 3.
  v.shift += pixels / CHART_CellWidth(window);
  CHART_MarkVisibleRows(window);
  return result;
}

int CHART_Scroll(WindowRecord& window, std::int32_t columns, std::int32_t rows, bool key, bool hasPosition,
                 std::int64_t position) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return 1;
  const bool graphic = s->graphicKind != kChartGraphicNone;
  if (columns != 0 || (rows != 0 && graphic)) WIN_ClearInputFocus();
  int result = 2;
  // A thumb position belongs to one axis only, so it counts here only without a row step, and for
  // the vertical axis only without a column step.
  if (columns != 0) result = ScrollHorizontal(window, *s, columns, key, hasPosition && rows == 0, position);
  // In the graphic kinds a row step moves the value axis, otherwise the list of rows. The vertical
  // result replaces the horizontal one only when rows were asked for or no column step was given.
  if (rows != 0 || !graphic) {
    const bool rowPosition = hasPosition && columns == 0;
    const int vertical = graphic ? ScrollValues(window, *s, rows, key, rowPosition, position) : ScrollRows(window, *s, rows);
    if (rows != 0 || columns == 0) result = vertical;
  }
  return result;
}

int CHART_ScrollHandler(WindowRecord& window) {
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int32_t columns = request.columnStep;
  const std::int32_t rows = request.lineStep;
  const bool thumb = request.source == kScrollFromThumb && WIN_ThumbTarget() >= 0;
  std::int64_t position = -1;
  if (thumb) {
    // The target is in the units the bar was set in: the time axis's
    // shifted times, the value axis's millionths.
    position = WIN_ThumbTarget();
    // The target is used up here, so that the next scroll is not taken for another drag to the
    // same place.
    WIN_ThumbTarget() = -1;
  }
  // The steps were copied above; the request is emptied before scrolling so that they are not
  // carried out twice.
  request = WinScrollRequest{};
  return CHART_Scroll(window, columns, rows, false, thumb, position);
}

// ---- Cursor -----------------------------------------------------------------------------------------

int CHART_SetCursor(WindowRecord& window, std::int32_t x) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return 0;
  s->markX = x;
  // The time comes from the pixel, and the record and position are then looked up from that time,
  // so the marks agree with each other.
  s->markTime = PixelTime(s->view, x);
  return CHART_PositionAtTime(window, s->markTime, &s->markRecord, &s->markPosition);
}

int CHART_SetCursorAt(WindowRecord& window, std::int32_t x, std::int64_t time, std::int32_t record,
                      TracePosition position) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return 0;
  // Sets the pixel first; the exact time, record and position then replace the values derived from
  // it, since one pixel can cover many time units and records.
  CHART_SetCursor(window, x);
  s->markTime = time;
  s->markRecord = record;
  s->markPosition = position;
  return 0;
}

void CHART_CentreCursor(WindowRecord& window) {
  if (!HasFocus(window)) CHART_SetCursor(window, CHART_AreaPixelWidth(window) / 2);
}

void CHART_PublishCursor(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s || s->markEvent != 13) return;
  TraceObject* object = ObjectOf(*s);
  // Kept even without a trace object, because the value zooms and the value selection work from
  // this row.
  s->markY = WIN_PointPixelY(window);
  if (!object) return;
  CHART_SeekRecord(object, s->markRecord);
  if (s->timestampMode == 0) return;
  // The other windows get times converted by TRACE_LiveTime, not the chart's own; the visible
  // range follows in the same form. Without timestamps only the record is passed on.
  ANA_SetTrackingTime(TRACE_LiveTime(object, s->markTime));
  const std::int64_t right = PixelTime(s->view, CHART_AreaPixelWidth(window));
  ANA_SetTrackWindow(TRACE_LiveTime(object, s->view.left), TRACE_LiveTime(object, right));
}

std::int32_t CHART_TimeToPixel(WindowRecord& window, std::int64_t time) {
  constexpr std::int64_t kLimit = 0xFFFFFF;
  ChartWindowState* s = CHART_State(window);
  if (!s) return 0;
  std::int64_t distance = 0;
  // When the difference does not fit in 64 bits, its sign cannot be used, so the two times are
  // compared to choose the side.
  if (__builtin_sub_overflow(time, s->view.left, &distance)) return time < s->view.left ? -kLimit : kLimit;
  // Times far outside the window end at plus or minus 0xFFFFFF, which fits the 32-bit result and
  // still tells on which side they lie.
  return static_cast<std::int32_t>(std::clamp(CHART_UnscaleValue(s->view.scaleCode, distance), -kLimit, kLimit));
}

void CHART_MarkVisibleRows(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s || s->statKind == 0 || s->analysis.objects.empty()) return;
  TraceNestingContext& a = s->analysis;
  const std::uint32_t kind = ChartStatKind(s->statKind);
  const std::uint32_t engineKind = kind & 0xFF;
  if (kind == ChartStatKind(kChartStatTaskState) || kind == ChartStatKind(kChartStatVarState) ||
      engineKind == kChartStatProfile || engineKind == kChartStatTaskProfile) {
    // Every task and variable keeps its row, and every item of a profile.
    for (TraceAnalysisObject& o : a.objects) o.visible = true;
  } else {
    // All objects are hidden first, then those found in the blocks of the visible time are shown
    // again.
    for (TraceAnalysisObject& o : a.objects) o.visible = false;
    const std::int64_t right = PixelTime(s->view, CHART_AreaPixelWidth(window));
    const TraceAnalysisBlock* block = CHART_BlockAtTime(window, s->view.left);
    // No block at the left edge: the search starts with the first block, and the loop ends at once
    // if that one lies past the right edge.
    if (!block && !a.blocks.empty()) block = a.blocks.data();
    const TraceAnalysisBlock* end = a.blocks.data() + a.blocks.size();
    const int cores = a.multiCore ? std::clamp(a.coreCount, 1, kAnalysisMaxCores) : 1;
    // Ending at the first block past the right edge relies on the blocks being in order of time.
    for (; block && block < end && block->time < right; ++block)
      for (int core = 0; core < cores; ++core) {
        // A core without an item in this block gives an index outside the list, which is skipped.
        const std::int32_t index = block->Item(core);
        if (index >= 0 && static_cast<std::size_t>(index) < a.objects.size())
          a.objects[static_cast<std::size_t>(index)].visible = true;
      }
  }
  FullRedraw(window);
  // Comes last, since the rows are built from the visible flags set above.
  TRACE_UpdateRows(a);
}

// ---- Texts ------------------------------------------------------------------------------------------

int CHART_CursorText(WindowRecord& window, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  buffer[0] = 0;
  ChartWindowState* s = CHART_State(window);
  TraceObject* object = s ? ObjectOf(*s) : nullptr;
  if (!s || s->timestampMode == 0 || !CHART_HoldsRecords(object)) return 0;
  // Errors are returned as negative numbers, so that they differ from the text length returned at
  // the end.
  if (const int rc = ANA_UpdateTimeRefs(object, kTimeRefMask); rc != 0) return -rc;
  std::string text;
  if (s->selectState == 1) {
    text = "C-W: ";
    AppendTime(text, s->markTime - s->selectTime);
  } else {
    // The distance to the reference point is given only when one is set and its time is known; the
    // distances to the zero points follow in either case.
    if (object->Ref() != TRACE_UNSET && !TRACE_TimeIsUnset(*object->refTime)) {
      text = "C-R: ";
      AppendTime(text, s->markTime - *object->refTime);
      text += "\n";
    }
    const std::int64_t zero = TRACE_DisplayZeroTime(object);
    text += "C-Z:";
    AppendTime(text, s->markTime - zero);
    text += "\nC-T: ";
    AppendTime(text, s->markTime - (TRACE_TimeIsUnset(*object->zeroTime) ? 0 : *object->zeroTime));
  }
  text += "\nscale:";
  AppendTime(text, ScaleTime(*s));
  // Cuts the text so that the closing zero fits: a buffer of 10 holds 9 characters. The returned
  // length does not count the zero.
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

int CHART_StatusText(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  TraceObject* object = s ? ObjectOf(*s) : nullptr;
  if (!object || (object->stateFn && object->stateFn(object, nullptr) == -1) || !CHART_HoldsRecords(object)) return 0;
  std::int64_t time = kTraceTimeUnset;
  if (s->timestampMode != 0) {
    time = s->markTime;
  } else if (s->markRecord >= object->First() && s->markRecord <= object->Last() && object->readFn) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    if (object->readFn(object, s->markRecord, &r, kTimeRefMask) == 0) time = r.timestamp;
  }
  if (s->timestampMode != 0 && s->selectState == 1) {
    std::string text = "C-W: ";
    AppendTime(text, s->markTime - s->selectTime);
    WIN_PutTextView(text);
  } else {
    TRACE_StatusLine(object, s->markRecord, TRACE_TimeIsUnset(time) ? nullptr : &time, 0);
  }
  if (s->timestampMode != 0) {
    std::string text = "  |  scale:";
    AppendTime(text, ScaleTime(*s));
    WIN_PutTextView(text);
  }
  return 1;
}
