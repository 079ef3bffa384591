// The nesting items of the trace lists on the built-in simulator, over a
// trace file the test writes and loads and over nesting analyses the test
// leaves in the list window as the nesting engine does: the call tree with
// its glyphs and function names, the partner records, the function and mark
// times, the analysis errors, and the searches by these items.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/sim_debugger.h"
#include "tests/support/sym_program.h"
#include "tests/trace_core/trace_writer.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/fetch_trace.h"
#include "trace/core/tracemethod.h"
#include "trace/display/listwin.h"
#include "trace/display/nestitems.h"
#include "trace/display/tracesearch.h"
#include "trace/items/itemops.h"
#include "trace/nesting.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using Records = std::vector<std::int32_t>;

constexpr std::int64_t kUs = 12800;  // trace time units per microsecond
constexpr std::int64_t kMs = 1000 * kUs;
constexpr TracePosition Pos(std::int32_t record) { return static_cast<TracePosition>(record) * 65536; }

// Glyphs of the tree as the cells hold them.
#define G0 "\x00"
#define G1 "\x01"
#define G3 "\x03"
#define G4 "\x04"
#define G5 "\x05"
#define G9 "\x09"
#define G10 "\x0a"
std::string Glyphs(const char* text, std::size_t length) { return std::string(text, length); }

// One block of a test's nesting analysis; partner: the index of the
// partner block, -1 none.
struct BlockSpec {
  std::int32_t record;
  std::uint8_t flags;
  std::uint16_t depth;
  int partner = -1;
  std::int64_t duration = 0;
  std::int64_t second = 0;
};

class NestItemsTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    TRACE_FreeSearch();
    // Room for wide lists.
    WIN_SetDisplayMaximum(200, 80, 8, 16);
    WIN_SetScreenSize(200, 80);
  }
  void TearDown() override {
    while (WindowRecord* w = WIN_At(0)) WIN_Close(*w);
    SimDebuggerTest::TearDown();
  }

  // Loads a trace of program fetches, records first to first + n - 1 with
  // the given addresses and times.
  TraceObject* Load(std::int32_t first, const std::vector<std::uint32_t>& addresses,
                    const std::vector<std::int64_t>& times) {
    std::vector<tracewriter::Fetch> fetches;
    for (std::size_t i = 0; i < addresses.size(); ++i) fetches.push_back({times[i], addresses[i]});
    return fetchtrace::Load(dir_ / "nest.ad", first, fetches);
  }

  // Opens a list by command and draws it once (the analysis starts); the
  // window, its state in *state.
  static WindowRecord* Open(const std::string& line, TraceWindowState** state) {
    EXPECT_EQ(Run(line), "") << line;
    WindowRecord* w = WIN_At(0);
    EXPECT_NE(w, nullptr);
    *state = w ? TRACE_ListState(*w) : nullptr;
    EXPECT_NE(*state, nullptr);
    if (w) Draw(*w);
    return w;
  }
  static void Draw(WindowRecord& w) {
    WIN_SetCurrent(&w);
    w.redraw |= kRedrawFull;
    for (int pass = 0; pass < 100 && TRACE_ListDraw(w) == 4; ++pass) {
    }
  }

  // Leaves the blocks in the context as the nesting analysis does: in
  // position order, linked with their partners.
  static void Analysed(TraceNestingContext& n, const std::vector<BlockSpec>& specs) {
    n.functionBlocks.assign(specs.size(), TraceNestingBlock{});
    for (std::size_t i = 0; i < specs.size(); ++i) {
      TraceNestingBlock& b = n.functionBlocks[i];
      b.start = Pos(specs[i].record);
      b.flags = specs[i].flags;
      b.levels = specs[i].depth;
      b.value = specs[i].duration;
      b.secondTime = specs[i].second;
      b.identity = static_cast<std::uint32_t>(i);
      if (specs[i].partner >= 0) b.partner = &n.functionBlocks[static_cast<std::size_t>(specs[i].partner)];
    }
  }

  // The body row of a record (-1 when it is not shown).
  static int RowOf(WindowRecord& w, std::int32_t record) {
    const int rows = std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop);
    for (int row = 0; row < rows; ++row) {
      const std::uint32_t* body = w.Body() + static_cast<std::ptrdiff_t>(row) * w.bufferWidth;
      std::string left;
      for (int k = -w.headerColumns; k < 0; ++k) left += static_cast<char>(body[k] & 0xFF);
      const auto at = left.find_first_of("T+-");
      if (at == std::string::npos) continue;
      std::size_t end = at + 1;
      while (end < left.size() && std::isdigit(static_cast<unsigned char>(left[end]))) ++end;
      if (end == at + 1) continue;
      const int magnitude = std::atoi(left.c_str() + at + 1);
      if ((left[at] == '-' ? -magnitude : magnitude) == record) return row;
    }
    return -1;
  }
  // The cells of item i in the row of a record.
  static std::vector<std::uint32_t> Cells(WindowRecord& w, std::int32_t record, std::size_t item) {
    const TraceWindowState* s = TRACE_ListState(w);
    const int row = RowOf(w, record);
    EXPECT_GE(row, 0) << "record " << record << " is not shown";
    if (!s || row < 0) return {};
    int column = 1;
    for (std::size_t i = 0; i < item; ++i) column += (s->columns[i + 1] & 0x7FFFFFFF);
    const std::uint32_t* body = w.Body() + static_cast<std::ptrdiff_t>(row) * w.bufferWidth + column;
    return std::vector<std::uint32_t>(body, body + s->items[item].width);
  }
  // Their characters, trailing blanks removed.
  static std::string Text(WindowRecord& w, std::int32_t record, std::size_t item) {
    std::string text;
    for (std::uint32_t cell : Cells(w, record, item)) text += static_cast<char>(cell & 0xFF);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // Whether the first cell of the item has the attribute bits.
  static std::uint32_t Attribute(WindowRecord& w, std::int32_t record, std::size_t item) {
    const std::vector<std::uint32_t> cells = Cells(w, record, item);
    return cells.empty() ? 0 : cells.front() & 0xFF00;
  }
};

