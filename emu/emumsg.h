// Messages to the debug hardware.
//
// Every request of the debugger to the target (memory, registers, run
// control, settings, status) is one EmuMessage: a 144-byte header and a
// payload.  A caller takes a cleared message (EMU_NewMessage), fills the
// command code, sub-code, parameters and payload, runs it through the current
// back-end (EMU_ExecuteMessage) and reads the status byte and the reply.
//
// The back-end is chosen by the system mode flags (EMU_SelectMessageEntry):
// the built-in instruction-set simulator, the memory image, the queue to the
// second debug controller, the GDB remote back-end, a simulator plug-in or
// the direct link.  Back-ends that live in other folders plug in with
// EMU_RegisterBackEnd; until one is registered, the memory image answers in
// its place.
//
// Header layout (all multi-byte fields little-endian):
//   0-5    free for the link layer
//   6      queue byte: bits 0-2 slot index, 0x20 DEB option, 0x40 status
//          asked for, 0x80 in flight with a completion callback
//   7      header length (queue modes) or module byte (other connections)
//   8      command code (0: a free slot)       9   sub-code
//   10     current core number                 11  low byte of the box word
//   12     status byte (0 no answer, 1 done)   13  detail byte of a failure
//   14     u16 reply payload length
//   16..   u32 parameters (memory: 16 offset, 20 access word, 24 count, 28 width)
//   128-143 host-only words; they always go out as zero (the completion
//          callback and its user data are kept beside the slot, not in it)
//   144..  payload
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/host/bytes.h"

// ---- Sizes --------------------------------------------------------------------
inline constexpr std::size_t kEmuHeaderSize = 144;
inline constexpr std::size_t kEmuSlotPayload = 16400;  // payload room of a slot
inline constexpr std::size_t kEmuMessageSize = kEmuHeaderSize + kEmuSlotPayload;
inline constexpr std::size_t kEmuSlotHeadSize = 24;
inline constexpr std::size_t kEmuSlotSize = kEmuSlotHeadSize + kEmuMessageSize;  // 16568
inline constexpr std::uint32_t kEmuDefaultPayloadLimit = 0x3C00;                // 15360
inline constexpr int kEmuQueueSlots = 6;  // with a second debug controller

// ---- Header offsets -----------------------------------------------------------
inline constexpr std::size_t kEmuQueueByte = 6;
inline constexpr std::size_t kEmuHeaderByte = 7;
inline constexpr std::size_t kEmuCode = 8;
inline constexpr std::size_t kEmuSub = 9;
inline constexpr std::size_t kEmuCore = 10;
inline constexpr std::size_t kEmuBox = 11;
inline constexpr std::size_t kEmuStatusByte = 12;
inline constexpr std::size_t kEmuDetail = 13;
inline constexpr std::size_t kEmuReplyLength = 14;
inline constexpr std::size_t kEmuParam0 = 16;
inline constexpr std::size_t kEmuParam1 = 20;
inline constexpr std::size_t kEmuParam2 = 24;
inline constexpr std::size_t kEmuParam3 = 28;
inline constexpr std::size_t kEmuParam4 = 32;
inline constexpr std::size_t kEmuHostWords = 128;  // 128-143
inline constexpr std::size_t kEmuPayload = kEmuHeaderSize;

// Queue byte bits.
inline constexpr std::uint8_t kEmuQueueIndexMask = 0x07;
inline constexpr std::uint8_t kEmuQueueDeb = 0x20;
inline constexpr std::uint8_t kEmuQueueAsked = 0x40;
inline constexpr std::uint8_t kEmuQueueInFlight = 0x80;

// ---- Mode flags ----------------------------------------------------------------
inline constexpr std::uint32_t kEmuModeMapper = 0x1;        // memory-mapper modules found
inline constexpr std::uint32_t kEmuModeMonitor = 0x2;       // monitor-based system
inline constexpr std::uint32_t kEmuModePlugin = 0x4;        // simulator plug-in
inline constexpr std::uint32_t kEmuModeNoController = 0x8;  // no debug controller found
inline constexpr std::uint32_t kEmuModeSimulator = 0x10;    // built-in instruction-set simulator
inline constexpr std::uint32_t kEmuModeFirstController = 0x100;
inline constexpr std::uint32_t kEmuModeGdb = 0x2000;
inline constexpr std::uint32_t kEmuModeHostVoj = 0x800000;  // messages over the multicore link
inline constexpr std::uint32_t kEmuModeQueueMask = 0x808060;

