// The target-side logger (LOGGER): a trace method whose records the target
// program writes itself.
//
// A logging routine on the target stores 16-byte records into a ring in
// target memory and keeps a 32-byte control block beside it.  The host arms
// and stops the logger by writing words of the control block, reads its
// state from the block and reads the records from the ring in blocks of 128,
// newest first.  The ring is read as the "Logger" trace source (kind 3).
//
// Control block (eight 32-bit words in target byte order):
//   0 ring address, 1 ring size in records, 2 record counter, 3 trigger
//   counter (-1 none), 4 control (bit 0 recording, bits 8-15 STACK),
//   5 status (bit 0 ring full, bit 8 triggered, bit 9 stopped), 6, 7 unused.
// Record (four words): kind << 28 | access size << 24 | byte << 16 | tick
//   bits 32-47; tick bits 0-31; address; data.
//
// Record numbers after a refresh: FIFO newest -1 .. oldest -count, STACK
// oldest 0 .. count - 1, and around the trigger when the target set one.
// The state byte: 0 OFF, 1 Arm, 2 break, 3 trigger, 4 DISable; bit 0x10
// while a file loaded with LOGGER.LOAD replaces the live data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/host/address.h"

struct CommandEntry;
struct TraceObject;
struct TraceRecord;
struct TraceSource;

inline constexpr std::uint32_t kLoggerMaxSize = 16777216;
inline constexpr std::uint32_t kLoggerRecordSize = 16;
inline constexpr std::uint32_t kLoggerBlockRecords = 128;
inline constexpr std::uint32_t kLoggerControlBytes = 32;
inline constexpr std::uint32_t kLoggerFileHeaderSize = 64;
inline constexpr std::uint32_t kLoggerFileRecordSize = 32;

// State values.
inline constexpr std::uint8_t kLoggerOff = 0;
inline constexpr std::uint8_t kLoggerArm = 1;
inline constexpr std::uint8_t kLoggerBreak = 2;
inline constexpr std::uint8_t kLoggerTrigger = 3;
inline constexpr std::uint8_t kLoggerDisable = 4;
inline constexpr std::uint8_t kLoggerLoaded = 0x10;

// The magics of logger files and logger export files (32 bytes each).
inline constexpr char kLoggerFileMagic[] = "korvane logger data           \x1a";
inline constexpr char kLoggerExportMagic[] = "korvane logger export data    \x1a";
static_assert(sizeof kLoggerFileMagic == 32 && sizeof kLoggerExportMagic == 32);

// Words of the control block.
enum LoggerWord : int {
  kLoggerWordRing = 0,
  kLoggerWordRingSize = 1,
  kLoggerWordCounter = 2,
  kLoggerWordTrigger = 3,
  kLoggerWordControl = 4,
  kLoggerWordStatus = 5,
};

struct LoggerControlBlock {
  std::uint32_t word[8] = {};
};

// The control block from its 32 bytes in target byte order.
LoggerControlBlock LOGGER_DecodeControlBlock(const std::uint8_t* bytes, bool littleEndian);

// What a status read makes of a control block for a ring of `size` records
// at `ringOffset`.  A block whose ring address or size is not the ring the
// host reads, or whose trigger counter lies outside the records written, is
// not valid: it is treated as an empty ring.
struct LoggerRingStatus {
  bool valid = false;
  std::uint32_t count = 0;       // records held
  std::uint32_t writeIndex = 0;  // the ring position the next record takes
  std::int64_t trigger = -1;     // trigger distance, -1 none
};
LoggerRingStatus LOGGER_RingStatus(const LoggerControlBlock& block, std::uint32_t size, std::uint32_t ringOffset,
                                   bool stack);

// The ring positions a block of records is read from, newest first: calls
// read(position, n) for runs of n records at ring positions position ..
// position + n - 1, which go into the slots from `first` on in reverse
// order.  `records` records are wanted starting with the one `first` places
// before the newest.  Every position lies inside the ring.
template <class Read>
void LOGGER_ForEachRun(std::uint32_t writeIndex, std::uint32_t size, std::uint32_t first, std::uint32_t records,
                       Read read) {
  if (size == 0) return;
  std::int64_t p = (static_cast<std::int64_t>(writeIndex % size) + size - first % size) % size;
  while (records > 0) {
    std::int64_t n = std::min<std::uint32_t>(records, 4096 / kLoggerRecordSize);
    if (p <= 0) p += size;
    if (p - n < 0) n = p;
    p -= n;
    if (!read(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(n))) return;
    records -= static_cast<std::uint32_t>(n);
  }
}

// The header of a logger file (after the 32-byte magic): false when the
// magic is not the logger data magic or the records do not lie in a file of
// `length` bytes.
struct LoggerFileHeader {
  bool timestamps = false;
  std::uint32_t recordSize = 0;
  std::uint32_t options = 0;
  std::uint32_t count = 0;
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int32_t ref = 0;
};
bool LOGGER_ParseFileHeader(const std::uint8_t* head, std::uint64_t length, LoggerFileHeader* out);

// ---- The trace method ---------------------------------------------------------------------------
int LOGGER_Refresh(TraceObject* object, const void* argument);
int LOGGER_ReadRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int LOGGER_ReadFileRecord(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
extern CommandEntry* const LOGGER_CommandTable;
int LOGGER_CmdGroup(std::uintptr_t table);
int LOGGER_StoreSettings(std::uintptr_t value);
// Registers LOGGER with the trace methods, its command group and STOre writer.
void LOGGER_RegisterMethod();
void LOGGER_Reset();
void LOGGER_Off();
void LOGGER_Init();
void LOGGER_Arm();
void LOGGER_Poll();
TraceSource& LOGGER_Source();
TraceObject& LOGGER_FileObject();
TraceObject& LOGGER_LoadObject();
// The state byte (with 0x10 while a file is loaded).
std::uint8_t LOGGER_State();
std::uint32_t LOGGER_Size();
AddressValue LOGGER_Address();
AddressValue LOGGER_RingAddress();

// Script functions "LOGGER.RECORDS", "LOGGER.REF", "LOGGER.STATE".
void LOGGER_FnRecords(void* result, const void* const* arguments);
void LOGGER_FnRef(void* result, const void* const* arguments);
void LOGGER_FnState(void* result, const void* const* arguments);
