// Simulator plug-ins: the loaded plug-ins, the callbacks they register, the
// service table they receive and the host side of the SIM commands.  The
// plug-in's view of all this is sys/include/simulapi.h.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sys/include/simulapi.h"

struct CommandEntry;

// One loaded plug-in.
struct SimulPlugin {
  void* library = nullptr;
  std::string fileName;       // as given to SIM.LOAD (at most 511 characters)
  char modelName[256] = {};   // written by the plug-in through its argument record
};

// One registered callback of any kind (the id the registration services
// return); timers are callbacks of the timer kind.
struct SimulCallback {
  int kind = 0;  // the SIMUL_KIND_ code of its list
  SimulPlugin* owner = nullptr;
  SimulCallbackFunction fn = nullptr;
  void* user = nullptr;
  bool wide = false;     // registered with a value width above 4
  int terminal = 0;      // terminal callbacks
  int firstBit = 0;      // port-change callbacks: first bit in the port image
  int width = 0;         //   and the width in bits
  bool write = false;    // bus callbacks: a write callback
  int bus = 0;           //   bus 0 to 255
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  // Timers.
  bool queued = false;
  int mode = 0;
  std::int64_t expiry = 0;
  std::int64_t interval = 0;
  std::uint64_t value = 0;        // as last given to SIMUL_StartTimer
  std::uint64_t clockPeriod = 0;  // of the clock that converted it
};

// The service table handed to every plug-in (header words and 48 slots).
SimulApiTable& SIMUL_ApiTable();

// Plug-ins, newest first.
const std::vector<std::unique_ptr<SimulPlugin>>& SIMUL_Plugins();
// The plug-in whose "SIMUL_Interface" runs (null outside).
SimulPlugin* SIMUL_PluginInInit();

// Registered callbacks of one kind in registration order.
std::vector<SimulCallback*> SIMUL_CallbacksOf(int kind);

// Calls every plug-in callback of a kind without fields after the time
// (go, break, reset) in registration order.
void SIMUL_CallPluginCallbacks(int kind);

// Calls the first plug-in terminal callback of the terminal number with the
// value; its result, -1 when there is none.
int SIMUL_CallTerminalCallback(std::uint32_t terminal, int value);

// The refusal of a service: the text as a literal warning, then the core
// stops through the break callbacks.
void SIMUL_Complain(const std::string& text);

// SIMUL_Printf and SIMUL_Warning for host code: the text is formatted with
// a bound and cut at 4095 characters.
std::string SIMUL_FormatText(const char* format, va_list args);
void SIMUL_PrintText(const std::string& text);
// The message area of SIMUL_Printf (SIM.AREA; 0 until chosen).
int SIMUL_PrintArea();
void SIMUL_SetPrintArea(int area);

// Drives port bits for host code (SIM.INTerrupt): SIMUL_SetPort without the
// plug-in checks.
int SIMUL_SetPortInternal(int port, int width, const std::uint32_t* value);
// Drives single port bits (port numbers as SIMUL_SetPort takes them) to
// the values 0 or 1, for the port analyzer: consecutive numbers in one
// write of up to 64 bits each, others one bit at a time.
void SIMUL_SetPortList(const int* bits, const std::uint8_t* values, int count);

// Rebuilds the index of the port-change callbacks (after plug-ins are
// loaded or unloaded).
void SIMUL_RebuildPortCallbacks();

// True once after a bus callback was moved (SIM_RelocateBus): the bus map
// is to be rebuilt.
bool SIMUL_TakeBusMapRebuild();

// The current simulation time in picoseconds.
std::int64_t SIMUL_Now();

// Loads a plug-in: the library's "SIMUL_Interface" is called with the table
// and the argument record; true when it accepted (the plug-in is then the
// newest of the list).  A plug-in that accepted but registered a bus
// callback on addresses that a device or a callback of its kind holds
// already (its own included) is refused: it is unloaded again as
// SIMUL_UnloadPlugin does, and refusal gets the text that names both ranges.
bool SIMUL_LoadPlugin(const std::string& file, SimulCallbackStruct& record, std::string* refusal = nullptr);
// Calls the exit callbacks of the plug-in, removes everything it owns,
// closes its library and drops it from the list.
void SIMUL_UnloadPlugin(SimulPlugin* plugin);
// In simulator mode: unloads every plug-in, resets the SIM state and unlocks
// the SIM commands.  Part of the general reset of the run control.
void SIMUL_UnloadAll();
// The simulator's part of system up (1) and down (0).
void SIMUL_Reset(int up);

// The SIM command group of the debugger's table (its row is locked until
// SIMUL_UnloadAll unlocks it in simulator mode).
extern CommandEntry SIMUL_CommandTable[];
// Locks (non-zero) or unlocks the SIM row.
void SIMUL_LockCommands(int on);
