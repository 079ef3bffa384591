// What the run-control files share (emu/emurun.cpp, emu/emuregs.cpp,
// emu/emuchan.cpp, emu/emupoll.cpp).
#pragma once

#include <cstdint>

struct EmuMessage;

// Runs a run-control message.  While the hardware status reports state bit
// 3 (the target stopped behind the debugger's back) and direct is set, the
// message goes straight to the GDB back-end; a failed status is recorded as
// the pending error either way.  Returns the status.
int EMU_SendRunControl(EmuMessage* message, std::uint32_t lengthWord, int headerLength, bool direct);

// A new message with the command code, sub-code and the current core.
EmuMessage* EMU_NewRunMessage(std::uint8_t code, std::uint8_t sub);

// Waits about ms milliseconds in a wait loop without flooding the back-end:
// keeps the windows alive and sleeps a little.
void EMU_WaitRound(std::uint32_t elapsedMs);
