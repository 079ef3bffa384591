// Speed of a target call from an expression on the built-in simulator: the
// call frame written, the run to the return slot, the result read and the
// registers put back, for args2(1, 2) of a real NIOS II program
// (tests/hll/fixtures/tcall.elf) stopped at the entry of add().
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "emu/emurun.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symlife.h"

namespace {

bool Start() {
  static const std::string dir = [] {
    const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("kvn_bench_tcall_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  BENCH_StartSimulatorDebugger(dir);
  SYM_Init();
  if (CBF_Execute("B::SYStem.Up") != 1) return false;
  const std::string load = std::string("B::Data.LOAD.Elf ") + KVN_SOURCE_DIR + "/tests/hll/fixtures/tcall.elf";
  if (CBF_Execute(load.c_str()) != 1) return false;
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
