// Trace files with packed record blocks.  The goals:
// - reading 10 million records of a packed file sequentially through the
//   object's TraceReadFn at 20 million records per second or more;
// - packing 20-byte records at 100 MB/s or more;
// - the packed file no larger than "gzip -6" of the raw file: the counters
//   "packed_bytes" and "gzip6_bytes" of BM_PackedSizeAgainstGzip show both
//   (the gzip program when present, else this system's gzip at level 6);
// - loading a 200,000-record file packed whole (LZW or gzip) with every check
//   of the unpacked content no slower than unpacking it alone: the check sum
//   adds under 10 % (BM_LoadWholePackedFile).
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
#include "bench/trace_records.h"
#include "core/host/bytes.h"
#include "bench/gzip_pack.h"
#include "core/host/gzip.h"
#include "core/host/lzw.h"
#include "trace/core/tracefile.h"
#include "trace/core/traceobj.h"

namespace {

constexpr std::size_t kReadRecords = 10'000'000;

using benchtrace::FlowRecords;
using benchtrace::TraceFileContent;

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
  const std::vector<std::uint8_t> records = FlowRecords(1 << 20, 20);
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
  const std::vector<std::uint8_t> records = FlowRecords(1 << 20, 12);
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
  WriteFile(path, TraceFileContent(FlowRecords(kReadRecords, 12), 12, 2));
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
  const std::vector<std::uint8_t> records = FlowRecords(1'000'000, size);
  const std::vector<std::uint8_t> raw = TraceFileContent(records, size, 0);
  std::size_t packed = 0;
  for (auto _ : state) packed = TraceFileContent(records, size, size == 20 ? 1 : 2).size();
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

// The content packed whole as SAVE /PACK writes it: the container head, then
// the LZW stream primed with the first byte.
std::vector<std::uint8_t> LzwContainer(const std::vector<std::uint8_t>& content) {
  std::vector<std::uint8_t> out{'K', 'V', 'N', 0, 0, 0, 0, 0};
  StoreU32LE(&out[4], static_cast<std::uint32_t>(content.size()));
  std::vector<std::uint8_t> buffer(LZW_PackBound(kLzwPiece) + kLzwPackEndBound);
  LZW_PackBegin(content[0]);
  for (std::size_t at = 1; at < content.size(); at += kLzwPiece) {
    const std::size_t n = std::min(kLzwPiece, content.size() - at);
    const long made = LZW_Pack(std::span<const std::uint8_t>(content.data() + at, n), buffer);
    out.insert(out.end(), buffer.begin(), buffer.begin() + made);
  }
  const long made = LZW_PackEnd(buffer);
  out.insert(out.end(), buffer.begin(), buffer.begin() + made);
  return out;
}

// Loading (unpacking into the temporary directory and opening) a file of
// 200,000 records packed whole: argument 0 LZW (/PACK), 1 gzip (/ZIP); the
// second argument the block packing of its 20-byte records (0 raw, 1 packed,
// as SAVE writes them by default).
void BM_LoadWholePackedFile(benchmark::State& state) {
  static const std::string dir = [] {
    const std::string d = TempDir();
    BENCH_StartSimulatorDebugger(d);
    return d;
  }();
  const bool lzw = state.range(0) == 0;
  const unsigned packing = static_cast<unsigned>(state.range(1));
  const std::vector<std::uint8_t> content = TraceFileContent(FlowRecords(200'000, 20), 20, packing);
  const std::string path = dir + (lzw ? "/whole.pack.ad" : "/whole.zip.ad");
  WriteFile(path, lzw ? LzwContainer(content) : bench::GzipPack(content, 6));
  TraceSource source;
  ANA_InitObject(&source);
  TraceObject file;
  ANA_InitFromDescriptor(&file, &source, 0);
  for (auto _ : state) {
    if (ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic) != 1 || file.recordCount != 200'000) {
      state.SkipWithError("the file did not load");
      break;
    }
    ANA_FreeObjectBuffers(&file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
  state.counters["unpacked_bytes"] = static_cast<double>(content.size());
  state.SetLabel(std::string(lzw ? "PACK" : "ZIP") + (packing ? " packed blocks" : " raw blocks"));
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadWholePackedFile)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
