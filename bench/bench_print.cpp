// Printing the whole content of a dump window of 10,000 lines into files:
// ASCII, CSV and PostScript (through the prolog and its page code), in
// lines per second; for the record beside it, enscript making PostScript
// of the same text (a program started for each pass).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "core/host/file.h"

namespace {

constexpr int kLines = 10000;  // 16 bytes a line

bool Start() {
  static bool up = false;
  if (up) return true;
  const std::string& dir = BENCH_TempDirectory("print");
  if (!BENCH_StartSimulatorSession("print")) return false;
  // The prolog is found in the default directory first.
  std::error_code ec;
  std::filesystem::copy_file(KVN_SOURCE_DIR "/sys/kvnpro.ps", dir + "/kvnpro.ps",
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (chdir(dir.c_str()) != 0) return false;
  FILE_UpdateCurrentDir();
  WIN_PendingDefinition().width = 80;
  WIN_PendingDefinition().height = 40;
  up = CBF_Execute("B::Data.dump 0x10000000++0x270FF") == 1;
  return up;
}

void Print(benchmark::State& state, const char* format) {
  if (!Start()) {
    state.SkipWithError("no dump window");
    return;
  }
  CBF_Execute((std::string("B::PRT.FT ") + format).c_str());
  for (auto _ : state) {
    CBF_Execute("B::PRT.FILE bench.out");
    if (CBF_Execute("B::WINPRT , /ALL") != 1) {
      state.SkipWithError("WINPRT failed");
      return;
    }
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(kLines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size("bench.out", ec));
}

void BM_PrintDumpAscii(benchmark::State& state) { Print(state, "ASCII"); }
BENCHMARK(BM_PrintDumpAscii)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_PrintDumpCsv(benchmark::State& state) { Print(state, "CSV"); }
BENCHMARK(BM_PrintDumpCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_PrintDumpPostScript(benchmark::State& state) { Print(state, "PS"); }
BENCHMARK(BM_PrintDumpPostScript)->Unit(benchmark::kMillisecond)->UseRealTime();

// enscript of the ASCII printout of the same window.
void BM_EnscriptSameText(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no dump window");
    return;
  }
  CBF_Execute("B::PRT.FT ASCII");
  CBF_Execute("B::PRT.FILE text.lst");
  CBF_Execute("B::WINPRT , /ALL");
  if (std::system("enscript --version >/dev/null 2>&1") != 0) {
    state.SkipWithError("no enscript");
    return;
  }
  for (auto _ : state) {
    if (std::system("enscript -q -p enscript.ps text.lst") != 0) {
      state.SkipWithError("enscript failed");
      return;
    }
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(kLines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnscriptSameText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
