// The draw pass of the chart windows: the column cache and its done flags,
// scrolls that move the bitmap, goto requests, following new data, the
// name column, the legend, the status field, the markers and passes that
// run out of time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "emu/emucore.h"
#include "tests/support/kvn_test.h"
#include "tests/trace_display/chart_window.h"
#include "tests/trace_display/test_trace.h"
#include "trace/bookmark.h"
#include "trace/display/chartwin.h"
#include "trace/methods/anasettings.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"
#include "window/winout.h"

namespace FakeClock {
void Advance(std::uint64_t microseconds);
std::uint64_t NowUs();
}  // namespace FakeClock

namespace {

using listtest::TestTrace;

// Reads that take their time: the fake clock moves on by this much per read.
std::uint64_t g_readStepUs = 0;
int SlowRead(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
  FakeClock::Advance(g_readStepUs);
  return TestTrace::Read(o, n, out, mask);
}

// A bit channel: bit 2 of the record's address (record n has 0x1000 + 4n).
std::int64_t AddressBit(const TraceRecord& record, const ListItem&, TraceObject*) { return (record.address >> 2) & 1; }
ListItem BitItem() {
  ListItem item;
  item.flags = kItemDefaultDisplay;
  std::memcpy(item.name, "Bit", 4);
  item.byteCount = 0;
  item.byteIndex = 16;  // the record's address, low byte
  item.mask = 0x04;
  item.activeMask = 0x04;
  item.value = &AddressBit;
  return item;
}

// Cells as text: control and 8-bit characters as ".".
std::string Text(const std::uint32_t* cells, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(cells[i] & 0xFF);
    s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
  }
  return s;
}

ListItem Named(const char* name) {
  ListItem item;
  item.flags = kItemDefaultDisplay;
  std::memset(item.name, ' ', sizeof item.name);
  std::memcpy(item.name, name, std::min(std::strlen(name), sizeof item.name));
  item.name[sizeof item.name - 1] = 0;
  return item;
}

class ChartDrawTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    charttest::InitScreen();
    CHART_DrawnColumnCount() = 0;
  }
  void TearDown() override {
    Close();
    BOOKMARK_Reset();
    KvnTest::TearDown();
  }

  // A timing chart of `columns` x `rows` cells over the trace (record mode
  // unless the trace has timestamps), two items, scale code 0, left edge
  // `left`, nothing to follow.
  ChartWindowState& Open(TestTrace& trace, int columns, int rows, std::int64_t left = 0, int nameColumns = 17,
                         int topLines = 4) {
    Close();
    slot_ = &trace.object;
    WIN_SetDefiningCommand("Trace.Timing", "");
    window_ = charttest::DefineGraphicWindow(kDefGraphic12, nameColumns, topLines, columns, rows);
    EXPECT_NE(window_, nullptr);
    ChartWindowState& s = CHART_CreateState(*window_);
    s.traceSlot = &slot_;
    s.items = {Named("Address"), Named("Data")};
    s.itemCount = 2;
    s.view.scaleCode = 0;
    s.view.perPixel16 = CHART_ZoomFactor(0);
    s.view.left = left;
    s.view.follow = kChartFollowNone;
    s.traceGeneration = trace.object.generation;
    s.analysisState = 0;
    return s;
  }
  ChartWindowState& State() { return *CHART_State(*window_); }
  void Close() { charttest::CloseChartWindow(window_); }

  // Draws until every column is drawn (at most 40 passes); the last result.
  // As the window system does, a pass that drew takes the request flags.
  int DrawAll() {
    int result = 0;
    for (int i = 0; i < 40; ++i) {
      result = CHART_DrawWindow(*window_);
      if (result >= 1 && result <= 3) window_->redraw &= ~0xFFFFu;
      if (result != 1 && result != 3) break;
    }
    return result;
  }
  // The drawing layers of the cells (markers aside), column by column.
  std::vector<std::uint8_t> Layers(int columns, int rows) {
    std::vector<std::uint8_t> layers;
    for (int c = 0; c < columns; ++c)
      for (int r = 0; r < rows; ++r)
        for (int layer : {0, 1, 2, 3, kChartLayerCharacter}) layers.push_back(CHART_AreaCell(*window_, c, r)[layer]);
    return layers;
  }
  // The layers of a bit channel chart over the trace drawn afresh at a view.
  std::vector<std::uint8_t> FreshLayers(TestTrace& trace, int columns, std::int64_t left, int scaleCode) {
    WindowRecord* kept = window_;
    window_ = nullptr;
    ChartWindowState& f = Open(trace, columns, 1, left);
    f.items = {BitItem()};
    f.itemCount = 1;
    f.view.scaleCode = scaleCode;
    f.view.perPixel16 = CHART_ZoomFactor(scaleCode);
    DrawAll();
    std::vector<std::uint8_t> layers = Layers(columns, 1);
    Close();
    window_ = kept;
    return layers;
  }
  // The two ruler lines above the chart area.
  std::vector<std::uint32_t> Ruler(int columns) {
    std::vector<std::uint32_t> cells;
    for (int line = window_->bufferTop - 2; line < window_->bufferTop; ++line)
      for (int c = 0; c < columns; ++c) cells.push_back(Cell(line, window_->bufferLeft + c));
    return cells;
  }
  // The text of a buffer line from a column.
  std::string Line(int line, int column, int count) {
    return Text(window_->cells.data() + static_cast<std::size_t>(line) * window_->bufferWidth + column, count);
  }
  std::uint32_t Cell(int line, int column) {
    return window_->cells[static_cast<std::size_t>(line) * window_->bufferWidth + column];
  }
  // Pixel columns whose marker byte of the kind is set in body row 0.
  std::set<int> MarkerColumns(int kind, int columns) {
    std::set<int> x;
    for (int c = 0; c < columns; ++c) {
      const std::uint8_t bits = CHART_AreaCell(*window_, c, 0)[kind];
      for (int b = 0; b < 8; ++b)
        if (bits & (0x80 >> b)) x.insert(c * 8 + b);
    }
    return x;
  }

  TraceObject* slot_ = nullptr;
  WindowRecord* window_ = nullptr;
};

