// The measure statistic: the segment and bit-class rules, the bit limit,
// and a UART line (frames of known bytes at a known bit time) in a
// test-written channel trace: the bit time, the periods and the frames in
// the sampled bit sequence agree with sigrok-cli's uart decoder on the
// same samples written as VCD.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/trace_stat/held_trace.h"
#include "trace/core/traceobj.h"
#include "trace/stat/statmeasure.h"
#include "trace/stat/statmeasurewin.h"
#include "trace/stat/statwindow.h"
#include "tests/support/load_fixture.h"
#include "tests/trace_stat/window_text.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using heldtrace::FlowTrace;

// The level of the line: byte lane 0 of the record.
std::int64_t Level(const TraceRecord& r, const ListItem&, TraceObject*) { return r.data[0]; }

MeasureState Fresh() {
  MeasureState s;
  s.item.value = &Level;
  s.name = "rx";
  return s;
}

// Changes of a signal at the times given, the first at 0 from level 1.
void Feed(MeasureState& s, const std::vector<std::int64_t>& times, std::int64_t end) {
  std::int64_t level = 1;
  STAT_MeasureChange(s, level, 0);
  for (std::int64_t t : times) {
    level ^= 1;
    STAT_MeasureChange(s, level, t);
  }
  s.endTime = end;
  STAT_MeasureClose(s);
}

TEST(MeasureRules, SegmentsClassesAndLead) {
  {
    // A signal that never changes: all lead, no segment.
    MeasureState s = Fresh();
    Feed(s, {}, 5000);
    EXPECT_EQ(s.lead, 5000);
    EXPECT_EQ(s.rise.count + s.fall.count, 0u);
    EXPECT_EQ(s.shortest, 0);
  }
  {
    // Segments of 100, 200 and 300 after a lead of 1000: one of each class.
    MeasureState s = Fresh();
    Feed(s, {1000, 1100, 1300, 1600}, 1700);
    EXPECT_EQ(s.lead, 1000);
    EXPECT_EQ(s.tail, 100);
    EXPECT_EQ(s.shortest, 100);
    EXPECT_EQ(s.classCount, (std::array<std::uint64_t, 3>{1, 1, 1}));
    EXPECT_EQ(s.classSum, (std::array<std::int64_t, 3>{100, 200, 300}));
    EXPECT_EQ(s.fall.count, 1u) << "the segment that ends with the change to 0 is a high phase";
    EXPECT_EQ(s.rise.count, 2u);
    EXPECT_EQ(s.total, 1700);
  }
  {
    // A segment of 30 after a shortest of 100 (ratio 333): class 1 becomes class 3.
    MeasureState s = Fresh();
    Feed(s, {500, 600, 630}, 700);
    EXPECT_EQ(s.shortest, 30);
    EXPECT_EQ(s.classCount, (std::array<std::uint64_t, 3>{1, 0, 1}));
    EXPECT_EQ(s.classSum, (std::array<std::int64_t, 3>{30, 0, 100}));
  }
  {
    // Halving (ratio 200) moves class 1 to class 2; a tenth clears all.
    MeasureState s = Fresh();
    Feed(s, {500, 600, 650}, 700);
    EXPECT_EQ(s.classCount, (std::array<std::uint64_t, 3>{1, 1, 0}));
    MeasureState t = Fresh();
    Feed(t, {500, 600, 610}, 700);
    EXPECT_EQ(t.classCount, (std::array<std::uint64_t, 3>{1, 0, 0}));
    EXPECT_EQ(t.classSum[0], 10);
  }
  {
    // Periods at every second change, the first from the first record.
    MeasureState s = Fresh();
    Feed(s, {100, 250, 300, 400, 500}, 600);
    EXPECT_EQ(s.period.count, 2u);
    EXPECT_EQ(s.period.min, 150);
    EXPECT_EQ(s.period.max, 250);
  }
}

// ---- A UART line in a channel trace ----------------------------------------------------------

constexpr std::int64_t kBit = 128000;  // 10 us: 100000 baud

