// The status fields of the statistic windows: the state field and its order
// of precedence, the waiting state of a window on a trace file that is not
// loaded, the record range, the error states of an analysis, frequencies
// aligned on their point and the separator line, read back as text and
// cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/fmt.h"
#include "tests/window/draw_fixture.h"
#include "trace/core/tracefile.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowview.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statstatus.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

// The text one call of a printer leaves in a text buffer.
template <class F>
std::string Printed(F&& print) {
  char buffer[100] = {};
  WIN_OutputToBuffer(buffer, 99);
  print();
  return std::string(buffer, static_cast<std::size_t>(WIN_Cursor().column));
}

TEST(StatStatusState, TheFirstConditionThatHoldsNamesTheState) {
  struct Case {
    bool perf;
    bool cts;
    int overflow;
    StatTraceErrors errors;
    const char* text;  // null: the blank field
  };
  const StatTraceErrors hard{0x04, kStatHardErrors | 3, 0};
  const StatTraceErrors soft{0x10, 3, 0};
  const StatTraceErrors fifo{0x08, 0, 2};
  const Case cases[] = {
      {false, false, 0, {}, nullptr},
      {true, true, 1, hard, "    perf    "},  // the sampling analyser holds the trace: nothing else counts
      {false, true, 1, hard, "  CTS BUSY  "},
      {false, false, 1, hard, "  OVERFLOW  "},  // an overflowed analysis before the trace's errors
      {false, false, 10, {}, "  OVERFLOW  "},
      {false, false, -1, hard, "  MISALIGN  "},
      {false, false, 0, hard, " HARDERRORS "},
      {false, false, 0, soft, "   ERRORS   "},
      {false, false, 0, fifo, "  FIFOFULL  "},
      {false, false, 0, {0x04, 1, 2}, "   ERRORS   "},
      // Counts without one of the error states show nothing.
      {false, false, 0, {0x01 | 0x20, kStatHardErrors, 5}, nullptr},
  };
  for (const Case& c : cases) {
    const char* text = STAT_ObjectStateText(c.perf, c.cts, c.overflow, c.errors);
    EXPECT_STREQ(text, c.text) << c.perf << c.cts << c.overflow << " " << c.errors.states;
  }
}

class StatStatusDrawTest : public ::testing::Test {
 protected:
  void TearDown() override { PERF_UsesTrace() = 0; }
};

TEST_F(StatStatusDrawTest, TheStateFieldIsTwelveCellsWide) {
  EXPECT_EQ(Printed([] { STAT_DrawObjectState(nullptr, false, 0); }), std::string(12, ' '));
  EXPECT_EQ(Printed([] { STAT_DrawObjectState(nullptr, false, 1); }), "  OVERFLOW  ");
  EXPECT_EQ(Printed([] { STAT_DrawObjectState(nullptr, true, -1); }), "  CTS BUSY  ");
  PERF_UsesTrace() = 1;
  EXPECT_EQ(Printed([] { STAT_DrawObjectState(nullptr, true, 1); }), "    perf    ");
  // The texts stand out from the blank field.
  std::uint32_t cells[12] = {};
  WIN_OutputToCells(cells, 12);
  STAT_DrawObjectState(nullptr, false, 0);
  EXPECT_EQ(cells[4], WIN_Cell('p', kAttrBodyMarked));
  PERF_UsesTrace() = 0;
  WIN_OutputToCells(cells, 12);
  STAT_DrawObjectState(nullptr, false, 0);
  EXPECT_EQ(cells[0], WIN_Cell(' ', kAttrBody));
}

