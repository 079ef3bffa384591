// The Var output commands over the globals of tests/hll/fixtures/cn.elf in
// the simulator's memory: Var.set and Var.Assign change memory and show (or
// do not show) the line, Var.Call stops at the target call, Var.PRINT
// prints values into the message line and areas, Var.WRITE into a file
// channel, Var.LOG into an area, and V.STRING returns values as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/par.h"
#include "core/sys.h"
#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "hll/hlleval.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/varformat.h"
#include "views/varout.h"

namespace {

std::string HllFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name; }

class VarOutTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    VAR_ResetDefaultFormat();
    ASSERT_EQ(Run("Data.LOAD.Elf " + HllFixture("cn.elf")), "") << Message();
  }
  void TearDown() override {
    VAR_StopLog();
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    std::fill(regs, regs + kRegContextWords, 0u);
    SYM_Init();
    LoadTest::TearDown();
  }
  static std::uint32_t Address(const char* name) { return SYM_ResolveSymbolPath(name)->start; }
  std::int32_t Int(const char* name) const {
    const std::vector<std::uint8_t> m = Memory(Address(name), 4);
    return static_cast<std::int32_t>(m[0] | m[1] << 8 | m[2] << 16 | static_cast<std::uint32_t>(m[3]) << 24);
  }
  // The message line after the command (cleared before it).
  std::string Show(const std::string& command) {
    WIN_ClearMessageLine();
    const std::string error = Run(command);
    EXPECT_EQ(error, "") << command;
    return Message();
  }
  static std::string LastLine(int area) {
    const std::size_t n = AREA_LineCount(area);
    return n ? AREA_LineText(area, n - 1) : std::string();
  }
};

TEST_F(VarOutTest, SetAssignsAndShowsTheLine) {
  EXPECT_EQ(Show("Var.set c_int=5"), "c_int=5 = 5");
  EXPECT_EQ(Int("c_int"), 5);
  EXPECT_EQ(LastLine(0), "c_int=5 = 5");
  // The group's default command, with format options.
  EXPECT_EQ(Show("Var %Hex c_uint"), "c_uint = 0xDEADBEEF");
  EXPECT_EQ(Show("V c_point"), "c_point = (x = 10, y = -20)");
  EXPECT_EQ(Show("Var.set %Decimal %Hex c_point.x+=1"), "c_point.x+=1 = 11 \x1B 0x0B");  // the form separator
  EXPECT_EQ(Int("c_point"), 11);
  // The default format's %Open does not stop the assignment: the commands
  // evaluate with full access.
  ASSERT_EQ(Run("SETUP.Var %Open"), "");
  EXPECT_EQ(Show("Var c_int = 9"), "c_int = 9 = 9");
  EXPECT_EQ(Int("c_int"), 9);
  // Blanks end the expression unless %SPaces is given.
  EXPECT_EQ(Run("Var.set c_int + 1"), "##cbf_nomorearg");
  EXPECT_EQ(Show("Var.set %SPaces c_int + 1"), "c_int + 1 = 10");
  // An empty command does nothing.
  EXPECT_EQ(Show("Var.set"), "");
}

TEST_F(VarOutTest, AssignChangesMemoryAndShowsNothing) {
  EXPECT_EQ(Show("Var.Assign c_int=-42"), "");
  EXPECT_EQ(Int("c_int"), -42);
  EXPECT_EQ(Show("Var.Assign c_array[1]=c_array[3]*10"), "");
  EXPECT_EQ(Memory(Address("c_array") + 4, 1)[0], 40);
}

TEST_F(VarOutTest, EvaluationErrorsAreReportedAtTheExpression) {
  // The error's place in the command: the failing expression.
  struct Case {
    const char* command;
    const char* key;
    const char* at;
  } cases[] = {
      {"Var.set no_such_variable", "##sym_notfnd", "no_such"},
      {"Var.set %Hex c_int+", "##hll_syntax", "c_int"},
      {"Var.Assign c_point = 1", "#hll_invcast", "c_point"},
      {"Var.PRINT c_int \" \" nothing_here", "##sym_notfnd", "nothing"},
      {"Var.WRITE #1 c_int bad_name", "##sym_notfnd", "bad_name"},
  };
  for (const Case& c : cases) {
    const std::string command = c.command;
    EXPECT_EQ(Run(command), c.key) << command;
    // The parse text starts with the device prompt "B::".
    const int offset = CBF_ErrorOffset() - 3;
    EXPECT_GE(offset, static_cast<int>(command.find(c.at))) << command;
    EXPECT_LE(offset, static_cast<int>(command.size())) << command;
  }
  // Nothing was changed or shown by a failing PRINT.
  const std::size_t lines = AREA_LineCount(0);
  EXPECT_NE(Run("Var.PRINT c_int missing_one"), "");
  EXPECT_EQ(AREA_LineCount(0), lines + 1);  // only the error message itself
  EXPECT_EQ(LastLine(0).find("-100000"), std::string::npos) << LastLine(0);
}

