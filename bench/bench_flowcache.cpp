// Random record reads in a derived view of 10 million program-flow frames:
// the flow cache decodes the block of the record from the nearest trusted
// state.  Counters: blocks decoded per read (the goal: at most one when the
// block synchronises by itself) and records read from the source per read.
//
// The source computes its frames from the record number: a synchronisation
// frame every `sync` records, direct-branch frames between them.  With
// sync = 512 every block begins synchronised; with sync = 100 the frames
// before the first synchronisation of a block need the block before.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "core/host/state.h"
#include "tests/support/flow_source.h"
#include "trace/flow/flowview.h"

namespace {

constexpr std::int32_t kRecords = 10'000'000;

struct ComputedSource {
  TraceSource source;
  std::int32_t first = 0, last = kRecords - 1, ref = TRACE_UNSET;
  std::int32_t sync = 512;
  std::uint64_t reads = 0;
};
ComputedSource* g_source = nullptr;

int SourceState(TraceObject*, const void*) { return 0; }

int SourceRead(TraceObject*, std::int32_t record, TraceRecord* out, std::uint32_t) {
  TRACE_ClearRecord(*out);
  ++g_source->reads;
  const bool sync = record % g_source->sync == 0;
  out->formatWord68 = sync ? 10 : 1;
  out->formatWord64 = sync ? 0x10000000u + 4u * static_cast<std::uint32_t>(record) : 1u + record % 5;
  return 0;
}

void InitSource(ComputedSource& src, std::int32_t sync) {
  KVN_ResetAll();
  src.sync = sync;
  g_source = &src;
  src.source.kind = TraceKind::Onchip;
  src.source.firstCell = &src.first;
  src.source.lastCell = &src.last;
  src.source.refCell = &src.ref;
  ANA_InitObject(&src.source);
  src.source.stateFn = &SourceState;
  src.source.readFn = &SourceRead;
}

// The view's flow cache, or null (the benchmark skipped).
FlowViewCache* InitView(benchmark::State& state, TraceObject& view, ComputedSource& src) {
  ANA_InitView(&view, &src.source, &ANA_FlowViewState, nullptr);
  if (view.stateFn(&view, nullptr) < 0) {
    state.SkipWithError("no flow cache");
    return nullptr;
  }
  return ANA_FlowCacheOf(&view);
}

// One decoding of the whole view, block by block: what the cache and its
// fill add to the decoder per frame.
void BM_FlowCacheSequential(benchmark::State& state) {
  ComputedSource src;
  InitSource(src, 100);
  TraceObject view;
  FlowViewCache* cache = InitView(state, view, src);
  if (!cache) return;
  for (auto _ : state) {
    ANA_ResetFlowCache(&view);
    for (std::int32_t b = 0; b < kRecords; b += cache->blockSize) {
      const int rc = ANA_GenerateFlow(&view, b, kFlowReadSmall, &ANA_InitFlowFramesState, &CountingFlowDecoder,
                                      &ANA_FillCellsFromRecords);
      benchmark::DoNotOptimize(rc);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
  g_source = nullptr;
}
BENCHMARK(BM_FlowCacheSequential)->Unit(benchmark::kMillisecond);

void BM_FlowCacheRandomRead(benchmark::State& state) {
  ComputedSource src;
  InitSource(src, static_cast<std::int32_t>(state.range(0)));
  TraceObject view;
  FlowViewCache* c = InitView(state, view, src);
  if (!c) return;
  FlowViewCache& cache = *c;
  std::mt19937 random(1);
  std::uniform_int_distribution<std::int32_t> pick(0, kRecords - 1);
  std::uint64_t reads = 0;
  const std::uint64_t decodedBefore = cache.blocksDecoded;
  const std::uint64_t sourceBefore = src.reads;
  for (auto _ : state) {
    const std::int32_t record = pick(random);
    const int rc = ANA_GenerateFlow(&view, record, 0, &ANA_InitFlowFramesState, &CountingFlowDecoder,
                                    &ANA_FillCellsFromRecords);
    std::int32_t count = 0;
    FlowCell* cells = ANA_GetFlowBlock(&view, record, &count);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(cells ? cells[record & cache.blockMask].runAddress : 0);
    ++reads;
  }
  state.counters["blocks_per_read"] =
      static_cast<double>(cache.blocksDecoded - decodedBefore) / static_cast<double>(reads ? reads : 1);
  state.counters["source_reads_per_read"] =
      static_cast<double>(src.reads - sourceBefore) / static_cast<double>(reads ? reads : 1);
  state.counters["block_size"] = cache.blockSize;
  g_source = nullptr;
}
BENCHMARK(BM_FlowCacheRandomRead)->Arg(512)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