// A goto moves the view by whole cells: within the visible width the
// bitmap moves with it and only the uncovered columns are drawn again; up
// to 255 cells it still moves by cells, further away it starts afresh at
// the wanted left edge; a wanted left edge before 0 stays 0.  The chart
// then shows what a chart drawn afresh there shows.
TEST_F(ChartDrawTest, GotoShiftsTheBitmapUpTo255CellsAndRedrawsBeyond) {
  struct Case {
    const char* what;
    std::int64_t left;      // before the goto
    std::int64_t distance;  // wanted left edge minus left edge, in cells of 8 time units
    std::int64_t newLeft;
    std::int32_t shift;     // the horizontal shift after the goto
    std::int64_t drawn;     // columns drawn for it
  };
  constexpr int kColumns = 100;
  const Case cases[] = {
      {"10 cells right: the bitmap moves", 80000, 10, 80080, 10, 10},
      {"10 cells left", 80000, -10, 79920, -10, 10},
      {"99 cells right", 80000, 99, 80000 + 99 * 8, 99, 99},
      {"255 cells: by cells, all new", 80000, 255, 80000 + 255 * 8, 255, kColumns},
      {"256 cells: afresh", 80000, 256, 80000 + 256 * 8, 0, kColumns},
      {"-256 cells: afresh", 80000, -256, 80000 - 256 * 8, 0, kColumns},
      {"before the start: 0", 800, -300, 0, 0, kColumns},
      {"3 cells before the start from 0: stays", 0, -3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 99999);
    trace.object.hasTimestamps = 0;  // record mode: record r at r x 256, a bar of 32 cells
    ChartWindowState& s = Open(trace, kColumns, 1, c.left);
    s.items = {BitItem()};
    s.itemCount = 1;
    ASSERT_EQ(DrawAll(), 2);
    ASSERT_EQ(CHART_DrawnColumnCount(), kColumns);
    CHART_DrawnColumnCount() = 0;
    s.gotoRequest = kChartGotoTime;
    s.gotoTime = c.left + c.distance * 8 + kColumns * 8 / 2;
    EXPECT_EQ(DrawAll(), 2);
    EXPECT_EQ(s.view.left, c.newLeft);
    EXPECT_EQ(s.view.shift, c.shift);
    EXPECT_EQ(CHART_DrawnColumnCount(), c.drawn);
    EXPECT_EQ(s.gotoRequest, kChartGotoNone);
    EXPECT_EQ(s.view.cursorMode, 2);
    // The cells and the ruler are those of a chart drawn afresh there.
    const std::vector<std::uint8_t> layers = Layers(kColumns, 1);
    EXPECT_NE(std::count(layers.begin(), layers.end(), std::uint8_t{0}), static_cast<std::ptrdiff_t>(layers.size()));
    const std::vector<std::uint32_t> ruler = Ruler(kColumns);
    EXPECT_EQ(layers, FreshLayers(trace, kColumns, c.newLeft, 0));
    Close();
    Open(trace, kColumns, 1, c.newLeft).items = {BitItem()};
    DrawAll();
    EXPECT_EQ(Ruler(kColumns), ruler);
    Close();
    CHART_DrawnColumnCount() = 0;
  }
}

// New data: a view that lies wholly outside the records switches to the
// whole trace, one that overlaps them keeps its place.
TEST_F(ChartDrawTest, NewDataOutsideTheViewShowsTheWholeTrace) {
  struct Case {
    const char* what;
    std::int64_t left;
    bool whole;
  };
  // Records 0..199 at r x 256 after the new data; the view spans 800 units.
  const Case cases[] = {
      {"after the last record", 199 * 256 + 1, true},
      {"ending at the first record", -800, true},
      {"over the last record", 199 * 256 - 10, false},
      {"inside", 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 99);
    trace.object.hasTimestamps = 0;
    ChartWindowState& s = Open(trace, 100, 2, c.left);
    trace.object.own.last = 199;
    ++trace.object.generation;
    DrawAll();
    const std::int64_t span = CHART_ScaleValue(s.view.scaleCode, 800);
    if (c.whole) {
      EXPECT_LE(s.view.left, 0);
      EXPECT_GE(s.view.left + span, 199 * 256);
      EXPECT_EQ(s.view.shift, 0);
    } else {
      EXPECT_EQ(s.view.left, c.left);
      EXPECT_EQ(s.view.scaleCode, 0);
    }
    EXPECT_EQ(s.view.follow, kChartFollowNone);
    EXPECT_EQ(s.traceGeneration, trace.object.generation);
    Close();
  }
}

