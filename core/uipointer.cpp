// Pointer events of windows (input word 0x620B) and click areas: the pointer
// state machine maps what the display reports (press, release, motion ...)
// to codes of the window's event handler, with drags and pointer selections.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/cbf.h"
#include "core/toolsvc.h"
#include "core/ui.h"
#include "core/uiint.h"
#include "core/host/os.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kDragDelayMs = 300;
constexpr std::uint32_t kDefMotion = 0x40000;  // windows that want every motion
constexpr std::size_t kClipboardMax = 256;
constexpr int kDragPickedText = 1;

bool Focused(const WindowRecord& w) { return WIN_FocusWindow() == &w; }

// Text windows: cell windows whose selection is kept by the window system
// (not element, graphic or owner-selection windows).
bool TextWindow(const WindowRecord& w) {
  if (w.defineFlags & (kDefElements | kDefGraphic | kDefGraphic12)) return false;
  return w.highlight.pointerState != 2 && w.highlight.pointerState != 3;
}

bool InSelection(const WindowRecord& w) { return TextWindow(w) && WIN_IsPointInSelection(w) != 0; }

// Points the window at a pixel position: the pointed cell, its sub-cell
// offsets, and whether it lies in the content or in a header.
void Point(WindowRecord& w, int x, int y) {
  WinPointer& p = WIN_Pointer();
  const int cw = std::max(w.cellWidth, 1);
  const int ch = std::max(w.cellHeight, 1);
  const int cellX = x >= 0 ? x / cw : -((-x + cw - 1) / cw);
  const int cellY = y >= 0 ? y / ch : -((-y + ch - 1) / ch);
  p.subX = x - cellX * cw;
  p.subY = y - cellY * ch;
  p.column = cellX - w.geometry.shownLeft;
  p.line = cellY - w.geometry.shownTop;
  p.outside = p.column < 0 || p.line < 0;
  p.contentColumn = p.column + w.geometry.scrollColumn;
  p.contentLine = p.line + w.geometry.scrollLine;
  const int visibleColumns = w.geometry.width - w.geometry.shownLeft;
  const int visibleLines = w.geometry.height - w.geometry.shownTop;
  p.inside = !p.outside && p.column < visibleColumns && p.line < visibleLines && p.column < w.maxWidth &&
             p.line < w.maxHeight;
  // Beyond the content reported by the window counts as not inside.
  if (p.inside && w.contentHeight > 0 && p.contentLine >= w.contentHeight) p.inside = false;
  p.cell = 0;
  p.cellUpper = 0;
  if (p.inside && !w.cells.empty()) {
    const std::size_t at = static_cast<std::size_t>(w.bufferTop + p.line) * static_cast<std::size_t>(w.bufferWidth) +
                           static_cast<std::size_t>(w.bufferLeft + p.column);
    if (at < w.cells.size()) {
      p.cell = w.cells[at];
      p.cellUpper = p.cell >> 16;
    }
  } else if (p.column < 0 && p.line >= 0 && p.line < visibleLines && !w.cells.empty()) {
    // The left header of a body line (a name column): its cell, so that
    // the window sees the tag of the field pointed at.
    const int headerColumn = p.column + w.geometry.shownLeft;
    const int bufferColumn = w.bufferLeft - w.headerColumns + headerColumn;
    if (headerColumn >= 0 && headerColumn < w.headerColumns && bufferColumn >= 0 && w.bufferTop + p.line < w.bufferHeight) {
      const std::size_t at = static_cast<std::size_t>(w.bufferTop + p.line) * static_cast<std::size_t>(w.bufferWidth) +
                             static_cast<std::size_t>(bufferColumn);
      if (at < w.cells.size()) {
        p.cell = w.cells[at];
        p.cellUpper = p.cell >> 16;
      }
    }
  }
}

void RecordPress(UiState& ui, int x, int y) {
  ui.pressX = x;
  ui.pressY = y;
  ui.pressColumn = WIN_Pointer().contentColumn;
  ui.buttonHeld = true;
}