// The figures of the object come from its root and from the flow cache of
// a view between: a view of a source with flow errors shows ERRORS, its
// decoder's FIFO overflows alone FIFOFULL; new records forget the root's
// flow errors, its FIFO overflows go when the object is emptied.
TEST_F(StatStatusDrawTest, TheStateFieldShowsTheErrorFiguresOfTheObject) {
  TraceObject source;
  ANA_InitObject(&source);
  TraceObject view;
  ANA_InitView(&view, &source, nullptr, nullptr);
  const auto shown = [&] { return Printed([&] { STAT_DrawObjectState(&view, false, 0); }); };
  EXPECT_EQ(shown(), std::string(12, ' '));
  TRACE_NoteFlowErrors(&view, 3, true);
  EXPECT_EQ(TRACE_ErrorFigures(&source).errorCount, 3u);
  EXPECT_EQ(shown(), "   ERRORS   ");
  // A partial walk does not lower the count; a whole one sets it.
  TRACE_NoteFlowErrors(&source, 1, false);
  EXPECT_EQ(TRACE_ErrorFigures(&view).errorCount, 3u);
  TRACE_NoteFlowErrors(&source, 0, true);
  EXPECT_EQ(shown(), std::string(12, ' '));
  TRACE_AddFifoFulls(&source, 2);
  EXPECT_EQ(shown(), "  FIFOFULL  ");
  TRACE_NoteFlowErrors(&view, 1, true);
  ANA_RecordsChanged(&source);
  EXPECT_EQ(TRACE_ErrorFigures(&source).errorCount, 0u);
  EXPECT_EQ(shown(), "  FIFOFULL  ");
  ANA_ClearObject(&source);
  EXPECT_EQ(shown(), std::string(12, ' '));
  // The view's decoder counts: hard errors (a gap met), then FIFO overflows.
  ASSERT_EQ(ANA_AllocFlowCache(&view, 512), 1);
  FlowViewCache* c = ANA_FlowCacheOf(&view);
  c->errors2 = 4;
  EXPECT_EQ(shown(), "  FIFOFULL  ");
  c->errors = 0x40000000u | 1;
  EXPECT_EQ(shown(), " HARDERRORS ");
}

TEST_F(StatStatusDrawTest, ErrorStatesWithTheirRecord) {
  struct Case {
    std::int32_t state;
    std::int32_t record;
    const char* text;
  };
  const Case cases[] = {
      {0, 5, ""},
      {1, 123456, "function overflow at 123456."},
      {2, 7, "stack overflow at 7."},
      {3, -2, "stack underflow at -2."},
      {4, 99, "task overflow at 99."},
      {10, 5, "memory overflow"},
      {11, 5, "streaming is off"},
      {-1, 5, "alignment of trace data failed"},
  };
  for (const Case& c : cases) {
    StatContext context;
    context.state = c.state;
    context.overflowRecord = c.record;
    bool printed = false;
    EXPECT_EQ(Printed([&] { printed = STAT_DrawErrorState(context); }), c.text) << c.state;
    EXPECT_EQ(printed, c.state != 0);
  }
}

TEST_F(StatStatusDrawTest, TheRangeShowsOnlyWhenItIsPartOfTheTrace) {
  TraceObject object;
  ANA_InitObject(&object);
  object.own.first = -5;
  object.own.last = 100;
  TraceObject* slot = &object;
  StatContext context;
  context.traceSlot = &slot;
  context.firstRecord = -5;
  context.lastRecord = 100;
  EXPECT_EQ(Printed([&] { STAT_DrawRange(context); }), std::string(42, ' '));
  context.firstRecord = 0;
  EXPECT_EQ(Printed([&] { STAT_DrawRange(context); }), "range: 0..100");
  context.firstRecord = -5;
  context.lastRecord = 7;
  EXPECT_EQ(Printed([&] { STAT_DrawRange(context); }), "range: -5..7");
  context.traceSlot = nullptr;
}

TEST_F(StatStatusDrawTest, FrequenciesStandOnTheirPoint) {
  struct Case {
    std::uint64_t hertz;
    const char* field;
  };
  const Case cases[] = {
      {1500000, "   1.5MHz      "},
      {999, " 999.Hz        "},
      {25000, "  25.0KHz      "},
      {123456789, " 123.456789MHz "},
      {5, "   5.Hz        "},
      {1234567890123ull, "1234567.890123M"},  // no room in front of the point: cut at the field's end
  };
  for (const Case& c : cases) EXPECT_EQ(Printed([&] { STAT_DrawFrequency(c.hertz); }), c.field) << c.hertz;
}