// Records -4 to 12, 100 us apart; the functions func_a at 0x2000, func_b at
// 0x3000 and func_c at 0x4000, the other records at 0x1000.
class NestItemsTreeTest : public NestItemsTest {
 protected:
  void SetUp() override {
    NestItemsTest::SetUp();
    std::vector<std::uint32_t> addresses(17, 0x1000);
    std::vector<std::int64_t> times;
    for (int i = 0; i < 17; ++i) times.push_back((i + 1) * 100 * kUs);
    const auto at = [&](int record) -> std::uint32_t& { return addresses[static_cast<std::size_t>(record + 4)]; };
    at(-3) = 0x2000;
    at(-2) = 0x3000;
    at(2) = 0x2010;
    at(4) = 0x4000;
    at(5) = 0x4020;
    at(6) = 0x3010;
    at(8) = 0x4000;
    ASSERT_NE(Load(-4, addresses, times), nullptr);
    symtest::AddFunction(0x2000, 0x2FFF, "func_a");
    symtest::AddFunction(0x3000, 0x3FFF, "func_b");
    symtest::AddFunction(0x4000, 0x4FFF, "func_c");
  }
  // func_a from -3 to 6 calls func_b (-2 to 2), which ends at -1 in a
  // further call (bit 2), and func_c (4 to 5, bit 7); at 8 a block of both
  // bits, at 10 one of neither.
  static std::vector<BlockSpec> Calls() {
    return {
        {-3, 0x01, 1, 5, 9 * 100 * kUs, 2 * 100 * kUs},  // 0 entry func_a
        {-2, 0x05, 2, 2, 4 * 100 * kUs, 1 * 100 * kUs},  // 1 entry func_b, bit 2
        {2, 0x02, 2, 1, 4 * 100 * kUs, 1 * 100 * kUs},   // 2 exit func_b
        {4, 0x81, 2, 4, 1 * 100 * kUs, 0},               // 3 entry func_c, bit 7
        {5, 0x02, 2, 3, 1 * 100 * kUs, 0},               // 4 exit func_c
        {6, 0x02, 1, 0, 9 * 100 * kUs, 2 * 100 * kUs},   // 5 exit func_a
        {8, 0x03, 1, -1, 3 * 100 * kUs, 0},              // 6 both bits
        {10, 0x00, 1, -1, 0, 0},                         // 7 neither bit
    };
  }
};

// Leading and trailing blanks removed.
std::string Trim(const std::string& text) {
  const std::size_t a = text.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : text.substr(a, text.find_last_not_of(' ') - a + 1);
}

