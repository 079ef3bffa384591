// Keys and the pointer in chart windows: a press sets the cursor and takes
// the input focus, a left drag marks a time window (graphic kinds also a
// value window) or starts a drag-and-drop of the cursor time, the middle
// button and the wheel zoom, and the name column's fields select a row or
// start the change search.
//
// A time window is marked in two steps: a drag (or the menu) sets its
// first corner at the cursor, and a left press inside it zooms to it; any
// other press, leaving the window and the cancel handler end it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/host/os.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/ctsrun.h"
#include "trace/display/chartwin.h"
#include "trace/display/tracesearch.h"
#include "trace/display/listwin.h"
#include "trace/methods/anasettings.h"
#include "window/chart.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

// Event codes of the window system.
constexpr int kEvMenu = 1;
constexpr int kEvLeftPress = 2;
constexpr int kEvLeftRelease = 3;
constexpr int kEvDoubleClick = 4;
constexpr int kEvRightPress = 5;
constexpr int kEvEnter = 6;
constexpr int kEvLeave = 7;
constexpr int kEvDrag = 8;
constexpr int kEvMiddlePress = 13;
constexpr int kEvMiddleRelease = 14;
constexpr int kEvMiddleDouble = 15;
constexpr int kEvClear = 18;
constexpr int kEvAccepted = 100;
constexpr int kEvFieldRelease = 101;
constexpr int kEvFieldPress = 104;
constexpr int kEvDrop = 106;
constexpr int kEvFieldDouble = 108;
constexpr int kEvFieldMenu = 112;
constexpr int kEvFieldRightPress = 113;
constexpr int kEvUnfocusedMenu = 114;
constexpr int kEvHitTest = 117;
constexpr int kEvWheel = 528;

// The tags of the two arrow fields at the end of a row's name field.
constexpr int kTagArrowForward = -1;
constexpr int kTagArrowBack = -2;

// The kind of the drag that carries the cursor time to other windows.
constexpr int kDragText = 1;
// Room for a dropped text.
constexpr std::size_t kDropMax = 4200;

// Zoom steps per wheel notch: a quarter of an octave.
constexpr int kStepsPerNotch = 4;

// What the handler keeps between events, one set for all chart windows:
// where and when the last press was, the last position of a middle drag,
// and whether the last press started its drag-and-drop.
struct PointerMemory {
  int pressX = 0;
  int pressY = 0;
  std::uint32_t pressTime = 0;
  int dragX = 0;
  int dragY = 0;
  bool dragStarted = false;
};
PointerMemory g_pointer;
void PointerReset() { g_pointer = PointerMemory{}; }
KvnResetRegistration g_pointerReset(PointerReset);

std::int64_t Saturate(__int128 v) { return static_cast<std::int64_t>(std::clamp<__int128>(v, INT64_MIN, INT64_MAX)); }

// The time at a pixel column of the chart area.
std::int64_t PixelTime(const ChartView& view, std::int64_t x) {
  return Saturate(static_cast<__int128>(view.left) + static_cast<__int128>(x) * view.perPixel16 / 16);
}

// The tag of the cell under the pointer (0: none).
int PointedTag() { return static_cast<std::int8_t>(WIN_Pointer().cell >> 24); }

// The rows of the chart that hold items; the graphic kinds have none.
int RowLimit(const ChartWindowState& s) {
  if (s.graphicKind != kChartGraphicNone) return 0;
  if (s.statKind != 0) return static_cast<int>(s.analysis.rowToObject.size());
  return s.itemCount;
}

// The chart row under the pointer, -1 when there is none.
int PointerRow(const ChartWindowState& s) {
  const int line = WIN_Pointer().line;
  if (line < 0) return -1;
  const int row = line + s.firstRow;
  return row < RowLimit(s) ? row : -1;
}

// The analysis object of a statistic row, null when the row shows none.
const TraceAnalysisObject* RowObject(const ChartWindowState& s, int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= s.analysis.rowToObject.size()) return nullptr;
  const std::int32_t index = s.analysis.rowToObject[static_cast<std::size_t>(row)];
  if (index < 0 || static_cast<std::size_t>(index) >= s.analysis.objects.size()) return nullptr;
  return &s.analysis.objects[static_cast<std::size_t>(index)];
}

// Whether the pointer lies beside the chart area (left of it or beyond
// its right edge).
bool BesideChart(WindowRecord& w) {
  const int x = WIN_PointPixelX(w);
  return x < 0 || x >= CHART_AreaPixelWidth(w);
}

bool InTimeWindow(const ChartWindowState& s, int x) {
  return s.selectState == 1 && x >= std::min(s.selectX, s.markX) && x <= std::max(s.selectX, s.markX);
}

bool InValueWindow(const ChartWindowState& s, int y) {
  return s.valueSelect == 1 && y >= std::min(s.valueSelectY, s.markY) && y <= std::max(s.valueSelectY, s.markY);
}

