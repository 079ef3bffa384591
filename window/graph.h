// The shared graphic window: series of numbers read from target memory and
// drawn as curves over their entry index (index mode), one series against
// another (XY and YX modes) or as the spectrum of one series (FFT mode).
//
// The plotting commands describe what to draw and open the window:
//
//   GraphOpenArgs a;
//   a.starts = {start};                 // one address per series
//   a.end = end;                        // inclusive end of the first series
//   a.step = 4; a.width = 4;            // entry step and element size in bytes
//   a.kind = kGraphSigned;
//   GRAPH_OpenWindow(a);
//
// The window reads target memory through the services that the owner of
// the target access registers at start-up (GRAPH_SetTargetServices).
//
// Axes.  A value axis maps a value v to a pixel by (v - offset) * 2^-k, k
// from -56 to 56; the vertical axis counts upward from the bottom pixel row.
// The index axis of index mode shows entry positions in 1/256 entries from
// the origin on; its zoom code c (32 to 240, the full view up to 639) gives
// Z = 256 * factor(c) 1/256 entries per pixel, factor(c) = 2^e (m = 0) or
// (16 + m)/16 * 2^e with m = c & 15 and e = c >> 4 (where e < 4 only the top
// two bits of m count: (4 + m/4)/4 * 2^e).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "core/host/softfloat.h"

struct CommandEntry;
struct WindowRecord;

inline constexpr int kGraphSeriesMax = 6;

// Value kinds: the low byte as the commands pass it; floating-point values
// are 0x100 plus the number format kind of the element.
inline constexpr std::uint32_t kGraphUnsigned = 0;
inline constexpr std::uint32_t kGraphSigned = 2;
inline constexpr std::uint32_t kGraphSignedDecimal = 5;
inline constexpr std::uint32_t kGraphFloat = 0x100;

enum class GraphStyle : std::uint8_t { Points = 0, Vector = 1, Steps = 2, Impulses = 3 };
enum class GraphXY : std::uint8_t { Off = 0, XY = 1, YX = 2 };
enum class GraphFftWindow : std::uint8_t { None = 0, Blackman = 1, Hamming = 2, Hann = 3 };

// Window kinds of the graphic window.
inline constexpr std::uint8_t kGraphKindData = 7;
inline constexpr std::uint8_t kGraphKindVar = 55;

// Draw results: incomplete (the window system calls again in a later pass)
// and complete.
inline constexpr int kGraphDrawAgain = 4;
inline constexpr int kGraphDrawDone = 1;

// Index-mode zoom limits.
inline constexpr int kGraphZoomMin = 32;
inline constexpr int kGraphZoomMax = 240;
inline constexpr int kGraphZoomFullMax = 639;
inline constexpr int kGraphExponentMax = 56;

// Drawing states.
inline constexpr std::uint8_t kGraphRestart = 0;
inline constexpr std::uint8_t kGraphComplete = 1;
inline constexpr std::uint8_t kGraphIncomplete = 255;

inline constexpr int kGraphTickColumns = 255;

// What GRAPH_OpenWindow takes from the plotting commands.
struct GraphOpenArgs {
  std::vector<AddressValue> starts;  // the series' start addresses (1 to 6)
  AddressValue end;                  // the first series' last byte
  SoftFloat scale = [] {             // value per pixel row; NaN class: automatic
    SoftFloat f;
    f.cls = kFloatNaN;
    return f;
  }();
  SoftFloat offset;                  // value at the bottom pixel row
  std::uint32_t step = 1;            // bytes from one entry to the next
  std::uint32_t width = 1;           // element size in bytes
  std::uint32_t kind = kGraphUnsigned;
  // The byte order of each series' elements in the order of starts: 0 big
  // endian, 1 little endian, -1 (and a series without an entry) the
  // target's.
  std::vector<int> byteOrders;
  int gotoState = 0;
  GraphStyle style = GraphStyle::Vector;
  bool varWindow = false;            // opened by Var.DRAW
  bool log = false;
  GraphXY xy = GraphXY::Off;
  int fftLength = 0;                 // 0, or a power of two from 16 to 1024
  GraphFftWindow fftWindow = GraphFftWindow::None;
  bool complex = false;
  SoftFloat samplingFrequency = MATH_IntToFloat(1);
};

