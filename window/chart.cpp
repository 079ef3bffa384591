// Chart bitmaps: drawing primitives and the graphic-cell senders.
#include "window/chart.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/host/fmt.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

// The body's visible size in cells.
int VisibleColumns(const WindowRecord& w) {
  // The shown part of the window and the rest of the buffer each limit the count: width 80 with
  // shownLeft 10 leaves 70, but a buffer of 60 columns from bufferLeft 0 gives 60. Offsets past
  // either end give 0 rather than a negative count.
  return std::max(0, std::min<int>(w.geometry.width - w.geometry.shownLeft, w.bufferWidth - w.bufferLeft));
}
int VisibleLines(const WindowRecord& w) {
  return std::max(0, std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop));
}

// Sets pixel (x, y) of the body in the plane; false outside the buffer.
bool SetPixel(WindowRecord& w, int x, int y, int planeOffset) {
  // Negative coordinates must go before the divisions: C++ truncates toward zero, so x = -1 would
  // otherwise land in cell column 0.
  if (x < 0 || y < 0) return false;
  const int W = CHART_CellWidth(w), H = CHART_CellHeight(w);
  std::uint8_t* glyph = CHART_CellGlyph(w, x / W, y / H);
  const int at = planeOffset + y % H;
  // The plane offset comes from the caller, so the byte is checked against the cell's length; a
  // plane the cell lacks is refused instead of spilling into the next glyph.
  if (!glyph || at < 0 || at >= w.bytesPerCell) return false;
  // The leftmost pixel is the highest of the W bits used: with W = 8, x = 10 is bit 5 in cell
  // column 1.
  glyph[at] = static_cast<std::uint8_t>(glyph[at] | (1u << (W - 1 - x % W)));
  return true;
}

// Sends the glyphs of a run of graphic cells (all of them, or those that
// differ from the previous bitmap), copying each into the previous bitmap;
// runs of equal glyphs go as one glyph and a repeat count.  The request is
// flushed once it is within the row reserve of its limit, so that the next
// glyph always has room.
void SendRun(bool changedOnly, bool marker, int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
             std::uint8_t* previous, int stride, int bytesPerCell, WindowRecord& window) {
  // A stride below the glyph length would make neighbouring glyphs overlap; the stride may be
  // larger, and then the gap is skipped.
  if (!current || !previous || bytesPerCell <= 0 || stride < bytesPerCell || last < first) return;
  const std::size_t n = static_cast<std::size_t>(bytesPerCell);
  const std::uint32_t attribute = (cell >> 8) & 0xFFFF;
  const int planeMask = window.graphicDataCode;
  const int W = CHART_CellWidth(window), H = CHART_CellHeight(window);
  const std::uint8_t* group = nullptr;  // the glyph sent last, while its group is open
  bool selected = false;
  for (int column = first; column <= last; ++column) {
    std::uint8_t* now = current + static_cast<std::size_t>(column - first) * static_cast<std::size_t>(stride);
    std::uint8_t* before = previous + static_cast<std::size_t>(column - first) * static_cast<std::size_t>(stride);
    // An unchanged glyph ends the open group. Its pending repeat count goes out first, and the
    // null group makes the next sent glyph check its position again, because the columns are no
    // longer adjacent.
    if (changedOnly && std::memcmp(now, before, n) == 0) {
      SCR_FlushRepeat();
      group = nullptr;
      continue;
    }
    // Done only when a glyph is really to be sent, so that a run without changes adds no attribute
    // to the stream.
    if (!selected) {
      // The first glyph of the call selects the cell word's attribute.
      if (SCR_RowAttrDiffers(attribute)) SCR_PutRowAttr(attribute);
      selected = true;
    }
    // Copied before the repeat test, so that glyphs which are merely counted are also recorded as
    // sent.
    std::memcpy(before, now, n);
    if (group && std::memcmp(now, group, n) == 0) {
      SCR_CountRepeat();
      continue;
    }
    // The pending count belongs to the glyph before this one and must precede the new glyph.
    // Glyphs A A A B go out as A, two counted repeats, then B.
    SCR_FlushRepeat();
    // Within an open group the previous column has just been sent, so the position follows by
    // itself; it is looked at only when a group starts.
    if (!group && !SCR_RowPositionIs(column, line)) SCR_PutRowPosition(column, line);
    if (marker)
      SCR_PutChartCell(now);
    else
      SCR_PutBitmapCell(now, planeMask, W, H);
    group = now;
    // The size before the check is kept because a smaller size afterwards is the sign that the
    // request was flushed.
    const std::size_t size = SCR_RequestSize();
    SCR_CheckRowSpace();
    if (SCR_RequestSize() < size) {
      // Flushed: the stream starts again without position and attribute.
      group = nullptr;
      if (SCR_RowAttrDiffers(attribute)) SCR_PutRowAttr(attribute);
    }
  }
  // Repeats that reach the last column are still only counted at this point.
  SCR_FlushRepeat();
}

}  // namespace

