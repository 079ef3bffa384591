// Speed of a value tip in a Var.View window of 100 lines over the globals of
// a real NIOS II program (tests/hll/fixtures/cn.elf) on the built-in
// simulator: the pointer rests on the value of a member in the middle of
// the window; the click is located to its access path and the path is
// parsed, evaluated and written as the tip ("c_point.y = -20").  The goal:
// well under 5 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "emu/emucore.h"
#include "views/varsel.h"
#include "views/varwin.h"
#include "window/win.h"

namespace {

bool Start() {
  if (!BENCH_StartSimulatorSession("varsel")) return false;
  if (CBF_Execute("B::Data.Set 0x10000000--0x1001FFFF %Long 0") != 1) return false;
  if (!BENCH_LoadProgram("tests/hll/fixtures/cn.elf")) return false;
  EMU_CoreIdleStep();
  EMU_CoreIdleStep();
  return true;
}

void BM_ValueTipOfAHoveredField(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no program");
    return;
  }
  CBF_Execute("B::WINPOS 0. 0. 150. 110.");
  static const char* const kExprs[] = {"c_int", "c_point", "c_state", "c_array", "c_uint"};
  std::string line = "B::Var.View";
  for (int k = 0; k < 100; ++k) line += std::string(" ") + kExprs[k % std::size(kExprs)];
  if (CBF_Execute(line.c_str()) != 1 || WIN_Count() == 0) {
    state.SkipWithError("no window");
    return;
  }
  WindowRecord& w = *WIN_At(0);
  w.redraw |= kRedrawFull;
  WIN_DrawAll(1);
  // Line 51 shows c_point: "..c_point = (x = 10, y = -20)"; the pointer
  // rests on the "2" of -20.
  WinPointer& p = WIN_Pointer();
  p.inside = true;
  p.outside = false;
  p.contentLine = w.geometry.scrollLine + 51;
  p.line = 51;
  p.contentColumn = w.geometry.scrollColumn + 26;
  p.column = 26;
  std::string tip;
  for (auto _ : state) {
    VAR_ViewEvent(w, 2);
    const int kind = VAR_ParseSelection(SelectionOutput::Tip, &tip);
    benchmark::DoNotOptimize(kind);
  }
  if (tip != "c_point.y = -20") state.SkipWithError(("wrong tip: " + tip).c_str());
  state.counters["lines"] = w.contentHeight;
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
}
BENCHMARK(BM_ValueTipOfAHoveredField)->Unit(benchmark::kMicrosecond);

}  // namespace