// The window's private data.
struct GraphWindowContext {
  int gotoState;
  std::uint8_t trackPending;
  std::int64_t trackIndex;
  std::uint32_t kind;
  std::uint32_t width;
  std::uint32_t step;
  int ky;
  int kx;
  SoftFloat scaleY;    // 2^ky
  SoftFloat offsetY;
  SoftFloat scaleX;    // 2^kx
  SoftFloat offsetX;
  SoftFloat fullScale;
  int bits;
  bool isSigned;
  bool isDecimal;
  bool log;
  GraphXY xy;
  int fftLength;
  std::uint32_t fftBytes;
  bool complex;
  GraphFftWindow fftWindow;
  SoftFloat samplingFrequency;
  std::array<SoftFloat, 1024> twiddle;     // 512 pairs: cos, -sin of 2*pi*i/1024
  std::array<std::uint16_t, 1024> bitReverse;
  std::array<SoftFloat, 2048> samples;     // 1024 pairs: real, imaginary
  SoftFloat minY, maxY, minX, maxX;        // extremes of the last drawing
  int seriesCount;
  std::array<AddressValue, kGraphSeriesMax> starts;
  std::array<std::int8_t, kGraphSeriesMax> byteOrders;  // -1 the target's, 0 big, 1 little endian
  std::int64_t entries;   // the last entry index, in 1/256 entries
  std::int64_t origin;    // first entry shown, in 1/256 entries
  int zoomCode;
  std::int64_t zoom;      // Z
  bool fullViewPending;
  // No scale was given: the first drawing fits the vertical axis (and in XY
  // mode the horizontal one) to the values drawn.
  bool autoScale;
  std::uint8_t windowKind;  // kGraphKindData or kGraphKindVar
  // The track address last seen by GRAPH_Refresh, and whether the command
  // line that Goto filled was seen held by this window.
  AddressValue lastTrack;
  bool lastTrackValid;
  bool gotoHeld;
  int pendingRowShift;  // cell rows the picture moved up since the last drawing
  std::uint32_t bodyWord;
  // The scroll state at the last drawing.
  int lastScrollColumn, lastColumns, lastLines, lastScrollLine, lastZoomCode;
  int pendingShift;  // cell columns the index origin moved since the last drawing
  bool headerRedraw;
  // Cursor (pixels, -1 unset) and where its marker lines are drawn.
  int cursorX, cursorY, markerX, markerY;
  bool pointed;
  std::int64_t currentIndex;
  AddressValue pointedAddress;
  bool highlightShown;
  bool selectXPending;
  int selectXFirst;
  std::int64_t selectXIndex;
  bool selectYPending;
  int selectYFirst;
  GraphStyle style;
  std::array<std::uint8_t, kGraphTickColumns> columnTicks;
  std::array<std::uint8_t, kGraphTickColumns> rowTicks;
  bool gridRepaint;
  bool completeRedraw;
  std::uint8_t drawState;
  std::array<std::uint8_t, kGraphTickColumns> columnDone;
};

// ---- Target services --------------------------------------------------------------------------
struct GraphTargetServices {
  // Reads count bytes; true when they were read.
  bool (*read)(const AddressValue& address, std::uint8_t* destination, std::uint32_t count) = nullptr;
  // Shows why the last read failed.
  void (*showReadError)() = nullptr;
  bool (*littleEndian)() = nullptr;
  // Converts the image (least significant byte first) of a floating-point
  // number of the kind (the low byte of the value kind).
  SoftFloat (*convertFloat)(std::uint32_t kind, const std::uint8_t* image) = nullptr;
  // Gives the address the access class of data accesses.
  void (*resolveDataAccess)(AddressValue& address) = nullptr;
  // Print an address and the symbol at it through the output vector.
  void (*printAddress)(const AddressValue& address) = nullptr;
  void (*printSymbol)(const AddressValue& address) = nullptr;
  // The track address that windows follow (the data track address when
  // set, else the program track address); false when none is set.
  bool (*trackAddress)(AddressValue& address) = nullptr;
  // Makes the address both track addresses.
  void (*setTrackAddress)(const AddressValue& address) = nullptr;
  // True while the target state changed since the last draw pass.
  bool (*targetChanged)() = nullptr;
  // The toolbar's "Find...": opens the memory search over the first series
  // of the current graphic window.
  void (*findInWindow)() = nullptr;
};
void GRAPH_SetTargetServices(const GraphTargetServices& services);
const GraphTargetServices& GRAPH_TargetServices();

// ---- Opening ----------------------------------------------------------------------------------
// Defines and opens the window; what WIN_Open returns, 0 when no window was
// defined (or an open window of the same command was raised instead).
int GRAPH_OpenWindow(const GraphOpenArgs& args);
GraphWindowContext& GRAPH_Context(WindowRecord& window);
bool GRAPH_IsGraphWindow(const WindowRecord& window);

// ---- Values ---------------------------------------------------------------------------------------
// The value of one entry from its bytes (width bytes in the byte order given).
SoftFloat GRAPH_EntryValue(const GraphWindowContext& c, const std::uint8_t* bytes, bool littleEndian);
// Whether the elements of the series are little endian (its own byte
// order, else the target's).
bool GRAPH_SeriesLittleEndian(const GraphWindowContext& c, int series);
// The pixel row of a value on the vertical axis, the pixel column on the
// horizontal value axis (as floats; the caller truncates).
SoftFloat GRAPH_ValueToRow(const GraphWindowContext& c, const SoftFloat& value, int height);
SoftFloat GRAPH_ValueToColumn(const GraphWindowContext& c, const SoftFloat& value);
// The smallest k from -56 upward with 2^k >= scale (56 when even 2^55 is
// smaller).
int GRAPH_ScaleExponent(const SoftFloat& scale);
// A float value truncated toward zero and saturated to the int range.
int GRAPH_FloatToPixel(const SoftFloat& value);

