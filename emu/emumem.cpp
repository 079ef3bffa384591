#include "emu/emumem.h"

// Minimal for now: no target is reachable until the message layer exists.
int EMU_ReadMemoryForDisplay(const AddressValue&, std::uint8_t*, std::uint32_t) {
  return kEmuStatusNoBackEnd;
}
