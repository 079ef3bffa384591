// The duration and distance statistics: the walk by markers (a table of
// cases), slices and a read error, the distance between executions of a
// function's start over the QEMU recordings in flow and bus form against
// the intervals of the executed addresses, the Chart and List command
// lines, the window's cells and the commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/toolsvc.h"
#include "cpu/discache.h"
#include "tests/support/load_fixture.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "tests/trace_stat/slice_clock.h"
#include "tests/trace_stat/window_text.h"
#include "trace/core/traceobj.h"
#include "trace/stat/statduration.h"
#include "trace/stat/statdurationwin.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using heldtrace::FlowTrace;
using statrecording::kTick;

// A record with marker bits (A 0x10 .. D 0x80) and flags at a time.
TraceRecord Marked(std::uint8_t markers, std::int64_t time, std::uint32_t flags = 0x1) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  // The marker letters sit in the first control byte, apart from the cycle flags, so a test can
  // vary the two independently. The default flag 0x1 is a read cycle.
  r.control[0] = markers;
  r.flags = flags;
  r.timestamp = time;
  return r;
}

// Builds an analysis with a fixed range, so that the expected bin of a value can be worked out by
// hand: 16 bins of width 10 from 0 take the values 0 to 159, and anything larger goes to the slot
// above them. The slot must stay valid as long as the analysis is walked.
IntervalAnalysis Fixed(TraceSlot slot, int kind, std::int32_t edgePair = 0x10) {
  IntervalAnalysis a;
  a.slot = slot;
  a.histogram.autoRange = false;
  a.histogram.binCount = 16;
  a.histogram.rangeStart = 0;
  a.histogram.binWidth = 10;
  STAT_SetIntervalKind(a, kind, edgePair);
  STAT_IntervalReset(a, true);
  return a;
}

int RunToEnd(IntervalAnalysis& a) {
  // 2048 means that a slice ended with records left, so the walk is called again. Any other code,
  // an error included, ends the loop and goes to the caller. When the cap is reached the result is
  // still 2048, which fails the callers' check for 0 instead of hanging the test.
  int rc = 0, n = 0;
  do rc = STAT_RunIntervalAnalysis(a);
  while (rc == 2048 && ++n < 100000);
  return rc;
}

