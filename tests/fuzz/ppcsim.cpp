// RTOS extension code as an extension file delivers it: the input is the
// text segment (big-endian instruction words), run from address 0 with two
// arguments over a 12 KiB data segment.  Whatever the words, the host must
// neither crash nor touch memory outside the two images, and every run must
// end (a clock that advances with every reading bounds the loops).
#include <cstdint>
#include <vector>

#include "core/host/os.h"
#include "rtos/ppcsim.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

std::uint64_t g_us = 0;
std::uint64_t Ticking() { return g_us += 1000; }
std::uint64_t Wall() { return 0; }
void Sleep(std::uint64_t) {}
const OsClockHooks kClock{&Ticking, &Wall, &Sleep};

// Services answer nothing; one that asks for it ends the run.
void Service(ExtSimContext& c) {
  if (c.regs.gpr[2] == 0) c.regs.pc = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > 65536) return 0;
  fuzz::StartCore();
  std::vector<std::uint8_t> text(data, data + (size & ~std::size_t{3}));
  std::vector<std::uint8_t> image(0x3000, 0);
  ExtMemoryRecord loaded;
  loaded.textEnd = static_cast<std::uint32_t>(text.size());
  loaded.dataLow = 0x10000;
  loaded.dataHigh = 0x13000;
  loaded.dataAddress = 0x11000;
  loaded.textImage = text.data();
  loaded.dataImage = image.data();
  OS_SetClockHooks(&kClock);
  PPCSIM_SetTimeoutMs(200);
  PPCSIM_SetServiceHandler(&Service);
  fuzz::Guarded([&] {
    ExtSimContext ctx;
    PPCSIM_InitContext(ctx, loaded, nullptr, false);
    const ExtSimArg args[] = {std::uint32_t{0x10000}, std::string_view("task")};
    PPCSIM_Run(ctx, 0, "is", args);
  });
  PPCSIM_SetServiceHandler(nullptr);
  OS_SetClockHooks(nullptr);
  return 0;
}
