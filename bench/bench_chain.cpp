// Data.CHAIN over a list of 100,000 nodes in the simulator's memory: the
// walk along the links alone, and the command with its window counted to
// the end and drawn (Scan Full).  Figures are nodes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "views/datatab.h"

namespace {

constexpr std::uint32_t kBase = 0x01000000;
constexpr std::uint32_t kNodes = 100000;
constexpr std::uint32_t kNodeSize = 16;  // link, value, two spare words

// The nodes one after the other in memory, but linked in a scattered
// order (a stride prime to the count), each node's value its index.
void Start() {
  BENCH_StartSimulatorDebugger(BENCH_TempDirectory("chain"));
  CBF_Execute("B::SYStem.Up");
  std::vector<std::uint8_t> memory(static_cast<std::size_t>(kNodes) * kNodeSize, 0);
  const bool little = EMU_IsLittleEndian() != 0;
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) memory[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (little ? i : 3 - i)));
  };
  constexpr std::uint32_t kStride = 7919;
  std::uint32_t slot = 0;
  for (std::uint32_t k = 0; k < kNodes; ++k) {
    const std::uint32_t next = (slot + kStride) % kNodes;
    put(static_cast<std::size_t>(slot) * kNodeSize, k + 1 < kNodes ? kBase + next * kNodeSize : 0);
    put(static_cast<std::size_t>(slot) * kNodeSize + 4, k);
    slot = next;
  }
  AddressValue at{kBase, 0};
  EMU_ResolveDataAccess(&at);
  EMU_WriteMemory(&at, static_cast<std::uint32_t>(memory.size()), 1, memory.data(), 0);
}

void BM_ChainWalk(benchmark::State& state) {
  Start();
  AddressValue head{kBase, 0};
  EMU_ResolveDataAccess(&head);
  for (auto _ : state) {
    ChainWalk walk(head, 0, 4);
    walk.Advance(kNodes + 1, 60000);
    if (walk.Nodes().size() != kNodes || walk.End() != ChainEnd::Null) state.SkipWithError("the walk ended early");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNodes);
}
BENCHMARK(BM_ChainWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChainWindow(benchmark::State& state) {
  Start();
  char command[96];
  std::snprintf(command, sizeof command, "B::Data.CHAIN D:0x%X 0 %%Long 4", kBase);
  for (auto _ : state) {
    if (CBF_Execute(command) != 1) {
      state.SkipWithError("the command failed");
      break;
    }
    WindowRecord* w = WIN_At(0);
    DATA_ChainScanMode(*w, 2);
    WIN_DrawAll(1);
    bool ended = false;
    if (DATA_ChainCount(*w, &ended) != kNodes || !ended) state.SkipWithError("the window did not count the list");
    WIN_Close(*w);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNodes);
}
BENCHMARK(BM_ChainWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
