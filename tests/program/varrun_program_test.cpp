// Variable-driven run control in the real program on the built-in simulator
// ("KEZ=SIM"), headless: a script loads tests/views/fixtures/varrun.elf,
// gives a condition command, waits with "WAIT !STATE.RUN()" as scripts do
// and writes where the target stopped.  The stops are those of
// nios2-elf-gdb (tests/views/fixtures/varrun.gdb.txt).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/program/run_kvnview.h"

namespace {

std::string Fixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name; }

// The "0xPC" of a "tag|0xPC|value" line of varrun.gdb.txt.
std::uint64_t GdbPc(const std::string& tag) {
  std::ifstream in(Fixture("varrun.gdb.txt"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(tag + "|", 0) == 0) return std::strtoull(line.c_str() + tag.size() + 1, nullptr, 16);
  return 0;
}

class VarRunProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  std::string Script(const std::string& run) const {
    return "SYStem.Up\n"
           "Data.Set 0x10000000--0x1001FFFF %Long 0\n"
           "Data.Set 0x100F0000--0x100FFFFF %Long 0\n"
           "Data.LOAD.Elf " +
           Fixture("varrun.elf") +
           "\n"
           "Mode.Asm\n"
           "Register.Set PC 0x10000000\n" +
           run +
           "WAIT !STATE.RUN() 10.s\n"
           "OPEN #1 out.txt /Create\n"
           "WRITE #1 Register(PC)\n"
           "Var.WRITE #1 g.x\n"
           "CLOSE #1\n"
           "QUIT 0\n";
  }
};

TEST_F(VarRunProgram, AScriptWaitsForVarStepChange) {
  const std::uint64_t pc = GdbPc("watch");
  ASSERT_NE(pc, 0u);
  Write("kvn.cmm", Script("Var.Step.Change g.x\n"));
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string text = Read("out.txt");
  const std::size_t nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos) << text;
  EXPECT_EQ(std::strtoull(text.substr(0, nl).c_str(), nullptr, 16), pc) << text;
  EXPECT_EQ(text.substr(nl + 1, 3), "42\n") << text;
}

TEST_F(VarRunProgram, AScriptWaitsForGoTillAtABreakpoint) {
  Write("kvn.cmm", Script("Break.Set P:0x10000084\nVar.Go.Till g.steps==4\n"));
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string text = Read("out.txt");
  EXPECT_EQ(std::strtoull(text.c_str(), nullptr, 16), 0x10000084u) << text;
}

}  // namespace
