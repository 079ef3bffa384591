// Speed of the assembler listing loader: a GHILLS listing of 200,000 lines
// (written at run time), read by the reader alone and loaded with
// sYmbol.LSTLOAD as a module of a small program.  Figures are listing
// lines per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/setup_failure.h"
#include "bench/sim_session.h"
#include "core/cbf.h"
#include "core/message.h"
#include "symbols/ldlisting.h"
#include "symbols/symsettings.h"

namespace {

// Times the listing reader on text held in memory, then the whole load command on the same text
// from disk. A function-local static generates the listing and a tiny symbol file once, before any
// timed loop, and removes them at process exit. The command attaches the listing to a program by
// name, so that program is loaded first, outside the timing.
constexpr std::uint32_t kLines = 200000;

struct Files {
  std::string dir, listing, program, text;
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnbenchXXXXXX").string();
    if (!mkdtemp(pattern.data())) BENCH_SetUpFailed("no temporary directory");
    dir = pattern;
    text.reserve(kLines * 48);
    char line[96];
    // The width of 30 ends the "0" in the column where the five-digit line numbers below end (25 +
    // 5).
    std::snprintf(line, sizeof line, "%30s #big.s\n", "0");
    text = line;
    for (std::uint32_t n = 1; n < kLines; ++n) {
      if (n % 8 == 0)
        std::snprintf(line, sizeof line, "%25s%5u  ; block %u\n", "", n, n / 8);
      else
        std::snprintf(line, sizeof line, "%08X %08X        %5u          add r4,r2,r3\n", n * 4, 0x10c9883au, n);
      text += line;
    }
    listing = dir + "/big.lst";
    std::ofstream(listing, std::ios::binary) << text;
    program = dir + "/prog.sym";
    std::ofstream(program, std::ios::binary) << "$$ MOD\n  a 10\n$$\n";
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

void BM_ReadListing(benchmark::State& state) {
  const Files& f = TheFiles();
  for (auto _ : state) {
    const ListingResult r = SYM_ReadListing(ListingDialect::Ghills, f.text);
    // Half the line count lies well below the 175,000 instruction lines, yet catches a reader that
    // is quick because it recognises little.
    if (r.lines.size() < kLines / 2) state.SkipWithError("the listing gave too few line records");
    benchmark::DoNotOptimize(r.lines.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_ReadListing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadListing(benchmark::State& state) {
  const Files& f = TheFiles();
  BENCH_StartSimulatorDebugger(f.dir);
  SYM_RegisterCommands();
  CBF_Execute("SYStem.Up");
  if (!CBF_Execute(("Data.LOAD.sYm " + f.program + " /NoCODE").c_str())) {
    state.SkipWithError(("the program did not load: " + std::string(WIN_MessageHelpKey())).c_str());
    return;
  }
  // The C++ escapes yield \\prog, which matches the name of the symbol file loaded above.
  const std::string command = "sYmbol.LSTLOAD.GHILLS \\\\prog " + f.listing + " 0x10000000";
  for (auto _ : state) {
    if (!CBF_Execute(command.c_str())) {
      state.SkipWithError(("the listing did not load: " + std::string(WIN_MessageHelpKey())).c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLines);
  KVN_ResetAll();
}
BENCHMARK(BM_LoadListing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
