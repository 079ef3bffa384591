// The performance analyser: the lookup of a sample's entry over 131072
// entries, the end of a gate (conversion and accumulation) over 131072
// entries, and StopAndGo bursts against the built-in simulator running a
// loop of two functions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "emu/emusys.h"
#include "trace/perf/perf.h"

bool PERFBENCH_StartSession();
bool PERFBENCH_Command(const std::string& line);

namespace {

constexpr int kEntries = 131072;

bool Session() {
  static const bool up = PERFBENCH_StartSession();
  return up;
}

// A PROGRAM table of 131071 ranges of 8 bytes with gaps of 8 (and
// "(other)"), entered in a scrambled order.
void Table() {
  PERF_SetModeAndMethod(PerfMode::Program, PerfMethod::StopAndGo);
  PerfState& st = *PERF_GetState();
  PERF_GrowEntries(kEntries);
  for (int i = 1; i < kEntries; ++i) {
    const std::uint32_t k = static_cast<std::uint32_t>((static_cast<std::uint64_t>(i) * 7919) % (kEntries - 1));
    PERF_SetupEntry(i, AddressValue{0x100000 + 16 * k, kPerfDefaultAccess},
                    AddressValue{0x100000 + 16 * k + 7, kPerfDefaultAccess}, "r", "");
  }
  st.count = kEntries;
  PERF_CommitRanges();
}

void BM_FindEntry131072(benchmark::State& state) {
  if (!Session()) {
    state.SkipWithError("system not up");
    return;
  }
  Table();
  std::mt19937 random(5);
  std::vector<AddressValue> samples(1 << 16);
  for (AddressValue& a : samples)
    a = AddressValue{0x100000 + static_cast<std::uint32_t>(random() % (16u * kEntries)), kPerfDefaultAccess};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PERF_FindEntry(samples[i], false));
    i = (i + 1) & (samples.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindEntry131072);

void BM_GateEnd131072(benchmark::State& state) {
  if (!Session()) {
    state.SkipWithError("system not up");
    return;
  }
  Table();
  PerfState& st = *PERF_GetState();
  std::mt19937 random(9);
  std::vector<std::int32_t> counts(kEntries);
  for (std::int32_t& c : counts) c = static_cast<std::int32_t>(random() % 50);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(counts.begin(), counts.end(), st.counters.begin());
    state.ResumeTiming();
    PERF_ConvertGate(1000, false);
    PERF_Accumulate();
  }
  benchmark::DoNotOptimize(st.entries[1].ratio);
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_GateEnd131072)->Unit(benchmark::kMillisecond);

// A loop of 12 instructions in "busy" and 4 in "idle" at 0x10000000.
bool LoopProgram() {
  std::string line = "B::Data.Set P:0x10000000 %Long";
  for (int i = 0; i < 16; ++i) line += i == 15 ? " 0x003FF006" : " 0x0001883A";
  return PERFBENCH_Command(line) && PERFBENCH_Command("B::sYmbol.NEW.Function busy 0x10000000--0x1000002F") &&
         PERFBENCH_Command("B::sYmbol.NEW.Function idle 0x10000030--0x1000003F");
}

// One StopAndGo burst (at most 100 ms) per iteration while the simulator
// runs the loop; the rate is in samples per second.
void BM_StopAndGoBurstSimulator(benchmark::State& state) {
  static const bool loaded = Session() && LoopProgram();
  if (!loaded) {
    state.SkipWithError("system not up");
    return;
  }
  PERF_SetModeAndMethod(PerfMode::Off, PerfMethod::StopAndGo);
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::StopAndGo);
  PERF_Settings().gate = 100000;
  // The loop runs on over the repetitions.
  if (EMU_System().runState == 0) {
    PERFBENCH_Command("B::Register.Set PC 0x10000000");
    PERFBENCH_Command("B::Go");
  }
  if (EMU_System().runState == 0) {
    state.SkipWithError("target not running");
    return;
  }
  PerfState& st = *PERF_GetState();
  st.nextDeadline = OS_GetTimeMs() + 100000;
  std::int64_t samples = 0;
  std::uint64_t micros = 0;
  for (auto _ : state) {
    for (int i = 0; i < st.count; ++i) st.counters[static_cast<std::size_t>(i)] = 0;
    const std::uint64_t start = OS_GetMicros64();
    PERF_Evaluate();
    micros += OS_GetMicros64() - start;
    for (int i = 0; i < st.count; ++i) samples += st.counters[static_cast<std::size_t>(i)];
  }
  state.counters["samples_per_s"] = micros ? static_cast<double>(samples) * 1e6 / static_cast<double>(micros) : 0;
  state.counters["other"] = st.counters[0];
}
BENCHMARK(BM_StopAndGoBurstSimulator)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
