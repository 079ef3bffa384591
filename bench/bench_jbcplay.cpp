// The byte-code player against a shift service that does nothing: a program
// of 4096 DR scans of 4096 bits each (16 Mbit) from a Boolean array, looped
// by the loop-step instruction.  The goal is at least 5 million clocks per
// second; the counters also show that the service receives full batches of
// 15360 entries (the calls, and how many of them were full).
#include <benchmark/benchmark.h>

#include <vector>

#include "emu/emubus.h"
#include "jtag/jbc.h"
#include "jtag/jtagpins.h"
#include "tests/support/jbc_assembler.h"

namespace {

const char* kProgram = R"(version 2
boolarray D[4096] = fill 0xA5
integer I
procedure MAIN
  push 0
  store I
  push body
  push 4095
  push 1
body:
  push 4096
  push 4095
  push 0
  drscan D
  loop I
  push 0
  exit
action RUN "" = MAIN
)";

int NullShift(int, std::uint32_t, std::uint8_t*, std::uint32_t, bool) { return 1; }

void BM_ByteCodeScans(benchmark::State& state) {
  const jbcasm::Program program = jbcasm::Assemble(kProgram);
  if (!program.error.empty()) {
    state.SkipWithError(program.error.c_str());
    return;
  }
  std::vector<std::uint8_t> image = program.image;
  image.insert(image.end(), 16, 0xFF);
  EMU_BusHooks().jtagShift = &NullShift;
  EMU_BusHooks().jtagDevice = nullptr;
  JtagRunParams params;
  params.image = image.data();
  params.length = program.image.size();
  params.action = "RUN";
  const JtagPinCounters before = JTAG_PinCounters();
  for (auto _ : state) {
    JTAG_BeginPlay();
    const JtagRunResult r = JBC_Execute(params);
    JTAG_EndPlay();
    if (r.status != JtagPlayerStatus::Success) {
      state.SkipWithError("the program failed");
      break;
    }
  }
  const JtagPinCounters& after = JTAG_PinCounters();
  const double clocks = static_cast<double>(after.clocks - before.clocks);
  state.counters["clocks_per_s"] = benchmark::Counter(clocks, benchmark::Counter::kIsRate);
  state.counters["calls_per_run"] =
      static_cast<double>(after.calls - before.calls) / static_cast<double>(state.iterations());
  state.counters["full_batches_per_run"] =
      static_cast<double>(after.fullBatches - before.fullBatches) / static_cast<double>(state.iterations());
  state.counters["clocks_per_run"] = clocks / static_cast<double>(state.iterations());
  EMU_BusHooks().jtagShift = nullptr;
}
BENCHMARK(BM_ByteCodeScans)->Unit(benchmark::kMillisecond);

}  // namespace
