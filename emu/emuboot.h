// Bring-up of the debug hardware at start-up, SELFTEST and RESet: the mode
// flags that choose how messages reach the target, the reset of the SYStem
// settings and the boot of the debug controller from its firmware file.
//
// The boot talks to the controller's loader with controller commands (codes
// 210 to 220) on the controller channel (the back-end registered as the
// second controller's link), before the firmware's own message set exists.
// Every failure of the boot first makes the memory image the executor, so
// that the debugger stays usable without hardware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct EmuMessage;

inline constexpr std::uint32_t kBootRecordMax = 15360;   // longest record of a record list
inline constexpr std::uint32_t kBootPiece = 4084;        // pieces of longer firmware records
inline constexpr int kBootPasses = 5;                     // tries of a first-stage list
inline constexpr std::size_t kFirmwareHeaderSize = 256;

// selftest: 1 for SELFTEST; atStart: 1 at the program start.  A firmware
// file that fails its check ends the program at the start ("QUIT 2"); at
// SELFTEST and RESet the memory image takes over the messages and the
// failure is reported, so that the debugger stays usable.
void EMU_StartUp(int selftest, int atStart);
void EMU_BootController(int selftest, int atStart);

// ---- Firmware record lists ----------------------------------------------------------------------
// A record of a list in a firmware file: address, length, byte sum and data.
struct EmuFirmwareRecord {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  std::uint32_t sum = 0;
  std::vector<std::uint8_t> data;
};
struct BufferedFile;
// Reads the record list at position up to its end marker; a record longer
// than kBootRecordMax or a list the file does not hold closes the file and
// raises "!!fcc file corrupted" (the file layer's text when reading fails).
std::vector<EmuFirmwareRecord> EMU_ReadFirmwareRecords(BufferedFile* file, std::uint32_t position);
// Writes the records into controller memory and compares the byte sums of
// what reads back; a mismatch writes the list again, at most five passes.
bool EMU_WriteRecordsVerified(const std::vector<EmuFirmwareRecord>& records);
// Waits for the start record of the controller's RAM program (5 s).
void EMU_WaitForControllerStart();
// Polls the controller's self test until it ends; a failure raises.
void EMU_ControllerSelfTest(int selftest);

// ---- Controller commands --------------------------------------------------------------------------
// Runs a message on the controller channel; its status (255 without one).
int EMU_ChannelSend(EmuMessage* message, std::uint32_t lengthWord, int firstController);
int EMU_ReadControllerMemory(std::uint32_t address, std::uint8_t* destination, std::uint32_t count);
int EMU_ReadControllerMemoryCached(std::uint32_t address, std::uint8_t* destination, std::uint32_t count);
// Reads the page kept on the host again when address lies in it.
void EMU_ReloadCachedPage(std::uint32_t address);
int EMU_WriteControllerMemory(std::uint32_t address, const std::uint8_t* data, std::uint32_t count);
void EMU_ControllerHello();
void EMU_ControllerReset();
void EMU_ControllerStart(int selftest, int firstController);
void EMU_ResetQueueIndex();
void EMU_ResetAuxQueueIndex();
std::uint32_t EMU_LoadControllerLoader(int firstController);
int EMU_ExecuteBootMessage(EmuMessage* message, std::uint32_t lengthWord);
// One block (at most 4096 bytes) of the memory-mapper image (message 12:
// P0 the offset, P2 the length, the data from byte 144); 1 or the status.
int EMU_WriteMapperImage(std::uint32_t offset, std::uint32_t length, const std::uint8_t* data);
int EMU_QueryControllerByte();

// Exchanges a version package with the shared-resource side: 1 when the
// versions fit; 102 when the driver answers another version or is too old to
// answer (status 10), with a diagnostic line; else the message status.
int EMU_VerifyPackageTreeVersion();

// ---- Firmware information ---------------------------------------------------------------------------
// The firmware file name of the last boot (empty when none was booted).
const std::string& EMU_BootedFirmwareName();
// The version block of the last firmware header (16 bytes).
const std::uint8_t* EMU_FirmwareVersionBlock();
// "Mon DD YYYY" from the YY?MM?DD date at the start of a version block.
std::string EMU_FormatFirmwareDate(const std::uint8_t* versionBlock);
void EMU_FirmwareInfoLines();
int EMU_CmdNoTimeout(std::uintptr_t value);
