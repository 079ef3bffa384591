// The line-table search and walk, column widths, record-number widths, the
// clone handler and the IGNORE item of the trace list windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/kvn_test.h"
#include "trace/display/listwin.h"
#include "trace/items/listitem.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

// One entry of a hand-built line table: flags, rows and the record (and
// instruction index) of its position.
struct Row {
  std::uint16_t flags;
  // Rows the entry takes on the screen; 0 hides it, and the walks pass over it.
  std::uint16_t lines;
  std::int32_t record;
  std::uint16_t index = 0;
};

// Record lines have the anchor flag, which a search by position matches and a grouped walk ends
// on; the other two kinds lack it.
constexpr std::uint16_t R = kLineRecord | kLineAnchor;  // a record line
constexpr std::uint16_t I = kLineInstruction;            // an instruction of the record before
constexpr std::uint16_t O = kLineOutside;                // beyond an end of the trace

// The cast comes before the shift, so the shift is done in the type of the position. The index
// fills the low 16 bits.
TracePosition Pos(std::int32_t record, std::uint16_t index = 0) {
  return (static_cast<TracePosition>(record) << 16) | index;
}

// The search and the walk get a pointer but no length, so an entry with flags 0 must close each
// table. An empty list of rows still gives a table with that one entry.
std::vector<TraceListLine> Table(const std::vector<Row>& rows) {
  std::vector<TraceListLine> table;
  for (const Row& r : rows) {
    TraceListLine line;
    line.flags = r.flags;
    line.lines = r.lines;
    line.position = Pos(r.record, r.index);
    table.push_back(line);
  }
  table.emplace_back();  // the end entry (flags 0)
  return table;
}

// The table of a short trace: "-*****", records 10, 11 (two instructions),
// 12 (two rows), 13, "+*****".
const std::vector<Row> kTrace = {
    {O, 1, 9},          // 0
    {R, 1, 10},         // 1
    {R, 1, 11},         // 2
    {I, 1, 11, 0x8000}, // 3
    {I, 1, 11, 0x8001}, // 4
    {R, 2, 12},         // 5
    {R, 1, 13},         // 6
    {O, 1, 14},         // 7
};

