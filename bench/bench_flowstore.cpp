// Compression of stored flow records beside gzip -6 of the same bytes.
//
// The records are those SAVE writes for a loop-heavy program-flow trace:
// an inner loop over a large array (a run of eleven instructions with its
// taken branch back, a load of the next element, a store of the running
// sum, and frames that own nothing), called from an outer loop; and the
// same loop as program flow only.  They are
// made by the packer from the stored items of a file-backed flow view.
// Figures: uncompressed bytes per second; the counters give the sizes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "bench/gzip_pack.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowtypes.h"
#include "trace/flow/flowview.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr std::size_t kRecords = 1u << 20;
constexpr std::int32_t kBlock = 512;

// A block's records and where each block starts.
struct StoredTrace {
  Bytes bytes;
  std::vector<std::size_t> blockStart;  // kRecords / kBlock + 1 offsets
  std::vector<std::int32_t> blockCount;
};

Bytes Items(std::uint32_t start, int instructions, std::uint32_t target) {
  Bytes items;
  for (int k = 0; k < instructions; ++k) {
    const bool last = k + 1 == instructions;
    items.push_back(last ? 0x64 : 0x04);
    const std::uint32_t opcode = 0x3a880000u + static_cast<std::uint32_t>(k) * 0x1140u + (start & 0xff);
    for (int b = 0; b < 4; ++b) items.push_back(static_cast<std::uint8_t>(opcode >> (24 - 8 * b)));
    if (last)
      for (int b = 0; b < 4; ++b) items.push_back(static_cast<std::uint8_t>(target >> (8 * b)));
  }
  items.resize(items.size() + kStoredFlowMax, 0);
  return items;
}

// Kind 0: the loop with its load and store; kind 1: the same loop without
// data accesses (program flow only).
StoredTrace MakeTrace(bool withData) {
  {
    StoredTrace t;
    TraceSource object;
    ANA_InitObject(&object);
    object.options = 0x1000;
    object.viewFlags = kTraceViewFileFlow;
    object.hasFlow = 1;
    const Bytes inner = Items(0x10000200, 11, 0x10000200);
    const Bytes call = Items(0x10000100, 6, 0x10000200);
    const Bytes back = Items(0x1000022c, 3, 0x10000118);
    std::mt19937 rng(7);
    std::uint32_t element = 0x10100000;
    std::uint32_t sum = 0;
    Bytes out(kFlowStoredRecordMax);
    std::int32_t inBlock = 0;
    auto put = [&](const TraceRecord& r) {
      if (inBlock == 0) t.blockStart.push_back(t.bytes.size());
      const std::size_t n = ANA_PackRecord(&object, out.data(), 0, r, 65536, false);
      t.bytes.insert(t.bytes.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
      if (++inBlock == kBlock) {
        t.blockCount.push_back(inBlock);
        inBlock = 0;
      }
    };
    auto run = [&](const Bytes& items, std::uint32_t address, int instructions) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      r.flags = 0x1010000;
      FLOW_SetAddress(r, AddressValue{address, 0x11100000});
      FLOW_SetExecutedBytes(r, static_cast<std::uint32_t>(4 * instructions));
      FLOW_SetBranchBits(r, 1);
      r.flowRest = items.data();
      r.flowRestLength = static_cast<std::uint32_t>(items.size());
      put(r);
    };
    auto data = [&](std::uint32_t address, std::uint32_t value, bool write) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      r.flags = write ? 0x40041 : 0x40001;
      r.laneMask = 0x8000000f;
      r.width = 4;
      StoreU32LE(r.data, value);
      r.logicalAddress = AddressValue{address, 0x00010000};
      put(r);
    };
    auto empty = [&] {
      TraceRecord r;
      TRACE_ClearRecord(r);
      r.flags = 0x40008;
      put(r);
    };
    std::size_t made = 0;
    while (made < kRecords) {
      run(call, 0x10000100, 6);
      empty();
      for (int i = 0; i < 100; ++i) {
        run(inner, 0x10000200, 11);
        const std::uint32_t value = rng() & 0xffff;
        if (withData) data(element, value, false);
        element += 4;
        sum += value;
        empty();
        empty();
        if (withData) data(0x10008000, sum, true);
        empty();
      }
      run(back, 0x1000022c, 3);
      made += 2 + 100 * (withData ? 6 : 4) + 1;
    }
    if (inBlock) t.blockCount.push_back(inBlock);
    t.blockStart.push_back(t.bytes.size());
    return t;
  }
}

