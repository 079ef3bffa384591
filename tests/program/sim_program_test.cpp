// The real program on the built-in simulator ("KEZ=SIM"), headless: a
// start-up script brings the system up, places a counting loop in memory,
// runs and stops it or steps through it, and writes registers to a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/fib_program.h"

namespace {

class SimProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  // The script: system up, the loop "addi r2, r2, 1; br loop" at 0x100,
  // then the run part, then the registers written to out.txt.
  std::string Script(const std::string& run) const {
    return "SYStem.Up\n"
           "Data.Set P:0x100 %Long 0x10800044 0x003FFE06\n"
           "Register.Set PC 0x100\n"
           "Register.Set R2 0\n" +
           run +
           "OPEN #1 out.txt /Create\n"
           "WRITE #1 Register(R2)\n"
           "WRITE #1 Register(PC)\n"
           "CLOSE #1\n"
           "QUIT 0\n";
  }
  // The two numbers of out.txt (hexadecimal, as WRITE shows them).
  void Values(std::uint64_t* r2, std::uint64_t* pc) const {
    const std::string text = Read("out.txt");
    const std::size_t nl = text.find('\n');
    ASSERT_NE(nl, std::string::npos) << text;
    *r2 = std::strtoull(text.substr(0, nl).c_str(), nullptr, 16);
    *pc = std::strtoull(text.substr(nl + 1).c_str(), nullptr, 16);
  }
};

TEST_F(SimProgram, GoWaitBreakCounts) {
  Write("kvn.cmm", Script("Go\nWAIT 0.1s\nBreak\n"));
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::uint64_t r2 = 0, pc = 0;
  Values(&r2, &pc);
  EXPECT_GT(r2, 0u) << Read("out.txt");
  EXPECT_TRUE(pc == 0x100 || pc == 0x104) << Read("out.txt");
}

TEST_F(SimProgram, TenStepsAdvanceThePcBy40) {
  // A straight run of ten additions.
  std::string code = "Data.Set P:0x100 %Long";
  for (int i = 0; i < 11; ++i) code += " 0x10800044";
  Write("kvn.cmm", Script(code + "\nRePeaT 10. Step\n"));
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::uint64_t r2 = 0, pc = 0;
  Values(&r2, &pc);
  EXPECT_EQ(pc, 0x100u + 40) << Read("out.txt");
  EXPECT_EQ(r2, 10u) << Read("out.txt");
}

TEST_F(SimProgram, StateRunFollowsGoBreakAndABreakpointStop) {
  Write("kvn.cmm",
        "OPEN #1 out.txt /Create\n"
        "SYStem.Up\n"
        "Data.Set P:0x100 %Long 0x10800044 0x003FFE06\n"
        "Register.Set PC 0x100\n"
        "WRITE #1 STATE.RUN()\n"
        "Go\n"
        "WAIT 0.1s\n"
        "WRITE #1 STATE.RUN()\n"
        "Break\n"
        "WRITE #1 STATE.RUN()\n"
        "Break.Set P:0x104\n"
        "Go\n"
        "WAIT !STATE.RUN() 5.s\n"
        "WRITE #1 STATE.RUN()\n"
        "WRITE #1 Register(PC)\n"
        "CLOSE #1\n"
        "QUIT 0\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::istringstream in(Read("out.txt"));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  const std::vector<std::string> expected = {"FALSE", "TRUE", "FALSE", "FALSE", "104"};
  EXPECT_EQ(words, expected) << Read("out.txt");
}

TEST_F(SimProgram, StepOverARecursiveCallEndsInTheCallersFrame) {
  // fib(10) at its recursive call of fib(9): the values gdb's nexti shows.
  std::string script = "SYStem.Up\n";
  for (const std::string& line : fibprog::LoadCommands()) script += line + "\n";
  script +=
      "Register.Set PC 0x10000000\n"
      "Break.Set P:0x1000004C\n"
      "Go\n"
      "WAIT !STATE.RUN() 5.s\n"
      "Break.Delete\n"
      "Mode.Asm\n"
      "Step.Over\n"
      "WAIT !STATE.RUN() 10.s\n"
      "OPEN #1 out.txt /Create\n"
      "WRITE #1 Register(PC) \" \" Register(SP) \" \" Register(R2)\n"
      "CLOSE #1\n"
      "QUIT 0\n";
  Write("kvn.cmm", script);
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::istringstream in(Read("out.txt"));
  std::string pc, sp, r2;
  in >> pc >> sp >> r2;
  EXPECT_EQ(std::strtoul(pc.c_str(), nullptr, 16), fibprog::kAfterFirstCall) << Read("out.txt");
  EXPECT_EQ(std::strtoul(sp.c_str(), nullptr, 16), fibprog::kFib10BodySp) << Read("out.txt");
  EXPECT_EQ(std::strtoul(r2.c_str(), nullptr, 16), fibprog::kFib9) << Read("out.txt");
}

}  // namespace
