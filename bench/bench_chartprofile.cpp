// Speed of the profile charts: one run over a chart area of 200 x 12 plane
// cells (1600 pixel columns, 192 pixel rows) from 250000 snapshots, 152 in
// every pixel column, with 16 items stacked in the PROfileChart and the six
// regions of the cache profile.  The goal is a whole chart area in one run,
// well inside the 100 ms budget of a run (completed = 200 columns): merging
// the snapshots near an interval's start keeps the work with the pixel
// columns, not with the snapshots.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/dev.h"
#include "core/host/softfloat.h"
#include "core/host/state.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "trace/nesting.h"
#include "window/win.h"
#include "window/windef.h"
#include "bench/chart_session.h"
#include "bench/screen_session.h"
#include "tests/trace/cts_samples.h"

namespace {

constexpr int kColumns = 200;
constexpr int kRows = 12;
constexpr int kItems = 16;
constexpr int kSamples = 250000;
constexpr std::int32_t kScale152 = 7 * 16 + 3;  // (1 + 3/16) x 2^7 = 152 time units per pixel
constexpr CtsUnit kCacheKind = CtsUnit::DC;

struct Chart {
  TraceObject object;
  TraceObject* slot = &object;
  WindowRecord* window = nullptr;
  ChartWindowState* state = nullptr;
  CtsTestSamples samples;  // the context tracking's samples of the cache chart
};

bool Open(Chart& chart, int graphicKind) {
  BENCH_SetUpScreen();
  BENCH_InitChartScreen(255, 120);
  const std::uint32_t planes = graphicKind == kChartGraphicProfile ? kDefFourPlanes : kDefThreePlanes;
  chart.window = BENCH_OpenGraphicWindow("CHART", kDefGraphic | planes, 4, kColumns, kRows);
  if (!chart.window) return false;
  if (CHART_AreaColumns(*chart.window) != kColumns || CHART_AreaRows(*chart.window) != kRows) return false;

  ANA_InitObject(&chart.object);
  chart.object.hasTimestamps = 1;
  ChartWindowState& s = CHART_CreateState(*chart.window);
  chart.state = &s;
  s.traceSlot = &chart.slot;
  s.graphicKind = graphicKind;
  s.timestampMode = 1;
  s.view.scaleCode = kScale152;
  s.valueOffset = MATH_IntToFloat(0);
  if (graphicKind == kChartGraphicProfile) {
    // 100 % in 200 rows; every item takes its share of each snapshot's time.
    s.valueScaleExp = -1;
    s.analysis.objects.assign(kItems, TraceAnalysisObject{});
    for (std::size_t i = 0; i < s.analysis.objects.size(); ++i) {
      s.analysis.objects[i].visible = true;
      s.analysis.objects[i].colour = static_cast<std::int32_t>(i % 15) + 1;
    }
    TRACE_UpdateRows(s.analysis);
    auto& samples = s.analysis.profileSamples;
    samples.resize(kSamples);
    std::vector<std::uint64_t> counters(kItems, 0);
    for (int i = 0; i < kSamples; ++i) {
      counters[static_cast<std::size_t>(i % kItems)] += 1;
      samples[static_cast<std::size_t>(i)].time = i;
      samples[static_cast<std::size_t>(i)].counters = counters;
    }
    s.analysis.profileAvailable = true;
  } else {
    // About 2^20 events per second per pixel row.
    s.valueScaleExp = 20;
    s.cacheKind = static_cast<std::int32_t>(kCacheKind);
    std::vector<CtsTestSamples::Entry> samples(kSamples);
    std::uint32_t events = 0;
    for (int i = 0; i < kSamples; ++i) {
      events += 1 + static_cast<std::uint32_t>(i % 7);
      samples[static_cast<std::size_t>(i)].time = i;
      for (std::size_t j = 0; j < samples[0].values.size(); ++j)
        samples[static_cast<std::size_t>(i)].values[j] = events >> j;
    }
    chart.samples.Fill(kCacheKind, samples);
  }
  return true;
}

void RunBench(benchmark::State& state, int graphicKind, std::int32_t firstColumn) {
  Chart chart;
  if (!Open(chart, graphicKind)) {
    state.SkipWithError("no chart window");
    return;
  }
  const ChartRunFn fn = graphicKind == kChartGraphicProfile ? &CHART_DrawProfileRun : &CHART_DrawCacheProfileRun;
  std::int32_t completed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(chart.window->graphicCurrent.begin(), chart.window->graphicCurrent.end(), std::uint8_t{0});
    state.ResumeTiming();
    benchmark::DoNotOptimize(fn(*chart.window, kColumns, kRows - 1, firstColumn, 0, &completed));
  }
  state.counters["completed"] = completed;
  chart.samples.Close();
  CHART_ReleaseState(*chart.window);
  KVN_ResetAll();
}

void BM_ProfileWholeArea(benchmark::State& state) { RunBench(state, kChartGraphicProfile, 0); }
void BM_ProfileLastCell(benchmark::State& state) { RunBench(state, kChartGraphicProfile, kColumns - 1); }
void BM_CacheProfileWholeArea(benchmark::State& state) { RunBench(state, kChartGraphicCache, 0); }

BENCHMARK(BM_ProfileWholeArea)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileLastCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheProfileWholeArea)->Unit(benchmark::kMillisecond);

}  // namespace
