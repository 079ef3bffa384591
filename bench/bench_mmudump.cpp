// Redraw of the page-table dump window over the whole 32-bit space (1048576
// pages) on the simulator, with a LINUX page table in target memory: once
// with the window at the first page and once scrolled to the last page.
// Each pass starts with empty translation and memory caches, as a redraw
// after the target ran does.  Goal: the last page redraws as fast as the
// first, and a redraw costs no more than walking the visible lines.
#include <benchmark/benchmark.h>

#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "core/message.h"
#include "core/ui.h"
#include "cpu/mmu.h"
#include "emu/litecache.h"
#include "window/winout.h"

namespace {

void Start() {
  BENCH_StartSimulatorDebugger(BENCH_TempDirectory("mmudump"));
  CBF_Execute("B::SYStem.Option SIMMMU 0x815");
  CBF_Execute("B::SYStem.Up");
  // First level at 0x10000, one second-level table at 0x11000 mapping the
  // pages from 0x00400000.
  CBF_Execute("B::Data.Set A:0x10000--0x11FFF %Long 0");
  CBF_Execute("B::Data.Set A:0x10004 %Long 0xC0011000");
  CBF_Execute("B::Data.Set A:0x11000 %Long 0x01C00020 0x01C00021 0x01C00022");
  CBF_Execute("B::SYStem.Option MMUSPACES ON");
  CBF_Execute("B::MMU.FORMAT LINUX A:0x10000");
}

void Redraw(benchmark::State& state, int scroll) {
  Start();
  WIN_PendingDefinition().width = 120;
  WIN_PendingDefinition().height = 40;
  if (CBF_Execute("B::MMU.DUMP") != 1 || !WIN_At(0)) {
    state.SkipWithError("no dump window");
    return;
  }
  WindowRecord& w = *WIN_At(0);
  WIN_DrawAll(1);
  WIN_HandleScroll(w, scroll, 0);
  WIN_DrawAll(1);
  for (auto _ : state) {
    LITECACHE_Flush();
    MMU_InvalidateTranslation(1);
    WIN_SetCurrent(&w);
    WIN_SelectArea(kAreaBody);
    benchmark::DoNotOptimize(w.draw(w));
  }
  state.counters["first_page"] = static_cast<double>(w.geometry.scrollLine);
  state.counters["pages"] = static_cast<double>(w.contentHeight);
  KVN_ResetAll();
}

void BM_PageDumpRedrawFirstPage(benchmark::State& state) { Redraw(state, 40); }
BENCHMARK(BM_PageDumpRedrawFirstPage)->Unit(benchmark::kMicrosecond);

void BM_PageDumpRedrawLastPage(benchmark::State& state) { Redraw(state, 34); }
BENCHMARK(BM_PageDumpRedrawLastPage)->Unit(benchmark::kMicrosecond);

}  // namespace
