// Decoding the graphic cells of a row stream.
#include "platform/win32/display/wincells.h"

#include <algorithm>

#include "window/streamread.h"

Win32CellGrid WIN32_CellGrid(int cellWidth, int cellHeight) {
  Win32CellGrid g;
  const bool wide = cellWidth > 8 || cellHeight > 16;
  g.unit = wide ? 2 : 1;
  g.columns = std::max(1, wide ? cellWidth / 2 : cellWidth);
  g.rows = std::max(1, wide ? cellHeight / 2 : cellHeight);
  g.bitColumns = g.columns == 8 ? 8 : g.columns == 7 ? 7 : g.columns == 6 ? 6 : 5;
  return g;
}

void WIN32_SetColumnBits(std::span<std::uint16_t> row, int bitColumns, std::uint16_t bit, std::uint8_t columnByte) {
  for (int c = 0; c < bitColumns && c < static_cast<int>(row.size()); ++c)
    if (columnByte & (1u << (bitColumns - 1 - c))) row[static_cast<std::size_t>(c)] |= bit;
}

std::optional<Win32PixelCell> WIN32_DecodePixelCell(std::span<const std::uint8_t> stream, std::size_t at,
                                                    std::uint8_t kind, const Win32CellGrid& g) {
  ScrStreamReader in{stream, at};
  Win32PixelCell cell;
  cell.words.assign(static_cast<std::size_t>(g.rows * g.columns), 0);
  const auto row = [&](int r) {
    return std::span<std::uint16_t>(cell.words).subspan(static_cast<std::size_t>(r * g.columns),
                                                        static_cast<std::size_t>(g.columns));
  };
  const auto setRow = [&](int r, std::uint16_t bit, std::uint8_t columns) {
    if (r >= 0 && r < g.rows) WIN32_SetColumnBits(row(r), g.bitColumns, bit, columns);
  };
  const auto everyRow = [&](std::uint16_t bit, std::uint8_t columns, std::uint16_t rows) {
    for (int r = 0; r < g.rows && r < 16; ++r)
      if (rows & (1u << r)) setRow(r, bit, columns);
  };
  const std::uint8_t h = in.Byte();
  const std::uint8_t mask = kind == 5 ? h : h & 0x0F;
  const std::uint8_t flags = kind == 5 ? 0 : h & 0xF0;
  for (int layer = 0; layer < 8; ++layer) {
    if (!(mask & (1u << layer))) continue;
    const auto bit = static_cast<std::uint16_t>(1u << layer);
    int current = 0;
    std::uint8_t last = 0;
    for (;;) {
      const std::uint8_t c = in.Byte();
      if (in.cut) return std::nullopt;
      if (c == 240) break;
      if (c >= 242) {
        for (int k = 0; k < c - 240; ++k) setRow(current++, bit, last);
        continue;
      }
      current = c >> 4;
      const int n = (c & 15) ? (c & 15) : 16;
      for (int k = 0; k < n; ++k) {
        last = in.Byte();
        setRow(current++, bit, last);
      }
    }
  }
  if (flags & 0x80) cell.overlay = in.Byte();
  if (flags & 0x10) {
    const std::uint8_t b = in.Byte();
    const int r = b >> 4, c = b & 7;
    if (r < g.rows && c < g.columns) row(r)[static_cast<std::size_t>(c)] |= 0x100;
  }
  if (flags & 0x20) everyRow(0x200, in.Byte(), 0xFFFF);
  if (kind != 5 && !(flags & 0x40)) {
    const std::uint8_t e = in.Byte();
    if (e & 0x01) everyRow(0x400, in.Byte(), 0xFFFF);
    if (e & 0x02) everyRow(0x800, in.Byte(), 0xFFFF);
    if (e & 0x04) everyRow(0x1000, in.Byte(), 0xFFFF);
    if (e & 0x08) {
      const std::uint8_t columns = in.Byte();
      const std::uint16_t rows = in.U16();
      everyRow(0x2000, columns, 0xFFFF);
      for (int r = 0; r < g.rows && r < 16; ++r)
        if (rows & (1u << r))
          for (std::uint16_t& v : row(r)) v |= 0x2000;
    }
    if (e & 0x10) {
      const std::uint8_t columns = in.Byte();
      everyRow(0x4000, columns, in.U16());
    }
  }
  if (in.cut) return std::nullopt;
  cell.end = in.pos;
  return cell;
}

