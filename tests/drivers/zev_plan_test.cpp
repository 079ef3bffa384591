// Script lines that run again: what a statement keeps from one run to the
// next (its command text and macro references, its command row, the parse
// state up to its handler, the form of its expression) must not change what
// it does when the macros, the command tables or their rows change between
// the runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "tests/core/zev_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The debugger's commands of these tests: COUNT [value] counts its runs,
// LOCKCOUNT and UNLOCKCOUNT lock and unlock it (a change of its row's flags
// only, which no table change announces).
std::vector<std::string> g_counted;

CommandEntry kPlanRoot[] = {
    {kCmdCommand, "COUNT", nullptr, "  COUNT  ", 0,
     [](std::uintptr_t) {
       const int type = CBF_ValueArg(" <value> ");
       CBF_EndOfArgs();
       g_counted.push_back(type == 0x8000 ? "-" : std::to_string(CBF_ArgResult().value));
       return 1;
     },
     nullptr},
    {kCmdCommand, "LOCKCOUNT", nullptr, "LOCKCOUNT", 0,
     [](std::uintptr_t) {
       CBF_EndOfArgs();
       CBF_LockKeyword(kPlanRoot, "COUNT", 1);
       return 1;
     },
     nullptr},
    {kCmdCommand, "UNLOCKCOUNT", nullptr, "UNLOCKCNT", 0,
     [](std::uintptr_t) {
       CBF_EndOfArgs();
       CBF_LockKeyword(kPlanRoot, "COUNT", 0);
       return 1;
     },
     nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class ZevPlanTest : public ZevTest {
 protected:
  void SetUp() override {
    ZevTest::SetUp();
    g_counted.clear();
    kPlanRoot[0].flags = kCmdCommand;
    DEV_Debugger()->rootTable = kPlanRoot;
    CBF_NoteTableChange();
  }
};

TEST_F(ZevPlanTest, MacroDeclaredInsideTheLoopHidesTheOuterOneUntilItsBlockEnds) {
  // The print lines find &x anew when a macro of its name is declared (in
  // the third pass, in the block of the loop body) and when that block's
  // level with it is gone again (in the fourth).
  Run("LOCAL &x &i\n"
      "&x=\"outer\"\n"
      "&i=0.\n"
      "WHILE &i<4.\n"
      "(\n"
      "  &i=&i+1.\n"
      "  PRINT \"&i &x\"\n"
      "  IF &i==3.\n"
      "    PRIVATE &x\n"
      "  PRINT \"then <&x>\"\n"
      "  &x=\"v&i\"\n"
      ")\n"
      "PRINT \"end &x\"\n");
  EXPECT_EQ(Printed(), (Lines{"1. outer", "then <outer>", "2. v1.", "then <v1.>", "3. v2.", "then <>", "4. v2.",
                              "then <v2.>", "end v4."}));
}

TEST_F(ZevPlanTest, PrivateMacroIsHiddenInASubroutineThatRunsTheSameLine) {
  // One print line, run from a subroutine, then reached directly, then
  // from the subroutine again: only the direct run sees the PRIVATE macro.
  Run("PRIVATE &p\n"
      "&p=\"mine\"\n"
      "&i=0.\n"
      "again:\n"
      "&i=&i+1.\n"
      "IF &i==2.\n"
      "  GOTO show\n"
      "GOSUB show\n"
      "next:\n"
      "IF &i<3.\n"
      "  GOTO again\n"
      "ENDDO\n"
      "show:\n"
      "PRINT \"&i &p\"\n"
      "IF &i==2.\n"
      "  GOTO next\n"
      "RETURN\n");
  EXPECT_EQ(Printed(), (Lines{"1. &p", "2. mine", "3. &p"}));
}

TEST_F(ZevPlanTest, AssignmentsReachTheMacroVisibleAtEachPass) {
  // Two macros assigned in turn again and again, and a subroutine whose own
  // &a takes its assignments while it runs; after its return the loop's
  // assignments reach the outer &a again.
  Run("LOCAL &a &b &i\n"
      "&a=0.\n"
      "&b=0.\n"
      "&i=0.\n"
      "WHILE &i<3.\n"
      "(\n"
      "  &i=&i+1.\n"
      "  &a=&a+1.\n"
      "  &b=&b+&a\n"
      "  GOSUB sub\n"
      "  PRINT \"&a &b\"\n"
      ")\n"
      "ENDDO\n"
      "sub:\n"
      "LOCAL &a\n"
      "&a=100.+&i\n"
      "&b=&b+1.\n"
      "PRINT \"in &a\"\n"
      "RETURN\n");
  EXPECT_EQ(Printed(), (Lines{"in 101.", "1. 2.", "in 102.", "2. 5.", "in 103.", "3. 9."}));
}

TEST_F(ZevPlanTest, CommandCreatedAndRemovedBetweenPassesOfTheSameLine) {
  // HELLO is no command in the first pass, a command of ON CMD in the second
  // and third, and none again from the fourth on.
  Run("&i=0.\n"
      "ON ERROR GOTO unknown\n"
      "again:\n"
      "&i=&i+1.\n"
      "IF &i==2.\n"
      "  ON CMD HELLO GOSUB hello\n"
      "IF &i==4.\n"
      "  ON CMD HELLO\n"
      "HELLO &i\n"
      "next:\n"
      "IF &i<5.\n"
      "  GOTO again\n"
      "ENDDO\n"
      "unknown:\n"
      "PRINT \"unknown &i\"\n"
      "GOTO next\n"
      "hello:\n"
      "ENTRY &a\n"
      "PRINT \"hello &a\"\n"
      "RETURN\n");
  EXPECT_EQ(Printed(), (Lines{"unknown 1.", "hello 2.", "hello 3.", "unknown 4.", "unknown 5."}));
}

TEST_F(ZevPlanTest, CommandLockedBetweenPassesIsRefusedAsLocked) {
  // COUNT has run twice when a command locks its row; the third pass must
  // be refused as a locked command, the later ones (unlocked) run again.
  Run("&i=0.\n"
      "ON ERROR GOTO locked\n"
      "again:\n"
      "&i=&i+1.\n"
      "IF &i==3.\n"
      "  LOCKCOUNT\n"
      "COUNT &i\n"
      "next:\n"
      "IF &i<5.\n"
      "  GOTO again\n"
      "ENDDO\n"
      "locked:\n"
      "PRINT \"locked &i\"\n"
      "UNLOCKCOUNT\n"
      "GOTO next\n");
  EXPECT_EQ(g_counted, (std::vector<std::string>{"1", "2", "4", "5"}));
  EXPECT_EQ(Printed(), (Lines{"locked 3."}));
}

TEST_F(ZevPlanTest, LineWhoseCommandWordComesFromAMacro) {
  // The same statement names PRINT in the first passes and COUNT in the
  // later ones.
  Run("&c=\"PRINT\"\n"
      "&i=0.\n"
      "WHILE &i<4.\n"
      "(\n"
      "  &i=&i+1.\n"
      "  IF &i==3.\n"
      "    &c=\"COUNT\"\n"
      "  &c &i\n"
      ")\n");
  EXPECT_EQ(Printed(), (Lines{"1", "2"}));
  EXPECT_EQ(g_counted, (std::vector<std::string>{"3", "4"}));
}

TEST_F(ZevPlanTest, LinesAfterAPromptLineRunUnderItsDevice) {
  // A line of only a device prompt makes that device the command line's;
  // the lines after it (again and again in a loop) run under it.
  Run("&i=0.\n"
      "WHILE &i<3.\n"
      "(\n"
      "  &i=&i+1.\n"
      "  COUNT &i\n"
      ")\n"
      "::\n"
      "&j=0.\n"
      "ON ERROR GOTO nocount\n"
      "WHILE &j<3.\n"
      "(\n"
      "  &j=&j+1.\n"
      "  COUNT &j\n"
      "  PRINT \"j&j\"\n"
      ")\n"
      "B::\n"
      "COUNT 9.\n"
      "ENDDO\n"
      "nocount:\n"
      "PRINT \"no count &j\"\n"
      "B::\n"
      "COUNT 10.\n");
  // COUNT is a debugger command: under the host's prompt it is unknown.
  EXPECT_EQ(g_counted, (std::vector<std::string>{"1", "2", "3", "10"}));
  EXPECT_EQ(Printed(), (Lines{"no count 1."}));
  EXPECT_EQ(CBF_PromptText(), "B::");
  EXPECT_EQ(DEV_CommandLineDevice(), DEV_Debugger());
}

// A line that fails after it ran with its plan goes into the command line
// as it was run in the failing pass, whatever ran before it: lines of other
// lengths, of a length that changes.
struct FailingLineCase {
  const char* before;  // the body's line in front of the failing one
  const char* failing;
  const char* typed;  // the command line after the failure
};

class ZevFailingLineTest : public ZevPlanTest, public ::testing::WithParamInterface<FailingLineCase> {};

TEST_P(ZevFailingLineTest, CommandLineHoldsTheLineOfTheFailingPass) {
  const FailingLineCase& c = GetParam();
  Run(std::string("&v=\"\"\n"
                  "&i=0.\n"
                  "WHILE &i<5.\n"
                  "(\n"
                  "  &i=&i+1.\n"
                  "  IF &i==3.\n"
                  "    &v=\"+\"\n"
                  "  ") +
      c.before + "\n  " + c.failing + "\n)\n");
  EXPECT_FALSE(ZEV_IsRunning()) << c.failing;
  EXPECT_TRUE(ZEV_HasScriptLevel()) << c.failing;
  EXPECT_STREQ(ZEV_MacroValue("&i"), "3.") << c.failing;
  EXPECT_EQ(CBF_TypedText(), c.typed) << c.failing;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ZevFailingLineTest,
    ::testing::Values(FailingLineCase{"COUNT &i", "COUNT &i&v", "COUNT 3.+"},
                      FailingLineCase{"COUNT &i", "&r=&i&v", "&r=3.+"},
                      // The line before is longer than the failing one.
                      FailingLineCase{"PRINT \"a text longer than the failing line &i\"", "COUNT &i&v", "COUNT 3.+"},
                      FailingLineCase{"PRINT \"a text longer than the failing line &i\"", "&r=&i&v", "&r=3.+"},
                      // The line before is shorter.
                      FailingLineCase{"&q=1.", "COUNT &i+100000.&v", "COUNT 3.+100000.+"},
                      // The line before changes its length with the pass.
                      FailingLineCase{"PRINT \"&v&v&v&v\"", "COUNT &i&v", "COUNT 3.+"}));

}  // namespace
