// Speed of the backtrace window on the built-in simulator: walk of
// tests/views/fixtures/callers.elf (callers.c at -O2) stopped at depth 40,
// 43 frames, shown by Var.Frame /Locals /Caller in a window of 56 lines:
// - BM_FrameWindowTop: a draw pass of the window at its top (the first ten
//   frames are shown);
// - BM_FrameWindowEnd: a draw pass of the window scrolled to the end of the
//   backtrace, which reads every frame's values on the way (the last slice
//   of WINPRT /ALL).
// Beside them, in the same run, nios2-elf-gdb's "bt full" of the same
// program at the same stop in QEMU's NIOS II system emulator, after a
// flush of gdb's register cache (its frames are unwound again), less a run
// without it (skipped when qemu-system-nios2 or nios2-elf-gdb is absent):
// the counter gdb_bt_full_us, with the window's ratio to it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "emu/emurun.h"
#include "tests/support/peers.h"
#include "window/win.h"

namespace {

constexpr std::uint32_t kEntry = 0x10000028;       // _start
constexpr std::uint32_t kStopInWalk = 0x10000078;  // callers.c:15, at the depth limit
constexpr int kDepth = 40;
// The lines of the window's backtrace at that depth, and the line of the
// last slice of 56 lines that shows its end.
constexpr std::int32_t kBacktraceLines = 250;
constexpr std::int32_t kEndLine = 194;
constexpr const char* kElf = "tests/views/fixtures/callers.elf";

WindowRecord* g_window = nullptr;

bool Run(const std::string& line) { return CBF_Execute(("B::" + line).c_str()) == 1; }

// The program stopped at the depth with the window open.
bool Start() {
  if (g_window) return true;
  if (!BENCH_StartSimulatorSession("framewin") || !BENCH_LoadProgram(kElf)) return false;
  if (!Run("Var.Assign limit=" + std::to_string(kDepth) + ".") ||
      !Run("Register.Set PC " + std::to_string(kEntry) + ".") ||
      !Run("Break.Set P:" + std::to_string(kStopInWalk) + ".") || !Run("Go"))
    return false;
  for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  if (EMU_RunState() != 0 || EMU_RegisterContext(kRegCurrent)[kRegWordPc] != kStopInWalk) return false;
  WIN_PendingDefinition().height = 56;
  if (!Run("Var.Frame /Locals /Caller")) return false;
  g_window = WIN_At(0);
  return g_window != nullptr;
}

int Draw(std::int32_t scrollLine) {
  g_window->geometry.scrollLine = scrollLine;
  WIN_SetCurrent(g_window);
  return g_window->draw(*g_window);
}

// The peer: microseconds of one "bt full" of gdb (0: not measured).
double g_gdbMicroseconds = -1;

double GdbSeconds(int port, int backtraces) {
  std::string command = "timeout 120 nios2-elf-gdb -nx -batch -ex 'target remote 127.0.0.1:" + std::to_string(port) +
                        "' -ex 'set var limit=" + std::to_string(kDepth) +
                        "' -ex 'break callers.c:15' -ex continue";
  for (int i = 0; i < backtraces; ++i) command += " -ex 'maintenance flush register-cache' -ex 'bt full'";
  command += std::string(" -ex kill '") + KVN_SOURCE_DIR + "/" + kElf + "' >/dev/null 2>&1";
  peers::TempDir dir;
  const int qemuPort = port;
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel",
                       std::string(KVN_SOURCE_DIR) + "/" + kElf, "-display", "none", "-serial", "none", "-monitor",
                       "none", "-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(qemuPort)},
                      dir / "qemu.txt", 120);
  if (!qemu.started() || !peers::WaitForTcp(qemuPort)) return -1;
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double GdbMicroseconds() {
  if (g_gdbMicroseconds >= 0) return g_gdbMicroseconds;
  g_gdbMicroseconds = 0;
  if (!peers::OnPath("qemu-system-nios2") || !peers::OnPath("nios2-elf-gdb")) return 0;
  constexpr int kBacktraces = 20;
  const double one = GdbSeconds(peers::FreePort(), 1);
  const double many = GdbSeconds(peers::FreePort(), 1 + kBacktraces);
  if (one > 0 && many > one) g_gdbMicroseconds = (many - one) / kBacktraces * 1e6;
  return g_gdbMicroseconds;
}

void ShowPeer(benchmark::State& state, double ourSeconds) {
  const double gdb = GdbMicroseconds();
  if (gdb <= 0 || state.iterations() == 0) return;
  state.counters["gdb_bt_full_us"] = gdb;
  state.counters["ratio_to_gdb"] = ourSeconds / static_cast<double>(state.iterations()) * 1e6 / gdb;
}

void BM_FrameWindowTop(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("set-up failed");
    return;
  }
  GdbMicroseconds();  // before the timing
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(Draw(0));
  ShowPeer(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
BENCHMARK(BM_FrameWindowTop)->Unit(benchmark::kMicrosecond);

void BM_FrameWindowEnd(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("set-up failed");
    return;
  }
  // The backtrace is 250 lines long: its last 56 lines are shown.
  const std::int32_t end = kEndLine;
  Draw(end);
  if (g_window->contentHeight != kBacktraceLines) {
    state.SkipWithError(("the backtrace is not as long as expected: " + std::to_string(g_window->contentHeight)).c_str());
    return;
  }
  GdbMicroseconds();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(Draw(end));
  ShowPeer(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
BENCHMARK(BM_FrameWindowEnd)->Unit(benchmark::kMicrosecond);

}  // namespace
