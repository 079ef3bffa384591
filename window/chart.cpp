// Chart bitmaps: drawing primitives and the graphic-cell senders.
#include "window/chart.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

namespace {

constexpr int kLineClamp = 1000000;

// The outcode of an end point against the body (y tested first: 8 below the
// last row, 2 above the first; then 1 right of the last column, 4 left of
// the first); far coordinates are clamped.
int Outcode(int& x, int& y, int xmax, int ymax) {
  int code = 0;
  if (y < 0) {
    code = 2;
    y = std::max(y, -kLineClamp);
  } else if (y > ymax) {
    code = 8;
    y = std::min(y, kLineClamp);
  }
  if (x < 0) {
    code |= 4;
    x = std::max(x, -kLineClamp);
  } else if (x > xmax) {
    code |= 1;
    x = std::min(x, kLineClamp);
  }
  return code;
}

}  // namespace

void CHART_DrawLine(WindowRecord& window, int x0, int y0, int x1, int y1, int planeOffset) {
  const int xmax = CHART_BodyPixelWidth(window) - 1;
  const int ymax = CHART_BodyPixelHeight(window) - 1;
  if (xmax < 0 || ymax < 0) return;
  // Clipping: move an outside end point onto the body's edge until both lie
  // inside or both lie beyond the same edge.
  for (int guard = 0; guard < 8; ++guard) {
    const int c0 = Outcode(x0, y0, xmax, ymax);
    const int c1 = Outcode(x1, y1, xmax, ymax);
    if ((c0 | c1) == 0) break;
    if (c0 & c1) return;
    const bool first = c0 != 0;
    const int code = first ? c0 : c1;
    const std::int64_t dx = static_cast<std::int64_t>(x1) - x0;
    const std::int64_t dy = static_cast<std::int64_t>(y1) - y0;
    std::int64_t x = 0, y = 0;
    if (code & 8) {
      y = ymax;
      x = x0 + dx * (ymax - y0) / dy;
    } else if (code & 2) {
      y = 0;
      x = x0 + dx * (-static_cast<std::int64_t>(y0)) / dy;
    } else if (code & 1) {
      x = xmax;
      y = y0 + dy * (xmax - x0) / dx;
    } else {
      x = 0;
      y = y0 + dy * (-static_cast<std::int64_t>(x0)) / dx;
    }
    (first ? x0 : x1) = static_cast<int>(x);
    (first ? y0 : y1) = static_cast<int>(y);
    if (guard == 7) return;
  }
  const int n = std::abs(x1 - x0), w = std::abs(y1 - y0);
  const int sx = x1 - x0 >= 1 ? 1 : -1, sy = y1 - y0 >= 1 ? 1 : -1;
  int x = x0, y = y0;
  if (n < w) {
    int error = 2 * n - w;
    for (int i = 0; i < w; ++i) {
      SetPixel(window, x, y, planeOffset);
      while (error >= 0) {
        error -= 2 * w;
        x += sx;
      }
      error += 2 * n;
      y += sy;
    }
  } else {
    int error = 2 * w - n;
    for (int i = 0; i < n; ++i) {
      SetPixel(window, x, y, planeOffset);
      while (error >= 0) {
        error -= 2 * n;
        y += sy;
      }
      error += 2 * w;
      x += sx;
    }
  }
  SetPixel(window, x1, y1, planeOffset);
}

namespace {

// Overlay byte of each marker number.
constexpr int kMarkerByte[12] = {0, 0, 0, 0, 2, 3, 6, 0, 4, 5, 9, 1};

bool MarkerCells(const WindowRecord& w) { return w.bytesPerCell == 12; }
// Planar cells that end with the 12-byte overlay.
bool HasOverlay(const WindowRecord& w) { return w.bytesPerCell == 28 || w.bytesPerCell == 60 || w.bytesPerCell == 76; }

void SetBits(std::uint8_t& byte, std::uint8_t bits, bool set) {
  byte = static_cast<std::uint8_t>(set ? (byte | bits) : (byte & ~bits));
}

// The bits of the pixel columns a..b (within one cell) in the bit order of
// the planes.
std::uint8_t ColumnBits(int a, int b, int W) {
  std::uint8_t bits = 0;
  for (int x = a; x <= b; ++x) bits = static_cast<std::uint8_t>(bits | (1u << (W - 1 - x)));
  return bits;
}

}  // namespace

