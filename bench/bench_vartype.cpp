// Speed of type descriptions: Var.TYPE of a class of 1,000 data members
// (tests/views/fixtures/varwide.elf, a 32-bit C++ program), in the built-in
// simulator's debugger:
// - "command": Var.TYPE with every member on its own line (%Open.1,
//   offsets, sizes and types), measured and opened, one draw pass, closed;
// - "one_line": the same description on one line (no open level), which
//   stops at the column limit of a Var.TYPE line;
// - "describe": the description alone into a text, without the window.
#include <benchmark/benchmark.h>

#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "symbols/symclass.h"
#include "views/varformat.h"
#include "views/vartype.h"
#include "window/winout.h"

namespace {

bool Start() {
  if (!BENCH_StartSimulatorSession("vartype")) return false;
  if (!BENCH_LoadProgram("tests/views/fixtures/varwide.elf")) return false;
  return CBF_Execute("B::WINPOS 0 0 200 60") == 1;
}

void Stop() {
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
}

void TypeCommand(benchmark::State& state, const char* command) {
  if (!Start()) {
    state.SkipWithError("start-up failed");
    return;
  }
  std::int64_t lines = 0;
  for (auto _ : state) {
    if (CBF_Execute(command) != 1 || WIN_Count() == 0) {
      state.SkipWithError("Var.TYPE failed");
      break;
    }
    WindowRecord& w = *WIN_At(0);
    WIN_DrawAll(1);
    lines = w.contentHeight;
    WIN_Close(w);
  }
  state.counters["lines"] = static_cast<double>(lines);
  Stop();
}

void BM_VarTypeCommand(benchmark::State& state) { TypeCommand(state, "B::Var.TYPE %Type %Location %Open.1 gWide"); }
BENCHMARK(BM_VarTypeCommand)->Unit(benchmark::kMillisecond);

void BM_VarTypeOneLine(benchmark::State& state) { TypeCommand(state, "B::Var.TYPE %Type %Location gWide"); }
BENCHMARK(BM_VarTypeOneLine)->Unit(benchmark::kMillisecond);

void BM_DescribeType(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("start-up failed");
    return;
  }
  TypeRecord* wide = SYM_FindTypeFirst("Wide");
  if (!wide) {
    state.SkipWithError("no type Wide");
    return;
  }
  VAR_UseDefaultFormat();
  VAR_CurrentFormat.type = 1;
  VAR_CurrentFormat.location = 1;
  static char text[1 << 16];
  int columns = 0;
  for (auto _ : state) {
    WIN_OutputToBuffer(text, static_cast<int>(sizeof text) - 1);
    VAR_DescribeType(wide, 1 << 20, 0);
    columns = WIN_Cursor().column;
    benchmark::DoNotOptimize(text);
  }
  state.counters["columns"] = columns;
  Stop();
}
BENCHMARK(BM_DescribeType)->Unit(benchmark::kMicrosecond);

}  // namespace
