// Speed of the statistic chart bars (items, task states, variable states):
// one run over a chart area of 200 x 40 row-chart cells (1600 pixel
// columns) from 200000 analysis blocks, about 128 blocks in every pixel
// column.  The goal is a whole chart area in one run, well inside the
// 100 ms budget of a run (completed = 200 columns), and a run of one cell
// column at the end of the blocks in a few milliseconds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/dev.h"
#include "core/host/platform.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "drivers/drvhost.h"
#include "tools/hostreg.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "trace/nesting.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "bench/chart_session.h"
#include "bench/screen_session.h"

namespace {

constexpr int kColumns = 200;
constexpr int kRows = 40;
constexpr int kBlocks = 200000;
constexpr std::int32_t kScale128 = 7 * 16;  // 128 time units per pixel

struct Chart {
  TraceObject object;
  TraceObject* slot = &object;
  WindowRecord* window = nullptr;
  ChartWindowState* state = nullptr;
  std::vector<std::uint64_t> values;
  std::vector<std::uint8_t> tasks;
};

bool Open(Chart& chart, std::uint32_t statKind) {
  BENCH_SetUpScreen();
  BENCH_InitChartScreen(255, 120);
  chart.window = BENCH_OpenGraphicWindow("CHART", kDefGraphic12, 4, kColumns, kRows);
  if (!chart.window) return false;
  if (CHART_AreaColumns(*chart.window) != kColumns || CHART_AreaRows(*chart.window) != kRows) return false;

  ANA_InitObject(&chart.object);
  chart.object.own.first = 0;
  chart.object.own.last = kBlocks - 1;
  chart.object.recordCount = kBlocks;
  chart.object.hasTimestamps = 1;
  ChartWindowState& s = CHART_CreateState(*chart.window);
  chart.state = &s;
  s.traceSlot = &chart.slot;
  s.statKind = statKind;
  s.timestampMode = 1;
  s.view.scaleCode = kScale128;
  s.analysis.objects.assign(kRows, TraceAnalysisObject{});
  for (std::size_t i = 0; i < s.analysis.objects.size(); ++i) {
    TraceAnalysisObject& o = s.analysis.objects[i];
    o.visible = true;
    o.var.width = 4;
    o.var.flags = 4;
    for (int d = 0; d < 7; ++d) o.var.decode[d] = static_cast<std::uint64_t>(d);
  }
  TRACE_UpdateRows(s.analysis);
  // Calls from item 0 into the others and their returns; the variables
  // and the tasks take new values in each block, one of them every time.
  chart.values.assign(static_cast<std::size_t>(kBlocks) * kRows, 0);
  chart.tasks.assign(static_cast<std::size_t>(kBlocks) * (kRows / 2), 0);
  s.analysis.blocks.resize(kBlocks);
  for (int i = 0; i < kBlocks; ++i) {
    TraceAnalysisBlock& b = s.analysis.blocks[static_cast<std::size_t>(i)];
    b.time = i;
    b.position = static_cast<TracePosition>(i) << 16;
    b.flags = (i & 1) ? 2 : 1;
    b.item = (i & 1) ? 0 : 1 + (i / 2) % (kRows - 1);
    std::uint64_t* v = &chart.values[static_cast<std::size_t>(i) * kRows];
    for (int r = 0; r < kRows; ++r) v[r] = static_cast<std::uint64_t>((i / (r + 1)) % 9);
    std::uint8_t* t = &chart.tasks[static_cast<std::size_t>(i) * (kRows / 2)];
    for (int r = 0; r < kRows; ++r) t[r / 2] |= static_cast<std::uint8_t>(((i / (r + 1)) % 6) << (4 * (r & 1)));
    if (statKind == kChartStatVarState) b.SetValues(v, kRows);
    if (statKind == kChartStatTaskState) b.SetTaskStates(t);
  }
  TRACE_LinkBlocks(s.analysis);
  return true;
}

void ClearArea(Chart& chart) {
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      if (std::uint8_t* cell = CHART_AreaCell(*chart.window, column, row))
        for (int k = 0; k < kChartCellBytes; ++k) cell[k] = 0;
}

void RunBench(benchmark::State& state, ChartRunFn fn, std::int32_t firstColumn) {
  Chart chart;
  const std::uint32_t kind = fn == &CHART_DrawVarStateRun    ? kChartStatVarState
                            : fn == &CHART_DrawTaskStateRun ? kChartStatTaskState
                                                            : kChartStatFunc;
  if (!Open(chart, kind)) {
    state.SkipWithError("no chart window");
    return;
  }
  std::int32_t completed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ClearArea(chart);
    state.ResumeTiming();
    benchmark::DoNotOptimize(fn(*chart.window, kColumns, kRows - 1, firstColumn, 0, &completed));
  }
  state.counters["completed"] = completed;
  CHART_ReleaseState(*chart.window);
  KVN_ResetAll();
}

void BM_ItemBarsWholeArea(benchmark::State& state) { RunBench(state, &CHART_DrawItemRun, 0); }
void BM_ItemBarsLastCell(benchmark::State& state) { RunBench(state, &CHART_DrawItemRun, kColumns - 1); }
void BM_TaskStateWholeArea(benchmark::State& state) { RunBench(state, &CHART_DrawTaskStateRun, 0); }
void BM_VarStateWholeArea(benchmark::State& state) { RunBench(state, &CHART_DrawVarStateRun, 0); }

BENCHMARK(BM_ItemBarsWholeArea)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemBarsLastCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskStateWholeArea)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VarStateWholeArea)->Unit(benchmark::kMillisecond);

}  // namespace