TEST(IntervalWalk, MarkerCases) {
  constexpr std::uint8_t A = 0x10, B = 0x20, C = 0x40, D = 0x80;
  struct Case {
    const char* name;
    int kind;
    // The low digit names the start marker and the high digit the stop marker, counted from A as
    // 0: 0x10 runs from A to B, 0x01 from B to A, 0x32 from C to D.
    std::int32_t edgePair;
    std::vector<TraceRecord> records;
    // Compared with the marker byte of a record, not with its cycle flags: the excluded record of
    // the table has 0x2 in its markers.
    std::uint8_t excluded;
    std::vector<std::int64_t> values;
  };
  // Times trace directly to values. From A to A one record both stops and starts, so 5, 15, 45
  // give 10 and 30. From C to D the A at 6 plays no part, and 65 - 5 gives 60. The distance that
  // is cancelled at 15 has 10 before it, and 30 only starts anew, so 33 gives 3. In the case of
  // times far apart the true difference does not fit in 64 bits and is held at the largest value.
  const std::vector<Case> cases = {
      {"A to B", kIntervalDuration, 0x10, {Marked(A, 10), Marked(0, 20), Marked(B, 30), Marked(A, 50), Marked(B, 55)}, 0,
       {20, 5}},
      {"a stop without start", kIntervalDuration, 0x10, {Marked(B, 10), Marked(A, 20), Marked(B, 21)}, 0, {1}},
      {"a second start restarts", kIntervalDuration, 0x10, {Marked(A, 10), Marked(A, 20), Marked(B, 25)}, 0, {5}},
      {"B to A", kIntervalDuration, 0x01, {Marked(A, 0), Marked(B, 10), Marked(A, 40)}, 0, {30}},
      {"C to D", kIntervalDuration, 0x32, {Marked(C, 5), Marked(A, 6), Marked(D, 65)}, 0, {60}},
      {"A to A", kIntervalDuration, 0x00, {Marked(A, 5), Marked(A, 15), Marked(A, 45)}, 0, {10, 30}},
      {"an excluded record cancels the start", kIntervalDuration, 0x10,
       {Marked(A, 10), Marked(0x2, 20), Marked(B, 30), Marked(A, 40), Marked(B, 42)}, 0x2, {2}},
      {"a record without a time neither starts nor stops", kIntervalDuration, 0x10,
       {Marked(A, 10), Marked(B, kTraceTimeUnset), Marked(A, kTraceTimeUnset), Marked(B, 30)}, 0, {20}},
      {"times far apart give the largest value", kIntervalDuration, 0x10,
       {Marked(A, -(std::int64_t{1} << 62)), Marked(B, INT64_MAX)}, 0, {INT64_MAX}},
      {"distance: n records give n - 1 intervals", kIntervalDistance, 0x10,
       {Marked(0, 0), Marked(0, 10), Marked(0, 15), Marked(0, 45)}, 0, {10, 5, 30}},
      {"distance: a cancelling record", kIntervalDistance, 0x10,
       {Marked(0, 0), Marked(0, 10), Marked(0, 15, 0x8), Marked(0, 30), Marked(0, 33)}, 0, {10, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FlowTrace trace(k.records, false);
    IntervalAnalysis a = Fixed(&trace.cell, k.kind, k.edgePair);
    a.excludedMask = k.excluded;
    ASSERT_EQ(RunToEnd(a), 0);
    EXPECT_EQ(a.histogram.sampleCount, static_cast<std::int32_t>(k.values.size()));
    // 16 bins and two more slots: index 0 counts values below the range, index 17 those above it.
    std::vector<std::uint64_t> want(18, 0);
    std::int64_t sum = 0;
    for (std::int64_t v : k.values) {
      // The cap at 16 sends every large value to the slot above the range. The value 60 gives 6
      // and so index 7; INT64_MAX is capped to 16 and lands at index 17.
      ++want[static_cast<std::size_t>(std::min<std::int64_t>(v / 10, 16)) + 1];
      sum += v;
    }
    std::vector<std::uint64_t> got;
    for (const HistoBin& b : a.histogram.bins) got.push_back(b.count);
    // Comparing all slots finds a sample that was put in the wrong bin, which the sample count
    // alone would not show.
    EXPECT_EQ(got, want);
    EXPECT_EQ(a.histogram.valueSum, sum);
  }
}

TEST(IntervalWalk, SlicesAndAReadErrorGiveTheValuesOfOneWalk) {
  std::vector<TraceRecord> records;
  // Of every three records the first is an A and the third a B, 7 ticks apart each, so 3000
  // records hold 1000 intervals of 2 * 7 = 14.
  for (int i = 0; i < 3000; ++i) records.push_back(Marked(i % 3 == 0 ? 0x10 : i % 3 == 2 ? 0x20 : 0, i * 7));
  FlowTrace trace(records, false);
  statclock::ClockGuard clock(&statclock::kTicking);
  // Record 1500 is an A, as 1500 is divisible by 3. If the walk went on behind it after the error,
  // the B at 1502 would find no start and one interval would be missing.
  heldtrace::Records().failAt = 1500;
  IntervalAnalysis a = Fixed(&trace.cell, kIntervalDuration);
  int rc = 0, errors = 0, slices = 0;
  // Unlike RunToEnd, this loop calls the walk again after an error code too; only 0 ends it before
  // the cap.
  do {
    rc = STAT_RunIntervalAnalysis(a);
    if (rc != 0 && rc != 2048) {
      ++errors;
      EXPECT_EQ(a.nextRecord, 1500) << "the walk resumes at the record that failed";
    }
    ++slices;
  } while (rc != 0 && slices < 100000);
  EXPECT_EQ(errors, 1);
  EXPECT_GT(slices, 3);
  EXPECT_EQ(a.histogram.sampleCount, 1000);
  // 14 / 10 is 1, and the slot below the range moves that to index 2.
  EXPECT_EQ(a.histogram.bins[2].count, 1000u) << "every interval is 14";
  // The FIRST and LAST markers narrow the range.
  *trace.object.statFirstCell = 300;
  *trace.object.statLastCell = 599;
  // The changed markers take effect with the reset, which reads the range again and clears the
  // counts of the first walk.
  STAT_IntervalReset(a, true);
  EXPECT_EQ(a.firstRecord, 300);
  ASSERT_EQ(RunToEnd(a), 0);
  // Records 300 to 599 are 300 records, both ends included. The last one is a B, so leaving it out
  // would give 99.
  EXPECT_EQ(a.histogram.sampleCount, 100);
}

// AddressDURation over bus records: from each access of the start address
// to the next of the stop address; in a trace with a flow view the
// program records count, a record without address is address 0.
TEST(IntervalWalk, AddressDurationOverBusRecords) {
  // Makes a record without marker bits, so that just the address and the kind of record can start
  // or stop an interval.
  const auto at = [](std::uint32_t flags, std::uint32_t address, std::int64_t time) {
    TraceRecord r = Marked(0, time, flags);
    r.addressValue = AddressValue{address, 0};
    return r;
  };
  struct Case {
    const char* name;
    // Chooses which records the walk looks at: the bus cycles, or the program records of a flow
    // view.
    bool flowView;
    std::uint32_t from, to;
    std::vector<TraceRecord> records;
    std::vector<std::int64_t> values;
  };
  // In the first case fetches (0x2), a read (0x1) and a write (0x41) count alike: 40 - 10 gives
  // 30, the second stop at 50 has no start, and 65 - 60 gives 5. With the flow view the stop
  // address at 20 is a bus fetch and the one at 30 is no program record either, so the interval
  // lasts until 90. In the last case the stored 0x1234 is disregarded, and the record matches the
  // start address 0.
  const std::vector<Case> cases = {
      {"bus accesses", false, 0x100, 0x200,
       {at(0x2, 0x100, 10), at(0x2, 0x150, 20), at(0x2, 0x200, 40), at(0x2, 0x200, 50), at(0x1, 0x100, 60),
        at(0x41, 0x200, 65)},
       {30, 5}},
      {"records without a bus cycle are skipped", false, 0x100, 0x200,
       {at(0x2, 0x100, 10), at(0x10000, 0x200, 20), at(0x2, 0x200, 70)}, {60}},
      {"a flow view takes the program records", true, 0x100, 0x200,
       {at(0x10000, 0x100, 10), at(0x2, 0x200, 20), at(0x40008, 0x200, 30), at(0x10000, 0x200, 90)}, {80}},
      {"a record without address is address 0", true, 0x0, 0x200,
       {at(0x200000, 0x1234, 10), at(0x10000, 0x200, 35)}, {25}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FlowTrace trace(k.records, false);
    // Set on the trace before the reset and the walk, since the same records give other intervals
    // with and without the flow view.
    trace.object.viewFlags = k.flowView ? kTraceViewFileFlow : 0;
    IntervalAnalysis a;
    a.slot = &trace.cell;
    a.startAddress = AddressValue{k.from, 0};
    a.stopAddress = AddressValue{k.to, 0};
    a.histogram.autoRange = false;
    // The bins themselves are not checked here. The number of samples and their sum are enough to
    // tell the intervals of each case apart.
    a.histogram.binWidth = 10;
    STAT_SetIntervalKind(a, kIntervalAddressDuration, 0x10);
    STAT_IntervalReset(a, true);
    ASSERT_EQ(RunToEnd(a), 0);
    EXPECT_EQ(a.histogram.sampleCount, static_cast<std::int32_t>(k.values.size()));
    std::int64_t sum = 0;
    for (std::int64_t v : k.values) sum += v;
    EXPECT_EQ(a.histogram.valueSum, sum);
  }
}

// ---- The address walks over the QEMU recordings --------------------------------------------------

class IntervalRecordingTest : public flowref::CacheTest {
 protected:
  void Load(const std::string& recording) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(recording + ".elf")), "") << Message();
    // Two programs are loaded one after the other within one test, so what was kept of the first
    // one's code must not be used for addresses of the second.
    ANA_ResetCodeLines();
    DIS_ResetCache();
  }
};