// Without full cycle records the chart counts record positions whatever
// mode was asked for: a goto to record r goes to (r - first) x 256.
TEST_F(ChartDrawTest, TraceWithoutCyclesIsChartedInRecordMode) {
  TestTrace trace(10, 5000);
  trace.object.hasTimestamps = 0;
  ChartWindowState& s = Open(trace, 100, 2);
  s.wantedScale = 1;
  s.gotoRequest = kChartGotoRecord;
  s.gotoRecord = 1010;
  DrawAll();
  EXPECT_EQ(s.timestampMode, 0);
  EXPECT_EQ(s.gotoTime, 1000 * 256);
  // The cursor is at the record's pixel column: 400 (the middle) less what
  // the whole cells cut.
  EXPECT_EQ(s.markRecord, 1010);
  EXPECT_EQ(s.markX, static_cast<std::int32_t>(1000 * 256 - s.view.left));
}

// A scale change invalidates every column; a wider window draws only the
// new columns and keeps the others; either way the chart shows what a
// chart drawn afresh shows.
TEST_F(ChartDrawTest, ScaleChangeRedrawsAllResizeOnlyTheNewColumns) {
  TestTrace trace(0, 99999);
  trace.object.hasTimestamps = 0;
  ChartWindowState& s = Open(trace, 60, 1, 4096);
  s.items = {BitItem()};
  s.itemCount = 1;
  ASSERT_EQ(DrawAll(), 2);
  struct Step {
    const char* what;
    int scaleCode;
    int widen;
    std::int64_t drawn;
  };
  const Step steps[] = {
      {"nothing changed", 0, 0, 0},
      {"scale code 16", 16, 0, 60},
      {"20 columns more", 16, 20, 20},
      {"30 columns fewer", 16, -30, 0},
      {"back to 0 on the narrow window", 0, 0, 50},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    CHART_DrawnColumnCount() = 0;
    s.view.scaleCode = st.scaleCode;
    s.view.perPixel16 = CHART_ZoomFactor(st.scaleCode);
    window_->geometry.width = static_cast<std::int16_t>(window_->geometry.width + st.widen);
    EXPECT_EQ(DrawAll(), 2);
    EXPECT_EQ(CHART_DrawnColumnCount(), st.drawn);
    const int columns = CHART_AreaColumns(*window_);
    EXPECT_EQ(Layers(columns, 1), FreshLayers(trace, columns, 4096, st.scaleCode));
  }
}

// Bookmarks of the trace mark their pixel columns, the first 32 of them.
TEST_F(ChartDrawTest, AtMost32BookmarksAreMarked) {
  TestTrace trace(0, 999);
  trace.object.hasTimestamps = 0;
  ChartWindowState& s = Open(trace, 20, 2);
  s.view.scaleCode = 128;  // 256 units, one record, per pixel
  s.view.perPixel16 = CHART_ZoomFactor(128);
  for (int r = 10; r < 50; ++r) {
    const TracePosition position = static_cast<TracePosition>(r) << 16;
    BOOKMARK_Set(0, "", nullptr, nullptr, nullptr, 0, &trace.object, &position, nullptr);
  }
  ASSERT_EQ(BOOKMARK_Count(), 40);
  DrawAll();
  std::set<int> expected{0};  // the trace's zero point, record 0
  for (int x = 10; x < 42; ++x) expected.insert(x);
  EXPECT_EQ(MarkerColumns(kChartMarkBookmark, 20), expected);
  EXPECT_EQ(s.bookmarkCount, 32);
  // Deleting the first ten moves the others up; the columns that no
  // bookmark holds any more are cleared.
  for (int r = 10; r < 20; ++r) {
    const TracePosition position = static_cast<TracePosition>(r) << 16;
    BOOKMARK_Set(1, "", nullptr, nullptr, nullptr, 0, &trace.object, &position, nullptr);
  }
  window_->redraw |= kChartUpdateAgain;
  DrawAll();
  expected = {0};
  for (int x = 20; x < 50; ++x) expected.insert(x);
  EXPECT_EQ(MarkerColumns(kChartMarkBookmark, 20), expected);
  EXPECT_EQ(s.bookmarkCount, 30);
}

