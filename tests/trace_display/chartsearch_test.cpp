// Chart times and records: the record, position and block under a time, the
// trace's wanted record, the unpacking of task states, and the change search
// of timing rows, task and variable states and function presences.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/trace_display/chart_window.h"
#include "trace/display/chartwin.h"
#include "trace/display/tracesearch.h"
#include "trace/methods/anasettings.h"
#include "window/wininput.h"

namespace {

using charttest::ChartWindowTest;
using charttest::StampTrace;

// The shift is done on the unsigned type because left-shifting a negative signed value is not
// defined before C++20. In positions mode a record takes 256 units, so High(0x3000) is
// 0x3000000000 records, whose low 32 bits are 0: a record number cut to 32 bits too early would
// land before the trace instead of after it.
constexpr std::int64_t High(std::int64_t word) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(word) << 32); }

class ChartRecordTest : public ChartWindowTest {};

// Times outside the trace give a record just outside it: first - 1 before the start and first +
// count after the end. Among equal timestamps the last one wins, so 20 in {10, 20, 20, 20, 30}
// gives record 3. A trace without records gives TRACE_UNSET, still with return code 0.
TEST_F(ChartRecordTest, RecordAtTimeIsTheLastRecordNotLaterThanTheTime) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> stamps;
    std::int32_t first;
    // With 1 the time is compared with the timestamps. With 0 it is a position, 256 units per
    // record counted from the first record: with first 5, both 0x300 and 0x3FF give 5 + 3 = 8, and
    // -0x100 gives 4.
    int timestampMode;
    std::int64_t time;
    std::int32_t record;
  };
  const std::vector<std::int64_t> tens = {10, 20, 30};
  const Case cases[] = {
      {"before the first record", tens, 0, 1, 5, -1},
      {"on the first record", tens, 0, 1, 10, 0},
      {"between two records", tens, 0, 1, 25, 1},
      {"on the last record", tens, 0, 1, 30, 2},
      {"after the last record", tens, 0, 1, 31, 3},
      {"equal timestamps: the later record", {10, 20, 20, 20, 30}, 0, 1, 20, 3},
      {"negative times compare signed", {-30, -20, 10}, 4, 1, -25, 4},
      {"positions: three records on", StampTrace::Evenly(5, 10, 1), 5, 0, 0x300, 8},
      {"positions: part of a record", StampTrace::Evenly(5, 10, 1), 5, 0, 0x3FF, 8},
      {"positions before the start", StampTrace::Evenly(5, 10, 1), 5, 0, -0x100, 4},
      {"positions far beyond the end", StampTrace::Evenly(5, 10, 1), 5, 0, High(0x4001), 15},
      {"positions far before the start", StampTrace::Evenly(5, 10, 1), 5, 0, -High(0x4001), 4},
      {"positions beyond 32-bit records stay after the end", StampTrace::Evenly(5, 10, 1), 5, 0, High(0x3000), 15},
      {"and before the start", StampTrace::Evenly(5, 10, 1), 5, 0, -High(0x3000), 4},
      {"no records", {}, 0, 1, 10, TRACE_UNSET},
      {"no records, positions", {}, 0, 0, 0, TRACE_UNSET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StampTrace trace(c.stamps, c.first);
    Open(trace.object, 40, 4, c.timestampMode);
    // No case expects 12345, so an output that was not written fails the comparison below.
    std::int32_t record = 12345;
    EXPECT_EQ(CHART_RecordAtTime(Win(), c.time, &record), 0);
    EXPECT_EQ(record, c.record);
  }
}

// The reader's code comes back unchanged from both searches, and their outputs keep what the
// caller had in them. CHART_RecordTime has no error code to return, so it reports the failure as
// an unset time.
TEST_F(ChartRecordTest, AReaderErrorEndsTheSearchWithoutAResult) {
  StampTrace trace({10, 20, 30});
  trace.readError = 0x77;
  Open(trace.object);
  std::int32_t record = 12345;
  TracePosition position = 99;
  EXPECT_EQ(CHART_RecordAtTime(Win(), 20, &record), 0x77);
  EXPECT_EQ(CHART_PositionAtTime(Win(), 20, &record, &position), 0x77);
  EXPECT_EQ(record, 12345);
  EXPECT_EQ(position, 99);
  EXPECT_TRUE(TRACE_TimeIsUnset(CHART_RecordTime(Win(), 1)));
}

