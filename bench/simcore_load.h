// Loading a program into the built-in simulator for the simulator
// benchmarks: system up through the back end's messages, the code words
// written at 0x100 and the PC set there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "emu/emumsg.h"
#include "emu/simcore.h"

namespace bench_simcore {

inline void Send(EmuMessage& m) { ISS_ExecuteMessage(m, EMU_LengthWord(16544, 16544), 16); }

// System up, then the words written at 0x100 and PC set there.
inline NiosSimState& Load(const std::uint32_t* code, std::size_t count) {
  KVN_ResetAll();
  auto m = std::make_unique<EmuMessage>();
  std::memset(m->bytes, 0, sizeof m->bytes);
  m->SetCode(1);
  m->SetSub(8);
  Send(*m);
  std::memset(m->bytes, 0, sizeof m->bytes);
  m->SetCode(11);
  m->SetWord(kEmuParam0, 0x100);
  m->SetWord(kEmuParam2, static_cast<std::uint32_t>(4 * count));
  m->bytes[kEmuParam3] = 4;
  for (std::size_t i = 0; i < count; ++i) StoreU32LE(m->Payload() + 4 * i, code[i]);
  Send(*m);
  NiosSimState& s = SIMCORE_State();
  s.registers[kNiosRegPc] = 0x100;
  return s;
}

}  // namespace bench_simcore
