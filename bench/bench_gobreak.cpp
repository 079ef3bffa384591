// Go then Break in a loop of a start-up script, as a script that drives a
// test bench runs them: the real program, headless, on the built-in
// simulator and through QEMU's GDB stub (skipped when QEMU is not
// installed), beside nios2-elf-gdb's "-exec-continue" / "-exec-interrupt"
// pairs (its "continue &" and "interrupt") on the same QEMU (skipped when
// nios2-elf-gdb is not on the path).  Figures are cycles per second
// (items_per_second): the time of a run of the loop less that of the same
// run without it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

constexpr const char* kConfig = "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\n";

// 4000 bytes of nop, then a branch back to the first.
std::vector<std::uint32_t> Program() {
  std::vector<std::uint32_t> words(1000, 0x0001883Au);
  words.push_back(0x003C1706u);
  return words;
}

std::string Script(int cycles, bool simulator) {
  std::string s = "SYStem.Up\n";
  if (simulator)
    s += "Data.Set 0x10000000--0x10000F9F %Long 0x0001883A\nData.Set 0x10000FA0 %Long 0x003C1706\n"
         "Register.Set PC 0x10000000\n";
  s += "&i=0.\nWHILE &i<" + std::to_string(cycles) + ".\n(\n  Go\n  Break\n  &i=&i+1.\n)\nQUIT 0\n";
  return s;
}

// The seconds of one run of the program with the loop.
double RunSeconds(const peers::TempDir& dir, const std::string& kez, int cycles, bool simulator) {
  std::ofstream(dir / "cfg.kvn") << kConfig << kez << "\n";
  std::ofstream(dir / "s.cmm") << Script(cycles, simulator);
  setenv("KVNSYS", KVN_BINARY_DIR "/sys", 1);
  setenv("KVNTMP", dir.path().c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  const int code = peers::RunToEnd({KVN_BINARY_DIR "/kvnview", "-c", "cfg.kvn,s.cmm"}, dir.path());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return code == 0 ? s : -1;
}

// QEMU's NIOS II held at reset, serving GDB.
struct Qemu {
  peers::TempDir dir;
  int port = peers::FreePort();
  std::unique_ptr<peers::Process> process;
  bool Start() {
    const std::string image = qemugdb::WriteImage(dir / "prog.bin", Program());
    process = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", image, "-S", "-display",
                                 "none", "-serial", "none", "-monitor", "none", "-gdb",
                                 "tcp:127.0.0.1:" + std::to_string(port)},
        dir / "qemu.out");
    return peers::WaitForTcp(port);
  }
};

void BM_GoBreakSimulator(benchmark::State& state) {
  const int cycles = static_cast<int>(state.range(0));
  peers::TempDir dir;
  for (auto _ : state) {
    const double bare = RunSeconds(dir, "KEZ=SIM", 0, true);
    const double loop = RunSeconds(dir, "KEZ=SIM", cycles, true);
    if (bare < 0 || loop < 0) return state.SkipWithError("the program failed");
    state.SetIterationTime(std::max(loop - bare, 1e-6));
  }
  state.SetItemsProcessed(state.iterations() * cycles);
}
BENCHMARK(BM_GoBreakSimulator)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GoBreakQemu(benchmark::State& state) {
  if (!qemugdb::Available()) {
    state.SkipWithError("qemu-system-nios2 is not installed");
    return;
  }
  // Each run ends QEMU ("k" at QUIT): a new one for every run.
  std::unique_ptr<Qemu> qemu;
  std::string kez;
  const auto start = [&] {
    qemu = std::make_unique<Qemu>();
    kez = "KEZ=GDB tcp:127.0.0.1:" + std::to_string(qemu->port);
    return qemu->Start();
  };
  const int cycles = static_cast<int>(state.range(0));
  peers::TempDir dir;
  for (auto _ : state) {
    if (!start()) return state.SkipWithError("QEMU did not start");
    const double bare = RunSeconds(dir, kez, 0, false);
    if (!start()) return state.SkipWithError("QEMU did not start");
    const double loop = RunSeconds(dir, kez, cycles, false);
    if (bare < 0 || loop < 0) return state.SkipWithError("the program failed");
    state.SetIterationTime(std::max(loop - bare, 1e-6));
  }
  state.SetItemsProcessed(state.iterations() * cycles);
}
BENCHMARK(BM_GoBreakQemu)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: nios2-elf-gdb's machine interface, each pair waited for
// ("*running", then "*stopped").
void BM_GdbContinueInterruptQemu(benchmark::State& state) {
  if (!qemugdb::Available() || !peers::OnPath("nios2-elf-gdb") || !peers::OnPath("python3")) {
    state.SkipWithError("qemu-system-nios2, nios2-elf-gdb or python3 is missing");
    return;
  }
  const int pairs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Qemu qemu;
    if (!qemu.Start()) return state.SkipWithError("QEMU did not start");
    const std::string driver = qemu.dir / "pairs.py";
    std::ofstream(driver) << "import subprocess, sys, time\n"
                             "g = subprocess.Popen(['nios2-elf-gdb', '-q', '-nx', '-i=mi'], stdin=subprocess.PIPE,\n"
                             "                     stdout=subprocess.PIPE, text=True, bufsize=1)\n"
                             "def send(c):\n    g.stdin.write(c + '\\n'); g.stdin.flush()\n"
                             "def wait(t):\n    while True:\n        l = g.stdout.readline()\n"
                             "        if not l: sys.exit(1)\n        if l.startswith(t): return\n"
                             "send('-gdb-set mi-async on')\n"
                             "send('-target-select remote 127.0.0.1:" << qemu.port << "'); wait('^connected')\n"
                             "t0 = time.time()\n"
                             "for i in range(" << pairs << "):\n"
                             "    send('-exec-continue'); wait('*running')\n"
                             "    send('-exec-interrupt'); wait('*stopped')\n"
                             "open(sys.argv[1], 'w').write(str(time.time() - t0))\n"
                             "send('-target-detach'); send('-gdb-exit')\n";
    const std::string out = qemu.dir / "seconds.txt";
    if (peers::RunToEnd({"python3", driver, out}, qemu.dir.path()) != 0) return state.SkipWithError("gdb failed");
    double seconds = 0;
    std::ifstream(out) >> seconds;
    state.SetIterationTime(std::max(seconds, 1e-6));
  }
  state.SetItemsProcessed(state.iterations() * pairs);
}
BENCHMARK(BM_GdbContinueInterruptQemu)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
