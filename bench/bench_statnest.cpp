// The function nesting statistic over a QEMU run against awk.  The goal:
// STATistic.Func (NEST_RunAnalysis over the reconstructed program flow:
// flow reconstruction, call-stack tracker and nesting core) walks 10
// million reconstructed instructions at 5 million instructions per second
// or more.  Beside it, the time awk needs to count the calls per function
// from QEMU's exec log of the same run:
//   awk 'NR == FNR { start[$1] = $4; next }
//        { pc = substr($4, 11, 8); if (pc in start) n[start[pc]]++ }
//        END { for (f in n) print f, n[f] }' calls.syms calls.log
// (an entry is the arrival at a function start).  Both report instructions
// per second (items_per_second); the awk figure is the wall time of the awk
// process, from its start to its exit.
//
// The program is bench/nestprog/calls.elf (bench/nestprog/build.sh): rounds
// of short calls, calls through pointers reached by a tail jump, nested
// calls, recursion.  When the bench starts, qemu-system-nios2 runs it
// single-stepped with its exec log, from _start up to the first arrival at
// "done" (about 10.06 million instructions); the log goes into the
// program's temporary directory, the executed addresses are cut into one
// flow record per block of code (up to three changes of flow with a known
// target, as the statistic tests do), at instruction i x 128 time units.
// The read callback unpacks the records from a compact table.  Without
// QEMU or awk both benchmarks are skipped.
//
// Before the first figure is reported, the analysis is checked against awk:
// every function has as many calls as awk counted arrivals at its start.
// The bench fails (exit status 1) when they differ.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "bench/nest_flow.h"
#include "bench/qemu_exec.h"
#include "bench/awk_count.h"
#include "bench/sim_session.h"
#include "core/cbf.h"
#include "cpu/discache.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statnest.h"
#include "trace/stat/statnestrun.h"

namespace {

constexpr const char* kProgram = KVN_SOURCE_DIR "/bench/nestprog/calls.elf";
constexpr const char* kSymbols = KVN_SOURCE_DIR "/bench/nestprog/calls.syms";
using qemuexec::kQemu;
using qemuexec::OnPath;
const char* const kAwkProgram =
    "NR == FNR { start[$1] = $4; next } "
    "{ pc = substr($4, 11, 8); if (pc in start) n[start[pc]]++ } "
    "END { for (f in n) print f, n[f] }";
// More instructions than the run has mean that it never reached "done".
constexpr std::size_t kMostInstructions = 30'000'000;

[[noreturn]] void Fail(const std::string& what) { BENCH_SetUpFailed(what); }

// The functions of the program (nios2-elf-nm -S).
struct Function {
  std::uint32_t start = 0;
  std::string name;
};
std::vector<Function> Functions() {
  std::vector<Function> out;
  std::ifstream in(kSymbols);
  std::string start, size, type, name;
  while (in >> start >> size >> type >> name)
    out.push_back({static_cast<std::uint32_t>(std::stoul(start, nullptr, 16)), name});
  return out;
}

// Whether a program is on the path.

struct Nest {
  std::string missing;  // why the bench cannot run; empty when it can
  std::string log;
  std::vector<Function> functions;
  std::unique_ptr<nestflow::FlowTrace> trace;
  bool checked = false;

  Nest();
};


Nest::Nest() {
  if (!OnPath(kQemu) || ::access(benchawk::kAwk, X_OK) != 0) {
    missing = std::string(kQemu) + " or " + benchawk::kAwk + " not found";
    return;
  }
  const std::string dir = BENCH_TempDirectory("statnest");
  BENCH_RemoveOnFailure(dir);
  if (!BENCH_StartSimulatorSession("statnest")) Fail("the simulator did not come up");
  FLOW_RegisterCacheServices();
  if (CBF_Execute((std::string("B::Data.LOAD.Elf ") + kProgram).c_str()) != 1) Fail("the program did not load");
  ANA_ResetCodeLines();
  DIS_ResetCache();
  functions = Functions();
  const SymbolRecord* done = SYM_ResolveSymbolPath("done");
  if (functions.empty() || !done) Fail("the program's symbols are missing");

  log = dir + "/calls.log";
  std::vector<std::uint32_t> pcs;
  if (qemuexec::RecordRun(kProgram, done->start, kMostInstructions, log, &pcs) != qemuexec::RunEnd::Stop) {
    missing = std::string(kQemu) + " did not run the program to \"done\"";
    return;
  }
  trace = std::make_unique<nestflow::FlowTrace>(pcs);
  if (trace->RecordedInstructions() != trace->instructions) Fail("the flow records lost instructions");
}

Nest& Shared() {
  static Nest nest;
  return nest;
}

// Runs awk over the log; the wall time of the process in seconds, and its
// count per function name.
double RunAwk(const std::string& log, std::map<std::string, std::int64_t>* counts) {
  std::string error;
  const double seconds = benchawk::Run({kAwkProgram, kSymbols, log}, counts, &error);
  if (!error.empty()) Fail(error);
  return seconds;
}

// The calls per function of the analysis against awk's arrivals.
void Check(const Nest& n, const StatContext& c) {
  std::map<std::string, std::int64_t> awked;
  RunAwk(n.log, &awked);
  std::map<std::uint32_t, std::uint64_t> calls;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (!e->isRoot) calls[e->address] += e->count;
  }
  std::int64_t all = 0;
  for (const Function& f : n.functions) {
    const std::int64_t want = awked.count(f.name) ? awked[f.name] : 0;
    const std::int64_t got = calls.count(f.start) ? static_cast<std::int64_t>(calls[f.start]) : 0;
    if (got != want) Fail(f.name + ": " + std::to_string(got) + " calls, awk counted " + std::to_string(want));
    all += want;
  }
  // About one call in every 11 instructions.
  if (all < n.trace->instructions / 20) Fail("the run made only " + std::to_string(all) + " calls");
}

// Func over the whole flow trace, slice after slice as the window runs it,
// until done.
void BM_NestFuncQemuRun(benchmark::State& state) {
  Nest& n = Shared();
  if (!n.missing.empty()) {
    state.SkipWithError(n.missing.c_str());
    return;
  }
  std::int64_t slices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<StatContext>();
    STAT_InitContext(*c, &n.trace->cell, 0, nullptr, 0, -1, -1, 0);
    if (STAT_ResetAnalysis(*c, 1) != 0) Fail("the reset failed");
    c->nestOptions = kNestIntrRoot;
    state.ResumeTiming();
    int rc = 0;
    bool first = true;
    do {
      rc = NEST_RunAnalysis(n.trace->cell, *c, first);
      first = false;
      ++slices;
    } while (rc == kNestAgain);
    state.PauseTiming();
    if (rc != 0 || c->state != kStatStateRunning) Fail("the analysis ended with " + std::to_string(rc));
    if (!n.checked) {
      Check(n, *c);
      n.checked = true;
    }
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n.trace->instructions);
  state.counters["instructions"] = static_cast<double>(n.trace->instructions);
  state.counters["slices"] = benchmark::Counter(static_cast<double>(slices), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NestFuncQemuRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// awk counting the calls per function from the exec log of the same run.
void BM_AwkCountCallsPerFunction(benchmark::State& state) {
  Nest& n = Shared();
  if (!n.missing.empty()) {
    state.SkipWithError(n.missing.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(RunAwk(n.log, nullptr));
  state.SetItemsProcessed(state.iterations() * n.trace->instructions);
}
BENCHMARK(BM_AwkCountCallsPerFunction)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
