#include "window/winout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/state.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

void InitCharacterMaps(WinCharacterOptions& c) {
  for (int i = 0; i < 256; ++i) {
    c.characterMap[i] = static_cast<std::uint8_t>(i);
    c.byteMap[i] = static_cast<std::uint8_t>(i);
  }
}

struct OutState {
  OutState() {
    vector.kind = -1;
    InitCharacterMaps(characters);
  }
  OutputVector vector{};
  bool installed = false;
  OutputCursor cursor;
  int textCount = 0;  // the text buffer's size
  std::vector<std::uint32_t> screen;
  int screenColumns = 0;
  int screenLines = 0;
  std::vector<std::uint32_t> savedLine;
  int globalStep = 0;
  WinTextCursor textCursor;
  WinTextCursor textCursorSaved[2];
  WinCharacterOptions characters{};
};

OutState g_out;

void OutReset() { g_out = OutState{}; }
KvnResetRegistration g_outReset(OutReset);

inline OutputCursor& C() { return g_out.cursor; }
inline std::uint32_t CharCell(std::uint8_t c) { return (C().attribute & 0xFFFFFF00u) | c; }

// ---- Cells within an area (kinds 0 and 9) ---------------------------------------------------
// The area's bounds hold for every write; the current line's cells and its
// enabled columns are kept so that each character costs two comparisons.

void CellGoTo(int column, int line) {
  OutputCursor& c = C();
  c.column = column;
  c.line = line;
  if (line >= c.firstLine && line <= c.lastLine && c.base) {
    c.row = c.base + static_cast<std::ptrdiff_t>(line - c.firstLine) * c.stride;
    c.rowFirst = c.firstColumn;
    c.rowLast = c.lastColumn;
  } else {
    c.row = nullptr;
    c.rowFirst = 0;
    c.rowLast = -1;
  }
}

void CellPutChar(std::uint8_t ch) {
  OutputCursor& c = C();
  if (c.column >= c.rowFirst && c.column <= c.rowLast) c.row[c.column - c.firstColumn] = CharCell(ch);
  ++c.column;
}

void CellPutCell(std::uint32_t cell) {
  OutputCursor& c = C();
  if (c.column >= c.rowFirst && c.column <= c.rowLast) c.row[c.column - c.firstColumn] = cell;
  ++c.column;
}

void CellPutText(const char* bytes, int count) {
  OutputCursor& c = C();
  if (count <= 0) return;
  // Skip the invisible head, stop at the last column; the column advances
  // by the whole length.
  int from = std::max(c.column, c.rowFirst);
  int to = std::min(c.column + count - 1, c.rowLast);
  if (from <= to) {
    std::uint32_t attr = C().attribute & 0xFFFFFF00u;
    std::uint32_t* out = c.row + (from - c.firstColumn);
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes) + (from - c.column);
    for (int i = 0; i <= to - from; ++i) out[i] = attr | in[i];
  }
  c.column += count;
}

void CellPutString(const char* text) { CellPutText(text, static_cast<int>(std::strlen(text))); }

void CellPutCells(const std::uint32_t* cells, int count) {
  OutputCursor& c = C();
  if (count <= 0) return;
  int from = std::max(c.column, c.rowFirst);
  int to = std::min(c.column + count - 1, c.rowLast);
  if (from <= to)
    std::memcpy(c.row + (from - c.firstColumn), cells + (from - c.column),
                static_cast<std::size_t>(to - from + 1) * sizeof *cells);
  c.column += count;
}

void CellFill(int lastColumn, int lastLine, int firstColumn, int firstLine, std::uint32_t cell) {
  OutputCursor& c = C();
  if (!c.base) return;
  firstColumn = std::max(firstColumn, c.firstColumn);
  firstLine = std::max(firstLine, c.firstLine);
  lastColumn = std::min(lastColumn, c.lastColumn);
  lastLine = std::min(lastLine, c.lastLine);
  if (firstColumn > lastColumn || firstLine > lastLine) return;
  for (int line = firstLine; line <= lastLine; ++line) {
    std::uint32_t* row = c.base + static_cast<std::ptrdiff_t>(line - c.firstLine) * c.stride + (firstColumn - c.firstColumn);
    std::fill(row, row + (lastColumn - firstColumn + 1), cell);
  }
}

