// Opening chart windows: the window each chart kind gets (cells, name
// column, kind number, toolbar, value-column title), the value axis of the
// drawings, the time window the first pass zooms to, and what a window
// that cannot be defined, a closed window and a replacing window leave.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/softfloat.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/test_trace.h"
#include "trace/art.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/tracesearch.h"
#include "trace/items/listitem.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr int kRecords = 20;  // the ART trace: records -20 to -1

SoftFloat Float(std::int64_t v) { return MATH_Int64ToFloat(v); }
SoftFloat Parse(const char* text) {
  SoftFloat f;
  MATH_ParseFloat(text, &f);
  return f;
}
SoftFloat NaN() {
  SoftFloat f;
  f.cls = kFloatNaN;
  return f;
}
bool Same(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatEqual(a, b) != 0; }

class ChartOpenTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    listtest::StartArtTrace(kRecords, [](std::uint32_t i) { return 0x1000 + 4 * i; });
    CHART_RegisterCommands();
    savedSlot_ = TRACE_CurrentSlot;
  }
  void TearDown() override {
    TRACE_CurrentSlot = savedSlot_;
    SimDebuggerTest::TearDown();
  }

  // Runs a chart command; the window it opened (null: none).
  static WindowRecord* Open(const std::string& line, std::string* error = nullptr) {
    const int before = WIN_Count();
    const std::string e = Run(line);
    if (error) {
      *error = e;
    } else {
      EXPECT_EQ(e, "") << line;
    }
    return WIN_Count() == before + 1 ? WIN_At(0) : nullptr;
  }

  struct Direct {
    std::int32_t first;
    std::int32_t last;
    SoftFloat scale;
    SoftFloat offset;
    std::vector<ListItem> items;
    ChartKind kind;
    std::uint64_t forcedScale;
    std::uint32_t format;
    int result;
  };
  // Opens a chart as a command would after its parse, with the options of
  // the last command; the window opened, null when none was.
  static WindowRecord* OpenDirect(Direct d) {
    const int before = WIN_Count();
    CBF_SetParseText("");
    WIN_SetDefiningCommand("", "");
    const int mode = CBF_ExecutionMode();
    CBF_SetExecutionMode(kCbfExecute);
    CBF_TryCall(
        [](void* argument) {
          auto* a = static_cast<Direct*>(argument);
          a->result = CHART_OpenWindow(a->first, a->last, a->scale, a->offset, a->items, a->kind, a->forcedScale,
                                       a->format);
        },
        &d);
    CBF_SetExecutionMode(mode);
    return WIN_Count() == before + 1 ? WIN_At(0) : nullptr;
  }

  // Runs a handler as a command on the parse text; the window it opened,
  // null when none; the error key in *error.
  static WindowRecord* RunHandler(const std::function<void()>& handler, const char* text, std::string* error) {
    const int before = WIN_Count();
    WIN_ClearMessageLine();
    CBF_SetParseText(text);
    WIN_SetDefiningCommand("", "");
    const int mode = CBF_ExecutionMode();
    CBF_SetExecutionMode(kCbfExecute);
    const int trapped = CBF_TryCall([](void* argument) { (*static_cast<const std::function<void()>*>(argument))(); },
                                    const_cast<std::function<void()>*>(&handler));
    CBF_SetExecutionMode(mode);
    *error = trapped ? std::string() : std::string(WIN_MessageHelpKey());
    return WIN_Count() == before + 1 ? WIN_At(0) : nullptr;
  }

  // The characters of the last header line's name column.
  static std::string ValueTitle(const WindowRecord& w) {
    std::string text;
    const std::size_t line = static_cast<std::size_t>(w.bufferTop - 1) * static_cast<std::size_t>(w.bufferWidth);
    for (int c = 0; c < w.bufferLeft; ++c) text += static_cast<char>(w.cells[line + static_cast<std::size_t>(c)] & 0xFF);
    return text;
  }

  // A trace of the tests made current for the direct openings.
  void UseTrace(listtest::TestTrace& trace) {
    object_ = &trace.object;
    TRACE_CurrentSlot = &object_;
  }

  TraceSlot savedSlot_ = nullptr;
  TraceObject* object_ = nullptr;
};

