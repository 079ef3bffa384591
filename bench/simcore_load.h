// Loading a program into the built-in simulator for the simulator
// benchmarks: system up through the back end's messages, the code words
// written at 0x100 and the PC set there, or the loadable segments of an ELF
// file written and the PC set to its entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "emu/emumsg.h"
#include "emu/simcore.h"
#include "simul/simul.h"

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

// System up, then the PT_LOAD segments of a 32-bit little-endian ELF file
// written and PC set to its entry; null when the file cannot be read.
inline NiosSimState* LoadElf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (f.size() < 52) return nullptr;
  NiosSimState& s = Load(nullptr, 0);
  const std::uint32_t phoff = LoadU32LE(&f[28]);
  const std::uint32_t phentsize = LoadU16LE(&f[42]);
  const std::uint32_t phnum = LoadU16LE(&f[44]);
  for (std::uint32_t i = 0; i < phnum; ++i) {
    const std::size_t at = phoff + static_cast<std::size_t>(i) * phentsize;
    if (at + 32 > f.size() || LoadU32LE(&f[at]) != 1) continue;  // PT_LOAD
    const std::uint32_t offset = LoadU32LE(&f[at + 4]), vaddr = LoadU32LE(&f[at + 8]);
    const std::uint32_t filesz = LoadU32LE(&f[at + 16]), memsz = LoadU32LE(&f[at + 20]);
    if (offset + static_cast<std::size_t>(filesz) > f.size() || filesz > memsz) return nullptr;
    std::vector<std::uint8_t> bytes(memsz, 0);
    std::memcpy(bytes.data(), &f[offset], filesz);
    if (memsz != 0 && SIMUL_WriteBlock(bytes.data(), 0, vaddr, memsz, 1) != 1) return nullptr;
  }
  s.registers[kNiosRegPc] = LoadU32LE(&f[24]);
  return &s;
}

}  // namespace bench_simcore
