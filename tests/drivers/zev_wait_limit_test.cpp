// The time limit of a script's WAIT as the back ends see it: over once the
// limit has passed while the WAIT is the statement being run, and never
// for a limit that belongs to another statement.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/sys.h"
#include "core/zev.h"
#include "core/host/os.h"
#include "tests/core/zev_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// An idle handler that stands for a slow back-end access during the wait:
// on its first call the clock moves on by the given time; what
// ZEV_WaitTimeOver said before and after is kept.
struct SlowAccess {
  std::uint64_t advanceMs = 0;
  int calls = 0;
  bool overBefore = true;
  bool overAfter = false;
};
SlowAccess g_slow;

int SlowAccessIdle(int) {
  if (g_slow.calls++ == 0) {
    g_slow.overBefore = ZEV_WaitTimeOver();
    FakeClock::AdvanceMs(g_slow.advanceMs);
    g_slow.overAfter = ZEV_WaitTimeOver();
  }
  return 0;
}

class ZevWaitLimitTest : public ZevTest {
 protected:
  void SetUp() override {
    ZevTest::SetUp();
    g_slow = SlowAccess{};
    SYS_ClearIdle();
  }
  void TearDown() override {
    SYS_ClearIdle();
    ZevTest::TearDown();
  }
};

TEST_F(ZevWaitLimitTest, TheLimitIsOverOnceItHasPassedDuringTheWait) {
  struct Case {
    const char* wait;
    std::uint64_t advanceMs;
    bool over;
  };
  const Case cases[] = {
      {"WAIT 1==2 1s", 1500, true},   // a condition and a limit that passes
      {"WAIT 1==2 5s", 1500, false},  // a limit still ahead
      {"WAIT 1s", 1500, true},        // a time alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    g_slow = SlowAccess{};
    g_slow.advanceMs = c.advanceMs;
    ASSERT_GE(SYS_AddIdle(&SlowAccessIdle), 0);
    const std::uint64_t start = FakeClock::NowUs();
    Run(std::string(c.wait) + "\nPRINT \"after\"\n");
    SYS_ClearIdle();
    EXPECT_FALSE(g_slow.overBefore);
    EXPECT_EQ(g_slow.overAfter, c.over);
    EXPECT_FALSE(ZEV_WaitTimeOver()) << "the limit outlives its WAIT";
    EXPECT_EQ(Printed().back(), "after");
    // Past its limit the WAIT ends as soon as the access returns (which
    // began at one of the 200 ms services); else at its limit.
    const std::uint64_t waitedMs = (FakeClock::NowUs() - start) / 1000;
    EXPECT_LE(waitedMs, c.over ? c.advanceMs + 450 : 5150);
  }
}

// A WAIT whose condition failed leaves its limit behind; the next WAIT
// counts its own.
TEST_F(ZevWaitLimitTest, ALimitLeftByAFailedWaitIsNotTheNextOnes) {
  const std::uint64_t start = FakeClock::NowUs();
  Run("ON ERROR GOTO next\n"
      "WAIT (1/0)==1 1s\n"
      "PRINT \"not reached\"\n"
      "next:\n"
      "WAIT 1==2 2s\n"
      "PRINT \"after\"\n");
  EXPECT_EQ(Printed(), (Lines{"after"}));
  const std::uint64_t waitedMs = (FakeClock::NowUs() - start) / 1000;
  EXPECT_GE(waitedMs, 2000u);
  EXPECT_LT(waitedMs, 2300u);
}

}  // namespace