void CHART_SetColumnPixels(WindowRecord& window, int x, int n, int marker, bool set) {
  const int W = CHART_CellWidth(window);
  if (x < 0 || x >= VisibleColumns(window) * W || marker < 0 || marker > 11) return;
  if (!MarkerCells(window) && !HasOverlay(window)) return;
  const int at = MarkerCells(window) ? marker : window.bytesPerCell - 12 + kMarkerByte[marker];
  const auto bit = static_cast<std::uint8_t>(1u << (W - 1 - x % W));
  for (int row = 0; row < n; ++row)
    if (std::uint8_t* glyph = CHART_CellGlyph(window, x / W, row)) SetBits(glyph[at], bit, set);
}

void CHART_SetMarkerRow(WindowRecord& window, int y, int n, bool set) {
  const int H = CHART_CellHeight(window);
  if (MarkerCells(window) || !HasOverlay(window) || y < 0 || y >= VisibleLines(window) * H) return;
  const int r = y % H;
  const int at = window.bytesPerCell - 12 + (r < 8 ? 7 : 8);
  const auto bit = static_cast<std::uint8_t>(1u << (r % 8));
  for (int column = 0; column < n; ++column)
    if (std::uint8_t* glyph = CHART_CellGlyph(window, column, y / H)) SetBits(glyph[at], bit, set);
}

void CHART_SetHighlight(WindowRecord& window, int x1, int y1, int x2, int y2) {
  const int W = CHART_CellWidth(window), H = CHART_CellHeight(window);
  if (x2 < x1 || y2 < y1 || x2 < 0 || y2 < 0) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  if (MarkerCells(window)) {
    const int rows = (y2 - y1 + 1) / H;
    if (rows < 1) return;
    for (int row = y1 / H; row < y1 / H + rows; ++row)
      for (int column = x1 / W; column <= x2 / W; ++column) {
        std::uint8_t* glyph = CHART_CellGlyph(window, column, row);
        if (!glyph) continue;
        const int a = column == x1 / W ? x1 % W : 0, b = column == x2 / W ? x2 % W : W - 1;
        glyph[10] = static_cast<std::uint8_t>(glyph[10] | ColumnBits(a, b, W));
      }
    return;
  }
  if (!HasOverlay(window)) return;
  for (int row = y1 / H; row <= y2 / H; ++row)
    for (int column = x1 / W; column <= x2 / W; ++column) {
      std::uint8_t* glyph = CHART_CellGlyph(window, column, row);
      if (!glyph) continue;
      std::uint8_t* overlay = glyph + window.bytesPerCell - 12;
      const int a = column == x1 / W ? x1 % W : 0, b = column == x2 / W ? x2 % W : W - 1;
      const int top = row == y1 / H ? y1 % H : 0, bottom = row == y2 / H ? y2 % H : H - 1;
      overlay[9] = static_cast<std::uint8_t>(overlay[9] | ColumnBits(a, b, W));
      for (int r = top; r <= bottom; ++r) overlay[r < 8 ? 10 : 11] = static_cast<std::uint8_t>(overlay[r < 8 ? 10 : 11] | (1u << (r % 8)));
    }
}

void CHART_ClearHighlight(WindowRecord& window) {
  const int columns = VisibleColumns(window), lines = VisibleLines(window);
  for (int row = 0; row < lines; ++row)
    for (int column = 0; column < columns; ++column) {
      std::uint8_t* glyph = CHART_CellGlyph(window, column, row);
      if (!glyph) continue;
      if (MarkerCells(window)) {
        glyph[10] = 0;
      } else if (HasOverlay(window)) {
        std::memset(glyph + window.bytesPerCell - 3, 0, 3);
      }
    }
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
