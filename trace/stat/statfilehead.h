// The head that the statistic files begin with (the coverage file, the
// instruction statistic file):
//
//   0   32  magic: the file's own text, padded with blanks, then 0x1A and
//           bytes 0x00
//   32  16  header: word 0 = 1 when the records carry space words, else 0;
//           words 1 to 3 = 0
//
// Words are 32-bit little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t kStatFileMagicBytes = 32;
inline constexpr std::size_t kStatFileHeadBytes = 48;

// Appends the magic (32 bytes) and the header.
void STAT_AppendFileHead(std::vector<std::uint8_t>& out, const char* magic, bool spaceWords);
// Whether the size bytes at data begin with the magic; it compares as a
// zero-terminated text.
bool STAT_FileMagicMatches(const std::uint8_t* data, std::size_t size, const char* magic);
