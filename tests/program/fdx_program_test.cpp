// The real program with FDX channels on a target program (tests/program/
// fixtures: fdx.c, regen.sh): the program puts "abc" and "defg" into its
// output channel and stops at the break after the batch; every packet sent
// to its input channel comes back on a third channel, followed by a break.
// The debugger's breakpoint at the break instruction takes the stop (QEMU's
// GDB stub does not report the instruction itself); the script goes on
// behind it.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_kvnview.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

const std::string kFixtures = KVN_SOURCE_DIR "/tests/program/fixtures/";

class FdxProgram : public progtest::ProgramDirTest {
 protected:
  void Configure(const std::string& back) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=" + back + "\n");
  }
  // Runs the program to its first stop, reads the two packets, sends "xyz"
  // and reads what comes back.
  void RunScript() {
    Write("kvn.cmm",
          "ON ERROR GOTO failed\n"
          "SYStem.CpuAccess Enable\n"
          "SYStem.Up\n"
          "Data.LOAD.Elf " + kFixtures + "fdx.elf\n"
          "FDX.OUTCHANNEL fdx_out\n"
          "FDX.INCHANNEL fdx_in\n"
          "FDX.OUTCHANNEL fdx_echo\n"
          "Break.Set fdx_break\n"
          "Register.Set PC _start\n"
          "Go\n"
          "WAIT !STATE.RUN() 20.s\n"
          "OPEN #1 out.txt /Create\n"
          "WRITE #1 FDX.INSTRING(fdx_out)\n"
          "WRITE #1 FDX.INSTRING(fdx_out)\n"
          "CLOSE #1\n"
          "Register.Set PC Register(PC)+4\n"
          "FDX.OUT fdx_in \"xyz\"\n"
          "Go\n"
          "WAIT !STATE.RUN() 20.s\n"
          "OPEN #1 echo.txt /Create\n"
          "WRITE #1 FDX.INSTRING(fdx_echo)\n"
          "WRITE #1 Register(PC)==ADDRESS.OFFSET(fdx_break)\n"
          "CLOSE #1\n"
          "QUIT 0\n"
          "failed:\n"
          "QUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Read("out.txt"), "abc\ndefg\n");
    EXPECT_EQ(Read("echo.txt"), "xyz\nTRUE \n");  // a boolean prints with a blank
  }
};

TEST_F(FdxProgram, PacketsOfAProgramOnTheSimulator) {
  Configure("SIM");
  RunScript();
}

TEST_F(FdxProgram, PacketsOfAProgramOnQemu) {
  if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", kFixtures + "fdx.elf", "-S",
                       "-display", "none", "-serial", "none", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      dir_ + "/qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  Configure("GDB tcp:127.0.0.1:" + std::to_string(port));
  RunScript();
}

}  // namespace
