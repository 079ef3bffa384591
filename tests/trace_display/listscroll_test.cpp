// Positions and scrolling of the trace list windows: column moves, row
// moves on the line table, pages, the sentinels, the scroll bar (scaled for
// spans beyond 30 bits), the scroll handler, the pointed line and the line
// source of the find-result list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/ui.h"
#include "core/wincmd.h"
#include "core/host/drvslot.h"
#include "tests/support/core_fixture.h"
#include "tests/support/kvn_test.h"
#include "tests/support/sym_program.h"
#include "trace/display/listwin.h"
#include "window/win.h"
#include "views/varsel.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

TracePosition Pos(std::int64_t record, std::uint16_t index = 0) {
  return (static_cast<TracePosition>(record) << 16) | index;
}

// A trace whose records are made when they are read: record n has the
// time 100 n and the address 4 n.  Reads of the records in `failing` fail.
struct MadeTrace {
  TraceObject object;
  TraceObject* cell = &object;
  int state = 0;  // what the state callback answers
  std::vector<std::int32_t> failing;
  std::int64_t reads = 0;

  MadeTrace(std::int32_t first, std::int32_t last) {
    ANA_InitObject(&object);
    *object.firstCell = first;
    *object.lastCell = last;
    object.recordCount = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{last} - first + 1, std::numeric_limits<std::int32_t>::max()));
    object.readFn = &Read;
    object.stateFn = &State;
    Owner() = this;
  }
  ~MadeTrace() { Owner() = nullptr; }
  MadeTrace(const MadeTrace&) = delete;
  MadeTrace& operator=(const MadeTrace&) = delete;

  static MadeTrace*& Owner() {
    static MadeTrace* owner = nullptr;
    return owner;
  }
  static int Read(TraceObject* object, std::int32_t n, TraceRecord* out, std::uint32_t) {
    MadeTrace* t = Owner();
    if (!t || n < object->First() || n > object->Last()) return 1;
    for (std::int32_t f : t->failing)
      if (f == n) return 7;
    ++t->reads;
    TRACE_ClearRecord(*out);
    out->timestamp = std::int64_t{n} * 100;
    out->flags = 0;
    out->logicalAddress = AddressValue{static_cast<std::uint32_t>(n) * 4u, 0};
    return 0;
  }
  static int State(TraceObject*, const void*) { return Owner() ? Owner()->state : -1; }
};

class ListScrollTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    // The list's temporary files go to the test's own directory.
    coretest::HostSetting("TMP=" + temp_.path() + "/");
    coretest::ReadDirectories(DRV_SlotEntry(kSlotFile) != nullptr);
  }
  // A list window of `rows` body rows and 40 columns over the trace.
  TraceWindowState& Open(MadeTrace& trace, int rows = 10) {
    window_.geometry.width = 40;
    window_.geometry.height = static_cast<std::int16_t>(rows + 1);
    window_.geometry.shownTop = 1;
    TraceWindowState& s = TRACE_CreateListState(window_);
    s.slot = &trace.cell;
    s.lineCapacity = 400;
    s.recordCapacity = 600;
    s.slotCapacity = 400;
    s.byteCapacity = 4096;
    s.lines.resize(static_cast<std::size_t>(s.lineCapacity) + 1);
    s.records.resize(static_cast<std::size_t>(s.recordCapacity) + 2);
    s.slots.resize(static_cast<std::size_t>(s.slotCapacity) + 2);
    s.codeBytes.resize(static_cast<std::size_t>(s.byteCapacity));
    s.readBytes.resize(static_cast<std::size_t>(s.byteCapacity));
    s.writeBytes.resize(static_cast<std::size_t>(s.byteCapacity));
    return s;
  }
  // A find-result list of the hits (kept by the caller).
  TraceWindowState& OpenFindList(MadeTrace& trace, const std::vector<std::int32_t>& hits, int rows = 10) {
    TraceWindowState& s = Open(trace, rows);
    s.kind = TraceListKind::FindAll;
    s.findList = true;
    const TraceFindHits head{hits.data(), static_cast<std::int32_t>(hits.size())};
    s.extra.resize(sizeof head);
    std::memcpy(s.extra.data(), &head, sizeof head);
    return s;
  }
  void TearDown() override {
    TRACE_ReleaseListState(window_);
    KvnTest::TearDown();
  }

  int Scroll(std::int32_t columns, std::int32_t rows, std::int32_t bar = -1) {
    doneColumns_ = doneRows_ = 12345;
    return TRACE_ListScroll(window_, columns, rows, &doneColumns_, &doneRows_, bar);
  }

  // The record on the window's last row: the anchor's line walked by the
  // row offset in the line table built around it.
  std::int32_t BottomRecord(TraceWindowState& s) {
    std::int32_t entry = 0;
    std::int32_t offset = 0;
    EXPECT_EQ(TRACE_BuildListLines(s, &entry, &offset, s.anchor, 12, s.rowOffset + 12), 0);
    offset = -s.rowOffset;
    EXPECT_EQ(TRACE_FindListLine(&entry, &offset, s.anchor, s.lines.data(), false), 1);
    return s.lines[static_cast<std::size_t>(entry)].Record();
  }

  WindowRecord window_;
  CoreTempDir temp_;
  std::int32_t doneColumns_ = 0;
  std::int32_t doneRows_ = 0;
};

