// Speed of the host side of an RTOS extension's routines: every call without
// a caller's record runs on its own copy of the extension's data segment.
// 1000 task-name calls of the test extension (tests/rtos/extcall/calls.kvn,
// a 64 KB data segment) take a copy each; the goal is under 50 ms for all
// 1000.  Beside it the cached space id, which runs no routine while nothing
// changed.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/sim_session.h"
#include "core/cbf.h"
#include "rtos/extcall.h"
#include "rtos/extsvc.h"
#include "rtos/taskext.h"

namespace {

// The routine table at the data address of calls.kvn: word 2 is the task
// name routine, word 5 the space id routine.
std::uint32_t Routine(int index) {
  const ExtMemoryRecord& r = EXT_LoadedRecord();
  const std::uint8_t* p = r.dataImage + (r.dataAddress - r.dataLow) + 4 * index;
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool Load(benchmark::State& state) {
  BENCH_StartSimulatorDebugger(BENCH_TempDirectory("extcall"));
  const std::string load = std::string("B::EXTension.CONFIG ") + KVN_SOURCE_DIR + "/tests/rtos/extcall/calls.kvn";
  if (CBF_Execute(load.c_str()) != 1 || !EXT_IsLoaded() || EXT_DataSegmentSize() != 0x10000) {
    state.SkipWithError("calls.kvn did not load with a 64 KB data segment");
    return false;
  }
  EXT_Services().taskName = Routine(2);
  EXT_Services().taskSpaceId = Routine(5);
  return true;
}

void BM_TaskName1000Calls(benchmark::State& state) {
  if (!Load(state)) return;
  char name[kTaskShortNameMax];
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < 1000; ++i) {
      if (TASK_ExtTaskNameRaw(name, 0x1000 + 16 * i) <= 0) {
        state.SkipWithError("the task name routine gave no name");
        return;
      }
    }
    benchmark::DoNotOptimize(name);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  EXT_Reset();
}
BENCHMARK(BM_TaskName1000Calls)->Unit(benchmark::kMillisecond);

void BM_CachedSpaceId1000Calls(benchmark::State& state) {
  if (!Load(state)) return;
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(TASK_ExtCachedSpaceId(0x1010));
  state.SetItemsProcessed(state.iterations() * 1000);
  EXT_Reset();
}
BENCHMARK(BM_CachedSpaceId1000Calls)->Unit(benchmark::kMicrosecond);

}  // namespace
