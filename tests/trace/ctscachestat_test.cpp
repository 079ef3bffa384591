// The statistics of the cache model: the counts against the reference in
// both orders, cpi and instruction rate with and without a core clock,
// shares with a base of 0, and the samples of the charts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/host/softfloat.h"
#include "tests/trace/cts_fixture.h"
#include "tests/trace/cts_stride.h"
#include "trace/cts.h"
#include "trace/ctsrun.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctsref.h"
#include "trace/methods/anasettings.h"

namespace {

using Counter = CtsCacheCounter;

// What the statistics are computed from at a position.
struct Counts {
  std::array<std::uint32_t, kCtsCacheCounterCount> dc{};
  CtsBusStatistics bus{};
  std::uint32_t instrs = 0;
};

// Each test moves the CTS position with GotoAndCount, keeps the counts it returns, and hands two
// of them to ExpectDistance. That method recomputes the global statistics, so the current position
// and the reference must be the two places the counts came from.
class CtsCacheStatTest : public ctsstride::StrideTest {
 protected:
  // The core clock is a global setting. Left at 100000000 it would give later tests an instruction
  // rate where they expect 0.
  void TearDown() override {
    ANA_Settings().coreClock = 0;
    ctsstride::StrideTest::TearDown();
  }
  // The product is formed in 64 bits before the division, which rounds down: 1/4 of 201 records is
  // record 50, and the shift puts the record number above the low 16 bits of the position.
  std::int64_t At(std::int32_t part, std::int32_t of) const {
    return (std::int64_t{trace_->object.recordCount} * part / of) << 16;
  }
  // The counts are copied because the next Goto changes the context they are read from. Without a
  // data cache dc stays all zeros.
  Counts GotoAndCount(std::int64_t position) {
    EXPECT_EQ(CTS_Execute(CtsMode::Goto, position, 0), 1);
    Counts c;
    if (Dc()) c.dc = Dc()->counters;
    c.bus = CTS_CurrentContext().statistics;
    c.instrs = CTS_CurrentContext().counters.instrs;
    return c;
  }
  // The arguments go by position in the trace, not by which one is the reference. The fatal check
  // on valid leaves only this function, so the calling test goes on.
  static void ExpectDistance(const Counts& later, const Counts& earlier) {
    CTS_ComputeStatistics();
    const CtsStatistics& s = CTS_Statistics();
    ASSERT_TRUE(s.valid);
    for (std::size_t i = 0; i < kCtsCacheCounterCount; ++i)
      EXPECT_EQ(s.caches[1].counters[i], later.dc[i] - earlier.dc[i]) << "counter " << i;
    EXPECT_EQ(s.instrs, later.instrs - earlier.instrs);
    for (std::size_t k = 0; k < kCtsBusTransferKinds; ++k)
      EXPECT_EQ(s.buses.transfers[0][k], later.bus.transfers[0][k] - earlier.bus.transfers[0][k]) << "kind " << k;
    EXPECT_EQ(s.buses.bytes[0], later.bus.bytes[0] - earlier.bus.bytes[0]);
    EXPECT_EQ(s.buses.clocks[0], later.bus.clocks[0] - earlier.bus.clocks[0]);
  }
};

TEST_F(CtsCacheStatTest, TheStatisticsAreTheDistanceToTheReferenceInBothOrders) {
  ASSERT_NO_FATAL_FAILURE(Open({64, 1, CtsReplacement::Cyclic}));
  const Counts early = GotoAndCount(At(1, 4));
  const Counts ref = GotoAndCount(At(1, 2));
  // Without a reference: from the start of the CTS range.
  ExpectDistance(ref, Counts{});
  // Takes the reference at the current position, the middle of the run, so the next comparison
  // must give zero for every count.
  CTS_TakeReference(nullptr);
  ASSERT_TRUE(CTS_Reference().set);
  ExpectDistance(ref, ref);
  const Counts late = GotoAndCount(At(3, 4));
  // Ensures that the distance is not trivially zero: misses must really have been added between
  // the two positions.
  ASSERT_GT(late.dc[static_cast<std::size_t>(Counter::Misses)], ref.dc[static_cast<std::size_t>(Counter::Misses)]);
  ExpectDistance(late, ref);
  EXPECT_GT(CTS_Statistics().timeSpan, 0);
  // Before the reference the figures are the distance too, never wrapped.
  EXPECT_EQ(GotoAndCount(At(1, 4)).instrs, early.instrs);
  // The position is now 1/4 and the reference 1/2, so the arguments change places. ref is still
  // the larger count.
  ExpectDistance(ref, early);
  EXPECT_GT(CTS_Statistics().timeSpan, 0);
  // A subtraction in the wrong direction would wrap in 32 bits: 10 - 30 gives 0xFFFFFFEC, far
  // above this limit.
  EXPECT_LT(CTS_Statistics().caches[1].counters[static_cast<std::size_t>(Counter::Misses)], 0x80000000u);
  // The descriptor part comes with the counts.
  EXPECT_EQ(CTS_Statistics().caches[1].sets, 64u);
  EXPECT_EQ(CTS_Statistics().caches[0].sets, 0u) << "no instruction cache";
  EXPECT_EQ(CTS_Statistics().caches[0].tagWords, nullptr);
}

TEST_F(CtsCacheStatTest, CpiAndRateNeedWorkClocksAndTheCoreClock) {
  ASSERT_NO_FATAL_FAILURE(Open({64, 1, CtsReplacement::Cyclic}));
  GotoAndCount(At(1, 2));
  CTS_ComputeStatistics();
  ASSERT_GT(CTS_Statistics().instrs, 0u);
  // Without wait states every instruction takes one clock.
  EXPECT_EQ(CTS_Statistics().work, CTS_Statistics().instrs);
  // cpi is a software float. Scaling it by 100 before the conversion lets integers be compared
  // with two decimals kept: a cpi of 1 gives 100.
  EXPECT_EQ(MATH_FloatToI32(MATH_FloatMul(MATH_IntToFloat(100), CTS_Statistics().cpi)), 100);
  EXPECT_EQ(CTS_Statistics().instructionRate, 0u) << "no core clock";
  // Without work clocks there is no cpi.
  CTS_CurrentContext().counters.work = 0;
  // The statistics are a stored result, so a change in the context shows only after they are
  // computed again.
  CTS_ComputeStatistics();
  EXPECT_EQ(CTS_Statistics().cpi.cls, kFloatNaN);
  // Two clocks per instruction.
  CtsContextCounters& counters = CTS_CurrentContext().counters;
  counters.work = 2 * counters.instrs;
  CTS_ComputeStatistics();
  EXPECT_EQ(MATH_FloatToI32(MATH_FloatMul(MATH_IntToFloat(100), CTS_Statistics().cpi)), 200);
  EXPECT_EQ(CTS_Statistics().instructionRate, 0u) << "no core clock";
  EXPECT_EQ(CTS_CoreClockPeriod(), 0u);
  ANA_Settings().coreClock = 100000000;  // 10 ns: 128 units
  // The period carries 16 fraction bits. 128 units for 10 ns means 12.8 units a nanosecond, or
  // 12800000000 a second.
  EXPECT_EQ(CTS_CoreClockPeriod(), 128u << 16);
  CTS_ComputeStatistics();
  // At two clocks per instruction, 100000000 clocks a second make 50000000 instructions.
  EXPECT_EQ(CTS_Statistics().instructionRate, 50000000u);
  // Exact for large counts and short times, and 0 for no time.
  EXPECT_EQ(CTS_InstructionRate(0xFFFFFFFFu, 1, 128u << 16), 0xFFFFFFFFull * 100000000);
  EXPECT_EQ(CTS_InstructionRate(5, 0, 128u << 16), 0u);
  EXPECT_EQ(CTS_InstructionRate(5, 1, 1), 0u) << "a work time under one unit";
  // 12800 units are one microsecond, so one event in that time is 1000000 a second. A span of zero
  // or less gives 0 instead of a division.
  EXPECT_EQ(CTS_PerSecond(1, 12800), 1000000u);
  EXPECT_EQ(CTS_PerSecond(1, 0), 0u);
  EXPECT_EQ(CTS_PerSecond(1, -5), 0u);
}

// The mode is switched before the replay. The opened cache has 64 sets, so the 0 below shows that
// the descriptor part is withheld together with the counts.
TEST_F(CtsCacheStatTest, FullModeResultsGiveNoStatistics) {
  ASSERT_NO_FATAL_FAILURE(Open({64, 1, CtsReplacement::Cyclic}));
  CTS_Options().mode = kCtsModeFull;
  GotoAndCount(At(1, 2));
  CTS_ComputeStatistics();
  EXPECT_FALSE(CTS_Statistics().valid);
  EXPECT_EQ(CTS_Statistics().caches[1].sets, 0u);
  EXPECT_EQ(CTS_Statistics().buses.transfers[0][0], 0u);
}

// A share is in thousandths of a percent, so 1 of 2 is 50000. A count that is not zero but rounds
// to nothing, such as 1 of 1000000000, gives -1 to tell it from a true 0. With blankZero a count
// of 0 is blank too.
TEST(CtsCacheShareTest, ASharesBaseOfZeroLeavesItBlank) {
  struct Case {
    std::uint64_t count, base;
    bool blankZero;
    std::int64_t share;
  };
  const Case cases[] = {
      {5, 0, false, kCtsShareBlank}, {0, 0, false, kCtsShareBlank}, {0, 10, false, 0},
      {0, 10, true, kCtsShareBlank}, {1, 2, false, 50000},          {10, 10, false, 100000},
      {1, 1000000000, false, -1},    {3, 1000, false, 300},         {~0ull, ~0ull, false, 100000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CTS_StatShare(c.count, c.base, c.blankZero), c.share) << c.count << " of " << c.base;
}

// ---- Samples ------------------------------------------------------------------------------------

class CtsSampleTest : public CtsModelTest {
 protected:
  static constexpr int kIntervals = 4;
  // 1024 records with 4 samples make one sample every 256 records.
  static constexpr int kPerInterval = 4;  // 1024 records an interval
  // Builds a finished analysis by hand. Both vectors get their full size before any address is
  // taken, since growing them later would leave the checkpoints and sample pointers dangling.
  void SetUp() override {
    CtsModelTest::SetUp();
    CtsAnalysis& a = *CTS_AnalysisCell();
    a.shift = 10;
    a.windowStart = 0;
    a.windowEnd = kIntervals * 1024;
    // There is one checkpoint more than there are intervals. The last one stays null here.
    a.checkpoints.assign(kIntervals + 1, nullptr);
    contexts_.resize(kIntervals);
    samples_.resize(kIntervals * kPerInterval);
    for (int n = 0; n < kIntervals * kPerInterval; ++n) {
      CtsSample& s = samples_[static_cast<std::size_t>(n)];
      // Sample n has the time 1000 * (n + 1), so the 16 samples run from 1000 to 16000.
      s.time = 1000 * (n + 1);
      s.caches[1] = CtsSampleCache{100u * n, 10u * n, 1, 2, 3, 4};
      s.work = 50;
      s.stalls = 20;
      s.istalls = 5;
      s.fstalls = 2;
      s.bpus[1] = CtsSampleBpu{1, 2, 3, 4};
      s.busClocks[2] = 77;
      s.instrs = 40u * n;
    }
    for (int k = 0; k < kIntervals; ++k) {
      CtsContext& c = contexts_[static_cast<std::size_t>(k)];
      c.interval.samples = &samples_[static_cast<std::size_t>(k * kPerInterval)];
      c.interval.sampleCount = kPerInterval;
      a.checkpoints[static_cast<std::size_t>(k)] = &c;
    }
  }
  // The checkpoints point into contexts_, which this object owns, so they are dropped before the
  // base class tears the analysis down.
  void TearDown() override {
    if (CTS_AnalysisCell()) CTS_AnalysisCell()->checkpoints.assign(kIntervals + 1, nullptr);
    CtsModelTest::TearDown();
  }
  std::vector<CtsContext> contexts_;
  std::vector<CtsSample> samples_;
};

// A time between two samples takes the earlier one: 6500 gives sample 5 at 6000, in the second
// interval. Before the first sample the index is -1, yet the time returned is that of sample 0.
TEST_F(CtsSampleTest, FindSampleByTimeGivesTheLastSampleNotAfterTheTime) {
  struct Case {
    std::int64_t time;
    std::int32_t sample;
    std::int64_t sampleTime;
  };
  const Case cases[] = {
      {1000, 0, 1000},   {1999, 0, 1000},   {6000, 5, 6000},   {6500, 5, 6000},   {4000, 3, 4000},
      {4001, 3, 4000},   {5000, 4, 5000},   {16000, 15, 16000}, {99999, 15, 16000}, {999, -1, 1000},
      {-5, -1, 1000},
  };
  for (const Case& c : cases) {
    std::int64_t t = 0;
    std::int32_t count = 0;
    EXPECT_EQ(CTS_FindSampleByTime(c.time, &t, &count), c.sample) << c.time;
    EXPECT_EQ(t, c.sampleTime) << c.time;
    EXPECT_EQ(count, kIntervals * kPerInterval);
  }
}

TEST_F(CtsSampleTest, AMissingIntervalEndsTheSearchWithZero) {
  // Interval 2 holds samples 8 to 11. The time 15500 belongs to sample 14 behind the gap, and the
  // result is 0 instead. The count does not depend on the checkpoints.
  CTS_AnalysisCell()->checkpoints[2] = nullptr;
  std::int32_t count = 0;
  EXPECT_EQ(CTS_FindSampleByTime(15500, nullptr, &count), 0);
  EXPECT_EQ(count, kIntervals * kPerInterval);
  CTS_AnalysisCell()->checkpoints[0] = nullptr;
  EXPECT_EQ(CTS_FindSampleByTime(1500, nullptr, &count), 0);
}

TEST_F(CtsSampleTest, AWindowUnderOneSampleLongHoldsOneAndNoAnalysisNone) {
  // 100 records are less than the 256 of one sample, and the count is still rounded up to 1.
  CTS_AnalysisCell()->windowEnd = 100;
  EXPECT_EQ(CTS_SampleCount(), 1);
  EXPECT_EQ(CTS_FindSampleByTime(1500, nullptr, nullptr), 0);
  CTS_AnalysisCell()->checkpoints.assign(kIntervals + 1, nullptr);
  CtsCloseTestAnalysis();
  // The preset -1 shows that the count is written even when there is no analysis.
  std::int32_t count = -1;
  EXPECT_EQ(CTS_FindSampleByTime(1500, nullptr, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(CTS_SampleCount(), 0);
  // An analysis of 4096 records is put back, so that TearDown finds one as after SetUp.
  CtsOpenTestAnalysis(object_, 4096);
}

// Most values are running sums for stacked bands, so the difference of two neighbours is one part:
// for DC 338 - 38 gives the 300 hits. For Stalls, 20 less 2 fstalls is 18, and less 5 istalls is
// 13.
TEST_F(CtsSampleTest, ReadSampleStacksTheValuesOfAUnit) {
  using V = std::array<std::uint32_t, 6>;
  struct Case {
    CtsUnit unit;
    V values;
  };
  // Sample 3: DC hits 300, misses 30, unknown 1, victims 2, nawrites and
  // trashes 3, reads and writes 4.
  const Case cases[] = {
      {CtsUnit::DC, {300 + 30 + 1 + 4 + 3, 30 + 1 + 4 + 3, 30 + 4 + 3, 30 + 3, 30, 2}},
      {CtsUnit::IC, {0, 0, 0, 0, 0, 0}},
      {CtsUnit::Stalls, {50, 20, 20, 20, 18, 13}},
      {CtsUnit::Bus2, {77, 0, 0, 0, 0, 0}},
      {CtsUnit::Mips, {120, 0, 0, 0, 0, 0}},
      {CtsUnit::Static, {120, 1 + 2 + 3 + 4, 9, 9, 6, 4}},
      {CtsUnit::Btac, {120, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::int64_t time = 0;
    V values{};
    EXPECT_TRUE(CTS_ReadSample(3, c.unit, &time, values));
    EXPECT_EQ(time, 4000);
    EXPECT_EQ(values, c.values) << static_cast<int>(c.unit);
  }
  // Another unit number leaves the values; a missing sample gives zeros.
  V values{9, 9, 9, 9, 9, 9};
  std::int64_t time = 0;
  EXPECT_TRUE(CTS_ReadSample(3, CtsUnit::Itlb, &time, values));
  EXPECT_EQ(values, (V{9, 9, 9, 9, 9, 9}));
  // The samples are numbered 0 to 15, so 16 is the first index without one.
  EXPECT_FALSE(CTS_ReadSample(16, CtsUnit::DC, &time, values));
  EXPECT_EQ(values, V{});
  EXPECT_EQ(time, 0);
}

// The replay records a sample at the first record of every 256 of an
// interval while the checkpoints are built; the stride run's flow trace is
// shorter than 256 records and holds the one sample of its first record,
// stored with the first interval.
TEST_F(CtsCacheStatTest, TheReplayRecordsTheSamplesOfItsIntervals) {
  ASSERT_NO_FATAL_FAILURE(Open({64, 1, CtsReplacement::Cyclic}));
  // One below the end of the trace is still inside the last record, so the whole trace is
  // replayed.
  GotoAndCount(At(1, 1) - 1);
  ASSERT_LT(trace_->object.recordCount, 256);
  const std::int32_t n = CTS_SampleCount();
  ASSERT_EQ(n, 1);
  std::array<std::uint32_t, 6> values{};
  std::int64_t time = -1;
  ASSERT_TRUE(CTS_ReadSample(0, CtsUnit::Mips, &time, values));
  EXPECT_EQ(time, 0) << "the time of the first instruction";
  EXPECT_LE(values[0], 1u);
  EXPECT_EQ(CTS_FindSampleByTime(1 << 30, &time, nullptr), n - 1);
}

}  // namespace
