// The drawn glyphs of text runs: the line-drawing pictures of the control
// codes in the sys fonts, and the button, tree, level, scale and edge
// glyphs of field runs.  Both draw over cells whose background the run has
// painted already, with the paint state of the text painter.
#pragma once

#include <windows.h>

#include <cstdint>

// One character of a field glyph run, the cell at (x, y).
void WIN32_PaintFieldGlyph(int x, int y, std::uint8_t code);
// The picture of a control code 0-31 of a sys-font run at the cell (x, y);
// `bytes` (n of them) start with the code.  The number of cells drawn: 1,
// or for code 26 the length of the run of 26s, drawn as one area.
int WIN32_PaintLineGlyph(const std::uint8_t* bytes, int n, int y, int x);
// Three parallel diagonal lines in the hatch pen over a rectangle.
void WIN32_HatchRect(const RECT& r);
