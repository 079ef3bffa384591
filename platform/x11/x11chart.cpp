// Chart, timing and picture cells inside cell rows.
//
// Each character cell of a chart carries a small pixel drawing instead of a
// character.  A painter decodes a sequence of consecutive chart cells,
// composes their pixels into the scratch image (4096 x 32 pixels) and puts
// the image on the drawable with one XPutImage.
//
// Cells are described on a grid of W x H pixels, or of W/2 x H/2 pixels
// drawn 2 x 2 when the cell is 9 or more pixels wide or 17 or more high.
// The columns of a cell come from a byte, most significant bit first: bit
// 7 is column 0 of an 8-column grid, bit 6 of 7 columns, bit 5 of 6, and
// bit 4 of any other width (five columns).
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/x11/x11priv.h"
#include "window/streamread.h"

namespace {


constexpr int kGrid = 16;  // described rows and columns kept per cell
using CellWords = std::array<std::array<std::uint16_t, kGrid>, kGrid>;  // [row][column]

struct Geometry {
  int scale = 1;     // 2 for doubled cells
  int columns = 5;   // described columns that the column bytes reach
  int gridW = 8;     // described width
  int gridH = 16;    // described height
};

Geometry GeometryOf(const X11ChartSetup& c, bool rowsDoubled) {
  Geometry g;
  const bool doubled = c.cellWidth >= 9 || c.cellHeight >= 17;
  g.scale = doubled ? 2 : 1;
  g.gridW = doubled ? c.cellWidth / 2 : c.cellWidth;
  g.gridH = doubled && rowsDoubled ? c.cellHeight / 2 : c.cellHeight;
  g.columns = g.gridW == 8 ? 8 : g.gridW == 7 ? 7 : g.gridW == 6 ? 6 : 5;
  return g;
}

// Calls f(column) for every column selected by a column byte.
template <typename F>
void ForColumns(const Geometry& g, std::uint8_t pattern, F f) {
  for (int c = 0; c < g.columns; ++c)
    if (pattern & (1u << (g.columns - 1 - c))) f(c);
}

// ---- Filling the image ---------------------------------------------------------------------

void FillRect(X11ImageBuffer& im, int x, int y, int width, int height, std::uint32_t pixel) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + width, im.width), y1 = std::min(y + height, im.height);
  if (x0 >= x1 || y0 >= y1) return;
  if (im.data && im.bitsPerPixel == 32) {
    for (int j = y0; j < y1; ++j) {
      auto* row = reinterpret_cast<std::uint32_t*>(im.data + static_cast<std::size_t>(j) * static_cast<std::size_t>(im.bytesPerLine));
      std::fill(row + x0, row + x1, pixel);
    }
  } else if (im.data && im.bitsPerPixel == 8) {
    for (int j = y0; j < y1; ++j)
      std::memset(im.data + static_cast<std::size_t>(j) * static_cast<std::size_t>(im.bytesPerLine) + x0,
                  static_cast<int>(pixel & 0xFF), static_cast<std::size_t>(x1 - x0));
  } else if (im.put) {
    for (int j = y0; j < y1; ++j)
      for (int i = x0; i < x1; ++i) im.put(i, j, pixel);
  }
}

// ---- Plane cells -----------------------------------------------------------------------------

