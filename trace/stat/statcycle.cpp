// The cycle statistic's walk: the bus records of a chunk are counted
// directly, the executed instructions come from the flow reconstruction.
#include "trace/stat/statcycle.h"

#include <algorithm>

#include "core/host/os.h"
#include "cpu/dis.h"
#include "cpu/discache.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowengine.h"

namespace {

// Counts bus accesses, executed instructions, ticks and idle time over a record range, in slices
// of limited time. STAT_CycleSetRange fixes the range and rewinds the walk; STAT_CycleStep is then
// called again for as long as it returns kSliceAgain. Each chunk is walked twice: first by the
// flow reconstruction, whose callbacks feed STAT_CycleInstruction and STAT_CycleRecordEvent, then
// by CountRecords for the bus figures. The callbacks find their analysis through g_current, so
// only one step may run at a time. Progress is kept in resumeRecord and lastPosition.
constexpr std::uint32_t kSliceMs = 100;
// Result of a step that ran out of time with records left; it shares the result value with the
// error codes.
constexpr int kSliceAgain = 2048;
constexpr std::uint32_t kFlowFull = 0x1000;
constexpr std::uint32_t kReadFields = 0x21FF;
constexpr std::uint32_t kFlowFields = 0x2103;
constexpr std::uint32_t kRecordData = 0x1;
constexpr std::uint32_t kRecordFetch = 0x2;
constexpr std::uint32_t kRecordWrite = 0x40;
constexpr std::uint32_t kRecordFlow = 0x10000;
// Trace time units per second.
constexpr std::uint64_t kUnitsPerSecond = 12800000000ull;
constexpr std::uint32_t kRequestAccesses = 0x12;

// The analysis the running reconstruction reports to.
CycleAnalysis* g_current = nullptr;

// Bus cycles rounded up: 6 bytes on a 4-byte bus take (6 + 3) / 4 = 2. The width must not be 0.
std::uint64_t Cycles(std::uint32_t bytes, std::uint32_t width) { return (bytes + width - 1) / width; }

// a - b, saturated (times and ticks of a damaged recording may lie far apart).
std::int64_t Distance(std::int64_t a, std::int64_t b) {
  const __int128 d = static_cast<__int128>(a) - b;
  return static_cast<std::int64_t>(std::clamp<__int128>(d, INT64_MIN, INT64_MAX));
}

// Without multiCore everything is booked on core 0; core numbers beyond the table share its last
// place.
CycleCore& CoreOf(CycleAnalysis& a, std::uint32_t core) {
  const std::uint32_t k = a.multiCore ? std::min<std::uint32_t>(core, kCycleCores - 1) : 0;
  return a.counters.cores[k];
}

// The tick distance to the core's last instruction (or gap), booked in
// tickSum; false when the core has no last tick yet.  The core's last tick
// becomes ticks.
bool StepTicks(CycleAnalysis& a, CycleCore& core, std::int64_t ticks, std::uint64_t* distance) {
  // Read before the flag is set below, because the first tick of a core has no distance. A tick
  // earlier than the last one counts as distance 0, but still becomes the new last tick.
  const bool had = core.hasLastTick;
  if (had) {
    *distance = static_cast<std::uint64_t>(std::max<std::int64_t>(Distance(ticks, core.lastTick), 0));
    a.counters.tickSum += *distance;
  }
  core.lastTick = ticks;
  core.hasLastTick = true;
  return had;
}

int OnInstruction(std::uint32_t core, const AddressValue* address, std::uint32_t length, const std::uint8_t* code,
                  TracePosition position, std::int64_t time, const FlowSlot*, std::int32_t,
                  std::uint32_t discontinuity, std::uint32_t cls, std::uint32_t) {
  CycleAnalysis* a = g_current;
  if (!a) return 0;
  // Room for four pairs of kind and width plus a closing zero pair, which ends the loop in
  // STAT_CycleInstruction.
  std::uint8_t accesses[10] = {};
  if (code && address) {
    const DecodedInstruction* d = DIS_CacheLookup(*address, code, kRequestAccesses);
    for (int i = 0; i < 4 && d->accesses[i].kind != 0; ++i) {
      accesses[2 * i] = d->accesses[i].kind;
      accesses[2 * i + 1] = d->accesses[i].width;
    }
  }
  STAT_CycleInstruction(*a, core, length, code, accesses, position, time, discontinuity & kCycleJumpedTo,
                        cls & kCycleBranchBits);
  return 1;
}

int OnRecord(std::uint32_t core, std::uint32_t, std::uint32_t, std::uint32_t flags, TracePosition position,
             std::int64_t time) {
  if (CycleAnalysis* a = g_current) STAT_CycleRecordEvent(*a, core, flags, position, time);
  return 1;
}

// What the records of a chunk add: counted aside and booked when all of
// them could be read.
struct RecordCounts {
  CycleCounters bus;
  std::int64_t firstTime = 0, lastTime = 0;
  bool hasFirst = false, hasLast = false;
};

int CountRecords(TraceObject* object, std::int32_t first, std::int32_t last, RecordCounts& out) {
  TraceRecord r;
  for (std::int32_t k = first; k <= last; ++k) {
    // One record is reused for the whole loop; clearing it keeps values of the previous record out
    // of the counts.
    TRACE_ClearRecord(r);
    if (const int rc = object->readFn(object, k, &r, kReadFields); rc != 0) return rc;
    ++out.bus.records;
    // Other records count in records alone, and their timestamps do not touch the first and last
    // time. Flow records pass, but only for their time.
    if (!(r.flags & (kRecordData | kRecordFetch | kRecordFlow))) continue;
    if (r.flags & (kRecordData | kRecordFetch)) {
      ++out.bus.busCycles;
      // Fetch is tested first, so a record with both the fetch and the write flag counts as a
      // fetch. A fetch of width 0 is a bus cycle but adds nothing to the fetch count.
      if (r.flags & kRecordFetch) {
        if (r.width != 0) {
          ++out.bus.busFetchCount;
          out.bus.busFetchBytes += r.width;
        }
      } else if (r.flags & kRecordWrite) {
        ++out.bus.busWriteCount;
        out.bus.busWriteBytes += r.width;
      } else {
        ++out.bus.busReadCount;
        out.bus.busReadBytes += r.width;
      }
    }
    if (TRACE_TimeIsUnset(r.timestamp)) continue;
    if (!out.hasFirst) {
      out.firstTime = r.timestamp;
      out.hasFirst = true;
    }
    out.lastTime = r.timestamp;
    out.hasLast = true;
  }
  return 0;
}

void Book(CycleAnalysis& a, const RecordCounts& n) {
  CycleCounters& c = a.counters;
  c.records += n.bus.records;
  c.busCycles += n.bus.busCycles;
  c.busFetchCount += n.bus.busFetchCount;
  c.busFetchBytes += n.bus.busFetchBytes;
  c.busReadCount += n.bus.busReadCount;
  c.busReadBytes += n.bus.busReadBytes;
  c.busWriteCount += n.bus.busWriteCount;
  c.busWriteBytes += n.bus.busWriteBytes;
  // Taken once per range. CloseStep later moves firstTime forward but leaves firstTick, so
  // clockTicks is measured from the start of the range while time is added up step by step.
  if (n.hasFirst && !a.hasFirstTime) {
    a.firstTime = n.firstTime;
    a.firstTick = STAT_CycleTicks(n.firstTime, a.coreFrequency);
    a.hasFirstTime = true;
  }
  if (n.hasLast) a.lastTime = n.lastTime;
}

// The flow work buffer of one step, with the reconstruction's resume
// positions taken from the analysis and given back to it.
struct FlowStep {
  // The reconstruction keeps its resume positions in globals; loading them here lets a walk go on
  // where the previous step of this analysis ended.
  explicit FlowStep(CycleAnalysis& a) : analysis(a) {
    TRACE_FlowResumePos = a.resumePositions[0];
    TRACE_FlowMatchPos = a.resumePositions[1];
    TRACE_FlowEndPos = a.resumePositions[2];
    g_current = &a;
  }
  // Runs on every way out of the block in STAT_CycleStep, also after an error, so the positions
  // are saved and the buffer is freed there.
  ~FlowStep() {
    analysis.resumePositions[0] = TRACE_FlowResumePos;
    analysis.resumePositions[1] = TRACE_FlowMatchPos;
    analysis.resumePositions[2] = TRACE_FlowEndPos;
    g_current = nullptr;
    TRACE_FreeFlowBuffer();
  }
  // A copy would free the flow buffer a second time.
  FlowStep(const FlowStep&) = delete;
  FlowStep& operator=(const FlowStep&) = delete;
  CycleAnalysis& analysis;
};

// The end of a step: the time of the slice and the clock ticks so far.
void CloseStep(CycleAnalysis& a) {
  if (!a.hasFirstTime) return;
  if (a.lastTime > a.firstTime) {
    const __int128 sum = static_cast<__int128>(a.counters.time) + Distance(a.lastTime, a.firstTime);
    a.counters.time = static_cast<std::int64_t>(std::min<__int128>(sum, INT64_MAX));
  }
  if (a.coreFrequency != 0) {
    const std::int64_t ticks = Distance(STAT_CycleTicks(a.lastTime, a.coreFrequency), a.firstTick);
    // The maximum keeps the count from falling when a step ends with an earlier time.
    if (ticks > 0) a.counters.clockTicks = std::max(a.counters.clockTicks, static_cast<std::uint64_t>(ticks));
  }
  // The next step adds only what follows. Steps ending at 400 and 700 after a start at 100 add 300
  // each, 600 in all.
  a.firstTime = a.lastTime;
}

}  // namespace

