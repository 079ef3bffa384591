// Speed of the expression parser: a mixed table of typical command
// arguments, each checked and then evaluated (the work done for one
// argument at every keystroke).  Figures are arguments per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/host/platform.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/par.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "symbols/symtarget.h"
#include "tools/hostreg.h"
#include "tools/toolsdevice.h"
#include "trace/tracedevice.h"
#include "views/viewsdevice.h"

namespace {

constexpr const char* kArguments[] = {
    "0x1000",
    "10.",
    "D:0x1000",
    "D:0x1000--0x1FFF",
    "P:0x100++0xFF",
    "(0x10+4)*2<<1",
    "0x100--0x1FF||0x300--0x3FF",
    "1.5E3/3",
    "10ms+2us",
    "\"text\"+'!'",
    "A:D:5:0x1000",
    "0y1X0X==0y1101",
    "-8>>1",
    "3==2.5+0.5",
};

benchmark::State* g_state = nullptr;

// Runs the benchmark loop inside a command, as a handler evaluates its
// arguments while a line executes.
int RunLoop(std::uintptr_t) {
  benchmark::State& state = *g_state;
  std::int64_t arguments = 0;
  for (auto _ : state) {
    for (const char* text : kArguments) {
      PAR_CheckSyntax(text, 0);
      PAR_Evaluate(text, 0);
      benchmark::DoNotOptimize(PAR_Result().type);
      ++arguments;
    }
  }
  state.SetItemsProcessed(arguments);
  return 1;
}

CommandEntry kRoot[] = {
    {kCmdCommand, "BENCH", nullptr, "  BENCH  ", 0, &RunLoop, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void BM_CheckAndEvaluate(benchmark::State& state) {
  KVN_ResetAll();
  EMU_RegisterDevice();
  TRACE_RegisterDevice();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  SYM_RegisterTargetHooks();
  DEV_Debugger()->rootTable = kRoot;
  DEV_SetCurrent(DEV_Debugger());
  DEV_SelectServices();
  g_state = &state;
  if (CBF_Execute("BENCH") != 1) state.SkipWithError("an argument failed");
  KVN_ResetAll();
}
BENCHMARK(BM_CheckAndEvaluate);

}  // namespace
