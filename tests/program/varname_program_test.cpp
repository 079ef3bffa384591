// Y.VARNAME headless on the built-in simulator: a start-up script loads the
// NIOS II program of the element-path tests (tests/views/fixtures/varpath.elf)
// and writes the names of the variable elements at addresses that
// nios2-elf-gdb gives for the same file (varpath.gdb.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/text_lines.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using testtext::Lines;

class VarNameProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("t.elf", FixtureBytes("varpath.elf"));
    for (const std::string& line : Lines(FixtureBytes("varpath.gdb.txt"))) {
      const std::size_t bar = line.find('|');
      if (bar != std::string::npos) gdb_[line.substr(0, bar)] = std::stoul(line.substr(bar + 1), nullptr, 16);
    }
  }
  std::string Address(const std::string& expression, unsigned long plus = 0) {
    char text[32];
    std::snprintf(text, sizeof text, "D:0x%lx", gdb_.at(expression) + plus);
    return text;
  }
  std::map<std::string, unsigned long> gdb_;
};

TEST_F(VarNameProgram, NamesTheElementsAtAddresses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Address("g_table[3].count"), "g_table[3].count"},
      {Address("g_gap.count", 2), "g_gap.count+0x2"},
      {Address("g_gap", 1), "g_gap.count"},
      {Address("g_union.parts.hi"), "g_union.parts.hi"},
      {Address("g_flags"), "g_flags.ready/busy"},
      {Address("g_func", 8), "g_func+0x8"},
      // No variable or function there.
      {"D:0x20000000", ""},
  };
  std::string script =
      "SYStem.Up\n"
      "Data.LOAD.Elf t.elf\n"
      "OPEN #1 out.txt /Create\n";
  for (const auto& c : cases) script += "WRITE #1 \"[\" Y.VARNAME(" + c.first + ") \"]\"\n";
  script +=
      "CLOSE #1\n"
      "QUIT\n";
  Write("t.cmm", script);
  const progtest::RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> out = Lines(Read("out.txt"));
  ASSERT_EQ(out.size(), cases.size()) << Read("out.txt") << r.output;
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(out[i], "[" + cases[i].second + "]") << cases[i].first;
}

}  // namespace
