// The view store of context tracking and its services over an analysis with
// hand-made checkpoints: the nesting events of an interval replayed for the
// nesting statistics, the event lookup by position, which intervals have
// events or need their view built, the marks of the store, the record
// buffer of the list fill and the tree-mark cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/trace/cts_fixture.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsview.h"
#include "trace/flow/flowengine.h"
#include "window/winout.h"

namespace {

// Each CtsViewTest case starts from one small analysis whose checkpoints are built by hand, so the
// expected answers can be worked out from record numbers. Build puts items into the shared
// interval buffers and stores them under a checkpoint; the services under test then read them back
// by record, position or interval. Replays report through Record, which logs into Calls and can
// stop at StopAt, state that SetUp resets for each test. The tree-mark test at the end needs no
// analysis and checks output cells directly.
constexpr std::int32_t kShift = 4;
constexpr std::int32_t kRecords = 90;  // six intervals, the last of ten records

constexpr std::uint32_t kTaskSwitch = 0x400;
constexpr std::uint32_t kEntry = 0x10;
constexpr std::uint32_t kExit = 0x20;

// The record sits above the low 16 bits and the index within them, so At(5, 2) is 0x50002. An
// index of 0x10000 or more would run into the record number.
std::int64_t At(std::int32_t record, std::int32_t index = 0) { return (std::int64_t{record} << 16) | index; }

// An item of an instruction (or task switch) at a position; its time and
// address tell it apart.
CtsIntervalItem Item(std::int32_t record, std::int32_t index, std::uint32_t kind) {
  // Time is record * 100 + index, so Item(5, 2, ...) has address 0x1005 and time 502. Items at
  // different records therefore differ in more than their position, and a mixed-up field shows in
  // a comparison.
  return CtsIntervalItem{0x1000u + static_cast<std::uint32_t>(record), 0, At(record, index),
                         std::int64_t{record} * 100 + index, kind};
}

// What a callback was called with.
struct Call {
  int core;
  std::uint32_t address;
  std::uint32_t kind;
  std::int64_t position;
  std::int64_t time;
  bool operator==(const Call&) const = default;
};
// The replay takes a plain function pointer with no context argument, so what Record sees has to
// be kept in static storage.
std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}
// Stops at the item of this position with 7 (none: 0).
std::int64_t& StopAt() {
  // 0 is also the position At(0, 0). It can mean "none" only as long as no test places an item at
  // index 0 of record 0.
  static std::int64_t at = 0;
  return at;
}
int Record(int core, std::uint32_t address, std::uint32_t kind, std::int64_t position, std::int64_t time) {
  // Logged before the stop check, so the item that ends a replay is still the last entry in Calls.
  Calls().push_back({core, address, kind, position, time});
  return position == StopAt() ? 7 : 0;
}
// Expects core 0, as the items themselves carry no core.
Call CallOf(const CtsIntervalItem& i) { return {0, i.address, i.kind, i.position, i.time}; }

// A trace of 90 records with 16 records per interval.  Checkpoints 0, 1, 2
// and 4 are built: 0 holds two items, 1 none, 2 one and 4 one; 3 and 5 are
// missing.
class CtsViewTest : public CtsModelTest {
 protected:
  void SetUp() override {
    CtsModelTest::SetUp();
    // The interval size and the record count must be in place before CTS_PrepareAnalysis, which
    // sizes the checkpoint table from them: 90 records at 16 each give 5 full intervals and one of
    // 10, hence the count of 6 checked below.
    CTS_ForcedShift() = kShift;
    CTS_ReleaseAll();
    SetRecords(kRecords);
    CTS_PrepareAnalysis(false);
    // Borrowed from the cell, which owns the analysis. A test that releases and prepares again
    // must fetch the analysis from the cell anew instead of using a_.
    a_ = CTS_AnalysisCell().get();
    ASSERT_EQ(a_->count, 6);
    Build(0, {first_, second_});
    Build(1, {});
    Build(2, {third_});
    Build(4, {fourth_});
    Calls().clear();
    StopAt() = 0;
  }
  void TearDown() override {
    Calls().clear();
    CtsModelTest::TearDown();
  }
  // Checkpoint k with the items of its interval stored.
  CtsContext* Build(std::int32_t k, const std::vector<CtsIntervalItem>& items) {
    // k indexes the checkpoint table, which counts from the window start and not from the first
    // record of the trace.
    CtsContext* checkpoint = CTS_CreateCheckpoint(k);
    CtsIntervalBuffers& buffers = CTS_IntervalBuffers();
    std::copy(items.begin(), items.end(), buffers.items.begin());
    // Written for an empty list too, so that Build(1, {}) does not depend on the count of 2 that
    // Build(0, ...) put into the same buffers. The copy above does not grow the buffer, so the
    // items must fit it.
    buffers.itemCount = static_cast<std::uint32_t>(items.size());
    CTS_StoreIntervalLists(k);
    return checkpoint;
  }
  CtsContext* Checkpoint(std::int32_t k) { return a_->checkpoints[static_cast<std::size_t>(k)]; }

