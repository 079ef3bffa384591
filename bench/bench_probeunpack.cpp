// Unpacking of a full LARGE recording of the probe module (262144 records
// of 12 bytes: eight sample bytes, the 24-bit time delta, the flag byte)
// from the emulated module's packed upload replies (256 blocks of 1024
// records, column by column), beside zcat of the same records gzip-packed.
// The samples are a timing recording: a few counting lanes, slow control
// lines and idle bytes, with short deltas.  Figures are bytes of record
// data per second (real time); the goal of the unpacking is 200 MB/s or
// more.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/gzip_pack.h"
#include "tests/support/probe_emulator.h"
#include "trace/probe/probe.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr int kRecords = 262144;
constexpr int kBlock = 1024;
constexpr int kRowBytes = 12;

struct Data {
  Bytes records;               // kRecords rows of 12 bytes
  std::vector<Bytes> packed;   // one reply per block
  std::size_t packedBytes = 0;
};

const Data& Recording() {
  static const Data data = [] {
    Data d;
    std::mt19937 rng(11);
    d.records.reserve(std::size_t{kRecords} * kRowBytes);
    std::uint32_t counter = 0;
    std::uint8_t control = 0;
    for (int i = 0; i < kRecords; ++i) {
      if (rng() % 64 == 0) control = static_cast<std::uint8_t>(rng());
      ++counter;
      const std::uint32_t delta = rng() % 16 == 0 ? rng() % 5000 : 0;
      const std::uint8_t row[kRowBytes] = {static_cast<std::uint8_t>(counter), static_cast<std::uint8_t>(counter >> 8),
                                           control, 0, 0, 0xFF, 0, 0, static_cast<std::uint8_t>(delta),
                                           static_cast<std::uint8_t>(delta >> 8), 0, static_cast<std::uint8_t>(i > 1000 ? 0 : 0x80)};
      d.records.insert(d.records.end(), row, row + kRowBytes);
    }
    for (int b = 0; b < kRecords / kBlock; ++b) {
      const auto from = d.records.begin() + static_cast<std::ptrdiff_t>(b) * kBlock * kRowBytes;
      d.packed.push_back(ProbeEmulator::PackColumns(Bytes(from, from + kBlock * kRowBytes), kRowBytes));
      d.packedBytes += d.packed.back().size();
    }
    return d;
  }();
  return data;
}

void BM_ProbeUnpack(benchmark::State& state) {
  const Data& d = Recording();
  Bytes out(std::size_t{kBlock} * kRowBytes);
  for (std::size_t b = 0; b < d.packed.size(); ++b) {
    const bool same = PROBE_UnpackColumns(d.packed[b].data(), d.packed[b].size(), kRowBytes, kBlock, out.data()) &&
                      std::equal(out.begin(), out.end(), d.records.begin() + static_cast<std::ptrdiff_t>(b * out.size()));
    if (!same) {
      state.SkipWithError("unpacked records differ");
      return;
    }
  }
  for (auto _ : state)
    for (const Bytes& p : d.packed)
      benchmark::DoNotOptimize(PROBE_UnpackColumns(p.data(), p.size(), kRowBytes, kBlock, out.data()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.records.size()));
  state.counters["packed_ratio"] = static_cast<double>(d.packedBytes) / static_cast<double>(d.records.size());
}

void BM_Zcat(benchmark::State& state) {
  const Data& d = Recording();
  const fs::path gz = fs::temp_directory_path() / ("kvn_bench_probe_" + std::to_string(::getpid()) + ".gz");
  const Bytes packed = bench::GzipPack(d.records, 6);
  std::ofstream(gz, std::ios::binary)
      .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  const std::string command = "zcat " + gz.string() + " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("zcat failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.records.size()));
  state.counters["packed_ratio"] = static_cast<double>(packed.size()) / static_cast<double>(d.records.size());
  fs::remove(gz);
}

BENCHMARK(BM_ProbeUnpack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Zcat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
