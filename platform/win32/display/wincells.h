// The graphic cells of kvnview-win's rows as plain C++: true-colour cells,
// pixel cells with their layer lists and waveform cells decoded into state
// words, which the painter then fills run by run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The grid of a cell: one unit per pixel, or 2 x 2 pixels on the wide grid
// (cells wider than 8 or higher than 16 pixels).  Column bytes reach 8, 7,
// 6 or 5 columns.
struct Win32CellGrid {
  int unit = 1;
  int columns = 8, rows = 16;  // grid units of the cell
  int bitColumns = 8;          // columns that a column byte reaches
};
Win32CellGrid WIN32_CellGrid(int cellWidth, int cellHeight);

// Sets `bit` in the grid points of one row (columns entries) that a column
// byte selects: with 8 columns bit 7 is column 0, with 7 bit 6, with 6 bit
// 5, otherwise bit 4 (five columns).
void WIN32_SetColumnBits(std::span<std::uint16_t> row, int bitColumns, std::uint16_t bit, std::uint8_t columnByte);

// A pixel cell (kinds 2-6): rows x columns state words, row by row.
struct Win32PixelCell {
  std::vector<std::uint16_t> words;
  int overlay = -1;  // the character written over it, or -1
  std::size_t end = 0;
  std::uint16_t At(const Win32CellGrid& g, int row, int column) const {
    return words[static_cast<std::size_t>(row * g.columns + column)];
  }
};
std::optional<Win32PixelCell> WIN32_DecodePixelCell(std::span<const std::uint8_t> stream, std::size_t at,
                                                    std::uint8_t kind, const Win32CellGrid& grid);

// A true-colour cell (kind 1): rows x columns colours 0x00RRGGBB.
struct Win32TrueColourCell {
  std::vector<std::uint32_t> pixels;
  int overlay = -1;
  std::size_t end = 0;
};
std::optional<Win32TrueColourCell> WIN32_DecodeTrueColourCell(std::span<const std::uint8_t> stream, std::size_t at,
                                                              const Win32CellGrid& grid);

// A waveform cell (kinds 22-25): one state word per pixel column, and the
// mask of what the cell holds (0x10-0x80 layers 4-7, 0x100-0x400 the bits
// 0-2 of the extension byte, 0x1000-0x8000 the header's long-form bits 4-7).
struct Win32WaveCell {
  std::vector<std::uint16_t> words;
  std::uint16_t present = 0;
  int overlay = -1;
  std::size_t end = 0;
};
// The pixel column bit of a layer byte for pixel p of a cell w wide (-1: no bit).
int WIN32_WaveBit(int width, int pixel);
std::optional<Win32WaveCell> WIN32_DecodeWaveCell(std::span<const std::uint8_t> stream, std::size_t at,
                                                  std::uint8_t kind, int width);

// The DIB of the true-colour cells of one run.
inline constexpr int kWin32TrueColourWidth = 4096;
inline constexpr int kWin32TrueColourHeight = 32;

// ---- Graphic runs ---------------------------------------------------------------------------

// A run of graphic cells: the cell handed over and the cells that follow it
// directly (a header byte of 5 or more) or after the bytes 3 n (the next
// cell shown n times), up to any other byte below 5, which belongs to the
// stream again.  Each cell with how often it shows.
template <typename Cell>
struct Win32GraphicRun {
  std::vector<std::pair<Cell, int>> cells;
  std::size_t end = 0;  // the position after the run
  bool cut = false;     // the stream ended inside a cell (the cells before it are kept)
  int Shown() const {
    int n = 0;
    for (const auto& c : cells) n += c.second;
    return n;
  }
  // The characters written over the run, one per cell shown (blanks where
  // a cell has none); empty when no cell has one.
  std::string Overlay() const {
    std::string text;
    bool any = false;
    for (const auto& [cell, count] : cells) {
      any = any || cell.overlay >= 0;
      text.append(static_cast<std::size_t>(count), cell.overlay >= 0 ? static_cast<char>(cell.overlay) : ' ');
    }
    return any ? text : std::string();
  }
};

// Reads a run from the cell at `at`, shown `count` times; `decode(at)` reads
// one cell (std::nullopt when the stream ends inside it).
template <typename Cell, typename Decode>
Win32GraphicRun<Cell> WIN32_ReadGraphicRun(std::span<const std::uint8_t> stream, std::size_t at, int count,
                                           Decode decode) {
  Win32GraphicRun<Cell> run;
  for (;;) {
    std::optional<Cell> cell = decode(at);
    if (!cell) {
      run.cut = true;
      run.end = at;
      return run;
    }
    at = cell->end;
    run.cells.emplace_back(std::move(*cell), count);
    if (at >= stream.size()) break;
    if (stream[at] >= 5) {
      count = 1;
    } else if (stream[at] == 3 && at + 2 < stream.size()) {
      count = stream[at + 1];
      at += 2;
    } else {
      break;
    }
  }
  run.end = at;
  return run;
}

// The widest a run is drawn, in pixels; cells past it are read and not
// shown.
inline constexpr int kWin32RunPixels = 32768;

// The parts in which a true-colour run of width x height pixels goes
// through the DIB: at most kWin32TrueColourWidth columns and
// kWin32TrueColourHeight rows each, row band by row band.
struct Win32RunPart {
  int left = 0, top = 0, columns = 0, rows = 0;
  bool operator==(const Win32RunPart&) const = default;
};
std::vector<Win32RunPart> WIN32_TrueColourParts(int width, int height);
// Writes one part of a true-colour run into `bits`, rows of `stride`
// pixels from its top left: the cells side by side, each cellWidth pixels
// wide, repeats copied.  What would fall outside `bits` is not written.
void WIN32_FillTrueColourPart(const Win32GraphicRun<Win32TrueColourCell>& run, const Win32CellGrid& grid,
                              int cellWidth, const Win32RunPart& part, std::span<std::uint32_t> bits, int stride);

// The grid points of a pixel-cell run side by side: rows x (cells shown x
// columns) state words, row by row.
std::vector<std::uint16_t> WIN32_PixelRunWords(const Win32GraphicRun<Win32PixelCell>& run, const Win32CellGrid& grid,
                                               int shown);
// The rectangles (in grid units) that paint a grid of state words: each row
// in runs of equal words; a row that is one run over the whole width goes
// on down over the rows that are entirely equal to it.
struct Win32GridFill {
  int column = 0, row = 0, columns = 0, rows = 0;
  std::uint16_t word = 0;
  bool operator==(const Win32GridFill&) const = default;
};
std::vector<Win32GridFill> WIN32_GridFills(std::span<const std::uint16_t> words, int columns, int rows);

// The pixel columns of a waveform run side by side, and what occurred in
// any of its cells.
struct Win32WaveRow {
  std::vector<std::uint16_t> words;
  std::uint16_t present = 0;
};
Win32WaveRow WIN32_WaveRunRow(const Win32GraphicRun<Win32WaveCell>& run, int shown);
