// Reading a printed page back: the raster ghostscript renders of a
// PostScript printout on the shipped prolog's first printer (A4, 80
// columns: 6 points a cell, 11.5 points a line, the first line's top at 806
// points from the bottom, 36 points from the left), and where a graphic
// cell's pixels land on it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace printedpage {

// A binary PPM (P6, maxval 255) as gs -sDEVICE=ppmraw writes it.
struct Raster {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  bool Ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return rgb[at] + rgb[at + 1] + rgb[at + 2] < 384;
  }
};

inline Raster ReadPpm(const std::string& bytes) {
  Raster r;
  std::istringstream in(bytes);
  // The header's four items, with comment lines between them.
  std::string items[4];
  for (std::string& item : items) {
    while (in >> std::ws && in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
    }
    in >> item;
  }
  in.get();
  if (items[0] != "P6" || items[3] != "255") return {};
  r.width = std::stoi(items[1]);
  r.height = std::stoi(items[2]);
  if (r.width <= 0 || r.height <= 0) return {};
  r.rgb.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 3);
  in.read(reinterpret_cast<char*>(r.rgb.data()), static_cast<std::streamsize>(r.rgb.size()));
  if (in.gcount() != static_cast<std::streamsize>(r.rgb.size())) return {};
  return r;
}

constexpr double kLeft = 36, kTop = 806, kCellWidth = 6, kLineHeight = 11.5, kPageHeight = 842;

// The raster position of the middle of pixel (px, py) of the cell at
// (column, line) of the printed window, for a cell of w x h pixels, at dpi
// dots per inch.  A cell's picture spans its line from a quarter line below
// the base line up.
inline void PixelAt(int dpi, int column, int line, int px, int py, int w, int h, int& x, int& y) {
  const double scale = dpi / 72.0;
  const double left = kLeft + kCellWidth * (column + (px + 0.5) / w);
  const double base = kTop - (line + 1) * kLineHeight;
  const double top = base + 0.75 * kLineHeight;
  const double at = top - kLineHeight * (py + 0.5) / h;
  x = static_cast<int>(std::floor(left * scale));
  y = static_cast<int>(std::floor((kPageHeight - at) * scale));
}

// 256 bytes of one period of a sine around 127.5 with amplitude 127.
inline std::vector<int> SineBytes() {
  std::vector<int> v;
  for (int i = 0; i < 256; ++i) v.push_back(static_cast<int>(std::lround(127.5 + 127 * std::sin(2 * M_PI * i / 256))));
  return v;
}

// Data.Set lines that write the sine from the address on, 32 bytes a line.
inline std::string SineSetLines(std::uint32_t address) {
  const std::vector<int> v = SineBytes();
  std::string lines;
  char text[24];
  for (int i = 0; i < 256; ++i) {
    if (i % 32 == 0) {
      std::snprintf(text, sizeof text, "Data.Set D:0x%X", static_cast<unsigned>(address + i));
      lines += text;
    }
    std::snprintf(text, sizeof text, " 0x%X", static_cast<unsigned>(v[static_cast<std::size_t>(i)]));
    lines += text;
    if (i % 32 == 31) lines += "\n";
  }
  return lines;
}

}  // namespace printedpage
