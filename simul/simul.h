// Services of the simulator side that the built-in NIOS II simulator back
// end runs on: the simulated buses (paged memory in target byte order) with
// their bus map of wait states, bus widths, write protection and plug-in
// callbacks, the run state of the simulated core with its interrupt inputs,
// the break, go and reset callbacks, the simulator's breakpoint addresses
// and the run slices that pace execution against the host clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SimulCallback;
struct SimulBusDevice;

// Run state of the simulated core.
struct SimulRunState {
  bool running = false;             // the core executes (between go and break)
  int runFlag = 0;                  // run-slice word: 1 run on, 0 end the slice
  std::uint32_t interruptInputs = 0;  // bit 0 reset, bit n + 1 interrupt request n
  std::uint32_t pendingCycles = 0;    // set to 1 by the dispatcher as each instruction (fetched) runs
  // The instructions of the core's current block before the one that runs
  // (set by the core before each instruction it leaves to the bus), and how
  // many of the block's instructions have their clock in the time already
  // (those before an access, and the one that runs once an access of it
  // took its clock): SIMUL_AdvanceCore charges the rest when the block ends.
  std::uint32_t blockSteps = 0;
  std::uint32_t blockCharged = 0;
  bool inBlock = false;  // from the start of a block to its SIMUL_AdvanceCore
};
SimulRunState& SIMUL_RunState();

// ---- Buses ----------------------------------------------------------------------------
// Buses 0 to 255; bus 0 is the memory bus of the simulated core.
inline constexpr int kSimulBuses = 256;

// What answers one kind of access (read or write) of a bus-map entry: a
// plug-in's bus callback or a device of the host side (none: memory).
struct BusSlot {
  SimulCallback* callback = nullptr;
  SimulBusDevice* device = nullptr;
  std::uint32_t deviceStart = 0;  // the device's offsets count from here
};

// One entry of the bus map.  Entry 0 is the default entry of plain memory.
struct BusMapEntry {
  std::uint32_t active = 0;        // port width, protection, callbacks or flags: not plain memory
  std::uint32_t portWidth = 0;     // bytes per bus transfer; wider accesses are split (0 none)
  std::uint32_t readWait = 1;      // clock-0 cycles of a read
  std::uint32_t writeWait = 1;     // clock-0 cycles of a write
  std::uint32_t readFlags = 0;     // bit 0: a read ends the run slice
  std::uint32_t writeFlags = 0;    // bit 0: a write ends the run slice
  std::uint32_t writeProtect = 0;  // 1: timed writes leave memory as it is
  std::uint32_t first = 0;         // the range the entry was made for
  std::uint32_t last = 0xFFFFFFFFu;
  BusSlot read;
  BusSlot write;
};

// One access of width 1 to 4 bytes (any other width: 1); the value is
// taken and delivered as a number (target byte order in memory).  The cycle
// type: 0 untimed (debugger and untimed plug-in accesses), 2 instruction
// fetch, 4 data read and 5 data write of the core, 8 and 9 timed plug-in
// read and write.  1 done, a callback's non-zero result, or negative on a
// bus error.  A timed access takes its wait cycles (or the cycles its
// callback answers) of simulated time.
int SIMUL_BusRead(int bus, std::uint32_t address, int width, int cycle, std::uint32_t* value);
int SIMUL_BusWrite(int bus, std::uint32_t address, int width, int cycle, std::uint32_t value);
// The 32-bit instruction word at a bus-0 address; -1 (all ones) on failure.
// Plain memory is read at once; elsewhere the fetch is a timed read.
std::uint32_t SIMUL_FetchWord(std::uint32_t address);
// The time step of a timed access: cycles of clock 0 from now, running the
// timers that expire before; address, data and the access word (cycle type
// with 0x10 on error << 16 | port width << 8 | width) describe the access.
void SIMUL_AdvanceAccess(std::uint32_t address, std::uint32_t data, std::uint32_t accessWord, std::uint32_t cycles);
// The bus-map entry of an address and its index.
int SIMUL_BusEntryIndex(int bus, std::uint32_t address);
const BusMapEntry& SIMUL_BusEntry(int bus, std::uint32_t address);
// Block accesses in target byte order in units of 1, 2 or 4 bytes: 1, or 16
// when a unit fails.
int SIMUL_ReadBlock(std::uint8_t* buffer, int bus, std::uint32_t address, std::uint32_t length, int unit);
int SIMUL_WriteBlock(const std::uint8_t* source, int bus, std::uint32_t address, std::uint32_t length,
                     int unit);
// Frees every memory page of every bus (system start and stop).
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
// A sampler of the running core has the slices end at that microsecond of
// the host clock (OS_GetMicros64) instead of on the millisecond clock, until
// it sets 0 again: a slice that begins before it starts with a block of a
// random length (so that where it ends does not follow the block length),
// one that begins after it runs no instruction.
void SIMUL_SetSliceEnd(std::uint64_t micros);
std::uint64_t SIMUL_SliceEnd();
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
// Rebuilds the bus map from what it is built of: the memory map's wait
// states, bus widths and protection on bus 0, the devices, the plug-ins' bus
// callbacks and the host channels (after any of them changes).  A bus
// callback whose addresses another one of its kind (or a device) holds
// already is left out of the map, and the first rebuild that leaves it out
// warns with both ranges; the other devices and callbacks keep working.
void SIMUL_RebuildCallbackTables();
// A bus callback that the bus map leaves out: its kind (read or write) on
// its bus overlaps a device of the simulator (on bus 0 it takes both kinds)
// or a callback registered before it that is in the map.
struct SimulBusConflict {
  const SimulCallback* callback = nullptr;  // left out
  const SimulCallback* holder = nullptr;    // keeps the addresses; null: a device
  std::uint32_t holderFirst = 0;
  std::uint32_t holderLast = 0;
};
// The bus callbacks of the plug-ins that the bus map leaves out, in the
// order the map takes the callbacks (read callbacks first, each kind in
// registration order).
std::vector<SimulBusConflict> SIMUL_BusConflicts();
// The text of a conflict that refuses a load ("SIM.LOAD refused: read
// callback 180--27F overlaps 100--1FF") or that a rebuild warns of ("read
// callback 180--27F left out: overlaps 100--1FF", "... left out: device at
// 100--1FF"); ranges off bus 0 name their bus.
std::string SIMUL_DescribeBusConflict(const SimulBusConflict& conflict, bool load);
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
