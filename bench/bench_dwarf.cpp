// Speed of Data.LOAD.Elf on programs with DWARF 3 information: the entry
// reader, the type construction, the line tables and the fix-ups of the
// file named by KVN_BENCH_DWARF (made with the cross tools by
// bench/dwarf_program.sh, which also measures nios2-elf-gdb on it), with
// the peak resident memory of the process as a counter.  The argument
// chooses the options: none, PACK, FASTGLOBTYPES, SLOWGLOBTYPES.
//
// BM_LoadOptimisedProgram loads the -O1 program named by KVN_BENCH_DWARF_O1
// (PROGRAM=calls bench/dwarf_program.sh: 100 files of 40 functions with
// locals, structures and calls, about 5 MB, whose location lists hold stack
// values and entry values; OPT=-O1 gives the first program optimised,
// 400 files of FUNCTIONS functions) with the help
// database open, as the program shows its load warnings, and runs
// nios2-elf-gdb -batch -readnow on the same file beside it (when the tools
// are on the path): "gdb_readnow_ms" is gdb's time, "ratio_to_gdb" ours
// divided by it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/setup_failure.h"
#include "core/host/platform.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/host/state.h"
#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "symbols/load.h"
#include "symbols/sympath.h"
#include "tools/hostreg.h"
#include "window/win.h"
#include "window/windef.h"
#include "tools/help.h"
#include "bench/sim_session.h"

namespace {

const char* const kOptions[] = {"", " /PACK", " /FGT", " /SGT"};

double PeakRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_LoadDwarfProgram(benchmark::State& state) {
  const char* file = std::getenv("KVN_BENCH_DWARF");
  if (!file) {
    state.SkipWithError("KVN_BENCH_DWARF names no file (bench/dwarf_program.sh makes one)");
    return;
  }
  std::string dir = (std::filesystem::temp_directory_path() / "kvnbenchXXXXXX").string();
  if (!mkdtemp(dir.data())) BENCH_SetUpFailed("no temporary directory");
  BENCH_StartSimulatorDebugger(dir);
  CBF_Execute("SYStem.Up");
  const std::string command = std::string("Data.LOAD.Elf ") + file + " /NOCODE" + kOptions[state.range(0)];
  for (auto _ : state) {
    if (!CBF_Execute(command.c_str())) {
      state.SkipWithError(("the load failed: " + std::string(WIN_MessageHelpKey())).c_str());
      break;
    }
  }
  if (!SYM_ResolveSymbolPath("main")) state.SkipWithError("main missing");
  state.counters["peak_rss_MiB"] = PeakRssMiB();
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_LoadDwarfProgram)->ArgNames({"options"})->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2);

// Milliseconds of nios2-elf-gdb -batch -readnow on a file (reading all its
// symbols), or a negative number when gdb is not there.
double GdbReadNowMs(const std::string& file) {
  if (std::system("nios2-elf-gdb --version > /dev/null 2>&1") != 0) return -1;
  const std::string command =
      "nios2-elf-gdb -nx -batch -readnow -ex 'info line main' '" + file + "' > /dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadOptimisedProgram(benchmark::State& state) {
  const char* file = std::getenv("KVN_BENCH_DWARF_O1");
  if (!file) {
    state.SkipWithError("KVN_BENCH_DWARF_O1 names no file (PROGRAM=calls bench/dwarf_program.sh makes one)");
    return;
  }
  std::string dir = (std::filesystem::temp_directory_path() / "kvnbenchXXXXXX").string();
  if (!mkdtemp(dir.data())) BENCH_SetUpFailed("no temporary directory");
  BENCH_StartSimulatorDebugger(dir);
  // The help database gives the warnings their texts.
  CFG_SetDirectory(CfgDir::System, KVN_BENCH_SYSTEM_DIR "/");
  FILE_ReadHostInfo();
  HLP_Init();
  CBF_Execute("SYStem.Up");
  const std::string command = std::string("Data.LOAD.Elf ") + file + " /NOCODE";
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!CBF_Execute(command.c_str())) {
      state.SkipWithError(("the load failed: " + std::string(WIN_MessageHelpKey())).c_str());
      break;
    }
    ours += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  if (!SYM_ResolveSymbolPath("main")) state.SkipWithError("main missing");
  const double gdb = GdbReadNowMs(file);
  if (gdb > 0) {
    state.counters["gdb_readnow_ms"] = gdb;
    state.counters["ratio_to_gdb"] = ours / static_cast<double>(state.iterations()) / gdb;
  }
  state.counters["peak_rss_MiB"] = PeakRssMiB();
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_LoadOptimisedProgram)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
