// The ETA group in the real program on the built-in simulator: its
// commands run from a script, and ETA.SELect of an item that is no analog
// channel fails the script with a syntax error at that line.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_kvnview.h"

namespace {

class EtaProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  progtest::RunResult RunScript(const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\n" + lines +
                         "OPEN #1 out.txt /Create\nWRITE #1 \"done\"\nCLOSE #1\nQUIT 0\nfailed:\nQUIT 4\n");
    return Run("kvn.cmm");
  }
};

TEST_F(EtaProgram, CommandsRunAndAWrongItemFails) {
  progtest::RunResult r = RunScript("ETA.RESet\nETA.SELect\nETA.STATE\nETA.RESet\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("out.txt"), "done\n");
  r = RunScript("ETA.SELect Address\nETA.RESet\n");
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_NE(r.output.find("syntax error"), std::string::npos) << r.output;
  r = RunScript("ETA.RESet 1.\n");
  EXPECT_EQ(r.exitCode, 4) << r.output;
}

}  // namespace
