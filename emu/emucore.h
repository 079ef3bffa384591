// Target addresses and the few items of core state that the debugger keeps
// beside them: the target byte order and the register image of the current
// core.  Minimal for now: the run-control work completes the access classes,
// track addresses, stop reason and change bits.
#pragma once

#include <cstdint>

// The class and space word of an address: space id in bits 0-15, special
// space or class bits in 16-27, program (28), data (29), absolute (30) and
// emulation (31) bits.
using AccessWord = std::uint32_t;

// A target address: a 32-bit offset and its access word.
struct AddressValue {
  std::uint32_t offset = 0;
  AccessWord access = 0;
};

// Number of words of a register image (r0-r31, ctl0-ctl31, PC at 64, the
// general exception address at 66, the rest carried along).
inline constexpr int kEmuRegisterCount = 112;

// Register validity words.
inline constexpr std::int32_t kRegKnown = -1;
inline constexpr std::int32_t kRegUnknown = 0;
inline constexpr std::int32_t kRegUnchanged = 0x01010404;

// The register image of the current core.
struct EmuRegisterImage {
  std::uint32_t regs[kEmuRegisterCount] = {};
  std::int32_t validity[kEmuRegisterCount] = {};
  bool changed = false;
};

struct EmuCoreState {
  std::uint8_t targetLittleEndian = 1;  // 1 little endian (the host's order), 0 big endian
  EmuRegisterImage registerImage;
};

EmuCoreState& EMU_CoreState();

// 1 when the target is little endian, 0 when it is big endian.
int EMU_IsLittleEndian();

EmuRegisterImage& EMU_RegisterImage();