// Calls the handler; *gone tells that the window closed or is no longer current.
int Call(WindowRecord& w, int code, bool& gone) {
  if (gone) return 0;
  return UiCall(w, code, &gone);
}

// Asks the window whether a drag may start (code 107).  A window may name
// the text its drag carries by making it the picked text meanwhile (a list
// drags an address mark, a variable window its expression); the picked
// text stays as it was when it names none.
int OfferDrag(WindowRecord& w, bool& gone) {
  UiState& ui = UiStateRef();
  char before[kClipboardMax + 1];
  const std::size_t kept = WIN_GetLastPickedText(before, sizeof before);
  WIN_SetLastPickedText("");
  const int offered = Call(w, 107, gone);
  char named[kClipboardMax + 1];
  const std::size_t n = WIN_GetLastPickedText(named, sizeof named);
  ui.dragText = offered && n > 0 ? std::string(named, n) : std::string();
  if (n == 0) WIN_SetLastPickedText(std::string_view(before, kept));
  return offered;
}

// Drags the text the window named when it offered the drag, else the
// pointed text.
void DragPickedText(WindowRecord& w) {
  UiState& ui = UiStateRef();
  std::string text = std::move(ui.dragText);
  ui.dragText.clear();
  if (text.empty()) {
    char buffer[kClipboardMax + 1];
    const std::size_t n = WIN_GetPointedText(w, buffer, sizeof buffer);
    text.assign(buffer, n);
  }
  WIN_ClearPending();
  SCR_StartDrag(kDragPickedText, text);
}

void Motion(UiState& ui, WindowRecord& w, int x, int y, bool& gone) {
  if (w.defineFlags & kDefMotion) {
    Call(w, 8, gone);
    return;
  }
  if (!ui.buttonHeld) return;
  const WinPointer& p = WIN_Pointer();
  const int cw = std::max(w.cellWidth, 1);
  const int ch = std::max(w.cellHeight, 1);
  if (ui.dragPending && w.highlight.pointerState != 3) {
    if (std::abs(y - ui.pressY) > ch) {
      ui.dragPending = false;
      ui.dragStart = 0;
      DragPickedText(w);
    } else if (static_cast<std::int32_t>(OS_GetTimeMs() - ui.dragStart) >= 0 && std::abs(x - ui.pressX) > 3 * cw) {
      ui.dragPending = false;
      ui.dragStart = 0;
      WIN_RepointAt(w, ui.pressX, ui.pressY);
    }
    return;
  }
  const bool text = TextWindow(w);
  if (Focused(w) && text && p.inside && std::abs(y - ui.pressY) > ch && !WIN_PointerSelecting() &&
      w.highlight.pointerState != 3) {
    if (Call(w, 3, gone) && OfferDrag(w, gone)) {
      DragPickedText(w);
      return;
    }
  }
  const int result = Call(w, 8, gone);
  if (gone || !text || result != 0) return;
  if (!WIN_PointerSelecting() && std::abs(p.contentColumn - ui.pressColumn) > 2) WIN_SetPointerSelecting(true);
  if (WIN_PointerSelecting()) {
    WIN_SetSelectionRange(w, std::min(p.contentColumn, ui.pressColumn), std::max(p.contentColumn, ui.pressColumn),
                          p.contentLine);
    w.redraw |= kRedrawPartial;
  }
}

