// Chart bitmaps: the pixel glyphs behind the graphic cells of a window.
//
// A window defined with graphic cell data (define flag 0x20, or 0x40 for
// marker cells) keeps two glyph buffers of its bytes per cell for every
// cell of its buffer: the current bitmap, into which the primitives below
// draw, and the previous bitmap, which holds what was last sent to the
// display.  The body's cell words mark the graphic cells (kind code 0xF0 or
// more in bits 8-15); the redraw pass hands every changed run of them to
// the window's graphic-cell senders, which send the glyphs.
//
// Pixels are counted from the top left pixel of the body: x to the right,
// y downward.  A cell is W x H pixels (the font's cell, halved where it is
// wider than 8 or higher than 16); pixel (x, y) lies in cell row y / H, cell
// column x / W, byte y mod H of each 16-byte plane, bit W-1-(x mod W).  The
// plane offset is a byte offset into the cell: 16 * p for plane p.
//
// A window that redraws its picture clears the bitmap, draws, and fills its
// body with its cell word with bit 7 toggled, so that the next redraw pass
// looks at every cell and sends the glyphs that changed:
//
//   CHART_ClearBitmap(w);
//   CHART_DrawVerticalRun(w, x, top, bottom, 0);
//   word ^= 0x80;
//   CHART_FillBody(w, word);
#pragma once

#include <cstdint>
#include <span>

struct WindowRecord;

// Kind codes of the body's cell word (bits 8-15); the window's slot number
// goes into the character byte, whose bit 7 stays free for the toggle.
inline constexpr std::uint32_t kChartOnePlane = 0xF800;
inline constexpr std::uint32_t kChartThreePlanes = 0xFC00;
inline constexpr std::uint32_t kChartFourPlanes = 0xFE00;
inline constexpr std::uint32_t kChartEightPlanes = 0xFF00;
inline constexpr std::uint32_t kChartTrueColour = 0xFB00;
inline constexpr std::uint32_t kChartToggle = 0x80;

// The cell word of a window's body: its kind code and its slot.
std::uint32_t CHART_BodyWord(const WindowRecord& window, std::uint32_t kind);

// Pixel size of a cell (W and H) and of the visible body.
int CHART_CellWidth(const WindowRecord& window);
int CHART_CellHeight(const WindowRecord& window);
int CHART_BodyPixelWidth(const WindowRecord& window);
int CHART_BodyPixelHeight(const WindowRecord& window);

// The glyph of a body cell in the current bitmap; null outside the buffer.
std::uint8_t* CHART_CellGlyph(WindowRecord& window, int cellColumn, int cellRow);
// Whether pixel (x, y) is set in the plane (offset 16 * p) of the current bitmap.
bool CHART_PixelSet(WindowRecord& window, int x, int y, int planeOffset);

// Clears the glyphs of the visible body in the current bitmap.
void CHART_ClearBitmap(WindowRecord& window);
// Writes the cell word into every visible body cell.
void CHART_FillBody(WindowRecord& window, std::uint32_t cellWord);

// Sets the pixels of column x from row y to row y2 (both included); when y2
// is not greater than y only pixel (x, y).  Continues into the cells below.
// Pixels outside the buffer are left alone.
void CHART_DrawVerticalRun(WindowRecord& window, int x, int y, int y2, int planeOffset);
// Sets the pixels of row y from column x to column x2 (both included); when
// x2 is not greater than x only pixel (x, y).
void CHART_DrawHorizontalRun(WindowRecord& window, int y, int x, int x2, int planeOffset);
// Draws the line from (x0, y0) to (x1, y1), both end points included,
// clipped to the visible body.  End points beyond +-1,000,000 are clamped
// first.
void CHART_DrawLine(WindowRecord& window, int x0, int y0, int x1, int y1, int planeOffset);

