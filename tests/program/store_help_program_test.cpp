// The real program with the built system directory: message texts from the
// help database reach the AREA log, settings scripts written by STOre and
// AutoSTOre bring the settings back at the next start, and a STOre that
// cannot be written keeps the file it would have replaced.
#include <sys/mount.h>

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
  // QUIT wrote the AutoSTOre script (its time stamp may be a second later).
  const std::vector<std::string> a = LinesOf(Read("a.cmm"));
  ASSERT_EQ(a.size(), g.size()) << Read("a.cmm");
  EXPECT_TRUE(a[0].starts_with("// kvn ")) << a[0];
  EXPECT_EQ(std::vector<std::string>(a.begin() + 1, a.end()), rest) << Read("a.cmm");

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

// A STOre to a full disk (a small tmpfs, where one may be mounted) fails with
// the file error and leaves the previous settings file whole; once there is
// room again the same STOre replaces it.
TEST_F(BuiltSystemProgram, AStoreToAFullDiskKeepsThePreviousFile) {
  const std::string full = dir_ + "/full";
  std::filesystem::create_directory(full);
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{full};
  const std::string old = "// old settings\n GLOBAL &a\n &a=\"old\"\n ENDDO\n";
  Write("full/g.cmm", old);
  {
    std::ofstream filler(full + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  Write("t.cmm",
        "ON ERROR GOTO failed\n"
        "GLOBAL &a\n"
        "&a=\"new\"\n"
        "STOre full/g.cmm GLOBAL\n"
        "QUIT 1\n"
        "failed:\n"
        "QUIT 4\n");
  RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_FALSE(r.errors.empty()) << r.output;  // the file error
  EXPECT_EQ(Read("full/g.cmm"), old);
  EXPECT_FALSE(Exists("full/g.cmm.$$$"));

  std::filesystem::remove(full + "/filler");
  r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(Read("full/g.cmm").find(" &a=\"new\""), std::string::npos) << Read("full/g.cmm");
  EXPECT_FALSE(Exists("full/g.cmm.$$$"));
}

}  // namespace
