// Speed of the symbol browsers over a generated program of 200,000 symbols
// (200 modules of 750 functions and 250 variables): a browse search by
// pattern as sYmbol.Browse makes it (the callback form, no window), the
// same with a module component, and Y.COUNT() of a pattern.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "symbols/symbrowse.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"

namespace {

constexpr std::uint32_t kModules = 200;
constexpr std::uint32_t kSymbolsPerModule = 1000;
constexpr std::uint32_t kBase = 0x00100000;
constexpr std::uint32_t kSize = 0x40;

void BuildProgram() {
  SYMLOAD_ResetDatabase();
  ProgramRecord* p = SYMLOAD_NewProgram();
  char name[32];
  for (std::uint32_t m = 0; m < kModules; ++m) {
    const std::uint32_t start = kBase + m * kSymbolsPerModule * kSize;
    ModuleRecord module;
    module.start = start;
    module.end = start + kSymbolsPerModule * kSize - 1;
    module.kind = kSymKindModule;
    module.flags = kSymFlagsDefault;
    module.parent = p;
    int n = std::snprintf(name, sizeof name, "module_%u", m);
    ModuleRecord* record = SYMLOAD_AddModule(module, name, static_cast<std::uint32_t>(n));
    for (std::uint32_t f = 0; f < kSymbolsPerModule; ++f) {
      SymbolRecord h;
      h.start = start + f * kSize;
      h.end = h.start + kSize - 1;
      h.kind = (f % 4) ? kSymKindFunction : kSymKindVariable;
      h.flags = kSymFlagsDefault;
      h.parent = record;
      n = std::snprintf(name, sizeof name, "%s_%u_%u", (f % 4) ? "func" : "var", m, f);
      SYMLOAD_AddGlobal(h, name, static_cast<std::uint32_t>(n));
    }
  }
  SYMLOAD_MergeNewProgram();
}

void EnsureProgram() {
  if (SYM_ProgramCount() == 0) BuildProgram();
}

void Browse(benchmark::State& state, const char* pattern, std::uint32_t flags) {
  EnsureProgram();
  std::size_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    SYM_BrowseWith(kBrowseCallback | flags, pattern, nullptr, [&matches](const SymbolRecord*) { ++matches; });
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["symbols"] = static_cast<double>(SYM_Indexes().searchList.size());
}

// Functions whose names hold "_1" and end in "7".
void BM_BrowseFunctionPattern(benchmark::State& state) { Browse(state, "func_1*7", kBrowseNoVariables); }
BENCHMARK(BM_BrowseFunctionPattern)->Unit(benchmark::kMillisecond);

// All symbols of the modules whose names begin "module_1".
void BM_BrowseModulePath(benchmark::State& state) { Browse(state, "\\module_1*\\*", kBrowseLabels); }
BENCHMARK(BM_BrowseModulePath)->Unit(benchmark::kMillisecond);

// A pattern with several stars over every symbol.
void BM_BrowseManyStars(benchmark::State& state) { Browse(state, "*a*_*1*_*9*", kBrowseSelection); }
BENCHMARK(BM_BrowseManyStars)->Unit(benchmark::kMillisecond);

void BM_CountPattern(benchmark::State& state) {
  EnsureProgram();
  std::int64_t count = 0;
  for (auto _ : state) count = SYM_CountMatches("var_*_5*", nullptr);
  state.counters["count"] = static_cast<double>(count);
}
BENCHMARK(BM_CountPattern)->Unit(benchmark::kMillisecond);

}  // namespace
