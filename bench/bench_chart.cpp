// Speed of composing chart cells into the scratch image of the display back
// end (the put on the display excluded): a window of 160 x 64 plane cells of
// 8 x 16 pixels, one sequence per row, as a trace chart sends it.  The goal
// is 60 frames per second or more.  Below it, the drawing of timing rows
// from a trace's records.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bench/chart_session.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "platform/x11/x11int.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "trace/items/channels.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr int kColumns = 160;
constexpr int kRows = 64;

// One row of plane cells of mode 3 with three planes, a marker and grid
// lines in some of them.
std::vector<std::uint8_t> MakeRow(int row) {
  std::vector<std::uint8_t> s;
  for (int col = 0; col < kColumns; ++col) {
    const bool marked = (col + row) % 7 == 0;
    s.push_back(static_cast<std::uint8_t>(0x07 | (marked ? 0x10 : 0) | 0x40));
    for (int plane = 0; plane < 3; ++plane) {
      const int start = (col * 3 + row + plane * 5) % 12;
      s.push_back(static_cast<std::uint8_t>(start * 16 + 4));  // four row bytes from the start row
      for (int k = 0; k < 4; ++k) s.push_back(static_cast<std::uint8_t>(0x81 >> ((k + plane) % 8) | 0x18));
      s.push_back(0xF2);  // the last row byte twice more
      s.push_back(0xF0);
    }
    if (marked) s.push_back(static_cast<std::uint8_t>(((row % 16) << 4) | (col % 8)));
  }
  s.push_back(0x01);  // not a cell: ends the sequence
  return s;
}

