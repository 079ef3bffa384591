// The measure statistic: one signal of the trace (one list item) over the
// analysed range: how long it stays low and high, its periods and duty
// cycle, and, read as a serial line, its bit time, jitter and up to 256
// sampled bits.  The first pass walks the records in slices and measures
// the segments between the value changes; the second samples the bits on
// the grid of the bit time it found.  The measure window owns one state.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "trace/core/tracemethod.h"
#include "trace/items/listitem.h"

inline constexpr int kMeasureMaxBits = 256;

// count, sum, min and max of a kind of segment.
struct MeasureStats {
  std::uint64_t count = 0;
  std::uint64_t sum = 0;
  std::int64_t min = INT64_MAX;
  std::int64_t max = 0;
  void Add(std::int64_t d);
};

struct MeasureState {
  ListItem item;
  std::string name;
  TraceSlot slot = nullptr;
  // The range given with the command, by times or by records (none: the
  // whole trace within its FIRST and LAST markers).
  enum class GivenRange { kNone, kTimes, kRecords } given = GivenRange::kNone;
  std::int64_t givenFrom = 0, givenTo = 0;
  // The analysed range and the first pass.
  std::int32_t startRecord = 0, endRecord = -1;
  std::int64_t startTime = 0, endTime = 0;
  std::int32_t resumeRecord = 0;
  std::uint64_t records = 0;
  std::int64_t lastValue = -1;
  std::int64_t lastChangeTime = 0;
  std::int32_t changeCount = -1;
  std::int64_t total = 0, lead = 0, tail = 0;
  // The sums of the earlier walks when accumulating: the bit time total and
  // the bit grid come from this walk's own time, lead and tail.
  std::int64_t earlierTotal = 0, earlierLead = 0, earlierTail = 0;
  // A rise segment ends with a change to a nonzero value (a low phase), a
  // fall segment with a change to 0 (a high phase).
  MeasureStats rise, fall, period;
  std::int32_t periodToggle = -1;
  std::int64_t periodStart = 0;
  // The shortest segment (0: none yet) and the segments of about 1, 2 and
  // 3 times it.
  std::int64_t shortest = 0;
  std::array<std::uint64_t, 3> classCount{};
  std::array<std::int64_t, 3> classSum{};
  std::int64_t bitTime = kTraceTimeUnset;
  std::int64_t bitTimeTotal = 0;
  std::uint64_t bitCount = 0;
  std::int64_t maxBit = 0;
  std::array<std::uint8_t, kMeasureMaxBits> bits{};
  std::int32_t bitLength = 0;
  // The trace's records at the last range set-up (a change measures again).
  std::int32_t seenFirst = TRACE_UNSET, seenLast = TRACE_UNSET;
  // The walk: done, and the read error that stopped it (0 none) with the
  // record that could not be read.
  bool done = false;
  int error = 0;
  std::int32_t errorRecord = 0;
  bool accumulate = false;
  bool incremental = true;

  TraceObject* Object() const { return slot ? *slot : nullptr; }
  bool HasBitTime() const { return !TRACE_TimeIsUnset(bitTime); }
};

// The analysed range (the trace's records, narrowed to its FIRST and LAST
// markers and to a given range) and a fresh item state; with reset all
// results are cleared.
// 0, or the error of the time refresh.
int STAT_MeasureSetRange(MeasureState& state, bool reset);
// One slice: 1 when both passes are done (*out the bit-sequence length),
// 0 when the slice's time ran out (*out the record to go on with).  A read
// error ends the slice with 0 too; it stays in `error` and the walk goes
// on at that record.
int STAT_MeasureStep(MeasureState& state, std::int32_t* out);
// The segment rules of the first pass for one value change at a time
// (for tests of the class rules): the record's value and time.
void STAT_MeasureChange(MeasureState& state, std::int64_t value, std::int64_t time);
// The end of the first pass: the last segment, the bit time and the bits
// of the range.
void STAT_MeasureClose(MeasureState& state);
