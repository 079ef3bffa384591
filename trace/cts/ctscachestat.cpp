// Context tracking: the statistics of the cache model (see
// trace/cts/ctscachestat.h).
#include "trace/cts/ctscachestat.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/host/state.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsref.h"
#include "trace/methods/anasettings.h"

// Turns the raw counters of the cache model into the figures that the summary views and charts
// show. CTS_ComputeStatistics subtracts the reference's counters from the current ones, block by
// block through the three delta functions, and leaves the result in one shared CtsStatistics that
// stays valid until the next call. During a replay CTS_SampleStep picks the records to sample and
// CTS_RecordSample copies cumulative counters into the interval buffers; the chart functions later
// find them again through the analysis checkpoints. Rates use 128-bit intermediates and times in
// 1/12.8 ns units.
static_assert(sizeof(CtsTlbConfig) + kCtsTlbCounterCount * sizeof(std::uint32_t) <= 96,
              "the TLB counters lie in the block head");
// CTS_BpuCounters finds the counters directly behind the descriptor, so a descriptor that grows
// must still leave room for them within these 64 bytes.
static_assert(sizeof(CtsBpuConfig) + kCtsBpuCounterCount * sizeof(std::uint32_t) <= 64,
              "the branch-prediction counters lie in the block head");

namespace {

// Both objects are overwritten in place, and callers hold references to them through the accessors
// below, so a reference shows the new figures after the next computation or snapshot.
CtsStatistics g_statistics;
CtsStepCounters g_stepCounters;
void StatReset() {
  g_statistics = CtsStatistics{};
  g_stepCounters = CtsStepCounters{};
}
KvnResetRegistration g_statReset(StatReset);

// One second in units of 1/12.8 ns. At 100 MHz a clock lasts 10 ns, which is 128 of these units.
constexpr std::uint64_t kUnitsPerSecond = 12800000000ull;

using u128 = unsigned __int128;

// Clamps instead of truncating, so a rate too large for 64 bits reads as the maximum and not as a
// small wrapped number.
std::uint64_t Saturate(u128 v) {
  return v > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(v);
}

// CTS results of the cache model exist.
bool ResultsValid() {
  // The deltas and the valid flag depend on this test, so results of an analysis without the cache
  // model leave the unit figures cleared.
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  return a && a->cacheMode && CTS_State().active;
}

const CtsModelBlock* Block(CtsModelUnit unit) {
  return CTS_CurrentContext().model.blocks[static_cast<std::size_t>(unit)];
}
// Null without a reference; the delta functions then subtract nothing and the counts stay totals.
const CtsModelBlock* ReferenceBlock(CtsModelUnit unit) {
  const CtsReference& r = CTS_Reference();
  return r.set ? r.blocks[static_cast<std::size_t>(unit)] : nullptr;
}

// A block starts with its descriptor, so the cast is enough. A null block stays null, and callers
// test the result.
const CtsCacheConfig* Cache(const CtsModelBlock* block) { return reinterpret_cast<const CtsCacheConfig*>(block); }

// A missing cache yields a sample of zeros. Nawrites and trashes, and likewise reads and writes,
// are stored as sums, so the charts cannot separate them again.
CtsSampleCache SampleCache(const CtsModelBlock* block) {
  CtsSampleCache s;
  const CtsCacheConfig* c = Cache(block);
  if (!c) return s;
  s.hits = CTS_Count(*c, CtsCacheCounter::Hits);
  s.misses = CTS_Count(*c, CtsCacheCounter::Misses);
  s.unknown = CTS_Count(*c, CtsCacheCounter::Unknown);
  s.victims = CTS_Count(*c, CtsCacheCounter::Victims);
  s.nawritesTrashes = CTS_Count(*c, CtsCacheCounter::Nawrites) + CTS_Count(*c, CtsCacheCounter::Trashes);
  s.readsWrites = CTS_Count(*c, CtsCacheCounter::Reads) + CTS_Count(*c, CtsCacheCounter::Writes);
  return s;
}

// The const_cast serves CTS_BpuCounters, which takes a mutable block; the counters are just read
// here. The four values follow the field order unknown, misses, matches, fails.
CtsSampleBpu SampleBpu(const CtsModelBlock* block) {
  CtsSampleBpu s;
  const std::uint32_t* c = CTS_BpuCounters(const_cast<CtsModelBlock*>(block));
  if (!c) return s;
  s = CtsSampleBpu{c[0], c[1], c[2], c[3]};
  return s;
}

// The sample n of the analysis (null when its interval or the sample is
// missing).
const CtsSample* FindSample(const CtsAnalysis& a, std::int32_t n) {
  if (n < 0) return nullptr;
  // Sample n stands for record n * 256 of the window. With a shift of 12 an interval has 4096
  // records and 16 samples, so sample 35 starts at record 8960, in interval 2 (8960 >> 12) at
  // place 3 (35 % 16).
  const std::int64_t first = std::int64_t{n} * kCtsSampleRecords;
  const auto k = static_cast<std::size_t>(first >> a.shift);
  if (k >= a.checkpoints.size() || !a.checkpoints[k]) return nullptr;
  const CtsIntervalLists& lists = a.checkpoints[k]->interval;
  // An interval shorter than 256 records would give 0 samples and a division by zero in the next
  // step, hence the minimum of 1.
  const std::int64_t perInterval = std::max<std::int64_t>(1, (std::int64_t{1} << a.shift) / kCtsSampleRecords);
  const std::int64_t place = n % perInterval;
  // An interval can hold fewer samples than its length allows, so the place is checked against the
  // count actually stored.
  if (!lists.samples || place >= lists.sampleCount) return nullptr;
  return &lists.samples[place];
}

}  // namespace

