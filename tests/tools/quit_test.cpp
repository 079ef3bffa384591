#include <vector>

#include "core/host/bytes.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "tests/support/core_fixture.h"
#include "tools/help.h"
#include "tools/quit.h"
#include "window/winhost.h"

namespace {

class QuitTest : public CoreTest {};

std::vector<int> g_exitCodes;

int ExitCodeOf(void (*run)()) {
  try {
    run();
  } catch (const CoreExit& e) {
    return e.code;
  }
  return -1;
}

TEST_F(QuitTest, QuitRunsEveryExitHookThenEndsThroughTheHostWithTheCode) {
  g_exitCodes.clear();
  DEV_Host()->exit = [](int code) { g_exitCodes.push_back(100 + code); };
  DEV_Debugger()->exit = [](int code) { g_exitCodes.push_back(200 + code); };
  EXPECT_EQ(ExitCodeOf([] { SYS_Quit(7); }), 7);
  EXPECT_EQ(g_exitCodes, (std::vector<int>{107, 207}));
  auto exits = SlotRecorder::CallsOf(kSlotHost, 4);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(LoadU32LE(exits[0].args.data()), 7u);
}

TEST_F(QuitTest, ProgramEndsEvenWhenTheHostReturnsFromItsExit) {
  SlotRecorder::Answer(kSlotHost, 4, {});
  EXPECT_EQ(ExitCodeOf([] { SYS_Quit(3); }), 3);
}

TEST_F(QuitTest, ExitByKeyPassesMinusOneToTheHooks) {
  g_exitCodes.clear();
  DEV_Debugger()->exit = [](int code) { g_exitCodes.push_back(code); };
  EXPECT_EQ(ExitCodeOf([] { SYS_ExitByKey(); }), 0);
  EXPECT_EQ(g_exitCodes, (std::vector<int>{-1}));
}

TEST_F(QuitTest, QuitRunEndsWithCodeZero) { EXPECT_EQ(ExitCodeOf([] { COM_QuitRun(); }), 0); }

TEST_F(QuitTest, RunAndAnswerReportsFailure) {
  IntercomPeer peer;
  peer.handle = kIntercomNoPeer;  // nobody to answer: nothing is sent
  IC_RunAndAnswer("", peer);
  EXPECT_EQ(WIN_MessageKind(), kMsgNone);
  IC_RunAndAnswer("NOSUCH", peer);
  EXPECT_EQ(WIN_MessageHelpKey(), "##cbf_invcomm");
}

TEST_F(QuitTest, AnswersClearTheWaitingMarks) {
  IC_Waits().ping = true;
  IC_Waits().pingSent = OS_GetTimeMs();
  FakeClock::AdvanceMs(12);
  IC_PingAnswered();
  EXPECT_FALSE(IC_Waits().ping);
  EXPECT_EQ(IC_Waits().roundTrip, 12u);
  IC_Waits().execution = true;
  IC_ExecutionAnswered(true);
  EXPECT_FALSE(IC_Waits().execution);
  EXPECT_TRUE(IC_Waits().executionFailed);
}

TEST_F(QuitTest, HelpShowsKeysAndLiterals) {
  WIN_BeginMessage(&WIN_PaintStandardMessage, kMsgError, "!!plain text");
  HLP_ShowErrorForKey(0);
  char line[64];
  WIN_CopyMessageText(line, sizeof line);
  EXPECT_STREQ(line, "plain text");
  WIN_BeginMessage(&WIN_PaintStandardMessage, kMsgError, "#emu_nomonitor");
  HLP_ShowErrorForKey(1);
  WIN_CopyMessageText(line, sizeof line);
  EXPECT_STREQ(line, "error occurred, id='#emu_nomonitor'");  // no help database here
}

}  // namespace
