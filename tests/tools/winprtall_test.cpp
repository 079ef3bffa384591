// WINPRT /ALL on the built-in simulator: the whole content of a window goes
// into the print file, however much larger than the window's buffer (the
// 78 columns and 20 lines of a screen of 80 by 24): the window is scrolled
// down slice by slice, then right by its width and down again.  The
// program is tests/views/fixtures/callers.c (make_callers.sh), whose walk
// recurses to the depth given by its variable limit.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "symbols/symlife.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::uint32_t kEntry = 0x10000028;      // _start
constexpr std::uint32_t kStopInWalk = 0x10000078;  // callers.c:15, at the depth limit
constexpr std::uint32_t kTrail = 0x100010D0;       // int trail[64]

class WinPrtAllTest : public LoadTest {
 protected:
  void SetUp() override {
    // The debugger's commands as the program has them, the Var group among
    // them.
    EMU_RegisterDevice();
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(80, 24, 8, 16);
    WIN_SetScreenSize(80, 24);
    SYM_Init();
    Up();
    // WINPRT writes the print file into the working directory.
    char here[4096];
    if (getcwd(here, sizeof here)) home_ = here;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    FILE_UpdateCurrentDir();
  }
  void TearDown() override {
    if (!home_.empty()) {
      EXPECT_EQ(chdir(home_.c_str()), 0);
      FILE_UpdateCurrentDir();
    }
    SYM_Init();
    LoadTest::TearDown();
  }
  std::string home_;

  // Runs walk to its stop at the depth.
  void StopAtDepth(int depth) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/callers.elf"), "")
        << Message();
    ASSERT_EQ(Run("Var.Assign limit=" + std::to_string(depth) + "."), "") << Message();
    ASSERT_EQ(Run("Register.Set PC " + std::to_string(kEntry) + "."), "");
    ASSERT_EQ(Run("Break.Set P:" + std::to_string(kStopInWalk) + "."), "");
    ASSERT_EQ(Run("Go"), "");
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
    ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], kStopInWalk);
    ASSERT_EQ(Run("Break.Delete"), "");
  }

  // The lines of the print file.
  std::vector<std::string> Printed() const {
    std::vector<std::string> lines;
    std::istringstream in(Read("kvn.lst"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
  }
};

TEST_F(WinPrtAllTest, TheBacktraceOfATenDeepChainGoesIntoThePrintFileWhole) {
  StopAtDepth(10);
  ASSERT_EQ(Run("WINPOS , , , , , , frames"), "");
  ASSERT_EQ(Run("Var.Frame /Locals /Caller"), "") << Message();
  ASSERT_EQ(Run("WINPRT frames /ALL"), "") << Message();
  const std::vector<std::string> lines = Printed();
  const std::string text = Joined(lines);
  // More lines than the window holds: every level, walk at each depth,
  // main, the start code and the end.
  ASSERT_GT(lines.size(), 20u) << text;
  std::size_t at = 0;
  for (int level = 0; level <= 12; ++level) {
    char mark[8];
    std::snprintf(mark, sizeof mark, "-%02d  ", level);
    const std::size_t next = text.find(mark, at);
    ASSERT_NE(next, std::string::npos) << mark << "\n" << text;
    if (level <= 10) {
      EXPECT_NE(text.find("depth = " + std::to_string(10 - level) + ",", next), std::string::npos) << text;
    }
    at = next + 1;
  }
  EXPECT_EQ(text.find("-13 "), std::string::npos) << text;
  EXPECT_EQ(lines[lines.size() - 2].find("end of frame"), 5u) << text;
  // Each line once, in order: the slices join without gaps or repeats.
  EXPECT_EQ(text.find("-11  main()"), text.rfind("-11  main()")) << text;
  EXPECT_LT(text.find("-09  walk("), text.find("-10  walk(")) << text;
  // Only the cells the window drew: none of the never drawn cells beyond
  // its body, which print as "*".
  for (const std::string& l : lines) EXPECT_TRUE(l.empty() || l.back() != '*') << l;
}

TEST_F(WinPrtAllTest, ContentWiderThanTheWindowFollowsSliceAfterSlice) {
  StopAtDepth(3);
  // trail as one line of 64 numbers: 1000 to 1063, far wider than the
  // window.
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < 64; ++i)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>((1000 + i) >> (8 * b)));
  Fill(kTrail, bytes);
  ASSERT_EQ(Run("WINPOS , , , , , , wide"), "");
  ASSERT_EQ(Run("Var.View trail sink"), "") << Message();
  ASSERT_EQ(Run("WINPRT wide /ALL"), "") << Message();
  const std::vector<std::string> lines = Printed();
  ASSERT_GE(lines.size(), 3u) << Joined(lines);
  for (const std::string& l : lines) EXPECT_LE(l.size(), 78u) << l;
  // The first slice holds both lines; then the slices of the rest of the
  // first line follow, their text joining up to the whole array.
  // (The tree marker cells in front of the names print as "*".)
  EXPECT_EQ(lines[0].find("**trail = (1000, 1001, "), 0u) << Joined(lines);
  EXPECT_EQ(lines[1].find("**sink = "), 0u) << Joined(lines);
  std::string joined = lines[0];
  for (std::size_t i = 2; i < lines.size(); ++i) joined += lines[i];
  joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
  std::string expected = "**trail=(";
  for (int i = 0; i < 64; ++i) expected += std::to_string(1000 + i) + (i < 63 ? "," : ")");
  EXPECT_EQ(joined, expected) << Joined(lines);
}

}  // namespace