// The size check covers descriptor plus counters, so a block too small to hold them counts as one
// without counters. The pointer leads into the block and lives no longer than it does.
std::uint32_t* CTS_TlbCounters(CtsModelBlock* block) {
  if (!block || block->blockSize < sizeof(CtsTlbConfig) + kCtsTlbCounterCount * 4) return nullptr;
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(block) + sizeof(CtsTlbConfig));
}
std::uint32_t* CTS_BpuCounters(CtsModelBlock* block) {
  if (!block || block->blockSize < sizeof(CtsBpuConfig) + kCtsBpuCounterCount * 4) return nullptr;
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(block) + sizeof(CtsBpuConfig));
}

CtsStatistics& CTS_Statistics() { return g_statistics; }
CtsStepCounters& CTS_StepCounters() { return g_stepCounters; }

void CTS_CacheDelta(CtsCacheConfig& target, const CtsModelBlock* block, const CtsModelBlock* reference) {
  // Cleared first, so the early return leaves zeros. A sets value of 0 is what the views take as
  // "no such cache".
  target = CtsCacheConfig{};
  if (!block || !ResultsValid()) return;
  std::memcpy(static_cast<void*>(&target), block, sizeof(CtsCacheConfig));
  // The table pointers lead into the block: the copy has none.
  target.tagWords = nullptr;
  // The remaining table pointers are dropped for the same reason; a reader of the statistics must
  // not reach the live tables through the copy.
  target.lineStates = nullptr;
  target.lruStamps = nullptr;
  target.setWords = nullptr;
  target.policyRecord = nullptr;
  // Unsigned subtraction wraps modulo 2^32. A counter that overflowed since the reference still
  // gives the right distance, and a current value below the reference gives a wrapped one that
  // CTS_ComputeStatistics negates afterwards.
  if (const CtsCacheConfig* r = Cache(reference))
    for (std::size_t i = 0; i < target.counters.size(); ++i) target.counters[i] -= r->counters[i];
}

void CTS_TlbDelta(CtsTlbCounts& target, const CtsModelBlock* block, const CtsModelBlock* reference) {
  target = CtsTlbCounts{};
  const std::uint32_t* counters = CTS_TlbCounters(const_cast<CtsModelBlock*>(block));
  // Tests the counters before the descriptor is copied, so a block that is missing or too small
  // leaves the target with its defaults.
  if (!counters || !ResultsValid()) return;
  std::memcpy(static_cast<void*>(&target.config), block, sizeof(CtsTlbConfig));
  std::copy_n(counters, kCtsTlbCounterCount, target.counters.begin());
  // A reference block without counters is treated like no reference, and the totals remain.
  if (const std::uint32_t* r = CTS_TlbCounters(const_cast<CtsModelBlock*>(reference)))
    for (int i = 0; i < kCtsTlbCounterCount; ++i) target.counters[static_cast<std::size_t>(i)] -= r[i];
}