// Decodes one plane cell into words; the overlay character or -1.
void DecodePlaneCell(ScrStreamReader& in, const X11ChartSetup& c, const Geometry& g, CellWords& w, int& overlay) {
  for (auto& row : w) row.fill(0);
  overlay = -1;
  const std::uint8_t h = in.Byte();
  const bool full = (c.style & 0x04) || c.mode == 5;
  const int mask = full ? h : (h & 0x0F);
  for (int plane = 0; plane < 8 && !in.cut; ++plane) {
    if (!(mask & (1 << plane))) continue;
    const auto bit = static_cast<std::uint16_t>(1u << plane);
    int row = 0;
    std::uint8_t last = 0;
    auto setRow = [&](int r, std::uint8_t pattern) {
      if (r < 0 || r >= kGrid) return;  // rows past the cell are dropped
      ForColumns(g, pattern, [&](int col) { w[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] |= bit; });
    };
    for (;;) {
      const std::uint8_t b = in.Byte();
      if (in.cut || b == 0xF0) break;
      if (b >= 0xF2) {
        for (int k = 0; k < b - 0xF0; ++k) setRow(row++, last);
        continue;
      }
      row = b / 16;
      const int n = ((b - 1) & 15) + 1;
      for (int k = 0; k < n && !in.cut; ++k) {
        last = in.Byte();
        setRow(row++, last);
      }
    }
  }
  if (full || in.cut) return;
  if (h & 0x80) overlay = in.Byte();
  if (h & 0x10) {
    const std::uint8_t m = in.Byte();
    const int r = m >> 4, col = m & 7;
    w[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] |= 0x100;
  }
  auto everyRow = [&](std::uint8_t pattern, std::uint16_t layer, std::uint16_t rows) {
    ForColumns(g, pattern, [&](int col) {
      for (int r = 0; r < kGrid; ++r)
        if (rows & (1u << r)) w[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] |= layer;
    });
  };
  if (h & 0x20) everyRow(in.Byte(), 0x200, 0xFFFF);
  if (h & 0x40) return;
  const std::uint8_t e = in.Byte();
  if (e & 0x01) everyRow(in.Byte(), 0x400, 0xFFFF);
  if (e & 0x02) everyRow(in.Byte(), 0x800, 0xFFFF);
  if (e & 0x04) everyRow(in.Byte(), 0x1000, 0xFFFF);
  if (e & 0x08) {
    const std::uint8_t p = in.Byte();
    const std::uint16_t rows = in.U16();
    everyRow(p, 0x2000, 0xFFFF);
    for (int r = 0; r < kGrid; ++r)
      if (rows & (1u << r))
        for (auto& v : w[static_cast<std::size_t>(r)]) v |= 0x2000;
  }
  if (e & 0x10) {
    const std::uint8_t p = in.Byte();
    const std::uint16_t rows = in.U16();
    everyRow(p, 0x4000, rows);
  }
}

std::uint32_t PlaneColour(const X11ChartSetup& c, std::uint16_t v) {
  auto entry = [&](int i) { return c.imagePixels[i]; };
  if (c.mode == 5) return c.windowPixels ? c.windowPixels[v & 0xFF] : entry(v & 0xFF ? 0 : 1);
  bool inv = c.style & 0x10;
  if (v & 0x4000) inv = true;
  if (v & 0x2000) return entry(8);
  if (v & 0x1000) return entry(c.bright ? 75 : 67);
  if (v & 0x800) return entry(c.bright ? 74 : 66);
  if (v & 0x400) return entry(c.bright ? 73 : 65);
  if (v & 0x200) return entry(3);
  const int value = v & 0xFF;
  if ((v & 0x100) && value == 0) return entry(3);
  const int low = v & 15;
  if (c.mode == 4 || (c.mode == 6 && low != 0 && low != 15)) return entry(64 + (inv ? low ^ 8 : low));
  const std::uint32_t background = entry(inv ? 27 : 1);
  if (c.mode == 2) return value == 0 ? background : entry(0);
  if (value == 0) return background;
  if (value <= 6) return entry((c.bright ? 72 : 64) + value);
  return entry(0);
}

// Writes one decoded cell at x: runs of equal colour per row; a row equal
// to the one above over the whole width extends the rectangle downwards.
void ComposePlaneCell(const X11ChartSetup& c, const Geometry& g, const CellWords& w, X11ImageBuffer& im, int x) {
  const int s = g.scale;
  const int rows = std::min(g.gridH, kGrid);
  const int cols = std::min(g.gridW, kGrid);
  std::array<std::uint32_t, kGrid> colours{};
  std::array<std::uint32_t, kGrid> above{};
  int blockStart = 0;
  bool blockOpen = false;
  auto flushBlock = [&](int endRow) {
    if (blockOpen) FillRect(im, x, blockStart * s, cols * s, (endRow - blockStart) * s, above[0]);
    blockOpen = false;
  };
  for (int r = 0; r < rows; ++r) {
    for (int col = 0; col < cols; ++col) colours[static_cast<std::size_t>(col)] = PlaneColour(c, w[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)]);
    const bool uniform = std::all_of(colours.begin() + 1, colours.begin() + cols, [&](std::uint32_t v) { return v == colours[0]; });
    if (uniform) {
      if (blockOpen && above[0] == colours[0]) continue;
      flushBlock(r);
      blockOpen = true;
      blockStart = r;
      above[0] = colours[0];
      continue;
    }
    flushBlock(r);
    for (int col = 0; col < cols;) {
      int end = col + 1;
      while (end < cols && colours[static_cast<std::size_t>(end)] == colours[static_cast<std::size_t>(col)]) ++end;
      FillRect(im, x + col * s, r * s, (end - col) * s, s, colours[static_cast<std::size_t>(col)]);
      col = end;
    }
  }
  flushBlock(rows);
  // A cell wider or higher than its grid shows the background at its edges.
  const std::uint32_t background = PlaneColour(c, 0);
  if (cols * s < c.cellWidth) FillRect(im, x + cols * s, 0, c.cellWidth - cols * s, c.cellHeight, background);
  if (rows * s < c.cellHeight) FillRect(im, x, rows * s, cols * s, c.cellHeight - rows * s, background);
}