// On function charts a time inside a block takes the block's exact position, while a time before
// the first block or beyond the trace takes the start of the record. Time 2050 gives record 20 but
// position 10 * 65536 + 3; time 6000 gives position 50 * 65536, although the second block is still
// the one found under it.
TEST_F(ChartRecordTest, BlocksAndPositionsUnderATime) {
  // Records 0..49 at 100 x their number; blocks start at records 10 and 30
  // (times 1000 and 3000) with positions inside those records.
  StampTrace trace(StampTrace::Evenly(0, 50, 100));
  struct Case {
    const char* what;
    int timestampMode;
    std::uint32_t statKind;
    std::int64_t time;
    std::int32_t record;
    // The record number times 65536 plus an offset inside the record, so 10 * 65536 + 3 lies at
    // offset 3 of record 10.
    TracePosition position;
    int block;  // index, -1 none
  };
  const Case cases[] = {
      {"time before the first block", 1, kChartStatFunc, 950, 9, 9 * 65536, -1},
      {"time inside the first block", 1, kChartStatFunc, 2050, 20, 10 * 65536 + 3, 0},
      {"time on the last record, inside the second block", 1, kChartStatFunc, 4900, 49, 30 * 65536 + 5, 1},
      {"time beyond the trace keeps the record's position", 1, kChartStatFunc, 6000, 50, 50 * 65536, 1},
      {"timing charts take the record's position", 1, 0, 2050, 20, 20 * 65536, 0},
      {"positions: block by the record", 0, kChartStatFunc, 35 * 256, 35, 30 * 65536 + 5, 1},
      {"positions: before the first block", 0, kChartStatFunc, 5 * 256, 5, 5 * 65536, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = Open(trace.object, 40, 4, c.timestampMode);
    s.statKind = c.statKind;
    const bool times = c.timestampMode != 0;
    TraceAnalysisBlock b0, b1;
    // Block times use the unit of the chart's mode: record 10 is at time 1000 by timestamp and at
    // 10 * 256 by position.
    b0.time = times ? 1000 : 10 * 256;
    b0.position = 10 * 65536 + 3;
    b1.time = times ? 3000 : 30 * 256;
    b1.position = 30 * 65536 + 5;
    s.analysis.blocks = {b0, b1};
    // Linking follows the last change to the vector, since assigning to it or growing it can move
    // the blocks in memory.
    TRACE_LinkBlocks(s.analysis);
    std::int32_t record = 0;
    TracePosition position = 0;
    EXPECT_EQ(CHART_PositionAtTime(Win(), c.time, &record, &position), 0);
    EXPECT_EQ(record, c.record);
    EXPECT_EQ(position, c.position);
    const TraceAnalysisBlock* block = CHART_BlockAtTime(Win(), c.time);
    // The addresses are compared, so the result has to be the element of the analysis list itself
    // and not an equal copy.
    EXPECT_EQ(block, c.block < 0 ? nullptr : &s.analysis.blocks[static_cast<std::size_t>(c.block)]);
  }
}

// Timestamps exist only for records 7 to 9, so record 10 has no time. A position is computed from
// the number alone, (record - 7) * 256, and therefore also exists outside the trace: 512 for
// record 9 and -256 for record 6.
TEST_F(ChartRecordTest, RecordTimesInBothModes) {
  StampTrace trace({10, 20, 30}, 7);
  Open(trace.object, 40, 4, 1);
  EXPECT_EQ(CHART_RecordTime(Win(), 8), 20);
  EXPECT_TRUE(TRACE_TimeIsUnset(CHART_RecordTime(Win(), 10)));
  Open(trace.object, 40, 4, 0);
  EXPECT_EQ(CHART_RecordTime(Win(), 9), 512);
  EXPECT_EQ(CHART_RecordTime(Win(), 6), -256);
}

// One byte holds two states, the low nibble first: 0x21 gives 1, then 2. Whole bytes are unpacked,
// so an odd count writes one state more than asked (count 5 writes six), and the output buffer
// needs room for the count rounded up to even. Count 0 writes nothing.
TEST(ChartStates, UnpackLowNibbleFirstInWholeBytes) {
  const std::uint8_t packed[] = {0x21, 0x43, 0xF5};
  struct Case {
    std::int32_t count;
    std::array<std::uint8_t, 8> states;
  };
  const Case cases[] = {
      {0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {1, {1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {4, {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}},
      {5, {1, 2, 3, 4, 5, 15, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::array<std::uint8_t, 8> states;
    // 0xEE cannot come from a nibble, so it marks the entries that the call left alone.
    states.fill(0xEE);
    CHART_UnpackStates(packed, states.data(), c.count);
    EXPECT_EQ(states, c.states);
  }
}

// The trace holds records -5 to 14. A request outside is moved to the nearer end, an unset one
// goes to the first record, and the return value equals what is stored in the wanted cell. An
// empty trace has no record to go to, so both become TRACE_UNSET.
TEST_F(ChartRecordTest, TheWantedRecordStaysInsideTheTrace) {
  StampTrace trace(StampTrace::Evenly(-5, 20, 1), -5);
  struct Case {
    std::int32_t asked;
    std::int32_t set;
  };
  for (const Case c : {Case{3, 3}, Case{-9, -5}, Case{40, 14}, Case{TRACE_UNSET, -5}}) {
    SCOPED_TRACE(c.asked);
    // Taken before the call, because the test only requires that seeking changes the marks, not
    // which value they get.
    const auto marks = ANA_Settings().refreshMarks;
    ANA_Settings().trackTime = kTraceTimeUnset;
    EXPECT_EQ(CHART_SeekRecord(&trace.object, c.asked), c.set);
    EXPECT_EQ(*trace.object.wantedCell, c.set);
    EXPECT_NE(ANA_Settings().refreshMarks, marks);
    // The chart keeps its own tracking point: the record's time is not taken.
    EXPECT_EQ(ANA_Settings().trackTime, kTraceTimeUnset);
  }
  StampTrace empty({});
  EXPECT_EQ(CHART_SeekRecord(&empty.object, 3), TRACE_UNSET);
  EXPECT_EQ(*empty.object.wantedCell, TRACE_UNSET);
}

// ---- Change search ------------------------------------------------------------------------------

// Row values of the timing tests: a step to 1 at record 100, a pulse over
// records 100..119, a constant.
std::int64_t StepAt100(const TraceRecord& r, const ListItem&, TraceObject*) { return r.address >= 100 ? 1 : 0; }
// The row functions use the address as the record number, so the expected results can be read
// directly as records.
std::int64_t Pulse(const TraceRecord& r, const ListItem&, TraceObject*) {
  return r.address >= 100 && r.address < 120 ? 1 : 0;
}
std::int64_t Constant(const TraceRecord&, const ListItem&, TraceObject*) { return 7; }

ListItem ValueItem(ItemValueFn value) {
  ListItem item;
  item.flags = kItemDefaultDisplay;
  item.width = 8;
  item.value = value;
  return item;
}

class ChartChangeTest : public ChartWindowTest {
 protected:
  // The cursor on a record of a chart where each record takes two pixels
  // (record positions at 128 per pixel, or times at 64 per pixel for
  // records 128 apart): on the second pixel of the record.
  void PutCursor(ChartWindowState& s, std::int32_t record) {
    // The scale code is 16 times the power of two of units per pixel: 0x60 is 64 units, 0x70 is
    // 128.
    SetScale(s, s.timestampMode ? 0x60 : 0x70);
    s.view.left = 0;
    s.markRecord = record;
    // Pixels count from the first record, as the view's left edge is 0. In a trace from record 0,
    // record 105 covers pixels 210 and 211 and the cursor goes to 211.
    s.markX = 2 * (record - object_->First()) + 1;
    s.markPosition = static_cast<TracePosition>(record) * 65536;
  }
};

// Direction 0 searches forward, 1 backward. Both stop on the record where a value begins: backward
// from 150 over the step gives 100, not 99, and from 105 inside the pulse forward gives 120 and
// backward 100. Without a change the wanted cell and the track mode stay as they were.
TEST_F(ChartChangeTest, TimingRowsMoveTheTraceToTheFirstRecordOfTheNewValue) {
  // Records 128 apart take two pixels at the 64 units per pixel that PutCursor sets for
  // timestamps.
  StampTrace trace(StampTrace::Evenly(0, 200, 128));
  struct Case {
    const char* what;
    int timestampMode;
    int row;
    std::int32_t cursor;
    int direction;
    std::int32_t wanted;  // TRACE_UNSET: no change found
  };
  const Case cases[] = {
      {"forward onto a step", 1, 0, 50, 0, 100},
      {"backward over the same step", 1, 0, 150, 1, 100},
      {"forward past the end of a step", 1, 0, 100, 0, TRACE_UNSET},
      {"backward over the step, positions", 0, 0, 150, 1, 100},
      {"forward inside a pulse", 0, 1, 105, 0, 120},
      {"backward inside a pulse", 0, 1, 105, 1, 100},
      {"backward from the first record of a pulse stays on it", 1, 1, 100, 1, 100},
      {"forward from the start", 1, 1, 0, 0, 100},
      {"a constant row", 1, 2, 50, 0, TRACE_UNSET},
      {"a constant row backward", 0, 2, 50, 1, TRACE_UNSET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = Open(trace.object, 40, 4, c.timestampMode);
    s.items = {ValueItem(&StepAt100), ValueItem(&Pulse), ValueItem(&Constant)};
    PutCursor(s, c.cursor);
    *trace.object.wantedCell = 77;
    // Clears the text of the preceding case, which could otherwise satisfy or spoil the message
    // checks below.
    WIN_ClearMessageLine();
    const std::int32_t result = CHART_FindChange(Win(), c.row, c.direction);
    if (c.wanted == TRACE_UNSET) {
      EXPECT_EQ(result, TRACE_UNSET);
      EXPECT_EQ(*trace.object.wantedCell, 77);
      EXPECT_EQ(s.trackMode, 0);
      EXPECT_EQ(Message(), "no more changes");
    } else {
      EXPECT_EQ(result, c.wanted);
      EXPECT_EQ(*trace.object.wantedCell, c.wanted);
      EXPECT_EQ(s.trackMode, 4);
      EXPECT_EQ(Message(), "");
    }
  }
}

TEST_F(ChartChangeTest, ManyRecordsUnderTheCursorPixel) {
  // Records 1 time unit apart at 16 units per pixel: sixteen records share
  // the cursor's pixel.
  StampTrace trace(StampTrace::Evenly(0, 200, 1));
  ChartWindowState& s = Open(trace.object, 40, 4, 1);
  s.items = {ValueItem(&StepAt100)};
  SetScale(s, 0x40);
  s.markX = 6;           // times 96..111
  s.markRecord = 96;     // a record left of the cursor pixel
  // The step lies inside the cursor's own pixel. A search that began at the next pixel, time 112,
  // would see only the value 1 and find no change.
  EXPECT_EQ(CHART_FindChange(Win(), 0, 0), 100);
  s.markX = 7;           // times 112..127, over records already past the step
  s.markRecord = 112;
  EXPECT_EQ(CHART_FindChange(Win(), 0, 1), 100);
}

// A trace without records, or one whose state function returns -1, gives 0 and not TRACE_UNSET,
// which is the answer of a search that ran and found nothing.
TEST_F(ChartChangeTest, AnEmptyTraceHasNoChanges) {
  StampTrace trace({});
  ChartWindowState& s = Open(trace.object);
  s.items = {ValueItem(&StepAt100)};
  EXPECT_EQ(CHART_FindChange(Win(), 0, 0), 0);
  trace.object.stateFn = [](TraceObject*, const void*) { return -1; };
  StampTrace unreadable({1, 2, 3});
  unreadable.object.stateFn = trace.object.stateFn;
  Open(unreadable.object).items = {ValueItem(&StepAt100)};
  EXPECT_EQ(CHART_FindChange(Win(), 0, 0), 0);
}

// The value under the cursor is that of the block containing its record, and the result is the
// record where the block with the differing value starts. Going backward that is the block where
// the current value began: task 1 from record 25 gives 10.
TEST_F(ChartChangeTest, StateRowsCompareTheBlockOfEachRecord) {
  // Blocks at records 0, 10 and 20 of a 50-record trace, positions mode.
  StampTrace trace(StampTrace::Evenly(0, 50, 1));
  // Task 0 is the low nibble and task 1 the high one: task 0 goes 1, 1, 4 and task 1 goes 2, 3, 3.
  static const std::uint8_t tasks[3][1] = {{0x21}, {0x31}, {0x34}};
  static const std::uint64_t values0[] = {5};
  static const std::uint64_t values1[] = {5, 7};
  static const std::uint64_t values2[] = {5, 7};
  struct Case {
    const char* what;
    std::uint32_t kind;
    int row;
    std::int32_t cursor;
    int direction;
    std::int32_t wanted;
  };
  const Case cases[] = {
      {"task 0 changes at the third block", kChartStatTaskState, 0, 5, 0, 20},
      {"task 1 changes at the second block", kChartStatTaskState, 1, 5, 0, 10},
      {"task 1 backward", kChartStatTaskState, 1, 25, 1, 10},
      {"task 0 backward to the start", kChartStatTaskState, 0, 15, 1, TRACE_UNSET},
      {"a variable gets its first value", kChartStatVarState, 1, 3, 0, 10},
      {"a variable keeps its value", kChartStatVarState, 0, 3, 0, TRACE_UNSET},
      {"a variable backward to no value", kChartStatVarState, 1, 30, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = Open(trace.object, 40, 4, 0);
    s.statKind = c.kind;
    s.analysis.objects.resize(2);
    s.analysis.rowToObject = {0, 1};
    const std::uint64_t* values[] = {values0, values1, values2};
    // The first block holds one value only, so variable 1 has none there; going from no value to 7
    // counts as a change.
    const std::int32_t counts[] = {1, 2, 2};
    for (int i = 0; i < 3; ++i) {
      TraceAnalysisBlock b;
      b.time = i * 10 * 256;
      b.position = static_cast<TracePosition>(i * 10) * 65536;
      if (c.kind == kChartStatTaskState) b.SetTaskStates(tasks[i]);
      else b.SetValues(values[i], counts[i]);
      s.analysis.blocks.push_back(b);
    }
    TRACE_LinkBlocks(s.analysis);
    PutCursor(s, c.cursor);
    *trace.object.wantedCell = 77;
    WIN_ClearMessageLine();
    const std::int32_t result = CHART_FindChange(Win(), c.row, c.direction);
    EXPECT_EQ(result, c.wanted);
    EXPECT_EQ(*trace.object.wantedCell, c.wanted == TRACE_UNSET ? 77 : c.wanted);
    EXPECT_EQ(Message(), c.wanted == TRACE_UNSET ? "no more changes" : "");
  }
}

// A row's value is whether its function is present in a block. Row 2 from record 5 finds 30 by the
// current function alone. With split cores function 2 is already present in the first block
// through core 1, so the change is its disappearance at 10.
TEST_F(ChartChangeTest, FunctionRowsMoveToTheBlockWherePresenceChanges) {
  // Blocks at records 0, 10, 20, 30, 40 (times 1000 x record); the current
  // function of core 0 in each: 0, 1, 0, 2, 1.  Core 1 runs function 2 in
  // the first block, which only split cores count.
  StampTrace trace(StampTrace::Evenly(0, 50, 1000));
  struct Case {
    const char* what;
    int row;
    std::int32_t cursor;
    int direction;
    bool splitCores;
    std::int32_t wanted;
  };
  const Case cases[] = {
      {"absent until the fourth block", 2, 5, 0, false, 30},
      {"present, then gone", 1, 12, 0, false, 20},
      {"backward: the change is where the block after begins", 1, 45, 1, false, 40},
      {"backward from inside a present block", 0, 25, 1, false, 20},
      {"present in the fourth block, gone in the fifth", 2, 35, 0, false, 40},
      {"no block after", 2, 45, 0, false, TRACE_UNSET},
      {"backward from the first block", 0, 5, 1, false, TRACE_UNSET},
      {"split cores see the other core", 2, 5, 0, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = Open(trace.object, 40, 4, 1);
    s.statKind = kChartStatFunc;
    s.analysis.objects.resize(3);
    s.analysis.rowToObject = {0, 1, 2};
    s.analysis.multiCore = c.splitCores;
    s.analysis.coreCount = 2;
    const std::int32_t current[] = {0, 1, 0, 2, 1};
    // Core 1 runs object 2 from the first block on and nothing after it.
    const std::int32_t firstCores[] = {0, 2}, laterCores[][2] = {{0, -1}, {1, -1}, {0, -1}, {2, -1}, {1, -1}};
    for (int i = 0; i < 5; ++i) {
      TraceAnalysisBlock b;
      b.time = i * 10 * 1000;
      b.position = static_cast<TracePosition>(i * 10) * 65536;
      if (c.splitCores) b.SetCoreItems(i == 0 ? firstCores : laterCores[i]);
      else b.item = current[i];
      s.analysis.blocks.push_back(b);
    }
    TRACE_LinkBlocks(s.analysis);
    // These searches get their start from the position alone; the pixel and record of the cursor
    // are not set.
    s.markPosition = static_cast<TracePosition>(c.cursor) * 65536;
    *trace.object.wantedCell = 77;
    ANA_Settings().trackTime = 0;
    // Position 0 is a valid block start, so -1 is used to show that nothing was stored.
    ANA_Settings().trackPosition = -1;
    WIN_ClearMessageLine();
    const std::int32_t result = CHART_FindChange(Win(), c.row, c.direction);
    if (c.wanted == TRACE_UNSET) {
      EXPECT_EQ(result, TRACE_UNSET);
      EXPECT_EQ(*trace.object.wantedCell, 77);
      EXPECT_EQ(ANA_Settings().trackPosition, -1);
      EXPECT_EQ(Message(), "no more changes");
    } else {
      // Function rows return 1 for a change found, not its record. The record goes to the wanted
      // cell, and the shared tracking point moves too: for record 30 to position 30 * 65536 and
      // time 30000.
      EXPECT_EQ(result, 1);
      EXPECT_EQ(*trace.object.wantedCell, c.wanted);
      EXPECT_EQ(ANA_Settings().trackPosition, static_cast<std::int64_t>(c.wanted) * 65536);
      EXPECT_EQ(ANA_Settings().trackTime, c.wanted * 1000);
      EXPECT_EQ(s.trackMode, 4);
    }
  }
}

// An interrupted search returns TRACE_UNSET like one without a result, so only the message tells
// them apart. The wanted cell, tracking position and track mode must not keep a partial result.
TEST_F(ChartChangeTest, AUserBreakLeavesTheDisplaysWhereTheyWere) {
  // The row's value, and function 1's presence, change at record (block)
  // 3000 of 4000: both searches pass a break check before they get there.
  StampTrace trace(StampTrace::Evenly(0, 4000, 1));
  struct Case {
    const char* what;
    std::uint32_t kind;
    std::int32_t cursor;
  };
  for (const Case c : {Case{"a timing row", 0, 0}, Case{"a function row", kChartStatFunc, 0}}) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = Open(trace.object, 40, 4, 0);
    s.statKind = c.kind;
    s.items = {ValueItem([](const TraceRecord& r, const ListItem&, TraceObject*) -> std::int64_t {
      return r.address >= 3000 ? 1 : 0;
    })};
    s.analysis.objects.resize(2);
    // Row 0 shows object 1, whose presence begins at block 3000.
    s.analysis.rowToObject = {1};
    for (int i = 0; i < 4000; ++i) {
      TraceAnalysisBlock b;
      b.time = i * 256;
      b.position = static_cast<TracePosition>(i) * 65536;
      b.item = i >= 3000 ? 1 : 0;
      s.analysis.blocks.push_back(b);
    }
    TRACE_LinkBlocks(s.analysis);
    PutCursor(s, c.cursor);
    *trace.object.wantedCell = 77;
    ANA_Settings().trackPosition = -1;
    WIN_ClearMessageLine();
    WIN_SetBreakFlag(true);
    const std::int32_t result = CHART_FindChange(Win(), 0, 0);
    // The flag is global. It is cleared before the checks so that the repeated search can run to
    // its end and the next case does not start interrupted.
    WIN_SetBreakFlag(false);
    EXPECT_EQ(result, TRACE_UNSET);
    EXPECT_EQ(*trace.object.wantedCell, 77);
    EXPECT_EQ(ANA_Settings().trackPosition, -1);
    EXPECT_EQ(s.trackMode, 0);
    EXPECT_EQ(Message(), "interrupted");
    // Without the break the same search finds the change.
    EXPECT_EQ(CHART_FindChange(Win(), 0, 0), c.kind == 0 ? 3000 : 1);
    // The return values differ by chart kind, but both searches leave the record in the wanted
    // cell.
    EXPECT_EQ(*trace.object.wantedCell, 3000);
  }
}

}  // namespace
