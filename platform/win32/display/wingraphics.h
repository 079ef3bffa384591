// The graphic cells of kvnview-win's rows painted with GDI: true-colour
// cells through a kept DIB section, pixel cells with their layers and marks,
// and waveform lanes, on the paint state of the row painter.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

// Paints the cell of the current graphic kind that starts at `at`, shown
// `count` times at the pen (0: read past only), and moves the pen; the
// position after the cell, or kScrWalkCut when the stream ends inside it.
std::size_t WIN32_PaintGraphicCells(std::span<const std::uint8_t> stream, std::size_t at, int count);
// Three parallel hatch lines across a rectangle (the hatch pen, P75).
void WIN32_HatchRect(const RECT& r);
