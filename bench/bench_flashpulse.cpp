// Programming a 64 KB image into chips without an embedded algorithm, on
// their models on the simulator's bus with the real clock: the quick-pulse
// 12-volt part (I28F512: 10 us pulses, each byte verified) and the
// page-write part (AT29C512: 128-byte pages of 10 ms).  The program phase
// (FLASH.Program ALL, Data.LOAD.Binary, FLASH.Program OFF) is timed against
// the least time the models needed: the sum of their pulse or page times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "core/message.h"
#include "simul/simflashpulse.h"
#include "bench/sim_session.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kChip = 0x10600000;
constexpr std::uint32_t kImage = 0x10000;

const std::string& TempDir() { return BENCH_TempDirectory("flashpulse"); }

std::string ImageFile() {
  static const std::string path = [] {
    std::vector<char> b(kImage);
    std::uint32_t x = 4711;
    for (auto& v : b) {
      x = x * 1103515245u + 12345u;
      v = static_cast<char>(x >> 16);
    }
    const std::string p = TempDir() + "/img.bin";
    std::ofstream(p, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    return p;
  }();
  return path;
}

bool Exec(benchmark::State& state, const std::string& line) {
  if (CBF_Execute(line.c_str())) return true;
  state.SkipWithError((line + ": " + std::string(WIN_MessageHelpKey())).c_str());
  return false;
}

std::uint64_t NowUs() { return OS_GetMicros64(); }

// Runs the program phase once per iteration on a fresh model; the model's
// least time comes from minimum().
template <class Model>
void ProgramPhase(benchmark::State& state, const char* create, const std::function<std::unique_ptr<Model>()>& make,
                  const std::function<std::uint64_t(const Model&)>& minimum) {
  BENCH_StartSimulatorDebugger(TempDir());
  if (!Exec(state, "SYStem.Up")) return;
  double took = 0, least = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FLASH_Reset();
    auto model = make();
    if (!Exec(state, create)) break;
    state.ResumeTiming();
    const auto t = Clock::now();
    if (!Exec(state, "FLASH.Program ALL") || !Exec(state, "Data.LOAD.Binary " + ImageFile() + " 0x10600000") ||
        !Exec(state, "FLASH.Program OFF"))
      break;
    took += std::chrono::duration<double>(Clock::now() - t).count();
    least += static_cast<double>(minimum(*model)) / 1e6;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["program_ms"] = 1000.0 * took / n;
  state.counters["model_min_ms"] = 1000.0 * least / n;
  state.counters["over_min"] = least > 0 ? took / least : 0.0;
  state.counters["program_KBps"] = (kImage / 1024.0) * n / took;
  FLASH_Reset();
  KVN_ResetAll();
}

void BM_QuickPulse(benchmark::State& state) {
  ProgramPhase<QuickPulseChipBank>(
      state, "FLASH.Create 0x10600000--0x1060FFFF I28F512",
      [] {
        auto m = std::make_unique<QuickPulseChipBank>(kImage, 1, NowUs);
        m->Attach(kChip);
        return m;
      },
      [](const QuickPulseChipBank& m) { return m.MinimumProgramUs(); });
}
BENCHMARK(BM_QuickPulse)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PageWrite(benchmark::State& state) {
  ProgramPhase<PageWriteChipBank>(
      state, "FLASH.Create 0x10600000--0x1060FFFF AT29C512",
      [] {
        auto m = std::make_unique<PageWriteChipBank>(kImage, 1, 128, NowUs);
        m->Attach(kChip);
        return m;
      },
      [](const PageWriteChipBank& m) { return m.MinimumUs(); });
}
BENCHMARK(BM_PageWrite)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
