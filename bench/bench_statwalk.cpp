// The function statistic over a large program trace against awk.  The goal:
// STAT_AnalyseStep walks a 10-million-record program trace file (one
// record per executed instruction, 2000 functions, symbols loaded) at 10
// million records per second or more, and at least as fast as awk counts
// the same records per function from the text log the file was made from:
//   awk '{ n[$NF]++ } END { for (f in n) print f, n[f] }' walk.log
// BM_StatWalkSymbols and BM_AwkCountPerFunction stand side by side; both
// report records per second (items_per_second).  The awk figure is the wall
// time of the awk process, from its start to its exit.
//
// Before the first figure is reported, the walk's result is checked against
// awk's: the time booked to each function is its record count times the
// record spacing (the function current at the end lacks the one tick after
// the last record), and its interval count is the generator's.  The bench
// fails (exit status 1) when they differ.
//
// The files are written into the program's temporary directory when it
// starts; the directory goes when it ends.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "bench/walk_session.h"
#include "bench/awk_count.h"
#include "bench/sim_session.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/walk_trace.h"
#include "trace/core/tracefile.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"

namespace {

constexpr std::int64_t kRecords = 10'000'000;
constexpr int kFunctions = 2000;
const char* const kAwkProgram = "{ n[$NF]++ } END { for (f in n) print f, n[f] }";

[[noreturn]] void Fail(const std::string& what) { BENCH_SetUpFailed(what); }

// The files, the loaded symbols and the open trace file object.
struct Walk {
  std::filesystem::path dir;
  std::string trace, log, syms;
  walktrace::Counts counts;
  TraceSource source;
  TraceObject file;
  TraceObject* cell = &file;
  std::vector<std::uint32_t> starts;  // start address of function k
  bool checked = false;

  Walk() : dir(BENCH_TempDirectory("statwalk")) {
    BENCH_RemoveOnFailure(dir);
    BENCH_StartSimulatorDebugger(dir.string());
    trace = (dir / "walk.ad").string();
    log = (dir / "walk.log").string();
    syms = (dir / "walk.syms").string();
    counts = walktrace::Write(trace, log, syms, {kRecords, kFunctions, 1});
    if (counts.records.size() != static_cast<std::size_t>(kFunctions)) Fail("the trace was not written");

    starts = walksession::LoadSymbols(syms);
    if (starts.size() != static_cast<std::size_t>(kFunctions)) Fail("the symbols");
    if (const std::string error = walksession::OpenTrace(source, file, trace, kRecords); !error.empty()) Fail(error);
  }
  ~Walk() { ANA_FreeObjectBuffers(&file); }
};

Walk& Shared() {
  static Walk walk;
  return walk;
}

// Runs awk over the log; the wall time of the process in seconds, and its
// count per function name.
double RunAwk(const std::string& log, std::map<std::string, std::int64_t>* counts) {
  std::string error;
  const double seconds = benchawk::Run({kAwkProgram, log}, counts, &error);
  if (!error.empty()) Fail(error);
  return seconds;
}

// The function figures of the walk against awk's and the generator's.
void Check(Walk& w, const StatContext& c) {
  std::map<std::string, std::int64_t> awked;
  RunAwk(w.log, &awked);
  if (awked.size() != static_cast<std::size_t>(kFunctions)) Fail("awk counted other functions");
  std::map<std::uint32_t, const StatEntry*> byAddress;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (e->accessWord != 0) byAddress[e->address] = e;
  }
  for (int k = 0; k < kFunctions; ++k) {
    const std::string name = walktrace::FunctionName(k);
    const auto found = byAddress.find(w.starts[static_cast<std::size_t>(k)]);
    if (found == byAddress.end()) Fail("no entry for " + name);
    const StatEntry* e = found->second;
    const std::int64_t time = e->sumTime + (e == c.currentEntries[0] ? walktrace::kTick : 0);
    if (time != awked[name] * walktrace::kTick)
      Fail(name + ": " + std::to_string(time / walktrace::kTick) + " records booked, awk counted " +
           std::to_string(awked[name]));
    if (static_cast<std::int64_t>(e->count) != w.counts.intervals[static_cast<std::size_t>(k)])
      Fail(name + ": " + std::to_string(e->count) + " intervals, the trace has " +
           std::to_string(w.counts.intervals[static_cast<std::size_t>(k)]));
  }
}

// The function statistic of the whole file, slice after slice as a window
// runs it, until done.
void BM_StatWalkSymbols(benchmark::State& state) {
  Walk& w = Shared();
  std::int64_t slices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<StatContext>();
    STAT_InitContext(*c, &w.cell, 1, nullptr, 0, -1, -1, 0);
    if (STAT_ResetAnalysis(*c, 1) != 0) Fail("the reset failed");
    c->analysisFlags = kStatItemCode | kStatItemSymbols;
    state.ResumeTiming();
    int rc = 0;
    do {
      rc = STAT_AnalyseStep(&w.file, *c, nullptr);
      ++slices;
    } while (rc == kStatSliceAgain);
    state.PauseTiming();
    if (rc != 0 || c->state != kStatStateRunning) Fail("the walk ended with " + std::to_string(rc));
    if (!w.checked) {
      Check(w, *c);
      w.checked = true;
    }
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["slices"] = benchmark::Counter(static_cast<double>(slices), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StatWalkSymbols)->Unit(benchmark::kMillisecond)->UseRealTime();

// awk counting the records per function from the log.
void BM_AwkCountPerFunction(benchmark::State& state) {
  Walk& w = Shared();
  for (auto _ : state) state.SetIterationTime(RunAwk(w.log, nullptr));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_AwkCountPerFunction)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