// The intervals between the executions of address in the executed list,
// at kTick per instruction; from the flow records, an instruction has the
// time of the flow record that holds it.
std::vector<std::int64_t> Intervals(const std::vector<std::uint32_t>& pcs, std::uint32_t address, bool byBlock) {
  std::vector<std::int64_t> times(pcs.size());
  // The time of an instruction is its place in the list times kTick, which is the time that the
  // bus records carry.
  for (std::size_t i = 0; i < pcs.size(); ++i) times[i] = static_cast<std::int64_t>(i) * kTick;
  if (byBlock) {
    std::size_t at = 0;
    for (const tracewriter::FlowBlock& b : flowref::Blocks(pcs)) {
      const std::int64_t start = static_cast<std::int64_t>(at) * kTick;
      // An instruction takes 4 bytes, so a first block of 12 bytes gives the instructions 0 to 2
      // the time 0, and the next block starts at 3 * kTick. The second condition keeps the index
      // inside the list if the blocks hold more than it does.
      for (std::uint32_t n = 0; n < b.bytes / 4 && at < pcs.size(); ++n) times[at++] = start;
    }
  }
  std::vector<std::int64_t> out;
  // Times start at 0, so -1 can stand for "not executed yet". The first execution only sets the
  // time, and n executions give n - 1 intervals.
  std::int64_t last = -1;
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    if (pcs[i] != address) continue;
    const std::int64_t t = times[i];
    if (last >= 0) out.push_back(t - last);
    last = t;
  }
  return out;
}

