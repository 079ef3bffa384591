// The measure statistic over UART lines written as channel traces (the line
// on one channel of the direct channel format, read through the channel
// item), checked against the frames that sigrok-cli's uart decoder found in
// the same lines written as VCD (fixtures/uart_sigrok.txt, made by
// fixtures/make_uart_sigrok.py; the live comparison is in trace_live): the
// bit time, the sampled bits, the low and high phases and the periods; and
// the measure window's rows for such a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/load_fixture.h"
#include "tests/trace_stat/uart_line.h"
#include "tests/trace_stat/window_text.h"
#include "trace/items/itemops.h"
#include "trace/stat/statmeasure.h"
#include "trace/stat/statmeasurewin.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using namespace uartline;

std::vector<Line> FixtureLines() {
  return ReadFixture(std::string(KVN_SOURCE_DIR) + "/tests/trace_stat/fixtures/uart_sigrok.txt");
}

const Line& Case(const std::vector<Line>& lines, const std::string& name) {
  for (const Line& l : lines)
    if (l.name == name) return l;
  static const Line none;
  ADD_FAILURE() << "no case " << name << " in the fixture";
  return none;
}

void ExpectStats(const MeasureStats& got, const MeasureStats& want, const char* what) {
  EXPECT_EQ(got.count, want.count) << what;
  EXPECT_EQ(got.sum, want.sum) << what;
  EXPECT_EQ(got.min, want.min) << what;
  EXPECT_EQ(got.max, want.max) << what;
}

TEST(MeasureSigrok, ExactLinesAgreeWithTheDecoder) {
  const std::vector<Line> lines = FixtureLines();
  ASSERT_EQ(lines.size(), 4u);
  for (const Line& l : lines) {
    if (l.jitterNs != 0) continue;
    SCOPED_TRACE(l.name);
    ASSERT_FALSE(l.frames.empty());
    ChannelTrace trace(l);
    const MeasureState s = Measure(trace);
    const Expected e = FromFrames(l);
    EXPECT_EQ(s.error, 0);
    EXPECT_EQ(s.records, l.edges.size() + 1);
    ASSERT_TRUE(s.HasBitTime());
    EXPECT_EQ(s.bitTime, e.bitTime) << "the decoder's bit of " << l.bitNs << " ns";
    EXPECT_EQ(s.shortest, s.bitTime);
    EXPECT_EQ(s.maxBit, s.bitTime) << "no jitter on an exact line";
    EXPECT_EQ(Bits(s), e.bits);
    EXPECT_EQ(Bytes(Bits(s)), e.bytes);
    ExpectStats(s.rise, e.low, "low phases");
    ExpectStats(s.fall, e.high, "high phases");
    ExpectStats(s.period, e.period, "periods");
    EXPECT_EQ(s.lead, Units(l.frames.front().startFrom));
    EXPECT_EQ(s.total, Units(l.endNs));
    EXPECT_EQ(s.bitCount, static_cast<std::uint64_t>(l.endNs / l.bitNs));
    EXPECT_EQ(s.bitTimeTotal, Units(l.endNs));
  }
}

TEST(MeasureSigrok, TheLongLineStopsAt256BitsWithTheFramesBeforeThem) {
  const std::vector<Line> lines = FixtureLines();
  const Line& l = Case(lines, "long");
  ChannelTrace trace(l);
  const MeasureState s = Measure(trace);
  const Expected e = FromFrames(l);
  EXPECT_EQ(s.bitLength, kMeasureMaxBits);
  EXPECT_GT(s.bitCount, static_cast<std::uint64_t>(kMeasureMaxBits));
  EXPECT_LT(e.bytes.size(), l.frames.size());
  EXPECT_EQ(Bytes(Bits(s)), e.bytes);
  // The first pass still measures the whole line.
  EXPECT_EQ(s.period.count, e.period.count);
}

