// Speed of the built-in simulator back end without MMU: a loop of
// arithmetic, a load and a store, run in 100-instruction blocks as the go
// slices do.  The goal is at least 20 M instructions per second
// (items_per_second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "core/bytes.h"
#include "core/state.h"
#include "cpu/simcore.h"
#include "emu/emumsg.h"
#include "simul/simul.h"

namespace {

void Send(EmuMessage& m) { ISS_ExecuteMessage(m, EMU_LengthWord(16544, 16544), 16); }

void BM_SimCoreRun(benchmark::State& state) {
  KVN_ResetAll();
  auto m = std::make_unique<EmuMessage>();
  std::memset(m->bytes, 0, sizeof m->bytes);
  m->SetCode(1);
  m->SetSub(8);
  Send(*m);
  // r3 = 0x2000 buffer; loop: addi r2,r2,1; stw r2,0(r3); ldw r4,0(r3);
  // add r5,r5,r4; xori r6,r5,0x55; br loop
  const std::uint32_t code[] = {0x10800044, 0x18800015, 0x19000017, 0x290B883A, 0x2980155C, 0x003FFA06};
  std::memset(m->bytes, 0, sizeof m->bytes);
  m->SetCode(11);
  m->SetWord(kEmuParam0, 0x100);
  m->SetWord(kEmuParam2, sizeof code);
  m->bytes[kEmuParam3] = 4;
  for (std::size_t i = 0; i < std::size(code); ++i) StoreU32LE(m->Payload() + 4 * i, code[i]);
  Send(*m);
  NiosSimState& s = SIMCORE_State();
  s.registers[kNiosRegPc] = 0x100;
  s.registers[3] = 0x2000;
  SIMUL_CallGoCallbacks();
  for (auto _ : state) SIMCORE_Run(100);
  benchmark::DoNotOptimize(s.registers[5]);
  if (s.registers[kNiosRegPc] < 0x100 || s.registers[kNiosRegPc] > 0x114) state.SkipWithError("left the loop");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100);
}
BENCHMARK(BM_SimCoreRun);

}  // namespace
