// Speed of Break.SetFunc over a generated program of 10,000 functions whose
// return points are known: every function gets its entry and exit marks
// (20,000 breakpoints) and the breakpoints are planned once for the whole
// command (the counter "plans" shows it).  Break.SetLine over the 40,000
// line records of the same program.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/sim_session.h"
#include "emu/emubreak.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"

namespace {

constexpr std::uint32_t kFunctions = 10000;
constexpr std::uint32_t kBase = 0x00100000;
constexpr std::uint32_t kFunctionSize = 0x40;  // four lines of 16 bytes

void BuildProgram() {
  SYMLOAD_ResetDatabase();
  ProgramRecord* p = SYMLOAD_NewProgram();
  ModuleRecord module;
  module.start = kBase;
  module.end = kBase + kFunctions * kFunctionSize - 1;
  module.kind = kSymKindModule;
  module.flags = kSymFlagsDefault;
  module.parent = p;
  ModuleRecord* record = SYMLOAD_AddModule(module, "module", 6);
  SourceFileRecord st;
  st.parent = record;
  SourceFileRecord* source = SYMLOAD_AddSourceFile(st, "module.c", 8);
  char name[32];
  for (std::uint32_t f = 0; f < kFunctions; ++f) {
    SymbolRecord h;
    h.start = kBase + f * kFunctionSize;
    h.end = h.start + kFunctionSize - 1;
    h.kind = kSymKindFunction;
    h.flags = kSymFlagsDefault;
    h.parent = record;
    const int n = std::snprintf(name, sizeof name, "f_%u", f);
    SYMLOAD_AddGlobal(h, name, static_cast<std::uint32_t>(n));
    for (std::uint32_t l = 0; l < 4; ++l) {
      LineRecord line;
      line.start = h.start + l * 16;
      line.end = line.start + 15;
      line.firstLine = line.lastLine = f * 4 + l + 1;
      line.source = source;
      SYMLOAD_AddLine(line);
    }
  }
  SYMLOAD_BuildLineIndex(0);
  SYMLOAD_MergeNewProgram();
  // The return instruction of each function is its last word.
  for (const SymbolRecord* f : SYM_Indexes().function.entries) {
    const std::uint32_t ret = f->end - 3;
    SYM_SetReturnPoints(f, &ret, 1);
  }
}

void Start() {
  BENCH_StartSimulatorDebugger(BENCH_TempDirectory("symbreak"));
  CBF_Execute("B::SYStem.Up");
  BuildProgram();
}

void Run(benchmark::State& state, const char* command, std::uint32_t expected) {
  Start();
  std::uint32_t plans = 0;
  std::size_t breakpoints = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CBF_Execute("B::Break.RESet");
    const std::uint32_t before = EMU_PlanningGeneration();
    state.ResumeTiming();
    if (CBF_Execute(command) != 1) state.SkipWithError(command);
    state.PauseTiming();
    plans = EMU_PlanningGeneration() - before;
    breakpoints = 0;
    for (const BreakpointEntry& e : EMU_Breakpoints()) breakpoints += e.state != 0;
    state.ResumeTiming();
  }
  if (plans != 1) state.SkipWithError("planned more than once");
  if (breakpoints != expected) state.SkipWithError("unexpected number of breakpoints");
  state.counters["plans"] = plans;
  state.counters["breakpoints"] = static_cast<double>(breakpoints);
}

void BM_SetFunc10000(benchmark::State& state) { Run(state, "B::Break.SetFunc", 2 * kFunctions); }
BENCHMARK(BM_SetFunc10000)->Unit(benchmark::kMillisecond);

void BM_SetLine40000(benchmark::State& state) { Run(state, "B::Break.SetLine", 4 * kFunctions); }
BENCHMARK(BM_SetLine40000)->Unit(benchmark::kMillisecond);

}  // namespace