void CTS_BpuDelta(CtsBpuCounts& target, const CtsModelBlock* block, const CtsModelBlock* reference) {
  target = CtsBpuCounts{};
  const std::uint32_t* counters = CTS_BpuCounters(const_cast<CtsModelBlock*>(block));
  if (!counters || !ResultsValid()) return;
  std::memcpy(static_cast<void*>(&target.config), block, sizeof(CtsBpuConfig));
  // The order inside the block is kept: unknown, misses, matches, fails. The BPU view reads the
  // array by these positions.
  std::copy_n(counters, kCtsBpuCounterCount, target.counters.begin());
  if (const std::uint32_t* r = CTS_BpuCounters(const_cast<CtsModelBlock*>(reference)))
    for (int i = 0; i < kCtsBpuCounterCount; ++i) target.counters[static_cast<std::size_t>(i)] -= r[i];
}

std::uint64_t CTS_CoreClockPeriod() {
  const std::uint64_t hz = ANA_Settings().coreClock;
  if (hz == 0) return 0;
  // The shift makes the quotient 16.16 fixed point. For 100 MHz it is 128 << 16 = 8388608.
  return static_cast<std::uint64_t>((u128{kUnitsPerSecond} << 16) / hz);
}

std::uint64_t CTS_InstructionRate(std::uint32_t instrs, std::uint32_t work, std::uint64_t period) {
  // The shift drops the fraction after the multiplication, not before, so a period that is no
  // whole number of units loses little. 1000 clocks at 8388608 give 128000 units; 500 instructions
  // in that time make 50,000,000 per second.
  const u128 time = (u128{work} * period) >> 16;
  if (time == 0) return 0;
  return Saturate(u128{instrs} * kUnitsPerSecond / time);
}

std::uint64_t CTS_PerSecond(std::uint64_t count, std::int64_t time) {
  if (time <= 0) return 0;
  // 500 events in 6,400,000,000 units, half a second, give 1000 per second. The product can exceed
  // 64 bits, hence the wide type.
  return Saturate(u128{count} * kUnitsPerSecond / static_cast<std::uint64_t>(time));
}

std::int64_t CTS_StatShare(std::uint64_t count, std::uint64_t base, bool blankZero) {
  if (base == 0 || (blankZero && count == 0)) return kCtsShareBlank;
  // 1 of 3 gives 33333, shown as 33.333 %. 1 of 200000 rounds to 0 and becomes -1 below, so that a
  // rare event can be told from none at all.
  const u128 share = u128{count} * 100000 / base;
  if (share == 0 && count != 0) return -1;
  return static_cast<std::int64_t>(std::min<u128>(share, std::numeric_limits<std::int64_t>::max()));
}

