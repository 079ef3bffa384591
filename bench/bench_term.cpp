// The terminal screen emulation: VT100 output (text lines with cursor moves,
// attribute changes and erases mixed in) interpreted into an 80 x 24 screen
// buffer, in the pieces a buffered terminal receives (255 bytes).  Figures
// are bytes interpreted per second (the goal: 50 MB/s or more).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/term.h"
#include "drivers/termint.h"

namespace {

// About 1 MB of mixed output: text lines, and every few lines a control
// sequence of the VT100 subset.
const std::string& Output() {
  static const std::string text = [] {
    std::string s;
    const char* sequences[] = {"\x1b[7;1m", "\x1b[0m", "\x1b[10;20H", "\x1b[K", "\x1b[2A", "\x1b[4m", "\x1b[1J",
                               "\x1b" "7", "\x1b" "8", "\t"};
    for (int i = 0; s.size() < (1u << 20); ++i) {
      s += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog";
      s += sequences[i % 10];
      s += "\r\n";
    }
    return s;
  }();
  return text;
}

void BM_Vt100(benchmark::State& state) {
  TerminalRecord t;
  t.mode = TermMode::Vt100;
  t.cells.assign(static_cast<std::size_t>(t.columns) * t.lines, 0x20);
  const std::string& out = Output();
  const auto* p = reinterpret_cast<const std::uint8_t*>(out.data());
  constexpr std::size_t kPiece = 255;
  for (auto _ : state) {
    for (std::size_t at = 0; at < out.size(); at += kPiece)
      TERM_Display(t, p + at, static_cast<int>(std::min(kPiece, out.size() - at)));
    t.reply.clear();
    benchmark::DoNotOptimize(t.cells.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_Vt100)->Unit(benchmark::kMillisecond);

}  // namespace
