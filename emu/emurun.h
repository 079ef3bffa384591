// Run control of the target and the register messages.
//
// Every operation builds one EmuMessage, runs it through the current
// back-end and turns its status into an error:
//   Go 44 (variant 34), Single step 41, Break 45, Sample PC 38, Prepare core
//   after stop 29, Fetch register block 30 (73 words), Write register 31,
//   Read overlay memory 70, Channel data and buffers 55, FDX channel 93.
// Operations named Set, Start or Break raise; the others return 1 or the
// EmuStatusCode (recorded as the pending error where it happens).
//
// The register cache of a core is a RegisterContext of 112 words: words 0-72
// the hardware register block (r0-r31, STATUS at 32 and the further control
// registers, the PC at 64), then the derived and bookkeeping words below.
// The current core's context is EMU_RegisterImage().regs; the saved set
// (selector -2) and the temporary set (-3) are two more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host/address.h"

struct EmuMessage;

// ---- Register context -----------------------------------------------------------------
inline constexpr int kRegContextWords = 112;
inline constexpr int kRegBlockWords = 73;          // the hardware register block
inline constexpr int kRegBlockBytes = kRegBlockWords * 4;  // 292
inline constexpr int kRegImageWords = 89;          // words 0-88 (356 bytes)
inline constexpr int kRegWordStatus = 32;          // CTL0
inline constexpr int kRegWordEstatus = 33;
inline constexpr int kRegWordPc = 64;
inline constexpr int kRegWordConfig = 65;          // 65-72: the debug configuration
inline constexpr int kRegWordMmu = 70;             // bit 31: the MMU is there
inline constexpr int kRegWordPp = 80;              // program pointer (a copy of the PC)
inline constexpr int kRegWordSp = 81;              // stack pointer (a copy of r27)
inline constexpr int kRegWordFp = 82;
inline constexpr int kRegWordSpace = 83;           // space id (low 16 bits)
inline constexpr int kRegWordProgAccess = 84;
inline constexpr int kRegWordDataAccess = 85;
inline constexpr int kRegWordValid = 86;           // 0: to be fetched again
inline constexpr int kRegWordStatusCode = 87;      // status of the last fetch
inline constexpr int kRegWordOwner = 88;           // RTOS task or current-context marker
// Non-zero while the set is a caller's frame (unwound by Register.Up or for
// an outer frame): its PC is a return address, and the frame's variables,
// blocks and lines are those of the call just before it.  Registers read
// from the target clear it.
inline constexpr int kRegWordCallerFrame = 106;
// The frame among those of the set's place when inlined copies hold it:
// how many copies, from the innermost, the frame lies outside of (0 the
// innermost frame there; Register.Up counts the copies as frames).
// Registers read from the target clear it.
inline constexpr int kRegWordInlineLevel = 107;
inline constexpr int kRegNumberPp = 0x50;          // register number of PP
inline constexpr int kRegIndexSp = 27;
inline constexpr int kRegWritableLast = 64;        // the write range 0..64

// Context selectors of the register operations.
inline constexpr int kRegCurrent = 0;
inline constexpr int kRegSaved = -2;
inline constexpr int kRegTemporary = -3;

// The 112 words of a context: -2 the saved set, -3 the temporary set,
// anything else the current core's set.
std::uint32_t* EMU_RegisterContext(int selector);
// Whether the context's registers were read (word 86).
bool EMU_ContextValid(const std::uint32_t* context);
void EMU_InvalidateContext(std::uint32_t* context, int status);
// The STATUS value last written to or read from the hardware.
std::uint32_t EMU_LastWrittenStatus();
void EMU_NoteLastWrittenStatus(std::uint32_t status);

// ---- Run state ------------------------------------------------------------------------
// EmuRunState: 0 stopped, 1 running, 2 running after a synchronised start, 3 armed.
int EMU_RunState();
void EMU_SetRunState(int state);

// Break bookkeeping shared with the stop evaluation.
struct EmuBreakState {
  bool breakRequested = false;
  bool breakSent = false;
  bool breakWhileStopped = false;
  int stopAction = -1;
  bool stepFlag = false;
  bool traceStop = false;
  bool interruptsMasked = false;  // STATUS.PIE was cleared for the start
};
EmuBreakState& EMU_BreakState();

// ---- Waiting and breaking --------------------------------------------------------------
// 1 when the target still runs after ms milliseconds, 0 when it stopped.
// Poll option 8: no stop processing after the stop.
int EMU_WaitWhileRunning(std::uint32_t ms, int pollOptions);
int EMU_WaitForStop(std::uint32_t ms);
int EMU_WaitForStopQuick(std::uint32_t ms);
// how -1 polls once before breaking, else waits 10 ms (100 ms during a spot).
// 1 the break message succeeded, -1 the target had stopped by itself; raises
// 3 (not running) and 4 (system down).
int EMU_Break(int how);

