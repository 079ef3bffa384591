// The graphic cells of kvnview-win's rows as plain C++: true-colour cells,
// pixel cells with their layer lists and waveform cells decoded into state
// words, which the painter then fills run by run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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
