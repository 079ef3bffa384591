// The graphic cells of kvnview-win's rows painted with GDI: true-colour
// cells through a kept DIB section, pixel cells with their layers and marks,
// and waveform lanes, on the paint state of the row painter.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

// Paints the run of cells of the current graphic kind that starts with the
// cell at `at`, shown `count` times (0: read past only), with the cells
// that follow it up to the next byte below 5 that is not a repeat, and
// moves the pen; the position after the run, or kScrWalkCut when the
// stream ends inside a cell.
std::size_t WIN32_PaintGraphicCells(std::span<const std::uint8_t> stream, std::size_t at, int count);
// The painters of the kinds, each from the first cell of a run: true-colour
// cells (kind 1), pixel cells (kinds 2-6) and waveform cells (kinds 22-25).
// Each paints the whole run at the pen (the first cell `count` times) and
// moves the pen past it.
std::size_t WIN32_PaintTrueColourCells(std::span<const std::uint8_t> stream, std::size_t at, int count);
std::size_t WIN32_PaintPixelCells(std::span<const std::uint8_t> stream, std::size_t at, int count);
std::size_t WIN32_PaintWaveCells(std::span<const std::uint8_t> stream, std::size_t at, int count);
// The start picture over a client area: the product name above a rule,
// the tagline, the maker's name and the picture of resource 300.
void WIN32_PaintSplashInto(HDC dc, const RECT& client);
// The start picture in the main window (its first paint request).
void WIN32_PaintSplash();
// The start picture once, at the first paint of the main window or the
// first main-window rows, whichever comes first.
void WIN32_PaintSplashOnce();
// Whether the start picture is up and stays on a repaint: shown, and no
// window opened yet.
bool WIN32_SplashStays();
