// What the graphic charts (DRAW, RATE, DIStance, DURation, the profile
// charts) share while they draw one run of cell columns: the drawing area,
// the run's pixel range, times of pixels and pixels of times, the value to
// pixel-row mapping of the value axis, and the reading of records with the
// run's time budget.
//
// A value v lies at pixel row y = (h - 1) - (v - valueOffset) x
// 2^-valueScaleExp of an area h pixels high (row 0 at the top), computed in
// SoftFloat; rows are taken to integers only for drawing.
//
//   ChartRecordRun run(window, endColumn, lastRow, firstColumn, firstRow);
//   std::int32_t r;
//   if (!run.FirstRecord(&r)) return 0;          // nothing to draw: complete
//   while (...) {
//     if (run.Tick()) WIN_Service(), run.Renew();  // budget used up
//     if (int e = run.Read(r)) return e;           // 0x400: ends the run
//     const std::int64_t x = run.Pixel(run.Time(r));
//   }
#pragma once

#include <cstdint>

#include "core/host/softfloat.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "trace/items/itemops.h"

struct WindowRecord;

// Plane offsets of graphic cells (16 bytes of pixel rows per plane).
inline constexpr int kChartPlaneBytes = 16;

// The pixel row of a value in an area h pixels high (SoftFloat: NaN and
// infinities stay where the comparisons put them).
SoftFloat CHART_ValueRow(const ChartWindowState& state, const SoftFloat& value, int h);
// A row for drawing: the SoftFloat row truncated toward zero and clamped to
// +-0xFFFFFF (NaN gives 0xFFFFFF, below every area).
std::int32_t CHART_RowPixel(const SoftFloat& row);
// Where a SoftFloat row lies against an area h pixels high: above it (row
// below 0), at or below its bottom edge (row h or more, NaN too) or inside
// it.  The decision is taken on the SoftFloat row, so that a row between -1
// and 0 lies above the area although its pixel (truncated) is 0.
struct ChartAreaRow {
  std::int32_t pixel = 0;  // CHART_RowPixel of the row
  bool above = false;
  bool below = false;
  bool Inside() const { return !above && !below; }
};
ChartAreaRow CHART_AreaRow(const SoftFloat& row, int h);
// The pixel column of a time in the view, clamped to +-0xFFFFFF; times
// left of the chart lie left of pixel 0 (rounded toward minus infinity,
// unlike the plain truncating scale).
std::int64_t CHART_ViewPixel(const ChartView& view, std::int64_t time);
// Widens the window's minimum and maximum by a drawn value.
void CHART_NoteValue(ChartWindowState& state, const SoftFloat& value);

// One run of a graphic chart over the pixel columns [xStart, xEnd).
class ChartRecordRun {
 public:
  ChartRecordRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                 std::int32_t firstRow);

  WindowRecord& window;
  ChartWindowState& state;
  TraceObject* object;       // null: no trace
  const int cellWidth;
  const int h;               // area height in pixels: line height x visible rows
  const std::int32_t firstColumn;
  const std::int32_t endColumn;
  const std::int64_t xStart;  // firstColumn x cellWidth
  const std::int64_t xEnd;    // endColumn x cellWidth

  // The time at the start of pixel column p: left edge + CHART_ScaleValue(code, p).
  std::int64_t PixelTime(std::int64_t p) const;
  // The pixel column of a time, clamped to +-0xFFFFFF; times left of the
  // chart lie left of pixel 0 (rounded toward minus infinity).
  std::int64_t Pixel(std::int64_t time) const;

  // The first record of the run (the record at the time of the run's first
  // pixel; before the first record of the trace, the first record).  False
  // when the run has nothing to draw: no records, the record lies after the
  // last one, or the first record's pixel is at or beyond the run's end.
  // A read error with bit 0x400 also gives false and goes to *error (when
  // given); other read errors are retried as Read retries them.
  bool FirstRecord(std::int32_t* record, int* error = nullptr);

  // Reads a record into Record() with the window's read mask; a read error
  // with bit 0x400 is returned (the run ends with it), others service the
  // window system and read the record again until it reads (a live trace's
  // window waits for its records).  Returns 0 or the error.
  int Read(std::int32_t record);
  // The same, but an error that is not 0x400 also ends with the error once
  // `stopOnError` holds (the deadline passed and a whole cell column of the
  // run is complete).
  int Read(std::int32_t record, bool stopOnError);
  // The record sits between two spare slots: conditions that compare a
  // record with the one before read that into the slot behind it
  // (TRACE_EvalRecordItems), and item columns read the slots next to it.
  TraceRecord& Record() { return records_[1].record; }
  // Whether Record() holds this record (it was the last one read).
  bool Holds(std::int32_t record) const { return held_ == record; }
  // The time of the record last read: its timestamp (the last known one
  // when it has none) or, in record mode, (record - first) x 256.
  std::int64_t Time(std::int32_t record);

  // The budget: true once the 100 ms deadline has passed, looked at on
  // every 100th call; Renew starts a new budget after the caller serviced
  // the window system.
  bool Tick();
  void Renew();
  // Whether the deadline has passed (reads the clock).
  bool Expired() const;
  // Whole cell columns from firstColumn up to pixel x (at least 0).
  std::int32_t CompletedAt(std::int64_t x) const;

 private:
  TraceRecordSlot records_[3]{};
  std::int32_t held_ = TRACE_UNSET;
  std::int64_t lastTime_ = 0;
  std::uint32_t deadline_ = 0;
  int untilClock_ = 0;
};
