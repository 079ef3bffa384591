// BookMark.List in the program: a script makes bookmarks and prints the
// list window into the print file; the print holds every bookmark (more of
// them than a window shows at once) with its columns.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

class BookmarkListProgram : public progtest::ProgramDirTest {};

TEST_F(BookmarkListProgram, ThePrintedListShowsEveryBookmarkWithItsColumns) {
  constexpr int kMarks = 40;
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  std::string script = "ON ERROR GOTO failed\nSYStem.Up\n";
  for (int i = 0; i < kMarks; ++i)
    script += "BookMark.Create \"m" + std::to_string(i) + "\" P:0x" + std::to_string(1000 + i) + "\n";
  script += "WinPrint.BookMark.List\nQUIT 0\nfailed:\nQUIT 4\n";
  Write("kvn.cmm", script);
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string all = Read("kvn.lst");
  std::vector<std::string> lines;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::size_t header = 0;
  while (header < lines.size() && lines[header].find("bookmark") == std::string::npos) ++header;
  ASSERT_LT(header, lines.size()) << all;
  // The print is as wide as the window: the columns up to the source.
  for (const char* title : {"addr/record", "symbol/time", "source"})
    EXPECT_NE(lines[header].find(title), std::string::npos) << lines[header];
  // Every bookmark once, in creation order, with its address.
  std::vector<std::string> names;
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    const std::size_t quote = lines[i].find('"');
    if (quote == std::string::npos) continue;
    names.push_back(lines[i].substr(quote + 1, lines[i].find('"', quote + 1) - quote - 1));
    const std::string address = "0000" + std::to_string(1000 + static_cast<int>(names.size()) - 1);
    EXPECT_NE(lines[i].find(address), std::string::npos) << lines[i];
  }
  std::vector<std::string> expected;
  for (int i = 0; i < kMarks; ++i) expected.push_back("m" + std::to_string(i));
  EXPECT_EQ(names, expected) << all;
}

}  // namespace
