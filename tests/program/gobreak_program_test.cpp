// Go and Break in a loop of a script, as a script that drives a test bench
// runs them, on the built-in simulator and through QEMU's GDB stub: after
// every Break the target rests (STATE.RUN() is false), and it ran in
// between: on the simulator every cycle adds to a register (the program is
// one straight run of increments, so a cycle that ran no instruction leaves
// it as it was; a PC compared would come back to its value whenever a
// cycle happens to run a multiple of the loop's length), through QEMU the
// PC moves over the whole loop.  QEMU's case skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

class GoBreakProgram : public progtest::ProgramDirTest {
 protected:
  // The loop of Go and Break, `cycles` times; the script prints the counts
  // of cycles, of Breaks after which the target still ran, of cycles after
  // which `watched` was that of the cycle before, and whether the PC left
  // its first value.
  static std::string Loop(int cycles, const std::string& setup, const std::string& watched) {
    return "ON ERROR GOTO failed\nSYStem.Up\n" + setup +
           "&i=0.\n&running=0.\n&same=0.\n&last=Register(" + watched + ")\n&first=Register(PC)\n&moved=0.\n"
           "WHILE &i<" + std::to_string(cycles) + ".\n(\n"
           "  Go\n  Break\n"
           "  IF STATE.RUN()\n    &running=&running+1.\n"
           "  IF Register(" + watched + ")==&last\n    &same=&same+1.\n"
           "  IF Register(PC)!=&first\n    &moved=1.\n"
           "  &last=Register(" + watched + ")\n  &i=&i+1.\n)\n"
           "PRINT \"cycles \" %Decimal &i \" running \" %Decimal &running \" same \" %Decimal &same \" moved \" %Decimal &moved\n"
           "QUIT 0\nfailed:\nQUIT 4\n";
  }
};

TEST_F(GoBreakProgram, EveryBreakStopsTheSimulatorAndItRanBetween) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  // 1000 times addi r2,r2,1, then a branch back to the first.
  Write("kvn.cmm", Loop(1000,
                        "Data.Set 0x10000000--0x10000F9F %Long 0x10800044\n"
                        "Data.Set 0x10000FA0 %Long 0x003C1706\n"
                        "Register.Set PC 0x10000000\nRegister.Set R2 0\n",
                        "R2"));
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("cycles 1000 running 0 same 0 moved 1\n"), std::string::npos) << r.output;
}

TEST_F(GoBreakProgram, EveryBreakStopsQemu) {
  if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  std::vector<std::uint32_t> words(1000, 0x0001883Au);
  words.push_back(0x003C1706u);
  const std::string image = qemugdb::WriteImage(dir_ + "/prog.bin", words);
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", image, "-S", "-display", "none",
                       "-serial", "none", "-monitor", "none", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      dir_ + "/qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=GDB tcp:127.0.0.1:" +
                       std::to_string(port) + "\n");
  Write("kvn.cmm", Loop(200, "", "PC"));
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("cycles 200 running 0 "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" moved 1\n"), std::string::npos) << r.output;
}

}  // namespace