std::vector<ListItem> Items(std::initializer_list<ListItem> list) {
  std::vector<ListItem> items(list);
  items.push_back(ListItem{});
  return items;
}

ListItem ValueItem(std::int32_t byteCount) {
  ListItem item;
  item.flags = 0x20;
  item.byteCount = byteCount;
  return item;
}

// What the window of each kind is: its cells, its name column, its kind
// number, its identifier base, the title over the name column and the
// legend; and for the drawings the value axis.
TEST_F(ChartOpenTest, TheWindowOfEachKind) {
  struct Case {
    const char* line;
    int bytesPerCell;
    int nameColumns;
    int icon;
    std::uint32_t idBase;
    const char* title;   // right-aligned over the name column; null: not checked
    int legend;
    int lineCount;       // -1: not checked
  };
  const Case cases[] = {
      {"Trace.Timing Address Data.B", 12, 17, 9, 0xf000, "line", 0, 2},
      {"Trace.Chart.sYmbol", 12, 25, 8, 0xf100, "address", 0, -1},
      {"Trace.Chart.Func", 12, 25, 93, 0xf100, "range", 0, -1},
      {"Trace.Chart.TASKState", 12, 25, 8, 0xf500, "range", 0, -1},
      {"Trace.Chart.VarState", 12, 25, 8, 0xf000, "range", 0, -1},
      {"Trace.Chart.DistriB", 12, 25, 8, 0xf100, "address", 0, -1},
      {"Trace.Chart.DistriB Address", 12, 25, 8, 0xf100, "class", 0, -1},
      {"Trace.PROfileChart.Rate", 28, 16, 91, 0xf800, "events/s", 0, -1},
      {"Trace.PROfileChart.DURation", 28, 16, 91, 0xf800, "time", 0, -1},
      {"Trace.PROfileChart.sYmbol", 76, 16, 91, 0xfa00, "ratio", 4, 0},
      {"Trace.DRAW Address Data.B", 60, 16, 20, 0xfc00, nullptr, 1, -1},
      {"Trace.DRAW Data.B /Color", 60, 16, 20, 0xfc00, nullptr, 5, -1},
      {"Trace.DRAW Data.B", 28, 16, 20, 0xf800, nullptr, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WindowRecord* w = Open(c.line);
    ASSERT_NE(w, nullptr);
    const ChartWindowState* s = CHART_State(*w);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(w->bytesPerCell, c.bytesPerCell);
    EXPECT_EQ(w->bufferLeft, c.nameColumns);
    EXPECT_EQ(s->view.nameColumns, c.nameColumns);
    EXPECT_EQ(w->bufferTop, c.legend ? 5 : 4);
    EXPECT_EQ(w->icon, c.icon);
    EXPECT_EQ(s->view.tag, c.idBase + static_cast<std::uint32_t>(w->number));
    EXPECT_EQ(s->legendKind, c.legend);
    EXPECT_EQ(w->helpKey, "EMU:T?.C");
    EXPECT_EQ(w->draw, &CHART_DrawWindow);
    EXPECT_EQ(w->close, &CHART_CloseWindow);
    ASSERT_NE(w->buttonTable, nullptr);
    if (c.title) {
      const std::string title = ValueTitle(*w);
      EXPECT_EQ(title, std::string(static_cast<std::size_t>(c.nameColumns) - std::strlen(c.title), ' ') + c.title);
    }
    if (c.lineCount >= 0) {
      EXPECT_EQ(s->lineCount, c.lineCount);
    }
    EXPECT_EQ(s->analysisState, 1);
    EXPECT_EQ(s->doneSummary, 255);
    WIN_Close(*w);
    EXPECT_EQ(CHART_State(*w), nullptr);
  }
}

// A drawing's title is its first item's name; its toolbar has the value
// zoom, a statistic chart's does not.
TEST_F(ChartOpenTest, DrawingTitleAndToolbars) {
  WindowRecord* w = Open("Trace.DRAW Data.B Address");
  ASSERT_NE(w, nullptr);
  std::string name = CHART_State(*w)->items.front().name;
  name = name.substr(0, name.find_last_not_of(' ') + 1);
  ASSERT_FALSE(name.empty());
  const std::string title = ValueTitle(*w);
  EXPECT_EQ(title.substr(title.size() - name.size()), name);
  EXPECT_EQ(title.find_first_not_of(' '), title.size() - name.size());
  auto labels = [](const WindowRecord& window) {
    std::string all;
    for (const CommandEntry* row = window.buttonTable; row && row->flags; ++row) all += std::string(row->label) + "|";
    return all;
  };
  EXPECT_EQ(labels(*w),
            "[:aconfig]Setup...|[:jumpto]Goto...|[:find]Find...|[:achart]Chart|[:zoomin]In|[:zoomout]Out|"
            "[:zoomfull]Full|[:zoominx]In|[:zoomoutx]Out|[:zoomfullx]Full|");
  w = Open("Trace.Chart.sYmbol");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(labels(*w), "[:aconfig]Setup...|[:wconfig]Config...|[:jumpto]Goto...|[:find]Find...|[:zoomin]In|"
                        "[:zoomout]Out|[:zoomfull]Full|");
  w = Open("Trace.Timing");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(labels(*w),
            " Setup   |  Name   |  GOTO   |  FIND   |[:zoomin]In|[:zoomout]Out|[:zoomfull]Full|[:off]Off|[:on]Arm|[:init]Init|"
            "[:snapshot]Snapshot|");
}

// The value axis of DRAW: from the item's width, a format word, LOG, a
// given scale, and the divisor of an analog input.
TEST_F(ChartOpenTest, ValueAxisOfDrawings) {
  // By command: an unsigned byte, a 32-bit address, LOG.
  WindowRecord* w = Open("Trace.DRAW Data.B");
  ASSERT_NE(w, nullptr);
  const ChartWindowState* s = CHART_State(*w);
  const int H = CHART_CellHeight(*w);
  EXPECT_EQ(s->valueBits, 8);
  EXPECT_EQ(s->valueScaleExp, 0);
  EXPECT_TRUE(Same(s->valueRange, Float(256)));
  EXPECT_TRUE(Same(s->valueOffset, Float(0)));
  EXPECT_TRUE(Same(s->valuePerPixel, Float(1)));
  EXPECT_FALSE(s->valueSigned);
  EXPECT_EQ(s->lineCount, (H + 255) / H);
  w = Open("Trace.DRAW Address");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CHART_State(*w)->valueBits, 32);
  EXPECT_EQ(CHART_State(*w)->valueScaleExp, 24);
  w = Open("Trace.DRAW Data.B /LOG");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CHART_State(*w)->valueScaleExp, -4);
  EXPECT_EQ(CHART_State(*w)->lineCount, 0);
  // The memory views' "%" formats: signed decimal longs from -2^31 up.
  w = Open("Trace.DRAW %Decimal.Long Data.L");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CHART_State(*w)->valueBits, 32);
  EXPECT_TRUE(CHART_State(*w)->valueSigned);
  EXPECT_TRUE(CHART_State(*w)->valueDecimal);
  EXPECT_TRUE(Same(CHART_State(*w)->valueOffset, MATH_FloatNegate(Float(std::int64_t{1} << 31))));
  w = Open("Trace.DRAW %Hex.Word Data.L");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CHART_State(*w)->valueBits, 16);
  EXPECT_FALSE(CHART_State(*w)->valueSigned);
  w = Open("Trace.DRAW Data.B /FIRST 0x1002");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CHART_State(*w)->alignBase, 0x1002u);
  EXPECT_FALSE(CHART_State(*w)->valueAligned);

  // As the commands hand them over.
  ListItem analog = ValueItem(2);
  analog.byteIndex = kItemAnalog;
  analog.channel = 0x13;  // probe position 1, channel 3
  struct Case {
    const char* what;
    std::uint32_t format;
    SoftFloat scale;
    ListItem item;
    std::int32_t bits;
    std::int32_t exp;
    SoftFloat offset;
    bool isSigned;
    SoftFloat range;
    bool aligned = false;  // only values aligned to their width relative to FIRST are drawn
  };
  const Case cases[] = {
      {"signed 16-bit format", 0x2002, NaN(), ValueItem(1), 16, 8, Float(-32768), true, Float(65536), true},
      {"unsigned 16-bit format", 0x2001, NaN(), ValueItem(1), 16, 8, Float(0), false, Float(65536), true},
      {"a 16-bit item, 16-bit format", 0x2001, NaN(), ValueItem(2), 16, 8, Float(0), false, Float(65536), false},
      {"a scale of 3", 0, Float(3), ValueItem(1), 8, 2, Float(0), false, Float(256)},
      {"a scale of 1e-30", 0, Parse("1e-30"), ValueItem(1), 8, -56, Float(0), false, Float(256)},
      {"a scale of 2", 0, Float(2), ValueItem(1), 8, 1, Float(0), false, Float(256)},
      // 1000000 / 5000000; the divisor has 23 bits: 2^-5 per pixel.
      {"an analog input", 0, NaN(), analog, 0, 23 - 28, Float(0), false, MATH_FloatDiv(Float(5), Float(1)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CHART_Options() = ChartOptions{};
    w = OpenDirect({TRACE_UNSET, TRACE_UNSET, c.scale, Float(0), Items({c.item}), 0x1000000, 0, c.format, 0});
    ASSERT_NE(w, nullptr);
    s = CHART_State(*w);
    EXPECT_EQ(s->valueBits, c.bits);
    EXPECT_EQ(s->valueScaleExp, c.exp);
    EXPECT_TRUE(Same(s->valueOffset, c.offset));
    EXPECT_EQ(s->valueSigned, c.isSigned);
    EXPECT_TRUE(Same(s->valueRange, c.range));
    EXPECT_TRUE(Same(s->valuePerPixel, MATH_FloatLdexp(c.exp, Float(1))));
    EXPECT_EQ(s->valueAligned, c.aligned);
  }
}

// The time window of the first pass: the whole trace, or the range's
// record times; record positions without cycle records or with RecScale.
TEST_F(ChartOpenTest, TimeWindowFromTheRange) {
  struct Case {
    const char* what;
    std::int32_t traceFirst;
    std::int32_t traceLast;
    bool timestamps;
    int stateAnswer;
    int readError;
    std::int32_t scaleMode;
    std::int32_t first;
    std::int32_t last;
    int follow;
    int timestampMode;
    std::int64_t start;  // kTraceTimeUnset: not checked
    std::int64_t end;
    std::int64_t origin;
  };
  constexpr std::int64_t kAny = kTraceTimeUnset;
  const Case cases[] = {
      {"the whole trace", 0, 99, true, 0, 0, 1, 0, 99, kChartFollowWhole, 1, kAny, kAny, kAny},
      {"a part", 0, 99, true, 0, 0, 1, 10, 20, kChartFollowRange, 1, 10 * 128, 20 * 128, kAny},
      {"a part, zero time", 0, 99, true, 0, 0, 2, 10, 20, kChartFollowRange, 2, 10 * 128, 20 * 128, kAny},
      {"a range given backwards", 0, 99, true, 0, 0, 1, 20, 10, kChartFollowRange, 1, 10 * 128, 20 * 128, kAny},
      {"an unreadable record", 0, 99, true, 0, 0x55, 1, 10, 20, kChartFollowWhole, 1, kAny, kAny, kAny},
      {"an end beyond the trace", 0, 99, true, 0, 0, 1, 10, 200, kChartFollowWhole, 1, 10 * 128, 99 * 128,
       10 * 128},
      {"no cycle records", -50, 49, false, 0, 0, 1, -40, -30, kChartFollowRange, 0, 10 << 8, 20 << 8, 50 << 8},
      {"RecScale", -50, 49, true, 0, 0, 0, -40, -30, kChartFollowRange, 0, 10 << 8, 20 << 8, 50 << 8},
      {"an empty trace", 0, 99, true, -1, 0, 1, 10, 20, kChartFollowWhole, 1, kAny, kAny, kAny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    listtest::TestTrace trace(c.traceFirst, c.traceLast);
    trace.object.hasTimestamps = c.timestamps ? 1 : 0;
    trace.stateAnswer = c.stateAnswer;
    trace.readError = c.readError;
    UseTrace(trace);
    CHART_Options() = ChartOptions{};
    CHART_Options().scaleMode = c.scaleMode;
    WindowRecord* w = OpenDirect({c.first, c.last, Float(0), Float(0), Items({}), 0x7008, 0, 0, 0});
    ASSERT_NE(w, nullptr);
    const ChartWindowState* s = CHART_State(*w);
    EXPECT_EQ(s->view.follow, c.follow);
    EXPECT_EQ(s->timestampMode, c.timestampMode);
    EXPECT_EQ(s->wantedScale, c.scaleMode);
    if (c.start != kAny) {
      EXPECT_EQ(s->rangeStart, c.start);
    }
    if (c.end != kAny) {
      EXPECT_EQ(s->rangeEnd, c.end);
    }
    EXPECT_EQ(s->rangeEndCopy, s->rangeEnd);
    if (c.origin != kAny) {
      EXPECT_EQ(s->origin, c.origin);
    }
    if (c.follow == kChartFollowWhole && c.start == kAny) {
      EXPECT_EQ(s->rangeStart, s->rangeEnd);  // the placeholder time
      EXPECT_EQ(s->origin, s->rangeStart);
    }
    if (c.follow == kChartFollowRange && c.timestampMode != 0) {
      EXPECT_EQ(s->origin, *trace.object.zeroTime);
    }
    EXPECT_EQ(s->view.scaleCode, 0);
    EXPECT_EQ(s->view.perPixel16, CHART_ZoomFactor(0));
    WIN_Close(*w);
    TRACE_CurrentSlot = savedSlot_;
  }
}

// A window that cannot be defined leaves everything as it was: no state,
// no window; a reused window keeps its own state.
TEST_F(ChartOpenTest, NoWindowChangesNothing) {
  WindowRecord* first = Open("Trace.Chart.sYmbol (-15.)--(-5.)");
  ASSERT_NE(first, nullptr);
  ChartWindowState* s = CHART_State(*first);
  ASSERT_NE(s, nullptr);
  const std::int64_t start = s->rangeStart;
  s->view.left = 12345;  // the user scrolled it
  const int count = WIN_Count();
  // The same command again raises it.
  WIN_SetCurrent(nullptr);
  ASSERT_EQ(Run("Trace.Chart.sYmbol (-15.)--(-5.)"), "");
  EXPECT_EQ(WIN_Count(), count);
  EXPECT_EQ(WIN_At(0), first);
  EXPECT_EQ(CHART_State(*first), s);
  EXPECT_EQ(s->view.left, 12345);
  EXPECT_EQ(s->rangeStart, start);

  // No room for another window.
  std::vector<WindowRecord*> fillers;
  while (WIN_Count() < kMaxWindows) {
    WindowRecord* f = WIN_Define(0, 0, 1, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    WIN_Open();
    fillers.push_back(f);
  }
  std::string error;
  EXPECT_EQ(Open("Trace.Timing", &error), nullptr);
  EXPECT_EQ(error, "#win_toomany");
  EXPECT_EQ(WIN_Count(), kMaxWindows);
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (w != first) {
      EXPECT_EQ(CHART_State(*w), nullptr);
    }
  }
  for (WindowRecord* f : fillers) WIN_Close(*f);
}

// A window opened by the edited command of a chart takes over its view.
TEST_F(ChartOpenTest, AReplacingWindowKeepsTheView) {
  WindowRecord* old = Open("Trace.Chart.sYmbol");
  ASSERT_NE(old, nullptr);
  ChartWindowState* from = CHART_State(*old);
  from->view.scaleCode = 37;
  from->view.perPixel16 = CHART_ZoomFactor(37);
  from->view.left = 4096;
  from->view.follow = kChartFollowNone;
  from->view.shift = 3;
  from->origin = 77;
  from->rangeStart = 1000;
  from->rangeEnd = 2000;
  old->geometry.scrollLine = 4;
  const int count = WIN_Count();
  WIN_SetCurrent(old);
  ASSERT_EQ(CBF_TakeCommandLine(-1, nullptr), 1);
  ASSERT_EQ(WIN_Replacement(), old);
  ASSERT_EQ(Run("Trace.Chart.sYmbol"), "");
  ASSERT_EQ(WIN_Count(), count);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, old);
  const ChartWindowState* to = CHART_State(*w);
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(to->view.scaleCode, 37);
  EXPECT_EQ(to->view.perPixel16, CHART_ZoomFactor(37));
  EXPECT_EQ(to->view.left, 4096);
  EXPECT_EQ(to->view.follow, kChartFollowNone);
  EXPECT_EQ(to->view.shift, 3);
  EXPECT_EQ(to->origin, 77);
  EXPECT_EQ(to->rangeStart, 1000);
  EXPECT_EQ(to->rangeEnd, 2000);
  EXPECT_EQ(w->geometry.scrollLine, 4);
  CBF_EndWaitingNow();

  // An edited command (here a forced scale) shows what it asks for.
  WIN_SetCurrent(w);
  ASSERT_EQ(CBF_TakeCommandLine(-1, nullptr), 1);
  ASSERT_EQ(Run("Trace.Chart.sYmbol , 3."), "");
  WindowRecord* edited = WIN_At(0);
  ASSERT_NE(edited, w);
  const ChartWindowState* shown = CHART_State(*edited);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->forcedScale, 3 * 12800000000LL);  // "3." is three seconds per pixel
  EXPECT_EQ(shown->view.scaleCode, 0);
  EXPECT_NE(shown->view.left, 4096);
  CBF_EndWaitingNow();
  w = edited;
  to = shown;

  // A window of another kind is left alone.
  WindowRecord* list = Open("Trace.List");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(CHART_CopyView(*list, *w), 1);
  const std::int64_t left = to->view.left;
  EXPECT_EQ(CHART_CopyView(*w, *list), 1);
  EXPECT_EQ(to->view.left, left);
}

