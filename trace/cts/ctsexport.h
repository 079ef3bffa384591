// Context tracking: CTS.EXPORT and its file.  The command replays a record
// range interval by interval in the engine mode Export; while its file is
// open, the instruction step, the memory hooks and the cache model hand
// their records to the writers below.
//
// The file ("korvane cts export data"): the 32-byte magic, a 32-byte header
// record, then records of 32 bytes in the order the replay produces them
// (little-endian):
//   0  u32 kind word: bits 0-7 access kind (0x01 read, 0x41 write, 0x02
//      fetch or instruction, 0x03 register, 0x00 other), bits 8-9 class
//      (0 core, 1 bus, 2 cache), bit 15 the data is not fully known, bit 18
//      an access in a special address space
//   4  u8  core: byte-enable mask (1 << size) - 1; else 0
//   5  u8  cache: the operation byte; else 0
//   6  u8  size in bytes; bus and cache records: the count
//   7  u8  bus: the transfer number of its direction; cache: the unit bit
//   8  u32 address (register records: the program counter)
//   12 u32 0
//   16 u64 data: opcode bytes, the value masked to its size, the register
//      value with its known word above it, or the cache operand
//   24 u64 time code of the current instruction (CTS_ExportTimeCode)
//
// The file is written beside its final name and takes that name when the
// export ends; after a user break or a failed write it holds the records
// written so far (a failed write then fails the command with the file
// error).
#pragma once

#include <cstdint>
#include <string>

#include "core/host/address.h"

struct CommandEntry;

inline constexpr char kCtsExportMagic[] = "korvane cts export data       \x1a";
static_assert(sizeof kCtsExportMagic == 32);
inline constexpr std::size_t kCtsExportRecordBytes = 32;

// Record kind words.
inline constexpr std::uint32_t kCtsRecordRead = 0x01;
inline constexpr std::uint32_t kCtsRecordWrite = 0x41;
inline constexpr std::uint32_t kCtsRecordInstruction = 0x02;
inline constexpr std::uint32_t kCtsRecordRegister = 0x03;
inline constexpr std::uint32_t kCtsRecordBus = 0x100;
inline constexpr std::uint32_t kCtsRecordCache = 0x200;
inline constexpr std::uint32_t kCtsRecordUnknown = 0x8000;
inline constexpr std::uint32_t kCtsRecordSpace = 0x40000;

// The stored time of a record: t + t/4 (t shifted arithmetically), shifted
// right by 4 as an unsigned 64-bit value.
std::uint64_t CTS_ExportTimeCode(std::int64_t time);

// CTS.EXPORT <file> [<range>] [/CORE] [/CACHE] [/BUS] [/Register <register>]
// [/FILE].  /CACHE and /BUS need the CTS mode CACHE ("##cbf_serror").
int CTS_CmdExport(std::uintptr_t value);
extern CommandEntry CTS_ExportOptions[];

// The writers of the replay (nothing is written outside an export).  The
// instruction step writes the instruction record and the register record
// of an instruction before it executes.
void CTS_ExportInstruction(const AddressValue& address, std::uint32_t length, const std::uint8_t* code,
                           std::int64_t position, std::int64_t time);
// CTS_ExportMemoryAccess (trace/cts/ctsmem.h) is the data access writer;
// the cache model's records arrive through its export sink.

// Adds count to the count byte of the last cache or bus record written.
void CTS_PatchLastCacheRecord(int count);
void CTS_PatchLastBusRecord(int count);

// Whether an export file is open (the writers write).
bool CTS_ExportActive();
