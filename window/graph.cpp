// The shared graphic window: opening, axes, drawing and the FFT.
#include "window/graph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "core/host/os.h"
#include "window/chart.h"
#include "window/chartaxis.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"
#include "window/winout.h"

// The context lives in the window's private block, which is freed without
// running destructors.
static_assert(std::is_trivially_destructible_v<GraphWindowContext>);

namespace {

GraphTargetServices g_services;

constexpr std::uint32_t kDefineFlags = 0x380020;
constexpr int kLeftColumns = 16;
constexpr int kTopLines = 3;
constexpr int kHeaderLines = 2;
constexpr std::uint32_t kSliceMs = 60;
constexpr int kPixelLimit = 1000000000;

// Plane offsets of the series: A[i] always, B[i] too when not negative
// (colour indexes 1, 2, 4, 5, 6, 3).
constexpr int kPlaneA[kGraphSeriesMax] = {0, 16, 32, 0, 16, 0};
constexpr int kPlaneB[kGraphSeriesMax] = {-1, -1, -1, 32, 32, 16};

SoftFloat Float(std::int64_t v) { return MATH_Int64ToFloat(v); }
SoftFloat Pow2(int k) { return MATH_FloatLdexp(k, Float(1)); }
SoftFloat Sub(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatSub(b, a); }  // a - b
SoftFloat Add(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatAdd(a, b); }
SoftFloat Mul(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatMul(a, b); }
bool Less(const SoftFloat& a, const SoftFloat& b) { return MATH_FloatLess(a, b) != 0; }
SoftFloat Pi() {
  SoftFloat pi;
  MATH_ParseFloat("3.141592653589793", &pi);
  return pi;
}
bool IsNaN(const SoftFloat& f) { return f.cls == kFloatNaN || f.cls == kFloatSNaN; }

// The extremes' reset values: +2^16446 and -2^16446.
SoftFloat HugePositive() { return MATH_FloatLdexp(16446, Float(1)); }
SoftFloat HugeNegative() { return MATH_FloatNegate(HugePositive()); }

bool LittleEndianTarget() { return g_services.littleEndian ? g_services.littleEndian() : true; }

int CellWidth(const WindowRecord& w) { return CHART_CellWidth(w); }
int CellHeight(const WindowRecord& w) { return CHART_CellHeight(w); }
int VisibleColumns(const WindowRecord& w) { return CHART_BodyPixelWidth(w) / CellWidth(w); }
int VisibleLines(const WindowRecord& w) { return CHART_BodyPixelHeight(w) / CellHeight(w); }

// Marks the window for a complete redraw of axes, header and picture.
void RequestComplete(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  c.completeRedraw = true;
  w.redraw |= kRedrawFull;
}

// The float axis exponent that shows the span over the pixels: from 56 down
// while k >= -55 and 2^k * (pixels - 1) * 0.5 is not less than the span.
int FitExponent(const SoftFloat& span, int pixels) {
  int k = kGraphExponentMax;
  const SoftFloat half = MATH_FloatLdexp(-1, Float(std::max(pixels - 1, 0)));
  while (k >= -55 && !Less(Mul(Pow2(k), half), span)) --k;
  return k;
}

void SetY(GraphWindowContext& c, int k) {
  c.ky = std::clamp(k, -kGraphExponentMax, kGraphExponentMax);
  c.scaleY = Pow2(c.ky);
}
void SetX(GraphWindowContext& c, int k) {
  c.kx = std::clamp(k, -kGraphExponentMax, kGraphExponentMax);
  c.scaleX = Pow2(c.kx);
}

// ---- Cells and ticks -------------------------------------------------------------------------

// Clears count cells of a cell row from the first column and paints the
// grid points of the tick buffers into overlay byte 1.
void ClearCells(WindowRecord& w, int firstColumn, int row, int count) {
  GraphWindowContext& c = GRAPH_Context(w);
  for (int i = 0; i < count; ++i) {
    const int column = firstColumn + i;
    std::uint8_t* glyph = CHART_CellGlyph(w, column, row);
    if (!glyph) continue;
    std::memset(glyph, 0, static_cast<std::size_t>(w.bytesPerCell));
    if (w.bytesPerCell < 12 || column < 0 || column >= kGraphTickColumns || row < 0 || row >= kGraphTickColumns)
      continue;
    const std::uint8_t ct = c.columnTicks[static_cast<std::size_t>(column)];
    const std::uint8_t rt = c.rowTicks[static_cast<std::size_t>(row)];
    if (ct && rt) glyph[w.bytesPerCell - 12 + 1] = static_cast<std::uint8_t>((ct & 0xF) | ((rt & 0xF) << 4));
  }
}

void ClearColumn(WindowRecord& w, int column, int lines) {
  for (int row = 0; row < lines; ++row) ClearCells(w, column, row, 1);
}

void ClearBitmap(WindowRecord& w) {
  const int columns = VisibleColumns(w), lines = VisibleLines(w);
  for (int row = 0; row < lines; ++row) ClearCells(w, 0, row, columns);
  GraphWindowContext& c = GRAPH_Context(w);
  c.markerX = c.markerY = -1;
  c.highlightShown = false;
}

// ---- Axes and header -----------------------------------------------------------------------------

// The value shown at a pixel row (the bottom row is row height - 1).
SoftFloat RowValue(const GraphWindowContext& c, int row, int height) {
  return Add(Mul(Float(height - 1 - row), c.scaleY), c.offsetY);
}

// The vertical axis: the series' values.
ChartAxisKind VerticalAxis(const GraphWindowContext& c) {
  ChartAxisKind axis;
  axis.bits = c.bits;
  axis.isSigned = c.isSigned;
  axis.decimal = c.isDecimal;
  axis.log = c.log;
  return axis;
}

// The horizontal value axis of XY and FFT windows in the header: in FFT
// mode the frequencies from 0 to half the sampling frequency, in XY mode
// the values of the series.
ChartAxisKind HorizontalAxis(const GraphWindowContext& c, SoftFloat& range) {
  range = c.fullScale;
  if (!c.fftLength) return VerticalAxis(c);
  ChartAxisKind axis;
  axis.decimal = true;
  range = MATH_FloatLdexp(-1, c.samplingFrequency);
  return axis;
}

void DrawHorizontalValueAxis(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  SoftFloat range;
  const ChartAxisKind axis = HorizontalAxis(c, range);
  CHART_SetValueHScroll(w, axis.bits, range, axis.isSigned, axis.log, c.offsetX, c.scaleX);
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(0xC400);
  CHART_DrawValueRuler(w, axis, c.offsetX, c.scaleX, c.columnTicks);
}

// The vertical value axis in the left area; its labelled rows get grid
// marks.
void DrawValueAxis(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  CHART_SetValueScrollBar(w, c.bits, c.fullScale, c.isSigned, c.log, c.offsetY, c.scaleY);
  CHART_DrawValueScale(w, VerticalAxis(c), c.offsetY, c.scaleY, c.rowTicks);
}

// The two header lines: cleared, with the cell 0x10 in their last column.
void ClearHeader() {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_ClearToEol(0xC400 | ' ');
  WIN_GoTo(0, 1);
  WIN_ClearToEol(0xC800 | ' ');
  // The corner above the value axis ends in a separator cell.
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(kLeftColumns - 1, 1);
  WIN_PutCell(0xCE10);
  WIN_GoTo(kLeftColumns - 1, 2);
  WIN_PutCell(0xCC10);
}

// ---- Target reads ------------------------------------------------------------------------------------

// A block of one series: the bytes from an 8-byte aligned address on.
struct Block {
  std::vector<std::uint8_t> bytes;
  std::uint32_t base = 0;       // offset of bytes[0]
  std::int64_t firstIndex = 0;  // entries held: [firstIndex, endIndex)
  std::int64_t endIndex = 0;
};

// Reads the entries [index, index + count) of a series; false after a
// failed read.
bool ReadBlock(const GraphWindowContext& c, int series, std::int64_t index, std::int64_t count, Block& b) {
  const AddressValue& start = c.starts[static_cast<std::size_t>(series)];
  const std::uint64_t first = start.offset + static_cast<std::uint64_t>(index) * c.step;
  const std::uint64_t last = first + static_cast<std::uint64_t>(count - 1) * c.step + c.width;  // exclusive
  const std::uint64_t from = first & ~std::uint64_t{7};
  const std::uint64_t to = (last + 7) & ~std::uint64_t{7};
  b.bytes.assign(static_cast<std::size_t>(to - from), 0);
  b.base = static_cast<std::uint32_t>(from);
  b.firstIndex = index;
  b.endIndex = index + count;
  if (!g_services.read) return false;
  return g_services.read(AddressValue{static_cast<std::uint32_t>(from), start.access}, b.bytes.data(),
                         static_cast<std::uint32_t>(b.bytes.size()));
}

SoftFloat BlockValue(const GraphWindowContext& c, const Block& b, int series, std::int64_t index, bool little) {
  const std::uint64_t at = c.starts[static_cast<std::size_t>(series)].offset + static_cast<std::uint64_t>(index) * c.step;
  const std::size_t offset = static_cast<std::size_t>(at - b.base);
  if (offset + c.width > b.bytes.size()) {
    SoftFloat nan;
    nan.cls = kFloatNaN;
    return nan;
  }
  return GRAPH_EntryValue(c, b.bytes.data() + offset, little);
}

// Entries per block: 128 elements' worth of bytes.
std::int64_t BlockEntries(const GraphWindowContext& c) {
  return std::max<std::int64_t>(1, 128 * static_cast<std::int64_t>(c.width) / std::max<std::uint32_t>(c.step, 1));
}

void ReadFailed(WindowRecord& w) {
  if (g_services.showReadError) g_services.showReadError();
  GRAPH_ResetDrawing(w);
  GRAPH_Context(w).drawState = kGraphRestart;
}

constexpr int kCursorMarker = 6;

void EraseMarkers(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  const int columns = VisibleColumns(w), lines = VisibleLines(w);
  if (c.markerX >= 0) CHART_SetColumnPixels(w, c.markerX, lines, kCursorMarker, false);
  if (c.markerY >= 0) CHART_SetMarkerRow(w, c.markerY, columns, false);
  c.markerX = c.markerY = -1;
}

// The finishing steps of every drawing: the cursor's marker lines, the
// highlight of a pending selection, and the body's cell word toggled.
void Finish(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  const int columns = VisibleColumns(w), lines = VisibleLines(w);
  const int width = CHART_BodyPixelWidth(w), height = CHART_BodyPixelHeight(w);
  const int wantX = c.pointed ? c.cursorX : -1;
  const int wantY = c.pointed ? c.cursorY : -1;
  if (wantX != c.markerX) {
    if (c.markerX >= 0) CHART_SetColumnPixels(w, c.markerX, lines, kCursorMarker, false);
    if (wantX >= 0) CHART_SetColumnPixels(w, wantX, lines, kCursorMarker, true);
    c.markerX = wantX;
  }
  if (wantY != c.markerY) {
    if (c.markerY >= 0) CHART_SetMarkerRow(w, c.markerY, columns, false);
    if (wantY >= 0) CHART_SetMarkerRow(w, wantY, columns, true);
    c.markerY = wantY;
  }
  if ((c.selectXPending || c.selectYPending) && c.pointed) {
    CHART_ClearHighlight(w);
    int x1 = 0, x2 = width - 1, y1 = 0, y2 = height - 1;
    if (c.selectXPending) {
      x1 = std::min(c.selectXFirst, c.cursorX);
      x2 = std::max(c.selectXFirst, c.cursorX);
    }
    if (c.selectYPending) {
      y1 = std::min(c.selectYFirst, c.cursorY);
      y2 = std::max(c.selectYFirst, c.cursorY);
    }
    CHART_SetHighlight(w, std::clamp(x1, 0, width - 1), y1, std::clamp(x2, 0, width - 1), y2);
    c.highlightShown = true;
  } else if (c.highlightShown) {
    CHART_ClearHighlight(w);
    c.highlightShown = false;
  }
  c.bodyWord ^= kChartToggle;
  CHART_FillBody(w, c.bodyWord);
}

void UpdateExtremes(SoftFloat& minimum, SoftFloat& maximum, const SoftFloat& v) {
  if (IsNaN(v)) return;
  if (Less(v, minimum)) minimum = v;
  if (Less(maximum, v)) maximum = v;
}

// Draws one value of a series at pixel column x in the style.
struct Previous {
  bool valid = false;
  int x = 0;
  int y = 0;
  // Vector lines between entries of one pixel column are vertical; while
  // the entries stay in the column their rows only widen one run, drawn
  // when the column is left (the same pixels as the lines).
  bool spanning = false;
  int lo = 0;
  int hi = 0;
};

void FlushSpan(WindowRecord& w, int series, Previous& previous) {
  if (!previous.spanning) return;
  previous.spanning = false;
  if (previous.x < 0 || previous.x >= CHART_BodyPixelWidth(w)) return;
  const int lo = std::max(previous.lo, 0), hi = std::min(previous.hi, CHART_BodyPixelHeight(w) - 1);
  if (lo > hi) return;
  const bool three = w.bytesPerCell >= 48;
  for (int p : {kPlaneA[series], kPlaneB[series]})
    if (p >= 0 && (three || p == 0)) CHART_DrawVerticalRun(w, previous.x, lo, hi, p);
}

void DrawStyled(WindowRecord& w, const GraphWindowContext& c, int series, int x, const SoftFloat& row, int height,
                Previous& previous) {
  const int planes[2] = {kPlaneA[series], kPlaneB[series]};
  const int y = GRAPH_FloatToPixel(row);
  const bool three = w.bytesPerCell >= 48;
  if (c.style == GraphStyle::Vector) {
    if (previous.valid && x == previous.x && !IsNaN(row)) {
      if (!previous.spanning) {
        previous.spanning = true;
        previous.lo = previous.hi = previous.y;
      }
      previous.lo = std::min(previous.lo, y);
      previous.hi = std::max(previous.hi, y);
      previous.y = y;
      return;
    }
    FlushSpan(w, series, previous);
  }
  for (int p : planes) {
    if (p < 0 || (!three && p != 0)) continue;
    switch (c.style) {
      case GraphStyle::Points:
        if (x >= 0 && y >= 0 && y < height) CHART_DrawVerticalRun(w, x, y, y, p);
        break;
      case GraphStyle::Impulses: {
        if (x < 0) break;
        const int zero = GRAPH_FloatToPixel(GRAPH_ValueToRow(c, Float(0), height));
        int upper = std::min(y, zero), lower = std::max(y, zero);
        upper = std::max(upper, 0);
        if (lower >= height) lower = height - 1;
        if (lower >= 0 && upper < height) CHART_DrawVerticalRun(w, x, upper, lower, p);
        break;
      }
      case GraphStyle::Vector:
        if (previous.valid) CHART_DrawLine(w, previous.x, previous.y, x, y, p);
        break;
      case GraphStyle::Steps:
        if (previous.valid) {
          CHART_DrawLine(w, previous.x, previous.y, x, previous.y, p);
          CHART_DrawLine(w, x, previous.y, x, y, p);
        }
        break;
    }
  }
  if (IsNaN(row)) {
    previous.valid = false;
    return;
  }
  if (c.style == GraphStyle::Vector || c.style == GraphStyle::Steps) previous = Previous{true, x, y};
}

}  // namespace

