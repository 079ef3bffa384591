// Unpacking of OQ2 blocks beside gunzip of the same samples gzip-packed
// (our gunzip and zcat).  The samples are the bus cycles of a program:
// loops of sequential fetches with their opcodes, data reads and writes
// now and then, a cycle every 20 ns with some wait states.  Figures are
// bytes of 20-byte samples per second (real time); the goal of the
// unpacking is 300 MB/s or more.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/gzip_pack.h"
#include "core/host/gzip.h"
#include "tests/support/analyzer_emulator.h"
#include "trace/analyzer/anaoq2.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr int kBlocks = 2048;  // 1M samples, 20 MB

std::vector<AnalyzerCycle> ProgramCycles(std::size_t n) {
  std::mt19937 rng(7);
  std::vector<AnalyzerCycle> out;
  out.reserve(n);
  std::int64_t time = 0;
  std::uint32_t loop = 0x1000;
  while (out.size() < n) {
    // A loop of 8 to 40 instructions run 1 to 50 times, then the next one.
    const std::uint32_t length = 8 + rng() % 33;
    const int passes = 1 + static_cast<int>(rng() % 50);
    for (int p = 0; p < passes && out.size() < n; ++p)
      for (std::uint32_t i = 0; i < length && out.size() < n; ++i) {
        AnalyzerCycle c;
        c.address = loop + 4 * i;
        c.data = 0x00C00004u ^ (c.address * 2654435761u);
        time += 256 * (1 + (rng() % 8 == 0));
        c.time = time;
        out.push_back(c);
        if (i % 6 == 5 && out.size() < n) {
          AnalyzerCycle d;
          d.kind = (i % 12 == 11) ? AnalyzerCycle::Kind::Write : AnalyzerCycle::Kind::Read;
          d.address = 0x20000 + 4 * (rng() % 64);
          d.data = (i % 12 == 11) ? p : rng() % 1000;
          time += 256;
          d.time = time;
          out.push_back(d);
        }
      }
    loop += 4 * length + 4 * (rng() % 256);
  }
  return out;
}

struct Data {
  Bytes samples;                  // kBlocks x 10240 bytes
  std::vector<Bytes> packed;      // per block
  std::size_t packedBytes = 0;
};

const Data& Samples() {
  static const Data data = [] {
    Data d;
    const std::vector<Oq2Sample> samples = ANAEMU_Oq2Samples(ProgramCycles(std::size_t{kBlocks} * kOq2BlockRecords), 1);
    for (const Oq2Sample& s : samples) d.samples.insert(d.samples.end(), s.begin(), s.end());
    for (int b = 0; b < kBlocks; ++b) {
      d.packed.push_back(ANAEMU_PackOq2Block(&samples[static_cast<std::size_t>(b) * kOq2BlockRecords], kOq2BlockRecords));
      d.packedBytes += d.packed.back().size();
    }
    return d;
  }();
  return data;
}

void BM_Oq2Unpack(benchmark::State& state) {
  const Data& d = Samples();
  Bytes out(kOq2BlockBytes);
  bool same = true;
  for (int b = 0; b < kBlocks && same; ++b) {
    same = ANA_UnpackOq2Block(d.packed[b].data(), d.packed[b].size(), out.data(), kOq2BlockRecords) == kOq2BlockRecords &&
           std::equal(out.begin(), out.end(), d.samples.begin() + static_cast<std::ptrdiff_t>(b * kOq2BlockBytes));
  }
  if (!same) {
    state.SkipWithError("unpacked samples differ");
    return;
  }
  for (auto _ : state)
    for (const Bytes& p : d.packed)
      benchmark::DoNotOptimize(ANA_UnpackOq2Block(p.data(), p.size(), out.data(), kOq2BlockRecords));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.samples.size()));
  state.counters["packed_ratio"] = static_cast<double>(d.packedBytes) / static_cast<double>(d.samples.size());
}

void BM_Gunzip(benchmark::State& state) {
  const Data& d = Samples();
  const Bytes packed = bench::GzipPack(d.samples, 6);
  Bytes out(d.samples.size());
  for (auto _ : state) benchmark::DoNotOptimize(ZIP_GunzipBuffer(packed, out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.samples.size()));
  state.counters["packed_ratio"] = static_cast<double>(packed.size()) / static_cast<double>(d.samples.size());
}

void BM_Zcat(benchmark::State& state) {
  const Data& d = Samples();
  const fs::path gz = fs::temp_directory_path() / ("kvn_bench_oq2_" + std::to_string(::getpid()) + ".gz");
  const Bytes packed = bench::GzipPack(d.samples, 6);
  std::ofstream(gz, std::ios::binary)
      .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  const std::string command = "zcat " + gz.string() + " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("zcat failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.samples.size()));
  fs::remove(gz);
}

BENCHMARK(BM_Oq2Unpack)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gunzip)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zcat)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
