// Keys and the pointer in chart windows, fed as input words through the
// window system's event dispatch: the cursor and the time window of a left
// drag, zooms with the middle button and the wheel, what a right press
// hits, presses beside the chart, drops, the arrow fields of the name
// column, drag-and-drop and the cancel handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/dev.h"
#include "core/sys.h"
#include "core/ui.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "tests/support/kvn_test.h"
#include "tests/trace/cts_replay_fixture.h"
#include "tests/trace_display/chart_window.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/trace_display/test_trace.h"
#include "trace/cts.h"
#include "trace/cts/ctsmodel.h"
#include "trace/ctsrun.h"
#include "trace/display/chartwin.h"
#include "trace/methods/anasettings.h"
#include "window/chart.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"
#include "window/winsel.h"

namespace {

using listtest::TestTrace;

// Pointer states of the display's pointer event.
constexpr std::uint16_t kRightRelease = 1, kLeftPress = 2, kLeftRelease = 3, kDoubleClick = 4, kRightPress = 5,
                        kEnter = 6, kLeave = 7, kMotion = 8, kMiddlePress = 13, kMiddleRelease = 14,
                        kMiddleDouble = 15;

// Record n of the test trace has the address 0x1000 + 4n: row "Bit" changes
// every 100 records, row "Two" every 250.
std::int64_t Hundreds(const TraceRecord& r, const ListItem&, TraceObject*) { return ((r.address - 0x1000) / 4 / 100) & 1; }
std::int64_t Fifties(const TraceRecord& r, const ListItem&, TraceObject*) { return ((r.address - 0x1000) / 4 / 250) & 1; }

ListItem Item(const char* name, ItemValueFn value) {
  ListItem item;
  item.flags = kItemDefaultDisplay;
  std::memset(item.name, ' ', sizeof item.name);
  std::memcpy(item.name, name, std::strlen(name));
  item.name[sizeof item.name - 1] = 0;
  item.value = value;
  return item;
}

std::uint16_t Word(int v) { return static_cast<std::uint16_t>(v); }

class ChartInputTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    charttest::InitScreen();
  }
  void TearDown() override {
    if (window_ && WIN_ByNumber(window_->number) == window_) WIN_Close(*window_);
    TRACE_CurrentSlot = nullptr;
    KvnTest::TearDown();
  }

  // A timing diagram of the rows "Bit" and "Two" over the trace (or a
  // chart of another kind with other items), opened as the chart commands
  // open it and drawn: the whole trace in view.
  ChartWindowState& Open(TestTrace& trace, int width = 80, ChartKind kind = 0,
                         std::vector<ListItem> items = {Item("Bit", &Hundreds), Item("Two", &Fifties), ListItem{}}) {
    object_ = &trace.object;
    TRACE_CurrentSlot = &object_;
    CHART_Options() = ChartOptions{};
    CBF_SetParseText("");
    WIN_SetDefiningCommand(kind == 0 ? "Trace.Timing" : "Trace.DRAW", "");
    const int mode = CBF_ExecutionMode();
    CBF_SetExecutionMode(kCbfExecute);
    struct Request {
      ChartKind kind;
      std::vector<ListItem> items;
    } request{kind, std::move(items)};
    CBF_TryCall(
        [](void* argument) {
          const auto* r = static_cast<const Request*>(argument);
          CHART_OpenWindow(TRACE_UNSET, TRACE_UNSET, MATH_Int64ToFloat(0), MATH_Int64ToFloat(0), r->items, r->kind, 0,
                           0);
        },
        &request);
    CBF_SetExecutionMode(mode);
    window_ = WIN_At(0);
    EXPECT_NE(window_, nullptr);
    EXPECT_EQ(window_->elementCommand, &CHART_HandleEvent);
    window_->geometry.width = static_cast<std::int16_t>(width);
    Draw();
    return *CHART_State(*window_);
  }

  // Draws until every column is drawn, taking the request flags as the
  // window system does.
  void Draw() {
    for (int i = 0; i < 40; ++i) {
      const int result = CHART_DrawWindow(*window_);
      if (result >= 1 && result <= 3) window_->redraw &= ~0xFFFFu;
      if (result != 1 && result != 3) break;
    }
  }

  // Input words as the display sends them, dispatched as the main loop does.
  static void Feed(const std::vector<std::uint16_t>& words) {
    std::vector<std::uint8_t> record(2 + 2 * words.size());
    StoreU16LE(record.data(), static_cast<std::uint16_t>(2 * words.size()));
    for (std::size_t i = 0; i < words.size(); ++i) StoreU16LE(record.data() + 2 + 2 * i, words[i]);
    SCR_QueueEvents(record);
    for (int guard = 0; guard < 100 && !SYS_InputQueueEmpty(); ++guard) {
      SYS_NextInputWord();
      WIN_DispatchUiEvent();
    }
  }
  // A pointer event at a pixel of the chart area.
  void Pointer(std::uint16_t state, int x, int y) {
    Feed({0x620B, Word(window_->number), state, Word(window_->geometry.shownLeft * window_->cellWidth + x),
          Word(window_->geometry.shownTop * window_->cellHeight + y)});
  }
  // A pointer event on a cell of the name column in a row of the chart area.
  void NameCell(std::uint16_t state, int column, int row) {
    Feed({0x620B, Word(window_->number), state, Word(column * window_->cellWidth + 3),
          Word((window_->geometry.shownTop + row) * window_->cellHeight + 5)});
  }
  void Wheel(int value) { Feed({0x6204, Word(window_->number), kScrollWheel, Word(value)}); }
  void Drop(const std::string& text) {
    std::vector<std::uint16_t> words{0x6218, Word(window_->number), 200, 100, Word(static_cast<int>(text.size()))};
    for (std::size_t i = 0; i < text.size(); i += 2)
      words.push_back(Word(static_cast<unsigned char>(text[i]) |
                           (i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) << 8 : 0)));
    Feed(words);
  }

  ChartWindowState& S() { return *CHART_State(*window_); }
  int W() { return CHART_AreaPixelWidth(*window_); }
  std::int64_t TimeAt(int x) { return S().view.left + static_cast<std::int64_t>(x) * S().view.perPixel16 / 16; }
  std::int32_t Wanted() { return *object_->wantedCell; }

  // Pixel columns whose cursor marker is set in row 0 of the chart area.
  std::set<int> CursorColumns() {
    std::set<int> x;
    for (int c = 0; c < CHART_AreaColumns(*window_); ++c) {
      const std::uint8_t bits = CHART_AreaCell(*window_, c, 0)[kChartMarkCursor];
      for (int b = 0; b < 8; ++b)
        if (bits & (0x80 >> b)) x.insert(c * 8 + b);
    }
    return x;
  }

  WindowRecord* window_ = nullptr;
  TraceObject* object_ = nullptr;
};

