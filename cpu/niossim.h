// NIOS II instruction-set simulator.
//
// A table-driven interpreter that executes one instruction at a time on a
// register state held by the caller.  Memory is reached only through the
// callbacks of the state, so the same interpreter serves the VM mode, stepping
// by simulation, the context-tracking simulation and the built-in simulator
// back end.  Every register carries a validity word beside its value, so code
// can run on a partly known state: results of unknown inputs are unknown.
#pragma once

#include <cstdint>

#include "cpu/cputarget.h"

// Register numbers of the state (the layout of the debugger's register image).
inline constexpr int kNiosRegSp = 27;
inline constexpr int kNiosRegEa = 29;
inline constexpr int kNiosRegBa = 30;
inline constexpr int kNiosRegRa = 31;
inline constexpr int kNiosRegStatus = 32;
inline constexpr int kNiosRegEstatus = 33;
inline constexpr int kNiosRegBstatus = 34;
inline constexpr int kNiosRegIenable = 35;
inline constexpr int kNiosRegIpending = 36;
inline constexpr int kNiosRegPteaddr = 40;
inline constexpr int kNiosRegTlbacc = 41;
inline constexpr int kNiosRegTlbmisc = 42;
inline constexpr int kNiosRegPc = 64;
inline constexpr int kNiosRegExceptionAddress = 66;

// Results of NIOSSIM_Dispatch.
inline constexpr int kNiosExecuted = 0;
inline constexpr int kNiosUnsupported = 4;

// "No stack delta known".
inline constexpr std::int32_t kNiosNoStackDelta = static_cast<std::int32_t>(0x80000000u);

// Memory callbacks; context is the state's context word.
//   load:  fills *value and *valueValidity for an access of size 1, 2 or 4
//   store: the callback uses the low size bytes of value
//   fetch: reads the instruction at the state's PC (built-in back end only)
using NiosLoadFn = void (*)(void* context, std::uint32_t address, std::uint32_t size,
                            std::int32_t* value, std::int32_t addressValidity,
                            std::int32_t* valueValidity);
using NiosStoreFn = void (*)(void* context, std::uint32_t address, std::uint32_t size,
                             std::int32_t value, std::int32_t addressValidity,
                             std::int32_t valueValidity);
using NiosFetchFn = std::uint32_t (*)(void* context);

struct NiosSimState {
  NiosLoadFn load = nullptr;
  NiosStoreFn store = nullptr;
  NiosFetchFn fetch = nullptr;
  void* context = nullptr;
  std::uint32_t registers[kEmuRegisterCount] = {};
  std::int32_t validity[kEmuRegisterCount] = {};
  std::uint8_t snapshot = 0;
  std::int32_t stackDelta = 0;            // correction of the last address assist
  std::uint32_t expectedLoadAddress = 0;  // 0: none; else the next load's address
  std::uint32_t expectedStoreAddress = 0;
  std::int32_t storeDataFlag = 0;         // next word store may take the store-data word
  std::uint32_t rebasedSp = 0;            // sp computed by the last re-base (snapshot mode 1)
  std::int32_t rebasedSpValidity = 0;
  // Set when the instruction entered the exception address (trap, a missing
  // multiplier or divider, a bad jump target); NIOSSIM_StepInstruction
  // clears it first.
  std::uint8_t exceptionTaken = 0;
  // The hooks the steps of this state call; null: the globals' (the
  // built-in simulator's).  A replay of a recording gives its own, so that
  // nothing it executes reaches the live simulator.
  const struct NiosSimHooks* hooks = nullptr;
};

// Operations of the processor model that the interpreter calls out to.  The
// built-in simulator back end installs them; without them an exception is
// entered on the executing state itself and a break does nothing more.
struct NiosSimHooks {
  // Exception entry of the simulated core (trap, missing multiplier or divider).
  void (*exceptionEntry)(NiosSimState& state);
  // Bad-address exception for a misaligned jump target with the MMU model.
  void (*badAddress)(NiosSimState& state, std::uint32_t address);
  // The simulator's break callbacks.
  void (*breakCallbacks)();
  // wrctl to pteaddr, tlbacc or tlbmisc with the MMU model; writes the register itself.
  void (*writeMmuControl)(NiosSimState& state, int reg, std::uint32_t value);
  // Address mismatch of the address assist (context tracking).
  void (*reportMismatch)(const char* text, std::uint32_t expected, std::uint32_t computed);
  // Context-tracking hooks of the snapshot modes 1 and 2.
  void (*rebaseHook)(NiosSimState& state);
  void (*compareHook)(NiosSimState& state);
  // The simulator's pending-cycle count; set to 1 before each instruction.
  std::uint32_t* pendingCycles;
};

// Global inputs of the interpreter.
struct NiosSimGlobals {
  std::uint8_t storeData[4] = {};  // target byte order, for the store-data flag
  bool exception = false;          // set by the back end's MMU when an access faults
  std::uint32_t coreOptions = 0;   // bit 0 hardware multiplier, bit 1 hardware divider
  std::uint32_t ivrCode = 0xFFFFFFFFu;  // custom number of the interrupt-vector instruction; none
  std::uint32_t simMmu = 0;        // MMU configuration of the simulated core; 0 = none
  NiosSimHooks hooks{};
};
NiosSimGlobals& NIOSSIM_Globals();

inline constexpr std::uint32_t kNiosOptionMultiplier = 1;
inline constexpr std::uint32_t kNiosOptionDivider = 2;

// Zeroes the state; copies the 112 registers when given, then their validity
// words when given (else every register is known).
void NIOSSIM_InitState(NiosSimState& state, const std::uint32_t* registers,
                       const std::int32_t* validity);

// Executes the instruction whose 4 bytes (target byte order) lie at bytes,
// at address.  0 executed, 1 not supported (only PC has moved), -1 when a
// snapshot is active and sp has become known; 0 without doing anything when
// bytes is null.  The state's exceptionTaken tells whether the instruction
// entered the exception address.
int NIOSSIM_StepInstruction(std::uint32_t address, const std::uint8_t* bytes, NiosSimState& state);

// Executes one instruction word (PC already advanced by 4); 0 or 4.
int NIOSSIM_Dispatch(NiosSimState& state, std::uint32_t instruction);

// The handler that NIOSSIM_Dispatch calls for an instruction word, with the
// OPX table already looked up, for callers that keep decoded instructions.
// NIOSSIM_Execute is NIOSSIM_Dispatch with it: the pending-cycle count
// (hooks.pendingCycles, when set) becomes 1, the handler runs, r0 reads 0.
using NiosHandler = int (*)(NiosSimState& state, std::uint32_t instruction);
NiosHandler NIOSSIM_Decode(std::uint32_t instruction);
inline int NIOSSIM_Execute(NiosSimState& state, NiosHandler handler, std::uint32_t instruction,
                           std::uint32_t* pendingCycles) {
  if (pendingCycles) *pendingCycles = 1;
  const int result = handler(state, instruction);
  state.registers[0] = 0;
  return result;
}

// Snapshot operations against the debugger's register image (modes -1, 0, 1, 2).
int NIOSSIM_SnapshotRegisters(NiosSimState& state, int mode, int argument);

void NIOSSIM_AfterStateLoad(NiosSimState& state);
void NIOSSIM_BeforeStateSave(NiosSimState& state);
