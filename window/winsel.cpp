// Input focus, selection, line markers and the screen image.
#include "window/winsel.h"

#include <algorithm>
#include <cstring>

#include "core/dev.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr std::size_t kPickedMax = 256;
constexpr int kImageNotMarked = 0xFFFF;

// A window kept by pointer is used only while the list still holds it.
struct WindowRef {
  WindowRecord* window = nullptr;
  int number = -1;
  WindowRecord* Get() const { return window && WIN_ByNumber(number) == window ? window : nullptr; }
  void Set(WindowRecord* w) {
    window = w;
    number = w ? w->number : -1;
  }
};

struct SelState {
  WindowRef focus;
  WinStatusPainter focusPainter = nullptr;
  WindowRef selecting;
  bool pointerSelecting = false;
  WinSelectionRange range;
  bool outside = false;
  std::string picked;
  int markerPriority = 0;
  WindowRef markerWindow;
  WinScreenImage image;
};
SelState g_sel;

void SelReset() { g_sel = SelState{}; }
KvnResetRegistration g_selReset(SelReset);

std::size_t CellAt(const WindowRecord& w, int column, int line) {
  return static_cast<std::size_t>(line) * static_cast<std::size_t>(w.bufferWidth) + static_cast<std::size_t>(column);
}

bool InBuffer(const WindowRecord& w, int column, int line) {
  return column >= 0 && line >= 0 && column < w.bufferWidth && line < w.bufferHeight && !w.cells.empty();
}

// Visible columns and lines of the body (at most the buffer's).
int VisibleColumns(const WindowRecord& w) {
  return std::max(0, std::min<int>(w.geometry.width - w.geometry.shownLeft, w.bufferWidth - w.bufferLeft));
}
int VisibleLines(const WindowRecord& w) {
  return std::max(0, std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop));
}

// Marker colour mappings: (first, last, amount); the images of the ranges
// map back by the same amount.
struct MarkerRange {
  int first;
  int last;
  int amount;
};
constexpr MarkerRange kMarker1[] = {{0x004, 0x007, 0x150}, {0x008, 0x00D, 0x150}, {0x010, 0x01F, 0x150},
                                    {0x020, 0x02F, 0x150}, {0x0B0, 0x0B1, 0xD0},  {0x0C4, 0x0C7, 0xC0},
                                    {0x0CE, 0x0CF, 0x90}};
constexpr MarkerRange kMarker0[] = {{0x04, 0x07, 0xB0}, {0x08, 0x0D, 0xD0}, {0x10, 0x1F, 0xD0}, {0x20, 0x2F, 0x10},
                                    {0xB0, 0xB1, 0x02}, {0xC4, 0xC7, 0x10}, {0xCE, 0xCF, 0x10}};

template <std::size_t N>
int MapValue(int a, const MarkerRange (&table)[N]) {
  for (const MarkerRange& r : table) {
    if (a >= r.first && a <= r.last) return a + r.amount;
    if (a >= r.first + r.amount && a <= r.last + r.amount) return a - r.amount;
  }
  return a;
}

// Copies the characters of cells [first, last] of a buffer line.
std::string LineText(const WindowRecord& w, int line, int first, int last) {
  std::string text;
  for (int c = first; c <= last && InBuffer(w, c, line); ++c) text.push_back(static_cast<char>(w.cells[CellAt(w, c, line)]));
  return text;
}

void MarkInImage(WindowRecord& w, int first, int last, int bufferLine, int height, bool record) {
  const int column0 = w.bufferLeft - w.geometry.shownLeft;
  const int line0 = w.bufferTop - w.geometry.shownTop;
  const int line = bufferLine - line0;
  if (line < 0 || line >= height) return;
  const int lastBuffer = last < 0 ? w.bufferWidth - 1 : last;
  int f = first - column0;
  int l = lastBuffer - column0;
  if (l < 0 || f >= w.geometry.width) return;  // wholly left or right of the view
  f = std::max(f, 0);
  l = std::min<int>(l, w.geometry.width - 1);
  if (f > l) return;
  WIN_MarkImageRange(w.geometry.column + f, w.geometry.column + l, w.geometry.line + line);
  if (record) {
    WindowHighlights& h = w.highlight;
    h.imageFirst = w.geometry.column + f;
    h.imageLast = w.geometry.column + l;
    h.imageLine = w.geometry.line + line;
  }
}

