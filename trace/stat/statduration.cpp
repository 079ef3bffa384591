// The duration and distance walks.
#include "trace/stat/statduration.h"

#include <algorithm>

#include "core/host/os.h"
#include "trace/display/listwin.h"
#include "trace/flow/flowengine.h"
#include "trace/flow/flowtypes.h"
#include "trace/stat/statprogram.h"

namespace {

// Checked between records or chunks, so a slice can overrun it by the work in progress.
constexpr std::uint32_t kSliceMs = 100;
constexpr int kSliceAgain = 2048;
constexpr std::uint32_t kReadFields = 0x21FF;
// Bus cycles: program fetches and data accesses.
constexpr std::uint32_t kRecordBus = 0x3;
constexpr std::uint32_t kRecordProgram = 0x10000;
constexpr std::uint32_t kRecordNoAddress = 0x200000;
constexpr std::uint32_t kRecordSkipped = 0x40008;
constexpr std::uint32_t kRecordCancel = 0x8;
// The one non-zero result of the flow reconstruction that FlowWalk does not treat as an error.
constexpr std::uint32_t kFlowFull = 0x1000;

bool Filtered(const StatFilter& f) { return !f.empty(); }

// The measured value from start to time, saturated.
std::int64_t Interval(std::int64_t time, std::int64_t start) {
  // The difference of two 64-bit times may need 65 bits, so it is formed in 128 bits and then
  // clamped.
  const __int128 d = static_cast<__int128>(time) - start;
  return static_cast<std::int64_t>(std::clamp<__int128>(d, INT64_MIN, INT64_MAX));
}

// The evaluator works on two copies of the record, so r stays unchanged for the caller's later
// tests. A result of 0 counts as a match.
bool Matches(TraceObject* object, std::int32_t k, const TraceRecord& r, const StatFilter& f) {
  TraceRecord records[2] = {r, r};
  return TRACE_EvalRecordItems(object, k, records, f.items.data(), kReadFields) == 0;
}

// One event at an address: the stop ends an open measurement, the start
// opens one.
void AddressEvent(IntervalAnalysis& a, std::uint32_t address, std::int32_t record, std::int64_t time) {
  if (TRACE_TimeIsUnset(time)) return;
  // The stop is tested before the start. With equal addresses each hit therefore closes one
  // interval and opens the next: hits at 100, 350 and 400 give 250 and 50. With different
  // addresses a repeated start replaces the earlier one: starts at 100 and 200 and a stop at 260
  // give 60.
  if (address == a.stopAddress.offset && !TRACE_TimeIsUnset(a.pendingStart)) {
    STAT_AddInterval(a.histogram, record, Interval(time, a.pendingStart));
    a.pendingStart = kTraceTimeUnset;
  }
  if (address == a.startAddress.offset) a.pendingStart = time;
}

int BusWalk(IntervalAnalysis& a, TraceObject* object) {
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  const bool flowView = (object->viewFlags & kTraceViewFlowMask) != 0;
  std::int32_t walked = 0;
  TraceRecord r;
  for (std::int32_t k = a.nextRecord; k <= a.lastRecord; ++k) {
    // Record k has not been handled yet when the slice ends, so the next call begins with it and
    // none is lost or counted twice.
    if (++walked % 100 == 0 && OS_TimeoutReached(deadline)) {
      a.nextRecord = k;
      return kSliceAgain;
    }
    TRACE_ClearRecord(r);
    if (const int rc = object->readFn(object, k, &r, kReadFields); rc != 0) {
      a.nextRecord = k;
      return rc;
    }
    std::uint32_t address = 0;
    if (flowView) {
      if (r.flags == kRecordSkipped) continue;
      if (r.flags & kRecordProgram)
        address = r.addressValue.offset;
      else if (!(r.flags & kRecordNoAddress))
        continue;
    } else {
      if (!(r.flags & kRecordBus)) continue;
      address = r.addressValue.offset;
    }
    AddressEvent(a, address, k, r.timestamp);
  }
  a.nextRecord = a.lastRecord + 1;
  return 0;
}

// The flow callback has no context argument, so the analysis reaches it through this pointer. It
// is set only while a FlowWalkGuard lives; two flow walks must not be nested.
IntervalAnalysis* g_flow = nullptr;

int OnInstruction(std::uint32_t, const AddressValue* address, std::uint32_t, const std::uint8_t* code,
                  TracePosition position, std::int64_t time, const FlowSlot*, std::int32_t, std::uint32_t,
                  std::uint32_t, std::uint32_t) {
  IntervalAnalysis* a = g_flow;
  if (!a) return 0;
  // The reconstruction can deliver instructions again when a chunk restarts within a record
  // already partly handled. Only positions beyond the last one count, which keeps each instruction
  // to one event.
  if (position <= a->lastPosition || !address || !code) return 1;
  a->lastPosition = position;
  AddressEvent(*a, address->offset, TRACE_PositionRecord(position), time);
  return 1;
}

// Moves the three resume positions from the analysis into the flow engine's globals and back
// again. The destructor runs on each return path of FlowWalk, so the positions are saved and the
// flow buffer is freed after an error or timeout too.
struct FlowWalkGuard {
  explicit FlowWalkGuard(IntervalAnalysis& a) : analysis(a) {
    TRACE_FlowResumePos = a.resumePositions[0];
    TRACE_FlowMatchPos = a.resumePositions[1];
    TRACE_FlowEndPos = a.resumePositions[2];
    g_flow = &a;
  }
  ~FlowWalkGuard() {
    analysis.resumePositions[0] = TRACE_FlowResumePos;
    analysis.resumePositions[1] = TRACE_FlowMatchPos;
    analysis.resumePositions[2] = TRACE_FlowEndPos;
    g_flow = nullptr;
    TRACE_FreeFlowBuffer();
  }
  FlowWalkGuard(const FlowWalkGuard&) = delete;
  FlowWalkGuard& operator=(const FlowWalkGuard&) = delete;
  IntervalAnalysis& analysis;
};

int FlowWalk(IntervalAnalysis& a, TraceObject* object) {
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  const std::uint32_t capacity = TRACE_AllocFlowBuffer(object);
  FlowWalkGuard guard(a);
  bool firstChunk = true;
  while (a.nextRecord <= a.lastRecord) {
    // The first chunk runs whatever the time, so each call makes progress even if setting up used
    // the slice.
    if (!firstChunk && OS_TimeoutReached(deadline)) return kSliceAgain;
    firstChunk = false;
    const std::int32_t start = a.nextRecord;
    // The chunk is kept 258 records below the buffer capacity. From record 1000 with a capacity of
    // 4096 it ends at 4838; the 64-bit sum cannot overflow near the largest record number.
    const std::int32_t end =
        static_cast<std::int32_t>(std::min<std::int64_t>(a.lastRecord, std::int64_t{start} + capacity - 258));
    const TracePosition before = a.lastPosition;
    const int rc = TRACE_ReconstructFlow(object, start, end, nullptr, kFlowModeStatistics, 0, &OnInstruction, nullptr);
    if (rc != 0 && rc != static_cast<int>(kFlowFull)) return rc;
    const std::int32_t reached = TRACE_PositionRecord(a.lastPosition);
    // If the buffer filled up, the walk goes on from the last record reached, provided that lies
    // beyond start; otherwise it moves past the chunk, so the loop cannot stand still. For a chunk
    // 1000..4838 that filled at record 3000 the next start is 3000, otherwise 4839.
    a.nextRecord = (rc != 0 && a.lastPosition != before && reached > start && reached <= end) ? reached : end + 1;
  }
  return 0;
}

}  // namespace

