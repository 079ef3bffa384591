// The main loop, start-up, remote-control requests and InterCom messages.
//
// The program runs in one thread around one loop: SYS_RunMain starts the
// core, SYS_Run shows the start-up texts, loads the default menu, starts the
// start-up script and then calls SYS_LoopStep for ever.  One step runs a
// script slice, updates the windows, releases the step's temporary memory,
// does idle work and dispatches exactly one input word.  Errors that no
// command trap catches unwind to the system trap of the loop, so the loop
// survives every command error.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Start-up and the loop -------------------------------------------------
[[noreturn]] void SYS_RunMain();
[[noreturn]] void SYS_Run();

// The two halves of SYS_Run, so that a test can run the start-up and then a
// bounded number of loop steps.  SYS_Startup runs start-up steps 1 to 16;
// SYS_EnterLoop reports the entered loop (state bit 2).  SYS_RunStep is one
// pass under the system trap (SYS_Run calls it for ever).
void SYS_Startup();
void SYS_EnterLoop();
void SYS_RunStep();

void SYS_LoopStep();
int SYS_DispatchInput();
void SYS_DrainInput();
void SYS_RunNestedLoop();
std::int32_t SYS_WaitWhileSet(std::int32_t* flag, std::uint32_t timeoutMs, int serveAll);
void SYS_ServeRemoteFirst();
void SYS_UpdateWindows(int mode);
void SYS_LightUpdate();

// Start-up state word bits (reported to the host driver after each change).
inline constexpr std::uint32_t kStartCoreReady = 1;
inline constexpr std::uint32_t kStartCritical = 2;
inline constexpr std::uint32_t kStartLoopEntered = 4;
std::uint32_t SYS_StartupState();

// Host level from the host driver's capability record, and the driver list
// text at its data offset 66.
int SYS_HostLevel();
bool SYS_HostHasEnvironment();
const char* SYS_DriverListText();

// The nesting counter of SYS_RunNestedLoop; the ending code decrements it or
// sets it to 0.
std::uint32_t& SYS_NestingCounter();

// Input-handled flag: set by the UI and window-event dispatch when a non-idle
// event was handled, cleared by the next screen update.
// A running script stopped on an error that no ON ERROR handled.
void SYS_NoteScriptErrorStop();
void SYS_SetInputHandled(bool on);
bool SYS_InputHandled();

// The step deadline (step start + 500 ms) that bounds a batch of remote requests.
std::uint32_t SYS_StepDeadline();

// The window update passes: their counter, the mode bits 0 and 1 of the last
// full pass (for the device hooks) and whether the last pass was light.
std::uint32_t SYS_UpdateCounter();
int SYS_UpdateMode();
bool SYS_LightPass();
// True while the device hooks of a light update run (after a statement of a
// running script).
bool SYS_InLightUpdate();

// The update request: the next loop pass does not wait for input but goes
// on at once with the window update, which also polls the target (the
// simulator asks for it after every run slice, so that the next slice
// follows without a pause).
void SYS_RequestUpdate();

// ---- Idle slots ---------------------------------------------------------------
// An idle handler gets 1 when no input is pending, 0 when input is pending and
// -1 when it is called through SYS_CallIdleSlot; nonzero means it did work.
using IdleHandler = int (*)(int);
inline constexpr int kIdleSlots = 5;
void SYS_ClearIdle();
int SYS_AddIdle(IdleHandler handler);
int SYS_FindIdle(IdleHandler handler);
int SYS_RemoveIdle(int slot);
int SYS_CallIdleSlot(int slot);
int SYS_RunIdle();
// A handler that has work at a known time (a sampler's next sample) asks to
// be called then; the earliest time asked for since the last SYS_RunIdle
// stands, and SYS_RunIdle clears it, so a handler asks again on each call.
// A running script calls the idle handlers as soon as that time has come,
// besides its 200 ms services.
inline constexpr std::uint64_t kNoIdleDue = UINT64_MAX;
void SYS_IdleDueAt(std::uint64_t micros);
std::uint64_t SYS_NextIdleDue();

// ---- Remote control ------------------------------------------------------------
inline constexpr int kRemoteChannels = 8;

// Reply statuses in the low byte of a reply word.
inline constexpr std::uint16_t kRemoteDone = 0x00;
inline constexpr std::uint16_t kRemoteUnknownDevice = 0x02;
inline constexpr std::uint16_t kRemoteNoHandler = 0x03;
inline constexpr std::uint16_t kRemoteBusy = 0xFE;
inline constexpr std::uint16_t kRemoteFailed = 0xFF;

void SYS_RemoteApiRequest(int allowSteps);
void SYS_NoteRemoteRequest(int queuePosition);
void SYS_SendKeepAlives();
void SYS_NotifyRemoteChannels();
void SYS_RunRemoteAction(int action, const char* text);

// Handler of remote 't' requests, installed by the device that accepted a
// remote 'q' selection.  It gets the channel, reads and answers the request
// itself and returns 1 when no loop passes may run between the requests of
// the batch any more.
using RemoteRequestHandler = int (*)(int channel);
void SYS_SetRemoteHandler(RemoteRequestHandler handler);
RemoteRequestHandler SYS_GetRemoteHandler();

// The remote wait flag: a command started by a remote request that must wait
// for an answer from elsewhere stores a time-out in ms here; the remote
// dispatcher waits until it is 0 again.
std::int32_t& SYS_RemoteWait();

// Per-channel state shared with the reply senders of the host channels.
int SYS_CurrentChannel();
int SYS_ServedChannel();
std::int32_t SYS_PendingReply(int channel);  // -1 when no request is open
void SYS_ClearPendingReply(int channel);     // also forgets the served channel
std::uint32_t SYS_NotifyMask();

// ---- InterCom ----------------------------------------------------------------------
inline constexpr int kInterComIndexes = 16;

// A message handler of an InterCom index (codes 11 and up); the sender
// record addresses the reply (window/winhost.h).
struct IntercomPeer;
using InterComHandler = void (*)(const std::uint8_t* message, std::size_t length,
                                 const IntercomPeer& sender);
void SYS_RegisterInterComHandler(InterComHandler handler);
void SYS_InterComMessage(const std::uint8_t* message, std::size_t length,
                         const IntercomPeer& sender, int index);

// ---- Host services --------------------------------------------------------------
// Appends " arg" for each program argument to the command text (bounded by
// the capacity including the terminating zero).
void SYS_AppendProgramArguments(char* command, std::size_t capacity);
void SYS_CopyInstanceId(char* buffer, std::size_t capacity);
