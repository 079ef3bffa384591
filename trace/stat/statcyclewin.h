// The cycle statistic window (STATistic.CYcle): it drives the cycle
// analysis one slice per redraw and shows a status block with the totals,
// one row per access kind and instruction class with counts, bytes or
// shares and rates, and rows for the idles per core and the trace gaps.
#pragma once

#include <cstdint>
#include <string>

#include "trace/core/tracemethod.h"

struct CycleAnalysis;
struct WindowRecord;

// Width of the row labels.
inline constexpr int kCycleLabelWidth = 12;
// Lines of the heading area: the state field, three status rows, the
// range row and the column heading.
inline constexpr int kCycleHeaderLines = 6;

// What STATistic.CYcle read from its line.
struct CycleRequest {
  TraceSlot slot = nullptr;
  bool timeRange = false;
  std::int64_t rangeFrom = 0, rangeTo = 0;
  bool accumulate = false;
  bool incremental = true;
};

// STATistic.CYcle [<time range>] [/<options>]
int STAT_CmdCycle(std::uintptr_t value);
// Defines and opens the window of a request; null when none was made.
WindowRecord* STAT_OpenCycleWindow(const CycleRequest& request);
// The draw handler: -1 not ready, 1 drawn, 4 to be called again.
int STAT_CycleWindowDraw(WindowRecord& window);
void STAT_CloseCycleWindow(WindowRecord& window);
// The analysis of a cycle window (null for other windows).
CycleAnalysis* STAT_CycleOf(const WindowRecord& window);
// The "Init" button of the window whose event is handled: the range set-up
// with reset and a full redraw.
int STAT_CycleInit(std::uintptr_t value);

// One row of the window at the output cursor: the count, the second value
// (bytes when known, else the share of second in thousandths of a percent),
// the rate per second over time, and the bytes per second; the cursor goes
// to the next line.
void STAT_CycleRow(std::int64_t time, std::uint64_t count, std::uint64_t second, bool bytesKnown);
// count per second over time (12800 units a microsecond), saturated; 0
// when time is not positive.
std::uint64_t STAT_RatePerSecond(std::uint64_t count, std::int64_t time);