  CtsAnalysis* a_ = nullptr;
  // With 16 records per interval, records 3 and 5 fall in interval 0, record 40 in interval 2 (40
  // / 16) and record 70 in interval 4. The items must stay in the intervals they are built under
  // in SetUp.
  const CtsIntervalItem first_ = Item(3, 0, kEntry);
  const CtsIntervalItem second_ = Item(5, 2, kTaskSwitch);
  const CtsIntervalItem third_ = Item(40, 1, kExit);
  const CtsIntervalItem fourth_ = Item(70, 0, kEntry);
};

// ---- Nesting events -----------------------------------------------------------------------------

TEST_F(CtsViewTest, TheItemsOfTheRecordsIntervalAreReplayedAndNextIsItsEnd) {
  struct Case {
    std::int32_t record;
    std::vector<CtsIntervalItem> items;
    std::int32_t next;
  };
  // The whole interval is replayed, not just the part up to the record: record 3 and record 5 are
  // reported for record 0 as well as for 15. Next is the following interval's first record, so 40
  // gives 48, while 85 would give 96 and is cut to 90.
  const std::vector<Case> cases = {
      {0, {first_, second_}, 16},
      {15, {first_, second_}, 16},
      {20, {}, 32},        // a checkpoint without items
      {40, {third_}, 48},
      {50, {}, 64},        // the checkpoint is missing
      {85, {}, kRecords},  // the last interval ends at the window end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    Calls().clear();
    // No interval ends at a negative record, so -5 surviving the call shows that next was not
    // written.
    std::int32_t next = -5;
    EXPECT_EQ(CTS_ReplayNestingEvents(c.record, &next, &Record), 0);
    std::vector<Call> want;
    for (const CtsIntervalItem& i : c.items) want.push_back(CallOf(i));
    EXPECT_EQ(Calls(), want);
    EXPECT_EQ(next, c.next);
  }
}

