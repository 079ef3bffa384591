// The real program headless on the GDB back-end ("KEZ=GDB"): a start-up
// script whose SYStem.Up finds no server, and one whose QEMU is killed while
// the program is attached, run their ON ERROR handlers; the message log,
// written to a file by the script, holds the failure once.  The QEMU test
// skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

class GdbProgram : public progtest::ProgramDirTest {
 protected:
  void Configure(int port) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=GDB tcp:127.0.0.1:" +
                         std::to_string(port) + "\n");
  }
  // The lines of the file that hold the text.
  int Count(const std::string& file, const std::string& text) const {
    std::stringstream lines(Read(file));
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(GdbProgram, SystemUpWithoutAServerRunsTheErrorHandler) {
  Configure(peers::FreePort());
  Write("kvn.cmm",
        "AREA.OPEN A000 log.txt\n"
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "QUIT 1\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_EQ(Count("log.txt", "Cannot establish ethernet connection"), 1) << Read("log.txt");
}

TEST_F(GdbProgram, QemuKilledWhileAttachedIsOneErrorTheScriptCatches) {
  if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  const std::string image = qemugdb::WriteImage(dir_ + "/prog.bin", {0x10800044u, 0x003FFE06u});
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", image, "-S", "-display", "none",
                       "-serial", "none", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      dir_ + "/qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  Configure(port);
  // The script is attached and stopped after a step when it writes
  // "up.txt"; the test kills QEMU then, while the script waits.
  Write("kvn.cmm",
        "AREA.OPEN A000 log.txt\n"
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Step\n"
        "OPEN #1 up.txt /Create\n"
        "WRITE #1 Register(PC)\n"
        "CLOSE #1\n"
        "WAIT 3s\n"
        "OPEN #1 pc.txt /Create\n"
        "WRITE #1 Register(PC)\n"
        "CLOSE #1\n"
        "QUIT 1\n"
        "failed:\n"
        "QUIT 4\n");
  progtest::RunResult r;
  std::thread program([&] { r = Run("kvn.cmm"); });
  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    up = std::filesystem::exists(dir_ + "/up.txt") && !Read("up.txt").empty();
  }
  if (up) qemu.Signal(SIGKILL);
  program.join();
  ASSERT_TRUE(up) << r.output << Read("log.txt");
  EXPECT_EQ(Read("up.txt"), "10000004\n");
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_EQ(Read("pc.txt"), "");
  const std::string log = Read("log.txt");
  EXPECT_EQ(Count("log.txt", "Remote communication error"), 1) << log;
  EXPECT_EQ(Count("log.txt", "Program received signal"), 0) << log;
}

// A program that writes "hello" through QEMU's semihosting with the File-I/O
// requests of the remote protocol handed to the debugger (target=gdb), then
// loops:
//   movhi r5, %hi(args) ; ori r5, r5, %lo(args) ; movi r4, 5 (write)
//   break 1 ; mov r16, r2
//   loop: br loop
//   args: .word 1, msg, 5 (QEMU writes the result over the first word)
//   msg: .ascii "hello"
// The text reaches the message log once, the call's result is the count
// written, and the session goes on: the breakpoint stops the program, Go
// and Break work after it.
TEST_F(GdbProgram, SemihostingOutputIsShownAndTheSessionGoesOn) {
  if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  const std::string image = qemugdb::WriteImage(
      dir_ + "/semi.bin", {0x01440034u, 0x29400614u, 0x01000144u, 0x003da07au, 0x1021883au, 0x003fff06u, 0x00000001u,
                           0x10000024u, 0x00000005u, 0x6c6c6568u, 0x0000006fu});
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", image, "-S", "-display", "none",
                       "-serial", "none", "-monitor", "none", "-semihosting-config", "enable=on,target=gdb", "-gdb",
                       "tcp:127.0.0.1:" + std::to_string(port)},
                      dir_ + "/qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  Configure(port);
  Write("kvn.cmm",
        "AREA.OPEN A000 log.txt\n"
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Break.Set 0x10000014\n"
        "Go\n"
        "WAIT !STATE.RUN() 10.s\n"
        "OPEN #1 stop.txt /Create\n"
        "WRITE #1 Register(PC) \" \" Data.Long(D:0x10000018)\n"
        "CLOSE #1\n"
        "Break.Delete /ALL\n"
        "Go\n"
        "Break\n"
        "OPEN #1 again.txt /Create\n"
        "WRITE #1 STATE.RUN() \" \" Register(PC)\n"
        "CLOSE #1\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  const std::string log = Read("log.txt");
  EXPECT_EQ(r.exitCode, 0) << r.output << log;
  EXPECT_EQ(Read("stop.txt"), "10000014 5\n") << log;
  EXPECT_EQ(Read("again.txt"), "FALSE 10000014\n") << log;
  EXPECT_EQ(Count("log.txt", "hello"), 1) << log;
  EXPECT_EQ(Count("log.txt", "Invalid remote reply"), 0) << log;
  EXPECT_EQ(Count("log.txt", "timeout"), 0) << log;
}

}  // namespace
