// The function statistic over a flow trace.  The goal: the program flow
// engine walks 10 million reconstructed instructions (2000 functions,
// symbols loaded) at 5 million instructions per second or more.  The trace
// is the flow form of the walk of tests/support/walk_trace.h: one flow
// record per straight run through a function, expanded through the flow
// reconstruction over straight code in the simulator's memory, and closed
// by a record without instructions one tick after the last instruction.
// items_per_second counts instructions.
//
// Before the first figure is reported, the walk's result is checked against
// the generator's: each function's time is its instruction count times the
// instruction spacing and its interval count is the generator's.  The bench
// fails (exit status 1) when they differ.
//
// BM_StatFlowSymbols reads the records through a read callback that unpacks
// them from a compact table; BM_StatFlowSymbolsLoops walks a trace of the
// same shape in which every run is a loop of eight alike flow records;
// BM_ExpandOnly runs the flow expansion of the walk's records alone, the
// part of the walk that the engine does not own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "bench/sim_session.h"
#include "core/cbf.h"
#include "cpu/discache.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/walk_trace.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"
#include "trace/flow/flowtypes.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statprogram.h"

namespace {

constexpr std::int64_t kInstructions = 10'000'000;
constexpr int kFunctions = 2000;
// The access word the analyzer gives program fetches.
constexpr AccessWord kFetchAccess = 0x11100000u;

[[noreturn]] void Fail(const std::string& what) { BENCH_SetUpFailed(what); }

struct Flow {
  std::vector<walktrace::FlowRun> runs;  // and the closing record
  walktrace::Counts counts;
  TraceSource object;
  TraceObject* cell = &object;
  bool checked = false;
};
// The flow trace that the read callback reads.
const Flow* g_reading = nullptr;

int ReadRun(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  const std::vector<walktrace::FlowRun>& runs = g_reading->runs;
  if (n < 0 || static_cast<std::size_t>(n) >= runs.size()) return 0x400;
  const walktrace::FlowRun& r = runs[static_cast<std::size_t>(n)];
  TRACE_ClearRecord(*out);
  out->flags = kFlowRecord;
  out->timestamp = r.time;
  const AddressValue a{r.start, kFetchAccess};
  FLOW_SetAddress(*out, a);
  out->logicalAddress = a;
  FLOW_SetExecutedBytes(*out, r.instructions * 4);
  return 0;
}
int RunsState(TraceObject*, const void*) { return 1; }

// The simulator with straight code (add r0,r0,r0) in every function and
// the functions' symbols.
std::vector<std::uint32_t> StartSession() {
  if (!BENCH_StartSimulatorSession("statflow")) Fail("the simulator did not come up");
  FLOW_RegisterCacheServices();
  char fill[96];
  std::snprintf(fill, sizeof fill, "B::Data.Set 0x%08x--0x%08x %%Long 0x0001883a", walktrace::kBase,
                walktrace::kBase + kFunctions * walktrace::kFunctionSize - 1);
  if (CBF_Execute(fill) != 1) Fail("the code was not written");
  ANA_ResetCodeLines();
  DIS_ResetCache();
  SYM_Init();
  std::vector<std::uint32_t> starts;
  for (int k = 0; k < kFunctions; ++k) {
    const std::uint32_t start = walktrace::kBase + static_cast<std::uint32_t>(k) * walktrace::kFunctionSize;
    if (!SYM_NewFunction(AddressValue{start, 0}, start + walktrace::kFunctionSize - 1,
                         walktrace::FunctionName(k).c_str()))
      Fail("symbol " + walktrace::FunctionName(k));
    starts.push_back(start);
  }
  if (!SYMLOAD_CommitChanges()) Fail("the symbols");
  return starts;
}
const std::vector<std::uint32_t>& Starts() {
  static const std::vector<std::uint32_t> starts = StartSession();
  return starts;
}

// The trace object over the runs, closed by a record without instructions
// one tick after the last instruction.
void Open(Flow& flow) {
  flow.runs.push_back({walktrace::kBase, 0, kInstructions * walktrace::kTick});
  ANA_InitObject(&flow.object);
  flow.object.readFn = &ReadRun;
  flow.object.stateFn = &RunsState;
  flow.object.viewFlags = kTraceViewFileFlow;
  flow.object.options |= kTraceOptionExpandFlow;
  flow.object.hasTimestamps = 1;
  flow.object.recordCount = static_cast<std::int32_t>(flow.runs.size());
  *flow.object.firstCell = 0;
  *flow.object.lastCell = flow.object.recordCount - 1;
  *flow.object.firstTime = 0;
  *flow.object.lastTime = flow.runs.back().time;
}

// The walk, one flow record per run.
Flow& Walk() {
  static Flow flow;
  if (flow.runs.empty()) {
    Starts();
    flow.counts = walktrace::FlowRuns(&flow.runs, {kInstructions, kFunctions, 1});
    Open(flow);
  }
  return flow;
}

// A walk through loops: every run of the walk is a loop body that runs
// kLoopRounds times, each round a flow record of its own, all alike.
constexpr int kLoopRounds = 8;
Flow& Loops() {
  static Flow flow;
  if (flow.runs.empty()) {
    Starts();
    std::vector<walktrace::FlowRun> bodies;
    flow.counts = walktrace::FlowRuns(&bodies, {kInstructions / kLoopRounds, kFunctions, 1});
    std::int64_t i = 0;
    for (const walktrace::FlowRun& b : bodies)
      for (int round = 0; round < kLoopRounds; ++round, i += b.instructions)
        flow.runs.push_back({b.start, b.instructions, i * walktrace::kTick});
    for (std::int64_t& n : flow.counts.records) n *= kLoopRounds;
    Open(flow);
  }
  return flow;
}

void Check(Flow& f, const StatContext& c) {
  std::vector<const StatEntry*> byFunction(kFunctions, nullptr);
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (e->accessWord == 0) continue;
    const std::uint32_t k = (e->address - walktrace::kBase) / walktrace::kFunctionSize;
    if (e->address < walktrace::kBase || k >= kFunctions || e->address != Starts()[k]) Fail("a stray entry");
    byFunction[k] = e;
  }
  for (int k = 0; k < kFunctions; ++k) {
    const std::string name = walktrace::FunctionName(k);
    const StatEntry* e = byFunction[static_cast<std::size_t>(k)];
    if (!e) Fail("no entry for " + name);
    if (e->totalTime != f.counts.records[static_cast<std::size_t>(k)] * walktrace::kTick)
      Fail(name + ": " + std::to_string(e->totalTime / walktrace::kTick) + " instructions booked, the walk ran " +
           std::to_string(f.counts.records[static_cast<std::size_t>(k)]));
    if (static_cast<std::int64_t>(e->count) != f.counts.intervals[static_cast<std::size_t>(k)])
      Fail(name + ": " + std::to_string(e->count) + " intervals, the walk has " +
           std::to_string(f.counts.intervals[static_cast<std::size_t>(k)]));
  }
}

