// The built-in NIOS II simulator back end: with the system mode "SIM" every
// message to the debug hardware is executed here on one simulated core.  The
// instruction-set simulator executes the instructions; this module adds the
// instruction fetch, exception and interrupt entry, an optional MMU with a
// TLB, and the answers to the memory, register, run and stop messages.
// Memory, ports, breakpoints and break callbacks are those of the simulator
// services (simul/simul.h).
#pragma once

#include <cstdint>

#include "cpu/niossim.h"

struct EmuMessage;

// Register numbers of the core state beyond those of the simulator.
inline constexpr int kSimRegMmuConfig = 70;
inline constexpr int kSimRegFastTlbMiss = 71;
inline constexpr int kSimRegWord72 = 72;
inline constexpr int kSimMessageRegisters = 73;  // registers 0 to 72 of message 30

// MMU exception kinds of SIMCORE_Translate and SIMCORE_RaiseException.
inline constexpr int kSimMmuOk = 0;
inline constexpr int kSimMmuBadAddress = 1;
inline constexpr int kSimMmuMiss = 2;
inline constexpr int kSimMmuPermission = 3;

// Access kinds of SIMCORE_Translate.
inline constexpr int kSimAccessNone = 0;
inline constexpr int kSimAccessExecute = 2;
inline constexpr int kSimAccessWrite = 4;
inline constexpr int kSimAccessRead = 8;

// The most TLB entries the table holds.
inline constexpr int kSimMaxTlbEntries = 1024;

// Status of a message that is refused (unknown code, bad length or index).
inline constexpr std::uint8_t kSimStatusRefused = 255;
// Status of a memory access through a page that does not translate.
inline constexpr std::uint8_t kSimStatusNoTranslation = 62;

struct SimTlbEntry {
  std::uint32_t pid = 0;
  std::uint32_t vpn = 0;
  std::uint32_t pfn = 0;
  std::uint32_t flags = 0;  // bit 0 G, 1 X, 2 W, 3 R, 4 C
};

// Executes one message; the reply length including the header.
int SIMCORE_ExecuteMessage(EmuMessage& message);
// The executor that the message layer calls: refuses requests whose lengths
// exceed the request, the reply limit or the message, then runs
// SIMCORE_ExecuteMessage.
int ISS_ExecuteMessage(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter);
// Plugs the executor into the message layer (connection "SIM").
void SIMCORE_RegisterBackEnd();

// Executes up to count instructions; stops early when the run flag drops.
// Without the MMU, whole straight-line runs of decoded instructions are
// executed at a time where that gives the same result as one instruction
// at a time.
void SIMCORE_Run(std::uint32_t count);
// Whether the core still has instructions to run before the end a sampler
// set for its slice (SIMUL_SetSliceEnd); false without such an end.
bool SIMCORE_SampleEndPending();
// Whether SIMCORE_Run may use decoded runs (on after every reset); off, it
// executes one instruction at a time (tests compare both).
void SIMCORE_UseDecodedRuns(bool on);
void SIMCORE_Reset();
void SIMCORE_WriteConfigWords();
// The TLB lookup: kSimMmuOk with *physical set, or the exception kind.
int SIMCORE_Translate(std::uint32_t virtualAddress, int access, std::uint32_t* physical);
int SIMCORE_RaiseException(NiosSimState& state, int kind, std::uint32_t virtualAddress, int dataAccess);
void SIMCORE_ExceptionEntry(NiosSimState& state);
// Drives interrupt request line n.
void SIMCORE_SetInterrupt(int line, bool on);

// Whether a SIMMMU configuration word can be modelled (at most 1024 TLB
// entries and no more ways than entries).
bool SIMCORE_MmuConfigValid(std::uint32_t config);

// The simulated core (tests and diagnostics).
NiosSimState& SIMCORE_State();
const SimTlbEntry& SIMCORE_TlbEntry(int index);
int SIMCORE_TlbEntries();
int SIMCORE_TlbWays();
// The code the core keeps decoded, for the translator (emu/simxlate.h): whether
// the 4 KB page of a bus address has it; keep it from now on (false when the
// page is no plain RAM); a write of width bytes reached a bus address.
bool SIMCORE_KeepsCode(std::uint32_t address);
bool SIMCORE_KeepCode(std::uint32_t address);
void SIMCORE_ForgetCode(std::uint32_t address, int width);
// Whether a decoded slot holds the instruction at a bus address.
bool SIMCORE_IsDecoded(std::uint32_t address);