TEST_F(VarOutTest, CallStopsAtTheTargetCall) {
  ASSERT_EQ(Run("Register.Set SP 0x10010000"), "");
  const std::string key = Run("Var.Call add_one(3)");
  EXPECT_EQ(key, "") << Message();
  // The call is prepared, not made: the target stands at the function with
  // its argument, the return address the slot below the stack pointer.
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(regs[kRegWordPc], Address("add_one"));
  EXPECT_EQ(regs[4], 3u);
  EXPECT_EQ(regs[31], 0x1000FFFCu);
  EXPECT_EQ(regs[27], 0x1000FFFCu);
  // The prepare-only mode of the call ends with the command.
  EXPECT_NE(HLL_AccessMode(), kHllPrepareCall);
}

TEST_F(VarOutTest, PrintTable) {
  struct Case {
    const char* items;
    const char* text;
  } cases[] = {
      {"c_int", "-100000"},
      {"c_int c_short", "-100000-1234"},  // no separator between values
      {"c_int \" \" c_short", "-100000 -1234"},
      {"%Hex c_uint", "0xDEADBEEF"},
      {"%Hex c_uint c_uchar", "0xDEADBEEF0xC8"},  // options carry to the next item
      {"c_point", "(x = 10, y = -20)"},
      {"%String c_string", "hello nios"},  // strings without quotes
      {"\"sum=\" c_array[0]+c_array[4]", "sum=6"},
      {"c_state", "RUNNING"},
      {"%CONT c_int", "-100000"},  // PRINT ignores %CONT
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(std::string("Var.PRINT ") + c.items), c.text) << c.items;
    EXPECT_EQ(LastLine(0), c.text) << c.items;
  }
}

TEST_F(VarOutTest, LongPrintLinesAreCutToTheMessageLine) {
  std::string items;
  for (int i = 0; i < 20; ++i) items += " c_word";
  const std::string shown = Show("Var.PRINT" + items);
  EXPECT_EQ(WIN_MessageLength(), kMessageCells);
  EXPECT_EQ(shown.substr(0, 20), "(w = 287454020, h = ");
  EXPECT_EQ(LastLine(0).size(), kMessageCells);
}

TEST_F(VarOutTest, PrintIntoTheSelectedArea) {
  ASSERT_EQ(Run("AREA.Create VOUT"), "");
  ASSERT_EQ(Run("AREA.Select VOUT"), "");
  const int area = AREA_Find("VOUT");
  ASSERT_GT(area, 0);
  EXPECT_EQ(Show("Var.PRINT %Decimal c_long"), "");
  EXPECT_EQ(LastLine(area), "123456789");
  ASSERT_EQ(Run("AREA.Select A000"), "");
}

TEST_F(VarOutTest, WriteIntoAChannel) {
  const std::string file = Path("out.txt");
  ASSERT_EQ(Run("OPEN #3 " + file + " /Create"), "") << Message();
  ASSERT_EQ(Run("Var.WRITE #3 c_int \" \" c_short"), "");
  ASSERT_EQ(Run("Var.WRITE #3 %CONT \"a=\" c_array[0]"), "");
  ASSERT_EQ(Run("Var.WRITE #3 \",b=\" c_array[1]"), "");
  ASSERT_EQ(Run("CLOSE #3"), "");
  EXPECT_EQ(Read("out.txt"), "-100000 -1234\na=1,b=2\n");
  // A channel that is not open.
  EXPECT_EQ(Run("Var.WRITE #4 c_int"), "#zev_filenopen");
  // An evaluation error writes nothing.
  ASSERT_EQ(Run("OPEN #3 " + file + " /Create"), "");
  EXPECT_NE(Run("Var.WRITE #3 c_int no_such"), "");
  ASSERT_EQ(Run("CLOSE #3"), "");
  EXPECT_EQ(Read("out.txt"), "");
}