TEST_F(CtsViewTest, ACallbackResultEndsTheReplayAndLeavesNextAlone) {
  // Record 7 lies behind both items, so stopping at the first gives one call and stopping at the
  // second gives two.
  for (const CtsIntervalItem& stop : {first_, second_}) {
    SCOPED_TRACE(stop.position);
    Calls().clear();
    StopAt() = stop.position;
    std::int32_t next = -5;
    EXPECT_EQ(CTS_ReplayNestingEvents(7, &next, &Record), 7);
    EXPECT_EQ(Calls().back(), CallOf(stop));
    EXPECT_EQ(Calls().size(), stop.position == first_.position ? 1u : 2u);
    EXPECT_EQ(next, -5);
  }
  // Without a CTS trace object nothing is replayed.
  Calls().clear();
  // The result is 0, just as after a full replay, yet next stays unset. A caller cannot tell from
  // the result alone that next is valid.
  CTS_TraceObject() = nullptr;
  std::int32_t next = -5;
  EXPECT_EQ(CTS_ReplayNestingEvents(0, &next, &Record), 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(next, -5);
}

// ---- Event lookup -------------------------------------------------------------------------------

TEST_F(CtsViewTest, TheEventAfterTheLastOfAnIntervalIsTheFirstOfTheNextWithEvents) {
  struct Case {
    const char* name;
    std::int64_t position;
    bool wantNext;
    const CtsIntervalItem* found;
  };
  // Asking for the next event still requires an item exactly at the given position, so
  // first_.position + 1 finds nothing either way. The search crosses interval 1, which is built
  // but empty, and ends at interval 3, which is missing, although fourth_ lies beyond it in
  // interval 4.
  const std::vector<Case> cases = {
      {"exact", second_.position, false, &second_},
      {"next in the interval", first_.position, true, &second_},
      {"over an interval without items", second_.position, true, &third_},
      {"not over a missing checkpoint", third_.position, true, nullptr},
      {"not at the position", first_.position + 1, false, nullptr},
      {"not at the position, next", first_.position + 1, true, nullptr},
      {"in a missing checkpoint", At(50), false, nullptr},
      {"the last item of the window", fourth_.position, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CtsIntervalItem* item = CTS_FindIntervalEvent(c.position, c.wantNext);
    if (!c.found) {
      EXPECT_EQ(item, nullptr);
      continue;
    }
    ASSERT_NE(item, nullptr);
    // Compared by value, since Build copied the items and the pointer found is not that of the
    // fixture's member.
    EXPECT_EQ(CallOf(*item), CallOf(*c.found));
  }
}

// ---- View decisions -----------------------------------------------------------------------------

TEST_F(CtsViewTest, AnIntervalHasEventsByItsFlagBytesAndItems) {
  // Only a checkpoint that exists and is empty gives 0. Where nothing is known about an interval
  // the answer is 1, so that possible events are not passed over.
  EXPECT_EQ(CTS_IntervalHasEvents(0), 1) << "items";
  EXPECT_EQ(CTS_IntervalHasEvents(1), 0);
  EXPECT_EQ(CTS_IntervalHasEvents(3), 1) << "a missing checkpoint";
  EXPECT_EQ(CTS_IntervalHasEvents(6), 1) << "beyond the table";
  std::uint8_t CtsIntervalLists::*const bytes[] = {&CtsIntervalLists::taskSwitch, &CtsIntervalLists::groupChange,
                                                    &CtsIntervalLists::event};
  for (auto byte : bytes) {
    CtsIntervalLists& lists = Checkpoint(1)->interval;
    lists.*byte = 1;
    EXPECT_EQ(CTS_IntervalHasEvents(1), 1);
    // Cleared again so that the next pass tests its flag byte alone.
    lists.*byte = 0;
  }
}

// A window limited to the intervals around a position: the view store counts
// intervals from the first record, the checkpoints from the window start.
TEST_F(CtsViewTest, ALimitedWindowCountsItsCheckpointsFromItsStart) {
  // The window from SetUp is too short to be limited usefully. This one has 1024 records, or 64
  // intervals, and position 500 lies in interval 31, well away from the start.
  CTS_ReleaseAll();
  SetRecords(16 * 64);
  CTS_PrepareAnalysis(false);
  CtsAnalysis& a = *CTS_AnalysisCell();
  CTS_LimitWindow(At(500), 4, false);
  ASSERT_EQ(a.windowLimited, 1);
  const std::int32_t first = a.firstCheckpoint;
  // If the window began at interval 0, both ways of counting would agree and the checks below
  // would prove nothing about the offset.
  ASSERT_GT(first, 0);
  const CtsIntervalItem item = Item(a.windowStart + 3, 0, kEntry);
  // Table index 0 here is interval number first, so the interval queries below add first while
  // Build does not.
  Build(0, {item});
  Build(1, {});
  EXPECT_EQ(CTS_IntervalHasEvents(first - 1), 1) << "before the window";
  EXPECT_EQ(CTS_IntervalHasEvents(first), 1);
  EXPECT_EQ(CTS_IntervalHasEvents(first + 1), 0);
  std::int32_t next = 0;
  EXPECT_EQ(CTS_ReplayNestingEvents(a.windowStart + 3, &next, &Record), 0);
  EXPECT_EQ(Calls(), std::vector<Call>{CallOf(item)});
  EXPECT_EQ(next, a.windowStart + 16);
  ASSERT_NE(CTS_FindIntervalEvent(item.position, false), nullptr);
}

TEST_F(CtsViewTest, WhetherAnIntervalNeedsItsViewFollowsItsSummaryFlags) {
  enum class Holds { Nothing, Items, TaskSwitch, GroupChange, Event, Missing };
  struct Case {
    const char* name;
    Holds holds;
    std::uint16_t flags;
    std::uint16_t poolFlags;
    int want;
  };
  // Shown instructions or records need the view regardless of events. Values can do without it
  // only when the pool is there, has no line nodes, and the interval has no events. A merely shown
  // interval needs it for any event, whereas a folded one needs it only for a task switch or group
  // change, not for items or a marked node.
  const std::vector<Case> cases = {
      {"missing checkpoint", Holds::Missing, 0, kCtsViewPool, 1},
      {"instructions shown", Holds::Nothing, kCtsViewInstructions, kCtsViewPool, 1},
      {"records shown", Holds::Nothing, kCtsViewRecords, kCtsViewPool, 1},
      {"values, pool, no events", Holds::Nothing, kCtsViewValues | kCtsViewShown, kCtsViewPool, 0},
      {"values, pool, items", Holds::Items, kCtsViewValues, kCtsViewPool, 1},
      {"values, no pool", Holds::Nothing, kCtsViewValues, 0, 1},
      {"values, pool with line nodes", Holds::Nothing, kCtsViewValues, kCtsViewPool | kCtsViewLineNodes, 1},
      {"shown, no events", Holds::Nothing, kCtsViewShown, kCtsViewPool, 0},
      {"shown, items", Holds::Items, kCtsViewShown, 0, 1},
      {"shown, a marked node", Holds::Event, kCtsViewShown, 0, 1},
      {"folded, nothing", Holds::Nothing, 0, 0, 0},
      {"folded, a task switch", Holds::TaskSwitch, 0, 0, 1},
      {"folded, a group change", Holds::GroupChange, 0, 0, 1},
      {"folded, items only", Holds::Items, 0, 0, 0},
      {"folded, a marked node only", Holds::Event, 0, 0, 0},
  };
  // The store's table is sized apart from the checkpoint table and needs an entry for interval 1
  // before the loop writes its flags. Six entries also make index 6 the first one beyond it.
  CTS_ViewStore().intervals.resize(6);
  const CtsIntervalItem item = Item(20, 0, kEntry);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that flags and items set by the previous case are gone and the
    // entry nulled by the missing case is filled again.
    CtsContext* checkpoint = Build(1, {});
    CtsIntervalLists& lists = checkpoint->interval;
    switch (c.holds) {
      case Holds::Items:
        // The list points straight at the local item, which is declared outside the loop so that
        // it outlives the pass. The cast only fits the pointer type of the list.
        lists.items = const_cast<CtsIntervalItem*>(&item);
        lists.itemCount = 1;
        break;
      case Holds::TaskSwitch: lists.taskSwitch = 1; break;
      case Holds::GroupChange: lists.groupChange = 1; break;
      case Holds::Event: lists.event = 1; break;
      case Holds::Missing: a_->checkpoints[1] = nullptr; break;
      case Holds::Nothing: break;
    }
    CtsViewInterval& v = CTS_ViewStore().intervals[1];
    v.displayFlags = c.flags;
    v.poolFlags = c.poolFlags;
    EXPECT_EQ(CTS_IntervalNeedsView(1), c.want);
  }
  EXPECT_EQ(CTS_IntervalNeedsView(6), 1) << "beyond the table";
}

// ---- Store marks, rebuild and positions ---------------------------------------------------------

TEST_F(CtsViewTest, ClearingTheMarksKeepsTheSummaryFlagsAndARestartMakesTheStoreStale) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart);
    CtsViewStore& s = CTS_ViewStore();
    s.stale = false;
    s.intervals.assign(3, CtsViewInterval{kCtsViewPool | kCtsViewLineNodes, kCtsViewCollected, 0x45, 9, 0, {}});
    // One interval is left in the middle of collecting, to show that this state is reset as well
    // as the finished one.
    s.intervals[2].state = kCtsViewCollecting;
    CTS_ClearViewMarks(restart);
    for (const CtsViewInterval& v : s.intervals) {
      EXPECT_EQ(v.poolFlags, 0);
      EXPECT_EQ(v.state, kCtsViewNotCollected);
      EXPECT_EQ(v.searchStamp, 0u);
      EXPECT_EQ(v.displayFlags, 0x45);
    }
    EXPECT_EQ(s.stale, restart);
  }
}

