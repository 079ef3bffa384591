// The flash chip algorithm table: one row of operations and flags per chip
// type, and the command images that the host-driven families write.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/host/address.h"
#include "flash/flash.h"

struct EmuMessage;

// Row operations (see FlashChipType).
using FlashEraseOp = void (*)(FlashSector& sector, const AddressValue& start, std::uint32_t length,
                              std::uint32_t busWidth, std::uint32_t extra, std::uint32_t flags);
// 0 on success, else a completed message whose status byte tells the failure.
using FlashProgramOp = EmuMessage* (*)(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                                       std::uint32_t length, std::uint32_t width, std::uint32_t extra,
                                       std::uint32_t flags);
using FlashBeginOp = void (*)(FlashSector& sector, int runValue, std::uint32_t flags, int firstRun);
using FlashEndOp = void (*)(FlashSector& sector, int runValue, std::uint32_t flags);
using FlashLockOp = void (*)(FlashSector& sector, const AddressValue& start, std::uint32_t length,
                             std::uint32_t busWidth, std::uint32_t extra, std::uint32_t flags, int lock);
// 0 when it filled the sector's content fields.
using FlashChecksumOp = int (*)(FlashSector& sector);

struct FlashChipType {
  const char* name;  // 10 characters, blank-padded
  FlashEraseOp erase;
  FlashProgramOp program;
  FlashBeginOp begin;  // may be null
  FlashEndOp end;      // may be null
  FlashLockOp lock;    // may be null
  FlashChecksumOp checksum;  // may be null
  std::uint32_t flags;
};

inline constexpr std::size_t kFlashChipTypes = 76;

// Upper flag bits: erase grouping.
inline constexpr std::uint32_t kFlashContiguousErase = 0x10000;
inline constexpr std::uint32_t kFlashBulkErase = 0x40000;
inline constexpr std::uint32_t kFlashUnitRangeErase = 0x80000;
inline constexpr std::uint32_t kFlashUnitBulk = 0x100000;
inline constexpr std::uint32_t kFlashUnitBulkFirst = 0x200000;
inline constexpr std::uint32_t kFlashAlwaysBulk = 0x400000;

const FlashChipType& FLASH_ChipType(std::uint8_t code);

// The completed dummy message with the address and status (20 a program
// failure, 18 a misaligned write).
EmuMessage* FLASH_StatusMessage(const AddressValue& address, std::uint8_t status);

// A command value expanded over the lanes of the bus (lane width 1, 2 or 4;
// bothLowBytes: a 4-byte lane holds the value in its two low bytes), in
// target byte order, reversed when the sector has its byte swap on.
using FlashImage = std::array<std::uint8_t, 8>;
FlashImage FLASH_CommandImage(const FlashSector& sector, std::uint32_t value, int laneWidth,
                              bool bothLowBytes = false);
// Writes the first bus-width bytes of the image with the bus width as access
// width; a failure abandons the command.
void FLASH_WriteCommand(const FlashSector& sector, const AddressValue& address, const FlashImage& image);

// Before the first command of a host-driven erase: writes the identifier
// entry commands of the family and reads their addresses back.  Memory that
// then holds exactly the bytes last written at each of them (and held other
// bytes before) stores commands instead of answering them, as RAM does: its
// bytes are written back as they were and the erase is refused with
// "#flash_notflash" before any erase command.  A device that answers gets the
// reset command.
struct FlashProbeWrite {
  AddressValue at;
  FlashImage image;
};
void FLASH_RefuseUnlessFlash(const FlashSector& sector, std::span<const FlashProbeWrite> entry,
                             const FlashProbeWrite& reset);

// The trivial operations shared by several rows.
EmuMessage* FLASH_EepromProgram(FlashSector&, const AddressValue& address, const std::uint8_t* data,
                                std::uint32_t length, std::uint32_t width, std::uint32_t, std::uint32_t);
int FLASH_ErasedZeroChecksum(FlashSector& sector);
[[noreturn]] void FLASH_EraseNotImplemented(FlashSector&, const AddressValue&, std::uint32_t, std::uint32_t,
                                            std::uint32_t, std::uint32_t);

// Set by a target program run that asks for a retry with the plain program
// command (33); cleared when read.
std::uint32_t FLASH_TakeFallbackCode();
