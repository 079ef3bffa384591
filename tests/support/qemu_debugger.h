// The debugger connected to QEMU's NIOS II emulator through the GDB back
// end, as a "KEZ=GDB" configuration and SYStem.Up do.
#pragma once

#include <memory>
#include <string>

#include "tests/support/core_fixture.h"
#include "tests/support/qemu_gdb.h"

class QemuDebuggerTest : public CoreTest {
 protected:
  // Starts the devices and QEMU with the image at the start of RAM, held at
  // reset, and connects; skips the test when QEMU is not installed.
  void StartOn(const std::string& image);
  void TearDown() override;

  // Runs a command line with the debugger's prompt; true on success.
  static bool Run(const std::string& line);
  static std::string Key();

  std::unique_ptr<qemugdb::Target> target_;
};
