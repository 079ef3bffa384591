// Trace files with packed record blocks.  The goals:
// - reading 10 million records of a packed file sequentially through the
//   object's TraceReadFn at 20 million records per second or more;
// - packing 20-byte records at 100 MB/s or more;
// - the packed file no larger than "gzip -6" of the raw file: the counters
//   "packed_bytes" and "gzip6_bytes" of BM_PackedSizeAgainstGzip show both
//   (the gzip program when present, else this system's gzip at level 6).
//
// The records imitate a program-flow trace: program counters of a loop
// nest with calls (the address word; with 20-byte records also a data word
// and a cycle word) and times that advance by a few cycles, with an
// occasional long stall.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "core/host/bytes.h"
#include "core/host/gzip.h"
#include "trace/core/tracefile.h"
#include "trace/core/traceobj.h"

namespace {

constexpr std::size_t kReadRecords = 10'000'000;

std::vector<std::uint8_t> Records(std::size_t n, unsigned size) {
  std::mt19937 rng(12345);
  std::vector<std::uint8_t> out(n * size);
  std::uint64_t t = 0x2'0000'0000ull;
  std::uint32_t pc = 0x10000100;
  std::uint32_t data = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned r = rng() % 64;
    if (r == 0) pc = 0x10002000 + 4 * (rng() % 64);       // a call
    else if (r < 6) pc = 0x10000100 + 4 * (rng() % 24);   // a loop branch
    else pc += 4;
    if (pc > 0x10002400) pc = 0x10000100;
    t += rng() % 500 == 0 ? 2000 + rng() % 100000 : 1 + rng() % 4;
    if (rng() % 8 == 0) data = rng() % 4 ? data + 1 : static_cast<std::uint32_t>(rng());
    std::uint8_t* p = &out[i * size];
    StoreU64LE(p, t);
    StoreU32LE(p + 8, pc);
    if (size == 20) {
      StoreU32LE(p + 12, data);
      StoreU32LE(p + 16, 0x21u | ((pc >> 2) & 1u) << 8);
    }
  }
  return out;
}

// The content of a trace file with packed (or raw) blocks.
std::vector<std::uint8_t> File(const std::vector<std::uint8_t>& records, unsigned size, unsigned packing) {
  const std::size_t count = records.size() / size;
  TraceFileHeader h;
  h.flags = static_cast<std::uint8_t>(packing << 1);
  h.timestamps = 1;
  h.recordFormat = size == 20 ? 7 : 0;
  h.sizeWord = size;
  h.count = static_cast<std::uint32_t>(count);
  h.last = static_cast<std::int32_t>(count);
  std::vector<std::uint8_t> out(kTraceAnalyzerMagic, kTraceAnalyzerMagic + kTraceMagicSize);
  out.resize(kTraceDataOffset);
  h.Encode(out.data() + kTraceMagicSize);
  if (!packing) {
    out.insert(out.end(), records.begin(), records.end());
    return out;
  }
  std::vector<std::uint32_t> index{0};
  std::vector<std::uint8_t> block(kPackBlock20Bound);
  for (std::size_t b = 0; b < count; b += kTraceBlockRecords) {
    const std::size_t n = std::min(kTraceBlockRecords, count - b);
    const std::size_t len = size == 20 ? ANA_PackBlock20(block.data(), &records[b * size], n)
                                       : ANA_PackBlock12(block.data(), &records[b * size], n);
    out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(len));
    index.push_back(static_cast<std::uint32_t>(out.size() - kTraceDataOffset));
  }
  for (std::uint32_t v : index) {
    std::uint8_t w[4];
    StoreU32LE(w, v);
    out.insert(out.end(), w, w + 4);
  }
  return out;
}

