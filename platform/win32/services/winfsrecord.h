// The requests of the file-system driver read from their records: plain C++
// over spans, so that a request whose counted bytes run past what arrived is
// refused before anything is done.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Open mode bits (the upper half of the core's open flags).
inline constexpr std::uint16_t kFsModeTemporary = 0x0002;
inline constexpr std::uint16_t kFsModeHandleOnly = 0x0010;
inline constexpr std::uint16_t kFsModeShared = 0x0040;
inline constexpr std::uint16_t kFsModeAccess = 0x0300;
inline constexpr std::uint16_t kFsModeCreate = 0x0400;
inline constexpr std::uint16_t kFsModeTruncate = 0x1000;
inline constexpr std::uint16_t kFsModeNew = 0x2000;
// A position of all ones: the transfer starts where the file stands.
inline constexpr std::uint64_t kFsNoSeek = ~std::uint64_t{0};

struct Win32FsRequest {
  std::uint8_t op = 0;
  std::uint16_t mode = 0;      // open: the mode word; close, flush: the flags
  std::uint32_t handle = 0;    // file handle or pipe number
  std::uint64_t position = kFsNoSeek;
  std::uint32_t count = 0;     // bytes to read or write (22: the total)
  std::string_view path;       // first path or name, or the configuration line
  std::string_view second;     // rename: the new path; listing: the pattern
  std::span<const std::uint8_t> data;  // write data (22: the block)
  // A 64-bit write (27) whose data the file layer hands over in its transfer
  // area carries none in the record: then this is false and data is empty.
  bool dataInRecord = true;
};

// The request in the driver's record (16-bit length, operation, arguments);
// nothing when the arguments its operation needs run past the counted bytes.
// Operations without arguments, and unknown ones, always decode.
std::optional<Win32FsRequest> WIN32_DecodeFsRequest(std::span<const std::uint8_t> record);