// ---- Services -------------------------------------------------------------------------------------

void GRAPH_SetTargetServices(const GraphTargetServices& services) { g_services = services; }
const GraphTargetServices& GRAPH_TargetServices() { return g_services; }

GraphWindowContext& GRAPH_Context(WindowRecord& window) { return window.PrivateAs<GraphWindowContext>(); }

bool GRAPH_IsGraphWindow(const WindowRecord& window) {
  return window.draw == &GRAPH_DrawSeries || window.draw == &GRAPH_DrawXYFFT;
}

// ---- Values -----------------------------------------------------------------------------------------

bool GRAPH_SeriesLittleEndian(const GraphWindowContext& c, int series) {
  const int order = series >= 0 && series < kGraphSeriesMax ? c.byteOrders[static_cast<std::size_t>(series)] : -1;
  return order < 0 ? LittleEndianTarget() : order == 1;
}

SoftFloat GRAPH_EntryValue(const GraphWindowContext& c, const std::uint8_t* bytes, bool little) {
  const std::uint32_t w = c.width;
  SoftFloat v;
  if (c.kind & kGraphFloat) {
    std::uint8_t image[16] = {};
    const std::uint32_t n = std::min<std::uint32_t>(w, sizeof image);
    for (std::uint32_t i = 0; i < n; ++i) image[i] = little ? bytes[i] : bytes[n - 1 - i];
    if (g_services.convertFloat) {
      v = g_services.convertFloat(c.kind & 0xFF, image);
    } else {
      v.cls = kFloatNaN;
    }
  } else {
    std::uint64_t u = 0;
    int bits = 8;
    if (w == 2 || w == 3 || w == 4 || w == 6 || w == 8) {
      for (std::uint32_t i = 0; i < w; ++i) {
        const std::uint64_t byte = little ? bytes[i] : bytes[w - 1 - i];
        u |= byte << (8 * i);
      }
      bits = static_cast<int>(8 * w);
    } else {
      u = bytes[0];
    }
    if (c.isSigned) {
      std::int64_t s = static_cast<std::int64_t>(u);
      if (bits < 64) {
        const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
        s = static_cast<std::int64_t>((u ^ sign) - sign);
      }
      v = MATH_Int64ToFloat(s);
    } else {
      v = MATH_UInt64ToFloat(u);
    }
  }
  if (c.log) v = MATH_FloatLog10(v);
  return v;
}

SoftFloat GRAPH_ValueToRow(const GraphWindowContext& c, const SoftFloat& value, int height) {
  // (height - 1) - (v - offset) * 2^-k
  const SoftFloat scaled = MATH_FloatLdexp(-c.ky, Sub(value, c.offsetY));
  return Sub(Float(height - 1), scaled);
}

SoftFloat GRAPH_ValueToColumn(const GraphWindowContext& c, const SoftFloat& value) {
  return MATH_FloatLdexp(-c.kx, Sub(value, c.offsetX));
}

int GRAPH_ScaleExponent(const SoftFloat& scale) {
  for (int k = -kGraphExponentMax; k < kGraphExponentMax; ++k)
    if (!Less(Pow2(k), scale)) return k;
  return kGraphExponentMax;
}

int GRAPH_FloatToPixel(const SoftFloat& value) {
  if (IsNaN(value)) return -kPixelLimit;
  if (value.cls == kFloatInf) return value.sign ? -kPixelLimit : kPixelLimit;
  const std::int64_t v = MATH_FloatToI64(value);
  return static_cast<int>(std::clamp<std::int64_t>(v, -kPixelLimit, kPixelLimit));
}

// ---- Index axis ---------------------------------------------------------------------------------------

// The chart's scale codes (window/chart.h), except that below e = 4 a
// mantissa only counts in quarters.
std::int64_t GRAPH_ApplyZoomCode(int code, std::int64_t value) {
  const int m = code & 15;
  const int e = code >> 4;
  if (e > 47) return INT64_MAX / 4;
  if (m != 0 && e < 4) return ((value * (4 + m / 4)) << e) >> 2;
  return CHART_ScaleValue(code, value);
}

std::int64_t GRAPH_ZoomFactor(int code) { return GRAPH_ApplyZoomCode(code, 256); }

std::int64_t GRAPH_IndexToPixel(const GraphWindowContext& c, std::int64_t position) {
  const int m = c.zoomCode & 15;
  const int e = c.zoomCode >> 4;
  const std::int64_t d = position - c.origin;
  if (e > 62) return 0;
  if (m != 0 && e < 4) return (d * 4 / (4 + m / 4)) >> e;
  return CHART_UnscaleValue(c.zoomCode, d);
}

std::int64_t GRAPH_PixelToIndex(const GraphWindowContext& c, std::int64_t pixel) {
  if (c.xy != GraphXY::Off || c.fftLength) return 0;
  return c.origin + pixel * c.zoom / 256;
}

void GRAPH_ResetZoom(GraphWindowContext& c) {
  c.zoomCode = kGraphZoomMin;
  c.zoom = GRAPH_ZoomFactor(c.zoomCode);
  c.fullViewPending = false;
}

// ---- Opening --------------------------------------------------------------------------------------------

int GRAPH_OpenWindow(const GraphOpenArgs& a) {
  const int n = static_cast<int>(std::min<std::size_t>(a.starts.size(), kGraphSeriesMax));
  if (n < 1) return 0;
  // 1. The window: three planes for several curves over the index.
  const bool three = n > 1 && a.xy == GraphXY::Off;
  WindowRecord* w = WIN_Define(three ? kDefineFlags | kDefThreePlanes : kDefineFlags, kLeftColumns, kTopLines,
                               kLeftColumns, kHeaderLines, sizeof(GraphWindowContext));
  if (!w) return 0;
  GraphWindowContext& c = *new (w->Private()) GraphWindowContext{};
  const int W = CellWidth(*w), H = CellHeight(*w);

  // 2. Format and modes.
  c.gotoState = a.gotoState;
  c.kind = a.kind;
  c.width = std::max<std::uint32_t>(a.width, 1);
  c.step = std::max<std::uint32_t>(a.step, 1);
  c.log = a.log;
  c.xy = a.xy;
  c.style = a.style;
  c.fftLength = a.fftLength;
  c.fftWindow = a.fftWindow;
  c.complex = a.complex;
  c.samplingFrequency = a.samplingFrequency;
  c.offsetY = c.offsetX = Float(0);
  c.isSigned = (a.kind & 0xFF) == kGraphSigned && !(a.kind & kGraphFloat);
  c.isDecimal = !(a.kind & kGraphFloat) && ((a.kind & 0xFF) == kGraphSigned || (a.kind & 0xFF) == kGraphSignedDecimal);
  if (c.fftLength) GRAPH_InitFFTTables(c);

  // 3. Bits and full scale.
  if (a.kind & kGraphFloat) {
    c.bits = 0;
    c.fullScale = Float(0);
  } else {
    c.bits = static_cast<int>(8 * c.width);
    c.fullScale = c.bits - 1 > 63 ? Float(0) : MATH_FloatLdexp(c.bits, Float(1));
  }

  // 4. Requested size and default vertical scale.
  int ky = 0;
  if (c.fftLength) {
    ky = c.bits - 8;
    if (c.bits > 0 && c.bits < 31) w->requestedHeight = ((1 << c.bits) + H - 1) / H;
    w->requestedWidth = (W + c.fftLength / 2) / W;
  } else if (c.log) {
    ky = -4;
  } else if (c.bits > 0) {
    ky = c.bits - 8;
    w->requestedHeight = (256 + H - 1) / H;
    if (c.xy != GraphXY::Off) w->requestedWidth = (256 + W - 1) / W;
    if (c.isSigned) c.offsetY = MATH_FloatNegate(MATH_FloatLdexp(c.bits - 1, Float(1)));
  }
  // 5. A given scale; without one the first drawing fits the values.
  c.autoScale = IsNaN(a.scale);
  if (!IsNaN(a.scale)) {
    ky = GRAPH_ScaleExponent(a.scale);
    c.offsetY = a.offset.cls == kFloatNaN ? Float(0) : a.offset;
  }
  // 6. The horizontal value axis starts equal to the vertical one.
  SetY(c, ky);
  if (c.xy != GraphXY::Off || c.fftLength) {
    SetX(c, ky);
    c.offsetX = c.offsetY;
  }

  // 7. Handlers.
  w->draw = (c.xy != GraphXY::Off || c.fftLength) ? &GRAPH_DrawXYFFT : &GRAPH_DrawSeries;
  w->scroll = &GRAPH_Scroll;
  w->elementCommand = &GRAPH_Event;
  w->statusPainter = &GRAPH_PaintPointerInfo;
  w->update = &GRAPH_Refresh;
  c.windowKind = a.varWindow ? kGraphKindVar : kGraphKindData;
  w->buttonTable = GRAPH_Toolbar(c);
  w->localTables[0] = GRAPH_LocalMenu();
  CHART_StandardHandlers(*w);

  // 8. The index axis.
  if (c.fftLength) {
    c.entries = static_cast<std::int64_t>(c.fftLength) * 256;
    c.fftBytes = a.end.offset - a.starts[0].offset + 1;
    c.minX = Float(0);
    c.maxX = MATH_FloatLdexp(-1, c.samplingFrequency);
  } else {
    const std::int64_t span = static_cast<std::int64_t>(a.end.offset) - a.starts[0].offset;
    c.entries = std::max<std::int64_t>(span, 0) / c.step * 256;
  }

  // 9. The series.
  c.seriesCount = n;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    AddressValue s = a.starts[k];
    if (g_services.resolveDataAccess) g_services.resolveDataAccess(s);
    c.starts[k] = s;
  }
  for (std::size_t k = 0; k < c.byteOrders.size(); ++k) {
    const int order = k < a.byteOrders.size() ? a.byteOrders[k] : -1;
    c.byteOrders[k] = static_cast<std::int8_t>(order == 0 || order == 1 ? order : -1);
  }

  // 10, 11. Body word and header.
  c.bodyWord = CHART_BodyWord(*w, three ? kChartThreePlanes : kChartOnePlane);
  ClearHeader();

  // 12, 13. Zoom, full view at the first drawing, state.
  GRAPH_ResetZoom(c);
  if (c.xy == GraphXY::Off && !c.fftLength) c.fullViewPending = true;
  c.minY = HugePositive();
  c.maxY = HugeNegative();
  if (!c.fftLength) {
    c.minX = HugePositive();
    c.maxX = HugeNegative();
  }
  c.drawState = kGraphIncomplete;
  c.gridRepaint = true;
  c.completeRedraw = true;
  c.lastColumns = c.lastLines = 0;
  c.lastScrollColumn = c.lastScrollLine = c.lastZoomCode = -1;
  c.cursorX = c.cursorY = c.markerX = c.markerY = -1;
  CHART_FillBody(*w, c.bodyWord);
  return WIN_Open();
}