// Highlights columns first .. last of the name column on the pointer's line
// (the window takes the input focus with it).
void HighlightNameCells(WindowRecord& w, int first, int last) {
  const int base = w.bufferLeft - w.headerColumns;
  WIN_SetSelectionRange(w, base + first, base + std::max(first, last), w.bufferTop + WIN_Pointer().line);
}

void RequestCursorRedraw(WindowRecord& w) { w.redraw |= kChartUpdateCursor; }

// The cursor distances as a note next to the pointer line.
void ShowCursorText(WindowRecord& w) {
  char text[512];
  const int n = CHART_CursorText(w, text, sizeof text);
  if (n <= 0) return;
  const int line = WIN_Pointer().contentLine;
  WIN_SetPending(w, std::string_view(text, static_cast<std::size_t>(n)), 2, 1000, line + 1, 0, line - 1);
}

void ZoomSteps(WindowRecord& w, std::int64_t steps) {
  for (std::int64_t i = 0; i < steps; ++i) CHART_ZoomOutStep(w);
  for (std::int64_t i = 0; i > steps; --i) CHART_ZoomInStep(w);
}

// The trace objects whose channels have names of their own: the port
// analyzer, the probe and the two analyzer modules.
bool NamedChannels(const TraceObject* object) {
  if (!object) return false;
  switch (static_cast<int>(object->kind)) {
    case 1: case 5: case 6: case 11: return true;
    default: return false;
  }
}

// A press in the chart area (left, right, middle, or a double click while
// a window is being marked): completes a marked window it hits, else sets
// the cursor there and takes the input focus.
int ClickStep(WindowRecord& w, ChartWindowState& s, int code) {
  EMU_ClearSelection();
  s.pointedRow = s.selectedRow = s.symbolRow = -1;
  const int W = CHART_AreaPixelWidth(w);
  const int x = WIN_PointPixelX(w), y = WIN_PointPixelY(w);
  if (x < 0 || x >= W) return 0;
  bool zoomed = false;
  if (code == kEvLeftPress || code == kEvDoubleClick) {
    if (InTimeWindow(s, x)) {
      CHART_ZoomWindow(w);
      zoomed = true;
    }
    if (InValueWindow(s, y)) {
      CHART_ValueWindow(w);
      zoomed = true;
    }
  } else if (code == kEvMiddlePress && InTimeWindow(s, x)) {
    CHART_MenuMeasureWindow(0);
    return 0;
  }
  s.selectState = 0;
  s.valueSelect = 0;
  s.selectAux = 0;
  g_pointer.pressX = x;
  g_pointer.pressY = y;
  g_pointer.pressTime = OS_GetTimeMs();
  g_pointer.dragStarted = false;
  if (zoomed) return 0;
  CHART_SetCursor(w, x);
  g_pointer.dragX = x;
  g_pointer.dragY = y;
  s.markY = y;
  s.markEvent = code;
  if (s.graphicKind == kChartGraphicNone) {
    if (const int row = PointerRow(s); row >= 0) s.pointedRow = row;
  }
  WIN_SetInputFocus(w);
  CHART_PublishCursor(w);
  if (code == kEvLeftPress && CTS_Active() && s.markRecord != TRACE_UNSET)
    CTS_GotoRecord(static_cast<std::int64_t>(s.markRecord) * 0x10000);
  RequestCursorRedraw(w);
  if (code == kEvRightPress) return 1;
  ShowCursorText(w);
  return 1;
}

// A drag with the middle button: up and down zoom around the cursor, one
// scale step per pixel; sideways the cursor follows and the view scrolls
// once the pointer comes within ten cells of an edge.
int MiddleDrag(WindowRecord& w, int x, int y) {
  const int dx = std::abs(x - g_pointer.dragX), dy = std::abs(y - g_pointer.dragY);
  if (dy >= dx) {
    ZoomSteps(w, std::int64_t{y} - g_pointer.dragY);
  } else {
    const int W = CHART_AreaPixelWidth(w);
    const int cw = CHART_CellWidth(w);
    const int cx = std::min(x, W - 1);
    const int right = W - 10 * cw, left = 10 * cw;
    if (cx > right) {
      if (const int cells = (cx - right) / cw; cells > 0) CHART_ScrollPixels(w, cells * cw);
    } else if (cx >= 0 && cx < left) {
      if (const int cells = (left - cx) / cw; cells > 0) CHART_ScrollPixels(w, -cells * cw);
    }
    CHART_SetCursor(w, cx);
    CHART_PublishCursor(w);
  }
  g_pointer.dragX = x;
  g_pointer.dragY = y;
  RequestCursorRedraw(w);
  ShowCursorText(w);
  return 1;
}