TEST_F(ListScrollTest, ColumnsStayWithinTheContent) {
  struct Case {
    std::int32_t from;
    std::int32_t content;
    std::int32_t move;
    std::int32_t done;
  };
  const std::vector<Case> cases = {
      {0, 100, 5, 5},       {0, 100, 60, 60},      {0, 100, 61, 60},  {50, 100, 30, 10},
      {10, 100, -4, -4},    {10, 100, -40, -10},   {0, 30, 5, 0},     {0, 100, kListToEnd, 60},
      {20, 100, kListToStart, -20},                 {0, 100, 0, 0},
  };
  MadeTrace trace(0, 99);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " content " << c.content << " move " << c.move);
    Open(trace);
    window_.geometry.scrollColumn = c.from;
    window_.contentWidth = c.content;
    window_.redraw = 0;
    EXPECT_EQ(Scroll(c.move, 0), 2);
    EXPECT_EQ(doneColumns_, c.done);
    EXPECT_EQ(doneRows_, 0);
    EXPECT_EQ(window_.geometry.scrollColumn, c.from + c.done);
    EXPECT_EQ((window_.redraw & kRedrawSeparators) != 0, c.done != 0);
  }
}

// Moves beyond the window go by record numbers: the top record plus the move,
// limited to the trace, and the two sentinels.
TEST_F(ListScrollTest, LargeMovesByRecord) {
  struct Case {
    const char* what;
    std::int32_t top;
    std::int32_t move;
    std::int64_t record;
    std::int32_t done;
    std::int32_t pending;
  };
  const std::vector<Case> cases = {
      {"a page and more", 500, 40, 540, 40, 0},
      {"back by more than a page", 500, -40, 460, -40, 0},
      {"to the end", 500, kListToEnd, 999, kListToEnd, 10},
      {"to the start", 500, kListToStart, 100, kListToStart, 0},
      {"past the end: the part that fitted", 980, 40, 999, 19, 0},
      {"before the start: the part that fitted", 120, -40, 100, -20, 0},
      {"far past the end becomes the end sentinel", 2000, 40, 999, kListToEnd, 10},
      {"far before the start becomes the start sentinel", 10, -40, 100, kListToStart, 0},
  };
  MadeTrace trace(100, 999);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceWindowState& s = Open(trace);
    s.topRecord = c.top;
    s.anchor = Pos(c.top + 9);
    s.rowOffset = 3;
    s.drawn = true;
    s.cursorRow = -1;
    EXPECT_EQ(Scroll(0, c.move), 2);
    EXPECT_EQ(doneRows_, c.done);
    EXPECT_EQ(s.anchor, Pos(c.record));
    EXPECT_EQ(s.rowOffset, 0);
    EXPECT_FALSE(s.drawn);
    EXPECT_EQ(s.pendingScroll, c.pending);
  }
}