TEST(MeasureSigrok, AJitteredLineKeepsItsBitsAndFrames) {
  const std::vector<Line> lines = FixtureLines();
  const Line& l = Case(lines, "jitter");
  ASSERT_GT(l.jitterNs, 0);
  ChannelTrace trace(l);
  const MeasureState s = Measure(trace);
  const Expected e = FromFrames(l);
  ASSERT_TRUE(s.HasBitTime());
  const std::int64_t jitter = Units(l.jitterNs);
  EXPECT_LE(std::abs(s.bitTime - e.bitTime), jitter) << s.bitTime;
  EXPECT_EQ(Bits(s), e.bits);
  EXPECT_EQ(Bytes(Bits(s)), e.bytes);
  // A segment of n bits is n bit times give or take the moves of its two
  // edges; the decoder's bits lie on the grid of their start bit's edge.
  EXPECT_GT(s.maxBit, s.shortest);
  EXPECT_LE(s.maxBit - s.shortest, std::abs(s.bitTime - e.bitTime) + 4 * jitter);
  EXPECT_EQ(s.period.count, e.period.count);
  EXPECT_LE(std::abs(s.period.min - e.period.min), 4 * jitter);
  EXPECT_LE(std::abs(s.period.max - e.period.max), 4 * jitter);
  EXPECT_EQ(s.rise.count, e.low.count);
  EXPECT_EQ(s.fall.count, e.high.count);
}

// Channel items read the slots next to their record (the record before, the
// glitch mask of the record after): the measure statistic hands them a
// record between two blank slots.
bool g_neighbourNotBlank = false;
std::int64_t NeighbourLevel(const TraceRecord& record, const ListItem& item, TraceObject* object) {
  for (const TraceRecord* slot : {&ANA_PreviousSlot(record), &ANA_NextSlot(record)}) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(slot);
    if (std::any_of(bytes, bytes + kTraceRecordSlot, [](std::uint8_t b) { return b != 0; }))
      g_neighbourNotBlank = true;
  }
  return NAME_GetChannelBit(record, item, object);
}

TEST(MeasureSigrok, ChannelItemsFindBlankSlotsBesideTheirRecord) {
  const std::vector<Line> lines = FixtureLines();
  const Line& l = Case(lines, "hi");
  ChannelTrace trace(l);
  MeasureState s;
  s.item = ChannelItem();
  s.item.value = &NeighbourLevel;
  s.slot = &trace.slot;
  g_neighbourNotBlank = false;
  STAT_MeasureSetRange(s, true);
  std::int32_t out = 0;
  while (STAT_MeasureStep(s, &out) == 0 && s.error == 0) {
  }
  EXPECT_FALSE(g_neighbourNotBlank);
  EXPECT_EQ(Bits(s), FromFrames(l).bits);
}

// Accumulating: a second walk over the same line adds its times and bits
// to the sums, and samples the same bits on the grid of its own lead (here
// 3.4 bits long) and tail.
TEST(MeasureSigrok, AccumulatingAddsEachWalkOnce) {
  Line l = MakeLine("shifted", 10000, {'H', 'i'}, {2}, 0, 0);
  for (std::size_t i = 1; i < l.edges.size(); ++i) l.edges[i].first += 4000;
  l.endNs += 4000;
  ChannelTrace trace(l);
  const MeasureState once = Measure(trace);
  ASSERT_TRUE(once.HasBitTime());
  EXPECT_EQ(once.bitTime, Units(10000));
  MeasureState s = once;
  s.slot = &trace.slot;
  s.accumulate = true;
  STAT_MeasureSetRange(s, false);
  std::int32_t out = 0;
  while (STAT_MeasureStep(s, &out) == 0 && s.error == 0) {
  }
  EXPECT_EQ(s.records, 2 * once.records);
  EXPECT_EQ(s.total, 2 * once.total);
  EXPECT_EQ(s.lead, 2 * once.lead);
  EXPECT_EQ(s.rise.count, 2 * once.rise.count);
  EXPECT_EQ(s.period.count, 2 * once.period.count);
  EXPECT_EQ(s.bitTime, once.bitTime);
  EXPECT_EQ(s.bitTimeTotal, 2 * once.bitTimeTotal);
  EXPECT_EQ(s.bitCount, 2 * once.bitCount);
  EXPECT_EQ(Bits(s), Bits(once));
  EXPECT_EQ(s.maxBit, once.maxBit);
  EXPECT_EQ(Bytes(Bits(s)), (std::vector<int>{'H', 'i'}));
}