// Only the low seven bits of the window number are kept, so bit 7 stays clear for the toggle: kind
// 0xF800 and number 5 give 0xF805.
std::uint32_t CHART_BodyWord(const WindowRecord& window, std::uint32_t kind) {
  return kind | (static_cast<std::uint32_t>(window.number) & 0x7F);
}

// At most 8 pixels fit the one byte a plane has per pixel row. The lower limit of 1 also keeps the
// divisions by W in the drawing code from dividing by zero.
int CHART_CellWidth(const WindowRecord& window) { return std::clamp(window.stepX, 1, 8); }
// Sixteen is the number of row bytes in a plane, so y % H stays inside its plane.
int CHART_CellHeight(const WindowRecord& window) { return std::clamp(window.stepY, 1, 16); }
int CHART_BodyPixelWidth(const WindowRecord& window) { return CHART_CellWidth(window) * VisibleColumns(window); }
int CHART_BodyPixelHeight(const WindowRecord& window) { return CHART_CellHeight(window) * VisibleLines(window); }

// Turns a body cell into a place in graphicCurrent. The limits are those of the buffer, not of the
// visible part, so drawing may reach cells that are not shown. The pointer refers to the window's
// own storage and holds only until that storage is reallocated.
std::uint8_t* CHART_CellGlyph(WindowRecord& window, int cellColumn, int cellRow) {
  if (cellColumn < 0 || cellRow < 0 || window.bytesPerCell <= 0) return nullptr;
  const int column = window.bufferLeft + cellColumn;
  const int row = window.bufferTop + cellRow;
  if (column >= window.bufferWidth || row >= window.bufferHeight) return nullptr;
  // Glyphs lie row by row over the full buffer width. With bufferWidth 80, bufferLeft 2, bufferTop
  // 1 and 16 bytes per cell, body cell (3, 0) is at (1 * 80 + 5) * 16 = 1360.
  const std::size_t at =
      (static_cast<std::size_t>(row) * static_cast<std::size_t>(window.bufferWidth) + static_cast<std::size_t>(column)) *
      static_cast<std::size_t>(window.bytesPerCell);
  // The whole glyph has to fit, which also covers a window whose bitmap is empty or smaller than
  // its buffer dimensions.
  if (at + static_cast<std::size_t>(window.bytesPerCell) > window.graphicCurrent.size()) return nullptr;
  return window.graphicCurrent.data() + at;
}

// Reads with the same mapping SetPixel writes with; a change to the bit order must be made in
// both. A pixel outside the buffer reads as not set.
bool CHART_PixelSet(WindowRecord& window, int x, int y, int planeOffset) {
  if (x < 0 || y < 0) return false;
  const int W = CHART_CellWidth(window), H = CHART_CellHeight(window);
  const std::uint8_t* glyph = CHART_CellGlyph(window, x / W, y / H);
  const int at = planeOffset + y % H;
  if (!glyph || at < 0 || at >= window.bytesPerCell) return false;
  return (glyph[at] >> (W - 1 - x % W)) & 1;
}

