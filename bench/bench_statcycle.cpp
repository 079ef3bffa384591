// The cycle statistic over a large bus trace.  The goal: STATistic.CYcle
// walks 10 million records at 10 million records per second or more.
//
// The records are made by the read callback from their number, as a bus
// trace records a program's cycles: a fetch of an addi, a fetch of an ldw
// and its data read, a fetch of an stw and its data write, over and over.
// The flow reconstruction decodes the fetched words and attaches the data
// cycles to their instructions.  Before the figure is reported the counters
// are checked against the pattern; the bench fails (exit status 1) when they differ.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/setup_failure.h"
#include "core/host/bytes.h"
#include "cpu/discache.h"
#include "trace/core/traceobj.h"
#include "trace/stat/statcycle.h"

namespace {

constexpr std::int32_t kRecords = 10'000'000;
constexpr std::int32_t kPattern = 5;
constexpr std::uint32_t kAddi = 0x10800044;  // addi r2,r2,1
constexpr std::uint32_t kLoad = 0x10C00017;  // ldw r3,0(r2)
constexpr std::uint32_t kStore = 0x10C00015; // stw r3,0(r2)
constexpr std::uint32_t kCodeBase = 0x10000000;
constexpr std::uint32_t kDataBase = 0x20000000;

[[noreturn]] void Fail(const char* what) { BENCH_SetUpFailed(what); }

int ReadCycle(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || n >= kRecords) return 0x400;
  TRACE_ClearRecord(*out);
  const std::int32_t group = n / kPattern;
  const std::int32_t step = n % kPattern;
  const std::uint32_t pc = kCodeBase + static_cast<std::uint32_t>(group % 1024) * 12;
  out->timestamp = std::int64_t{n} * 10;
  out->width = 4;
  out->laneMask = 0xF;
  const auto fetch = [&](std::uint32_t address, std::uint32_t word) {
    out->flags = 0x2;
    StoreU32LE(out->data, word);
    out->address = address;
    out->addressValue = out->logicalAddress = AddressValue{address, 0};
  };
  const auto data = [&](std::uint32_t flags) {
    out->flags = flags;
    StoreU32LE(out->data, static_cast<std::uint32_t>(group));
    out->address = kDataBase;
    out->addressValue = out->logicalAddress = AddressValue{kDataBase, 0};
  };
  switch (step) {
    case 0: fetch(pc, kAddi); break;
    case 1: fetch(pc + 4, kLoad); break;
    case 2: data(0x1); break;
    case 3: fetch(pc + 8, kStore); break;
    default: data(0x41); break;
  }
  return 0;
}
int Ready(TraceObject*, const void*) { return 1; }

void BM_CycleBusTrace(benchmark::State& state) {
  DIS_ResetCache();
  TraceSource object;
  ANA_InitObject(&object);
  object.readFn = &ReadCycle;
  object.stateFn = &Ready;
  object.hasTimestamps = 1;
  object.recordCount = kRecords;
  *object.firstCell = 0;
  *object.lastCell = kRecords - 1;
  TraceObject* cell = &object;
  CycleCounters last;
  for (auto _ : state) {
    CycleAnalysis a;
    a.slot = &cell;
    if (STAT_CycleSetRange(a, true) != 0) Fail("the range");
    int rc = 0;
    do rc = STAT_CycleStep(a);
    while (rc == 2048);
    if (rc != 0) Fail("the walk failed");
    last = a.counters;
    benchmark::DoNotOptimize(last);
  }
  const std::uint64_t groups = kRecords / kPattern;
  if (last.records != static_cast<std::uint64_t>(kRecords) || last.busFetchCount != 3 * groups ||
      last.busReadCount != groups || last.busWriteCount != groups || last.instructions != 3 * groups ||
      last.loadInstr != groups || last.storeInstr != groups)
    Fail("the counters differ from the pattern");
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["instructions"] = static_cast<double>(last.instructions);
}
BENCHMARK(BM_CycleBusTrace)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
