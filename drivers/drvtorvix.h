// Module-bus driver (slot 8, "TORVIX"): the link to the debug hardware.
//
// It takes the link keys of its configuration section ("USB", "NET",
// "NODE=", "USE=" ...), starts the transport to the debug box, loads the
// box's firmware "fcc.kvn", checks that packets of all sizes get through and
// that the firmware version is the expected one, registers the link as the
// message queue's back-ends and stops the transport at the end.  In this
// program the module bus is reached only through a network transport (USB
// or Ethernet); the plug-in card and parallel-port keys are accepted, but
// such a configuration does not start.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>

#include "drivers/drv.h"

void DRV_TorvixDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);

// The firmware file "fcc.kvn": the header of core/host/fcc.h (its length H
// in bytes 80-83 is the offset of the first block; the FPGA code entries of
// the trace unit lie inside it), then blocks of a 12-byte header (load address,
// data length n, checksum) and n data bytes; a block of length 0 ends the
// chain.  All numbers little-endian.
inline constexpr const char* kFirmwareFileName = "fcc.kvn";
inline constexpr std::size_t kFirmwareHeaderBytes = 84;
inline constexpr std::size_t kFirmwareBlockHeader = 12;
// The longest block: its header and data fit one adapter request.
inline constexpr std::uint32_t kFirmwareBlockMax = 16384 - kFirmwareBlockHeader;
struct FirmwareBlock {
  std::uint32_t address = 0;
  std::uint32_t checksum = 0;
  std::span<const std::uint8_t> data;
};
enum class FirmwareRead : std::uint8_t { Done, Damaged, Refused };
// Hands the blocks of the file to take in their order.  Damaged: a short
// header or block, an offset or a length beyond the file, a block longer
// than kFirmwareBlockMax; Refused: take returned false.
FirmwareRead DRV_ReadFirmwareBlocks(std::FILE* file, const std::function<bool(const FirmwareBlock&)>& take);

// The controller kind of the identified hardware (0 while none is
// identified; the Ethernet kind 1 to 3 of a box on Ethernet, 1 on USB).
std::uint8_t DRV_TorvixControllerKind();
// The number of cores of the "CORE=" setting (0 when not configured).
std::uint32_t DRV_TorvixCoreNumber();
// The module positions to use ("USE=": digit i of the binary digit string
// gives bit i); all ones when not configured.
std::uint32_t DRV_TorvixUseMask();
// The information block of the debug hardware, as the host's version
// operation returns it: the box's two version texts, each zero-terminated
// (empty while no hardware was identified).
std::span<const std::uint8_t> DRV_TorvixInfoBlock();

// The time-out (milliseconds) and retry setting of the link; changed by the
// command NTIMESCC, which then calls OS_LinkReadyHook.
inline constexpr std::uint32_t kLinkDefaultTimeoutMs = 40000;
// The transports take their waits from here: one datagram of the Ethernet
// transport and of the NET driver's handshakes, one block of the NET driver,
// one bulk transfer of the USB transport and its status read at start.
struct LinkTimeouts {
  std::uint32_t timeoutMs = kLinkDefaultTimeoutMs;
  int retries = 0;  // 0: the link's own default
  std::uint32_t datagramMs = 500;
  std::uint32_t blockMs = 5000;
  std::uint32_t usbTransferMs = 10000;
  std::uint32_t usbStatusMs = 5000;
  std::uint32_t usbShortMs = 1000;  // single commands, the drain, a second status read
};
LinkTimeouts& DRV_LinkTimeouts();
