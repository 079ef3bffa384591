// The FLASHFILE device: a page-organised flash device with a main and a
// spare area that the host reaches only through an algorithm in target RAM.
// The algorithm runs on the routine runner of FLASH.TARGET with a 64-byte
// parameter block of eight 64-bit words; the FLASHFILE commands, the dump
// window and the formatting library of the device are built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "flash/flash.h"

struct CommandEntry;

// Command codes of the parameter block.
inline constexpr std::uint32_t kFlashFileReadMain = 17;
inline constexpr std::uint32_t kFlashFileProgramAll = 18;
inline constexpr std::uint32_t kFlashFileErase = 19;
inline constexpr std::uint32_t kFlashFileUnlock = 20;
inline constexpr std::uint32_t kFlashFileReadSpare = 21;
inline constexpr std::uint32_t kFlashFileProgramSpare = 22;
inline constexpr std::uint32_t kFlashFileProgramGood = 24;
inline constexpr std::uint32_t kFlashFileEraseAll = 25;
inline constexpr std::uint32_t kFlashFileReadId = 32;

inline constexpr std::uint32_t kFlashFileBlockSize = 64;
inline constexpr std::uint32_t kFlashFileMaxBuffer = 16384;
inline constexpr std::uint32_t kFlashFileNoAddress = 0xFFFFFFFFu;

// The 64-byte parameter block: eight 64-bit words in target byte order.
struct FlashFileParameterBlock {
  std::uint64_t deviceAddress = 0;
  std::uint64_t config[3] = {};
  std::uint64_t result = 0;  // program-main command 24: device bytes skipped
  std::uint64_t length = 0;
  std::uint64_t reserved = 0;
  std::uint64_t command = 0;  // status out
};
void FLASHFILE_EncodeBlock(const FlashFileParameterBlock& block, bool littleEndian,
                           std::uint8_t out[kFlashFileBlockSize]);
FlashFileParameterBlock FLASHFILE_DecodeBlock(const std::uint8_t in[kFlashFileBlockSize], bool littleEndian);

// The message key of the status an algorithm left for a command: null when
// done; a status equal to the command (the algorithm did not run to its end)
// gives "#emu_errflstop".  Runs with data report the protection statuses
// 112 and 113 as "#emu_errflerr".
const char* FLASHFILE_StatusKey(std::uint64_t status, std::uint32_t command, bool withData);

// The manufacturer and device identification of a read-identification
// answer (two 16-bit words in target byte order).
void FLASHFILE_DecodeId(const std::uint8_t bytes[4], bool littleEndian, std::uint32_t* manufacturer,
                        std::uint32_t* device);

// The first chunk of a transfer that starts at start: shortened so that it
// ends on the alignment (2048 main, 64 spare) when it is longer than that.
std::uint32_t FLASHFILE_FirstChunk(std::uint64_t start, std::uint32_t chunk, std::uint32_t alignment);

// The settings of the device.
struct FlashFileSettings {
  FlashTargetSettings routine;  // code and data areas, buffer, stack, algorithm image
  std::uint32_t config[3] = {kFlashFileNoAddress, kFlashFileNoAddress, kFlashFileNoAddress};
  AccessWord configAccess[3] = {};
  bool badBlocks = false;       // /EraseBadBlocks, /WriteBadBlocks
  std::uint32_t skipCount = 0;  // of the last data run
  // How long one run of the algorithm may take before it counts as hung.
  std::uint32_t runTimeoutMs = 60000;
};
FlashFileSettings& FLASHFILE_Settings();
// The buffer size in use (4096 when none is set).
std::uint32_t FLASHFILE_BufferSize();

// Reads count bytes of the main or spare area at the device address by
// running the algorithm; 1 on success, else the status code (reported): 6
// when a chunk failed or its run timed out.
int FLASHFILE_ReadFlash(std::uint64_t address, bool spare, std::int32_t count, std::uint8_t* out);

// FLASHFILE.DUMP (flash/flashfiledump.cpp) and FLASHFILE.MSYSDLL, which is
// Data.MSYS too (flash/flashmsys.cpp).
int FLASHFILE_CmdDump(std::uintptr_t);
int FLASHFILE_CmdMsys(std::uintptr_t);

// The FLASHFILE command group.
extern CommandEntry FLASHFILE_CommandTable[];