void CTS_ComputeStatistics() {
  CtsStatistics& s = g_statistics;
  s = CtsStatistics{};
  const CtsContext& c = CTS_CurrentContext();
  const CtsReference& r = CTS_Reference();
  s.valid = ResultsValid();
  const CtsContextCounters zero{};
  const CtsContextCounters& ref = r.set ? r.counters : zero;
  const CtsContextCounters& now = c.counters;
  // 1. and 2. The context counters as distances: negated together when the
  // current position lies before the reference (the instruction count is
  // the measure that always grows along the trace).
  const bool before = r.set && r.position > CTS_Engine().position;
  // Choosing the operand order avoids a signed type: with 100 now and 130 at a reference further
  // on, the result is 30. The lambda works on 32 bits, which is why idles, a 64-bit count, is
  // handled separately.
  auto diff = [before](std::uint32_t a, std::uint32_t b) { return before ? b - a : a - b; };
  s.work = diff(now.work, ref.work);
  s.stalls = diff(now.stalls, ref.stalls);
  s.istalls = diff(now.istalls, ref.istalls);
  s.fstalls = diff(now.fstalls, ref.fstalls);
  s.idles = before ? ref.idles - now.idles : now.idles - ref.idles;
  s.gaps = diff(now.gaps, ref.gaps);
  s.instrs = diff(now.instrs, ref.instrs);
  s.taken = diff(now.taken, ref.taken);
  s.nottaken = diff(now.nottaken, ref.nottaken);
  // 3. The units.
  static constexpr CtsModelUnit kCaches[] = {CtsModelUnit::IC, CtsModelUnit::DC, CtsModelUnit::L2, CtsModelUnit::L3};
  // The order of these tables fixes the index in the statistics arrays, and the views pick their
  // labels by the same index.
  static constexpr CtsModelUnit kTlbs[] = {CtsModelUnit::ITLB, CtsModelUnit::DTLB, CtsModelUnit::TLB0, CtsModelUnit::TLB1};
  static constexpr CtsModelUnit kBpus[] = {CtsModelUnit::BTAC, CtsModelUnit::STATIC, CtsModelUnit::RSTACK};
  for (std::size_t i = 0; i < std::size(kCaches); ++i) CTS_CacheDelta(s.caches[i], Block(kCaches[i]), ReferenceBlock(kCaches[i]));
  for (std::size_t i = 0; i < std::size(kTlbs); ++i) CTS_TlbDelta(s.tlbs[i], Block(kTlbs[i]), ReferenceBlock(kTlbs[i]));
  for (std::size_t i = 0; i < std::size(kBpus); ++i) CTS_BpuDelta(s.bpus[i], Block(kBpus[i]), ReferenceBlock(kBpus[i]));
  // Unit counters are shown as distances too.
  if (before) {
    // The deltas were taken as current minus reference. Negating modulo 2^32 turns 4294967266, the
    // wrapped -30, into 30.
    for (CtsCacheConfig& cache : s.caches)
      for (std::uint32_t& v : cache.counters) v = 0u - v;
    for (CtsTlbCounts& t : s.tlbs)
      for (std::uint32_t& v : t.counters) v = 0u - v;
    for (CtsBpuCounts& b : s.bpus)
      for (std::uint32_t& v : b.counters) v = 0u - v;
  }
  // 4. The buses.
  if (s.valid) {
    // The whole structure is copied first, so without a reference the totals stand. With one,
    // transfers, clocks and bytes are replaced by distances in the direction chosen by diff.
    s.buses = c.statistics;
    if (r.set) {
      for (std::size_t i = 0; i < kCtsBuses; ++i) {
        for (std::size_t k = 0; k < kCtsBusTransferKinds; ++k)
          s.buses.transfers[i][k] = diff(c.statistics.transfers[i][k], r.statistics.transfers[i][k]);
        s.buses.clocks[i] = diff(c.statistics.clocks[i], r.statistics.clocks[i]);
        s.buses.bytes[i] = diff(c.statistics.bytes[i], r.statistics.bytes[i]);
      }
    }
  }
  // 5. cpi.
  if (s.instrs != 0 && s.work != 0) {
    // Needs both counts, since either at 0 leaves no meaningful quotient; the NaN set otherwise
    // makes the stalls view leave the cell blank.
    s.cpi = MATH_FloatDiv(MATH_UIntToFloat(s.instrs), MATH_UIntToFloat(s.work));
  } else {
    s.cpi = SoftFloat{};
    s.cpi.cls = kFloatNaN;
  }
  // 6. The instruction rate.
  s.instructionRate = CTS_InstructionRate(s.instrs, s.work, CTS_CoreClockPeriod());
  // 7. The time span.
  std::int64_t current = CTS_Engine().time;
  std::int64_t reference = r.set ? r.time : kCtsNoTime;
  if (TraceObject* object = CTS_TraceObject();
      object && object->firstCell && object->lastCell && object->firstTime && object->lastTime &&
      object->statFirstCell && object->statLastCell && object->statFirstTime && object->statLastTime) {
    // Runs before the edge times are read below. Those times fill in for an unset one: the first
    // record's for the reference, the last record's for the current position.
    ANA_UpdateEdgeTimes(object, 0);
    if (TRACE_TimeIsUnset(reference)) reference = *object->firstTime;
    if (TRACE_TimeIsUnset(current)) current = *object->lastTime;
  }
  if (!TRACE_TimeIsUnset(current) && !TRACE_TimeIsUnset(reference)) {
    // Computed only with both times known; otherwise timeSpan keeps kCtsNoTime, which the bus view
    // tests before it shows rates.
    s.timeSpan = current - reference;
    if (before) s.timeSpan = -s.timeSpan;
  }
}

// ---- Samples ------------------------------------------------------------------------------------