// ---- Text buffer (kind 10) -------------------------------------------------------------------
// Bytes land at the cursor column within the buffer; lines are ignored.

void TextGoTo(int column, int line) {
  C().column = column;
  C().line = line;
}

void TextPutChar(std::uint8_t ch) {
  OutputCursor& c = C();
  if (c.column >= c.firstColumn && c.column <= c.lastColumn) c.text[c.column] = static_cast<char>(ch);
  ++c.column;
}

void TextPutCell(std::uint32_t cell) { TextPutChar(static_cast<std::uint8_t>(cell)); }

void TextPutText(const char* bytes, int count) {
  OutputCursor& c = C();
  if (count <= 0) return;
  int from = std::max(c.column, c.firstColumn);
  int to = std::min(c.column + count - 1, c.lastColumn);
  if (from <= to) std::memcpy(c.text + from, bytes + (from - c.column), static_cast<std::size_t>(to - from + 1));
  c.column += count;
}

void TextPutString(const char* text) { TextPutText(text, static_cast<int>(std::strlen(text))); }

void TextPutCells(const std::uint32_t* cells, int count) {
  for (int i = 0; i < count; ++i) TextPutCell(cells[i]);
}

void TextFill(int lastColumn, int lastLine, int firstColumn, int firstLine, std::uint32_t cell) {
  (void)lastLine;
  (void)firstLine;
  OutputCursor& c = C();
  firstColumn = std::max(firstColumn, c.firstColumn);
  lastColumn = std::min(lastColumn, c.lastColumn);
  for (int col = firstColumn; col <= lastColumn; ++col) c.text[col] = static_cast<char>(cell);
}

constexpr OutputVector kClippedVector{&CellPutChar, &CellPutCell, &CellPutString, &CellPutText,
                                      &CellPutCells, &CellGoTo,   &CellFill,       kOutputClipped};
// The screen array: bounded by the array itself (the caller's rectangle is
// cut to it as well).
constexpr OutputVector kScreenVector{&CellPutChar, &CellPutCell, &CellPutString, &CellPutText,
                                     &CellPutCells, &CellGoTo,   &CellFill,       kOutputScreen};
constexpr OutputVector kTextVector{&TextPutChar,  &TextPutCell, &TextPutString, &TextPutText,
                                   &TextPutCells, &TextGoTo,    &TextFill,      kOutputText};

void Install(const OutputVector& v) {
  if (g_out.vector.kind != v.kind) g_out.vector = v;
}

void SetBounds(std::uint32_t* base, int stride, int firstColumn, int lastColumn, int firstLine, int lastLine) {
  OutputCursor& c = C();
  c.base = base;
  c.stride = stride;
  c.firstColumn = firstColumn;
  c.lastColumn = lastColumn;
  c.firstLine = firstLine;
  c.lastLine = lastLine;
}

void NoBounds() { SetBounds(nullptr, 0, 0, -1, 0, -1); }

}  // namespace

const OutputVector& WIN_Output() { return g_out.vector; }
OutputCursor& WIN_Cursor() { return g_out.cursor; }

void WIN_ResetOutput() {
  g_out.vector = OutputVector{};
  g_out.vector.kind = -1;
  NoBounds();
}

std::uint32_t* WIN_ScreenCells() { return g_out.screen.empty() ? nullptr : g_out.screen.data(); }

void WIN_ResizeScreenCells(int columns, int lines) {
  g_out.screenColumns = std::max(columns, 0);
  g_out.screenLines = std::max(lines, 0);
  g_out.screen.assign(static_cast<std::size_t>(g_out.screenColumns) * g_out.screenLines, 0x20);
}