// The cache analysis's charts: the legend by cache-chart kind, whatever the
// options said; the protocol charts need a protocol set-up.
TEST_F(ChartOpenTest, CacheAndProtocolCharts) {
  struct Case {
    std::int32_t cacheKind;
    int legend;
  };
  for (const Case& c : {Case{16, 6}, Case{15, 6}, Case{17, 6}, Case{4, 3}, Case{3, 2}, Case{0, 2}, Case{10, 0}}) {
    SCOPED_TRACE(c.cacheKind);
    std::string error;
    WindowRecord* w = RunHandler([&] { CHART_CacheChart(c.cacheKind); }, "", &error);
    EXPECT_EQ(error, "");
    ASSERT_NE(w, nullptr);
    const ChartWindowState* s = CHART_State(*w);
    EXPECT_EQ(s->legendKind, c.legend);
    EXPECT_EQ(s->drawStyle, 1);
    EXPECT_EQ(s->cacheKind, c.cacheKind);
    EXPECT_EQ(s->itemCount, 3);
    EXPECT_EQ(s->valueBits, 32);
    EXPECT_EQ(s->valueScaleExp, 16);
    EXPECT_EQ(s->analysisSetup.ctsFlag, 1);
    EXPECT_EQ(w->icon, 91);
    EXPECT_EQ(ValueTitle(*w), "        cycles/s");
    WIN_Close(*w);
  }
  std::string error;
  EXPECT_EQ(RunHandler([] { CHART_ProtocolDraw(0); }, "/CTS", &error), nullptr);
  EXPECT_EQ(error, "##cbf_invcomm");
  // Without a decoder set up the protocol charts open on an empty set-up:
  // no curves, the 32-bit signed axis, and no rows.
  WindowRecord* draw = RunHandler([] { CHART_ProtocolDraw(0); }, "", &error);
  EXPECT_EQ(error, "");
  ASSERT_NE(draw, nullptr);
  const ChartWindowState* d = CHART_State(*draw);
  EXPECT_EQ(d->graphicKind, kChartGraphicProtocolDraw);
  EXPECT_EQ(d->itemCount, 0);
  EXPECT_EQ(d->valueBits, 0);
  EXPECT_EQ(d->valueFormat, 257u);
  EXPECT_TRUE(d->valueSigned);
  EXPECT_NE(d->protocolSamples, nullptr);
  EXPECT_EQ(ValueTitle(*draw), "        protocol");
  WIN_Close(*draw);
  WindowRecord* chart = RunHandler([] { CHART_ProtocolChart(0); }, "", &error);
  EXPECT_EQ(error, "");
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(CHART_State(*chart)->protocolChart);
  EXPECT_EQ(CHART_State(*chart)->statKind, 8u);
  EXPECT_EQ(ValueTitle(*chart), "                 protocol");
  WIN_Close(*chart);
}

