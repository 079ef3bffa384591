// Speed of cached HLL evaluation: an expression with an index, a member,
// a pointer member, a multiplication and an addition over the globals of a
// real NIOS II program (tests/hll/fixtures/cn.elf) in the simulator's
// memory, parsed once and evaluated again and again.  Goal: at least
// 200,000 evaluations per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"

namespace {

bool Start() {
  if (!BENCH_StartSimulatorSession("hlleval")) return false;
  if (CBF_Execute("B::Data.Set 0x10000000--0x1001FFFF %Long 0") != 1) return false;
  return BENCH_LoadProgram("tests/hll/fixtures/cn.elf");
}

void BM_EvalCached(benchmark::State& state) {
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
  std::strcpy(context.text, "(&c_node1)[0].next->value + c_point.x * 2");
  std::int32_t sum = 0;
  for (auto _ : state) {
    if (!HLL_Try([&] {
          HLL_ExprEvalCached();
          sum += HLL_ValueAsInt32(context.result);
        })) {
      state.SkipWithError(HLL_PendingErrorKey ? HLL_PendingErrorKey : "error");
      break;
    }
  }
  benchmark::DoNotOptimize(sum);
  if (state.iterations() && sum != static_cast<std::int32_t>(state.iterations()) * 22) state.SkipWithError("wrong value");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  HLL_ExprContextFree();
  HLL_CurrentContext = nullptr;
}
BENCHMARK(BM_EvalCached);

}  // namespace
