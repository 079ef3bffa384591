// Data.Test /Prime and Data.Find over 16 MiB of the simulator's memory
// against a plain 16 MiB read through the same memory access layer.  Goal:
// both stay within 20 % of the plain read's time (bytes per second).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "core/message.h"
#include "emu/emumem.h"

namespace {

constexpr std::uint32_t kBase = 0x01000000;
constexpr std::uint32_t kSize = 16u << 20;

void Start() {
  BENCH_StartSimulatorDebugger(BENCH_TempDirectory("datamem"));
  CBF_Execute("B::SYStem.Up");
  CBF_Execute("B::Data.Set D:0x1000000--0x1FFFFFF %Long 0x11223344");
}

void BM_PlainRead(benchmark::State& state) {
  Start();
  std::vector<std::uint8_t> buffer(kSize);
  const AddressValue at{kBase, 0};
  for (auto _ : state) {
    if (EMU_ReadMemoryInBlocks(&at, buffer.data(), kSize, 0) != 1) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

void BM_Command(benchmark::State& state, const char* line) {
  Start();
  for (auto _ : state) {
    if (CBF_Execute(line) != 1) state.SkipWithError(line);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
// Writing and verifying: twice the traffic of a read.
BENCHMARK_CAPTURE(BM_Command, TestPrime, "B::Data.Test D:0x1000000--0x1FFFFFF /Prime")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Verifying alone (the memory holds the pattern): the figure to hold
// against the plain read.
void BM_TestPrimeVerify(benchmark::State& state) {
  Start();
  CBF_Execute("B::Data.Test D:0x1000000--0x1FFFFFF /Prime /WriteOnly");
  for (auto _ : state) {
    if (CBF_Execute("B::Data.Test D:0x1000000--0x1FFFFFF /Prime /ReadOnly") != 1) state.SkipWithError("test");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_TestPrimeVerify)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Command, Find, "B::Data.Find D:0x1000000--0x1FFFFFF 0xA5 0x5A 0xC3")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
