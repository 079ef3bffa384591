// Value axes of graphic windows and charts: the vertical value scale in the
// name column, the horizontal value ruler in a header line, and the
// scroll bars that show where the visible values lie in the value range.
//
// One axis maps a value v to a pixel distance (v - offset) / valuePerPixel
// from the bottom pixel row (vertical) or the left pixel column
// (horizontal) of the window's body.  Labels stand at whole multiples of a
// step of 1, 2 or 5 times a power of ten (decimal axes) or of a power of two
// (hexadecimal axes), at least two text lines or ten cells apart.  Each
// labelled line or column gets a row or column attribute that the chart
// cells cleared later show as a grid mark:
//
//   ChartAxisKind axis{.bits = 16, .isSigned = true, .decimal = true};
//   CHART_DrawValueScale(w, axis, offset, valuePerPixel, rowAttributes);
//   CHART_SetValueScrollBar(w, axis.bits, range, axis.isSigned, false, offset, valuePerPixel);
//
// All value arithmetic is SoftFloat.  The window is the current window of
// the output vector (WIN_SetCurrent) while these run.
#pragma once

#include <cstdint>
#include <span>

#include "core/host/softfloat.h"

struct WindowRecord;

// What the values of one axis are.
struct ChartAxisKind {
  int bits = 0;           // width of integer values; 0: not integers
  bool isSigned = false;  // integers are signed
  bool decimal = false;   // decimal labels and 1-2-5 steps; else hexadecimal and powers of two
  bool timeLabels = false;  // integer labels are times (a value is 256 time units)
  bool log = false;       // axis values are decimal logarithms of what the labels show
};

// The distance between labels for a span s0 of values over the label
// spacing (two text lines or ten cells).
SoftFloat CHART_ValueLabelStep(const ChartAxisKind& axis, const SoftFloat& span);

// The text of the label at axis value `value`, with `step` the label step;
// at most kFloatTextMax characters, no terminator.  `vertical` puts integer
// texts that do not fit the name column (empty or over 15 characters) in
// the floating-point form.
int CHART_ValueLabelText(char* text, const ChartAxisKind& axis, const SoftFloat& value, const SoftFloat& step,
                         bool vertical);

// The vertical value scale: clears the name column (kAreaLeftHeader) and
// the row attributes of the visible lines, then writes every label right
// aligned in the first 15 columns of its line followed by a tick glyph
// (0x67 + H - pixel row from the bottom, attribute 0x0C) and sets the
// line's row attribute to 0x80 plus the tick's pixel row from the top.
void CHART_DrawValueScale(WindowRecord& window, const ChartAxisKind& axis, const SoftFloat& offset,
                          const SoftFloat& valuePerPixel, std::span<std::uint8_t> rowAttributes);

// The horizontal value ruler into the area the caller selected: clears the
// column attributes of the visible columns; every label shorter than 10
// characters is written centred on its column in line 0 (in the caller's
// attribute), line 1 gets the tick glyph 0x60 + pixel in the cell
// (attribute 0xCA) and the column attribute becomes 8 plus that pixel.
void CHART_DrawValueRuler(WindowRecord& window, const ChartAxisKind& axis, const SoftFloat& offset,
                          const SoftFloat& valuePerPixel, std::span<std::uint8_t> columnAttributes);

// The vertical and the horizontal scroll bar in millionths of the value
// range.  Nothing is set for a zero, infinite or undefined range or with
// noBar.  Signed integer values count from -2^(bits-1).
void CHART_SetValueScrollBar(WindowRecord& window, int bits, const SoftFloat& range, bool isSigned, bool noBar,
                             const SoftFloat& offset, const SoftFloat& valuePerPixel);
void CHART_SetValueHScroll(WindowRecord& window, int bits, const SoftFloat& range, bool isSigned, bool noBar,
                           const SoftFloat& offset, const SoftFloat& valuePerPixel);

// The offset that puts the bar's thumb at `position` (millionths; the top
// of the vertical bar, the left end of the horizontal one): the inverse of
// the two above, for a dragged thumb.
SoftFloat CHART_ValueScrollOffset(WindowRecord& window, bool vertical, int bits, const SoftFloat& range, bool isSigned,
                                  std::int64_t position, const SoftFloat& valuePerPixel);
