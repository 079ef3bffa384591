// The translator of the built-in simulator: straight-line runs of NIOS II
// instructions in plain RAM become x86-64 host code that works on the core's
// registers in place.  A run ends with its control transfer; its direct
// targets are chained (the exit jumps straight to the translated target once
// that is known), an indirect one goes through a small lookup table.  Only
// what a decoded run of the core does is translated: the general integer,
// load, store and branch instructions, without the MMU, with every register
// known.  Whatever else (a breakpoint address, a load or store outside the
// plain RAM pages, control registers, custom instructions, traps) ends the
// translated code before that instruction and leaves it to the core.
//
// Only x86-64 Linux hosts built with the emitter (xbyak) translate; on every
// other host SIMXLATE_Available is false and the core runs its interpreter.
#pragma once

#include <cstdint>

#include "cpu/niossim.h"
#include "simul/simrec.h"

// Whether this build translates.
bool SIMXLATE_Available();

// Executes up to budget instructions from PC in translated code, as the
// core's decoded runs would, and returns how many ran: 0 when the first
// straight-line run is not translated or does not fit in the budget.  The
// registers and PC are left as after the last instruction executed.  With
// record, every instruction appends its bus cycles there as the core's
// recorded decoded runs do (a fetch, and the data cycle of a load or
// store): the lease must have room for two records per instruction of the
// budget.  Translations are made for one of the two ways: a change of way
// drops them all.
std::uint32_t SIMXLATE_Run(NiosSimState& state, std::uint32_t budget, SimulBusLease* record = nullptr);

// Before instructions run after something outside the core may have
// changed: takes the planned breakpoints, the byte order, the core options,
// the memory's pages and the host-channel addresses, and forgets what
// belonged to other ones.
void SIMXLATE_Prepare();

// A write reached width bytes at a bus address: translations that cover
// them are dropped (also through the links into them).
void SIMXLATE_ForgetCode(std::uint32_t address, int width);
// Every translation is dropped.
void SIMXLATE_ForgetAll();
// The core keeps decoded code of the 4 KB page of a bus address from now
// on: the translator's stores into that page tell it from now on.
void SIMXLATE_CodePageKept(std::uint32_t address);

// What the translator holds and did (tests and diagnostics).
struct SimXlateStats {
  std::uint32_t blocks = 0;        // translated runs held
  std::uint64_t translations = 0;  // runs translated since the start
  std::uint64_t chained = 0;       // links patched to jump to their target
  std::uint64_t entries = 0;       // entries into translated code from the core
  std::uint64_t dropped = 0;       // translations dropped by writes
  std::uint64_t flushes = 0;       // times everything was dropped
};
SimXlateStats SIMXLATE_Stats();
// Whether a translated run starts at a bus address.
bool SIMXLATE_IsTranslated(std::uint32_t address);
// The host code of the translated run at a bus address and its size in
// bytes; null when none.
const std::uint8_t* SIMXLATE_Code(std::uint32_t address, std::uint32_t* size);
