// The round-robin kernel with 1000 tasks (tests/rtos/programs/rr1000.elf)
// on qemu-system-nios2 for the task-list benchmarks: the debugger connected
// through the GDB back end, the program's symbols loaded and the kernel
// stopped in work() with its TCB ring built; and beside it nios2-elf-gdb on
// a QEMU of its own, walking the same ring with a "while" loop of "print"
// commands over the same kind of connection (its start, attach and detach
// included).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "window/windef.h"  // before the session header, which uses it
#include "bench/qemu_gdb_peer.h"
#include "bench/sim_session.h"
#include "core/cbf.h"
#include "emu/emurun.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace rrbench {

constexpr int kTasks = 1000;
inline const std::string kElf = rr::kPrograms + "rr1000.elf";

inline bool Run(const std::string& line) { return CBF_Execute(("B::" + line).c_str()) == 1; }

// The debugger on QEMU, stopped in work() once the ring is built, with no
// breakpoint left.
struct Session {
  static Session& Get() {
    static Session s;
    return s;
  }
  peers::TempDir dir;
  std::unique_ptr<qemugdb::Target> target;
  std::string why;
  bool ok = false;

 private:
  Session() {
    if (!qemugdb::Available()) {
      why = "qemu-system-nios2 is not installed";
      return;
    }
    BENCH_StartSimulatorDebugger(dir.path());
    target = std::make_unique<qemugdb::Target>();
    why = target->Start(kElf, dir.path());
    if (!why.empty()) return;
    if (!Run("Data.LOAD.Elf \"" + kElf + "\" /NOCODE")) {
      why = "cannot load the symbols of rr1000.elf";
      return;
    }
    Run("Break.Set work");
    Run("Go");
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    Run("Break.Delete /ALL");
    ok = EMU_RunState() == 0;
    if (!ok) why = "rr1000.elf did not stop in work()";
  }
};

// nios2-elf-gdb on a QEMU of its own, run into the kernel once so that the
// ring is built.
inline QemuGdbPeer& GdbPeer() {
  static QemuGdbPeer p({"-M", "nios2-generic-nommu", "-kernel", kElf}, {"break work", "continue", "delete"}, kElf);
  return p;
}

// The peer's figure: gdb walking the ring and printing each TCB's name and id.
inline void GdbWalk(benchmark::State& state) {
  QemuGdbPeer& g = GdbPeer();
  if (!g.ok()) {
    state.SkipWithError("qemu-system-nios2 or nios2-elf-gdb is not installed");
    return;
  }
  const std::string script = g.dir() / "walk.gdb";
  std::ofstream(script) << "set $t = task_list\nset $n = 0\nwhile $n < " << kTasks
                        << "\n  print $t->name\n  print $t->id\n  set $t = $t->next\n  set $n = $n + 1\nend\n";
  for (auto _ : state) {
    if (qemugdb::RunGdb(g.port(), {"source " + script}, kElf) != 0) state.SkipWithError("nios2-elf-gdb failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTasks);
}

}  // namespace rrbench
