// Speed of the built-in simulator with a peripheral plug-in beside the
// program: a memory-bound loop ("addi; stw; ldw; add; xori; br" on a buffer
// at 0x2000) run in go slices as the back end does, without plug-ins and
// with one plug-in (tests/plugins/uartplugin.so) that holds a timer
// expiring every 1000 core cycles and read and write callbacks on a 4 KB
// range at 0x100000.  The goal: with the plug-in at least half the speed
// without (items_per_second, simulated instructions).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "bench/simcore_load.h"
#include "core/host/bytes.h"
#include "core/host/state.h"
#include "emu/emumsg.h"
#include "emu/simcore.h"
#include "simul/simplugin.h"
#include "simul/simtime.h"
#include "simul/simul.h"

namespace {

using bench_simcore::Load;

// Loads the UART plug-in as "SIM.LOAD uartplugin.so 0x100000 1000. 4096."
// would.
bool LoadPlugin() {
  static const char* const texts[] = {"uartplugin.so", "0x100000", "1000.", "4096."};
  static const std::uint32_t a[] = {0, 0x100000, 1000, 4096};
  static const std::uint64_t c[] = {0, 0x100000, 1000, 4096};
  static const std::uint32_t zero32[4] = {};
  static const std::uint64_t zero64[4] = {};
  SimulCallbackStruct r{};
  r.kind = SIMUL_KIND_INIT;
  r.arguments.one = 1;
  r.arguments.text = "0x100000 1000. 4096.";
  r.arguments.count = 4;
  r.arguments.texts = texts;
  r.arguments.a = r.arguments.b = r.arguments.d = r.arguments.e = r.arguments.f = a;
  r.arguments.c = r.arguments.g = r.arguments.h = c;
  r.arguments.i = r.arguments.k = zero32;
  r.arguments.j = r.arguments.l = zero64;
  return SIMUL_LoadPlugin(std::string(KVN_BINARY_DIR) + "/tests/plugins/uartplugin.so", r);
}

void BM_MemoryLoop(benchmark::State& state) {
  const std::uint32_t code[] = {0x10800044, 0x18800015, 0x19000017, 0x290B883A, 0x2980155C, 0x003FFA06};
  NiosSimState& s = Load(code, std::size(code));
  s.registers[3] = 0x2000;
  if (state.range(0) != 0 && !LoadPlugin()) {
    state.SkipWithError("the plug-in did not load (build kvn_test_uartplugin)");
    return;
  }
  SIMUL_CallGoCallbacks();
  SimulRunState& run = SIMUL_RunState();
  const std::int64_t start = SIMUL_Now();
  // As a go slice runs the core: blocks that end at the next timer expiry.
  for (auto _ : state) {
    SIMCORE_Run(SIMUL_CoreInstructionsAllowed(100));
    if (run.runFlag == 2) run.runFlag = 1;
  }
  benchmark::DoNotOptimize(s.registers[5]);
  if (!run.running || s.registers[kNiosRegPc] < 0x100 || s.registers[kNiosRegPc] > 0x114)
    state.SkipWithError("left the loop");
  // One clock-0 cycle for each instruction of the loop.
  const std::int64_t instructions = (SIMUL_Now() - start) / static_cast<std::int64_t>(SIMUL_ClockPeriod(0));
  state.SetItemsProcessed(instructions);
  if (state.range(0) != 0) {
    // The plug-in's count of timer expiries, read through its callback.
    std::uint32_t expiries = 0;
    SIMUL_BusRead(0, 0x10000C, 4, 0, &expiries);
    state.counters["expiries"] = static_cast<double>(expiries);
    if (expiries + 1 < instructions / 1000) state.SkipWithError("the timer did not run");
  }
  KVN_ResetAll();
}
BENCHMARK(BM_MemoryLoop)->ArgName("plugin")->Arg(0)->Arg(1);

}  // namespace