// ---- Starting -----------------------------------------------------------------------------
// Go word: bits 0-3 the go mode (0 go, 1 HLL step, 2 and 3 assembler steps,
// 7-9 other go kinds, 11 started by itself, 12 restart after a spot access),
// 0x100/0x400 no synchronisation query, 0x200 synchronised start, 0x800
// start option 0x20, 0x2000 (mode 3) start option 0x10, 0x4000 the Go
// variant 34, 0x8000 no trace-method notification at a step's stop.
int EMU_StartTarget(std::uint32_t goWord);
// Starts the target as a Go without arguments does: changed registers are
// written back, the breakpoints go into the target and it runs (in VM mode
// the simulator runs the image instead).  Raises what the start raises.
void EMU_Go();
int EMU_SingleStep(std::uint32_t stepWord);
int EMU_StepOnce();
int EMU_StepOffBreakpoint();
// The reply data of the last synchronised start (at most 1024 bytes).
const std::uint8_t* EMU_StartReply(std::size_t* length);

// ---- Sampling and spot accesses ------------------------------------------------------------
// 1 when a value was delivered.  width: 2 word, 3 three bytes, 4 long, else byte.
int EMU_SamplePc(AddressValue* pcOut, int sampleKind, int noHardware, std::uint32_t* dataOut,
                 const AddressValue* dataAddress, int width, std::uint32_t interval);
// The next randomised sample time after now (µs): now + 0.9 .. 1.1 interval.
std::uint32_t EMU_NextSampleTime(std::uint32_t nowUs, std::uint32_t intervalUs);
// Stop and restart around an access while the caller's message (bytes 8 to
// length - 1) stays intact.  EMU_SpotStop: 0 stopped; 1 still running (the
// message then carries status 6).
int EMU_SpotStop(EmuMessage* message, std::size_t length);
void EMU_SpotRestart(EmuMessage* message, std::size_t length);

// ---- Registers ------------------------------------------------------------------------------
int EMU_FetchRegisterBlock(int core, std::uint32_t* context, int force);
int EMU_SendRegisterWrite(int core, int index, std::uint32_t mask, const std::uint32_t* value);
int EMU_WriteRegister(int core, int index, std::uint32_t mask, std::uint32_t value);
// As EMU_WriteRegister; raises the pending error on failure.
void EMU_SetRegister(int core, int index, std::uint32_t mask, std::uint32_t value);
// block: 89 words (356 bytes).
int EMU_WriteRegisterBlock(int core, const std::uint32_t* block, int changedOnly);
int EMU_WriteAllRegisters(int core, const std::uint32_t* block);
// A back-end that takes registers only as a whole block gathers the single
// writes of EMU_WriteRegisterBlock between the calls of its hook (true at
// the start of the block, false at its end) and sends them at the end.
using EmuRegisterBlockHook = void (*)(bool begin);
void EMU_SetRegisterBlockHook(EmuRegisterBlockHook hook);
int EMU_FlushPendingRegisters();
// Cleared at every stop: the next flush writes the whole register block.
void EMU_SetRegisterBlockWritten(bool written);
bool EMU_RegisterBlockWritten();
int EMU_PrepareCoreAfterStop();
int EMU_StartAtAndWait(std::uint32_t address, int noWait);

// ---- Overlay memory and channels ----------------------------------------------------------------
int EMU_ReadOverlayMemory(std::uint8_t* buffer, const AddressValue* address, std::uint32_t length);
// The bounds of the bytes that the last overlay read could not serve
// (lowest > highest: none).
void EMU_OverlayUnreadable(std::uint32_t* lowest, std::uint32_t* highest);
int EMU_ExchangeChannelData(std::uint8_t* replyBuffer, std::uint32_t replyCapacity, std::uint32_t channelValue,
                            std::uint32_t* replyLengthOut, const std::uint8_t* payload,
                            std::uint32_t payloadLength, std::uint32_t* resultOut, std::uint8_t extraByte,
                            std::uint32_t channelFlags);
// The monitor data ended: while set, ExchangeChannelData of a monitor system
// answers 0 bytes; the next system start clears it.
void EMU_SuppressChannels(bool on);
bool EMU_ChannelsSuppressed();
int EMU_ExchangeChannelBuffers(const AddressValue* firstBuffer, const AddressValue* secondBuffer,
                               std::uint32_t flags, std::uint8_t value, std::uint8_t* inOutByte);
// Opens (operation 1) or closes (2) the debug channel of a terminal on its
// input and output addresses with its method word; the channel's handle
// byte goes out and comes back.  1 on success, else the status, which is
// left pending and not shown.
int EMU_TerminalChannelControl(const AddressValue* input, const AddressValue* output, std::uint32_t method,
                               int operation, std::uint8_t* handle);
int EMU_FdxChannelMessage(const AddressValue* buffer, std::uint8_t channel, std::uint32_t flags,
                          std::uint32_t value, std::uint32_t secondValue, int kind, std::uint8_t* inOutByte);
// The exchange of the FDX channels that the debug hardware buffers (code 93,
// sub-code 0): the request after the header, the wait time and the handle
// of the named channel in the header; the reply payload (at most capacity
// bytes) and its length.  1 on success, else the status (left pending).
int EMU_FdxExchange(const std::uint8_t* request, std::uint32_t length, std::uint16_t waitMs, std::uint8_t handle,
                    std::uint8_t* reply, std::uint32_t capacity, std::uint32_t* replyLength);