// The legend divides the chart width among its entries; a share under 5
// cells shows nothing.
TEST_F(ChartDrawTest, LegendShareUnderFiveCellsIsNotShown) {
  struct Case {
    const char* what;
    int legendKind;
    int items;
    int columns;
    std::string shown;  // the start of header line 2 of the chart part
  };
  const Case cases[] = {
      {"20 names in 100 cells: fields of 1", 1, 20, 100, ".. A .. B .. C"},
      {"21 names in 100 cells: none", 1, 21, 100, "              "},
      {"6 cache events in 30 cells", 2, 0, 30, ".. h .. u .. r"},
      {"6 cache events in 29 cells: none", 2, 0, 29, "              "},
      {"6 cache events in 120 cells: 16", 2, 0, 120, ".. hits             .. unknown "},
      {"stalls in 80 cells: 8", 3, 0, 80, ".. work     .. fstalls  .."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 99);
    trace.object.hasTimestamps = 0;
    ChartWindowState& s = Open(trace, c.columns, 2, 0, 17, 5);
    s.legendKind = c.legendKind;
    s.items.clear();
    for (int i = 0; i < c.items; ++i) s.items.push_back(Named(std::string(1, static_cast<char>('A' + i)).c_str()));
    s.itemCount = c.items;
    window_->redraw |= kChartUpdateHeader;
    CHART_DrawWindow(*window_);
    EXPECT_EQ(Line(2, window_->bufferLeft, static_cast<int>(c.shown.size())), c.shown);
    if (c.shown[0] == '.') {
      EXPECT_EQ(Cell(2, window_->bufferLeft) & 0xFF, 0x18u);
      EXPECT_EQ(Cell(2, window_->bufferLeft) & 0xFFFFFF00, c.legendKind == 1 ? 0x13200u : 0x13400u);
    }
    Close();
  }
}

// What a run reports shows in the status field: no access ends the pass,
// records not yet there ask for another pass.
TEST_F(ChartDrawTest, RunErrorsShowInTheStatusField) {
  struct Case {
    int readError;
    std::string field;
  };
  const Case cases[] = {
      {0x600, "  NOACCESS  "},
      {0x200, "  TRACKING  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TestTrace trace(0, 999);
    trace.object.hasTimestamps = 0;
    ChartWindowState& s = Open(trace, 40, 2);
    s.items = {BitItem()};
    s.itemCount = 1;
    trace.readError = c.readError;
    // The run may wait for records as long as its budget lasts.
    trace.object.readFn = &SlowRead;
    g_readStepUs = 1000;
    const int field = window_->bufferLeft - 13;
    window_->redraw = 0;
    const int result = CHART_DrawWindow(*window_);
    EXPECT_EQ(Line(window_->bufferTop - 2, field, 12), c.field);
    EXPECT_EQ(Cell(window_->bufferTop - 2, field) & 0xFFFF00, 0xC500u);
    if (c.readError & 0x400) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(window_->continuation, 1);
    } else {
      EXPECT_NE(result, -1);
      EXPECT_NE(result, 2);
      EXPECT_EQ(window_->redraw & kChartUpdateAgain, kChartUpdateAgain);
    }
    // Once the records can be read, the chart is drawn and the text goes.
    trace.readError = 0;
    EXPECT_EQ(DrawAll(), 2);
    EXPECT_EQ(Line(window_->bufferTop - 2, field, 12), std::string(12, ' '));
    g_readStepUs = 0;
    Close();
  }
}

// A run that runs out of time leaves the rest of its columns; every later
// pass goes on at the first column not drawn, each column is drawn once,
// and the chart ends up as one uninterrupted pass draws it.
TEST_F(ChartDrawTest, PassesGoOnWhereTheLastRunStopped) {
  constexpr int kColumns = 30;
  std::vector<std::uint8_t> whole;
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "slow reads" : "fast reads");
    TestTrace trace(0, 99999);
    trace.object.hasTimestamps = 0;
    ChartWindowState& s = Open(trace, kColumns, 1);
    s.items = {BitItem()};
    s.itemCount = 1;
    s.view.scaleCode = 16 * 14;  // 64 records per pixel, 512 per cell
    s.view.perPixel16 = CHART_ZoomFactor(s.view.scaleCode);
    g_readStepUs = slow ? 300 : 0;
    trace.object.readFn = &SlowRead;
    CHART_DrawnColumnCount() = 0;
    std::vector<int> results;
    std::vector<std::int64_t> drawn;
    for (int i = 0; i < 200 && (results.empty() || results.back() == 3); ++i) {
      const std::uint64_t start = FakeClock::NowUs();
      results.push_back(CHART_DrawWindow(*window_));
      drawn.push_back(CHART_DrawnColumnCount());
      // Within the budget, with the reads of one check interval to spare.
      if (slow) {
        EXPECT_LE(FakeClock::NowUs() - start, std::uint64_t{(100 + 300 + 10) * 1000});
      }
    }
    ASSERT_EQ(results.back(), 2);
    EXPECT_EQ(CHART_DrawnColumnCount(), kColumns);
    if (slow) {
      EXPECT_GT(results.size(), 3u);
      // Every pass but the last draws something.
      for (std::size_t i = 1; i < drawn.size(); ++i) {
        EXPECT_GT(drawn[i], drawn[i - 1]) << "pass " << i;
      }
    }
    const std::uint8_t* first = CHART_AreaCell(*window_, 0, 0);
    std::vector<std::uint8_t> cells(first, first + kColumns * kChartCellBytes);
    if (!slow) {
      whole = cells;
    } else {
      EXPECT_EQ(cells, whole);
    }
    g_readStepUs = 0;
    Close();
  }
}