// The end sentinel shows the last record, and the pending scroll of the next
// redraw moves further down only as far as the trace goes.
TEST_F(ListScrollTest, EndSentinelThenPendingScroll) {
  MadeTrace trace(0, 999);
  TraceWindowState& s = Open(trace);
  s.anchor = Pos(10);
  ASSERT_EQ(Scroll(0, kListToEnd), 2);
  EXPECT_EQ(s.anchor, Pos(999));
  EXPECT_EQ(s.pendingScroll, 10);
  EXPECT_EQ(BottomRecord(s), 999);
  // The redraw scrolls by the pending rows: the last record stays the last row.
  ASSERT_EQ(Scroll(0, s.pendingScroll), 2);
  EXPECT_EQ(BottomRecord(s), 999);
  EXPECT_GE(doneRows_, 0);
  EXPECT_LT(doneRows_, 10);
}

TEST_F(ListScrollTest, RowsWalkTheLines) {
  struct Case {
    const char* what;
    std::int32_t record;
    std::int32_t move;
    std::int32_t bottom;
    std::int32_t done;
  };
  const std::vector<Case> cases = {
      {"one row down", 500, 1, 501, 1},
      {"two rows up", 500, -2, 498, -2},
      {"a page down", 500, 10, 510, 10},
      {"a page up", 500, -10, 490, -10},
      {"up from the first record stops at it", 0, -3, 0, 0},
      {"up near the first record: the move that was possible", 2, -5, 0, -2},
      {"down from the last record stops at it", 999, 4, 999, 0},
      {"a page down near the end", 995, 10, 999, 4},
  };
  MadeTrace trace(0, 999);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceWindowState& s = Open(trace);
    s.anchor = Pos(c.record);
    s.cursorRow = 5;
    EXPECT_EQ(Scroll(0, c.move), 2);
    EXPECT_EQ(doneRows_, c.done);
    EXPECT_EQ(BottomRecord(s), c.bottom);
    // The cursor stays on its line.
    EXPECT_EQ(s.cursorRow, 5 - c.done);
  }
}

// A small move on a drawn window walks the table it has; when that table
// ends before the trace does, the lines are built again.
TEST_F(ListScrollTest, SmallMovesOnTheDrawnTable) {
  MadeTrace trace(0, 999);
  TraceWindowState& s = Open(trace);
  s.anchor = Pos(500);
  std::int32_t entry = 0;
  std::int32_t offset = 0;
  ASSERT_EQ(TRACE_BuildListLines(s, &entry, &offset, s.anchor, 10, 10), 0);
  s.drawn = true;
  const std::int64_t reads = trace.reads;
  ASSERT_EQ(Scroll(0, 2), 2);
  EXPECT_EQ(trace.reads, reads) << "the table was walked, not built";
  EXPECT_EQ(BottomRecord(s), 502);
  // A table that ends right after the anchor: built again.
  s.anchor = Pos(600);
  s.rowOffset = 0;
  ASSERT_EQ(TRACE_BuildListLines(s, &entry, &offset, s.anchor, 2, 1), 0);
  for (std::size_t i = 0; i < s.lines.size() && s.lines[i].flags; ++i)
    if (s.lines[i].Record() > 600) {
      s.lines[i] = TraceListLine{};
      break;
    }
  s.drawn = true;
  ASSERT_EQ(Scroll(0, 2), 2);
  EXPECT_EQ(doneRows_, 2);
  EXPECT_EQ(BottomRecord(s), 602);
}

TEST_F(ListScrollTest, UnreadableTrace) {
  MadeTrace trace(0, 999);
  TraceWindowState& s = Open(trace);
  s.anchor = Pos(500);
  trace.state = -1;
  for (std::int32_t move : {1, 30, kListToEnd}) {
    SCOPED_TRACE(move);
    EXPECT_EQ(Scroll(0, move), -1);
    EXPECT_EQ(s.anchor, Pos(500));
  }
  // The scroll handler answers 4 while a line source is busy.
  WIN_ScrollRequest().lineStep = 1;
  EXPECT_EQ(TRACE_ListScrollHandler(window_), -1);
  s.busy = true;
  WIN_ScrollRequest().lineStep = 1;
  EXPECT_EQ(TRACE_ListScrollHandler(window_), 4);
  EXPECT_EQ(WIN_ScrollRequest().lineStep, 0) << "the request is used up";
}

