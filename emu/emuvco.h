// The VCO clock generator, the run-time counter of every back-end and the
// target-resident monitor (its commands and events).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;

extern CommandEntry EMU_VcoTable[];
extern CommandEntry EMU_MonitorGoRows[];
extern CommandEntry EMU_MonitorBreakRows[];

// ---- VCO ------------------------------------------------------------------------------------------
struct EmuVcoState {
  std::uint32_t frequency = 10000000;
  std::uint32_t lowest = 225000;
  std::uint32_t highest = 160000000;
  std::uint32_t ratio = 1;  // VcoRatio: core clock / bus clock of the simulator
};
EmuVcoState& EMU_Vco();
// The limits of the back-end: the simulator's or the hardware's; locks the
// VCO group unless the back-end has a clock generator.
void EMU_InitVco();
// 0 restores the default (10 MHz with the simulator).
void EMU_SetVcoFrequency(std::uint32_t hz);
int EMU_CmdVco(std::uintptr_t value);
void EMU_VcoFunction(void* result, const void* const* args);
int EMU_StoreVco(std::uintptr_t value);
std::string EMU_VcoStateText();

// ---- Run-time counter ---------------------------------------------------------------------------------
// RunTimePoints: each a negated counter reading in 1/12.8 ns; a high word of
// 0x80000000 marks a point that is not set.
inline constexpr std::int64_t kRunTimeNotSet = static_cast<std::int64_t>(0x8000000000000000ull);
struct RunTimePoints {
  std::int64_t zero = kRunTimeNotSet;
  std::int64_t refA = kRunTimeNotSet;
  std::int64_t refB = kRunTimeNotSet;
  std::int64_t lastStart = kRunTimeNotSet;
  std::int64_t actual = 0;
  std::int64_t accuracy = kRunTimeNotSet;
};
struct RunTimeHostTimes {
  std::uint64_t start = 0;  // host time units, 0 not recorded
  std::uint64_t stop = 0;
  std::uint16_t startTick = 0;
  std::uint16_t stopTick = 0;
};
RunTimePoints& EMU_RunTimePoints();
RunTimeHostTimes& EMU_RunTimeHostTimes();
bool RunTimePointSet(std::int64_t point);
// Whether the link offers the 16-bit run-time tick (set by the link).
void EMU_SetRunTimeTickOffered(bool offered);

std::int64_t EMU_UpdateRunTime(int mask);
std::int64_t EMU_GetRunTime();
std::int64_t EMU_RunTimeOfLastRun();
// RunTime.Init, RunTime.RESet and the global RESet: a refresh, then the zero
// point and both references at the actual counter and the last start
// cleared (set to the actual counter on the host-timed back-ends).
void EMU_ResetRunTime();
void EMU_RecordStartTime();
void EMU_RecordStopTime(std::uint16_t tick);
void EMU_ReadRunTimeTick();
// The elapsed time of a host-timed run between start and stop (time units),
// corrected by the tick difference when the link offers the tick.
std::int64_t EMU_HostRunTime(std::uint64_t start, std::uint64_t stop, std::uint16_t startTick,
                             std::uint16_t stopTick, bool withTick);

// ---- Monitor --------------------------------------------------------------------------------------------
struct EmuMonitorState {
  std::string name;                         // MonitorName
  std::uint8_t stopMode = 0;                // MonitorStopMode
  std::uint32_t parameters[66] = {};        // MonitorParameterBlock
  std::int32_t currentProcess = -1;
  std::vector<std::uint32_t> autoloadAddresses;  // remembered by the last event poll
  std::int32_t endedProcess = -1;
  std::vector<std::string> messages;        // texts shown by the last event poll
};
EmuMonitorState& EMU_Monitor();
bool EMU_MonitorActive();
void EMU_PollMonitorEvents();
// Decodes the event records of one reply (bounded by its length).
void EMU_HandleMonitorEvents(const std::uint8_t* data, std::size_t length);
void EMU_SendMonitorParameters(int withBlock);
void EMU_MonitorListLine();
void EMU_SendMonitorControl(std::uint8_t sub);
int EMU_CmdGoMonitor(std::uintptr_t value);
int EMU_CmdBreakMonitor(std::uintptr_t value);
int EMU_CmdBreakSetMonitor(std::uintptr_t value);
int EMU_CmdBreakKillMonitor(std::uintptr_t value);
