// GROUP.List in the program: a script makes groups and prints the list
// window into the print file, which holds the tree as the window shows it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

class GroupListProgram : public progtest::ProgramDirTest {};

TEST_F(GroupListProgram, ThePrintedListShowsTheGroupsAsATree) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("kvn.cmm",
        "ON ERROR GOTO failed\nSYStem.Up\n"
        "GROUP.Create \"alpha\" 0x3000--0x3fff /DISable\n"
        "GROUP.Create \"alpha\" 0x1000--0x1fff /RED\n"
        "GROUP.Create \"beta\" 0x2000--0x2fff /HIDE\n"
        "WinPrint.GROUP.List\n"
        "QUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines;
  std::istringstream in(Read("kvn.lst"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string all = Read("kvn.lst");
  // The header, the two summaries with their members, and "other".
  std::size_t header = 0;
  while (header < lines.size() && lines[header].find("group") == std::string::npos) ++header;
  ASSERT_LT(header, lines.size()) << all;
  for (const char* title : {"enable", "hide", "merge", "color"})
    EXPECT_NE(lines[header].find(title), std::string::npos) << lines[header];
  std::vector<std::string> names;
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    const std::size_t quote = lines[i].find('"');
    if (quote != std::string::npos) names.push_back(lines[i].substr(quote, lines[i].find('"', quote + 1) - quote + 1));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"\"alpha\"", "\"beta\"", "\"other\""})) << all;
  // Members follow their summary, each with its range.
  const std::size_t alpha = all.find("\"alpha\"");
  const std::size_t first = all.find("00001000", alpha);
  const std::size_t second = all.find("00003000", alpha);
  const std::size_t beta = all.find("\"beta\"");
  EXPECT_LT(alpha, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, beta);
  EXPECT_LT(beta, all.find("00002000"));
  // The colour of the group and its enabled member (a new range gives its
  // options to the enabled ranges of its group, not to the disabled one).
  const auto lineWith = [&](const char* text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return l;
    return std::string();
  };
  EXPECT_NE(lineWith("\"alpha\"").find("RED"), std::string::npos) << all;
  EXPECT_NE(lineWith("00001000").find("RED"), std::string::npos) << all;
  EXPECT_EQ(lineWith("00003000").find("RED"), std::string::npos) << all;
  EXPECT_EQ(lineWith("\"beta\"").find("RED"), std::string::npos) << all;
}

}  // namespace
