// Status polling and stop evaluation.
//
// The debug hardware answers a status request (command code 2) with a status
// block.  Polling decodes it, notices starts and stops of the target, fatal
// hardware errors, state texts, text lines of the hardware and a thermal
// overload, and after a stop runs the stop evaluation: the conditions of the
// breakpoint that was hit decide whether the stop stands or the target goes
// on.  The poll runs from the debugger's pre-redraw hook in every main-loop
// pass (paced by the polling period) and from the wait loops of run control.
//
// Status block, fixed form (reply payload, byte 0 is not 0xF7): state byte,
// trace-hardware state, flag bits, presence bits, then the optional fields.
// Tagged form (byte 0 is 0xF7): entries of type, length and data; type and
// length are variable-length numbers (a byte below 255; 255 and a 16-bit
// value; 255, 0xFFFF and a 32-bit value).  Every field is bounded by the
// reply length; a truncated entry ends the decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct BreakpointEntry;

// ---- Polling ---------------------------------------------------------------------------------
// 1 when a poll found the target stopped and the stop stands.
int EMU_PollIfDue();
// Options: 1 skip the stop evaluation, 2 passed to the trace methods, 4 do
// not reload the registers at a stop.
int EMU_PollStatus(int options);
// The polling period in ms (0: every opportunity).  Slow back-ends (the GDB
// and process-debugger back-ends) are polled at most every
// kEmuSlowPollPeriod ms unless the period asks for continuous polling.
inline constexpr std::uint32_t kEmuSlowPollPeriod = 50;
inline constexpr std::uint32_t kEmuPollContinuous = 0xFFFFFFFFu;
void EMU_SetPollPeriod(std::uint32_t ms);
std::uint32_t EMU_PollPeriod();
// While suppressed (core dump, boot) no poll runs.
void EMU_SuppressPolling(bool on);

// Decodes the reply payload of a status request in the queue modes (fixed or
// tagged form); returns the outcome handled by the poll.
struct EmuPollOutcome {
  enum class Kind : std::uint8_t { None, Reset, Down, Attached };
  Kind kind = Kind::None;
  bool running = false;
  bool runningKnown = false;
};
EmuPollOutcome EMU_DecodeStatusBlock(const std::uint8_t* payload, std::size_t length);
// A variable-length number of the tagged form at *at (below end); false when
// it is truncated.
bool EMU_ReadTaggedNumber(const std::uint8_t* data, std::size_t end, std::size_t* at, std::uint32_t* value);

// ---- State learned from the status block ---------------------------------------------------
// The state bits 1 (target power), 3 (stopped behind the debugger's back:
// the GDB back-end answers directly) and 6 of the last block are kept in
// EMU_TargetStatus().stateBits (and EMU_System().lastStateBits), the reset
// word (bit 0 follows state bit 5, bit 1 stays once seen) in
// EMU_TargetStatus().resetWord.
bool EMU_StateBit(int bit);
struct EmuHardwareStatus {
  std::uint32_t flagWord = 0;       // OR-accumulated flags
  std::uint32_t stopAddress = 0;
  bool stopAddressValid = false;
  std::uint32_t stopWord = 0;
  bool thermalOverload = false;
  bool powerReported = false;       // a status block told the target power
  std::string stateText;            // HardwareStateText, at most 15 characters
  std::string monitorText[3];       // lines of 0xA0, 0xA1, 0xA2
  int rereadStopState = 0;          // how often the processor layer was asked to re-read
};
EmuHardwareStatus& EMU_HardwareStatus();
inline constexpr std::size_t kEmuStateTextMax = 15;
inline constexpr std::size_t kEmuMonitorTextMax = 255;

// Routes the hardware's text lines (0xA0-0xA2 monitor slots, 0xB0
// diagnostic area, 0xC0 warning, 0xC1 command error, 0xE0 script error,
// 0xE1 parse error, 0xE2 fatal message; others fatal with asErrors, else
// diagnostic area).  The lines are literal texts, never keys or formats.
// Returns the length consumed plus 1.
std::size_t EMU_ShowMonitorLines(const char* text, std::size_t length, bool asErrors);

// ---- Transitions ---------------------------------------------------------------------------
void EMU_HardwareAttached();
void EMU_NotifyRunMode(int mode);
void EMU_InvalidateAfterStart();

// ---- Stop evaluation ------------------------------------------------------------------------
// Services that a target calls by stopping (terminals with target-side
// methods), registered by their owners; registering again changes nothing.
// `serve` runs first at every evaluated stop and answers whether it served a
// call that the stop carried: the target then goes on, unless the stop was
// asked for or a step runs.  `takeBreak` runs before a break is sent and
// answers non-zero when it took the stop (EMU_Break returns that value).
using EmuStopServe = bool (*)();
using EmuBreakTake = int (*)();
void EMU_RegisterStopService(EmuStopServe serve, EmuBreakTake takeBreak);
// The first non-zero answer of the registered break hooks, else 0.
int EMU_StopServicesTakeBreak();

// 1 the stop stands, 0 the target is to be restarted.
int EMU_EvaluateStop();
void EMU_ResetStopEvaluation();
void EMU_ResumeAfterStop();

struct EmuStopEvaluation {
  BreakpointEntry* hitEntry = nullptr;
  int commandIndex = -1;        // the hit entry's command block (-1 none)
  std::string commandText;      // at most 4000 characters
  bool commandResume = false;
  bool stopRequested = false;
  bool spotHit = false;
  bool hitMark = false;
  bool stepFlag = false;        // set by EMU_NotifyRunMode for steps
  int lastResult = 1;           // of the last stop processing: 1 the stop stood
};
EmuStopEvaluation& EMU_StopEvaluation();
inline constexpr std::size_t kEmuCommandTextMax = 4000;

// Conditions of the hit entry: 1 when the condition holds (the stop stands).
int EMU_CheckDataCondition(const BreakpointEntry& entry);
int EMU_CheckTaskCondition(const BreakpointEntry& entry);

// Hit identification (called by the processor layer's stop-reason
// evaluation); each answers 0 while a stop is requested or a step runs.
int EMU_FindHitByComparator(std::uint32_t code, std::uint32_t address);
// The enabled data breakpoint of the kinds (kBpRead, kBpWrite) that holds
// the address of an access that stopped the target: 1 when there is one.
int EMU_FindDataHit(std::uint32_t address, std::uint32_t kinds);
int EMU_FindHitAtPc(std::int32_t offset1, std::int32_t offset2);
int EMU_FindHitAtAddresses(std::uint32_t address1, std::uint32_t address2);
int EMU_FindHitNearPc(std::int32_t offset1, std::int32_t offset2);
