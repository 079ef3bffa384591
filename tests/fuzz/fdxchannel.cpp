// FDX channel structures as a program on the target leaves them, on the
// simulator's memory: byte 0 chooses the channel (bit 0 an input channel,
// bit 1 the trace channel with compressed packets), bytes 1-2 the
// structure's length.  Output channels: the rest is the data area.  Input
// channels: four bytes of the target's read index, then host packets, each
// behind a 16-bit length.  The engine must never write outside the
// structure's data area and index words.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "drivers/fdx.h"
#include "simul/simul.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/fdxtrace.h"

namespace {

constexpr std::uint32_t kBase = 0x10000;
constexpr std::uint32_t kGuard = 64;
constexpr std::uint8_t kFill = 0xA5;

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  fuzz::StartDebugger();
  if (CBF_Execute("SYStem.Up") != 1) return 0;
  const bool input = data[0] & 1;
  const bool trace = !input && (data[0] & 2);
  const std::uint32_t length = 40 + LoadU16LE(data + 1) % 0x800;
  data += 3;
  size -= 3;
  // The structure between two guard areas.
  std::vector<std::uint8_t> image(length + 2 * kGuard, kFill);
  std::fill(image.begin() + kGuard, image.begin() + kGuard + length, 0);
  const std::uint32_t area = length - 32;
  if (!input) std::copy_n(data, std::min<std::size_t>(size, area), image.begin() + kGuard + 32);
  if (input && size >= 4) std::copy_n(data, 4, image.begin() + kGuard + 12);
  SIMUL_WriteBlock(image.data(), 0, kBase - kGuard, static_cast<std::uint32_t>(image.size()), 1);
  const std::string range = "D:" + Hex(kBase) + "++" + Hex(length - 1);
  fuzz::Guarded([&] {
    if (trace) {
      CBF_Execute("FDX.MODE COMPRESS ON");
      CBF_Execute("FDX.SIZE 8.");
      CBF_Execute(("FDX.TRACECHANNEL " + range).c_str());
      CBF_Execute("FDX.ARM");
    } else if (CBF_Execute(((input ? "FDX.INCHANNEL " : "FDX.OUTCHANNEL ") + range).c_str()) != 1) {
      return;
    }
    FdxChannel* c = FDX_FindChannel(kBase);
    if (!c) return;
    if (input) {
      for (std::size_t at = 4; at + 2 <= size;) {
        const std::size_t n = std::min<std::size_t>(LoadU16LE(data + at), size - at - 2);
        FDX_FifoPut(c->fifo, data + at + 2, static_cast<std::uint32_t>(n));
        at += 2 + n;
      }
    }
    FDX_Exchange(c, 0);
    FDX_Exchange(c, 0);
    if (trace) {
      FDX_DecodeTrace();
      CBF_Execute("FDX.OFF");
      FDX_TraceState();
    }
  });
  std::vector<std::uint8_t> after(image.size());
  SIMUL_ReadBlock(after.data(), 0, kBase - kGuard, static_cast<std::uint32_t>(after.size()), 1);
  for (std::uint32_t i = 0; i < kGuard; ++i)
    if (after[i] != kFill || after[kGuard + length + i] != kFill) std::abort();
  FDX_CloseAll();
  return 0;
}
