// Chart, timing and picture cells inside cell rows.
//
// Minimal for now: the three painters read their cell sequences exactly
// (so the rest of the row stream stays in step) and clear the cells to the
// style's background; composing the cells' pixels comes with the chart work.
#include "platform/x11/x11priv.h"

namespace {

// Reads one cell from pos with the reader of the mode; the position after
// it, or kX11StreamCut.
using CellReader = std::size_t (*)(std::span<const std::uint8_t> s, std::size_t pos);

std::size_t Need(std::span<const std::uint8_t> s, std::size_t pos, std::size_t n) {
  return pos + n <= s.size() ? pos + n : kX11StreamCut;
}

// Pixel cell: header (bit 7: an overlay character), runs of n, b1, b2, b3
// until n = 0, then the overlay character.
std::size_t PixelCell(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos >= s.size()) return kX11StreamCut;
  bool overlay = s[pos++] & 0x80;
  for (;;) {
    if (pos >= s.size()) return kX11StreamCut;
    std::uint8_t n = s[pos++];
    if (n == 0) break;
    pos = Need(s, pos, 3);
    if (pos == kX11StreamCut) return pos;
  }
  return overlay ? Need(s, pos, 1) : pos;
}

// Plane data of one plane: row records until 0xF0.
std::size_t Plane(std::span<const std::uint8_t> s, std::size_t pos) {
  for (;;) {
    if (pos >= s.size()) return kX11StreamCut;
    std::uint8_t b = s[pos++];
    if (b == 0xF0) return pos;
    if (b >= 0xF2) continue;  // repeats the last row byte
    pos = Need(s, pos, static_cast<std::size_t>(((b - 1) & 15) + 1));
    if (pos == kX11StreamCut) return pos;
  }
}

std::size_t PlaneCell(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos >= s.size()) return kX11StreamCut;
  std::uint8_t h = s[pos++];
  bool full = X11_Paint().style & 0x04;
  int mask = full ? h : (h & 0x0F);
  for (int plane = 0; plane < 8; ++plane) {
    if (!(mask & (1 << plane))) continue;
    pos = Plane(s, pos);
    if (pos == kX11StreamCut) return pos;
  }
  if (full) return pos;
  std::size_t extra = ((h >> 7) & 1) + ((h >> 4) & 1) + ((h >> 5) & 1);
  pos = Need(s, pos, extra);
  if (pos == kX11StreamCut || (h & 0x40)) return pos;
  if (pos >= s.size()) return kX11StreamCut;
  std::uint8_t e = s[pos++];
  extra = (e & 1) + ((e >> 1) & 1) + ((e >> 2) & 1) + 3 * ((e >> 3) & 1) + 3 * ((e >> 4) & 1);
  return Need(s, pos, extra);
}

std::size_t TimingCell(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos >= s.size()) return kX11StreamCut;
  std::uint8_t h = s[pos++];
  std::size_t count = (h & 1) + ((h >> 1) & 1) + ((h >> 2) & 1);
  std::uint8_t u = 0;
  if (h & 0x08) {
    u = h;
  } else {
    count += ((h >> 5) & 1) + ((h >> 6) & 1) + ((h >> 7) & 1);
    pos = Need(s, pos, count);
    if (pos == kX11StreamCut) return pos;
    count = 0;
    if (h & 0x10) {
      if (pos >= s.size()) return kX11StreamCut;
      u = s[pos++];
      if (u & 0x04) count += 1;
    }
  }
  count += ((u >> 4) & 1) + ((u >> 5) & 1) + ((u >> 6) & 1) + ((u >> 7) & 1);
  return Need(s, pos, count);
}

// A sequence of cells: the first with the count given, then further cells
// while the next byte is 5 or more, or 0x03 with a count and a cell.
std::size_t Sequence(std::span<const std::uint8_t> s, std::size_t pos, int count, CellReader read) {
  X11PaintState& p = X11_Paint();
  const std::size_t start = pos;
  int cells = 0;
  pos = read(s, pos);
  if (pos == kX11StreamCut) return pos;
  cells += count;
  for (;;) {
    if (pos >= s.size()) break;
    std::uint8_t b = s[pos];
    if (b >= 5) {
      pos = read(s, pos);
      if (pos == kX11StreamCut) return pos;
      ++cells;
    } else if (b == 0x03 && pos + 2 < s.size()) {
      int n = s[pos + 1];
      pos = read(s, pos + 2);
      if (pos == kX11StreamCut) return pos;
      cells += n;
    } else {
      break;
    }
  }
  X11_ShowChartCells(cells, s.subspan(start, pos - start));
  p.x += cells * p.cellWidth;
  return pos;
}

}  // namespace

std::size_t X11_PaintPixelCells(std::span<const std::uint8_t> s, std::size_t pos, int count) {
  return Sequence(s, pos, count, &PixelCell);
}
std::size_t X11_PaintPlaneCells(std::span<const std::uint8_t> s, std::size_t pos, int count) {
  return Sequence(s, pos, count, &PlaneCell);
}
std::size_t X11_PaintTimingCells(std::span<const std::uint8_t> s, std::size_t pos, int count) {
  return Sequence(s, pos, count, &TimingCell);
}
