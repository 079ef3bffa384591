// The measurement profile window: sampling, plot buffer, drawing, axes,
// scrolling, buttons and the status line.
#include "tools/profwin.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emumem.h"
#include "emu/emupending.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/methods/anahw.h"
#include "trace/perf/perfview.h"
#include "views/dataview.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

// Samples up to a fixed number of channels into a ring buffer and draws them as curves over a time
// axis. Update calls PROF_Sample, which stores raw readings with time deltas; Draw turns the ring
// into plot values with PROF_BuildPlot, paints the bitmap and, on a full redraw, the axes.
// Scrolling, clicks and toolbar buttons change only the view state and then ask for a redraw. That
// state lives in the window's private block, is built in place by PROF_Window and looked up
// through PROF_State. No code here destroys it, so the record must stay trivially destructible.
static_assert(std::is_trivially_destructible_v<ProfileWindow>);

namespace {

constexpr int kLeftColumns = 12;  // the value axis
constexpr int kTopLines = 3;      // title, header text, time axis
constexpr int kHeaderLines = 2;
constexpr std::uint32_t kHeaderAttribute = 0xC800;
constexpr std::uint32_t kMinorTick = 0xC815;
constexpr std::uint32_t kMajorTick = 0xC816;
constexpr std::uint32_t kAxisCell = 0x10;
constexpr std::uint32_t kLabelCell = 0xC68;
constexpr int kMarkerPlane = 6;
// In plot units, which are 1/256 of a displayed unit, so scrolling can reach values up to 2^30.
constexpr std::int64_t kTopLimit = std::int64_t{1} << 38;
constexpr std::int64_t kRatioTop = 25601;  // 100 percent in plot units, and one
constexpr int kEventClick = 2;

// The window of a state record (the record lives in the window's private block).
constexpr std::uint32_t kTag = 0x50524F46;  // marks the private block
// The tag comes first, so PROF_State can tell a profile block from other private data before it
// hands out the record.
struct Block {
  std::uint32_t tag = kTag;
  ProfileWindow p;
};

// The exponent must not be negative. Callers pass magnification plus 8 for units per pixel, or the
// negated x magnification for pixels per sample, so xMag has to stay within -8 to 0.
std::int64_t Pow2(int e) { return std::int64_t{1} << e; }

// Floor division (the rows above the top are negative).
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Whole cells only; a partly visible cell at the edge is dropped. The max guards the division
// against a cell size of zero.
int Columns(WindowRecord& w) { return CHART_BodyPixelWidth(w) / std::max(CHART_CellWidth(w), 1); }
int Lines(WindowRecord& w) { return CHART_BodyPixelHeight(w) / std::max(CHART_CellHeight(w), 1); }

// The chart's width and height in plot units at the current magnifications.
std::int64_t WidthUnits(WindowRecord& w, const ProfileWindow& p) {
  // One pixel covers 2^(xMag+8) units of 1/256 sample. With xMag -2 that is 64 units, so 80
  // columns of 8 pixels span 40960 units or 160 samples.
  return static_cast<std::int64_t>(Columns(w)) * CHART_CellWidth(w) * Pow2(p.xMag + 8);
}
std::int64_t HeightUnits(WindowRecord& w, const ProfileWindow& p) {
  return static_cast<std::int64_t>(Lines(w)) * CHART_CellHeight(w) * Pow2(p.yMag + 8);
}

// Both flags are needed: bitmapDirty repaints the curves, while kRedrawFull makes Draw renew the
// axes and scroll bars, which depend on the same magnification and offsets.
void RequestComplete(WindowRecord& w, ProfileWindow& p) {
  p.bitmapDirty = true;
  w.redraw |= kRedrawFull;
}

// ---- Sampling ----------------------------------------------------------------------------------

bool SampleCounter(ProfileWindow& p, std::uint64_t* v, std::uint32_t* stamp) {
  *v = 0;
  *stamp = 0;
  // Without a sample function the stamp stays 0, which PROF_Sample takes as "no new reading" and
  // stores as a gap.
  if (!p.counter.sample) return true;
  p.counter.sample(p.counter.instance, v, stamp);
  return true;
}

// The buffer state word serves as the time stamp for the whole set of channels and is read once,
// before the counter values.
bool SampleAnalyzer(ProfileWindow& p, std::uint64_t* v, std::uint32_t* stamp) {
  std::uint32_t word = 0;
  ANA_ReadBufferState(&word);
  *stamp = word;
  for (int j = 0; j < p.channels; ++j) {
    std::int64_t value = 0;
    // The low four bits of the channel word are the counter's table index, as packed by
    // PROF_AnalyzerCounterCode.
    const int kind = ANA_GetBufferValue(static_cast<int>(p.words[static_cast<std::size_t>(j)][0] & 0xF), &value);
    // Time values come in units of 1/12800 microsecond, so this yields microseconds.
    // PROF_BuildPlot relies on it to form a ratio of two times.
    if (kind == kAnaTimeCounter) value /= 12800;
    v[j] = static_cast<std::uint64_t>(value);
  }
  return true;
}

// Reads the channels in a single call so that their times share one reference time, watch, which
// becomes the stamp. On failure nothing is stored and the ring position stays where it is.
bool SamplePerf(ProfileWindow& p, std::uint64_t* v, std::uint32_t* stamp) {
  AddressValue addresses[kProfChannels];
  for (int j = 0; j < p.channels; ++j)
    addresses[j] = AddressValue{p.words[static_cast<std::size_t>(j)][0], p.words[static_cast<std::size_t>(j)][1]};
  std::int64_t times[kProfChannels] = {};
  std::int64_t watch = 0;
  if (PERF_ProfileRead(addresses, p.channels, times, &watch) == -1) return false;
  // Times and stamp are scaled alike to microseconds, so their quotient is a plain share of the
  // elapsed time.
  for (int j = 0; j < p.channels; ++j) v[j] = static_cast<std::uint64_t>(times[j] / 12800);
  *stamp = static_cast<std::uint32_t>(watch / 12800);
  return true;
}

// Sources 5 and 6 store directly: true when something was stored.
bool SampleDirect(ProfileWindow& p) {
  const auto slot = static_cast<std::size_t>(p.write);
  for (int j = 0; j < p.channels; ++j) {
    const auto c = static_cast<std::size_t>(j);
    std::uint32_t value = 0;
    // For these sources the delta is no time but a flag: 1 marks a usable value, 0 a gap.
    std::uint32_t delta = 1;
    if (p.source == kProfSourceInputs) {
      value = p.inputs ? static_cast<std::uint32_t>(p.inputs(static_cast<int>(p.words[c][0]))) : 0u;
    } else if (p.readWidth != 0) {
      const AddressValue a{p.words[c][0], p.words[c][1]};
      int status = 1;
      if (p.readWidth == 2) {
        std::uint16_t v = 0;
        status = EMU_ReadWord(&a, &v);
        value = v;
      } else if (p.readWidth == 4) {
        status = EMU_ReadLong(&a, &value);
      } else {
        std::uint8_t v = 0;
        status = EMU_ReadByte(&a, &v);
        value = v;
      }
      // A failed read leaves a gap and no error behind.
      if (status != 1) {
        // The pending error is cleared because sampling runs in the background of the window;
        // otherwise it would remain set for whatever checks it next.
        EMU_PendingError() = 0;
        value = 0;
        delta = 0;
      }
    }
    p.values[c][slot] = value;
    p.deltas[c][slot] = delta;
  }
  // True even when reads failed: the slot is used up by the gap, so the time axis keeps step with
  // the clock.
  return true;
}

// Asked on each Draw before anything is painted. A counter source with no continuous function
// counts as invalid.
bool SourceValid(const ProfileWindow& p) {
  switch (p.source) {
    case kProfSourceCounter: return p.counter.continuous && p.counter.continuous(p.counter.instance);
    case kProfSourceAnalyzer:
      for (int j = 0; j < p.channels; ++j) {
        const auto c = static_cast<std::size_t>(j);
        // Looks the counter up again by name. If the name now leads to another row, to another
        // counter type or to none, the code differs from the stored one and the old samples no
        // longer belong to it.
        if (PROF_AnalyzerCounterCode(p.names[c].data()) != p.words[c][0]) return false;
      }
      return true;
    case kProfSourcePerf: {
      AddressValue addresses[kProfChannels];
      for (int j = 0; j < p.channels; ++j)
        addresses[j] = AddressValue{p.words[static_cast<std::size_t>(j)][0], p.words[static_cast<std::size_t>(j)][1]};
      return PERF_ProfileCheck(addresses, p.channels) != 0;
    }
    default: return true;
  }
}

// ---- Drawing -----------------------------------------------------------------------------------

// Draws the channels into the bitmap; notes overflow and high points.
void DrawCurves(WindowRecord& w, ProfileWindow& p, bool& overflow, bool& high) {
  const int width = CHART_BodyPixelWidth(w);
  const int height = CHART_BodyPixelHeight(w);
  if (width <= 0 || height <= 0) return;
  const std::int64_t perPixel = Pow2(p.xMag + 8);  // 1/256 samples per pixel
  const int s = static_cast<int>(Pow2(-p.xMag));   // pixels per sample
  // xPosition is the right edge of the view in 1/256 samples, so the left edge lies one view width
  // before it and is negative when the chart is wider than the ring.
  const std::int64_t left = p.xPosition - static_cast<std::int64_t>(width) * perPixel;
  // Rounds down so that a sample cut by the left edge is included; negative indexes do not exist
  // in the ring and are cut to 0.
  const std::int64_t first = std::max<std::int64_t>(FloorDiv(left, 256), 0);
  for (int j = 0; j < p.channels; ++j) {
    const int plane = 16 * j;
    const auto& plot = p.plot[static_cast<std::size_t>(j)];
    bool previous = false;
    int previousRow = 0;
    for (std::int64_t k = first; k < kProfRingSize; ++k) {
      // With xMag -2 a pixel covers 64 units and a sample 4 pixels. If the right edge is at the
      // ring's end, the last sample starts at column width - 4 and fills the final four columns.
      const std::int64_t column64 = FloorDiv(k * 256 - left, perPixel);
      if (column64 >= width) break;
      const std::int64_t v = plot[static_cast<std::size_t>(k)];
      // Negative plot values mark gaps. Forgetting the previous point keeps the curve from being
      // joined across them.
      if (v < 0) {
        previous = false;
        continue;
      }
      std::int64_t row = PROF_PlotRow(p, v, height);
      if (row < 0) {
        // Values above the view are drawn along the top row, and the flag lets autoscale choose a
        // coarser scale.
        row = 0;
        overflow = true;
      }
      if (row >= height) row = height - 1;
      // Set once a point reaches the upper two thirds. If no point does, the curve fits in the
      // lowest third, so halving the scale puts it at about two thirds of the height at most and
      // does not overflow again.
      if (row < height * 2 / 3) high = true;
      const int column = static_cast<int>(column64);
      const int r = static_cast<int>(row);
      // A sample left of the edge is not drawn, but its row is still remembered so that the next
      // one is joined to it.
      if (column >= 0) {
        // The vertical run spans the old and the new row, which joins neighbouring samples into a
        // stepped line. After a gap it is a single point.
        CHART_DrawVerticalRun(w, column, previous ? std::min(previousRow, r) : r, previous ? std::max(previousRow, r) : r,
                              plane);
        if (s > 1) CHART_DrawHorizontalRun(w, r, column, std::min(column + s - 1, width - 1), plane);
      }
      previous = true;
      previousRow = r;
    }
  }
}

void DrawCursor(WindowRecord& w, const ProfileWindow& p) {
  const int width = CHART_BodyPixelWidth(w);
  const int height = CHART_BodyPixelHeight(w);
  // The click position is kept in pixels and may lie outside after the window shrinks; the cursor
  // is then left out.
  if (!p.cursorShown || p.cursorX < 0 || p.cursorX >= width || p.cursorY < 0 || p.cursorY >= height) return;
  CHART_SetColumnPixels(w, p.cursorX, Lines(w), kMarkerPlane, true);
  CHART_SetMarkerRow(w, p.cursorY, Columns(w), true);
}

// The time axis: ticks at the samples whose distance from the newest is a
// multiple of the step, labels at the major ticks.
void DrawTimeAxis(WindowRecord& w, const ProfileWindow& p) {
  const int W = std::max(CHART_CellWidth(w), 1);
  const int columns = Columns(w);
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(kHeaderAttribute);
  WIN_GoTo(0, 1);
  WIN_ClearToEol(kHeaderAttribute | ' ');
  WIN_GoTo(0, 0);
  WIN_ClearToEol(kHeaderAttribute | ' ');
  WIN_GoTo(0, 0);
  WIN_PutString(p.header);
  const int headerEnd = static_cast<int>(std::strlen(p.header));
  // Columns per sample in 1/4096 column.
  const std::int64_t perSample = 4096 * Pow2(-p.xMag) / W;
  if (perSample <= 0) return;
  static constexpr int kSteps[] = {1, 5, 10, 50, 100, 500, 1000, 5000, 10000};
  int minor = kSteps[8];
  // The smallest step that keeps ticks at least two columns apart. At 2048 per sample, step 1
  // gives half a column and step 5 gives two and a half, so 5 is taken.
  for (int step : kSteps)
    if (perSample * step >= 2 * 4096) {
      minor = step;
      break;
    }
  int major = minor;
  // Major ticks are a multiple of the minor step and at least eight columns apart where possible,
  // leaving room for labels. For a minor step of 5 and 2048 per sample, 25 samples give 12.5
  // columns.
  for (int f : {1, 5, 10, 50, 100, 500, 1000, 5000, 10000}) {
    if (minor * f > 10000) break;
    major = minor * f;
    if (perSample * major >= 8 * 4096) break;
  }
  // The newest sample's column (4096ths) from the chart's left edge.
  const std::int64_t left = p.xPosition - static_cast<std::int64_t>(columns) * W * Pow2(p.xMag + 8);
  const std::int64_t newest = ((kProfRingSize - 1) * 256 - left) * perSample / 256;
  // Walks from the newest sample into the past, so columns only decrease: one beyond the right
  // edge is skipped, one beyond the left edge ends the loop.
  for (int d = 0; d < kProfRingSize; d += minor) {
    const std::int64_t at = (newest - d * perSample) / 4096;
    if (at < 0) break;
    if (at >= columns) continue;
    WIN_GoTo(static_cast<int>(at), 1);
    WIN_PutCell(d % major == 0 ? kMajorTick : kMinorTick);
    // A label stays clear of the header text.
    if (d % major == 0 && at - 1 > headerEnd) {
      WIN_GoTo(static_cast<int>(at) - 1, 0);
      // The distance in samples times the interval in tenths of a second gives the age: 25 samples
      // at interval 1 print as "-2.5s".
      WIN_PutString(PROF_Tenths(-static_cast<std::int64_t>(d) * p.interval).c_str());
    }
  }
}

// The value axis: labels at multiples of the step inside the view.
void DrawValueAxis(WindowRecord& w, const ProfileWindow& p) {
  const int I = std::max(CHART_CellHeight(w), 1);
  const int lines = Lines(w);
  const int height = CHART_BodyPixelHeight(w);
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kHeaderAttribute);
  for (int line = 0; line < lines; ++line) {
    WIN_GoTo(0, line);
    // Eleven blanks and the axis cell fill the twelve columns of the area, which also wipes labels
    // left from an earlier scale.
    WIN_PutString("           ");
    WIN_PutCell(kAxisCell);
  }
  // Display units per line, and the label step of at least two lines.
  const std::int64_t perLine = Pow2(p.yMag + 8) * I;  // plot units
  std::int64_t step = 1;
  // Searches the 1-2-5 series upward. With yMag 0 and 16-pixel lines, a line is 4096 plot units,
  // so the step must be at least 32 and 50 is chosen.
  for (std::int64_t decade = 1; decade <= 100000000; decade *= 10) {
    bool found = false;
    for (std::int64_t f : {1, 2, 5}) {
      if (f * decade * 256 >= 2 * perLine) {
        step = f * decade;
        found = true;
        break;
      }
    }
    if (found) break;
    step = decade * 10;
  }
  const std::int64_t bottom = -p.yOffset;  // plot units at the bottom edge
  const std::int64_t top = bottom + HeightUnits(w, p);
  // Starts at the first multiple of the step at or above the bottom edge. With a step of 50 and a
  // bottom of 70 units the first label is 100.
  for (std::int64_t v = (bottom / 256 + step - 1) / step * step; v * 256 < top; v += step) {
    const std::int64_t row = PROF_PlotRow(p, v * 256, height);
    if (row < 0 || row >= height || v < 0) continue;
    WIN_GoTo(0, static_cast<int>(row / I));
    WIN_PrintDec10(static_cast<std::uint32_t>(v));
    WIN_PutString(p.ratio ? "%" : ".");
    // The pixel row inside the text line selects the cell, so the tick sits at the exact height
    // although text can only be placed by line.
    WIN_PutCell(kLabelCell + static_cast<std::uint32_t>(row % I));
  }
}

