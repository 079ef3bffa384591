// The real program with the built system directory: message texts from the
// help database reach the AREA log, and settings scripts written by STOre
// and AutoSTOre bring the settings back at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

using progtest::RunKvnview;
using progtest::RunOptions;
using progtest::RunResult;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

using BuiltSystemProgram = progtest::ProgramDirTest;

TEST_F(BuiltSystemProgram, ErrorsOfAScriptShowTheirTextsInTheArea) {
  Write("t.cmm",
        "AREA.OPEN A000 err.txt\n"
        "ON ERROR GOSUB\n"
        "(\n"
        "  RETURN\n"
        ")\n"
        "SYST\n"
        "WAIT 0\n"
        "PRINT NOSUCH()\n"
        "WRITE #3 \"x\"\n"
        "AREA.CLOSE A000\n"
        "QUIT\n");
  RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string log = Read("err.txt");
  for (const char* text : {"unknown command", "value too small", "unknown function NOSUCH", "file channel not open"})
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  EXPECT_EQ(log.find("error occurred"), std::string::npos) << log;
}

TEST_F(BuiltSystemProgram, SettingsScriptsBringTheGlobalsBack) {
  Write("t.cmm",
        "ON ERROR GOSUB\n"
        "(\n"
        "  RETURN\n"
        ")\n"
        "GLOBAL &a\n"
        "&a=\"va\"\"lue\"\n"
        "STOre g.cmm GLOBAL\n"
        "STOre h.cmm GLOBAL GLOBAL\n"
        "AutoSTOre a.cmm GLOBAL\n"
        "QUIT\n");
  RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> g = LinesOf(Read("g.cmm"));
  ASSERT_EQ(g.size(), 8u) << Read("g.cmm");
  EXPECT_TRUE(g[0].starts_with("// kvn ")) << g[0];
  const std::vector<std::string> rest(g.begin() + 1, g.end());
  const std::vector<std::string> expected = {"", " B::", " ", " GLOBAL &a", " &a=\"va\"\"lue\"", " ", " ENDDO"};
  EXPECT_EQ(rest, expected);
  EXPECT_FALSE(Exists("h.cmm"));
  // QUIT wrote the AutoSTOre script.
  EXPECT_EQ(LinesOf(Read("a.cmm")), g) << Read("a.cmm");

  // The next start gets &a back from it and writes it to a file.
  Write("t2.cmm",
        "AutoSTOre a.cmm GLOBAL\n"
        "STOre g2.cmm GLOBAL\n"
        "QUIT\n");
  r = Run("t2.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> g2 = LinesOf(Read("g2.cmm"));
  ASSERT_EQ(g2.size(), 8u) << Read("g2.cmm");
  EXPECT_EQ(std::vector<std::string>(g2.begin() + 1, g2.end()), expected);
}

}  // namespace