// The product needs 128 bits. At 100 MHz a time of 128 units gives 128 * 100000000 / 12800000000 =
// 1 tick. Callers convert absolute times and subtract the ticks, so rounding errors do not add up
// over many instructions.
std::int64_t STAT_CycleTicks(std::int64_t time, std::uint64_t frequency) {
  if (frequency == 0) return 0;
  const __int128 t = static_cast<__int128>(time) * static_cast<__int128>(frequency) / kUnitsPerSecond;
  constexpr __int128 kMax = INT64_MAX;
  constexpr __int128 kMin = INT64_MIN;
  return static_cast<std::int64_t>(std::clamp(t, kMin, kMax));
}

// Narrows the object's range first by the marks, then by the time range. Without reset the
// counters stay, and the new range adds to them. After a non-zero result the walk is not prepared,
// so no step should follow.
int STAT_CycleSetRange(CycleAnalysis& a, bool reset) {
  if (reset) a.counters = CycleCounters{};
  a.firstRecord = 0;
  // An empty range for the case without an object: the first step then sets done at once.
  a.lastRecord = -1;
  TraceObject* object = a.Object();
  if (object && object->firstCell && object->lastCell) {
    a.firstRecord = object->First();
    a.lastRecord = object->Last();
    a.seenFirst = a.firstRecord;
    a.seenLast = a.lastRecord;
    const std::int32_t firstMark = object->statFirstCell ? *object->statFirstCell : TRACE_UNSET;
    const std::int32_t lastMark = object->statLastCell ? *object->statLastCell : TRACE_UNSET;
    if (firstMark != TRACE_UNSET || lastMark != TRACE_UNSET || a.timeRange) {
      if (const int rc = ANA_UpdateTimeRefs(object, 256); rc != 0) return rc;
    }
    // A mark outside the range is ignored: with records 0 to 999, marks 200 and 1500 give 200 to
    // 999. The last mark is checked against the first record already moved.
    if (firstMark != TRACE_UNSET && firstMark > a.firstRecord && firstMark <= a.lastRecord) a.firstRecord = firstMark;
    if (lastMark != TRACE_UNSET && lastMark < a.lastRecord && lastMark >= a.firstRecord) a.lastRecord = lastMark;
    if (a.timeRange && a.firstRecord <= a.lastRecord) {
      const std::int32_t from = ANA_RecordAtTime(object, a.rangeFrom);
      // Limited to one past the end, which means an empty range: with a last record of 500 and
      // from at 800, firstRecord becomes 501. The upper limit below is held in the same way.
      if (from != TRACE_UNSET && from > a.firstRecord) a.firstRecord = std::min(from, a.lastRecord + 1);
      std::int32_t to = TRACE_UNSET;
      if (const int rc = ANA_FindRecordByTime(object, a.rangeTo, &to, 0); rc != 0) return rc;
      if (to != TRACE_UNSET && to < a.lastRecord) a.lastRecord = std::max(to, a.firstRecord - 1);
    }
  }
  a.resumeRecord = a.firstRecord;
  a.hasFirstTime = false;
  // A record spans 65536 positions, so record 3 starts at 196608. lastPosition is set one lower,
  // so that an instruction right at the start is not dropped as already seen.
  const TracePosition start = static_cast<TracePosition>(a.firstRecord) * 65536;
  for (TracePosition& p : a.resumePositions) p = start;
  a.lastPosition = start - 1;
  a.pendingBranch = 0;
  a.loading = false;
  a.done = false;
  return 0;
}