// ---- Pixel cells -----------------------------------------------------------------------------

struct PixelCell {
  std::vector<std::uint32_t> pixels;  // gridW x gridH, row by row
  std::vector<bool> set;
};

void DecodePixelCell(ScrStreamReader& in, const Geometry& g, PixelCell& cell, int& overlay) {
  const std::size_t total = static_cast<std::size_t>(g.gridW) * static_cast<std::size_t>(g.gridH);
  cell.pixels.assign(total, 0);
  cell.set.assign(total, false);
  overlay = -1;
  const std::uint8_t h = in.Byte();
  std::size_t at = 0;
  for (;;) {
    const std::uint8_t n = in.Byte();
    if (in.cut || n == 0) break;
    // The bytes of a pixel are blue, green and red (the core's true-colour
    // cells); the image holds 0xRRGGBB words.
    const std::uint32_t b1 = in.Byte(), b2 = in.Byte(), b3 = in.Byte();
    const std::uint32_t word = b3 << 16 | b2 << 8 | b1;
    for (int k = 0; k < n && at < total; ++k, ++at) {  // runs beyond the cell are dropped
      cell.pixels[at] = word;
      cell.set[at] = true;
    }
  }
  if ((h & 0x80) && !in.cut) overlay = in.Byte();
}

void ComposePixelCell(const X11ChartSetup& c, const Geometry& g, const PixelCell& cell, X11ImageBuffer& im, int x) {
  // Pixels that no run covers show the cell's background, and so does the
  // whole cell on images that do not hold 32 bits per pixel: the true-colour
  // words cannot be written there.
  FillRect(im, x, 0, c.cellWidth, c.cellHeight, c.background);
  if (im.bitsPerPixel != 32) return;
  const int s = g.scale;
  for (int r = 0; r < g.gridH; ++r)
    for (int col = 0; col < g.gridW; ++col) {
      const std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(g.gridW) + static_cast<std::size_t>(col);
      if (cell.set[i]) FillRect(im, x + col * s, r * s, s, s, cell.pixels[i]);
    }
}

// ---- Timing cells ----------------------------------------------------------------------------

struct TimingCell {
  std::array<std::uint16_t, kGrid> columns{};
  bool barBackground = false;  // X bit 2
  bool ticks = false;          // a tick byte (header bit 3 clear, bit 7 set)
  bool layers = false;         // bytes for 0x10, 0x20, 0x40, 0x100 or 0x200
};

void DecodeTimingCell(ScrStreamReader& in, const X11ChartSetup& c, const Geometry& g, TimingCell& cell, int& overlay) {
  cell = TimingCell{};
  overlay = -1;
  auto apply = [&](std::uint8_t pattern, std::uint16_t bit) {
    ForColumns(g, pattern, [&](int col) { cell.columns[static_cast<std::size_t>(col)] |= bit; });
  };
  const std::uint8_t h = in.Byte();
  for (int b = 0; b < 3; ++b)
    if (h & (1 << b)) apply(in.Byte(), static_cast<std::uint16_t>(1u << b));
  std::uint8_t u = 0;
  if (h & 0x08) {
    u = h;
  } else {
    if (h & 0x20) apply(in.Byte(), 0x100), cell.layers = true;
    if (h & 0x40) apply(in.Byte(), 0x200), cell.layers = true;
    if (h & 0x80) apply(in.Byte(), 0x400), cell.ticks = true;
    if (h & 0x10) {
      u = in.Byte();
      if (u & 0x04) {
        apply(in.Byte(), 0x800);
        cell.barBackground = true;
      }
    }
  }
  if (u & 0x10) apply(in.Byte(), 0x10), cell.layers = true;
  if (u & 0x20) apply(in.Byte(), 0x20), cell.layers = true;
  if (u & 0x40) apply(in.Byte(), 0x40), cell.layers = true;
  if (u & 0x80) {
    if (c.mode == 22) {
      overlay = in.Byte();
      for (auto& v : cell.columns) v = static_cast<std::uint16_t>((v & ~7u) | 7u);
    } else {
      apply(in.Byte(), 0x80);
    }
  }
}

