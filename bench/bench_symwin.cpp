// Speed of the symbol list windows over a generated program of 200,000
// functions (200 modules of 1,000 functions): the first page of
// sYmbol.List.Function, opened by command and drawn, and one redraw of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "core/host/platform.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "drivers/drvhost.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "tools/toolsdevice.h"
#include "trace/tracedevice.h"
#include "views/viewsdevice.h"
#include "emu/emumsg.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symtarget.h"
#include "tools/hostreg.h"
#include "views/loadrows.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// The program spans 200 * 1,000 * 0x40 = 0xC35000 bytes, so its addresses run from 0x00100000 to
// 0x00D34FFF.
constexpr std::uint32_t kModules = 200;
constexpr std::uint32_t kFunctionsPerModule = 1000;
constexpr std::uint32_t kBase = 0x00100000;
constexpr std::uint32_t kFunctionSize = 0x40;

void BuildProgram() {
  SYMLOAD_ResetDatabase();
  ProgramRecord* p = SYMLOAD_NewProgram();
  // Holds the longest names, "module_199" and "f_199_999", with room to spare, so the count
  // snprintf returns is the true length of the stored text.
  char name[32];
  for (std::uint32_t m = 0; m < kModules; ++m) {
    // Modules adjoin without gaps: each takes 0xFA00 bytes, so module 1 starts at 0x0010FA00,
    // right after the inclusive end 0x0010F9FF of module 0.
    const std::uint32_t start = kBase + m * kFunctionsPerModule * kFunctionSize;
    ModuleRecord module;
    module.start = start;
    module.end = start + kFunctionsPerModule * kFunctionSize - 1;
    module.kind = kSymKindModule;
    module.flags = kSymFlagsDefault;
    module.parent = p;
    int n = std::snprintf(name, sizeof name, "module_%u", m);
    ModuleRecord* record = SYMLOAD_AddModule(module, name, static_cast<std::uint32_t>(n));
    // The test compares before it decrements, so the body sees 999 down to 0 and the unsigned
    // counter ends the loop without its wrapped value being used. Functions are therefore added in
    // descending address order.
    for (std::uint32_t f = kFunctionsPerModule; f-- > 0;) {
      SymbolRecord h;
      h.start = start + f * kFunctionSize;
      h.end = h.start + kFunctionSize - 1;
      h.kind = kSymKindFunction;
      h.flags = kSymFlagsDefault;
      h.parent = record;
      n = std::snprintf(name, sizeof name, "f_%u_%u", m, f);
      SYMLOAD_AddGlobal(h, name, static_cast<std::uint32_t>(n));
    }
  }
  SYMLOAD_MergeNewProgram();
}

// Resets first and then rebuilds the whole program, so no call depends on what an earlier
// benchmark left. Both benchmarks call it ahead of their timed loop, which keeps the build out of
// the figures.
void SetUp() {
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
  DRV_SetSlot(kSlotHost, &DRV_HostDriver, "HOST");
  DRV_SetSlot(kSlotScreen, &DRV_NullDriver, "SCREEN");
  WIN_Init();
  WIN_SetDisplayMaximum(200, 70, 8, 16);
  WIN_SetScreenSize(200, 70);
  DEV_InitAll();
  DEV_SetCurrent(DEV_Debugger());
  DEV_SelectServices();
  EMU_SelectMessageEntry(0);
  LOAD_RegisterCommands();
  BuildProgram();
}

// The size goes into the pending definition before the command that opens the window; 190 by 60
// fits the 200 by 70 screen of SetUp. Returns null unless the command yields 1, otherwise the
// window at index 0.
WindowRecord* Open(const char* command) {
  WIN_PendingDefinition().width = 190;
  WIN_PendingDefinition().height = 60;
  if (CBF_Execute(command) != 1) return nullptr;
  return WIN_At(0);
}

// Opening the window by command and drawing its first page (the address
// argument places it in the middle of the index).
void BM_FunctionListFirstPage(benchmark::State& state) {
  SetUp();
  for (auto _ : state) {
    // The address is the start of f_65_536: 0x400000 above the base, divided by 0x40, gives
    // function 65,536.
    WindowRecord* w = Open("B::sYmbol.List.Function 0x00500000");
    if (!w) {
      state.SkipWithError("no list window");
      // Leaves only the loop, so the counter and the final reset still run.
      break;
    }
    WIN_DrawAll(1);
    // Closing stays outside the time, and each iteration opens its window anew.
    state.PauseTiming();
    WIN_Close(*w);
    state.ResumeTiming();
  }
  state.counters["functions"] = static_cast<double>(SYM_Indexes().function.entries.size());
  KVN_ResetAll();
}
BENCHMARK(BM_FunctionListFirstPage)->Unit(benchmark::kMicrosecond);

// One draw pass of the open window (60 lines).
void BM_FunctionListRedraw(benchmark::State& state) {
  SetUp();
  WindowRecord* w = Open("B::sYmbol.List.Function");
  if (!w) {
    state.SkipWithError("no list window");
    return;
  }
  // The first draw happens before the loop, which then times repeated draws only.
  WIN_DrawAll(1);
  for (auto _ : state) {
    // The draw callback is called directly here, so window and area are selected before each call,
    // within the measured time.
    WIN_SetCurrent(w);
    WIN_SelectArea(kAreaBody);
    benchmark::DoNotOptimize(w->draw(*w));
  }
  KVN_ResetAll();
}
BENCHMARK(BM_FunctionListRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
