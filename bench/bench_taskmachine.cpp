// Speed of the task definition machine: instructions per second of a loop
// over the data area (load, add, save, increment and a backward branch), as
// the task-list and hook programs run it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/host/state.h"
#include "rtos/taskmachine.h"

namespace {

// d32(4) += d32(8) while d32(0) counts up to the limit; six instructions a
// round.
std::vector<std::uint8_t> LoopProgram(std::uint32_t limit) {
  std::vector<std::uint8_t> p = {
      48, 0, 0, 0, 0, 0, 0, 0,  // li 0
      51, 0, 0, 0,              // save 0,0
      // loop (12):
      52, 16, 0, 0, 1, 0, 0, 0,  // d32(0) += 1
      50, 0, 4, 0, 0, 0, 0, 0,   // load 0,4
      52, 0, 8, 0, 0, 0, 0, 0,   // A += d32(8)
      51, 0, 4, 0,               // save 0,4
      50, 0, 0, 0, 0, 0, 0, 0,   // load 0,0
      16, 4, 0xDC, 0xFF, 0, 0, 0, 0,  // blt limit, loop (-36)
      63,                        // ret
  };
  for (int i = 0; i < 4; ++i) p[48 + 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(limit >> (8 * i));
  return p;
}

void BM_MachineLoop(benchmark::State& state) {
  KVN_ResetAll();
  const std::vector<std::uint8_t> program = LoopProgram(10000);
  std::vector<std::uint8_t> data(1024, 0);
  data[8] = 3;
  TaskMachine m;
  m.image = program;
  std::uint64_t steps = 0;
  for (auto _ : state) {
    const auto r = TASK_RunProgram(m, 0, data);
    if (!r) state.SkipWithError("the loop gave no result");
    steps += m.steps;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(steps));
}
BENCHMARK(BM_MachineLoop);

}  // namespace