// ---- Zoom ----------------------------------------------------------------------------------------------------

namespace {

void AfterIndexZoom(WindowRecord& w, std::int64_t keep, int column) {
  GraphWindowContext& c = GRAPH_Context(w);
  c.zoom = GRAPH_ZoomFactor(c.zoomCode);
  c.origin = std::max<std::int64_t>(0, keep - c.zoom * column / 256);
  RequestComplete(w);
}

// The entry under the cursor (or the middle of the body) and its column.
void ZoomAnchor(WindowRecord& w, std::int64_t& index, int& column) {
  GraphWindowContext& c = GRAPH_Context(w);
  column = c.pointed && c.cursorX >= 0 ? c.cursorX : CHART_BodyPixelWidth(w) / 2;
  index = GRAPH_PixelToIndex(c, column);
}

void ZoomFloatY(WindowRecord& w, int direction) {
  GraphWindowContext& c = GRAPH_Context(w);
  c.selectYPending = false;
  const int height = CHART_BodyPixelHeight(w);
  const int row = c.pointed && c.cursorY >= 0 ? c.cursorY : height / 2;
  const SoftFloat position = Float(height - 1 - row);
  const SoftFloat value = Add(Mul(position, c.scaleY), c.offsetY);
  SetY(c, c.ky + direction);
  c.offsetY = Sub(value, Mul(position, c.scaleY));
  if (direction > 0 && c.bits > 0 && !c.log && c.ky > 0 && !MATH_FloatIsNegative(c.offsetY)) {
    const std::int64_t o = MATH_FloatToI64(c.offsetY);
    c.offsetY = Float(o - o % (std::int64_t{1} << std::min(c.ky, 62)));
  }
  RequestComplete(w);
}

void ZoomFloatX(WindowRecord& w, int direction) {
  GraphWindowContext& c = GRAPH_Context(w);
  c.selectXPending = false;
  const int column = c.pointed && c.cursorX >= 0 ? c.cursorX : CHART_BodyPixelWidth(w) / 2;
  const SoftFloat position = Float(column);
  const SoftFloat value = Add(Mul(position, c.scaleX), c.offsetX);
  SetX(c, c.kx + direction);
  c.offsetX = Sub(value, Mul(position, c.scaleX));
  RequestComplete(w);
}

}  // namespace

void GRAPH_ZoomInXStep(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  if (c.xy != GraphXY::Off || c.fftLength) return ZoomFloatX(w, -1);
  c.selectXPending = false;
  std::int64_t keep = 0;
  int column = 0;
  ZoomAnchor(w, keep, column);
  if (c.zoomCode > kGraphZoomMin) --c.zoomCode;
  AfterIndexZoom(w, keep, column);
}

void GRAPH_ZoomOutXStep(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  if (c.xy != GraphXY::Off || c.fftLength) return ZoomFloatX(w, 1);
  c.selectXPending = false;
  std::int64_t keep = 0;
  int column = 0;
  ZoomAnchor(w, keep, column);
  if (c.zoomCode < kGraphZoomMax) ++c.zoomCode;
  AfterIndexZoom(w, keep, column);
}

void GRAPH_ZoomInX(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  if (c.xy != GraphXY::Off || c.fftLength) return ZoomFloatX(w, -1);
  // One octave: steps until the code is a multiple of 16.
  do {
    const int before = c.zoomCode;
    GRAPH_ZoomInXStep(w);
    if (c.zoomCode == before) break;
  } while (c.zoomCode % 16 != 0);
}

void GRAPH_ZoomOutX(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  if (c.xy != GraphXY::Off || c.fftLength) return ZoomFloatX(w, 1);
  do {
    const int before = c.zoomCode;
    GRAPH_ZoomOutXStep(w);
    if (c.zoomCode == before) break;
  } while (c.zoomCode % 16 != 0);
}

void GRAPH_FullX(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  if (c.xy != GraphXY::Off || c.fftLength) {
    SoftFloat minimum = c.minX, maximum = c.maxX;
    if (c.fftLength) {
      minimum = Float(0);
      maximum = MATH_FloatLdexp(-1, c.samplingFrequency);
    }
    if (MATH_FloatEqual(minimum, HugePositive()) || MATH_FloatEqual(minimum, maximum)) {
      SetX(c, 0);
      c.offsetX = Float(0);
    } else {
      SetX(c, FitExponent(Sub(maximum, minimum), CHART_BodyPixelWidth(w)));
      c.offsetX = minimum;
    }
    RequestComplete(w);
    return;
  }
  const int width = CHART_BodyPixelWidth(w);
  c.origin = 0;
  GRAPH_ResetZoom(c);
  while (c.zoomCode <= kGraphZoomFullMax && width * c.zoom / 256 < c.entries) {
    ++c.zoomCode;
    c.zoom = GRAPH_ZoomFactor(c.zoomCode);
  }
  c.zoomCode = std::min(c.zoomCode, kGraphZoomFullMax);
  c.zoom = GRAPH_ZoomFactor(c.zoomCode);
  RequestComplete(w);
}

void GRAPH_ZoomInY(WindowRecord& w) { ZoomFloatY(w, -1); }
void GRAPH_ZoomOutY(WindowRecord& w) { ZoomFloatY(w, 1); }

void GRAPH_FullY(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  if (MATH_FloatEqual(c.minY, HugePositive()) || MATH_FloatEqual(c.minY, c.maxY)) {
    SetY(c, 0);
    c.offsetY = Float(0);
  } else {
    SetY(c, FitExponent(Sub(c.maxY, c.minY), CHART_BodyPixelHeight(w)));
    c.offsetY = c.minY;
  }
  RequestComplete(w);
}

void GRAPH_ZoomInBoth(WindowRecord& w) {
  ZoomFloatY(w, -1);
  ZoomFloatX(w, -1);
}

void GRAPH_ZoomOutBoth(WindowRecord& w) {
  ZoomFloatY(w, 1);
  ZoomFloatX(w, 1);
}

void GRAPH_FullBoth(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  const SoftFloat minimum = Less(c.minX, c.minY) ? c.minX : c.minY;
  const SoftFloat maximum = Less(c.maxX, c.maxY) ? c.maxY : c.maxX;
  int k = 0;
  SoftFloat offset = Float(0);
  if (!MATH_FloatEqual(minimum, HugePositive()) && !MATH_FloatEqual(minimum, maximum)) {
    k = FitExponent(Sub(maximum, minimum), CHART_BodyPixelHeight(w));
    offset = minimum;
  }
  SetX(c, k);
  SetY(c, k);
  c.offsetX = c.offsetY = offset;
  RequestComplete(w);
}

namespace {

// The toolbar rows act on the window whose toolbar was used.
enum class ToolbarAction : std::uintptr_t { InX, OutX, FullX, InY, OutY, FullY, InBoth, OutBoth, FullBoth, Goto, Find };

int ToolbarRow(std::uintptr_t value) {
  WindowRecord* w = WIN_Current();
  if (!w || !GRAPH_IsGraphWindow(*w)) return 0;
  switch (static_cast<ToolbarAction>(value)) {
    case ToolbarAction::InX: GRAPH_ZoomInX(*w); break;
    case ToolbarAction::OutX: GRAPH_ZoomOutX(*w); break;
    case ToolbarAction::FullX: GRAPH_FullX(*w); break;
    case ToolbarAction::InY: GRAPH_ZoomInY(*w); break;
    case ToolbarAction::OutY: GRAPH_ZoomOutY(*w); break;
    case ToolbarAction::FullY: GRAPH_FullY(*w); break;
    case ToolbarAction::InBoth: GRAPH_ZoomInBoth(*w); break;
    case ToolbarAction::OutBoth: GRAPH_ZoomOutBoth(*w); break;
    case ToolbarAction::FullBoth: GRAPH_FullBoth(*w); break;
    case ToolbarAction::Goto: GRAPH_Goto(*w); break;
    case ToolbarAction::Find: GRAPH_Find(*w); break;
  }
  return 1;
}

constexpr CommandEntry Row(const char* label, ToolbarAction action) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, static_cast<std::uintptr_t>(action), &ToolbarRow, nullptr};
}
constexpr CommandEntry kToolbarEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_indexToolbar[] = {
    Row("[:jumpto]Goto...", ToolbarAction::Goto), Row("[:find]Find...", ToolbarAction::Find),
    Row("[:zoomin]In", ToolbarAction::InX),   Row("[:zoomout]Out", ToolbarAction::OutX),
    Row("[:zoomfull]Full", ToolbarAction::FullX), Row("[:zoominx]In", ToolbarAction::InY),
    Row("[:zoomoutx]Out", ToolbarAction::OutY), Row("[:zoomfullx]Full", ToolbarAction::FullY),
    kToolbarEnd,
};
CommandEntry g_fftToolbar[] = {
    Row("[:zoomin]In", ToolbarAction::InX),   Row("[:zoomout]Out", ToolbarAction::OutX),
    Row("[:zoomfull]Full", ToolbarAction::FullX), Row("[:zoominx]In", ToolbarAction::InY),
    Row("[:zoomoutx]Out", ToolbarAction::OutY), Row("[:zoomfullx]Full", ToolbarAction::FullY),
    kToolbarEnd,
};
CommandEntry g_xyToolbar[] = {
    Row("[:jumpto]Goto...", ToolbarAction::Goto), Row("[:find]Find...", ToolbarAction::Find),
    Row("[:rightleftdrag]In", ToolbarAction::InBoth), Row("[:rightleftdrag]Out", ToolbarAction::OutBoth),
    Row("[:rightleftdrag]Full", ToolbarAction::FullBoth), Row("[:zoomin]In", ToolbarAction::InX),
    Row("[:zoomout]Out", ToolbarAction::OutX),     Row("[:zoomfull]Full", ToolbarAction::FullX),
    Row("[:zoominx]In", ToolbarAction::InY),       Row("[:zoomoutx]Out", ToolbarAction::OutY),
    Row("[:zoomfullx]Full", ToolbarAction::FullY), kToolbarEnd,
};

