// Target memory access of the message layer.  Minimal for now: there is no
// back end yet, so every read fails with "no back-end" until the message
// layer is in place.
#pragma once

#include <cstdint>

#include "emu/emucore.h"

// Status codes of operations on the target (1 = done).
inline constexpr int kEmuStatusDone = 1;
inline constexpr int kEmuStatusNoBackEnd = 10;

// Reads count bytes at the address for display purposes into destination
// (which holds at least count bytes); 1 on success, else a status code.
int EMU_ReadMemoryForDisplay(const AddressValue& address, std::uint8_t* destination,
                             std::uint32_t count);
