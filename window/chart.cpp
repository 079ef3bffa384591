// Chart bitmaps: drawing primitives and the graphic-cell senders.
#include "window/chart.h"

#include <algorithm>
#include <cstring>

#include "window/scrproto.h"
#include "window/win.h"

namespace {

// The body's visible size in cells.
int VisibleColumns(const WindowRecord& w) {
  return std::max(0, std::min<int>(w.geometry.width - w.geometry.shownLeft, w.bufferWidth - w.bufferLeft));
}
int VisibleLines(const WindowRecord& w) {
  return std::max(0, std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop));
}

// Sets pixel (x, y) of the body in the plane; false outside the buffer.
bool SetPixel(WindowRecord& w, int x, int y, int planeOffset) {
  if (x < 0 || y < 0) return false;
  const int W = CHART_CellWidth(w), H = CHART_CellHeight(w);
  std::uint8_t* glyph = CHART_CellGlyph(w, x / W, y / H);
  const int at = planeOffset + y % H;
  if (!glyph || at < 0 || at >= w.bytesPerCell) return false;
  glyph[at] = static_cast<std::uint8_t>(glyph[at] | (1u << (W - 1 - x % W)));
  return true;
}

void SendRun(bool changedOnly, int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
             std::uint8_t* previous, int bytesPerCell, WindowRecord& window) {
  if (!current || !previous || bytesPerCell <= 0 || last < first) return;
  const std::size_t n = static_cast<std::size_t>(bytesPerCell);
  const int planeMask = window.graphicDataCode;
  const int W = CHART_CellWidth(window), H = CHART_CellHeight(window);
  bool attributeSent = false;
  bool positioned = true;  // the redraw pass has put the stream at the first column
  const std::uint8_t* group = nullptr;  // the glyph sent last, while its group is open
  for (int column = first; column <= last; ++column) {
    std::uint8_t* now = current + static_cast<std::size_t>(column - first) * n;
    std::uint8_t* before = previous + static_cast<std::size_t>(column - first) * n;
    if (changedOnly && std::memcmp(now, before, n) == 0) {
      SCR_FlushRepeat();
      group = nullptr;
      positioned = false;
      continue;
    }
    if (!attributeSent) {
      SCR_PutRowAttr((cell >> 8) & 0xFFFF);
      attributeSent = true;
    }
    std::memcpy(before, now, n);
    if (group && std::memcmp(now, group, n) == 0) {
      SCR_CountRepeat();
      continue;
    }
    if (!positioned) {
      SCR_PutRowPosition(column, line);
      positioned = true;
    }
    SCR_PutBitmapCell(now, planeMask, W, H);
    group = now;
  }
  SCR_FlushRepeat();
}

}  // namespace

std::uint32_t CHART_BodyWord(const WindowRecord& window, std::uint32_t kind) {
  return kind | (static_cast<std::uint32_t>(window.number) & 0x7F);
}

int CHART_CellWidth(const WindowRecord& window) { return std::clamp(window.stepX, 1, 8); }
int CHART_CellHeight(const WindowRecord& window) { return std::clamp(window.stepY, 1, 16); }
int CHART_BodyPixelWidth(const WindowRecord& window) { return CHART_CellWidth(window) * VisibleColumns(window); }
int CHART_BodyPixelHeight(const WindowRecord& window) { return CHART_CellHeight(window) * VisibleLines(window); }

std::uint8_t* CHART_CellGlyph(WindowRecord& window, int cellColumn, int cellRow) {
  if (cellColumn < 0 || cellRow < 0 || window.bytesPerCell <= 0) return nullptr;
  const int column = window.bufferLeft + cellColumn;
  const int row = window.bufferTop + cellRow;
  if (column >= window.bufferWidth || row >= window.bufferHeight) return nullptr;
  const std::size_t at =
      (static_cast<std::size_t>(row) * static_cast<std::size_t>(window.bufferWidth) + static_cast<std::size_t>(column)) *
      static_cast<std::size_t>(window.bytesPerCell);
  if (at + static_cast<std::size_t>(window.bytesPerCell) > window.graphicCurrent.size()) return nullptr;
  return window.graphicCurrent.data() + at;
}

bool CHART_PixelSet(WindowRecord& window, int x, int y, int planeOffset) {
  if (x < 0 || y < 0) return false;
  const int W = CHART_CellWidth(window), H = CHART_CellHeight(window);
  const std::uint8_t* glyph = CHART_CellGlyph(window, x / W, y / H);
  const int at = planeOffset + y % H;
  if (!glyph || at < 0 || at >= window.bytesPerCell) return false;
  return (glyph[at] >> (W - 1 - x % W)) & 1;
}

void CHART_ClearBitmap(WindowRecord& window) {
  const int columns = VisibleColumns(window), lines = VisibleLines(window);
  for (int row = 0; row < lines; ++row) {
    std::uint8_t* glyph = CHART_CellGlyph(window, 0, row);
    if (glyph && columns > 0)
      std::memset(glyph, 0, static_cast<std::size_t>(columns) * static_cast<std::size_t>(window.bytesPerCell));
  }
}

void CHART_FillBody(WindowRecord& window, std::uint32_t cellWord) {
  const int columns = VisibleColumns(window), lines = VisibleLines(window);
  for (int row = 0; row < lines; ++row) {
    const std::size_t at = static_cast<std::size_t>(window.bufferTop + row) * static_cast<std::size_t>(window.bufferWidth) +
                           static_cast<std::size_t>(window.bufferLeft);
    if (at + static_cast<std::size_t>(columns) > window.cells.size()) break;
    std::fill_n(window.cells.begin() + static_cast<std::ptrdiff_t>(at), columns, cellWord);
  }
}

void CHART_DrawVerticalRun(WindowRecord& window, int x, int y, int y2, int planeOffset) {
  if (y2 <= y) {
    SetPixel(window, x, y, planeOffset);
    return;
  }
  for (int row = y; row <= y2; ++row) SetPixel(window, x, row, planeOffset);
}

void CHART_DrawHorizontalRun(WindowRecord& window, int y, int x, int x2, int planeOffset) {
  if (x2 <= x) {
    SetPixel(window, x, y, planeOffset);
    return;
  }
  for (int column = x; column <= x2; ++column) SetPixel(window, column, y, planeOffset);
}

void CHART_SendChangedCells(int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
                            std::uint8_t* previous, int bytesPerCell, int, WindowRecord& window) {
  SendRun(true, first, last, line, cell, current, previous, bytesPerCell, window);
}

void CHART_SendCells(int first, int last, int line, std::uint32_t cell, std::uint8_t* current, std::uint8_t* previous,
                     int bytesPerCell, int, WindowRecord& window) {
  SendRun(false, first, last, line, cell, current, previous, bytesPerCell, window);
}

void CHART_StandardHandlers(WindowRecord& window) {
  window.graphicAttr = &CHART_SendChangedCells;
  window.graphicCells = &CHART_SendCells;
  window.graphicThird = &WIN_StubGraphicCells;
}