// With the recording display: what the display is sent.
class ChartInputScreenTest : public ChartInputTest {
 protected:
  void SetUp() override {
    ChartInputTest::SetUp();
    ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 300, 60));
    SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 300, 60)));
  }
  // The operations of one kind sent since the recorder was cleared.
  static std::vector<std::vector<std::uint8_t>> Sent(std::uint8_t op) {
    ScreenDecoder d;
    for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) d.Apply(r.stream);
    std::vector<std::vector<std::uint8_t>> out;
    for (const ScreenDecoder::LoggedOp& o : d.Log())
      if (o.op == op) out.push_back(o.fields);
    return out;
  }
  // The text in the fields of an operation from a byte on (up to its end mark).
  static std::string TextFrom(const std::vector<std::uint8_t>& fields, std::size_t at) {
    std::string text;
    for (std::size_t i = at; i < fields.size() && fields[i] != 0; ++i) text += static_cast<char>(fields[i]);
    return text;
  }
  // The text of the window note the last redraw pass sent.
  static std::string Note() {
    const auto notes = Sent(kScrOpTooltip);
    return notes.empty() ? std::string() : TextFrom(notes.back(), 6);
  }
};

// A left press sets the cursor and takes the focus; a drag of 20 pixels to
// the right starts a time window at the press, the cursor follows the
// pointer and the note shows the window's width; a second press inside the
// window zooms to it.
TEST_F(ChartInputScreenTest, LeftDragMarksATimeWindowAndAPressInsideZoomsToIt) {
  TestTrace trace(0, 999);
  ChartWindowState& s = Open(trace);
  const int scale = s.view.scaleCode;
  const std::int64_t start = TimeAt(100), end = TimeAt(120);
  Pointer(kLeftPress, 100, 20);
  EXPECT_EQ(s.markX, 100);
  EXPECT_EQ(s.markEvent, kLeftPress);
  EXPECT_EQ(WIN_FocusWindow(), window_);
  Pointer(kMotion, 110, 21);
  Pointer(kMotion, 120, 22);
  EXPECT_EQ(s.selectState, 1);
  EXPECT_EQ(s.selectX, 100);
  EXPECT_EQ(s.selectTime, start);
  EXPECT_EQ(s.markX, 120);
  EXPECT_EQ(s.markTime, end);
  ScreenRecorder::Clear();
  WIN_RedrawPass();
  EXPECT_EQ(Note().substr(0, 5), "C-W: ");
  Pointer(kLeftRelease, 120, 22);
  EXPECT_EQ(s.markEvent, -1);
  EXPECT_EQ(s.selectState, 1);
  Draw();
  EXPECT_EQ(CursorColumns(), std::set<int>{120});
  EXPECT_TRUE(s.selectionShown);

  const std::int32_t wanted = Wanted();
  Pointer(kLeftPress, 110, 22);
  EXPECT_EQ(s.selectState, 0);
  EXPECT_LT(s.view.scaleCode, scale);
  EXPECT_LE(s.view.left, start);
  EXPECT_GE(TimeAt(W()), end);
  // The window fills more than half of the chart.
  EXPECT_GT(end - start, (TimeAt(W()) - s.view.left) / 2);
  // The press that zoomed sets no cursor and passes none on.
  EXPECT_EQ(Wanted(), wanted);
}

