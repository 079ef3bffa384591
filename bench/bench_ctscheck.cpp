// The access checks of context tracking: the cost of one modelled memory
// access (a 4-byte write or read through the model's accessors over a 64 KB
// window of pages that already exist) without checks, in the violation
// mode, and in the range mode over 32 check entries of 10 data conditions
// each that all miss, the most the range mode has to test.  The checks
// allocate nothing; the range mode is a linear scan.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "emu/map.h"
#include "trace/cts/ctsmodel.h"

namespace {

constexpr std::uint32_t kBase = 0x20000;
constexpr std::uint32_t kWindow = 0x10000;

void Prepare(std::int32_t mode) {
  MAP_Init();
  CTS_ClearCurrentContext();
  CTS_ContextNumber = -1;
  CTS_Engine().activeStopCount = 0;
  for (std::uint32_t a = kBase; a < kBase + kWindow; a += 4) CTS_WriteCheck(a, 4, a, -1, 0xFFFFFFFFu);
  for (CtsStopEntry& e : CTS_StopTable) {
    // Ranges that hold every address, data conditions that no value meets.
    e.start = AddressValue{kBase, 0};
    e.end = AddressValue{kBase + kWindow - 1, 0};
    e.accessKind = kCtsCheckRead | kCtsCheckWrite;
    e.data.count = kCtsMaxDataConditions;
    for (CtsDataCondition& c : e.data.conditions) c = CtsDataCondition{1, 0xFFFFFFF0u, 0, 0xFFFFFFFFu, 0};
  }
  CTS_Engine().activeStopCount = mode;
  CTS_Engine().stopFlag = 0;
}

void BM_Write(benchmark::State& state) {
  Prepare(static_cast<std::int32_t>(state.range(0)));
  std::uint32_t a = 0;
  for (auto _ : state) {
    CTS_WriteCheck(kBase + a, 4, a, -1, 0xFFFFFFFFu);
    a = (a + 4) & (kWindow - 1);
  }
  if (CTS_Engine().stopFlag) state.SkipWithError("an access stopped");
  state.SetItemsProcessed(state.iterations());
}

void BM_Read(benchmark::State& state) {
  Prepare(static_cast<std::int32_t>(state.range(0)));
  std::uint32_t a = 0;
  std::uint32_t value = 0, known = 0;
  for (auto _ : state) {
    CTS_ReadCheck(kBase + a, 4, &value, -1, &known);
    benchmark::DoNotOptimize(value);
    a = (a + 4) & (kWindow - 1);
  }
  if (CTS_Engine().stopFlag) state.SkipWithError("an access stopped");
  state.SetItemsProcessed(state.iterations());
}

// 0: no checks, -1: violation mode, 32: range mode over every entry.
BENCHMARK(BM_Write)->Arg(0)->Arg(-1)->Arg(kCtsStopEntries);
BENCHMARK(BM_Read)->Arg(0)->Arg(-1)->Arg(kCtsStopEntries);

}  // namespace