TEST_F(NestItemsTreeTest, TheTreeColumnShowsEntriesExitsAndTheRecordsInside) {
  TraceWindowState* s = nullptr;
  WindowRecord* w = Open("Trace.List (-4.)--(12.) FUNC FUNCR ti.FUNC ti.FUNCEX ti.FUNCIN", &s);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nestingMode, 2);
  Analysed(s->nesting, Calls());
  Draw(*w);

  struct Case {
    std::int32_t record;
    std::string tree;     // FUNC
    bool dim;
    const char* partner;  // FUNCR
    const char* duration; // ti.FUNC, ti.FUNCEX, ti.FUNCIN: empty or the unit form
    const char* second;
    const char* inner;
  };
  const Case cases[] = {
      {-4, "", false, "", "", "", ""},  // before the first block
      {-3, Glyphs(G3 G5, 2) + "\\Global\\func_a", false, "+000006", "900.000us", "200.000us", "700.000us"},
      {-2, Glyphs(G10 G3 G1, 3) + "\\Global\\func_b", false, "+000002", "400.000us", "100.000us", "300.000us"},
      {0, Glyphs(G10 G10, 2), false, "", "", "", ""},  // inside func_b
      {2, Glyphs(G10 G10 G9 G4, 4) + "\\Global\\func_a+0x10", true, "-000002", "400.000us", "100.000us", "300.000us"},
      {3, Glyphs(G10 G10, 2), false, "", "", "", ""},
      {4, Glyphs(G10 G3 G0, 3) + "\\Global\\func_c", false, "+000005", "100.000us", "0.000us", "100.000us"},
      {5, Glyphs(G10 G10 G9 G0, 4) + "\\Global\\func_c+0x20", true, "+000004", "100.000us", "0.000us", "100.000us"},
      {6, Glyphs(G10 G9 G5, 3) + "\\Global\\func_b+0x10", true, "-000003", "900.000us", "200.000us", "700.000us"},
      {8, Glyphs(G10 "[ ", 3) + "\\Global\\func_c", false, "", "", "", ""},
      // Inside the block of both bits, at an address without a symbol.
      {9, Glyphs(G10 "[ ", 3) + "  P:00001000", false, "", "", "", ""},
      {10, Glyphs(G10, 1), false, "", "", "", ""},
      {12, Glyphs(G10, 1), false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(Text(*w, c.record, 0), c.tree);
    if (!c.tree.empty()) {
      EXPECT_EQ((Attribute(*w, c.record, 0) & 0x400) != 0, c.dim);
    }
    EXPECT_EQ(Text(*w, c.record, 1), c.partner);
    if (*c.partner) {
      EXPECT_EQ((Attribute(*w, c.record, 1) & 0x400) != 0, c.dim);
    }
    EXPECT_EQ(Trim(Text(*w, c.record, 2)), c.duration);
    EXPECT_EQ(Trim(Text(*w, c.record, 3)), c.second);
    EXPECT_EQ(Trim(Text(*w, c.record, 4)), c.inner);
  }
}