void CTS_RecordSample(std::uint32_t n) {
  CtsIntervalBuffers& b = CTS_IntervalBuffers();
  // A sample past the buffer is dropped, and sampleCount does not move.
  if (n >= b.samples.size()) return;
  const CtsContext& c = CTS_CurrentContext();
  CtsSample& s = b.samples[n];
  s = CtsSample{};
  // CTS_SampleStep stores the record time in the engine just before the call, so this is the time
  // of the sampled record.
  s.time = c.engine.time;
  static constexpr CtsModelUnit kCaches[] = {CtsModelUnit::IC, CtsModelUnit::DC, CtsModelUnit::L2, CtsModelUnit::L3};
  for (std::size_t i = 0; i < std::size(kCaches); ++i) s.caches[i] = SampleCache(Block(kCaches[i]));
  s.work = c.counters.work;
  s.stalls = c.counters.stalls;
  s.istalls = c.counters.istalls;
  s.fstalls = c.counters.fstalls;
  s.bpus[0] = SampleBpu(Block(CtsModelUnit::BTAC));
  s.bpus[1] = SampleBpu(Block(CtsModelUnit::STATIC));
  s.bpus[2] = SampleBpu(Block(CtsModelUnit::RSTACK));
  s.busClocks = c.statistics.clocks;
  s.instrs = c.counters.instrs;
  // CTS_SampleStep compares with this count to sample a group once; the maximum keeps it from
  // shrinking when an earlier sample is written again.
  b.sampleCount = std::max(b.sampleCount, n + 1);
}

void CTS_SampleStep(std::int64_t position, std::int64_t time) {
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  // Only a replay that collects the lists of its interval (from the
  // interval's start) takes samples: the checkpoint build and the final
  // replay of an interval.
  if (!a || !CTS_Engine().itemCollection || CTS_ContextNumber < -1) return;
  // A position carries the record number above its low 16 bits. Records before the window give a
  // negative offset and are skipped.
  const std::int64_t offset = (position >> 16) - a->windowStart;
  if (offset < 0) return;
  // Interval lengths are powers of two, so the mask gives the place inside the interval. With a
  // shift of 12, offset 4700 becomes 604, which belongs to sample 2.
  const std::int64_t inInterval = offset & ((std::int64_t{1} << a->shift) - 1);
  const auto n = static_cast<std::uint32_t>(inInterval / kCtsSampleRecords);
  // The first instruction of every 256th record is sampled once.
  if (n < CTS_IntervalBuffers().sampleCount) return;
  CTS_CurrentContext().engine.time = time;
  CTS_RecordSample(n);
}

std::int32_t CTS_SampleCount() {
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  if (!a || a->windowEnd <= a->windowStart) return 0;
  // A window under 256 records still holds the sample of its first record.
  return std::max<std::int32_t>(1, (a->windowEnd - a->windowStart) / kCtsSampleRecords);
}

std::int32_t CTS_FindSampleByTime(std::int64_t time, std::int64_t* sampleTime, std::int32_t* count) {
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  const std::int32_t n = CTS_SampleCount();
  if (count) *count = n;
  // Set before the first return, so a result of 0 without samples can be told from a real sample 0
  // by the unset time.
  if (sampleTime) *sampleTime = kCtsNoTime;
  if (!a || n < 1) return 0;
  const CtsSample* first = FindSample(*a, 0);
  if (!first) return 0;
  if (time < first->time) {
    if (sampleTime) *sampleTime = first->time;
    return -1;
  }
  // The last sample whose time is not after the time.
  std::int32_t low = 0;
  std::int32_t high = n - 1;
  std::int64_t found = first->time;
  while (low < high) {
    // Rounds up so that the loop ends: with low 3 and high 4 the middle is 4, and low either moves
    // to 4 or high drops to 3. Rounded down it would stay at 3 for ever.
    const std::int32_t mid = low + (high - low + 1) / 2;
    const CtsSample* s = FindSample(*a, mid);
    // A gap in the samples ends the search with 0 and the time still unset.
    if (!s) return 0;
    if (s->time <= time) {
      low = mid;
      found = s->time;
    } else {
      high = mid - 1;
    }
  }
  if (sampleTime) *sampleTime = found;
  return low;
}

