// The host's system commands: version lists, OS commands with their return
// codes and captured output, the zero points, the clock and its texts, the
// bar switches, QUIT with a quit script, ABORT, and the Ethernet address
// text.
#include <algorithm>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "tests/support/core_fixture.h"
#include "trace/core/traceobj.h"
#include "tools/hostsys.h"
#include "emu/verlist.h"
#include "window/menu.h"
#include "window/setup.h"
#include "window/win.h"

namespace {

class HostSysTest : public CoreTest {
 protected:
  static std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_Execute(line.c_str()) ? "" : std::string(WIN_MessageHelpKey());
  }
  static std::string Value(const std::string& expression) {
    EXPECT_EQ(Run("E " + expression), "") << expression;
    if (!ZEV_EvalText().empty()) return ZEV_EvalText();
    std::uint64_t v = 0;
    ZEV_GetEvalValue(&v);
    return std::to_string(v);
  }
  static bool Listed(const std::string& text) {
    const auto& lines = COM_ListLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

TEST_F(HostSysTest, EthernetAddressesAndHostYears) {
  char text[24];
  const std::uint8_t one[6] = {0, 0, 0, 0, 0, 1};
  NET_FormatEthernetAddress(text, one);
  EXPECT_STREQ(text, "00-00-00-00-00-01");
  const std::uint8_t mixed[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0x0A, 0x10};
  NET_FormatEthernetAddress(text, mixed);
  EXPECT_STREQ(text, "DE-AD-BE-EF-0A-10");
  const std::uint8_t zero[6] = {};
  NET_FormatEthernetAddress(text, zero);
  EXPECT_STREQ(text, "");
  struct Year {
    int host, full;
  };
  for (const Year y : {Year{49, 2049}, Year{50, 2050}, Year{51, 1951}, Year{0, 2000}, Year{99, 1999},
                       Year{126, 2026}}) {
    EXPECT_EQ(COM_FullYear(y.host), y.full) << y.host;
  }
}

TEST_F(HostSysTest, TheClockCarriesIntoDaysMonthsAndYears) {
  struct Case {
    HostClock from;
    std::uint32_t seconds;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {{0, 59, 59, 23, 31, 11, 2026}, 1, "1. Jan 2027", "00:00:00"},
      {{0, 0, 0, 12, 28, 1, 2024}, 86400, "29. Feb 2024", "12:00:00"},
      {{0, 0, 0, 12, 28, 1, 2023}, 86400, "1. Mar 2023", "12:00:00"},
      {{0, 30, 58, 9, 17, 11, 2026}, 95, "17. Dec 2026", "10:00:05"},
  };
  for (const Case& c : cases) {
    HostClock clock = c.from;
    COM_AdvanceClock(clock, c.seconds);
    EXPECT_EQ(COM_ClockDateText(clock), c.date) << c.date;
    EXPECT_EQ(COM_ClockTimeText(clock), c.time) << c.time;
  }
  // The host's clock: the script functions agree with it.
  StartDebugger();
  const HostClock now = COM_ReadHostClock();
  EXPECT_EQ(Value("CLOCK.YEAR()"), std::to_string(now.year));
  EXPECT_EQ(Value("CLOCK.MONTH()"), std::to_string(now.month + 1));
}

TEST_F(HostSysTest, VersionListsAskTheDevicesAndTheHostDriver) {
  StartDebugger();
  ASSERT_EQ(Run("VERSION.SOFTWARE"), "");
  EXPECT_TRUE(Listed("   Operation System"));
  EXPECT_TRUE(Listed("   Apr 23 2009   Host"));
  const int windows = WIN_Count();
  ASSERT_EQ(Run("VERSION.SOFTWARE2"), "");
  EXPECT_TRUE(COM_ListLines().empty());
  EXPECT_EQ(WIN_Count(), windows + 1);
  ASSERT_EQ(Run("VERSION"), "");
}

TEST_F(HostSysTest, OsCommandsKeepTheReturnCodeAndShowTheOutput) {
  StartDebugger();
  ASSERT_EQ(Run("OS.Command exit 3"), "");
  EXPECT_EQ(Value("OS.RETURN()"), "3");
  ASSERT_EQ(Run("OS.Command true"), "");
  EXPECT_EQ(Value("OS.RETURN()"), "0");
  ASSERT_EQ(Run("OS.Area printf 'first line\\nsecond line\\n'; exit 4"), "");
  EXPECT_EQ(Value("OS.RETURN()"), "4");
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "first line"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "second line"), lines.end());
  const int windows = WIN_Count();
  ASSERT_EQ(Run("OS.Window echo shown"), "");
  EXPECT_EQ(WIN_Count(), windows + 1) << WIN_MessageHelpKey() << " " << WIN_Current()->name;
}