// The masks chosen here steer the walk: a zero startMask means distance between records,
// kIntervalByAddress selects the address walks, and anything else is a pair of markers.
void STAT_SetIntervalKind(IntervalAnalysis& a, int kind, std::int32_t edgePair) {
  a.kind = kind;
  switch (kind) {
    case kIntervalDistance:
      a.startMask = 0;
      a.stopMask = kIntervalAnyRecord;
      break;
    case kIntervalAddressDuration:
    case kIntervalAddressDistance:
      a.startMask = a.stopMask = kIntervalByAddress;
      break;
    default:
      // The low four bits of edgePair name the start marker and the next four the stop marker:
      // 0x21 starts at marker 1 and stops at marker 2.
      a.startMask = STAT_MarkerMask(edgePair & 0xF);
      a.stopMask = STAT_MarkerMask((edgePair >> 4) & 0xF);
      break;
  }
  // startAddress must be set before this call, since it is copied here as the stop.
  if (kind == kIntervalAddressDistance) a.stopAddress = a.startAddress;
}

void STAT_IntervalReset(IntervalAnalysis& a, bool clear) {
  // An empty range is the default, so without a usable trace object the walks end at once.
  a.firstRecord = 0;
  a.lastRecord = -1;
  if (TraceObject* o = a.Object(); o && o->firstCell && o->lastCell) {
    a.firstRecord = a.seenFirst = o->First();
    a.lastRecord = a.seenLast = o->Last();
    const std::int32_t first = o->statFirstCell ? *o->statFirstCell : TRACE_UNSET;
    const std::int32_t last = o->statLastCell ? *o->statLastCell : TRACE_UNSET;
    // The statistic limits only narrow the range. The end is checked against the narrowed start:
    // in 0..999 a first of 100 and a last of 50 leave 100..999.
    if (first != TRACE_UNSET && first >= a.firstRecord && first <= a.lastRecord) a.firstRecord = first;
    if (last != TRACE_UNSET && last >= a.firstRecord && last <= a.lastRecord) a.lastRecord = last;
  }
  a.nextRecord = a.firstRecord;
  a.pendingStart = kTraceTimeUnset;
  const TracePosition start = static_cast<TracePosition>(a.firstRecord) * 65536;
  for (TracePosition& p : a.resumePositions) p = start;
  // One below the first slot of the first record, so that OnInstruction accepts an instruction
  // there.
  a.lastPosition = start - 1;
  a.busy = true;
  STAT_HistoReset(a.histogram, clear);
}

