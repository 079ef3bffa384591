// Debugger link requests as another instance sends them over InterCom,
// answered while an extension routine is inside a trap (and once with no
// routine running).  Reads and writes must stay inside the two images and
// the reply inside its buffer, whatever the addresses, counts and lengths.
// The attach and stop requests are left out: they would stop the routine
// for a debugger that never resumes it.
#include <cstdint>
#include <vector>

#include "rtos/ppcsim.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;

void Service(ExtSimContext&) {
  std::vector<std::uint8_t> request(g_data, g_data + g_size);
  PPCSIM_DebugReply(request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9 || size > 70000) return 0;
  if (data[8] == 1 || data[8] == 41 || data[8] == 45) return 0;
  fuzz::StartCore();
  std::vector<std::uint8_t> text = {0x7f, 0xe0, 0x00, 0x08, 0x4e, 0x80, 0x00, 0x20};  // trap; blr
  std::vector<std::uint8_t> image(0x2000, 0);
  ExtMemoryRecord loaded;
  loaded.textEnd = static_cast<std::uint32_t>(text.size());
  loaded.dataLow = 0x10000;
  loaded.dataHigh = 0x12000;
  loaded.dataAddress = 0x11000;
  loaded.textImage = text.data();
  loaded.dataImage = image.data();
  g_data = data;
  g_size = size;
  PPCSIM_SetServiceHandler(&Service);
  fuzz::Guarded([&] {
    ExtSimContext ctx;
    PPCSIM_InitContext(ctx, loaded, nullptr, false);
    PPCSIM_Run(ctx, 0, nullptr);
    std::vector<std::uint8_t> idle(data, data + size);
    PPCSIM_DebugReply(idle);
  });
  PPCSIM_SetServiceHandler(nullptr);
  return 0;
}
