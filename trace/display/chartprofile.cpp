// Profile charts: stacked shares of profile samples and cache-model rates.
//
// Neither chart reads trace records.  Both walk time-stamped snapshots of
// cumulative counters (the profile analysis's samples, the samples that the
// context tracking's cache model takes every 256 records, read for the
// chart's cache kind, in record mode placed at their records) and draw,
// for each interval between
// two snapshots, stacked areas as vertical pixel runs in the bit planes of
// the chart cells.  Snapshots within 2 pixels of an interval's start are
// merged into that interval, so that the work of a run is bounded by its
// pixel columns rather than by the number of snapshots.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/host/softfloat.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscachestat.h"
#include "trace/display/chartgraphic.h"
#include "trace/display/chartwin.h"
#include "trace/nesting.h"
#include "window/chart.h"

namespace {

// One second in trace time units (1/12.8 ns); a record in record mode.
constexpr std::int64_t kUnitsPerSecond = 12800000000;
constexpr std::int64_t kRecordUnits = 256;

// The six stacked counters of a cache sample, and the planes of the cache
// chart's six regions, top to bottom.
constexpr int kCacheCounters = 6;
using CacheCounters = std::array<std::uint32_t, kCacheCounters>;
constexpr std::array<int, kCacheCounters> kCacheRegionPlanes = {0b010, 0b011, 0b110, 0b101, 0b100, 0b001};

// The boundary row of a value in an area h pixels high: 0 above the area,
// h + 1 below it; `round` adds 0.5 before the row is taken.
std::int32_t BoundaryRow(const ChartWindowState& state, const SoftFloat& value, int h, bool round) {
  SoftFloat row = CHART_ValueRow(state, value, h);
  if (round) row = MATH_FloatAdd(row, MATH_FloatLdexp(-1, MATH_IntToFloat(1)));
  const std::int32_t y = CHART_RowPixel(row);
  if (y < 0) return 0;
  return y < h ? y : h + 1;
}

// Fills pixel column x from row top down to row bottom (both included, cut
// to the area) in every plane whose bit is set in `planes`.
void FillColumn(WindowRecord& window, int x, std::int32_t top, std::int32_t bottom, int h, int planes) {
  top = std::max(top, 0);
  bottom = std::min(bottom, h - 1);
  if (bottom < top) return;
  for (int p = 0; p < 4; ++p)
    if (planes & (1 << p)) CHART_DrawVerticalRun(window, x, top, bottom, kChartPlaneBytes * p);
}

// Walks the snapshots from the one at the run's first pixel and hands each
// interval that reaches into the run to `draw`(start, end, dt, x0, x1) with
// its pixel columns [x0, x1) inside the run.  `count` is the number of
// snapshots, `timeOf` the time of one, `find` the last one at or before a
// time (-1 when none).  Finding the end of an interval by time keeps a run's
// work bounded by its pixel columns however many snapshots are merged.
//
// Columns left of the run are not drawn: they hold what an earlier run drew
// (a bitmap shifted by scrolling keeps them), and the snapshot this run
// starts from may lie inside an interval that the earlier run merged
// differently.
template <class TimeOf, class Find, class Draw>
void DrawIntervals(const ChartRecordRun& run, std::int32_t count, TimeOf timeOf, Find find, Draw draw) {
  if (count <= 0) return;
  std::int32_t current = find(run.PixelTime(run.xStart));
  if (current < 0) {
    current = 0;
    if (run.Pixel(timeOf(0)) >= run.xEnd) return;
  }
  while (current < count) {
    const std::int64_t start = timeOf(current);
    const std::int64_t p = run.Pixel(start);
    if (p >= run.xEnd) break;
    // The interval: the snapshots up to 2 pixels after its start are passed
    // over; the first one beyond ends it, unless that one lies more than 4
    // pixels away and others were passed over, then the last of those does.
    const std::int64_t limit = run.PixelTime(p + 2);
    const std::int32_t next = std::max(find(limit) + 1, current);
    std::int32_t end = next < count ? next : count - 1;
    if (next - current >= 2 && run.Pixel(timeOf(end)) > p + 4) end = next - 1;
    std::int64_t dt = 0;
    if (__builtin_sub_overflow(timeOf(end), start, &dt) || dt == 0) break;
    const std::int64_t q = run.Pixel(timeOf(end));
    if (p >= 0 || q >= 0) {
      const std::int64_t x0 = std::max(p, run.xStart);
      const std::int64_t x1 = std::min(q, run.xEnd);
      if (x0 < x1) draw(current, end, dt, static_cast<int>(x0), static_cast<int>(x1));
    }
    current = end;
  }
}

}  // namespace