// A positive offset goes up from the found entry, a negative one down. On success the rest is zero
// or negative and counts rows inside the entry. From record 11 with -4, two rows go to entries 3
// and 4, the third reaches entry 5 and the fourth its second row, so the result is entry 5 with
// -1.
TEST(TraceListLines, FindListLine) {
  struct Case {
    const char* what;
    std::vector<Row> rows;
    TracePosition position;
    std::int32_t offset;
    bool group;
    int result;
    std::int32_t entry;
    std::int32_t remaining;
  };
  const std::vector<Row> sparse = {{R, 1, 10}, {R, 1, 20}, {R, 1, 30}, {R, 1, 40}};
  // With group set, an anchor and the entries up to the next anchor count as one. Record 11 then
  // has the rows of entries 2 to 4, so -1 stays on entry 2 and -3 reaches entry 5. The smallest
  // offset is a case because it has no positive counterpart: negating it would overflow.
  const std::vector<Case> cases = {
      {"empty table", {}, Pos(10), 0, false, -1, 0, 0},
      {"anchor found", kTrace, Pos(12), 0, false, 1, 5, 0},
      {"between two anchors: the one before the later", sparse, Pos(25), 0, false, 1, 1, 0},
      {"before the second entry: the second entry", sparse, Pos(5), 0, false, 1, 1, 0},
      {"after the last entry's position", sparse, Pos(45), 0, false, -1, 0, 0},
      {"an instruction's position is no anchor", {{R, 1, 10}, {I, 1, 10, 0x8000}, {R, 1, 20}, {R, 1, 30}},
       Pos(10, 0x8000), 0, false, 1, 1, 0},
      {"a row inside the entry", kTrace, Pos(12), -1, false, 1, 5, -1},
      {"rows below the entry", kTrace, Pos(11), -3, false, 1, 5, 0},
      {"rows below into a two-row entry", kTrace, Pos(11), -4, false, 1, 5, -1},
      {"one row above", kTrace, Pos(12), 1, false, 1, 4, 0},
      {"above into a two-row entry", kTrace, Pos(13), 1, false, 1, 5, -1},
      {"above the table start", kTrace, Pos(10), 3, false, -1, 0, 0},
      {"below the table end", kTrace, Pos(13), -2, false, -1, 0, 0},
      {"grouped: instructions count with their record", kTrace, Pos(11), -1, true, 1, 2, -1},
      {"grouped: the walk ends on anchors", kTrace, Pos(11), -3, true, 1, 5, 0},
      {"grouped: above a group", kTrace, Pos(12), 2, true, 1, 2, -1},
      {"hidden entries are passed", {{R, 1, 10}, {R, 0, 11}, {R, 0, 12}, {R, 1, 13}, {R, 1, 14}}, Pos(10), -1,
       false, 1, 3, 0},
      {"a hidden entry found gives the next shown one", {{R, 1, 10}, {R, 0, 11}, {R, 1, 13}}, Pos(11), 0, false,
       1, 2, 0},
      {"the largest offsets leave the table", kTrace, Pos(12), 0x7FFFFFFF, false, -1, 0, 0},
      {"the smallest offsets leave the table", kTrace, Pos(12), -0x7FFFFFFF - 1, false, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TraceListLine> table = Table(c.rows);
    std::int32_t entry = -7;
    std::int32_t offset = c.offset;
    EXPECT_EQ(TRACE_FindListLine(&entry, &offset, c.position, table.data(), c.group), c.result);
    if (c.result == 1) {
      EXPECT_EQ(entry, c.entry);
      EXPECT_EQ(offset, c.remaining);
      // The remaining offset names a row of the entry (of its group).
      std::int32_t rows = table[static_cast<std::size_t>(entry)].lines;
      for (std::size_t i = static_cast<std::size_t>(entry) + 1; c.group && table[i].flags && !table[i].IsAnchor(); ++i)
        rows += table[i].lines;
      EXPECT_LE(offset, 0);
      EXPECT_GT(offset + rows, 0);
    }
  }
}

// The signs run the other way here: a positive move goes down the list, and the row offset counts
// rows below the entry. The place comes back as the position of a record line and a row offset, so
// one row down from record 11 is still record 11, with offset 1.
TEST(TraceListLines, MoveListLines) {
  struct Case {
    const char* what;
    std::vector<Row> rows;
    std::int32_t entry;
    std::int32_t offset;
    std::int32_t move;
    int result;
    TracePosition position;
    std::int32_t newOffset;
    std::int32_t done;
  };
  // move returns the rows walked, so a stop at a limit shortens it: record 13 is 6 rows below
  // record 10, and a move of 100 gives 6. The walk stops before the outside lines; starting on one
  // and going outwards gives 0. The row offset is added to the move: offset 2 and move 1 from
  // record 11 make three rows, which is the first row of record 12.
  const std::vector<Case> cases = {
      {"no move", kTrace, 2, 0, 0, 1, Pos(11), 0, 0},
      {"one row into the instructions keeps the record", kTrace, 2, 0, 1, 1, Pos(11), 1, 1},
      {"past the instructions to the next record", kTrace, 2, 0, 3, 1, Pos(12), 0, 3},
      {"into the second row of an entry", kTrace, 2, 0, 4, 1, Pos(12), 1, 4},
      {"the row offset counts with the move", kTrace, 2, 2, 1, 1, Pos(12), 0, 1},
      {"beyond the end: the last row, a shorter move", kTrace, 1, 0, 100, 1, Pos(13), 0, 6},
      {"the end sentinel stops on the last row", kTrace, 1, 0, kListToEnd, 1, Pos(13), 0, 6},
      {"the start sentinel stops on the first record", kTrace, 6, 0, kListToStart, 1, Pos(10), 0, -6},
      {"beyond the end of a two-row last entry", {{O, 1, 9}, {R, 1, 10}, {R, 2, 11}, {O, 1, 12}}, 1, 0, 9, 1,
       Pos(11), 1, 2},
      {"back one row", kTrace, 5, 0, -1, 1, Pos(11), 2, -1},
      {"back into a two-row entry", kTrace, 6, 0, -1, 1, Pos(12), 1, -1},
      {"back from the first record", kTrace, 1, 0, -3, 1, Pos(10), 0, 0},
      {"back beyond the start: the move that was possible", kTrace, 5, 0, -10, 1, Pos(10), 0, -4},
      {"a table without a limit entry stops at its start", {{R, 1, 10}, {R, 1, 11}}, 1, 0, -5, 1, Pos(10), 0, -1},
      {"forward on the end limit", kTrace, 7, 0, 1, 0, 0, 0, 1},
      {"backward on the start limit", kTrace, 0, 0, -1, 0, 0, 0, -1},
      {"a negative row offset walks back", kTrace, 5, -2, 0, 1, Pos(11), 1, 0},
      // A record and the lines of its flow that carry the same position: the
      // first entry of that position is the anchor.
      {"same position: the first anchor of it", {{R, 1, 10}, {R, 1, 11}, {R | kLineInstruction, 2, 11}, {R, 1, 12}},
       0, 0, 2, 1, Pos(11), 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TraceListLine> table = Table(c.rows);
    TracePosition position = 0;
    std::int32_t offset = c.offset;
    std::int32_t move = c.move;
    EXPECT_EQ(TRACE_MoveListLines(table.data(), c.entry, &position, &offset, &move), c.result);
    EXPECT_EQ(move, c.done);
    if (c.result == 1) {
      EXPECT_EQ(position, c.position);
      EXPECT_EQ(offset, c.newOffset);
    }
  }
}

// Walking by a move and back by the same move returns to the same place.
TEST(TraceListLines, MoveAndBackAgain) {
  std::vector<TraceListLine> table = Table(kTrace);
  // From record 10, five rows reach the second row of record 12, so no move here is cut short by
  // the end.
  for (std::int32_t move = 1; move <= 5; ++move) {
    SCOPED_TRACE(move);
    TracePosition position = 0;
    std::int32_t offset = 0;
    std::int32_t forward = move;
    ASSERT_EQ(TRACE_MoveListLines(table.data(), 1, &position, &offset, &forward), 1);
    std::int32_t entry = 0;
    std::int32_t found = 0;
    // The walk returns a position and not an entry, so the way back needs the search first. The
    // row offset of the first walk is passed on unchanged.
    ASSERT_EQ(TRACE_FindListLine(&entry, &found, position, table.data(), false), 1);
    std::int32_t back = -move;
    ASSERT_EQ(TRACE_MoveListLines(table.data(), entry, &position, &offset, &back), 1);
    EXPECT_EQ(back, -move);
    EXPECT_EQ(position, Pos(10));
    EXPECT_EQ(offset, 0);
  }
}

// The larger of depth and record count decides. The width is a sign and an even number of digits,
// at least four: 9999 fits in 5, while 10000 has five digits and takes 7. With both at 0, or
// without an object, it is 7.
TEST(TraceListSupport, RecordNumberWidth) {
  struct Case {
    std::int32_t depth;
    std::int32_t count;
    int width;
  };
  const std::vector<Case> cases = {
      {0, 0, 7},          {1, 0, 5},          {9999, 0, 5},         {10000, 0, 7},
      {999999, 0, 7},     {1000000, 0, 9},    {99999999, 0, 9},     {100000000, 0, 11},
      {0x7FFFFFFF, 0, 11}, {0, 9999, 5},      {0, 1000000, 9},      {500, 2000000, 9},
      {2000000, 500, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " count " << c.count);
    TraceObject object;
    std::int32_t depth = c.depth;
    object.depthCell = &depth;
    object.recordCount = c.count;
    EXPECT_EQ(TRACE_RecordNumberWidth(&object), c.width);
  }
  EXPECT_EQ(TRACE_RecordNumberWidth(nullptr), 7);
}

// The top bit marks a fixed column and the other bits hold its width. The end mark -1 has this bit
// set too, so it must be recognised as a whole value.
constexpr std::int32_t kFixed = static_cast<std::int32_t>(0x80000000u);

TEST(TraceListSupport, ColumnWidthsFollowTheSeparators) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> columns;
    std::vector<std::int32_t> widths;  // of the three items afterwards
    std::int32_t content;
  };
  // Column 0 stands before the first item, so item i takes column i + 1, less one; a fixed column
  // leaves its item alone. In the first case 9 gives 8, the fixed 6 leaves 5, 12 gives 11, and the
  // content is 4 + 9 + 6 + 12 = 31.
  const std::vector<Case> cases = {
      {"dragged columns give their width less one", {kFixed | 4, 9, kFixed | 6, 12, -1}, {8, 5, 11}, 31},
      {"a fixed column keeps its item's width", {kFixed | 0, kFixed | 3, kFixed | 3, kFixed | 3, -1}, {5, 5, 5}, 9},
      {"a column of width 0 gives no negative width", {kFixed | 0, 0, 6, 6, -1}, {0, 5, 5}, 12},
      {"fewer columns than items", {kFixed | 2, 4, -1}, {3, 5, 5}, 6},
      {"no table", {}, {5, 5, 5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowRecord window;
    TraceWindowState& state = TRACE_CreateListState(window);
    state.items.assign(4, ListItem{});
    for (int i = 0; i < 3; ++i) state.items[static_cast<std::size_t>(i)].width = 5;
    window.columns = c.columns;
    TRACE_UpdateColumnWidths(window);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(state.items[i].width, c.widths[i]) << "item " << i;
    EXPECT_EQ(state.contentWidth, c.content);
    EXPECT_EQ(state.columns, c.columns);
    TRACE_ReleaseListState(window);
  }
}

// Two handlers that serve by their addresses. Their return values differ, so a linker that merges
// equal functions cannot make them one.
int ListDraw(WindowRecord&) { return 1; }
int OtherDraw(WindowRecord&) { return 2; }

// Result 0 means copied, another value refused. With different range starts the old start is the
// answer, but an old start of 0 would read as copied, so it becomes 1.
TEST(TraceListSupport, CopyListView) {
  struct Case {
    const char* what;
    bool sameDraw;
    std::int32_t oldRange;
    std::int32_t newRange;
    int result;
  };
  const std::vector<Case> cases = {
      {"same view: copied", true, 100, 100, 0},
      {"both without range: copied", true, TRACE_UNSET, TRACE_UNSET, 0},
      {"another draw handler", false, 100, 100, 1},
      {"another range start gives the old one", true, 100, 200, 100},
      {"another range start of 0 still refuses", true, 0, 200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowRecord from;
    WindowRecord to;
    from.draw = &ListDraw;
    to.draw = c.sameDraw ? &ListDraw : &OtherDraw;
    TraceWindowState& a = TRACE_CreateListState(from);
    TraceWindowState& b = TRACE_CreateListState(to);
    a.rangeStart = c.oldRange;
    b.rangeStart = c.newRange;
    a.anchor = Pos(1234, 0x8002);
    a.rowOffset = 7;
    a.verticalOrigin = 3;
    from.geometry.scrollColumn = 12;
    from.geometry.scrollLine = 40;
    from.geometry.view[2] = 99;
    // Set beforehand, so that the checks see both flags cleared by a copy and kept by a refusal.
    b.followLast = true;
    b.drawn = true;
    EXPECT_EQ(TRACE_CopyListView(to, from), c.result);
    const bool copied = c.result == 0;
    EXPECT_EQ(b.anchor, copied ? a.anchor : 0);
    EXPECT_EQ(b.rowOffset, copied ? 7 : 0);
    EXPECT_EQ(b.verticalOrigin, copied ? 3 : 0);
    EXPECT_EQ(to.geometry.scrollColumn, copied ? 12 : 0);
    EXPECT_EQ(to.geometry.scrollLine, copied ? 40 : 0);
    EXPECT_EQ(to.geometry.view[2], copied ? 99u : 0u);
    EXPECT_EQ(b.followLast, !copied);
    EXPECT_EQ(b.drawn, !copied);
    TRACE_ReleaseListState(from);
    TRACE_ReleaseListState(to);
  }
  // Windows that are no list windows are not copied.
  WindowRecord plain;
  WindowRecord other;
  EXPECT_NE(TRACE_CopyListView(plain, other), 0);
}

class IgnoreItemTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    TRACE_InstallIgnoreItem();
    ANA_InitObject(&object_);
    *object_.firstCell = -5;
    *object_.lastCell = 14;
    depth_ = 20;
    object_.depthCell = &depth_;
    // Records -5, 2 and 14 are marked: bits 0, 7 and 19 from the first record.
    map_ = {0x81, 0x00, 0x08};
    // The object holds the address of map_, so a resize later in a test is seen by the item.
    object_.markMapCell = &map_;
    item_ = ANA_FindMasterItem("IGNORE");
  }

  // The length comes from the cursor column, which tells three written blanks from no output.
  std::string Shown(std::int32_t record) {
    char buffer[16] = {};
    WIN_OutputToBuffer(buffer, 15);
    item_->display(nullptr, *item_, &object_, record, 0);
    return std::string(buffer, static_cast<std::size_t>(std::max(WIN_Cursor().column, 0)));
  }

  TraceObject object_;
  std::int32_t depth_ = 0;
  std::vector<std::uint8_t> map_;
  const ListItem* item_ = nullptr;
};

// The bit is the record number less the first record, counted from the low bit of each byte:
// record 14 is bit 14 + 5 = 19, which is bit 3 of the third byte, 0x08. compare gives 1 for
// unmarked and unknown records alike; the shown text tells them apart by three blanks or nothing.
TEST_F(IgnoreItemTest, MarksOfTheRecordBitmap) {
  ASSERT_NE(item_, nullptr);
  ASSERT_NE(item_->display, nullptr);
  ASSERT_NE(item_->compare, nullptr);
  EXPECT_EQ(item_->width, 3);
  struct Case {
    std::int32_t record;
    const char* shown;
    int condition;  // 0: the record satisfies (it is marked)
  };
  const std::vector<Case> cases = {
      {-5, "ign", 0}, {-4, "   ", 1}, {2, "ign", 0}, {3, "   ", 1}, {14, "ign", 0},
      {-6, "", 1},    // before the first record
      {15, "", 1},    // beyond the capacity
      {TRACE_UNSET, "", 1},
  };
  TraceRecord record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(Shown(c.record), c.shown);
    EXPECT_EQ(item_->compare(record, *item_, ListItem{}, &object_, c.record), c.condition);
  }
}

