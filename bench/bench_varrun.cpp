// Speed of Var.Step.Change on the built-in simulator: the globals of
// tests/views/fixtures/varrun.elf, and at P:0x100 the loop
//   loop: addi r2, r2, 1 ; bne r2, r5, loop ; stw r2, 0(r6) ; end: br end
// with r6 = &g.x (0x10001148), so that g.x changes after 2 * r5 + 1 single steps.
// "Var.Step.Change g.x" is typed and the main loop is stepped as it runs
// until the stop is reported: each step is one pass of the main loop (the
// window update, the run-end handling that evaluates g.x again and starts
// the next step).  The goal is at least 10,000 steps per second
// (items_per_second, in wall time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "core/sys.h"
#include "emu/emurun.h"
#include "views/varrun.h"

namespace {

constexpr std::uint32_t kPasses = 5000;

bool Start() {
  if (!BENCH_StartSimulatorSession("varrun")) return false;
  const std::string lines[] = {
      "Data.Set 0x10000000--0x1001FFFF %Long 0",
      std::string("Data.LOAD.Elf ") + KVN_SOURCE_DIR + "/tests/views/fixtures/varrun.elf",
      "Data.Set P:0x100 %Long 0x10800044 0x117FFE1E 0x30800015 0x003FFF06",
      "Mode.Asm",
  };
  for (const std::string& line : lines)
    if (CBF_Execute(("B::" + line).c_str()) != 1) return false;
  return true;
}

bool Run(const std::string& line) { return CBF_Execute(("B::" + line).c_str()) == 1; }

void BM_VarStepChange(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("the debugger did not start");
    return;
  }
  std::int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool ready = Run("Register.Set PC 0x100") && Run("Register.Set R2 0") &&
                       Run("Register.Set R5 " + std::to_string(kPasses) + ".") &&
                       Run("Register.Set R6 0x10001148") && Run("Data.Set D:0x10001148 %Long 0");
    state.ResumeTiming();
    if (!ready || !Run("Var.Step.Change g.x")) {
      state.SkipWithError("refused");
      return;
    }
    while (VAR_RunCondition() != 0) SYS_RunStep();
    if (EMU_RegisterContext(kRegCurrent)[kRegWordPc] != 0x10C) {
      state.SkipWithError("the steps did not end behind the store");
      return;
    }
    steps += 2 * kPasses + 1;
  }
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_VarStepChange)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