// A middle press inside a marked time window of the timing diagram measures
// the row under the pointer over the window: the row is marked for the
// measurement, the window stays and the cursor does not move.
TEST_F(ChartInputTest, MiddlePressInsideAMarkedWindowMeasuresIt) {
  TestTrace trace(0, 999);
  ChartWindowState& s = Open(trace);
  Pointer(kLeftPress, 100, 20);
  Pointer(kMotion, 140, 20);
  Pointer(kLeftRelease, 140, 20);
  ASSERT_EQ(s.selectState, 1);
  Pointer(kMiddlePress, 120, 20);
  EXPECT_EQ(s.selectAux, 1);
  EXPECT_EQ(s.selectAuxRow, 1);
  EXPECT_EQ(s.selectState, 1);
  EXPECT_EQ(s.markX, 140);
  EXPECT_EQ(WIN_FocusWindow(), nullptr);
}

// The press of each button: the cursor, the trace's wanted record and the
// displays' tracking point (left press, middle press), the position of
// context tracking (left press only).
TEST_F(ChartInputTest, PressesSetTheCursorAndPassItOn) {
  struct Case {
    const char* what;
    std::uint16_t state;
    bool passedOn;
    bool ctsGoto;
  };
  const Case cases[] = {
      {"left", kLeftPress, true, true},
      {"middle", kMiddlePress, true, false},
      {"right", kRightPress, false, false},
  };
  // Context tracking runs on a QEMU reference recording of its own, whose
  // records cover those of the chart's trace.
  ctsreplay::Recording recording;
  ASSERT_NO_FATAL_FAILURE(recording.Open());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 99);
    ChartWindowState& s = Open(trace);
    // Invalidating drops the CTS results: the tracking is taken on after it.
    CTS_Invalidate();
    CTS_State().active = true;
    CTS_Engine().position = kCtsNoPosition;
    *object_->wantedCell = 7;
    ANA_SetTrackingTime(5);
    Pointer(c.state, 250, 20);
    EXPECT_EQ(s.markX, 250);
    EXPECT_EQ(s.markTime, TimeAt(250));
    EXPECT_EQ(s.markY, 20);
    EXPECT_EQ(s.pointedRow, 1);
    EXPECT_EQ(WIN_FocusWindow(), window_);
    ASSERT_NE(s.markRecord, TRACE_UNSET);
    EXPECT_EQ(Wanted(), c.passedOn ? s.markRecord : 7);
    EXPECT_EQ(ANA_Settings().trackTime, c.passedOn ? s.markTime : 5);
    if (c.passedOn) {
      EXPECT_EQ(ANA_Settings().chartFirst, s.view.left);
      EXPECT_EQ(ANA_Settings().chartSecond, TimeAt(W()));
    }
    // The goto places the CTS state where a goto to the record places it.
    if (c.ctsGoto) {
      const std::int64_t reached = CTS_Engine().position;
      EXPECT_TRUE(CTS_State().active);
      ASSERT_LT(s.markRecord, CTS_TraceObject()->recordCount - 1) << "the record holds instructions";
      EXPECT_EQ(reached >> 16, s.markRecord);
      EXPECT_EQ(reached, ctsreplay::Tracking::GotoReaches(std::int64_t{s.markRecord} << 16));
    } else {
      EXPECT_EQ(CTS_Engine().position, kCtsNoPosition);
    }
    CTS_State().active = false;
    WIN_Close(*window_);
    window_ = nullptr;
  }
}

