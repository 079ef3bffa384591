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
// Beside each, nios2-elf-gdb's "stepi N" on QEMU from reset to the same
// position (the end of the run, the median of the random positions): the
// time of the stepi alone, the session's time less that of a session that
// does not step.  gdb's round trip per step would make a stepi to most
// positions of the run last many minutes, so a position is measured
// (gdb_ms) only where that stays under a minute; else the time is the
// measured cost of a step times the position (gdb_ms_est).
// The cost of a step (gdb_us_per_step) comes from "stepi 1000", "stepi
// 10000" and "stepi 100000", each on a fresh QEMU, measured once before the
// first timed run; after each, gdb's program counter must be QEMU's of the
// run.  Without nios2-elf-gdb the gdb figures are left out.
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
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "bench/calls_run.h"
#include "cpu/cputarget.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsmodel.h"
#include "tests/support/peers.h"

namespace {

constexpr std::size_t kRunLength = 2'000'000;
constexpr std::int32_t kGotoCount = 200;

[[noreturn]] void Fail(const std::string& what) { BENCH_SetUpFailed(what); }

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

// nios2-elf-gdb single-stepping the program on a fresh QEMU from reset.
class GdbSteps {
 public:
  explicit GdbSteps(const std::vector<std::uint32_t>& pcs) : pcs_(pcs) {
    if (!peers::OnPath("nios2-elf-gdb")) {
      Failed("nios2-elf-gdb not found");
      return;
    }
    sessionMs_ = Session(0);
    for (const std::int64_t n : {1'000, 10'000, 100'000}) {
      if (!ok()) return;
      const double ms = StepMs(n);
      if (!ok()) return;
      std::printf("nios2-elf-gdb stepi %lld from reset: %.0f ms, %.1f us a step\n", static_cast<long long>(n), ms,
                  ms * 1000 / static_cast<double>(n));
      perStepMs_ = ms / static_cast<double>(n);  // the longest run last: the cost of a step
    }
  }
  bool ok() const { return missing_.empty(); }

  // gdb's time to the position beside the benchmark's figures: measured
  // where that takes under a minute, else estimated.
  void Report(benchmark::State& state, std::int64_t position) {
    if (!ok()) return;
    state.counters["gdb_us_per_step"] = perStepMs_ * 1000;
    const double estimate = perStepMs_ * static_cast<double>(position);
    if (estimate >= kMeasuredMs) {
      state.counters["gdb_ms_est"] = estimate;
      return;
    }
    auto measured = measured_.find(position);
    if (measured == measured_.end()) {
      const double ms = StepMs(position);
      if (!ok()) return;
      measured = measured_.emplace(position, ms).first;
    }
    state.counters["gdb_ms"] = measured->second;
  }

 private:
  static constexpr double kMeasuredMs = 60'000;

  void Failed(const std::string& why) {
    missing_ = why;
    std::fprintf(stderr, "bench_ctsdriver: %s: the gdb figures are left out\n", why.c_str());
  }

  // The time of "stepi n" alone.
  double StepMs(std::int64_t n) {
    const double ms = Session(n);
    return std::max(ms - sessionMs_, 0.0);
  }

  // The milliseconds of a gdb session on a fresh QEMU held at reset that
  // connects, steps n instructions, reads the program counter and kills
  // the target.  The counter must be QEMU's after n instructions of the run.
  double Session(std::int64_t n) {
    peers::TempDir dir;
    const std::string port = std::to_string(peers::FreePort());
    peers::Process qemu({qemuexec::kQemu, "-M", "nios2-generic-nommu", "-kernel", callsrun::kProgram, "-display",
                         "none", "-serial", "none", "-monitor", "none", "-S", "-gdb", "tcp:127.0.0.1:" + port},
                        dir / "qemu.out", 600);
    if (!qemu.started() || !peers::WaitForTcp(std::stoi(port))) {
      Failed("QEMU's gdb stub did not come up");
      return 0;
    }
    const std::string log = dir / "pc.txt";
    std::vector<std::string> args{"timeout", "600", "nios2-elf-gdb", "-nx", "-batch", callsrun::kProgram, "-ex",
                                  "target remote 127.0.0.1:" + port};
    if (n > 0) args.insert(args.end(), {"-ex", "stepi " + std::to_string(n)});
    args.insert(args.end(), {"-ex", "set logging file " + log, "-ex", "set logging overwrite on", "-ex",
                             "set logging redirect on", "-ex", "set logging enabled on", "-ex",
                             "printf \"pc %x\\n\", $pc", "-ex", "set logging enabled off", "-ex", "kill"});
    // The stub takes the debugger once the probe of the wait has gone.
    for (int attempt = 0; attempt < 50; ++attempt) {
      const auto start = std::chrono::steady_clock::now();
      const int status = peers::RunToEnd(args);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::ifstream in(log);
      std::string word;
      std::uint32_t pc = 0;
      if (status != 0 || !(in >> word >> std::hex >> pc) || word != "pc") continue;
      const std::size_t at = static_cast<std::size_t>(n);
      if (at < pcs_.size() && pc != pcs_[at]) {
        char text[96];
        std::snprintf(text, sizeof text, "nios2-elf-gdb stood at 0x%08x after %lld steps, QEMU's run at 0x%08x", pc,
                      static_cast<long long>(n), pcs_[at]);
        Failed(text);
      }
      return ms;
    }
    Failed("nios2-elf-gdb did not run on QEMU");
    return 0;
  }

  const std::vector<std::uint32_t>& pcs_;
  std::string missing_;
  double sessionMs_ = 0;
  double perStepMs_ = 0;
  std::map<std::int64_t, double> measured_;  // the positions measured whole
};

// gdb's steps on the run's program, measured once (before the first timed
// run that asks for them).
GdbSteps& Gdb() {
  static GdbSteps gdb(Shared().pcs);
  return gdb;
}

// The median of the values.
std::int64_t Median(std::vector<std::int64_t> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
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

// The shared run processed to its end; null (the benchmark skipped)
// without QEMU.
QemuRun* Processed(benchmark::State& state) {
  QemuRun& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return nullptr;
  }
  Fresh(r);
  Goto(r.End());
  return &r;
}

// Hands the state back and reports the median position with gdb's time to
// it.
void Finish(benchmark::State& state, GdbSteps& gdb, const std::vector<std::int64_t>& instructions) {
  CTS_State().active = false;
  const std::int64_t median = Median(instructions);
  state.counters["median_instructions"] = static_cast<double>(median);
  gdb.Report(state, median);
}

void BM_CtsExecuteGotoEnd(benchmark::State& state) {
  QemuRun& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  GdbSteps& gdb = Gdb();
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
  gdb.Report(state, r.trace->instructions);
}
BENCHMARK(BM_CtsExecuteGotoEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

// Gotos to random positions of the processed run, one per iteration.
void BM_CtsExecuteGotoRandom(benchmark::State& state) {
  QemuRun* run = Processed(state);
  if (!run) return;
  QemuRun& r = *run;
  GdbSteps& gdb = Gdb();
  std::mt19937 random(53);
  std::uniform_int_distribution<std::int32_t> record(0, r.trace->cell->recordCount - 1);
  std::vector<double> ms;
  std::vector<std::int64_t> instructions;  // the executed instructions at each position
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Goto(std::int64_t{record(random)} << 16);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    instructions.push_back(static_cast<std::int64_t>(CTS_CurrentContext().counters.instrs));
  }
  std::nth_element(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2), ms.end());
  state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["records"] = r.trace->cell->recordCount;
  Finish(state, gdb, instructions);
}
BENCHMARK(BM_CtsExecuteGotoRandom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kGotoCount);

// Step.Back at random positions of the processed run: each iteration a
// Goto (not timed) and one step back from there.
void BM_CtsStepBackRandom(benchmark::State& state) {
  QemuRun* run = Processed(state);
  if (!run) return;
  QemuRun& r = *run;
  GdbSteps& gdb = Gdb();
  std::mt19937 random(59);
  std::uniform_int_distribution<std::int32_t> record(1, r.trace->cell->recordCount - 1);
  std::vector<double> ms;
  std::vector<std::int64_t> instructions;  // the executed instructions after each step back
  for (auto _ : state) {
    state.PauseTiming();
    Goto(std::int64_t{record(random)} << 16);
    const std::int64_t from = CTS_Engine().position;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (CTS_Execute(CtsMode::BackStep, from, 0) != 1) Fail("a Step.Back was interrupted");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (CTS_Engine().position >= from) Fail("a Step.Back did not go back");
    instructions.push_back(static_cast<std::int64_t>(CTS_CurrentContext().counters.instrs));
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["max_ms"] = ms.empty() ? 0 : ms.back();
  Finish(state, gdb, instructions);
}
BENCHMARK(BM_CtsStepBackRandom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kGotoCount);

}  // namespace
