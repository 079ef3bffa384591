// Expansion of flow records into instruction slots: the flow trace of the
// QEMU reference run of tests/trace_core/fixtures/flow.elf (one record per
// basic block, code from the simulator's memory) expanded whole in chunks of
// the flow expansion buffer.  Goal: 30 million instructions per second.  The
// second benchmark counts the target reads of the code caches: one per
// 128-byte line of code.
#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "tests/trace_flow/flow_reference.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"

namespace {

struct FlowTrace {
  bool ok = false;
  std::vector<std::uint32_t> pcs;
  std::vector<TraceRecord> records;  // ended by a record with flags 0
};

const FlowTrace& Trace() {
  static const FlowTrace trace = [] {
    FlowTrace t;
    if (!BENCH_StartSimulatorSession("flowexpand") || !BENCH_LoadProgram("tests/trace_core/fixtures/flow.elf"))
      return t;
    t.pcs = flowref::Pcs();
    const auto blocks = flowref::Blocks(t.pcs);
    for (std::size_t n = 0; n < blocks.size(); ++n) t.records.push_back(flowref::Record(blocks[n], flowref::Time(n)));
    TraceRecord end;
    TRACE_ClearRecord(end);
    end.flags = 0;
    t.records.push_back(end);
    t.ok = !t.pcs.empty();
    return t;
  }();
  return trace;
}

void BM_ExpandFlowRecords(benchmark::State& state) {
  const FlowTrace& t = Trace();
  if (!t.ok) {
    state.SkipWithError("simulator session or fixture missing");
    return;
  }
  std::vector<TraceRecord> records = t.records;
  ANA_AllocExpandBuffer();
  FlowExpandBuffer& b = ANA_ExpandBuffer();
  const auto last = static_cast<std::int32_t>(records.size()) - 2;
  std::int64_t instructions = 0;
  for (auto _ : state) {
    std::int32_t start = 0;
    while (start <= last) {
      std::int32_t made = 0;
      const int result = ANA_ExpandFlowRecords(nullptr, start, last, b.slots, records.data() + start, b.code,
                                               kTraceReadTime, &made);
      if (made == 0) break;
      for (std::int32_t i = 0; i < made; ++i) instructions += b.slots[static_cast<std::size_t>(i)].start == kSlotInstruction;
      if (result == 0) break;
      start = static_cast<std::int32_t>(b.slots[static_cast<std::size_t>(made - 1)].position >> 16) + 1;
    }
  }
  state.SetItemsProcessed(instructions);
  state.counters["instructions"] = static_cast<double>(t.pcs.size());
}
BENCHMARK(BM_ExpandFlowRecords)->Unit(benchmark::kMillisecond);

// A cold flow code-line cache and lookup cache over every executed address:
// target reads against the distinct 128-byte lines touched.
void BM_CodeCacheReadsPerLine(benchmark::State& state) {
  const FlowTrace& t = Trace();
  if (!t.ok) {
    state.SkipWithError("simulator session or fixture missing");
    return;
  }
  std::set<std::uint32_t> lines;
  for (std::uint32_t pc : t.pcs) lines.insert(pc >> 7);
  std::uint64_t reads = 0;
  for (auto _ : state) {
    ANA_ResetCodeLines();
    TRACE_InitLookupCache();
    const std::uint64_t before = ANA_CodeCacheReads();
    for (std::uint32_t pc : t.pcs) {
      const AddressValue at{pc, 0};
      benchmark::DoNotOptimize(ANA_LookupCode(&at, nullptr, nullptr));
      TraceRecord r;
      TRACE_ClearRecord(r);
      r.flags = kFlowFetch | kFlowCodeMissing;
      r.logicalAddress = at;
      TRACE_LookupCacheFetch(r);
    }
    reads = ANA_CodeCacheReads() - before;
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["reads"] = static_cast<double>(reads);
  state.counters["readsPerLine"] = static_cast<double>(reads) / static_cast<double>(2 * lines.size());
}
BENCHMARK(BM_CodeCacheReadsPerLine)->Unit(benchmark::kMillisecond);

}  // namespace
