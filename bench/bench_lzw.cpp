// LZW packing and unpacking of the "KVN" container stream, in the pieces the
// file packers use (4096 bytes).  Figures are bytes of unpacked data per
// second (the MB counter is MB per second).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/host/lzw.h"
#include "tests/support/sample_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs and unpacks three kinds of data, each built once on first use and kept for the process.
// The pack case times the full begin, piece and end sequence; the unpack case packs once before
// its loop and times decoding alone. Rates use the actual data size, as the program file may be
// shorter than this limit.
constexpr std::size_t kSize = 8u << 20;

// Text-like data: words, numbers and line ends, as trace exports and logs look.
const Bytes& Text() {
  static const Bytes data = sample::TextData(kSize, 1);
  return data;
}

const Bytes& Random() {
  static const Bytes data = sample::RandomData(kSize, 2);
  return data;
}

// A real program file (the build tool), cut to the benchmark size.
const Bytes& Binary() {
  static const Bytes data = [] {
    std::ifstream f("/usr/bin/cmake", std::ios::binary);
    Bytes d(std::istreambuf_iterator<char>(f), {});
    if (d.size() > kSize) d.resize(kSize);
    // An unreadable file falls back to the random data, still labelled "binary"; this also keeps
    // the data non-empty, which Pack needs.
    if (d.empty()) d = Random();
    return d;
  }();
  return data;
}

// The order must match kNames and the 0 to 2 range of the registrations.
const Bytes& Pick(int kind) { return kind == 0 ? Text() : kind == 1 ? Binary() : Random(); }

Bytes Pack(const Bytes& data) {
  Bytes out;
  out.reserve(data.size() + data.size() / 2);
  Bytes buffer(LZW_PackBound(kLzwPiece));
  // The first byte goes in here, so the loop starts at 1. No packer object is passed between the
  // calls, so one stream must be ended before another begins.
  LZW_PackBegin(data[0]);
  for (std::size_t at = 1; at < data.size(); at += kLzwPiece) {
    const std::size_t n = std::min(kLzwPiece, data.size() - at);
    const long made = LZW_Pack(std::span<const std::uint8_t>(data.data() + at, n), buffer);
    out.insert(out.end(), buffer.begin(), buffer.begin() + made);
  }
  const long made = LZW_PackEnd(buffer);
  out.insert(out.end(), buffer.begin(), buffer.begin() + made);
  return out;
}

std::size_t Unpack(const Bytes& stream) {
  auto decoder = LZW_NewDecoder();
  Bytes chunk(kLzwPiece);
  std::size_t total = 0;
  for (std::size_t at = 0; at < stream.size(); at += kLzwPiece) {
    const std::uint8_t* piece = stream.data() + at;
    const std::size_t n = std::min(kLzwPiece, stream.size() - at);
    // One packed piece can expand to more than a chunk. It is handed over once, then null is
    // passed while the decoder still holds input.
    do {
      const long made = LZW_Decode(*decoder, piece, n, chunk);
      piece = nullptr;
      // A decoding error returns 0, which cannot equal the size of non-empty data, so the caller
      // reports it.
      if (made < 0) return 0;
      total += static_cast<std::size_t>(made);
      benchmark::DoNotOptimize(chunk.data());
    } while (LZW_DecoderHasInput(*decoder));
  }
  return total;
}

const char* kNames[] = {"text", "binary", "random"};

void BM_LzwPack(benchmark::State& state) {
  const Bytes& data = Pick(static_cast<int>(state.range(0)));
  std::size_t packed = 0;
  for (auto _ : state) packed = Pack(data).size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  // The library multiplies this per-iteration value by the iteration count and divides by the
  // time; 8 MiB counts as about 8.39 MB.
  state.counters["MB"] = benchmark::Counter(static_cast<double>(data.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(data.size());
  state.SetLabel(kNames[state.range(0)]);
}

void BM_LzwUnpack(benchmark::State& state) {
  const Bytes& data = Pick(static_cast<int>(state.range(0)));
  const Bytes stream = Pack(data);
  for (auto _ : state) {
    if (Unpack(stream) != data.size()) state.SkipWithError("the stream did not unpack");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["MB"] = benchmark::Counter(static_cast<double>(data.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(kNames[state.range(0)]);
}

}  // namespace

BENCHMARK(BM_LzwPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LzwUnpack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