// Whole cells are zeroed, so marker lines and the highlight stored in them vanish too and have to
// be drawn again. The previous bitmap is left as it was, since the senders compare against it.
void CHART_ClearBitmap(WindowRecord& window) {
  const int columns = VisibleColumns(window), lines = VisibleLines(window);
  for (int row = 0; row < lines; ++row) {
    std::uint8_t* glyph = CHART_CellGlyph(window, 0, row);
    if (glyph && columns > 0)
      std::memset(glyph, 0, static_cast<std::size_t>(columns) * static_cast<std::size_t>(window.bytesPerCell));
  }
}

// Touches the cell words only, not the glyphs; columns of the buffer outside the visible part keep
// their words.
void CHART_FillBody(WindowRecord& window, std::uint32_t cellWord) {
  const int columns = VisibleColumns(window), lines = VisibleLines(window);
  for (int row = 0; row < lines; ++row) {
    const std::size_t at = static_cast<std::size_t>(window.bufferTop + row) * static_cast<std::size_t>(window.bufferWidth) +
                           static_cast<std::size_t>(window.bufferLeft);
    // Later rows start further on, so once one row does not fit, none of the following can.
    if (at + static_cast<std::size_t>(columns) > window.cells.size()) break;
    std::fill_n(window.cells.begin() + static_cast<std::ptrdiff_t>(at), columns, cellWord);
  }
}

