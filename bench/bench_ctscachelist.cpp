// The line list of the cache model: one CTS.CACHE.ListAddress redraw's
// computation over 1 MB of touched memory (32768 pages, each with a counter
// block of word granules that all saw accesses), listed in 32-byte lines
// (32768 lines) and sorted by victims; once from the current state alone and
// once against a reference copy of the same pages.  Goal: under 100 ms.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "emu/map.h"
#include "trace/cts.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachelist.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsref.h"

namespace {

constexpr std::uint32_t kBase = 0x100000;
constexpr std::uint32_t kBytes = 0x100000;

void Prepare(bool reference) {
  MAP_Init();
  CTS_ClearReference();
  CTS_ClearCurrentContext();
  CTS_ContextNumber = 0;
  CtsCacheConfig& ic = CTS_CacheModel().caches[0];
  ic.sets = 256;
  ic.ways = 4;
  ic.lineWidth = 32;
  CTS_RecomputeModel();
  std::uint32_t n = 0;
  for (std::uint32_t a = kBase; a < kBase + kBytes; a += kCtsPageBytes) {
    CtsPage* page = CTS_GetPage(a, a, true);
    CtsCounterBlock* block = CTS_NewCounterBlock(page->granuleShift);
    for (std::uint32_t g = 0; g < (32u >> page->granuleShift); ++g)
      block->entries[g] = CtsCounterEntry{++n % 7 + 1, n % 3, n % 5};
    page->counters[0] = block;
  }
  if (reference) {
    CTS_CopyContextToReference();
    CTS_Reference().set = true;
    CTS_Reference().position = 0;
    CTS_Engine().position = 1;
    // Every granule saw as many accesses again since the reference.
    for (std::uint32_t a = kBase; a < kBase + kBytes; a += kCtsPageBytes) {
      CtsPage* page = CTS_GetPage(a, a, false);
      for (std::uint32_t g = 0; g < (32u >> page->granuleShift); ++g) {
        CtsCounterEntry& e = page->counters.Get(0)->entries[g];
        e = CtsCounterEntry{2 * e.hits, 2 * e.misses, 2 * e.victims};
      }
    }
  }
  CTS_Engine().cacheModel = true;
  CTS_State().active = true;
  CTS_CacheModel().sort = kCtsSortVictims;
}

void BM_ListAddress(benchmark::State& state) {
  Prepare(state.range(0) != 0);
  CtsLineList list;
  list.kind = CtsLineListKind::Address;
  list.start = kBase;
  list.end = kBase + kBytes - 1;
  list.startAccess = list.endAccess = 0x11000000u;
  list.shift = CTS_GranularityShift(32);
  CTS_SetLineRange(list);
  for (auto _ : state) {
    if (!CTS_FillLineList(list)) state.SkipWithError("the list is invalid");
    benchmark::DoNotOptimize(list.table.data());
  }
  state.counters["lines"] = static_cast<double>(list.entries);
  CTS_State().active = false;
  CTS_Engine().cacheModel = false;
  CTS_ClearReference();
  CTS_ClearCurrentContext();
}
BENCHMARK(BM_ListAddress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
