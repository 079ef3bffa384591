// Speed of the program-flow frame decoder: the frames of QEMU's run of the
// -O2 trace program (tests/trace_core/fixtures/flow2: the rounds of run()
// repeated to 10 million frames by tests/support/flow_frame_encoder), held
// by a test source, decoded through a fresh program-flow view from the first
// block to the last (items_per_second: frames; the decoder calls are
// counted).  Goal: 20 million frames per second or more.  Beside it, the
// time qemu-system-nios2 -singlestep -d exec,nochain takes to log the
// instructions of the same run at the rate it logs this program (skipped
// when QEMU is absent).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "emu/emurun.h"
#include "tests/support/flow_frame_encoder.h"
#include "tests/support/flow_source.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowview.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/";
constexpr std::uint32_t kLoopHead = 0x10000188;  // the rounds of run()
constexpr std::size_t kFrames = 10000000;

struct Run {
  bool ok = false;
  std::vector<std::pair<std::uint8_t, std::uint32_t>> frames;
  double instructions = 0;  // executed by the run the frames record
};

const Run& Frames() {
  static const Run run = [] {
    Run r;
    if (!BENCH_StartSimulatorSession("flowframes") || !BENCH_LoadProgram("tests/trace_core/fixtures/flow2.elf"))
      return r;
    try {
      const flowenc::Program program = flowenc::ReadDisassembly(kFixtures + "flow2.dis");
      const flowenc::Loop loop = flowenc::LoopOf(flowenc::ReadPcs(kFixtures + "flow2.pcs"),
                                                 flowenc::ReadDataAccesses(kFixtures + "flow2.data"), kLoopHead);
      const flowenc::Encoded pass = flowenc::Encode(program, loop.pcs, loop.data);
      const std::vector<flowenc::Frame> frames = flowenc::RepeatFrames(pass, kFrames);
      r.frames.reserve(frames.size());
      for (const flowenc::Frame& f : frames) r.frames.emplace_back(f.type, f.payload);
      r.instructions = static_cast<double>(loop.pcs.size() - 1) * static_cast<double>(frames.size() - 1) /
                       static_cast<double>(pass.frames.size() - 1);
    } catch (const std::exception&) {
      return r;
    }
    // The run ends where it began.
    EMU_SetRegister(0, 64, 0xFFFFFFFFu, kLoopHead);
    r.ok = !r.frames.empty();
    return r;
  }();
  return run;
}

void BM_DecodeFlowFrames(benchmark::State& state) {
  const Run& run = Frames();
  if (!run.ok) {
    state.SkipWithError("simulator session or fixture missing");
    return;
  }
  FlowTestSource source;
  source.SetFrames(run.frames);
  std::int64_t frames = 0;
  std::uint64_t decoded = 0;
  std::uint32_t errors = 0;
  for (auto _ : state) {
    TraceObject& view = source.MakeView(&ANA_FlowViewState, &ANA_ReadFlowFramesView);
    if (view.stateFn(&view, nullptr) == -1) {
      state.SkipWithError("the view has no cache");
      return;
    }
    const FlowViewCache* cache = ANA_FlowCacheOf(&view);
    TraceRecord r;
    for (std::int32_t n = 0; n < cache->recordCount; n += cache->blockSize)
      view.readFn(&view, view.First() + n, &r, kTraceReadAll);
    frames += cache->recordCount;
    decoded += cache->blocksDecoded;
    errors |= cache->errors;
  }
  state.SetItemsProcessed(frames);
  state.counters["decoder_calls"] = static_cast<double>(decoded) / static_cast<double>(state.iterations());
  state.counters["instructions"] = run.instructions;
  if (errors) state.SkipWithError("the frames did not decode cleanly");
}
BENCHMARK(BM_DecodeFlowFrames)->Unit(benchmark::kMillisecond);

// Instructions per second that QEMU logs single-stepping the trace program
// (counted over two seconds of its log: the program, then what follows its
// final break); negative when QEMU cannot run here.
double QemuRate() {
  const char* env = std::getenv("KVN_NIOS2_ENV");
  const std::string tools = env ? env : "/work/shared/tools/nios2-env";
  constexpr double kSeconds = 2;
  const std::string run = "PATH=\"$(" + tools + " 2>/dev/null):$PATH\" timeout " + std::to_string(kSeconds) +
                          " qemu-system-nios2 -M nios2-generic-nommu -kernel " + kFixtures +
                          "flow2.elf -nographic -monitor none -serial none -singlestep -d exec,nochain"
                          " -D /dev/stdout 2>/dev/null | grep -c '^Trace'";
  double rate = -1;
  if (FILE* p = ::popen(run.c_str(), "r")) {
    long lines = 0;
    if (std::fscanf(p, "%ld", &lines) == 1 && lines > 1000) rate = static_cast<double>(lines) / kSeconds;
    ::pclose(p);
  }
  return rate;
}

// The time QEMU takes to log the instructions that one iteration above
// decodes.
void BM_QemuLogSameRun(benchmark::State& state) {
  const Run& run = Frames();
  if (!run.ok) {
    state.SkipWithError("simulator session or fixture missing");
    return;
  }
  for (auto _ : state) {
    const double rate = QemuRate();
    if (rate <= 0) {
      state.SkipWithError("qemu-system-nios2 not found");
      return;
    }
    state.SetIterationTime(run.instructions / rate);
    state.counters["instructions"] = run.instructions;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(run.frames.size()));
}
BENCHMARK(BM_QemuLogSameRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