void CHART_DrawVerticalRun(WindowRecord& window, int x, int y, int y2, int planeOffset) {
  // Reversed ends are not swapped: y = 10 with y2 = 5 sets the single pixel (x, 10).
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
  // For a body of 640 x 200 pixels (xmax 639, ymax 199) the point (700, -5) gives 2 | 1 = 3. A
  // result of 0 means inside.
  int code = 0;
  if (y < 0) {
    code = 2;
    // The clamp writes back through the reference, so the caller goes on with the limited
    // coordinate; it keeps the int differences taken in CHART_DrawLine far from overflow. Each
    // axis is limited by itself.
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
    // Both codes are worked out anew in each pass, because an end moved onto one edge may still
    // lie beyond another.
    const int c0 = Outcode(x0, y0, xmax, ymax);
    const int c1 = Outcode(x1, y1, xmax, ymax);
    if ((c0 | c1) == 0) break;
    // A shared bit means both ends lie beyond the same edge, so no part of the line can cross the
    // body.
    if (c0 & c1) return;
    const bool first = c0 != 0;
    const int code = first ? c0 : c1;
    // Clamped coordinates still allow differences of about two million, whose products exceed 32
    // bits; hence the 64-bit arithmetic.
    const std::int64_t dx = static_cast<std::int64_t>(x1) - x0;
    const std::int64_t dy = static_cast<std::int64_t>(y1) - y0;
    std::int64_t x = 0, y = 0;
    // The division is by a nonzero value: the other end does not share this bit, or the line would
    // have been dropped above, so the two y differ (for the side edges, the two x). Example: (0,
    // 0) to (10, 400) with ymax 199 moves the second end to x = 10 * 199 / 400 = 4, y = 199.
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
    // Ends that are still being moved in the last pass are given up, so the drawing below starts
    // only with both ends inside.
    if (guard == 7) return;
  }
  // n is the horizontal and w the vertical distance; the longer one decides which axis advances by
  // one pixel per step.
  const int n = std::abs(x1 - x0), w = std::abs(y1 - y0);
  // For equal coordinates the sign comes out as -1, which does no harm: with a distance of 0 the
  // error term stays negative and that axis does not move.
  const int sx = x1 - x0 >= 1 ? 1 : -1, sy = y1 - y0 >= 1 ? 1 : -1;
  int x = x0, y = y0;
  if (n < w) {
    // Integer error stepping: the error gains 2 * n per row, and x moves when it reaches zero.
    // From (0, 0) to (2, 4) it starts at 0 and sets (0, 0), (1, 1), (1, 2), (2, 3); the last pixel
    // (2, 4) follows after the loop.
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
    // The same with the axes exchanged. Equal distances come here too and move both axes at every
    // step, giving a clean diagonal.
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
  // Both loops stop one pixel short of the end. This call sets the end pixel, and is the only one
  // for a line of a single point.
  SetPixel(window, x1, y1, planeOffset);
}

namespace {

// Overlay byte of each marker number.
constexpr int kMarkerByte[12] = {0, 0, 0, 0, 2, 3, 6, 0, 4, 5, 9, 1};

constexpr int kMarkerCellBytes = 12;
// The kind of a cell is told by its size alone; no other flag is consulted.
bool MarkerCells(const WindowRecord& w) { return w.bytesPerCell == kMarkerCellBytes; }
// Planar cells that end with the 12-byte overlay.
bool HasOverlay(const WindowRecord& w) { return w.bytesPerCell == 28 || w.bytesPerCell == 60 || w.bytesPerCell == 76; }

void SetBits(std::uint8_t& byte, std::uint8_t bits, bool set) {
  byte = static_cast<std::uint8_t>(set ? (byte | bits) : (byte & ~bits));
}

// The bits of the pixel columns a..b (within one cell) in the bit order of
// the planes.
std::uint8_t ColumnBits(int a, int b, int W) {
  // With W = 8, columns 2 to 4 give bits 5, 4 and 3, that is 0x38; a > b gives 0.
  std::uint8_t bits = 0;
  for (int x = a; x <= b; ++x) bits = static_cast<std::uint8_t>(bits | (1u << (W - 1 - x)));
  return bits;
}

}  // namespace

void CHART_SetColumnPixels(WindowRecord& window, int x, int n, int marker, bool set) {
  const int W = CHART_CellWidth(window);
  if (x < 0 || x >= VisibleColumns(window) * W || marker < 0 || marker > 11) return;
  if (!MarkerCells(window) && !HasOverlay(window)) return;
  // In a 28-byte cell (one 16-byte plane and the overlay) marker 10 is byte 28 - 12 + 9 = 25. In
  // overlays markers 0 to 3 and 7 share byte 0, so clearing one at a column clears the others
  // there. Marker 10 uses the byte that also holds the highlight's columns.
  const int at = MarkerCells(window) ? marker : window.bytesPerCell - 12 + kMarkerByte[marker];
  const auto bit = static_cast<std::uint8_t>(1u << (W - 1 - x % W));
  // One byte stands for the column over the full cell height, so n counts cell rows, not pixels.
  // Rows beyond the buffer yield a null glyph and are passed over.
  for (int row = 0; row < n; ++row)
    if (std::uint8_t* glyph = CHART_CellGlyph(window, x / W, row)) SetBits(glyph[at], bit, set);
}

void CHART_SetMarkerRow(WindowRecord& window, int y, int n, bool set) {
  const int H = CHART_CellHeight(window);
  if (MarkerCells(window) || !HasOverlay(window) || y < 0 || y >= VisibleLines(window) * H) return;
  const int r = y % H;
  // Rows 0 to 7 have their bits in overlay byte 7, rows 8 to 15 in byte 8, the top row in the
  // lowest bit, unlike columns, where the leftmost is highest. With H = 16, y = 26 is cell row 1,
  // r = 10: byte 8, bit 2.
  const int at = window.bytesPerCell - 12 + (r < 8 ? 7 : 8);
  const auto bit = static_cast<std::uint8_t>(1u << (r % 8));
  for (int column = 0; column < n; ++column)
    if (std::uint8_t* glyph = CHART_CellGlyph(window, column, y / H)) SetBits(glyph[at], bit, set);
}

void CHART_SetHighlight(WindowRecord& window, int x1, int y1, int x2, int y2) {
  const int W = CHART_CellWidth(window), H = CHART_CellHeight(window);
  // After this test at least part of the rectangle lies at or beyond pixel 0, so the ends can be
  // cut to 0 without reversing it.
  if (x2 < x1 || y2 < y1 || x2 < 0 || y2 < 0) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  if (MarkerCells(window)) {
    // Marker cells hold no row bits, so the height is rounded down to whole cells: y 20 to 40 with
    // H = 16 is 21 / 16 = 1 row, cell row 1. A rectangle lower than a cell marks nothing.
    const int rows = (y2 - y1 + 1) / H;
    if (rows < 1) return;
    for (int row = y1 / H; row < y1 / H + rows; ++row)
      for (int column = x1 / W; column <= x2 / W; ++column) {
        std::uint8_t* glyph = CHART_CellGlyph(window, column, row);
        if (!glyph) continue;
        // The first and last cells are covered in part, those between in full: x 5 to 18 with W =
        // 8 takes pixels 5-7, 0-7 and 0-2 of three cells.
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
      // Columns and rows are separate masks within the cell. A second rectangle in the same cell
      // adds to both, and which columns belonged to which rows is not kept.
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
        // The last three bytes are overlay bytes 9 to 11, the ones CHART_SetHighlight writes; the
        // planes and the other marker bytes stay.
        std::memset(glyph + window.bytesPerCell - 3, 0, 3);
      }
    }
}

std::int64_t CHART_ScaleValue(std::int32_t code, std::int64_t value) {
  // The mask and the arithmetic shift also split negative codes properly: -13 gives m = 3, e = -1.
  const int m = code & 15;
  const int e = code >> 4;
  // Multiplying and shifting left are done unsigned, where lost high bits simply wrap; signed
  // overflow would be undefined.
  const auto v = static_cast<std::uint64_t>(value);
  if (m == 0) {
    // Shifting a 64-bit value by 64 or more is undefined, so large exponents are answered with 0
    // and right shifts are capped at 63.
    if (e > 63) return 0;
    return e < 0 ? value >> std::min(-e, 63) : static_cast<std::int64_t>(v << e);
  }
  // The product carries the factor in sixteenths, so the exponent left to apply is e - 4. Code
  // 0x23 (m = 3, e = 2, factor 4.75) turns 100 into 1900, and 1900 >> 2 = 475. Multiplying first
  // keeps the fraction bits until the end.
  const auto p = static_cast<std::int64_t>(v * static_cast<std::uint64_t>(16 + m));
  if (e < 4) return p >> std::min(4 - e, 63);
  if (e - 4 > 63) return 0;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(p) << (e - 4));
}