// 2^31 records: the scroll bar counts in units of 65536 records.
TEST_F(ListScrollTest, ScrollBarOfAHugeTrace) {
  MadeTrace trace(0, std::numeric_limits<std::int32_t>::max());
  TraceWindowState& s = Open(trace);
  s.scrollShift = 16;
  struct Case {
    std::int32_t bar;
    std::int64_t record;
  };
  const std::vector<Case> cases = {
      {0, 0},
      {1, 65536},
      {2, 131072},
      {127, 127 * 65536},
      {128, 129 * 65536},          // the position plus its 128th
      {16384, (16384 + 128) * std::int64_t{65536}},
      {32767, std::numeric_limits<std::int32_t>::max()},  // beyond the last record
  };
  WIN_SetCurrent(&window_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar);
    s.anchor = Pos(12345);
    // A thumb drag as the window system hands it over.
    WIN_ScrollRequest() = WinScrollRequest{0, 0x10000FFF, kScrollFromThumb};
    WIN_ThumbTarget() = c.bar;
    EXPECT_EQ(TRACE_ListScrollHandler(window_), 2);
    EXPECT_EQ(WIN_ThumbTarget(), -1) << "the position is used up";
    EXPECT_EQ(s.anchor >> 16, c.record);
    EXPECT_EQ(s.anchor & 0xFFFF, 0u);
    // The lines around it are made on demand.
    EXPECT_EQ(BottomRecord(s), c.record);
  }
  // Successive positions lie 65536 records apart.
  std::int64_t previous = -1;
  for (std::int32_t bar = 0; bar < 100; ++bar) {
    WIN_ScrollRequest() = WinScrollRequest{0, 0x10000FFF, kScrollFromThumb};
    WIN_ThumbTarget() = bar;
    ASSERT_EQ(TRACE_ListScrollHandler(window_), 2);
    if (previous >= 0) {
      EXPECT_EQ((s.anchor >> 16) - previous, 65536);
    }
    previous = s.anchor >> 16;
  }
  EXPECT_LT(trace.reads, 100000) << "only the records around the positions are read";
  WIN_SetCurrent(nullptr);
}