// ---- Output selection ----------------------------------------------------------------------

void WIN_SelectArea(int area) {
  WindowRecord* w = WIN_Current();
  if (area == kAreaScreen) {
    Install(kScreenVector);
    if (g_out.screen.empty()) WIN_ResizeScreenCells(WIN_ScreenColumns(), WIN_ScreenLines());
    SetBounds(g_out.screen.data(), g_out.screenColumns, 0, g_out.screenColumns - 1, 0, g_out.screenLines - 1);
    CellGoTo(C().column, C().line);
    return;
  }
  Install(kClippedVector);
  if (area >= kAreaKeep8 && area <= kAreaKeep10) {
    CellGoTo(C().column, C().line);
    return;
  }
  if (!w || w->cells.empty()) {
    NoBounds();
    CellGoTo(C().column, C().line);
    return;
  }
  // A window being frozen is drawn in full unless its owner keeps it clipped.
  if (area >= kAreaTopHeader && area <= kAreaBody && (w->freeze & kFreezeRequested) && w->keepClipping != 1)
    area += 4;
  const int a = w->bufferLeft, b = w->bufferTop;
  const int c = w->headerColumns, d = w->headerLines;
  const int W = w->bufferWidth, H = w->bufferHeight;
  // An origin beyond what a window can hold shows the last lines it can.
  const int x0 = std::min(w->geometry.scrollColumn, kWinScrollMax);
  const int y0 = std::min(w->geometry.scrollLine, kWinScrollMax);
  const int visibleColumns = std::min(w->geometry.width - w->geometry.shownLeft, W - a);
  const int visibleLines = std::min(w->geometry.height - w->geometry.shownTop, H - b);
  std::uint32_t* body = w->Body();
  switch (area) {
    case kAreaRaw:
    case kAreaRaw4:
      SetBounds(w->BufferStart(), W, 0, W - 1, 0, H - 1);
      break;
    case kAreaTopHeader:
      SetBounds(body - static_cast<std::ptrdiff_t>(d) * W, W, x0, x0 + visibleColumns - 1, 0, d - 1);
      break;
    case kAreaLeftHeader:
      SetBounds(body - c, W, 0, c - 1, y0, y0 + visibleLines - 1);
      break;
    case kAreaBody:
      SetBounds(body, W, x0, x0 + visibleColumns - 1, y0, y0 + visibleLines - 1);
      break;
    case kAreaTopHeaderFull:
      SetBounds(body - static_cast<std::ptrdiff_t>(d) * W, W, x0, x0 + W - a - 1, 0, d - 1);
      break;
    case kAreaLeftHeaderFull:
      SetBounds(body - c, W, 0, c - 1, y0, y0 + H - b - 1);
      break;
    case kAreaBodyFull:
      SetBounds(body, W, x0, x0 + W - a - 1, y0, y0 + H - b - 1);
      break;
    default:
      NoBounds();
      break;
  }
  CellGoTo(C().column, C().line);
}

void WIN_OutputToCells(std::uint32_t* cells, int count) {
  Install(kClippedVector);
  SetBounds(cells, std::max(count, 0), 0, count - 1, 0, 0);
  CellGoTo(0, 0);
}

WinSavedOutput WIN_SaveOutput() { return {g_out.vector, g_out.installed, g_out.cursor, g_out.textCount}; }

void WIN_RestoreOutput(const WinSavedOutput& saved) {
  g_out.vector = saved.vector;
  g_out.installed = saved.installed;
  g_out.cursor = saved.cursor;
  g_out.textCount = saved.textCount;
}

void WIN_OutputToBuffer(char* buffer, int count) {
  Install(kTextVector);
  OutputCursor& c = C();
  c.text = buffer;
  g_out.textCount = count;
  c.firstColumn = 0;
  c.lastColumn = count - 1;
  c.firstLine = 0;
  c.lastLine = 0;
  c.base = nullptr;
  TextGoTo(0, 0);
}