TEST_F(CtsViewTest, AForcedRebuildForgetsTheSnapshotsOfTheStoreAndOfBothAnalyses) {
  CtsViewStore& s = CTS_ViewStore();
  s.resultsSnapshot = 3;
  s.updatingSnapshot = 4;
  // SetUp prepares only the foreground analysis, so the background one is made here with a
  // snapshot other than -1.
  CTS_BackgroundCell() = std::make_unique<CtsAnalysis>();
  CTS_BackgroundCell()->snapshot = 6;
  // Without this check the later comparison with -1 could pass though the rebuild changed nothing.
  ASSERT_NE(a_->snapshot, -1);
  CTS_ForceRebuild();
  EXPECT_EQ(s.resultsSnapshot, -1);
  EXPECT_EQ(s.updatingSnapshot, -1);
  EXPECT_EQ(a_->snapshot, -1);
  EXPECT_EQ(CTS_BackgroundCell()->snapshot, -1);
  // Releasing the analyses frees the store's table.
  s.intervals.resize(6);
  s.stale = true;
  CTS_ReleaseAll();
  EXPECT_TRUE(s.intervals.empty());
  EXPECT_FALSE(s.stale);
}

TEST_F(CtsViewTest, TheForegroundAndTheReplayStateAreSavedAsTheyAre) {
  for (const bool owned : {true, false}) {
    SCOPED_TRACE(owned);
    CTS_State().active = owned;
    // The index differs between the passes, so a position kept from the first pass would fail the
    // second.
    CTS_Engine().position = At(33, owned ? 2 : 5);
    CTS_MarkViewsCurrent();
    EXPECT_EQ(CTS_ForegroundPosition().owned, owned);
    EXPECT_EQ(CTS_ForegroundPosition().position, At(33, owned ? 2 : 5));
  }
  CTS_Engine().position = kCtsNoPosition;

  // These positions are globals shared with other tests, so they are saved here and put back at
  // the end.
  const TracePosition saved[] = {TRACE_FlowResumePos, TRACE_FlowMatchPos, TRACE_FlowEndPos};
  // Three different values show which slot each lands in: resume in 0, match in 1, end in 2.
  TRACE_FlowResumePos = At(40, 1);
  TRACE_FlowMatchPos = At(38);
  TRACE_FlowEndPos = At(41);
  CTS_Engine().lastProcessedTime = 4001;
  CTS_SaveDisplayPositions();
  EXPECT_EQ(a_->replay.positions[0], At(40, 1));
  EXPECT_EQ(a_->replay.positions[1], At(38));
  EXPECT_EQ(a_->replay.positions[2], At(41));
  EXPECT_EQ(a_->replay.time, 4001);
  TRACE_FlowResumePos = saved[0];
  TRACE_FlowMatchPos = saved[1];
  TRACE_FlowEndPos = saved[2];
  CTS_Engine().lastProcessedTime = 0;
}

