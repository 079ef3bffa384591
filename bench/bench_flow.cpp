// Speed of the program-flow reconstruction: the built-in simulator records
// the bus cycles of a memory-bound loop ("addi; stw; ldw; add; addi; bne",
// six fetches and two data cycles per pass) into its analyzer trace, and
// TRACE_WalkFlow reconstructs the instructions from the analyzer's records
// in chunks (items_per_second: bus records).  Goal: 10 million records per
// second or more, with no allocation per chunk.  Beside it, the time that
// qemu-system-nios2 -singlestep -d exec,nochain takes to log the same number
// of instructions of the same loop (skipped when the cross tools or QEMU are
// absent).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench/simcore_load.h"
#include "core/host/state.h"
#include "cpu/discache.h"
#include "emu/simcore.h"
#include "simul/simrec.h"
#include "trace/core/analyzer.h"
#include "trace/flow/flowclient.h"
#include "trace/methods/anasim.h"

namespace {

constexpr std::int32_t kRecords = 1 << 21;
constexpr std::int32_t kRecordsPerPass = 8;
constexpr std::int64_t kPasses = kRecords / kRecordsPerPass;

class CountingClient : public FlowClient {
 public:
  std::int64_t instructions = 0;
  bool Instruction(const FlowInstruction&) override {
    ++instructions;
    return true;
  }
};

// The simulator's recording of the loop, read as the analyzer's records.
bool Record(TraceObject& object) {
  const std::uint32_t code[] = {0x10800044, 0x18800015, 0x19000017, 0x290B883A, 0x31bfffc4, 0x303ffa1e};
  NiosSimState& s = bench_simcore::Load(code, std::size(code));
  s.registers[3] = 0x2000;
  s.registers[6] = 0x7fffffff;
  ANA_RegisterSimulatorLayers();
  SIMUL_SetTraceDepths(kRecords, -1, true);
  SIMUL_AllocRecordRings();
  SIMUL_SetBusRecording(true, 1, kRecords);
  std::int32_t count = 0;
  for (int slice = 0; slice < 100000 && count < kRecords; ++slice) {
    SIMCORE_Run(100000);
    SIMUL_BusTraceState(&count, nullptr);
  }
  SIMUL_SetBusRecording(false, 1, kRecords);
  if (count < kRecords) return false;
  object.readFn = &ANA_SourceRead;
  object.firstCell = &object.own.first;
  object.lastCell = &object.own.last;
  object.own.first = 0;
  object.own.last = count - 1;
  return true;
}

// Instructions per second that QEMU logs single-stepping the same loop
// (counted over two seconds of its log); negative when it cannot run here.
// QEMU does not leave at "break", so its rate is measured over a fixed time.
double QemuRate() {
  const char* env = std::getenv("KVN_NIOS2_ENV");
  const std::string tools = env ? env : "/work/shared/tools/nios2-env";
  const std::string dir = "/tmp/kvn-bench-flow-" + std::to_string(::getpid());
  const std::string path = "PATH=\"$(" + tools + " 2>/dev/null):$PATH\" ";
  {
    std::ofstream s(dir + ".S");
    s << ".global _start\n_start:\n movia r3, 0x10010000\n movia r6, 0x7fffffff\nloop:\n addi r2, r2, 1\n"
         " stw r2, 0(r3)\n ldw r4, 0(r3)\n add r5, r5, r4\n addi r6, r6, -1\n bne r6, zero, loop\n break\n";
  }
  const std::string build = path + "nios2-elf-as -o " + dir + ".o " + dir + ".S && " + path +
                            "nios2-elf-ld -Ttext=0x10000000 -e _start -o " + dir + ".elf " + dir + ".o";
  double rate = -1;
  if (std::system((build + " 2>/dev/null").c_str()) == 0) {
    constexpr double kSeconds = 2;
    const std::string run = "timeout " + std::to_string(kSeconds) + " qemu-system-nios2 -M nios2-generic-nommu -kernel " +
                            dir + ".elf -nographic -monitor none -serial none -singlestep -d exec,nochain"
                            " -D /dev/stdout 2>/dev/null | grep -c '^Trace'";
    if (FILE* p = ::popen(run.c_str(), "r")) {
      long lines = 0;
      if (std::fscanf(p, "%ld", &lines) == 1 && lines > 0) rate = static_cast<double>(lines) / kSeconds;
      ::pclose(p);
    }
  }
  std::remove((dir + ".S").c_str());
  std::remove((dir + ".o").c_str());
  std::remove((dir + ".elf").c_str());
  return rate;
}

void BM_ReconstructSimulatorTrace(benchmark::State& state) {
  TraceObject object;
  if (!Record(object)) {
    state.SkipWithError("the simulator did not record its bus cycles");
    return;
  }
  DIS_ResetCache();
  std::int64_t records = 0;
  std::int64_t instructions = 0;
  for (auto _ : state) {
    // Five walks over the recording: 10 million bus records per iteration.
    for (int k = 0; k < 5; ++k) {
      CountingClient client;
      TRACE_WalkFlow(&object, 0, object.Last(), kFlowModeStatistics, 0x2003, client);
      records += object.Last() + 1;
      instructions += client.instructions;
    }
  }
  state.SetItemsProcessed(records);
  state.counters["instructions"] = static_cast<double>(instructions);
  if (instructions < records / kRecordsPerPass * 6 - 8) state.SkipWithError("instructions were lost");
  KVN_ResetAll();
}
BENCHMARK(BM_ReconstructSimulatorTrace)->Unit(benchmark::kMillisecond);

// The time QEMU takes to log the instructions of one iteration above (five
// walks over the recording).
void BM_QemuLogSameInstructions(benchmark::State& state) {
  const double instructions = 5.0 * kPasses * 6;
  for (auto _ : state) {
    const double rate = QemuRate();
    if (rate <= 0) {
      state.SkipWithError("nios2-elf-as/ld or qemu-system-nios2 not found");
      return;
    }
    state.SetIterationTime(instructions / rate);
    state.counters["instructions"] = instructions;
  }
  state.SetItemsProcessed(state.iterations() * 5 * kRecords);
}
BENCHMARK(BM_QemuLogSameInstructions)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