// The local menu: "Zoom &Window" ends a pending horizontal selection.
int ZoomWindowRow(std::uintptr_t) {
  WindowRecord* w = WIN_Current();
  if (!w || !GRAPH_IsGraphWindow(*w)) return 0;
  if (GRAPH_Context(*w).selectXPending) GRAPH_SelectX(*w);
  return 1;
}

CommandEntry g_localMenu[] = {
    {kCmdTextItem, nullptr, nullptr, "Zoom &Window", 0, &ZoomWindowRow, nullptr},
    kToolbarEnd,
};

}  // namespace

CommandEntry* GRAPH_LocalMenu() { return g_localMenu; }

CommandEntry* GRAPH_Toolbar(const GraphWindowContext& c) {
  if (c.xy != GraphXY::Off) return g_xyToolbar;
  return c.fftLength ? g_fftToolbar : g_indexToolbar;
}

namespace {

// Steps this far stand for the ends (kScrollToEnd, kScrollToStart).
constexpr std::int32_t kScrollFar = 0x10000000;

// The value range of an integer kind that scrolling keeps the view in
// (lowest, highest); false where no limit applies.
bool ValueRange(const GraphWindowContext& c, SoftFloat& lowest, SoftFloat& highest) {
  if (c.bits < 2 || c.bits > 63 || c.log) return false;
  if (c.isSigned) {
    highest = MATH_FloatLdexp(c.bits - 1, Float(1));
    lowest = MATH_FloatNegate(highest);
  } else {
    lowest = Float(0);
    highest = MATH_FloatLdexp(c.bits, Float(1));
  }
  return true;
}

// Keeps an offset between lowest and highest - span.
SoftFloat ClampOffset(const SoftFloat& offset, const SoftFloat& lowest, const SoftFloat& highest,
                      const SoftFloat& span) {
  const SoftFloat top = Sub(highest, span);
  if (Less(top, offset)) return Less(top, lowest) ? lowest : top;
  if (Less(offset, lowest)) return lowest;
  return offset;
}

}  // namespace

int GRAPH_Scroll(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int32_t h = request.columnStep;
  const std::int32_t v = request.lineStep;
  const bool thumb = request.source == kScrollFromThumb && WIN_ThumbTarget() >= 0;
  const bool wheel = request.source == kScrollFromWheel;
  request = WinScrollRequest{};
  if (wheel && v != 0) {
    // The wheel zooms: a notch (three lines) is one step, four on the index
    // and frequency axes; towards the user zooms out.
    const int notches = std::max(std::abs(v) / 3, 1);
    const bool floatX = c.xy != GraphXY::Off;
    for (int i = 0; i < notches * (floatX ? 1 : 4); ++i) {
      if (v > 0) {
        GRAPH_ZoomOutXStep(w);
        if (floatX) ZoomFloatY(w, 1);
      } else {
        GRAPH_ZoomInXStep(w);
        if (floatX) ZoomFloatY(w, -1);
      }
    }
    return 1;
  }
  const int W = CellWidth(w), H = CellHeight(w);
  const int width = CHART_BodyPixelWidth(w), height = CHART_BodyPixelHeight(w);
  bool changed = false;
  if (h != 0) {
    changed = true;
    if (c.xy == GraphXY::Off && !c.fftLength) {
      if (thumb) {
        c.origin = std::clamp<std::int64_t>(WIN_ThumbTarget() * 256, 0, std::max<std::int64_t>(c.entries, 0));
      } else if (h >= kScrollFar) {
        const std::int64_t origin = c.entries - static_cast<std::int64_t>(width - 1) * c.zoom / 256;
        if (origin >= 0) c.origin = origin;
      } else if (h <= -kScrollFar) {
        c.origin = 0;
      } else {
        const std::int64_t moved = c.origin + static_cast<std::int64_t>(h) * W * c.zoom / 256;
        if (moved >= 0) {
          // Whole cell columns: the drawn ones move with the picture.
          c.origin = moved;
          c.pendingShift += h;
          c.headerRedraw = true;
          w.redraw |= kRedrawPartial;
          changed = v != 0;
        } else {
          c.origin = 0;
        }
      }
    } else {
      // Float axes: within frequencies 0 to half the sampling frequency, or
      // within the value range of an integer kind.
      SoftFloat lowest = Float(0), highest = MATH_FloatLdexp(-1, c.samplingFrequency);
      const bool limited = c.fftLength ? true : ValueRange(c, lowest, highest);
      const SoftFloat span = Mul(Float(width), c.scaleX);
      SoftFloat range;
      const ChartAxisKind axis = HorizontalAxis(c, range);
      if (thumb && !axis.log && range.cls >= 0 && !range.sign) {
        c.offsetX = CHART_ValueScrollOffset(w, false, axis.bits, range, axis.isSigned, WIN_ThumbTarget(), c.scaleX);
      } else if (h >= kScrollFar) {
        c.offsetX = Sub(highest, span);
      } else if (h <= -kScrollFar) {
        c.offsetX = lowest;
      } else {
        c.offsetX = Add(c.offsetX, Mul(Float(static_cast<std::int64_t>(h) * W), c.scaleX));
      }
      if (limited) c.offsetX = ClampOffset(c.offsetX, lowest, highest, span);
    }
  }
  if (v != 0) {
    changed = true;
    SoftFloat lowest, highest;
    const bool limited = ValueRange(c, lowest, highest);
    const SoftFloat span = Mul(Float(height), c.scaleY);
    if (thumb && !c.log && c.fullScale.cls >= 0 && !c.fullScale.sign) {
      c.offsetY = CHART_ValueScrollOffset(w, true, c.bits, c.fullScale, c.isSigned, WIN_ThumbTarget(), c.scaleY);
    } else if (v >= kScrollFar) {
      if (limited) c.offsetY = lowest;
    } else if (v <= -kScrollFar) {
      if (limited) c.offsetY = Sub(highest, span);
    } else {
      // A step down shows lower values.
      c.offsetY = Sub(c.offsetY, Mul(Float(static_cast<std::int64_t>(v) * H), c.scaleY));
    }
    const SoftFloat before = c.offsetY;
    if (limited) c.offsetY = ClampOffset(c.offsetY, lowest, highest, span);
    // Whole lines over the index axis: the drawn rows move with the picture.
    const bool relative = v < kScrollFar && v > -kScrollFar;
    if (relative && h == 0 && !thumb && MATH_FloatEqual(before, c.offsetY) && c.xy == GraphXY::Off && !c.fftLength) {
      c.pendingRowShift += v;
      w.redraw |= kRedrawPartial;
      changed = false;
    }
  }
  if (changed) RequestComplete(w);
  return 1;
}

void GRAPH_SelectX(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  const bool index = c.xy == GraphXY::Off && !c.fftLength;
  if (!c.selectXPending) {
    c.selectXPending = true;
    c.selectXFirst = c.cursorX;
    c.selectXIndex = c.currentIndex;
    w.redraw |= kRedrawPartial;
    return;
  }
  c.selectXPending = false;
  const int width = CHART_BodyPixelWidth(w);
  if (index) {
    const std::int64_t lower = std::min(c.selectXIndex, c.currentIndex);
    const std::int64_t upper = std::max(c.selectXIndex, c.currentIndex);
    int code = kGraphZoomMin;
    std::int64_t surplus = width * GRAPH_ZoomFactor(code) / 256 - (upper - lower);
    while (surplus < 0 && code < kGraphZoomMax) {
      ++code;
      surplus = width * GRAPH_ZoomFactor(code) / 256 - (upper - lower);
    }
    c.zoomCode = code;
    c.zoom = GRAPH_ZoomFactor(code);
    c.origin = std::max<std::int64_t>(0, lower - surplus / 2);
  } else {
    const int x1 = c.selectXFirst, x2 = c.cursorX;
    const SoftFloat span = Mul(Float(std::abs(x2 - x1)), c.scaleX);
    c.offsetX = Add(c.offsetX, Mul(Float(std::min(x1, x2)), c.scaleX));
    SetX(c, FitExponent(span, width));
  }
  WIN_ClearInputFocus();
  RequestComplete(w);
}

void GRAPH_SelectY(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  if (!c.selectYPending) {
    c.selectYPending = true;
    c.selectYFirst = c.cursorY;
    w.redraw |= kRedrawPartial;
    return;
  }
  c.selectYPending = false;
  const int height = CHART_BodyPixelHeight(w);
  const int y1 = c.selectYFirst, y2 = c.cursorY;
  const SoftFloat span = Mul(Float(std::abs(y2 - y1)), c.scaleY);
  c.offsetY = Add(c.offsetY, Mul(Float(height - 1 - std::max(y1, y2)), c.scaleY));
  SetY(c, FitExponent(span, height));
  WIN_ClearInputFocus();
  RequestComplete(w);
}

namespace {

// Window events of the graphic window.
constexpr int kEventMenu = 1;
constexpr int kEventPress = 2;
constexpr int kEventCancel = 7;
constexpr int kEventDrag = 8;
constexpr int kEventPress2 = 13;
constexpr int kEventZoomIn = 4;
constexpr int kEventZoomOut = 15;
constexpr int kEventTrack = 100;

struct PressPosition {
  int x = 0;
  int y = 0;
} g_press;

}  // namespace

int GRAPH_Event(WindowRecord& w, int code) {
  GraphWindowContext& c = GRAPH_Context(w);
  const bool index = c.xy == GraphXY::Off && !c.fftLength;
  const int width = CHART_BodyPixelWidth(w), height = CHART_BodyPixelHeight(w);
  const int x = WIN_PointPixelX(w), y = WIN_PointPixelY(w);
  switch (code) {
    case kEventMenu:
      // "Zoom Window" only while a horizontal selection is pending.
      if (c.selectXPending) {
        g_localMenu[0].flags &= ~kCmdLocked;
      } else {
        g_localMenu[0].flags |= kCmdLocked;
      }
      return 0;
    case kEventPress:
    case kEventPress2: {
      if (WIN_Pointer().outside || x < 0 || x >= width || y < 0 || y >= height) return 0;
      bool ended = false;
      if (c.selectXPending && std::min(c.selectXFirst, c.cursorX) <= x && x <= std::max(c.selectXFirst, c.cursorX)) {
        GRAPH_SelectX(w);
        ended = true;
      }
      if (c.selectYPending && std::min(c.selectYFirst, c.cursorY) <= y && y <= std::max(c.selectYFirst, c.cursorY)) {
        GRAPH_SelectY(w);
        ended = true;
      }
      c.selectXPending = c.selectYPending = false;
      g_press = PressPosition{x, y};
      // A press of the user's own ends a search's following of its hits.
      if (c.gotoState != 0 && !c.gotoHeld && CBF_HoldingWindow() != &w) c.gotoState = 0;
      if (ended) return 0;
      c.cursorX = x;
      c.cursorY = y;
      c.pointed = true;
      if (index) {
        c.currentIndex = GRAPH_PixelToIndex(c, x);
        const std::uint64_t offset = static_cast<std::uint64_t>(c.currentIndex / 256) * c.step;
        c.pointedAddress = AddressValue{static_cast<std::uint32_t>(c.starts[0].offset + offset), c.starts[0].access};
      }
      WIN_SetInputFocus(w);
      w.redraw |= kRedrawPartial;
      return 1;
    }
    case kEventZoomIn:
      GRAPH_ZoomInX(w);
      if (c.xy != GraphXY::Off) GRAPH_ZoomInY(w);
      return 1;
    case kEventZoomOut:
      GRAPH_ZoomOutX(w);
      if (c.xy != GraphXY::Off) GRAPH_ZoomOutY(w);
      return 1;
    case kEventTrack:
      // The pointed entry becomes the address the other windows follow.
      if (!c.pointed || !index) return 0;
      if (g_services.setTrackAddress) g_services.setTrackAddress(c.pointedAddress);
      return 1;
    case kEventCancel:
      c.selectXPending = c.selectYPending = false;
      w.redraw |= kRedrawPartial;
      return 0;
    case kEventDrag: {
      const int dx = std::abs(x - g_press.x), dy = std::abs(y - g_press.y);
      if (dx > 2 && dy < dx && !c.selectXPending) GRAPH_SelectX(w);
      if (dy >= 50 && !c.selectYPending) GRAPH_SelectY(w);
      if (c.selectXPending) {
        c.cursorX = index ? std::clamp(x, 0, std::max(width - 1, 0)) : x;
        if (index) c.currentIndex = GRAPH_PixelToIndex(c, c.cursorX);
      }
      if (c.selectYPending) c.cursorY = y;
      w.redraw |= kRedrawPartial;
      return 1;
    }
    default:
      return 0;
  }
}