void PutImageCell(int column, int line, std::uint32_t cell) {
  WinScreenImage& im = g_sel.image;
  if (column < 0 || line < 0 || column >= im.columns || line >= im.lines) return;
  im.cells[static_cast<std::size_t>(line) * static_cast<std::size_t>(im.columns) + static_cast<std::size_t>(column)] =
      cell;
}

}  // namespace

// ---- Input focus and selection ----------------------------------------------------

void WIN_SetInputFocus(WindowRecord& window) {
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (w != &window && w->highlight.pointerState != 0) {
      w->highlight.pointerState = 0;
      w->redraw |= kRedrawPartial2;
    }
  }
  window.highlight.pointerState = 1;
  window.heldFocus = true;
  window.focusGeometry = window.geometry;
  g_sel.focus.Set(&window);
  g_sel.focusPainter = window.statusPainter;
  g_sel.selecting.Set(nullptr);
  g_sel.pointerSelecting = false;
  g_sel.range.line = kSelNotSet;
  g_sel.outside = WIN_Pointer().outside;
  window.redraw |= kRedrawPartial2;
}

void WIN_ClearInputFocus() {
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (w->highlight.pointerState != 0) {
      w->highlight.pointerState = 0;
      w->redraw |= kRedrawPartial2;
    }
  }
  g_sel.focus.Set(nullptr);
  g_sel.focusPainter = nullptr;
}

WindowRecord* WIN_FocusWindow() { return g_sel.focus.Get(); }

void WIN_DefaultStatusPainter() {
  SystemDevice* device = DEV_Current();
  if (device && device->statusPainter) device->statusPainter();
}

void WIN_SetFocusStatusPainter(WindowRecord* window, WinStatusPainter painter) {
  g_sel.focusPainter = window && g_sel.focus.Get() == window ? painter : nullptr;
}

WinStatusPainter WIN_FocusStatusPainter() {
  if (g_sel.focus.Get() && g_sel.focusPainter) return g_sel.focusPainter;
  return &WIN_DefaultStatusPainter;
}

void WIN_StartSelection(WindowRecord& window) {
  WIN_SetInputFocus(window);
  g_sel.selecting.Set(&window);
  g_sel.range.firstColumn = 0;
  g_sel.range.lastColumn = -1;
}

void WIN_SetSelectionRange(WindowRecord& window, int firstColumn, int lastColumn, int line) {
  WIN_SetInputFocus(window);
  g_sel.selecting.Set(&window);
  g_sel.range = WinSelectionRange{firstColumn, lastColumn, line};
}

void WIN_SetSelectionRangeInside(WindowRecord& window, int firstColumn, int lastColumn, int line) {
  WIN_SetSelectionRange(window, firstColumn, lastColumn, line);
  // The range lies in the content, wherever the pointer was.
  g_sel.outside = false;
}

void WIN_SetSelection(WindowRecord& window, int firstColumn, int lastColumn, int line) {
  WindowHighlights& h = window.highlight;
  window.redraw |= kRedrawCells;
  if (g_sel.selecting.Get() == &window && h.pointerState == 1) {
    firstColumn = g_sel.range.firstColumn;
    lastColumn = g_sel.range.lastColumn;
    if (g_sel.range.line != kSelNotSet) line = g_sel.range.line;
    if (g_sel.outside) {
      h.selFirst = firstColumn < 0 || line < 0 ? -1 : firstColumn;
      h.selLast = lastColumn;
      h.selLine = line;
      return;
    }
  }
  const int scrollColumn = window.geometry.scrollColumn;
  const int scrollLine = window.geometry.scrollLine;
  const int bodyFirst = window.bufferLeft;
  const int first = firstColumn == kSelNotSet ? 0 : std::max(firstColumn - scrollColumn + bodyFirst, bodyFirst);
  const int last = lastColumn == kSelNotSet ? window.bufferLeft - window.geometry.shownLeft + window.geometry.width - 1
                                            : lastColumn - scrollColumn + window.bufferLeft;
  if (line < scrollLine || last < window.bufferLeft) {
    h.selFirst = -1;
    return;
  }
  h.selFirst = first;
  h.selLast = last;
  h.selLine = line - scrollLine + window.bufferTop;
}

