// Drawing of the trace list windows: the rows of hand-made line tables and
// of lists built from test trace objects, the status field, the scroll
// bars, printing and the slices of long passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/kvn_test.h"
#include "tests/views/views_fixture.h"
#include "trace/bookmark.h"
#include "trace/core/traceobj.h"
#include "trace/display/listwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace FakeClock {
void Install();
void Uninstall();
void AdvanceMs(std::uint64_t milliseconds);
std::uint64_t NowUs();
}  // namespace FakeClock

namespace {

constexpr AccessWord kCode = 0x11100000u;

// A trace of `count` records made on demand: record n at address
// 0x1000 + 4n, time n * 1000.
struct GeneratedTrace {
  TraceSource object;
  std::int32_t reads = 0;
  explicit GeneratedTrace(std::int32_t count, std::int32_t first = 0) {
    ANA_InitObject(&object);
    object.own.first = first;
    object.own.last = first + count - 1;
    object.readFn = &Read;
    object.stateFn = &State;
    object.backEndPointers[0] = this;
    object.name = "Test";
  }
  static int State(TraceObject* o, const void*) { return o->Last() >= o->First() ? 0 : -1; }
  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    auto* self = static_cast<GeneratedTrace*>(o->backEndPointers[0]);
    ++self->reads;
    if (n < o->First() || n > o->Last()) return 0x55;
    TRACE_ClearRecord(*out);
    out->address = 0x1000u + 4u * static_cast<std::uint32_t>(n);
    out->addressValue = AddressValue{out->address, kCode};
    out->logicalAddress = out->addressValue;
    out->timestamp = static_cast<std::int64_t>(n) * 1000;
    out->flags = 1;
    return 0;
  }
};

void CloseList(WindowRecord& window) { TRACE_ReleaseListState(window); }

class ListDrawTest : public ViewsTest {
 protected:
  void TearDown() override {
    if (window_ && TRACE_ListState(*window_)) WIN_Close(*window_);
    ViewsTest::TearDown();
  }

  // A list window over the object: `columns` wide (record column included),
  // `rows` body rows, a record column of `left` columns.
  TraceWindowState& Open(TraceObject& object, int columns, int rows, int left = 9) {
    slot_ = &object;
    WIN_SetDefiningCommand("Trace.List", "");
    window_ = WIN_Define(kDefTextPane, left, 2, left, 1, sizeof(void*));
    EXPECT_NE(window_, nullptr);
    TraceWindowState& s = TRACE_CreateListState(*window_);
    window_->draw = &TRACE_ListDraw;
    window_->close = &CloseList;
    window_->geometry.width = static_cast<std::int16_t>(columns);
    window_->geometry.height = static_cast<std::int16_t>(rows + 1);
    window_->geometry.shownLeft = static_cast<std::int16_t>(left);
    window_->geometry.shownTop = 1;
    s.slot = &slot_;
    s.lineCapacity = 400;
    s.recordCapacity = 400;
    s.slotCapacity = 400;
    s.byteCapacity = 4096;
    s.lines.resize(401);
    s.records.resize(402);
    s.slots.resize(402);
    s.codeBytes.resize(4096);
    s.readBytes.resize(4096);
    s.writeBytes.resize(4096);
    s.columns = {static_cast<std::int32_t>(0x80000000u), -1};
    s.items.assign(1, ListItem{});
    s.rangeStart = object.First();
    s.rangeEnd = object.Last();
    WIN_SetCurrent(window_);
    return s;
  }
  TraceWindowState& State() { return *TRACE_ListState(*window_); }

  // A hand-made table: the entries, then the end entry; entry 0 is drawn on
  // the first row.
  void Table(std::vector<TraceListLine> lines) {
    TraceWindowState& s = State();
    s.lines = std::move(lines);
    s.lines.push_back(TraceListLine{});
    s.rowOffset = Rows() - 1;
    s.anchor = s.lines.front().position;
  }
  int Rows() const { return window_->geometry.height - window_->geometry.shownTop; }

  std::string Body(int row) { return BodyLine(*window_, row); }
  std::string Left(int row) { return LeftLine(*window_, row); }
  std::uint32_t BodyCell(int row, int column) { return BodyCells(*window_, row)[static_cast<std::size_t>(column)]; }
  std::uint32_t LeftCell(int row, int column) {
    const std::uint32_t* r = window_->Body() + static_cast<std::ptrdiff_t>(row) * window_->bufferWidth -
                             window_->headerColumns;
    return r[column];
  }
  // The header line above the record column (the status field).
  std::string StatusText() {
    const std::uint32_t* r = window_->cells.data() + static_cast<std::ptrdiff_t>(window_->bufferTop - 1) *
                                                         window_->bufferWidth;
    std::string s;
    for (int c = window_->bufferLeft - window_->headerColumns; c < window_->bufferLeft; ++c)
      s += static_cast<char>(r[c] & 0xFF);
    return s;
  }
  std::uint32_t StatusCell(int column) {
    return window_->cells[static_cast<std::size_t>((window_->bufferTop - 1) * window_->bufferWidth +
                                                   window_->bufferLeft - window_->headerColumns + column)];
  }