// The name column: condition cells, channel names up to a blank or the
// character 1, and the border cells with the arrow fields.
TEST_F(ChartDrawTest, ChannelNamesInTheNameColumn) {
  TestTrace trace(0, 99);
  trace.object.hasTimestamps = 0;
  ChartWindowState& s = Open(trace, 30, 5);
  s.items = {Named("Address"), Named("  bus 2"), Named("x\x01Title"), Named("a   \x01Other"), Named("VeryLongChannelName")};
  s.itemCount = 5;
  CHART_DrawWindow(*window_);
  const std::string rows[] = {"  Address         ", "  bus             ", "  Title           ", "  Other           ",
                              "  VeryLongCha     "};
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Line(window_->bufferTop + r, 0, 15) + "   ", rows[r]);
    // No trigger condition: plain blanks, not glyphs.
    EXPECT_EQ(Cell(window_->bufferTop + r, 0), 0xC420u);
    EXPECT_EQ(Cell(window_->bufferTop + r, 1), 0xC420u);
    // The border cells are the arrow fields of the change search: tag -2
    // (back) and -1 (forward).
    EXPECT_EQ(Cell(window_->bufferTop + r, 15), 0xFE00C420u);
    EXPECT_EQ(Cell(window_->bufferTop + r, 16), 0xFF00C410u);
  }
  // Scrolled by three rows: the last two items on the first two rows, the
  // rows below them empty.
  s.firstRow = 3;
  CHART_DrawWindow(*window_);
  EXPECT_EQ(Line(window_->bufferTop, 0, 13), rows[3].substr(0, 13));
  EXPECT_EQ(Line(window_->bufferTop + 1, 0, 13), rows[4].substr(0, 13));
  EXPECT_EQ(Line(window_->bufferTop + 2, 0, 17), std::string(17, ' '));
}

// Statistic rows: the name ends three columns before the end of the name
// column, its marked part in its own attribute.
TEST_F(ChartDrawTest, StatisticNamesAreRightAligned) {
  TestTrace trace(0, 99);
  trace.object.hasTimestamps = 0;
  ChartWindowState& s = Open(trace, 30, 2, 0, 25);
  s.statKind = kChartStatFunc;
  TraceAnalysisObject o;
  o.name = "lib.main(x)";
  o.partLengths[0] = 4;
  o.partLengths[1] = 4;
  o.partLengths[2] = 2;
  o.partLengths[3] = 1;
  s.analysis.objects = {o};
  s.analysis.rowToObject = {0};
  s.rowCount = 1;
  CHART_DrawWindow(*window_);
  const int line = window_->bufferTop;
  EXPECT_EQ(Line(line, 0, 25), "           lib.main(x)  .");
  std::vector<std::uint32_t> attributes;
  for (int c = 11; c < 23; ++c) attributes.push_back(Cell(line, c) & 0xFFFF00);
  EXPECT_EQ(attributes, (std::vector<std::uint32_t>{0xCE00, 0xCE00, 0xCE00, 0xCE00, 0xC400, 0xC400, 0xC400, 0xC400,
                                                    0xCE00, 0xCE00, 0xCE00, 0xC400}));
  EXPECT_EQ(Line(line + 1, 0, 25), std::string(25, ' '));
}

}  // namespace