// Only a ratio has a fixed upper end, 100 percent, so only then is a vertical range set. It counts
// from the top downward, while yOffset counts from the bottom.
void SetScrollBars(WindowRecord& w, const ProfileWindow& p) {
  const std::int64_t left = p.xPosition - WidthUnits(w, p);
  WIN_SetColumnScrollRaw(kProfRingSize * 256, static_cast<int>(left), static_cast<int>(WidthUnits(w, p)));
  if (p.ratio) {
    const std::int64_t top = -p.yOffset + HeightUnits(w, p);
    WIN_SetLineScrollRaw(static_cast<int>(kRatioTop), static_cast<int>(kRatioTop + 1 - top),
                         static_cast<int>(std::min(HeightUnits(w, p), kRatioTop)));
  }
}

// ---- Handlers ----------------------------------------------------------------------------------

void Update(WindowRecord& w) {
  ProfileWindow* p = PROF_State(w);
  if (!p) return;
  PROF_Sample(w, *p, OS_GetTimeUs());
}

// The order matters: check the source, apply the pending autoscale step, rebuild the plot, paint
// the bitmap, then the axes. A source that is no longer valid returns -1 without painting.
int Draw(WindowRecord& w) {
  ProfileWindow* p = PROF_State(w);
  if (!p) return 1;
  WIN_SetCurrent(&w);
  if (!SourceValid(*p)) {
    // The old picture goes with the values; the window system shows the
    // chart marked, not empty, which would read as a rate of zero.
    if (!WIN_InvalidMark(w)) CHART_ClearBitmap(w);
    WIN_SetInvalidMark(w, true);
    for (int j = 0; j < p->channels; ++j) {
      p->values[static_cast<std::size_t>(j)].fill(0);
      // Zero deltas turn the whole ring into gaps, so values from before the interruption are not
      // joined to later ones.
      p->deltas[static_cast<std::size_t>(j)].fill(0);
    }
    // No write position equals -1, so the next valid Draw has to rebuild the plot.
    p->drawn = -1;
    p->bitmapDirty = true;
    return -1;
  }
  WIN_SetInvalidMark(w, false);
  // autoscale is 0 for off, 1 for on, 2 for "one step coarser" and 3 for "one step finer". The
  // step is found while painting and applied here at the next draw, one power of two at a time,
  // before the axes are drawn, so both use the same scale.
  if (p->autoscale == 2) {
    p->yMag = std::min(p->yMag + 1, kProfYMagMax);
    p->autoscale = 1;
    RequestComplete(w, *p);
  } else if (p->autoscale == 3) {
    p->yMag = std::max(p->yMag - 1, kProfYMagMin);
    p->autoscale = 1;
    RequestComplete(w, *p);
  }
  // New samples or a changed view both lead to a repaint; the plot is rebuilt from the ring first
  // because DrawCurves reads only the plot.
  if (p->drawn != p->write || p->bitmapDirty) {
    PROF_BuildPlot(*p);
    p->bitmapDirty = true;
  }
  if (p->bitmapDirty) {
    p->bitmapDirty = false;
    CHART_ClearBitmap(w);
    DrawCursor(w, *p);
    bool overflow = false, high = false;
    DrawCurves(w, *p, overflow, high);
    if (p->autoscale != 0) {
      if (overflow)
        p->autoscale = 2;
      else if (!high)
        p->autoscale = 3;
    }
    // The bit flips at each repaint, so the body is filled with a different cell word than the
    // time before.
    p->cellBase ^= kChartToggle;
    CHART_FillBody(w, p->cellBase);
  }
  if (w.redraw & kRedrawFull) {
    DrawTimeAxis(w, *p);
    DrawValueAxis(w, *p);
    SetScrollBars(w, *p);
  }
  return 1;
}

