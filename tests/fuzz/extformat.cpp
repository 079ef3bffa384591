// The format texts of RTOS extensions (the window format language of
// service 1024 and the buffer format language of 1039 and the message
// services).  The input gives r0..r31 (128 bytes, big-endian; a word with
// its top bit clear points into the data segment) and then the format bytes,
// placed at the data address of a 12 KiB data segment; they need not end
// with a zero.  Whatever the bytes, the services must stay inside the
// segment, the cell line and the text buffer they write.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "tests/fuzz/fuzz_env.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kDataLow = 0x10000;
constexpr std::uint32_t kDataAddress = 0x11000;
constexpr std::uint32_t kDataHigh = 0x13000;
constexpr std::size_t kRegisterBytes = 32 * 4;

std::uint32_t Register(const std::uint8_t* p) {
  const std::uint32_t raw = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  return (raw & 0x80000000u) ? raw : kDataLow + raw % (kDataHigh - kDataLow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kRegisterBytes || size > kRegisterBytes + (kDataHigh - kDataAddress)) return 0;
  fuzz::StartCore();
  std::vector<std::uint8_t> text{0x4e, 0x80, 0x00, 0x20};
  std::vector<std::uint8_t> image(kDataHigh - kDataLow, 0);
  std::memcpy(image.data() + (kDataAddress - kDataLow), data + kRegisterBytes, size - kRegisterBytes);
  ExtMemoryRecord loaded;
  loaded.textEnd = static_cast<std::uint32_t>(text.size());
  loaded.dataLow = kDataLow;
  loaded.dataHigh = kDataHigh;
  loaded.dataAddress = kDataAddress;
  loaded.textImage = text.data();
  loaded.dataImage = image.data();
  fuzz::Guarded([&] {
    ExtSimContext ctx;
    PPCSIM_InitContext(ctx, loaded, nullptr, false);
    ExtSimRegisters regs = ctx.regs;
    for (std::size_t i = 0; i < 32; ++i) regs.gpr[i] = Register(data + 4 * i);

    ctx.regs = regs;
    const std::string text1 = EXT_FormatBuffer(ctx, kDataAddress, 4);
    (void)text1;

    std::vector<std::uint32_t> cells(120, 0);
    WIN_OutputToCells(cells.data(), static_cast<int>(cells.size()));
    ctx.regs = regs;
    ctx.regs.gpr[3] = kDataAddress;
    EXT_OutputService(1024, ctx);

    char buffer[257] = {};
    WIN_OutputToBuffer(buffer, 256);
    ctx.regs = regs;
    ctx.regs.gpr[3] = kDataAddress;
    EXT_OutputService(1024, ctx);

    // The format formats into a buffer wherever r3 points.
    ctx.regs = regs;
    ctx.regs.gpr[4] = kDataAddress;
    EXT_OutputService(1039, ctx);
    WIN_ResetOutput();
  });
  return 0;
}