namespace {

// The update check: changes of the trace system and of the window become
// redraw flags and a restart of the analysis; columns left to draw and a
// running analysis ask for another pass.
TEST_F(ChartDrawTest, UpdateCheckTurnsChangesIntoPasses) {
  struct Case {
    const char* what;
    std::uint32_t changes;      // of the trace system
    std::uint32_t windowFlags;  // of the window before the check
    std::uint32_t statKind;
    std::uint8_t summary;
    std::uint32_t redraw;       // afterwards
    std::int32_t analysisState;
  };
  const Case cases[] = {
      {"nothing", 0, 0, 0, 1, 0, 0},
      {"columns left", 0, 0, 0, 255, 0x10, 0},
      {"new trace data, timing", kUpdTrace, 0, 0, 1, 0x8012, 0},
      {"new trace data, statistic", kUpdTrace, 0, kChartStatFunc, 1, 0x8012, 1},
      {"0x1000", 0x1000, 0, 0, 1, 0x8013, 0},
      {"bookmarks", 0x8000, 0, 0, 1, 0x8012, 0},
      {"groups, statistic", 0x2000, 0, kChartStatFunc, 1, 0x8012, 1},
      {"the window's restart request", 0, 0x2000, kChartStatFunc, 1, 0x8012, 1},
      {"variables of a VarState chart", 0, 0x20, kChartStatVarState, 1, 0x8012, 1},
      {"0x20 of a timing chart stays", 0, 0x20, 0, 1, 0x20, 0},
      {"a cursor update", 0, 0x4, 0, 1, 0xC, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 99);
    ChartWindowState& s = Open(trace, 20, 2);
    s.statKind = c.statKind;
    s.doneSummary = c.summary;
    EMU_CoreIdleStep();
    EMU_SetPendingUpdateFlags(c.changes);
    EMU_CoreIdleStep();
    window_->redraw = c.windowFlags;
    CHART_UpdateCheck(*window_);
    // A running analysis asks for passes too.
    EXPECT_EQ(window_->redraw, c.redraw | (c.analysisState ? 0x10u : 0u));
    EXPECT_EQ(s.analysisState, c.analysisState);
    Close();
  }
}

// Tracking windows follow the global cursor time, the tracked position or
// the trace's wanted record, each when it changed; not while they have the
// input focus; once for track mode 4; ZoomTrack also takes the marked range.
TEST_F(ChartDrawTest, TrackingTurnsTheGlobalCursorIntoGotos) {
  constexpr std::int64_t kNoPosition = static_cast<std::int64_t>(kTracePositionNone);
  struct Case {
    const char* what;
    std::int32_t trackMode;
    bool timestamps;
    TraceKind kind;
    std::int32_t role;
    bool focus;
    std::int64_t time;
    std::int64_t position;
    std::int32_t wanted;
    std::uint8_t request;
    std::int64_t target;  // time, position or record of the request
    std::int32_t modeAfter;
  };
  const Case cases[] = {
      {"time", 1, true, TraceKind::Analyzer, kTraceRoleSource, false, 5000, kNoPosition, TRACE_UNSET,
       kChartGotoTime, 5000, 1},
      {"time of a file", 1, true, TraceKind::Analyzer, kTraceRoleFile, false, 5000, kNoPosition, TRACE_UNSET,
       kChartGotoTime, 5000 - 100 + 300, 1},
      {"with the input focus", 1, true, TraceKind::Analyzer, kTraceRoleSource, true, 5000, kNoPosition, 7,
       kChartGotoNone, 0, 1},
      {"position", 1, true, TraceKind::Analyzer, kTraceRoleSource, false, kTraceTimeUnset, 0x50000, TRACE_UNSET,
       kChartGotoPosition, 0x50000, 1},
      {"position of a port trace: the record", 1, true, TraceKind::Port, kTraceRoleSource, false, kTraceTimeUnset,
       0x50000, 9, kChartGotoRecord, 9, 1},
      {"record mode: the record, once", 4, false, TraceKind::Port, kTraceRoleSource, false, 5000, kNoPosition, 42,
       kChartGotoRecord, 42, 0},
      {"nothing to follow", 1, true, TraceKind::Analyzer, kTraceRoleSource, false, kTraceTimeUnset, kNoPosition,
       TRACE_UNSET, kChartGotoNone, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 99);
    trace.object.hasTimestamps = c.timestamps ? 1 : 0;
    trace.object.kind = c.kind;
    trace.object.role = c.role;
    ChartWindowState& s = Open(trace, 20, 2);
    s.trackMode = c.trackMode;
    TRACE_ZeroTime = 100;
    TRACE_FileZeroTime = 300;
    ANA_Settings().trackTime = c.time;
    ANA_Settings().trackPosition = c.position;
    ANA_Settings().chartValid = false;
    *trace.object.wantedCell = c.wanted;
    if (c.focus) WIN_SetInputFocus(*window_);
    s.doneSummary = 1;
    EMU_CoreIdleStep();
    EMU_CoreIdleStep();
    window_->redraw = 0;
    CHART_UpdateCheck(*window_);
    EXPECT_EQ(s.gotoRequest, c.request);
    const std::int64_t target = c.request == kChartGotoTime       ? s.gotoTime
                                : c.request == kChartGotoPosition ? s.gotoPosition
                                : c.request == kChartGotoRecord   ? s.gotoRecord
                                                                  : 0;
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(window_->redraw & 0x11u, c.request != kChartGotoNone ? 0x11u : 0u);
    EXPECT_EQ(s.trackMode, c.modeAfter);
    // Nothing changed since: no second goto, also not once the focus has
    // gone (what the window saw while it had the focus is not followed).
    s.gotoRequest = kChartGotoNone;
    WIN_ClearInputFocus();
    CHART_UpdateCheck(*window_);
    EXPECT_EQ(s.gotoRequest, kChartGotoNone);
    Close();
  }
  // ZoomTrack: the cursor and the marked range of the other window.
  TestTrace trace(0, 99);
  ChartWindowState& s = Open(trace, 20, 2);
  s.trackMode = 5;
  ANA_Settings().trackTime = kTraceTimeUnset;
  ANA_Settings().trackPosition = kNoPosition;
  ANA_SetTrackWindow(1000, 2000);
  CHART_UpdateCheck(*window_);
  EXPECT_EQ(s.gotoRequest, kChartGotoCursor);
  EXPECT_EQ(s.rangeStart, 1000);
  EXPECT_EQ(s.rangeEnd, 1999);
  EXPECT_EQ(s.view.follow, kChartFollowRange);
  // The next pass shows the range.
  DrawAll();
  EXPECT_EQ(s.view.follow, kChartFollowNone);
  EXPECT_EQ(s.gotoRequest, kChartGotoNone);
  EXPECT_LE(s.view.left, 1000);
  EXPECT_GE(s.view.left + CHART_ScaleValue(s.view.scaleCode, 20 * 8), 1999);
}

}  // namespace

