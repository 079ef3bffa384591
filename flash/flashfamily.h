// The operations of the host-driven command-set families, for the rows of
// the chip algorithm table.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "flash/flash.h"

struct EmuMessage;

// AMD/JEDEC command set.
void FLASH_AmdReset(FlashSector& sector, int runValue, std::uint32_t flags, int firstRun);
void FLASH_AmdEnd(FlashSector& sector, int runValue, std::uint32_t flags);
void FLASH_AmdErase(FlashSector& sector, const AddressValue& start, std::uint32_t length, std::uint32_t busWidth,
                    std::uint32_t extra, std::uint32_t flags);
EmuMessage* FLASH_AmdProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                             std::uint32_t length, std::uint32_t width, std::uint32_t extra, std::uint32_t flags);
EmuMessage* FLASH_AmdBufferProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                                   std::uint32_t length, std::uint32_t width, std::uint32_t extra,
                                   std::uint32_t flags);
// Autoselect entry (for CFI detection): 0xAA, 0x55, 0x90 at the unlock
// addresses of a chip of that width; mode bit 1 inverts address bit 1.
void FLASH_AmdAutoselectEntry(const AddressValue& base, std::uint32_t width, std::uint32_t multiplier,
                              bool shortAddresses, int mode);
// Back to read-array mode: 8 bytes of 0xF0, then of 0xFF.
void FLASH_ReadArrayReset(const AddressValue& address, std::uint32_t width);
// Protects (lock 1) or unprotects one sector of an AMD-type device after
// reading its identifier, protection state and CFI primary vendor table;
// the row flags give the lanes, unlock addresses and byte order.  Does
// nothing (saying why under the diagnostic switches) when the device does
// not tell how.
void FLASH_CfiLock(FlashSector& sector, const AddressValue& start, std::uint32_t length, std::uint32_t busWidth,
                   std::uint32_t extra, std::uint32_t flags, int lock);
// The CFI mode offset (diagnostic switch 0x1323): 0x400 when on.
std::uint32_t FLASH_CfiModeOffset();

// Intel command set with a status register.
void FLASH_IntelReset(FlashSector& sector, int runValue, std::uint32_t flags, int firstRun);
void FLASH_IntelEnd(FlashSector& sector, int runValue, std::uint32_t flags);
void FLASH_IntelErase(FlashSector& sector, const AddressValue& start, std::uint32_t length, std::uint32_t busWidth,
                      std::uint32_t extra, std::uint32_t flags);
EmuMessage* FLASH_IntelProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                               std::uint32_t length, std::uint32_t width, std::uint32_t extra, std::uint32_t flags);
void FLASH_IntelLock(FlashSector& sector, const AddressValue& start, std::uint32_t length, std::uint32_t busWidth,
                     std::uint32_t extra, std::uint32_t flags, int lock);
EmuMessage* FLASH_IntelPageProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                                   std::uint32_t length, std::uint32_t width, std::uint32_t extra,
                                   std::uint32_t flags);

// Intel command set with a write buffer and block lock bits.
void FLASH_IntelBufferedErase(FlashSector& sector, const AddressValue& start, std::uint32_t length,
                              std::uint32_t busWidth, std::uint32_t extra, std::uint32_t flags);
EmuMessage* FLASH_IntelBufferedProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                                       std::uint32_t length, std::uint32_t width, std::uint32_t extra,
                                       std::uint32_t flags);
void FLASH_IntelBufferedLock(FlashSector& sector, const AddressValue& start, std::uint32_t length,
                             std::uint32_t busWidth, std::uint32_t extra, std::uint32_t flags, int lock);
void FLASH_IntelBufferedReset(FlashSector& sector, int runValue, std::uint32_t flags, int firstRun);
void FLASH_IntelBufferedEnd(FlashSector& sector, int runValue, std::uint32_t flags);

// FlashFile page-buffer command set.
void FLASH_FlashFileErase(FlashSector& sector, const AddressValue& start, std::uint32_t length,
                          std::uint32_t busWidth, std::uint32_t extra, std::uint32_t flags);
EmuMessage* FLASH_FlashFileProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                                   std::uint32_t length, std::uint32_t width, std::uint32_t extra,
                                   std::uint32_t flags);

// S29 command set with a read-status command.
void FLASH_S29Reset(FlashSector& sector, int runValue, std::uint32_t flags, int firstRun);
void FLASH_S29End(FlashSector& sector, int runValue, std::uint32_t flags);
void FLASH_S29Erase(FlashSector& sector, const AddressValue& start, std::uint32_t length, std::uint32_t busWidth,
                    std::uint32_t extra, std::uint32_t flags);
EmuMessage* FLASH_S29Program(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                             std::uint32_t length, std::uint32_t width, std::uint32_t extra, std::uint32_t flags);

// 12-volt flash with quick-pulse programming (28F256): whole-chip erase with
// pre-programming, quick-pulse program, and the reset that also begins and
// ends the "A" parts.
void FLASH_28F256Reset(FlashSector& sector, int runValue, std::uint32_t flags, int firstRun);
void FLASH_28F256End(FlashSector& sector, int runValue, std::uint32_t flags);
void FLASH_28F256Erase(FlashSector& sector, const AddressValue& start, std::uint32_t length, std::uint32_t busWidth,
                       std::uint32_t extra, std::uint32_t flags);
EmuMessage* FLASH_28F256Program(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                                std::uint32_t length, std::uint32_t width, std::uint32_t extra, std::uint32_t flags);
// Page-write flash (AT29C): the low 12 bits of the row flags are the page size of one chip.
EmuMessage* FLASH_AT29Program(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                              std::uint32_t length, std::uint32_t width, std::uint32_t extra, std::uint32_t flags);

// On-chip flash modules.
void FLASH_CmfBegin(FlashSector& sector, int runValue, std::uint32_t flags, int isAuto);
void FLASH_CmfEnd(FlashSector& sector, int runValue, std::uint32_t flags);
void FLASH_CmfErase(FlashSector& sector, const AddressValue& start, std::uint32_t length, std::uint32_t busWidth,
                    std::uint32_t extra, std::uint32_t flags);
EmuMessage* FLASH_CmfProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                             std::uint32_t length, std::uint32_t width, std::uint32_t extra, std::uint32_t flags);
void FLASH_C3fBegin(FlashSector& sector, int runValue, std::uint32_t flags, int isAuto);
void FLASH_C3fEnd(FlashSector& sector, int runValue, std::uint32_t flags);
void FLASH_C3fErase(FlashSector& sector, const AddressValue& start, std::uint32_t length, std::uint32_t busWidth,
                    std::uint32_t extra, std::uint32_t flags);
EmuMessage* FLASH_C3fProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                             std::uint32_t length, std::uint32_t width, std::uint32_t extra, std::uint32_t flags);
// The CMF timing is measured once per program run; this forgets it (tests).
void FLASH_ModuleForgetTiming();
