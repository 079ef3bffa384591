// Speed of the disassembly list window: one fill pass of a 60-line window
// (memory read, decoding, formatting and the left columns), and the
// collection of the lines before an address that scrolling up uses.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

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
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/map.h"
#include "symbols/symtarget.h"
#include "tools/hostreg.h"
#include "views/dislist.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

WindowRecord* OpenListWindow() {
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
  WIN_SetDisplayMaximum(160, 70, 8, 16);
  WIN_SetScreenSize(160, 70);
  DEV_InitAll();
  DEV_SetCurrent(DEV_Debugger());
  DEV_SelectServices();
  EMU_SelectMessageEntry(0);
  EMU_System().systemState = kSysUp;
  MAP_Init();
  // A program of mixed instructions.
  std::vector<std::uint8_t> code;
  const std::uint32_t words[] = {0x10800144u, 0x20C00217u, 0x00080000u, 0x0001883Au, 0x00C5883Au, 0xF800283Au};
  for (int i = 0; i < 1024; ++i) {
    const std::uint32_t w = words[i % 6];
    for (int b = 0; b < 4; ++b) code.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  }
  const AddressValue at{0x1000, 0x11100000u};
  EMU_WriteMemory(&at, static_cast<std::uint32_t>(code.size()), 1, code.data(), 0);
  WIN_PendingDefinition().width = 150;
  WIN_PendingDefinition().height = 62;
  if (CBF_Execute("B::Data.ListAsm P:0x1400") != 1) return nullptr;
  WindowRecord* w = WIN_At(0);
  if (w) WIN_DrawAll(1);
  return w;
}

void BM_FillSixtyLines(benchmark::State& state) {
  WindowRecord* w = OpenListWindow();
  if (!w) {
    state.SkipWithError("no list window");
    return;
  }
  const std::uint32_t readsBefore = DIS_ListReadCount();
  std::int64_t passes = 0;
  for (auto _ : state) {
    WIN_SelectArea(kAreaBody);
    benchmark::DoNotOptimize(DIS_FillListWindow(*w));
    ++passes;
  }
  state.counters["lines"] = DIS_ListState(*w).visibleLines;
  state.counters["reads/pass"] =
      static_cast<double>(DIS_ListReadCount() - readsBefore) / static_cast<double>(std::max<std::int64_t>(passes, 1));
  KVN_ResetAll();
}
BENCHMARK(BM_FillSixtyLines)->Unit(benchmark::kMicrosecond);

void BM_CollectSixtyLinesBefore(benchmark::State& state) {
  WindowRecord* w = OpenListWindow();
  if (!w) {
    state.SkipWithError("no list window");
    return;
  }
  std::vector<DisLine> entries(kDisLineArea);
  for (auto _ : state) {
    bool fellBack = false;
    benchmark::DoNotOptimize(DIS_CollectLinesBefore(*w, 0x1F00, -1, 0, 60, true, entries.data(), &fellBack));
  }
  KVN_ResetAll();
}
BENCHMARK(BM_CollectSixtyLinesBefore)->Unit(benchmark::kMicrosecond);

}  // namespace
