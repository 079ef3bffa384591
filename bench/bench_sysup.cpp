// What a user waits for at the start and end of a session: the real
// program, headless, runs a start-up script and quits.  Figures are the time
// of the whole run and the peak resident memory of the program: "QUIT"
// alone (beside "nios2-elf-gdb -batch -nx", left out when nios2-elf-gdb is
// not on the path), "SYStem.Up" and "QUIT" on the built-in simulator, and
// the same on QEMU's NIOS II under its GDB stub (skipped when QEMU is not
// installed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

constexpr const char* kConfig = "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\n";

// A directory with the configuration and the script; the program runs in it.
class Run {
 public:
  Run(const std::string& kez, const std::string& script) {
    std::ofstream(dir_ / "cfg.kvn") << kConfig << kez << "\n";
    std::ofstream(dir_ / "s.cmm") << script;
    setenv("KVNSYS", KVN_BINARY_DIR "/sys", 1);
    setenv("KVNTMP", dir_.path().c_str(), 1);
  }
  bool Once() const { return peers::RunToEnd(Arguments(), dir_.path()) == 0; }
  long PeakKiB() const { return peers::PeakResidentKiB(Arguments(), dir_.path()); }

 private:
  static std::vector<std::string> Arguments() { return {KVN_BINARY_DIR "/kvnview", "-c", "cfg.kvn,s.cmm"}; }
  peers::TempDir dir_;
};

// The peak resident memory of one more run, outside the times, in MB of
// 1000 KiB (as /usr/bin/time shows it).
void ReportMemory(benchmark::State& state, long kib) {
  if (kib < 0) state.SkipWithError("the memory of a run was not read");
  else state.counters["max_rss_MB"] = static_cast<double>(kib) / 1000.0;
}

void Measure(benchmark::State& state, const Run& run) {
  for (auto _ : state) {
    if (!run.Once()) {
      state.SkipWithError("the program failed");
      return;
    }
  }
  ReportMemory(state, run.PeakKiB());
}

void BM_ProgramQuit(benchmark::State& state) { Measure(state, Run("KEZ=SIM", "QUIT 0\n")); }
BENCHMARK(BM_ProgramQuit)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer of the start-up: nios2-elf-gdb that starts and ends at once.
void BM_GdbBatchQuit(benchmark::State& state) {
  if (!peers::OnPath("nios2-elf-gdb")) {
    state.SkipWithError("nios2-elf-gdb is not on the path");
    return;
  }
  const std::vector<std::string> gdb = {"nios2-elf-gdb", "-batch", "-nx"};
  for (auto _ : state) {
    if (peers::RunToEnd(gdb) != 0) {
      state.SkipWithError("nios2-elf-gdb failed");
      return;
    }
  }
  ReportMemory(state, peers::PeakResidentKiB(gdb));
}
BENCHMARK(BM_GdbBatchQuit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgramSimulatorUpQuit(benchmark::State& state) {
  Measure(state, Run("KEZ=SIM", "SYStem.Up\nQUIT 0\n"));
}
BENCHMARK(BM_ProgramSimulatorUpQuit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgramQemuUpQuit(benchmark::State& state) {
  if (!qemugdb::Available()) {
    state.SkipWithError("qemu-system-nios2 is not installed");
    return;
  }
  // One QEMU, held at reset: the program's disconnect ends it, so each
  // run gets a fresh one, started outside the time.
  peers::TempDir dir;
  const std::string image = qemugdb::WriteImage(dir / "loop.bin", {0x003FFF06});
  for (auto _ : state) {
    state.PauseTiming();
    const int port = peers::FreePort();
    auto qemu = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", image, "-S", "-display",
                                 "none", "-serial", "none", "-monitor", "none", "-gdb",
                                 "tcp:127.0.0.1:" + std::to_string(port)},
        dir / "qemu.out", 600);
    const bool listens = peers::WaitForTcp(port);
    Run run("KEZ=GDB tcp:127.0.0.1:" + std::to_string(port), "SYStem.Up\nQUIT 0\n");
    state.ResumeTiming();
    if (!listens || !run.Once()) {
      state.SkipWithError("QEMU or the program failed");
      break;
    }
  }
}
BENCHMARK(BM_ProgramQemuUpQuit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
