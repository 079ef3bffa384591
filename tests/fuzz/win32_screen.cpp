// Screen-request streams as kvnview-win reads them: the request table and
// the length of every continuing request, request after request, never past
// the end of the stream; a create-window request read field by field, and
// the requests of the frame controls and softkeys read by their own readers
// to the same end as the request table's length.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/win32/display/winctlread.h"
#include "platform/win32/display/winplace.h"
#include "platform/win32/display/winrequest.h"

namespace {

// The end that a control request's reader finds (nothing: refused or not
// one of them).
std::optional<std::size_t> ReaderEnd(std::span<const std::uint8_t> s, std::size_t at) {
  const std::size_t a = at + 1;
  const auto end = [](const auto& r) -> std::optional<std::size_t> {
    if (!r) return std::nullopt;
    return r->end;
  };
  switch (s[at]) {
    case 32: return end(WIN32_ReadSoftkeyRequest(s, a));
    case 33: return end(WIN32_ReadScrollBarRequest(s, a));
    case 34: return end(WIN32_ReadPaneRequest(s, a));
    case 62: return end(WIN32_ReadMarkerRequest(s, a));
    case 67: return end(WIN32_ReadPaletteRequest(s, a));
    case 77: {
      const auto r = WIN32_ReadScaleRequest(s, a);
      if (r && r->text.size() > kWin32ScaleText) __builtin_trap();
      return end(r);
    }
    case 41: return end(WIN32_ReadInlineEditRequest(s, a));
    case 44: return end(WIN32_ReadTitleRequest(s, a));
    case 47: return end(WIN32_ReadShowRequest(s, a));
    default: return std::nullopt;
  }
}

}  // namespace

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
    const auto read = ReaderEnd(stream, at);
    if (read && (*read <= at || *read > stream.size())) __builtin_trap();
    if (kind != Win32RequestKind::Continuing) break;
    if (stream[at] == 18 && at + 5 <= stream.size()) streamLength = stream[at + 3] | stream[at + 4] << 8;
    const auto next = WIN32_RequestEnd(stream, at, streamLength);
    // A continuing request read by its reader ends where the table says.
    if (read && read != next) __builtin_trap();
    if (!next) break;
    if (*next <= at || *next > stream.size()) __builtin_trap();
    at = *next;
  }
  return 0;
}
