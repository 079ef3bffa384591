// The real program headless on the built-in simulator: peripheral files
// compiled by a start-up script, a broken copy checked, the message log and
// the script functions of the PER group.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_kvnview.h"

namespace {

class PerProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

TEST_F(PerProgram, ReProgramTestProgramAndTheFileName) {
  const std::string device =
      "; @(#) dev 1.0\n"
      "BASE D:0x2000\n"
      "GROUP.LONG 0x0--0x7 \"DEV\"\n"
      "LINE.LONG 0x0 \"CR\"\n"
      "BITFLD.LONG 0x0 0--1 \" MODE \" \"a,b,c,d\"\n";
  Write("dev.per", device);
  Write("broken.per", device + "LINE.LONG 0x6 \"DR\"\n");
  Write("t.cmm",
        "AREA.OPEN A000 log.txt\n"
        "SYStem.Up\n"
        "Data.Set D:0x2000 %Long 0x12345672\n"
        "PER.ReProgram dev.per\n"
        "PER.Set D:0x2000 %Long (d.l(D:0x2000)&~0x3)|0x1\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 Data.Long(D:0x2000)\n"
        "WRITE #1 PER.FILENAME()\n"
        "ON ERROR GOTO broken\n"
        "PER.TestProgram broken.per\n"
        "QUIT 1\n"
        "broken:\n"
        "WRITE #1 \"broken\"\n"
        "CLOSE #1\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output << Read("log.txt");
  const std::string out = Read("out.txt");
  EXPECT_EQ(out.substr(0, out.find('\n')), "12345671") << out;
  EXPECT_NE(out.find("\nper"), std::string::npos) << out;
  EXPECT_NE(out.find(".per\nbroken\n"), std::string::npos) << out;
  EXPECT_NE(Read("log.txt").find("offset beyond the group length"), std::string::npos) << Read("log.txt");
}

}  // namespace