TEST_F(IgnoreItemTest, WithoutABitmapNothingIsMarked) {
  ASSERT_NE(item_, nullptr);
  TraceRecord record;
  // A bitmap shorter than the capacity: the records beyond it are unknown.
  map_.resize(1);
  // One byte covers bits 0 to 7, the records -5 to 2. Record 14 needs bit 19 and is unknown,
  // although it lies within the depth.
  EXPECT_EQ(Shown(2), "ign");
  EXPECT_EQ(Shown(14), "");
  EXPECT_EQ(item_->compare(record, *item_, ListItem{}, &object_, 14), 1);
  object_.markMapCell = nullptr;
  EXPECT_EQ(Shown(-5), "");
  EXPECT_EQ(item_->compare(record, *item_, ListItem{}, &object_, -5), 1);
  // No object and no current list window.
  EXPECT_EQ(item_->compare(record, *item_, ListItem{}, nullptr, 0), 1);
}

TEST_F(IgnoreItemTest, SetUpStoresZero) {
  ASSERT_NE(item_, nullptr);
  ASSERT_NE(item_->parseCondition, nullptr);
  ListItem slot;
  // A value other than zero beforehand, so that the stored zero shows.
  ANA_SetConditionWord(slot, 0, 0x1234);
  EXPECT_EQ(item_->parseCondition(slot, *item_), 1);
  EXPECT_EQ(ANA_ConditionWord(slot, 0), 0u);
}

}  // namespace