// Checks the counts against the range that the histogram holds after the walk, so the callers need
// not know which range was chosen. Each value has to lie inside that range; the slots below and
// above it are therefore expected to be empty.
void ExpectDistribution(const IntervalHistogram& h, const std::vector<std::int64_t>& values) {
  EXPECT_EQ(h.sampleCount, static_cast<std::int32_t>(values.size()));
  std::vector<std::uint64_t> want(static_cast<std::size_t>(h.binCount) + 2, 0);
  for (std::int64_t v : values) {
    ASSERT_GE(v, h.rangeStart);
    const std::int64_t k = (v - h.rangeStart) / h.binWidth;
    ASSERT_LT(k, h.binCount);
    // One is added for the slot below the range, as the bins start at index 1.
    ++want[static_cast<std::size_t>(k) + 1];
  }
  std::vector<std::uint64_t> got;
  for (const HistoBin& b : h.bins) got.push_back(b.count);
  EXPECT_EQ(got, want);
}

TEST_F(IntervalRecordingTest, DistanceOfAFunctionStartEqualsTheExecutedIntervals) {
  struct Case {
    const char* recording;
    std::uint32_t address;  // fib, main's callee at -O0; the exception entry at -O2
  };
  for (const Case& k : {Case{"stat_O0", 0x10000198}, Case{"stat_O2", 0x10000020}}) {
    SCOPED_TRACE(k.recording);
    Load(k.recording);
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(k.recording);
    // Flow records, expanded into the executed instructions.
    std::vector<TraceRecord> flow = statrecording::FlowRecords(pcs);
    for (TraceRecord& r : flow) heldtrace::ProgramAccess(r);
    // The last record holds no instructions and has the time at which the executed list ends.
    flow.push_back(heldtrace::ClosingRecord(pcs.back(), static_cast<std::int64_t>(pcs.size()) * kTick));
    // One bus fetch per executed instruction.
    std::vector<TraceRecord> bus;
    for (std::size_t i = 0; i < pcs.size(); ++i) {
      TraceRecord r = Marked(0, static_cast<std::int64_t>(i) * kTick, 0x2);
      r.addressValue = AddressValue{pcs[i], 0};
      bus.push_back(r);
    }
    for (const bool fromFlow : {true, false}) {
      SCOPED_TRACE(fromFlow ? "flow" : "bus");
      FlowTrace trace(fromFlow ? flow : bus, fromFlow);
      // Without the view flags the walk takes the bus cycles; with them it would look for program
      // records, which this trace does not have.
      if (!fromFlow) trace.object.viewFlags = 0;
      IntervalAnalysis a;
      a.slot = &trace.cell;
      // A distance needs the start address only: each execution of it ends one interval and begins
      // the next. The range is not fixed here, which leaves its choice to the analysis.
      a.startAddress = AddressValue{k.address, 0};
      STAT_SetIntervalKind(a, kIntervalAddressDistance, 0x10);
      STAT_IntervalReset(a, true);
      ASSERT_EQ(RunToEnd(a), 0);
      // Both forms come from the same executed list but differ in their times: the flow form has
      // one time per block, the bus form one per instruction. The expected intervals must be made
      // the same way.
      const std::vector<std::int64_t> want = Intervals(pcs, k.address, fromFlow);
      // Guards against a comparison of empty distributions, which would pass if the address were
      // never executed.
      ASSERT_GT(want.size(), 1u);
      ExpectDistribution(a.histogram, want);
    }
  }
}

