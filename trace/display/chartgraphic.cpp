// Runs of the graphic charts: the area, pixel and time conversions, the
// value rows and the record reading with the run's budget.
#include "trace/display/chartgraphic.h"

#include <algorithm>

#include "core/host/os.h"
#include "core/winstatus.h"
#include "window/chart.h"
#include "window/win.h"

namespace {

constexpr std::int64_t kPixelLimit = 0xFFFFFF;
constexpr std::uint32_t kRunBudgetMs = 100;
constexpr int kRecordsPerClockRead = 100;
constexpr int kReadNoAccess = 0x400;

}  // namespace

// For example, with h = 100, valueOffset 0 and valueScaleExp 3, a value of 80 gives 80 / 8 = 10
// and so row 99 - 10 = 89.
SoftFloat CHART_ValueRow(const ChartWindowState& state, const SoftFloat& value, int h) {
  // (h - 1) - (v - offset) x 2^-shift; MATH_FloatSub(x, y) is y - x.
  const SoftFloat above = MATH_FloatLdexp(-state.valueScaleExp, MATH_FloatSub(state.valueOffset, value));
  return MATH_FloatSub(above, MATH_IntToFloat(h - 1));
}

std::int32_t CHART_RowPixel(const SoftFloat& row) {
  // NaN is sorted out before the limit tests: it compares false both ways and would otherwise
  // reach the integer conversion.
  if (row.cls == kFloatNaN || row.cls == kFloatSNaN) return static_cast<std::int32_t>(kPixelLimit);
  if (MATH_FloatIsInf(row)) return MATH_FloatIsNegative(row) ? -static_cast<std::int32_t>(kPixelLimit)
                                                             : static_cast<std::int32_t>(kPixelLimit);
  const SoftFloat limit = MATH_Int64ToFloat(kPixelLimit);
  if (MATH_FloatLess(limit, row)) return static_cast<std::int32_t>(kPixelLimit);
  if (MATH_FloatLess(row, MATH_FloatNegate(limit))) return -static_cast<std::int32_t>(kPixelLimit);
  return static_cast<std::int32_t>(MATH_FloatToI64(row));
}

ChartAreaRow CHART_AreaRow(const SoftFloat& row, int h) {
  ChartAreaRow r;
  r.pixel = CHART_RowPixel(row);
  // The second test is negated so that NaN, which is not less than h, lands in below. Row h itself
  // is below too, as the area's rows run from 0 to h - 1.
  if (MATH_FloatLess(row, MATH_IntToFloat(0)))
    r.above = true;
  else if (!MATH_FloatLess(row, MATH_IntToFloat(h)))
    r.below = true;
  return r;
}

void CHART_NoteValue(ChartWindowState& state, const SoftFloat& value) {
  if (MATH_FloatLess(value, state.minValue)) state.minValue = value;
  if (MATH_FloatLess(state.maxValue, value)) state.maxValue = value;
}

// The window must have a chart state, as the pointer is dereferenced here. lastRow is inclusive
// and a negative firstRow counts as 0: rows 2 to 5 at 16 pixels give h = 64, and an empty range
// gives 0.
ChartRecordRun::ChartRecordRun(WindowRecord& w, std::int32_t end, std::int32_t lastRow, std::int32_t first,
                               std::int32_t firstRow)
    : window(w),
      state(*CHART_State(w)),
      object(state.Object()),
      cellWidth(std::max(CHART_CellWidth(w), 1)),
      h(std::max(CHART_CellHeight(w), 1) * std::max(lastRow - std::max(firstRow, 0) + 1, 0)),
      firstColumn(first),
      endColumn(end),
      xStart(std::int64_t{first} * cellWidth),
      xEnd(std::int64_t{end} * cellWidth) {
  for (TraceRecordSlot& slot : records_) TRACE_ClearRecord(slot.record);
  Renew();
}

std::int64_t ChartRecordRun::PixelTime(std::int64_t p) const {
  return state.view.left + CHART_ScaleValue(state.view.scaleCode, p);
}

std::int64_t CHART_ViewPixel(const ChartView& view, std::int64_t time) {
  std::int64_t d = 0;
  // A difference too large for 64 bits saturates to the side of the view on which the time lies.
  if (__builtin_sub_overflow(time, view.left, &d)) return time < view.left ? -kPixelLimit : kPixelLimit;
  if (d >= 0) return std::min(CHART_UnscaleValue(view.scaleCode, d), kPixelLimit);
  // Shifting by one before and after scaling rounds down: at 10 time units per pixel, d = -10
  // gives -1 and d = -11 gives -2. It also avoids negating INT64_MIN.
  return std::max(-1 - CHART_UnscaleValue(view.scaleCode, -(d + 1)), -kPixelLimit);
}

std::int64_t ChartRecordRun::Pixel(std::int64_t time) const { return CHART_ViewPixel(state.view, time); }

bool ChartRecordRun::FirstRecord(std::int32_t* record, int* error) {
  if (error) *error = 0;
  if (!CHART_HoldsRecords(object)) return false;
  std::int32_t r = TRACE_UNSET;
  for (;;) {
    const int rc = CHART_RecordAtTime(window, PixelTime(xStart), &r);
    if (rc == 0) break;
    if (rc & kReadNoAccess) {
      if (error) *error = rc;
      return false;
    }
    WIN_Service();
  }
  if (r == TRACE_UNSET || r > object->Last()) return false;
  if (r < object->First()) {
    r = object->First();
    // Time() takes its timestamp from the last read, so the record must be read before its pixel
    // is tested.
    if (const int rc = Read(r); rc != 0) {
      if (error) *error = rc;
      return false;
    }
    if (Pixel(Time(r)) >= xEnd) return false;
  }
  *record = r;
  return true;
}

int ChartRecordRun::Read(std::int32_t record) { return Read(record, false); }

int ChartRecordRun::Read(std::int32_t record, bool stopOnError) {
  if (!object || !object->readFn) return kReadNoAccess;
  // Cleared first, so that after a failed read Holds() does not report the previous record.
  held_ = TRACE_UNSET;
  for (;;) {
    const int error = object->readFn(object, record, &Record(), state.readMask);
    if (error == 0) {
      if (!TRACE_TimeIsUnset(Record().timestamp)) lastTime_ = Record().timestamp;
      held_ = record;
      return 0;
    }
    if ((error & kReadNoAccess) || stopOnError) return error;
    WIN_Service();
  }
}

std::int64_t ChartRecordRun::Time(std::int32_t record) {
  // Record mode works from the number alone, so first record -50 puts record -48 at 512. Otherwise
  // the argument is ignored and Read must have come first.
  if (state.timestampMode == 0) return (std::int64_t{record} - (object ? object->First() : 0)) * 256;
  return lastTime_;
}

bool ChartRecordRun::Tick() {
  if (--untilClock_ > 0) return false;
  untilClock_ = kRecordsPerClockRead;
  // The signed difference stays correct when the 32-bit millisecond counter wraps between setting
  // the deadline and testing it.
  return static_cast<std::int32_t>(OS_GetTimeMs() - deadline_) > 0;
}

bool ChartRecordRun::Expired() const { return static_cast<std::int32_t>(OS_GetTimeMs() - deadline_) > 0; }

void ChartRecordRun::Renew() {
  deadline_ = OS_GetTimeMs() + kRunBudgetMs;
  untilClock_ = kRecordsPerClockRead;
}

// A column that x lies inside does not count: with cellWidth 8 and firstColumn 20, x = 175 gives
// 21 - 20 = 1.
std::int32_t ChartRecordRun::CompletedAt(std::int64_t x) const {
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, x / cellWidth - firstColumn));
}