void BM_ComposePlaneCells(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> rows;
  for (int r = 0; r < kRows; ++r) rows.push_back(MakeRow(r));
  std::array<std::uint32_t, 96> pixels{};
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x00102030u * static_cast<std::uint32_t>(i + 1);
  X11ChartSetup setup;
  setup.mode = 3;
  setup.style = 0x40;
  setup.cellWidth = 8;
  setup.cellHeight = 16;
  setup.imagePixels = pixels.data();
  std::vector<std::uint32_t> scratch(4096 * 32);
  X11ImageBuffer image;
  image.data = reinterpret_cast<std::uint8_t*>(scratch.data());
  image.width = 4096;
  image.height = 32;
  image.bytesPerLine = 4096 * 4;
  image.bitsPerPixel = 32;
  std::int64_t frames = 0;
  for (auto _ : state) {
    for (const auto& row : rows) {
      X11ChartResult r = X11_ComposeChartCells(row, 0, 1, setup, image);
      benchmark::DoNotOptimize(r.cells);
      benchmark::DoNotOptimize(scratch.data());
    }
    ++frames;
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComposePlaneCells)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- Timing rows ---------------------------------------------------------------------------
//
// A full redraw of a Timing chart of 16 bit channels over 10 million records
// zoomed out to the whole trace (goal: 20 million records per second or
// more), from a trace held in memory, by the chart draw pass; and a scroll
// by fewer cells than the chart is wide.
namespace {

constexpr std::int32_t kTraceRecords = 10'000'000;
constexpr int kChannels = 16;
constexpr int kChartCells = 200;
constexpr std::int64_t kRecordTime = 16;

// Channel k changes every 3 + 7k records, some inside one pixel column.
struct MemoryTrace : BENCH_MemoryTrace {
  std::vector<std::uint32_t> words;

  MemoryTrace() {
    words.resize(kTraceRecords);
    std::uint32_t w = 0;
    for (std::int32_t n = 0; n < kTraceRecords; ++n) {
      for (int k = 0; k < kChannels; ++k)
        if (n % (3 + 7 * k) == 0) w ^= 1u << k;
      words[static_cast<std::size_t>(n)] = w;
    }
    BENCH_InitRecordObject(object, this, kTraceRecords, &Read);
  }
  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    auto& self = *static_cast<MemoryTrace*>(o->backEndPointers[0]);
    ++self.reads;
    if (n < 0 || n >= kTraceRecords) return 0x55;
    out->control[0] = 0;
    out->timestamp = n * kRecordTime;
    out->formatWord64 = self.words[static_cast<std::size_t>(n)];
    out->objectFlags = 10;  // channels straight from the channel area
    return 0;
  }
};

std::int64_t ChannelBit(const TraceRecord& record, const ListItem& item, TraceObject* object) {
  return NAME_GetChannelBit(record, item, object);
}

// A Timing window of kChannels rows and kChartCells columns over the trace,
// drawn by the chart draw pass, showing `span` time units from `left`.
WindowRecord* OpenTimingChart(MemoryTrace& trace, std::int64_t span, std::int64_t left, bool busRow = false) {
  KVN_ResetAll();
  BENCH_InitChartScreen(240, 60);
  WindowRecord* w = BENCH_OpenGraphicWindow("BENCH", kDefGraphic12, 17, kChartCells, kChannels);
  if (!w) return nullptr;
  w->draw = &CHART_DrawWindow;
  ChartWindowState& chart = CHART_CreateState(*w);
  chart.traceSlot = &trace.slot;
  for (int k = 0; k < kChannels; ++k) {
    ListItem item;
    item.byteIndex = kItemByChannel;
    item.channel = k;
    item.value = &ChannelBit;
    chart.items.push_back(item);
  }
  if (busRow) {
    // The first row shows channels 0 to 7 as a bus byte.
    static const std::int32_t bus[] = {0, 1, 2, 3, 4, 5, 6, 7, -1};
    ListItem item;
    item.byteCount = 1;
    item.channel = reinterpret_cast<std::intptr_t>(bus);
    item.value = &NAME_GetChannelValue;
    chart.items.front() = item;
  }
  chart.itemCount = kChannels;
  chart.wantedScale = 1;
  chart.analysisState = 0;
  chart.traceGeneration = trace.object.generation;
  // The smallest scale that shows the span.
  const int pixels = CHART_AreaColumns(*w) * CHART_CellWidth(*w);
  int code = 0;
  while (code < 639 && CHART_ScaleValue(code, pixels) < span) ++code;
  chart.view.scaleCode = code;
  chart.view.perPixel16 = CHART_ZoomFactor(code);
  chart.view.left = left;
  chart.view.follow = kChartFollowNone;
  return w;
}

void CloseTimingChart(WindowRecord* w) {
  CHART_ReleaseState(*w);
  WIN_Close(*w);
}

// Argument 1: one of the rows is a bus byte, whose changes are counted by
// its values.
void BM_TimingFullRedraw(benchmark::State& state) {
  static MemoryTrace trace;
  WindowRecord* w = OpenTimingChart(trace, std::int64_t{kTraceRecords} * kRecordTime, 0, state.range(0) != 0);
  if (CHART_AreaColumns(*w) != kChartCells) state.SkipWithError("the chart area is not as wide as asked");
  const std::int64_t readsBefore = trace.reads;
  std::int64_t passes = 0;
  for (auto _ : state) {
    CHART_InvalidateColumns(*w);
    CHART_DrawnColumnCount() = 0;
    const int result = BENCH_DrawAll(*w, &passes);
    if (result != 2 || CHART_DrawnColumnCount() != kChartCells) {
      state.SkipWithError("the redraw did not draw every column");
      break;
    }
  }
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(trace.reads - readsBefore), benchmark::Counter::kIsRate);
  state.counters["passes_per_redraw"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
  CloseTimingChart(w);
}
BENCHMARK(BM_TimingFullRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scrolling by fewer cells than the chart is wide moves the bitmap and
// draws only the uncovered columns: the columns drawn per scroll and the
// time of a scroll with its passes.  An eighth of the trace in view, ten
// cells to the right and back.
void BM_TimingScroll(benchmark::State& state) {
  constexpr int kScrollCells = 10;
  static MemoryTrace trace;
  const std::int64_t span = std::int64_t{kTraceRecords} * kRecordTime / 8;
  WindowRecord* w = OpenTimingChart(trace, span, 3 * span);
  if (BENCH_DrawAll(*w) != 2) state.SkipWithError("the first drawing did not end");
  const int pixels = kScrollCells * CHART_CellWidth(*w);
  std::int64_t drawn = 0;
  int direction = 1;
  for (auto _ : state) {
    CHART_DrawnColumnCount() = 0;
    CHART_ScrollPixels(*w, direction * pixels);
    direction = -direction;
    if (BENCH_DrawAll(*w) != 2) {
      state.SkipWithError("a scroll did not end its drawing");
      break;
    }
    drawn += CHART_DrawnColumnCount();
  }
  state.counters["columns_per_scroll"] = static_cast<double>(drawn) / static_cast<double>(state.iterations());
  CloseTimingChart(w);
}
BENCHMARK(BM_TimingScroll)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
