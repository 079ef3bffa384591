// Decoding of a Common Flash Interface query table: the command set, the
// family of the chip table it maps to, the geometry and the declaration of
// the erase block regions.  The bytes come through a reader, so that the
// same decode serves the device (FLASH.CFI, FLASH.CFI.SIZE) and tables given
// as data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How the device answers on the bus (chosen by the probe).
struct CfiGeometry {
  std::uint32_t b = 1;   // bus width in bytes
  std::uint32_t w = 1;   // device width in bytes
  std::uint32_t m = 1;   // address multiplier
  std::uint32_t pattern = 0xFFF1;
  bool swap = false;        // the value is the most significant byte of the bus word
  bool addressXor = false;  // byte addresses XOR 2
};

// The result of a decode (FLASH.CFI.SIZE reads it).
struct CfiRecord {
  std::uint32_t commandSet = 0;
  std::uint32_t family = 0;  // 0x10000 + chip type code
  bool familyFound = false;
  std::int32_t otpRegion = -1;
  std::uint32_t otpFirst = 0, otpLast = 0;
  std::uint32_t primaryTable = 0, alternateTable = 0;
  std::uint32_t chipEraseExponent = 0;
  std::uint32_t sizeExponent = 0;
  std::uint32_t deviceInterface = 0;
  std::uint32_t bufferExponent = 0;
  std::uint32_t regions = 0;
  std::uint32_t region[16] = {};  // low 16 bits: blocks - 1; high 16 bits: block size / 256
  std::uint32_t priMajor = 0, priMinor = 0, technology = 0, protection = 0;
};

// Failures of a decode.
enum class CfiResult {
  kOk = 0,
  kNoDevice = 1,
  kUnknownCommandSet = 2,
  kTooManyRegions = 3,
  kNoFamily = 4,
  kWrongInterface = 5,
  kBadGeometry = 6,
  kSwapNotAllowed = 7,
  kAddressFlag = 8,
};

// The value at a query offset, masked (0xFF a byte, 0xFFFF 16 bits).
using CfiReader = std::function<std::uint32_t(std::uint32_t offset, std::uint32_t mask)>;
// Diagnostic output: every line, and whether the detailed lines are wanted.
struct CfiOutput {
  std::function<void(const std::string&)> line;
  bool detail = false;
};

// Reads and checks the table of a device in query mode.
CfiResult FLASH_CfiDecodeTable(const CfiReader& read, const CfiGeometry& g, CfiRecord& record, const CfiOutput& out);

// The device size on the bus in bytes (b × 2^size / w), 0xFFFFFFFF when it
// does not fit 32 bits.
std::uint64_t FLASH_CfiBusSize(const CfiRecord& record, const CfiGeometry& g);

// The declaration of the regions from start up to end (inclusive): runs of
// equal blocks, at most maxBlocks blocks in all.
struct CfiBlockRun {
  std::uint32_t region = 0;
  std::uint32_t start = 0;
  std::uint32_t blockSize = 0;  // bytes on the bus
  std::uint32_t count = 0;
  bool otp = false;
};
struct CfiPlan {
  std::vector<CfiBlockRun> runs;
  bool stopped = false;     // a block would have passed the end (or the limit)
  bool shortRegions = false;  // the regions end before the end
  std::uint32_t last = 0;   // the last declared address
};
CfiPlan FLASH_CfiPlan(const CfiRecord& record, const CfiGeometry& g, std::uint32_t start, std::uint32_t end,
                      std::uint32_t maxBlocks);

// Set when the last FLASH.CFI failed (the dialog reads it).
bool FLASH_CfiFailed();
// FLASH.CFI and its dialog (FLASH.CFI without arguments).
int FLASH_CmdCfi(std::uintptr_t);
void FLASH_CfiDialog();
// The dialog's buttons and fields (FLASH.CFIDIALOG OK, CLIPBOARD, STATE).
int FLASH_CmdCfiDialog(std::uintptr_t);
// The line the dialog's fields compose (raises the failed check).
std::string FLASH_CfiDialogLine();
// FLASH.CFI.SIZE(address, width name).
void FLASH_FnCfiSize(void* result, const void* const* arguments);