std::string TempDir() {
  char pattern[] = "/tmp/kvn-bench-trace-XXXXXX";
  const char* d = mkdtemp(pattern);
  return d ? d : "/tmp";
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void BM_PackBlocks20(benchmark::State& state) {
  const std::vector<std::uint8_t> records = Records(1 << 20, 20);
  std::vector<std::uint8_t> out(kPackBlock20Bound);
  std::size_t packed = 0;
  for (auto _ : state) {
    for (std::size_t b = 0; b < records.size(); b += kTraceBlockRecords * 20) {
      packed += ANA_PackBlock20(out.data(), &records[b], kTraceBlockRecords);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
  state.counters["ratio"] = static_cast<double>(records.size() * state.iterations()) / static_cast<double>(packed);
}
BENCHMARK(BM_PackBlocks20)->Unit(benchmark::kMillisecond);

void BM_PackBlocks12(benchmark::State& state) {
  const std::vector<std::uint8_t> records = Records(1 << 20, 12);
  std::vector<std::uint8_t> out(kPackBlock12Bound);
  for (auto _ : state) {
    for (std::size_t b = 0; b < records.size(); b += kTraceBlockRecords * 12) {
      benchmark::DoNotOptimize(ANA_PackBlock12(out.data(), &records[b], kTraceBlockRecords));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_PackBlocks12)->Unit(benchmark::kMillisecond);

// 10 million records of a packed 12-byte file, read in order through the
// FILE object's read callback with the sequential-scan mask.
void BM_ReadPackedFileSequentially(benchmark::State& state) {
  const std::string dir = TempDir();
  BENCH_StartSimulatorDebugger(dir);
  const std::string path = dir + "/read.ad";
  WriteFile(path, File(Records(kReadRecords, 12), 12, 2));
  TraceSource source;
  ANA_InitObject(&source);
  TraceObject file;
  ANA_InitFromDescriptor(&file, &source, 0);
  if (ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic) != 1) {
    state.SkipWithError("the file did not load");
    return;
  }
  TraceRecord r;
  std::uint64_t sum = 0;
  for (auto _ : state) {
    if (file.stateFn(&file, nullptr) < 0) break;
    for (std::int32_t n = file.First(); n <= file.Last(); ++n) {
      file.readFn(&file, n, &r, kTraceReadSequential | kTraceReadTime);
      sum += r.address;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kReadRecords));
  ANA_FreeObjectBuffers(&file);
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_ReadPackedFileSequentially)->Unit(benchmark::kMillisecond);

// The packed file against gzip -6 of the raw file (12- and 20-byte records).
void BM_PackedSizeAgainstGzip(benchmark::State& state) {
  const unsigned size = static_cast<unsigned>(state.range(0));
  const std::vector<std::uint8_t> records = Records(1'000'000, size);
  const std::vector<std::uint8_t> raw = File(records, size, 0);
  std::size_t packed = 0;
  for (auto _ : state) packed = File(records, size, size == 20 ? 1 : 2).size();
  const std::string dir = TempDir();
  WriteFile(dir + "/raw.ad", raw);
  std::size_t gzipped = 0;
  if (std::system(("gzip -6 -c " + dir + "/raw.ad > " + dir + "/raw.ad.gz 2>/dev/null").c_str()) == 0) {
    std::ifstream f(dir + "/raw.ad.gz", std::ios::binary | std::ios::ate);
    gzipped = static_cast<std::size_t>(f.tellg());
  }
  if (gzipped == 0) {
    std::vector<std::uint8_t> out(raw.size() + raw.size() / 2 + 65536);
    gzipped = static_cast<std::size_t>(ZIP_DeflateBegin(out, 6));
    for (std::size_t at = 0; at < raw.size(); at += 65536)
      gzipped += static_cast<std::size_t>(
          ZIP_DeflateChunk(raw.data() + at, out, std::min<std::size_t>(65536, raw.size() - at)));
    gzipped += static_cast<std::size_t>(ZIP_DeflateEnd(out));
  }
  std::system(("rm -rf " + dir).c_str());
  state.counters["raw_bytes"] = static_cast<double>(raw.size());
  state.counters["packed_bytes"] = static_cast<double>(packed);
  state.counters["gzip6_bytes"] = static_cast<double>(gzipped);
  state.counters["packed_per_gzip6"] = static_cast<double>(packed) / static_cast<double>(gzipped);
}
BENCHMARK(BM_PackedSizeAgainstGzip)->Arg(12)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
