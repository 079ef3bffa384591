// TASK.List of the 1000 tasks of rr1000.elf (the round-robin kernel of
// tests/rtos/programs) in QEMU's NIOS II emulator through the GDB back end,
// its TCB ring read by a task source as a loaded definition reads it; beside
// it nios2-elf-gdb walking the same ring with a "while" loop of "print"
// commands over the same kind of connection (its start, attach and detach
// included).  Each list starts with an empty task list and memory cache.
// Skips when QEMU is not installed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/sim_session.h"
#include "emu/emurun.h"
#include "emu/litecache.h"
#include "rtos/task.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

constexpr int kTasks = 1000;
const std::string kElf = rr::kPrograms + "rr1000.elf";

class Session {
 public:
  static Session& Get() {
    static Session s;
    return s;
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  Session() {
    if (!qemugdb::Available()) {
      why_ = "qemu-system-nios2 is not installed";
      return;
    }
    BENCH_StartSimulatorDebugger(dir_.path());
    target_ = std::make_unique<qemugdb::Target>();
    why_ = target_->Start(kElf, dir_.path());
    if (!why_.empty()) return;
    const auto symbols = rr::Symbols("rr1000");
    char line[64];
    std::snprintf(line, sizeof line, "B::Break.Set 0x%X", symbols.at("work"));
    CBF_Execute(line);
    CBF_Execute("B::Go");
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    CBF_Execute("B::Break.Delete /ALL");
    rr::Source::Register(symbols.at("task_list"));
    ok_ = EMU_RunState() == 0;
    if (!ok_) why_ = "rr1000.elf did not stop in work()";
  }
  peers::TempDir dir_;
  std::unique_ptr<qemugdb::Target> target_;
  std::string why_;
  bool ok_ = false;
};

void BM_TaskList1000FromTheTcbRing(benchmark::State& state) {
  Session& s = Session::Get();
  if (!s.ok()) {
    state.SkipWithError(s.why().c_str());
    return;
  }
  for (auto _ : state) {
    LITECACHE_Flush();
    if (CBF_Execute("B::TASK.List") != 1) state.SkipWithError("TASK.List failed");
  }
  if (TASK_TaskList().size() != static_cast<std::size_t>(kTasks)) state.SkipWithError("the list is not complete");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTasks);
}
BENCHMARK(BM_TaskList1000FromTheTcbRing)->Unit(benchmark::kMillisecond)->UseRealTime();

// nios2-elf-gdb on a QEMU of its own (QEMU's stub serves one debugger),
// run into the kernel once so that the ring is built.
class GdbPeer {
 public:
  static GdbPeer& Get() {
    static GdbPeer p;
    return p;
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  const std::string& script() const { return script_; }

 private:
  GdbPeer() {
    if (!qemugdb::Available() || !qemugdb::GdbAvailable()) return;
    port_ = peers::FreePort();
    qemu_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", kElf, "-S", "-display",
                                 "none", "-serial", "none", "-monitor", "none", "-gdb",
                                 "tcp:127.0.0.1:" + std::to_string(port_)},
        dir_ / "qemu.out", 600);
    ok_ = peers::WaitForTcp(port_);
    bool ready = false;
    for (int i = 0; ok_ && i < 50 && !ready; ++i)
      ready = qemugdb::RunGdb(port_, {"break work", "continue", "delete"}, kElf) == 0;
    ok_ = ok_ && ready;
    script_ = dir_ / "walk.gdb";
    std::ofstream out(script_);
    out << "set $t = task_list\nset $n = 0\nwhile $n < " << kTasks
        << "\n  print $t->name\n  print $t->id\n  set $t = $t->next\n  set $n = $n + 1\nend\n";
  }
  peers::TempDir dir_;
  std::unique_ptr<peers::Process> qemu_;
  std::string script_;
  int port_ = 0;
  bool ok_ = false;
};

void BM_GdbWalks1000Tcbs(benchmark::State& state) {
  GdbPeer& g = GdbPeer::Get();
  if (!g.ok()) {
    state.SkipWithError("qemu-system-nios2 or nios2-elf-gdb is not installed");
    return;
  }
  for (auto _ : state) {
    if (qemugdb::RunGdb(g.port(), {"source " + g.script()}, kElf) != 0) state.SkipWithError("nios2-elf-gdb failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTasks);
}
BENCHMARK(BM_GdbWalks1000Tcbs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
