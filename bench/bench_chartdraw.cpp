// Speed of the DRAW charts: a full redraw of a DRAW chart of one byte item
// over 10 million records zoomed out to the whole trace, by the chart draw
// pass, from a trace held in memory.  The goal for Vector is 20 million
// records per second or more; the other styles are shown beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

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

constexpr std::int32_t kTraceRecords = 10'000'000;
constexpr int kChartCells = 200;
constexpr int kChartLines = 16;  // 256 pixels: one pixel per byte value
constexpr std::int64_t kRecordTime = 16;

// A byte value that wanders by -2 to +2 from record to record.
struct ValueTrace : BENCH_MemoryTrace {
  std::vector<std::uint8_t> values;

  ValueTrace() {
    values.resize(kTraceRecords);
    std::uint32_t seed = 12345;
    int v = 128;
    for (std::int32_t n = 0; n < kTraceRecords; ++n) {
      seed = seed * 1103515245u + 12345u;
      v += static_cast<int>((seed >> 16) % 5) - 2;
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      values[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(v);
    }
    BENCH_InitRecordObject(object, this, kTraceRecords, &Read);
  }
  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    auto& self = *static_cast<ValueTrace*>(o->backEndPointers[0]);
    ++self.reads;
    if (n < 0 || n >= kTraceRecords) return 0x55;
    out->control[0] = 0;
    out->timestamp = n * kRecordTime;
    out->data[0] = self.values[static_cast<std::size_t>(n)];
    return 0;
  }
};

std::int64_t DataByte(const TraceRecord& record, const ListItem&, TraceObject*) { return record.data[0]; }

// A DRAW chart of one byte item in the given style over the whole trace.
WindowRecord* OpenDrawChart(ValueTrace& trace, std::int32_t style) {
  BENCH_SetUpScreen();
  BENCH_InitChartScreen(255, 120);
  WindowRecord* w = BENCH_OpenGraphicWindow("BENCH", kDefGraphic, 17, kChartCells, kChartLines);
  if (!w) return nullptr;
  w->draw = &CHART_DrawWindow;
  ChartWindowState& chart = CHART_CreateState(*w);
  chart.traceSlot = &trace.slot;
  ListItem item;
  item.flags = kItemDefaultValue;
  item.byteCount = 1;
  item.value = &DataByte;
  chart.items = {item};
  chart.itemCount = 1;
  chart.kind = 0x1000000;
  chart.graphicKind = kChartGraphicDraw;
  chart.drawStyle = style;
  chart.valueBits = 8;
  chart.valueBytes = 1;
  chart.valueFormat = 1;
  chart.valueRange = MATH_IntToFloat(256);
  chart.valueOffset = MATH_IntToFloat(0);
  chart.valueScaleExp = 0;
  chart.valuePerPixel = MATH_IntToFloat(1);
  chart.wantedScale = 1;
  chart.analysisState = 0;
  chart.traceGeneration = trace.object.generation;
  // The smallest scale that shows the whole trace.
  const std::int64_t span = std::int64_t{kTraceRecords} * kRecordTime;
  const int pixels = CHART_AreaColumns(*w) * CHART_CellWidth(*w);
  int code = 0;
  while (code < 639 && CHART_ScaleValue(code, pixels) < span) ++code;
  chart.view.scaleCode = code;
  chart.view.perPixel16 = CHART_ZoomFactor(code);
  chart.view.left = 0;
  chart.view.follow = kChartFollowNone;
  return w;
}

void BM_DrawFullRedraw(benchmark::State& state) {
  static ValueTrace trace;
  const auto style = static_cast<std::int32_t>(state.range(0));
  WindowRecord* w = OpenDrawChart(trace, style);
  if (!w || CHART_AreaColumns(*w) != kChartCells) {
    state.SkipWithError("the chart area is not as wide as asked");
    return;
  }
  const std::int64_t readsBefore = trace.reads;
  std::int64_t passes = 0;
  for (auto _ : state) {
    CHART_InvalidateColumns(*w);
    CHART_ClearBitmap(*w);
    CHART_DrawnColumnCount() = 0;
    const int result = BENCH_DrawAll(*w, &passes);
    if (result != 2 || CHART_DrawnColumnCount() != kChartCells) {
      state.SkipWithError("the redraw did not draw every column");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kTraceRecords);
  state.counters["reads_per_redraw"] =
      static_cast<double>(trace.reads - readsBefore) / static_cast<double>(state.iterations());
  state.counters["passes_per_redraw"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
  CHART_ReleaseState(*w);
  WIN_Close(*w);
}
BENCHMARK(BM_DrawFullRedraw)
    ->ArgName("style")
    ->Arg(kChartStyleVector)
    ->Arg(kChartStyleSteps)
    ->Arg(kChartStylePoints)
    ->Arg(kChartStyleImpulses)
    ->Arg(kChartStyleMinMax)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