// ---- The window ------------------------------------------------------------------------------------

class MeasureLineWindowTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    WIN_SetDisplayMaximum(400, 60, 1, 1);
    WIN_SetScreenSize(400, 60);
  }
  void TearDown() override {
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == &STAT_MeasureWindowDraw) WIN_Close(*w);
    WIN_SetDisplayMaximum(80, 24, 1, 1);
    WIN_SetScreenSize(80, 24);
    LoadTest::TearDown();
  }
  // The window over the trace, drawn until the measurement is done.
  WindowRecord& Open(ChannelTrace& trace, bool accumulate = false) {
    MeasureState s;
    s.item = ChannelItem();
    s.name = "P.5";
    s.slot = &trace.slot;
    s.accumulate = accumulate;
    WindowRecord* w = STAT_OpenMeasureWindow(s);
    EXPECT_NE(w, nullptr);
    w->geometry.width = static_cast<std::int16_t>(std::min<int>(w->bufferWidth, 400));
    DrawToEnd(*w);
    return *w;
  }
  static void DrawToEnd(WindowRecord& w) {
    for (int passes = 0; passes < 1000; ++passes) {
      WIN_SetCurrent(&w);
      const int rc = w.draw(w);
      WIN_AfterDraw(w, rc);
      if (rc != kStatDrawAgain) break;
    }
  }
  // The cells of a row's field (16 cells a column after the 15 of the labels).
  static std::string Field(const std::string& row, int column) {
    const std::size_t from = static_cast<std::size_t>(kMeasureLabelWidth + 16 * column);
    if (row.size() <= from) return "";
    std::string text = row.substr(from, 15);
    text.erase(0, text.find_first_not_of(' '));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // The cells after the label, blank for none.
  static std::string Cells(const std::string& row) {
    return row.size() > static_cast<std::size_t>(kMeasureLabelWidth) ? row.substr(kMeasureLabelWidth) : "";
  }
  static std::uint32_t Attribute(const WindowRecord& w, int line, int x) {
    return w.cells[static_cast<std::size_t>(line) * static_cast<std::size_t>(w.bufferWidth) +
                   static_cast<std::size_t>(x)] & 0xFFFFFF00u;
  }
};

// Rows of the body (below the status block, the heading and the column titles).
constexpr int kLowRow = 4, kHighRow = 5, kPeriodRow = 6, kFrequencyRow = 7, kDutyRow = 8, kBitsRow = 10,
              kLsbRow = 11, kMsbRow = 12;

std::string Grouped(const std::vector<int>& bits) {
  std::string text;
  for (std::size_t i = 0; i < bits.size(); ++i) text += std::string(i && i % 8 == 0 ? " " : "") + char('0' + bits[i]);
  return text;
}