bool CTS_ReadSample(std::int32_t n, CtsUnit unit, std::int64_t* time, std::array<std::uint32_t, 6>& values) {
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  const CtsSample* s = a && n < CTS_SampleCount() ? FindSample(*a, n) : nullptr;
  static const CtsSample kEmpty{};
  // A missing sample is read as zeros, so the switch needs no second path and the return value
  // alone reports the gap.
  const CtsSample& v = s ? *s : kEmpty;
  if (time) *time = v.time;
  const auto u = static_cast<int>(unit);
  switch (unit) {
    case CtsUnit::IC:
    case CtsUnit::DC:
    case CtsUnit::L2:
    case CtsUnit::L3: {
      // Indexing by the unit number itself relies on IC, DC, L2 and L3 being 0 to 3 in CtsUnit;
      // the bus and prediction cases subtract their first unit instead.
      const CtsSampleCache& c = v.caches[static_cast<std::size_t>(u)];
      const std::uint32_t rwnt = c.readsWrites + c.nawritesTrashes;
      // The first five values are nested sums, so the charts can paint them over each other. With
      // hits 90, misses 5, unknown 2, reads and writes 3, nawrites and trashes 1 they are 101, 11,
      // 9, 6 and 5; victims stand alone in the sixth.
      values = {c.hits + c.misses + c.unknown + rwnt, c.misses + c.unknown + rwnt, c.misses + rwnt,
                c.misses + c.nawritesTrashes, c.misses, c.victims};
      break;
    }
    case CtsUnit::Stalls:
      // The stall total is repeated where this unit has no layer of its own; the last two values
      // take off the fstalls, then the istalls too.
      values = {v.work, v.stalls, v.stalls, v.stalls, v.stalls - v.fstalls, v.stalls - v.istalls - v.fstalls};
      break;
    case CtsUnit::Bus0:
    case CtsUnit::Bus1:
    case CtsUnit::Bus2:
    case CtsUnit::Bus3:
      values = {v.busClocks[static_cast<std::size_t>(u - static_cast<int>(CtsUnit::Bus0))], 0, 0, 0, 0, 0};
      break;
    case CtsUnit::Mips:
      values = {v.instrs, 0, 0, 0, 0, 0};
      break;
    case CtsUnit::Btac:
    case CtsUnit::Static:
    case CtsUnit::Rstack: {
      const CtsSampleBpu& b = v.bpus[static_cast<std::size_t>(u - static_cast<int>(CtsUnit::Btac))];
      const std::uint32_t mmf = b.misses + b.matches + b.fails;
      values = {v.instrs, b.unknown + mmf, mmf, mmf, b.misses + b.fails, b.fails};
      break;
    }
    default:
      break;
  }
  return s != nullptr;
}

// ---- Step snapshot ------------------------------------------------------------------------------

void CTS_SnapshotStepCounters() {
  CtsContext& c = CTS_CurrentContext();
  // Fills the array with zeros when the cache is missing, so a snapshot never keeps counts of an
  // earlier step. The order differs from CtsCacheCounter, so the positions must not be used as
  // counter numbers.
  auto keep = [](const CtsModelBlock* block, std::array<std::uint32_t, 5>& out) {
    out.fill(0);
    const CtsCacheConfig* b = Cache(block);
    if (!b) return;
    out = {CTS_Count(*b, CtsCacheCounter::Unknown), CTS_Count(*b, CtsCacheCounter::Misses),
           CTS_Count(*b, CtsCacheCounter::Hits),
           CTS_Count(*b, CtsCacheCounter::Trashes) + CTS_Count(*b, CtsCacheCounter::Nawrites),
           CTS_Count(*b, CtsCacheCounter::Reads) + CTS_Count(*b, CtsCacheCounter::Writes)};
  };
  // The mark is written only into a block whose owner is the current context number; a block with
  // another owner stays unchanged.
  if (auto* ic = reinterpret_cast<CtsCacheConfig*>(c.model.blocks[static_cast<std::size_t>(CtsModelUnit::IC)]);
      ic && ic->owner == CTS_ContextNumber)
    ic->lastPolicy = static_cast<std::uint32_t>(-2);
  keep(Block(CtsModelUnit::IC), g_stepCounters.caches[0]);
  keep(Block(CtsModelUnit::DC), g_stepCounters.caches[1]);
  g_stepCounters.work = c.counters.work;
  g_stepCounters.workNext = c.counters.workNext;
  g_stepCounters.stalls = c.counters.stalls;
  g_stepCounters.fstalls = c.counters.fstalls;
}