struct Line {
  std::vector<TraceRecord> records;
  std::vector<std::pair<std::int64_t, int>> changes;  // time, level (for the VCD)
  std::int64_t end = 0;
};

// Idle 3 bits, then per byte a start bit, 8 data bits LSB first, a stop
// bit and 2 idle bits; 3 idle bits at the end.  One record at the start,
// one per change and one at the end.
Line Uart(const std::string& text, std::int64_t bit = kBit) {
  Line l;
  int level = 1;
  std::int64_t t = 0;
  const auto record = [&](std::int64_t time, int v) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    r.flags = 0x1;
    r.timestamp = time;
    r.data[0] = static_cast<std::uint8_t>(v);
    l.records.push_back(r);
  };
  record(0, 1);
  l.changes.emplace_back(0, 1);
  const auto put = [&](int v) {
    if (v != level) {
      record(t, v);
      l.changes.emplace_back(t, v);
      level = v;
    }
    t += bit;
  };
  t = 3 * bit;
  for (unsigned char c : text) {
    put(0);
    for (int i = 0; i < 8; ++i) put((c >> i) & 1);
    put(1);
    t += 2 * bit;
  }
  l.end = t + 3 * bit;
  record(l.end, 1);
  return l;
}

// The frames in a sampled bit sequence: after an idle 1, a start bit 0, 8
// data bits LSB first and a stop bit 1.
std::vector<int> Frames(const MeasureState& s) {
  std::vector<int> bytes;
  int i = 0;
  while (i < s.bitLength && s.bits[static_cast<std::size_t>(i)] != 0) ++i;
  while (i + 9 < s.bitLength) {
    int byte = 0;
    for (int k = 0; k < 8; ++k) byte |= (s.bits[static_cast<std::size_t>(i + 1 + k)] & 1) << k;
    if (s.bits[static_cast<std::size_t>(i + 9)] != 1) break;
    bytes.push_back(byte);
    i += 10;
    while (i < s.bitLength && s.bits[static_cast<std::size_t>(i)] != 0) ++i;
  }
  return bytes;
}

MeasureState Measure(const Line& l) {
  FlowTrace trace(l.records, false);
  MeasureState s = Fresh();
  s.slot = &trace.cell;
  EXPECT_EQ(STAT_MeasureSetRange(s, true), 0);
  std::int32_t out = 0;
  int rc = 0, n = 0;
  do rc = STAT_MeasureStep(s, &out);
  while (rc == 0 && s.error == 0 && ++n < 10000);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out, s.bitLength);
  s.slot = nullptr;
  return s;
}

// sigrok-cli's uart decoder over the line written as VCD at a baud rate:
// the decoded bytes; none when the tool is missing.
bool Sigrok(const Line& l, std::int64_t baud, std::vector<int>* bytes) {
  if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) return false;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("statmeasure." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path vcd = dir / "line.vcd";
  {
    std::ofstream out(vcd);
    out << "$timescale 1 ns $end\n$scope module top $end\n$var wire 1 ! rx $end\n$upscope $end\n$enddefinitions $end\n";
    // 12.8 time units a nanosecond.
    for (const auto& [time, level] : l.changes) out << "#" << time * 10 / 128 << "\n" << level << "!\n";
    out << "#" << l.end * 10 / 128 << "\n1!\n";
  }
  const std::string command = "sigrok-cli -I vcd -i " + vcd.string() + " -P uart:rx=rx:baudrate=" + std::to_string(baud) +
                              " -A uart=rx-data 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (p) {
    char line[128];
    while (std::fgets(line, sizeof line, p)) {
      unsigned value = 0;
      if (std::sscanf(line, "uart-1: %x", &value) == 1) bytes->push_back(static_cast<int>(value));
    }
    pclose(p);
  }
  std::filesystem::remove_all(dir);
  return true;
}