// An analysis that ran out of memory shows "memory overflow" in every
// tree cell and leaves the other items empty; the other errors name their
// record in the cells of records before the first block.
TEST_F(NestItemsTreeTest, AnalysisErrorsShowInTheTreeColumn) {
  struct Case {
    std::int32_t code;
    const char* before;  // the cell of record -4, before the first block
    bool blocksShown;
  };
  const Case cases[] = {
      {10, "memory overflow", false},
      {12, "memory overflow", false},
      {2, "overflow at -1234", true},
      {1, "too many functions at -12", true},  // cut at the column's width
      {3, "underflow at -1234", true},
      {7, "error at -1234", true},
      {0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TraceWindowState* s = nullptr;
    WindowRecord* w = Open("Trace.List (-4.)--(12.) FUNC FUNCR ti.FUNC ti.FUNCEX ti.FUNCIN", &s);
    ASSERT_NE(s, nullptr);
    Analysed(s->nesting, Calls());
    s->nesting.errorCode = c.code;
    s->nesting.errorRecord = -1234;
    Draw(*w);
    EXPECT_EQ(Text(*w, -4, 0), c.before);
    if (*c.before) {
      EXPECT_EQ(Attribute(*w, -4, 0), 0x4400u);
    }
    for (std::int32_t record : {-3, 2, 8}) {
      SCOPED_TRACE(record);
      if (!c.blocksShown) continue;
      EXPECT_NE(Text(*w, record, 0).find("func_"), std::string::npos) << Text(*w, record, 0);
      EXPECT_EQ(Text(*w, record, 1).empty(), record == 8);
    }
    for (std::int32_t record = -4; record <= 12 && !c.blocksShown; ++record) {
      SCOPED_TRACE(record);
      EXPECT_EQ(Text(*w, record, 0), "memory overflow");
      EXPECT_EQ(Attribute(*w, record, 0), 0x4400u);
      for (std::size_t item = 1; item <= 4; ++item) EXPECT_EQ(Text(*w, record, item), "");
    }
    WIN_Close(*w);
  }
}

// ---- Searches by function time -------------------------------------------------------------------

// Draw passes of a FindAll result window until its scan is complete; the
// hits.
Records FindAllHits(WindowRecord& w) {
  FindAllScan* scan = TRACE_FindAllScanOf(w);
  EXPECT_NE(scan, nullptr);
  if (!scan) return {};
  for (int pass = 0; pass < 1000 && !scan->done; ++pass) TRACE_ListDraw(w);
  EXPECT_TRUE(scan->done);
  return Records(scan->head.records, scan->head.records + scan->head.count);
}

// Records 0 to 29; calls of 0.5, 1, 1.5, 2 and 2.5 ms and just outside
// 1 to 2 ms, a call that has not returned and a block of both bits.
class NestItemsSearchTest : public NestItemsTest {
 protected:
  void SetUp() override {
    NestItemsTest::SetUp();
    std::vector<std::int64_t> times;
    for (int i = 0; i < 30; ++i) times.push_back((i + 1) * 100 * kUs);
    object_ = Load(0, std::vector<std::uint32_t>(30, 0x1000), times);
    ASSERT_NE(object_, nullptr);
  }
  static std::vector<BlockSpec> Calls() {
    std::vector<BlockSpec> b;
    const auto call = [&](std::int32_t entry, std::int64_t duration) {
      const int i = static_cast<int>(b.size());
      b.push_back({entry, 0x01, 1, i + 1, duration});
      b.push_back({entry + 1, 0x02, 1, i, duration});  // the exit carries the duration as well
    };
    call(2, kMs / 2);
    call(5, kMs);
    call(8, kMs * 3 / 2);
    call(11, 2 * kMs);
    call(14, kMs * 5 / 2);
    b.push_back({17, 0x01, 1, -1, kMs * 3 / 2});  // not returned
    b.push_back({20, 0x03, 1, -1, kMs * 3 / 2});  // both bits
    call(23, 2 * kMs + 1);
    call(26, kMs - 1);
    return b;
  }
  // The list whose nesting the searches read: its window is the one of the
  // analyses.
  WindowRecord* OpenAnalysed(std::int32_t errorCode = 0) {
    TraceWindowState* s = nullptr;
    WindowRecord* w = Open("Trace.List FUNC ti.FUNC", &s);
    if (!s) return nullptr;
    Analysed(s->nesting, Calls());
    s->nesting.errorCode = errorCode;
    return w;
  }
  TraceObject* object_ = nullptr;
};

TEST_F(NestItemsSearchTest, FindAllListsTheCallsThatTookOneToTwoMilliseconds) {
  ASSERT_NE(OpenAnalysed(), nullptr);
  ASSERT_EQ(Run("Trace.FindAll , ti.FUNC 1.ms--2.ms"), "");
  WindowRecord* list = WIN_At(0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(FindAllHits(*list), (Records{5, 8, 11}));
  // The result list shows them.
  Draw(*list);
  for (std::int32_t record : {5, 8, 11}) EXPECT_GE(RowOf(*list, record), 0) << record;
  EXPECT_LT(RowOf(*list, 6), 0);
}

TEST_F(NestItemsSearchTest, FindStepsThroughTheSameCalls) {
  ASSERT_NE(OpenAnalysed(), nullptr);
  for (std::int32_t expected : {5, 8, 11}) {
    SCOPED_TRACE(expected);
    ASSERT_EQ(Run(expected == 5 ? "Trace.Find , ti.FUNC 1.ms--2.ms" : "Trace.Find"), "");
    EXPECT_EQ(*object_->wantedCell, expected);
  }
  ASSERT_EQ(Run("Trace.Find"), "");
  EXPECT_EQ(*object_->wantedCell, TRACE_UNSET);
}

TEST_F(NestItemsSearchTest, AnAnalysisOutOfMemoryMatchesNothing) {
  ASSERT_NE(OpenAnalysed(10), nullptr);
  ASSERT_EQ(Run("Trace.FindAll , ti.FUNC 0.s--1.s"), "");
  ASSERT_NE(WIN_At(0), nullptr);
  EXPECT_EQ(FindAllHits(*WIN_At(0)), Records{});
}

// ---- Mark times ---------------------------------------------------------------------------------------

// Records 0 to 29 at T(n) = (n + 1) x 100 us; the chain of mark blocks: up
// to record 4 class A of T(1), up to 10 classes A and B of T(6), up to 15
// class B without a time, up to 20 class A of T(25).
class NestItemsMarkTest : public NestItemsSearchTest {
 protected:
  static std::int64_t T(std::int32_t record) { return (record + 1) * 100 * kUs; }
  WindowRecord* OpenMarked(TraceWindowState** state) {
    WindowRecord* w = Open("Trace.List (0.)--(29.) FUNC ti.MARKAB ti.MARKAF ti.MARKBB ti.MARKBF", state);
    if (!*state) return nullptr;
    TraceNestingContext& n = (*state)->nesting;
    n.markBlocks = {{T(1), Pos(4), nullptr, 0x1},
                    {T(6), Pos(10), nullptr, 0x3},
                    {kTraceTimeUnset, Pos(15), nullptr, 0x2},
                    {T(25), Pos(20), nullptr, 0x1}};
    TRACE_LinkBlocks(n);
    return w;
  }
};

TEST_F(NestItemsMarkTest, MarkItemsShowTheTimeSinceAndUntilTheirMarkBlock) {
  TraceWindowState* s = nullptr;
  WindowRecord* w = OpenMarked(&s);
  ASSERT_NE(w, nullptr);
  // The window shows the marks of all its items; the analysis takes the
  // argument of the last one (ti.MARKBF).
  EXPECT_EQ(s->nestingMode, 3);
  EXPECT_EQ(s->markSelection, 0x3u);
  EXPECT_EQ(s->nestingArgument, 0x2);
  Draw(*w);
  struct Case {
    std::int32_t record;
    const char* ab;  // ti.MARKAB, ti.MARKAF, ti.MARKBB, ti.MARKBF
    const char* af;
    const char* bb;
    const char* bf;
  };
  const Case cases[] = {
      {2, "100.000us", "100.000us", "", ""},
      {4, "300.000us", "-200.000us", "", "-200.000us"},  // the first block ends at the record
      {10, "400.000us", "", "400.000us", ""},             // the next block has no time
      {12, "", "", "", ""},
      {17, "-800.000us", "-800.000us", "", ""},
      {20, "-500.000us", "", "", ""},
      {22, "", "", "", ""},  // after the last block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(Trim(Text(*w, c.record, 1)), c.ab);
    EXPECT_EQ(Trim(Text(*w, c.record, 2)), c.af);
    EXPECT_EQ(Trim(Text(*w, c.record, 3)), c.bb);
    EXPECT_EQ(Trim(Text(*w, c.record, 4)), c.bf);
  }
  // A window that shows the marks A only shows no B times.
  s->markSelection = 0x1;
  Draw(*w);
  EXPECT_EQ(Trim(Text(*w, 10, 1)), "400.000us");
  EXPECT_EQ(Trim(Text(*w, 10, 3)), "");
  EXPECT_EQ(Trim(Text(*w, 4, 4)), "");
}

Records Range(std::int32_t first, std::int32_t last) {
  Records r;
  for (std::int32_t n = first; n <= last; ++n) r.push_back(n);
  return r;
}
Records Join(Records a, const Records& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(NestItemsMarkTest, MarkConditionsMatchWithinTheirRangeAndOnlyForShownMarks) {
  TraceWindowState* s = nullptr;
  ASSERT_NE(OpenMarked(&s), nullptr);
  struct Case {
    const char* condition;
    std::uint32_t selection;
    Records hits;
  };
  const Case cases[] = {
      {"ti.MARKAB 0.s--1.s", 0x3, Join(Range(1, 4), Range(6, 10))},
      {"ti.MARKAB 200.us--300.us", 0x3, Join(Range(3, 4), Range(8, 9))},
      // Records 4 and 5 lie before the mark of the block after them.
      {"ti.MARKAF 0.s--1.s", 0x3, Join(Range(1, 3), Range(6, 9))},
      {"ti.MARKAF 100.us--200.us", 0x3, Join(Range(2, 3), Range(7, 8))},
      {"ti.MARKBB 0.s--1.s", 0x3, Range(6, 10)},
      {"ti.MARKBB 0.s--1.s", 0x1, {}},  // the window does not show the marks B
      {"ti.MARKBF 0.s--1.s", 0x1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    s->markSelection = c.selection;
    ASSERT_EQ(Run(std::string("Trace.FindAll , ") + c.condition), "");
    WindowRecord* list = WIN_At(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(FindAllHits(*list), c.hits);
    WIN_Close(*list);
  }
}

// A condition whose range reaches below zero (the command line gives none):
// the time since the mark before the record is never negative, the time
// to the mark after it may be.
TEST_F(NestItemsMarkTest, OnlyTheTimeToTheFollowingMarkMatchesBelowZero) {
  TraceWindowState* s = nullptr;
  ASSERT_NE(OpenMarked(&s), nullptr);
  ListItem condition;
  ANA_BeginCondition(condition, kCondRange);
  ANA_SetConditionValue(condition, 2, -1000 * kMs);
  ANA_SetConditionValue(condition, 4, 1000 * kMs);
  struct Case {
    std::int32_t record;  // its time: T(record)
    const char* item;
    bool match;
  };
  const Case cases[] = {
      {17, "ti.MARKAB", false}, {17, "ti.MARKAF", true},  // 800 us before the mark
      {8, "ti.MARKAB", true},   {4, "ti.MARKAF", true},   // 200 us before the next mark
      {12, "ti.MARKBB", false},                           // the block has no time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.record) + " " + c.item);
    const ListItem* item = ANA_FindMasterItem(c.item);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->compare, nullptr);
    std::array<TraceRecordSlot, 2> record{};
    TRACE_ClearRecord(record[0].record);
    TRACE_ClearRecord(record[1].record);
    record[0].record.timestamp = T(c.record);
    EXPECT_EQ(item->compare(record[0].record, *item, condition, object_, c.record) == 0, c.match);
  }
}

// ---- Catalogue rows -------------------------------------------------------------------------------

// The rows of the items: header, width, flags, the list option of their
// parameter byte, the mark class of the mark items and their side.
TEST_F(NestItemsTest, TheCatalogueRowsOfTheNestingItems) {
  struct Case {
    const char* label;
    const char* header;
    int width;
    std::uint32_t flags;  // exactly, or (FUNC rows) the bits they must have
    bool exact;
    char option;
    std::uint8_t mark;
    std::intptr_t after;
  };
  const Case cases[] = {
      {"FUNC", "  FUNC   ", 25, 0x2100000, false, '"', 0, 0},
      {"FUNCVar", " FUNCVar ", 25, 0x2100000, false, '#', 0, 0},
      {"FUNCR", "  FUNCR  ", 7, 0x2100000, false, '"', 0, 0},
      {"ti.FUNC", " ti.FUNC ", 10, 0x100800, true, '"', 0, 0},
      {"ti.FUNCEX", "ti.FUNCEX", 10, 0x100800, true, '"', 0, 0},
      {"ti.FUNCIN", "ti.FUNCIN", 10, 0x100800, true, '"', 0, 0},
      {"ti.MARKAB", "ti.MARKAB", 10, 0x100800, true, '!', 0x01, 0},
      {"ti.MARKBF", "ti.MARKBF", 10, 0x100800, true, '!', 0x02, 1},
      {"ti.MARKCB", "ti.MARKCB", 10, 0x100800, true, '!', 0x04, 0},
      {"ti.MARKDF", "ti.MARKDF", 10, 0x100800, true, '!', 0x08, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ListItem* item = ANA_FindMasterItem(c.label);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::string(item->name, strnlen(item->name, sizeof item->name)), c.header);
    EXPECT_EQ(item->width, c.width);
    if (c.exact) {
      EXPECT_EQ(item->flags, c.flags);
    } else {
      EXPECT_EQ(item->flags & c.flags, c.flags);
    }
    EXPECT_EQ(item->byteIndex, static_cast<std::uint8_t>(c.option));
    if (c.mark) {
      EXPECT_EQ(item->activeMask, c.mark);
      EXPECT_EQ(item->channel, c.after);
    }
    EXPECT_NE(item->display, nullptr);
    EXPECT_EQ(item->compare != nullptr, c.exact && std::string(c.label) != "ti.FUNCEX" && std::string(c.label) != "ti.FUNCIN");
  }
}

}  // namespace
