// The analysis of a symbol chart against that of the symbol statistic.  The
// goals: building the blocks and items of Chart.sYmbol over a
// 1,000,000-record program trace (one record per executed instruction, 200
// functions, symbols loaded) takes at most 1.5 times the item statistic of
// STATistic.sYmbol over the same records, and its blocks take at most 32
// bytes per recorded function change.
//
// BM_StatisticSymbols runs the statistic as its window does (kind 1,
// grouped by symbols), BM_ChartSymbolBlocks the chart's analysis as the
// chart window does (CHART_StartDistribution, then slices until done) and
// reports, besides its time, the blocks ("blocks"), the function changes
// of the trace ("changes"), the bytes its block list holds per change
// ("bytes_per_change"; the closing block at the last record is one more
// than the changes) and per block ("bytes_per_block") and its time over the statistic's of the same
// iteration ("vs_statistic").
//
// Before the first figure is reported, the chart's blocks are checked
// against the generator: one block per change of the running function
// (and the closing one), each naming the function the walk entered.  The
// bench fails (exit status 1) when they differ.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "bench/walk_session.h"
#include "bench/sim_session.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/walk_trace.h"
#include "trace/core/tracefile.h"
#include "trace/display/chartwin.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"

namespace {

constexpr std::int64_t kRecords = 1'000'000;
constexpr int kFunctions = 200;
// Chart.sYmbol's kind word (the item distribution grouped by symbols).
constexpr ChartKind kChartSymbol = 0x7008;

[[noreturn]] void Fail(const std::string& what) { BENCH_SetUpFailed(what); }

// The trace file, the loaded symbols and the open trace file object.
struct Walk {
  std::filesystem::path dir;
  std::string trace, syms;
  walktrace::Counts counts;
  std::vector<int> order;  // the function of each straight run
  TraceSource source;
  TraceObject file;
  TraceObject* cell = &file;
  std::vector<std::uint32_t> starts;
  bool checked = false;

  Walk() : dir(BENCH_TempDirectory("chartstat")) {
    BENCH_RemoveOnFailure(dir);
    BENCH_StartSimulatorDebugger(dir.string());
    trace = (dir / "walk.ad").string();
    syms = (dir / "walk.syms").string();
    const walktrace::Options options{kRecords, kFunctions, 1};
    counts = walktrace::Write(trace, "", syms, options);
    if (counts.records.size() != static_cast<std::size_t>(kFunctions)) Fail("the trace was not written");
    walktrace::ForEachRun(options, [&](int function, std::uint32_t, std::uint32_t) { order.push_back(function); });

    starts = walksession::LoadSymbols(syms);
    if (starts.size() != static_cast<std::size_t>(kFunctions)) Fail("the symbols");
    if (const std::string error = walksession::OpenTrace(source, file, trace, kRecords); !error.empty()) Fail(error);
  }
  ~Walk() { ANA_FreeObjectBuffers(&file); }
};

Walk& Shared() {
  static Walk walk;
  return walk;
}

using Clock = std::chrono::steady_clock;

// The statistic of STATistic.sYmbol over the whole file, slice after slice.
double RunStatistic(Walk& w) {
  auto c = std::make_unique<StatContext>();
  STAT_InitContext(*c, &w.cell, 1, nullptr, 0, -1, -1, 0);
  if (STAT_ResetAnalysis(*c, 1) != 0) Fail("the reset failed");
  c->analysisFlags = kStatItemCode | kStatItemSymbols;
  const auto start = Clock::now();
  int rc = 0;
  do rc = STAT_AnalyseStep(&w.file, *c, nullptr);
  while (rc == kStatSliceAgain);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (rc != 0 || c->state != kStatStateRunning) Fail("the statistic ended with " + std::to_string(rc));
  return seconds;
}

// The chart's analysis of Chart.sYmbol over the whole file into the state.
double RunChart(Walk& w, ChartWindowState& s) {
  s.traceSlot = &w.cell;
  s.statKind = kChartSymbol;
  s.timestampMode = 1;
  s.analysisSetup.grouping = (kChartSymbol & kChartGroupingMask) >> 12;
  const auto start = Clock::now();
  if (CHART_StartDistribution(s) != 0) Fail("the chart's analysis did not start");
  int rc = 0;
  do rc = CHART_DistributionSlice(s);
  while (rc == kStatSliceAgain);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (rc != 0) Fail("the chart's analysis ended with " + std::to_string(rc));
  return seconds;
}

// The blocks name the functions in the walk's order: one block per run
// that changes the function, then the closing block at the last record.
void Check(const Walk& w, const ChartWindowState& s) {
  std::map<std::uint32_t, int> functionAt;
  for (int k = 0; k < kFunctions; ++k) functionAt[w.starts[static_cast<std::size_t>(k)]] = k;
  std::vector<int> changes;
  for (int f : w.order)
    if (changes.empty() || changes.back() != f) changes.push_back(f);
  const auto& blocks = s.analysis.blocks;
  if (blocks.size() < changes.size()) Fail("fewer blocks than function changes");
  std::size_t next = 0;
  for (const TraceAnalysisBlock& b : blocks) {
    const std::int32_t item = b.item;
    if (item < 0 || static_cast<std::size_t>(item) >= s.analysis.objects.size()) continue;
    const TraceAnalysisObject& o = s.analysis.objects[static_cast<std::size_t>(item)];
    const auto f = functionAt.find(o.address.offset);
    // The closing block at the last record names the function still running.
    if (f == functionAt.end() || (&b == &blocks.back() && next == changes.size())) continue;
    if (next >= changes.size() || f->second != changes[next])
      Fail("block " + std::to_string(next) + " names another function than the walk entered");
    ++next;
  }
  if (next != changes.size()) Fail("the blocks end before the walk");
}

std::int64_t Changes(const Walk& w) {
  std::int64_t n = 0;
  for (std::int64_t k : w.counts.intervals) n += k;
  return n;
}

void BM_StatisticSymbols(benchmark::State& state) {
  Walk& w = Shared();
  for (auto _ : state) state.SetIterationTime(RunStatistic(w));
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_StatisticSymbols)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ChartSymbolBlocks(benchmark::State& state) {
  Walk& w = Shared();
  double chart = 0, statistic = 0;
  std::size_t blocks = 0, bytes = 0;
  for (auto _ : state) {
    ChartWindowState s;
    const double seconds = RunChart(w, s);
    state.SetIterationTime(seconds);
    chart += seconds;
    statistic += RunStatistic(w);
    if (!w.checked) {
      Check(w, s);
      w.checked = true;
    }
    blocks = s.analysis.blocks.size();
    bytes = s.analysis.blocks.capacity() * sizeof(TraceAnalysisBlock);
  }
  const std::int64_t changes = Changes(w);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["bytes_per_change"] = changes > 0 ? static_cast<double>(bytes) / static_cast<double>(changes) : 0;
  state.counters["bytes_per_block"] = blocks > 0 ? static_cast<double>(bytes) / static_cast<double>(blocks) : 0;
  state.counters["vs_statistic"] = statistic > 0 ? chart / statistic : 0;
}
BENCHMARK(BM_ChartSymbolBlocks)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
