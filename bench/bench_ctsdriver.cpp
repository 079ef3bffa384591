// Context tracking processing driver.  The goals:
//  - CTS_Execute (Goto, end of trace) on a fresh analysis (the start
//    state, every checkpoint and the final replay, with UseSIM and memory
//    tracking) processes 1 million instructions per second or more; the
//    time QEMU took to single-step the same run with its exec log is
//    reported beside it (qemu_ms);
//  - CTS_Execute (Goto, random position) on a processed analysis takes less
//    than 50 ms in the median (median_ms);
//  - a Step.Back (CTS_Execute (BackStep)) at a random position of the
//    processed analysis takes less than 100 ms (max_ms, median_ms).
//
// The run is bench/nestprog/calls.elf as qemu-system-nios2 executes it
// (bench/calls_run.h), the first kRunLength instructions.  The start
// registers are the target's, set to QEMU's at reset (every register 0 and
// known, the program counter at the first address); no target memory is
// read.  Without QEMU both benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/calls_run.h"
#include "cpu/cputarget.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsmodel.h"

namespace {

constexpr std::size_t kRunLength = 2'000'000;
constexpr std::int32_t kGotoCount = 200;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_ctsdriver: %s\n", what.c_str());
  std::abort();
}

// The run with the start registers from the target alone and the whole
// trace one window.
struct QemuRun : callsrun::Run {
  QemuRun() : callsrun::Run("ctsdriver", kRunLength) {
    CtsOptions& o = CTS_Options();
    o.useMemory = o.useRegister = o.useCache = 0;
    o.incremental = 0;
  }
  std::int64_t End() const { return std::int64_t{trace->cell->recordCount} << 16; }
};

QemuRun& Shared() {
  static QemuRun run;
  return run;
}

// A fresh analysis of the run with the target at reset.
void Fresh(const QemuRun& r) {
  CTS_State().active = false;
  CTS_ReleaseAll();
  CTS_TraceObject() = r.trace->cell;
  EmuRegisterImage& image = CPU_RegisterImage();
  std::fill(std::begin(image.regs), std::end(image.regs), 0u);
  std::fill(std::begin(image.validity), std::end(image.validity), kRegKnown);
  image.regs[kCtsPcWord] = r.pcs.front();
}

void Goto(std::int64_t position) {
  if (CTS_Execute(CtsMode::Goto, position, 0) != 1) Fail("a Goto was interrupted");
}

void BM_CtsExecuteGotoEnd(benchmark::State& state) {
  QemuRun& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    Fresh(r);
    state.ResumeTiming();
    Goto(r.End());
    state.PauseTiming();
    if (CTS_CurrentContext().counters.instrs != static_cast<std::uint64_t>(r.trace->instructions))
      Fail("the processing executed " + std::to_string(CTS_CurrentContext().counters.instrs) + " of " +
           std::to_string(r.trace->instructions) + " instructions");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * r.trace->instructions);
  state.counters["instructions"] = static_cast<double>(r.trace->instructions);
  state.counters["checkpoints"] = CTS_CheckpointsBuilt();
  state.counters["qemu_ms"] = r.qemuMs;
}
BENCHMARK(BM_CtsExecuteGotoEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

// Gotos to random positions of the processed run, one per iteration.
void BM_CtsExecuteGotoRandom(benchmark::State& state) {
  QemuRun& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  Fresh(r);
  Goto(r.End());
  std::mt19937 random(53);
  std::uniform_int_distribution<std::int32_t> record(0, r.trace->cell->recordCount - 1);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Goto(std::int64_t{record(random)} << 16);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::nth_element(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2), ms.end());
  state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["records"] = r.trace->cell->recordCount;
  CTS_State().active = false;
}
BENCHMARK(BM_CtsExecuteGotoRandom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kGotoCount);

// Step.Back at random positions of the processed run: each iteration a
// Goto (not timed) and one step back from there.
void BM_CtsStepBackRandom(benchmark::State& state) {
  QemuRun& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  Fresh(r);
  Goto(r.End());
  std::mt19937 random(59);
  std::uniform_int_distribution<std::int32_t> record(1, r.trace->cell->recordCount - 1);
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    Goto(std::int64_t{record(random)} << 16);
    const std::int64_t from = CTS_Engine().position;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (CTS_Execute(CtsMode::BackStep, from, 0) != 1) Fail("a Step.Back was interrupted");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (CTS_Engine().position >= from) Fail("a Step.Back did not go back");
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["max_ms"] = ms.empty() ? 0 : ms.back();
  CTS_State().active = false;
}
BENCHMARK(BM_CtsStepBackRandom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kGotoCount);

}  // namespace