// Returns 0 when the range is done, 2048 when the slice's time is used up, or the read error. In
// the last two cases nextRecord points at the record to repeat.
int STAT_RunIntervalAnalysis(IntervalAnalysis& a) {
  TraceObject* object = a.Object();
  if (!object || !object->readFn) return 0;
  if (a.startMask == kIntervalByAddress) return STAT_RunAddressIntervals(a);
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  const bool filterA = Filtered(a.filterA), filterB = Filtered(a.filterB);
  TraceRecord r;
  for (std::int32_t k = a.nextRecord; k <= a.lastRecord; ++k) {
    if (k % 16 == 0 && k != a.nextRecord && OS_TimeoutReached(deadline)) {
      a.nextRecord = k;
      return kSliceAgain;
    }
    TRACE_ClearRecord(r);
    if (const int rc = object->readFn(object, k, &r, kReadFields); rc != 0) {
      a.nextRecord = k;
      return rc;
    }
    // An excluded record also drops an open measurement, so no interval reaches across it.
    if (r.control[0] & a.excludedMask) {
      a.pendingStart = kTraceTimeUnset;
      continue;
    }
    // A record without a time can neither start nor end a measurement.
    if (TRACE_TimeIsUnset(r.timestamp)) continue;
    std::uint32_t e = r.control[0] + kIntervalAnyRecord;
    // In a distance without a filter a record with the cancel flag breaks the chain; the next
    // usable record starts a new one.
    if (a.startMask == 0 && !filterA && (r.flags & kRecordCancel)) {
      a.pendingStart = kTraceTimeUnset;
      continue;
    }
    // With a filter the event comes from the match alone and the record's own marker bits are
    // overridden. In a distance this leaves only matching records as end points.
    if (filterA) {
      if (Matches(object, k, r, a.filterA))
        e |= kIntervalMarkerA | kIntervalAnyRecord;
      else
        e &= ~(kIntervalMarkerA | kIntervalAnyRecord);
    }
    if (filterB) {
      if (Matches(object, k, r, a.filterB))
        e |= kIntervalMarkerB;
      else
        e &= ~kIntervalMarkerB;
    }
    // Different markers start before the stop is tested. Equal markers and distances start after
    // it, so that a record closes the old interval before opening the next: events at 10, 30 and
    // 70 give 20 and 40.
    if (a.startMask != a.stopMask && (e & a.startMask)) a.pendingStart = r.timestamp;
    if ((e & a.stopMask) && !TRACE_TimeIsUnset(a.pendingStart)) {
      STAT_AddInterval(a.histogram, k, Interval(r.timestamp, a.pendingStart));
      a.pendingStart = kTraceTimeUnset;
    }
    if ((a.startMask == a.stopMask && (e & a.startMask)) || (a.startMask == 0 && (e & a.stopMask)))
      a.pendingStart = r.timestamp;
  }
  a.nextRecord = a.lastRecord + 1;
  return 0;
}

// The flow walk needs both the flow view and the expand option; otherwise the recorded addresses
// are used.
int STAT_RunAddressIntervals(IntervalAnalysis& a) {
  TraceObject* object = a.Object();
  if (!object || !object->readFn || a.nextRecord > a.lastRecord) return 0;
  const bool flow = (object->viewFlags & kTraceViewFlowMask) != 0 && (object->options & kTraceOptionExpandFlow) != 0;
  return flow ? FlowWalk(a, object) : BusWalk(a, object);
}

// Address intervals have no chart command and give an empty string. A distance passes filter A as
// /Filter, a duration as /FilterA, and A to B is written without an option.
std::string STAT_IntervalChartCommand(const IntervalAnalysis& a, const std::string& prefix) {
  if (a.startMask == kIntervalByAddress) return {};
  std::string line = prefix + ".PROfileChart.";
  if (a.startMask == 0) {
    line += "DIStance";
    if (Filtered(a.filterA)) line += " /Filter " + a.filterA.text;
    return line;
  }
  line += "DURation";
  if (a.startMask == kIntervalMarkerB && a.stopMask == kIntervalMarkerB)
    line += " /BTOB";
  else if (a.startMask == kIntervalMarkerB)
    line += " /BTOA";
  else if (a.startMask == kIntervalMarkerA && a.stopMask == kIntervalMarkerA)
    line += " /ATOA";
  if (Filtered(a.filterA)) line += " /FilterA " + a.filterA.text;
  if (Filtered(a.filterB)) line += " /FilterB " + a.filterB.text;
  return line;
}