std::int64_t CHART_UnscaleValue(std::int32_t code, std::int64_t value) {
  const int m = code & 15;
  const int e = std::clamp(code >> 4, 0, 63);
  std::int64_t v = value;
  if (m != 0) {
    // Times 16 may exceed 64 bits, hence the wide type. Code 0x23 takes 475 back to 475 * 16 / 19
    // = 400, then >> 2 = 100.
    const __int128 scaled = static_cast<__int128>(value) * 16 / (16 + m);
    v = static_cast<std::int64_t>(scaled);
  }
  return v >> e;
}

namespace {

constexpr std::int64_t kInt64Max = INT64_MAX;

std::int64_t Saturate(__int128 v) {
  if (v > kInt64Max) return kInt64Max;
  // The lower limit is -INT64_MAX, not INT64_MIN, so a saturated result can be negated without
  // overflow.
  if (v < -kInt64Max) return -kInt64Max;
  return static_cast<std::int64_t>(v);
}

// Rounds up for a positive divisor, 1001 by 1000 giving 2; zero and negative values give 0.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return a <= 0 ? 0 : (a + b - 1) / b; }

// Floor division for a positive divisor.
__int128 FloorDiv(__int128 a, __int128 b) {
  __int128 q = a / b;
  // Plain division would turn -1 / 8 into 0 and draw something just left of the edge in column 0;
  // here it becomes -1.
  if ((a % b) != 0 && a < 0) --q;
  return q;
}

// Where a ruler writes: the tick line directly above the body and the label
// line above it (the tick line itself in a header of one line).
struct RulerLines {
  // -1 stands for a window without header lines; PutTick then skips the output but still fills the
  // tick buffer.
  int ticks = -1;
  int labels = -1;
  int columns = 0;  // visible cell columns, at most the tick buffer's size
};

RulerLines SelectRulerLines(WindowRecord& window, std::span<std::uint8_t> ticks) {
  RulerLines r;
  r.columns = std::min<int>(VisibleColumns(window), static_cast<int>(ticks.size()));
  std::fill(ticks.begin(), ticks.end(), std::uint8_t{0});
  // Output goes to the top header from here on, and the area stays selected on return; the rulers'
  // later WIN_GoTo calls depend on it.
  WIN_SelectArea(kAreaTopHeader);
  const OutputCursor& c = WIN_Cursor();
  if (c.lastLine < c.firstLine) return r;
  r.ticks = c.lastLine;
  r.labels = c.lastLine > c.firstLine ? c.lastLine - 1 : c.lastLine;
  return r;
}

// One tick at pixel x (left of the last visible pixel column).
void PutTick(WindowRecord& window, const RulerLines& lines, std::span<std::uint8_t> ticks, std::int64_t x,
             bool major, bool buffer) {
  const int W = CHART_CellWidth(window);
  // Since the column count is capped at the buffer's size, this test also bounds the index into
  // ticks.
  if (x < 0 || x >= static_cast<std::int64_t>(lines.columns) * W) return;
  const int column = static_cast<int>(x / W), offset = static_cast<int>(x % W);
  if (buffer) {
    std::uint8_t& t = ticks[static_cast<std::size_t>(column)];
    if (MarkerCells(window))
      t = static_cast<std::uint8_t>(t | (1u << (W - 1 - offset)));
    else
      t = static_cast<std::uint8_t>(offset | 8);
  }
  if (lines.ticks < 0) return;
  WIN_GoTo(column, lines.ticks);
  // With W = 8, x = 19 is column 2, offset 3: cell 0xCA43 for a major tick, 0xCA63 for a minor
  // one.
  WIN_PutCell(static_cast<std::uint32_t>((major ? 0xCA40 : 0xCA60) + offset));
}

// Pixel x (floor) to its cell column.
int CellOf(std::int64_t x, int W) { return static_cast<int>(FloorDiv(x, W)); }

// Time units (1/12.8 ns) per display unit: 1 ps ... 1 Ms, numerator and
// denominator.
struct UnitFactor {
  std::int64_t num, den;
};
constexpr UnitFactor kStepUnit[8] = {
    {1, 1},                     // (femtoseconds: never a step unit)
    {1000, 78125},              // picoseconds
    {1000000, 78125},           // nanoseconds
    {12800, 1},                 // microseconds
    {12800000, 1},              // milliseconds
    {12800000000LL, 1},         // seconds
    {12800000000000LL, 1},      // kiloseconds
    {12800000000000000LL, 1},   // megaseconds
};

std::int64_t TimeRuler(WindowRecord& window, std::int64_t left, std::int64_t reference, std::int64_t perPixel,
                       std::span<std::uint8_t> ticks) {
  const int W = CHART_CellWidth(window);
  const std::int64_t P = std::max<std::int64_t>(perPixel, 1);
  const std::uint32_t blank = (WIN_Cursor().attribute & 0xFFFFFF00u) | ' ';
  std::int64_t minor = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    const RulerLines lines = SelectRulerLines(window, ticks);
    const std::int64_t spacing = pass == 1 ? 11 : 21;
    // The time of one cell in a display unit.
    const std::int64_t T = Saturate(static_cast<__int128>(P) * W / 16);
    std::int64_t o = 0;
    int unit = 0;
    if (T < 13) {
      o = T * 78125;
    } else if (T <= 12800) {
      o = T * 78125 / 1000;
      unit = 1;
    } else if (T < 12800000) {
      o = T * 79 / 1000;
      unit = 2;
    } else if (T < 12800000000LL) {
      o = T / 12800;
      unit = 3;
    } else if (T < 12800000000000LL) {
      o = T / 12800000;
      unit = 4;
    } else {
      o = T / 12800000000LL;
      unit = 5;
    }
    // The spacing of the labels in the next larger unit, as 1, 2 or 5
    // times a decade.
    std::int64_t s = Saturate((static_cast<__int128>(o) * spacing + 999) / 1000);
    ++unit;
    if (s > 1000) {
      s = CeilDiv(s, 1000);
      ++unit;
    }
    std::int64_t f = 1;
    if (s > 100) {
      f = 100;
      s = CeilDiv(s, 100);
    } else if (s > 10) {
      f = 10;
      s = CeilDiv(s, 10);
    }
    const std::int64_t e = s < 3 ? 2 : s < 6 ? 5 : 10;
    const UnitFactor& u = kStepUnit[std::min(unit, 7)];
    const std::int64_t major = std::max<std::int64_t>(1, Saturate(static_cast<__int128>(e * f) * u.num / u.den));
    minor = std::max<std::int64_t>(1, (major + e / 2) / e);
    // The first major tick: the last multiple of the step (from the
    // reference) at or before the left edge.
    const __int128 firstTime =
        static_cast<__int128>(reference) + FloorDiv(static_cast<__int128>(left) - reference, major) * major;
    // Pixels in fixed point with 8 fraction bits.
    const __int128 majorPx = (static_cast<__int128>(major) * 256 * 16 + P / 2) / P;
    const __int128 minorPx = std::max<__int128>(1, (majorPx + e / 2) / e);
    const __int128 x0 = FloorDiv((firstTime - left) * 256 * 16, P);
    const std::int64_t end = static_cast<std::int64_t>(lines.columns) * W;
    int count = 0;
    for (__int128 at = x0;; at += minorPx, ++count) {
      const std::int64_t x = Saturate(FloorDiv(at, 256));
      if (x >= end || count > 100000) break;
      PutTick(window, lines, ticks, x, count % e == 0, true);
    }
    if (lines.labels < 0) return minor;
    // The labels, one per major tick.
    bool repeated = false;
    char previous[16] = {};
    count = 0;
    for (__int128 at = x0;; at += minorPx * e, ++count) {
      const std::int64_t x = Saturate(FloorDiv(at, 256));
      if (x >= end || count > 100000) break;
      const std::int64_t value = Saturate(firstTime - reference + static_cast<__int128>(major) * count);
      if (pass == 1) {
        char text[16] = {};
        FMT_Time(text, value);
        if (count > 0 && std::memcmp(text, previous, 10) == 0) {
          repeated = true;
          break;
        }
        std::memcpy(previous, text, 10);
        WIN_GoTo(CellOf(x, W) - 4, lines.labels);
        WIN_PutText(text, 10);
      } else {
        WIN_GoTo(CellOf(x, W) - 11, lines.labels);
        WIN_PrintTimeFull(value);
      }
    }
    if (!repeated) break;
    // Neighbouring short labels read alike: the header is cleared for full
    // labels further apart.
    WIN_GoTo(0, lines.labels);
    WIN_ClearToEol(blank);
    WIN_GoTo(0, lines.ticks);
    WIN_ClearToEol(blank);
  }
  return minor;
}