TEST_F(VarOutTest, LogIntoAnArea) {
  ASSERT_EQ(Run("AREA.Create VLOG"), "");
  const int area = AREA_Find("VLOG");
  ASSERT_GT(area, 0);
  ASSERT_EQ(Run("Var.LOG c_int %Hex c_uint /AREA VLOG"), "") << Message();
  EXPECT_EQ(VAR_LogCount(), 2);
  ASSERT_EQ(AREA_LineCount(area), 1u);
  EXPECT_EQ(LastLine(area), "c_int = -100000 \n c_uint = 0xDEADBEEF");
  // A stop writes a line.
  ASSERT_EQ(Run("Var.Assign c_int=1"), "");
  VAR_LogEvent(kVarLogAtRest);
  EXPECT_EQ(AREA_LineCount(area), 2u);
  EXPECT_EQ(LastLine(area), "c_int = 1 \n c_uint = 0xDEADBEEF");
  // Spot stops only with ONSPOT; starts write nothing.
  VAR_LogEvent(kVarLogStopping);
  VAR_LogEvent(kVarLogStarted);
  EXPECT_EQ(AREA_LineCount(area), 2u);

  // Changes: no line while nothing changed.
  ASSERT_EQ(Run("Var.LOG c_int /Changes /AREA VLOG"), "");
  EXPECT_EQ(AREA_LineCount(area), 3u);
  VAR_LogEvent(kVarLogAtRest);
  EXPECT_EQ(AREA_LineCount(area), 3u);
  ASSERT_EQ(Run("Var.Assign c_int=2"), "");
  VAR_LogEvent(kVarLogAtRest);
  EXPECT_EQ(AREA_LineCount(area), 4u);
  EXPECT_EQ(LastLine(area), "c_int = 2");

  // ONSPOT: spot stops write, the rest does not.
  ASSERT_EQ(Run("Var.LOG c_short /ONSPOT /AREA VLOG"), "");
  EXPECT_EQ(AREA_LineCount(area), 5u);
  VAR_LogEvent(kVarLogAtRest);
  EXPECT_EQ(AREA_LineCount(area), 5u);
  VAR_LogEvent(kVarLogStopping);
  EXPECT_EQ(AREA_LineCount(area), 6u);

  // A variable that fails at log time.
  ASSERT_EQ(Run("Var.LOG *(int*)c_intptr /AREA VLOG"), "");
  ASSERT_EQ(Run("Var.Assign c_intptr=0x7ffffff0"), "");
  VAR_LogEvent(kVarLogAtRest);
  EXPECT_NE(LastLine(area).find("*(int*)c_intptr"), std::string::npos) << LastLine(area);

  // A failing expression at the command: reported, no first line; at the
  // next stop its text with " = ?".
  {
    const std::size_t before = AREA_LineCount(area);
    WIN_ClearMessageLine();
    EXPECT_EQ(Run("Var.LOG c_short not_there /AREA VLOG"), "");
    EXPECT_NE(Message(), "") << "the first failure is shown";
    EXPECT_EQ(VAR_LogCount(), 2);
    EXPECT_EQ(AREA_LineCount(area), before);
    VAR_LogEvent(kVarLogAtRest);
    EXPECT_EQ(LastLine(area), "c_short = -1234 \n not_there = ?");
  }

  // Without expressions: the log ends.
  ASSERT_EQ(Run("Var.LOG"), "");
  EXPECT_EQ(VAR_LogCount(), 0);
  const std::size_t lines = AREA_LineCount(area);
  VAR_LogEvent(kVarLogAtRest);
  EXPECT_EQ(AREA_LineCount(area), lines);
}

TEST_F(VarOutTest, LogAtStopsOfTheTarget) {
  ASSERT_EQ(Run("AREA.Create VSTEP"), "");
  const int area = AREA_Find("VSTEP");
  ASSERT_GT(area, 0);
  ASSERT_EQ(Run("Register.Set PC main"), "") << Message();
  ASSERT_EQ(Run("Var.LOG c_int /AREA VSTEP"), "");
  ASSERT_EQ(AREA_LineCount(area), 1u);
  ASSERT_EQ(Run("Step"), "") << Message();
  EXPECT_EQ(AREA_LineCount(area), 2u);
  EXPECT_EQ(LastLine(area), "c_int = -100000");
  // With time stamps: the time since the start and since the previous line
  // come first, each followed by the separator.
  ASSERT_EQ(Run("Var.LOG c_short /TImestamp /AREA VSTEP"), "");
  ASSERT_EQ(AREA_LineCount(area), 3u);
  const std::string first = LastLine(area);
  ASSERT_GE(first.size(), 26u) << first;
  EXPECT_EQ(first.substr(10, 3), " \n ") << first;
  EXPECT_EQ(first.substr(13, 13), std::string(10, ' ') + " \n ") << first;
  EXPECT_EQ(first.substr(26), "c_short = -1234") << first;
  ASSERT_EQ(Run("Step"), "") << Message();
  ASSERT_EQ(AREA_LineCount(area), 4u);
  const std::string second = LastLine(area);
  ASSERT_GE(second.size(), 26u) << second;
  EXPECT_NE(second.substr(13, 10), std::string(10, ' ')) << second;
  EXPECT_EQ(second.substr(26), "c_short = -1234") << second;
}