// Returns 0 with done set at the end of the range, kSliceAgain when time ran out, or the error of
// the walk or of a read. After an error done stays false and resumeRecord still points to the
// failed chunk.
int STAT_CycleStep(CycleAnalysis& a) {
  TraceObject* object = a.Object();
  if (!object || !object->readFn || a.resumeRecord > a.lastRecord) {
    a.done = true;
    return 0;
  }
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  int result = 0;
  {
    // Must come before FlowStep, whose destructor frees this buffer.
    const std::uint32_t capacity = TRACE_AllocFlowBuffer(object);
    FlowStep step(a);
    bool firstChunk = true;
    while (a.resumeRecord <= a.lastRecord) {
      // The first chunk runs without a look at the clock, so each call gets ahead even when a
      // chunk takes longer than the slice.
      if (!firstChunk && OS_TimeoutReached(deadline)) {
        result = kSliceAgain;
        break;
      }
      firstChunk = false;
      const std::int32_t start = a.resumeRecord;
      // Summed in 64 bits, since start plus capacity may exceed the 32-bit record range.
      const std::int32_t end =
          static_cast<std::int32_t>(std::min<std::int64_t>(a.lastRecord, std::int64_t{start} + capacity - 258));
      const TracePosition before = a.lastPosition;
      const int rc = TRACE_ReconstructFlow(object, start, end, nullptr, kFlowModeStatistics, kFlowFields,
                                           &OnInstruction, &OnRecord);
      if (rc != 0 && rc != static_cast<int>(kFlowFull)) {
        result = rc;
        break;
      }
      std::int32_t chunkEnd = end;
      if (rc == static_cast<int>(kFlowFull)) {
        // The buffer filled up inside a record, so the chunk ends before it and the next one
        // starts with it. Filling up at record 3000 books up to 2999; instructions of 3000 already
        // counted are then dropped by their position. If the walk did not get past start, the
        // whole chunk is taken as done, or the loop would repeat it forever.
        const std::int32_t reached = TRACE_PositionRecord(a.lastPosition);
        if (a.lastPosition != before && reached > start && reached <= end) chunkEnd = reached - 1;
      }
      RecordCounts counts;
      // Counts only up to chunkEnd, so the bus figures of a record that is walked again are booked
      // once.
      if (const int read = CountRecords(object, start, chunkEnd, counts); read != 0) {
        result = read;
        break;
      }
      Book(a, counts);
      a.resumeRecord = chunkEnd + 1;
    }
  }
  // Also runs after a timeout or an error, so that the time of the chunks already booked is
  // included.
  CloseStep(a);
  if (result == 0) a.done = true;
  return result;
}

