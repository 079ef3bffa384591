// Context tracking: the statistics of the cache model.  The CTS.CACHE
// views and lists show the counts at the current position minus those at
// the reference (REF, trace/cts/ctsref.h); the charts read samples taken
// every 256 records of a checkpoint interval; the instruction steps take a
// snapshot of a few counters before each step.
#pragma once

#include <array>
#include <cstdint>

#include "core/host/softfloat.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctsmodel.h"

// Counter numbers of a cache model block (CtsCacheConfig::counters).
enum class CtsCacheCounter : int {
  Hits,
  Misses,
  Unknown,
  Victims,
  Copybacks,
  Writethrus,
  Nawrites,
  Reads,
  Writes,
  Flushes,
  Trashes
};
inline std::uint32_t& CTS_Count(CtsCacheConfig& block, CtsCacheCounter c) {
  return block.counters[static_cast<std::size_t>(c)];
}
inline std::uint32_t CTS_Count(const CtsCacheConfig& block, CtsCacheCounter c) {
  return block.counters[static_cast<std::size_t>(c)];
}

// The counters that follow the descriptor in a TLB model block (hits,
// misses, unknown, flushes, victims) and in a branch-prediction model block
// (unknown, misses, matches, fails).
inline constexpr int kCtsTlbCounterCount = 5;
inline constexpr int kCtsBpuCounterCount = 4;
struct CtsTlbCounts {
  CtsTlbConfig config;
  std::array<std::uint32_t, kCtsTlbCounterCount> counters{};  // hits, misses, unknown, flushes, victims
};
struct CtsBpuCounts {
  CtsBpuConfig config;
  std::array<std::uint32_t, kCtsBpuCounterCount> counters{};  // unknown, misses, matches, fails
};
// The counters inside a TLB or branch-prediction model block (null: none).
std::uint32_t* CTS_TlbCounters(CtsModelBlock* block);
std::uint32_t* CTS_BpuCounters(CtsModelBlock* block);

// What the CTS.CACHE views show, recomputed by CTS_ComputeStatistics before
// each redraw.  Every count is current minus reference (the counts from the
// start of the CTS range without a reference); the context counters are
// negated together when the current position lies before the reference, so
// that they are always distances.
struct CtsStatistics {
  std::array<CtsCacheConfig, kCtsCaches> caches{};  // IC, DC, L2, L3; sets 0: no such cache
  std::array<CtsTlbCounts, kCtsTlbs> tlbs{};        // ITLB, DTLB, TLB0, TLB1
  std::array<CtsBpuCounts, kCtsBpus> bpus{};        // BTAC, STATIC, RSTACK (the model-block order)
  std::uint32_t work = 0;
  std::uint32_t stalls = 0;
  std::uint32_t istalls = 0;
  std::uint32_t fstalls = 0;
  std::uint64_t idles = 0;
  std::uint32_t gaps = 0;
  std::uint32_t instrs = 0;
  std::uint32_t taken = 0;
  std::uint32_t nottaken = 0;
  CtsBusStatistics buses{};
  SoftFloat cpi{};                     // work / instrs; NaN when either is 0
  std::uint64_t instructionRate = 0;   // instructions per second; 0 when it cannot be computed
  std::int64_t timeSpan = kCtsNoTime;  // current record time - reference time; unset when unknown
  bool valid = false;                  // CTS results of the cache model exist
};
CtsStatistics& CTS_Statistics();
void CTS_ComputeStatistics();

// The descriptor of a model block with its counters minus those of the
// reference copy (null: none); a missing block, or no valid results, clears
// the target.
void CTS_CacheDelta(CtsCacheConfig& target, const CtsModelBlock* block, const CtsModelBlock* reference);
void CTS_TlbDelta(CtsTlbCounts& target, const CtsModelBlock* block, const CtsModelBlock* reference);
void CTS_BpuDelta(CtsBpuCounts& target, const CtsModelBlock* block, const CtsModelBlock* reference);

// The core clock period in 1/12.8 ns units, 16.16 fixed point; 0 when the
// trace configuration has no core clock.
std::uint64_t CTS_CoreClockPeriod();
// Instructions per second for instrs executed in work clocks of the period
// (16.16); 0 when it cannot be computed.  Exact (128-bit), saturating.
std::uint64_t CTS_InstructionRate(std::uint32_t instrs, std::uint32_t work, std::uint64_t period);
// count x 12,800,000,000 / time (per second from 1/12.8 ns units), exact,
// saturating; 0 for a time of 0 or less.
std::uint64_t CTS_PerSecond(std::uint64_t count, std::int64_t time);

// A share in thousandths of a percent (100000 is 100 %): -1 for a count
// that is not 0 but rounds to 0; kCtsShareBlank when the base is 0 (never
// divided), or when blankZero is set and the count is 0.
inline constexpr std::int64_t kCtsShareBlank = INT64_MIN;
std::int64_t CTS_StatShare(std::uint64_t count, std::uint64_t base, bool blankZero = false);

// ---- Samples ------------------------------------------------------------------------------------
inline constexpr int kCtsSampleRecords = 256;
struct CtsSampleCache {
  std::uint32_t hits = 0;
  std::uint32_t misses = 0;
  std::uint32_t unknown = 0;
  std::uint32_t victims = 0;
  std::uint32_t nawritesTrashes = 0;
  std::uint32_t readsWrites = 0;
};
struct CtsSampleBpu {
  std::uint32_t unknown = 0;
  std::uint32_t misses = 0;
  std::uint32_t matches = 0;
  std::uint32_t fails = 0;
};
struct CtsSample {
  std::int64_t time = 0;
  std::array<CtsSampleCache, kCtsCaches> caches{};  // IC, DC, L2, L3
  std::uint32_t work = 0;
  std::uint32_t stalls = 0;
  std::uint32_t istalls = 0;
  std::uint32_t fstalls = 0;
  std::array<CtsSampleBpu, kCtsBpus> bpus{};        // BTAC, STATIC, RSTACK
  std::array<std::uint32_t, kCtsBuses> busClocks{};
  std::uint32_t instrs = 0;
  std::uint32_t reserved = 0;
};

// Writes sample n of the interval being built from the current context
// (time: the engine's current record time).  Samples beyond the interval's
// buffer are not written.
void CTS_RecordSample(std::uint32_t n);
// Called by the cache-model step for each record: every 256 records of the
// interval one sample.
void CTS_SampleStep(std::int64_t position, std::int64_t time);
// The number of samples of the analysis (an interval under 256 records has
// one; no analysis none).
std::int32_t CTS_SampleCount();
// The last sample whose time is not after the time (-1 before the first;
// 0 without samples), with its time and the number of samples.
std::int32_t CTS_FindSampleByTime(std::int64_t time, std::int64_t* sampleTime, std::int32_t* count);
// The sample's time and six stacked chart values of a unit (CtsUnit
// numbers); false and zeros when the sample is missing.  Other units leave
// the values untouched.
bool CTS_ReadSample(std::int32_t n, CtsUnit unit, std::int64_t* time, std::array<std::uint32_t, 6>& values);

// ---- Step snapshot ------------------------------------------------------------------------------
struct CtsStepCounters {
  // IC then DC: unknown, misses, hits, trashes + nawrites, reads + writes.
  std::array<std::array<std::uint32_t, 5>, 2> caches{};
  std::uint32_t work = 0;
  std::uint32_t workNext = 0;
  std::uint32_t stalls = 0;
  std::uint32_t fstalls = 0;
};
CtsStepCounters& CTS_StepCounters();
// Sets the IC block's last policy to -2 and keeps the counters above.
void CTS_SnapshotStepCounters();