std::optional<Win32TrueColourCell> WIN32_DecodeTrueColourCell(std::span<const std::uint8_t> stream, std::size_t at,
                                                              const Win32CellGrid& g) {
  ScrStreamReader in{stream, at};
  Win32TrueColourCell cell;
  const std::size_t total = static_cast<std::size_t>(g.rows * g.columns);
  cell.pixels.assign(total, 0);
  const std::uint8_t h = in.Byte();
  std::size_t filled = 0;
  for (;;) {
    const std::uint8_t count = in.Byte();
    if (in.cut) return std::nullopt;
    if (count == 0) break;
    const std::uint32_t blue = in.Byte(), green = in.Byte(), red = in.Byte();
    const std::uint32_t colour = red << 16 | green << 8 | blue;
    for (int k = 0; k < count && filled < total; ++k) cell.pixels[filled++] = colour;
  }
  if (h & 0x80) cell.overlay = in.Byte();
  if (in.cut) return std::nullopt;
  cell.end = in.pos;
  return cell;
}

int WIN32_WaveBit(int width, int pixel) {
  if (width == 8 || width == 7 || width == 6) return pixel < width ? width - 1 - pixel : -1;
  if (width == 10) return pixel < 10 ? 4 - pixel / 2 : -1;
  return pixel < 5 ? 4 - pixel : -1;
}

std::optional<Win32WaveCell> WIN32_DecodeWaveCell(std::span<const std::uint8_t> stream, std::size_t at,
                                                  std::uint8_t kind, int width) {
  ScrStreamReader in{stream, at};
  Win32WaveCell cell;
  cell.words.assign(static_cast<std::size_t>(std::max(width, 0)), 0);
  const auto apply = [&](std::uint8_t layerByte, std::uint16_t bit) {
    for (int p = 0; p < width; ++p) {
      const int b = WIN32_WaveBit(width, p);
      if (b >= 0 && (layerByte & (1u << b))) cell.words[static_cast<std::size_t>(p)] |= bit;
    }
  };
  const std::uint8_t h = in.Byte();
  for (int b = 0; b < 3; ++b)
    if (h & (1u << b)) apply(in.Byte(), static_cast<std::uint16_t>(1u << b));
  std::uint8_t u = h;
  if (!(h & 0x08)) {
    cell.present = static_cast<std::uint16_t>(cell.present | (h & 0xF0) << 8);
    if (h & 0x20) apply(in.Byte(), 0x100);
    if (h & 0x40) apply(in.Byte(), 0x200);
    if (h & 0x80) apply(in.Byte(), 0x400);
    u = 0;
    if (h & 0x10) {
      u = in.Byte();
      cell.present = static_cast<std::uint16_t>(cell.present | (u & 0x07) << 8);
      if (u & 0x04) apply(in.Byte(), 0x800);
    }
  }
  cell.present = static_cast<std::uint16_t>(cell.present | (u & 0xF0));
  if (u & 0x10) apply(in.Byte(), 0x10);
  if (u & 0x20) apply(in.Byte(), 0x20);
  if (u & 0x40) apply(in.Byte(), 0x40);
  if (u & 0x80) {
    if (kind == 22) {
      cell.overlay = in.Byte();
      for (std::uint16_t& v : cell.words) v = static_cast<std::uint16_t>((v & ~7u) | 7u);
    } else {
      apply(in.Byte(), 0x80);
    }
  }
  if (in.cut) return std::nullopt;
  cell.end = in.pos;
  return cell;
}

// ---- Graphic runs ---------------------------------------------------------------------------

std::vector<Win32RunPart> WIN32_TrueColourParts(int width, int height) {
  std::vector<Win32RunPart> parts;
  for (int top = 0; top < height; top += kWin32TrueColourHeight)
    for (int left = 0; left < width; left += kWin32TrueColourWidth)
      parts.push_back({left, top, std::min(kWin32TrueColourWidth, width - left),
                       std::min(kWin32TrueColourHeight, height - top)});
  return parts;
}

