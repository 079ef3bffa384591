// Speed of the peripheral views: compiling a large description file,
// redrawing a window of 100 visible groups read from the simulator, and
// printing the whole window of a large file page by page.
//   BM_PrintLargeWindow/N  WinPrint.PER.view of the shipped sys/pernios.per
//                          repeated N times into kvn.lst: the time per
//                          printout grows with N, as the rows printed do
//                          (rows_per_s stays level from N to 10 N)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "core/cbf.h"
#include "emu/emusys.h"
#include "views/per.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

// A file of the given number of groups, each with lines, bit fields,
// fields, a tree node around every tenth group and an IF around every
// fifth: 40 lines per group.
std::string GenerateFile(int groups) {
  std::string s = "; @(#) generated\nBASE D:0x100000\n";
  char line[160];
  for (int g = 0; g < groups; ++g) {
    const bool tree = g % 10 == 0;
    const bool cond = g % 5 == 1;
    if (tree) s += "TREE.OPEN \"Block " + std::to_string(g) + "\"\n";
    if (cond) s += "IF 1==1\n";
    std::snprintf(line, sizeof line, "GROUP.WORD 0x%X--0x%X \"G%d,group %d\"\n", g * 0x40, g * 0x40 + 0x3F, g, g);
    s += line;
    for (int r = 0; r < 8; ++r) {
      std::snprintf(line, sizeof line, "LINE.WORD 0x%X \"R%d\"\n", r * 2, r);
      s += line;
      s += "BIT 15. \"EN\" \"off,on\"\n";
      s += "BIT 8.--9. \"MD\" \"a,b,c,d\"\n";
      s += "BIT 0.--3. \"LOW\" \"\"\n";
    }
    for (int f = 0; f < 2; ++f) {
      std::snprintf(line, sizeof line, "BITFLD.LONG 0x%X 0--3 \" F \" \"0,1,2,3,4,5,6,7\"\n", 0x20 + f * 4);
      s += line;
    }
    s += "HEXMASK.LONG 0x30 4--11 4 \" H \"\n";
    if (cond) s += "ELSE\nGROUP 0x0--0x3\nLINE.LONG 0 \"E\"\nENDIF\n";
    else s += "; padding\n; padding\n; padding\n";
    if (tree) s += "TREE.END\n";
    else s += "; padding\n";
  }
  return s;
}

void BM_CompileTwentyThousandLines(benchmark::State& state) {
  BENCH_StartSimulatorDebugger("/tmp");
  const std::string text = GenerateFile(500);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  for (auto _ : state) {
    CBF_SetParseText(text.c_str());
    const int ok = CBF_TryCall([](void*) { PER_Compile(); }, nullptr);
    if (!ok || !PER_LastCompiled()) state.SkipWithError("the file did not compile");
    benchmark::DoNotOptimize(PER_TakeLastCompiled());
  }
  state.counters["lines"] = lines;
}
BENCHMARK(BM_CompileTwentyThousandLines)->Unit(benchmark::kMillisecond);

void BM_RedrawHundredGroups(benchmark::State& state) {
  BENCH_StartSimulatorDebugger("/tmp");
  // A screen tall enough for the 200 rows of the window.
  WIN_SetDisplayMaximum(160, 240, 8, 16);
  WIN_SetScreenSize(160, 240);
  if (CBF_Execute("B::SYStem.Up") != 1) {
    state.SkipWithError("the simulator did not come up");
    return;
  }
  std::string text = "BASE D:0x100000\n";
  char line[96];
  for (int g = 0; g < 100; ++g) {
    std::snprintf(line, sizeof line, "GROUP.LONG 0x%X--0x%X\n", g * 16, g * 16 + 15);
    text += line;
    text += "LINE.LONG 0x0 \"A\"\nBITFLD.LONG 0x0 0--3 \" F \" \"0,1,2\"\nLINE.LONG 0x4 \"B\"\n";
  }
  CBF_SetParseText(text.c_str());
  CBF_TryCall([](void*) { PER_Compile(); }, nullptr);
  PER_InstallDefault();
  WIN_PendingDefinition().width = 60;
  WIN_PendingDefinition().height = 210;
  CBF_Execute("B::PER.view");
  WindowRecord* w = WIN_At(0);
  if (!w || !PER_WindowElements(*w)) {
    state.SkipWithError("no window");
    return;
  }
  WIN_SetCurrent(w);
  const std::uint32_t before = PER_GroupReadCount();
  std::int64_t passes = 0;
  for (auto _ : state) {
    WIN_SelectArea(kAreaBody);
    benchmark::DoNotOptimize(PER_DrawWindow(*w));
    ++passes;
  }
  state.counters["reads/pass"] =
      static_cast<double>(PER_GroupReadCount() - before) / static_cast<double>(std::max<std::int64_t>(passes, 1));
}
BENCHMARK(BM_RedrawHundredGroups)->Unit(benchmark::kMillisecond);

void BM_PrintLargeWindow(benchmark::State& state) {
  const std::string& dir = BENCH_TempDirectory("per");
  BENCH_StartSimulatorDebugger(dir);
  // The printout kvn.lst goes into the working directory.
  std::filesystem::current_path(dir);
  if (CBF_Execute("B::SYStem.Up") != 1) {
    state.SkipWithError("the simulator did not come up");
    return;
  }
  std::ifstream in(KVN_SOURCE_DIR "/sys/pernios.per", std::ios::binary);
  std::stringstream shipped;
  shipped << in.rdbuf();
  if (shipped.str().empty()) {
    state.SkipWithError("no sys/pernios.per");
    return;
  }
  const std::string file = dir + "/large" + std::to_string(state.range(0)) + ".per";
  {
    std::ofstream out(file, std::ios::binary);
    for (std::int64_t i = 0; i < state.range(0); ++i) out << shipped.str();
  }
  const std::string print = "B::WinPrint.PER.view " + file;
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    std::filesystem::remove(dir + "/kvn.lst");
    if (CBF_Execute(print.c_str()) != 1) {
      state.SkipWithError("WinPrint.PER.view failed");
      return;
    }
    std::error_code ec;
    bytes = std::filesystem::file_size(dir + "/kvn.lst", ec);
  }
  std::ifstream printed(dir + "/kvn.lst", std::ios::binary);
  std::int64_t rows = 0;
  for (std::string line; std::getline(printed, line);) ++rows;
  state.counters["lst_bytes"] = static_cast<double>(bytes);
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PrintLargeWindow)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
