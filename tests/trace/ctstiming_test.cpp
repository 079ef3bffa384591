// The timing of the instructions in cache mode: trace time to core cycles,
// small deltas, gaps booked once, and what a restart and a missing clock do;
// the cycles and stall clocks of the simulator steps on the simulator's
// memory map.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/cputarget.h"
#include "cpu/niossim.h"
#include "tests/support/sim_debugger.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctstiming.h"

namespace {

struct Step {
  std::int64_t time;
  std::int64_t smallDelta;
  bool gap;
  std::int64_t pendingGap;
};

TEST(CtsTiming, DeltasUpTo999AreTheInstructionsOwnAndLargerOnesOrARestartAreBookedOnceAsAGap) {
  CTS_Timing() = CtsTimingState{};
  // A period of 2 time units per cycle (16.16).
  constexpr std::uint64_t kScale = 2 * 65536;
  const Step steps[] = {
      {100, 0, false, 0},       // the first instruction has no delta
      {120, 10, false, 0},      // 20 units, 10 cycles
      {2118, 999, false, 0},    // the largest small delta
      {4120, 0, true, 1001},    // a gap of 1001 cycles
      {4100, 0, false, 0},      // backwards: no delta, the cycle value stays
      {4130, 5, false, 0},      // from the kept value, 2060 cycles
  };
  CtsContextCounters counters;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    CTS_TimeToCycles(s.time, kScale);
    EXPECT_EQ(CTS_Timing().smallDelta, s.smallDelta);
    EXPECT_EQ(CTS_Timing().gap, s.gap);
    EXPECT_EQ(CTS_Timing().pendingGap, s.pendingGap);
    CTS_BookTiming(counters);
  }
  EXPECT_EQ(counters.gaps, 1u) << "the gap is booked once";
  EXPECT_EQ(counters.idles, 1001u);
  EXPECT_EQ(counters.cycles, 2065u);

  // After a restart the first delta, however small, is a gap.
  CTS_ResetTiming();
  CTS_TimeToCycles(5000, kScale);
  EXPECT_FALSE(CTS_Timing().gap) << "no previous value after the reset";
  CTS_TimeToCycles(5004, kScale);
  EXPECT_TRUE(CTS_Timing().gap);
  EXPECT_EQ(CTS_Timing().pendingGap, 2);
  CTS_BookTiming(counters);
  CTS_TimeToCycles(5010, kScale);
  EXPECT_FALSE(CTS_Timing().gap);
  EXPECT_EQ(CTS_Timing().smallDelta, 3);

  // Without a core clock nothing is converted and the previous value stays.
  CTS_TimeToCycles(900000, 0);
  EXPECT_EQ(CTS_Timing().smallDelta, 0);
  EXPECT_FALSE(CTS_Timing().gap);
  EXPECT_EQ(CTS_Timing().previous, 2505);
  CTS_Timing() = CtsTimingState{};
}

// The memory map of the simulator: plain RAM at 0x10000 and 0x40000, two
// wait states over the page at 0x20000 and one over the page at 0x30000.
// The steps run one after another, as the instructions of a replay.
class CtsStepTimingTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    for (const char* line : {"Data.Set 0x10000--0x1FFFF %Long 0", "Data.Set 0x40000--0x4FFFF %Long 0",
                             "MAP.WAIT 2. 0x20000--0x2FFFF", "MAP.WAIT 1. 0x30000--0x3FFFF"})
      ASSERT_EQ(Run(line), "") << line;
    CTS_ResetCacheModel();
    CTS_ResumeTiming(0);
  }
  static void Load(void*, std::uint32_t, std::uint32_t, std::int32_t* value, std::int32_t, std::int32_t* validity) {
    *value = 0;
    *validity = kRegKnown;
  }
  static void Store(void*, std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
};

TEST_F(CtsStepTimingTest, AnInstructionTakesOneClockAndItsTimedAccessesTheirWaits) {
  EXPECT_EQ(CTS_SimulatorAccessClocks(0x10000, 4, false), 0u) << "plain RAM: the instruction's clock";
  EXPECT_EQ(CTS_SimulatorAccessClocks(0x20000, 4, false), 3u);
  EXPECT_EQ(CTS_SimulatorAccessClocks(0x30000, 4, true), 2u);
  struct Access {
    std::uint32_t address;
    bool write;
  };
  struct Step {
    std::uint32_t fetch;
    std::vector<Access> accesses;
    std::uint32_t work, stalls, istalls;  // booked by the step
  };
  const Step steps[] = {
      {0x10000, {}, 1, 0, 0},
      // The load's three clocks hold the instruction's own.
      {0x10004, {{0x20000, false}}, 3, 2, 0},
      // The fetch's two clocks hold the instruction's own, whatever the
      // instruction before took.
      {0x30000, {}, 2, 1, 1},
      // A load from plain RAM takes none.
      {0x30004, {{0x40000, false}}, 2, 1, 1},
      // The fetch took the clock: the store waits all its three.
      {0x30008, {{0x20004, true}}, 5, 4, 1},
      {0x1000C, {{0x40004, true}}, 1, 0, 0},
  };
  CtsContextCounters counters;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.fetch);
    const CtsContextCounters before = counters;
    NiosSimState state;
    state.load = &Load;
    state.store = &Store;
    CTS_BeginStepTiming(counters);
    CTS_ClearStepStalls(state, step.fetch);
    for (const Access& a : step.accesses) {
      std::int32_t value = 0, validity = 0;
      if (a.write)
        state.store(nullptr, a.address, 4, 0, kRegKnown, kRegKnown);
      else
        state.load(nullptr, a.address, 4, &value, kRegKnown, &validity);
    }
    CTS_EndStepStalls(state);
    EXPECT_EQ(state.load, &Load) << "the callbacks as they were";
    EXPECT_EQ(state.store, &Store);
    CTS_BookTiming(counters);
    EXPECT_EQ(counters.work - before.work, step.work);
    EXPECT_EQ(counters.stalls - before.stalls, step.stalls);
    EXPECT_EQ(counters.istalls - before.istalls, step.istalls);
  }
  // Fetch stalls of the step count into the stalls, not into the work.
  const CtsContextCounters before = counters;
  CTS_BeginStepTiming(counters);
  counters.fstalls += 2;
  NiosSimState state;
  CTS_ClearStepStalls(state, 0x10010);
  CTS_EndStepStalls(state);
  CTS_BookTiming(counters);
  EXPECT_EQ(counters.work - before.work, 1u);
  EXPECT_EQ(counters.stalls - before.stalls, 2u);
}

}  // namespace
