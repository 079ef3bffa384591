// Speed of flash programming on the built-in simulator: a 1 MiB image in 64
// sectors of 16 KiB, programmed by a flash routine that keeps its "flash" in
// simulator RAM and counts its runs per command.
//
// BM_Download downloads the image in ReProgram or AUTO mode with none, every
// tenth or all of the sectors changed against what the flash holds.  The
// collection (Data.LOAD: the checksum runs of ReProgram, the one read-back
// of AUTO) and the update when the mode ends (erase and program of the
// changed sectors) are timed on their own; rates are KB per second of the
// bytes each phase covers, and "skipped" counts the bytes the update left
// alone.  BM_Erase and BM_Program give the plain erase and program rates.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "core/host/platform.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "emu/simcore.h"
#include "drivers/cfg.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "drivers/drvhost.h"
#include "emu/emudev.h"
#include "emu/emukez.h"
#include "emu/emumem.h"
#include "flash/flash.h"
#include "symbols/load.h"
#include "tests/flash/count_routine.h"
#include "tools/hostreg.h"
#include "window/win.h"
#include "window/windef.h"
#include "bench/sim_session.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFlash = 0x10100000;
constexpr std::uint32_t kFlashSize = 1u << 20;
constexpr std::uint32_t kSector = 0x4000;
constexpr std::uint32_t kSectors = kFlashSize / kSector;
constexpr std::uint32_t kScratch = 0x10500000;

std::string TempDir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnflashbenchXXXXXX").string();
    if (!mkdtemp(pattern.data())) BENCH_SetUpFailed("no temporary directory");
    return pattern;
  }();
  return dir;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The flash contents before each download.