namespace {

// The cell (its index in the run) of each cell place shown, up to `shown`.
template <typename Cell>
std::vector<std::size_t> Places(const Win32GraphicRun<Cell>& run, int shown) {
  std::vector<std::size_t> places;
  places.reserve(static_cast<std::size_t>(std::max(shown, 0)));
  for (std::size_t i = 0; i < run.cells.size(); ++i)
    for (int k = 0; k < run.cells[i].second && static_cast<int>(places.size()) < shown; ++k) places.push_back(i);
  return places;
}

}  // namespace

void WIN32_FillTrueColourPart(const Win32GraphicRun<Win32TrueColourCell>& run, const Win32CellGrid& g,
                              int cellWidth, const Win32RunPart& part, std::span<std::uint32_t> bits, int stride) {
  if (cellWidth <= 0 || stride <= 0) return;
  const int columns = std::min(part.columns, stride);
  const int rows = std::min(part.rows, static_cast<int>(bits.size() / static_cast<std::size_t>(stride)));
  const int last = (part.left + std::max(columns, 1) - 1) / cellWidth;
  const std::vector<std::size_t> places = Places(run, last + 1);
  for (int y = 0; y < rows; ++y) {
    const int gy = (part.top + y) / g.unit;
    std::uint32_t* out = bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    for (int x = 0; x < columns; ++x) {
      const int at = part.left + x, place = at / cellWidth;
      std::uint32_t c = 0;
      if (place < static_cast<int>(places.size())) {
        const Win32TrueColourCell& cell = run.cells[places[static_cast<std::size_t>(place)]].first;
        const int gx = (at % cellWidth) / g.unit;
        if (gx < g.columns && gy < g.rows) c = cell.pixels[static_cast<std::size_t>(gy * g.columns + gx)];
      }
      out[x] = c;
    }
  }
}

std::vector<std::uint16_t> WIN32_PixelRunWords(const Win32GraphicRun<Win32PixelCell>& run, const Win32CellGrid& g,
                                               int shown) {
  const std::vector<std::size_t> places = Places(run, shown);
  const std::size_t width = places.size() * static_cast<std::size_t>(g.columns);
  std::vector<std::uint16_t> words(width * static_cast<std::size_t>(g.rows), 0);
  for (int r = 0; r < g.rows; ++r)
    for (std::size_t k = 0; k < places.size(); ++k) {
      const Win32PixelCell& cell = run.cells[places[k]].first;
      const auto from = cell.words.begin() + r * g.columns;
      std::copy(from, from + g.columns,
                words.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * width +
                                                            k * static_cast<std::size_t>(g.columns)));
    }
  return words;
}

std::vector<Win32GridFill> WIN32_GridFills(std::span<const std::uint16_t> words, int columns, int rows) {
  std::vector<Win32GridFill> fills;
  if (columns <= 0 || rows <= 0 || words.size() < static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows))
    return fills;
  const auto row = [&](int r) { return words.subspan(static_cast<std::size_t>(r) * static_cast<std::size_t>(columns),
                                                     static_cast<std::size_t>(columns)); };
  const auto uniform = [&](int r, std::uint16_t v) {
    const auto line = row(r);
    return std::all_of(line.begin(), line.end(), [v](std::uint16_t w) { return w == v; });
  };
  for (int r = 0; r < rows;) {
    const auto line = row(r);
    if (uniform(r, line[0])) {
      int n = 1;
      while (r + n < rows && uniform(r + n, line[0])) ++n;
      fills.push_back({0, r, columns, n, line[0]});
      r += n;
      continue;
    }
    for (int c = 0; c < columns;) {
      int e = c + 1;
      while (e < columns && line[static_cast<std::size_t>(e)] == line[static_cast<std::size_t>(c)]) ++e;
      fills.push_back({c, r, e - c, 1, line[static_cast<std::size_t>(c)]});
      c = e;
    }
    ++r;
  }
  return fills;
}

Win32WaveRow WIN32_WaveRunRow(const Win32GraphicRun<Win32WaveCell>& run, int shown) {
  Win32WaveRow row;
  for (const std::size_t i : Places(run, shown)) {
    const Win32WaveCell& cell = run.cells[i].first;
    row.words.insert(row.words.end(), cell.words.begin(), cell.words.end());
  }
  for (const auto& [cell, count] : run.cells)
    if (count > 0) row.present = static_cast<std::uint16_t>(row.present | cell.present);
  return row;
}
