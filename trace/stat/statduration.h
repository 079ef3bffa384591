// The duration and distance statistics: the walks that measure intervals
// in a trace (by record markers and filters, by address over bus records,
// by address over the executed instructions of a flow trace) into an
// interval histogram, and the command lines of the histogram window.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/address.h"
#include "trace/bookmark.h"
#include "trace/core/tracemethod.h"
#include "trace/stat/stathisto.h"
#include "trace/stat/statoptions.h"

// The kinds: the value words of the STATistic rows.
inline constexpr int kIntervalDuration = 0;
inline constexpr int kIntervalDistance = 1;
inline constexpr int kIntervalAddressDuration = 2;
inline constexpr int kIntervalAddressDistance = 3;
// Event bits: any record, the markers A to D; the address walks.
inline constexpr std::uint32_t kIntervalAnyRecord = 256;
inline constexpr std::uint32_t kIntervalMarkerA = 16;
inline constexpr std::uint32_t kIntervalMarkerB = 32;
inline constexpr std::uint32_t kIntervalByAddress = 512;

struct IntervalAnalysis {
  IntervalHistogram histogram;
  TraceSlot slot = nullptr;
  int kind = kIntervalDuration;
  std::uint32_t startMask = kIntervalMarkerA;
  std::uint32_t stopMask = kIntervalMarkerB;
  AddressValue startAddress, stopAddress;
  StatFilter filterA, filterB;
  // The analysed range and the resume point.
  std::int32_t nextRecord = 0, firstRecord = 0, lastRecord = -1;
  std::int64_t pendingStart = kTraceTimeUnset;
  // The trace's records at the last reset (a change measures again).
  std::int32_t seenFirst = TRACE_UNSET, seenLast = TRACE_UNSET;
  // The last position of the flow walk (positions up to it are done).
  TracePosition lastPosition = -1;
  TracePosition resumePositions[3] = {};
  bool accumulate = false;
  bool incremental = true;
  bool logScale = true;
  bool busy = false;
  // Records whose first control byte meets this mask are left out.
  std::uint8_t excludedMask = 0;

  TraceObject* Object() const { return slot ? *slot : nullptr; }
};

// The start and stop masks of a kind; edgePair: the markers of DURation
// (low nibble from, high nibble to; A = 0 .. D = 3).
void STAT_SetIntervalKind(IntervalAnalysis& analysis, int kind, std::int32_t edgePair);
// The histogram reset: the range of the trace (narrowed to its FIRST and
// LAST markers), no open measurement; with clear the counts go too.
void STAT_IntervalReset(IntervalAnalysis& analysis, bool clear);
// One slice of the walk by markers (the address walks when startMask is
// 512): 0 when the range is done, 2048 to be called again, or the read
// error (the walk resumes there).
int STAT_RunIntervalAnalysis(IntervalAnalysis& analysis);
// The address walks: over the executed instructions when the trace gives
// program flow, else over the bus records.
int STAT_RunAddressIntervals(IntervalAnalysis& analysis);

// The command line of the Chart button after the method prefix; empty for
// the address kinds.
std::string STAT_IntervalChartCommand(const IntervalAnalysis& analysis, const std::string& prefix);
