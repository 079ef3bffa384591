// Screen-request streams as kvnview-win reads them: the request table and
// the length of every continuing request, request after request, never past
// the end of the stream; a create-window request read field by field.
#include <cstdint>
#include <span>

#include "platform/win32/display/winplace.h"
#include "platform/win32/display/winrequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> stream(data, size);
  std::uint32_t streamLength = static_cast<std::uint32_t>(size);
  std::size_t at = 0;
  if (size > 0 && stream[0] == 30) {
    const auto request = WIN32_ReadCreateRequest(stream, 1);
    if (request && request->title.find('\t') != std::string::npos) __builtin_trap();
  }
  while (at < stream.size()) {
    const Win32RequestKind kind = WIN32_RequestKind(stream[at]);
    if (kind != Win32RequestKind::Continuing) break;
    if (stream[at] == 18 && at + 5 <= stream.size()) streamLength = stream[at + 3] | stream[at + 4] << 8;
    const auto next = WIN32_RequestEnd(stream, at, streamLength);
    if (!next) break;
    if (*next <= at || *next > stream.size()) __builtin_trap();
    at = *next;
  }
  return 0;
}