void ComposeTimingCell(const X11ChartSetup& c, const Geometry& g, const TimingCell& cell, bool anyBar, bool anyTicks,
                       X11ImageBuffer& im, int x) {
  auto entry = [&](int i) { return c.imagePixels[i]; };
  const int H = c.cellHeight, W = c.cellWidth, s = g.scale;
  const std::uint32_t back = entry((c.style & 0x10) ? 30 : (c.style & 0x04) ? 7 : 1);
  FillRect(im, x, 0, W, H, back);
  if (c.colour) {
    if (c.style & 0x2000) FillRect(im, x, 0, W, 1, entry(47));
    if (c.style & 0x4000) FillRect(im, x, H - 1, W, 1, entry(47));
  }
  const std::uint32_t L = (c.style & 0x02) ? entry(3) : (c.style & 0x01) ? entry(36) : c.lineColour;
  const std::uint32_t A = entry(3), B = entry(5), C = entry(48), D = entry(8);
  for (int col = 0; col < std::min(g.gridW, kGrid); ++col) {
    const std::uint16_t v = cell.columns[static_cast<std::size_t>(col)];
    const int px = x + col * s;
    auto rows = [&](int from, int to, std::uint32_t colour) {
      if (to >= from) FillRect(im, px, from, s, to - from + 1, colour);
    };
    if (anyBar && (v & 0x800)) rows(0, H - 1, entry(27));
    int code = v & 7;
    if (c.mode == 23) {
      if (v & 0x04) rows(H / 2, H - 1, C);
      if (v & 0x80) rows(0, H / 2 - 1, C);
      code &= 3;
    }
    if (c.mode == 22) {
      switch (code) {
        case 1: rows(H - 4, H - 3, L); break;
        case 2: rows(2, 2, L); break;
        case 3: rows(2, H - 3, L); break;
        case 4: rows(3, H - 4, A); rows(2, 2, L); rows(H - 3, H - 3, L); break;
        case 5: rows(H - 6, H - 4, B); rows(H - 3, H - 3, L); break;
        case 6: rows(3, 5, B); rows(2, 2, L); break;
        case 7: rows(2, 2, L); rows(H - 3, H - 3, L); break;
        default: break;
      }
    } else if (c.mode == 23) {
      switch (code) {
        case 1: rows(H / 2, H / 2, L); break;
        case 2: rows(2, H - 3, A); break;
        case 3: rows(2, H - 3, L); break;
        default: break;
      }
    } else {
      switch (code) {
        case 1: rows(H / 2, H / 2, A); break;
        case 2: rows(H / 2 - 1, H / 2 - 1, B); rows(H / 2 + 1, H / 2 + 1, B); break;
        case 3: rows(2, H - 3, L); break;
        case 4: rows(3, H - 4, A); break;
        case 5: rows(H / 2 - 1, H / 2 + 1, D); break;
        default: break;
      }
    }
    if (anyTicks && (v & 0x400)) rows(H - 1, H - 1, A);
  }
}