// ---- Command lines -------------------------------------------------------------------------------

TEST(IntervalCommands, ChartAndListLines) {
  struct Case {
    int kind;
    std::int32_t edgePair;
    const char* filterA;
    const char* filterB;
    const char* line;
  };
  // A to B is the default edge pair and adds no option. A duration has two filters and names them
  // FilterA and FilterB, a distance uses the first one as Filter. The two address kinds have no
  // such command and give an empty line.
  for (const Case& k : {Case{kIntervalDuration, 0x10, "", "", "T.PROfileChart.DURation"},
                        Case{kIntervalDuration, 0x01, "", "", "T.PROfileChart.DURation /BTOA"},
                        Case{kIntervalDuration, 0x11, "", "", "T.PROfileChart.DURation /BTOB"},
                        Case{kIntervalDuration, 0x00, "", "", "T.PROfileChart.DURation /ATOA"},
                        Case{kIntervalDuration, 0x32, "", "", "T.PROfileChart.DURation"},
                        Case{kIntervalDuration, 0x10, "Address P:0x10", "Data 5",
                             "T.PROfileChart.DURation /FilterA Address P:0x10 /FilterB Data 5"},
                        Case{kIntervalDistance, 0x10, "", "", "T.PROfileChart.DIStance"},
                        Case{kIntervalDistance, 0x10, "Address P:0x10", "", "T.PROfileChart.DIStance /Filter Address P:0x10"},
                        Case{kIntervalAddressDistance, 0x10, "", "", ""},
                        Case{kIntervalAddressDuration, 0x10, "", "", ""}}) {
    SCOPED_TRACE(k.line);
    IntervalAnalysis a;
    STAT_SetIntervalKind(a, k.kind, k.edgePair);
    // The pairs hold pointers into the analysis, so the loop changes its filters in place.
    for (auto [filter, text] : {std::pair{&a.filterA, k.filterA}, std::pair{&a.filterB, k.filterB}}) {
      filter->clear();
      if (*text) {
        // A filter counts as set through the flag of its first item; the text is what the command
        // line repeats. The code relies on clear() leaving at least one item.
        filter->items.front().flags = 1;
        filter->text = text;
      }
    }
    EXPECT_EQ(STAT_IntervalChartCommand(a, "T"), k.line);
  }
}

// ---- The window ----------------------------------------------------------------------------------

class IntervalWindowTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    // The wide screen leaves room for the whole lines that the tests compare; TearDown sets it
    // back to 80 by 24 for the tests that follow.
    WIN_SetDisplayMaximum(160, 60, 1, 1);
    WIN_SetScreenSize(160, 60);
  }
  void TearDown() override {
    // Counting down keeps the indexes still to be visited valid when a window closes and leaves
    // the list. Only windows of this kind are closed, and before the base class takes its own
    // set-up down.
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == &STAT_IntervalWindowDraw) WIN_Close(*w);
    WIN_SetDisplayMaximum(80, 24, 1, 1);
    WIN_SetScreenSize(80, 24);
    LoadTest::TearDown();
  }
  // Repeats the draw as long as it reports that the measurement is unfinished. It gives up quietly
  // after 1000 passes, and the checks behind it then fail on the incomplete counts.
  static void DrawToEnd(WindowRecord& w) {
    for (int passes = 0; passes < 1000; ++passes) {
      WIN_SetCurrent(&w);
      const int rc = w.draw(w);
      WIN_AfterDraw(w, rc);
      if (rc != kStatDrawAgain) break;
    }
  }
};

TEST_F(IntervalWindowTest, TheWindowShowsTheBinsAndTheButtonsChangeThem) {
  // Distances of 1us, 1us, 3us.
  FlowTrace trace({Marked(0, 0), Marked(0, 12800), Marked(0, 25600), Marked(0, 64000)}, false);
  IntervalAnalysis a;
  a.slot = &trace.cell;
  a.histogram.binCount = 4;
  a.histogram.autoRange = false;
  a.histogram.binWidth = 12800;
  STAT_SetIntervalKind(a, kIntervalDistance, 0x10);
  WindowRecord* w = STAT_OpenIntervalWindow(a);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  const std::vector<std::string> text = stattext::Text(*w);
  // One heading, the slot below the range, four bins and the slot above make seven lines. The
  // distance of 1us is exactly the lower limit of the second bin and belongs to it, so text[3]
  // shows 2 of 3 samples and text[2] none.
  ASSERT_GE(text.size(), 7u);
  EXPECT_EQ(text[0].substr(0, 12), "      up to ");
  EXPECT_EQ(text[1].substr(0, 12), "   0.000   <");
  EXPECT_EQ(text[2].substr(0, 12), "   1.000us  ");
  EXPECT_EQ(text[2].substr(12, 21), "                    0");
  EXPECT_EQ(text[3].substr(12, 34), "                    2      66.666%");
  EXPECT_EQ(text[5].substr(12, 34), "                    1      33.333%");
  EXPECT_EQ(text[6].substr(0, 12), "   5.000us >");
  // The pointer is kept over the redraws, the clearing and the zoom below, so those must change
  // the window's analysis in place.
  const IntervalAnalysis* shown = STAT_IntervalOf(*w);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->histogram.sampleCount, 3);
  EXPECT_EQ(STAT_IntervalTip(*w, 2).find("--") != std::string::npos, true);
  // A change of the trace's records measures again; accumulating, the
  // counts stay.
  *trace.object.lastCell = 2;
  DrawToEnd(*w);
  // Records 0 to 2 leave two distances.
  EXPECT_EQ(shown->histogram.sampleCount, 2);
  STAT_IntervalOf(*w)->accumulate = true;
  *trace.object.lastCell = 3;
  DrawToEnd(*w);
  // With accumulation the whole range is measured again and added: the 2 samples from before and
  // the 3 of the full trace.
  EXPECT_EQ(shown->histogram.sampleCount, 5);
  STAT_IntervalOf(*w)->accumulate = false;
  WIN_SetCurrent(w);
  // Acts on the current window, which is why that is set just before. The counts are cleared, and
  // the next draw measures the three distances afresh.
  EXPECT_EQ(STAT_IntervalInit(0), 1);
  DrawToEnd(*w);
  EXPECT_EQ(shown->histogram.sampleCount, 3);
  // Zoom in halves the bins and measures again.
  WIN_SetCurrent(w);
  EXPECT_EQ(STAT_IntervalZoom(1), 1);
  DrawToEnd(*w);
  EXPECT_EQ(shown->histogram.binWidth, 6400);
  EXPECT_EQ(shown->histogram.sampleCount, 3);
  // The number of bins stays at 4, so index 5 is the slot above the range, which now ends at 2us.
  // The sample is still part of the sample count.
  EXPECT_EQ(shown->histogram.bins[5].count, 1u) << "3us is above 4 x 0.5us";
}

