// Running scripts: control flow, subroutines, macros and their scopes,
// events, breakpoints and the run state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/host/trap.h"
#include "core/zevint.h"
#include "core/host/os.h"
#include "tests/core/zev_fixture.h"
#include "tests/support/fake_history.h"
#include "tests/support/throw_counter.h"
#include "window/wininput.h"

namespace {

using Lines = std::vector<std::string>;

class ZevRunTest : public ZevTest {
 protected:
  // The newest line of the message log.
  static std::string LastLogged() {
    const std::size_t n = AREA_LineCount(0);
    // The log is indexed from 0, so the newest line is n - 1. An empty log must be caught first,
    // because 0 - 1 would wrap to a huge index.
    return n ? AREA_LineText(0, n - 1) : std::string();
  }
};

TEST_F(ZevRunTest, IfElseChainRunsOnlyTheFirstTrueBranch) {
  // Each pass of the loop takes another branch; from the second pass on the
  // ELSE lines run in their resolved form.
  Run("&x=1.\n"
      "WHILE &x<=5.\n"
      "(\n"
      "  IF &x==1.\n"
      "    PRINT \"one\"\n"
      "  ELSE IF &x==2.\n"
      "    PRINT \"two\"\n"
      "  ELSE IF (&x==3.)||(&x==4.)\n"
      "  (\n"
      "    PRINT \"three or four\"\n"
      "    PRINT &x\n"
      "  )\n"
      "  ELSE\n"
      "    PRINT \"other\"\n"
      "  &x=&x+1.\n"
      ")\n"
      "PRINT \"end\"\n");
  // &x runs from 1 to 5: 3 and 4 share a branch that prints two lines each, and 5 falls through to
  // the last ELSE.
  EXPECT_EQ(Printed(), (Lines{"one", "two", "three or four", "3", "three or four", "4", "other", "end"}));
  EXPECT_FALSE(ZEV_IsRunning());
  EXPECT_FALSE(ZEV_HasScriptLevel());
}

TEST_F(ZevRunTest, LinesThatSucceedRunWithoutUnwinding) {
  // Errors leave a command by unwinding to the trap; a line that succeeds
  // must not unwind at all, nor must the preview of the prompt that follows
  // every line.  Script lines, program lines and typed lines alike.
  const long before = throwcount::Count();
  // The sum is 1 + 4 + 5 + 6 = 16 from the ELSE passes, 100 from pass 2 and 1000 from pass 3, then
  // 2 from the repeated line: 1118. The last subroutine call returns 6 * 2 = 12.
  Run("LOCAL &i &sum &two\n"
      "&i=0.\n"
      "&sum=0.\n"
      "WHILE &i<6.\n"
      "(\n"
      "  &i=&i+1.\n"
      "  IF &i==2.\n"
      "    &sum=&sum+100.\n"
      "  ELSE IF &i==3.\n"
      "  (\n"
      "    &sum=&sum+1000.\n"
      "  )\n"
      "  ELSE\n"
      "    &sum=&sum+&i\n"
      "  GOSUB twice &i\n"
      "  ENTRY &two\n"
      ")\n"
      "RePeaT 2. PRINT \"r\"\n"
      "RePeaT 2.\n"
      "  &sum=&sum+1.\n"
      "GOTO over\n"
      "PRINT \"skipped\"\n"
      "over:\n"
      "PRINT \"sum \" &sum \" two \" &two\n"
      "B::PRINT STRING.LEN(\"abc\")\n"
      "END\n"
      "twice:\n"
      "  ENTRY &n\n"
      "  RETURN &n*2.\n");
  EXPECT_EQ(Printed(), (Lines{"r", "r", "sum 1118 two 12", "3"}));
  EXPECT_FALSE(ZEV_HasScriptLevel());
  EXPECT_EQ(Exec("PRINT \"program\""), 1);
  EXPECT_EQ(CBF_ExecuteAsTyped("PRINT \"typed\""), 1);
  EXPECT_EQ(Printed().back(), "typed");
  // The difference covers everything since the start of the test, so one throw in any of the lines
  // above fails it; the recorded types then tell which exception it was.
  EXPECT_EQ(throwcount::Count() - before, 0) << testing::PrintToString(throwcount::RecentTypes());

  // A failing line still unwinds to its trap, and the script stops there.
  Run("PRINT \"before\"\nNOSUCHCOMMAND\nPRINT \"after\"\n");
  EXPECT_EQ(Printed().back(), "before");
  EXPECT_EQ(Key(), "##cbf_invcomm");
  EXPECT_GT(throwcount::Count() - before, 0);
}

TEST_F(ZevRunTest, IfWithoutElseSkipsItsBodyAndCommentLines) {
  // The comment line after IF does not count as its body. If it did, a false condition would skip
  // the comment and run the PRINT.
  Run("IF 1==2\n"
      "; the body follows\n"
      "  PRINT \"skipped\"\n"
      "PRINT \"after\"\n"
      "IF 1==1\n"
      "  PRINT \"taken\"\n");
  EXPECT_EQ(Printed(), (Lines{"after", "taken"}));
}

TEST_F(ZevRunTest, RepeatForms) {
  Run("RePeaT 3. PRINT \"x\"\n"
      "&n=0.\n"
      "RePeaT 2.\n"
      "(\n"
      "  &n=&n+1.\n"
      "  PRINT \"body \" &n\n"
      ")\n"
      "&k=0.\n"
      "RePeaT\n"
      "(\n"
      "  &k=&k+1.\n"
      ")\n"
      "WHILE &k<5.\n"
      "PRINT \"k \" &k\n"
      "&m=0.\n"
      "RePeaT 0.\n"
      "(\n"
      "  &m=&m+1.\n"
      "  IF &m==4.\n"
      "    GOTO done\n"
      ")\n"
      "done:\n"
      "PRINT \"m \" &m\n");
  // "RePeaT 2." takes the block after it as its body, and a bare RePeaT tests its WHILE after each
  // pass, stopping at 5. "RePeaT 0." has no limit of its own: the GOTO in the fourth pass is what
  // ends it.
  EXPECT_EQ(Printed(), (Lines{"x", "x", "x", "body 1", "body 2", "k 5", "m 4"}));
}

TEST_F(ZevRunTest, RepeatedMacroAssignmentSeesEachPassValue) {
  // The count may itself be a macro; the repeated assignment is expanded
  // anew in each pass, whatever the form of its count.
  Run("&i=0\n"
      "RePeaT 3 &i=&i+1\n"
      "PRINT &i\n"
      "&n=4.\n"
      "&s=0.\n"
      "REPEAT &n &s=&s+2.\n"
      "PRINT &s\n"
      "&j=0.\n"
      "RePeaT (1.+1.) &j=&j+10.\n"
      "PRINT &j\n");
  // Three passes of 1 give 3, four passes of 2 give 8, and the count (1.+1.) gives two passes of
  // 10. With a single expansion each assignment would store the same value every time, leaving 1,
  // 2 and 10.
  EXPECT_EQ(Printed(), (Lines{"3", "8", "20"}));
  EXPECT_EQ(Line(), "");
}

TEST_F(ZevRunTest, RepeatedCommandIsExpandedOnce) {
  // Only an assignment is expanded again: another repeated command keeps
  // the text of the statement.
  Run("&i=5.\n"
      "RePeaT 2. PRINT &i\n");
  EXPECT_EQ(Printed(), (Lines{"5", "5"}));
}

TEST_F(ZevRunTest, CountedRepeatEndsAfterItsWhile) {
  // The condition is always true, so the script can end only if control passes the WHILE line once
  // the two counted passes are done.
  Run("&k=0.\n"
      "RePeaT 2.\n"
      "  &k=&k+1.\n"
      "WHILE 1==1\n"
      "PRINT \"k \" &k\n");
  EXPECT_EQ(Printed(), Lines{"k 2"});
}

TEST_F(ZevRunTest, SubroutinesTakeArgumentsAndReturnText) {
  Run("GOSUB add 2. 3.\n"
      "ENTRY &sum\n"
      "PRINT \"sum \" &sum\n"
      "GOSUB quoted \"a b\" c\n"
      "END\n"
      "add:\n"
      "  ENTRY &a &b\n"
      "  RETURN &a+&b\n"
      "quoted:\n"
      "  ENTRY &q %LINE &rest\n"
      "  PRINT &q\n"
      "  PRINT \"rest=\" \"&rest\"\n"
      "  RETURN\n");
  // The returned text is an expression where the macro stands unquoted.
  EXPECT_EQ(Printed(), (Lines{"sum 5", "a b", "rest= c"}));
}

TEST_F(ZevRunTest, EntrySeesTheArgumentsOfDo) {
  // The quotes belong to the argument and stay in the macro's value, so the second one prints as
  // "b c" with its quotes.
  Run("ENTRY &first &second\nPRINT \"&first/&second\"\n", "a \"b c\"");
  EXPECT_EQ(Printed(), Lines{"a/\"b c\""});
}

TEST_F(ZevRunTest, ReturnOutsideASubroutineIsAnError) {
  Run("RETURN\nPRINT \"not reached\"\n");
  EXPECT_EQ(Key(), "#zev_stackun");
  EXPECT_TRUE(Printed().empty());
}

TEST_F(ZevRunTest, LineNumbersAndLabels) {
  // Ten lines: GOTO 10. reaches the last one; 11. and 0 are out of range.
  const std::string body = "GOTO 0A\nPRINT \"2\"\nPRINT \"3\"\nPRINT \"4\"\nPRINT \"5\"\n"
                           "PRINT \"6\"\nPRINT \"7\"\nPRINT \"8\"\nPRINT \"9\"\nPRINT \"10\"\n";
  Run(body);
  EXPECT_EQ(Printed(), Lines{"10"});
  for (const char* bad : {"GOTO 11.", "GOTO 0"}) {
    // Only the first line is exchanged: the text after the first line end is kept, so the script
    // still has ten lines.
    Run(std::string(bad) + "\n" + body.substr(body.find('\n') + 1));
    EXPECT_EQ(Key(), "##zev_nosline") << bad;
  }
  // The failed GOTO halted its script but left the level in place. END removes it; otherwise "GOTO
  // 1." would find a line to go to.
  Exec("END");
  EXPECT_EQ(Exec("GOTO 1."), 0) << "no script level";
  EXPECT_EQ(Key(), "##zev_nosline");

  Run("GOTO nolabel\n");
  EXPECT_EQ(Key(), "#zev_labnotfnd");
  Run("GOTO twice\ntwice:\ntwice:\n");
  EXPECT_EQ(Key(), "#zev_labdbl");
}

TEST_F(ZevRunTest, GotoLeavesBlocksButNeverEntersOne) {
  Run("(\n"
      "  PRINT \"in\"\n"
      "  GOTO out\n"
      "  PRINT \"not\"\n"
      ")\n"
      "out:\n"
      "PRINT \"out\"\n"
      "GOTO inner\n"
      "(\n"
      "inner:\n"
      "  PRINT \"never\"\n"
      ")\n");
  // The jump out of the first block succeeds. The label "inner" exists, but inside a block that
  // the GOTO is not in, so the second jump is an error and "never" is not printed.
  EXPECT_EQ(Printed(), (Lines{"in", "out"}));
  EXPECT_EQ(Key(), "#zev_nest");
}

TEST_F(ZevRunTest, MacroScopes) {
  Script("called.cmm",
         "PRINT \"called local=&l global=&g private=&p\"\n");
  Run("LOCAL &l\nPRIVATE &p\nGLOBAL &g\n"
      "&l=\"L\"\n&p=\"P\"\n&g=\"G\"\n"
      "(\n"
      "  PRINT \"block private=&p\"\n"
      ")\n"
      "GOSUB sub\n"
      "DO " + (dir_ / "called.cmm") + "\n"
      "END\n"
      "sub:\n"
      "  PRINT \"sub local=&l private=&p\"\n"
      "  RETURN\n");
  // A PRIVATE macro is seen in a nested block, but not in a subroutine or a called script; a LOCAL
  // one is seen in all three. A macro that is not visible stays in the text under its own name, as
  // in "private=&p".
  EXPECT_EQ(Printed(), (Lines{"block private=P", "sub local=L private=&p", "called local=L global=G private=&p"}));
  // The global macro outlives the script.
  EXPECT_STREQ(ZEV_MacroValue("&g"), "G");
  EXPECT_EQ(ZEV_MacroValue("&l"), nullptr);
}

TEST_F(ZevRunTest, ExpansionDoublesQuotesInStringsAndRepeatsForDoubleAmpersand) {
  Run("&q=\"say \"\"hi\"\"\"\n"
      "PRINT \"<&q>\"\n"
      "&b=\"&c\"\n"
      "&c=\"deep\"\n"
      "&&a=\"&b\"\n"
      "PRINT \"&a\"\n"
      "&e=\"&b\"\n"
      "PRINT \"&e\"\n");
  // Quotes in &q are doubled when it is put into a string, so the string does not end early. A
  // single & expands once: &b holds "&c", and &e gets that text although &c has a value by then.
  // The && line goes on until "deep" is reached.
  EXPECT_EQ(Printed(), (Lines{"<say \"hi\">", "deep", "&c"}));
}

TEST_F(ZevRunTest, ExpansionThatWouldOverflowTheLineIsRefused) {
  // Two copies of 3000 characters make 6000, too long for a line. The line is refused as a whole
  // instead of being cut, and the error stops the script before "after".
  Run("&big=\"" + std::string(3000, 'x') + "\"\nPRINT \"&big&big\"\nPRINT \"after\"\n");
  EXPECT_EQ(Key(), "#cbf_linetoolong");
  EXPECT_TRUE(Printed().empty());
}

TEST_F(ZevRunTest, OnErrorGotoRunsTheHandler) {
  Run("ON ERROR GOTO handler\n"
      "PRINT \"before\"\n"
      "NOSUCHCOMMAND\n"
      "PRINT \"not reached\"\n"
      "handler:\n"
      "PRINT \"handled\"\n");
  EXPECT_EQ(Printed(), (Lines{"before", "handled"}));
  EXPECT_FALSE(ZEV_HasScriptLevel());
}

TEST_F(ZevRunTest, ErrorWithoutHandlerHaltsAfterTheFailingLine) {
  Run("PRINT \"before\"\nNOSUCHCOMMAND 1\nPRINT \"after\"\n");
  EXPECT_EQ(Printed(), Lines{"before"});
  EXPECT_FALSE(ZEV_IsRunning());
  ASSERT_TRUE(ZEV_HasScriptLevel());
  // The failing line is left in the command line as typed text. CONTinue then goes on with the
  // line after it and does not run the failing one again.
  EXPECT_EQ(CBF_TypedText(), "NOSUCHCOMMAND 1");
  Exec("CONTinue");
  RunLoop();
  EXPECT_EQ(Printed(), (Lines{"before", "after"}));
  EXPECT_FALSE(ZEV_HasScriptLevel());
}

TEST_F(ZevRunTest, UserBreakHaltsAndHidesOnAlways) {
  Script("t2.cmm",
         "ON ALWAYS GOSUB poll\n"
         "WAIT 10s\n"
         "PRINT \"not reached\"\n"
         "END\n"
         "poll:\n"
         "  PRINT \"poll\"\n"
         "  RETURN\n");
  Exec("DO " + (dir_ / "t2.cmm"));
  WIN_SetBreakFlag(true);
  // Break is noticed only when the status service polls, so the clock is moved to let that happen
  // during the next step.
  FakeClock::AdvanceMs(300);
  SYS_RunStep();
  EXPECT_FALSE(ZEV_IsRunning());
  ASSERT_TRUE(ZEV_HasScriptLevel());
  // The earlier ON ALWAYS no longer runs for that level.
  EXPECT_EQ(ZEV_RunEventAction("ALWAYS"), 0);
  const ScriptEvent* always = ZEV_FindEvent("ALWAYS");
  ASSERT_NE(always, nullptr);
  // The halt puts an entry that does nothing in front of the script's own ON ALWAYS. The search
  // finds this entry first, so the "poll" subroutine is not called.
  EXPECT_EQ(always->action, kZevActionNothing);
}

TEST_F(ZevRunTest, UserBreakEndsAWaitSoonAfterAQuickLoop) {
  // A quick loop reads the clock seldom; the WAIT behind it must still see
  // the break at the next 200 ms service, not some runs of its later.
  Script("t4.cmm",
         "&i=0.\n"
         "WHILE &i<200.\n"
         "(\n"
         "  &i=&i+1.\n"
         ")\n"
         "WAIT 10s\n"
         "PRINT \"not reached\"\n");
  Exec("DO " + (dir_ / "t4.cmm"));
  WIN_SetBreakFlag(true);
  // The test does not move the clock itself here: the time measured is what passes within
  // SYS_RunStep. At least one 200 ms service interval must go by, but not a second one.
  const std::uint64_t start = FakeClock::NowUs();
  SYS_RunStep();
  EXPECT_FALSE(ZEV_IsRunning());
  EXPECT_TRUE(Printed().empty());
  const std::uint64_t waited = (FakeClock::NowUs() - start) / 1000;
  EXPECT_GE(waited, 200u);
  EXPECT_LT(waited, 400u);
}

// An idle handler that asks to be called every 10 ms, as a sampler does.
std::uint64_t g_dueAt = 0;
int g_dueCalls = 0;
int TenMillisecondIdle(int) {
  const std::uint64_t now = OS_GetMicros64();
  if (now >= g_dueAt) {
    ++g_dueCalls;
    // The next due time is counted from the last due time, not from now, so a late call does not
    // shift the ones after it.
    g_dueAt += 10000;
  }
  // The due time is announced on every call, also when nothing was due yet.
  SYS_IdleDueAt(g_dueAt);
  return 0;
}

TEST_F(ZevRunTest, AWaitingScriptCallsIdleHandlersWhenTheyAreDue) {
  // Not only at the 200 ms services: about every 10 ms through a second's
  // wait, with or without a condition.
  for (const char* wait : {"WAIT 1s", "WAIT 1==2 1s"}) {
    SCOPED_TRACE(wait);
    // The handler is registered once per round; without clearing, the second round would have it
    // twice.
    SYS_ClearIdle();
    g_dueCalls = 0;
    g_dueAt = OS_GetMicros64();
    ASSERT_GE(SYS_AddIdle(&TenMillisecondIdle), 0);
    SYS_IdleDueAt(g_dueAt);
    const std::size_t before = Printed().size();
    Run(std::string(wait) + "\nPRINT \"after\"\n");
    EXPECT_EQ(Printed().size(), before + 1) << Key() << " " << Line();
    // One second at 10 ms gives about 100 calls. The 200 ms services alone would give about 5.
    EXPECT_GE(g_dueCalls, 90);
    EXPECT_LE(g_dueCalls, 102);
  }
}

TEST_F(ZevRunTest, OnStopActionContinuesTheScript) {
  Script("t3.cmm",
         "ON STOP GOSUB stopped\n"
         "WAIT 1s\n"
         "PRINT \"after wait\"\n"
         "END\n"
         "stopped:\n"
         "  PRINT \"stop handler\"\n"
         "  RETURN\n");
  Exec("DO " + (dir_ / "t3.cmm"));
  WIN_SetBreakFlag(true);
  FakeClock::AdvanceMs(300);
  RunLoop();
  // The break does not halt the script here: the ON STOP subroutine runs, and after its RETURN the
  // script goes on to the line after WAIT.
  EXPECT_EQ(Printed(), (Lines{"stop handler", "after wait"}));
}

TEST_F(ZevRunTest, WaitForConditionsAndTimes) {
  const std::uint64_t start = FakeClock::NowUs();
  Run("WAIT 1==1\nPRINT \"a\"\nWAIT 1==2 0.5s\nPRINT \"b\"\nWAIT 2.\nPRINT \"c\"\n");
  EXPECT_EQ(Printed(), (Lines{"a", "b", "c"})) << Key() << " " << Line();
  const std::uint64_t waited = (FakeClock::NowUs() - start) / 1000;
  // A true condition costs no time, a false one ends after its limit of 0.5 s, and "WAIT 2." takes
  // 2 s: 2.5 s together.
  EXPECT_GE(waited, 2500u);
  EXPECT_LT(waited, 3000u);

  EXPECT_EQ(Exec("WAIT 0"), 0);
  EXPECT_EQ(Key(), "##cbf_valtoosmall");
  EXPECT_EQ(Exec("WAIT 100001.s"), 0);
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  EXPECT_EQ(Exec("WAIT 1==1 1s"), 1) << "at the command line WAIT only checks";
}

TEST_F(ZevRunTest, BreakpointsStopBeforeTheirLine) {
  const std::string path = Script("bp.cmm", "PRINT \"1\"\nPRINT \"2\"\nPRINT \"3\"\n");
  Exec("PBREAK 2. " + path);
  EXPECT_EQ(ZEV_BreakLine(), 2);
  Exec("DO " + path);
  RunLoop();
  EXPECT_EQ(Printed(), Lines{"1"});
  EXPECT_TRUE(ZEV_HasScriptLevel());
  Exec("CONTinue");
  RunLoop();
  EXPECT_EQ(Printed(), (Lines{"1", "2", "3"}));
  EXPECT_EQ(ZEV_BreakLine(), 2) << "PBREAK's breakpoint stays";

  Exec("PBREAK");
  EXPECT_EQ(ZEV_BreakLine(), 0);
  // CONT with a line sets a breakpoint that goes when it is reached.
  Script("bp2.cmm", "PRINT \"a\"\nSTOP\nPRINT \"b\"\nPRINT \"c\"\nPRINT \"d\"\n");
  Exec("DO " + (dir_ / "bp2.cmm"));
  RunLoop();
  Exec("CONTinue 4.");
  RunLoop();
  EXPECT_EQ(Printed().back(), "b");
  EXPECT_EQ(ZEV_BreakLine(), 0);
  Exec("CONTinue");
  RunLoop();
  EXPECT_EQ(Printed().back(), "d");
}

TEST_F(ZevRunTest, BreakpointWithoutFileHoldsForTheScriptThatSetIt) {
  const std::string other = Script("other.cmm", "PRINT \"o1\"\nPRINT \"o2\"\n");
  Run("PBREAK 3.\nDO " + other + "\nPRINT \"main\"\n");
  // PBREAK without a file name takes the script that is running, here the t.cmm that Run executes,
  // so the breakpoint does not apply to the script called by DO.
  EXPECT_EQ(ZEV_BreakFile(), dir_ / "t.cmm");
  EXPECT_EQ(Printed(), (Lines{"o1", "o2"})) << "stopped at line 2 of the first script";
  Exec("END");
}

TEST_F(ZevRunTest, SingleStepModeStopsBeforeTheFirstStatement) {
  CBF_ExecuteAsTyped("PSTEP");
  EXPECT_TRUE(ZEV_SingleStepMode());
  EXPECT_EQ(LastLogged(), "single step mode");
  const std::string path = Script("step.cmm", "PRINT \"1\"\n\n; comment\nPRINT \"2\"\n");
  Exec("DO " + path);
  // In this mode DO loads the script and halts it at once: the level exists, but nothing has been
  // printed.
  EXPECT_FALSE(ZEV_IsRunning());
  EXPECT_TRUE(ZEV_HasScriptLevel());
  Exec("PSTEP");
  RunLoop();
  EXPECT_EQ(Printed(), Lines{"1"});
  EXPECT_EQ(ZEV_CurrentLineNumber(), 4) << "empty lines are stepped over";
  Exec("PSTEP");
  RunLoop();
  EXPECT_EQ(Printed(), (Lines{"1", "2"}));
  Exec("END");
  EXPECT_EQ(CBF_ExecuteAsTyped("PSTEP"), 1);
  EXPECT_EQ(LastLogged(), "single step mode");
  // With no script loaded, a typed PSTEP switches the mode: the one before turned single stepping
  // on, this one turns it off.
  CBF_ExecuteAsTyped("PSTEP");
  EXPECT_EQ(LastLogged(), "run mode");
}

TEST_F(ZevRunTest, EndDoReturnsTextToTheCaller) {
  const std::string called = Script("called.cmm", "ENTRY &x\nPRINT \"x=&x\"\nENDDO &x+1.\nPRINT \"not reached\"\n");
  Run("DO " + called + " 41.\nENTRY &r\nPRINT \"r=&r\"\n");
  // ENDDO hands back text, not a value: "&x+1." becomes "41.+1." and stays so inside the quoted
  // string.
  EXPECT_EQ(Printed(), (Lines{"x=41.", "r=41.+1."})) << Key() << " " << Line();
}

TEST_F(ZevRunTest, DoWithoutFileInAScriptRunsTheSameScript) {
  Run("GLOBAL &n\nIF \"&n\"==\"\"\n  &n=0.\n&n=&n+1.\nIF &n<3.\n  DO\nPRINT \"n=&n\"\n");
  // &n is global and keeps its value from run to run, so the third run finds it at 3 and prints. A
  // single line is expected, so the two runs before it do not come back to their own PRINT.
  EXPECT_EQ(Printed(), Lines{"n=3."});
  EXPECT_EQ(Exec("DO"), 0);
  EXPECT_EQ(Key(), "##cbf_morearg");
}

TEST_F(ZevRunTest, RecursionEndsWithStackOverflow) {
  Run("sub:\nGOSUB sub\n");
  EXPECT_EQ(Key(), "#zev_stackov");
  // The overflow is an error like any other: it halts the script with its level still there, and
  // END has to remove it.
  Exec("END");
  EXPECT_FALSE(ZEV_HasScriptLevel());
}

TEST_F(ZevRunTest, OnCmdCreatesACommand) {
  Run("ON CMD hello GOSUB greet\n"
      "hello world &x\n"
      "END\n"
      "greet:\n"
      "  ENTRY %LINE &text\n"
      "  PRINT \"greet: &text\"\n"
      "  RETURN\n");
  // %LINE takes the rest of the line as one text. &x was never set, so it reaches the subroutine
  // as the plain text "&x".
  EXPECT_EQ(Printed(), Lines{"greet: world &x"});
  // The command went with its level.
  EXPECT_EQ(Exec("hello"), 0);
}

TEST_F(ZevRunTest, GlobalOnWhoseLevelEndedIsRefused) {
  Run("GLOBALON KEY 41 GOSUB key\nEND\nkey:\n  PRINT \"key\"\n  RETURN\n");
  EXPECT_FALSE(ZEV_HasScriptLevel());
  bool refused = false;
  try {
    // "KEY 41" is looked up under four digits, "KEY 0041". The action outlives the script, but its
    // label went with the script level. The direct call has no command loop around it to take the
    // error, so the test catches the jump itself.
    ZEV_RunEventAction("KEY 0041");
  } catch (const TrapJump&) {
    refused = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(Key(), "#zev_labnotfnd");
}

TEST_F(ZevRunTest, OnKeyRunsWhileTheScriptIsHalted) {
  Run("ON KEY 41 GOSUB key\nSTOP\nPRINT \"resumed\"\nEND\nkey:\n  PRINT \"key\"\n  RETURN\n");
  EXPECT_TRUE(ZEV_HasScriptLevel());
  EXPECT_EQ(ZEV_RunEventAction("KEY 0041"), 1);
  // The event subroutine runs to its RETURN on top of the halted level. Afterwards the script is
  // still at its STOP, so "resumed" is not printed.
  RunLoop();
  EXPECT_EQ(Printed(), Lines{"key"}) << "the halted level stays halted";
  EXPECT_TRUE(ZEV_HasScriptLevel());
}

TEST_F(ZevRunTest, OnTimeIsRaisedOnce) {
  Run("ON TIME 1s GOSUB tick\nSTOP\nEND\ntick:\n  PRINT \"tick\"\n  RETURN\n");
  EXPECT_NE(ZEV_TimeEventDeadline(), 0u);
  FakeClock::AdvanceMs(1500);
  // The clock stands still during these five steps, well past the 1 s deadline. Had the deadline
  // not been cleared when the event was raised, each further step could raise it again.
  for (int i = 0; i < 5; ++i) SYS_RunStep();
  EXPECT_EQ(Printed(), Lines{"tick"});
  EXPECT_EQ(ZEV_TimeEventDeadline(), 0u);
}

TEST_F(ZevRunTest, PmacroLockHidesTheLevelsBelow) {
  Run("&outer=\"o\"\n"
      "GOSUB sub\n"
      "END\n"
      "sub:\n"
      "  PMACRO.LOCK\n"
      "  PRINT \"locked &outer\"\n"
      "  PMACRO.UNLOCK\n"
      "  PRINT \"unlocked &outer\"\n"
      "  RETURN\n");
  // The lock hides the caller's macro from the subroutine, so its name stays in the text; after
  // the unlock the same macro is found again with its value.
  EXPECT_EQ(Printed(), (Lines{"locked &outer", "unlocked o"}));
}

TEST_F(ZevRunTest, JumptoLeavesSubroutinesAndCalledScripts) {
  const std::string called = Script("called.cmm", "PRINT \"called\"\nJUMPTO back\nPRINT \"not\"\n");
  Run("GOSUB sub\nPRINT \"not reached\"\nback:\nPRINT \"back\"\nEND\nsub:\n  DO " + called + "\n  RETURN\n");
  // The label is not in the called script, so that level is left and then the subroutine that
  // called it. The lines after DO and after GOSUB do not run.
  EXPECT_EQ(Printed(), (Lines{"called", "back"}));
  EXPECT_FALSE(ZEV_HasScriptLevel());
}

TEST_F(ZevRunTest, ResolvedStatementsRunAgainTheSameWay) {
  Run("&i=0.\n"
      "loop:\n"
      "&i=&i+1.\n"
      "GOSUB sub\n"
      "IF &i<3.\n"
      "  GOTO loop\n"
      "END\n"
      "sub:\n"
      "  PRINT \"sub\"\n"
      "  RETURN\n");
  // &i counts to 3, so the GOSUB line runs three times and the GOTO line twice; each repeat must
  // behave as the first run did.
  EXPECT_EQ(Printed(), (Lines{"sub", "sub", "sub"}));
}

TEST_F(ZevRunTest, DeviceOfABlockEndsWithIt) {
  // The test starts on the host device, so that the "B::" in the block really changes something.
  // Both the current device and that of the command line have to be back after the block.
  DEV_SetCommandLineDevice(DEV_Host());
  DEV_SetCurrent(DEV_Host());
  Run("(\n  B::\n  PRINT \"in\"\n)\nPRINT \"out\"\n");
  EXPECT_EQ(Printed(), (Lines{"in", "out"}));
  EXPECT_EQ(DEV_Current(), DEV_Host());
  EXPECT_EQ(DEV_CommandLineDevice(), DEV_Host());
}

TEST_F(ZevRunTest, JumpsTypedWhileHalted) {
  Run("STOP\nPRINT \"a\"\nthere:\nPRINT \"b\"\n");
  ASSERT_TRUE(ZEV_HasScriptLevel());
  Exec("GOTONE there");
  EXPECT_FALSE(ZEV_IsRunning()) << "GOTONE moves without going on";
  EXPECT_EQ(ZEV_CurrentLineNumber(), 3);
  Exec("GOTO 2.");
  RunLoop();
  EXPECT_EQ(Printed(), (Lines{"a", "b"}));
}

// A command of the test that takes its file as an inline block.
std::string g_inlineName;
std::string g_inlineText;
// The argument is the number from the command's table row: 1 makes INLINE expand macros by
// default, 0 makes RAW keep the text. When no block follows, the name becomes "none", which the
// test can tell from a real block.
int TakeInline(std::uintptr_t expand) {
  CBF_EndOfArgs();
  if (!ZEV_ReadInlineBlock(g_inlineName, g_inlineText, expand != 0)) g_inlineName = "none";
  return 1;
}
// The table is handed over as a bare pointer without a length, so the all-zero row has to stay
// last to mark its end.
CommandEntry g_inlineTable[] = {
    {kCmdCommand, "INLINE", nullptr, " INLINE  ", 1, &TakeInline, nullptr},
    {kCmdCommand, "RAW", nullptr, "   RAW   ", 0, &TakeInline, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

TEST_F(ZevRunTest, InlineBlocksAsFileText) {
  DEV_Debugger()->rootTable = g_inlineTable;
  struct Case {
    const char* command;
    const char* mark;
    const char* text;
  };
  // A plain "(" leaves the choice to the command, "(&+" turns expansion on even for RAW, and "(&-"
  // turns it off even for INLINE.
  const Case cases[] = {
      {"INLINE", "(", "a x\nb\n"},
      {"RAW", "(", "a &v\nb\n"},
      {"RAW", "(&+", "a x\nb\n"},
      {"INLINE", "(&-", "a &v\nb\n"},
  };
  for (const Case& c : cases) {
    // The name is cleared so that a command that did not run cannot pass with the name of the case
    // before.
    g_inlineName.clear();
    Run(std::string("&v=\"x\"\nB::") + c.command + "\n" + c.mark + "\na &v\nb\n)\nPRINT \"after\"\n");
    // A block has no file of its own; it is named after the script it stands in, in parentheses.
    EXPECT_EQ(g_inlineName, "(" + (dir_ / "t.cmm") + ")") << c.mark;
    EXPECT_EQ(g_inlineText, c.text) << c.command << " " << c.mark;
  }
  // The block's lines are taken as data and skipped, and the script goes on after the closing
  // parenthesis.
  EXPECT_EQ(Printed().back(), "after");
  // The next line is not an opening parenthesis, so there is no block to read and the command
  // reports "none".
  Run("B::INLINE\nPRINT 1\n");
  EXPECT_EQ(g_inlineName, "none");
}

}  // namespace