// Marker lines in the overlay of planar cells (the last 12 bytes of a cell
// of a window defined with 1, 3 or 4 planes) or in marker cells (12 bytes).
// A vertical marker line at pixel column x over the first n cell rows:
// its bit is set (set) or cleared in the marker's byte (marker cells: byte
// `marker`; overlays: by the marker table).  Nothing outside the body.
void CHART_SetColumnPixels(WindowRecord& window, int x, int n, int marker, bool set);
// A horizontal marker line at pixel row y over the first n cells of its
// cell row (overlay bytes 7 and 8); nothing for marker cells.
void CHART_SetMarkerRow(WindowRecord& window, int y, int n, bool set);
// Adds the rectangle of pixel columns x1..x2 and rows y1..y2 to the
// highlight (overlay bytes 9 to 11; marker cells: byte 10 over whole cell
// rows); CHART_ClearHighlight clears it in every cell.
void CHART_SetHighlight(WindowRecord& window, int x1, int y1, int x2, int y2);
void CHART_ClearHighlight(WindowRecord& window);

// Scale codes of chart zoom factors: bits 0-3 a mantissa fraction m, the
// bits above (an arithmetic shift by 4) a binary exponent e; the factor is
// 2^e for m = 0, else (16 + m)/16 * 2^e, sixteen steps per octave.
// CHART_ScaleValue multiplies by the factor (64 bits, high bits lost; 0 for
// exponents beyond 63), CHART_UnscaleValue divides by it (truncating).
std::int64_t CHART_ScaleValue(std::int32_t code, std::int64_t value);
std::int64_t CHART_UnscaleValue(std::int32_t code, std::int64_t value);

// The ruler of a trace chart: tick marks in the header line directly above
// the body (cells 0xCA40 + pixel offset for major ticks, 0xCA60 + offset for
// minor ones) and their labels in the header line above that (in the tick
// line itself when the header has one line).  The tick buffer gets one byte
// per visible cell column: the tick's pixel offset in the cell OR 8 (marker
// cells: the tick's pixel bit).  The labels take the current attribute.
//
// Time mode: `left` is the time at the body's left edge, `reference` the
// time shown as zero, `perPixel` the time per pixel in sixteenths of a time
// unit (1/12.8 ns); labels of 10 characters 11 cells apart, or full labels
// 21 cells apart when neighbouring short labels would read alike.  Returns
// the time between minor ticks.
// Record mode: the left edge lies at record (record AND 0xFFFFFF) plus the
// fraction in the low word of `left` (1/256 record); the scale code gives
// the zoom (CHART_ScaleValue(code, 1) 1/256 records per pixel).  Labels are
// signed record numbers (" T" at zero).  Returns 0.
std::int64_t CHART_DrawRuler(WindowRecord& window, std::uint32_t record, std::int64_t left, std::int64_t reference,
                             std::int32_t scaleCode, std::int64_t perPixel, std::span<std::uint8_t> ticks,
                             bool timeMode);

// Graphic-cell senders, called by the redraw pass for a run of graphic cells
// of one line (first and last visible column, visible line, cell word, the
// run's glyphs in the current and the previous bitmap, the cell stride and
// length, the window): slot 0 sends the glyphs that differ from the previous bitmap,
// slot 1 all glyphs; both copy what they send into the previous bitmap and
// send runs of equal glyphs as one glyph with a repeat count.
void CHART_SendChangedCells(int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
                            std::uint8_t* previous, int stride, int bytesPerCell, WindowRecord& window);
void CHART_SendCells(int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
                     std::uint8_t* previous, int stride, int bytesPerCell, WindowRecord& window);

// The same for marker cells (12 bytes, sent as chart cells).
void CHART_SendChangedMarkerCells(int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
                                  std::uint8_t* previous, int stride, int bytesPerCell, WindowRecord& window);
void CHART_SendMarkerCells(int first, int last, int line, std::uint32_t cell, std::uint8_t* current,
                           std::uint8_t* previous, int stride, int bytesPerCell, WindowRecord& window);

// Installs the senders of the window's body kind in its graphic handler slots.
void CHART_StandardHandlers(WindowRecord& window);
// The print slot of chart and graphic windows: one cell as a bitmap.
void CHART_PrintCell(void* output, int column, int line, std::uint32_t cell, const std::uint8_t* data);
