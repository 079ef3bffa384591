// Speed of the symbol database: a generated program of 500,000 sized symbols
// and 1,000,000 line records built through the builder, its lines cleaned
// and the program merged into the indexes (time and peak resident memory);
// then lookups by address without the caches' help and with them.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>

#include "core/host/state.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"

namespace {

constexpr std::uint32_t kSymbols = 500000;
constexpr std::uint32_t kLines = 1000000;
constexpr std::uint32_t kBase = 0x00100000;
constexpr std::uint32_t kStride = 0x20;  // one symbol per 32 bytes, two lines per symbol

void BuildProgram() {
  SYMLOAD_ResetDatabase();
  ProgramRecord* p = SYMLOAD_NewProgram();
  ModuleRecord module;
  module.start = kBase;
  module.end = kBase + kSymbols * kStride - 1;
  module.kind = kSymKindModule;
  module.flags = kSymFlagsDefault;
  module.parent = p;
  ModuleRecord* m = SYMLOAD_AddModule(module, "generated", 9);
  SourceFileRecord st;
  st.parent = m;
  SourceFileRecord* s = SYMLOAD_AddSourceFile(st, "generated.c", 11);
  char name[32];
  for (std::uint32_t i = 0; i < kSymbols; ++i) {
    SymbolRecord h;
    h.start = kBase + i * kStride;
    h.end = h.start + kStride - 1;
    h.kind = (i % 4) ? kSymKindFunction : kSymKindVariable;
    h.flags = kSymFlagsDefault;
    h.parent = m;
    const int n = std::snprintf(name, sizeof name, "sym_%u", i);
    SYMLOAD_AddGlobal(h, name, static_cast<std::uint32_t>(n));
  }
  for (std::uint32_t i = 0; i < kLines; ++i) {
    LineRecord l;
    l.start = kBase + i * (kStride / 2);
    l.end = l.start + kStride / 2 - 1;
    l.firstLine = l.lastLine = i + 1;
    l.source = s;
    SYMLOAD_AddLine(l);
  }
  SYMLOAD_BuildLineIndex(0);
  SYMLOAD_MergeNewProgram();
}

void BM_BuildAndMerge(benchmark::State& state) {
  for (auto _ : state) BuildProgram();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["symbols"] = kSymbols;
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_BuildAndMerge)->Unit(benchmark::kMillisecond)->Iterations(3);

std::uint32_t Scatter(std::uint64_t& x) {
  x = x * 6364136223846793005ull + 1442695040888963407ull;
  return kBase + static_cast<std::uint32_t>((x >> 33) % (kSymbols * kStride));
}

// Every address far from the one before: the nearest-symbol search has no
// range cache, so each lookup is a full binary search.
void BM_LookupUncached(benchmark::State& state) {
  if (SYM_ProgramCount() == 0) BuildProgram();
  std::uint64_t x = 1;
  for (auto _ : state) {
    const AddressValue a{Scatter(x), 0};
    benchmark::DoNotOptimize(SYM_FindNearestSymbol(a));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupUncached);

void BM_LineLookupUncached(benchmark::State& state) {
  if (SYM_ProgramCount() == 0) BuildProgram();
  std::uint64_t x = 7;
  for (auto _ : state) {
    const AddressValue a{Scatter(x), 0};
    benchmark::DoNotOptimize(SYM_FindLineRecord(a, nullptr, 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineLookupUncached);

// Consecutive addresses of one function: the range cache answers.
void BM_FunctionLookupCached(benchmark::State& state) {
  if (SYM_ProgramCount() == 0) BuildProgram();
  std::uint32_t offset = kBase + 0x21;
  for (auto _ : state) {
    const AddressValue a{offset, 0};
    benchmark::DoNotOptimize(SYM_FindSymbolAtAddress(a));
    offset = offset == kBase + 0x3F ? kBase + 0x21 : offset + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FunctionLookupCached);

// The same function lookups with the cache dropped before each.
void BM_FunctionLookupUncached(benchmark::State& state) {
  if (SYM_ProgramCount() == 0) BuildProgram();
  std::uint64_t x = 3;
  for (auto _ : state) {
    const AddressValue a{Scatter(x), 0};
    benchmark::DoNotOptimize(SYM_FindSymbolAtAddress(a));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FunctionLookupUncached);

}  // namespace