int CHART_DrawProfileRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                         std::int32_t firstRow, std::int32_t* completed) {
  *completed = std::max(endColumn - firstColumn, 0);
  if (!CHART_State(window)) return 0;
  ChartRecordRun run(window, endColumn, lastRow, firstColumn, firstRow);
  ChartWindowState& state = run.state;
  state.minValue = MATH_IntToFloat(0);
  state.maxValue = MATH_IntToFloat(100);
  const TraceNestingContext& analysis = state.analysis;
  if (!analysis.profileAvailable) return 0;

  std::int32_t count = 0;  // the number of snapshots
  TRACE_FindProfileSample(analysis, 0, &count);
  const int h = run.h;
  const std::int32_t baseline = BoundaryRow(state, MATH_IntToFloat(0), h, false);
  const SoftFloat hundred = MATH_IntToFloat(100);
  std::vector<std::int32_t> upper(analysis.rowToObject.size());
  std::vector<int> planes(analysis.rowToObject.size());
  for (std::size_t i = 0; i < planes.size(); ++i) {
    const std::int32_t object = analysis.rowToObject[i];
    planes[i] = object >= 0 && static_cast<std::size_t>(object) < analysis.objects.size()
                    ? analysis.objects[static_cast<std::size_t>(object)].colour & 0xF
                    : 0;
  }

  DrawIntervals(
      run, count, [&](std::int32_t i) { return TRACE_ProfileSampleTime(analysis, i); },
      [&](std::int64_t time) { return TRACE_FindProfileSample(analysis, time, nullptr); },
      [&](std::int32_t from, std::int32_t to, std::int64_t dt, int x0, int x1) {
        // Row i's upper boundary: the share of rows 0 .. i in percent of the
        // interval's time.
        const SoftFloat time = MATH_Int64ToFloat(dt);
        SoftFloat sum = MATH_IntToFloat(0);
        for (std::size_t i = 0; i < upper.size(); ++i) {
          const std::int32_t object = analysis.rowToObject[i];
          const std::uint64_t moved =
              TRACE_ProfileCounter(analysis, to, object) - TRACE_ProfileCounter(analysis, from, object);
          sum = MATH_FloatAdd(sum, MATH_Int64ToFloat(static_cast<std::int64_t>(moved)));
          upper[i] = BoundaryRow(state, MATH_FloatDiv(time, MATH_FloatMul(sum, hundred)), h, true);
        }
        for (int x = x0; x < x1; ++x) {
          std::int32_t below = baseline;
          for (std::size_t i = 0; i < upper.size(); ++i) {
            if (upper[i] < below) FillColumn(window, x, upper[i], below - 1, h, planes[i]);
            below = upper[i];
          }
        }
      });
  return 0;
}

int CHART_DrawCacheProfileRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                              std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed) {
  *completed = std::max(endColumn - firstColumn, 0);
  if (!CHART_State(window)) return 0;
  ChartRecordRun run(window, endColumn, lastRow, firstColumn, firstRow);
  ChartWindowState& state = run.state;
  state.minValue = MATH_IntToFloat(0);

  // The samples of the context tracking's analysis; without one in cache
  // mode there are none.
  const CtsAnalysis* analysis = CTS_AnalysisCell().get();
  const auto unit = static_cast<CtsUnit>(state.cacheKind);
  std::int32_t count = 0;  // the number of samples
  if (analysis && analysis->cacheMode) CTS_FindSampleByTime(0, nullptr, &count);
  const int h = run.h;
  const SoftFloat second = MATH_Int64ToFloat(kUnitsPerSecond);
  CacheCounters from{}, to{};
  // In record mode a sample lies at the position of the record it was
  // taken at: sample n at the n-th 256th record from the analysis's start.
  const bool records = state.timestampMode == 0 && analysis;
  const TraceObject* object = state.Object();
  const std::int64_t firstSample =
      records ? (std::int64_t{analysis->windowStart} - (object ? object->First() : 0)) * kRecordUnits : 0;
  constexpr std::int64_t kSampleSpan = std::int64_t{kCtsSampleRecords} * kRecordUnits;

  DrawIntervals(
      run, count,
      [&](std::int32_t i) {
        if (records) return firstSample + i * kSampleSpan;
        std::int64_t time = 0;
        CacheCounters values{};
        return CTS_ReadSample(i, unit, &time, values) ? time : 0;
      },
      [&](std::int64_t time) {
        if (!records) return CTS_FindSampleByTime(time, nullptr, nullptr);
        if (time < firstSample) return -1;
        return static_cast<std::int32_t>(std::min<std::int64_t>((time - firstSample) / kSampleSpan, count - 1));
      },
      [&](std::int32_t first, std::int32_t last, std::int64_t dt, int x0, int x1) {
        std::int64_t time = 0;
        if (!CTS_ReadSample(first, unit, &time, from) || !CTS_ReadSample(last, unit, &time, to)) return;
        // Events per second of each counter; the counters are cumulative
        // 32-bit counts, so their difference is taken modulo 2^32.
        const SoftFloat seconds = MATH_FloatDiv(second, MATH_Int64ToFloat(dt));
        std::array<std::int32_t, kCacheCounters + 1> b{};
        for (int j = 0; j < kCacheCounters; ++j) {
          const auto at = static_cast<std::size_t>(j);
          const std::uint32_t events = to[at] - from[at];
          const SoftFloat rate = MATH_FloatDiv(seconds, MATH_UIntToFloat(events));
          if (j == 0 && MATH_FloatLess(state.maxValue, rate)) state.maxValue = rate;
          b[at] = BoundaryRow(state, rate, h, false);
        }
        // The last region reaches down to the bottom of the area.
        b[kCacheCounters] = h;
        for (int x = x0; x < x1; ++x)
          for (std::size_t j = 0; j < kCacheCounters; ++j)
            if (b[j] < b[j + 1]) FillColumn(window, x, b[j], b[j + 1] - 1, h, kCacheRegionPlanes[j]);
      });
  return 0;
}
