// Speed of a target call from an expression on the built-in simulator: the
// call frame written, the run to the return slot, the result read and the
// registers put back, for args2(1, 2) of a real NIOS II program
// (tests/hll/fixtures/tcall.elf) stopped at the entry of add().
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "emu/emurun.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"

namespace {

bool Start() {
  if (!BENCH_StartSimulatorSession("tcall")) return false;
  if (!BENCH_LoadProgram("tests/hll/fixtures/tcall.elf")) return false;
  if (CBF_Execute("B::Register.Set PC _start") != 1 || CBF_Execute("B::Break.Set add") != 1) return false;
  if (CBF_Execute("B::Go") != 1) return false;
  for (int i = 0; i < 1000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  return EMU_RunState() == 0 && CBF_Execute("B::Break.Delete") == 1;
}

void BM_TargetCallRoundTrip(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no program");
    return;
  }
  static HllContext context;
  HLL_CurrentContext = &context;
  if (!HLL_ExprContextInit()) {
    state.SkipWithError("no arena");
    return;
  }
  HLL_SetAccessMode(kHllFullAccess);
  std::strcpy(context.text, "args2(1, 2)");
  std::int64_t sum = 0;
  for (auto _ : state) {
    if (!HLL_Try([&] {
          HLL_ExprEval();
          sum += HLL_ValueAsInt32(context.result);
        })) {
      state.SkipWithError(HLL_PendingErrorKey ? HLL_PendingErrorKey : "error");
      break;
    }
  }
  benchmark::DoNotOptimize(sum);
  if (state.iterations() && sum != static_cast<std::int64_t>(state.iterations()) * 13) state.SkipWithError("wrong value");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  HLL_ExprContextFree();
  HLL_CurrentContext = nullptr;
}
BENCHMARK(BM_TargetCallRoundTrip);

}  // namespace
