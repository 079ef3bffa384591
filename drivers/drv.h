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