int Scroll(WindowRecord& w) {
  ProfileWindow* p = PROF_State(w);
  WinScrollRequest& request = WIN_ScrollRequest();
  if (!p) return WIN_ResetScrollRequest();
  // Both steps are copied first, because request refers to the shared record that is cleared a few
  // lines below.
  const std::int32_t h = request.columnStep;
  const std::int32_t v = request.lineStep;
  // A thumb drag carries an absolute target, other scrolling a relative number of cells. A
  // negative target is handled as relative.
  const bool thumb = request.source == kScrollFromThumb && WIN_ThumbTarget() >= 0;
  request = WinScrollRequest{};
  if (!thumb && (h != 0 || v != 0)) WIN_ClearInputFocus();
  const int W = CHART_CellWidth(w), I = CHART_CellHeight(w);
  const std::int64_t widthUnits = WidthUnits(w, *p);
  if (h != 0) {
    std::int64_t x = thumb ? WIN_ThumbTarget() + widthUnits
                           : p->xPosition + static_cast<std::int64_t>(h) * W * Pow2(p->xMag + 8);
    // The right edge must stay between one view width and the end of the ring. When the view is
    // wider than the ring, the min makes both limits equal, which keeps the clamp valid and the
    // newest sample at the right.
    x = std::clamp<std::int64_t>(x, std::min(widthUnits, std::int64_t{kProfRingSize} * 256),
                                 std::int64_t{kProfRingSize} * 256);
    p->xPosition = x;
  }
  if (v != 0) {
    const std::int64_t heightUnits = HeightUnits(w, *p);
    const std::int64_t limit = p->ratio ? kRatioTop : kTopLimit;
    std::int64_t y = thumb && p->ratio ? WIN_ThumbTarget() + heightUnits - kRatioTop
                                      : p->yOffset + static_cast<std::int64_t>(v) * I * Pow2(p->yMag + 8);
    // yOffset is zero or negative; its negation is the value at the bottom edge, so the view
    // cannot go below zero.
    y = std::min<std::int64_t>(y, 0);
    // Stops the top edge at the limit. A ratio view 12800 units high may go down to yOffset
    // -12801, showing about 50 to 100 percent; a view taller than the limit stays at 0.
    if (-y + heightUnits > limit) y = std::min<std::int64_t>(0, heightUnits - limit);
    p->yOffset = y;
    // Autoscale judges the curve by its distance from a zero line at the bottom, so a shifted view
    // ends it.
    if (p->yOffset != 0) p->autoscale = 0;
  }
  if (h != 0 || v != 0) RequestComplete(w, *p);
  return 1;
}