namespace {

std::int64_t RecordByte(const TraceRecord& record, const ListItem&, TraceObject*) {
  return ((record.address - 0x1000) / 4) & 0xFF;
}

// Header line 1 shows the cursor's record and time and, in time modes, the
// time of a cell; the first two columns of the channel rows show the
// items' values at the cursor record.
TEST_F(ChartDrawTest, StatusLineAndCursorValues) {
  struct Case {
    const char* what;
    bool timestamps;
    std::int32_t cursorRecord;  // TRACE_UNSET: no cursor
    std::string statusStart;
    bool scale;
    std::string values;  // first two columns of the rows: bit item, byte item
  };
  const Case cases[] = {
      {"time mode, odd record", true, 5, "C-T: ", true, "1 05"},
      {"time mode, even record", true, 42, "C-T: ", true, "0 2A"},
      {"record mode", false, 5, "C-T: ", false, "1 05"},
      {"record mode, outside the trace", false, 500, "     ", false, "    "},
      {"time mode, no cursor", true, TRACE_UNSET, "  scale:", true, "    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 99);
    trace.object.hasTimestamps = c.timestamps ? 1 : 0;
    ChartWindowState& s = Open(trace, 60, 2);
    ListItem byte = BitItem();
    byte.byteCount = 1;
    byte.value = &RecordByte;
    s.items = {BitItem(), byte};
    s.itemCount = 2;
    s.view.scaleCode = 160;  // 1024 units (80 ns) per pixel, 640 ns per cell
    s.view.perPixel16 = CHART_ZoomFactor(160);
    if (c.cursorRecord != TRACE_UNSET) {
      s.markX = 10;
      s.markRecord = c.cursorRecord;
      s.markTime = std::int64_t{c.cursorRecord} * trace.timeStep;
    }
    CHART_DrawWindow(*window_);
    const std::string status = Line(1, window_->bufferLeft, 60);
    EXPECT_EQ(status.substr(0, c.statusStart.size()), c.statusStart) << status;
    EXPECT_EQ(status.find("  scale:") != std::string::npos, c.scale) << status;
    if (c.scale) {
      EXPECT_NE(status.find("  scale:0.640us"), std::string::npos) << status;
    }
    EXPECT_EQ(Line(window_->bufferTop, 0, 2) + Line(window_->bufferTop + 1, 0, 2), c.values);
    Close();
  }
}

}  // namespace

namespace {

// Markers follow what they mark: the trace's zero point and the bookmarks
// (kind 9), the REF record (kind 5), the cursor (kind 6); a marker that
// shares a column with a removed one stays.  A time selection from the
// cursor inverts its pixel columns.
TEST_F(ChartDrawTest, MarkersAndSelectionFollowWhatTheyMark) {
  TestTrace trace(0, 999);
  trace.object.hasTimestamps = 0;
  ChartWindowState& s = Open(trace, 20, 2);
  s.view.scaleCode = 128;  // one record per pixel
  s.view.perPixel16 = CHART_ZoomFactor(128);
  auto bookmark = [&](int mode, std::int32_t record) {
    const TracePosition position = static_cast<TracePosition>(record) << 16;
    BOOKMARK_Set(mode, "", nullptr, nullptr, nullptr, 0, &trace.object, &position, nullptr);
  };
  bookmark(0, 0);
  bookmark(0, 7);
  struct Step {
    const char* what;
    std::function<void()> change;
    std::set<int> zeroAndBookmarks, ref, cursor;
  };
  const Step steps[] = {
      {"first drawing", [&] { *trace.object.refCell = 3; s.markX = 5; s.markTime = 5 * 256; }, {0, 7}, {3}, {5}},
      {"the bookmark on the zero point goes", [&] { bookmark(1, 0); }, {0, 7}, {3}, {5}},
      {"REF moves", [&] { *trace.object.refCell = 4; }, {0, 7}, {4}, {5}},
      {"the cursor moves", [&] { s.markX = 12; s.markTime = 12 * 256; }, {0, 7}, {4}, {12}},
      {"no cursor, no REF", [&] { s.markX = -1; *trace.object.refCell = TRACE_UNSET; }, {0, 7}, {}, {}},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    st.change();
    DrawAll();
    EXPECT_EQ(MarkerColumns(kChartMarkBookmark, 20), st.zeroAndBookmarks);
    EXPECT_EQ(MarkerColumns(kChartMarkRef, 20), st.ref);
    EXPECT_EQ(MarkerColumns(kChartMarkCursor, 20), st.cursor);
    // Both rows carry the markers.
    EXPECT_EQ(CHART_AreaCell(*window_, 0, 1)[kChartMarkBookmark], CHART_AreaCell(*window_, 0, 0)[kChartMarkBookmark]);
  }
  // A selection from the cursor at pixel 10 to the time of pixel 20.
  s.markX = 10;
  s.markTime = 10 * 256;
  s.selectState = 1;
  s.selectTime = 20 * 256;
  DrawAll();
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    std::vector<int> inverted;
    for (int c = 0; c < 4; ++c) inverted.push_back(CHART_AreaCell(*window_, c, row)[10]);
    EXPECT_EQ(inverted, (std::vector<int>{0, 0x3F, 0xF8, 0}));
  }
  s.selectState = 0;
  DrawAll();
  EXPECT_EQ(CHART_AreaCell(*window_, 1, 0)[10], 0);
  EXPECT_FALSE(s.selectionShown);
}

}  // namespace