// The energy analysis's DRAW: a plain DRAW of its items; without items the
// POWER item, and without a POWER item this trace offers (no timestamps) a
// syntax error and no window.
TEST_F(ChartOpenTest, PowerDrawWithAndWithoutItems) {
  std::string error;
  WindowRecord* w = RunHandler([] { CHART_PowerDraw(0); }, "", &error);
  EXPECT_EQ(error, "");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CHART_State(*w)->itemCount, 1);
  EXPECT_EQ(CHART_State(*w)->items.front().column, ItemColumn::kPower);
  WIN_Close(*w);
  {
    listtest::TestTrace untimed(0, 99);
    untimed.object.hasTimestamps = 0;
    UseTrace(untimed);
    EXPECT_EQ(RunHandler([] { CHART_PowerDraw(0); }, "", &error), nullptr);
    EXPECT_EQ(error, "##cbf_serror");
  }
  TRACE_CurrentSlot = savedSlot_;
  w = RunHandler([] { CHART_PowerDraw(0); }, "Data.B Address", &error);
  EXPECT_EQ(error, "");
  ASSERT_NE(w, nullptr);
  const ChartWindowState* s = CHART_State(*w);
  EXPECT_EQ(s->kind, 0x1000000u);
  EXPECT_EQ(s->itemCount, 2);
  EXPECT_EQ(s->legendKind, 1);
  EXPECT_EQ(s->drawStyle, kChartStyleVector | kChartStyleColor);
}

