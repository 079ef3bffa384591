// Speed of the frame rules: a ".debug_frame" of 20,000 functions as the
// cross compiler writes them (prologue, saved registers, frame pointer,
// two epilogues with remember/restore_state), read by the call-frame reader
// and merged; then the rule set of scattered addresses (goal: under 5 µs
// each).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/setup_failure.h"
#include "core/host/file.h"
#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "symbols/dwframe.h"
#include "symbols/framerule.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"

namespace {

constexpr std::uint32_t kFunctions = 20000;
constexpr std::uint32_t kBase = 0x10000000;
constexpr std::uint32_t kFunctionSize = 0x100;

void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

std::string Section() {
  std::string s;
  const std::string cie = std::string("\xFF\xFF\xFF\xFF\x01\x00\x01\x7C\x1F\x0C\x1B\x00", 12);
  Put32(s, static_cast<std::uint32_t>(cie.size()));
  s += cie;
  // advance 4, def_cfa_offset 24, advance 8, offset r31/r28, advance 4,
  // def_cfa r28 8, advance_loc1 0x40, remember, def_cfa_register r27,
  // restore r31, restore r28, def_cfa_offset 0, advance 4, restore_state,
  // advance_loc1 0x40, def_cfa_register r27, advance 4, restore r31 r28,
  // advance 4, def_cfa_offset 0
  const std::string program(
      "\x44\x0E\x18\x48\x9F\x01\x9C\x02\x44\x0C\x1C\x08\x02\x40\x0A\x0D\x1B\xDF\xDC\x0E\x00\x44\x0B\x02\x40"
      "\x0D\x1B\x44\xDF\xDC\x44\x0E\x00\x00\x00",
      35);
  for (std::uint32_t i = 0; i < kFunctions; ++i) {
    std::string body;
    Put32(body, 0);
    Put32(body, kBase + i * kFunctionSize);
    Put32(body, kFunctionSize);
    body += program;
    Put32(s, static_cast<std::uint32_t>(body.size()));
    s += body;
  }
  return s;
}

void Load() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  // The loader reads its file through the file-system driver.
  DRV_RegisterDrivers();
  DRV_SetSlot(kSlotFile, &DRV_FileSystemDriver, "FILE");
  FILE_Init();
  char path[] = "/tmp/bench_frameXXXXXX";
  const int fd = mkstemp(path);
  const std::string section = Section();
  if (fd < 0 || write(fd, section.data(), section.size()) != static_cast<ssize_t>(section.size()))
    BENCH_SetUpFailed("the section file was not written");
  close(fd);
  SYMLOAD_ResetDatabase();
  SYMLOAD_NewProgram();
  BufferedFile* f = FILE_Open(path, kFileRead);
  if (!f) BENCH_SetUpFailed(std::string("the section file ") + path + " did not open");
  LOAD_CurrentJob().file = f;
  DWARF_SetFrameSection(
      DwarfFrameSection{0, static_cast<std::uint32_t>(section.size()), 0, false, 0x11100000u, nullptr});
  DWARF_BeginFrameTable();
  std::vector<std::uint8_t> buffer(kFrameBufferSize);
  while (DWARF_ReadFrameTable(buffer.data(), kFrameBufferSize)) {
  }
  DWARF_EndFrameTable();
  LOAD_CurrentJob().file = nullptr;
  FILE_Close(f);
  unlink(path);
  SYMLOAD_MergeNewProgram();
}

void BM_FrameRulesOfAnAddress(benchmark::State& state) {
  Load();
  std::uint64_t x = 1;
  FrameRuleSet rules;
  for (auto _ : state) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint32_t a = kBase + static_cast<std::uint32_t>((x >> 33) % (kFunctions * kFunctionSize));
    benchmark::DoNotOptimize(SYM_GetFrameRules(AddressValue{a, 0x11100000u}, &rules));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameRulesOfAnAddress)->Unit(benchmark::kMicrosecond);

}  // namespace
