// Flash programming: the access of the memory layer to the programming
// buffer of flash memories.
//
// Minimal for now: the FLASH commands come later; until then flash
// programming is never active and serves no access.
#pragma once

#include <cstdint>

#include "core/address.h"

struct EmuMessage;

// The flash programming state (0 off; 2 and 4 programming through a target
// algorithm).
std::uint8_t FLASH_ProgrammingState();
// While flash programming is active: a locally completed message served
// from or into the programming buffer; else null.
EmuMessage* FLASH_ReadTarget(const AddressValue* address, std::uint32_t count, int width);
EmuMessage* FLASH_WriteTarget(const AddressValue* address, std::uint32_t count, int width,
                              const std::uint8_t* source);

// The target RAM that the flash declaration gives to target algorithms
// (FlashWorkArea): address -1 when none is declared.  Minimal for now: the
// flash declarations come with the FLASH commands.
struct FlashWorkArea {
  std::int64_t address = -1;
  std::uint32_t size = 0;
};
FlashWorkArea& FLASH_WorkArea();