// The log service is a plain function pointer and cannot carry state, so the lines are collected
// in a global that a test has to clear first.
std::vector<std::string> g_logged;
void Logged(const char* line, int) { g_logged.emplace_back(line ? line : ""); }

// Selecting a bin takes its first, largest and last record for the
// pop-up menu; an empty bin disables its rows; a double click lists the
// first record.
TEST_F(IntervalWindowTest, ASelectedBinGivesTheMenuItsRecords) {
  // Distances of 1us (ending at records 1 and 2) and 3us (record 3).
  FlowTrace trace({Marked(0, 0), Marked(0, 12800), Marked(0, 25600), Marked(0, 64000)}, false);
  IntervalAnalysis a;
  a.slot = &trace.cell;
  a.histogram.binCount = 4;
  a.histogram.autoRange = false;
  a.histogram.binWidth = 12800;
  STAT_SetIntervalKind(a, kIntervalDistance, 0x10);
  WindowRecord* w = STAT_OpenIntervalWindow(a);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  ASSERT_NE(w->localTables[0], nullptr);
  const CommandEntry* menu = w->localTables[0];
  struct Case {
    int line;
    std::int32_t first, max, last;
  };
  for (const Case& k : {Case{2, 1, 1, 2}, Case{4, 3, 3, 3}, Case{1, TRACE_UNSET, TRACE_UNSET, TRACE_UNSET}}) {
    SCOPED_TRACE(k.line);
    WIN_Pointer().contentLine = k.line;
    EXPECT_EQ(STAT_IntervalEvent(*w, 2), 1);
    EXPECT_EQ(STAT_Selection().firstRecord, k.first);
    EXPECT_EQ(STAT_Selection().maxRecord, k.max);
    EXPECT_EQ(STAT_Selection().lastRecord, k.last);
    // Event 2 filled the selection; event 1 now uses it to set or clear the flag 0x80, which
    // disables a row, on the three rows that need a record.
    EXPECT_EQ(STAT_IntervalEvent(*w, 1), 1);
    for (int row = 1; row <= 3; ++row)
      EXPECT_EQ((menu[row].flags & 0x80) != 0, k.first == TRACE_UNSET) << menu[row].label;
  }
  // The last case selected an empty bin, so a filled one must be selected again before the double
  // click.
  WIN_Pointer().contentLine = 2;
  EXPECT_EQ(STAT_IntervalEvent(*w, 2), 1);
  WIN_SetCurrent(w);
  // The trace's name is the first word of the command that the double click issues.
  trace.object.name = "Analyzer";
  g_logged.clear();
  const ToolServices saved = TOOL_Services();
  ToolServices services = saved;
  services.logWriteCommand = &Logged;
  TOOL_RegisterServices(services);
  EXPECT_EQ(STAT_IntervalEvent(*w, 4), 1);
  // The services are put back before the checks, so that an ASSERT which leaves the test cannot
  // leave the hook installed.
  TOOL_RegisterServices(saved);
  ASSERT_FALSE(g_logged.empty());
  EXPECT_NE(g_logged.back().find("Analyzer.List 1."), std::string::npos) << g_logged.back();
}

