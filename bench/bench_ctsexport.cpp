// CTS.EXPORT.  The goal: the export of a long run writes 20 MB/s or more
// (bytes of the export file per second of the command, the replay of every
// interval included).
//
// The run is bench/nestprog/calls.elf as qemu-system-nios2 executes it
// (bench/calls_run.h), the first kRunLength instructions; the start
// registers are the target's, set to QEMU's at reset.  Each iteration runs
// the command as typed, on a fresh analysis (the first interval's start
// state is prepared inside the timing) and without options (instruction and
// data access records), then with /Register PC.  The file goes into a
// temporary directory.  Without QEMU the benchmark is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/setup_failure.h"
#include "bench/calls_run.h"
#include "core/cbf.h"
#include "cpu/cputarget.h"
#include "trace/core/tracemethod.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsmodel.h"

namespace {

constexpr std::size_t kRunLength = 1'000'000;

[[noreturn]] void Fail(const std::string& what) { BENCH_SetUpFailed(what); }

struct QemuRun : callsrun::Run {
  QemuRun() : callsrun::Run("ctsexport", kRunLength) {
    CtsOptions& o = CTS_Options();
    o.useMemory = o.useRegister = o.useCache = 0;
    o.incremental = 0;
  }
};

QemuRun& Shared() {
  static QemuRun run;
  return run;
}

void Fresh(const QemuRun& r) {
  CTS_State().active = false;
  CTS_ReleaseAll();
  CTS_TraceObject() = r.trace->cell;
  TRACE_CurrentObject = r.trace->cell;
  EmuRegisterImage& image = CPU_RegisterImage();
  std::fill(std::begin(image.regs), std::end(image.regs), 0u);
  std::fill(std::begin(image.validity), std::end(image.validity), kRegKnown);
  image.regs[kCtsPcWord] = r.pcs.front();
}

void BM_CtsExport(benchmark::State& state, const char* options) {
  QemuRun& r = Shared();
  if (!r.missing.empty()) {
    state.SkipWithError(r.missing.c_str());
    return;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_ctsexport";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "run.ctx").string();
  const std::string line = "B::CTS.EXPORT " + file + options;
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Fresh(r);
    state.ResumeTiming();
    if (CBF_Execute(line.c_str()) != 1) Fail("the export failed: " + line);
    state.PauseTiming();
    bytes = std::filesystem::file_size(file);
    state.ResumeTiming();
  }
  CTS_State().active = false;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["instructions"] = static_cast<double>(r.trace->instructions);
  std::filesystem::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_CtsExport, core, "")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CtsExport, register, " /CORE /Register PC")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
