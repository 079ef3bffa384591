// Simulated time of the simulator: clocks and the timer queue, driven by
// moving the simulation time forward as the core's accesses do.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/message.h"
#include "simul/simplugin.h"
#include "simul/simtime.h"
#include "simul/simul.h"
#include "emu/emurun.h"
#include "emu/emupoll.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sim_debugger.h"

namespace {

constexpr std::int64_t kNs = 1000;  // ps

class SimTimeTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SIMUL_SetClockFrequencyInternal(0, 100000000);  // 100 MHz: 10 ns a cycle
  }
  // A timer whose calls are logged as (name, time).
  SimulCallback& Timer(const std::string& name) {
    auto& t = timers_.emplace_back(std::make_unique<Named>());
    t->name = name;
    t->test = this;
    t->callback.kind = SIMUL_KIND_TIMER;
    t->callback.fn = &OnTimer;
    t->callback.user = t.get();
    return t->callback;
  }
  static std::string Message() {
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    std::string s(text);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  struct Named {
    std::string name;
    SimTimeTest* test = nullptr;
    SimulCallback callback;
    std::function<void()> action;  // run inside the callback
  };
  static int OnTimer(SimulApiTable*, SimulCallbackStruct* r, void* user) {
    auto* n = static_cast<Named*>(user);
    EXPECT_EQ(r->kind, static_cast<std::uint32_t>(SIMUL_KIND_TIMER));
    n->test->calls_.emplace_back(n->name, static_cast<std::int64_t>(r->time));
    if (n->action) n->action();
    return 0;
  }
  std::vector<std::unique_ptr<Named>> timers_;
  std::vector<std::pair<std::string, std::int64_t>> calls_;
};

TEST_F(SimTimeTest, TimersAtOrBeforeTheCurrentTimeAreRefused) {
  SIMUL_AdvanceTo(500 * kNs);
  struct Case {
    int mode;
    std::uint64_t value;
  };
  const Case cases[] = {
      {0x100, 0},                            // relative 0
      {0, 500 * kNs},                        // absolute at now
      {0, 100 * kNs},                        // absolute in the past
      {0x100 | kSimulModeCycles, 0},         // 0 cycles from now
  };
  for (const Case& c : cases) {
    SimulCallback& t = Timer("t");
    WIN_ClearMessageLine();
    SIMUL_StartTimer(&t, c.mode, c.value);
    EXPECT_FALSE(t.queued) << c.mode;
    EXPECT_EQ(Message(), "Warning: trying to set timed event to past");
    EXPECT_EQ(SIMUL_NextExpiry(), kSimulNever);
  }
  // One picosecond ahead is the future.
  SimulCallback& t = Timer("t");
  SIMUL_StartTimer(&t, 0, 500 * kNs + 1);
  EXPECT_TRUE(t.queued);
  EXPECT_EQ(SIMUL_NextExpiry(), 500 * kNs + 1);
}

TEST_F(SimTimeTest, EqualExpiriesRunInStartOrder) {
  SimulCallback& a = Timer("a");
  SimulCallback& b = Timer("b");
  SimulCallback& c = Timer("c");
  SimulCallback& early = Timer("early");
  SIMUL_StartTimer(&b, 0, 100 * kNs);
  SIMUL_StartTimer(&a, 0x100, 100 * kNs);
  SIMUL_StartTimer(&c, 0x100 | kSimulModeCycles, 10);  // 10 cycles of 10 ns
  SIMUL_StartTimer(&early, 0, 50 * kNs);
  // An access that ends exactly at the expiry leaves the timers queued.
  SIMUL_AdvanceTo(100 * kNs);
  EXPECT_EQ(calls_, (std::vector<std::pair<std::string, std::int64_t>>{{"early", 50 * kNs}}));
  EXPECT_TRUE(a.queued);
  SIMUL_AdvanceTo(100 * kNs + 1);
  EXPECT_EQ(calls_, (std::vector<std::pair<std::string, std::int64_t>>{
                        {"early", 50 * kNs}, {"b", 100 * kNs}, {"a", 100 * kNs}, {"c", 100 * kNs}}));
  EXPECT_EQ(SIMUL_Now(), 100 * kNs + 1);
  EXPECT_EQ(SIMUL_NextExpiry(), kSimulNever);
}