// The text of the cells that the window's own drawing marks as selected
// (the low bit of the attribute, as windows that select by themselves draw
// their selection): the runs of a line joined by a blank, lines by a line
// feed, characters without a printable glyph as ".", at most the
// clipboard's length.
std::string MarkedText(WindowRecord& w) {
  std::string text;
  if (w.cells.empty() || w.bufferWidth <= 0) return text;
  const int columns = w.bufferWidth - w.bufferLeft;
  const int lines = w.bufferHeight - w.bufferTop;
  for (int line = 0; line < lines && text.size() < kClipboardMax; ++line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string part;
    bool inRun = false;
    for (int c = 0; c < columns; ++c) {
      const bool marked = (row[c] & 0x100u) != 0;
      if (marked) {
        if (!inRun && !part.empty()) part += ' ';
        const std::uint32_t ch = row[c] & 0xFFu;
        part += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '.';
      }
      inRun = marked;
    }
    const std::size_t from = part.find_first_not_of(' ');
    if (from == std::string::npos) continue;
    part = part.substr(from, part.find_last_not_of(' ') - from + 1);
    if (!text.empty()) text += '\n';
    text += part;
  }
  if (text.size() > kClipboardMax) text.resize(kClipboardMax);
  return text;
}

void CopySelection(WindowRecord& w) {
  char buffer[kClipboardMax + 1];
  const std::size_t n = WIN_GetPointedText(w, buffer, sizeof buffer);
  SCR_CopyToClipboard(std::string(buffer, n));
}

void PasteIntoCommandLine() {
  SCR_PasteClipboard();
  char buffer[kClipboardMax + 1] = {};
  const std::size_t n = WIN_GetLastPickedText(buffer, sizeof buffer);
  if (n > 0) CBF_InsertText(std::string(buffer, n).c_str());
}

// The extent of the rows seen so far: the values of the "previous row".
struct RowPlace {
  int first = 0;
  int last = 0;
  bool open = false;  // height (width) 0xFFFF: to the end
  bool any = false;
};

// First and last cell of a field; false when the row is skipped.
bool Place(std::uint16_t field, std::uint16_t size, int origin, const RowPlace& previous, RowPlace& out) {
  const bool open = size == 0xFFFF;
  if (field < 0x4000) {
    out.first = origin + field;
    out.last = open ? 0x7FFFFFFF : out.first + size;
  } else if (field < 0x8000) {
    int value = field & 0x3FFF;
    if (value & 0x2000) value -= 0x4000;
    const int base = previous.any ? (previous.open ? previous.first : previous.last) : origin;
    out.first = base + value;
    out.last = open ? 0x7FFFFFFF : out.first + size - 1;
  } else if (field >= 0xC000) {
    out.first = previous.any ? previous.first + 1 : origin;
    out.last = open ? 0x7FFFFFFF : out.first + size;
  } else {
    return false;
  }
  out.open = open;
  out.any = true;
  return true;
}

const ClickArea* Search(const ClickArea* table, std::uint16_t mask, int originColumn, int originLine,
                        RowPlace& lines, RowPlace& columns, int depth) {
  if (!table || depth > 16) return nullptr;
  const WinPointer& p = WIN_Pointer();
  int extentLine = lines.last, extentColumn = columns.last;
  for (const ClickArea* row = table; row->mask != 0; ++row) {
    if (!(row->mask & mask & kClickAll)) continue;
    RowPlace line, column;
    if (!Place(row->line, row->height, originLine, lines, line)) continue;
    if (!Place(row->column, row->width, originColumn, columns, column)) continue;
    lines = line;
    columns = column;
    extentLine = std::max(extentLine, line.last);
    extentColumn = std::max(extentColumn, column.last);
    if (row->mask & kClickGroup) {
      RowPlace innerLines, innerColumns;
      if (const ClickArea* hit = Search(row->nested, mask, column.first, line.first, innerLines, innerColumns, depth + 1))
        return hit;
      continue;
    }
    if (p.contentLine >= line.first && p.contentLine <= line.last && p.contentColumn >= column.first &&
        p.contentColumn <= column.last)
      return row;
  }
  // No hit: the extent of the table becomes the previous row.
  lines.last = extentLine;
  columns.last = extentColumn;
  lines.open = columns.open = false;
  return nullptr;
}

int RunRow(const ClickArea* row) {
  if (!row) return 0;
  if (row->helpKey && *row->helpKey) UiStateRef().helpKey = row->helpKey;
  return row->handler ? row->handler(*row) : 0;
}

}  // namespace

