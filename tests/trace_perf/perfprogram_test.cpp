// Performance program files on the simulator with the hot-loop program
// loaded: the entries a program gives, the refusals of overlapping ranges,
// of too many lines and of names that name nothing, and the entries that
// stay after a refused program.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "tools/edit.h"
#include "window/win.h"
#include "window/windef.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sim_debugger.h"
#include "trace/perf/perf.h"
#include "trace/perf/perfprogram.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/trace_perf/fixtures/" + name;
}

class PerfProgramTest : public SimDebuggerTest {
 protected:
  void TearDown() override {
    Run("PERF.RESet");
    SimDebuggerTest::TearDown();
  }
  void SetUp() override {
    SimDebuggerTest::SetUp();
    LoadTest_RegisterCommands();
    ASSERT_EQ(Run("SYStem.Up"), "");
    // The analyser's settings are process-wide: each test starts from RESet.
    ASSERT_EQ(Run("PERF.RESet"), "");
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("hotloop.elf")), "");
  }
  // Compiles the text as a program file with PERF.ReProgram; the key of
  // its error, or empty.
  std::string Compile(const std::string& text) {
    const std::string file = testing::TempDir() + "perftest.ps";
    std::ofstream(file, std::ios::trunc) << text;
    const std::string key = Run("PERF.ReProgram " + file);
    std::remove(file.c_str());
    return key;
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    if (const PerfState* st = PERF_GetState())
      for (int i = 0; i < st->count; ++i) names.push_back(st->entries[static_cast<std::size_t>(i)].displayName);
    return names;
  }
  static const PerfEntry& Entry(int i) { return PERF_GetState()->entries[static_cast<std::size_t>(i)]; }
};

TEST(PerfProgramLineText, TheCommentAndTheTrailingBlanksAreCut) {
  struct Case {
    const char* line;
    const char* text;
  };
  const Case cases[] = {
      {"work_a", "work_a"},
      {"work_a //the busy one", "work_a"},
      {"work_a//the busy one", "work_a"},
      {"work_a ; the busy one", "work_a"},
      {"0x1000--0x10ff\t \r", "0x1000--0x10ff"},
      {"  0x100/2--0x1ff", "  0x100/2--0x1ff"},  // a single "/" is no comment
      {"// only a comment", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PERF_ReadLineText(c.line), c.text) << c.line;
  EXPECT_EQ(PERF_ReadLineText(std::string(300, 'x')).size(), 255u);
}

TEST_F(PerfProgramTest, AFunctionACommentAndARangeGiveOtherAndTwoEntries) {
  ASSERT_EQ(Compile("work_a\n; the loop body\n0x1000--0x10ff\n"), "");
  EXPECT_EQ(PERF_Settings().mode, PerfMode::Program);
  EXPECT_EQ(Names(), (std::vector<std::string>{"(other)", "work_a", "0x1000--0x10ff"}));
  EXPECT_FALSE(Entry(0).HasRange());
  EXPECT_TRUE(Entry(1).HasRange());
  EXPECT_GT(Entry(1).end, Entry(1).start);
  EXPECT_EQ(Entry(2).start, 0x1000u);
  EXPECT_EQ(Entry(2).end, 0x10ffu);
  ASSERT_NE(PERF_GetState(), nullptr);
  EXPECT_NE(PERF_GetState()->programFile.find("perftest.ps"), std::string::npos);
}

TEST_F(PerfProgramTest, CommentsWithAndWithoutABlankLeaveTheFunctionName) {
  ASSERT_EQ(Compile("work_a //first\nwork_b//second\n\n   \nwork_c ; third\n"), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"(other)", "work_a", "work_b", "work_c"}));
}

TEST_F(PerfProgramTest, TouchingRangesCompileAndOverlappingOnesNameTheEarlierLine) {
  ASSERT_EQ(Compile("0x100--0x1ff\n0x200--0x2ff\n"), "");
  EXPECT_EQ(Names().size(), 3u);
  EXPECT_EQ(Compile("0x100--0x200\n0x200--0x2ff\n"), "##PERF_OVL_AR");
  EXPECT_EQ(WIN_MessageArg(0), "0x200--0x2ff");
  EXPECT_EQ(WIN_MessageArg(1), "  1");
  // The earlier entries stay.
  EXPECT_EQ(Names(), (std::vector<std::string>{"(other)", "0x100--0x1ff", "0x200--0x2ff"}));
  // One range inside another, and an empty line counted.
  EXPECT_EQ(Compile("0x1000--0x1fff\n\n0x1100--0x11ff\n"), "##PERF_OVL_AR");
  EXPECT_EQ(WIN_MessageArg(0), "0x1100--0x11ff");
  EXPECT_EQ(WIN_MessageArg(1), "  1");
}