TEST(MeasureUart, BitTimePeriodsAndFramesAgreeWithSigrok) {
  for (const std::string text : {"Hi!", "U", "\x01\x80\xff"}) {
    SCOPED_TRACE(text);
    const Line l = Uart(text);
    const MeasureState s = Measure(l);
    ASSERT_TRUE(s.HasBitTime());
    EXPECT_EQ(s.bitTime, kBit);
    EXPECT_EQ(s.lead, 3 * kBit);
    EXPECT_EQ(s.maxBit, kBit) << "no jitter on an exact line";
    EXPECT_EQ(s.shortest, kBit);
    EXPECT_EQ(s.bitCount, static_cast<std::uint64_t>(l.end / kBit));
    EXPECT_EQ(s.bitLength, static_cast<std::int32_t>(l.end / kBit));
    std::vector<int> want;
    for (unsigned char c : text) want.push_back(c);
    EXPECT_EQ(Frames(s), want);
    // Every period holds a low and a high phase: at least two bits.
    EXPECT_GT(s.period.count, 0u);
    EXPECT_GE(s.period.min, 2 * kBit);
    EXPECT_EQ(s.period.min % kBit, 0);
    std::vector<int> decoded;
    if (!Sigrok(l, 12800000000 / s.bitTime, &decoded)) {
      std::printf("sigrok-cli not found: the frames are checked against the text only\n");
      continue;
    }
    EXPECT_EQ(decoded, want) << "sigrok-cli at the measured baud rate";
  }
}

TEST(MeasureUart, TheSequenceStopsAt256Bits) {
  const Line l = Uart(std::string(40, 'U'));
  const MeasureState s = Measure(l);
  EXPECT_EQ(s.bitLength, kMeasureMaxBits);
  EXPECT_EQ(s.bitTime, kBit);
  EXPECT_GT(s.bitCount, static_cast<std::uint64_t>(kMeasureMaxBits));
}

// ---- The window ----------------------------------------------------------------------------------

TEST(MeasureBits, BitStringAndBytes) {
  MeasureState s;
  const std::vector<std::uint8_t> bits = {1, 0, 0, 0, 0, 0, 0, 0, 1};
  for (std::size_t i = 0; i < bits.size(); ++i) s.bits[i] = bits[i];
  s.bitLength = static_cast<std::int32_t>(bits.size());
  EXPECT_EQ(STAT_MeasureBitText(s), "10000000 1");
  EXPECT_EQ(STAT_MeasureLsbText(s), "01 01");
  EXPECT_EQ(STAT_MeasureMsbText(s), "01 01");
  s.bitLength = 16;
  for (int i = 0; i < 16; ++i) s.bits[static_cast<std::size_t>(i)] = i == 1 || i == 15 ? 1 : 0;
  EXPECT_EQ(STAT_MeasureBitText(s), "01000000 00000001");
  EXPECT_EQ(STAT_MeasureLsbText(s), "02 80");
  EXPECT_EQ(STAT_MeasureMsbText(s), "40 01");
  s.bitLength = 0;
  EXPECT_EQ(STAT_MeasureBitText(s), "");
  EXPECT_EQ(STAT_MeasureMsbText(s), "");
}

class MeasureWindowTest : public LoadTest {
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
  static void DrawToEnd(WindowRecord& w) {
    for (int passes = 0; passes < 1000; ++passes) {
      WIN_SetCurrent(&w);
      const int rc = w.draw(w);
      WIN_AfterDraw(w, rc);
      if (rc != kStatDrawAgain) break;
    }
  }
};