TEST_F(MeasureLineWindowTest, TheRowsOfAnExactLine) {
  const std::vector<Line> lines = FixtureLines();
  const Line& l = Case(lines, "hi");
  const Expected e = FromFrames(l);
  ChannelTrace trace(l);
  WindowRecord& w = Open(trace);
  const std::vector<std::string> text = stattext::Text(w);
  ASSERT_GT(text.size(), static_cast<std::size_t>(kMsbRow));
  // Low and high phases of 1 to 5 bits of 10 us; the periods and the bit time.
  EXPECT_EQ(Field(text[kLowRow], 1), "10.000us") << text[kLowRow];
  EXPECT_EQ(Field(text[kLowRow], 2), "40.000us");
  EXPECT_EQ(Field(text[kHighRow], 1), "10.000us") << text[kHighRow];
  EXPECT_EQ(Field(text[kPeriodRow], 1), "20.000us") << text[kPeriodRow];
  EXPECT_EQ(Field(text[kPeriodRow], 3), "10.000us");
  EXPECT_EQ(text[kPeriodRow].substr(0, kMeasureLabelWidth), "         period");
  EXPECT_EQ(text[kFrequencyRow].substr(0, kMeasureLabelWidth), "      frequency");
  EXPECT_EQ(text[kDutyRow].substr(0, kMeasureLabelWidth), "     duty cycle");
  // The fastest period is two bits, the bit time 100 kHz.
  EXPECT_EQ(Field(text[kFrequencyRow], 2), "50.0KHz") << text[kFrequencyRow];
  EXPECT_EQ(Field(text[kFrequencyRow], 3), "100.0KHz");
  // Exact bits: no jitter.
  EXPECT_EQ(Field(text[kDutyRow], 3), "0.000%") << text[kDutyRow];
  EXPECT_EQ(text[kBitsRow], "           bits" + Grouped(e.bits));
  EXPECT_EQ(text[kLsbRow].substr(0, kMeasureLabelWidth), "      LSB first");
  EXPECT_EQ(text[kMsbRow].substr(0, kMeasureLabelWidth), "      MSB first");
  // 41 bits: LSB first five bytes from the start and the last bit alone;
  // MSB first the leading bit alone, then five bytes from their first bit down.
  ASSERT_EQ(e.bits.size(), 41u);
  std::string lsb = "      LSB first", msb = "      MSB first";
  char hex[4];
  for (std::size_t i = 0; i < e.bits.size(); i += 8) {
    int byte = 0;
    for (std::size_t k = 0; k < 8 && i + k < e.bits.size(); ++k) byte |= e.bits[i + k] << k;
    std::snprintf(hex, sizeof hex, "%02X ", byte);
    lsb += hex;
  }
  std::snprintf(hex, sizeof hex, "%02X ", e.bits[0]);
  msb += hex;
  for (std::size_t i = 1; i < e.bits.size(); i += 8) {
    int byte = 0;
    for (std::size_t k = 0; k < 8; ++k) byte |= e.bits[i + k] << (7 - k);
    std::snprintf(hex, sizeof hex, "%02X ", byte);
    msb += hex;
  }
  lsb.pop_back();
  msb.pop_back();
  EXPECT_EQ(text[kLsbRow], lsb);
  EXPECT_EQ(text[kMsbRow], msb);
}

TEST_F(MeasureLineWindowTest, TheJitterOfAFullSequenceInTheSeparatorColour) {
  const std::vector<Line> lines = FixtureLines();
  {
    const Line& l = Case(lines, "jitter");
    ChannelTrace trace(l);
    WindowRecord& w = Open(trace);
    const MeasureState* m = STAT_MeasureOf(w);
    ASSERT_NE(m, nullptr);
    const std::vector<std::string> text = stattext::Text(w);
    ASSERT_GT(text.size(), static_cast<std::size_t>(kDutyRow));
    // (maxBit - shortest) x 50000 / bitTime thousandths of a percent.
    const std::int64_t share = (m->maxBit - m->shortest) * 50000 / m->bitTime;
    char want[32];
    std::snprintf(want, sizeof want, "%d.%03d%%", static_cast<int>(share / 1000), static_cast<int>(share % 1000));
    EXPECT_EQ(Field(text[kDutyRow], 3), want) << text[kDutyRow];
    const int x = kMeasureLabelWidth + 16 * 3 + 4;
    EXPECT_NE(Attribute(w, kDutyRow + 1, x), 0x7E00u) << "a sequence of fewer than 256 bits";
    WIN_Close(w);
  }
  const Line& l = Case(lines, "long");
  ChannelTrace trace(l);
  WindowRecord& w = Open(trace);
  const std::vector<std::string> text = stattext::Text(w);
  ASSERT_GT(text.size(), static_cast<std::size_t>(kDutyRow));
  EXPECT_EQ(Field(text[kDutyRow], 3), "0.000%");
  const std::size_t x = kMeasureLabelWidth + 16 * 3 + 4;
  EXPECT_EQ(Attribute(w, kDutyRow + 1, static_cast<int>(x)), 0x7E00u) << "the full sequence";
}

