// The built-in ASYNC and I2C decoders over a long recording: 100 million
// samples taken at 10 MHz (an asynchronous line at 115200 baud sending
// text, an I2C bus at 100 kHz writing blocks), decoded through the engine
// with the event index.  Figure: samples decoded per second.  The goal:
// 20 times the rate of sigrok-cli's decoders (uart, i2c) on the same
// samples, read from the same file through its generic binary input;
// sigrok-cli's rate is measured once beside it and printed as the counter
// peer_rate (and the quotient as speedup) when it is installed.
// KVN_BENCH_SAMPLES sets another number of samples (the run of the
// benchmarks as tests takes fewer).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/setup_failure.h"
#include "core/host/state.h"
#include "tests/support/protowave.h"
#include "trace/analyzer/protobuiltin.h"
#include "trace/analyzer/protoengine.h"

namespace {

constexpr std::int64_t kRate = 10000000;
constexpr std::int64_t kPeriod = protowave::kUnitsPerSecond / kRate;

std::int64_t SampleCount() {
  const char* text = std::getenv("KVN_BENCH_SAMPLES");
  const long long n = text ? std::atoll(text) : 0;
  return n > 1000 ? n : 100000000;
}

// The samples, one byte each (bit i channel i).
std::string g_samples;
const int kBits[8] = {0, 1, 2, 3, 4, 5, 6, 7};

std::int32_t ReadSample(ProtoAnalysisState* s, std::int64_t n, std::int64_t* time, std::uint32_t* values) {
  if (n < 0 || n >= static_cast<std::int64_t>(g_samples.size())) return -1;
  *time = n * kPeriod;
  // Channel argument i is bound to bit i (ReadArgument).
  const auto levels = static_cast<std::uint8_t>(g_samples[static_cast<std::size_t>(n)]);
  for (std::int32_t i = 0; i < s->channelCount; ++i) values[i] = (levels >> i) & 1u;
  return 0;
}

// The same samples a block at a time (as the engine reads them when the
// caller gives it a block reader).
std::int32_t ReadSamples(ProtoAnalysisState* s, std::int64_t first, std::int32_t count, std::int64_t* times,
                         std::uint8_t* values, std::int32_t stride) {
  const auto size = static_cast<std::int64_t>(g_samples.size());
  if (first < 0 || first >= size || count <= 0) return 0;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - first));
  const std::int32_t channels = std::min(s->channelCount, stride);
  const auto* levels = reinterpret_cast<const std::uint8_t*>(g_samples.data()) + first;
  for (std::int32_t k = 0; k < n; ++k) times[k] = (first + k) * kPeriod;
  // Channel i is bit i: a line's levels are one shift and mask per sample.
  const auto channel = [&](std::int32_t i) {
    for (std::int32_t k = 0; k < n; ++k)
      values[static_cast<std::ptrdiff_t>(k) * stride + i] = static_cast<std::uint8_t>((levels[k] >> i) & 1u);
  };
  if (stride == 1 && channels == 1) {
    for (std::int32_t k = 0; k < n; ++k) values[k] = static_cast<std::uint8_t>(levels[k] & 1u);
  } else if (stride == 2 && channels == 2) {
    for (std::int32_t k = 0; k < n; ++k) {
      values[2 * k] = static_cast<std::uint8_t>(levels[k] & 1u);
      values[2 * k + 1] = static_cast<std::uint8_t>((levels[k] >> 1) & 1u);
    }
  } else {
    for (std::int32_t i = 0; i < channels; ++i) channel(i);
  }
  return n;
}

// The arguments of the set-up as a command line would give them: the
// channels in order, then the values; keywords keep their defaults.
std::vector<std::int32_t> g_values;
std::int32_t ReadArgument(ProtoAnalysisState* s, void* out, const char*, std::uint32_t kind) {
  const std::uint32_t form = kind & 0xF00;
  if (form == PROTO_ARG_CHANNEL) {
    s->channel[static_cast<std::size_t>(s->channelCount)] = &kBits[s->channelCount];
    return ++s->channelCount;
  }
  if (form == PROTO_ARG_VALUE && !g_values.empty()) {
    *static_cast<std::int32_t*>(out) = g_values.front();
    g_values.erase(g_values.begin());
    return 0;
  }
  return PROTO_ARG_MISSING;
}