int Event(WindowRecord& w, int code) {
  ProfileWindow* p = PROF_State(w);
  if (!p || code != kEventClick) return 0;
  p->cursorX = WIN_PointPixelX(w);
  p->cursorY = WIN_PointPixelY(w);
  p->cursorShown = true;
  p->bitmapDirty = true;
  // A partial redraw is enough: the cursor is part of the bitmap, and the axes do not change.
  w.redraw |= kRedrawPartial;
  WIN_SetInputFocus(w);
  return 1;
}

// The painter gets no window, so it takes the one with the input focus, which Event sets on a
// click, and does nothing if that is not a profile window.
void PaintStatus() {
  WindowRecord* w = WIN_FocusWindow();
  if (!w || !PROF_State(*w)) return;
  WIN_PutTextView(PROF_StatusText(*w));
}

// ---- Toolbars ----------------------------------------------------------------------------------

int ButtonRow(std::uintptr_t value) {
  WindowRecord* w = WIN_Current();
  if (!w || !PROF_State(*w)) return 0;
  PROF_Button(*w, static_cast<ProfileButton>(value));
  return 1;
}

constexpr std::uint32_t kButtonFlags = 0xC;
constexpr std::uint32_t kZoomFlags = 0x20C;
constexpr CommandEntry Row(std::uint32_t flags, const char* label, ProfileButton b, const char* command = nullptr) {
  return CommandEntry{flags, command, nullptr, label, static_cast<std::uintptr_t>(b), &ButtonRow, nullptr};
}
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// Ends with the all-zero row that closes the table, so a source's own rows have to come before it.
#define PROF_COMMON_BUTTONS                                                                               \
  Row(kButtonFlags, "[:off]Hold", ProfileButton::Hold), Row(kZoomFlags, "[:zoomin]In", ProfileButton::InX), \
      Row(kZoomFlags, "[:zoomout]Out", ProfileButton::OutX),                                               \
      Row(kZoomFlags, "[:zoominx]In", ProfileButton::InY),                                                 \
      Row(kZoomFlags, "[:zoomoutx]Out", ProfileButton::OutY),                                              \
      Row(kZoomFlags, "[:zoomfullx]Auto", ProfileButton::Auto), kEnd

