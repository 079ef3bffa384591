// The header of the code files of the debug hardware: the box firmware
// "fcc.kvn" and the FPGA code files of the trace unit ("fcc.kvn",
// "fccgeneric.kvn" and the processor's own file).  All words little-endian:
//
//   0-79          not used here
//   80            the header length H, counted from the start of the file
//                 (the box firmware's block chain starts at H)
//   84 .. H-1     the rest of the header; inside it, from byte 96, entries
//                 of 16 bytes: the file offset and the length of code n at
//                 96 + 16 n and 100 + 16 n (the other two words not used)
//
// Entry n lies inside the header when n <= H / 16 - 7; an entry with
// offset 0 or length 0 is missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

inline constexpr std::size_t kFccHeaderBytes = 84;
inline constexpr std::size_t kFccLengthWord = 80;
inline constexpr std::size_t kFccFirstEntry = 96;
inline constexpr std::size_t kFccEntryBytes = 16;

struct FccEntry {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

class FccHeader {
 public:
  // Reads exactly n bytes into the buffer (false on a short read).
  using ReadFn = std::function<bool(std::uint8_t* buffer, std::size_t n)>;
  // Reads the first 84 bytes, then the rest of the header up to H, from
  // the start of a file of fileSize bytes.  False when the file is short
  // or H lies beyond its end.
  bool Read(const ReadFn& read, std::uint64_t fileSize);
  // H (0 before a successful Read).
  std::uint32_t Length() const { return length_; }
  // Entry n when it lies inside the header, is not missing and its code
  // ends inside the file.
  std::optional<FccEntry> Entry(std::uint32_t n) const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t length_ = 0;
  std::uint64_t fileSize_ = 0;
};
