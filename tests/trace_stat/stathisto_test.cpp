// The interval histogram: fixed and auto-ranging tables (every value in its
// bin), the widest bin, reset, zoom, move and the tool tip.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "trace/stat/stathisto.h"

namespace {

IntervalHistogram Fixed(std::int32_t n, std::int64_t start, std::int64_t width) {
  IntervalHistogram h;
  h.binCount = n;
  h.autoRange = false;
  h.rangeStart = start;
  h.binWidth = width;
  STAT_HistoReset(h, true);
  return h;
}

IntervalHistogram Auto(std::int32_t n) {
  IntervalHistogram h;
  h.binCount = n;
  STAT_HistoReset(h, true);
  return h;
}

std::vector<std::uint64_t> Counts(const IntervalHistogram& h) {
  std::vector<std::uint64_t> c;
  for (const HistoBin& b : h.bins) c.push_back(b.count);
  return c;
}

TEST(IntervalHistogram, FixedRangeBins) {
  struct Case {
    std::int64_t value;
    std::size_t bin;
  };
  // n = 16, start 0, width 10.
  for (const Case& k : {Case{160, 17}, Case{-1, 0}, Case{0, 1}, Case{9, 1}, Case{10, 2}, Case{159, 16},
                        Case{INT64_MAX, 17}, Case{INT64_MIN, 0}}) {
    SCOPED_TRACE(k.value);
    IntervalHistogram h = Fixed(16, 0, 10);
    STAT_AddInterval(h, 7, k.value);
    std::vector<std::uint64_t> want(18, 0);
    want[k.bin] = 1;
    EXPECT_EQ(Counts(h), want);
    EXPECT_EQ(h.sampleCount, 1);
    EXPECT_EQ(h.valueMin, k.value);
    if (k.bin >= 1 && k.bin <= 16) {
      EXPECT_EQ(h.bins[k.bin].lowRecord, 7);
      EXPECT_EQ(h.bins[k.bin].maxRecord, 7);
      EXPECT_EQ(h.bins[k.bin].latestRecord, 7);
    }
  }
  // A range not starting at 0: each bin's first, largest and latest record.
  IntervalHistogram h = Fixed(4, 100, 50);
  STAT_AddInterval(h, 10, 120);
  STAT_AddInterval(h, 11, 140);
  STAT_AddInterval(h, 12, 105);
  STAT_AddInterval(h, 13, 299);
  STAT_AddInterval(h, 14, 300);
  EXPECT_EQ(Counts(h), (std::vector<std::uint64_t>{0, 3, 0, 0, 1, 1}));
  EXPECT_EQ(h.bins[1].lowRecord, 10);
  EXPECT_EQ(h.bins[1].maxRecord, 11);
  EXPECT_EQ(h.bins[1].latestRecord, 12);
  EXPECT_EQ(h.bins[1].maxOffset, 40);
  EXPECT_EQ(h.valueSum, 120 + 140 + 105 + 299 + 300);
  EXPECT_EQ(h.valueMax, 300);
  EXPECT_EQ(h.valueMin, 105);
}

TEST(IntervalHistogram, AutoRangeWidens) {
  // n = 4, width 10, start 0: 5 and 35 fit; 75 needs width 40 (20 is not
  // enough: 4 x 20 < 75 + 10).
  IntervalHistogram h = Auto(4);
  h.binWidth = 10;
  STAT_AddInterval(h, 1, 5);
  STAT_AddInterval(h, 2, 35);
  EXPECT_EQ(Counts(h), (std::vector<std::uint64_t>{0, 1, 0, 0, 1, 0}));
  STAT_AddInterval(h, 3, 75);
  EXPECT_EQ(h.binWidth, 40);
  EXPECT_EQ(h.rangeStart, 0);
  EXPECT_EQ(Counts(h), (std::vector<std::uint64_t>{0, 2, 1, 0, 0, 0}));
  EXPECT_EQ(h.bins[1].lowRecord, 1);
  EXPECT_EQ(h.bins[1].maxRecord, 2);
  EXPECT_EQ(h.sampleCount, 3);
  // A value below the range moves its start down to a multiple of the width.
  IntervalHistogram b = Auto(4);
  b.binWidth = 10;
  b.rangeStart = 100;
  STAT_AddInterval(b, 1, 105);
  STAT_AddInterval(b, 2, 30);
  EXPECT_LE(b.rangeStart, 30);
  EXPECT_EQ(b.rangeStart % b.binWidth, 0);
  EXPECT_EQ(b.sampleCount, 2);
  // A negative value is counted below the range.
  STAT_AddInterval(b, 3, -5);
  EXPECT_EQ(b.bins[0].count, 1u);
}

// Random values over many magnitudes in an auto-ranging histogram: every
// counted value lies in the bin whose bounds hold it, none is lost.
TEST(IntervalHistogram, EveryValueInItsBin) {
  for (const std::int32_t n : {1, 3, 16, 256}) {
    SCOPED_TRACE(n);
    IntervalHistogram h = Auto(n);
    std::mt19937_64 random(static_cast<std::uint64_t>(n));
    std::vector<std::int64_t> values;
    for (int i = 0; i < 2000; ++i) {
      const int bits = static_cast<int>(random() % 40);
      values.push_back(static_cast<std::int64_t>(random() & ((std::uint64_t{1} << bits) - 1)));
    }
    for (std::size_t i = 0; i < values.size(); ++i) STAT_AddInterval(h, static_cast<std::int32_t>(i), values[i]);
    EXPECT_EQ(h.sampleCount, 2000);
    std::vector<std::uint64_t> want(static_cast<std::size_t>(n) + 2, 0);
    for (std::int64_t v : values) {
      ASSERT_GE(v, h.rangeStart);
      const std::int64_t k = (v - h.rangeStart) / h.binWidth;
      ASSERT_LT(k, n);
      ++want[static_cast<std::size_t>(k) + 1];
    }
    EXPECT_EQ(Counts(h), want);
  }
}

TEST(IntervalHistogram, TheWidestBinLimitsWhatIsCounted) {
  IntervalHistogram h = Auto(1);
  STAT_AddInterval(h, 1, kHistoMaxWidth - 1);
  EXPECT_EQ(h.sampleCount, 1);
  EXPECT_EQ(h.binWidth, kHistoMaxWidth);
  // One bin of 2^62 from 0 cannot hold 2^62: a wider bin would be needed.
  STAT_AddInterval(h, 2, kHistoMaxWidth + 5);
  EXPECT_EQ(h.sampleCount, 1);
  EXPECT_EQ(h.valueMax, kHistoMaxWidth + 5) << "the value stays in the sums";
  EXPECT_EQ(h.bins[1].count, 1u);
  IntervalHistogram two = Auto(2);
  STAT_AddInterval(two, 1, INT64_MAX);
  EXPECT_EQ(two.sampleCount, 1) << "two bins of 2^62 hold every positive value";
}

TEST(IntervalHistogram, ResetZoomMoveAndTip) {
  IntervalHistogram h = Fixed(16, 20, 10);
  STAT_AddInterval(h, 4, 25);
  STAT_HistoReset(h, false);
  EXPECT_EQ(h.bins[1].count, 1u) << "without clear the counts stay";
  EXPECT_EQ(h.bins[1].lowRecord, kHistoEmptyLow);
  EXPECT_EQ(h.bins[1].maxRecord, TRACE_UNSET);
  STAT_HistoMove(h, true);
  EXPECT_EQ(h.rangeStart, 0) << "move up from 20 by 4 x 10 stops at 0";
  EXPECT_EQ(h.sampleCount, 0);
  STAT_HistoMove(h, false);
  EXPECT_EQ(h.rangeStart, 40);
  h.binWidth = 1;
  STAT_HistoZoom(h, true);
  EXPECT_EQ(h.binWidth, 12);
  STAT_HistoZoom(h, true);
  EXPECT_EQ(h.binWidth, 6);
  STAT_HistoZoom(h, false);
  EXPECT_EQ(h.binWidth, 12);
  h.binWidth = kHistoMaxWidth;
  STAT_HistoZoom(h, false);
  EXPECT_EQ(h.binWidth, kHistoMaxWidth);
  h.rangeStart = INT64_MAX - 10;
  STAT_HistoMove(h, false);
  EXPECT_EQ(h.rangeStart, INT64_MAX);
  // In auto-range mode a clearing reset starts from 0 with width 1.
  IntervalHistogram a = Auto(4);
  a.rangeStart = 500;
  STAT_HistoReset(a, true);
  EXPECT_EQ(a.rangeStart, 0);
  EXPECT_EQ(a.binWidth, 1);
  // The tip: bounds of bins 1 .. n, none for the outer lines.
  IntervalHistogram t = Fixed(4, 0, 12800);
  EXPECT_EQ(STAT_HistoTip(t, 0), "");
  EXPECT_EQ(STAT_HistoTip(t, 5), "");
  const std::string tip = STAT_HistoTip(t, 2);
  EXPECT_NE(tip.find("--"), std::string::npos) << tip;
  EXPECT_NE(tip.find("0.000001"), std::string::npos) << tip;
  EXPECT_NE(tip.find("0.000002"), std::string::npos) << tip;
}

}  // namespace
