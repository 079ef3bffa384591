// QEMU's NIOS II system emulator as the target of the GDB back-end: QEMU is
// started held at reset with its monitor on a Unix socket and its GDB stub
// on a loopback port, and the back-end is connected to it through the
// message layer, as "KEZ=GDB tcp:127.0.0.1:PORT" and SYStem.Up do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/peers.h"

namespace qemugdb {

// True when QEMU's NIOS II system emulator is installed.
bool Available();

// Writes the words as a little-endian raw image and returns its path.
std::string WriteImage(const std::string& path, const std::vector<std::uint32_t>& words);

class Target {
 public:
  // Registers the GDB back-end as the executor of its mode flag.
  Target();
  // Disconnects the back-end, stops QEMU and unregisters the back-end.
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // Starts QEMU with the raw image at the start of RAM (files go into dir)
  // and connects; the failure text is empty on success.
  std::string Start(const std::string& kernel, const std::string& dir);

  const std::string& monitorPath() const { return monitorPath_; }
  std::string Output() const { return qemu_ ? qemu_->Output() : std::string(); }
  bool connected() const { return connected_; }
  // The loopback port of QEMU's GDB stub.
  int port() const { return port_; }

 private:
  std::unique_ptr<peers::Process> qemu_;
  std::string monitorPath_;
  bool connected_ = false;
  int port_ = 0;
};

}  // namespace qemugdb