template <typename Cell, typename Decode, typename Compose>
X11ChartResult Sequence(std::span<const std::uint8_t> s, std::size_t pos, int count, const X11ChartSetup& c,
                        X11ImageBuffer& im, Decode decode, Compose compose) {
  X11ChartResult result;
  ScrStreamReader in{s, pos};
  std::vector<Cell> cells;       // decoded cells in order
  std::vector<int> repeats;      // how often each is shown
  std::vector<int> overlays;
  int n = count;
  for (;;) {
    Cell cell;
    int overlay = -1;
    decode(in, cell, overlay);
    if (in.cut) {
      result.next = kX11StreamCut;
      return result;
    }
    cells.push_back(std::move(cell));
    repeats.push_back(std::max(n, 0));
    overlays.push_back(overlay);
    if (in.pos >= s.size()) break;
    const std::uint8_t b = s[in.pos];
    if (b >= 5) {
      n = 1;
    } else if (b == 0x03 && in.pos + 2 < s.size()) {
      n = s[in.pos + 1];
      in.pos += 2;
    } else {
      break;
    }
  }
  result.next = in.pos;
  int x = 0;
  const int W = std::max(c.cellWidth, 1);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (int k = 0; k < repeats[i]; ++k) {
      if (x < im.width) compose(cells, i, x);  // clipped at the image's edge
      x += W;
      ++result.cells;
      result.overlayText += overlays[i] >= 0 ? static_cast<char>(overlays[i]) : ' ';
      if (overlays[i] >= 0) result.overlay = true;
    }
  }
  result.width = std::min(x, im.width);
  return result;
}

}  // namespace

void X11_FillImageRect(X11ImageBuffer& image, int x, int y, int width, int height, std::uint32_t pixel) {
  FillRect(image, x, y, width, height, pixel);
}

X11ChartResult X11_ComposeChartCells(std::span<const std::uint8_t> s, std::size_t pos, int count, const X11ChartSetup& c,
                                     X11ImageBuffer& im) {
  if (c.mode == 1) {
    const Geometry g = GeometryOf(c, true);
    return Sequence<PixelCell>(
        s, pos, count, c, im, [&](ScrStreamReader& in, PixelCell& cell, int& ov) { DecodePixelCell(in, g, cell, ov); },
        [&](const std::vector<PixelCell>& cells, std::size_t i, int x) { ComposePixelCell(c, g, cells[i], im, x); });
  }
  if (c.mode >= 22) {
    const Geometry g = GeometryOf(c, false);
    bool anyBar = false, anyTicks = false, anyLayers = false;
    std::vector<std::uint16_t> layers;
    X11ChartResult r = Sequence<TimingCell>(
        s, pos, count, c, im,
        [&](ScrStreamReader& in, TimingCell& cell, int& ov) {
          DecodeTimingCell(in, c, g, cell, ov);
          anyBar |= cell.barBackground;
          anyTicks |= cell.ticks;
          anyLayers |= cell.layers;
        },
        [&](const std::vector<TimingCell>& cells, std::size_t i, int x) {
          // The flags of the whole sequence are known once it is read.
          for (const TimingCell& t : cells) {
            anyBar |= t.barBackground;
            anyTicks |= t.ticks;
          }
          ComposeTimingCell(c, g, cells[i], anyBar, anyTicks, im, x);
          const std::size_t first = static_cast<std::size_t>(x);
          if (layers.size() < first + static_cast<std::size_t>(c.cellWidth)) layers.resize(first + static_cast<std::size_t>(c.cellWidth), 0);
          for (int px = 0; px < c.cellWidth; ++px) {
            const int col = px / g.scale;
            layers[first + static_cast<std::size_t>(px)] =
                col < kGrid ? cells[i].columns[static_cast<std::size_t>(col)] & 0x370 : 0;
          }
        });
    if (anyLayers && r.next != kX11StreamCut) r.columnLayers = std::move(layers);
    return r;
  }
  const Geometry g = GeometryOf(c, true);
  return Sequence<CellWords>(
      s, pos, count, c, im, [&](ScrStreamReader& in, CellWords& w, int& ov) { DecodePlaneCell(in, c, g, w, ov); },
      [&](const std::vector<CellWords>& cells, std::size_t i, int x) { ComposePlaneCell(c, g, cells[i], im, x); });
}

// ---- On the display ------------------------------------------------------------------------------

