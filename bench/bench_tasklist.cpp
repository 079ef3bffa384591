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
#include "bench/qemu_gdb_peer.h"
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

// The debugger on QEMU through the GDB back end, stopped in work() once the
// ring is built, with the task source on the ring.
struct Session {
  Session() {
    if (!qemugdb::Available()) {
      why = "qemu-system-nios2 is not installed";
      return;
    }
    BENCH_StartSimulatorDebugger(dir.path());
    target = std::make_unique<qemugdb::Target>();
    why = target->Start(kElf, dir.path());
    if (!why.empty()) return;
    const auto symbols = rr::Symbols("rr1000");
    char line[64];
    std::snprintf(line, sizeof line, "B::Break.Set 0x%X", symbols.at("work"));
    CBF_Execute(line);
    CBF_Execute("B::Go");
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    CBF_Execute("B::Break.Delete /ALL");
    rr::Source::Register(symbols.at("task_list"));
    ok = EMU_RunState() == 0;
    if (!ok) why = "rr1000.elf did not stop in work()";
  }
  peers::TempDir dir;
  std::unique_ptr<qemugdb::Target> target;
  std::string why;
  bool ok = false;
};

Session& TheSession() {
  static Session s;
  return s;
}

void BM_TaskList1000FromTheTcbRing(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ok) {
    state.SkipWithError(s.why.c_str());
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

// nios2-elf-gdb on a QEMU of its own, run into the kernel once so that the
// ring is built; its walk of the ring in a script file.
QemuGdbPeer& GdbPeer() {
  static QemuGdbPeer p({"-M", "nios2-generic-nommu", "-kernel", kElf}, {"break work", "continue", "delete"}, kElf);
  return p;
}

std::string WalkScript() {
  const std::string path = GdbPeer().dir() / "walk.gdb";
  std::ofstream out(path);
  out << "set $t = task_list\nset $n = 0\nwhile $n < " << kTasks
      << "\n  print $t->name\n  print $t->id\n  set $t = $t->next\n  set $n = $n + 1\nend\n";
  return path;
}

void BM_GdbWalks1000Tcbs(benchmark::State& state) {
  QemuGdbPeer& g = GdbPeer();
  if (!g.ok()) {
    state.SkipWithError("qemu-system-nios2 or nios2-elf-gdb is not installed");
    return;
  }
  const std::string script = WalkScript();
  for (auto _ : state) {
    if (qemugdb::RunGdb(g.port(), {"source " + script}, kElf) != 0) state.SkipWithError("nios2-elf-gdb failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTasks);
}
BENCHMARK(BM_GdbWalks1000Tcbs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