std::string GRAPH_PointerInfo(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  if (c.xy != GraphXY::Off || c.fftLength) return {};
  char text[64];
  std::string out = " | index: ";
  int n = FMT_SignedDecWideDot(text, c.currentIndex / 256);
  out.append(text, static_cast<std::size_t>(std::max(n, 0)));
  out += " | C:";
  if (c.pointed && c.cursorY >= 0) {
    SoftFloat v = RowValue(c, c.cursorY, CHART_BodyPixelHeight(w));
    if (c.log) v = MATH_FloatExp10(v);
    if (c.bits > 0) {
      const std::int64_t i = MATH_FloatToI64(v);
      const std::uint64_t magnitude = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
      if (c.isDecimal) {
        n = FMT_SignedDecWideDot(text, i);
      } else if (c.isSigned && i < 0) {
        text[0] = '-';
        n = 1 + FMT_Hex64Prefixed(text + 1, static_cast<std::uint32_t>(magnitude), static_cast<std::uint32_t>(magnitude >> 32));
      } else {
        n = FMT_Hex64Prefixed(text, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(static_cast<std::uint64_t>(i) >> 32));
      }
    } else {
      n = MATH_FormatFloatValue(text, v);
    }
    out.append(text, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof text))));
  }
  out += " | ";
  if (c.zoom < 0x10000) {
    out += std::to_string(0x10000 / std::max<std::int64_t>(c.zoom, 1));
    out += " pixels/entry";
  } else {
    out += std::to_string(c.zoom / 0x10000);
    out += " entries/pixel";
  }
  return out;
}

void GRAPH_PaintPointerInfo() {
  WindowRecord* w = WIN_FocusWindow();
  if (!w || !GRAPH_IsGraphWindow(*w)) return;
  GraphWindowContext& c = GRAPH_Context(*w);
  if (c.xy != GraphXY::Off || c.fftLength || !c.pointed) return;
  if (g_services.printAddress) g_services.printAddress(c.pointedAddress);
  WIN_PutString("  ");
  if (g_services.printSymbol) g_services.printSymbol(c.pointedAddress);
  WIN_PutTextView(GRAPH_PointerInfo(*w));
}

// ---- Drawing --------------------------------------------------------------------------------------------------

void GRAPH_ResetDrawing(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  c.minY = c.minX = HugePositive();
  c.maxY = c.maxX = HugeNegative();
  if (c.fftLength) {
    c.minX = Float(0);
    c.maxX = MATH_FloatLdexp(-1, c.samplingFrequency);
  }
  if (c.drawState != kGraphRestart) {
    c.columnDone.fill(0);
    c.markerX = c.markerY = -1;
    c.drawState = kGraphRestart;
  }
}

void GRAPH_ShiftColumns(WindowRecord& w, int shift) {
  GraphWindowContext& c = GRAPH_Context(w);
  const int columns = std::min(VisibleColumns(w), kGraphTickColumns);
  const int lines = VisibleLines(w);
  EraseMarkers(w);
  if (c.highlightShown) {
    CHART_ClearHighlight(w);
    c.highlightShown = false;
  }
  const auto B = static_cast<std::size_t>(w.bytesPerCell);
  for (int row = 0; row < lines; ++row) {
    std::uint8_t* first = CHART_CellGlyph(w, 0, row);
    if (!first || !CHART_CellGlyph(w, columns - 1, row)) continue;
    if (shift > 0) {
      std::memmove(first, first + static_cast<std::size_t>(shift) * B, static_cast<std::size_t>(columns - shift) * B);
    } else {
      std::memmove(first + static_cast<std::size_t>(-shift) * B, first, static_cast<std::size_t>(columns + shift) * B);
    }
  }
  auto done = c.columnDone;
  for (int k = 0; k < columns; ++k) {
    const int from = k + shift;
    c.columnDone[static_cast<std::size_t>(k)] = from >= 0 && from < columns ? done[static_cast<std::size_t>(from)] : 0;
  }
  if (c.drawState == kGraphComplete) c.drawState = kGraphIncomplete;
}

void GRAPH_ShiftRows(WindowRecord& w, int shift) {
  GraphWindowContext& c = GRAPH_Context(w);
  const int columns = std::min(VisibleColumns(w), kGraphTickColumns);
  const int lines = VisibleLines(w);
  EraseMarkers(w);
  if (c.highlightShown) {
    CHART_ClearHighlight(w);
    c.highlightShown = false;
  }
  if (columns <= 0 || lines <= 0 || shift == 0) return;
  const auto B = static_cast<std::size_t>(w.bytesPerCell);
  const std::size_t rowBytes = static_cast<std::size_t>(columns) * B;
  // Rows of cells: a whole cell row is H pixel rows of every plane, so the
  // glyphs move as they are.
  auto move = [&](int to, int from) {
    std::uint8_t* d = CHART_CellGlyph(w, 0, to);
    std::uint8_t* s = CHART_CellGlyph(w, 0, from);
    if (d && s && CHART_CellGlyph(w, columns - 1, to) && CHART_CellGlyph(w, columns - 1, from))
      std::memmove(d, s, rowBytes);
  };
  if (shift > 0) {
    for (int row = 0; row + shift < lines; ++row) move(row, row + shift);
    for (int row = std::max(lines - shift, 0); row < lines; ++row) ClearCells(w, 0, row, columns);
  } else {
    for (int row = lines - 1; row + shift >= 0; --row) move(row, row + shift);
    for (int row = 0; row < std::min(-shift, lines); ++row) ClearCells(w, 0, row, columns);
  }
  // Lines that cross the body's upper or lower edge are drawn clipped there:
  // where the shifted picture holds ink on the old edge (now inside) or the
  // new one, the clipped and the whole line may differ, so those cell
  // columns and their neighbours are cleared and drawn anew.
  if (c.style == GraphStyle::Vector || c.style == GraphStyle::Steps) {
    const int H = CellHeight(w), W = CellWidth(w);
    const int height = lines * H;
    const int oldEdge = shift > 0 ? height - shift * H - 1 : -shift * H;
    const int rows[3] = {0, height - 1, oldEdge};
    std::vector<bool> dirty(static_cast<std::size_t>(columns), false);
    for (int column = 0; column < columns; ++column)
      for (int y : rows)
        for (int x = column * W; y >= 0 && y < height && x < (column + 1) * W; ++x)
          for (int plane = 0; plane < (w.bytesPerCell >= 48 ? 48 : 16); plane += 16)
            if (CHART_PixelSet(w, x, y, plane)) dirty[static_cast<std::size_t>(column)] = true;
    for (int column = 0; column < columns; ++column) {
      const auto at = [&](int k) { return k >= 0 && k < columns && dirty[static_cast<std::size_t>(k)]; };
      if (at(column - 1) || at(column) || at(column + 1)) ClearColumn(w, column, lines);
    }
  }
  // The grid stays with the window, not with the picture.
  if (w.bytesPerCell >= 12) {
    for (int row = 0; row < lines && row < kGraphTickColumns; ++row)
      for (int column = 0; column < columns; ++column) {
        std::uint8_t* glyph = CHART_CellGlyph(w, column, row);
        if (!glyph) continue;
        const std::uint8_t ct = c.columnTicks[static_cast<std::size_t>(column)];
        const std::uint8_t rt = c.rowTicks[static_cast<std::size_t>(row)];
        glyph[B - 12 + 1] = ct && rt ? static_cast<std::uint8_t>((ct & 0xF) | ((rt & 0xF) << 4)) : 0;
      }
  }
}

void GRAPH_DrawIndexRuler(WindowRecord& w, std::int64_t origin, std::int64_t q, std::int64_t lastIndex) {
  GraphWindowContext& c = GRAPH_Context(w);
  const int W = CellWidth(w);
  const int columns = std::min(VisibleColumns(w), kGraphTickColumns);
  c.columnTicks.fill(0);
  if (q <= 0 || columns <= 0) return;
  // f: one entry in 1/4096 pixel; d: in 1/4096 cell.
  const std::int64_t f = (std::int64_t{1} << 20) / q;
  const std::int64_t d = f / W;
  std::int64_t minor = 10000;
  for (std::int64_t s : {1, 5, 10, 50, 100, 500, 1000, 5000}) {
    if (4096 / s < d) {
      minor = s;
      break;
    }
  }
  std::int64_t major = minor;
  for (std::int64_t factor = 1; minor * factor < 10000 || factor == 1; factor *= (factor % 10 == 1 || factor == 1) ? 5 : 2) {
    major = minor * factor;
    if (32768 / major < d) break;
  }
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(0xC800);
  const std::int64_t firstIndex = (origin + 255) / 256;
  const std::int64_t startTick = (firstIndex + minor - 1) / minor * minor;
  for (std::int64_t i = startTick;; i += minor) {
    const std::int64_t x = GRAPH_IndexToPixel(c, i * 256);
    if (x >= static_cast<std::int64_t>(columns) * W) break;
    if (x < 0) continue;
    const int column = static_cast<int>(x / W);
    const int offset = static_cast<int>(x % W);
    c.columnTicks[static_cast<std::size_t>(column)] = static_cast<std::uint8_t>(offset | 8);
    const bool isMajor = i % major == 0;
    WIN_GoTo(column, 1);
    WIN_PutCell(static_cast<std::uint32_t>((isMajor ? 0xCA40 : 0xCA60) + offset));
    if (!isMajor) continue;
    if (i > lastIndex) {
      WIN_GoTo(column, 0);
      WIN_PutChar('<');
    } else {
      char text[32];
      const int n = FMT_SignedDecWideDot(text, i);
      const int pad = std::max(0, (10 - n) / 2);
      WIN_GoTo(column - 4 + pad, 0);
      WIN_PutText(text, std::clamp(n, 0, 10));
    }
  }
}