// ---- The message ----------------------------------------------------------------
struct EmuMessage {
  std::uint8_t bytes[kEmuMessageSize];

  std::uint8_t Code() const { return bytes[kEmuCode]; }
  void SetCode(std::uint8_t code) { bytes[kEmuCode] = code; }
  std::uint8_t Sub() const { return bytes[kEmuSub]; }
  void SetSub(std::uint8_t sub) { bytes[kEmuSub] = sub; }
  std::uint8_t Status() const { return bytes[kEmuStatusByte]; }
  void SetStatus(std::uint8_t status) { bytes[kEmuStatusByte] = status; }
  std::uint8_t QueueByte() const { return bytes[kEmuQueueByte]; }
  std::uint16_t ReplyLength() const { return LoadU16LE(bytes + kEmuReplyLength); }
  void SetReplyLength(std::uint16_t n) { StoreU16LE(bytes + kEmuReplyLength, n); }
  std::uint32_t Word(std::size_t offset) const { return LoadU32LE(bytes + offset); }
  void SetWord(std::size_t offset, std::uint32_t v) { StoreU32LE(bytes + offset, v); }
  std::uint8_t* Payload() { return bytes + kEmuPayload; }
  const std::uint8_t* Payload() const { return bytes + kEmuPayload; }
  std::span<std::uint8_t> Span() { return {bytes, sizeof bytes}; }
};
static_assert(sizeof(EmuMessage) == kEmuMessageSize);

// A slot of the queue: the 24-byte slot head (word 1: the slot's buffer in
// the second controller's memory) and the message.
struct EmuQueueSlot {
  std::uint8_t head[kEmuSlotHeadSize];
  EmuMessage message;
};
static_assert(sizeof(EmuQueueSlot) == kEmuSlotSize);

// The length word of EMU_ExecuteMessage: request length, reply limit.
inline constexpr std::uint32_t EMU_LengthWord(std::uint32_t request, std::uint32_t replyLimit) {
  return (request & 0xFFFF) | (replyLimit << 16);
}

// ---- Executors ------------------------------------------------------------------
// Runs a message: fills its status byte and reply; returns the reply length
// including the header (16 when there is none).
using EmuMessageExecutor = int (*)(EmuMessage& message, std::uint32_t lengthWord,
                                   std::int32_t headerParameter);

// Back-ends outside this folder.  Each plugs in its executor once; the
// second-controller link is the channel-18 sender that the queue modes use.
enum class EmuBackEnd : std::uint8_t {
  InstructionSimulator,  // ISS_ExecuteMessage
  SimulatorPlugin,       // SIMUL_ExecuteMessage (only while a plug-in is loaded)
  GdbRemote,             // GDBRSP_DriverCommand
  DirectLink,            // LINK_SendChannel2
  NoController,          // LINK_AcceptAllMessages
  SecondController,      // LINK_SendChannel18B
  HostVoj,               // HOSTVOJ_ExecuteMessage (mode flag 0x800000)
  Count
};
// Registers (or, with null, removes) a back-end; the choice of the executor
// is made again for the current mode flags.
void EMU_RegisterBackEnd(EmuBackEnd backEnd, EmuMessageExecutor executor);
EmuMessageExecutor EMU_RegisteredBackEnd(EmuBackEnd backEnd);

