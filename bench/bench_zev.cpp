// Speed of the script interpreter: a 100,000-iteration WHILE loop whose
// block increments a macro and tests it with an IF, run from a text block
// through the command processor as the main loop runs scripts.  Figures are
// script statements per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "core/dev.h"
#include "core/state.h"
#include "core/zev.h"
#include "drivers/drv.h"
#include "drivers/drvhost.h"

namespace {

constexpr int kIterations = 100000;

constexpr const char* kLoop =
    "GLOBAL &high\n"
    "&i=0.\n"
    "&high=0.\n"
    "WHILE &i<100000.\n"
    "(\n"
    "  &i=&i+1.\n"
    "  IF &i>50000.\n"
    "    &high=&high+1.\n"
    ")\n";

// Statements run: GLOBAL and the two assignments, the WHILE once more than the loop
// runs, then per pass "(", the increment, the IF and ")", and the second
// assignment in half of the passes.
constexpr std::int64_t kStatements = 3 + (kIterations + 1) + 4 * std::int64_t{kIterations} + kIterations / 2;

void BM_WhileLoop(benchmark::State& state) {
  KVN_ResetAll();
  DRV_SetSlot(kSlotHost, &DRV_HostDriver, "HOST");
  DRV_SetSlot(kSlotScreen, &DRV_NullDriver, "SCREEN");
  DEV_SetCurrent(DEV_Host());
  DEV_SelectServices();
  std::int64_t statements = 0;
  for (auto _ : state) {
    ZEV_PushTextBlock(kLoop, std::strlen(kLoop), 0, nullptr, nullptr);
    while (ZEV_IsRunning()) ZEV_RunStep();
    const char* high = ZEV_MacroValue("&high");
    if (ZEV_HasScriptLevel() || !high || std::strcmp(high, "50000.") != 0) {
      state.SkipWithError("the loop did not run to its end");
      break;
    }
    statements += kStatements;
  }
  state.SetItemsProcessed(statements);
  KVN_ResetAll();
}
BENCHMARK(BM_WhileLoop)->Unit(benchmark::kMillisecond);

}  // namespace
