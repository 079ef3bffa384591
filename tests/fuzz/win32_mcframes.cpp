// Frames of the multicore server as the link reads them: the first byte
// chooses the reply capacity, the rest is what the server sent, read as
// answer after answer until it ends (a closed connection).  The buffer is
// never written beyond its capacity, the payload of a frame announced too
// large is never read, and a version answer takes 4 bytes or none.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32/multicore/mcframe.h"

namespace {

struct Closed {};

class Stream final : public McByteSource {
 public:
  Stream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void Receive(void* buffer, std::size_t length) override {
    if (length > size_ - at_) throw Closed{};
    std::memcpy(buffer, data_ + at_, length);
    at_ += length;
  }
  std::size_t at() const { return at_; }
  std::size_t left() const { return size_ - at_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t capacity = std::uint32_t{data[0]} * 64;
  Stream stream(data + 1, size - 1);
  // A guard after the capacity that must stay untouched.
  std::vector<std::uint8_t> buffer(capacity + 16, 0xA5);
  try {
    const std::size_t before = stream.at();
    const McVersionStatus v = MC_ReceiveVersionAnswer(stream, 0x4B565641, 0x00010202);
    const std::size_t taken = stream.at() - before;
    if (taken != kMcHeaderSize + (v == McVersionStatus::ProtocolFailure ? 0 : 4)) __builtin_trap();
    while (stream.left() > 0) {
      const std::size_t start = stream.at();
      const McAnswer a = MC_ReceiveAnswer(stream, 4, buffer.data(), capacity);
      if (a.stored > capacity) __builtin_trap();
      const std::size_t read = stream.at() - start;
      if (a.status == McAnswerStatus::TooLarge) {
        if (a.announced <= kMcPayloadMax || read != kMcHeaderSize) __builtin_trap();
        break;  // out of step: the link gives the connection up
      }
      if (read != kMcHeaderSize + a.announced) __builtin_trap();
    }
  } catch (const Closed&) {
  }
  for (std::size_t i = capacity; i < buffer.size(); ++i)
    if (buffer[i] != 0xA5) __builtin_trap();
  return 0;
}
