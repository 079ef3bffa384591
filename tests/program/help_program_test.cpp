// The help system of the real program with the built help database: the
// command tree of the help window is built from the program's own command
// tables, every group with its sub-table; HELP on what has no page says so.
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

TEST_F(HelpProgram, HelpWithoutAPageSaysSo) {
  struct Case {
    const char* line;
    const char* said;  // empty: the page opens, nothing is said; else the notice of the script's line
  };
  const Case cases[] = {
      {"HELP Data.dump", ""},
      {"HELP #FILE_ERRNFD", ""},
      {"HELP NoSuchCmd", "t.cmm, line 2: no help for NOSUCHCMD"},
      {"HELP #nosuch_key", "t.cmm, line 2: no help for #nosuch_key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("t.cmm", std::string("AREA.OPEN A000 area.txt\n") + c.line + "\nPRINT \"done\"\nAREA.CLOSE A000\nQUIT 0\n");
    const progtest::RunResult r = Run("t.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Read("area.txt"), std::string(c.said) + (*c.said ? "\n" : "") + "done\n");
  }
}

}  // namespace
