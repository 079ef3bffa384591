// Speed of composing chart cells into the scratch image of the display back
// end (the put on the display excluded): a window of 160 x 64 plane cells of
// 8 x 16 pixels, one sequence per row, as a trace chart sends it.  The goal
// is 60 frames per second or more.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/x11/x11int.h"

namespace {

constexpr int kColumns = 160;
constexpr int kRows = 64;

// One row of plane cells of mode 3 with three planes, a marker and grid
// lines in some of them.
std::vector<std::uint8_t> MakeRow(int row) {
  std::vector<std::uint8_t> s;
  for (int col = 0; col < kColumns; ++col) {
    const bool marked = (col + row) % 7 == 0;
    s.push_back(static_cast<std::uint8_t>(0x07 | (marked ? 0x10 : 0) | 0x40));
    for (int plane = 0; plane < 3; ++plane) {
      const int start = (col * 3 + row + plane * 5) % 12;
      s.push_back(static_cast<std::uint8_t>(start * 16 + 4));  // four row bytes from the start row
      for (int k = 0; k < 4; ++k) s.push_back(static_cast<std::uint8_t>(0x81 >> ((k + plane) % 8) | 0x18));
      s.push_back(0xF2);  // the last row byte twice more
      s.push_back(0xF0);
    }
    if (marked) s.push_back(static_cast<std::uint8_t>(((row % 16) << 4) | (col % 8)));
  }
  s.push_back(0x01);  // not a cell: ends the sequence
  return s;
}

void BM_ComposePlaneCells(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> rows;
  for (int r = 0; r < kRows; ++r) rows.push_back(MakeRow(r));
  std::array<std::uint32_t, 96> pixels{};
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x00102030u * static_cast<std::uint32_t>(i + 1);
  X11ChartSetup setup;
  setup.mode = 3;
  setup.style = 0x40;
  setup.cellWidth = 8;
  setup.cellHeight = 16;
  setup.imagePixels = pixels.data();
  std::vector<std::uint32_t> scratch(4096 * 32);
  X11ImageBuffer image;
  image.data = reinterpret_cast<std::uint8_t*>(scratch.data());
  image.width = 4096;
  image.height = 32;
  image.bytesPerLine = 4096 * 4;
  image.bitsPerPixel = 32;
  std::int64_t frames = 0;
  for (auto _ : state) {
    for (const auto& row : rows) {
      X11ChartResult r = X11_ComposeChartCells(row, 0, 1, setup, image);
      benchmark::DoNotOptimize(r.cells);
      benchmark::DoNotOptimize(scratch.data());
    }
    ++frames;
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComposePlaneCells)->Unit(benchmark::kMillisecond);

}  // namespace