CommandEntry g_counterBar[] = {Row(kButtonFlags, "[:compound]Setup...", ProfileButton::Setup, "Count"),
                               PROF_COMMON_BUTTONS};
CommandEntry g_analyzerBar[] = {Row(kButtonFlags, "[:aconfig]Setup...", ProfileButton::Setup, "Analyzer"),
                                PROF_COMMON_BUTTONS};
CommandEntry g_perfBar[] = {Row(kButtonFlags, "[:pconfig]Setup...", ProfileButton::Setup, "PERF"),
                            PROF_COMMON_BUTTONS};
CommandEntry g_memoryBar[] = {PROF_COMMON_BUTTONS};
#undef PROF_COMMON_BUTTONS

// The input source has no toolbar. The memory table has no Setup row, so Setup can only come from
// the counter, analyzer and PERF tables.
CommandEntry* Toolbar(int source) {
  switch (source) {
    case kProfSourceCounter: return g_counterBar;
    case kProfSourceAnalyzer: return g_analyzerBar;
    case kProfSourcePerf: return g_perfBar;
    case kProfSourceMemory: return g_memoryBar;
    default: return nullptr;
  }
}

// The window keeps the returned pointer for later redraws, so these must remain string literals.
// Each is padded to ten characters, which lines the text up on the right.
const char* HeaderText(const ProfileSetup& s) {
  switch (s.source) {
    case kProfSourceCounter: return "events/sec";
    case kProfSourceAnalyzer: return s.ratio ? "     ratio" : "events/sec";
    case kProfSourcePerf: return "     ratio";
    case kProfSourceMemory: return "     value";
    default: return "        mV";
  }
}

}  // namespace

// ---- Public ------------------------------------------------------------------------------------

ProfileWindow* PROF_State(WindowRecord& window) {
  // The checks run from left to right, so the block is looked at only after the draw handler, its
  // size and its presence are confirmed. Callers must expect null for other windows.
  if (window.draw != &Draw || window.privateSize < sizeof(Block) || !window.Private()) return nullptr;
  Block* b = static_cast<Block*>(window.Private());
  return b->tag == kTag ? &b->p : nullptr;
}

// At magnification 0 a pixel is one unit and the chart is planned about 100 pixels high. A full
// scale of 1000 gives 4, since 100 * 16 = 1600 is the first to cover it; 100 or less gives 0.
int PROF_MagnificationForScale(std::int64_t fullScale) {
  int m = 0;
  while (m < kProfYMagMax && (std::int64_t{100} << m) < fullScale) ++m;
  return m;
}

// Reads the closing arguments shared by the commands, so it must run after their own items. The
// interval is kept in tenths of a second, and defaultInterval uses the same unit.
void PROF_IntervalAndScale(ProfileSetup& s, int defaultInterval) {
  s.interval = defaultInterval;
  if (CBF_TypedValueArg(kParEmpty | kParTime, " <interval> ") == static_cast<int>(kParTime)) {
    // Whole milliseconds; a fraction is cut off. Only the four decades from 0.1 to 100 seconds
    // have a matching interval.
    const std::uint64_t ms = CBF_ArgResult().value / 12800000u;
    if (ms > 0xFFFFFFFFu) WIN_Error("##cbf_valtoolarge");
    switch (ms) {
      case 100: s.interval = 1; break;
      case 1000: s.interval = 10; break;
      case 10000: s.interval = 100; break;
      case 100000: s.interval = 1000; break;
      default: WIN_Error("##cbf_invval");
    }
  }
  // -1 means no full scale was given and leaves autoscale on; zero or more fixes the scale in
  // PROF_Window.
  s.fullScale = -1;
  const int type = CBF_TypedValueArg(kParEmpty | kParHex | kParInteger, " <fullscale> ");
  if (type != static_cast<int>(kParEmpty)) s.fullScale = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
}

