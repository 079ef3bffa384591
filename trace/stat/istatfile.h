// The instruction statistic file: ISTATistic.SAVE and ISTATistic.LOAD.
//
//   0   32  magic: "korvane istat data" padded with blanks to 27 characters,
//           the byte 0x1A and four bytes 0x00
//   32  16  header: word 0 = 1 when the table has space levels, else 0;
//           words 1 to 3 = 0
//   48  ..  page records until the end of the file
//
// A page record: its length L (this word included), the page's first
// address, a zero word, the space word (bits 0 to 15 the space id, 0 without
// space levels), then the page's 256 entries in address order: the flag
// byte and, when it is not 0, execCount, notExecCount and timeSum as
// unsigned LEB128 numbers.  Words are 32-bit little-endian; records go by
// space id (high byte first), then address.
//
// The file is outside input: every record must lie inside the file, its
// length must hold its 16-byte head and be at most 7696 bytes, its entries
// must end exactly at its end, a number takes at most 10 bytes and fits 64
// bits, and the page address is the first of a page.  LOAD reads the whole
// file into a new table and puts it in place only then; SAVE writes beside
// the name and renames over it when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trace/stat/istat.h"

inline constexpr std::size_t kIstatFileMagicBytes = 32;
inline constexpr std::size_t kIstatFileHeadBytes = 48;
inline constexpr std::size_t kIstatRecordHeadBytes = 16;
inline constexpr std::size_t kIstatRecordMax = 7696;
inline constexpr std::size_t kIstatNumberMax = 10;
// The file kind of ".acd" (default extension and history).
inline constexpr int kIstatFileKind = 18;
const char* ISTAT_FileMagic();  // 32 bytes

// The unsigned LEB128 form of a value; the bytes written (1 to 10).
std::size_t ISTAT_PutLeb128(std::uint8_t* out, std::uint64_t value);

// The longest record the encoder can make: 256 entries of a flag byte and
// three numbers of 10 bytes (SAVE refuses one over kIstatRecordMax).
inline constexpr std::size_t kIstatRecordBuild = kIstatRecordHeadBytes + kIstatPageBytes * (1 + 3 * kIstatNumberMax);
// Writes the record of one page into out (kIstatRecordBuild + 4 bytes of
// room: the encoder writes whole words);
// its length.
std::size_t ISTAT_EncodeRecord(std::uint8_t* out, bool spaceWords, std::uint32_t space, std::uint32_t pageAddress,
                               const IstatPage& page);
// Appends the record of one page; its length.
std::size_t ISTAT_AppendRecord(std::vector<std::uint8_t>& out, bool spaceWords, std::uint32_t space,
                               std::uint32_t pageAddress, const IstatPage& page);
// The whole file content of a table.
std::vector<std::uint8_t> ISTAT_FileBytes(const IstatTable& table);

enum class IstatFileStatus { Ok, WrongMagic, Damaged, OutOfMemory };
// Reads a file's bytes into an empty table (without space levels, pages of
// several spaces with equal addresses fall onto one page: the last one read
// wins).
IstatFileStatus ISTAT_ParseFile(std::span<const std::uint8_t> bytes, IstatTable& out);

// SAVE of the program's table to path (opened empty when absent); 1, or 0
// after a user break (the old file then stays).  Raises the file layer's
// errors.
int ISTAT_SaveFile(const std::string& path);
// LOAD from path; on any error the old table stays and the error is raised.
int ISTAT_LoadFile(const std::string& path);

int ISTAT_CmdSave(std::uintptr_t value);
int ISTAT_CmdLoad(std::uintptr_t value);