  static TraceListLine Line(std::uint16_t flags, std::int32_t record, std::uint32_t address = 0) {
    TraceListLine l;
    l.flags = flags;
    l.lines = 1;
    l.position = static_cast<TracePosition>(record) << 16;
    l.address = AddressValue{address, kCode};
    return l;
  }

  TraceObject* slot_ = nullptr;
  WindowRecord* window_ = nullptr;
};

// ---- Special rows -------------------------------------------------------------------------------

struct SpecialCase {
  int kind;
  TraceKind object;
  const char* text;  // the row from the text column, control characters as "."
};

TEST_F(ListDrawTest, SpecialRowsShowTheirTextsAsNotices) {
  const SpecialCase cases[] = {
      {kLineKindFifoOverflow, TraceKind::Analyzer, "... TARGET FIFO OVERFLOW"},
      {kLineKindFlowLost, TraceKind::Analyzer, "... TARGET FIFO OVERFLOW, PROGRAM FLOW LOST"},
      {kLineKindFlowLost, TraceKind::Art, "... REALTIME RUN, PROGRAM FLOW LOST"},
      {kLineKindTraceEnable, TraceKind::Analyzer, "... TRACE ENABLE"},
      {kLineKindGo, TraceKind::Analyzer, "... GO"},
      {kLineKindFlowError, TraceKind::Analyzer, "... FLOW ERROR"},
      {kLineKindSpeculationStart, TraceKind::Analyzer, "... PROGRAM FLOW SPECULATION START"},
      {kLineKindSpeculationEnd, TraceKind::Analyzer, "... PROGRAM FLOW SPECULATION END"},
      {kLineKindFlowUnknown, TraceKind::Analyzer, "... PROGRAM FLOW UNKNOWN"},
      {kLineKindJoin, TraceKind::Analyzer, "... JOIN"},
      {kLineKindTrap, TraceKind::Analyzer, " .. trap"},
      {kLineKindWatchpoint, TraceKind::Analyzer, "  . watchpoint"},
      {kLineKindInterrupt, TraceKind::Analyzer, " .. interrupt"},
  };
  GeneratedTrace trace(100);
  for (const SpecialCase& c : cases) {
    trace.object.kind = c.object;
    Open(trace.object, 80, 5);
    TraceListLine special = Line(static_cast<std::uint16_t>(c.kind << 8), 5);
    Table({Line(kLineRecord, 5), special});
    ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
    EXPECT_EQ(Body(1), c.text) << std::hex << c.kind;
    EXPECT_EQ(BodyCell(1, 4) & 0xFFFF00, kAttrNotice) << std::hex << c.kind;
    EXPECT_EQ(LeftCell(1, 8) & 0xFF, kGlyphSeparator) << std::hex << c.kind;
    WIN_Close(*window_);
  }
}

TEST_F(ListDrawTest, BreakpointAndTaskValueRows) {
  GeneratedTrace trace(100);
  Open(trace.object, 80, 5);
  TraceListLine task = Line(static_cast<std::uint16_t>(kLineKindTaskValue << 8), 5);
  task.value = 0x12AB;
  task.valueFlag = 1;
  Table({Line(kLineRecord, 5), Line(kLineBreakpoint, 5), task});
  ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
  EXPECT_EQ(Body(1), "  . breakpoint");
  EXPECT_EQ(Body(2), "......... contextid: 000012AB");
}

// ---- Record rows -------------------------------------------------------------------------------

TEST_F(ListDrawTest, RecordsOutsideTheTraceAndPlaceholders) {
  GeneratedTrace trace(100, 10);
  Open(trace.object, 60, 6);
  Table({Line(kLineOutside, 9), Line(kLineRecord, 10), Line(kLineRecord, 109), Line(kLineOutside, 110),
         Line(kLinePlaceholder, 111)});
  State().lines[1].record = &State().records[1];
  State().lines[2].record = &State().records[2];
  ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
  EXPECT_EQ(Left(0), "-*******.");
  EXPECT_EQ(Left(1), TRACE_FormatRecordNumber(10, 8) + ".");
  EXPECT_EQ(Left(2), TRACE_FormatRecordNumber(109, 8) + ".");
  EXPECT_EQ(Left(3), "+*******.");
  EXPECT_EQ(Left(4), " ???????.");
}