bool PROF_Window(const ProfileSetup& s) {
  const std::uint32_t flags = kDefReusable | kDefGraphic | (s.channels > 1 ? kDefThreePlanes : 0);
  WindowRecord* w = WIN_Define(flags, kLeftColumns, kTopLines, kLeftColumns, kHeaderLines, sizeof(Block));
  if (!w) return false;
  // Builds the record in place inside the window's own memory, so it must happen before the
  // handlers, which look it up, are installed.
  Block* b = new (w->Private()) Block{};
  ProfileWindow& p = b->p;
  p.source = s.source;
  p.ratio = s.ratio;
  p.channels = std::clamp(s.channels, 0, kProfChannels);
  p.words = s.words;
  for (int j = 0; j < kProfChannels; ++j) {
    const std::string& n = s.names[static_cast<std::size_t>(j)];
    // Names are copied into plain character arrays, at most 16 characters, because a std::string
    // member would need a destructor.
    std::memcpy(p.names[static_cast<std::size_t>(j)].data(), n.data(), std::min<std::size_t>(n.size(), 16));
  }
  p.readWidth = s.readWidth;
  p.interval = s.interval;
  // Tenths of a second to microseconds; the longest interval, 1000, gives 100000000 and fits in 32
  // bits.
  p.intervalUs = static_cast<std::uint32_t>(s.interval) * 100000u;
  p.counter = s.counter;
  p.inputs = s.inputs;
  if (s.fullScale >= 0) {
    p.autoscale = 0;
    p.yMag = PROF_MagnificationForScale(s.fullScale);
  }
  const std::uint32_t now = OS_GetTimeUs();
  // The first sample is taken one interval after opening, not at once.
  p.nextSample = now + p.intervalUs;
  p.lastSample = now;
  p.cellBase = CHART_BodyWord(*w, s.channels > 1 ? kChartThreePlanes : kChartOnePlane);
  w->update = &Update;
  w->draw = &Draw;
  w->scroll = &Scroll;
  w->elementCommand = &Event;
  w->statusPainter = &PaintStatus;
  w->buttonTable = Toolbar(s.source);
  CHART_StandardHandlers(*w);
  const int W = std::max(CHART_CellWidth(*w), 1), I = std::max(CHART_CellHeight(*w), 1);
  // Asks for one pixel per ring slot, rounded up to whole cells.
  w->requestedWidth = (kProfRingSize + W - 1) / W;
  // Room for 100 pixels plus one spare line: with 16-pixel cells that is 7 + 1 = 8 lines.
  w->requestedHeight = (100 + I - 1) / I + 1;
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(kHeaderAttribute);
  WIN_GoTo(0, 0);
  p.header = HeaderText(s);
  WIN_PutString(p.header);
  WIN_Open();
  w->maxWidth = w->maxHeight = 0x1000;
  w->redraw |= kRedrawFull;
  return true;
}

void PROF_Sample(WindowRecord& w, ProfileWindow& p, std::uint32_t now) {
  // The signed difference stays right when the 32-bit microsecond clock wraps. The second test
  // keeps samples more than 10 ms apart while late ones are caught up.
  const bool due = static_cast<std::int32_t>(now - p.nextSample) > 0 && now - p.lastSample > 10000;
  if (due) {
    // Advances by one interval rather than to now, so a late call does not shift the time grid. It
    // also runs during hold, so no backlog builds up there.
    p.nextSample += p.intervalUs;
    bool stored = false;
    if (!p.hold) {
      if (p.source == kProfSourceMemory || p.source == kProfSourceInputs) {
        stored = SampleDirect(p);
      } else {
        std::uint64_t v[kProfChannels] = {};
        std::uint32_t stamp = 0;
        bool ok = true;
        if (p.source == kProfSourceCounter)
          ok = SampleCounter(p, v, &stamp);
        else if (p.source == kProfSourceAnalyzer)
          ok = SampleAnalyzer(p, v, &stamp);
        else
          ok = SamplePerf(p, v, &stamp);
        // A counter without a new reading (time stamp 0) leaves a gap and
        // keeps the last time stamp: the next reading's rate is over its
        // own interval, not over the counter's whole time base.
        const bool none = p.source == kProfSourceCounter && stamp == 0;
        if (ok) {
          for (int j = 0; j < p.channels; ++j) {
            const auto c = static_cast<std::size_t>(j);
            p.values[c][static_cast<std::size_t>(p.write)] = none ? 0u : static_cast<std::uint32_t>(v[j]);
            // Unsigned subtraction gives the right interval even when the stamp wraps between two
            // readings.
            p.deltas[c][static_cast<std::size_t>(p.write)] = none ? 0u : stamp - p.lastStamp;
          }
          if (!none) p.lastStamp = stamp;
          stored = true;
        }
      }
    }
    // The write position moves only when a slot was filled; after a failed PERF read the same slot
    // is used next time.
    if (stored) p.write = (p.write + 1) % kProfRingSize;
    p.lastSample = now;
  }
  // Whenever the window must be redrawn for any reason, the bitmap is repainted too, even if no
  // sample was due.
  if (w.redraw & (kRedrawFull | kRedrawPartial)) p.bitmapDirty = true;
  w.redraw |= kRedrawKeep;
}

// Converts the ring into plot units of 1/256, oldest slot first, with -1 for a gap. The slot at
// write is the next to be overwritten and therefore the oldest.
void PROF_BuildPlot(ProfileWindow& p) {
  p.drawn = p.write;
  const bool rate = p.source == kProfSourceCounter || p.source == kProfSourceAnalyzer || p.source == kProfSourcePerf;
  for (int j = 0; j < p.channels; ++j) {
    const auto c = static_cast<std::size_t>(j);
    for (int k = 0; k < kProfRingSize; ++k) {
      const auto previous = static_cast<std::size_t>((p.write + k) % kProfRingSize);
      const auto next = static_cast<std::size_t>((p.write + k + 1) % kProfRingSize);
      std::int64_t out = -1;
      if (rate) {
        const std::int64_t diff = static_cast<std::int64_t>(p.values[c][next]) - p.values[c][previous];
        // A rate needs two valid neighbours, so the first reading after a gap is not plotted. A
        // counter that went backwards, by a reset or a wrap, gives a gap instead of a false peak.
        if (p.deltas[c][next] != 0 && p.deltas[c][previous] != 0 && diff >= 0)
          out = diff * (p.ratio ? 25600 : 256000000) / p.deltas[c][next];
        p.plot[c][static_cast<std::size_t>(k)] = out;
      } else {
        const auto slot = previous;
        // Memory values are unsigned, voltages signed.
        if (p.deltas[c][slot] != 0)
          out = (p.source == kProfSourceInputs ? static_cast<std::int64_t>(static_cast<std::int32_t>(p.values[c][slot]))
                                               : static_cast<std::int64_t>(p.values[c][slot])) *
                256;
        p.plot[c][static_cast<std::size_t>(k)] = out;
      }
    }
  }
}

// Row 0 is the top. With yMag 0, yOffset 0 and 100 pixels, value 0 lands in row 99 and 50 (12800
// units) in row 49. 100 gives -1, which DrawCurves takes as overflow; plain division would round
// it to row 0 and hide that.
std::int64_t PROF_PlotRow(const ProfileWindow& p, std::int64_t value, int heightPixels) {
  const std::int64_t u = Pow2(p.yMag + 8);
  return FloorDiv(static_cast<std::int64_t>(heightPixels) * u - p.yOffset - 1 - value, u);
}