int GRAPH_DrawSeries(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  const int W = CellWidth(w), H = CellHeight(w);
  const int columns = std::min(VisibleColumns(w), kGraphTickColumns);
  const int lines = VisibleLines(w);
  const int width = columns * W, height = lines * H;

  // 1. The full view waits for a known body size.
  if (c.fullViewPending && width > 0) GRAPH_FullX(w);
  // 2. A track target comes to the middle of the body, by whole cell
  // columns where the drawn ones can move along.
  if (c.trackPending && width > 0) {
    const std::int64_t v = c.trackIndex - c.zoom * (width / 2) / 256;
    std::int64_t t = GRAPH_IndexToPixel(c, v) / W;
    if (t > 255 || t < -255) {
      c.origin = v;
      c.completeRedraw = true;
      t = 0;
    }
    const std::int64_t origin = c.origin + t * W * c.zoom / 256;
    if (origin < 0) {
      c.origin = 0;
      c.completeRedraw = true;
    } else if (t != 0) {
      c.origin = origin;
      c.pendingShift += static_cast<int>(t);
      c.headerRedraw = true;
    }
    if (c.origin < 0) c.origin = 0;
    c.trackPending = 0;
    c.cursorX = static_cast<int>(std::clamp<std::int64_t>(GRAPH_IndexToPixel(c, c.trackIndex), -1, width));
    if (c.cursorX >= width) c.cursorX = -1;
    WIN_ClearScrolled();
  }
  // A new size starts over.
  if (columns != c.lastColumns || lines != c.lastLines || c.zoomCode != c.lastZoomCode) c.completeRedraw = true;
  // Scrolled by whole lines: the drawn rows move along, and every column is
  // drawn again over them without clearing, so that only the uncovered rows
  // change.
  if (c.pendingRowShift != 0) {
    if (!c.completeRedraw && std::abs(c.pendingRowShift) < lines) {
      GRAPH_ShiftRows(w, c.pendingRowShift);
      c.columnDone.fill(0);
      c.drawState = kGraphRestart;
      c.gridRepaint = false;
      c.minY = HugePositive();
      c.maxY = HugeNegative();
      DrawValueAxis(w);
    } else {
      c.completeRedraw = true;
    }
    c.pendingRowShift = 0;
  }
  // Scrolled by whole cells: the drawn columns move along.
  if (c.pendingShift != 0) {
    if (!c.completeRedraw && std::abs(c.pendingShift) < columns) {
      GRAPH_ShiftColumns(w, c.pendingShift);
    } else {
      c.completeRedraw = true;
    }
    c.pendingShift = 0;
  }
  // A redraw of a complete picture reads the target again.
  if (!c.completeRedraw && c.drawState == kGraphComplete && (w.redraw & (kRedrawFull | kRedrawPartial | kRedrawPartial2))) {
    c.columnDone.fill(0);
    c.drawState = kGraphRestart;
    c.gridRepaint = true;
  }
  // 3, 4. Axes and header.
  if (c.completeRedraw) DrawValueAxis(w);
  if (c.completeRedraw || c.headerRedraw) {
    ClearHeader();
    WIN_SetColumnScrollRaw(static_cast<int>(std::min<std::int64_t>(c.entries / 256 + 1, 0x7FFFFFFF)),
                         static_cast<int>(std::min<std::int64_t>(c.origin / 256, 0x7FFFFFFF)),
                         static_cast<int>(std::min<std::int64_t>(width * c.zoom / 256 / 256, 0x7FFFFFFF)));
    if (columns > 0) GRAPH_DrawIndexRuler(w, c.origin, c.zoom / 256, c.entries / 256);
    c.headerRedraw = false;
  }
  if (c.completeRedraw) {
    // 5. The picture starts over.
    GRAPH_ResetDrawing(w);
    ClearBitmap(w);
    c.completeRedraw = false;
    c.gridRepaint = true;
    c.lastColumns = columns;
    c.lastLines = lines;
    c.lastZoomCode = c.zoomCode;
  }
  if (columns <= 0 || lines <= 0) {
    Finish(w);
    return kGraphDrawDone;
  }

  // 7. The first run of columns not drawn.
  int first = 0;
  while (first < columns && c.columnDone[static_cast<std::size_t>(first)]) ++first;
  if (first < columns) {
    int last = first;  // exclusive
    while (last < columns && !c.columnDone[static_cast<std::size_t>(last)]) ++last;
    const std::int64_t endPixel = static_cast<std::int64_t>(last) * W;
    EraseMarkers(w);
    const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
    // 8. The entry at the run's first pixel, one back so that lines join.
    std::int64_t position = GRAPH_ApplyZoomCode(c.zoomCode, static_cast<std::int64_t>(W) * first) + c.origin;
    position = position / 256 * 256;
    if (position >= 256) position -= 256;
    std::array<Previous, kGraphSeriesMax> previous{};
    std::vector<Block> blocks(static_cast<std::size_t>(c.seriesCount));
    SoftFloat minimum = c.minY, maximum = c.maxY;
    int cleared = first - 1;  // the last cell column cleared in this run
    int doneTo = last;        // columns [first, doneTo) become drawn
    bool haveX = false;
    std::int64_t lastX = 0;
    const std::int64_t perBlock = BlockEntries(c);
    while (position <= c.entries) {
      const std::int64_t index = position / 256;
      const std::int64_t x = GRAPH_IndexToPixel(c, position);
      const int column = static_cast<int>(std::clamp<std::int64_t>(x >= 0 ? x / W : -1, -1, columns));
      // A passed deadline ends the run at a new cell column.
      if (column > cleared && haveX && lastX / W > first && static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0) {
        doneTo = static_cast<int>(lastX / W);
        break;
      }
      // Columns the drawing enters are cleared first.
      if (column > cleared) {
        const int upTo = std::min(column, last - 1);
        for (int k = std::max(cleared + 1, first); c.gridRepaint && k <= upTo; ++k) ClearColumn(w, k, lines);
        cleared = std::max(cleared, upTo);
      }
      // The blocks that hold the entry.
      if (blocks[0].bytes.empty() || index >= blocks[0].endIndex || index < blocks[0].firstIndex) {
        const std::int64_t count = std::min(perBlock, c.entries / 256 - index + 1);
        for (int s = 0; s < c.seriesCount; ++s) {
          if (!ReadBlock(c, s, index, count, blocks[static_cast<std::size_t>(s)])) {
            ReadFailed(w);
            return kGraphDrawDone;
          }
        }
      }
      const int px = static_cast<int>(std::clamp<std::int64_t>(x, -kPixelLimit, kPixelLimit));
      for (int s = 0; s < c.seriesCount; ++s) {
        const SoftFloat v =
            BlockValue(c, blocks[static_cast<std::size_t>(s)], s, index, GRAPH_SeriesLittleEndian(c, s));
        UpdateExtremes(minimum, maximum, v);
        DrawStyled(w, c, s, px, GRAPH_ValueToRow(c, v, height), height, previous[static_cast<std::size_t>(s)]);
      }
      haveX = true;
      lastX = x;
      position += 256;
      if (x >= endPixel) break;
    }
    for (int s = 0; s < c.seriesCount; ++s) FlushSpan(w, s, previous[static_cast<std::size_t>(s)]);
    // 10. Extremes and the columns drawn; where the data ended the rest of
    // the run is empty.
    c.minY = minimum;
    c.maxY = maximum;
    if (position > c.entries && c.gridRepaint) {
      for (int k = std::max(cleared + 1, first); k < last; ++k) ClearColumn(w, k, lines);
      doneTo = last;
    } else if (position > c.entries) {
      doneTo = last;
    }
    doneTo = std::clamp(doneTo, first, last);
    for (int k = first; k < doneTo; ++k) c.columnDone[static_cast<std::size_t>(k)] = 1;
  }
  bool complete = true;
  for (int k = 0; k < columns; ++k) complete = complete && c.columnDone[static_cast<std::size_t>(k)];
  c.drawState = complete ? kGraphComplete : kGraphIncomplete;
  if (complete) c.gridRepaint = true;
  // Without a given scale the first complete picture sets the vertical
  // axis to the values' range, and the window is drawn again.
  if (complete && c.autoScale) {
    c.autoScale = false;
    if (!MATH_FloatEqual(c.minY, HugePositive())) {
      GRAPH_FullY(w);
      return kGraphDrawAgain;
    }
  }
  // 11. Finishing.
  Finish(w);
  return complete ? kGraphDrawDone : kGraphDrawAgain;
}

int GRAPH_DrawXYFFT(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  const int columns = std::min(VisibleColumns(w), kGraphTickColumns);
  const int lines = VisibleLines(w);
  const int width = CHART_BodyPixelWidth(w), height = CHART_BodyPixelHeight(w);
  if (c.fullViewPending) {
    GRAPH_FullX(w);
    c.fullViewPending = false;
  }
  if (c.completeRedraw || columns != c.lastColumns || lines != c.lastLines) {
    DrawValueAxis(w);
    ClearHeader();
    DrawHorizontalValueAxis(w);
    c.completeRedraw = false;
    c.lastColumns = columns;
    c.lastLines = lines;
  }
  GRAPH_ResetDrawing(w);
  ClearBitmap(w);
  SoftFloat minY = HugePositive(), maxY = HugeNegative(), minX = HugePositive(), maxX = HugeNegative();
  if (c.fftLength) {
    // FFT mode: the range read at once, padded with zero samples.
    const int n = std::clamp(c.fftLength, 16, 1024);
    std::vector<std::uint8_t> bytes;
    const std::uint32_t start = c.starts[0].offset;
    const std::uint32_t from = start & ~7u;
    const std::uint32_t count = std::min<std::uint32_t>(c.fftBytes, static_cast<std::uint32_t>(n) * c.width);
    bytes.assign(((start - from + count + 7) & ~7u), 0);
    if (!g_services.read || !g_services.read(AddressValue{from, c.starts[0].access}, bytes.data(),
                                             static_cast<std::uint32_t>(bytes.size()))) {
      ReadFailed(w);
      return kGraphDrawDone;
    }
    for (SoftFloat& s : c.samples) s = Float(0);
    const bool log = c.log;
    c.log = false;
    for (int i = 0; i < n; ++i) {
      const std::uint32_t at = static_cast<std::uint32_t>(i) * c.width;
      const SoftFloat v = at + c.width <= count
                              ? GRAPH_EntryValue(c, bytes.data() + (start - from) + at, GRAPH_SeriesLittleEndian(c, 0))
                              : Float(0);
      if (c.complex) {
        // Pairs of samples are the real and imaginary parts.
        c.samples[static_cast<std::size_t>(i)] = v;
      } else {
        c.samples[static_cast<std::size_t>(2 * i)] = v;
      }
    }
    c.log = log;
    const int points = n;
    GRAPH_WindowedFFT(c, points);
    SoftFloat largest = Float(0);
    for (int i = 0; i < points / 2; ++i) {
      const SoftFloat f = MATH_FloatDiv(Float(points), Mul(Float(i), c.samplingFrequency));
      const int x = GRAPH_FloatToPixel(GRAPH_ValueToColumn(c, f));
      if (x >= width) break;
      const SoftFloat re = c.samples[static_cast<std::size_t>(2 * i)];
      const SoftFloat im = c.samples[static_cast<std::size_t>(2 * i + 1)];
      // The magnitude of the bin, in real mode too: the real part alone
      // would depend on the phase (a sine would show no line at all).
      SoftFloat m = MATH_FloatSqrt(Add(Mul(re, re), Mul(im, im)));
      if (c.log) m = MATH_FloatLog10(m);
      if (Less(largest, m)) largest = m;
      if (x < 0) continue;
      const int y = GRAPH_FloatToPixel(GRAPH_ValueToRow(c, m, height));
      const int zero = GRAPH_FloatToPixel(GRAPH_ValueToRow(c, Float(0), height));
      int upper = std::max(std::min(y, zero), 0), lower = std::max(y, zero);
      if (lower >= height) lower = height - 1;
      if (lower >= 0 && upper < height) CHART_DrawVerticalRun(w, x, upper, lower, 0);
    }
    minY = Float(0);
    maxY = largest;
    minX = Float(0);
    maxX = MATH_FloatLdexp(-1, c.samplingFrequency);
  } else if (c.seriesCount >= 2) {
    // XY mode: every entry of both series.
    const std::int64_t lastIndex = c.entries / 256;
    const std::int64_t perBlock = BlockEntries(c);
    Block a, b;
    Previous previous;
    for (std::int64_t index = 0; index <= lastIndex; ++index) {
      if (index >= a.endIndex || index < a.firstIndex || a.bytes.empty()) {
        const std::int64_t count = std::min(perBlock, lastIndex - index + 1);
        if (!ReadBlock(c, 0, index, count, a) || !ReadBlock(c, 1, index, count, b)) {
          ReadFailed(w);
          return kGraphDrawDone;
        }
      }
      SoftFloat u = BlockValue(c, a, 0, index, GRAPH_SeriesLittleEndian(c, 0));
      SoftFloat v = BlockValue(c, b, 1, index, GRAPH_SeriesLittleEndian(c, 1));
      if (c.xy == GraphXY::YX) std::swap(u, v);
      UpdateExtremes(minX, maxX, u);
      UpdateExtremes(minY, maxY, v);
      const int px = GRAPH_FloatToPixel(GRAPH_ValueToColumn(c, u));
      const int py = GRAPH_FloatToPixel(GRAPH_ValueToRow(c, v, height));
      if (c.style == GraphStyle::Points) {
        if (py >= 0 && py < height && px >= 0 && px < width) CHART_DrawVerticalRun(w, px, py, py, 0);
      } else {
        if (!previous.valid) previous = Previous{true, px, py};
        CHART_DrawLine(w, previous.x, previous.y, px, py, 0);
        previous = Previous{true, px, py};
      }
    }
  }
  c.minY = minY;
  c.maxY = maxY;
  c.minX = minX;
  c.maxX = maxX;
  c.drawState = kGraphComplete;
  if (c.autoScale) {
    // The first picture sets the value axes to what it drew.
    c.autoScale = false;
    if (!MATH_FloatEqual(minY, HugePositive())) {
      if (c.xy != GraphXY::Off) GRAPH_FullX(w);
      GRAPH_FullY(w);
      return kGraphDrawAgain;
    }
  }
  Finish(w);
  return kGraphDrawDone;
}

