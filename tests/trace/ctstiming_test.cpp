// The timing of the instructions in cache mode: trace time to core cycles,
// small deltas, gaps booked once, and what a restart and a missing clock do.
#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