// A middle drag: up by 3 pixels zooms in by three scale steps, down by 2
// out by two; sideways the cursor follows, and within ten cells of the right
// or the left edge the view scrolls by the whole cells of the overshoot.
TEST_F(ChartInputTest, MiddleDragZoomsUpAndDownAndScrollsNearTheEdges) {
  TestTrace trace(0, 999);
  ChartWindowState& s = Open(trace);
  ASSERT_EQ(W(), 63 * 8);
  Pointer(kMiddlePress, 200, 100);
  const int scale = s.view.scaleCode;
  ASSERT_GT(scale, 3);
  Pointer(kMotion, 200, 97);
  EXPECT_EQ(s.view.scaleCode, scale - 3);
  // The cursor keeps its pixel.
  EXPECT_EQ(s.markX, 200);
  Pointer(kMotion, 201, 99);
  EXPECT_EQ(s.view.scaleCode, scale - 1);

  const std::int64_t left = s.view.left;
  const std::int64_t p16 = s.view.perPixel16;
  Pointer(kMotion, 230, 99);
  EXPECT_EQ(s.view.left, left);
  EXPECT_EQ(s.markX, 230);
  EXPECT_EQ(s.markTime, TimeAt(230));
  // The tenth cell from the right edge begins at 504 - 80 = 424: 19 pixels
  // beyond it are two whole cells.
  Pointer(kMotion, 443, 99);
  EXPECT_EQ(s.view.left, left + 16 * p16 / 16);
  EXPECT_EQ(s.markX, 443);
  EXPECT_EQ(s.markTime, TimeAt(443));
  EXPECT_EQ(Wanted(), s.markRecord);
  EXPECT_EQ(ANA_Settings().trackTime, s.markTime);
  // Ten pixels left of the tenth cell from the left edge: one cell.
  Pointer(kMotion, 70, 99);
  EXPECT_EQ(s.view.left, left + 16 * p16 / 16 - 8 * p16 / 16);
  EXPECT_EQ(s.markX, 70);
  Pointer(kMiddleRelease, 70, 99);
  EXPECT_EQ(s.markEvent, -1);
  Draw();
  EXPECT_EQ(CursorColumns(), std::set<int>{70});
}

// One wheel notch zooms by four scale steps: out for a notch towards the
// user (positive), in for one away from the user; the rows do not scroll.
TEST_F(ChartInputTest, OneWheelNotchIsFourZoomSteps) {
  struct Case {
    int value;
    int steps;
  };
  TestTrace trace(0, 999);
  ChartWindowState& s = Open(trace);
  for (const Case& c : {Case{120, 4}, Case{0xFF88, -4}, Case{240, 8}, Case{-240, -8}}) {
    SCOPED_TRACE(c.value);
    s.view.scaleCode = 100;
    s.view.perPixel16 = CHART_ZoomFactor(100);
    Wheel(c.value);
    EXPECT_EQ(s.view.scaleCode, 100 + c.steps);
    EXPECT_EQ(s.firstRow, 0);
    EXPECT_EQ(window_->geometry.scrollLine, 0);
  }
}

// A right press asks first whether it hits the cursor (9 pixels either
// side) or a time window being marked: then the cursor and the marking stay
// for the menu; elsewhere the press moves the cursor and ends the marking.
TEST_F(ChartInputTest, RightPressOnTheCursorOrAMarkedWindowKeepsThem) {
  struct Case {
    const char* what;
    bool marking;
    int x;
    bool kept;
  };
  const Case cases[] = {
      {"9 pixels right of the cursor", false, 209, true},
      {"9 pixels left of the cursor", false, 191, true},
      {"10 pixels right of the cursor", false, 210, false},
      {"inside a time window", true, 170, true},
      {"beside a time window", true, 140, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 999);
    ChartWindowState& s = Open(trace);
    if (c.marking) {
      Pointer(kLeftPress, 160, 20);
      Pointer(kMotion, 200, 20);
      Pointer(kLeftRelease, 200, 20);
      ASSERT_EQ(s.selectState, 1);
    } else {
      Pointer(kLeftPress, 200, 20);
      Pointer(kLeftRelease, 200, 20);
    }
    Pointer(kRightPress, c.x, 20);
    EXPECT_EQ(s.markX, c.kept ? 200 : c.x);
    EXPECT_EQ(s.selectState, c.marking && c.kept ? 1 : 0);
    WIN_Close(*window_);
    window_ = nullptr;
  }
}