void UiPointerEvent(WindowRecord& w, int state, int x, int y) {
  UiState& ui = UiStateRef();
  WIN_SetCurrent(&w);
  WIN_SetLastEventWindow(&w);
  Point(w, x, y);
  ui.helpKey = w.helpKey;
  w.redraw |= kRedrawPartial;
  const WinPointer& p = WIN_Pointer();
  const bool focus = Focused(w);
  bool gone = false;
  switch (state) {
    case 1: {
      ui.buttonHeld = false;
      int code = 1;
      if (!focus)
        code = 114;
      else if (p.outside)
        code = 112;
      else if (!p.inside)
        return;
      const int result = Call(w, code, gone);
      if (gone) return;
      // The window's context menu (for 112 and 114 also when the handler
      // declines: the default menu of a window is its context menu).
      (void)result;
      MENU_ShowWindowMenu(w, x, y);
      return;
    }
    case 2: {
      if (p.inside && (Call(w, 116, gone) || InSelection(w)) && !gone && OfferDrag(w, gone)) {
        ui.dragStart = OS_GetTimeMs() + kDragDelayMs;
        ui.dragPending = true;
        RecordPress(ui, x, y);
        return;
      }
      if (gone) return;
      WIN_ClearInputFocus();
      if (p.outside) {
        Call(w, 104, gone);
        return;
      }
      if (!p.inside) return;
      RecordPress(ui, x, y);
      if (Call(w, 2, gone)) Call(w, 100, gone);
      return;
    }
    case 3: {
      ui.buttonHeld = false;
      if (ui.dragPending) {
        ui.dragPending = false;
        ui.dragStart = 0;
        WIN_RepointAt(w, ui.pressX, ui.pressY);
        if (WIN_Current() != &w) return;
      }
      if (!Focused(w)) {
        // A window that selects by itself without taking the focus (a dump
        // range) still offers what a drag over it marked.
        const bool dragged = std::abs(x - ui.pressX) >= std::max(w.cellWidth, 1) ||
                             std::abs(y - ui.pressY) >= std::max(w.cellHeight, 1);
        if (p.inside && dragged && TextWindow(w)) {
          const std::string marked = MarkedText(w);
          if (!marked.empty()) SCR_SetSelectionText(&w, marked);
        }
        return;
      }
      if (p.outside) {
        Call(w, 105, gone);
        Call(w, 101, gone);
        return;
      }
      if (!p.inside) return;
      if (TextWindow(w) && WIN_SelectingWindow() == &w) {
        char buffer[kClipboardMax + 1];
        const std::size_t n = WIN_GetPointedText(w, buffer, sizeof buffer);
        SCR_SetSelectionText(&w, std::string(buffer, n));
      } else {
        SCR_SetSelectionText(&w, "");
      }
      WIN_SetPointerSelecting(false);
      Call(w, 3, gone);
      Call(w, 102, gone);
      return;
    }
    case 4:
      // A window that selects by itself without taking the focus (a dump)
      // still gets the double click on its content.
      if (!focus && !p.inside) return;
      ui.buttonHeld = true;
      if (p.outside)
        Call(w, 108, gone);
      else if (p.inside)
        Call(w, 4, gone);
      return;
    case 5: {
      // A positive answer: the press hits what the window marks (its menu
      // opens on the release); 0 and -1 let the press go on.
      if (p.inside && (Call(w, 117, gone) > 0 || InSelection(w))) return;
      if (gone) return;
      WIN_ClearInputFocus();
      if (p.outside) {
        Call(w, 113, gone);
        return;
      }
      if (!p.inside) return;
      RecordPress(ui, x, y);
      if (Call(w, 5, gone) == 0 && !gone) {
        WIN_ClearInputFocus();
        if (Call(w, 2, gone)) Call(w, 100, gone);
      }
      return;
    }
    case 6: {
      WindowRecord* previous = WIN_PointerWindow();
      if (previous && previous != &w) {
        previous->redraw |= kRedrawPartial;
        previous->pointerIn = 0;
        UiCall(*previous, 7, nullptr);
        WIN_SetCurrent(&w);
      }
      Call(w, 6, gone);
      if (WIN_Current() != &w || !WIN_ByNumber(w.number)) return;
      ui.pointerWindow = &w;
      ui.pointerNumber = w.number;
      w.screen.softkeysChanged = true;
      w.pointerIn = 1;
      return;
    }
    case 7:
      w.pointerIn = 0;
      ui.pointerWindow = nullptr;
      ui.pointerNumber = -1;
      Call(w, 7, gone);
      return;
    case 8:
      Motion(ui, w, x, y, gone);
      return;
    case 9:
      Call(w, 9, gone);
      if (gone) return;
      w.uiFlags = static_cast<std::uint8_t>((w.uiFlags & ~kUiMaximised) | kUiNotDrawn);
      WIN_Iconify(w);
      return;
    case 10:
    case 11:
      Call(w, state, gone);
      if (gone) return;
      w.uiFlags = static_cast<std::uint8_t>(w.uiFlags & ~(kUiMaximised | kUiNotDrawn));
      if (state == 10) w.uiFlags |= kUiMaximised;
      WIN_BringToFront(w);
      return;
    case 12:
      if (Call(w, 12, gone) == 0 && !gone && Focused(w)) CopySelection(w);
      return;
    case 13:
      WIN_ClearInputFocus();
      RecordPress(ui, x, y);
      if (p.outside) {
        Call(w, 109, gone);
        return;
      }
      if (!p.inside) return;
      if (Call(w, 13, gone) == 0 && !gone) {
        WIN_ClearInputFocus();
        SCR_PasteSelection();
      }
      return;
    case 14:
      ui.buttonHeld = false;
      if (!focus)
        Call(w, 106, gone);
      else if (p.outside)
        Call(w, 110, gone);
      else if (p.inside)
        Call(w, 14, gone);
      return;
    case 15:
      if (p.outside) {
        Call(w, 111, gone);
        return;
      }
      if (!p.inside) return;
      ui.buttonHeld = true;
      Call(w, 15, gone);
      return;
    case 17:
      // Paste: a window that does not take the clipboard itself hands it
      // to the command line.
      if (Call(w, 17, gone) == 0 && !gone) PasteIntoCommandLine();
      return;
    case 21:
      if (Call(w, 21, gone) == 0 && !gone) TOOL_Services().helpForWindow(&w);
      return;
    default:
      Call(w, state, gone);
      return;
  }
}

