// The Var output commands headless on the built-in simulator: a start-up
// script loads the NIOS II C program of the HLL tests
// (tests/hll/fixtures/cn.elf), changes a variable with Var.set and
// Var.Assign and writes values with Var.WRITE and V.STRING into a file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class VarOutProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("t.elf", FixtureBytes("cn.elf"));
  }
};

TEST_F(VarOutProgram, PrintsValuesIntoAFile) {
  Write("t.cmm",
        "SYStem.Up\n"
        "Data.LOAD.Elf t.elf\n"
        "Var.set c_int=77\n"
        "Var.Assign c_point.y=c_point.x*3\n"
        "OPEN #1 out.txt /Create\n"
        "Var.WRITE #1 c_int \" \" c_point\n"
        "Var.WRITE #1 c_state \" \" %Hex c_uint\n"
        "Var.WRITE #1 %CONT \"[\"\n"
        "WRITE #1 V.STRING(c_string) \"]\"\n"
        "CLOSE #1\n"
        "QUIT\n");
  const progtest::RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("out.txt"),
            "77 (x = 10, y = 30)\n"
            "RUNNING 0xDEADBEEF\n"
            "[hello nios]\n")
      << r.output;
}

}  // namespace
