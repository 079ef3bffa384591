// The duration statistic over a large trace.  The goal: STATistic.DURation
// walks 10 million records at 10 million records per second or more.
//
// The records are made by the read callback from their number: marker A on
// every 10th record, marker B 3 records later, times 7 units apart, so
// that every interval is 21 units.  Before the figure is reported the
// histogram is checked; the bench fails (exit status 1) when it differs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/setup_failure.h"
#include "trace/core/traceobj.h"
#include "trace/stat/statduration.h"

namespace {

constexpr std::int32_t kRecords = 10'000'000;

[[noreturn]] void Fail(const char* what) { BENCH_SetUpFailed(what); }

int ReadMarked(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || n >= kRecords) return 0x400;
  TRACE_ClearRecord(*out);
  out->flags = 0x1;
  out->timestamp = std::int64_t{n} * 7;
  out->control[0] = n % 10 == 0 ? kIntervalMarkerA : n % 10 == 3 ? kIntervalMarkerB : 0;
  return 0;
}
int Ready(TraceObject*, const void*) { return 1; }

void BM_DurationMarkers(benchmark::State& state) {
  TraceSource object;
  ANA_InitObject(&object);
  object.readFn = &ReadMarked;
  object.stateFn = &Ready;
  object.hasTimestamps = 1;
  object.recordCount = kRecords;
  *object.firstCell = 0;
  *object.lastCell = kRecords - 1;
  TraceObject* cell = &object;
  std::int32_t samples = 0;
  std::uint64_t inBin = 0;
  for (auto _ : state) {
    IntervalAnalysis a;
    a.slot = &cell;
    STAT_SetIntervalKind(a, kIntervalDuration, 0x10);
    STAT_IntervalReset(a, true);
    int rc = 0;
    do rc = STAT_RunIntervalAnalysis(a);
    while (rc == 2048);
    if (rc != 0) Fail("the walk failed");
    samples = a.histogram.sampleCount;
    const std::int64_t k = (21 - a.histogram.rangeStart) / a.histogram.binWidth;
    inBin = a.histogram.bins[static_cast<std::size_t>(k) + 1].count;
    benchmark::DoNotOptimize(samples);
  }
  if (samples != kRecords / 10 || inBin != static_cast<std::uint64_t>(samples)) {
    std::fprintf(stderr, "%d samples, %llu in the bin of 21\n", samples, static_cast<unsigned long long>(inBin));
    Fail("the histogram differs");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_DurationMarkers)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