WindowRecord* WIN_SelectingWindow() { return g_sel.selecting.Get(); }
bool WIN_PointerSelecting() { return g_sel.pointerSelecting; }
void WIN_SetPointerSelecting(bool on) { g_sel.pointerSelecting = on; }
const WinSelectionRange& WIN_SelectionRange() { return g_sel.range; }

int WIN_IsPointInSelection(const WindowRecord& window) {
  const WindowHighlights& h = window.highlight;
  const WinPointer& p = WIN_Pointer();
  if (h.pointerState == 2) return 0;
  if (h.pointerState == 3) return static_cast<int>((p.cell >> 8) & 1);
  if (h.selFirst < 0) return 0;
  const int column = p.column + window.bufferLeft;
  const int line = p.line + window.bufferTop;
  return line == h.selLine && column >= h.selFirst && column <= h.selLast ? 1 : 0;
}

void WIN_EndSelection(WindowRecord& window) {
  if (window.highlight.selFirst >= 0) window.redraw |= kRedrawCells;
  window.highlight.selFirst = -1;
  if (g_sel.selecting.Get() == &window) {
    g_sel.selecting.Set(nullptr);
    g_sel.pointerSelecting = false;
  }
}

void WIN_ForgetPointedWindow(WindowRecord& window) { WIN_EndSelection(window); }

void WIN_ShiftPointedLine(WindowRecord& window) {
  if (g_sel.selecting.Get() != &window) return;
  // The content moves up by the step: the selection moves with it.
  const std::int32_t step = WIN_ScrollRequest().lineStep;
  if (step == 0 || window.highlight.selFirst < 0) return;
  window.highlight.selLine -= step;
  window.redraw |= kRedrawCells;
}

namespace {
// Selects the run of visible body cells around the pointed cell whose bits
// under the mask equal its own; returns the pointed cell's upper half.
std::uint32_t SelectRun(WindowRecord& window, std::uint32_t mask) {
  const WinPointer& p = WIN_Pointer();
  if (!p.inside || p.column < 0 || p.line < 0) return 0;
  const int line = window.bufferTop + p.line;
  const int column = window.bufferLeft + p.column;
  if (!InBuffer(window, column, line)) return 0;
  const std::uint32_t cell = window.cells[CellAt(window, column, line)];
  const std::uint32_t bits = cell & mask;
  if (bits == 0) return 0;
  const int firstVisible = window.bufferLeft;
  const int lastVisible = std::min<int>(window.bufferLeft + VisibleColumns(window), window.bufferWidth) - 1;
  int first = column;
  int last = column;
  while (first - 1 >= firstVisible && (window.cells[CellAt(window, first - 1, line)] & mask) == bits) --first;
  while (last + 1 <= lastVisible && (window.cells[CellAt(window, last + 1, line)] & mask) == bits) ++last;
  const int offset = window.geometry.scrollColumn - window.bufferLeft;
  WIN_SetSelectionRange(window, first + offset, last + offset, p.line + window.geometry.scrollLine);
  return cell >> 16;
}
}  // namespace

std::uint32_t WIN_SelectField(WindowRecord& window) { return SelectRun(window, 0xFF000000u); }

std::uint32_t WIN_SelectMaskedField(WindowRecord& window, std::uint32_t mask) { return SelectRun(window, mask); }