// ---- Goto and track following ---------------------------------------------------------------------------------

void GRAPH_Refresh(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  if (g_services.targetChanged && g_services.targetChanged()) w.redraw |= kRedrawPartial;
  AddressValue track{};
  const bool valid = g_services.trackAddress && g_services.trackAddress(track);
  const bool moved = valid && (!c.lastTrackValid || track.offset != c.lastTrack.offset || track.access != c.lastTrack.access);
  if (valid) {
    c.lastTrack = track;
    c.lastTrackValid = true;
  }
  if (moved && c.gotoState != 0 && WIN_FocusWindow() != &w && c.xy == GraphXY::Off && !c.fftLength) {
    for (int s = 0; s < c.seriesCount; ++s) {
      const std::int64_t distance =
          (static_cast<std::int64_t>(track.offset) - c.starts[static_cast<std::size_t>(s)].offset) * 256;
      if (distance < 0 || distance / c.step > c.entries) continue;
      const std::int64_t index = distance / c.step / 256 * 256;
      c.trackPending = 2;
      c.trackIndex = index;
      c.currentIndex = index;
      c.pointed = true;
      c.cursorY = -1;
      const std::int64_t x = GRAPH_IndexToPixel(c, index);
      c.cursorX = x >= 0 && x < CHART_BodyPixelWidth(w) ? static_cast<int>(x) : -1;
      c.pointedAddress = AddressValue{
          static_cast<std::uint32_t>(c.starts[0].offset + static_cast<std::uint64_t>(index / 256) * c.step),
          c.starts[0].access};
      w.redraw |= kRedrawPartial;
      break;
    }
  }
  GRAPH_AfterCommand(w);
}

void GRAPH_AfterCommand(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  if (c.gotoState != 2) return;
  // The goto ends with the command that the window's command line ran.
  if (CBF_HoldingWindow() == &w) {
    c.gotoHeld = true;
    return;
  }
  if (!c.gotoHeld) return;
  c.gotoHeld = false;
  c.gotoState = 0;
  RequestComplete(w);
  WindowRecord* current = WIN_Current();
  WIN_SetCurrent(&w);
  WIN_MarkScrolled();
  WIN_SetCurrent(current);
}

void GRAPH_Goto(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  if (c.gotoState == 0) c.gotoState = 2;
  WIN_SetCurrent(&w);
  CBF_ExecuteIn("", "D.GOTO", -1);
  c.gotoHeld = CBF_HoldingWindow() == &w;
}

void GRAPH_Find(WindowRecord& w) {
  GraphWindowContext& c = GRAPH_Context(w);
  // The hits of the search become the cursor of this window.
  if (c.gotoState == 0) c.gotoState = 2;
  c.gotoHeld = false;
  WIN_SetCurrent(&w);
  if (g_services.findInWindow) g_services.findInWindow();
}

// ---- FFT -----------------------------------------------------------------------------------------------------------
//
// The tables and the window weights are computed in SoftFloat; the weighting
// and the transform themselves run in host double precision on a copy of the
// samples (a redraw transforms up to 1024 points, which SoftFloat arithmetic
// takes about a thousand times longer to do), and the results go back into
// the sample array as SoftFloat values with the precision of the samples.

namespace {

// cos(2 pi i / 1024) and -sin(2 pi i / 1024) for i = 0 to 511.
SoftFloat TwiddleCos(int i) { return MATH_FloatCos(Mul(Float(i), MATH_FloatDiv(Float(512), Pi()))); }
SoftFloat TwiddleSin(int i) {
  // sin(pi - x) = sin(x): the sine keeps its full precision only up to
  // pi/2 (beyond, it is off by up to 5e-10, enough to lift the far bins of a
  // windowed spectrum).
  return MATH_FloatNegate(MATH_FloatSin(Mul(Float(std::min(i, 512 - i)), MATH_FloatDiv(Float(512), Pi()))));
}

}  // namespace

void GRAPH_InitFFTTables(GraphWindowContext& c) {
  for (int i = 0; i < 512; ++i) {
    c.twiddle[static_cast<std::size_t>(2 * i)] = TwiddleCos(i);
    c.twiddle[static_cast<std::size_t>(2 * i + 1)] = TwiddleSin(i);
  }
  for (int i = 0; i < 1024; ++i) {
    int r = 0;
    for (int j = 0; j < 10; ++j)
      if (i & (1 << j)) r |= 1 << (9 - j);
    c.bitReverse[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(r);
  }
}

namespace {

constexpr int kFftMax = 1024;

bool FftLengthValid(int n) { return n >= 2 && n <= kFftMax && (n & (n - 1)) == 0; }

// A finite SoftFloat as a host double (infinities and NaN pass as such).
[[gnu::always_inline]] inline double ToHost(const SoftFloat& f) {
  // The three words at once: mantissa, then exponent, sign and class.
  std::uint64_t mantissa;
  std::uint32_t top;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&f);
  std::memcpy(&mantissa, bytes, sizeof mantissa);
  std::memcpy(&top, bytes + sizeof mantissa, sizeof top);
  if constexpr (std::endian::native == std::endian::big) mantissa = mantissa << 32 | mantissa >> 32;
  const auto cls = static_cast<std::int8_t>(top >> 24);
  const std::uint64_t sign = ((top >> 16) & 0xFF) != 0 ? std::uint64_t{1} << 63 : 0;
  double v;
  if (cls >= 0) [[likely]] {
    // The top 53 bits of the mantissa, rounded (2^53 itself is exact).
    const auto rounded = static_cast<std::int64_t>((mantissa >> 11) + ((mantissa >> 10) & 1));
    const int exponent = static_cast<std::int16_t>(top & 0xFFFF) + 11;
    v = static_cast<double>(rounded);
    if (exponent >= -1022 && exponent <= 1023) [[likely]]
      v *= std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52);
    else
      v = std::ldexp(v, exponent);
  } else if (cls == kFloatZero) {
    v = 0.0;
  } else if (cls == kFloatInf) {
    v = HUGE_VAL;
  } else {
    return NAN;
  }
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) | sign);
}

// A host double as a normalized SoftFloat of the precision class, written
// as the three words of the value at once.
[[gnu::always_inline]] inline void FromHost(double v, std::int8_t precision, SoftFloat& out) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const std::uint32_t sign = static_cast<std::uint32_t>(bits >> 63) << 16;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint64_t mantissa = 0;
  int exponent = 0;
  std::int8_t cls = precision;
  if (biased == 0x7FF) {
    cls = fraction ? kFloatNaN : kFloatInf;
  } else if (biased == 0 && fraction == 0) {
    cls = kFloatZero;
  } else if (biased == 0) {
    // Subnormal: shifted up to bit 63.
    const int shift = std::countl_zero(fraction);
    mantissa = fraction << shift;
    exponent = -1074 - shift;
  } else {
    mantissa = (fraction | (std::uint64_t{1} << 52)) << 11;
    exponent = biased - 1075 - 11;
  }
  // Mantissa low and high word (little-endian host), then exponent, sign and
  // class.
  const std::uint32_t top = (static_cast<std::uint32_t>(exponent) & 0xFFFF) | sign |
                            (static_cast<std::uint32_t>(static_cast<std::uint8_t>(cls)) << 24);
  static_assert(sizeof(SoftFloat) == sizeof mantissa + sizeof top);
  if constexpr (std::endian::native == std::endian::big) mantissa = mantissa << 32 | mantissa >> 32;
  auto* bytes = reinterpret_cast<unsigned char*>(&out);
  std::memcpy(bytes, &mantissa, sizeof mantissa);
  std::memcpy(bytes + sizeof mantissa, &top, sizeof top);
}

// The first n complex samples in host form: real and imaginary parts apart.
struct HostSamples {
  std::array<double, kFftMax> re;
  std::array<double, kFftMax> im;
};

// Loads the first n samples, each multiplied by its weight when weights are
// given (sample i and n - 1 - i by weight i), into their own places or into
// bit-reversed order.  Returns the precision class of results computed from
// them: the lowest of the finite samples', at most what a double carries.
std::int8_t Load(const GraphWindowContext& c, int n, HostSamples& h, const double* weights, bool reversed) {
  std::int8_t precision = kFloatPrecText;
  const int spread = kFftMax / n;
  for (int i = 0; i < n; ++i) {
    const SoftFloat& re = c.samples[static_cast<std::size_t>(2 * i)];
    const SoftFloat& im = c.samples[static_cast<std::size_t>(2 * i + 1)];
    if (re.cls >= 0) precision = std::min(precision, re.cls);
    if (im.cls >= 0) precision = std::min(precision, im.cls);
    const auto at = static_cast<std::size_t>(reversed ? c.bitReverse[static_cast<std::size_t>(i * spread)] : i);
    double r = ToHost(re), m = ToHost(im);
    if (weights) {
      r *= weights[i];
      m *= weights[i];
    }
    h.re[at] = r;
    h.im[at] = m;
  }
  return precision;
}

void Store(GraphWindowContext& c, int n, const HostSamples& h, std::int8_t precision) {
  for (int i = 0; i < n; ++i) {
    FromHost(h.re[static_cast<std::size_t>(i)], precision, c.samples[static_cast<std::size_t>(2 * i)]);
    FromHost(h.im[static_cast<std::size_t>(i)], precision, c.samples[static_cast<std::size_t>(2 * i + 1)]);
  }
}

// The weight of sample i of n (i below n/2) by the window's formula.
SoftFloat WindowWeight(GraphFftWindow window, int i, int n) {
  const SoftFloat twoPiOver = MATH_FloatDiv(Float(n - 1), MATH_FloatLdexp(1, Pi()));
  const SoftFloat cosine = MATH_FloatCos(Mul(Float(i), twoPiOver));
  SoftFloat a, b;
  switch (window) {
    case GraphFftWindow::Blackman:
      MATH_ParseFloat("0.34", &a);
      MATH_ParseFloat("0.16", &b);
      // 0.34 - c * (0.5 - 0.16 c)
      return Sub(a, Mul(cosine, Sub(MATH_FloatLdexp(-1, Float(1)), Mul(b, cosine))));
    case GraphFftWindow::Hamming:
      MATH_ParseFloat("0.53836", &a);
      MATH_ParseFloat("0.46164", &b);
      return Sub(a, Mul(b, cosine));
    default:
      return MATH_FloatLdexp(-1, Sub(Float(1), cosine));
  }
}

