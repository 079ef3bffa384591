// Command execution: lines run through the command processor against a
// small test table, typed lines, previews, nested and repeated commands.
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "tests/core/cbf_fixture.h"
#include "tests/support/fake_history.h"
#include "window/setup.h"
#include "window/wininput.h"

namespace {

using Strings = std::vector<std::string>;

const std::string k31(31, 'A');
const std::string k32(32, 'A');

TEST_F(CbfTest, RaisedErrorKeepsTheOffsetWhereTheCommandBegan) {
  // A raised error (not a parse error) has no column of its own.
  EXPECT_EQ(CBF_Execute("FAIL"), 0);
  EXPECT_EQ(Key(), "#test_fail");
  EXPECT_EQ(WIN_ErrorShown(), true);
}

TEST_F(CbfTest, EmptyLineDoesNothing) {
  EXPECT_EQ(CBF_Execute(""), 1);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(WIN_MessageKind(), kMsgNone);
}

TEST_F(CbfTest, CommandLineRunsThroughThePrivateStackAndRestoresTheDevice) {
  DEV_SetCurrent(DEV_Zov());
  // "ZOV::GO": ZOV has no commands of its own, the host has no GO.
  EXPECT_EQ(CBF_Execute("GO"), 0);
  EXPECT_EQ(Key(), "##cbf_invcomm");
  EXPECT_EQ(CBF_Execute("B::GO"), 1);
  EXPECT_EQ(DEV_Current(), DEV_Zov());
  EXPECT_EQ(Calls(), Strings{"GO"});
}

TEST_F(CbfTest, NestedCommandFailsAloneAndTheCallerGoesOn) {
  EXPECT_EQ(CBF_Execute("NEST"), 1);
  EXPECT_EQ(Calls(), Strings{"NEST 0"});
  // The inner command's error stays on the message line.
  EXPECT_EQ(Key(), "##cbf_invcomm");
  EXPECT_EQ(CBF_TrapDepth(), 0);
}

TEST_F(CbfTest, LineTooLongIsReportedNotRun) {
  std::string line = "GO" + std::string(4194, ' ');  // "B::" + 4196 = 4199: still fits
  EXPECT_EQ(CBF_Execute(line.c_str()), 1);
  line += ' ';
  EXPECT_EQ(CBF_Execute(line.c_str()), 0);
  EXPECT_EQ(Key(), "#cbf_linetoolong");
  EXPECT_EQ(Calls(), Strings{"GO"});
}

// ---- RePeaT -----------------------------------------------------------------

TEST_F(CbfTest, RepeatRunsTheCommandCountTimes) {
  EXPECT_EQ(CBF_Execute("RePeaT 3 SYS.UP"), 1);
  EXPECT_EQ(Calls(), (Strings{"UP", "UP", "UP"}));
  Calls().clear();
  EXPECT_EQ(CBF_Execute("RPT SYS.UP"), 1);  // without a count: once
  EXPECT_EQ(Calls(), Strings{"UP"});
  Calls().clear();
  EXPECT_EQ(CBF_Execute("REPEAT 10. D.DUMP 1"), 1);
  EXPECT_EQ(Calls().size(), 10u);
}

TEST_F(CbfTest, RepeatOfAFailingCommandStopsWithItsError) {
  EXPECT_EQ(CBF_Execute("RePeaT 5 FAIL"), 0);
  EXPECT_EQ(Calls(), Strings{"FAIL"});
  EXPECT_EQ(Key(), "#test_fail");
  Calls().clear();
  EXPECT_EQ(CBF_Execute("RePeaT 5 SYS.UP 1"), 0);
  EXPECT_EQ(Key(), "##cbf_nomorearg");
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(CBF_Execute("RePeaT 5 FPU"), 0);
  EXPECT_EQ(Key(), "##cbf_lockcomm");
}

TEST_F(CbfTest, WarnstopEndsTheRepetitionAfterAPassWithAWarning) {
  EXPECT_EQ(CBF_Execute("RePeaT 3 WARN"), 1);
  EXPECT_EQ(Calls().size(), 3u);
  Calls().clear();
  SETUP_SetWarnStop(true);
  EXPECT_EQ(CBF_Execute("RePeaT 3 WARN"), 1);
  EXPECT_EQ(Calls(), Strings{"WARN"});
  // A pass without warning does not stop it.
  Calls().clear();
  EXPECT_EQ(CBF_Execute("RePeaT 3 GO"), 1);
  EXPECT_EQ(Calls().size(), 3u);
}

TEST_F(CbfTest, BreakEndsTheRepetitionWithInterrupted) {
  cbftest::g_breakOnPass = 2;
  EXPECT_EQ(CBF_Execute("RePeaT 5 BRK"), 1);
  EXPECT_EQ(Calls(), (Strings{"BRK", "BRK"}));
  EXPECT_EQ(Line(), "interrupted");
}

TEST_F(CbfTest, RepeatInsideARepeatedCommandKeepsTheOuterCount) {
  // NEST runs a command of its own; the outer repetition goes on.
  EXPECT_EQ(CBF_Execute("RePeaT 2 NEST"), 1);
  EXPECT_EQ(Calls(), (Strings{"NEST 0", "NEST 0"}));
}

// ---- Typed lines ------------------------------------------------------------

TEST_F(CbfTest, CommandLineStartsWithTheDebuggerPrompt) {
  EXPECT_EQ(CBF_PromptText(), "B::");
  EXPECT_EQ(CBF_PromptLength(), 3);
}

TEST_F(CbfTest, TypedLineThatFailedStaysForEditingAtTheErrorColumn) {
  EXPECT_EQ(Type("SYS.UP 5"), 0);
  EXPECT_EQ(CBF_TypedText(), "SYS.UP 5");
  EXPECT_EQ(CBF_GetCursorColumn(), 10);
  EXPECT_EQ(CBF_ErrorPosition(), 10);
  EXPECT_EQ(WIN_MessageKind(), kMsgParseError);
  EXPECT_EQ(Key(), "##cbf_nomorearg");
  // An error that the line cannot point at leaves the cursor behind the text.
  EXPECT_EQ(Type("FAIL"), 0);
  EXPECT_EQ(CBF_TypedText(), "FAIL");
  EXPECT_EQ(CBF_GetCursorColumn(), 7);
}

TEST_F(CbfTest, TypedLineThatRanIsClearedAndKeptInTheHistory) {
  FakeHistory history;
  EXPECT_EQ(Type("SYS.UP"), 1);
  EXPECT_EQ(Calls(), Strings{"UP"});
  EXPECT_EQ(CBF_TypedText(), "");
  EXPECT_EQ(CBF_GetCursorColumn(), 3);
  ASSERT_FALSE(FakeHistory::Lines().empty());
  EXPECT_EQ(FakeHistory::Lines().back(), "SYS.UP");
  // The command line again expects a command of the debugger.
  EXPECT_EQ(CBF_TopLevel().table, cbftest::kRoot);
  EXPECT_EQ(CBF_CommandSource(), kCbfSourceProgram);
}

TEST_F(CbfTest, ExecuteAsTypedDropsALeadingPromptOfTheCommandLine) {
  EXPECT_EQ(CBF_ExecuteAsTyped("B::SYS.UP 5"), 0);
  EXPECT_EQ(CBF_TypedText(), "SYS.UP 5");
  EXPECT_EQ(CBF_ErrorPosition(), 10);
}

TEST_F(CbfTest, TypedToggleChangesTheFlagAndScriptsMayNot) {
  EXPECT_EQ(Type("TOGGLE"), 1);
  EXPECT_EQ(cbftest::g_toggle, 1);
  EXPECT_EQ(Type("TOGGLE"), 1);
  EXPECT_EQ(cbftest::g_toggle, 0);
  EXPECT_EQ(Type("TOGGLE ON"), 1);
  EXPECT_EQ(Type("TOGGLE on"), 1);
  EXPECT_EQ(cbftest::g_toggle, 1);
  EXPECT_EQ(Type("TOGGLE OFF"), 1);
  EXPECT_EQ(cbftest::g_toggle, 0);
  EXPECT_EQ(Type("TOGGLE MAYBE"), 0);
  EXPECT_EQ(Key(), "##cbf_onlyonoff");
  EXPECT_EQ(CBF_ErrorPosition(), 10);
  EXPECT_EQ(CBF_ExecuteScriptLine("TOGGLE", 0), 0);
  EXPECT_EQ(Key(), "#cbf_onlyonoffr");
  EXPECT_EQ(cbftest::g_toggle, 0);
  EXPECT_EQ(CBF_ExecuteScriptLine("TOGGLE ON", 0), 1);
  EXPECT_EQ(cbftest::g_toggle, 1);
}

TEST_F(CbfTest, LastOnOffChangesNothingWhenTheLineIsWrong) {
  EXPECT_EQ(Type("LAST ON"), 1);
  EXPECT_EQ(cbftest::g_last, 1);
  EXPECT_EQ(Type("LAST OFF X"), 0);
  EXPECT_EQ(Key(), "##cbf_nomorearg");
  EXPECT_EQ(cbftest::g_last, 1);
}

// ---- Preview ----------------------------------------------------------------

TEST_F(CbfTest, PreviewNeverActsHoweverFarTheTextGoes) {
  for (const char* line : {"SYS", "SYS.UP", "SYS.UP ", "D.DUMP 10", "D.DUMP 10 ", "GO", "GO ",
                           "QUIT 3", "QUIT 3 ", "RePeaT 3 GO", "RADIX D ", "NEST ", "FAIL ",
                           "TOGGLE ", "LAST ON ", "OPT /FAST ", "WORD x "}) {
    Preview(line);
    for (int cut = 0; cut <= static_cast<int>(std::string(line).size()); ++cut) Preview(line, cut);
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(CBF_RadixMode(), 16);
  EXPECT_EQ(cbftest::g_toggle, 0);
}

TEST_F(CbfTest, PreviewStopsAtTheLevelWhereTheUserTypes) {
  struct Case {
    const char* typed;
    CommandEntry* table;
  };
  for (const Case& c : {Case{"", cbftest::kRoot}, Case{"SY", cbftest::kRoot}, Case{"SYS.", cbftest::kSysTable},
                        Case{"SYS.U", cbftest::kSysTable}, Case{"Data.", cbftest::kDataTable},
                        Case{"TOGGLE ", CBF_OnOffTable()}}) {
    EXPECT_EQ(Preview(c.typed), 1) << c.typed;
    EXPECT_EQ(CBF_TopLevel().table, c.table) << c.typed;
    EXPECT_EQ(WIN_MessageKind(), kMsgNone) << c.typed;
  }
  // The preview reads only up to the cursor: "B::SY|ST" is still being typed.
  EXPECT_EQ(Preview("SYST", 2), 1);
  EXPECT_EQ(WIN_MessageKind(), kMsgNone);
}

TEST_F(CbfTest, PreviewErrorIsShownOnceUntilSomethingChanges) {
  EXPECT_EQ(Preview("SYST X"), 0);
  EXPECT_EQ(WIN_MessageKind(), kMsgParseError);
  EXPECT_EQ(Key(), "##cbf_invcomm");
  EXPECT_EQ(CBF_ErrorPosition(), 3);
  const std::size_t logged = LogLines();
  // Each keystroke previews the line again: the same error is not repeated.
  EXPECT_EQ(Preview("SYST XY"), 0);
  EXPECT_EQ(LogLines(), logged);
  EXPECT_EQ(CBF_ErrorPosition(), 3);
  // After a change elsewhere it is shown again.
  CBF_NoteStateChange();
  EXPECT_EQ(Preview("SYST XYZ"), 0);
  EXPECT_EQ(LogLines(), logged + 1);
  // Another key is shown at once.
  EXPECT_EQ(Preview("SYS.UP 5"), 0);
  EXPECT_EQ(Key(), "##cbf_nomorearg");
  EXPECT_EQ(CBF_ErrorPosition(), 10);
}

// ---- Remote requests and QUIT through the core ---------------------------------

}  // namespace
