// Speed of the JTAG player's text executor: a STAPL program of 4096-bit
// DRSCANs that total 16 Mbit, played against a null shift service (clocks
// per second, the goal is at least 5 million; the shift calls and how many
// of them carry a full batch of 15360 entries), beside openocd's "svf" play
// of 4096-bit scans into the TAP model over remote_bitbang (skipped when
// openocd is not installed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "emu/emubus.h"
#include "jtag/jam.h"
#include "jtag/jtagpins.h"
#include "tests/support/jtag_tap_model.h"
#include "tests/support/peers.h"

namespace {

constexpr int kScanBits = 4096;
constexpr int kScans = 16 * 1024 * 1024 / kScanBits;

std::uint64_t g_clocks = 0;
int NullShift(int, std::uint32_t, std::uint8_t*, std::uint32_t count, bool) {
  g_clocks += count;
  return 1;
}

std::string Pattern() {
  std::string hex;
  for (int i = 0; i < kScanBits / 4; ++i) hex += "0123456789ABCDEF"[(i * 7) & 15];
  return hex;
}

std::string Program() {
  return "NOTE \"DEVICE\" \"BENCH\";\nACTION PROGRAM = SCANS;\nDATA IMAGE;\nBOOLEAN D[" + std::to_string(kScanBits) +
         "] = $" + Pattern() + ";\nENDDATA;\nPROCEDURE SCANS USES IMAGE;\nINTEGER I;\nFOR I = 1 TO " +
         std::to_string(kScans) + ";\nDRSCAN " + std::to_string(kScanBits) + ", D[" + std::to_string(kScanBits - 1) +
         "..0];\nNEXT I;\nENDPROC;\n";
}

void BM_TextDrScans(benchmark::State& state) {
  const std::string program = Program();
  std::vector<std::uint8_t> image(program.begin(), program.end());
  image.insert(image.end(), 16, 0xFF);
  JtagRunParams p;
  p.image = image.data();
  p.length = program.size();
  p.action = "PROGRAM";
  const EmuBusHooks saved = EMU_BusHooks();
  EMU_BusHooks().jtagShift = &NullShift;
  const JtagPinCounters before = JTAG_PinCounters();
  g_clocks = 0;
  for (auto _ : state) {
    JTAG_BeginPlay();
    const JtagRunResult r = JAM_Execute(p);
    JTAG_EndPlay();
    if (r.status != JtagPlayerStatus::Success) BENCH_SetUpFailed("the scan program failed");
  }
  const JtagPinCounters& after = JTAG_PinCounters();
  state.counters["clocks_per_s"] = benchmark::Counter(static_cast<double>(g_clocks), benchmark::Counter::kIsRate);
  state.counters["shift_calls"] =
      benchmark::Counter(static_cast<double>(after.calls - before.calls), benchmark::Counter::kAvgIterations);
  state.counters["full_batches"] =
      benchmark::Counter(static_cast<double>(after.fullBatches - before.fullBatches), benchmark::Counter::kAvgIterations);
  EMU_BusHooks() = saved;
}
BENCHMARK(BM_TextDrScans)->Unit(benchmark::kMillisecond);

// openocd's SVF play of 64 of the same scans into the model (16 Mbit over
// the byte-per-edge protocol would take minutes).
void BM_OpenocdSvfDrScans(benchmark::State& state) {
  if (!peers::OnPath("openocd")) {
    state.SkipWithError("openocd is not installed");
    return;
  }
  char pattern[] = "/tmp/kvnbenchjtagXXXXXX";
  if (!mkdtemp(pattern)) BENCH_SetUpFailed("no temporary directory");
  const std::string dir = pattern;
  BENCH_RemoveOnFailure(dir);
  constexpr int kSvfScans = 64;
  std::string svf = "STATE RESET;\nSTATE IDLE;\nSIR 8 TDI (01);\n";
  for (int i = 0; i < kSvfScans; ++i) svf += "SDR " + std::to_string(kScanBits) + " TDI (" + Pattern() + ");\n";
  std::ofstream(dir + "/scans.svf") << svf;
  std::uint64_t clocks = 0;
  for (auto _ : state) {
    JtagModelDevice device;
    device.irLength = 8;
    device.idcode = 0x1234A0DDu;
    JtagTapModel model({device});
    model.recordTrace = false;
    const std::uint16_t port = model.ServeRemoteBitbang();
    std::ofstream(dir + "/model.cfg") << "adapter driver remote_bitbang\nremote_bitbang host 127.0.0.1\n"
                                         "remote_bitbang port " + std::to_string(port) +
                                             "\ntransport select jtag\njtag newtap only tap -irlen 8\n"
                                             "init\nsvf " + dir + "/scans.svf quiet\nshutdown\n";
    peers::Process openocd({"openocd", "-f", dir + "/model.cfg"}, dir + "/openocd.txt", 600);
    int status = -1;
    if (!openocd.started() || !openocd.WaitExit(600000, &status) || status != 0)
      BENCH_SetUpFailed("openocd's svf play failed");
    model.StopServer();
    clocks += model.clocks;
  }
  state.counters["clocks_per_s"] = benchmark::Counter(static_cast<double>(clocks), benchmark::Counter::kIsRate);
  std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_OpenocdSvfDrScans)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
