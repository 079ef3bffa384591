// QEMU's NIOS II system emulator goes away while the debugger is attached
// through the GDB back-end: the next register read of a script raises an
// error that its ON ERROR handler catches, the message log holds the link
// error once, and the system is down.  Skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "emu/emurun.h"
#include "emu/emusys.h"
#include "tests/support/gdb_script_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

class LinkLiveTest : public GdbScriptTest {
 protected:
  void SetUp() override {
    GdbScriptTest::SetUp();
    if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  }
  void TearDown() override {
    GdbScriptTest::TearDown();
    qemu_.reset();
  }

  // QEMU with a counting loop at the start of RAM, held at reset, and the
  // debugger configured for it.
  void StartQemu() {
    const std::string image = qemugdb::WriteImage(dir_ / "prog.bin", {0x10800044u, 0x003FFE06u});
    const int port = peers::FreePort();
    qemu_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", image, "-S",
                                 "-display", "none", "-serial", "none", "-gdb",
                                 "tcp:127.0.0.1:" + std::to_string(port)},
        dir_ / "qemu.out");
    ASSERT_TRUE(peers::WaitForTcp(port)) << qemu_->Output();
    StartOn("tcp:127.0.0.1:" + std::to_string(port));
  }

  // Attached and stopped after a step, QEMU gets the signal; the next
  // register read of a script fails, and the error is one of those given.
  void LoseQemu(int signal, const std::vector<std::string>& errors) {
    StartQemu();
    ASSERT_EQ(Run("SYStem.Up"), 1);
    RunScript("Step\nPRINT Register(PC)\n");
    EXPECT_EQ(Printed(), std::vector<std::string>{"10000004"});

    ASSERT_TRUE(qemu_->Signal(signal));
    ASSERT_TRUE(qemu_->WaitExit(5000));
    RunScript(Catching("WAIT 0.5s\nPRINT Register(PC)\n"));
    EXPECT_EQ(Printed(), (std::vector<std::string>{"10000004", "caught"}));
    EXPECT_EQ(EMU_System().systemState, kSysDown);
    EXPECT_EQ(EMU_RunState(), 0);
    // Reported once, not at every poll; the stop of the step was no news.
    Idle(500);
    const std::vector<std::string> reported = Logged("Remote communication error"), exited = Logged("gdbserver exited");
    ASSERT_EQ(reported.size() + exited.size(), 1u);
    const std::string& line = reported.empty() ? exited[0] : reported[0];
    EXPECT_NE(std::find(errors.begin(), errors.end(), line), errors.end()) << line;
    EXPECT_TRUE(Logged("Program received signal").empty());
  }

  std::unique_ptr<peers::Process> qemu_;
};

// Killed, QEMU reports the end of its program first ("W00"); killed hard,
// it just closes the connection, or resets it when our acknowledgement was
// still unread.  A reset is reported as the server closing the connection.
TEST_F(LinkLiveTest, ATerminatedQemuIsOneErrorThatTheScriptCatches) {
  // QEMU reports its exit before it closes; when a request of ours is still
  // unread there, the close resets the connection and the report is lost.
  LoseQemu(SIGTERM, {"gdbserver exited with status 0", "Remote communication error: server closed connection"});
}

TEST_F(LinkLiveTest, AKilledQemuIsOneErrorThatTheScriptCatches) {
  LoseQemu(SIGKILL, {"Remote communication error: server closed connection"});
}

}  // namespace
