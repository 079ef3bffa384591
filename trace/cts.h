// Context tracking (CTS): the reconstruction of memory and registers along
// the trace.
//
// Minimal for now: the CTS engine comes with the trace work; until then it
// holds only its mode flag and serves no memory.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct EmuMessage;

struct CtsState {
  // Set while context tracking has taken over target access (the state shown
  // comes from the trace).
  bool active = false;
};
CtsState& CTS_State();

// The context-tracking mode flag.
bool CTS_Active();
// Non-zero while the CTS engine owns run control (memory writes are then
// refused and reads are offered to CTS_ReadMemory first); the same flag.
bool CtsRunControl();
// A locally completed message with the reconstructed memory, or null.
EmuMessage* CTS_ReadMemory(const AddressValue* address, std::uint32_t count, int width);
