// Chart cells of the row stream (pixel, plane and timing cells) decoded and
// composed into an image of 32 or 8 bits per pixel: the first bytes choose
// the mode, the style's low byte, the cell size and the depth.
#include <array>
#include <vector>

#include "platform/x11/x11int.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static constexpr int kModes[] = {1, 2, 3, 4, 5, 6, 22, 23, 24, 25};
  std::array<std::uint32_t, 96> pixels{};
  std::array<std::uint32_t, 256> window{};
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 0x010101u);
  X11ChartSetup c;
  c.mode = kModes[data[0] % std::size(kModes)];
  c.style = data[1] | (static_cast<std::uint32_t>(data[1]) << 8 & 0x6000);
  c.cellWidth = 1 + data[2] % 24;
  c.cellHeight = 1 + data[3] % 40;
  c.imagePixels = pixels.data();
  c.windowPixels = window.data();
  const bool eight = data[0] & 0x80;
  std::vector<std::uint8_t> buffer(eight ? 512 * 32 : 512 * 32 * 4);
  X11ImageBuffer image;
  image.data = buffer.data();
  image.width = 512;
  image.height = 32;
  image.bitsPerPixel = eight ? 8 : 32;
  image.bytesPerLine = eight ? 512 : 2048;
  const std::span<const std::uint8_t> stream(data + 4, size - 4);
  std::size_t pos = 0;
  while (pos < stream.size()) {
    X11ChartResult r = X11_ComposeChartCells(stream, pos, 1, c, image);
    if (r.next == kX11StreamCut || r.next <= pos) break;
    pos = r.next + 1;  // the byte that ended the sequence
  }
  return 0;
}