// The weights of samples 0 to n - 1 (sample n - 1 - i weighs like sample
// i, so that each is weighed once), computed once for each window and
// length.
const double* WindowWeights(GraphFftWindow window, int n) {
  static std::array<std::array<std::vector<double>, 11>, 4> tables;  // window, log2 n
  const int k = std::countr_zero(static_cast<unsigned>(n));
  std::vector<double>& t = tables[static_cast<std::size_t>(window) & 3][static_cast<std::size_t>(k)];
  if (t.empty()) {
    t.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n / 2; ++i) {
      const double w = ToHost(WindowWeight(window, i, n));
      t[static_cast<std::size_t>(i)] = w;
      t[static_cast<std::size_t>(n - 1 - i)] = w;
    }
  }
  return t.data();
}

// The twiddle factors in host form, laid out by stage: entries s to 2s - 1
// are the factors of j = 0 to s - 1 for the stage of span s (table index
// j * 1024 / (2s)).
struct HostTwiddles {
  std::array<double, kFftMax> cos;
  std::array<double, kFftMax> sin;  // already negated
};
const HostTwiddles& Twiddles() {
  static const HostTwiddles t = [] {
    HostTwiddles h{};
    for (int s = 1; s < kFftMax; s *= 2)
      for (int j = 0; j < s; ++j) {
        const int at = j * (kFftMax / (2 * s));
        h.cos[static_cast<std::size_t>(s + j)] = ToHost(TwiddleCos(at));
        h.sin[static_cast<std::size_t>(s + j)] = ToHost(TwiddleSin(at));
      }
    return h;
  }();
  return t;
}

// Radix 2, decimation in time, in place on samples loaded in bit-reversed
// order: X[k] = sum of x[n] e^(-2 pi i k n / N).
void Transform(int n, HostSamples& h) {
  const HostTwiddles& t = Twiddles();
  double* re = h.re.data();
  double* im = h.im.data();
  // The stages of span 1 and 2 together, four samples at a time (the same
  // operations as the general stages below).
  const double w1r = t.cos[3], w1i = t.sin[3];
  for (int g = 0; g + 3 < n; g += 4) {
    const double r0 = re[g] + re[g + 1], i0 = im[g] + im[g + 1];
    const double r1 = re[g] - re[g + 1], i1 = im[g] - im[g + 1];
    const double r2 = re[g + 2] + re[g + 3], i2 = im[g + 2] + im[g + 3];
    const double r3 = re[g + 2] - re[g + 3], i3 = im[g + 2] - im[g + 3];
    const double tr = r3 * w1r - i3 * w1i, ti = r3 * w1i + i3 * w1r;
    re[g] = r0 + r2;
    im[g] = i0 + i2;
    re[g + 2] = r0 - r2;
    im[g + 2] = i0 - i2;
    re[g + 1] = r1 + tr;
    im[g + 1] = i1 + ti;
    re[g + 3] = r1 - tr;
    im[g + 3] = i1 - ti;
  }
  if (n < 4) {
    // Two points: the one stage of span 1.
    const double r0 = re[0], i0 = im[0];
    re[0] = r0 + re[1];
    im[0] = i0 + im[1];
    re[1] = r0 - re[1];
    im[1] = i0 - im[1];
    return;
  }
  // The stages of span s and 2s go together over groups of 4s samples: the
  // same butterflies in the same order for each sample, one pass over the
  // arrays instead of two.
  for (int s = 4; s < n; s *= 4) {
    const double* w1r = t.cos.data() + s;
    const double* w1i = t.sin.data() + s;
    if (2 * s >= n) {
      // The last stage alone.
      for (int j = 0; j < s; ++j) {
        const double br = re[j + s], bi = im[j + s];
        const double tr = j ? br * w1r[j] - bi * w1i[j] : br;
        const double ti = j ? br * w1i[j] + bi * w1r[j] : bi;
        const double ar = re[j], ai = im[j];
        re[j] = ar + tr;
        im[j] = ai + ti;
        re[j + s] = ar - tr;
        im[j + s] = ai - ti;
      }
      break;
    }
    const double* w2r = t.cos.data() + 2 * s;
    const double* w2i = t.sin.data() + 2 * s;
    for (int g = 0; g < n; g += 4 * s) {
      double* __restrict r0 = re + g;
      double* __restrict i0 = im + g;
      double* __restrict r1 = re + g + s;
      double* __restrict i1 = im + g + s;
      double* __restrict r2 = re + g + 2 * s;
      double* __restrict i2 = im + g + 2 * s;
      double* __restrict r3 = re + g + 3 * s;
      double* __restrict i3 = im + g + 3 * s;
      {
        // j = 0: the factor 1 of both stages is not multiplied.
        const double ar = r0[0] + r1[0], ai = i0[0] + i1[0];
        const double br = r0[0] - r1[0], bi = i0[0] - i1[0];
        const double cr = r2[0] + r3[0], ci = i2[0] + i3[0];
        const double dr = r2[0] - r3[0], di = i2[0] - i3[0];
        const double er = dr * w2r[s] - di * w2i[s], ei = dr * w2i[s] + di * w2r[s];
        r0[0] = ar + cr;
        i0[0] = ai + ci;
        r2[0] = ar - cr;
        i2[0] = ai - ci;
        r1[0] = br + er;
        i1[0] = bi + ei;
        r3[0] = br - er;
        i3[0] = bi - ei;
      }
      for (int j = 1; j < s; ++j) {
        // Span s: (0, 1) and (2, 3) with factor j of the stage.
        const double pr = r1[j] * w1r[j] - i1[j] * w1i[j], pi = r1[j] * w1i[j] + i1[j] * w1r[j];
        const double qr = r3[j] * w1r[j] - i3[j] * w1i[j], qi = r3[j] * w1i[j] + i3[j] * w1r[j];
        const double ar = r0[j] + pr, ai = i0[j] + pi;
        const double br = r0[j] - pr, bi = i0[j] - pi;
        const double cr = r2[j] + qr, ci = i2[j] + qi;
        const double dr = r2[j] - qr, di = i2[j] - qi;
        // Span 2s: (0, 2) with factor j, (1, 3) with factor j + s.
        const double er = cr * w2r[j] - ci * w2i[j], ei = cr * w2i[j] + ci * w2r[j];
        const double fr = dr * w2r[j + s] - di * w2i[j + s], fi = dr * w2i[j + s] + di * w2r[j + s];
        r0[j] = ar + er;
        i0[j] = ai + ei;
        r2[j] = ar - er;
        i2[j] = ai - ei;
        r1[j] = br + fr;
        i1[j] = bi + fi;
        r3[j] = br - fr;
        i3[j] = bi - fi;
      }
    }
  }
}

// The weights of the context's window function, or none.
const double* Weights(const GraphWindowContext& c, int n) {
  return c.fftWindow == GraphFftWindow::None ? nullptr : WindowWeights(c.fftWindow, n);
}

bool ImaginaryPartsZero(const GraphWindowContext& c, int n) {
  for (int i = 0; i < n; ++i)
    if (c.samples[static_cast<std::size_t>(2 * i + 1)].cls != kFloatZero) return false;
  return true;
}

// The transform of n samples, weighed when weights are given, into h.
// Samples without imaginary parts (every real-mode spectrum) take half the
// work: samples 2m and 2m + 1 form the complex sample m of a transform of
// n/2 points, whose bins Z give X[k] = E + W^k O and X[k + n/2] = E - W^k O
// with E = (Z[k] + conj Z[n/2 - k]) / 2, O = (Z[k] - conj Z[n/2 - k]) / 2i.
// The spectrum of such samples is symmetric, X[n - k] = conj X[k]: only bins
// 0 to n/2 are made (and real is set).
std::int8_t TransformSamples(const GraphWindowContext& c, int n, const double* weights, HostSamples& h, bool& real) {
  real = n >= 8 && ImaginaryPartsZero(c, n);
  if (!real) {
    const std::int8_t precision = Load(c, n, h, weights, true);
    Transform(n, h);
    return precision;
  }
  const int m = n / 2;
  const int spread = kFftMax / m;
  std::int8_t precision = kFloatPrecText;
  HostSamples z;
  for (int p = 0; p < m; ++p) {
    const SoftFloat& even = c.samples[static_cast<std::size_t>(4 * p)];
    const SoftFloat& odd = c.samples[static_cast<std::size_t>(4 * p + 2)];
    if (even.cls >= 0) precision = std::min(precision, even.cls);
    if (odd.cls >= 0) precision = std::min(precision, odd.cls);
    double x = ToHost(even), y = ToHost(odd);
    if (weights) {
      x *= weights[2 * p];
      y *= weights[2 * p + 1];
    }
    const auto at = static_cast<std::size_t>(c.bitReverse[static_cast<std::size_t>(p * spread)]);
    z.re[at] = x;
    z.im[at] = y;
  }
  Transform(m, z);
  const HostTwiddles& t = Twiddles();
  for (int k = 0; k < m; ++k) {
    const auto a = static_cast<std::size_t>(k), b = static_cast<std::size_t>((m - k) % m);
    const double er = (z.re[a] + z.re[b]) * 0.5, ei = (z.im[a] - z.im[b]) * 0.5;
    const double orr = (z.im[a] + z.im[b]) * 0.5, oi = (z.re[b] - z.re[a]) * 0.5;
    const double wr = t.cos[static_cast<std::size_t>(m + k)], wi = t.sin[static_cast<std::size_t>(m + k)];
    const double tr = orr * wr - oi * wi, ti = orr * wi + oi * wr;
    h.re[a] = er + tr;
    h.im[a] = ei + ti;
  }
  // Bin n/2: E - O of bin 0.
  h.re[static_cast<std::size_t>(m)] = z.re[0] - z.im[0];
  h.im[static_cast<std::size_t>(m)] = 0;
  return precision;
}

// Stores the transform; a symmetric one from its bins 0 to n/2, the others
// as their conjugates.
void StoreTransform(GraphWindowContext& c, int n, const HostSamples& h, std::int8_t precision, bool symmetric) {
  if (!symmetric) {
    Store(c, n, h, precision);
    return;
  }
  Store(c, n / 2 + 1, h, precision);
  for (int k = n / 2 + 1; k < n; ++k) {
    c.samples[static_cast<std::size_t>(2 * k)] = c.samples[static_cast<std::size_t>(2 * (n - k))];
    SoftFloat& im = c.samples[static_cast<std::size_t>(2 * k + 1)];
    im = c.samples[static_cast<std::size_t>(2 * (n - k) + 1)];
    im.sign = im.sign ? 0 : 1;
  }
}
}  // namespace

void GRAPH_ApplyWindowFunction(GraphWindowContext& c, int n) {
  if (c.fftWindow == GraphFftWindow::None || !FftLengthValid(n)) return;
  HostSamples h;
  const std::int8_t precision = Load(c, n, h, Weights(c, n), false);
  Store(c, n, h, precision);
}

void GRAPH_FFT(GraphWindowContext& c, int n) {
  if (!FftLengthValid(n)) return;
  HostSamples h;
  bool real = false;
  const std::int8_t precision = TransformSamples(c, n, nullptr, h, real);
  StoreTransform(c, n, h, precision, real);
}

void GRAPH_WindowedFFT(GraphWindowContext& c, int n) {
  if (!FftLengthValid(n)) return;
  HostSamples h;
  bool real = false;
  const std::int8_t precision = TransformSamples(c, n, Weights(c, n), h, real);
  StoreTransform(c, n, h, precision, real);
}