// The window system's scroll events reach the list through its scroll
// handler: steps, pages, the two ends and a drag of the bar set in units of
// 2^16 records (which the window system scales once more).
TEST_F(ListScrollTest, ScrollEventsOfTheWindowSystem) {
  struct Case {
    const char* what;
    std::int32_t last;
    int kind;
    int value;
    std::int64_t bottom;
  };
  const std::int64_t huge = std::numeric_limits<std::int32_t>::max();
  const std::vector<Case> cases = {
      {"a line down", 999, 2, 0, 501},
      {"a line up", 999, 8, 0, 499},
      {"a page down", 999, 18, 0, 508},  // a page is the body less two rows
      {"a page up", 999, 24, 0, 492},
      {"to the end", 999, 34, 0, 999},
      {"to the start", 999, 40, 0, 0},
      // The bar of 32767 units shows 16383 (shift 1): unit 1000 is 2000 of the list's.
      {"a drag of the bar", huge, kScrollThumbV, 1000, (2000 + 2000 / 128) * std::int64_t{65536}},
      {"a drag to the end of the bar", huge, kScrollThumbV, 16383, huge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MadeTrace trace(0, c.last);
    TraceWindowState& s = Open(trace);
    window_.scroll = &TRACE_ListScrollHandler;
    s.scrollShift = c.last > 0x3FFFFFFF ? 16 : 0;
    s.anchor = Pos(500);
    s.topRecord = 491;
    WIN_SetCurrent(&window_);
    const std::int64_t span = (std::int64_t{c.last} + (1 << s.scrollShift) - 1) >> s.scrollShift;
    WIN_SetLineScrollRaw(static_cast<int>(span), 0, 1);
    WIN_HandleScroll(window_, c.kind, c.value);
    EXPECT_EQ(BottomRecord(s), c.bottom);
    EXPECT_EQ(WIN_ScrollRequest().lineStep, 0);
    EXPECT_EQ(WIN_ThumbTarget(), -1);
    WIN_SetCurrent(nullptr);
    TRACE_ReleaseListState(window_);
  }
}

TEST_F(ListScrollTest, TrackingWindowMarksItselfScrolled) {
  MadeTrace trace(0, 999);
  TraceWindowState& s = Open(trace);
  WIN_SetCurrent(&window_);
  struct Case {
    std::int32_t trackMode;
    std::int32_t rows;
    std::int32_t columns;
    bool marked;
  };
  const std::vector<Case> cases = {{1, 30, 0, true}, {0, 30, 0, false}, {1, 0, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "track " << c.trackMode << " rows " << c.rows);
    s.trackMode = c.trackMode;
    s.anchor = Pos(500);
    window_.contentWidth = 100;
    window_.geometry.heldScroll = kHeldScrollNone;
    WIN_ScrollRequest() = WinScrollRequest{c.columns, c.rows, kScrollFromStep};
    EXPECT_EQ(TRACE_ListScrollHandler(window_), 2);
    EXPECT_EQ(window_.geometry.heldScroll == kHeldScrollUser, c.marked);
  }
  WIN_SetCurrent(nullptr);
}

TEST_F(ListScrollTest, FindListScrollsPlainRows) {
  MadeTrace trace(0, 999);
  std::vector<std::int32_t> hits;
  for (int i = 0; i < 50; ++i) hits.push_back(i * 7);
  struct Case {
    std::int32_t from;
    std::int32_t move;
    std::int32_t origin;
    int result;
  };
  const std::vector<Case> cases = {
      {0, 5, 5, 2}, {0, 100, 40, 2}, {30, -100, 0, 2}, {10, 0, 10, 1}, {40, 3, 40, 1}, {0, kListToEnd, 40, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " move " << c.move);
    TraceWindowState& s = OpenFindList(trace, hits);
    window_.contentHeight = 50;
    s.verticalOrigin = c.from;
    EXPECT_EQ(Scroll(0, c.move), c.result);
    EXPECT_EQ(s.verticalOrigin, c.origin);
    EXPECT_EQ(doneRows_, c.origin - c.from);
    EXPECT_TRUE(s.drawn);
    // The lines start with the hit before the first row.
    ASSERT_NE(s.lines[1].flags, 0);
    EXPECT_EQ(s.lines[1].Record(), hits[static_cast<std::size_t>(c.origin)]);
  }
}

// A click on a source row selects the expression or brace range under the
// pointer and makes it the selection expression.
TEST_F(ListScrollTest, SourceRowBraces) {
  symtest::SetSourceText("list.c", "int f(int a)\n{\n  return (a + 1) * 2;\n}\n");
  symtest::AddLine({0x1000, 0x100F, 3});
  MadeTrace trace(0, 99);
  TraceWindowState& s = Open(trace, 3);
  for (std::size_t i = 0; i < 3; ++i) {
    TraceListLine& l = s.lines[i];
    l = TraceListLine{};
    l.flags = i == 1 ? kLineSource : kLineRecord;
    l.lines = 1;
    l.position = Pos(static_cast<std::int64_t>(i) + 5);
    l.address = AddressValue{0x1000, 0};
  }
  s.lines[3] = TraceListLine{};
  s.anchor = Pos(7);
  s.drawn = true;
  s.rowSourceLine[1] = 3;
  s.rowSourceColumn[1] = 6;  // the source text starts in column 6
  WIN_Pointer().inside = true;
  WIN_Pointer().outside = false;
  WIN_Pointer().line = 1;
  WIN_Pointer().cell = 0;
  struct Case {
    int column;  // in the source text
    int action;
    const char* expression;
  };
  const std::vector<Case> cases = {
      {9, 3, "(a + 1)"},   // on the opening brace
      {15, 3, "(a + 1)"},  // on the closing one
      {10, 3, "a"},        // on a name
      {0, 15, nullptr},    // on blanks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    VAR_SetSelectionText({});
    WIN_Pointer().contentColumn = 6 + c.column;
    EXPECT_EQ(TRACE_ListPointedLine(window_, false), c.action);
    if (c.expression) {
      EXPECT_EQ(VAR_Selection().expression, c.expression);
      EXPECT_EQ(VAR_Selection().line, 3u);
    }
  }
  WIN_ClearInputFocus();
}

TEST_F(ListScrollTest, FindListPointedLine) {
  MadeTrace trace(0, 999);
  const std::vector<std::int32_t> hits = {3, 30, 300, 301, 302};
  TraceWindowState& s = OpenFindList(trace, hits, 3);
  window_.contentHeight = 5;
  s.verticalOrigin = 1;
  std::int32_t entry = 0;
  std::int32_t offset = 0;
  ASSERT_EQ(TRACE_BuildListLines(s, &entry, &offset, s.anchor, 0, 3), 0);
  s.drawn = true;
  WIN_Pointer().inside = true;
  WIN_Pointer().outside = false;
  WIN_Pointer().cell = 0;
  struct Case {
    int row;
    int action;
    std::int32_t record;
  };
  // Row 0 shows the second hit; rows beyond the hits select nothing.
  const std::vector<Case> cases = {{0, 1, 30}, {2, 1, 301}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    WIN_Pointer().line = c.row;
    EXPECT_EQ(TRACE_ListPointedLine(window_, true), c.action);
    EXPECT_EQ(s.cursorRecord, c.record);
  }
  window_.contentHeight = 2;
  WIN_Pointer().line = 2;
  EXPECT_EQ(TRACE_ListPointedLine(window_, true), 0);
}

TEST(FindListLines, ReadRecordListLines) {
  MadeTrace trace(0, 999);
  const std::vector<std::int32_t> hits = {5, 9, 20, 33};
  const TraceFindHits head{hits.data(), static_cast<std::int32_t>(hits.size())};
  struct Case {
    const char* what;
    std::int32_t first;
    std::int32_t rows;
    std::vector<std::int32_t> records;  // -1: the row before the first hit
    std::int32_t failing = -1;
    int result = 0;
  };
  const std::vector<Case> cases = {
      {"from the start: a row outside the trace first", 0, 2, {-1, 5, 9}},
      {"from the second hit on", 2, 1, {9, 20}},
      {"not beyond the list", 1, 10, {5, 9, 20, 33}},
      {"past the list", 6, 3, {}},
      {"no rows: one line", 3, 0, {20}},
      {"a read error ends the table", 1, 10, {5, 9}, 20, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace.failing = {c.failing};
    std::vector<TraceListLine> lines(16);
    std::vector<TraceRecord> records(16);
    for (TraceListLine& l : lines) l.flags = 0xFFFF;
    EXPECT_EQ(TRACE_ReadRecordListLines(&trace.object, lines.data(), records.data(), c.first, c.rows, &head),
              c.result);
    std::size_t slot = 0;
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      SCOPED_TRACE(i);
      const TraceListLine& l = lines[i];
      EXPECT_EQ(l.lines, 1);
      if (c.records[i] < 0) {
        EXPECT_EQ(l.flags, kLineOutside);
        EXPECT_EQ(l.record, nullptr);
        EXPECT_TRUE(TRACE_TimeIsUnset(l.time));
        continue;
      }
      EXPECT_EQ(l.flags, kLineRecord);
      EXPECT_EQ(l.position, Pos(c.records[i]));
      EXPECT_EQ(l.time, c.records[i] * 100);
      EXPECT_EQ(l.address.offset, static_cast<std::uint32_t>(c.records[i]) * 4u);
      EXPECT_EQ(l.record, &records[slot]);
      ++slot;
    }
    EXPECT_EQ(lines[c.records.size()].flags, 0) << "the table ends after its lines";
    EXPECT_TRUE(TRACE_TimeIsUnset(records[slot].timestamp)) << "the slot after the last record";
  }
  // Without search data the list is empty.
  std::vector<TraceListLine> lines(4);
  std::vector<TraceRecord> records(4);
  EXPECT_EQ(TRACE_ReadRecordListLines(&trace.object, lines.data(), records.data(), 1, 3, nullptr), 0);
  EXPECT_EQ(lines[0].flags, 0);
}

// Pointing at a row: the row's entry is found from the anchor, and rows
// outside the trace select nothing.
TEST_F(ListScrollTest, PointedLine) {
  MadeTrace trace(10, 20);
  TraceWindowState& s = Open(trace, 6);
  // Rows top to bottom: "-*****", 10, 11, its instruction, 12, "+*****".
  const struct {
    std::uint16_t flags;
    std::int32_t record;
    std::uint16_t index;
  } rows[] = {{kLineOutside, 9, 0},
              {kLineRecord | kLineAnchor, 10, 0},
              {kLineRecord | kLineAnchor, 11, 0},
              {kLineInstruction, 11, 0x8000},
              {kLineRecord | (kLineKindPreformatted << 8), 12, 0},
              {kLineOutside, 21, 0}};
  for (std::size_t i = 0; i < 6; ++i) {
    TraceListLine& l = s.lines[i];
    l = TraceListLine{};
    l.flags = rows[i].flags;
    l.lines = 1;
    l.position = Pos(rows[i].record, rows[i].index);
    l.time = rows[i].record * 100;
    l.address = AddressValue{0x1000u + static_cast<std::uint32_t>(i), 0};
  }
  s.lines[6] = TraceListLine{};
  s.anchor = Pos(12);
  s.rowOffset = 1;  // record 12 on the second row from the bottom
  s.drawn = true;
  struct Case {
    int row;
    bool moving;
    int action;
    std::int32_t record;
    bool address;
  };
  const std::vector<Case> cases = {
      {0, false, 0, TRACE_UNSET, false},  // outside the trace
      {1, false, 1, 10, false},
      {2, true, 1, 11, false},
      {3, false, 2, 11, true},
      {4, false, 14, 12, false},
      {5, false, 0, TRACE_UNSET, false},
  };
  WIN_Pointer().inside = true;
  WIN_Pointer().outside = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    s.cursorRecord = TRACE_UNSET;
    s.cursorRow = -1;
    WIN_Pointer().line = c.row;
    WIN_Pointer().cell = 0;
    EXPECT_EQ(TRACE_ListPointedLine(window_, c.moving), c.action);
    EXPECT_EQ(TRACE_PointedRow().hasAddress, c.address);
    if (c.action != 0) {
      EXPECT_EQ(s.cursorRecord, c.record);
      EXPECT_EQ(s.cursorRow, c.row);
      EXPECT_EQ(TRACE_PointedRow().record, c.record);
      EXPECT_EQ(TRACE_PointedRow().time, c.record * 100);
      EXPECT_EQ(s.cursorAnchorRow, c.row);
    } else {
      EXPECT_EQ(s.cursorRecord, TRACE_UNSET);
    }
  }
  // The clickable fields of a row by their tags.
  const std::vector<std::pair<std::uint32_t, int>> tags = {{3, 8}, {4, 9}, {5, 10}, {8, 13}, {9, 1}};
  for (const auto& [tag, action] : tags) {
    SCOPED_TRACE(tag);
    WIN_Pointer().line = 1;
    WIN_Pointer().cell = tag << 24;
    EXPECT_EQ(TRACE_ListPointedLine(window_, false), action);
  }
  // A source row: its address is pointed; a click finds no brace match
  // without the program's sources.
  s.lines[3].flags = kLineSource;
  s.rowSourceLine[3] = 12;
  s.rowSourceColumn[3] = 4;
  WIN_Pointer().line = 3;
  WIN_Pointer().cell = 0;
  EXPECT_EQ(TRACE_ListPointedLine(window_, true), 1);
  EXPECT_TRUE(TRACE_PointedRow().hasAddress);
  EXPECT_EQ(TRACE_PointedRow().address.offset, 0x1003u);
  EXPECT_EQ(TRACE_PointedRow().sourceLine, 12);
  EXPECT_EQ(TRACE_ListPointedLine(window_, false), 15);
  // Not drawn yet, or no row pointed: nothing.
  WIN_Pointer().cell = 0;
  WIN_Pointer().line = 1;
  s.drawn = false;
  EXPECT_EQ(TRACE_ListPointedLine(window_, false), 0);
  s.drawn = true;
  WIN_Pointer().inside = false;
  EXPECT_EQ(TRACE_ListPointedLine(window_, false), 0);
  WIN_ClearInputFocus();
}

}  // namespace