// A press in the window beside the chart area (a window wider than the
// 255 cells that a chart shows) is left to the window system.
TEST_F(ChartInputTest, PressBesideTheChartAreaIsNotHandled) {
  TestTrace trace(0, 999);
  ChartWindowState& s = Open(trace, 17 + 270);
  ASSERT_EQ(W(), 255 * 8);
  Pointer(kLeftPress, 100, 20);
  const std::int64_t time = s.markTime;
  const std::int32_t wanted = Wanted();
  Pointer(kLeftPress, 260 * 8, 20);
  EXPECT_EQ(s.markX, 100);
  EXPECT_EQ(s.markTime, time);
  EXPECT_EQ(s.pointedRow, -1);
  EXPECT_EQ(Wanted(), wanted);
  EXPECT_EQ(WIN_FocusWindow(), nullptr);
}

// Double clicks and the wheel zoom only over the chart area; beside it (a
// window wider than the 255 cells that a chart shows) they are the window
// system's.
TEST_F(ChartInputTest, DoubleClicksAndTheWheelBesideTheChartAreaDoNotZoom) {
  struct Case {
    const char* what;
    std::uint16_t state;  // 0: one wheel notch
    int x;
    int zoom;  // the sign of the scale change
  };
  const Case cases[] = {
      {"double click", kDoubleClick, 100, -1},
      {"double click beside", kDoubleClick, 260 * 8, 0},
      {"middle double click", kMiddleDouble, 100, 1},
      {"middle double click beside", kMiddleDouble, 260 * 8, 0},
      {"wheel", 0, 100, 1},
      {"wheel beside", 0, 260 * 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 999);
    ChartWindowState& s = Open(trace, 17 + 270);
    ASSERT_EQ(W(), 255 * 8);
    s.view.scaleCode = 96;
    s.view.perPixel16 = CHART_ZoomFactor(96);
    s.view.follow = kChartFollowNone;
    Pointer(kLeftPress, 300, 20);
    Pointer(kLeftRelease, 300, 20);
    ASSERT_EQ(s.markEvent, -1);
    if (c.state != 0) {
      Pointer(c.state, c.x, 20);
    } else {
      Pointer(kEnter, c.x, 20);
      Wheel(120);
    }
    const int change = s.view.scaleCode - 96;
    EXPECT_EQ((change > 0) - (change < 0), c.zoom);
    // A double click beside the chart leaves no zoom drag behind.
    if (c.zoom == 0) {
      EXPECT_EQ(s.markEvent, -1);
    }
    WIN_Close(*window_);
    window_ = nullptr;
  }
}

// Leaving the window and the cancel handler end a time window being
// marked; the cancel handler also ends a value window and the measured
// window.
TEST_F(ChartInputTest, LeavingTheWindowAndTheCancelHandlerEndAMarking) {
  TestTrace trace(0, 999);
  ChartWindowState& s = Open(trace);
  Pointer(kLeftPress, 100, 20);
  Pointer(kMotion, 130, 20);
  ASSERT_EQ(s.selectState, 1);
  Pointer(kLeave, 130, 20);
  EXPECT_EQ(s.selectState, 0);

  s.selectState = 1;
  s.valueSelect = 1;
  s.selectAux = 1;
  window_->redraw = 0;
  EXPECT_EQ(CHART_CancelSelection(*window_), 1);
  EXPECT_EQ(s.selectState, 0);
  EXPECT_EQ(s.valueSelect, 0);
  EXPECT_EQ(s.selectAux, 0);
  EXPECT_NE(window_->redraw & kChartUpdateCursor, 0u);
  Draw();
  EXPECT_FALSE(s.selectionShown);
  EXPECT_EQ(CHART_CancelSelection(*window_), 1);
}

