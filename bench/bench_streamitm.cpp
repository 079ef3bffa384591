// PIPE mode in SWV mode: a 64 MB PipeSAVE file of ITM packet streams
// (software-source packets of 1, 2 and 4 bytes on several ports,
// hardware-source packets, local timestamps, now and then an overflow and
// a sync) replayed through the word decoder, the ITM decoder and the
// routing to one WRITE file.  The goal is 100 MB/s of stream bytes or
// more.
// Beside it, sigrok-cli decodes the first 16 KB of the same packets as a
// UART waveform with uart,arm_itm; its row shows how many times faster the
// replay decodes (the ratio of the two rates in ITM bytes per second).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "core/host/trap.h"
#include "trace/flow/flowview.h"
#include "trace/flow/systraceformats.h"
#include "trace/stream/systrace.h"
#include "trace/stream/systracepipe.h"

namespace {

constexpr std::size_t kStreamBytes = 64u << 20;
constexpr std::size_t kSigrokItmBytes = 16u << 10;

// ITM bytes of the packet mix, at least n.
std::vector<std::uint8_t> ItmBytes(std::size_t n) {
  using namespace systrace;
  std::mt19937 rng(11);
  std::vector<std::uint8_t> out = {0, 0, 0, 0, 0, 0x80};
  static constexpr int kSizes[] = {1, 2, 4, 4, 2, 4};
  while (out.size() < n) {
    const unsigned kind = rng() % 32;
    if (kind < 24) {
      const int bytes = kSizes[rng() % 6];
      const bool hardware = kind >= 20;
      out.push_back(ItmSourceHeader(hardware ? 3 + static_cast<int>(rng() % 5) : static_cast<int>(rng() % 32), bytes,
                                    hardware));
      // Payload bytes that are not printable (arm_itm would gather those
      // into strings).
      for (int b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(0x80 | rng()));
    } else if (kind < 30) {
      out.push_back(kItmLocalTime);
      out.push_back(static_cast<std::uint8_t>(0x80 | rng()));
      out.push_back(static_cast<std::uint8_t>(rng() & 0x7F));
    } else if (kind < 31) {
      out.push_back(kItmOverflow);
    } else {
      out.insert(out.end(), {0, 0, 0, 0, 0, 0x80});
    }
  }
  return out;
}

// The ITM bytes as stream words: two bytes (four samples, the low 4 bits
// first) per data word, a time word after every 1024 data words.
std::vector<std::uint8_t> StreamOf(const std::vector<std::uint8_t>& itm) {
  std::vector<std::uint8_t> out;
  out.reserve(itm.size() * 2 + itm.size() / 1000 + 8);
  const auto put = [&out](std::uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  };
  std::uint32_t base = 0;
  for (std::size_t i = 0, word = 0; i + 1 < itm.size(); i += 2) {
    put(0x30000u | static_cast<std::uint32_t>(word & 0xFFF) << 18 | itm[i] | static_cast<std::uint32_t>(itm[i + 1]) << 8);
    if (++word == 1024) {
      put(0x80000000u | base++);
      word = 0;
    }
  }
  put(0x80000000u | base);
  return out;
}

// Runs a command handler on a command line's arguments; false when it
// raised an error.
bool Command(CommandHandler handler, std::uintptr_t value, const std::string& text) {
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfExecute);
  bool ok = true;
  try {
    CBF_SetParseText(text.c_str());
    handler(value);
  } catch (const TrapJump&) {
    ok = false;
  }
  CBF_SetExecutionMode(mode);
  return ok;
}

double g_itmBytesPerSecond = 0;

void BM_ItmReplayToWriteFile(benchmark::State& state) {
  const std::string& dir = BENCH_TempDirectory("streamitm");
  BENCH_StartSimulatorDebugger(dir);
  const std::vector<std::uint8_t> itm = ItmBytes(kStreamBytes / 2);
  const std::vector<std::uint8_t> stream = StreamOf(itm);
  const std::string file = dir + "/itm.ps";
  {
    const auto head = SYSTRACE_PipeSaveHead(0);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  }
  WexlantorSetup& setup = SYSTRACE_Setup();
  setup.present = true;
  setup.mode = kWexlantorPipe;
  SYSTRACE_Settings().decodeMode = kDecodeSwv;
  PipeContexts& contexts = SYSTRACE_PipeContexts();
  contexts.send = SYSTRACE_NewStreamContext(kSendRingSize);
  contexts.receive = SYSTRACE_NewStreamContext(kReceiveRingSize);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!Command(&SYSTRACE_PipeFile, 0, "\"" + dir + "/itm.out\"") || !Command(&SYSTRACE_PipeReplay, 0, "\"" + file + "\"")) {
      state.SkipWithError("WRITE or PipeRePlay failed");
      break;
    }
    while (SYSTRACE_Replaying()) SYSTRACE_IdlePump(0);
    SYSTRACE_ClosePipeFiles(nullptr);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (took.count() > 0)
    g_itmBytesPerSecond = static_cast<double>(state.iterations()) * static_cast<double>(itm.size()) / took.count();
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(stream.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["ITM bytes/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(itm.size()),
                         benchmark::Counter::kIsRate);
  SYSTRACE_FreeStreamContext(std::move(contexts.receive));
  SYSTRACE_FreeStreamContext(std::move(contexts.send));
  SYSTRACE_Settings().decodeMode = -1;
  setup = WexlantorSetup{};
  std::remove(file.c_str());
  std::remove((dir + "/itm.out").c_str());
}
BENCHMARK(BM_ItmReplayToWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SigrokUartArmItm(benchmark::State& state) {
  if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) {
    state.SkipWithError("sigrok-cli not found");
    return;
  }
  const std::string& dir = BENCH_TempDirectory("streamitm");
  const std::string wave = dir + "/itm.bin";
  const std::vector<std::uint8_t> itm = ItmBytes(kSigrokItmBytes);
  {
    // 8N1 at 1 Mbaud, four samples a bit, idle high.
    std::vector<std::uint8_t> w(80, 1);
    for (std::uint8_t b : itm) {
      std::uint32_t frame = 0x200u | static_cast<std::uint32_t>(b) << 1;
      for (int bit = 0; bit < 10; ++bit, frame >>= 1) w.insert(w.end(), 4, static_cast<std::uint8_t>(frame & 1));
    }
    w.insert(w.end(), 80, 1);
    std::ofstream(wave, std::ios::binary).write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size()));
  }
  const std::string command = "sigrok-cli -I binary:numchannels=1:samplerate=4000000 -i " + wave +
                              " -P uart:rx=0:baudrate=1000000,arm_itm -A arm_itm >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("sigrok-cli failed");
      break;
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const double decoded = static_cast<double>(state.iterations()) * static_cast<double>(itm.size());
  state.counters["ITM bytes/s"] = benchmark::Counter(decoded, benchmark::Counter::kIsRate);
  // How many times faster the replay above decodes (0 when it did not run).
  if (took.count() > 0) state.counters["ratio"] = g_itmBytesPerSecond / (decoded / took.count());
  std::remove(wave.c_str());
}
BENCHMARK(BM_SigrokUartArmItm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
