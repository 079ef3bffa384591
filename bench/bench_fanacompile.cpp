// The trace analyzer's trigger compiler, compiling a program of 8 levels
// that uses both data comparators, all 4 counters and all 10 multiplexers,
// up to the finished trigger-RAM image and descriptor (nothing is sent).
// This runs after every breakpoint planning: the goal is 20 ms or less.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/setup_failure.h"
#include "bench/sim_session.h"
#include "trace/methods/anahw.h"
#include "trace/trigger/fana.h"
#include "trace/trigger/fanaimage.h"

namespace {

constexpr const char* kProgram =
    "DATA.B D1 0x12\n"
    "DATA.W D2 0x3456\n"
    "EVENT E1 100.\n"
    "EVENT E2 200.\n"
    "TIME TA 1.us\n"
    "TIME TB 2.us\n"
    "START:\n"
    " SAMPLE IF E1&&E2||TA^^TB\n"
    " COUNTER E1 IF EXTA&&D1\n"
    " GOTO LB IF TRIGGER\n"
    "LB:\n"
    " SAMPLE IF D2||BUSA\n"
    " COUNTER E2 TA IF !EXTA\n"
    " GOTO LC IF E1\n"
    "LC:\n"
    " MARK.A IF TA&&D1\n"
    " COUNTER.R E1 IF TB\n"
    " GOTO LD IF E2&&!TRIGGER\n"
    "LD:\n"
    " COUNTER TB\n"
    " TRIGGER.A IF TB&&(D1||D2)\n"
    " GOTO LE IF TA\n"
    "LE:\n"
    " BUS.A IF BUSA\n"
    " GOTO LF IF EXTA||E1\n"
    "LF:\n"
    " OUT.A IF D2&&!D1\n"
    " GOTO LG IF E2\n"
    "LG:\n"
    " MARK.B IF TRIGGER^^TA\n"
    " GOTO LH IF TB\n"
    "LH:\n"
    " BREAK.TRACE IF E1&&E2&&TA&&TB\n"
    " GOTO START IF D1\n";

void SetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_fanacompile";
  std::filesystem::create_directories(dir);
  BENCH_RemoveOnFailure(dir);
  BENCH_StartSimulatorDebugger(dir.string());
  ANA_Hardware().triggerRevision = 4;  // 8 levels and data comparators
  FANA_SetDownload(nullptr);
  if (!FANA_TryCompileText(kProgram, true)) BENCH_SetUpFailed("the program does not compile");
  const FanaPass1& p1 = FANA_Pass1();
  if (p1.level.count != 8) BENCH_SetUpFailed("the program does not have 8 levels");
  for (int d = 0; d < fana::kMuxes; ++d)
    if (p1.mux.operand[d] == 0) BENCH_SetUpFailed("multiplexer " + std::to_string(d) + " is not used");
  for (const FanaCounterSlot& slot : p1.counters)
    if (slot.name == 0) BENCH_SetUpFailed("a counter slot is free");
  if (p1.dataComparator[0] == 0 || p1.dataComparator[1] == 0) BENCH_SetUpFailed("a data comparator is free");
}

void BM_CompileEightLevels(benchmark::State& state) {
  SetUp();
  for (auto _ : state) {
    if (!FANA_TryCompileText(kProgram, true)) state.SkipWithError("the program no longer compiles");
    benchmark::DoNotOptimize(FANA_Image().data());
  }
}
BENCHMARK(BM_CompileEightLevels)->Unit(benchmark::kMillisecond);

}  // namespace