TEST_F(VarOutTest, TimedLogWhileTheTargetRuns) {
  ASSERT_EQ(Run("AREA.Create VTIME"), "");
  const int area = AREA_Find("VTIME");
  ASSERT_GT(area, 0);
  ASSERT_EQ(Run("Var.LOG c_int /ONTIME 10.s /AREA VTIME"), "");
  EXPECT_GE(SYS_FindIdle(&VAR_LogTimer), 0);
  EXPECT_EQ(AREA_LineCount(area), 0u);  // no first line with ONTIME
  VAR_LogTimer(0);                      // stopped, nothing pending
  EXPECT_EQ(AREA_LineCount(area), 0u);
  EMU_SetRunState(1);
  VAR_LogEvent(kVarLogStarted);
  VAR_LogTimer(0);  // the first period begins with a line
  EXPECT_EQ(AREA_LineCount(area), 1u);
  VAR_LogTimer(0);  // the period has not passed
  EXPECT_EQ(AREA_LineCount(area), 1u);
  EMU_SetRunState(0);
  VAR_LogEvent(kVarLogAtRest);  // a pending period: one more line at rest
  EXPECT_EQ(AREA_LineCount(area), 2u);
  VAR_LogTimer(0);
  EXPECT_EQ(AREA_LineCount(area), 2u);
  ASSERT_EQ(Run("Var.LOG"), "");
  EXPECT_LT(SYS_FindIdle(&VAR_LogTimer), 0);
}

TEST_F(VarOutTest, LogOptions) {
  EXPECT_EQ(Run("Var.LOG c_int /ONFLAG"), "##cbf_lockcomm");
  ASSERT_EQ(Run("Var.LOG c_int /ONTIME 1.s"), "") << Message();
  EXPECT_EQ(VAR_LogMode(), kVarLogOnTime);
  ASSERT_EQ(Run("Var.LOG c_int /ONTIME 1.s /ONSPOT /Changes"), "");
  EXPECT_EQ(VAR_LogMode(), kVarLogOnSpot | kVarLogChanges);
  ASSERT_EQ(Run("Var.LOG c_int /ONSPOT /ONTIME 10.ms /TImestamp"), "");
  EXPECT_EQ(VAR_LogMode(), kVarLogOnSpot | kVarLogOnTime);
  ASSERT_EQ(Run("Var.LOG c_int /ONSPOT /ONBREAK"), "");
  EXPECT_EQ(VAR_LogMode(), 0u);
}

TEST_F(VarOutTest, StringFunction) {
  struct Case {
    const char* call;
    const char* text;
  } cases[] = {
      {"V.STRING(c_int)", "-100000"},
      {"V.STRING(c_string)", "hello nios"},  // no quotes around the text
      {"V.STRING(c_point)", "(x = 10, y = -20)"},
      {"V.STRING(c_state)", "RUNNING"},
      {"V.STRING(c_array[1]+c_array[2])", "5"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(std::string("PRINT ") + c.call), "") << c.call << " " << Message();
    EXPECT_EQ(LastLine(0), c.text) << c.call;
  }
  EXPECT_EQ(Run("PRINT V.STRING(no_such_thing)"), "##sym_notfnd");

  // While a line is only previewed nothing is evaluated.
  char result[kParStringMax + 1] = "x";
  const char* argument = "c_int=1";
  const void* args[] = {argument};
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfPreview);
  VAR_FuncString(result, args);
  CBF_SetExecutionMode(mode);
  EXPECT_STREQ(result, "");
  EXPECT_EQ(Int("c_int"), -100000);
  CBF_SetExecutionMode(kCbfExecute);
  VAR_FuncString(result, args);
  CBF_SetExecutionMode(mode);
  EXPECT_STREQ(result, "1");
  EXPECT_EQ(Int("c_int"), 1);
}

}  // namespace
