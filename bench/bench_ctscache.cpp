// Context tracking in cache mode.  The goal: CTS_Execute (Goto, end of
// trace) on a fresh analysis with the cache model (instruction and data
// caches of 32 KB with 4 ways, a second level of 256 KB, one bus) processes
// 1 million instructions per second or more.  The time QEMU took to
// single-step the same run with its exec log is reported beside it
// (qemu_ms), with the counts of the two first-level caches.  The program's
// footprint fits those caches (no misses after the first accesses); a
// second run with direct-mapped first-level caches of 128 bytes and no
// second level measures the replay when many accesses miss and evict.  A
// third run adds the TLBs of the NIOS II MMU to the caches of the goal
// (micro-TLBs of 4 and 6 entries with LRU, a main TLB of 16 sets of 8 ways
// that the program fills): every fetch and data access is then looked up
// in them too, and the goal is at most 1.2 times the time per instruction
// of the first run.
//
// The run is bench/nestprog/calls.elf as qemu-system-nios2 executes it
// (bench/calls_run.h), the first kRunLength instructions.  The start
// registers are the target's, set to QEMU's at reset (every register 0 and
// known, the program counter at the first address); no target memory is
// read.  Without QEMU the benchmark is skipped.  The work and stall cycles
// that the instruction timing booked are reported with the counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "bench/setup_failure.h"
#include "bench/calls_run.h"
#include "cpu/cputarget.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachemodel.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsmodel.h"