TEST_F(IntervalWindowTest, TheCommandsOpenTheWindow) {
  struct Case {
    const char* line;
    int kind;
    // For a duration the masks are the marker bits themselves, 16 for A and 32 for B, so /BTOA
    // exchanges them. The address kinds have 512 on both sides.
    std::uint32_t startMask, stopMask, from, to;
    bool autoRange;
    std::int64_t start, width;
    std::int32_t bins;
  };
  // Times become ticks at 12800 per microsecond, so 2.us gives 25600. A given start time turns the
  // automatic range off, and without a width the bins are 1us wide. A distance between addresses
  // takes its single address as start and stop.
  const std::vector<Case> cases = {
      {"Trace.STATistic.DIStance", kIntervalDistance, 0, 256, 0, 0, true, 0, 1, 16},
      {"Trace.STATistic.DURation 2.us 1.us /BTOA /Number 4.", kIntervalDuration, 32, 16, 0, 0, false, 25600, 12800, 4},
      {"Trace.STATistic.DURation 3.us", kIntervalDuration, 16, 32, 0, 0, false, 38400, 12800, 16},
      {"Trace.STATistic.AddressDIStance P:0x1000", kIntervalAddressDistance, 512, 512, 0x1000, 0x1000, true, 0, 1, 16},
      {"Trace.STATistic.AddressDURation 0x10 0x20", kIntervalAddressDuration, 512, 512, 0x10, 0x20, true, 0, 1, 16},
      {"Trace.STATistic.AddressDURation C:0x1000 C:0x103F 1.us 2.us /Number 8.", kIntervalAddressDuration, 512, 512,
       0x1000, 0x103F, false, 12800, 25600, 8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    EXPECT_EQ(Run(k.line), "") << Message();
    WindowRecord* w = nullptr;
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* x = WIN_At(i); x && x->draw == &STAT_IntervalWindowDraw) w = x;
    ASSERT_NE(w, nullptr);
    const IntervalAnalysis* a = STAT_IntervalOf(*w);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, k.kind);
    EXPECT_EQ(a->startMask, k.startMask);
    EXPECT_EQ(a->stopMask, k.stopMask);
    EXPECT_EQ(a->startAddress.offset, k.from);
    EXPECT_EQ(a->stopAddress.offset, k.to);
    EXPECT_EQ(a->histogram.autoRange, k.autoRange);
    EXPECT_EQ(a->histogram.rangeStart, k.start);
    EXPECT_EQ(a->histogram.binWidth, k.width);
    EXPECT_EQ(a->histogram.binCount, k.bins);
    // The slots below and above the range have a line of their own, the heading is not counted.
    EXPECT_EQ(w->contentHeight, k.bins + 2);
    // Closed within the loop, so that the search in the next case cannot find this window.
    WIN_Close(*w);
  }
  EXPECT_NE(Run("Trace.STATistic.AddressDIStance"), "") << "the address is required";
  EXPECT_EQ(Run("Trace.STATistic.DIStance /BTOA"), "##cbf_invcomm") << "the edges belong to DURation";
}

}  // namespace

namespace {
TEST(IntervalWalk, SlicesEndingAtAnyRecordLoseNoInterval) {
  std::vector<TraceRecord> records;
  // Every tenth record is an A and the third one after it a B, so 5000 records hold 500 intervals
  // of 3 * 7 = 21. A start that was forgotten at the end of a slice would lower that number.
  for (int i = 0; i < 5000; ++i) records.push_back(Marked(i % 10 == 0 ? 0x10 : i % 10 == 3 ? 0x20 : 0, i * 7));
  FlowTrace trace(records, false);
  statclock::ClockGuard clock(&statclock::kTicking);
  IntervalAnalysis a;
  a.slot = &trace.cell;
  STAT_SetIntervalKind(a, kIntervalDuration, 0x10);
  STAT_IntervalReset(a, true);
  ASSERT_EQ(RunToEnd(a), 0);
  EXPECT_EQ(a.histogram.sampleCount, 500);
  // The range is left to the analysis here, so the bin of 21 is worked out from the range it ended
  // with. All intervals are equal and must share that one bin.
  const std::int64_t k = (21 - a.histogram.rangeStart) / a.histogram.binWidth;
  EXPECT_EQ(a.histogram.bins[static_cast<std::size_t>(k) + 1].count, 500u);
}
}  // namespace
