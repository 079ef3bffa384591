// Our gunzip and packer against the same data through zcat and gzip.
// Figures are bytes of unpacked data per second (real time).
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
#include "tests/support/sample_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr std::size_t kSize = 16u << 20;

// Text-like data: words, numbers and line ends, as trace exports and logs look.
const Bytes& Text() {
  static const Bytes data = sample::TextData(kSize, 1);
  return data;
}

const Bytes& Random() {
  static const Bytes data = sample::RandomData(kSize, 2);
  return data;
}

const Bytes& Pick(int kind) { return kind == 0 ? Text() : Random(); }

Bytes Pack(const Bytes& data, int level) { return bench::GzipPack(data, level); }

fs::path TempFile(const std::string& name, const Bytes& data) {
  const fs::path p = fs::temp_directory_path() / ("kvn_bench_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return p;
}

void BM_OurGunzip(benchmark::State& state) {
  const Bytes& data = Pick(static_cast<int>(state.range(0)));
  const Bytes packed = Pack(data, 6);
  Bytes out(data.size());
  for (auto _ : state) benchmark::DoNotOptimize(ZIP_GunzipBuffer(packed, out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_Zcat(benchmark::State& state) {
  const Bytes& data = Pick(static_cast<int>(state.range(0)));
  const fs::path gz = TempFile("z.gz", Pack(data, 6));
  const std::string command = "zcat " + gz.string() + " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("zcat failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  fs::remove(gz);
}

void BM_OurPack(benchmark::State& state) {
  const Bytes& data = Pick(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(Pack(data, level).size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_GzipPack(benchmark::State& state) {
  const Bytes& data = Pick(static_cast<int>(state.range(0)));
  const fs::path file = TempFile("p.bin", data);
  const std::string command = "gzip -" + std::to_string(state.range(1)) + " -c " + file.string() + " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("gzip failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  fs::remove(file);
}

// Argument 0: text data, 1: random data; second argument: level.
BENCHMARK(BM_OurGunzip)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zcat)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurPack)->Args({0, 1})->Args({0, 6})->Args({0, 9})->Args({1, 6})->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_GzipPack)->Args({0, 1})->Args({0, 6})->Args({0, 9})->Args({1, 6})->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