TEST_F(PerfProgramTest, TheLineAfter1024AddressLinesOverflows) {
  std::string text;
  for (int i = 0; i < 1024; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "0x%x--0x%x\n", 0x100000 + i * 0x10, 0x100000 + i * 0x10 + 0xf);
    text += line;
  }
  ASSERT_EQ(Compile(text), "");
  EXPECT_EQ(PERF_GetState()->count, 1025);
  EXPECT_EQ(Compile(text + "0x200000--0x20000f\n"), "##PERF_OVFL");
  EXPECT_EQ(PERF_GetState()->count, 1025);
}

TEST_F(PerfProgramTest, NamesThatNameNothingAndBadArgumentsAreRefused) {
  ASSERT_EQ(Compile("work_b\n"), "");
  // A label without a range names no range.
  EXPECT_EQ(Compile("work_a\ndone\n"), "##PERF_ADR_FAT");
  // The parser's own key for what does not parse.
  EXPECT_NE(Compile("0x100--\n"), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"(other)", "work_b"}));
  // A single address gives no entry.
  ASSERT_EQ(Compile("0x1000\nwork_c\n"), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"(other)", "work_c"}));
}

TEST_F(PerfProgramTest, AnotherModeForgetsTheProgramAndToProgramWritesTheEntries) {
  ASSERT_EQ(Run("PERF.Mode FUNCTION"), "");
  ASSERT_NE(PERF_GetState(), nullptr);
  const int functions = PERF_GetState()->count;
  EXPECT_GT(functions, 3);
  const std::string program = PERF_EntriesAsProgram();
  EXPECT_NE(program.find("work_a\n"), std::string::npos) << program;
  ASSERT_EQ(Run("PERF.ToProgram"), "");
  EXPECT_EQ(PERF_Settings().mode, PerfMode::Program);
  EXPECT_EQ(PERF_GetState()->count, functions);
  EXPECT_EQ(PERF_GetState()->programFile, "().ps");
  ASSERT_EQ(Run("PERF.Mode LINE"), "");
  EXPECT_TRUE(PERF_KeptProgramText().empty());
}

TEST_F(PerfProgramTest, ARebuildInProgramModeCompilesTheKeptProgramAgain) {
  ASSERT_EQ(Compile("work_a\nwork_b\n"), "");
  const std::string file = PERF_GetState()->programFile;
  ASSERT_EQ(Run("PERF.MMUSPACES OFF"), "");
  EXPECT_EQ(PERF_Settings().mode, PerfMode::Program);
  EXPECT_EQ(Names(), (std::vector<std::string>{"(other)", "work_a", "work_b"}));
  EXPECT_EQ(PERF_GetState()->programFile, file);
}

TEST_F(PerfProgramTest, TheProgramWindowChecksAndCompilesItsText) {
  const std::string file = testing::TempDir() + "edited.ps";
  std::remove(file.c_str());
  ASSERT_EQ(Run("PERF.Program " + file), "");
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* x = WIN_At(i); x && EDIT_CheckLine(*x, "nosuch") == 0) w = x;
  ASSERT_NE(w, nullptr) << "no program window";
  // The line checks: a name, a comment and a range pass; what names nothing does not.
  EXPECT_EQ(EDIT_CheckLine(*w, "work_a"), 1);
  EXPECT_EQ(EDIT_CheckLine(*w, "; a comment"), 1);
  EXPECT_EQ(EDIT_CheckLine(*w, "0x100--0x1ff"), 1);
  EXPECT_EQ(EDIT_CheckLine(*w, "done"), 0);
  EXPECT_EQ(PERF_CheckEditedProgramLine("work_b//x"), 1);
  // The compile: an overlap leaves the cursor on its line, nothing taken.
  EDIT_SetText(*w, "work_a\n0x100--0x200\n\n0x200--0x2ff\n");
  EXPECT_EQ(EDIT_Compile(*w), 0);
  EXPECT_EQ(EDIT_CursorLine(*w), 4);
  EXPECT_EQ(PERF_Settings().mode, PerfMode::Off);
  EDIT_SetText(*w, "work_a\nwork_c\n");
  EXPECT_EQ(EDIT_Compile(*w), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"(other)", "work_a", "work_c"}));
  EXPECT_NE(PERF_GetState()->programFile.find("edited.ps"), std::string::npos);
  WIN_Close(*w);
}

}  // namespace
