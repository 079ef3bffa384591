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