std::size_t WIN_GetPointedText(WindowRecord& window, char* buffer, std::size_t capacity) {
  std::string text;
  bool found = false;
  if (g_sel.range.line == kSelNotSet) {
    const WindowHighlights& h = window.highlight;
    if (h.selFirst >= 0 && InBuffer(window, h.selFirst, h.selLine)) {
      text = LineText(window, h.selLine, h.selFirst, std::min<int>(h.selLast, window.bufferWidth - 1));
      found = true;
    }
  } else {
    const int line = g_sel.range.line - window.geometry.scrollLine;
    const int first = g_sel.range.firstColumn - window.geometry.scrollColumn;
    const int last = std::min(g_sel.range.lastColumn - window.geometry.scrollColumn, VisibleColumns(window) - 1);
    if (line >= 0 && line < VisibleLines(window) && first >= 0 && first < VisibleColumns(window)) {
      text = LineText(window, window.bufferTop + line, window.bufferLeft + first, window.bufferLeft + last);
      found = true;
    }
  }
  if (text.size() > kPickedMax) text.resize(kPickedMax);
  if (found) g_sel.picked = text;
  std::size_t n = 0;
  if (buffer && capacity > 0) {
    n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return n;
}

std::size_t WIN_GetLastPickedText(char* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return 0;
  std::size_t n = std::min(g_sel.picked.size(), capacity - 1);
  std::memcpy(buffer, g_sel.picked.data(), n);
  buffer[n] = 0;
  return n;
}

void WIN_SetLastPickedText(std::string_view text) { g_sel.picked.assign(text.substr(0, std::min(text.size(), kPickedMax))); }

void WIN_CenterPointer() {
  WindowRecord* w = WIN_Current();
  const int width = w ? w->cellWidth : WIN_Screen().cellWidth;
  const int height = w ? w->cellHeight : WIN_Screen().cellHeight;
  WIN_Pointer().subX = width / 2;
  WIN_Pointer().subY = height / 2;
}

// ---- Line marker ----------------------------------------------------------------------

void WIN_SetLineMarker(WindowRecord& window, int firstColumn, int lastColumn, int line, std::int32_t value,
                       int priority, int colourMode) {
  WindowHighlights& h = window.highlight;
  window.redraw |= kRedrawCells;
  if (line < window.geometry.scrollLine) {
    h.markFirst = -1;
    return;
  }
  const int first = firstColumn == -1 ? 0 : std::max(0, firstColumn - window.geometry.scrollColumn + window.bufferLeft);
  const int last = lastColumn == -1 ? -1 : lastColumn - window.geometry.scrollColumn + window.bufferLeft;
  const bool sameColumns = h.markFirst == first && h.markLast == last;
  h.markFirst = first;
  h.markLast = last;
  h.markLine = line - window.geometry.scrollLine + window.bufferTop;
  h.markValue = value;
  h.markColour = colourMode;
  if (priority > g_sel.markerPriority && value != 0 && h.imageLine != kImageNotMarked && sameColumns &&
      !(WIN_GlobalRedraw() & kGlobalReopened)) {
    g_sel.markerWindow.Set(&window);
    g_sel.markerPriority = priority;
  }
}

void WIN_ClearLineMarker() {
  WindowRecord* w = WIN_Current();
  if (!w) return;
  if (w->highlight.markFirst >= 0) w->redraw |= kRedrawCells;
  w->highlight.markFirst = -1;
}

std::uint32_t WIN_MarkerMapCell(std::uint32_t cell, int colourMode) {
  if (colourMode == 1) {
    int a = static_cast<int>((cell >> 8) & 0x1FF);
    return (cell & ~0x1FF00u) | (static_cast<std::uint32_t>(MapValue(a, kMarker1)) << 8);
  }
  int a = static_cast<int>((cell >> 8) & 0xFF);
  return (cell & ~0xFF00u) | (static_cast<std::uint32_t>(MapValue(a, kMarker0)) << 8);
}

void WIN_ApplyHighlights(WindowRecord& window) {
  const WindowHighlights& h = window.highlight;
  if (h.markFirst >= 0 && InBuffer(window, 0, h.markLine)) {
    const int last = h.markLast < 0 ? window.bufferWidth - 1 : std::min<int>(h.markLast, window.bufferWidth - 1);
    for (int c = h.markFirst; c <= last; ++c) {
      std::uint32_t& cell = window.cells[CellAt(window, c, h.markLine)];
      cell = WIN_MarkerMapCell(cell, h.markColour);
    }
  }
  if (h.selFirst >= 0 && InBuffer(window, 0, h.selLine)) {
    const int last = std::min<int>(h.selLast, window.bufferWidth - 1);
    for (int c = h.selFirst; c <= last; ++c) window.cells[CellAt(window, c, h.selLine)] ^= 0x100u;
  }
}

void WIN_ResetMarkerPriority() {
  g_sel.markerPriority = 0;
  g_sel.markerWindow.Set(nullptr);
}
int WIN_MarkerPriority() { return g_sel.markerPriority; }
WindowRecord* WIN_MarkerWindow() { return g_sel.markerWindow.Get(); }

// ---- Screen image -----------------------------------------------------------------------

void WIN_ComposeScreenImage() {
  SCR_RequestMainGeometry();
  WinScreenImage& im = g_sel.image;
  im.columns = std::max(WIN_Screen().maxColumns, 1);
  im.lines = std::max(WIN_Screen().maxLines, 1);
  im.cells.assign(static_cast<std::size_t>(im.columns) * static_cast<std::size_t>(im.lines) + 1, 0x20);
  WIN_GlobalRedraw() |= kGlobalStacking | kRedrawCells2;
  for (int i = WIN_Count() - 1; i >= 0; --i) {
    WindowRecord* w = WIN_At(i);
    if (!w || w->visibility != 0) continue;
    const bool plainElements = (w->defineFlags & 0x7C) == kDefElements;
    if (plainElements) {
      WindowRecord* previous = WIN_Current();
      WIN_SetCurrent(w);
      WIN_DrawElementWindowCells();
      WIN_SetCurrent(previous);
    }
    WIN_PutWindowInImage(*w);
    // The cells drawn for the image are not the window's content.
    if (plainElements) w->redraw |= kRedrawFull;
  }
}

void WIN_PutWindowInImage(WindowRecord& w) {
  const std::int16_t savedTop = w.geometry.shownTop;
  const std::int16_t savedHeight = w.geometry.height;
  const int hidden = std::max(0, w.bufferTop - 1 - w.geometry.shownTop);
  w.geometry.shownTop = static_cast<std::int16_t>(w.geometry.shownTop + hidden);
  w.geometry.height = static_cast<std::int16_t>(w.geometry.height + hidden);

  const int x0 = w.geometry.column;
  const int y0 = w.geometry.line;
  const int width = w.geometry.width;
  const int height = w.geometry.height;
  std::uint32_t attribute;
  if (w.freeze & kFreezeFrozen)
    attribute = 0xC1;
  else if (w.kind == kWinKindScreen)
    attribute = w.pointerIn ? 0xC3 : 0xC0;
  else
    attribute = 0xC2;
  auto frame = [&](int column, int line, std::uint8_t glyph) { PutImageCell(column, line, (attribute << 8) | glyph); };
  // The frame lies one cell outside the window; where that is off the
  // screen it is left out.
  frame(x0 - 1, y0 - 1, 3);
  frame(x0 + width, y0 - 1, 6);
  frame(x0 - 1, y0 + height, 9);
  frame(x0 + width, y0 + height, 12);
  for (int c = x0; c < x0 + width; ++c) {
    frame(c, y0 - 1, 5);
    frame(c, y0 + height, 5);
  }
  for (int l = y0; l < y0 + height; ++l) {
    frame(x0 - 1, l, 10);
    frame(x0 + width, l, 10);
  }
  const int line0 = w.bufferTop - w.geometry.shownTop;
  const int column0 = w.bufferLeft - w.geometry.shownLeft;
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      if (InBuffer(w, column0 + j, line0 + i)) PutImageCell(x0 + j, y0 + i, w.cells[CellAt(w, column0 + j, line0 + i)]);
    }
  }
  w.redraw &= ~kRedrawCells2;
  const WindowHighlights& h = w.highlight;
  w.highlight.imageLine = kImageNotMarked;
  const bool markerWindow = g_sel.markerWindow.Get() == &w && g_sel.markerPriority > 0;
  if (h.markFirst >= 0 && !markerWindow) MarkInImage(w, h.markFirst, h.markLast, h.markLine, height, true);
  if (h.selFirst >= 0) MarkInImage(w, h.selFirst, h.selLast, h.selLine, height, false);

  w.geometry.shownTop = savedTop;
  w.geometry.height = savedHeight;
}

void WIN_MarkImageRange(int firstColumn, int lastColumn, int line) {
  WinScreenImage& im = g_sel.image;
  if (line < 0 || line >= im.lines) return;
  firstColumn = std::max(firstColumn, 0);
  lastColumn = std::min(lastColumn, im.columns - 1);
  for (int c = firstColumn; c <= lastColumn; ++c)
    im.cells[static_cast<std::size_t>(line) * static_cast<std::size_t>(im.columns) + static_cast<std::size_t>(c)] |=
        0x100u;
}

void WIN_FreeScreenImage() { g_sel.image = WinScreenImage{}; }

const WinScreenImage& WIN_ScreenImage() { return g_sel.image; }
