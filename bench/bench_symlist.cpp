// Speed of the list models of the list and tree windows over a generated
// program of 200 modules with 1,000 functions each and four line records
// per function: the sorted fills of functions and of lines (the FLAG
// function and line lists), and the expansion of one module and of one
// function (a click on a tree box).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlist.h"

namespace {

constexpr std::uint32_t kModules = 200;
constexpr std::uint32_t kFunctionsPerModule = 1000;
constexpr std::uint32_t kBase = 0x00100000;
constexpr std::uint32_t kFunctionSize = 0x40;  // four lines of 16 bytes

void BuildProgram() {
  SYMLOAD_ResetDatabase();
  ProgramRecord* p = SYMLOAD_NewProgram();
  char name[32];
  for (std::uint32_t m = 0; m < kModules; ++m) {
    const std::uint32_t start = kBase + m * kFunctionsPerModule * kFunctionSize;
    ModuleRecord module;
    module.start = start;
    module.end = start + kFunctionsPerModule * kFunctionSize - 1;
    module.kind = kSymKindModule;
    module.flags = kSymFlagsDefault;
    module.parent = p;
    int n = std::snprintf(name, sizeof name, "module_%u", m);
    ModuleRecord* record = SYMLOAD_AddModule(module, name, static_cast<std::uint32_t>(n));
    SourceFileRecord st;
    st.parent = record;
    n = std::snprintf(name, sizeof name, "module_%u.c", m);
    SourceFileRecord* source = SYMLOAD_AddSourceFile(st, name, static_cast<std::uint32_t>(n));
    // Added in descending order, so that the fills really sort.
    for (std::uint32_t f = kFunctionsPerModule; f-- > 0;) {
      SymbolRecord h;
      h.start = start + f * kFunctionSize;
      h.end = h.start + kFunctionSize - 1;
      h.kind = kSymKindFunction;
      h.flags = kSymFlagsDefault;
      h.parent = record;
      n = std::snprintf(name, sizeof name, "f_%u_%u", m, f);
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
  }
  SYMLOAD_BuildLineIndex(0);
  SYMLOAD_MergeNewProgram();
}

void EnsureProgram() {
  if (SYM_ProgramCount() == 0) BuildProgram();
}

void Fill(benchmark::State& state, int kind) {
  EnsureProgram();
  int entries = 0;
  for (auto _ : state) {
    ListModel model;
    SYMLIST_InitListModel(model, kind);
    benchmark::DoNotOptimize(SYMLIST_FillModel(model));
    entries = model.Count();
  }
  state.counters["entries"] = entries;
}

void BM_FillFunctions(benchmark::State& state) { Fill(state, kListModelFunctions); }
BENCHMARK(BM_FillFunctions)->Unit(benchmark::kMillisecond);

void BM_FillLines(benchmark::State& state) { Fill(state, kListModelLines); }
BENCHMARK(BM_FillLines)->Unit(benchmark::kMillisecond);

// A module of the module list opens to its 1,000 functions and closes.
void BM_ExpandModule(benchmark::State& state) {
  EnsureProgram();
  ListModel model;
  SYMLIST_InitListModel(model, kListModelModules);
  SYMLIST_FillModel(model);
  const int middle = model.Count() / 2;
  for (auto _ : state) {
    SYMLIST_ExpandItems(model, middle, 0);
    SYMLIST_ExpandItems(model, middle, 0);
  }
}
BENCHMARK(BM_ExpandModule)->Unit(benchmark::kMicrosecond);

// A function in the middle of the function list opens to its lines and
// closes.
void BM_ExpandFunction(benchmark::State& state) {
  EnsureProgram();
  ListModel model;
  SYMLIST_InitListModel(model, kListModelFunctions);
  SYMLIST_FillModel(model);
  const int middle = model.Count() / 2 + 1;
  for (auto _ : state) {
    SYMLIST_ExpandItems(model, middle, 0);
    SYMLIST_ExpandItems(model, middle, 0);
  }
}
BENCHMARK(BM_ExpandFunction)->Unit(benchmark::kMicrosecond);

}  // namespace
