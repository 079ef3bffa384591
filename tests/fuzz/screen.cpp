// Screen requests as the window system sends them to the display back end
// (slot 4), read without a display: every operation's reader runs on the
// bytes, the cell painter and the chart-cell decoders included.
#include <vector>

#include "core/host/bytes.h"
#include "platform/x11/x11.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartCore();
  std::vector<std::uint8_t> request(2 + size);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(size));
  std::copy(data, data + size, request.begin() + 2);
  std::vector<std::uint8_t> reply(256, 0);
  fuzz::Guarded([&] { X11_ScreenRequest(request, reply); });
  return 0;
}
