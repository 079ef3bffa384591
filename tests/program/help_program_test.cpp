// The help system of the real program with the built help database: the
// command tree of the help window is built from the program's own command
// tables, every group with its sub-table.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_kvnview.h"

namespace {

using HelpProgram = progtest::ProgramDirTest;

TEST_F(HelpProgram, CommandTreeBuildsFromTheProgramsTables) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("t.cmm",
        "AREA.OPEN A000 area.txt\n"
        "ON ERROR GOTO failed\n"
        "HELP.TREE /OPEN\n"
        "HELP.TREE sYmbol.NEW /OPEN\n"
        "PRINT \"tree shown\"\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n"
        "failed:\n"
        "AREA.CLOSE A000\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string area = Read("area.txt");
  EXPECT_NE(area.find("tree shown"), std::string::npos) << area;
  EXPECT_EQ(area.find("cannot be built"), std::string::npos) << area;
}

}  // namespace