TEST_F(HostSysTest, ZeroMovesTheLiveOrTheFileZero) {
  StartDebugger();
  ASSERT_EQ(Run("ZERO 0.s"), "");
  EXPECT_EQ(COM_LiveZero(), 0);
  ASSERT_EQ(Run("ZERO 1.s"), "");
  EXPECT_EQ(COM_LiveZero(), 12800000000LL);
  ASSERT_EQ(Run("ZERO 2.s /FILE"), "");
  EXPECT_EQ(COM_FileZero(), 25600000000LL);
  EXPECT_EQ(COM_LiveZero(), 12800000000LL);
  // They are the zero points the trace displays count from.
  EXPECT_EQ(TRACE_ZeroTime, 12800000000LL);
  EXPECT_EQ(TRACE_FileZeroTime, 25600000000LL);
  const int windows = WIN_Count();
  ASSERT_EQ(Run("ZERO"), "");
  EXPECT_EQ(WIN_Count(), windows + 1);
}

TEST_F(HostSysTest, BarSwitchesAndSoftkeys) {
  StartDebugger();
  ASSERT_EQ(Run("TOOLBAR OFF"), "");
  EXPECT_FALSE(MENU_ToolbarSwitch());
  EXPECT_TRUE(MENU_StatusBarSwitch());
  ASSERT_EQ(Run("STATUSBAR OFF"), "");
  EXPECT_FALSE(MENU_StatusBarSwitch());
  ASSERT_EQ(Run("TOOLBAR ON"), "");
  EXPECT_TRUE(MENU_ToolbarSwitch());
  ASSERT_EQ(Run("SOFTKEYS OFF"), "");
  EXPECT_FALSE(COM_SoftkeysOn());
  EXPECT_NE(Run("TOOLBAR ON OFF"), "");
  EXPECT_EQ(Run("TOOLBAR"), "##cbf_onlyonoff");
}

TEST_F(HostSysTest, QuitRunsTheQuitScriptOnceAndAbortSkipsEverything) {
  StartDebugger();
  WriteFile(tempDir_ + "/bye.cmm", "PRINT \"bye\"\n");
  SETUP_SetQuitScript(tempDir_ + "/bye.cmm");
  int code = -1;
  try {
    CBF_Execute("QUIT 5");
  } catch (const CoreExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, -1) << "ended before the quit script";
  EXPECT_TRUE(ZEV_HasScriptLevel());
  // The quit script's own QUIT (a script runs) ends the program.
  try {
    CBF_ExecuteScriptLine("QUIT 5", 0);
  } catch (const CoreExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 5);

  // A missing quit script is skipped.
  SETUP_SetQuitScript(tempDir_ + "/none.cmm");
  code = -1;
  try {
    CBF_Execute("QUIT 2");
  } catch (const CoreExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 2);

  // ABORT: no exit hooks, code 0.
  static int exits = 0;
  exits = 0;
  DEV_Host()->exit = [](int) { ++exits; };
  code = -1;
  try {
    CBF_Execute("ABORT 7");
  } catch (const CoreExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(exits, 0);
}

}  // namespace