namespace {

constexpr std::size_t kRunLength = 2'000'000;

[[noreturn]] void Fail(const std::string& what) { BENCH_SetUpFailed(what); }

void SetCache(CtsCacheConfig& c, std::uint32_t bytes, std::uint32_t ways, std::uint32_t line) {
  c.ways = ways;
  c.lineWidth = line;
  c.sets = bytes / (ways * line);
  c.replacement = 6;  // LRU
}

enum class Set { Goal, Small, GoalWithTlbs };

// The caches of the goal, or the small ones; the TLBs.
void Configure(Set set) {
  const bool small = set == Set::Small;
  CtsOptions& o = CTS_Options();
  o.useMemory = o.useRegister = o.useCache = 0;
  o.incremental = 0;
  o.mode = kCtsModeCache;
  CTS_ResetCacheModel();
  CtsCacheModel& m = CTS_CacheModel();
  if (small) {
    SetCache(m.caches[0], 128, 1, 32);
    SetCache(m.caches[1], 128, 1, 32);
  } else {
    SetCache(m.caches[0], 32 * 1024, 4, 32);
    SetCache(m.caches[1], 32 * 1024, 4, 32);
    SetCache(m.caches[2], 256 * 1024, 4, 32);
  }
  m.buses[0] = CtsBusConfig{};
  m.buses[0].sides = 15;
  m.buses[0].width = 4;
  m.busCount = 1;
  if (set == Set::GoalWithTlbs) {
    m.mmuArchitecture = 3;  // NIOS2F
    m.tlbs[0].ways = 4;
    m.tlbs[1].ways = 6;
    m.tlbs[0].replacement = m.tlbs[1].replacement = static_cast<std::uint8_t>(CtsTlbReplacement::Lru);
    m.tlbs[2].sets = 16;
    m.tlbs[2].ways = 8;
    m.tlbs[2].replacement = static_cast<std::uint8_t>(CtsTlbReplacement::Mmu);
  }
  CTS_RecomputeModel();
}

struct CacheRun : callsrun::Run {
  CacheRun() : callsrun::Run("ctscache", kRunLength) {}
  std::int64_t End() const { return std::int64_t{trace->cell->recordCount} << 16; }
};
CacheRun& Shared() {
  static CacheRun run;
  return run;
}

void Fresh(const CacheRun& r) {
  CTS_State().active = false;
  CTS_ReleaseAll();
  CTS_TraceObject() = r.trace->cell;
  EmuRegisterImage& image = CPU_RegisterImage();
  std::fill(std::begin(image.regs), std::end(image.regs), 0u);
  std::fill(std::begin(image.validity), std::end(image.validity), kRegKnown);
  image.regs[kCtsPcWord] = r.pcs.front();
}

const CtsCacheConfig* Block(CtsModelUnit unit) {
  return reinterpret_cast<const CtsCacheConfig*>(CTS_CurrentContext().model.blocks[static_cast<std::size_t>(unit)]);
}

void GotoEnd(benchmark::State& state, Set set) {
  const bool small = set == Set::Small;
  CacheRun& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  Configure(set);
  for (auto _ : state) {
    state.PauseTiming();
    Fresh(r);
    state.ResumeTiming();
    if (CTS_Execute(CtsMode::Goto, r.End(), 0) != 1) Fail("the Goto was interrupted");
    state.PauseTiming();
    if (CTS_CurrentContext().counters.instrs != static_cast<std::uint64_t>(r.trace->instructions))
      Fail("the processing executed " + std::to_string(CTS_CurrentContext().counters.instrs) + " of " +
           std::to_string(r.trace->instructions) + " instructions");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * r.trace->instructions);
  state.counters["instructions"] = static_cast<double>(r.trace->instructions);
  state.counters["qemu_ms"] = r.qemuMs;
  const CtsCacheConfig* ic = Block(CtsModelUnit::IC);
  const CtsCacheConfig* dc = Block(CtsModelUnit::DC);
  if (!ic || !dc) Fail("no cache blocks");
  state.counters["ic_hits"] = CTS_Count(*ic, CtsCacheCounter::Hits);
  state.counters["ic_misses"] = CTS_Count(*ic, CtsCacheCounter::Misses);
  state.counters["ic_unknown"] = CTS_Count(*ic, CtsCacheCounter::Unknown);
  state.counters["dc_hits"] = CTS_Count(*dc, CtsCacheCounter::Hits);
  state.counters["dc_misses"] = CTS_Count(*dc, CtsCacheCounter::Misses);
  state.counters["dc_unknown"] = CTS_Count(*dc, CtsCacheCounter::Unknown);
  state.counters["dc_victims"] = CTS_Count(*dc, CtsCacheCounter::Victims);
  // The cycle booking of the instruction timing.
  const CtsContextCounters& counters = CTS_CurrentContext().counters;
  state.counters["work"] = counters.work;
  state.counters["stalls"] = counters.stalls;
  if (counters.work < counters.instrs) Fail("the replay booked fewer work cycles than instructions");
  if (CTS_Count(*ic, CtsCacheCounter::Hits) == 0 || CTS_Count(*dc, CtsCacheCounter::Hits) == 0)
    Fail("the caches saw no hits");
  if (small && CTS_Count(*ic, CtsCacheCounter::Misses) + CTS_Count(*dc, CtsCacheCounter::Misses) == 0)
    Fail("the small caches saw no misses");
  if (set == Set::GoalWithTlbs) {
    const std::uint32_t* itlb = CTS_TlbCounters(CTS_CurrentContext().model.blocks[static_cast<std::size_t>(CtsModelUnit::ITLB)]);
    const std::uint32_t* dtlb = CTS_TlbCounters(CTS_CurrentContext().model.blocks[static_cast<std::size_t>(CtsModelUnit::DTLB)]);
    if (!itlb || !dtlb || itlb[0] == 0 || dtlb[0] == 0) Fail("the TLBs saw no hits");
    state.counters["itlb_hits"] = itlb[0];
    state.counters["itlb_misses"] = itlb[1] + itlb[2];
    state.counters["dtlb_hits"] = dtlb[0];
    state.counters["dtlb_misses"] = dtlb[1] + dtlb[2];
  }
  CTS_State().active = false;
}

void BM_CtsCacheGotoEnd(benchmark::State& state) { GotoEnd(state, Set::Goal); }
BENCHMARK(BM_CtsCacheGotoEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CtsCacheGotoEndSmallCaches(benchmark::State& state) { GotoEnd(state, Set::Small); }
BENCHMARK(BM_CtsCacheGotoEndSmallCaches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CtsCacheGotoEndWithTlbs(benchmark::State& state) { GotoEnd(state, Set::GoalWithTlbs); }
BENCHMARK(BM_CtsCacheGotoEndWithTlbs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
