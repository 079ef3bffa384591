// The header of the code files of the debug hardware (see core/host/fcc.h).
#include "core/host/fcc.h"

#include "core/host/bytes.h"

bool FccHeader::Read(const ReadFn& read, std::uint64_t fileSize) {
  bytes_.clear();
  length_ = 0;
  fileSize_ = fileSize;
  std::vector<std::uint8_t> bytes(kFccHeaderBytes);
  if (fileSize < kFccHeaderBytes || !read(bytes.data(), kFccHeaderBytes)) return false;
  const std::uint32_t h = LoadU32LE(bytes.data() + kFccLengthWord);
  if (h > fileSize) return false;
  if (h > kFccHeaderBytes) {
    bytes.resize(h);
    if (!read(bytes.data() + kFccHeaderBytes, h - kFccHeaderBytes)) return false;
  }
  bytes_ = std::move(bytes);
  length_ = h;
  return true;
}

std::optional<FccEntry> FccHeader::Entry(std::uint32_t n) const {
  // The whole 16-byte entry lies inside the header (n <= H / 16 - 7).
  if (length_ / kFccEntryBytes < 7 || n > length_ / kFccEntryBytes - 7) return std::nullopt;
  const std::uint8_t* p = bytes_.data() + kFccFirstEntry + kFccEntryBytes * n;
  FccEntry e{LoadU32LE(p), LoadU32LE(p + 4)};
  if (e.offset == 0 || e.length == 0) return std::nullopt;
  if (std::uint64_t{e.offset} + e.length > fileSize_) return std::nullopt;
  return e;
}
