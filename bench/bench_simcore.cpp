// Speed of the built-in simulator back end without MMU, run in
// 100-instruction blocks as the go slices do.  The goal is at least 100 M
// instructions per second (items_per_second) on the loop
// "addi; stw; ldw; bne" with a breakpoint set, either as the break
// instruction that Break.Set writes after the loop or as a planned
// comparator of the simulator.  Beside it the same loop executed one
// instruction at a time (decoded runs off), as the core did before it ran
// decoded straight-line runs.  translated 1: the decoded runs go to the
// translator to host code first; 0: the interpreter alone (SYStem.Option
// SIMXLATE OFF).  BM_SimCoreProgram runs bench/simprog/embedded.elf (gcc
// -O2) in the same blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "bench/simcore_load.h"
#include "core/host/bytes.h"
#include "core/host/state.h"
#include "emu/simcore.h"
#include "emu/emubreak.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "simul/simrec.h"
#include "simul/simul.h"

namespace {

using bench_simcore::Load;

void BM_SimCoreRun(benchmark::State& state) {
  // r3 = 0x2000 buffer; loop: addi r2,r2,1; stw r2,0(r3); ldw r4,0(r3);
  // add r5,r5,r4; xori r6,r5,0x55; br loop
  const std::uint32_t code[] = {0x10800044, 0x18800015, 0x19000017, 0x290B883A, 0x2980155C, 0x003FFA06};
  NiosSimState& s = Load(code, std::size(code));
  s.registers[3] = 0x2000;
  EMU_SystemConfig().simTranslate = state.range(0) != 0;
  SIMUL_CallGoCallbacks();
  for (auto _ : state) SIMCORE_Run(100);
  benchmark::DoNotOptimize(s.registers[5]);
  if (s.registers[kNiosRegPc] < 0x100 || s.registers[kNiosRegPc] > 0x114) state.SkipWithError("left the loop");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100);
  KVN_ResetAll();
}
BENCHMARK(BM_SimCoreRun)->ArgName("translated")->Arg(1)->Arg(0);

// The -O2 program from its start, in the go slices' blocks.
void BM_SimCoreProgram(benchmark::State& state) {
  NiosSimState* s = bench_simcore::LoadElf(KVN_SOURCE_DIR "/bench/simprog/embedded.elf");
  if (!s) {
    state.SkipWithError("bench/simprog/embedded.elf cannot be read");
    return;
  }
  const std::uint32_t entry = s->registers[kNiosRegPc];
  EMU_SystemConfig().simTranslate = state.range(0) != 0;
  SIMUL_CallGoCallbacks();
  for (auto _ : state) SIMCORE_Run(100);
  // The start code loops after main (six instructions after the entry):
  // the rounds must not have ended.
  if (!SIMUL_RunState().running || s->registers[kNiosRegPc] == entry + 24)
    state.SkipWithError("the program stopped or ended");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100);
  KVN_ResetAll();
}
BENCHMARK(BM_SimCoreProgram)->ArgName("translated")->Arg(1)->Arg(0);

// loop: addi r2,r2,1; stw r2,0(r3); ldw r4,0(r3); bne r2,r5,loop, then the
// breakpoint at 0x110; r5 = 0 keeps the loop going for 2^32 passes.
// comparator 0: a break instruction at 0x110; 1: a program comparator
// there.  decoded 0: one instruction at a time.
void BM_LoopWithBreakpoint(benchmark::State& state) {
  const bool comparator = state.range(0) == 1;
  const std::uint32_t code[] = {0x10800044, 0x18800015, 0x19000017, 0x117FFC1E, comparator ? 0x003FFF06u : 0x003DA03Au};
  NiosSimState& s = Load(code, std::size(code));
  s.registers[2] = 0;
  s.registers[3] = 0x2000;
  s.registers[5] = 0;
  if (comparator) {
    BreakpointEntry e;
    e.start.offset = e.end.offset = 0x110;
    e.types = kBpProgram;
    e.state = kBpStateOnchip;
    EMU_OnchipPlan().entries.assign(1, e);
    EMU_OnchipPlan().sorted.assign(1, 0);
  }
  SIMCORE_UseDecodedRuns(state.range(1) != 0);
  EMU_SystemConfig().simTranslate = state.range(2) != 0;
  SIMUL_CallGoCallbacks();
  for (auto _ : state) SIMCORE_Run(100);
  if (!SIMUL_RunState().running || s.registers[kNiosRegPc] < 0x100 || s.registers[kNiosRegPc] > 0x10C)
    state.SkipWithError("left the loop");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100);
  KVN_ResetAll();
}
BENCHMARK(BM_LoopWithBreakpoint)
    ->ArgNames({"comparator", "decoded", "translated"})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 0});

// The loop of BM_SimCoreRun while the simulator records its bus cycles for
// the trace (a ring of the simulator's default analyzer depth): every fetch
// and data cycle goes into the ring.  The goal is at least half the speed
// without recording.  decoded 0: one instruction at a time.
void BM_SimCoreRunRecording(benchmark::State& state) {
  const std::uint32_t code[] = {0x10800044, 0x18800015, 0x19000017, 0x290B883A, 0x2980155C, 0x003FFA06};
  NiosSimState& s = Load(code, std::size(code));
  s.registers[3] = 0x2000;
  SIMUL_SetTraceDepths(0x20000, 65536, true);
  SIMUL_AllocRecordRings();
  SIMUL_SetBusRecording(true, 0, 0x20000);
  if (!SIMUL_BusRecordingOn()) state.SkipWithError("no recording");
  SIMCORE_UseDecodedRuns(state.range(0) != 0);
  SIMUL_CallGoCallbacks();
  for (auto _ : state) SIMCORE_Run(100);
  benchmark::DoNotOptimize(s.registers[5]);
  std::int32_t count = 0;
  SIMUL_BusTraceState(&count, nullptr);
  if (count == 0) state.SkipWithError("nothing recorded");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100);
  KVN_ResetAll();
}
BENCHMARK(BM_SimCoreRunRecording)->ArgNames({"decoded"})->Arg(1)->Arg(0);

}  // namespace
