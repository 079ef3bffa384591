// A 64 KB dump read of the simulator's memory through a translation table
// of 4096 page entries, against the same read untranslated.  Goal: the
// translated read costs at most twice the untranslated one.  Each pass
// starts with an empty translation cache and an empty memory cache, as a
// dump redrawn after the target ran does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "core/message.h"
#include "cpu/mmu.h"
#include "emu/emumem.h"
#include "emu/litecache.h"

namespace {

constexpr std::uint32_t kPhysical = 0x01000000;
constexpr std::uint32_t kLogical = 0x10000000;
constexpr std::uint32_t kSize = 64u << 10;
constexpr std::uint32_t kEntries = 4096;

void Start() {
  BENCH_StartSimulatorDebugger(BENCH_TempDirectory("mmu"));
  CBF_Execute("B::SYStem.Up");
  CBF_Execute("B::Data.Set D:0x1000000--0x1FFFFFF %Long 0x11223344");
  // Page i of the logical range lies at a scattered physical page.
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    const std::uint32_t page = (i * 2749u) % kEntries;
    const std::uint32_t ls = kLogical + i * 0x1000, ps = kPhysical + page * 0x1000;
    MMU_AddEntry({ls, kMmuGeneric}, {ls + 0xFFF, kMmuGeneric}, {ps, kMmuGeneric}, {ps + 0xFFF, kMmuGeneric}, 0);
  }
  MMU_TablesChanged();
}

void Read(benchmark::State& state, std::uint32_t offset, bool translated) {
  Start();
  MMU_State().translationOn = translated;
  std::vector<std::uint8_t> buffer(kSize);
  const AddressValue at{offset + 0x100000, 0x21100000u};
  for (auto _ : state) {
    LITECACHE_Flush();
    MMU_InvalidateTranslation(1);
    if (EMU_ReadMemoryInBlocks(&at, buffer.data(), kSize, 0) != 1) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
  MMU_State().translationOn = false;
}

void BM_DumpUntranslated(benchmark::State& state) { Read(state, kPhysical, false); }
void BM_DumpTranslated(benchmark::State& state) { Read(state, kLogical, true); }

BENCHMARK(BM_DumpUntranslated)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DumpTranslated)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
