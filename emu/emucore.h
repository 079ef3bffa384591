// The few items of core state that the debugger keeps beside target
// addresses (core/address.h): the target byte order and the register image
// of the current core.  Minimal for now: the run-control work completes the
// track addresses, stop reason and change bits.
#pragma once

#include <cstdint>

#include "core/address.h"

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