// ---- Writing ---------------------------------------------------------------------------------

namespace {
inline const OutputVector& V() {
  // Before the first selection nothing is installed: writes go nowhere.
  if (g_out.vector.kind < 0) {
    Install(kClippedVector);
    NoBounds();
    CellGoTo(C().column, C().line);
  }
  return g_out.vector;
}
}  // namespace

void WIN_PutChar(std::uint8_t character) { V().putChar(character); }
void WIN_PutCell(std::uint32_t cell) { V().putCell(cell); }
void WIN_PutString(const char* text) { V().putString(text); }
void WIN_PutText(const char* bytes, int count) { V().putText(bytes, count); }
void WIN_PutTextView(std::string_view text) { V().putText(text.data(), static_cast<int>(text.size())); }
void WIN_PutCells(const std::uint32_t* cells, int count) { V().putCells(cells, count); }
void WIN_GoTo(int column, int line) { V().goTo(column, line); }
void WIN_FillRect(int lastColumn, int lastLine, int firstColumn, int firstLine, std::uint32_t cell) {
  V().fill(lastColumn, lastLine, firstColumn, firstLine, cell);
}
void WIN_SetAttribute(std::uint32_t attribute) { C().attribute = attribute; }

void WIN_PrintDecimalMark() { WIN_PutChar(FMT_IsPlainDecimal() ? ' ' : '.'); }

void WIN_NewLine() { WIN_GoTo(0, C().line + 1); }

void WIN_Tab() {
  int tab = WIN_TabWidth() > 0 ? WIN_TabWidth() : 8;
  int next = (C().column / tab + 1) * tab;
  WIN_PrintRepeated(' ', next - C().column);
}

void WIN_SetColumn(int column) {
  int distance = column - C().column;
  if (distance > 8) {
    WIN_FillRect(column - 1, C().line, C().column, C().line, CharCell(' '));
    WIN_GoTo(column, C().line);
  } else if (distance > 0) {
    WIN_PrintRepeated(' ', distance);
  } else {
    WIN_GoTo(column, C().line);
  }
}

void WIN_PrintRepeated(std::uint8_t character, int count) { WIN_PutCellRepeated(CharCell(character), count); }

void WIN_PutCellRepeated(std::uint32_t cell, int count) {
  if (count <= 0) return;
  const OutputVector& v = V();
  if (v.kind == kOutputText) {
    for (int i = 0; i < count; ++i) v.putCell(cell);
    return;
  }
  OutputCursor& c = C();
  int from = std::max(c.column, c.rowFirst);
  int to = std::min(c.column + count - 1, c.rowLast);
  if (from <= to) std::fill(c.row + (from - c.firstColumn), c.row + (to - c.firstColumn + 1), cell);
  c.column += count;
}

void WIN_ClearToEol(std::uint32_t cell) {
  OutputCursor& c = C();
  if (c.column > c.lastColumn) return;
  WIN_FillRect(c.lastColumn, c.line, c.column, c.line, cell);
}

void WIN_EndLine() {
  WIN_ClearToEol(CharCell(' '));
  WIN_NewLine();
}

void WIN_ClearToEnd() {
  OutputCursor& c = C();
  if (c.line > c.lastLine) return;
  WIN_FillRect(c.lastColumn, c.lastLine, c.firstColumn, std::max(c.line, c.firstLine), CharCell(' '));
}

void WIN_ClearArea() { WIN_FillArea(CharCell(' ')); }

void WIN_FillArea(std::uint32_t cell) {
  OutputCursor& c = C();
  WIN_FillRect(c.lastColumn, c.lastLine, c.firstColumn, c.firstLine, cell);
}