TEST_F(MeasureWindowTest, TheWindowShowsTimesFrequenciesAndBits) {
  const Line l = Uart("U");
  FlowTrace trace(l.records, false);
  MeasureState s = Fresh();
  s.slot = &trace.cell;
  WindowRecord* w = STAT_OpenMeasureWindow(s);
  ASSERT_NE(w, nullptr);
  w->geometry.width = static_cast<std::int16_t>(std::min<int>(w->bufferWidth, 400));
  DrawToEnd(*w);
  const std::vector<std::string> text = stattext::Text(*w);
  ASSERT_GE(text.size(), 12u);
  // A record at the start, one per change (10) and one at the end.
  EXPECT_EQ(text[0], "             recs:12.              time:180.000us        bits:180.000us");
  EXPECT_EQ(text[1], "             lead:30.000us         tail:60.000us              18.");
  EXPECT_NE(text[4].find("10.000us"), std::string::npos) << "low phases of one bit: " << text[4];
  EXPECT_NE(text[6].find("20.000us"), std::string::npos) << "periods of two bits: " << text[6];
  // The first period runs from the first record; the fastest one is two bits.
  EXPECT_EQ(text[7], "      frequency  41.666KHz       25.0KHz         50.0KHz        100.0KHz");
  EXPECT_EQ(text[8], "     duty cycle  50:50           50:50           50:50               0.000%");
  // 3 idle bits, the start bit, 0x55 from its lowest bit, the stop bit, idle.
  EXPECT_EQ(text[10], "           bits11101010 10101111 11");
  EXPECT_EQ(text[11], "      LSB first57 F5 03");
  EXPECT_EQ(text[12], "      MSB first03 AA BF");
  const MeasureState* m = STAT_MeasureOf(*w);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->bitTime, kBit);
  // A change of the trace's records measures again; Init too.
  *trace.object.lastCell = 5;
  DrawToEnd(*w);
  EXPECT_EQ(m->records, 6u);
  WIN_SetCurrent(w);
  EXPECT_EQ(STAT_MeasureInit(0), 1);
  EXPECT_EQ(m->records, 0u);
  DrawToEnd(*w);
  EXPECT_EQ(m->records, 6u);
}

TEST_F(MeasureWindowTest, TheCommandOpensTheWindowForAnItem) {
  EXPECT_EQ(Run("Trace.STATistic.Measure"), "") << Message();
  for (int i = 0; i < WIN_Count(); ++i) EXPECT_NE(WIN_At(i)->draw, &STAT_MeasureWindowDraw) << "no item, no window";
  EXPECT_EQ(Run("Trace.STATistic.Measure Data /Accumulate"), "") << Message();
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* x = WIN_At(i); x && x->draw == &STAT_MeasureWindowDraw) w = x;
  ASSERT_NE(w, nullptr);
  const MeasureState* m = STAT_MeasureOf(*w);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name, "Data");
  EXPECT_TRUE(m->accumulate);
  EXPECT_EQ(m->given, MeasureState::GivenRange::kNone);
  EXPECT_NE(m->item.value, nullptr);
  WIN_Close(*w);
  // The chart's Measure entry gives a time range before the item.
  EXPECT_EQ(Run("Trace.STATistic.Measure (0.000020000s)--(0.000050000s) Data"), "") << Message();
  w = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* x = WIN_At(i); x && x->draw == &STAT_MeasureWindowDraw) w = x;
  ASSERT_NE(w, nullptr);
  m = STAT_MeasureOf(*w);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->given, MeasureState::GivenRange::kTimes);
  EXPECT_EQ(m->givenTo - m->givenFrom, 30 * 12800);
  EXPECT_EQ(m->name, "Data");
}

// A time range narrows the measured records.
TEST(MeasureUart, ATimeRangeNarrowsTheRecords) {
  const Line l = Uart("U");
  FlowTrace trace(l.records, false);
  MeasureState s = Fresh();
  s.slot = &trace.cell;
  s.given = MeasureState::GivenRange::kTimes;
  s.givenFrom = 4 * kBit;
  s.givenTo = 8 * kBit;
  ASSERT_EQ(STAT_MeasureSetRange(s, true), 0);
  EXPECT_EQ(s.startTime, 4 * kBit);
  EXPECT_EQ(s.endTime, 8 * kBit);
  std::int32_t out = 0;
  while (STAT_MeasureStep(s, &out) == 0 && s.error == 0) {
  }
  EXPECT_EQ(s.records, 5u);
  EXPECT_EQ(s.total, 4 * kBit);
}

}  // namespace