TEST_F(SimTimeTest, StoppedTimersDoNotRun) {
  SimulCallback& a = Timer("a");
  SimulCallback& b = Timer("b");
  SIMUL_StartTimer(&a, 0, 10 * kNs);
  SIMUL_StartTimer(&b, 0, 20 * kNs);
  SIMUL_StopTimer(&a);
  EXPECT_EQ(SIMUL_NextExpiry(), 20 * kNs);
  // A restart takes the timer out of the queue first.
  SIMUL_StartTimer(&b, 0, 30 * kNs);
  SIMUL_AdvanceTo(40 * kNs);
  EXPECT_EQ(calls_, (std::vector<std::pair<std::string, std::int64_t>>{{"b", 30 * kNs}}));
  SIMUL_StartTimer(&a, 0, 50 * kNs);
  SIMUL_StartTimer(&b, 0, 60 * kNs);
  SIMUL_StopAllTimers();
  SIMUL_AdvanceTo(100 * kNs);
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(SimTimeTest, FrequencyChangeKeepsTheCycleCountContinuous) {
  SimulCallback& p = Timer("p");
  // Periodic: every 10 cycles of clock 0 (100 ns at 100 MHz).
  SIMUL_StartTimer(&p, kSimulModePeriodic | kSimulModeCycles, 10);
  SIMUL_AdvanceTo(135 * kNs);
  EXPECT_EQ(SIMUL_ClockCycle(0), 13u);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].second, 100 * kNs);
  // Twice the frequency: the count goes on from 13 at 5 ns a cycle; the
  // timer's 6 whole cycles still to go take 30 ns, then come whole periods
  // of 10 cycles (50 ns).
  SIMUL_SetClockFrequencyInternal(0, 200000000);
  EXPECT_EQ(SIMUL_ClockCycle(0), 13u);
  EXPECT_EQ(SIMUL_ClockPeriod(0), 5000u);
  SIMUL_AdvanceTo(302 * kNs);
  EXPECT_EQ(SIMUL_ClockCycle(0), 13u + 33u);
  EXPECT_EQ(calls_, (std::vector<std::pair<std::string, std::int64_t>>{
                        {"p", 100 * kNs}, {"p", 165 * kNs}, {"p", 215 * kNs}, {"p", 265 * kNs}}));
  EXPECT_EQ(SIMUL_NextExpiry(), 315 * kNs);
}

TEST_F(SimTimeTest, MultiplierCouplesClockZeroToClockOne) {
  SIMUL_SetClockFrequencyInternal(0x301, 20000000);
  EXPECT_EQ(SIMUL_ClockFrequency(1), 20000000u);
  EXPECT_EQ(SIMUL_ClockFrequency(0), 60000000u);
  EXPECT_EQ(SIMUL_ClockPeriod(0), 16666u);
  SIMUL_SetClockFrequencyInternal(0, 90000000);
  EXPECT_EQ(SIMUL_ClockFrequency(1), 30000000u);
  // A period of 0 or a frequency of 0 do no harm.
  SIMUL_SetClockPeriodInternal(2, 0);
  SIMUL_SetClockFrequencyInternal(3, 0);
  EXPECT_EQ(SIMUL_ClockCycle(2), 0u);
  EXPECT_EQ(SIMUL_ClockPeriod(3), 0u);
}

TEST_F(SimTimeTest, StallInACallbackMovesTheTimeBeyondTheAccess) {
  SimulCallback& s = Timer("stall");
  timers_.back()->action = [] { SIMUL_Stall(0x100, 500 * kNs); };
  SIMUL_StartTimer(&s, 0, 10 * kNs);
  SIMUL_AdvanceTo(20 * kNs);
  EXPECT_EQ(SIMUL_Now(), 510 * kNs);
}

TEST_F(SimTimeTest, RunawayCallbacksAreStopped) {
  // A timer that starts itself again 1 ps later from its own callback: the
  // access that passes them all runs out of its budget.
  SimulCallback& r = Timer("r");
  timers_.back()->action = [&r] { SIMUL_StartTimer(&r, 0x100, 1); };
  SIMUL_RunState().running = true;
  SIMUL_RefillCallbackBudget();
  SIMUL_StartTimer(&r, 0x100, 1);
  SIMUL_AdvanceTo(1000000);
  EXPECT_EQ(calls_.size(), 9999u);
  EXPECT_EQ(Message(), "Warning: too many callbacks, possible callback recursion");
  EXPECT_FALSE(SIMUL_RunState().running);
}

}  // namespace

namespace {

// The simulated core moves the time on as it runs: a clock-0 cycle for
// each instruction, with the timers run at their expiries.
class SimCoreTimeTest : public SimDebuggerTest {
 protected:
  static int Count(SimulApiTable*, SimulCallbackStruct* r, void* user) {
    static_cast<std::vector<std::int64_t>*>(user)->push_back(static_cast<std::int64_t>(r->time));
    return 0;
  }
};

TEST_F(SimCoreTimeTest, TheRunningCoreRunsTheTimers) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  // loop: addi r2, r2, 1 ; br loop
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x003FFE06"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  const std::int64_t start = SIMUL_Now();
  std::vector<std::int64_t> calls;
  SimulCallback timer;
  timer.kind = SIMUL_KIND_TIMER;
  timer.fn = &Count;
  timer.user = &calls;
  SIMUL_StartTimer(&timer, kSimulModePeriodic | kSimulModeCycles | 0x100, 7);
  const std::int64_t period = 7 * static_cast<std::int64_t>(SIMUL_ClockPeriod(0));
  ASSERT_GT(period, 0);
  EMU_StartTarget(0);
  for (int i = 0; i < 50 && calls.size() < 20; ++i) EMU_PollStatus(0);
  ASSERT_EQ(Run("Break"), "");
  SIMUL_StopTimer(&timer);
  ASSERT_GE(calls.size(), 20u);
  // Every expiry that the time passed ran, each at its own time.
  EXPECT_EQ(static_cast<std::int64_t>(calls.size()), (SIMUL_Now() - start - 1) / period);
  for (std::size_t k = 0; k < calls.size(); ++k)
    EXPECT_EQ(calls[k], start + static_cast<std::int64_t>(k + 1) * period) << k;
}

}  // namespace
