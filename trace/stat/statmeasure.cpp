// The measure statistic's two passes.
#include "trace/stat/statmeasure.h"

#include <algorithm>

#include "core/host/os.h"
#include "trace/core/traceobj.h"
#include "trace/items/itemops.h"

namespace {

// Measures one trace signal in two walks over a record range. STAT_MeasureSetRange must come
// first, as it fixes the range and the start state. STAT_MeasureStep then feeds the value changes
// to STAT_MeasureChange, slice by slice; at the end of the range it closes the open segment,
// derives the bit time from the segment classes and samples the bits. All progress lives in
// MeasureState, so a walk can stop at a record and go on there in the next call.
constexpr std::uint32_t kSliceMs = 100;
constexpr std::uint32_t kReadFields = 0x21FF;

// Rounds halves up for values of 0 or more: 250 by 100 gives 300 / 100 = 3. The unit must not be
// 0.
std::int64_t Round(std::int64_t value, std::int64_t unit) { return (value + unit / 2) / unit; }

// The item's value on record k; false on a read error (in *error).  The
// record sits between two blank slots: channel items read the slots next
// to their record.
bool ValueAt(MeasureState& s, TraceObject* o, std::int32_t k, std::int64_t* value, std::int64_t* time, int* error) {
  std::array<TraceRecordSlot, 3> slots{};
  TraceRecord& r = slots[1].record;
  TRACE_ClearRecord(r);
  if (const int rc = o->readFn(o, k, &r, kReadFields); rc != 0) {
    *error = rc;
    s.errorRecord = k;
    return false;
  }
  *value = s.item.value ? s.item.value(r, s.item, o) : 0;
  *time = r.timestamp;
  return true;
}

// Samples the bits of the segment from the last change to time at the
// previous value.
void Sample(MeasureState& s, std::int64_t time) {
  const std::int64_t d = time - s.lastChangeTime;
  const std::int64_t n = Round(d, s.bitTime);
  // Less than half a bit yields no sample; leaving here also keeps n from being a zero divisor
  // below.
  if (n <= 0) return;
  for (std::int64_t i = 0; i < n && s.bitLength < kMeasureMaxBits; ++i)
    s.bits[static_cast<std::size_t>(s.bitLength++)] = static_cast<std::uint8_t>(s.lastValue & 0xFF);
  // The mean bit width of this segment: with a bit time of 100, a length of 290 gives n = 3 and a
  // width of 96.
  const std::int64_t bit = d / n;
  s.maxBit = std::max(s.maxBit, bit);
  if (s.shortest == 0 || bit < s.shortest) s.shortest = bit;
}

// The second pass over the range on the grid of the bit time.
// The walk's lead and tail, and their lengths in whole bits.
int SampleBits(MeasureState& s, TraceObject* o, std::int64_t lead, std::int64_t tail, std::int64_t leadBits,
               std::int64_t tailBits) {
  std::int64_t value = 0, time = 0;
  int error = 0;
  if (!ValueAt(s, o, s.startRecord, &value, &time, &error)) return error;
  s.lastValue = value;
  // Moves the start so that the lead spans exactly leadBits bits: start 0, lead 130 and a bit time
  // of 100 give 30, and the change at 130 then yields one bit.
  s.lastChangeTime = s.startTime + lead - leadBits * s.bitTime;
  for (std::int32_t k = s.startRecord + 1; k <= s.endRecord && s.bitLength < kMeasureMaxBits; ++k) {
    if (!ValueAt(s, o, k, &value, &time, &error)) return error;
    if (value == s.lastValue || TRACE_TimeIsUnset(time)) continue;
    Sample(s, time);
    s.lastValue = value;
    s.lastChangeTime = time;
  }
  if (s.bitLength < kMeasureMaxBits) {
    if (!ValueAt(s, o, s.endRecord, &value, &time, &error)) return error;
    Sample(s, s.endTime - tail + tailBits * s.bitTime);
  }
  return 0;
}

}  // namespace

void MeasureStats::Add(std::int64_t d) {
  ++count;
  sum += static_cast<std::uint64_t>(d);
  min = std::min(min, d);
  max = std::max(max, d);
}