void STAT_CycleInstruction(CycleAnalysis& a, std::uint32_t core, std::uint32_t length, const std::uint8_t* code,
                           const std::uint8_t* accesses, TracePosition position, std::int64_t time,
                           std::uint32_t cls, std::uint32_t branch) {
  // Drops instructions reported again when a chunk starts with a record partly walked before.
  // Positions must therefore rise across all cores.
  if (position <= a.lastPosition) return;
  a.lastPosition = position;
  CycleCounters& c = a.counters;
  CycleCore& k = CoreOf(a, core);
  if (a.coreFrequency != 0 && !TRACE_TimeIsUnset(time)) {
    std::uint64_t d = 0;
    // Only a distance of at least kCycleIdleTicks counts as idle; shorter ones appear in tickSum
    // alone.
    if (StepTicks(a, k, STAT_CycleTicks(time, a.coreFrequency), &d) && d >= kCycleIdleTicks) {
      ++k.idleCount;
      k.idleTicks += d;
    }
  }
  k.seen = true;
  // A branch is decided by the first instruction after it that is not in
  // its delay slot: reached without a jump, it was not taken.
  if (a.pendingBranch != 0 && !(cls & kCycleDelaySlot)) {
    if (!(cls & kCycleJumpedTo))
      ++c.failBranch;
    else if (a.pendingBranch & kCycleIndirectBits)
      ++c.indirBranch;
    else
      ++c.dirBranch;
    a.pendingBranch = 0;
  }
  // A call without code stands for an interrupt. It comes after the branch decision, so it can
  // settle a pending branch, but adds no instruction and no cycles.
  if (!code) {
    ++c.interrupts;
    return;
  }
  ++c.instructions;
  if (cls & kCycleDelaySlot) ++c.slotInstructions;
  const bool failed = (cls & kCycleConditional) && !(cls & kCyclePassed);
  if (cls & kCycleConditional) {
    ++(failed ? c.failCond : c.passCond);
    // A conditional branch is decided here by its own passed bit and must not set pendingBranch
    // too, or it would be counted twice.
    if (branch & kCycleBranchBits) {
      if (failed)
        ++c.failBranch;
      else if (branch & kCycleIndirectBits)
        ++c.indirBranch;
      else
        ++c.dirBranch;
    }
  } else if (branch & kCycleBranchBits) {
    a.pendingBranch = branch & kCycleBranchBits;
  }
  ++c.executeCount;
  c.executeBytes += length;
  // Fetch cycles come first and data cycles are added below: a 4-byte instruction loading 8 bytes
  // over a 4-byte bus makes 1 + 2 = 3.
  c.flowCycles += Cycles(length, a.busWidth);
  // An instruction that was not carried out has been fetched but moved no data, so its accesses
  // are left out.
  if ((cls & kCycleFailed) || failed || !accesses) return;
  bool reads = false, writes = false;
  for (int i = 0; accesses[2 * i] != 0; ++i) {
    const std::uint8_t flags = accesses[2 * i];
    const std::uint32_t size = accesses[2 * i + 1];
    if (size == 0) continue;
    const std::uint64_t cycles = Cycles(size, a.busWidth);
    // Read and write are tested separately, because one access may carry both flags and then costs
    // its cycles twice.
    if (flags & kDisAccessRead) {
      c.readCycles += cycles;
      c.flowCycles += cycles;
      c.readBytes += size;
      reads = true;
    }
    if (flags & kDisAccessWrite) {
      c.writeCycles += cycles;
      c.flowCycles += cycles;
      c.writeBytes += size;
      writes = true;
    }
  }
  // An instruction goes into at most one of the three classes; a read and a write in different
  // accesses also make it a modify.
  if (reads && writes)
    ++c.modifyInstr;
  else if (reads)
    ++c.loadInstr;
  else if (writes)
    ++c.storeInstr;
}

// Books trace gaps only. lastPosition is not moved, so an instruction reported at the same
// position still counts.
void STAT_CycleRecordEvent(CycleAnalysis& a, std::uint32_t core, std::uint32_t flags, TracePosition position,
                           std::int64_t time) {
  if (position <= a.lastPosition) return;
  if (!(flags & kCycleGapFlags)) return;
  if (a.coreFrequency != 0 && !TRACE_TimeIsUnset(time)) {
    CycleCore& k = CoreOf(a, core);
    std::uint64_t d = 0;
    // The gap also becomes the core's last tick, which keeps it out of the idle time. With an
    // instruction at tick 1000, a gap at 5000 and the next instruction at 5010, gapTicks grows by
    // 4000 and the instruction sees a distance of 10.
    if (StepTicks(a, k, STAT_CycleTicks(time, a.coreFrequency), &d)) {
      ++k.gapCount;
      k.gapTicks += d;
    }
  }
  // No branch is decided across a gap.
  a.pendingBranch = 0;
}
