// Requests of the file layer to the file-system driver (slot 3): built in
// place in the host request buffer, answered with a status word and data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host/drvslot.h"

// The reply of a request: its status (0 success, else a file error code; an
// empty reply counts as 8) and the data after the status word, bounded by
// the reply's length and record.  Valid until the next host request.
struct FileReplyView {
  std::uint32_t status = 8;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

class FileRequest {
 public:
  explicit FileRequest(std::uint8_t op);
  // Each append fails (and the request is then refused with error 16) when
  // the arguments would not fit the request record.
  bool U16(std::uint16_t value);
  bool U32(std::uint32_t value);
  bool U64(std::uint64_t value);
  bool Text(const char* text);  // with its terminating zero
  bool Bytes(const void* data, std::size_t n);
  FileReplyView Send();

 private:
  std::uint8_t* Take(std::size_t n);
  DrvRecord record_;
  std::size_t used_ = 4;
  bool ok_ = true;
};