int STAT_MeasureSetRange(MeasureState& s, bool reset) {
  // A reset keeps only what the command set. Without it the sums and segment classes carry over
  // into the next walk.
  if (reset) {
    MeasureState fresh;
    fresh.item = s.item;
    fresh.name = s.name;
    fresh.slot = s.slot;
    fresh.accumulate = s.accumulate;
    fresh.incremental = s.incremental;
    fresh.given = s.given;
    fresh.givenFrom = s.givenFrom;
    fresh.givenTo = s.givenTo;
    s = fresh;
  }
  s.startRecord = 0;
  s.endRecord = -1;
  s.startTime = s.endTime = 0;
  if (TraceObject* o = s.Object(); o && o->firstCell && o->lastCell) {
    // The seen bounds are noted before any narrowing, as the window compares them with the trace's
    // own bounds to notice new records.
    s.startRecord = s.seenFirst = o->First();
    s.endRecord = s.seenLast = o->Last();
    const std::int32_t first = o->statFirstCell ? *o->statFirstCell : TRACE_UNSET;
    const std::int32_t last = o->statLastCell ? *o->statLastCell : TRACE_UNSET;
    const bool times = s.given == MeasureState::GivenRange::kTimes;
    if (first != TRACE_UNSET || last != TRACE_UNSET || times) {
      if (const int rc = ANA_UpdateTimeRefs(o, 256); rc != 0) return rc;
    }
    if (first != TRACE_UNSET && first > s.startRecord && first <= s.endRecord) s.startRecord = first;
    if (last != TRACE_UNSET && last < s.endRecord && last >= s.startRecord) s.endRecord = last;
    // A given range narrows it further (a range outside leaves it empty).
    if (times && s.startRecord <= s.endRecord) {
      const std::int32_t from = ANA_RecordAtTime(o, s.givenFrom);
      // Clamping to one past the end makes the range just empty: in records 0 to 99 a start at 150
      // becomes 100.
      if (from != TRACE_UNSET && from > s.startRecord) s.startRecord = std::min(from, s.endRecord + 1);
      std::int32_t to = TRACE_UNSET;
      if (const int rc = ANA_FindRecordByTime(o, s.givenTo, &to, 0); rc != 0) return rc;
      if (to != TRACE_UNSET && to < s.endRecord) s.endRecord = std::max(to, s.startRecord - 1);
    } else if (s.given == MeasureState::GivenRange::kRecords && s.startRecord <= s.endRecord) {
      if (s.givenFrom > s.startRecord)
        s.startRecord = static_cast<std::int32_t>(std::min<std::int64_t>(s.givenFrom, s.endRecord + 1));
      if (s.givenTo < s.endRecord)
        s.endRecord = static_cast<std::int32_t>(std::max<std::int64_t>(s.givenTo, s.startRecord - 1));
    }
    if (s.startRecord <= s.endRecord && o->readFn) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      if (o->readFn(o, s.startRecord, &r, kReadFields) == 0) s.startTime = r.timestamp;
      TRACE_ClearRecord(r);
      if (o->readFn(o, s.endRecord, &r, kReadFields) == 0) s.endTime = r.timestamp;
    }
  }
  s.resumeRecord = s.startRecord;
  s.earlierTotal = s.total;
  s.earlierLead = s.lead;
  s.earlierTail = s.tail;
  s.lastValue = -1;
  s.changeCount = -1;
  s.periodToggle = -1;
  s.lastChangeTime = s.periodStart = s.startTime;
  s.done = false;
  s.error = 0;
  return 0;
}