// A dropped time (":T...") moves the chart to the displays' tracking point
// (for a loaded file counted from the file's zero); a chart without times
// and other texts do not move.
TEST_F(ChartInputTest, DroppedTimeGoesToTheTrackingPoint) {
  struct Case {
    const char* what;
    std::string text;
    bool timestamps;
    bool file;
    bool moves;
  };
  const Case cases[] = {
      {"a time", ":T:", true, false, true},
      {"a time and an address", ":TA:", true, false, true},
      {"a loaded file", ":T:", true, true, true},
      {"record positions", ":T:", false, false, false},
      {"an expression", "main", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 9999);
    trace.object.hasTimestamps = c.timestamps ? 1 : 0;
    if (c.file) trace.object.role = kTraceRoleFile;
    TRACE_ZeroTime = 0;
    TRACE_FileZeroTime = c.file ? 20000 : 0;
    ChartWindowState& s = Open(trace);
    s.view.scaleCode = 0;
    s.view.perPixel16 = CHART_ZoomFactor(0);
    s.view.left = 0;
    s.view.follow = kChartFollowNone;
    Draw();
    const std::int64_t point = 600000;
    ANA_SetTrackingTime(point);
    Drop(c.text);
    if (!c.moves) {
      EXPECT_EQ(s.gotoRequest, kChartGotoNone);
    } else {
      const std::int64_t wanted = c.file ? point + 20000 : point;
      EXPECT_EQ(s.gotoRequest, kChartGotoTime);
      EXPECT_EQ(s.gotoTime, wanted);
      Draw();
      // Centred on the point, within one cell.
      const std::int64_t centre = s.view.left + W() / 2;
      EXPECT_LE(std::abs(centre - wanted), 8);
    }
    WIN_Close(*window_);
    window_ = nullptr;
  }
}

// The two arrow fields at the end of a row's name field: a press highlights
// the field, its release runs the change search of the row from the cursor
// (the last column forward, the one before it backward).
TEST_F(ChartInputTest, ArrowFieldsSearchTheRowsNextChange) {
  struct Case {
    const char* what;
    int column;
    int row;
    std::int32_t found;
  };
  const Case cases[] = {
      {"forward on Bit", 16, 0, 400},
      {"backward on Bit", 15, 0, 300},
      {"forward on Two", 16, 1, 500},
      {"backward on Two", 15, 1, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 999);
    ChartWindowState& s = Open(trace);
    // The drawn arrow fields carry the tags -1 and -2.
    const std::size_t line = static_cast<std::size_t>(window_->bufferTop + c.row) * window_->bufferWidth;
    EXPECT_EQ(window_->cells[line + 15] >> 24, 0xFEu);
    EXPECT_EQ(window_->cells[line + 16] >> 24, 0xFFu);
    // The cursor on record 350.
    const int x = CHART_TimeToPixel(*window_, 350 * 128 + 1);
    Pointer(kLeftPress, x, 20);
    Pointer(kLeftRelease, x, 20);
    ASSERT_NEAR(s.markRecord, 350, 3);
    NameCell(kLeftPress, c.column, c.row);
    EXPECT_EQ(s.selectedRow, -2);
    Draw();
    EXPECT_EQ(window_->highlight.selFirst, c.column);
    EXPECT_EQ(window_->highlight.selLast, c.column);
    EXPECT_EQ(window_->highlight.selLine, window_->bufferTop + c.row);
    NameCell(kLeftRelease, c.column, c.row);
    EXPECT_EQ(Wanted(), c.found);
    EXPECT_EQ(s.selectedRow, -1);
    EXPECT_EQ(WIN_FocusWindow(), nullptr);
    WIN_Close(*window_);
    window_ = nullptr;
  }
}

// A press on a row's name selects the row and highlights its name; drags
// then leave the chart alone, and a release on the name searches nothing.
TEST_F(ChartInputTest, PressOnANameSelectsTheRow) {
  TestTrace trace(0, 999);
  ChartWindowState& s = Open(trace);
  Pointer(kLeftPress, 100, 20);
  Pointer(kLeftRelease, 100, 20);
  const std::int32_t wanted = Wanted();
  NameCell(kLeftPress, 4, 1);
  EXPECT_EQ(s.selectedRow, 1);
  EXPECT_EQ(s.pointedRow, 1);
  Draw();
  EXPECT_EQ(window_->highlight.selFirst, 0);
  EXPECT_EQ(window_->highlight.selLast, 13);
  EXPECT_EQ(window_->highlight.selLine, window_->bufferTop + 1);
  // A drag while a row is selected is not the chart's.
  EXPECT_EQ(CHART_HandleEvent(*window_, 8), 0);
  EXPECT_EQ(s.selectState, 0);
  NameCell(kLeftRelease, 4, 1);
  EXPECT_EQ(Wanted(), wanted);
  EXPECT_EQ(s.selectedRow, 1);
  // Below the rows nothing is selected.
  NameCell(kLeftPress, 4, 5);
  EXPECT_EQ(s.selectedRow, -1);
  EXPECT_EQ(s.pointedRow, -1);
}

