/*
 * Writes and recognises the 48-byte head of a statistic file, with both functions relying on the
 * same magic length.
 */
#include "trace/stat/statfilehead.h"

#include <cstring>

#include "core/host/bytes.h"

void STAT_AppendFileHead(std::vector<std::uint8_t>& out, const char* magic, bool spaceWords) {
  // Copies 32 bytes whatever the text's length, so magic must point to that many.
  out.insert(out.end(), magic, magic + kStatFileMagicBytes);
  std::uint8_t header[kStatFileHeadBytes - kStatFileMagicBytes] = {};
  StoreU32LE(header, spaceWords ? 1 : 0);
  out.insert(out.end(), header, header + sizeof header);
}

bool STAT_FileMagicMatches(const std::uint8_t* data, std::size_t size, const char* magic) {
  // The size test comes first to keep the comparison inside data; bytes after a common zero are
  // not compared.
  return size >= kStatFileMagicBytes &&
         std::strncmp(reinterpret_cast<const char*>(data), magic, kStatFileMagicBytes) == 0;
}