namespace {

// Record positions count from the first record: when records leave the
// front of the trace the view moves with them; times stay in place.
TEST_F(ChartDrawTest, TheViewKeepsItsRecordsWhenTheOriginMoves) {
  struct Case {
    const char* what;
    bool timestamps;
    std::int64_t leftAfter;
  };
  const Case cases[] = {
      {"record mode", false, 40000 - 100 * 256},
      {"time mode", true, 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 999);
    trace.object.hasTimestamps = c.timestamps ? 1 : 0;
    ChartWindowState& s = Open(trace, 40, 2, 40000);
    *trace.object.zeroTime = 0;
    DrawAll();
    ASSERT_EQ(s.view.left, 40000);
    trace.object.own.first = 100;
    *trace.object.zeroTime = 100 * trace.timeStep;
    DrawAll();
    EXPECT_EQ(s.view.left, c.leftAfter);
  }
}

}  // namespace

namespace {

// The horizontal scroll bar spans the trace; spans beyond 31 bits are
// counted in units of 2^16 or 2^24 time units, which the scroll handler
// learns from the shift.
TEST_F(ChartDrawTest, ScrollBarShiftFollowsTheSpanOfTheTrace) {
  struct Case {
    std::int64_t timeStep;
    std::int32_t shift;
  };
  const Case cases[] = {
      {128, 0},                                  // 12.8 million units
      {std::int64_t{1} << 20, 16},               // 2^37
      {std::int64_t{1} << 34, 24},               // 2^51
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeStep);
    TestTrace trace(0, 99999);
    trace.timeStep = c.timeStep;
    ChartWindowState& s = Open(trace, 40, 2);
    s.view.scrollBarShift = -1;
    window_->redraw |= kChartUpdateHeader;
    CHART_DrawWindow(*window_);
    EXPECT_EQ(s.view.scrollBarShift, c.shift);
    EXPECT_NE(window_->hBar.total, -1);
  }
}

}  // namespace

namespace {

// A one-time tracking request is taken only by a window that does not
// track; clearing a request still pending redraws the window instead.
TEST_F(ChartDrawTest, OneTimeTrackingRequests) {
  struct Case {
    std::int32_t mode;
    bool on;
    std::int32_t modeAfter;
    std::uint32_t redraw;
  };
  const Case cases[] = {
      {0, true, 2, 0}, {1, true, 1, 0}, {5, true, 5, 0}, {2, false, 0, kRedrawFull}, {1, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.on);
    TestTrace trace(0, 9);
    ChartWindowState& s = Open(trace, 10, 1);
    s.trackMode = c.mode;
    window_->redraw = 0;
    CHART_SetTrackRequest(*window_, c.on);
    EXPECT_EQ(s.trackMode, c.modeAfter);
    EXPECT_EQ(window_->redraw, c.redraw);
  }
  ChartWindowState& s = *CHART_State(*window_);
  s.trackMode = 2;
  WIN_SetCurrent(window_);
  EXPECT_EQ(CHART_ClearPendingRedrawCurrent(), 1);
  EXPECT_EQ(s.trackMode, 0);
}

}  // namespace

namespace {

// An analysis that overflowed shows so in the status field and asks for no
// further passes; a profile chart (a graphic kind with a statistic kind)
// runs its analysis too.
TEST_F(ChartDrawTest, AnalysisOverflowAndProfileCharts) {
  struct Case {
    const char* what;
    int graphicKind;
    std::int32_t overflow;
    std::string field;
  };
  const Case cases[] = {
      {"overflow", kChartGraphicNone, 1, "  OVERFLOW  "},
      {"misaligned", kChartGraphicNone, -1, "  MISALIGN  "},
      {"profile chart", kChartGraphicProfile, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 99);
    trace.object.hasTimestamps = 0;
    ChartWindowState& s = Open(trace, 30, 2);
    s.statKind = kChartStatFunc;
    s.graphicKind = c.graphicKind;
    s.analysisState = 1;
    s.analysis.overflow = c.overflow;
    const int field = window_->bufferLeft - 13;
    const std::string before = Line(window_->bufferTop - 2, field, 12);
    EXPECT_EQ(DrawAll(), 2);
    EXPECT_EQ(s.analysisState, 0);
    EXPECT_EQ(Line(window_->bufferTop - 2, field, 12), c.field.empty() ? before : c.field);
    EMU_CoreIdleStep();
    EMU_CoreIdleStep();
    window_->redraw = 0;
    CHART_UpdateCheck(*window_);
    EXPECT_EQ(window_->redraw & kChartUpdateAgain, 0u);
  }
}

}  // namespace