const Bytes& BaseImage() {
  static const Bytes image = [] {
    Bytes b(kFlashSize);
    std::uint32_t x = 4711;
    for (auto& v : b) {
      x = x * 1103515245u + 12345u;
      v = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
  }();
  return image;
}

// The base image with one byte changed in every sector i where i % step == 0
// (step 0: nothing changed).
std::string ChangedImage(std::uint32_t step, std::uint32_t* changedSectors) {
  Bytes b = BaseImage();
  *changedSectors = 0;
  if (step)
    for (std::uint32_t i = 0; i < kSectors; i += step) {
      b[i * kSector + 0x123] ^= 0xFF;
      ++*changedSectors;
    }
  const std::string path = TempDir() + "/img" + std::to_string(step) + ".bin";
  WriteFile(path, b);
  return path;
}

bool Exec(benchmark::State& state, const std::string& line) {
  if (CBF_Execute(line.c_str())) return true;
  state.SkipWithError((line + ": " + std::string(WIN_MessageHelpKey())).c_str());
  return false;
}

// Target memory as it is, past the flash hooks, in blocks one message carries.
void Poke(std::uint32_t at, const std::uint8_t* data, std::uint32_t length) {
  for (std::uint32_t done = 0; done < length; done += 0x1000) {
    const AddressValue a{at + done, 0};
    EMU_WriteMemoryAt(&a, std::min<std::uint32_t>(0x1000, length - done), 4, data + done);
  }
}
std::uint32_t Counter(std::uint32_t command) {
  std::uint8_t b[4] = {};
  const AddressValue a{flashtest::kCountTable + 4 * command, 0};
  EMU_ReadMemoryAt(&a, 4, 4, b);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
void ClearCounters() {
  const Bytes zero(64, 0);
  Poke(flashtest::kCountTable, zero.data(), 64);
}

// The debugger on the simulator, the routine assembled and saved as its
// file, the flash declared and its RAM holding the base image.
bool Start(benchmark::State& state) {
  BENCH_StartSimulatorDebugger(TempDir());
  if (!Exec(state, "SYStem.Up")) return false;
  for (const std::string& line : flashtest::AssembleCountRoutine(kScratch))
    if (!Exec(state, line)) return false;
  char save[128];
  std::snprintf(save, sizeof save, "Data.SAVE.Binary %s/routine.bin 0x%X--0x%X", TempDir().c_str(), kScratch,
                kScratch + flashtest::CountRoutineBytes() - 1);
  if (!Exec(state, save)) return false;
  Poke(kFlash, BaseImage().data(), kFlashSize);
  ClearCounters();
  return Exec(state, "FLASH.Create 0x10100000--0x101FFFFF 0x4000 TARGET LONG") &&
         // The routine's range.
         Exec(state, "FLASH.TARGET 0x10400000--0x1041FFFF \"" + TempDir() + "/routine.bin\"");
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// range(0): 0 ReProgram, 1 AUTO; range(1): every how many sectors one
// changes (0: none).
void BM_Download(benchmark::State& state) {
  if (!Start(state)) return;
  const std::string mode = state.range(0) ? "FLASH.AUTO" : "FLASH.ReProgram";
  std::uint32_t changed = 0;
  const std::string image = ChangedImage(static_cast<std::uint32_t>(state.range(1)), &changed);
  double collect = 0, update = 0;
  std::uint32_t erases = 0, programs = 0, checksums = 0;
  for (auto _ : state) {
    Poke(kFlash, BaseImage().data(), kFlashSize);
    ClearCounters();
    auto t = Clock::now();
    if (!Exec(state, mode + " ALL") || !Exec(state, "Data.LOAD.Binary " + image + " 0x10100000")) break;
    const double c = Seconds(t);
    t = Clock::now();
    if (!Exec(state, mode + " OFF")) break;
    const double u = Seconds(t);
    collect += c;
    update += u;
    state.SetIterationTime(c + u);
    erases = Counter(kFlashCmdErase);
    programs = Counter(kFlashCmdProgram);
    checksums = Counter(kFlashCmdChecksum);
  }
  if (erases != changed) state.SkipWithError("the update erased other sectors than the changed ones");
  const double n = static_cast<double>(state.iterations());
  const double changedKB = changed * (kSector / 1024.0);
  state.counters["collect_KBps"] = (kFlashSize / 1024.0) * n / collect;
  state.counters["update_KBps"] = changed ? changedKB * n / update : 0.0;
  state.counters["update_ms"] = 1000.0 * update / n;
  state.counters["skipped"] = static_cast<double>((kSectors - erases) * kSector);
  state.counters["erase_runs"] = erases;
  state.counters["program_runs"] = programs;
  state.counters["checksum_runs"] = checksums;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFlashSize);
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
}
BENCHMARK(BM_Download)
    ->ArgNames({"auto", "every"})
    ->ArgsProduct({{0, 1}, {0, 10, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The whole flash erased sector by sector.
void BM_Erase(benchmark::State& state) {
  if (!Start(state)) return;
  for (auto _ : state)
    if (!Exec(state, "FLASH.Erase 0x10100000--0x101FFFFF")) break;
  state.counters["erase_KBps"] =
      benchmark::Counter(kFlashSize / 1024.0, benchmark::Counter::kIsIterationInvariantRate);
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
}
BENCHMARK(BM_Erase)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole flash programmed in Program state (no erase, no checksum).
void BM_Program(benchmark::State& state) {
  if (!Start(state)) return;
  std::uint32_t changed = 0;
  const std::string image = ChangedImage(1, &changed);
  for (auto _ : state)
    if (!Exec(state, "FLASH.Program ALL") || !Exec(state, "Data.LOAD.Binary " + image + " 0x10100000") ||
        !Exec(state, "FLASH.Program OFF"))
      break;
  state.counters["program_KBps"] =
      benchmark::Counter(kFlashSize / 1024.0, benchmark::Counter::kIsIterationInvariantRate);
  KVN_ResetAll();
  OS_RegisterDisplay();
  DRV_RegisterDrivers();
  COM_RegisterHost();
}
BENCHMARK(BM_Program)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
