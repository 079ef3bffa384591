// Speed of the FLASHFILE device on the built-in simulator: the NIOS II NAND
// algorithm of the tests (tests/flash/fixtures/nandflash.c) keeps a 1 MiB
// device in simulator RAM; FLASHFILE.LOAD and FLASHFILE.SAVE move a 256 KiB
// image through it in buffer-sized chunks (16 KiB per algorithm run).
// BM_PlainLoad loads the same image with Data.LOAD.Binary into plain RAM,
// the ceiling of what the target accepts.  Rates are KB per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "core/cbf.h"
#include "core/message.h"
#include "emu/emumem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kDevice = 0x10400000;
constexpr std::uint32_t kMainSize = 1u << 20;
constexpr std::uint32_t kImageSize = 256u << 10;
constexpr std::uint32_t kPlainRam = 0x10800000;

const std::string& Dir() { return BENCH_TempDirectory("flashfile"); }

std::string ImagePath() {
  static const std::string path = [] {
    Bytes b(kImageSize);
    std::uint32_t x = 99;
    for (auto& v : b) {
      x = x * 1103515245u + 12345u;
      v = static_cast<std::uint8_t>(x >> 16);
    }
    const std::string p = Dir() + "/image.bnk";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return p;
  }();
  return path;
}

bool Exec(benchmark::State& state, const std::string& line) {
  WIN_ClearMessageLine();
  if (CBF_Execute(line.c_str()) && WIN_MessageHelpKey().empty()) return true;
  state.SkipWithError((line + ": " + std::string(WIN_MessageHelpKey())).c_str());
  return false;
}

void Poke(std::uint32_t at, const Bytes& data) {
  for (std::uint32_t done = 0; done < data.size(); done += 0x1000) {
    const AddressValue a{at + done, 0};
    EMU_WriteMemoryAt(&a, std::min<std::uint32_t>(0x1000, static_cast<std::uint32_t>(data.size()) - done), 4,
                      data.data() + done);
  }
}

// The debugger on the simulator with the device erased and the algorithm set.
bool Start(benchmark::State& state) {
  BENCH_StartSimulatorDebugger(Dir());
  if (!Exec(state, "SYStem.Up")) return false;
  const std::uint32_t header[3] = {0x00DA002Cu, 0xFFFFFFFFu, kMainSize};
  Bytes h(12);
  std::memcpy(h.data(), header, sizeof header);
  Poke(kDevice, h);
  Poke(kDevice + 0x100, Bytes(kMainSize + kMainSize / 32, 0xFF));
  return Exec(state, "FLASHFILE.CONFIG 0x10400000") &&
         Exec(state, "FLASHFILE.TARGET 0x10100000--0x10100FFF 0x10101000--0x10106FFF \"" KVN_SOURCE_DIR
                     "/tests/flash/fixtures/nandflash.bin\"");
}

void Stop() {
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
}

void BM_FlashFileLoad(benchmark::State& state) {
  if (!Start(state)) return;
  const std::string line = "FLASHFILE.LOAD \"" + ImagePath() + "\"";
  for (auto _ : state)
    if (!Exec(state, line)) break;
  state.counters["load_KBps"] = benchmark::Counter(kImageSize / 1024.0, benchmark::Counter::kIsIterationInvariantRate);
  Stop();
}
BENCHMARK(BM_FlashFileLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FlashFileSave(benchmark::State& state) {
  if (!Start(state)) return;
  if (!Exec(state, "FLASHFILE.LOAD \"" + ImagePath() + "\"")) return;
  char line[256];
  std::snprintf(line, sizeof line, "FLASHFILE.SAVE \"%s/saved.bnk\" 0x0--0x%X", Dir().c_str(), kImageSize - 1);
  for (auto _ : state)
    if (!Exec(state, line)) break;
  state.counters["save_KBps"] = benchmark::Counter(kImageSize / 1024.0, benchmark::Counter::kIsIterationInvariantRate);
  Stop();
}
BENCHMARK(BM_FlashFileSave)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainLoad(benchmark::State& state) {
  if (!Start(state)) return;
  char line[256];
  std::snprintf(line, sizeof line, "Data.LOAD.Binary \"%s\" 0x%X", ImagePath().c_str(), kPlainRam);
  for (auto _ : state)
    if (!Exec(state, line)) break;
  state.counters["load_KBps"] = benchmark::Counter(kImageSize / 1024.0, benchmark::Counter::kIsIterationInvariantRate);
  Stop();
}
BENCHMARK(BM_PlainLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