// A right press and release on a row's name give the window the row's
// channel menu; the clear key then removes the selected row, and the
// chart menu comes back with the next right release in the chart area.
TEST_F(ChartInputTest, NameColumnMenuAndClearKeyActOnTheSelectedRow) {
  TestTrace trace(0, 999);
  ChartWindowState& s = Open(trace);
  constexpr std::uint16_t kClearKey = 18;
  NameCell(kRightPress, 4, 0);
  EXPECT_EQ(s.selectedRow, 0);
  NameCell(kRightRelease, 4, 0);
  EXPECT_EQ(window_->localTables[0], CHART_ChannelMenu(static_cast<int>(trace.object.kind)));
  Feed({0x620B, Word(window_->number), kClearKey, 0, 0});
  EXPECT_EQ(s.itemCount, 1);
  Pointer(kRightPress, 100, 20);
  Pointer(kRightRelease, 100, 20);
  EXPECT_EQ(window_->localTables[0], CHART_ChartMenu());
}

// A right click on the cursor of a window without the input focus opens
// the chart menu, even when the window showed a row's channel menu before;
// the row selected then is no longer selected.
TEST_F(ChartInputTest, RightClickOnTheCursorOfAnUnfocusedChartOpensTheChartMenu) {
  TestTrace trace(0, 999);
  ChartWindowState& s = Open(trace);
  Pointer(kLeftPress, 200, 20);
  Pointer(kLeftRelease, 200, 20);
  NameCell(kRightPress, 4, 0);
  NameCell(kRightRelease, 4, 0);
  ASSERT_EQ(s.selectedRow, 0);
  ASSERT_EQ(window_->localTables[0], CHART_ChannelMenu(static_cast<int>(trace.object.kind)));
  // The user works in another window.
  WIN_ClearInputFocus();
  Pointer(kRightPress, 203, 20);
  EXPECT_EQ(s.markX, 200);
  ASSERT_EQ(WIN_FocusWindow(), nullptr);
  Pointer(kRightRelease, 203, 20);
  EXPECT_EQ(window_->localTables[0], CHART_ChartMenu());
  EXPECT_EQ(s.selectedRow, -1);
  EXPECT_EQ(s.symbolRow, -1);
  // The clear key then removes no row.
  EXPECT_EQ(CHART_HandleEvent(*window_, 18), 0);
  EXPECT_EQ(s.itemCount, 2);
}

