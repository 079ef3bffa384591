// The simulator's analyzer recording a deep trace: the loop program of
// tests/trace/fixtures/deeprec run ten times as long (deep10.elf, about
// 10 million bus records from its entry to "done") with Analyzer.SIZE
// 16777216., on the built-in simulator.
//   BM_DeepRecording/analyzer:1/simxlate:1   the run with the analyzer recording, translated
//   BM_DeepRecording/analyzer:0/simxlate:1   the same run with the analyzer off, translated
//   BM_DeepRecording/analyzer:1/simxlate:0   recording, every instruction interpreted
//   BM_DeepRecording/analyzer:0/simxlate:0   the analyzer off, interpreted
// (the second argument: SYStem.Option SIMXLATE, whether the simulator
// translates the program to host code).
// Counters: simulated instructions per second, records written, the host
// memory the bus ring holds per record (goal: at most 24 bytes), the peak
// resident memory of the process and how far the recording raised it over
// the resident memory before the run, per record.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/deep_session.h"
#include "bench/sim_session.h"
#include "bench/setup_failure.h"
#include "core/zevfunc.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/simxlate.h"
#include "simul/simrec.h"
#include "trace/methods/anahw.h"

namespace {

constexpr std::uint32_t kEntry = 0x10000000;
constexpr std::uint32_t kDone = 0x10000014;

using deepbench::Eval;
using deepbench::ResetPeak;
using deepbench::Run;
using deepbench::StatusBytes;

// One run from the entry to "done"; false when it did not get there.
bool RunToDone() {
  if (!Run("Register.Set PC " + std::to_string(kEntry) + ".") || !Run("Go")) return false;
  for (int i = 0; i < 6000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  return EMU_RunState() == 0 && EMU_RegisterContext(kRegCurrent)[kRegWordPc] == kDone;
}

bool Start() {
  static bool up = false;
  if (!up)
    up = BENCH_StartSimulatorSession("deeprec") && BENCH_LoadProgram("tests/trace/fixtures/deeprec/deep10.elf") &&
         Run("Break.Set " + std::to_string(kDone) + ".");
  return up;
}

// The instructions of the last recording: its fetch records less the one
// at "done".
std::uint64_t RecordedInstructions() {
  std::int32_t count = 0;
  SIMUL_BusTraceState(&count, nullptr);
  std::uint64_t fetches = 0;
  BusCycleRecord r;
  for (std::int32_t n = 0; n < count && SIMUL_BusRecordAt(n, &r); ++n)
    if (((r.access >> 16) & 0xFFu) == kSimulCycleFetch) ++fetches;
  return fetches > 0 ? fetches - 1 : 0;
}

struct Figures {
  std::uint64_t records = 0;
  std::uint64_t held = 0;
  double rssBefore = 0;
  double peak = 0;
};

// One run to "done" with the analyzer recording or off, translated or
// interpreted, timed in state (null: untimed); the ring starts without
// memory.
Figures RunOnce(bool recording, bool translated, benchmark::State* state) {
  Figures f;
  if (!Run(translated ? "SYStem.Option SIMXLATE ON" : "SYStem.Option SIMXLATE OFF"))
    BENCH_SetUpFailed("SYStem.Option SIMXLATE was refused");
  // A shallow depth and the deep one again: the ring is made anew.  Off:
  // not armed, nor armed by the run.
  if (!Run("Analyzer.SIZE 16.") || !Run("Analyzer.SIZE 16777216.") ||
      !Run(recording ? "Analyzer.AutoArm ON" : "Analyzer.AutoArm OFF") || !Run("Analyzer.Init") ||
      (recording && !Run("Analyzer.Arm")))
    BENCH_SetUpFailed("the analyzer did not arm");
  f.rssBefore = StatusBytes("VmRSS:");
  ResetPeak();
  const std::uint64_t entries = SIMXLATE_Stats().entries;
  if (state) state->ResumeTiming();
  const bool done = RunToDone();
  if (state) state->PauseTiming();
  if (!done) BENCH_SetUpFailed("the run did not stop at done");
  // The figures are those of the way the label names.
  const bool ranTranslated = SIMXLATE_Stats().entries != entries;
  if (ranTranslated != (translated && SIMXLATE_Available()))
    BENCH_SetUpFailed(translated ? "no translated code ran" : "translated code ran with SIMXLATE off");
  f.peak = StatusBytes("VmHWM:");
  if (recording && ANA_StateValue() == 1) Run("Analyzer.OFF");
  f.records = Eval("A.RECORDS()");
  f.held = SIMUL_BusRingHeldBytes();
  return f;
}

std::uint64_t g_instructions = 0;

void BM_DeepRecording(benchmark::State& state) {
  const bool recording = state.range(0) != 0;
  const bool translated = state.range(1) != 0;
  if (!Start()) BENCH_SetUpFailed("the simulator session or deep10.elf did not come up");
  Figures f;
  for (auto _ : state) {
    state.PauseTiming();
    f = RunOnce(recording, translated, &state);
    state.ResumeTiming();
  }
  if (recording) g_instructions = RecordedInstructions();
  if (g_instructions == 0) {
    RunOnce(true, translated, nullptr);
    g_instructions = RecordedInstructions();
  }
  state.counters["instructions_per_s"] =
      benchmark::Counter(static_cast<double>(g_instructions), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MiB"] = f.peak / (1024.0 * 1024.0);
  if (!recording && f.held > 0) BENCH_SetUpFailed("the run with the analyzer off recorded");
  if (recording) {
    const double records = static_cast<double>(std::max<std::uint64_t>(f.records, 1));
    state.counters["records"] = static_cast<double>(f.records);
    state.counters["ring_bytes_per_record"] = static_cast<double>(f.held) / records;
    state.counters["rss_growth_bytes_per_record"] = (f.peak - f.rssBefore) / records;
  }
  state.SetLabel(std::string(recording ? "analyzer on" : "analyzer off") +
                 (!translated ? ", interpreted" : SIMXLATE_Available() ? ", translated" : ", interpreted (no translator)"));
}
BENCHMARK(BM_DeepRecording)
    ->ArgNames({"analyzer", "simxlate"})
    ->ArgsProduct({{1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