// ---- Queue ------------------------------------------------------------------------
// Allocates the queue: 6 slots with a second debug controller, else 1.  The
// queue is made with 1 slot on first use.
void EMU_AllocateQueue(bool secondController);
int EMU_QueueSlotCount();
int EMU_QueueIndex();
std::uint32_t EMU_QueueSentCount();
EmuQueueSlot& EMU_QueueSlot(int index);
// The second message channel (the analyzer controller); absent until its
// slots are allocated.
void EMU_AllocateAuxQueue(int slots);
bool EMU_AuxQueueAllocated();
int EMU_AuxQueueSlotCount();
// Counts a message sent on the second channel and advances its index.
void EMU_AdvanceAuxQueue();
// Sets the current slot index to 0 and, in every slot, the command byte to
// 0 and the status byte to status; pending completion callbacks are dropped.
void EMU_ClearQueueSlots(std::uint8_t status);
// Makes the memory image the executor of every further message, whatever
// the mode flags say (after a core dump nothing more goes to the hardware).
void EMU_UseMemoryImage();
// Makes EMU_IgnoreMessage the executor: further messages are taken and
// never answered (after a failed verification of downloaded code).
void EMU_IgnoreFurtherMessages();

// The asynchronous-completion switch.
void EMU_SetAsyncCompletion(bool on);
bool EMU_AsyncCompletion();

// The payload limit of one message (MessagePayloadLimit).
std::uint32_t EMU_PayloadLimit();
void EMU_SetPayloadLimit(std::uint32_t limit);

// MessageTimeoutEnabled: on at start, only ever cleared.
bool EMU_MessageTimeoutEnabled();
void EMU_DisableMessageTimeout();

// ---- Message operations ---------------------------------------------------------------
EmuMessage* EMU_NewMessage();
// Called first by every new message to the debug hardware (the owner of the
// host-link profile registers it at start-up); null: none.
using EmuNewMessageHook = void (*)();
void EMU_SetNewMessageHook(EmuNewMessageHook hook);
EmuMessage* EMU_AllocMessage();
EmuMessage* EMU_NewAnalyzerMessage();
EmuMessage* EMU_NewToolMessage();
EmuMessage* EMU_NewAuxMessage();
int EMU_ExecuteMessage(EmuMessage* message, std::uint32_t lengthWord, int headerLength);
int EMU_SendMessageFlagged(EmuMessage* message, std::uint32_t lengthWord, int headerLength);
int EMU_MessageStatus(EmuMessage* message);
int EMU_WaitMessage(EmuMessage* message);
int EMU_CompleteMessage(EmuMessage* message);

using EmuCompletionFn = void (*)(EmuMessage* message, void* user);
void EMU_CompleteMessageAsync(EmuMessage* message, EmuCompletionFn callback, void* user);
int EMU_ProcessAsyncMessage();
int EMU_ProcessAsyncMessages();
int EMU_MessagePending();

void EMU_SelectMessageEntry(std::uint32_t flags);
// The message transport of the mode flags, as the multicore layer names
// the same choice: kEmuModeHostVoj carries every message through the
// registered HostVoj back-end.
inline void EMU_SelectMessageTransport(std::uint32_t flags) { EMU_SelectMessageEntry(flags); }
std::uint32_t EMU_ModeFlags();
bool EMU_QueueMode();
// The capability words of the current executor.
bool EMU_TerminalPolling();
// The back-end talks to a monitor on the target over its debug channel: new
// terminals use the channel.  Set by the back-end after its entry is
// selected (selecting an entry clears it).
bool EMU_MonitorLink();
void EMU_SetMonitorLink(bool on);
bool EMU_BackEndDualPort();
std::uint8_t EMU_ModuleByte();
// The capability word of the debug hardware: any of the bits 0x808060 marks
// hardware that runs downloaded access sequences, bit 0x400 one that offers
// the simple timer form.  Minimal for now: the mode flags of the executor.
std::uint32_t EMU_HardwareFlags();
// Nonzero keeps every access sequence on the host even where the hardware
// could run it.
std::uint32_t EMU_SequenceHostOnly();
void EMU_SetSequenceHostOnly(std::uint32_t value);

int EMU_SendQueuedMessage(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter);
int EMU_RunQueuedMessage(EmuMessage* message, std::uint32_t lengthWord, int headerLength);
int EMU_ExecuteDirectMessage(EmuMessage* message, std::uint32_t lengthWord);
int EMU_IgnoreMessage(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter);

// The one static, locally completed message of host-side answers (memory
// image, hooks, caches, refusals); its status word is cleared on each take.
EmuMessage* EMU_GetDummyMessage();
bool EMU_IsDummyMessage(const EmuMessage* message);

// Diagnostic output while the message diagnostics are on.
void EMU_DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