// The function statistic of the whole flow trace, slice after slice as a
// window runs it, until done.
void Analyse(benchmark::State& state, Flow& f) {
  g_reading = &f;
  std::int64_t slices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<StatContext>();
    STAT_InitContext(*c, &f.cell, 1, nullptr, 0, -1, -1, 0);
    if (STAT_ResetAnalysis(*c, 1) != 0) Fail("the reset failed");
    c->analysisFlags = kStatItemCode | kStatItemSymbols;
    state.ResumeTiming();
    int rc = 0;
    do {
      rc = STAT_AnalyseStep(&f.object, *c, nullptr);
      ++slices;
    } while (rc == kStatSliceAgain);
    state.PauseTiming();
    if (rc != 0 || c->state != kStatStateRunning) Fail("the walk ended with " + std::to_string(rc));
    if (!f.checked) {
      Check(f, *c);
      f.checked = true;
    }
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kInstructions);
  state.counters["records"] = static_cast<double>(f.runs.size());
  state.counters["slices"] = benchmark::Counter(static_cast<double>(slices), benchmark::Counter::kAvgIterations);
}

void BM_StatFlowSymbols(benchmark::State& state) { Analyse(state, Walk()); }
BENCHMARK(BM_StatFlowSymbols)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same over loops: the rounds after the second of each loop are not
// expanded again.
void BM_StatFlowSymbolsLoops(benchmark::State& state) { Analyse(state, Loops()); }
BENCHMARK(BM_StatFlowSymbolsLoops)->Unit(benchmark::kMillisecond)->UseRealTime();

// The flow expansion of the same records one at a time, as the engine
// expands them, without the statistic.
void BM_ExpandOnly(benchmark::State& state) {
  Flow& f = Walk();
  g_reading = &f;
  std::vector<FlowSlot> slots(0x10000 + 16);
  std::vector<std::uint8_t> code(0x10000 + 16);
  std::vector<TraceRecord> records(129);
  std::int64_t instructions = 0;
  const auto last = static_cast<std::int32_t>(f.runs.size()) - 1;
  for (auto _ : state) {
    for (std::int32_t start = 0; start <= last; start += 128) {
      const std::int32_t end = std::min(last, start + 127);
      std::size_t n = 0;
      for (std::int32_t k = start; k <= end; ++k) ReadRun(&f.object, k, &records[n++], 0);
      TRACE_ClearRecord(records[n]);
      records[n].flags = 0;
      for (std::size_t i = 0; i < n; ++i) {
        std::int32_t made = 0;
        const auto k = start + static_cast<std::int32_t>(i);
        ANA_ExpandFlowRecords(&f.object, k, k, slots, &records[i], code, 0x2003, &made);
        instructions += made - 1;
      }
    }
  }
  state.SetItemsProcessed(instructions);
}
BENCHMARK(BM_ExpandOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