void RecordRuler(WindowRecord& window, std::uint32_t record, std::int64_t left, std::int32_t scaleCode,
                 std::span<std::uint8_t> ticks) {
  const int W = CHART_CellWidth(window);
  const RulerLines lines = SelectRulerLines(window, ticks);
  const std::int64_t F = CHART_ScaleValue(scaleCode, 1);
  if (F <= 0) return;
  // One record in 2^-44 pixel.
  const __int128 perRecord = (static_cast<__int128>(1) << 52) / F;
  if (perRecord <= 0) return;
  const __int128 cell = static_cast<__int128>(1) << 44;
  // The steps: 1, 5, 10, 50 ... below 10^9; the minor one spans a cell, the
  // major one eight.
  std::int64_t minor = 0, major = 0;
  for (std::int64_t step = 1, i = 0; step < 1000000000; step *= (i++ % 2 == 0) ? 5 : 2) {
    if (!minor && step * perRecord / W >= cell) minor = step;
    if (minor && step * perRecord / W >= cell * 8) {
      major = step;
      break;
    }
  }
  if (!minor || !major) return;
  const std::int64_t position =
      static_cast<std::int64_t>(record & 0xFFFFFF) * 256 + static_cast<std::int64_t>(static_cast<std::uint32_t>(left));
  const std::int64_t firstShown = (position + 255) / 256;
  const std::int64_t end = static_cast<std::int64_t>(lines.columns) * W;
  const auto pixel = [&](std::int64_t r) {
    return Saturate(FloorDiv((static_cast<__int128>(r) * 256 - position) * perRecord / 256, cell));
  };
  for (std::int64_t r = (firstShown + minor - 1) / minor * minor;; r += minor) {
    const std::int64_t x = pixel(r);
    if (x >= end) break;
    PutTick(window, lines, ticks, x, false, true);
  }
  for (std::int64_t r = (firstShown + major - 1) / major * major - major;; r += major) {
    const std::int64_t x = pixel(r);
    if (x >= end) break;
    PutTick(window, lines, ticks, x, true, false);
    if (lines.labels < 0) continue;
    WIN_GoTo(CellOf(x, W) - 1, lines.labels);
    char text[24];
    if (r == 0) {
      WIN_PutText(" T", 2);
    } else {
      WIN_PutChar(r > 0 ? '+' : '-');
      const int n = FMT_Dec(text, static_cast<std::uint32_t>(r > 0 ? r : -r));
      WIN_PutText(text, n);
    }
  }
}

}  // namespace

