// The NAME commands in the program on the built-in simulator, which offers
// no analyzer channels: the channel prefixes of absent hardware are refused,
// and the STOre lines of the names run as a script again.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_kvnview.h"

namespace {

using NamesProgram = progtest::ProgramDirTest;

constexpr const char* kConfig = "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";

TEST_F(NamesProgram, StoreLinesRunAgainAndAbsentChannelsAreRefused) {
  Write("cfg.kvn", kConfig);
  Write("t.cmm",
        "ON ERROR GOTO failed\n"
        "NAME.RESet\n"
        "STOre names.cmm ND NAME\n"
        "DO names.cmm\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string stored = Read("names.cmm");
  EXPECT_NE(stored.find("\n NAME.RESET\n"), std::string::npos) << stored;

  struct Case {
    const char* line;
    const char* message;
  };
  for (const Case& c : {Case{"NAME.Set P.0 A", "command locked"}, Case{"NAME.Set I.A0 A", "command locked"},
                        Case{"NAME.Set JX.00 A", "command locked"}, Case{"NAME.Set Q.0 A", "syntax error"}}) {
    Write("t.cmm", std::string("ON ERROR GOTO failed\n") + c.line + "\nQUIT 0\nfailed:\nQUIT 4\n");
    r = Run("t.cmm");
    EXPECT_EQ(r.exitCode, 4) << c.line << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.line << "\n" << r.output;
  }
  Write("t.cmm", "ON ERROR GOTO failed\nNAME.Set\nNAME.RESet\nQUIT 0\nfailed:\nQUIT 4\n");
  r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
