/*
 * Builds one driver request directly in the record from HOST_GetRequestRecord and sends it.
 * Appends go through Take, which moves used_ past the four header bytes; one failed append clears
 * ok_ for good, and Send then returns status 16 without calling the host.
 */
#include "core/host/filereq.h"

#include <cstring>

#include "core/host/bytes.h"
#include "core/host/os.h"

FileRequest::FileRequest(std::uint8_t op) : record_(HOST_GetRequestRecord()) {
  if (record_.size() < 4) {
    ok_ = false;
    return;
  }
  record_[2] = kSlotFile;
  record_[3] = op;
}

std::uint8_t* FileRequest::Take(std::size_t n) {
  // !ok_ is tested first because with a record under four bytes the subtraction would wrap. The
  // last test keeps the length word within 16 bits.
  if (!ok_ || n > record_.size() - used_ || used_ + n - 2 > 0xFFFF) {
    ok_ = false;
    return nullptr;
  }
  std::uint8_t* p = record_.data() + used_;
  used_ += n;
  return p;
}

bool FileRequest::U16(std::uint16_t value) {
  std::uint8_t* p = Take(2);
  if (p) StoreU16LE(p, value);
  return p != nullptr;
}

bool FileRequest::U32(std::uint32_t value) {
  std::uint8_t* p = Take(4);
  if (p) StoreU32LE(p, value);
  return p != nullptr;
}

bool FileRequest::U64(std::uint64_t value) {
  std::uint8_t* p = Take(8);
  if (p) StoreU64LE(p, value);
  return p != nullptr;
}

bool FileRequest::Text(const char* text) { return Bytes(text, std::strlen(text) + 1); }

bool FileRequest::Bytes(const void* data, std::size_t n) {
  std::uint8_t* p = Take(n);
  if (p && n) std::memcpy(p, data, n);
  return p != nullptr;
}

FileReplyView FileRequest::Send() {
  FileReplyView view;
  if (!ok_) {
    view.status = 16;
    return view;
  }
  // The length leaves out its own two bytes: one U16 argument gives used_ 6 and length 4.
  StoreU16LE(record_.data(), static_cast<std::uint16_t>(used_ - 2));
  HOST_SendBuiltRequest(nullptr);
  const DrvRecord reply = HOST_GetReplyRecord();
  const std::size_t n = DrvReplyLength(reply);
  if (n < 2) return view;
  view.status = LoadU16LE(DrvReplyData(reply));
  view.data = DrvReplyData(reply) + 2;
  view.size = n - 2;
  return view;
}
