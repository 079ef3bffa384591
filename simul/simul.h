// Services of the simulator side that the built-in NIOS II simulator back
// end runs on: the simulated memory bus (paged RAM in target byte order), the
// run state of the simulated core with its interrupt inputs, the break, go
// and reset callbacks, the simulator's breakpoint addresses and the run
// slices that pace execution against the host clock.
//
// Minimal for now: one memory bus (bus 0) of plain RAM without plug-ins,
// wait states, bus-map entries, timers or trace recording.
#pragma once

#include <cstdint>
#include <vector>

// Run state of the simulated core.
struct SimulRunState {
  bool running = false;             // the core executes (between go and break)
  int runFlag = 0;                  // run-slice word: 1 run on, 0 end the slice
  std::uint32_t interruptInputs = 0;  // bit 0 reset, bit n + 1 interrupt request n
  std::uint32_t pendingCycles = 0;    // set to 1 by the dispatcher before each instruction
};
SimulRunState& SIMUL_RunState();

// ---- Memory bus ---------------------------------------------------------------------
// One access of width 1 to 4 bytes; the value is taken and delivered as a
// number (target byte order in memory).  1 done, negative on a bus error.
int SIMUL_BusRead(int bus, std::uint32_t address, int width, int kind, std::uint32_t* value);
int SIMUL_BusWrite(int bus, std::uint32_t address, int width, int kind, std::uint32_t value);
// The 32-bit instruction word at a bus-0 address; -1 (all ones) on failure.
std::uint32_t SIMUL_FetchWord(std::uint32_t address);
// Block accesses in target byte order in units of 1, 2 or 4 bytes: 1, or 16
// when a unit fails.
int SIMUL_ReadBlock(std::uint8_t* buffer, int bus, std::uint32_t address, std::uint32_t length, int unit);
int SIMUL_WriteBlock(const std::uint8_t* source, int bus, std::uint32_t address, std::uint32_t length,
                     int unit);
// Frees every memory page (system start and stop).
void SIMUL_ResetMemory(int up);

// Direct access for the core model.  Bus-0 memory is kept in pages of
// 2^kSimulPageBits bytes (8 spare bytes after each); SIMUL_PlainRamPage
// gives the host bytes of the page that holds an address when that page
// exists and is plain RAM, whose accesses have no effect besides the bytes
// (else null: the access goes through SIMUL_BusRead or SIMUL_BusWrite).  The
// pointer stays good while SIMUL_MemoryGeneration keeps its value.
inline constexpr std::uint32_t kSimulPageBits = 16;
std::uint8_t* SIMUL_PlainRamPage(std::uint32_t address);
std::uint32_t SIMUL_MemoryGeneration();
// Called after every write that SIMUL_BusWrite (and so SIMUL_WriteBlock)
// stored into bus-0 memory, with its address and width in bytes; the core
// model forgets what it decoded there.  Null: none.
using SimulWriteObserver = void (*)(std::uint32_t address, int width);
void SIMUL_SetWriteObserver(SimulWriteObserver observer);
// Number of memory pages held (diagnostics and tests).
int SIMUL_MemoryPageCount();

// A device on bus 0 in place of RAM over an address range: its accesses go
// to the device (the pages of the range are no plain RAM).  Each hook answers
// 1, or negative for a bus error.
struct SimulBusDevice {
  virtual ~SimulBusDevice() = default;
  virtual int Read(std::uint32_t offset, int width, std::uint32_t* value) = 0;
  virtual int Write(std::uint32_t offset, int width, std::uint32_t value) = 0;
};
// Attaches a device over start..end (inclusive); the caller keeps it alive
// until it is detached.
void SIMUL_AttachDevice(std::uint32_t start, std::uint32_t end, SimulBusDevice* device);
void SIMUL_DetachDevice(SimulBusDevice* device);

// ---- Ports --------------------------------------------------------------------------
// Sets width bits of a port to value; CPU pins are the ports -1 to -32 (pin
// -1 the reset input, pin -2 - n interrupt request n).  1, or -1 refused.
int SIMUL_SetPortBit(int port, int width, std::uint32_t value);

// ---- Callbacks and breakpoints ------------------------------------------------------
using SimulCallbackFn = void (*)(void* user);
// Registers a break callback (called when the core stops) or a reset callback.
void SIMUL_AddBreakCallback(SimulCallbackFn fn, void* user);
void SIMUL_AddResetCallback(SimulCallbackFn fn, void* user);
// Marks the core stopped (running flag and run flag cleared) and calls every
// break callback.
void SIMUL_CallBreakCallbacks();
void SIMUL_CallResetCallbacks();
// 1 when the address is one of the simulator's program breakpoint addresses.
int SIMUL_IsBreakpoint(std::uint32_t address);

// ---- Run slices ---------------------------------------------------------------------
// Marks the core running and sets the run-slice word (go and before a step).
void SIMUL_CallGoCallbacks();
// The deadline of the slice that starts now on the millisecond clock; 0 when
// the core is not running.
std::uint32_t SIMUL_BeginRunSlice();
// Called after a slice: asks the main loop for a window update.
void SIMUL_PaceRealTime();
// True when the slice should end before its deadline: input of the display
// (typed keys, clicks) is waiting, so that the main loop handles it at once
// instead of after the slice.  Looked at every few milliseconds of a slice
// (now: the millisecond clock).
bool SIMUL_SliceInterrupted(std::uint32_t now);

// ---- Host channels ------------------------------------------------------------------
// Owners of host channels that work through target memory (terminals, data
// channels) give the bus-0 addresses at which they exchange data: after the
// core reads one of them the run slice ends, so that the host serves the
// channel at once.  A source appends addresses to the list and returns how
// many it added; each source is taken once.
using SimulHostChannelSource = int (*)(std::vector<std::uint32_t>& list);
void SIMUL_AddHostChannelSource(SimulHostChannelSource source);
// Rebuilds the callback tables of the simulator from what they are built
// of (after terminals or channels change).
void SIMUL_RebuildCallbackTables();
// The lowest and highest host-channel address; low above high when none.
void SIMUL_HostChannelSpan(std::uint32_t* low, std::uint32_t* high);

// ---- Terminals ------------------------------------------------------------------------
// Callbacks of simulated devices on terminal ports: SIMUL_NotifyPort calls the
// first one registered for the port with the character the host sends there
// and returns its result (-1 when none is registered).
using SimulTerminalCallbackFn = int (*)(void* user, std::uint32_t port, int character);
// A callback id (never 0).
int SIMUL_RegisterTerminalCallback(SimulTerminalCallbackFn fn, void* user, std::uint32_t port);
int SIMUL_NotifyPort(std::uint32_t port, int character);
// The cells of the terminal on a port, given by the terminal windows: its
// state (bit 0 input pending, bit 1 ready for output, 16 no such terminal),
// the take of its pending input (-1 none) and the put of an output
// character (the character, -1 while the last one is not taken).
struct SimulTerminalEntries {
  int (*state)(std::uint32_t port) = nullptr;
  int (*read)(std::uint32_t port) = nullptr;
  int (*write)(std::uint32_t port, int character) = nullptr;
};
void SIMUL_SetTerminalEntries(const SimulTerminalEntries& entries);
int SIMUL_StateTerminal(std::uint32_t port);
int SIMUL_ReadTerminal(std::uint32_t port);
int SIMUL_WriteTerminal(std::uint32_t port, int character);
