// Speed of the RATE chart: a whole pass of a chart area of 1000 pixel
// columns (125 cells of 8 pixels) over 4 million records in memory, zoomed
// out to the whole trace, drawn by the chart draw pass.  A pass reads each
// record once: the counter reads_per_record is the number of reads of the
// pass (the search for the first record included) per record, the goal 1.
// Below it, the same for a DURation chart.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/chart_session.h"
#include "bench/screen_session.h"
#include "core/dev.h"
#include "core/host/softfloat.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::int32_t kTraceRecords = 4'000'000;
constexpr int kChartCells = 125;  // 1000 pixel columns
constexpr int kChartLines = 16;

// Record n: bursts of 64 records 16 units apart, then a gap of 4096 units;
// every third record starts an interval, every fifth ends one.
struct MemoryTrace : BENCH_MemoryTrace {
  MemoryTrace() {
    BENCH_InitRecordObject(object, this, kTraceRecords, &Read);
  }
  static std::int64_t Time(std::int32_t n) { return std::int64_t{n / 64} * (64 * 16 + 4096) + (n % 64) * 16; }
  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    auto& self = *static_cast<MemoryTrace*>(o->backEndPointers[0]);
    ++self.reads;
    if (n < 0 || n >= kTraceRecords) return 0x55;
    out->control[0] = static_cast<std::uint8_t>((n % 3 == 0 ? 0x10 : 0) | (n % 5 == 0 ? 0x20 : 0));
    out->timestamp = Time(n);
    return 0;
  }
};

WindowRecord* OpenChart(MemoryTrace& trace, int graphicKind) {
  BENCH_SetUpScreen();
  BENCH_InitChartScreen(240, 60);
  WindowRecord* w = BENCH_OpenGraphicWindow("BENCH", kDefGraphic, 17, kChartCells, kChartLines);
  if (!w) return nullptr;
  w->draw = &CHART_DrawWindow;
  ChartWindowState& chart = CHART_CreateState(*w);
  chart.traceSlot = &trace.slot;
  chart.graphicKind = graphicKind;
  chart.valueFormat = 5;
  chart.valueDecimal = true;
  chart.valueBits = 24;
  chart.valueRange = MATH_Int64ToFloat(std::int64_t{1} << 24);
  chart.valueScaleExp = graphicKind == kChartGraphicRate ? 24 : 4;
  chart.valueOffset = MATH_IntToFloat(0);
  chart.valuePerPixel = MATH_FloatLdexp(chart.valueScaleExp, MATH_IntToFloat(1));
  chart.analysisSetup.edgeStart = 0x10;
  chart.analysisSetup.edgeEnd = 0x20;
  chart.items.assign(1, ListItem{});
  chart.wantedScale = 1;
  chart.analysisState = 0;
  chart.traceGeneration = trace.object.generation;
  // The smallest scale that shows the whole trace.
  const std::int64_t span = MemoryTrace::Time(kTraceRecords - 1) + 1;
  const int pixels = CHART_AreaColumns(*w) * CHART_CellWidth(*w);
  int code = 0;
  while (code < kChartLargestScaleCode && CHART_ScaleValue(code, pixels) < span) ++code;
  chart.view.scaleCode = code;
  chart.view.perPixel16 = CHART_ZoomFactor(code);
  chart.view.left = 0;
  chart.view.follow = kChartFollowNone;
  return w;
}

void BM_GraphicPass(benchmark::State& state, int graphicKind) {
  static MemoryTrace trace;
  WindowRecord* w = OpenChart(trace, graphicKind);
  if (!w || CHART_AreaColumns(*w) != kChartCells) {
    state.SkipWithError("the chart area is not as wide as asked");
    return;
  }
  std::int64_t reads = 0;
  for (auto _ : state) {
    CHART_InvalidateColumns(*w);
    CHART_DrawnColumnCount() = 0;
    const std::int64_t before = trace.reads;
    const int result = CHART_DrawWindow(*w);
    reads += trace.reads - before;
    if (result != 2 || CHART_DrawnColumnCount() != kChartCells) {
      state.SkipWithError("one pass did not draw every column");
      break;
    }
  }
  const double passes = static_cast<double>(state.iterations());
  state.counters["reads_per_record"] = static_cast<double>(reads) / passes / kTraceRecords;
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
  state.counters["pixel_columns"] = CHART_AreaColumns(*w) * CHART_CellWidth(*w);
  CHART_ReleaseState(*w);
  WIN_Close(*w);
}

void BM_RatePass(benchmark::State& state) { BM_GraphicPass(state, kChartGraphicRate); }
void BM_DurationPass(benchmark::State& state) { BM_GraphicPass(state, kChartGraphicDuration); }
BENCHMARK(BM_RatePass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DurationPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