// The table follows the range of xMag from its minimum, so changing the limits means changing the
// rows as well. The equal width keeps the status line from shifting.
const char* PROF_XLabel(int xMag) {
  static constexpr const char* kLabels[] = {"*64 ", "*32 ", "*16 ", "*8  ", "*4  "};
  return kLabels[std::clamp(xMag, kProfXMagMin, kProfXMagMax) - kProfXMagMin];
}

const char* PROF_YLabel(int yMag) {
  static constexpr const char* kLabels[] = {"*64 ", "*32 ", "*16 ", "*8  ", "*4  ", "*2  ", "*1  ",
                                            "/2  ", "/4  ", "/8  ", "/16 ", "/32 ", "/64 ", "/128",
                                            "/256", "/512", "/1K ", "/2K ", "/4K ", "/8K ", "/16K",
                                            "/32K", "/64K", "/128", "/256", "/512"};
  return kLabels[std::clamp(yMag, kProfYMagMin, kProfYMagMax) - kProfYMagMin];
}

std::string PROF_Tenths(std::int64_t tenths) {
  // The sign is written separately because -5 / 10 is 0 and would lose it: -5 gives "-0.5s".
  // Working on the unsigned magnitude also covers the smallest 64-bit value.
  std::string out = tenths < 0 ? "-" : "";
  const std::uint64_t t = tenths < 0 ? 0 - static_cast<std::uint64_t>(tenths) : static_cast<std::uint64_t>(tenths);
  out += std::to_string(t / 10) + "." + std::to_string(t % 10) + "s";
  return out;
}

std::string PROF_StatusText(WindowRecord& w) {
  ProfileWindow* p = PROF_State(w);
  if (!p) return {};
  const int W = CHART_CellWidth(w), I = CHART_CellHeight(w);
  // Turns the cursor column into a sample number counted from the newest, which is 0; older ones
  // are negative. With the view at the ring's end, the last column gives 0.
  const std::int64_t sample =
      FloorDiv((static_cast<std::int64_t>(p->cursorX) - static_cast<std::int64_t>(Columns(w)) * W) * Pow2(p->xMag + 8) +
                   p->xPosition,
               256) -
      kProfRingSize + 1;
  std::string out = "x: " + PROF_Tenths(sample * p->interval);
  const std::int64_t u = Pow2(p->yMag + 8);
  // The inverse of PROF_PlotRow, using the height in whole lines: the bottom row at yOffset 0 and
  // yMag 0 is 255 / 256, shown as 0.
  const std::int64_t value =
      -((static_cast<std::int64_t>(p->cursorY) - static_cast<std::int64_t>(Lines(w)) * I) * u + p->yOffset + 1) / 256;
  out += " y: " + std::to_string(static_cast<std::int32_t>(value)) + ".";
  if (u < Pow2(31)) {
    const std::uint64_t magnitude =
        p->yOffset < 0 ? 0 - static_cast<std::uint64_t>(p->yOffset) : static_cast<std::uint64_t>(p->yOffset);
    // The offset divided by u is the distance scrolled from zero in pixels. At interval 1 the mark
    // appears beyond 500 pixels.
    if (magnitude / static_cast<std::uint64_t>(u) > 500u * static_cast<std::uint64_t>(p->interval)) out += " inexact";
  }
  out += "  mag-x: ";
  out += PROF_XLabel(p->xMag);
  out += "mag-y: ";
  out += PROF_YLabel(p->yMag);
  if (p->hold) out += " (hold)";
  if (p->autoscale != 0) out += " (autoscale)";
  return out;
}

void PROF_Button(WindowRecord& w, ProfileButton button) {
  ProfileWindow* p = PROF_State(w);
  if (!p) return;
  switch (button) {
    case ProfileButton::Setup: {
      const char* command = p->source == kProfSourceCounter    ? "Count"
                            : p->source == kProfSourceAnalyzer ? "Analyzer"
                                                               : "PERF";
      WIN_ExecWindowCommand(command);
      return;
    }
    // Hold affects only sampling, not the picture, so it returns without asking for a redraw.
    case ProfileButton::Hold: p->hold = !p->hold; return;
    // A smaller xMag means more pixels per sample. xPosition is left alone, so zooming keeps the
    // right edge in place.
    case ProfileButton::InX: p->xMag = std::max(p->xMag - 1, kProfXMagMin); break;
    case ProfileButton::OutX: p->xMag = std::min(p->xMag + 1, kProfXMagMax); break;
    case ProfileButton::InY:
      p->yMag = std::max(p->yMag - 1, kProfYMagMin);
      // A scale chosen by hand must switch autoscale off, or the next draws could undo it.
      p->autoscale = 0;
      break;
    case ProfileButton::OutY:
      p->yMag = std::min(p->yMag + 1, kProfYMagMax);
      p->autoscale = 0;
      break;
    case ProfileButton::Auto:
      p->autoscale = 1;
      // Autoscale needs zero at the bottom edge, so any vertical scrolling is taken back.
      p->yOffset = 0;
      break;
  }
  RequestComplete(w, *p);
}

// ---- Commands ----------------------------------------------------------------------------------

int PROF_CmdCounter(const ProfileCounterSource& counter) {
  ProfileSetup s;
  s.source = kProfSourceCounter;
  s.channels = 1;
  s.counter = counter;
  PROF_IntervalAndScale(s, 1);
  PROF_Window(s);
  return 1;
}

// Returns 0 for an unknown or unusable counter. Otherwise 0x100 keeps the code nonzero even for
// index 0, the low bits hold the index and 0x200 marks a time counter: a time counter in row 2
// gives 0x302.
std::uint32_t PROF_AnalyzerCounterCode(const char* name) {
  if (!name || !*name) return 0;
  std::string upper(name);
  // The table names are compared exactly, so the input is brought to upper case first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const AnalyzerHardware& h = ANA_Hardware();
  const AnalyzerCounterTables& t = ANA_CounterTables();
  int index = -1;
  if (h.ombrelquin) {
    for (int row = 0; row < 3; ++row)
      if (t.ombrelquin[row].kind != 0 && t.ombrelquin[row].name == upper) index = row;
  } else if (h.qorn) {
    for (int row = 0; row < 4; ++row)
      if (t.qorn[row].kind != 0 && t.qorn[row].name == upper) index = row;
  }
  if (index < 0) return 0;
  std::int64_t value = 0;
  const int kind = ANA_GetBufferValue(index, &value);
  if (kind != kAnaEventCounter && kind != kAnaTimeCounter) return 0;
  return 0x100u | static_cast<std::uint32_t>(index) | (kind == kAnaTimeCounter ? 0x200u : 0u);
}