// ---- Index axis ----------------------------------------------------------------------------------
std::int64_t GRAPH_ApplyZoomCode(int code, std::int64_t value);
std::int64_t GRAPH_ZoomFactor(int code);
std::int64_t GRAPH_IndexToPixel(const GraphWindowContext& c, std::int64_t position);
std::int64_t GRAPH_PixelToIndex(const GraphWindowContext& c, std::int64_t pixel);
void GRAPH_ResetZoom(GraphWindowContext& c);

// ---- Zoom ------------------------------------------------------------------------------------------
void GRAPH_ZoomInXStep(WindowRecord& window);
void GRAPH_ZoomOutXStep(WindowRecord& window);
void GRAPH_ZoomInX(WindowRecord& window);   // one octave (toolbar In)
void GRAPH_ZoomOutX(WindowRecord& window);
void GRAPH_FullX(WindowRecord& window);
void GRAPH_ZoomInY(WindowRecord& window);
void GRAPH_ZoomOutY(WindowRecord& window);
void GRAPH_FullY(WindowRecord& window);
// XY mode: both axes at once (the full view gives both the range of both).
void GRAPH_ZoomInBoth(WindowRecord& window);
void GRAPH_ZoomOutBoth(WindowRecord& window);
void GRAPH_FullBoth(WindowRecord& window);
// The toolbar of the window's mode: In, Out and Full of the horizontal axis,
// then of the vertical axis ("x" icons); XY windows first both axes.
CommandEntry* GRAPH_Toolbar(const GraphWindowContext& context);
// The local menu: "Zoom &Window" completes a pending horizontal selection;
// locked (at window event 1, before the menu opens) while none is pending.
CommandEntry* GRAPH_LocalMenu();

// ---- Drawing ---------------------------------------------------------------------------------------
int GRAPH_DrawSeries(WindowRecord& window);
int GRAPH_DrawXYFFT(WindowRecord& window);
void GRAPH_ResetDrawing(WindowRecord& window);
// Moves the drawn cell columns of the bitmap and of the column-done map by
// shift columns (positive: the picture moves left) and marks the uncovered
// ones not drawn.
void GRAPH_ShiftColumns(WindowRecord& window, int shift);
// Moves the cell rows of the bitmap up by shift rows (negative: down),
// clears the uncovered ones and paints the grid of the value axis again.
void GRAPH_ShiftRows(WindowRecord& window, int shift);
void GRAPH_DrawIndexRuler(WindowRecord& window, std::int64_t origin, std::int64_t q, std::int64_t lastIndex);
// Window selection with the mouse: the first call makes the selection
// pending at the cursor, the second zooms the axis to the range between.
void GRAPH_SelectX(WindowRecord& window);
void GRAPH_SelectY(WindowRecord& window);
// Window events: a press puts the cursor (and in index mode the current
// entry) under the pointer or ends a pending selection that encloses it; a
// drag starts and follows selections; 7 cancels them.  1 when used.
int GRAPH_Event(WindowRecord& window, int code);
// Scroll handler: the window system's pending request moves the index
// origin (index mode) or the value offsets, whole cells or lines at a time;
// integer kinds keep the view within their value range.
int GRAPH_Scroll(WindowRecord& window);
// The pointer information after the pointed address and its symbol (index
// mode; empty in XY and FFT windows): " | index: ", the current entry,
// " | C:", the value at the cursor row, " | " and the zoom in pixels per
// entry or entries per pixel.
std::string GRAPH_PointerInfo(WindowRecord& window);
// The status painter of the window that has the input focus: the pointed
// address, two blanks, its symbol and GRAPH_PointerInfo.
void GRAPH_PaintPointerInfo();

// ---- Goto and track following ------------------------------------------------------------------
// The update handler of every pass: a redraw when the target changed; while
// a goto or find is pending from this window (goto state set) and another
// window has the input focus, a new track address that lies in a series
// becomes the cursor and is brought into view.  The end of the command that
// Goto started (GRAPH_AfterCommand) ends the goto.
void GRAPH_Refresh(WindowRecord& window);
void GRAPH_AfterCommand(WindowRecord& window);
// Toolbar "Goto...": the command line gets "D.GOTO " for this window.
void GRAPH_Goto(WindowRecord& window);
// Toolbar "Find...": the memory search over the first series; its hits
// (track addresses) move the cursor.
void GRAPH_Find(WindowRecord& window);

// ---- FFT --------------------------------------------------------------------------------------------
void GRAPH_InitFFTTables(GraphWindowContext& c);
// In place on the first n complex samples (n a power of two up to 1024):
// the transform X[k] = sum of x[j] e^(-2 pi i k j / n), the window function
// (each sample weighed once, sample n-1-i like sample i), and both in turn.
void GRAPH_FFT(GraphWindowContext& c, int n);
void GRAPH_ApplyWindowFunction(GraphWindowContext& c, int n);
void GRAPH_WindowedFFT(GraphWindowContext& c, int n);
