// nios2-elf-gdb on a QEMU of its own, the peer that the benchmarks against
// QEMU measure beside the debugger (QEMU's stub serves one debugger at a
// time).  The machine arguments replace "-M ... -kernel ..."; the
// preparation commands run once in gdb (with the file, when given) before
// the measured runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

class QemuGdbPeer {
 public:
  QemuGdbPeer(const std::vector<std::string>& machine, const std::vector<std::string>& prepare = {},
              const std::string& file = {}) {
    if (!qemugdb::Available() || !qemugdb::GdbAvailable()) return;
    port_ = peers::FreePort();
    std::vector<std::string> args{"qemu-system-nios2"};
    args.insert(args.end(), machine.begin(), machine.end());
    args.insert(args.end(), {"-S", "-display", "none", "-serial", "none", "-monitor", "none", "-gdb",
                             "tcp:127.0.0.1:" + std::to_string(port_)});
    qemu_ = std::make_unique<peers::Process>(args, dir_ / "qemu.out", 600);
    // The stub takes its next debugger once the probe of the wait has gone.
    ok_ = peers::WaitForTcp(port_);
    bool ready = false;
    for (int i = 0; ok_ && i < 50 && !ready; ++i) ready = qemugdb::RunGdb(port_, prepare, file) == 0;
    ok_ = ok_ && ready;
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  const peers::TempDir& dir() const { return dir_; }

 private:
  peers::TempDir dir_;
  std::unique_ptr<peers::Process> qemu_;
  int port_ = 0;
  bool ok_ = false;
};