std::int64_t CHART_DrawRuler(WindowRecord& window, std::uint32_t record, std::int64_t left, std::int64_t reference,
                             std::int32_t scaleCode, std::int64_t perPixel, std::span<std::uint8_t> ticks,
                             bool timeMode) {
  if (timeMode) return TimeRuler(window, left, reference, perPixel, ticks);
  RecordRuler(window, record, left, scaleCode, ticks);
  return 0;
}

void CHART_SendChangedCells(int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
                            std::uint8_t* previous, int stride, int bytesPerCell, WindowRecord& window) {
  SendRun(true, false, first, last, line, cell, current, previous, stride, bytesPerCell, window);
}

void CHART_SendCells(int first, int last, int line, std::uint32_t cell, std::uint8_t* current, std::uint8_t* previous,
                     int stride, int bytesPerCell, WindowRecord& window) {
  SendRun(false, false, first, last, line, cell, current, previous, stride, bytesPerCell, window);
}

void CHART_SendChangedMarkerCells(int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
                                  std::uint8_t* previous, int stride, int, WindowRecord& window) {
  SendRun(true, true, first, last, line, cell, current, previous, stride, kMarkerCellBytes, window);
}

void CHART_SendMarkerCells(int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
                           std::uint8_t* previous, int stride, int, WindowRecord& window) {
  SendRun(false, true, first, last, line, cell, current, previous, stride, kMarkerCellBytes, window);
}

