// Address groups in the real program: kvnview, headless on the built-in
// simulator, makes groups from the functions of a NIOS II program built
// with the cross gcc (tests/trace_core/fixtures/flow2.elf, see regen.sh
// there) and of an address range, answers GROUP.EXIST, writes the groups
// with STOre, and a second run replays them and writes the same lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kProgram = std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/flow2.elf";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // WRITE pads a boolean to the width of FALSE.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class GroupProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  void RunScript(const std::string& body) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf " + kProgram + "\n" + body +
                         "QUIT 0\nfailed:\nQUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm", {});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
};

TEST_F(GroupProgram, GroupsAreStoredAndReplayed) {
  RunScript(
      "GROUP.CreateFunctions r* /RED\n"
      "GROUP.Create \"buffer\" 0x10001000--0x100010ff /HIDE\n"
      "GROUP.CreateTASK \"idle\" 0x20 /DISable\n"
      "OPEN #1 exist.txt /Create\n"
      "WRITE #1 GROUP.EXIST(\"rotate\")\nWRITE #1 GROUP.EXIST(\"buffer\")\n"
      "WRITE #1 GROUP.EXIST(\"idle\")\nWRITE #1 GROUP.EXIST(\"fold\")\n"
      "CLOSE #1\n"
      "STOre first.cmm ND GROUP\n");
  EXPECT_EQ(Lines(Read("exist.txt")), (std::vector<std::string>{"TRUE", "TRUE", "FALSE", "FALSE"}));
  const std::string first = Read("first.cmm");
  EXPECT_NE(first.find(" GROUP.RESET\n"), std::string::npos) << first;
  EXPECT_NE(first.find(" GROUP.CREATE \"rotate\" rotate /RED\n"), std::string::npos) << first;
  EXPECT_NE(first.find(" GROUP.CREATE \"buffer\" C:0x10001000--0x100010FF /HIDE\n"), std::string::npos) << first;
  EXPECT_NE(first.find(" GROUP.CREATETASK \"idle\" "), std::string::npos) << first;
  RunScript("DO first.cmm\nSTOre second.cmm ND GROUP\n");
  EXPECT_EQ(Read("second.cmm"), first);
}

}  // namespace