// Without high phases (a line that only falls once) the high time and the
// duty cycle stay blank; without periods the frequency too.
TEST_F(MeasureLineWindowTest, RowsWithoutTheirPhasesStayBlank) {
  Line l;
  l.name = "once";
  l.endNs = 50000;
  l.edges = {{0, 1}, {10000, 0}, {20000, 1}};
  ChannelTrace trace(l);
  WindowRecord& w = Open(trace);
  const MeasureState* m = STAT_MeasureOf(w);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->rise.count, 1u);
  EXPECT_EQ(m->fall.count, 0u);
  const std::vector<std::string> text = stattext::Text(w);
  ASSERT_GT(text.size(), static_cast<std::size_t>(kDutyRow));
  EXPECT_EQ(Field(text[kLowRow], 0), "10.000us") << text[kLowRow];
  EXPECT_EQ(Cells(text[kHighRow]), "") << text[kHighRow];
  EXPECT_EQ(Cells(text[kDutyRow]), "") << text[kDutyRow];
  // One period, from the first record to the rise.
  EXPECT_EQ(Field(text[kPeriodRow], 0), "20.000us") << text[kPeriodRow];
  EXPECT_EQ(Field(text[kFrequencyRow], 0), "50.0KHz") << text[kFrequencyRow];
}

// Changes without time between them: periods of 0, no frequency.
TEST_F(MeasureLineWindowTest, APeriodSumOfZeroLeavesTheFrequencyBlank) {
  Line l;
  l.name = "instant";
  l.endNs = 50000;
  l.edges = {{0, 1}, {0, 0}, {0, 1}};
  ChannelTrace trace(l);
  WindowRecord& w = Open(trace);
  const MeasureState* m = STAT_MeasureOf(w);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->period.count, 1u);
  EXPECT_EQ(m->period.sum, 0u);
  const std::vector<std::string> text = stattext::Text(w);
  ASSERT_GT(text.size(), static_cast<std::size_t>(kFrequencyRow));
  EXPECT_EQ(Field(text[kPeriodRow], 0), "0.000") << text[kPeriodRow];
  EXPECT_EQ(Cells(text[kFrequencyRow]), "") << text[kFrequencyRow];
}

TEST_F(MeasureLineWindowTest, ALevelThatNeverChangesHasNoBitTime) {
  Line l;
  l.name = "idle";
  l.endNs = 50000;
  l.edges = {{0, 1}, {30000, 1}};
  ChannelTrace trace(l);
  WindowRecord& w = Open(trace);
  const MeasureState* m = STAT_MeasureOf(w);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->records, 3u);
  EXPECT_EQ(m->lead, Units(50000));
  EXPECT_FALSE(m->HasBitTime());
  EXPECT_EQ(m->bitLength, 0);
  const std::vector<std::string> text = stattext::Text(w);
  ASSERT_GT(text.size(), static_cast<std::size_t>(kFrequencyRow));
  for (int row : {kLowRow, kHighRow, kPeriodRow, kFrequencyRow, kDutyRow})
    EXPECT_EQ(Cells(text[static_cast<std::size_t>(row)]), "") << row;
  EXPECT_EQ(text[1].substr(0, 18), "             lead:") << text[1];
}

// A restart of an accumulating window adds the walk to the sums; Init
// clears them.
TEST_F(MeasureLineWindowTest, AccumulatingWindowAddsTheWalksUntilInit) {
  const std::vector<Line> lines = FixtureLines();
  const Line& l = Case(lines, "hi");
  ChannelTrace trace(l);
  WindowRecord& w = Open(trace, true);
  std::vector<std::string> text = stattext::Text(w);
  ASSERT_GT(text.size(), static_cast<std::size_t>(kBitsRow));
  EXPECT_EQ(text[0], "             recs:22.              time:410.000us        bits:410.000us");
  EXPECT_EQ(text[1].substr(0, 12), " ACCUMULATE ");
  const std::string bits = text[kBitsRow];
  w.redraw |= kStatUpdateRestart;
  DrawToEnd(w);
  text = stattext::Text(w);
  ASSERT_GT(text.size(), static_cast<std::size_t>(kBitsRow));
  EXPECT_EQ(text[0], "             recs:44.              time:820.000us        bits:820.000us");
  EXPECT_EQ(text[1], " ACCUMULATE  lead:60.000us         tail:100.000us             82.");
  EXPECT_EQ(text[kBitsRow], bits);
  WIN_SetCurrent(&w);
  EXPECT_EQ(STAT_MeasureInit(0), 1);
  DrawToEnd(w);
  text = stattext::Text(w);
  EXPECT_EQ(text[0], "             recs:22.              time:410.000us        bits:410.000us");
}