void CHART_StandardHandlers(WindowRecord& window) {
  const bool marker = MarkerCells(window);
  window.graphicAttr = marker ? &CHART_SendChangedMarkerCells : &CHART_SendChangedCells;
  window.graphicCells = marker ? &CHART_SendMarkerCells : &CHART_SendCells;
  window.graphicThird = &WIN_StubGraphicCells;
  window.graphicPrint = &CHART_PrintCell;
}

void CHART_PrintCell(void* output, int column, int, std::uint32_t cell, const std::uint8_t* data) {
  auto* out = static_cast<WinPrintCellOutput*>(output);
  if (!out || !data || !out->bitmap) return;
  // The colour planes with dots are ORed, the pixels moved to start at bit 7.
  const int width = std::clamp(out->cellWidth, 1, 8), rows = std::clamp(out->cellHeight, 1, 16);
  // The planes named in the mask's low four bits (eight with bit 6), as
  // many as the cell data holds.
  const int named = out->planeMask & 0x40 ? 8 : 4;
  int planes = 0;
  for (int p = 0; p < named; ++p)
    if (out->planeMask & (1 << p)) ++planes;
  planes = std::clamp(planes, 1, std::max(out->cellBytes / 16, 1));
  if (out->cellBytes < 16 * planes) return;
  std::array<std::uint8_t, 16> merged{};
  for (int r = 0; r < rows; ++r) {
    std::uint8_t bits = 0;
    for (int p = 0; p < planes; ++p) bits |= data[16 * p + r];
    merged[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(bits << (8 - width));
  }
  out->bitmap(out->context, merged.data(), width, rows);
  const std::uint8_t ch = static_cast<std::uint8_t>(cell & 0xFF);
  if (out->character && ch > ' ' && ch < 0x7F) out->character(out->context, column, ch);
}
