/*
 * Runs debugger tests against a live QEMU: StartOn brings up the devices and the emulator, then
 * Run passes command lines to the debugger.
 */
#include "tests/support/qemu_debugger.h"

#include <gtest/gtest.h>

#include "core/cbf.h"
#include "core/message.h"

void QemuDebuggerTest::StartOn(const std::string& image) {
  if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  StartDebugger();
  target_ = std::make_unique<qemugdb::Target>();
  const std::string failure = target_->Start(image, dir_.path());
  ASSERT_EQ(failure, "");
}

void QemuDebuggerTest::TearDown() {
  // The destructor still sends a disconnect message, so it runs before the base teardown.
  target_.reset();
  CoreTest::TearDown();
}

bool QemuDebuggerTest::Run(const std::string& line) {
  WIN_ClearMessageLine();
  return CBF_Execute(("B::" + line).c_str()) == 1;
}

std::string QemuDebuggerTest::Key() { return std::string(WIN_MessageHelpKey()); }
