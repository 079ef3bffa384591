// Speed of the graphic window's index-mode drawing: a series of 100,000
// 32-bit entries read from a memory image and drawn as a vector curve over
// a body of 160 x 32 cells, from a cleared picture to the complete one.  A
// drawing call keeps to its 60 ms slice; the goal is a complete picture of
// the whole series in well under a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/dev.h"
#include "window/chart.h"
#include "window/graph.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::uint32_t kBase = 0x10000;
constexpr int kEntries = 100000;
std::vector<std::uint8_t> g_image;

bool ReadImage(const AddressValue& at, std::uint8_t* out, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t a = static_cast<std::uint64_t>(at.offset) + i - kBase;
    out[i] = a < g_image.size() ? g_image[a] : 0;
  }
  return true;
}

void BM_DrawSeries(benchmark::State& state) {
  g_image.clear();
  for (int i = 0; i < kEntries; ++i) {
    const auto v = static_cast<std::uint32_t>((i * 7919) % 65536);
    for (int b = 0; b < 4; ++b) g_image.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  }
  WIN_Init();
  WIN_SetDisplayMaximum(200, 60, 8, 16);
  WIN_SetScreenSize(200, 60);
  DEV_SetCurrent(DEV_Debugger());
  GraphTargetServices services;
  services.read = &ReadImage;
  GRAPH_SetTargetServices(services);
  GraphOpenArgs a;
  a.starts = {AddressValue{kBase, 0}};
  a.end = AddressValue{kBase + 4 * kEntries - 1, 0};
  a.scale = MATH_IntToFloat(256);
  a.step = a.width = 4;
  a.kind = kGraphUnsigned;
  WIN_SetDefiningCommand("BENCH", "");
  WIN_PendingDefinition().width = 16 + 160;
  WIN_PendingDefinition().height = 2 + 32;
  GRAPH_OpenWindow(a);
  WindowRecord* w = WIN_At(0);
  WIN_SetCurrent(w);
  std::int64_t calls = 0;
  for (auto _ : state) {
    GRAPH_Context(*w).completeRedraw = true;
    while (w->draw(*w) != kGraphDrawDone) ++calls;
    ++calls;
  }
  state.counters["calls_per_picture"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
  state.counters["entries_per_second"] =
      benchmark::Counter(static_cast<double>(kEntries) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  WIN_Close(*w);
}
BENCHMARK(BM_DrawSeries)->Unit(benchmark::kMillisecond);

}  // namespace