TEST_F(StatStatusDrawTest, TheSeparatorLineCrossesTheColumns) {
  std::vector<std::uint32_t> cells(70, 0);
  WIN_OutputToCells(cells.data(), 70);
  STAT_DrawSeparatorLine();
  for (int c = 0; c < 70; ++c) {
    const bool crossing = c == 15 || c == 31 || c == 47 || c == 63;
    EXPECT_EQ(cells[static_cast<std::size_t>(c)], WIN_Cell(crossing ? 0x12 : 0x05, kAttrFiller)) << c;
  }
  EXPECT_EQ(WIN_Cursor().line, 1);
  EXPECT_EQ(WIN_Cursor().column, 0);
}

// ---- The waiting state of a window ----------------------------------------------------------------

int NotReady(TraceObject*, const void*) { return -1; }
int Ready(TraceObject*, const void*) { return 0; }

class StatStatusWindowTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    WIN_SetDefiningCommand("Trace.STATistic.sYmbol", "");
    window_ = WIN_Define(0x8, 4, 3, 4, 2, 0);  // the title line and two header lines
    ASSERT_NE(window_, nullptr);
    WIN_PendingDefinition().width = 60;
    WIN_PendingDefinition().height = 8;
    WIN_Open();
    // What an earlier analysis left in the window.
    for (int area : {kAreaTopHeader, kAreaLeftHeader, kAreaBody}) {
      WIN_SelectArea(area);
      WIN_FillArea(WIN_Cell('x', kAttrBody));
    }
  }
  // The visible text of a buffer line.
  std::string Line(int bufferLine) {
    const WindowRecord& w = *window_;
    std::string text;
    for (int c = 0; c < w.geometry.width; ++c)
      text.push_back(static_cast<char>(w.cells[static_cast<std::size_t>(bufferLine * w.bufferWidth + c)] & 0xFF));
    return text;
  }
  int Xs() {
    int n = 0;
    const WindowRecord& w = *window_;
    for (int l = 1; l < w.geometry.height; ++l)
      for (char c : Line(l)) n += c == 'x';
    return n;
  }

  WindowRecord* window_ = nullptr;
};

TEST_F(StatStatusWindowTest, ATraceFileThatIsNotLoadedShowsNoFileAndNothingElse) {
  TraceObject& file = ANA_FileObject();
  ASSERT_EQ(file.role, kTraceRoleFile);
  ASSERT_LT(file.stateFn(&file, nullptr), 0);
  EXPECT_EQ(STAT_CheckDataReady(&file, *window_, 0), -1);
  EXPECT_EQ(Xs(), 0);
  const int headerLine = window_->bufferTop - window_->headerLines;
  const std::string heading = Line(headerLine);
  const int field = window_->geometry.width - 13;
  EXPECT_EQ(heading.substr(static_cast<std::size_t>(field), 12), "    no file ") << heading;
  EXPECT_EQ(heading.find_first_not_of(' ', static_cast<std::size_t>(window_->bufferLeft)), heading.find("no file"));
}

TEST_F(StatStatusWindowTest, ASourceNotReadyShowsBlanksAndAReadyOneShowsItsState) {
  TraceObject source;
  ANA_InitObject(&source);
  source.role = kTraceRoleSource;
  source.stateFn = &NotReady;
  EXPECT_EQ(STAT_CheckDataReady(&source, *window_, 0, 1), -1);
  EXPECT_EQ(Xs(), 0);
  EXPECT_EQ(Line(window_->bufferTop - 1).find_first_not_of(' ', static_cast<std::size_t>(window_->bufferLeft)),
            std::string::npos);

  TraceObject loaded;
  ANA_InitObject(&loaded);
  loaded.role = kTraceRoleFile;
  loaded.stateFn = &Ready;
  window_->screen.progress = 7;
  EXPECT_EQ(STAT_CheckDataReady(&loaded, *window_, 0), 0);
  EXPECT_EQ(window_->screen.progress, -2);
  EXPECT_EQ(window_->screen.progressText, "FILE");
}

}  // namespace