// A drag with the left (or right) button: marks a time window once the
// pointer moved sideways, a value window once it moved far up or down
// (graphic kinds); otherwise it hands the cursor time to a drag-and-drop,
// once per press: after that the press belongs to the drag-and-drop.
int Drag(WindowRecord& w, ChartWindowState& s) {
  const int x = WIN_PointPixelX(w), y = WIN_PointPixelY(w);
  if (s.markEvent == kEvMiddlePress) return MiddleDrag(w, x, y);
  if (g_pointer.dragStarted) return 1;
  const int W = CHART_AreaPixelWidth(w);
  const int dx = std::abs(x - g_pointer.pressX), dy = std::abs(y - g_pointer.pressY);
  if (dx > 2 && dx > dy && s.selectState == 0) CHART_ZoomWindow(w);
  if (s.graphicKind != kChartGraphicNone && dy > 49 && s.valueSelect == 0) CHART_ValueWindow(w);
  if (s.selectState == 1) {
    CHART_SetCursor(w, std::clamp(x, 0, std::max(W - 1, 0)));
    RequestCursorRedraw(w);
    ShowCursorText(w);
  }
  if (s.valueSelect == 1) {
    s.markY = y;
    RequestCursorRedraw(w);
  }
  if (s.selectState == 0 && s.valueSelect == 0 && s.markEvent == kEvLeftPress) {
    // Over the rows of the chart area a small movement up or down is no
    // drag yet; over a drawing, no movement that may still become a value
    // window (so a drag-and-drop from a drawing starts only once the
    // pointer leaves the chart area).
    const bool overRow = WIN_Pointer().line >= 0 && y >= 0 && y < CHART_AreaPixelHeight(w);
    const int still = s.graphicKind != kChartGraphicNone ? 50 : 3;
    if (!overRow || dy >= still) {
      WIN_StartDrag(kDragText, EMU_CoreState().trackData.valid ? ":TA:" : ":T:");
      g_pointer.dragStarted = true;
    }
  }
  return 1;
}

// A press on a field of the name column: an arrow field, or a row's name.
int FieldPress(WindowRecord& w, ChartWindowState& s) {
  EMU_ClearSelection();
  s.pointedRow = s.selectedRow = s.symbolRow = -1;
  if (s.graphicKind != kChartGraphicNone || WIN_Pointer().line < 0) return 0;
  s.selectState = 0;
  s.pointerMode = 2;
  const int row = PointerRow(s);
  if (row < 0) return 0;
  const int width = w.headerColumns;
  const int tag = PointedTag();
  if (tag == kTagArrowForward || tag == kTagArrowBack) {
    s.selectedRow = -2;
    const int column = tag == kTagArrowForward ? width - 1 : width - 2;
    HighlightNameCells(w, column, column);
    return 1;
  }
  s.pointedRow = row;
  if (s.statKind != 0) {
    // A symbol row of a statistic: its address becomes the selection.
    const TraceAnalysisObject* o = RowObject(s, row);
    if (!o || !o->hasRange) return 0;
    EMU_SelectAddress(o->address, w.number);
    s.symbolRow = row;
  } else {
    s.selectedRow = row;
  }
  HighlightNameCells(w, 0, width - 4);
  return 1;
}

// The release on an arrow field: the change search of its row.
int FieldRelease(WindowRecord& w, ChartWindowState& s) {
  if (s.graphicKind != kChartGraphicNone) return 0;
  const int tag = PointedTag();
  if (tag != kTagArrowForward && tag != kTagArrowBack) return 0;
  const int row = PointerRow(s);
  if (row < 0 || s.selectedRow >= 0) return 0;
  WIN_ClearInputFocus();
  s.selectedRow = -1;
  CHART_FindChange(w, row, tag == kTagArrowForward ? 0 : 1);
  return 1;
}

// A double click on a name field: the listing of a statistic row's symbol,
// or a new name for a channel.
int FieldDouble(WindowRecord& w, ChartWindowState& s) {
  const SelectedAddress& selection = EMU_Selection();
  if (s.selectedRow < 0 && s.symbolRow >= 0 && selection.state != kSelNone) {
    WIN_ClearInputFocus();
    AddressValue address = selection.address;
    ANA_FixRecordAddressClass(&address);
    char text[80];
    const int n = EMU_FormatAddress(text, &address);
    WIN_ExecWindowCommand(("Data.List " + std::string(text, static_cast<std::size_t>(std::max(n, 0)))).c_str());
  } else if (s.selectedRow >= 0 && NamedChannels(s.Object())) {
    CHART_ChangeName(w);
  }
  return 1;
}

