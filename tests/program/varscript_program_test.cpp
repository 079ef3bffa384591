// HLL host variables and conditions in a start-up script of the real
// program, headless on the built-in simulator with the NIOS II C program of
// the HLL tests (tests/hll/fixtures/cn.elf): Var.NEW, Var.Assign, Var.IF
// and Var.WHILE steer the script by a host variable and the target's
// globals; a syntax error that Var.SHADOW finds halts the script.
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

class VarScriptProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("t.elf", FixtureBytes("cn.elf"));
    // A halted script leaves the program idle: this ends it a little later.
    Write("quit.cmm", "QUIT 3.\n");
  }
};

TEST_F(VarScriptProgram, HostVariableSteersIfAndWhile) {
  Write("t.cmm",
        "SYStem.Up\n"
        "Data.LOAD.Elf t.elf\n"
        "OPEN #1 out.txt /Create\n"
        "Var.NEW int \\cnt\n"
        "Var.Assign \\cnt=5\n"
        "Var.IF \\cnt==5\n"
        "(\n"
        "  WRITE #1 \"cnt is 5\"\n"
        ")\n"
        "ELSE\n"
        "(\n"
        "  WRITE #1 \"cnt is not 5\"\n"
        ")\n"
        "Var.IF \\cnt>c_array[4]\n"
        "  WRITE #1 \"above\"\n"
        "ELSE Var.IF \\cnt==c_array[4]\n"
        "  WRITE #1 \"equal to c_array[4]\"\n"
        "&turns=0\n"
        "Var.WHILE \\cnt>0\n"
        "(\n"
        "  Var.Assign c_array[\\cnt-1]+=\\cnt*10\n"
        "  Var.Assign \\cnt=\\cnt-1\n"
        "  &turns=&turns+1\n"
        ")\n"
        "WRITE #1 \"turns &turns\"\n"
        "Var.WRITE #1 \\cnt \" \" c_array\n"
        "CLOSE #1\n"
        "QUIT 0\n");
  const progtest::RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("out.txt"),
            "cnt is 5\n"
            "equal to c_array[4]\n"
            "turns 0x5\n"
            "0 (11, 22, 33, 44, 55)\n");
}

TEST_F(VarScriptProgram, ShadowOfABrokenExpressionHaltsTheScript) {
  Write("t.cmm",
        "GLOBALON TIME 0.5s DO quit.cmm\n"
        "AREA.OPEN A000 log.txt\n"
        "OPEN #1 mark.txt /Create\n"
        "Var.SHADOW c_array[1]+c_int\n"
        "WRITE #1 \"checked\"\n"
        "CLOSE #1\n"
        "Var.SHADOW %SPaces a +\n"
        "OPEN #1 mark.txt /Append\n"
        "WRITE #1 \"went on\"\n"
        "CLOSE #1\n"
        "QUIT 0\n");
  const progtest::RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_EQ(Read("mark.txt"), "checked\n");
  EXPECT_NE(Read("log.txt").find("syntax error in the expression"), std::string::npos) << Read("log.txt");
}

}  // namespace
