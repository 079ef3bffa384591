// Speed of the graphic window's index-mode drawing: a series of 100,000
// 32-bit entries read from a memory image and drawn as a vector curve over
// a body of 160 x 32 cells, from a cleared picture to the complete one.  A
// drawing call keeps to its 60 ms slice; the goal is a complete picture of
// the whole series in well under a second.
//
// The same pass started by Data.DRAW on the built-in simulator: the same
// 100,000 32-bit entries in its memory drawn into a body 800 pixels wide,
// read through the target access layer.  Its goal is the complete picture within one
// 60 ms slice (calls_per_picture 1).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "core/dev.h"
#include "emu/emumem.h"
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

// Complete redraws of the window, each drawn to its end in as many calls as
// it takes, with the calls per picture and the entries per second.
void MeasurePictures(benchmark::State& state, WindowRecord& w) {
  std::int64_t calls = 0;
  for (auto _ : state) {
    GRAPH_Context(w).completeRedraw = true;
    while (w.draw(w) != kGraphDrawDone) ++calls;
    ++calls;
  }
  state.counters["calls_per_picture"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
  state.counters["entries_per_second"] =
      benchmark::Counter(static_cast<double>(kEntries) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
  MeasurePictures(state, *w);
  WIN_Close(*w);
}
BENCHMARK(BM_DrawSeries)->Unit(benchmark::kMillisecond);

void BM_DataDrawPass(benchmark::State& state) {
  BENCH_StartSimulatorDebugger(BENCH_TempDirectory("graph"));
  WIN_SetDisplayMaximum(200, 60, 8, 16);
  WIN_SetScreenSize(200, 60);
  CBF_Execute("B::SYStem.Up");
  // The values of the series above, written into the simulator's memory.
  std::vector<std::uint8_t> image;
  for (int i = 0; i < kEntries; ++i) {
    const auto v = static_cast<std::uint32_t>((i * 7919) % 65536);
    for (int b = 0; b < 4; ++b) image.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  }
  const AddressValue at{0x100000, 0};
  if (EMU_WriteMemory(&at, static_cast<std::uint32_t>(image.size()), 1, image.data(), 0) != 1) {
    state.SkipWithError("the series could not be written");
    return;
  }
  // 16 cells of value axis and 100 cells (800 pixels) of body.
  CBF_Execute("B::WinPOS 0. 0. 116. 34.");
  if (CBF_Execute("B::Data.DRAW %Long D:0x100000--0x161A7F 256.") != 1 || !WIN_At(0) ||
      !GRAPH_IsGraphWindow(*WIN_At(0))) {
    state.SkipWithError("Data.DRAW opened no graphic window");
    return;
  }
  WindowRecord* w = WIN_At(0);
  if (CHART_BodyPixelWidth(*w) != 800) {
    state.SkipWithError("the body is not 800 pixels wide");
    return;
  }
  WIN_SetCurrent(w);
  while (w->draw(*w) != kGraphDrawDone) {
  }
  MeasurePictures(state, *w);
  WIN_Close(*w);
  KVN_ResetAll();
}
BENCHMARK(BM_DataDrawPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