void STAT_MeasureChange(MeasureState& s, std::int64_t v, std::int64_t time) {
  if (v == s.lastValue) return;
  const std::int64_t d = time - s.lastChangeTime;
  s.total += d;
  // The first change of a walk only sets the value and the second ends the lead; the segments
  // after that are whole phases, fit for the statistics.
  if (s.changeCount < 1) {
    s.lead += d;
    ++s.changeCount;
  } else {
    (v != 0 ? s.rise : s.fall).Add(d);
    if (d > 0) {
      if (s.shortest != 0 && s.shortest > d) {
        // A shorter segment becomes the new unit, so the old classes move up: with shortest 200
        // and d 100, r is 200 and the old singles count as doubles. Above 350 they fit no class
        // and are dropped.
        const std::int64_t r = s.shortest * 100 / d;
        if (r > 350) {
          s.classCount = {};
          s.classSum = {};
        } else if (r > 250) {
          s.classCount = {0, 0, s.classCount[0]};
          s.classSum = {0, 0, s.classSum[0]};
        } else if (r > 150) {
          s.classCount = {0, s.classCount[0], 0};
          s.classSum = {0, s.classSum[0], 0};
        }
      }
      if (s.shortest == 0 || s.shortest > d) s.shortest = d;
      // shortest is at most d here, so q is at least 100. A segment of 290 against 100 falls in
      // class 2; one above 349 stays out of the bit time.
      const std::int64_t q = d * 100 / s.shortest;
      const int k = q <= 150 ? 0 : q <= 250 ? 1 : q <= 349 ? 2 : -1;
      if (k >= 0) {
        ++s.classCount[static_cast<std::size_t>(k)];
        s.classSum[static_cast<std::size_t>(k)] += d;
      }
    }
  }
  // Every second change ends a period: calls at times 0, 10 and 25 add one period of 25, and the
  // third call also starts the next.
  if (s.periodToggle != 0) {
    if (s.periodToggle > 0) s.period.Add(time - s.periodStart);
    s.periodStart = time;
  }
  s.periodToggle = s.periodToggle == 0 ? 1 : 0;
  s.lastValue = v;
  s.lastChangeTime = time;
}

void STAT_MeasureClose(MeasureState& s) {
  const std::int64_t d = s.endTime - s.lastChangeTime;
  (s.changeCount < 1 ? s.lead : s.tail) += d;
  s.total += d;
}

int STAT_MeasureStep(MeasureState& s, std::int32_t* out) {
  TraceObject* o = s.Object();
  if (s.done || !o || !o->readFn) {
    s.done = true;
    *out = s.bitLength;
    return 1;
  }
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  s.error = 0;
  for (std::int32_t k = s.resumeRecord; k <= s.endRecord; ++k) {
    // The clock is not asked before a slice's first record, so even a slow read gets the walk on
    // by one record.
    if (k != s.resumeRecord && OS_TimeoutReached(deadline)) {
      s.resumeRecord = k;
      *out = k;
      return 0;
    }
    std::int64_t value = 0, time = 0;
    if (!ValueAt(s, o, k, &value, &time, &s.error)) {
      s.resumeRecord = k;
      *out = k;
      return 0;
    }
    ++s.records;
    if (!TRACE_TimeIsUnset(time)) STAT_MeasureChange(s, value, time);
  }
  s.resumeRecord = s.endRecord + 1;
  STAT_MeasureClose(s);
  std::int64_t leadBits = 0, tailBits = 0;
  if (s.classCount[0] > 0) {
    // The classes weigh 1, 2 and 3 bits: three singles summing to 300, a double of 210 and a
    // triple of 290 give 800 / 8 = 100.
    const std::uint64_t units = s.classCount[0] + 2 * s.classCount[1] + 3 * s.classCount[2];
    s.bitTime = std::max<std::int64_t>((s.classSum[0] + s.classSum[1] + s.classSum[2]) / static_cast<std::int64_t>(units), 1);
    const std::int64_t lead = s.lead - s.earlierLead, tail = s.tail - s.earlierTail;
    leadBits = Round(lead, s.bitTime);
    tailBits = Round(tail, s.bitTime);
    // This walk's time with lead and tail replaced by whole bits: total 1000, lead 130, tail 60
    // and a bit time of 100 give 1000 + 200 - 190 = 1010, or 10 bits.
    const std::int64_t u = s.total - s.earlierTotal + s.bitTime * (leadBits + tailBits) - lead - tail;
    s.bitTimeTotal += u;
    s.bitCount += static_cast<std::uint64_t>(std::max<std::int64_t>(Round(u, s.bitTime), 0));
    s.bitLength = 0;
    s.maxBit = 0;
    if (const int rc = SampleBits(s, o, lead, tail, leadBits, tailBits); rc != 0) {
      // An error in this pass still ends the walk as done, but without bits.
      s.error = rc;
      s.bitLength = 0;
    }
  }
  s.done = true;
  *out = s.bitLength;
  return 1;
}
