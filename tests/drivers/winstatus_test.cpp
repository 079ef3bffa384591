/*
 * Checks how often the status functions poll the screen, and what a break found by a poll does to
 * a running script and its pending input. The tests set the update deadline, move a fake clock and
 * count the recorded screen calls. The deadline is shared: a poll made through one service
 * function delays the next poll of the others.
 */
#include "core/sys.h"
#include "core/winstatus.h"
#include "core/zev.h"
#include "core/host/drvslot.h"
#include "tests/support/core_fixture.h"
#include "window/wininput.h"

namespace {

class StatusTest : public CoreTest {
 protected:
  static int Polls() {
    int n = 0;
    for (const auto& c : SlotRecorder::CallsOf(kSlotScreen)) n += c.op == 13 && c.args.empty();
    return n;
  }
};

TEST_F(StatusTest, ThousandBreakChecksWithin100MsPollAtMostOnce) {
  SYS_SetUpdateDeadline();
  FakeClock::AdvanceMs(301);  // the deadline has just passed
  // The clock moves 1 ms in every tenth pass, 100 ms in all, which stays below the 200 ms to the
  // next poll.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(WIN_CheckBreak(), 0);
    if (i % 10 == 0) FakeClock::AdvanceMs(1);
  }
  EXPECT_EQ(Polls(), 1);
}

TEST_F(StatusTest, ServicePollsEvery200Ms) {
  SYS_SetUpdateDeadline();
  for (int i = 0; i < 100; ++i) {
    FakeClock::AdvanceMs(10);
    WIN_Service();
  }
  // 1000 ms: the first poll after 300 ms, then every 200 ms.
  EXPECT_EQ(Polls(), 4);
}

TEST_F(StatusTest, SlowServicePollsOnlyFiveSecondsAfterTheDeadline) {
  SYS_SetUpdateDeadline();  // now + 300 ms
  FakeClock::AdvanceMs(300 + 5000);
  WIN_ServiceSlow();
  EXPECT_EQ(Polls(), 0);
  FakeClock::AdvanceMs(1);
  WIN_ServiceSlow();
  EXPECT_EQ(Polls(), 1);
  // Its poll moved the deadline: the regular service waits 200 ms again.
  FakeClock::AdvanceMs(199);
  WIN_Service();
  EXPECT_EQ(Polls(), 1);
  FakeClock::AdvanceMs(2);
  WIN_ServiceCheckBreak();
  EXPECT_EQ(Polls(), 2);
}

TEST_F(StatusTest, BreakFromThePollStopsTheScriptAndDropsTypedLines) {
  ZEV_Run();
  SlotRecorder::SetHandler(kSlotScreen, [](const SlotRecorder::Call& c, std::vector<std::uint8_t>& data) {
    if (c.op != 13) return false;
    // The user pressed break, then edited the command line.
    data = {0x00, 0x50};
    return true;
  });
  FakeClock::AdvanceMs(500);
  Feed({0x6202, 0, 0, 0, 0x1234});
  EXPECT_EQ(WIN_CheckBreak(), 1);
  EXPECT_FALSE(ZEV_IsRunning());
  // Only the words queued in front of 0x1234 are gone; the input behind the dropped line survives.
  EXPECT_EQ(SYS_InputWord(kInputFirstPending), 0x1234);
}

TEST_F(StatusTest, StatusTextGoesToTheConsoleWithoutDisplay) {
  DRV_SetScreenOff(true);
  WIN_StatusText(-1, "Loading file...");
  ASSERT_FALSE(Console().empty());
  EXPECT_EQ(Console().back(), "Loading file...");
  EXPECT_EQ(Polls(), 1);
}

}  // namespace
