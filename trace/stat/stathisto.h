// The interval histogram of the duration and distance statistics: n value
// bins of one width from a range start, a bin below and one above the
// range, and in auto-ranging mode a range that widens (doubling the bin
// width) to take every value that comes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/core/traceobj.h"

inline constexpr std::int32_t kHistoEmptyLow = 0x7FFFFFFF;
// The widest bin; a value needing a wider one is not counted.
inline constexpr std::int64_t kHistoMaxWidth = std::int64_t{1} << 62;
// The default bin width: one microsecond.
inline constexpr std::int64_t kHistoDefaultWidth = 12800;
// The width a zoom in makes of a width that halves to 0.
inline constexpr std::int64_t kHistoSmallestZoom = 12;

struct HistoBin {
  std::uint64_t count = 0;
  std::int32_t lowRecord = kHistoEmptyLow;
  std::int32_t maxRecord = TRACE_UNSET;
  std::int32_t latestRecord = TRACE_UNSET;
  std::int64_t maxOffset = 0;
};

struct IntervalHistogram {
  std::int32_t binCount = 16;
  bool autoRange = true;
  std::int64_t rangeStart = 0;
  std::int64_t binWidth = kHistoDefaultWidth;
  // Over all measured values; the sum wraps.
  std::int64_t valueSum = 0;
  std::int64_t valueMin = INT64_MAX;
  std::int64_t valueMax = 0;
  std::int32_t sampleCount = 0;
  // binCount + 2 bins: below the range, the range, above it.
  std::vector<HistoBin> bins;
};

// Enters one measured value ending at record.
void STAT_AddInterval(IntervalHistogram& histogram, std::int32_t record, std::int64_t value);
// Empties the bins' records; with clear also the counts and sums, and in
// auto-range mode the range goes back to start 0 and width 1.
void STAT_HistoReset(IntervalHistogram& histogram, bool clear);
// Zoom in (halve the width) or out (double it, up to the widest bin); Move
// up (the start 4 bins lower, not below 0) or down (4 bins higher).  Each
// ends auto-ranging and clears the histogram.
void STAT_HistoZoom(IntervalHistogram& histogram, bool in);
void STAT_HistoMove(IntervalHistogram& histogram, bool up);
// The tool tip of line i (1 to binCount): the bin's bounds joined by "--";
// empty for the other lines.
std::string STAT_HistoTip(const IntervalHistogram& histogram, int line);
