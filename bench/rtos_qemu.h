// The round-robin kernel with 1000 tasks (tests/rtos/programs/rr1000.elf)
// on qemu-system-nios2 for the task-list benchmarks: one QEMU connected
// through the GDB back end (as "KEZ=GDB" and SYStem.Up do), the program's
// symbols loaded and the kernel stopped in work() with its TCB ring built;
// and beside it nios2-elf-gdb walking the same ring on a QEMU of its own.
#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/sim_session.h"
#include "core/cbf.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "rtos/ortitask.h"
#include "rtos/task.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace rtosbench {

inline const std::string kPrograms = std::string(KVN_SOURCE_DIR) + "/tests/rtos/programs/";

inline bool Run(const std::string& line) { return CBF_Execute(("B::" + line).c_str()) == 1; }

class Session {
 public:
  static Session& Get() {
    static Session s;
    return s;
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  const std::string& dir() const { return dir_.path(); }

 private:
  Session() {
    if (!qemugdb::Available()) {
      why_ = "qemu-system-nios2 is not installed";
      return;
    }
    BENCH_StartSimulatorDebugger(dir_.path());
    TASK_RegisterDevice();
    ORTI_Register();
    target_ = std::make_unique<qemugdb::Target>();
    why_ = target_->Start(kPrograms + "rr1000.elf", dir_.path());
    if (!why_.empty()) return;
    EMU_ReadRegisters();
    if (!Run("Data.LOAD.Elf \"" + kPrograms + "rr1000.elf\" /NOCODE") || !Run("Break.Set work") || !Run("Go")) {
      why_ = "cannot load rr1000.elf or run it to work()";
      return;
    }
    for (int i = 0; i < 600 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    if (EMU_RunState() != 0) {
      why_ = "rr1000.elf did not stop in work()";
      return;
    }
    ok_ = true;
  }

  peers::TempDir dir_;
  std::unique_ptr<qemugdb::Target> target_;
  std::string why_;
  bool ok_ = false;
};

// nios2-elf-gdb on a QEMU of its own, stopped in work() once: a timed
// walk is a gdb run that follows the TCB ring from task_list with a
// "while" loop of "print" commands, less a gdb run that only attaches and
// detaches.
class GdbWalker {
 public:
  static GdbWalker& Get() {
    static GdbWalker w;
    return w;
  }
  bool ok() const { return ok_; }
  // Seconds of one walk over the ring.
  double Walk() const {
    const double with = Timed({"source " + script_});
    const double without = Timed({});
    return with > without ? with - without : 0.0;
  }

 private:
  GdbWalker() {
    if (!qemugdb::Available() || !qemugdb::GdbAvailable()) return;
    port_ = peers::FreePort();
    qemu_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel",
                                 kPrograms + "rr1000.elf", "-S", "-display", "none", "-serial", "none", "-monitor",
                                 "none", "-gdb", "tcp:127.0.0.1:" + std::to_string(port_)},
        dir_ / "qemu.out", 600);
    script_ = dir_ / "walk.gdb";
    std::ofstream(script_) << "set $t = task_list\n"
                              "set $n = 0\n"
                              "while $n < task_count\n"
                              "  print $t->name\n"
                              "  set $t = $t->next\n"
                              "  set $n = $n + 1\n"
                              "end\n";
    // Once into work(): the ring is built (detaching lets the kernel run on).
    ok_ = qemugdb::RunGdb(port_, {"break work", "continue", "delete"}, kPrograms + "rr1000.elf") == 0;
  }
  double Timed(const std::vector<std::string>& commands) const {
    const auto start = std::chrono::steady_clock::now();
    qemugdb::RunGdb(port_, commands, kPrograms + "rr1000.elf");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  peers::TempDir dir_;
  std::unique_ptr<peers::Process> qemu_;
  std::string script_;
  int port_ = 0;
  bool ok_ = false;
};

}  // namespace rtosbench