void WIN_RepointAt(WindowRecord& w, int x, int y) {
  UiState& ui = UiStateRef();
  const WinPointer saved = WIN_Pointer();
  Point(w, x, y);
  ui.dragPending = false;
  ui.dragStart = 0;
  bool gone = false;
  if (Call(w, 2, gone)) Call(w, 100, gone);
  WIN_Pointer() = saved;
}

void WIN_SetClickOrigin(int column, int line) {
  UiStateRef().clickColumn = column;
  UiStateRef().clickLine = line;
}

const ClickArea* WIN_HitClickArea(const ClickArea* table, std::uint16_t mask) {
  if (WIN_Pointer().cellUpper == 0) return nullptr;
  RowPlace lines, columns;
  return Search(table, mask, UiStateRef().clickColumn, UiStateRef().clickLine, lines, columns, 0);
}

int WIN_HandleClick(const ClickArea* table) { return RunRow(WIN_HitClickArea(table, kClickAll)); }

int WIN_HandleClickMask(const ClickArea* table, std::uint16_t mask) {
  WIN_SetClickOrigin(0, 0);
  if (!WIN_Pointer().inside) return 0;
  return RunRow(WIN_HitClickArea(table, mask));
}

int WIN_HandleClickAll(const ClickArea* table) { return WIN_HandleClickMask(table, kClickAll); }