namespace {

X11ChartSetup SetupFromPaint() {
  static std::array<std::uint32_t, kX11PaletteEntries> pixels;
  for (int i = 0; i < kX11PaletteEntries; ++i) pixels[static_cast<std::size_t>(i)] = X11_ImagePixel(i);
  const X11PaintState& p = X11_Paint();
  X11ChartSetup c;
  c.mode = p.chartMode;
  c.style = p.style;
  c.cellWidth = p.cellWidth;
  c.cellHeight = p.cellHeight;
  c.colour = X11_ColourMode();
  c.bright = X11_BrightText();
  c.imagePixels = pixels.data();
  const XWindowRecord* rec = X11_WindowRecord(p.window);
  c.windowPixels = rec ? rec->palettePixels.data() : nullptr;
  c.lineColour = p.chartLineColour;
  int background = 1;
  if (X11_ColourMode()) background = static_cast<int>((p.style >> 24) & 0x7F);
  else if (p.style & 0x10) background = 0;
  c.background = X11_ImagePixel(background < kX11PaletteEntries ? background : 1);
  return c;
}

X11ImageBuffer ScratchBuffer(XImage* image) {
  X11ImageBuffer b;
  b.data = reinterpret_cast<std::uint8_t*>(image->data);
  b.width = image->width;
  b.height = image->height;
  b.bytesPerLine = image->bytes_per_line;
  b.bitsPerPixel = image->bits_per_pixel;
  b.put = [image](int x, int y, std::uint32_t pixel) { XPutPixel(image, x, y, pixel); };
  return b;
}

// Draws the composed image and what goes over it.
void Show(const X11ChartResult& r, const X11ChartSetup& c) {
  X11PaintState& p = X11_Paint();
  X11Session& s = X11_Session();
  X11Gcs& gcs = X11_Gcs();
  XImage* scratch = X11_ScratchImage();
  const int height = std::min(c.cellHeight, scratch->height);
  if (r.width > 0)
    XPutImage(s.display, p.drawable, gcs.text, scratch, 0, 0, p.x, p.y, static_cast<unsigned int>(r.width),
              static_cast<unsigned int>(height));
  if (r.overlay) {
    std::string text = r.overlayText;
    if (p.table)
      for (char& ch : text) ch = static_cast<char>(p.table[static_cast<std::uint8_t>(ch)]);
    XDrawString(s.display, p.drawable, gcs.text, p.x, p.y + p.ascent, text.data(), static_cast<int>(text.size()));
  }
  if (r.columnLayers.empty()) return;
  // Timing layers over the put image: runs of equal layer bits.
  XSetForeground(s.display, gcs.signal, X11_PaletteEntry(8).pixel);
  const auto& layers = r.columnLayers;
  const int width = std::min(static_cast<int>(layers.size()), r.width);
  for (int i = 0; i < width;) {
    int end = i + 1;
    while (end < width && layers[static_cast<std::size_t>(end)] == layers[static_cast<std::size_t>(i)]) ++end;
    const std::uint16_t v = layers[static_cast<std::size_t>(i)];
    GC gc = (v & 0x40) ? gcs.signal : (v & 0x200) ? gcs.yellow : (v & 0x100) ? gcs.green : (v & 0x20) ? gcs.error
                                                                                     : (v & 0x10) ? gcs.shadowed : nullptr;
    if (gc)
      XFillRectangle(s.display, p.drawable, gc, p.x + i, p.y, static_cast<unsigned int>(end - i),
                     static_cast<unsigned int>(c.cellHeight));
    i = end;
  }
}

std::size_t Paint(std::span<const std::uint8_t> s, std::size_t pos, int count) {
  X11PaintState& p = X11_Paint();
  const X11ChartSetup c = SetupFromPaint();
  XImage* scratch = X11_ScratchImage();
  const bool draw = p.drawable != 0 && X11_DisplayOpen() && scratch && X11_Gcs().text;
  X11ImageBuffer buffer;
  if (draw) buffer = ScratchBuffer(scratch);
  X11ChartResult r = X11_ComposeChartCells(s, pos, count, c, buffer);
  if (r.next == kX11StreamCut) return r.next;
  // Tests see the sequence's bytes; the display sees the pixels.
  if (!X11_ShowChartCells(r.cells, s.subspan(pos, r.next - pos)) && draw) Show(r, c);
  p.x += r.cells * p.cellWidth;
  return r.next;
}

}  // namespace

std::size_t X11_PaintPixelCells(std::span<const std::uint8_t> s, std::size_t pos, int count) { return Paint(s, pos, count); }
std::size_t X11_PaintPlaneCells(std::span<const std::uint8_t> s, std::size_t pos, int count) { return Paint(s, pos, count); }
std::size_t X11_PaintTimingCells(std::span<const std::uint8_t> s, std::size_t pos, int count) { return Paint(s, pos, count); }
