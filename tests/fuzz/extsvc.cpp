// The services of RTOS extensions under untrusted extension code: a loaded
// extension whose routine traps with service numbers and registers taken
// from the input, over a data segment that the input fills.  Whatever the
// numbers and registers, the host must neither crash nor write outside the
// extension's data image, and never into its text: guard bytes around both
// images are checked after every input.  Service 2577, which runs a command
// line that the extension formats, is left out: its lines are commands of
// the user's own extension.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/host/os.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

std::uint64_t g_us = 0;
std::uint64_t Ticking() { return g_us += 1000; }
std::uint64_t Wall() { return 0; }
void Sleep(std::uint64_t) {}
const OsClockHooks kClock{&Ticking, &Wall, &Sleep};

// svc: r2 = r3, r3..r7 = r4..r8, the trap, and back.
constexpr std::uint32_t kSvc[] = {0x7c621b78u, 0x7c832378u, 0x7ca42b78u, 0x7cc53378u,
                                  0x7ce63b78u, 0x7d074378u, 0x7fe00008u, 0x4e800020u};

constexpr std::uint32_t kNumbers[] = {
    259,  260,  261,  262,  263,  264,  265,  266,  267,  268,  269,  270,  271,  272,  273,  274,  275,
    276,  277,  278,  279,  280,  513,  514,  515,  516,  517,  518,  519,  520,  521,  769,  770,  771,
    772,  773,  774,  775,  785,  786,  787,  789,  801,  802,  803,  832,  849,  850,  851,  852,  853,
    864,  865,  1281, 1297, 1298, 1299, 1300, 1313, 1537, 1538, 1539, 1540, 1541, 1542, 2305, 2306,
    2561, 2562, 2579, 2593, 2594, 2609, 2610, 2817, 2818};

constexpr std::uint32_t kTextEnd = 0x100;
constexpr std::uint32_t kDataLow = 0x10000, kDataAddress = 0x11000, kDataHigh = 0x13000;
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

// An address near the segments (mostly inside the data segment), or any.
std::uint32_t Register(fuzz::Replies& in) {
  const std::uint32_t w = in.Word();
  switch (w & 3) {
    case 0: return kDataLow + (w >> 2) % (kDataHigh - kDataLow + 16);
    case 1: return (w >> 2) & 0xFFF;
    case 2: return w >> 2;
    default: return w;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8 || size > 16384) return 0;
  fuzz::StartDebugger();
  // The first half fills the data segment from the data address on; the
  // second gives the traps.
  const std::size_t half = std::min<std::size_t>(size / 2, kDataHigh - kDataAddress);
  std::vector<std::uint8_t> text(kGuard + kTextEnd + kGuard, kGuardByte);
  std::fill(text.begin() + kGuard, text.begin() + kGuard + kTextEnd, 0);
  for (std::size_t i = 0; i < std::size(kSvc); ++i) {
    for (int b = 0; b < 4; ++b) text[kGuard + 4 * i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(kSvc[i] >> (24 - 8 * b));
  }
  const std::vector<std::uint8_t> textBefore = text;
  std::vector<std::uint8_t> image(kGuard + (kDataHigh - kDataLow) + kGuard, kGuardByte);
  std::fill(image.begin() + kGuard, image.end() - kGuard, 0);
  std::copy(data, data + half, image.begin() + kGuard + (kDataAddress - kDataLow));

  ExtMemoryRecord loaded;
  loaded.textEnd = kTextEnd;
  loaded.dataLow = kDataLow;
  loaded.dataHigh = kDataHigh;
  loaded.dataAddress = kDataAddress;
  loaded.textImage = text.data() + kGuard;
  loaded.dataImage = image.data() + kGuard;
  OS_SetClockHooks(&kClock);
  PPCSIM_SetTimeoutMs(200);
  PPCSIM_SetServiceHandler(&EXT_ServiceTrap);

  fuzz::Replies in{data + half, size - half, 0};
  for (int step = 0; step < 64 && in.at < in.size; ++step) {
    const std::uint8_t pick = in.Byte();
    const std::uint32_t number = pick < 0xF0 ? kNumbers[pick % std::size(kNumbers)] : in.Word() & 0xFFFF;
    if (number == 2577) continue;
    EXT_RunKind() = in.Byte() % 24;
    std::array<std::uint32_t, 5> r{};
    for (std::uint32_t& v : r) v = Register(in);
    fuzz::Guarded([&] {
      ExtSimContext ctx;
      PPCSIM_InitContext(ctx, loaded, nullptr, false);
      const ExtSimArg args[] = {number, r[0], r[1], r[2], r[3], r[4]};
      PPCSIM_Run(ctx, 0, "iiiiii", args);
    });
  }
  EXT_RunKind() = 0;
  EXT_ClearServices();
  PPCSIM_SetServiceHandler(nullptr);
  OS_SetClockHooks(nullptr);

  const bool textKept = text == textBefore;
  const bool guardsKept = std::all_of(image.begin(), image.begin() + kGuard, [](std::uint8_t b) { return b == kGuardByte; }) &&
                          std::all_of(image.end() - kGuard, image.end(), [](std::uint8_t b) { return b == kGuardByte; });
  if (!textKept || !guardsKept) std::abort();
  return 0;
}
