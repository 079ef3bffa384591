// Speed of Data.LOAD.Elf on a program with DWARF 3 information: the entry
// reader, the type construction, the line tables and the fix-ups of the
// file named by KVN_BENCH_DWARF (made with the cross tools by
// bench/dwarf_program.sh, which also measures nios2-elf-gdb on it), with
// the peak resident memory of the process as a counter.  The argument
// chooses the options: none, PACK, FASTGLOBTYPES, SLOWGLOBTYPES.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/state.h"
#include "symbols/load.h"
#include "symbols/sympath.h"
#include "window/win.h"
#include "window/windef.h"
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
  if (!mkdtemp(dir.data())) std::abort();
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
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_LoadDwarfProgram)->ArgNames({"options"})->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