void Prepare(ProtoAnalysisState& s, ProtoInterfaceFunction setup, std::vector<std::int32_t> values) {
  PROTO_InitState(s);
  s.services.allocate = &PROTO_AllocBlock;
  s.services.release = &PROTO_FreeBlock;
  s.services.readArgument = &ReadArgument;
  s.services.breakCheck = &PROTO_CheckBreak;
  s.services.sample = &ReadSample;
  s.services.print = &PROTO_PrintText;
  s.services.printFormatted = &PROTO_PrintFormatted;
  s.services.output = &PROTO_OutputControl;
  s.sampleReader = &ReadSample;
  s.sampleBlockReader = &ReadSamples;
  g_values = std::move(values);
  if (setup(&s, PROTO_MODE_LIST) != 1) BENCH_SetUpFailed("the decoder's set-up failed");
}

// Seconds that sigrok-cli takes for the samples (written to a file), or a
// negative value when it is not installed.
double PeerSeconds(const std::string& decoder, const std::string& annotation) {
  if (std::system("sigrok-cli --version >/dev/null 2>&1") != 0) return -1;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kvn_bench_protodecode_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  BENCH_RemoveOnFailure(dir);
  const std::filesystem::path file = dir / "samples.bin";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(g_samples.data(), static_cast<std::streamsize>(g_samples.size()));
    if (!out) BENCH_SetUpFailed("cannot write " + file.string());
  }
  const std::string command = "sigrok-cli -I binary:numchannels=8:samplerate=" + std::to_string(kRate) + " -i " +
                              file.string() + " -P " + decoder + " -A " + annotation + " >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::filesystem::remove_all(dir);
  if (status != 0) BENCH_SetUpFailed("sigrok-cli failed: " + command);
  return took.count();
}

void Run(benchmark::State& state, ProtoInterfaceFunction setup, std::vector<std::int32_t> values,
         const std::string& peerDecoder, const std::string& peerAnnotation) {
  KVN_ResetAll();
  ProtoAnalysisState s{};
  Prepare(s, setup, std::move(values));
  const auto n = static_cast<std::int32_t>(g_samples.size());
  std::uint32_t key = 0;
  std::int32_t events = 0;
  std::chrono::duration<double> took{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (PROTO_AllocBuffers(s, nullptr, ++key, std::int64_t{n} + 16, 0, n - 1) != 1) state.SkipWithError("decode failed");
    took += std::chrono::steady_clock::now() - start;
    events = s.indexCount;
    benchmark::DoNotOptimize(events);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["events"] = events;
  const double ours = static_cast<double>(state.iterations()) * n / took.count();
  state.counters["our_rate"] = ours;
  const double peer = PeerSeconds(peerDecoder, peerAnnotation);
  if (peer > 0) {
    state.counters["peer_rate"] = n / peer;
    state.counters["speedup"] = ours / (n / peer);
  }
  PROTO_Unload(s);
}

void BM_AsyncDecode(benchmark::State& state) {
  protowave::Wave w(kRate, 1);
  std::vector<std::uint8_t> text;
  const std::int64_t n = SampleCount();
  // Characters of 11 bits (two stop bits between them) fill the samples.
  const std::int64_t characters = n / (11 * kRate / 115200) - 4;
  for (std::int64_t i = 0; i < characters; ++i) text.push_back(static_cast<std::uint8_t>(' ' + (i * 7) % 95));
  protowave::Uart(w, 0, text, {115200, 8, 0, 1}, 12, 1);
  g_samples = w.Samples();
  g_samples.resize(static_cast<std::size_t>(n), '\x01');
  Run(state, &ASYNC_Setup, {115200}, "uart:rx=0:baudrate=115200", "uart=rx-data");
}
BENCHMARK(BM_AsyncDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_I2cDecode(benchmark::State& state) {
  using namespace protowave;
  Wave w(kRate, 3);
  const std::int64_t n = SampleCount();
  std::vector<I2cOp> ops;
  // A write of 16 bytes is 154 bits of 100 samples and the conditions.
  for (std::int64_t block = 0; block < n / 16000; ++block) {
    ops.push_back(I2cStart());
    ops.push_back(I2cByte(0xA0));
    for (int i = 0; i < 16; ++i) ops.push_back(I2cByte(static_cast<std::uint8_t>(block * 31 + i)));
    ops.push_back(I2cStop());
  }
  I2c(w, 0, ops, 100000);
  g_samples = w.Samples();
  g_samples.resize(static_cast<std::size_t>(n), '\x03');
  Run(state, &I2C_Setup, {}, "i2c:scl=0:sda=1", "i2c=data-write");
}
BENCHMARK(BM_I2cDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