// The buttons act on their chart: Setup opens the trace's state window,
// the zoom buttons change the chart's scale.
TEST_F(ChartOpenTest, ButtonsActOnTheirChart) {
  WindowRecord* w = Open("Trace.DRAW Data.B");
  ASSERT_NE(w, nullptr);
  auto press = [&](const char* label) { return listtest::PressButton(*w, label); };
  int before = WIN_Count();
  EXPECT_EQ(press("[:aconfig]Setup..."), "");
  EXPECT_EQ(WIN_Count(), before + 1);
  // Chart, Goto and Find run the handlers of every trace window (their
  // command lines are checked with the list buttons).
  for (const auto& [label, handler] : {std::pair{"[:achart]Chart", &TRACE_BtnChartZoomTrack},
                                       std::pair{"[:jumpto]Goto...", &TRACE_BtnGoto},
                                       std::pair{"[:find]Find...", &TRACE_BtnFind}}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(listtest::ButtonRow(*w, label)->handler, handler);
  }
  // Chart opens the symbol chart that follows this one's zoom.
  before = WIN_Count();
  EXPECT_EQ(press("[:achart]Chart"), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  ASSERT_NE(CHART_State(*WIN_At(0)), nullptr);
  EXPECT_EQ(CHART_State(*WIN_At(0))->kind, 0x7008u);
  ChartWindowState* s = CHART_State(*w);
  const std::int32_t code = s->view.scaleCode;
  EXPECT_EQ(press("[:zoomout]Out"), "");
  EXPECT_GT(s->view.scaleCode, code);
  const std::int32_t exp = s->valueScaleExp;
  EXPECT_EQ(press("[:zoomoutx]Out"), "");
  EXPECT_GT(s->valueScaleExp, exp);
}

}  // namespace