void WIN_FillRemainingLines() {
  OutputCursor& c = C();
  if (c.line < c.firstLine) WIN_GoTo(0, c.firstLine);
  while (c.line <= c.lastLine) {
    WIN_SetColumn(c.column + c.lastColumn - c.firstColumn);
    WIN_PutChar(kGlyphSeparator);
    WIN_GoTo(0, c.line + 1);
  }
}

void WIN_ClearRest() {
  int line = C().line;
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(C().firstColumn, line);
  WIN_SetAttribute(kAttrPlain);
  WIN_ClearToEnd();
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kAttrBody);
  WIN_GoTo(0, line);
  WIN_FillRemainingLines();
}

void WIN_DrawColumnSeparators() {
  WindowRecord* w = WIN_Current();
  int column = C().column;
  int line = C().line;
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrPlain);
  for (int l = std::max(line, C().firstLine); l <= C().lastLine; ++l) {
    WIN_GoTo(l == line ? column : 0, l);
    WIN_ClearToEol(CharCell(' '));
    if (w) {
      std::int64_t sum = 0;
      for (std::int32_t width : w->columns) {
        if (width == -1) break;
        sum += width & 0x7FFFFFFF;
        WIN_GoTo(static_cast<int>(sum - 1), l);
        WIN_PutCell(kCellSeparator);
      }
    }
  }
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kAttrBody);
  WIN_GoTo(0, line);
  WIN_FillRemainingLines();
}

void WIN_RepeatLine(const char* text) {
  OutputCursor& c = C();
  int column = c.column;
  int line = std::max(c.line, c.firstLine);
  for (; line <= c.lastLine; ++line) {
    WIN_GoTo(column, line);
    WIN_PutString(text);
    WIN_ClearToEol(CharCell(' '));
  }
  WIN_GoTo(column, line);
}

void WIN_FillBodyWithText(const char* text) {
  int line = C().line;
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(C().column, line);
  WIN_RepeatLine(text);
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kAttrBody);
  WIN_GoTo(0, line);
  WIN_FillRemainingLines();
}

void WIN_PrintPadded(const char* text, int width) {
  int start = C().column;
  int length = static_cast<int>(std::strlen(text));
  if (length >= width) {
    WIN_PutText(text, width);
  } else {
    WIN_PutText(text, length);
    WIN_SetColumn(start + width);
  }
}

void WIN_PrintFitted(const char* text, int width) {
  int length = static_cast<int>(std::strlen(text));
  if (length <= width) {
    WIN_PrintPadded(text, width);
    return;
  }
  if (width <= 0) return;
  WIN_PutChar(kGlyphTruncated);
  WIN_PutText(text + length - (width - 1), width - 1);
}

int WIN_TextToCells(std::uint32_t* cells, const std::uint8_t* bytes, const std::uint8_t* validity,
                    const std::uint8_t* marks, int count, std::uint32_t attribute, std::uint8_t invalidAttribute,
                    std::uint8_t markAttribute, int step) {
  const WinCharacterOptions& o = g_out.characters;
  if (!o.showBlanks && !validity && !marks && step == 0) {
    for (int i = 0; i < count; ++i) cells[i] = attribute | o.characterMap[bytes[i]];
    return count;
  }
  for (int i = 0; i < count; ++i) {
    std::uint32_t attr = attribute;
    std::uint8_t b = bytes[i];
    if (validity && validity[i] != 1) {
      cells[i] = (attr & ~0xFF00u) | (static_cast<std::uint32_t>(invalidAttribute) << 8) | '?';
    } else {
      if (marks && marks[i]) attr = (attr & ~0xFF00u) | (static_cast<std::uint32_t>(markAttribute) << 8);
      if (o.showBlanks && b == ' ')
        cells[i] = (attr & ~0xFC00u) | ' ';
      else if (o.byteMapMode)
        cells[i] = (attr & ~0xFC00u) | o.byteMap[b];
      else
        cells[i] = attr | o.characterMap[b];
    }
    attribute += static_cast<std::uint32_t>(step);
  }
  return count;
}

