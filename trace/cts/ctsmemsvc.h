// Context tracking: the two connections between the reconstructed state and
// the real target.  While CTS owns the target state, the debugger's memory
// reads are answered from the memory model, so that memory, variable and
// code views show the memory at the CTS position; CTS.TAKEOVER hands the
// reconstructed state to the target, which then goes on from there.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct EmuMessage;

// The status of a read whose bytes the model knows to be unknown ("memory
// not valid").
inline constexpr int kCtsMemoryNotValid = 37;
// The access word of the TAKEOVER writes (data class, untranslated).
inline constexpr AccessWord kCtsTakeoverAccess = 0x21000000;

// The memory read of the debugger while CTS owns the target state: a locally
// completed reply (status 1 with the bytes, or a failure status for the
// whole request, 37 when a byte is known to be unknown), served page by
// page from the model and, for bytes the model never saw, from the sources
// of the analysis (VM: image, target memory, constant ranges of the target).
// Null when CTS does not serve the access: without an analysis, and for a
// program-class address, which is given the access class of the trace and
// read from the target by the caller.  The tag is handed back in the reply.
EmuMessage* CTS_ServeMemoryRead(AddressValue* address, std::uint32_t length, int tag);
// The same with the bytes copied into the buffer: null on success, else the
// failed reply.  An access that CTS does not serve is read from the target.
EmuMessage* CTS_ServeMemoryReadInto(AddressValue* address, std::uint32_t length, int tag, std::uint8_t* buffer);

// CTS.TAKEOVER: nothing without CTS state; else the state goes back to the
// debugger, the memory the trace wrote is written into the target
// (CTS_WriteMemoryToTarget) and then the reconstructed registers.  A failed
// memory write abandons the command with the emulator error (the registers
// are then not written); a failed register write is shown.
int CTS_CmdTakeover(std::uintptr_t value);
// Writes every run of bytes of the memory model that the trace wrote with a
// known value into the target, in address order; a failed write abandons the
// command with the emulator error.
void CTS_WriteMemoryToTarget();
