// Speed of the stack unwinder on the built-in simulator: a stack of 200
// frames of the hand-made prologue "raonly" (tests/views/fixtures/
// prologues.elf: addi sp, sp, -8; stw ra, 4(sp)) whose saved return
// addresses all point back into raonly, unwound without frame rules:
// - VAR_UnwindToLevel to the 200th level (Go.Up's walk);
// - Register.Up by 200 levels, the register set unwound in place;
// - the first of these after the target ran (the target-memory cache and
//   the prologue analysis start empty: "cold").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "emu/litecache.h"
#include "emu/emurun.h"
#include "views/register.h"
#include "views/var.h"
#include "views/varunwind.h"

namespace {

constexpr std::uint32_t kInRaonly = 0x1000008C;  // the return address behind raonly's call
constexpr std::uint32_t kStack = 0x10010000;

bool Start() {
  if (!BENCH_StartSimulatorSession("frames")) return false;
  if (CBF_Execute("B::Data.Set 0x10000000--0x1001FFFF %Long 0") != 1) return false;
  if (!BENCH_LoadProgram("tests/views/fixtures/prologues.elf")) return false;
  // Every saved return address slot of the stack points into raonly.
  if (CBF_Execute("B::Data.Set 0x10010000--0x10011FFF %Long 0x1000008C") != 1) return false;
  if (CBF_Execute("B::Register.Set PC 0x1000008C") != 1) return false;
  if (CBF_Execute("B::Register.Set SP 0x10010000") != 1) return false;
  return true;
}

void BM_UnwindToLevel200(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::uint32_t pc = 0;
  for (auto _ : state) {
    VAR_UnwindToLevel(kFrameLevelMax, nullptr, &pc);
    benchmark::DoNotOptimize(pc);
  }
  if (pc != kInRaonly) state.SkipWithError("wrong caller");
}
BENCHMARK(BM_UnwindToLevel200)->Unit(benchmark::kMicrosecond);

void BM_RegisterUp200(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    // As Register.Up does: back to the target's registers, kept for the
    // way down.
    state.PauseTiming();
    REG_FlushIfDirty();
    REG_SaveRegisterSet();
    state.ResumeTiming();
    VAR_RegisterUp(kFrameLevelMax);
  }
  REG_FlushIfDirty();
  if (EMU_RegisterContext(kRegCurrent)[kRegIndexSp] != kStack) state.SkipWithError("registers not restored");
}
BENCHMARK(BM_RegisterUp200)->Unit(benchmark::kMicrosecond);

void BM_UnwindToLevel200Cold(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::uint32_t pc = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LITECACHE_Reset();
    VAR_ForgetPrologues();
    state.ResumeTiming();
    VAR_UnwindToLevel(kFrameLevelMax, nullptr, &pc);
    benchmark::DoNotOptimize(pc);
  }
}
BENCHMARK(BM_UnwindToLevel200Cold)->Unit(benchmark::kMicrosecond);

}  // namespace
