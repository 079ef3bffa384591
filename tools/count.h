// The event counter of the debug hardware: frequency over a gate time,
// period, pulse widths and edge counts of one signal, with its COUNT command
// group, its state window and its script functions.
//
// The counter exists once for each device that offers it (the debugger, the
// EPROM simulator and the stimuli generator), each instance with its own
// state, command table and window.  The instances share the hardware: the
// BNC output flag, the present and initialised flags and the module-bus hook
// that decides which signal reaches the counter (DEV_SetTorvixHook).
//
// Time values are ticks of 1/12.8 ns (12800000 per millisecond).
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry;
struct WindowRecord;

enum class CounterInstance : int { Debugger = 0, Zov = 1, Jex = 2 };

// Modes (bits: 0x01 frequency, 0x02 period, 0x04 pulse width, 0x08 event
// counting, 0x40 hold, 0x80 the other polarity).
inline constexpr std::uint8_t kCountFrequency = 0x01;
inline constexpr std::uint8_t kCountPeriod = 0x02;
inline constexpr std::uint8_t kCountPulsLow = 0x04;
inline constexpr std::uint8_t kCountPulsHigh = 0x84;
inline constexpr std::uint8_t kCountEventLow = 0x88;
inline constexpr std::uint8_t kCountEventHigh = 0x08;
inline constexpr std::uint8_t kCountEventHold = 0x48;

inline constexpr std::int64_t kCountTicksPerMs = 12800000;

inline bool COUNT_IsEventMode(std::uint8_t mode) { return (mode & 0x08) != 0; }
inline bool COUNT_IsTimeMode(std::uint8_t mode) { return (mode & 0x06) != 0; }

struct CounterState {
  std::uint8_t mode = kCountFrequency;
  std::uint8_t input = 0;
  std::int64_t gate = 0;
  std::uint16_t gateMantissa = 0;
  std::uint16_t gatePrescale = 0;
  std::uint16_t fine = 0;
  std::int32_t gateMs = 0;
  std::uint8_t gateChoice = 0;
  std::uint8_t autoinit = 0;
  std::uint8_t inexact = 0;
  std::int32_t markerTime = 0;
  std::int32_t decimalShift = 0;
  std::int32_t factor = 0;
  std::int32_t measureState = 0;   // 0 idle, 1 armed, 2 measuring, 3 done
  std::uint8_t displayState = 0;   // 0 valid, 1 new value, 2 no value, 3 new value painted
  std::int64_t value = 0;
  std::uint8_t level = 0;
  const char* inputLabel = nullptr;
  std::uint8_t repaint = 0;
};

CounterState& COUNT_State(CounterInstance instance);
// Whether the counter hardware was found by the last reset.
bool COUNT_Present();
bool COUNT_BncOutput();
bool COUNT_IsContinuous(CounterInstance instance);
// The snapshot of the last collected measurement.
const CounterState& COUNT_Snapshot(CounterInstance instance);

// ---- The measurement ----------------------------------------------------------------------------
void COUNT_Reset(CounterInstance instance);
void COUNT_Configure(CounterInstance instance, std::uint8_t mode);
void COUNT_Reconfigure(CounterInstance instance);
// The display factor with the input's prescale (sets the inexact flag when
// a period or pulse factor does not divide).
std::int32_t COUNT_GetFactor(CounterInstance instance);
void COUNT_Arm(CounterInstance instance);
void COUNT_Poll(CounterInstance instance);
int COUNT_CheckDone(CounterInstance instance);
// The debugger's input (index of the input table of the system).
void COUNT_SelectInput(int index);
// Before the target starts: restarts a continuous count with AUTOINIT set.
void COUNT_OnGo();
// One sample of a continuously running counter (0 when it does not run
// continuously or has no new reading); the reading's time stamp in
// microseconds goes to the out parameter.
std::int64_t COUNT_GetSample(CounterInstance instance, std::uint32_t* timeStamp);
// The time-base synchronisation with the box (at most once per 100 s).
void COUNT_SyncTimebase();

// ---- What the profile window reads ----------------------------------------------------------------
// The value of the last collected measurement, scaled by the factor; its
// time stamp; whether it is a rate of events (event modes), whether the
// window may plot it (a continuously running counter: event modes, period
// and pulse modes with an endless gate) and whether a value was collected.
struct CounterReading {
  std::int64_t value = 0;
  std::uint32_t timeStamp = 0;
  bool events = false;
  bool plottable = false;
  bool valid = false;
};
CounterReading COUNT_Reading(CounterInstance instance);

// ---- Commands, script functions and settings -------------------------------------------------------
// The COUNT sub-table of each instance (the ZOV's has no PROfile row) and
// the handler of the group row that leads to it.
CommandEntry* COUNT_CommandTable(CounterInstance instance);
int COUNT_Group(std::uintptr_t table);
// COUNT.OUT [ON|OFF] of the instance whose group runs (the BNC output flag
// that all instances share).
int COUNT_OutCommand(std::uintptr_t value);
// The name of the stimuli generator's counter pin (empty: none), for its
// STOre line.
void COUNT_SetJexPinLine(std::string line);

// COUNT.VALUE() and COUNT.LEVEL() of the instance.
std::uint64_t COUNT_ValueFunction(CounterInstance instance);
std::uint64_t COUNT_LevelFunction(CounterInstance instance);
// Script-function handlers of the debugger's rows.
void COUNT_FnValue(void* result, const void* const* args);
void COUNT_FnLevel(void* result, const void* const* args);

// The STOre writer: the instance of the device whose settings are written.
int COUNT_StoreWriter(std::uintptr_t value);
void COUNT_StoreInstance(CounterInstance instance);

// Registers the writer, the tool devices' script functions and the owners'
// reset hooks.  Called at start-up.
void COUNT_Register();

// ---- The state window (tools/countwin.cpp) ----------------------------------------------------------
int COUNT_OpenStateWindow(CounterInstance instance);
// The window's flag word of the instance.
std::uint32_t COUNT_StateWindowFlags(CounterInstance instance);
void COUNT_StatePoll(CounterInstance instance, WindowRecord& window);
int COUNT_StateDraw(CounterInstance instance, WindowRecord& window);
// The texts of the top line as the window shows them: the marker, the
// value, the unit, the input, the factor and the level.
struct CounterTopLine {
  std::string marker, value, unit, input, factor, level;
};
CounterTopLine COUNT_TopLine(CounterInstance instance);
// The unit text for the mode and the decimal shift.
const char* COUNT_UnitText(std::uint8_t mode, std::int32_t shift, bool fine);
// The value text with its point (16 characters) after choosing the decimal
// shift, as the draw callback does.
std::string COUNT_FormatValue(CounterInstance instance);