void WIN_PrintText(const char* bytes, int count, std::uint32_t attribute, int step) {
  std::uint32_t scratch[256];
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    int n = std::min(count, 256);
    WIN_TextToCells(scratch, in, nullptr, nullptr, n, attribute, 0, 0, step);
    WIN_PutCells(scratch, n);
    attribute += static_cast<std::uint32_t>(step * n);
    in += n;
    count -= n;
  }
}

void WIN_SetSavedLine(const std::uint32_t* cells, int count) {
  g_out.savedLine.assign(cells, cells + std::max(count, 0));
}

void WIN_PrintSavedLine() {
  if (g_out.savedLine.empty()) return;
  OutputCursor& c = C();
  int width = c.lastColumn - c.firstColumn + 1;
  WIN_PutCells(g_out.savedLine.data(), std::min(static_cast<int>(g_out.savedLine.size()), std::max(width, 0)));
  C().attribute = g_out.savedLine[0] & 0xFF00u;
}

int WIN_DivideByStep(int value) { return g_out.globalStep == 0 ? 1 : value / g_out.globalStep; }
void WIN_SetGlobalStep(int step) { g_out.globalStep = step; }

void WIN_SetTextCursor(int column, int line) { g_out.textCursor = WinTextCursor{column, line}; }

void WIN_SetTextCursorAll(int column, int line) {
  WIN_SetTextCursor(column, line);
  g_out.textCursorSaved[0] = g_out.textCursorSaved[1] = g_out.textCursor;
}

const WinTextCursor& WIN_TextCursor() { return g_out.textCursor; }

WinCharacterOptions& WIN_CharacterOptions() { return g_out.characters; }

// ---- Window furniture ---------------------------------------------------------------------------

void WIN_DrawTitleLine() {
  WindowRecord* w = WIN_Current();
  if (!w || w->bufferTop == 0 || w->cells.empty()) return;
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kTagField | kAttrTitle);
  WIN_PutTextView(w->title);
  if (w->titleHandler) w->titleHandler(*w);
  WIN_ClearToEol(CharCell(' '));
  WIN_GoTo(0, 1);
}

void WIN_ShowContentNotice(WindowRecord& window, const char* text, bool deferred) {
  if (deferred && !(window.freeze & kFreezeNoticeDrawn)) {
    window.freeze |= kFreezeNotice;
    return;
  }
  window.freeze |= kFreezeNotice | kFreezeNoticeDrawn;
  WindowRecord* previous = WIN_Current();
  WIN_SetCurrent(&window);
  WIN_SelectArea(kAreaBody);
  int firstLine = C().firstLine;
  WIN_GoTo(C().firstColumn, firstLine);
  WIN_SetAttribute(kAttrNotice);
  WIN_PutString(text);
  WIN_ClearToEol(CharCell(' '));
  WIN_GoTo(C().firstColumn, firstLine + 1);
  WIN_ClearToEnd();
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kAttrBody);
  WIN_GoTo(0, C().firstLine);
  WIN_FillRemainingLines();
  WIN_SetCurrent(previous);
}

void WIN_ShowNotice(const char* text) {
  if (WindowRecord* w = WIN_Current()) WIN_ShowContentNotice(*w, text, false);
}

void WIN_FillUnusedCells() {
  WindowRecord* w = WIN_Current();
  if (!w || w->cells.empty() || !(w->defineFlags & 0x78)) return;
  const int W = w->bufferWidth, H = w->bufferHeight;
  const int a = w->bufferLeft, b = w->bufferTop;
  const int width = w->geometry.width, height = w->geometry.height;
  const int sl = w->geometry.shownLeft, st = w->geometry.shownTop;
  // Visible cells sit in the buffer from column a - sl and line b - st on.
  const int left = a - sl, top = b - st;
  WIN_SelectArea(kAreaRaw);
  // Right of the visible width, from the shown header lines down to the last visible line.
  WIN_FillRect(W - 1, top + height - 1, left + width, top, kCellFiller);
  // The unshown left-header columns.
  if (left > 0) WIN_FillRect(left - 1, top + height - 1, 0, top, kCellFiller);
  // Everything below the visible body.
  WIN_FillRect(W - 1, H - 1, left, top + height, kCellFiller);
}