// ---- Record buffer ------------------------------------------------------------------------------

int g_reads = 0;
int ReadNumbered(TraceObject*, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  ++g_reads;
  TRACE_ClearRecord(*out);
  // The record number and mask are written into the output, after the clear that would wipe them,
  // so the test can see what the buffer asked for. At(7, 3) must arrive as 7, without its index.
  out->address = static_cast<std::uint32_t>(record);
  out->pad20 = mask;
  return 0;
}

TEST_F(CtsViewTest, ARecordIsBufferedUntilTheBufferIsFull) {
  object_.readFn = &ReadNumbered;
  g_reads = 0;
  CtsRecordBuffer& b = CTS_ListRecordBuffer();
  // A capacity of 2 still leaves a third slot, which is handed out once the buffer is full. The
  // cursor stays at 2 then, and the address of 0 instead of 11 shows that no read took place.
  b.Reset(2);
  TraceRecord* first = CTS_BufferRecord(&object_, At(7, 3));
  TraceRecord* second = CTS_BufferRecord(&object_, At(9));
  EXPECT_EQ(first, &b.slots[0]);
  EXPECT_EQ(second, &b.slots[1]);
  EXPECT_EQ(first->address, 7u);
  EXPECT_EQ(first->pad20, kTraceReadAll);
  EXPECT_EQ(second->address, 9u);
  EXPECT_TRUE(b.Full());
  // Full: the cursor's slot, not read into.
  TraceRecord* third = CTS_BufferRecord(&object_, At(11));
  EXPECT_EQ(third, &b.slots[2]);
  EXPECT_EQ(third->address, 0u);
  EXPECT_EQ(b.cursor, 2u);
  EXPECT_EQ(g_reads, 2);
  EXPECT_EQ(first->address, 7u) << "the records buffered stay";
  b.Reset(0);
}

// ---- Tree marks ---------------------------------------------------------------------------------

TEST(CtsTreeMarks, TwoCellsEachWithTheirTagAndAttribute) {
  struct Case {
    const char* name;
    void (*print)();
    std::uint8_t quote;
    std::vector<std::uint32_t> cells;
  };
  // The open mark takes the low byte of its second cell from the quote option: 0x27 for the single
  // quote, 0x22 for the double. The closed mark keeps 0x27 even with the double quote set.
  const std::vector<Case> cases = {
      {"open", &CTS_PrintOpenMark, '\'', {0x0400562D, 0x04005627}},
      {"open, double quote", &CTS_PrintOpenMark, '"', {0x0400562D, 0x04005622}},
      {"closed", &CTS_PrintClosedMark, '"', {0x0400562B, 0x04005627}},
      {"none", &CTS_PrintNoMark, '\'', {0x00007E20, 0x00007E20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WIN_CharacterOptions().quoteChar = c.quote;
    // A third cell prefilled with '#' must survive, which proves that a mark writes exactly two
    // cells.
    std::vector<std::uint32_t> cells(3, '#');
    WIN_OutputToCells(cells.data(), 3);
    c.print();
    WIN_ResetOutput();
    std::vector<std::uint32_t> want = c.cells;
    want.push_back('#');
    EXPECT_EQ(cells, want);
  }
  // The option is global, so the single quote is set again for whatever runs next.
  WIN_CharacterOptions().quoteChar = '\'';
}

}  // namespace