// A left drag up or down (3 pixels or more) hands the cursor time to a
// drag-and-drop: ":TA:" while the core holds a pointed address, else ":T:".
TEST_F(ChartInputScreenTest, DragUpOrDownStartsADragAndDrop) {
  struct Case {
    const char* what;
    int dy;
    bool address;
    std::string text;  // empty: no drag
  };
  const Case cases[] = {
      {"two pixels down", 2, false, ""},
      {"three pixels down", 3, false, ":T:"},
      {"four pixels up", -4, false, ":T:"},
      {"with a pointed address", 3, true, ":TA:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 999);
    ChartWindowState& s = Open(trace);
    Pointer(kLeftPress, 100, 40);
    EMU_CoreState().trackData.valid = c.address ? 1 : 0;
    ScreenRecorder::Clear();
    Pointer(kMotion, 101, 40 + c.dy);
    const auto drags = Sent(kScrOpDrag);
    EXPECT_EQ(s.selectState, 0);
    if (c.text.empty()) {
      EXPECT_TRUE(drags.empty());
    } else {
      ASSERT_EQ(drags.size(), 1u);
      EXPECT_EQ(TextFrom(drags[0], 1), c.text);
    }
    WIN_Close(*window_);
    window_ = nullptr;
  }
}

// A drag-and-drop starts once per press: further motions neither start
// another one nor mark a time window; the next press may start a new one.
TEST_F(ChartInputScreenTest, ADragAndDropStartsOncePerPress) {
  TestTrace trace(0, 999);
  ChartWindowState& s = Open(trace);
  ScreenRecorder::Clear();
  Pointer(kLeftPress, 100, 40);
  Pointer(kMotion, 100, 44);
  Pointer(kMotion, 101, 48);
  Pointer(kMotion, 101, 52);
  // Sideways by more than it went down.
  Pointer(kMotion, 130, 52);
  EXPECT_EQ(Sent(kScrOpDrag).size(), 1u);
  EXPECT_EQ(s.selectState, 0);
  EXPECT_EQ(s.markX, 100);
  Pointer(kLeftRelease, 130, 52);
  Pointer(kLeftPress, 200, 40);
  Pointer(kMotion, 200, 44);
  Pointer(kMotion, 200, 48);
  EXPECT_EQ(Sent(kScrOpDrag).size(), 2u);
}

// Over a drawing a left drag of more than 49 pixels up or down marks a
// value window from the press, the cursor row following the pointer; no
// drag-and-drop starts on the way.  A press inside it zooms the value axis
// to it.
TEST_F(ChartInputScreenTest, VerticalDragOverADrawingMarksAValueWindow) {
  TestTrace trace(0, 999);
  ListItem value;
  value.flags = 0x20;
  value.byteCount = 1;
  ChartWindowState& s = Open(trace, 80, 0x1000000, {value, ListItem{}});
  ASSERT_EQ(s.graphicKind, kChartGraphicDraw);
  s.valueScaleExp = 0;
  s.valuePerPixel = MATH_Int64ToFloat(1);
  ScreenRecorder::Clear();
  Pointer(kLeftPress, 100, 20);
  for (int y = 24; y <= 84; y += 4) Pointer(kMotion, 100, y);
  EXPECT_TRUE(Sent(kScrOpDrag).empty());
  EXPECT_EQ(s.selectState, 0);
  EXPECT_EQ(s.valueSelect, 1);
  EXPECT_EQ(s.valueSelectY, 20);
  EXPECT_EQ(s.markY, 84);
  Pointer(kLeftRelease, 100, 84);
  Pointer(kLeftPress, 100, 50);
  EXPECT_EQ(s.valueSelect, 0);
  // The 64 values of the window fill more than half of the chart's 352
  // pixel rows at 2^-2 per row.
  EXPECT_EQ(CHART_AreaPixelHeight(*window_), 352);
  EXPECT_EQ(s.valueScaleExp, -2);
}

// A press on a statistic row's name registers the row's symbol as the
// selection, a double click then lists the code at its address; a row
// without a symbol registers nothing.
std::vector<std::string> g_listed;
int RecordList(std::uintptr_t) {
  g_listed.emplace_back(CBF_ParseText());
  return 1;
}
CommandEntry kDataTable[] = {
    {kCmdSubCommand, "LIST", nullptr, "  List   ", 0, &RecordList, "emu:d.list"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry kRootTable[] = {
    {kCmdGroup, "D", "DATA", "  Data   ", CBF_TableValue(kDataTable), nullptr, "emu:d."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

TEST_F(ChartInputTest, StatisticNameRegistersItsSymbolAndADoubleClickListsIt) {
  DEV_Debugger()->rootTable = kRootTable;
  DEV_InitAll();
  g_listed.clear();
  TestTrace trace(0, 999);
  ChartWindowState& s = Open(trace);
  s.statKind = kChartStatFunc;
  s.analysisState = 0;
  TraceAnalysisObject symbol;
  symbol.name = "main";
  symbol.hasRange = true;
  symbol.address = AddressValue{0x1200, EMU_CoreState().programAccessDefault};
  TraceAnalysisObject other;
  other.name = "(other)";
  s.analysis.objects = {symbol, other};
  s.analysis.rowToObject = {0, 1};
  s.rowCount = 2;
  Draw();
  NameCell(kLeftPress, 4, 1);
  EXPECT_EQ(EMU_Selection().state, kSelNone);
  EXPECT_EQ(s.symbolRow, -1);
  NameCell(kLeftPress, 4, 0);
  EXPECT_EQ(s.symbolRow, 0);
  EXPECT_EQ(s.selectedRow, -1);
  ASSERT_EQ(EMU_Selection().state, kSelSingle);
  EXPECT_EQ(EMU_Selection().address.offset, 0x1200u);
  NameCell(kLeftRelease, 4, 0);
  NameCell(4, 4, 0);  // the double click
  ASSERT_EQ(g_listed.size(), 1u);
  EXPECT_EQ(g_listed[0], "B::Data.List SP:0x1200");
  EXPECT_EQ(WIN_FocusWindow(), nullptr);
}

}  // namespace