// A text dropped on the window: a time (":T...") moves the chart to the
// displays' tracking point; other texts go to the trace windows' handling.
int Drop(WindowRecord& w, ChartWindowState& s) {
  std::string text(kDropMax, '\0');
  text.resize(WIN_GetLastPickedText(text.data(), text.size()));
  TraceObject* object = s.Object();
  if (text.compare(0, 2, ":T") != 0) {
    TRACE_ListDropText(text.c_str());
    return 1;
  }
  if (s.timestampMode != 0) {
    std::int64_t time = ANA_Settings().trackTime;
    // The tracking point is a time of live data; a loaded file counts from its own zero.
    if (!TRACE_TimeIsUnset(time)) time = TRACE_ObjectTime(object, time);
    s.gotoRequest = kChartGotoTime;
    s.gotoTime = time;
    w.redraw |= kChartUpdateAgain | kChartUpdateHeader;
  }
  return 1;
}

// After an accepted left press: the cursor becomes the trace's wanted
// record and, with times, the displays' tracking point and window.
int Accepted(WindowRecord& w, ChartWindowState& s) {
  EMU_ClearSelection();
  EMU_CoreState().trackData.valid = 0;
  TraceObject* object = s.Object();
  if (!object) return 1;
  CHART_SeekRecord(object, s.markRecord);
  if (s.timestampMode != 0) {
    ANA_SetTrackingTime(TRACE_LiveTime(object, s.markTime));
    const std::int64_t right = PixelTime(s.view, CHART_AreaPixelWidth(w));
    ANA_SetTrackWindow(TRACE_LiveTime(object, s.view.left), TRACE_LiveTime(object, right));
  }
  return 1;
}

// Whether a right press hits the cursor or a window being marked.
int HitTest(WindowRecord& w, const ChartWindowState& s) {
  const int x = WIN_PointPixelX(w), y = WIN_PointPixelY(w);
  if (x < 0 || x >= CHART_AreaPixelWidth(w)) return -1;
  if (InTimeWindow(s, x) || InValueWindow(s, y)) return 1;
  if (s.markX >= 0 && std::abs(x - s.markX) <= 9) return 1;
  return -1;
}

}  // namespace

int CHART_HandleEvent(WindowRecord& window, int code) {
  ChartWindowState* state = CHART_State(window);
  if (!state) return 0;
  ChartWindowState& s = *state;
  switch (code) {
    case kEvMenu:
      return CHART_PrepareChartMenu(window);
    case kEvUnfocusedMenu:
      // The menu of a window without the input focus: a row selected
      // before the focus went elsewhere is no longer the menu's.
      s.selectedRow = s.symbolRow = -1;
      return CHART_PrepareChartMenu(window);
    case kEvLeftPress:
    case kEvRightPress:
    case kEvMiddlePress:
      TRACE_PollMethod(s.Object());
      return ClickStep(window, s, code);
    case kEvEnter:
      TRACE_PollMethod(s.Object());
      return 1;
    case kEvLeave:
      TRACE_RequestMethodRefresh(s.Object());
      s.selectState = 0;
      s.valueSelect = 0;
      return 0;
    case kEvLeftRelease:
    case kEvMiddleRelease:
      s.markEvent = -1;
      return 0;
    case kEvDoubleClick:
      if (BesideChart(window)) return 0;
      if (s.selectState == 1 || s.valueSelect == 1) return ClickStep(window, s, code);
      WIN_ClearPending();
      CHART_ZoomIn(window);
      s.markEvent = kEvMiddlePress;
      return 1;
    case kEvMiddleDouble:
      if (BesideChart(window)) return 0;
      WIN_ClearPending();
      CHART_ZoomOut(window);
      return 1;
    case kEvDrag:
      if (s.selectedRow != -1 || s.symbolRow != -1) return 0;
      return Drag(window, s);
    case kEvClear:
      return CHART_RemoveRow(window);
    case kEvAccepted:
      return Accepted(window, s);
    case kEvFieldRelease:
      return FieldRelease(window, s);
    case kEvFieldPress:
    case kEvFieldRightPress:
      return FieldPress(window, s);
    case kEvDrop:
      return Drop(window, s);
    case kEvFieldDouble:
      return FieldDouble(window, s);
    case kEvFieldMenu:
      return CHART_PrepareChannelMenu(window);
    case kEvHitTest:
      return HitTest(window, s);
    case kEvWheel:
      if (BesideChart(window)) return 0;
      ZoomSteps(window, std::int64_t{WIN_ScrollRequest().wheelNotches} * kStepsPerNotch);
      ShowCursorText(window);
      RequestCursorRedraw(window);
      return 1;
    default:
      return 0;
  }
}

int CHART_CancelSelection(WindowRecord& window) {
  CHART_ClearPendingRedraw(window);
  ChartWindowState* s = CHART_State(window);
  if (s && (s->selectState != 0 || s->valueSelect != 0)) {
    s->selectState = 0;
    s->valueSelect = 0;
    s->selectAux = 0;
    RequestCursorRedraw(window);
  }
  return 1;
}
