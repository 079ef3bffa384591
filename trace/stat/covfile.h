// The coverage file: COVerage.SAVE and COVerage.LOAD.
//
//   0   32  magic: "korvane coverage data" padded with blanks to 30
//           characters, then 0x1A 0x00
//   32  16  header: word 0 = 1 when page records carry space words, else 0;
//           words 1 to 3 = 0
//   48  ..  page records until the end of the file: the page word (the
//           page's first address, bit 0 set when a space word follows), the
//           space word (bits 0 to 15 the space id), the 256 flag bytes
//
// Words are 32-bit little-endian.  Records go by space id, then address.
// LOAD reads the whole file into a new table and puts it in place only then;
// SAVE writes beside the name and renames over it when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trace/stat/coverage.h"

inline constexpr std::size_t kCovFileMagicBytes = 32;
inline constexpr std::size_t kCovFileHeadBytes = 48;
// The file kind of ".acd" (default extension and history).
inline constexpr int kCovFileKind = 18;
const char* COV_FileMagic();  // 32 bytes

// The file content of a table (tests and SAVE share it through the page
// writer below).  spaceWords: records carry space words.
std::vector<std::uint8_t> COV_FileBytes(const CoverageTable& table, bool spaceWords);

enum class CovFileStatus { Ok, WrongMagic, Damaged, OutOfMemory };
// Reads a file's bytes into an empty table (made with the given space
// setting: without spaces the pages of several spaces with equal addresses
// fall onto one page, the last one read wins).
CovFileStatus COV_ParseFile(std::span<const std::uint8_t> bytes, CoverageTable& out, bool multiSpace);

// SAVE of the program's table to path; 1, or 0 after a user break (the old
// file then stays).  Raises the file layer's errors.
int COV_SaveFile(const std::string& path);
// LOAD from path into the program's table; on any error the old table stays
// and the error is raised.
int COV_LoadFile(const std::string& path);

int COV_CmdSave(std::uintptr_t value);
int COV_CmdLoad(std::uintptr_t value);
