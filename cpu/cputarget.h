// What the instruction-set core asks of the target it works for: the byte
// order of instruction words, the register image of the current core, the
// code bytes at an address and whether an address holds byte code.
//
// The target layer registers its answers at start-up (CPU_SetTargetHooks).
// Until then the core works on its own: words are little endian, the
// register image is the core's own, no code can be read and nothing is
// byte code.
#pragma once

#include <cstdint>

#include "core/host/address.h"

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
  bool blockWritten = false;   // the register block was written to the target
  std::int32_t fpuValid = 0;   // validity of the FPU part
  std::int32_t extraValid = 0; // validity of the extra registers
};

// Status of a code read: 1 done; without a registered reader, the status of
// a target layer that has no back end.
inline constexpr int kCpuReadDone = 1;
inline constexpr int kCpuReadNoTarget = 4;

struct CpuTargetHooks {
  // The target's byte-order flag (nonzero: little endian), read at every
  // decode.
  const std::uint8_t* littleEndian = nullptr;
  EmuRegisterImage& (*registerImage)() = nullptr;
  // Reads count code bytes at the address; the status (kCpuReadDone when read).
  int (*readCode)(const AddressValue& address, std::uint8_t* destination, std::uint32_t count) = nullptr;
  int (*isByteCode)(const AddressValue& address) = nullptr;  // nonzero: byte code
};

// Replaces all hooks (a null member selects the core's own answer).  The
// hooks are not program state: KVN_ResetAll leaves them alone.
void CPU_SetTargetHooks(const CpuTargetHooks& hooks);
const CpuTargetHooks& CPU_TargetHooks();

int CPU_IsLittleEndian();
EmuRegisterImage& CPU_RegisterImage();
int CPU_ReadCode(const AddressValue& address, std::uint8_t* destination, std::uint32_t count);
int CPU_IsByteCode(const AddressValue& address);
