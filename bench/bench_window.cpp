// Speed of the window output path: encoding window changes into screen
// requests (sent through the host driver to an empty screen driver) and the
// hexadecimal and time formatters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/host/platform.h"
#include "core/host/state.h"
#include "drivers/drv.h"
#include "drivers/drvhost.h"
#include "core/host/fmt.h"
#include "tools/hostreg.h"
#include "window/scrproto.h"
#include "bench/screen_session.h"

namespace {

constexpr int kWidth = 250;
constexpr int kHeight = 100;


// A hex-dump-like content: address column, hex bytes, attribute changes.
std::vector<std::uint32_t> MakeContent() {
  std::vector<std::uint32_t> cells(static_cast<std::size_t>(kWidth * kHeight));
  for (int line = 0; line < kHeight; ++line) {
    for (int col = 0; col < kWidth; ++col) {
      std::uint32_t attr = col < 9 ? 0xC8 : ((col / 3) % 5 == 0 ? 0xC4 : 0x88);
      std::uint32_t ch = col % 3 == 2 ? ' ' : "0123456789ABCDEF"[(line * 31 + col * 7) % 16];
      cells[static_cast<std::size_t>(line * kWidth + col)] = ch | (attr << 8);
    }
  }
  return cells;
}

void SendWindow(std::vector<std::uint32_t>& cells, std::vector<std::uint32_t>& shown) {
  SCR_BeginRequest();
  SCR_BeginWindowRows(1);
  for (int line = 0; line < kHeight; ++line) {
    SCR_CheckRowSpace();
    SCR_EncodeRow(line, &cells[static_cast<std::size_t>(line * kWidth)], &shown[static_cast<std::size_t>(line * kWidth)],
                  kWidth);
  }
  SCR_EndRows();
  SCR_FinishRequest(1);
}

void BM_EncodeFullWindowChange(benchmark::State& state) {
  BENCH_SetUpScreen();
  std::vector<std::uint32_t> cells = MakeContent();
  std::vector<std::uint32_t> shown(cells.size());
  for (auto _ : state) {
    std::fill(shown.begin(), shown.end(), kScrUnknownCell);
    SendWindow(cells, shown);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_EncodeFullWindowChange);

void BM_EncodeOneLineChange(benchmark::State& state) {
  BENCH_SetUpScreen();
  std::vector<std::uint32_t> cells = MakeContent();
  std::vector<std::uint32_t> shown = cells;
  for (auto _ : state) {
    std::fill(shown.begin() + 50 * kWidth, shown.begin() + 51 * kWidth, kScrUnknownCell);
    SendWindow(cells, shown);
  }
}
BENCHMARK(BM_EncodeOneLineChange);

void BM_FormatHex32Million(benchmark::State& state) {
  char buffer[16];
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < 1000000; ++i) {
      FMT_Hex32(buffer, i * 2654435761u);
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_FormatHex32Million)->Unit(benchmark::kMillisecond);

void BM_FormatTimeMillion(benchmark::State& state) {
  char buffer[16];
  for (auto _ : state) {
    std::int64_t t = 1;
    for (int i = 0; i < 1000000; ++i) {
      FMT_TimeWithUnit(buffer, (i & 1) ? t : -t, true);
      benchmark::DoNotOptimize(buffer);
      t = t * 3 + 7;
      if (t > 40000000000000000ll) t = 1;
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_FormatTimeMillion)->Unit(benchmark::kMillisecond);

}  // namespace
