// The speed of the PowerPC simulator that runs RTOS extensions: a list walk
// and a string copy compiled from C (bench/ppcsimprog/work.c) run as an
// extension routine, counted in instructions per second; beside it the same
// code as a static program under qemu-ppc, timed as a whole process.
// Goal: at least 30 M instructions per second in the simulator.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ppcsimprog/work_image.h"
#include "core/host/state.h"
#include "rtos/ppcsim.h"

namespace {

// The extension's layout: text at 0, data from 0x10000 with the stack up to
// 0x11000 and the routine's work area above it.
constexpr std::uint32_t kDataLow = 0x10000;
constexpr std::uint32_t kDataAddress = 0x11000;
constexpr std::uint32_t kDataHigh = 0x12000;

struct Extension {
  std::vector<std::uint8_t> text;
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kDataHigh - kDataLow, 0);
  ExtMemoryRecord loaded;

  Extension() {
    for (const std::uint32_t word : ppcsimprog::kText) {
      for (int shift = 24; shift >= 0; shift -= 8) text.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    loaded.textEnd = static_cast<std::uint32_t>(text.size());
    loaded.dataLow = kDataLow;
    loaded.dataHigh = kDataHigh;
    loaded.dataAddress = kDataAddress;
    loaded.textImage = text.data();
    loaded.dataImage = data.data();
  }
  // bench(work, rounds); false when the run faulted.
  bool Run(std::uint32_t rounds, std::uint32_t& result) {
    ExtSimContext context;
    PPCSIM_InitContext(context, loaded, nullptr, false);
    const ExtSimArg args[] = {kDataAddress, rounds};
    result = PPCSIM_Run(context, ppcsimprog::kEntry, "ii", args);
    return context.errorFlag == 0;
  }
};

void BM_PpcsimListWalkAndStringCopy(benchmark::State& state) {
  KVN_ResetAll();
  Extension extension;
  std::uint32_t result = 0;
  if (!extension.Run(100, result) || result != ppcsimprog::kResultOf100Rounds) {
    state.SkipWithError("the simulator's result differs from qemu-ppc's");
    return;
  }
  const auto rounds = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    if (!extension.Run(rounds, result)) {
      state.SkipWithError("the routine faulted");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  const double instructions = static_cast<double>(rounds * ppcsimprog::kInstructionsPerRound);
  state.counters["instructions/s"] = benchmark::Counter(instructions, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PpcsimListWalkAndStringCopy)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_QemuPpcSameCode(benchmark::State& state) {
  if (std::system("command -v qemu-ppc >/dev/null 2>&1") != 0) {
    state.SkipWithError("no qemu-ppc");
    return;
  }
  const std::string command = "qemu-ppc '" KVN_SOURCE_DIR "/bench/ppcsimprog/work.elf' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("qemu-ppc failed");
      break;
    }
  }
  const double instructions = static_cast<double>(ppcsimprog::kQemuRounds * ppcsimprog::kInstructionsPerRound);
  state.counters["instructions/s"] = benchmark::Counter(instructions, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QemuPpcSameCode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