void WIN_MarkNotCurrent(WindowRecord& window, int firstRow, int count) {
  if (window.cells.empty()) return;
  const int rows = window.bufferHeight - window.bufferTop;
  const int last = count < 0 ? rows : std::min(rows, firstRow + count);
  for (int row = std::max(firstRow, 0); row < last; ++row) {
    std::uint32_t* cell = window.Body() + static_cast<std::ptrdiff_t>(row) * window.bufferWidth;
    for (int column = window.bufferLeft; column < window.bufferWidth; ++column, ++cell)
      *cell = WIN_NotCurrentCell(*cell);
  }
}

void WIN_FillInvalidBody() {
  WindowRecord* w = WIN_Current();
  if (!w || w->cells.empty()) return;
  WIN_SelectArea(kAreaBody);
  WIN_FillArea(kCellFiller);
}

// ---- Scroll bars ------------------------------------------------------------------------------

namespace {
void ComputeBar(WindowScrollBar& bar, int T, int F, int V) {
  if (T <= 0) {
    bar.total = -1;
    return;
  }
  if (F == 0 && V >= T) {
    bar.total = -2;
    return;
  }
  long long total = T, first = F, visible = V;
  long long end = first + visible;
  if (first <= 0) {
    first = 0;
    visible = end;
    if (end <= 0) {
      total = 1000;
      end = 333;
      visible = 333;
    } else if (end >= total) {
      bar.total = -2;
      return;
    }
  } else if (total < end) {
    visible = total - first;
    end = total;
    if (visible <= 0) {
      total = 1000;
      end = 1000;
      first = 667;
      visible = 333;
    }
  }
  long long t = total, f = first;
  int shift = 0;
  if (total >= 32701) {
    if (total > 8388352) {
      t >>= 8;
      f >>= 8;
      visible >>= 8;
      shift = 8;
    }
    while (t > 32700) {
      t >>= 1;
      f >>= 1;
      visible >>= 1;
      ++shift;
    }
  }
  if (f == 0 && visible < t && first != 0) f = 1;   // a scrolled bar never shows at the very top
  if (f > 0 && t == visible + f && total != end) --f;  // a bar not at the end never touches it
  bar.total = static_cast<std::int16_t>(t);
  bar.shift = static_cast<std::int16_t>(shift);
  bar.position = static_cast<std::int16_t>(f == t ? f - 1 : f);
  bar.size = static_cast<std::int16_t>(std::max<long long>(visible, 1));
}
}  // namespace

void WIN_SetColumnScrollRaw(int total, int first, int visible) {
  if (WindowRecord* w = WIN_Current()) ComputeBar(w->hBar, total, first, visible);
}

void WIN_SetLineScrollRaw(int total, int first, int visible) {
  if (WindowRecord* w = WIN_Current()) ComputeBar(w->vBar, total, first, visible);
}

void WIN_SetColumnScroll() {
  WindowRecord* w = WIN_Current();
  if (!w) return;
  WIN_SetColumnScrollRaw(w->contentWidth, w->geometry.scrollColumn, w->geometry.width - w->geometry.shownLeft);
}

void WIN_SetLineScroll() {
  WindowRecord* w = WIN_Current();
  if (!w) return;
  WIN_SetLineScrollRaw(w->contentHeight, w->geometry.scrollLine, w->geometry.height - w->geometry.shownTop);
}

void WIN_NoLineScroll(WindowRecord& window) { window.vBar.total = -1; }
void WIN_NoColumnScroll(WindowRecord& window) { window.hBar.total = -1; }
