// A byte-code run: the action and its procedures chosen by the /D list,
// the initialization list of version 1 files, and where a run starts.
#include <gtest/gtest.h>

#include <string>

#include "tests/jtag/jbc_fixture.h"

using namespace jbctest;

namespace {

using St = JtagPlayerStatus;

// Each procedure prints its name.
const char* kActions = R"(version 2
procedure CHECK
  prstr "CHECK"
  prshow
  ret
procedure DO_BLANK_CHECK optional
  prstr "DO_BLANK_CHECK"
  prshow
  ret
procedure DO_PROGRAM
  prstr "DO_PROGRAM"
  prshow
  ret
procedure DO_VERIFY recommended
  prstr "DO_VERIFY"
  prshow
  ret
procedure EXTRA optional
  prstr "EXTRA"
  prshow
  ret
action PROGRAM "program the device" = CHECK, DO_BLANK_CHECK, DO_PROGRAM, DO_VERIFY
action EXTRAS "" = EXTRA
)";

TEST_F(JbcTest, TheInitializationListChoosesOptionalAndRecommendedProcedures) {
  struct Row {
    std::vector<std::string> init;
    const char* printed;
  };
  const Row rows[] = {
      {{}, "CHECK\nDO_PROGRAM\nDO_VERIFY\n"},
      {{"DO_VERIFY=0"}, "CHECK\nDO_PROGRAM\n"},
      {{"do_blank_check=1"}, "CHECK\nDO_BLANK_CHECK\nDO_PROGRAM\nDO_VERIFY\n"},
      {{"DO_BLANK_CHECK=0", "DO_VERIFY=1"}, "CHECK\nDO_PROGRAM\nDO_VERIFY\n"},
      // A required procedure runs whatever the list says.
      {{"DO_PROGRAM=0", "CHECK=0"}, "CHECK\nDO_PROGRAM\nDO_VERIFY\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.printed);
    PlayOptions o = Act("program");
    o.init = row.init;
    const Played p = Play(kActions, o);
    EXPECT_EQ(p.result.status, St::Success);
    EXPECT_EQ(p.result.exitCode, 0);
    EXPECT_EQ(p.printed, row.printed);
  }
  // An action whose only procedure is OPTIONAL and not enabled ends at once.
  const Played none = Play(kActions, Act("EXTRAS"));
  EXPECT_EQ(none.result.status, St::Success);
  EXPECT_EQ(none.result.exitCode, 0);
  EXPECT_EQ(none.printed, "");
  EXPECT_TRUE(none.pins.empty());
}

TEST_F(JbcTest, AVersion2FileNeedsAKnownAction) {
  for (const char* action : {static_cast<const char*>(nullptr), "", "ERASE"}) {
    SCOPED_TRACE(action ? action : "none");
    const Played p = Play(kActions, Act(action));
    EXPECT_EQ(p.result.status, St::ActionNotFound);
    EXPECT_EQ(p.result.formatVersion, 2);
    EXPECT_EQ(p.result.errorPosition, 0);
    EXPECT_EQ(p.printed, "");
  }
}

TEST_F(JbcTest, AStartOutsideTheCodeIsABoundsError) {
  jbcasm::Program program = jbcasm::Assemble(kActions);
  ASSERT_EQ(program.error, "");
  // CHECK's code starts at the end of the code section: inside the file
  // (the CRC follows), outside the code.
  const std::size_t entry = jbcasm::GetBe32(program.image, 8);
  const std::uint32_t codeEnd = jbcasm::GetBe32(program.image, 36) - program.codeSection;
  jbcasm::PutBe32(program.image, entry + 9, codeEnd);
  jbcasm::Seal(program.image);
  const Played p = PlayImage(program.image, Act("PROGRAM"));
  EXPECT_EQ(p.result.status, St::Bounds);
  EXPECT_EQ(p.result.errorPosition, 0);
  EXPECT_EQ(p.printed, "");
}

TEST_F(JbcTest, Version1TakesVariableValuesFromTheList) {
  const std::string source = R"(version 1
integer count = 4
integer OTHER = 9
load count
prnum
prstr " "
load OTHER
prnum
prshow
push 0
exit
)";
  struct Row {
    std::vector<std::string> init;
    const char* printed;
  };
  const Row rows[] = {
      {{}, "4 9\n"},
      {{"COUNT=12"}, "12 9\n"},
      {{"COUNT=-1"}, "0 9\n"},
      {{"count=7x", "other=3000000000"}, "7 -1294967296\n"},
      {{"NOTHING=5", "COUNT"}, "4 9\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.printed);
    PlayOptions o;
    o.init = row.init;
    const Played p = Play(source, o);
    EXPECT_EQ(p.result.status, St::Success);
    EXPECT_EQ(p.result.formatVersion, 1);
    EXPECT_EQ(p.printed, row.printed);
  }
}

TEST_F(JbcTest, AnErrorGivesTheOffsetOfTheFailingInstructionInItsProcedure) {
  const Played p = Play(R"(version 2
procedure FIRST
  ret
procedure SECOND
  push 1
  push 0
here:
  div
  ret
action RUN "" = FIRST, SECOND
)",
                        Act("RUN"));
  EXPECT_EQ(p.result.status, St::DivideByZero);
  EXPECT_EQ(p.result.errorPosition, static_cast<long>(p.program.labels.at("here")));
  EXPECT_EQ(p.result.errorPosition, 11);
}

}  // namespace

namespace {

TEST_F(JbcTest, ArraysBeyondTheStorageOfARunAreOutOfMemory) {
  // 2^28 integer elements are a GiB: refused before any instruction runs,
  // or at the instruction that asks for them.
  const Played declared = Play("version 1\nintarray A[0x10000000]\npush 0\nexit\n");
  EXPECT_EQ(declared.result.status, JtagPlayerStatus::OutOfMemory);
  EXPECT_EQ(declared.result.errorPosition, 0);
  const Played grown = Play("version 1\nintarray A[8]\npush 0x10000000\nhere:\nresize A\npush 0\nexit\n");
  EXPECT_EQ(grown.result.status, JtagPlayerStatus::OutOfMemory);
  EXPECT_EQ(grown.result.errorPosition, static_cast<long>(grown.program.labels.at("here")));
}

}  // namespace
