// Request records of kvnview-win's file-system driver: whatever the record,
// the decoded arguments lie inside it.
#include <cstdint>
#include <span>

#include "platform/win32/services/winfsrecord.h"

namespace {

bool Inside(const std::uint8_t* begin, std::size_t size, const void* p, std::size_t n) {
  const auto* at = static_cast<const std::uint8_t*>(p);
  return n == 0 || (at >= begin && at + n <= begin + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto q = WIN32_DecodeFsRequest(std::span<const std::uint8_t>(data, size));
  if (!q) return 0;
  if (!Inside(data, size, q->path.data(), q->path.size()) || !Inside(data, size, q->second.data(), q->second.size()) ||
      !Inside(data, size, q->data.data(), q->data.size()))
    __builtin_trap();
  return 0;
}
