// Context tracking replay.  The goals:
//  - the replay with UseSIM and memory tracking (the instruction simulator
//    executes every reconstructed instruction, its loads and stores go
//    through the memory model of the context) runs at 2 million
//    instructions per second or more, checkpoints built on the way;
//  - restoring a checkpoint and replaying its interval of 1024 records
//    takes less than 5 ms;
//  - a replay that touches 64 MB of memory keeps the checkpoint pool below
//    four times the touched memory.
//
// The long run is bench/nestprog/calls.elf as qemu-system-nios2 executes it
// (bench/calls_run.h), the first kRunLength instructions.  The start state is QEMU's at
// reset: every register 0 and known, the program counter at the first
// address.  Without QEMU the first two benchmarks are skipped.
//
// The 64 MB replay is a synthetic instruction stream: every instruction
// stores one word, the next of a 64 MB range, and one word of a stack that
// every interval writes again; a checkpoint starts every 1024 instructions.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "bench/calls_run.h"
#include "core/cbf.h"
#include "core/host/mem.h"
#include "cpu/discache.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "trace/core/traceobj.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsmodel.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"

namespace {

constexpr std::size_t kRunLength = 4'000'000;
constexpr std::int32_t kIntervalShift = 10;  // 1024 records per interval
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

[[noreturn]] void Fail(const std::string& what) { BENCH_SetUpFailed(what); }



CtsReplayState StartOf(std::int32_t record) {
  CtsReplayState s;
  s.positions.fill(std::int64_t{record} << 16);
  return s;
}

// A new analysis of the trace object with the default options (UseSIM,
// UseMemory, UseRegister on), its checkpoint pool current, the start state
// QEMU's at reset.
CtsAnalysis& OpenAnalysis(std::uint32_t resetAddress) {
  CTS_ReleaseAll();
  CTS_ForcedShift() = kIntervalShift;
  CTS_PrepareAnalysis(false);
  CtsAnalysis* a = CTS_AnalysisCell().get();
  if (!a || !a->simulate || !a->useMemory) Fail("the analysis did not open with UseSIM and UseMemory");
  CTS_CurrentPool() = &a->checkpointPool;
  CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  m.registers.fill(0);
  m.registerKnown.fill(~0u);
  m.registers[kCtsPcWord] = resetAddress;
  a->replay = StartOf(0);
  return *a;
}

// The replay of the whole trace, a checkpoint at the start of every interval.
void BuildCheckpoints(TraceObject* object, CtsAnalysis& a) {
  CTS_Engine().building = true;
  for (std::int32_t k = 0; k < a.count; ++k) {
    if (!CTS_CreateCheckpoint(k)) Fail("checkpoint " + std::to_string(k) + " was not made");
    const std::int64_t end = std::int64_t{a.windowStart + ((k + 1) << a.shift)} << 16;
    if (const int rc = CTS_ReplayInterval(object, a.replay, end, end, CtsMode::None, kNoLimit, CtsMode::None, k == 0); rc != 0)
      Fail("the replay of interval " + std::to_string(k) + " ended with " + std::to_string(rc));
    CTS_StoreIntervalLists(k);
  }
  CTS_Engine().building = false;
}

// The memory of a pool: its blocks.
double PoolBytes(const MemoryPool& pool) { return static_cast<double>(pool.BlockCount()) * pool.BlockSize(); }

using callsrun::Run;
Run& Shared() {
  static Run run("ctsreplay", kRunLength);
  return run;
}

// The checkpoints of the whole run, built with the simulator executing
// every instruction.
void BM_CtsReplaySimQemuRun(benchmark::State& state) {
  Run& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  std::uint64_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CtsAnalysis& a = OpenAnalysis(r.pcs.front());
    state.ResumeTiming();
    BuildCheckpoints(r.trace->cell, a);
    state.PauseTiming();
    if (CTS_CurrentContext().counters.instrs != static_cast<std::uint64_t>(r.trace->instructions))
      Fail("the replay executed " + std::to_string(CTS_CurrentContext().counters.instrs) + " of " +
           std::to_string(r.trace->instructions) + " instructions");
    written = CTS_MemoryUsage().pages;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * r.trace->instructions);
  state.counters["instructions"] = static_cast<double>(r.trace->instructions);
  state.counters["records"] = r.trace->cell->recordCount;
  state.counters["pages"] = static_cast<double>(written);
  state.counters["pool"] = PoolBytes(CTS_AnalysisCell()->checkpointPool);
}
BENCHMARK(BM_CtsReplaySimQemuRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// Restore of a random checkpoint of the run and the replay of its interval
// of 1024 records.
void BM_CtsRestoreAndReplayInterval(benchmark::State& state) {
  Run& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  CtsAnalysis& a = OpenAnalysis(r.pcs.front());
  BuildCheckpoints(r.trace->cell, a);
  std::mt19937 random(87);
  // The last interval may be short.
  std::uniform_int_distribution<std::int32_t> interval(0, a.count - 2);
  std::int64_t instructions = 0;
  for (auto _ : state) {
    const std::int32_t k = interval(random);
    if (!CTS_RestoreCheckpoint(k)) Fail("checkpoint " + std::to_string(k) + " is missing");
    const CtsContext* checkpoint = a.checkpoints[static_cast<std::size_t>(k)];
    const std::uint64_t before = CTS_CurrentContext().counters.instrs;
    const std::int64_t end = std::int64_t{a.windowStart + ((k + 1) << a.shift)} << 16;
    if (CTS_ReplayInterval(r.trace->cell, checkpoint->interval.start, end, end, CtsMode::None, kNoLimit, CtsMode::None, true) != 0)
      Fail("the replay of interval " + std::to_string(k) + " failed");
    instructions += static_cast<std::int64_t>(CTS_CurrentContext().counters.instrs - before);
  }
  state.SetItemsProcessed(instructions);
  state.counters["records"] = 1 << a.shift;
  state.counters["instructions"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CtsRestoreAndReplayInterval)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- 64 MB ----------------------------------------------------------------------------------------

constexpr std::uint32_t kTouched = 64u << 20;
constexpr std::uint32_t kStreamBase = 0x01000000;
constexpr std::uint32_t kStackBase = 0x00800000;
constexpr std::uint32_t kStackWords = 256;

int LoadedState(TraceObject*, const void*) { return 1; }
int ReadCleared(TraceObject*, std::int32_t, TraceRecord* out, std::uint32_t) {
  TRACE_ClearRecord(*out);
  return 0;
}

// One record per instruction, a checkpoint every 1024 of them: the stream
// writes its word, with argument 1 the stack word of the instruction is
// written again (argument 0: the stream alone, the floor of the pool).
void BM_CtsCheckpointPoolFor64MB(benchmark::State& state) {
  const bool stack = state.range(0) != 0;
  TraceSource object;
  ANA_InitObject(&object);
  object.readFn = &ReadCleared;
  object.stateFn = &LoadedState;
  constexpr std::int32_t kInstructions = kTouched / 4;
  object.recordCount = kInstructions;
  *object.firstCell = 0;
  *object.lastCell = kInstructions - 1;
  TraceObject* saved = CTS_TraceObject();
  CTS_TraceObject() = &object;
  double pool = 0, used = 0;
  for (auto _ : state) {
    CtsAnalysis& a = OpenAnalysis(0);
    for (std::int32_t k = 0; k < a.count; ++k) {
      CTS_CreateCheckpoint(k);
      CtsModelInterface& m = CTS_CurrentContext().modelInterface;
      for (std::uint32_t i = 0; i < (1u << a.shift); ++i) {
        const std::uint32_t n = (static_cast<std::uint32_t>(k) << a.shift) + i;
        m.writeMemory(kStreamBase + 4 * n, 4, n, -1, ~0u);
        if (stack) m.writeMemory(kStackBase + 4 * (i % kStackWords), 4, n, -1, ~0u);
      }
    }
    const CtsMemoryUsage& u = CTS_MemoryUsage();
    pool = PoolBytes(a.checkpointPool);
    used = static_cast<double>(u.pages * sizeof(CtsPage) + u.tables * sizeof(CtsPageTable));
  }
  state.counters["touched"] = kTouched;
  state.counters["pool"] = pool;
  state.counters["pages_tables"] = used;
  state.counters["pool_per_touched"] = pool / kTouched;
  CTS_ReleaseAll();
  CTS_TraceObject() = saved;
}
BENCHMARK(BM_CtsCheckpointPoolFor64MB)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
