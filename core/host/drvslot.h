// Driver slots and dispatch.
//
// Every host service is a driver in one of 16 slots.  The core builds a
// DriverRequest record and hands it to DRV_Dispatch; the driver writes a
// DriverReply record.  Both are byte records with little-endian numbers:
//
//   request, dispatcher form:  u16 L, u8 slot, u8 op, args[L-2]
//   request, driver form:      u16 L-1, u8 op, args[L-2]   (made in place)
//   reply:                     u16 n, data[n]               (n = 0: success)
//
// Records travel as spans so that every driver knows how far it may read
// and write: a length field that claims more than the span holds is treated
// as malformed, never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/host/bytes.h"

using DrvRecord = std::span<std::uint8_t>;

// A driver entry: driver-form request, reply record, the slot's state word.
using DriverEntry = void (*)(DrvRecord request, DrvRecord reply, std::uint32_t& state);

inline constexpr int kDrvSlots = 16;

// Slot numbers of the default assignment.
enum DrvSlot : int {
  kSlotHost = 0,
  kSlotBoot = 1,
  kSlotTransport = 2,
  kSlotFile = 3,
  kSlotScreen = 4,
  kSlotMouse = 5,
  kSlotKeyboard = 6,
  kSlotSound = 7,
  kSlotTorvix = 8,
  kSlotNetLink = 9,
};

// Operations common to all drivers.
enum DrvOp : std::uint8_t {
  kDrvOpStart = 0,
  kDrvOpStop = 1,
  kDrvOpConfig = 2,
  kDrvOpCapability = 3,
  kDrvOpPoll = 0x21,
};

// ---- Record helpers ----------------------------------------------------------
// Drivers read requests and write replies only through these, so a length
// field never makes them reach past the record they were given.

// The length field of a driver-form request (operation byte and arguments),
// or -1 when the record is too short for its own length field.
int DrvRequestLength(DrvRecord request);

// The zero-terminated text that starts at byte `at` of a driver-form request,
// or nullptr when the counted bytes hold no terminating zero from there on.
const char* DrvRequestText(DrvRecord request, std::size_t at);

// Sets the reply length; false (and nothing written) when n data bytes do not
// fit the reply record.
bool DrvReplySet(DrvRecord reply, std::size_t n);
void DrvReplyEmpty(DrvRecord reply);
std::size_t DrvReplyLength(DrvRecord reply);  // clamped to what the record holds
inline std::uint8_t* DrvReplyData(DrvRecord reply) { return reply.data() + 2; }
inline std::size_t DrvReplyRoom(DrvRecord reply) { return reply.size() >= 2 ? reply.size() - 2 : 0; }

// ---- Dispatch, start-up and shutdown ------------------------------------------
int DRV_Dispatch(DrvRecord request, DrvRecord reply);  // dispatcher-form request
void DRV_StartAll();
void DRV_ShutdownAll(std::uint8_t reason);
void DRV_QueryCapabilities();
int DRV_PollChain();
void DRV_SelectByName(const char* name, int slot);
void DRV_ShowStatus(const char* text);
void DRV_ShowFatal(const char* text);
// A text of the message line: on the console when there is no display
// (the screen slot is "OFF"); otherwise the message line itself shows it.
void DRV_ShowMessage(const char* text);
[[noreturn]] void DRV_FatalExit(const char* text);
void DRV_LinkError(const char* text);
void DRV_CallRemoteSlot(DrvRecord request, DrvRecord reply);  // driver-form request

// Calls the driver of a slot directly with a driver-form request and the
// slot's state word (no channel servicing); an empty slot answers empty.
void DRV_CallSlot(int slot, DrvRecord request, DrvRecord reply);

// Services the extra channels after a driver call (REM_AfterDispatch on every
// configured RCL channel, then ASSIST, InterCom and, with includeGdb, GDB);
// returns the result of the last channel serviced, 0 when none.
int DRV_ServiceChannels(DrvRecord reply, std::uint32_t timeoutUs, bool includeGdb);
// Polls the extra channels once; nonzero when one of them had something to
// do (0 when the driver layer registered no channel services).
int DRV_PollChannels();

// ---- Drivers of this layer -------------------------------------------------------
void DRV_NullDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_RemoteForward(DrvRecord request, DrvRecord reply, std::uint32_t& state);

