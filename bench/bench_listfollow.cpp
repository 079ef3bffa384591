// Speed of the list window that follows the program counter: the draw pass
// (prepare, reposition, fill, left columns) of a list window of 100 lines
// over tests/x11/fixtures/listloop.elf on the built-in simulator after a
// step of the loop in total(), the program counter going back and forth
// between the loop's body (listloop.c:15) and its increment and test (the
// second address range of listloop.c:14).  One run for each kind of list:
// 1 assembler, 2 mixed, 3 source lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/host/platform.h"
#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "drivers/drv.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/srcpath.h"
#include "tools/hostreg.h"
#include "views/dislist.h"
#include "window/win.h"

namespace {

constexpr std::uint32_t kBody = 0x10000038;       // listloop.c:15
constexpr std::uint32_t kIncrement = 0x10000058;  // listloop.c:14, its second range
constexpr int kLines = 100;

bool Run(const std::string& line) { return CBF_Execute(("B::" + line).c_str()) == 1; }

WindowRecord* Open(int kind) {
  if (!BENCH_StartSimulatorSession("listfollow")) return nullptr;
  WIN_SetDisplayMaximum(160, kLines + 20, 8, 16);
  WIN_SetScreenSize(160, kLines + 20);
  SPATH_SetTranslation("/fixture", KVN_SOURCE_DIR "/tests/x11/fixtures");
  if (!BENCH_LoadProgram("tests/x11/fixtures/listloop.elf")) return nullptr;
  if (!Run("Break.Set P:" + std::to_string(kBody) + ".") || !Run("Go")) return nullptr;
  for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  if (EMU_RunState() != 0 || EMU_RegisterContext(kRegCurrent)[kRegWordPc] != kBody) return nullptr;
  WIN_PendingDefinition().width = 150;
  WIN_PendingDefinition().height = kLines + 2;
  const char* command = kind == 1 ? "Data.ListAsm" : kind == 2 ? "Data.ListMix" : "Data.ListHll";
  if (!Run(command)) return nullptr;
  WindowRecord* w = WIN_At(0);
  if (w) WIN_DrawAll(1);
  return w;
}

void BM_ListRedrawAfterStep(benchmark::State& state) {
  WindowRecord* w = Open(static_cast<int>(state.range(0)));
  if (!w) {
    state.SkipWithError("no list window on the stopped program");
    return;
  }
  std::uint32_t* pc = &EMU_RegisterContext(kRegCurrent)[kRegWordPc];
  bool body = true;
  for (auto _ : state) {
    body = !body;
    *pc = body ? kBody : kIncrement;
    w->redraw |= kRedrawFull;
    WIN_SetCurrent(w);
    benchmark::DoNotOptimize(DIS_DrawListWindow(*w));
  }
  state.counters["lines"] = DIS_ListState(*w).visibleLines;
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
}
BENCHMARK(BM_ListRedrawAfterStep)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
