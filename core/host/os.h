// Host requests, program clocks, waits, program exit and platform hooks
// (the input replies of the screen, the program exit and the drivers of
// slots 1 and 2 are the drivers' part, in drivers/os.cpp).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/host/drvslot.h"

// ---- Host request path ----------------------------------------------------
// One request and one reply buffer of 16672 bytes; the record begins at
// byte 10 of each, so a record holds at most kHostRecordMax bytes including
// its length field.
inline constexpr std::size_t kHostBufferSize = 16672;
inline constexpr std::size_t kHostRecordOffset = 10;
inline constexpr std::size_t kHostRecordMax = kHostBufferSize - kHostRecordOffset;

using HostReplyFn = int (*)(DrvRecord reply);

void HOST_AllocBuffers();
std::uint8_t* HOST_GetRequestBuffer();            // dispatcher-form record, built in place
DrvRecord HOST_GetRequestRecord();                // the same, with its capacity
DrvRecord HOST_GetReplyRecord();                  // the reply of the last request
int HOST_SendBuiltRequest(HostReplyFn fn);        // fn may be null; returns its result
int HOST_SendRequestCb(const std::uint8_t* record, HostReplyFn fn);
int HOST_SendRequest(const std::uint8_t* record); // result of DRV_Dispatch
// Called at the start of every host request, before it goes to the
// dispatcher (the owner of the host-link profile registers it at start-up);
// null: none.
using HostRequestHook = void (*)();
void HOST_SetRequestHook(HostRequestHook hook);
void HOST_GetReply(std::uint8_t* destination);    // u16 capacity, then room for the data
void HOST_QueueInputReply(const std::uint8_t* data, std::size_t length);
std::uint32_t HOST_RequestCount();  // requests sent through this path (link statistics)
void HOST_Tick();                   // once a second from the idle dispatch; nothing to do here
int HOST_BootMemoryNeedsUpdate();   // 0: the debug hardware's boot memory is never stale here
// Runs a shell command through the host driver (operation 5): mode 0 in a
// terminal, 1 without one, 2 with its output captured for reading; the wait
// status of the command, -1 when it did not run (mode 3 and above included).
int OS_RunShellCommand(const char* command, int mode);
// The return code in a wait status of the host (128 + the signal for a
// command ended by a signal, as the shells report it); -1 stays -1.
int OS_ReturnCode(int waitStatus);
// Starts the first of the programs that can be executed, with the arguments
// (argument 0 included), by fork and exec of the argument array, never
// through a shell.  The child's process id; 0 when none of the programs
// could be executed (that child is collected); -1 when no process could be
// made.
long OS_StartProgram(const std::vector<std::string>& programs, const std::vector<std::string>& args);
// Waits for a program that OS_StartProgram started to end: its wait status
// (OS_ReturnCode reads it), -1 when it cannot be waited for.
int OS_WaitProgram(long pid);
// Whether that program has ended (it is then collected): 1 ended, 0 still
// running, -1 not a program of ours.
int OS_ProgramEnded(long pid, int* waitStatus);

// ---- Clocks ----------------------------------------------------------------
// The clock source is injectable: tests install a fake clock whose sleeps
// advance time instead of waiting.  Elapsed times come from a monotonic
// clock; only the date-and-time services read the wall clock.
struct OsClockHooks {
  std::uint64_t (*monotonicUs)();   // elapsed-time clock, microseconds
  std::uint64_t (*wallUs)();        // calendar time, microseconds since 1970
  void (*sleepUs)(std::uint64_t);   // block for that many microseconds
};
void OS_SetClockHooks(const OsClockHooks* hooks);  // null: the host's own clocks
#ifdef _WIN32
// The host's own elapsed-time clock and sleep on Windows: the Windows
// layer's.
std::uint64_t OS_HostMonotonicUs();
void OS_HostSleepUs(std::uint64_t us);
// Two zero bytes and the six bytes of the host's Ethernet address: 1, else 0.
int OS_HostHardwareAddress(std::uint8_t* buffer);
// The program's own path and the system's temporary directory.
std::string OS_HostProgramPath();
std::string OS_HostTempPath();
#endif

std::uint64_t OS_GetMicros64();      // the elapsed-time clock, microseconds
std::uint64_t OS_GetWallMicros64();  // calendar time, microseconds since 1970
void OS_StartTime();
inline void OS_StartTimeBase() { OS_StartTime(); }  // the name the core uses
std::uint32_t OS_GetTimeUs();
std::uint32_t OS_GetTimeMs();
std::uint64_t OS_GetTimebaseTicks();
void OS_SetTimeMs(std::uint32_t value);
int OS_TimeoutReached(std::uint32_t deadline);
void OS_DelayMs(std::uint32_t n);
void OS_SleepMs(std::uint32_t n);
void OS_SleepUs(std::uint32_t n);
// The standard 24-character date text ("Wed Jun 30 21:49:08 1993") of a
// broken-down time, zero-terminated and zero-padded to size bytes.
void OS_FormatDateText(char* out, std::size_t size, const std::tm& t);
// The host's date and time text ("Wed Jun 30 21:49:08 1993"), terminated and
// cut to the buffer; returns its length.
int OS_GetDateText(char* buffer, std::size_t capacity);

// ---- Event waits ------------------------------------------------------------
int OS_WaitEvents(std::uint32_t milliseconds);
int OS_PollEventsOnce();
bool OS_EventsPending();
int OS_ClearEventMarker();
inline int OS_ClearWaitFlag() { return OS_ClearEventMarker(); }  // the name the core uses
int& OS_EventWaitMarker();  // 0 idle, 1 the core waits, 2 input posted / screen busy

// ---- Program exit -------------------------------------------------------------
[[noreturn]] void SYS_ExitProgram(int value);
// Whether no one can type at the console: standard input is not a terminal
// (a pipe, a file, closed) or has reached its end.
bool OS_ConsoleInputEnded();

// ---- Drivers of slots 1 and 2 and the empty transports ------------------------
void DRV_BootDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_Rs232Driver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_ScsiDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_FoiDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);

// ---- Platform hooks ---------------------------------------------------------------
// Fixed places where a platform could do its own work; in this program they
// do the least (nothing, or the neutral answer).
void OS_NoOp();
int OS_Yield();
void OS_Pause(std::uint32_t ms);
void OS_ScreenWaitHook(DrvRecord request);
int OS_StartupCheck();
void OS_InputWaitHook();
void OS_HostDriverHook();
// The forwarding drivers pass the slot and the driver-form request; without a
// remote transport nothing is sent and the reply stays as the caller set it.
void OS_ForwardHook(int slot, DrvRecord request, DrvRecord reply);
void OS_StartupHook();
void NET_WaitHook();
void NET_WaitDoneHook();
void OS_WaitHook();
void OS_LinkReadyHook();
void OS_CpuSetupHook(std::uint32_t setting);