// ---- Slot table -------------------------------------------------------------------
// The configuration fills the table before anything starts; tests put their
// own drivers into slots with DRV_SetSlot.
void DRV_SetSlot(int slot, DriverEntry entry, const char* name);  // name may be null
void DRV_SetSlotEntry(int slot, DriverEntry entry);                // keeps the name
DriverEntry DRV_SlotEntry(int slot);                                // null when empty
const char* DRV_SlotName(int slot);                                 // null when none
std::uint32_t& DRV_SlotState(int slot);
std::uint8_t DRV_SlotCapability(int slot);  // 0xFF: answered operation 3 with no data
int DRV_FirstFreeSlot();                    // first empty slot from 8 on, -1 when none

int DRV_StartedCount();
int DRV_CurrentSlot();
void DRV_SetCurrentSlot(int slot);
int DRV_PollChainLength();
DriverEntry DRV_PollChainEntry(int index);

// ---- Dispatch state ------------------------------------------------------------------
bool DRV_ScreenOff();
void DRV_SetScreenOff(bool off);
bool DRV_DispatchActivity();
void DRV_SetDispatchActivity(bool on);
bool DRV_LinkErrorFlag();
void DRV_SetLinkErrorFlag(bool on);

// Extra-channel registry: RCL channels are numbered 0.. in order of their
// sections; REMOTE is channel 8, ASSIST 9, InterCom 10, GDB 11.
inline constexpr int kChannelRemote = 8;
inline constexpr int kChannelAssist = 9;
inline constexpr int kChannelInterCom = 10;
inline constexpr int kChannelGdb = 11;
inline constexpr int kMaxRclChannels = 8;
int DRV_RclChannelCount();
int DRV_AddRclChannel();  // the new channel number, -1 when all eight are taken
int DRV_ChannelSlot(int channel);  // slot of the REMOTE/ASSIST/InterCom/GDB section, 0 when absent
void DRV_SetChannelSlot(int channel, int slot);

// ---- The driver layer's part ---------------------------------------------------------
// The drivers themselves, the channels serviced around every dispatch and the
// direct services of some drivers belong to the driver layer, which registers
// them at start-up.  What is registered is kept through resets.  Until then
// the slots of the default assignment stay empty, no name selects a driver,
// there are no extra channels, and the direct services answer as a driver
// that is not there.

// One slot of the default assignment.
struct DrvDefaultSlot {
  int slot;
  DriverEntry entry;
  const char* name;
};

// A driver that a configuration section selects by name: slot class 0-7 is
// the slot itself, 8 every slot from 8 on.
struct DrvSelection {
  int slotClass;
  const char* name;
  DriverEntry entry;
};

// The extra channels (RCL, REMOTE, ASSIST, InterCom, GDB) and the host
// driver's pending screen reply.
struct DrvChannelServices {
  void (*start)(int channel) = nullptr;
  void (*beforeDispatch)(int channel, DrvRecord request) = nullptr;  // dispatcher form
  int (*afterDispatch)(int channel, DrvRecord reply, std::uint32_t timeoutUs) = nullptr;
  bool (*awaitRemote)() = nullptr;         // the front-end connected in the time it has at start
  int (*poll)() = nullptr;                 // nonzero: a channel had something to do
  bool (*screenReplyPending)() = nullptr;  // a reply of the screen is waiting: the poll chain reports input
};

// The default assignment replaces the one registered before; the rows are
// applied to the slot table now and at every reset.
void DRV_RegisterDefaultSlots(std::span<const DrvDefaultSlot> rows);
// Adds rows to the selection table (rows registered already are not added
// again).
void DRV_RegisterSelections(std::span<const DrvSelection> rows);
void DRV_RegisterChannelServices(const DrvChannelServices& services);

// Services of the file-system, TORVIX and link drivers that the core reads
// without a request record.  Null entries: the driver is not there.
struct DrvDirectServices {
  // The buffered file layer hands its window to the next 64-bit read or write
  // of the file-system driver (empty: forget it).
  void (*fileSetDirectData)(std::span<std::uint8_t> buffer) = nullptr;
  // Unbuffered file access: the count (or position), or the negated status word.
  long (*fileRead)(int handle, void* buffer, std::size_t count) = nullptr;
  long (*fileWrite)(int handle, const void* data, std::size_t count) = nullptr;
  long long (*fileSeek)(int handle, std::int64_t position) = nullptr;
  std::uint8_t (*torvixControllerKind)() = nullptr;
  std::uint32_t (*torvixCoreNumber)() = nullptr;
  std::uint32_t (*linkCounter)(int index) = nullptr;  // index 0..kLinkCounterCount-1
};
inline constexpr int kLinkCounterCount = 11;
void DRV_RegisterDirectServices(const DrvDirectServices& services);
const DrvDirectServices& DRV_Direct();
