// Locals of a running program headless on the built-in simulator: the NIOS
// II C program of the HLL tests (tests/hll/fixtures/cn.elf) runs to a break
// in the body of its function "locals" (line 94 of cn.c, where every local
// is set), and Var.WRITE writes locals and expressions over them.  The
// values are those nios2-elf-gdb prints at the same place on QEMU (the live
// comparison is tests/views_live/varqemu_live_test.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/program/run_kvnview.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class VarLocalsProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("t.elf", FixtureBytes("cn.elf"));
  }
};

TEST_F(VarLocalsProgram, LocalsAtABreakInTheFunctionBody) {
  Write("t.cmm",
        "SYStem.Up\n"
        "Data.LOAD.Elf t.elf\n"
        "Register.Set PC _start\n"
        "OPEN #1 out.txt /Create\n"
        // The function's first instruction: the frame is not built yet, the
        // locals are where the call-frame address (the stack pointer) puts
        // them, in stack that nothing wrote.
        "Break.Set locals\n"
        "Go\n"
        "WAIT !STATE.RUN() 5.s\n"
        "Var.WRITE #1 &total \" \" total\n"
        // 0x10000164: line 94 of cn.c.
        "Break.Set 0x10000164\n"
        "Go\n"
        "WAIT !STATE.RUN() 5.s\n"
        "Var.WRITE #1 &total\n"
        "Var.WRITE #1 *ip\n"
        "Var.WRITE #1 total\n"
        "Var.WRITE #1 p.x+c_array[2]*2\n"
        "Var.WRITE #1 p\n"
        "Var.WRITE #1 arr\n"
        "Var.WRITE #1 a \" \" b \" \" c \" \" i \" \" s \" \" d\n"
        "CLOSE #1\n"
        "QUIT\n");
  const progtest::RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("out.txt"),
            "0x100FFFE0 0\n"
            "0x100FFFE0\n"
            "7\n"
            "33\n"
            "9\n"
            "(x = 3, y = -1234)\n"
            "(9, 8, 7, 6)\n"
            "3 -1234 65 4 STOPPED 1.5\n")
      << r.output;
}

}  // namespace