const StoredTrace& Trace(int kind) {
  static const StoredTrace traces[2] = {MakeTrace(true), MakeTrace(false)};
  return traces[kind];
}

// The compressed blocks framed as SAVE writes them (the uncompressed length,
// the stream), and where each stream starts.
struct Compressed {
  Bytes bytes;
  std::vector<std::size_t> streamStart;  // one more than blocks
};

Compressed CompressAll(const StoredTrace& t) {
  Compressed c;
  c.bytes.resize(ANA_CompressBound(t.bytes.size(), static_cast<std::int32_t>(kRecords)) + 4 * t.blockCount.size());
  std::size_t at = 0;
  for (std::size_t b = 0; b < t.blockCount.size(); ++b) {
    const std::size_t length = t.blockStart[b + 1] - t.blockStart[b];
    StoreU32LE(c.bytes.data() + at, static_cast<std::uint32_t>(length));
    at += 4;
    c.streamStart.push_back(at);
    at += ANA_CompressFlowBlock(c.bytes.data() + at, t.bytes.data() + t.blockStart[b], t.blockCount[b], false);
  }
  c.streamStart.push_back(at + 4);
  c.bytes.resize(at);
  return c;
}

// The size the gzip program makes at -6, or 0 without it.
double GzipProgramSize(const Bytes& data) {
  const fs::path p = fs::temp_directory_path() / ("kvn_bench_flowstore_" + std::to_string(::getpid()));
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  const fs::path gz = p.string() + ".gz";
  const std::string command = "gzip -6 -c " + p.string() + " > " + gz.string() + " 2>/dev/null";
  double size = 0;
  if (std::system(command.c_str()) == 0) size = static_cast<double>(fs::file_size(gz));
  fs::remove(p);
  fs::remove(gz);
  return size;
}

void Sizes(benchmark::State& state, double compressed) {
  const StoredTrace& t = Trace(static_cast<int>(state.range(0)));
  state.counters["records"] = static_cast<double>(kRecords);
  state.counters["stored"] = static_cast<double>(t.bytes.size());
  state.counters["compressed"] = compressed;
  state.counters["bytes_per_record"] = compressed / static_cast<double>(kRecords);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.bytes.size()));
}

void BM_FlowCompress(benchmark::State& state) {
  const StoredTrace& t = Trace(static_cast<int>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) size = CompressAll(t).bytes.size();
  Sizes(state, static_cast<double>(size));
  state.counters["gzip6_program"] = GzipProgramSize(t.bytes);
  // SAVE /ZIP puts the whole file, compressed blocks included, through gzip.
  state.counters["then_gzip6"] = static_cast<double>(bench::GzipPack(CompressAll(t).bytes, 6).size());
}

void BM_FlowDecompress(benchmark::State& state) {
  const StoredTrace& t = Trace(static_cast<int>(state.range(0)));
  const Compressed c = CompressAll(t);
  Bytes out(1u << 20);
  for (auto _ : state) {
    for (std::size_t b = 0; b < t.blockCount.size(); ++b) {
      const std::size_t from = c.streamStart[b];
      const std::size_t length = LoadU32LE(c.bytes.data() + from - 4);
      ANA_DecompressFlowBlock(out.data(), length, c.bytes.data() + from, c.streamStart[b + 1] - 4 - from, false);
    }
    benchmark::DoNotOptimize(out.data());
  }
  Sizes(state, static_cast<double>(c.bytes.size()));
}

void BM_Gzip6(benchmark::State& state) {
  const StoredTrace& t = Trace(static_cast<int>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) size = bench::GzipPack(t.bytes, 6).size();
  Sizes(state, static_cast<double>(size));
}

// Argument: 0 the loop with data accesses, 1 program flow only.
BENCHMARK(BM_FlowCompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlowDecompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gzip6)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