TEST_F(ListDrawTest, TheSeparatorOfABookmarkedRecordTakesTheBookmarkColour) {
  GeneratedTrace trace(100);
  Open(trace.object, 60, 4);
  BOOKMARK_Reset();
  const TracePosition marked = static_cast<TracePosition>(6) << 16;
  BOOKMARK_Set(0, "", nullptr, &trace.object, &marked, nullptr);
  Table({Line(kLineRecord, 5), Line(kLineRecord, 6), Line(kLineRecord, 7)});
  for (int k = 0; k < 3; ++k) {
    State().lines[static_cast<std::size_t>(k)].record = &State().records[static_cast<std::size_t>(k + 1)];
    GeneratedTrace::Read(&trace.object, 5 + k, &State().records[static_cast<std::size_t>(k + 1)], 0xFF);
    State().lines[static_cast<std::size_t>(k)].time = (5 + k) * 1000;
  }
  ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
  const std::uint32_t plain = LeftCell(0, 8);
  EXPECT_EQ(plain & 0xFF, kGlyphSeparator);
  EXPECT_EQ(LeftCell(2, 8), plain);
  EXPECT_NE(LeftCell(1, 8), plain);
  EXPECT_EQ(LeftCell(1, 8) & 0xFF, kGlyphSeparator);
  BOOKMARK_Reset();
}

// ---- Status field --------------------------------------------------------------------------------

struct StatusCase {
  TraceListStatus status;
  int width;
  const char* text;  // the 9 columns of the field above the record column
};

TEST_F(ListDrawTest, StatusFieldTextsEndAtTheRecordColumn) {
  const StatusCase cases[] = {
      {TraceListStatus::Record, 60, "  record."},
      {TraceListStatus::CtsBusy, 60, "CTS BUSY "},
      {TraceListStatus::CtsBusy, 9, " CTS BUSY"},
      {TraceListStatus::Working, 60, " WORKING "},
      {TraceListStatus::Process, 60, " PROCESS "},
      {TraceListStatus::Tracking, 60, " TRACKING"},
      {TraceListStatus::NoAccess, 60, " NOACCESS"},
      {TraceListStatus::NoFile, 60, "no file ."},
      {TraceListStatus::NoSource, 60, "        ."},
      {TraceListStatus::Errors, 60, "  ERRORS "},
      {TraceListStatus::HardErrors, 60, "ARDERRORS"},
      {TraceListStatus::Perf, 60, "    perf "},
  };
  GeneratedTrace trace(10);
  for (const StatusCase& c : cases) {
    Open(trace.object, c.width, 4);
    TRACE_WriteListStatus(*window_, c.status);
    std::string text = StatusText();
    for (char& ch : text)
      if (static_cast<unsigned char>(ch) < 0x20) ch = '.';
    EXPECT_EQ(text, std::string(c.text).substr(0, 9)) << static_cast<int>(c.status) << " width " << c.width;
    WIN_Close(*window_);
  }
}

// ---- Function rows ---------------------------------------------------------------------------------

struct FunctionCase {
  int errorCode;
  int columns;  // body columns of the window
  const char* text;
  bool buttons;
};

TEST_F(ListDrawTest, FunctionRowsWithoutBlocksShowTheNestingErrors) {
  const FunctionCase cases[] = {
      {10, 60, "memory overflow", true},
      {11, 60, "memory overflow", true},
      {1, 60, "too many functions at -42", true},
      {2, 60, "overflow at -42", true},
      {3, 60, "underflow at -42", true},
      {5, 60, "error at -42", true},
      {0, 60, "", true},
      {10, 8, "memory o", false},
      {10, 9, "my ov", true},
  };
  GeneratedTrace trace(100);
  for (const FunctionCase& c : cases) {
    TraceWindowState& s = Open(trace.object, 9 + c.columns, 4);
    s.nestingMode = 2;
    s.nesting.errorCode = c.errorCode;
    s.nesting.errorRecord = -42;
    Table({Line(static_cast<std::uint16_t>(kLineKindFunction << 8), 5)});
    ASSERT_GT(TRACE_DrawListLines(*window_, 0), 0);
    const std::vector<std::uint32_t> cells = BodyCells(*window_, 0);
    std::string text;
    bool buttons = false;
    for (int k = 0; k < c.columns; ++k) {
      const std::uint32_t tag = cells[static_cast<std::size_t>(k)] >> 24;
      if (tag == 7 || tag == 8) {
        buttons = true;
        continue;
      }
      text += static_cast<char>(cells[static_cast<std::size_t>(k)] & 0xFF);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, c.text) << c.errorCode << " in " << c.columns;
    EXPECT_EQ(buttons, c.buttons) << c.errorCode << " in " << c.columns;
    if (c.errorCode != 0) {
      EXPECT_EQ(cells[0] & 0xFC00, 0x4400u) << c.errorCode;
    }
    WIN_Close(*window_);
  }
}

}  // namespace
