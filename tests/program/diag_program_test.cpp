// The DIAG command in the real program: the diagnostic switches of the
// parts that list them reach the message area (logged with AREA.OPEN).
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_kvnview.h"

namespace {

using DiagProgram = progtest::ProgramDirTest;

TEST_F(DiagProgram, DiagListsTheSwitchesOfTheSymbolDatabase) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("t.cmm", "AREA.OPEN A000 area.log\nDIAG 1\nAREA.CLOSE A000\nQUIT 0\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string log = Read("area.log");
  EXPECT_NE(log.find("=== Diag Command Help ==="), std::string::npos) << log;
  EXPECT_NE(log.find("0x1055 Virtual frame diagnostics ON"), std::string::npos) << log;
}

}  // namespace
