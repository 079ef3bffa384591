// The PowerPC simulator that runs RTOS extension routines on the host.
//
// An extension is a small 32-bit big-endian PowerPC program with two
// segments: text from address 0 up to the text end (read and fetch only) and
// data from data low up to data high (read and write; the 4096 bytes below
// the data address are its stack).  One routine runs at a time; a service
// may run another routine inside it (a nested run).  Every trap instruction
// goes to the service handler; every fault is reported as a "PPCSIM: ..."
// message and ends the run with the context's error flag set.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rtos/taskext.h"

// The big-endian word at p (extension memory is big-endian).
inline std::uint32_t PPCSIM_Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The registers of the simulated processor; a nested run saves and restores
// them as a whole.
struct ExtSimRegisters {
  std::array<std::uint32_t, 32> gpr{};
  std::uint32_t pc = 0;
  std::uint32_t lr = 0;
  std::uint32_t cr = 0;
  std::uint32_t xer = 0;
  std::uint32_t ctr = 0;
  std::uint32_t msr = 0;
};

struct ExtSimContext {
  ExtSimRegisters regs;
  ExtMemoryRecord mem;            // the segments this run works on (no ownership)
  std::uint32_t errorFlag = 0;    // of the last run: 0 ended normally, 1 by a fault
  std::uint32_t accessClass = 0;  // for target accesses of services; 0 the default
};

inline constexpr std::uint32_t kPpcsimXerSo = 0x80000000u;
inline constexpr std::uint32_t kPpcsimXerOv = 0x40000000u;
inline constexpr std::uint32_t kPpcsimXerCa = 0x20000000u;
inline constexpr std::uint32_t kPpcsimMsrEe = 0x8000u;

// Fault kinds of PPCSIM_Error.
inline constexpr int kPpcsimUnknownCmd = 1;
inline constexpr int kPpcsimNotImplemented = 2;
inline constexpr int kPpcsimRegisterInvalid = 3;
inline constexpr int kPpcsimCodeAddress = 6;
inline constexpr int kPpcsimDataAddress = 7;
inline constexpr int kPpcsimTimeout = 8;
inline constexpr int kPpcsimBreak = 9;

// The longest run with hardware time-outs switched off.
inline constexpr std::uint32_t kPpcsimNoTimeoutMs = 1000000;
// How often a run looks for a user break.
inline constexpr std::uint32_t kPpcsimBreakPollMs = 200;
// How long a stopped run waits for the debugger between two looks for a
// user break.
inline constexpr std::uint32_t kPpcsimDebugWaitMs = 2000;

// One host argument of a run: a 32-bit value ('i', 't<n>') or a string ('s').
using ExtSimArg = std::variant<std::uint32_t, std::string_view>;

// Prepares a context over the loaded record; with a per-call record the run
// works on the per-call record's data copy, made afresh when its segment
// differs from the loaded one, and refilled from the loaded image when
// reinitialise is set (which requires a per-call record).
void PPCSIM_InitContext(ExtSimContext& context, const ExtMemoryRecord& loaded, ExtMemoryRecord* call,
                        bool reinitialise);

// Runs the routine at entry with the arguments of format ("i", "s", "t<n>"
// letters, or null for none) and returns the final r3; context.errorFlag
// tells whether the run ended by a fault.
std::uint32_t PPCSIM_Run(ExtSimContext& context, std::uint32_t entry, const char* format,
                         std::span<const ExtSimArg> args = {});

// The host pointer of an extension address (data or text image); any other
// address reports a data address fault (the run goes on) and yields the data
// image's start.
std::uint8_t* PPCSIM_HostPointer(ExtSimContext& context, std::uint32_t address);
// The big-endian word at an extension address; 0 (and a report) outside
// both segments.
std::uint32_t PPCSIM_ReadWord(ExtSimContext& context, std::uint32_t address);

void PPCSIM_Error(int kind, std::uint32_t value);
void PPCSIM_NotImplemented(std::uint32_t instruction);
// The message text of a fault.
std::string PPCSIM_ErrorText(int kind, std::uint32_t value);

// The running context (null when no run is active).
ExtSimContext* PPCSIM_RunningContext();

// The time-out of one run in milliseconds while hardware time-outs are on.
void PPCSIM_SetTimeoutMs(std::int32_t ms);
std::int32_t PPCSIM_TimeoutMs();

// The service dispatcher that every taken trap instruction calls.
using PpcsimServiceHandler = void (*)(ExtSimContext&);
void PPCSIM_SetServiceHandler(PpcsimServiceHandler handler);

// The debugger link: a request from another instance (16, 3, ...) is
// answered in place; the reply (16, 4, ..., status at byte 12: 1 done,
// 16 refused, 255 unknown command) is the returned length of message.
// Memory reads and writes move at most as many bytes as the request has
// room for after their offset (16 for reads, 32 for writes).
std::size_t PPCSIM_DebugReply(std::vector<std::uint8_t>& message);
struct IntercomPeer;
void PPCSIM_DebugRequest(const std::uint8_t* message, std::size_t length, const IntercomPeer& sender);
bool PPCSIM_DebugStopped();

// Debugger link state: 0 not attached, 1 attached and running, 2 attached
// and stopping before the next instruction.
int PPCSIM_DebugMode();
// Stops the running extension until the debugger resumes it, serving input
// (and so InterCom requests) meanwhile; a user break detaches the debugger
// and ends the stop.
void PPCSIM_DebugStop();