int PROF_CmdAnalyzer(std::uintptr_t) {
  ProfileSetup s;
  s.source = kProfSourceAnalyzer;
  s.analyzerType = true;
  for (int j = 0; j < kProfChannels; ++j) {
    if (j > 0) {
      CBF_SkipBlanks();
      const char* text = CBF_ParseText();
      const char next = text && !CBF_AtEnd() ? text[CBF_ParseCursor()] : '\0';
      // From the second item on, a digit starts the interval rather than another counter name, so
      // the list ends there.
      if (next == '\0' || std::isdigit(static_cast<unsigned char>(next))) break;
    }
    if (CBF_NameArg(" <counter> ", 9, nullptr) == 0 && j > 0) break;
    std::string name = CBF_KeywordBuffer();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.empty() && j > 0) break;
    const std::uint32_t code = PROF_AnalyzerCounterCode(name.c_str());
    // Event and time counters may not be mixed, because the window has a single ratio flag that
    // sets the scale and unit for its channels.
    if (code == 0 || (j > 0 && (code & 0x200u) != (s.words[0][0] & 0x200u))) WIN_Error("##ana_prowc");
    s.words[static_cast<std::size_t>(j)][0] = code;
    s.names[static_cast<std::size_t>(j)] = name.substr(0, 16);
    s.channels = j + 1;
  }
  if (s.channels == 0) WIN_Error("##ana_prowc");
  s.ratio = (s.words[0][0] & 0x200u) != 0;
  PROF_IntervalAndScale(s, 1);
  PROF_Window(s);
  return 1;
}

// pins must hold at least count entries, up to the channel limit; a negative count gives a window
// without channels and pins is not read.
int PROF_CmdInputs(ProfileInputReader reader, const int* pins, int count) {
  ProfileSetup s;
  s.source = kProfSourceInputs;
  s.inputs = reader;
  s.channels = std::clamp(count, 0, kProfChannels);
  for (int j = 0; j < s.channels; ++j) s.words[static_cast<std::size_t>(j)][0] = static_cast<std::uint32_t>(pins[j]);
  PROF_IntervalAndScale(s, 1);
  PROF_Window(s);
  return 1;
}

namespace {
// Whether the argument at the text is a time ("1s", "0.1s", "100ms"): it
// ends the item list of PERF.PROfile.
bool LooksLikeTime(const char* text) {
  std::size_t i = 0;
  while (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.') ++i;
  if (i == 0) return false;
  std::size_t j = i;
  while (std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
  const std::string unit(text + i, j - i);
  static constexpr const char* kUnits[] = {"s", "ms", "us", "ns", "ks", "S", "MS", "US", "NS"};
  // The letters are compared as a whole and must be followed by a blank or the end. "100ms" is a
  // time, while "1000" and "1sec" are not and go to the address parser.
  return std::any_of(std::begin(kUnits), std::end(kUnits), [&](const char* u) { return unit == u; }) &&
         (text[j] == '\0' || text[j] == ' ' || text[j] == '\t' || text[j] == '\n');
}
}  // namespace

int PROF_CmdPerf(std::uintptr_t) {
  ProfileSetup s;
  s.source = kProfSourcePerf;
  s.ratio = true;
  for (int j = 0; j < kProfChannels; ++j) {
    CBF_SkipBlanks();
    const char* text = CBF_ParseText();
    // Tested before the address parser runs, so that the time is still there for
    // PROF_IntervalAndScale.
    if (!text || CBF_AtEnd() || LooksLikeTime(text + CBF_ParseCursor())) break;
    // A further item may be absent; a time there is the interval, not an item.
    const int kind = CBF_GetAddressArgument(j == 0 ? 0x2300 : 0xA300);
    if (kind == static_cast<int>(kParEmpty)) break;
    const AddressValue a = EMU_ResultAddress(0);
    s.words[static_cast<std::size_t>(j)] = {a.offset, a.access};
    s.channels = j + 1;
  }
  // The default here is 10 tenths, one sample per second, while the other commands start at 0.1
  // seconds.
  PROF_IntervalAndScale(s, 10);
  PROF_Window(s);
  return 1;
}

int PROF_CmdData(std::uintptr_t) {
  ProfileSetup s;
  s.source = kProfSourceMemory;
  ViewFormat format;
  format.word = 0x1001;  // bytes
  for (int j = 0; j < kProfChannels; ++j) {
    CBF_SkipBlanks();
    const char* text = CBF_ParseText();
    if (!text || CBF_AtEnd() || LooksLikeTime(text + CBF_ParseCursor())) break;
    // The items may be absent (a window with no channel); a time there is
    // the interval.
    int kind = CBF_GetAddressArgument(j == 0 ? 0x218100 : 0x208100);
    // A format prefix is accepted only before the first item. The first parse comes back empty at
    // the '%', so the address is read again once the prefix is consumed.
    if (j == 0 && kind == static_cast<int>(kParEmpty) && !CBF_AtEnd() && CBF_ParseText()[CBF_ParseCursor()] == '%') {
      DATA_ParseFormatPrefix(format, true);
      kind = CBF_GetAddressArgument(0x208100);
    }
    if (kind == static_cast<int>(kParEmpty)) break;
    const AddressValue a = EMU_ResultAddress(0);
    s.words[static_cast<std::size_t>(j)] = {a.offset, a.access};
    s.channels = j + 1;
  }
  // Bits 12 to 15 of the format word hold the width in bytes: the default 0x1001 gives 1. One
  // width serves the window's channels.
  s.readWidth = static_cast<int>((format.word / 4096) & 0xF);
  PROF_IntervalAndScale(s, 1);
  PROF_Window(s);
  return 1;
}
