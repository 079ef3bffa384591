// Speed of the Var windows on the built-in simulator with the globals of a
// real NIOS II program (tests/hll/fixtures/cn.elf):
// - one draw pass of a Watch window with 100 entries;
// - a 100,000-element array shown open in tree form (Var.View %TREE
//   %Open), scrolled to its middle: a pass reads only the elements on
//   screen (the counter "messages" is the number of target memory
//   messages of one pass) and stays well inside the 50 ms budget of a
//   pass ("pass_ms");
// - a compressed TABle of 100,000 elements scrolled to its middle: each pass
//   stops at its 50 ms budget and the passes resume until the window is
//   drawn ("passes", and "max_pass_ms" the longest pass in host time).  The
//   budget runs on the system's elapsed-time clock: the host's, or one
//   installed here that moves on 20 us at each look (a slow target).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "core/host/os.h"
#include "emu/emumsg.h"
#include "views/varwin.h"

namespace {

constexpr const char* kArray = "(*(int(*)[100000])0x10100000)";

bool Start() {
  if (!BENCH_StartSimulatorSession("var")) return false;
  if (CBF_Execute("B::Data.Set 0x10000000--0x1001FFFF %Long 0") != 1) return false;
  // The big array: 100,000 words counting up.
  if (CBF_Execute("B::Data.Set 0x10100000--0x10161A7F %Long 0x0 0x1 0x2 0x3") != 1) return false;
  if (!BENCH_LoadProgram("tests/hll/fixtures/cn.elf")) return false;
  // The change bits of the start-up are gone, as after the main loop's first steps.
  EMU_CoreIdleStep();
  EMU_CoreIdleStep();
  return true;
}

void Stop() {
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
}

// Counts the messages that reach the simulator.
struct Recorder {
  static inline EmuMessageExecutor next = nullptr;
  static inline std::int64_t messages = 0;
  static int Execute(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter) {
    ++messages;
    return next(message, lengthWord, headerParameter);
  }
  Recorder() {
    messages = 0;
    next = EMU_RegisteredBackEnd(EmuBackEnd::InstructionSimulator);
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &Execute);
  }
  ~Recorder() { EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, next); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
};

// One pass over the window; true when it asked to be called again.
bool Pass(WindowRecord& w) {
  w.redraw |= kRedrawFull;
  WIN_DrawAll(1);
  return w.continuation != 0;
}

void BM_WatchWindowPass(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no program");
    return;
  }
  CBF_Execute("B::WINPOS 0. 0. 150. 50.");
  static const char* const kExprs[] = {"c_int",         "c_point",    "c_state",   "c_array",
                                       "c_node1",       "c_uint",     "c_short",   "c_array[2]",
                                       "c_node1.next->value", "c_point.x*2"};
  std::string line = "B::Var.Watch";
  for (int k = 0; k < 100; ++k) line += std::string(" ") + kExprs[k % std::size(kExprs)];
  if (CBF_Execute(line.c_str()) != 1 || WIN_Count() == 0) {
    state.SkipWithError("no window");
    return;
  }
  WindowRecord& w = *WIN_At(0);
  Recorder recorder;
  for (auto _ : state) Pass(w);
  state.counters["messages"] = benchmark::Counter(static_cast<double>(Recorder::messages),
                                                  benchmark::Counter::kAvgIterations);
  state.counters["entries"] = static_cast<double>(VAR_WindowOf(&w)->exprCount);
  state.counters["content_lines"] = w.contentHeight;
  Stop();
}
BENCHMARK(BM_WatchWindowPass)->Unit(benchmark::kMicrosecond);

void BM_TreeArrayMiddle(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no program");
    return;
  }
  CBF_Execute("B::WINPOS 0. 0. 150. 50.");
  const std::string line = std::string("B::Var.View %TREE %Open ") + kArray;
  if (CBF_Execute(line.c_str()) != 1 || WIN_Count() == 0) {
    state.SkipWithError("no window");
    return;
  }
  WindowRecord& w = *WIN_At(0);
  Pass(w);
  if (w.contentHeight < 100000) {
    state.SkipWithError("not open");
    return;
  }
  w.geometry.scrollLine = 50000;
  Pass(w);
  Recorder recorder;
  std::uint64_t longest = 0;
  for (auto _ : state) {
    const std::uint64_t start = OS_GetMicros64();
    Pass(w);
    longest = std::max(longest, OS_GetMicros64() - start);
  }
  state.counters["messages"] = benchmark::Counter(static_cast<double>(Recorder::messages),
                                                  benchmark::Counter::kAvgIterations);
  state.counters["visible_lines"] = w.geometry.height;
  state.counters["pass_ms"] = static_cast<double>(longest) / 1000.0;
  state.counters["within_50ms"] = longest <= 50000 ? 1 : 0;
  Stop();
}
BENCHMARK(BM_TreeArrayMiddle)->Unit(benchmark::kMillisecond);

// An elapsed-time clock that moves on by a fixed step at each look: a
// target whose every element read takes that long.
struct SlowClock {
  static inline std::uint64_t now = 1'000'000'000;
  static inline std::uint64_t step = 0;
  static std::uint64_t Monotonic() { return now += step; }
  static std::uint64_t Wall() { return now; }
  static void Sleep(std::uint64_t us) { now += us; }
};
const OsClockHooks kSlowClock{&SlowClock::Monotonic, &SlowClock::Wall, &SlowClock::Sleep};

std::uint64_t HostMicros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Argument: 0 the host's clock; n a clock that moves on n microseconds at
// each look (the budget then ends after 50,000 / n looks).
void BM_CompressedTableMiddle(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no program");
    return;
  }
  CBF_Execute("B::WINPOS 0. 0. 150. 50.");
  // Equal pairs: 50,000 runs of two.
  CBF_Execute("B::Data.Set 0x10100000--0x10161A7F %Long 0x1 0x1 0x2 0x2");
  const std::string line = std::string("B::Var.TABle ") + kArray;
  if (CBF_Execute(line.c_str()) != 1 || WIN_Count() == 0) {
    state.SkipWithError("no window");
    return;
  }
  WindowRecord& w = *WIN_At(0);
  VarWindow* v = VAR_WindowOf(&w);
  v->compress = 1;
  SlowClock::step = static_cast<std::uint64_t>(state.range(0));
  if (SlowClock::step) OS_SetClockHooks(&kSlowClock);
  std::int64_t passes = 0;
  std::uint64_t longest = 0;
  for (auto _ : state) {
    VAR_ResetChainState(*v);
    v->firstIndex = -1;
    w.geometry.scrollLine = 25000;
    bool again = true;
    for (int k = 0; k < 100000 && again; ++k) {
      const std::uint64_t start = HostMicros();
      again = Pass(w);
      longest = std::max(longest, HostMicros() - start);
      ++passes;
    }
    if (again || v->firstIndex != 50000) state.SkipWithError("not drawn");
  }
  state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
  state.counters["max_pass_ms"] = static_cast<double>(longest) / 1000.0;
  OS_SetClockHooks(nullptr);
  Stop();
}
BENCHMARK(BM_CompressedTableMiddle)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