// A record that cannot be read stops the walk and shows with its number,
// in the first pass and in the bit sampling after it.
TEST_F(MeasureLineWindowTest, AReadErrorOfEitherPassShows) {
  const std::vector<Line> lines = FixtureLines();
  const Line& l = Case(lines, "hi");
  for (int failingRead : {1, 2}) {
    SCOPED_TRACE(failingRead);
    ChannelTrace trace(l);
    trace.failAt = 5;
    trace.failingRead = failingRead;
    WindowRecord& w = Open(trace);
    const MeasureState* m = STAT_MeasureOf(w);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->error, 7);
    EXPECT_EQ(m->bitLength, 0);
    const std::vector<std::string> text = stattext::Text(w);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], "             error 7 at record 5");
    // Init walks again; the record reads now.
    WIN_SetCurrent(&w);
    EXPECT_EQ(STAT_MeasureInit(0), 1);
    DrawToEnd(w);
    EXPECT_EQ(m->error, 0);
    EXPECT_EQ(Bits(*m), FromFrames(l).bits);
    WIN_Close(w);
  }
}

// A range before the item (the chart's time window names it so), by times
// or by records, narrows the analysed range.
TEST_F(MeasureLineWindowTest, ARangeBeforeTheItemNarrowsTheMeasurement) {
  const std::vector<Line> lines = FixtureLines();
  const Line& l = Case(lines, "hi");
  ChannelTrace trace(l);
  struct RangeCase {
    const char* line;
    MeasureState::GivenRange given;
    std::int64_t from, to;
    std::int32_t startRecord, endRecord;
  };
  // Edges at 30, 70, 80, 100, 110, 120 and 150 us are records 1 to 7.
  const RangeCase cases[] = {
      {"Trace.STATistic.Measure (0.000030000s)--(0.000125000s) Data", MeasureState::GivenRange::kTimes, Units(30000),
       Units(125000), 1, 6},
      {"Trace.STATistic.Measure (2.)--(5.) Data /Accumulate", MeasureState::GivenRange::kRecords, 2, 5, 2, 5},
      {"Trace.STATistic.Measure Data", MeasureState::GivenRange::kNone, 0, 0, 0, 21},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(Run(c.line), "") << Message();
    WindowRecord* w = nullptr;
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* x = WIN_At(i); x && x->draw == &STAT_MeasureWindowDraw) w = x;
    ASSERT_NE(w, nullptr);
    MeasureState* m = STAT_MeasureOf(*w);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, "Data");
    EXPECT_EQ(m->given, c.given);
    EXPECT_EQ(m->givenFrom, c.from);
    EXPECT_EQ(m->givenTo, c.to);
    // Measured over the channel trace.
    m->slot = &trace.slot;
    w->redraw |= kStatUpdateRestart;
    DrawToEnd(*w);
    EXPECT_EQ(m->startRecord, c.startRecord);
    EXPECT_EQ(m->endRecord, c.endRecord);
    EXPECT_EQ(m->records, static_cast<std::uint64_t>(c.endRecord - c.startRecord + 1));
    EXPECT_EQ(m->total, trace.records[static_cast<std::size_t>(c.endRecord)].timestamp -
                            trace.records[static_cast<std::size_t>(c.startRecord)].timestamp);
    WIN_Close(*w);
  }
  EXPECT_NE(Run("Trace.STATistic.Measure (0.00003s Data"), "");
}

}  // namespace
