// Value drawings of the DRAW charts: the values of the window's display
// items over time in one drawing area, as boxes from the smallest to the
// largest value of every 10 pixels (MinMax), lines from value to value
// (Vector, Steps), single pixels (Points) or lines from the zero line
// (Impulses); and the same lines over the samples of a protocol analysis.
//
// A value's colour code names the bit planes it is drawn in; lines and
// points use different plane pairs for two of the codes:
//
//   code     0x10  0x20  0x40  0x80   0x100  0x200
//   lines    0     1     2     1+2    0+2    0+1
//   points   0     1     2     0+1    0+2    1+2
//
// Rows are computed in SoftFloat (CHART_ValueRow) and taken to integers
// only for drawing.  A run keeps the rows of the raw values it has seen, so
// that a value seen before costs no conversion.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/winstatus.h"
#include "emu/emucore.h"
#include "emu/hllnum.h"
#include "trace/display/chartgraphic.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/items/itemops.h"
#include "window/chart.h"
#include "window/win.h"

namespace {

constexpr int kReadNoAccess = 0x400;
constexpr int kColourSlots = 6;
constexpr std::int32_t kLookBack = 1026;
constexpr std::int32_t kBeyondLimit = 1026;
constexpr int kWindowPixels = 10;
// Steps is written as Vector plus this bit.
constexpr std::int32_t kStepsBit = kChartStyleSteps & ~kChartStyleVector;
constexpr std::uint64_t kNoValue = ~std::uint64_t{0};
// Records whose first control byte has any of these bits end an access assembly.
constexpr std::uint8_t kControlColourBits = 0x70;

// The colour codes of the Color option by bits 4-6 of the first control byte.
constexpr std::array<std::int32_t, 8> kControlColours = {0, 0x10, 0x20, 0x80, 0x40, 0x100, 0x200, 0};

// The planes (bit p for plane p) of a colour code.
int LinePlanes(std::int32_t colour) {
  switch (colour) {
    case 0x10: return 1;
    case 0x20: return 2;
    case 0x40: return 4;
    case 0x80: return 6;
    case 0x100: return 5;
    case 0x200: return 3;
    default: return 0;
  }
}
int PointPlanes(std::int32_t colour) {
  if (colour == 0x80) return 3;
  if (colour == 0x200) return 6;
  return LinePlanes(colour);
}
// The colour slot of a colour code (0 to 5), -1 for none.
int SlotOf(std::int32_t colour) {
  for (int k = 0; k < kColourSlots; ++k)
    if (colour == (0x10 << k)) return k;
  return -1;
}

// The planes that the window's cells hold.
int PlanesOf(const WindowRecord& window) {
  const int planes = (window.bytesPerCell - 12) / kChartPlaneBytes;
  return planes >= 3 ? 7 : planes == 2 ? 3 : planes == 1 ? 1 : 0;
}

bool HasList(const std::vector<ListItem>& list) {
  return !list.empty() && (list.front().flags != 0 || list.front().flagsHigh != 0);
}

SoftFloat NaN() {
  SoftFloat f;
  f.cls = kFloatNaN;
  return f;
}

// A raw value as the window's value format gives it.
SoftFloat Convert(const ChartWindowState& s, std::uint64_t raw, bool extendSign) {
  SoftFloat f;
  if (s.valueFormat & kNumFloatFlag) {
    std::uint8_t image[kNumImageMax] = {};
    for (int k = 0; k < 8; ++k) image[k] = static_cast<std::uint8_t>(raw >> (8 * k));
    f = HLL_ConvertNumber(s.valueFormat, image);
  } else if (s.valueSigned) {
    std::int64_t v = static_cast<std::int64_t>(raw);
    const int bits = s.valueBits;
    if (extendSign && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
      const int shift = 64 - bits;
      v = static_cast<std::int64_t>(raw << shift) >> shift;
    }
    f = MATH_Int64ToFloat(v);
  } else {
    f = MATH_UInt64ToFloat(raw);
  }
  if (s.valueLog) f = MATH_FloatLog10(f);
  return f;
}

// The colour of item i's value on a record.
std::int32_t ColourOf(const ChartWindowState& s, std::int32_t itemIndex, const TraceRecord& record) {
  if (s.itemCount > 1) return itemIndex >= 0 && itemIndex < kColourSlots ? 0x10 << itemIndex : 0;
  if (s.drawStyle & kChartStyleColor) return kControlColours[(record.control[0] >> 4) & 7];
  return 0x10;
}

// Whether record n (in `record`, with room behind it) meets condition A.
bool MeetsA(const ChartWindowState& s, std::int32_t n, TraceRecord& record) {
  if (!HasList(s.analysisSetup.filterA)) return true;
  return TRACE_EvalRecordItems(s.Object(), n, &record, s.analysisSetup.filterA.data(), s.readMask) == 0;
}

// Reads a record for the access assembly: 0, or a read error with 0x400;
// other errors service the window system and read again.
int ReadAgain(TraceObject* object, std::int32_t n, TraceRecord& record, std::uint32_t mask) {
  if (!object || !object->readFn) return kReadNoAccess;
  for (;;) {
    const int error = object->readFn(object, n, &record, mask);
    if (error == 0 || (error & kReadNoAccess)) return error;
    WIN_Service();
  }
}

// The value of a value wider than one trace access, assembled from the
// accesses from record n on.
int AssembleValue(const ChartWindowState& s, const ListItem& item, const TraceRecord& first, std::int32_t n,
                  std::uint64_t* raw) {
  *raw = kNoValue;
  TraceObject* object = s.Object();
  if (!object || !item.value) return 0;
  if (TRACE_RecordLacksData(object, first)) return 0;
  if (((first.address - s.alignBase) & s.alignMask) != 0) return 0;
  const int width = std::clamp(item.byteCount, 1, 8);
  const int need = std::clamp(s.valueBytes, 1, 8);
  const bool little = EMU_IsLittleEndian() != 0;
  // Offsets -8 to +8 of the accesses, each up to 8 bytes wide.
  constexpr int kBelow = 8;
  std::array<std::uint8_t, 32> bytes{};
  std::array<bool, 32> known{};
  int lowest = 0;
  bool any = false;
  auto place = [&](const TraceRecord& r, std::int64_t offset) {
    const std::uint64_t v = static_cast<std::uint64_t>(item.value(r, item, object));
    for (int k = 0; k < width; ++k) {
      const int shift = little ? 8 * k : 8 * (width - 1 - k);
      const auto at = static_cast<std::size_t>(offset + kBelow + k);
      bytes[at] = static_cast<std::uint8_t>(v >> shift);
      known[at] = true;
    }
    lowest = any ? std::min(lowest, static_cast<int>(offset)) : static_cast<int>(offset);
    any = true;
  };
  auto complete = [&] {
    for (int k = 0; k < need; ++k)
      if (!known[static_cast<std::size_t>(lowest + kBelow + k)]) return false;
    std::uint64_t v = 0;
    for (int k = 0; k < need; ++k) {
      const int shift = little ? 8 * k : 8 * (need - 1 - k);
      v |= std::uint64_t{bytes[static_cast<std::size_t>(lowest + kBelow + k)]} << shift;
    }
    *raw = v;
    return true;
  };
  place(first, 0);
  if (complete()) return 0;
  std::array<TraceRecordSlot, 3> slots{};
  TraceRecord& record = slots[1].record;
  for (std::int32_t k = n + 1; k <= object->Last(); ++k) {
    TRACE_ClearRecord(record);
    if (const int e = ReadAgain(object, k, record, s.readMask); e != 0) return e;
    if (record.control[0] & kControlColourBits) return 0;
    if (TRACE_RecordLacksData(object, record)) continue;
    if (!MeetsA(s, k, record)) continue;
    const std::int64_t offset = static_cast<std::int64_t>(static_cast<std::int32_t>(record.address - first.address));
    if (offset < -8 || offset > 8) return 0;
    place(record, offset);
    if (complete()) return 0;
  }
  return 0;
}

// The raw value of an item on a record (kNoValue: none).
int RawValue(const ChartWindowState& s, const ListItem& item, const TraceRecord& record, std::int32_t n,
             std::uint64_t* raw) {
  if (s.valueAligned) return AssembleValue(s, item, record, n, raw);
  *raw = item.value ? static_cast<std::uint64_t>(item.value(record, item, s.Object())) : kNoValue;
  return 0;
}

// One value of the record being drawn.
struct Value {
  bool has = false;
  std::int32_t colour = 0;
  ChartAreaRow row;
  SoftFloat value;
};

// What the runs share: the record run, the items, the rows of the raw
// values seen and the pixel columns drawn last.
class ValueRun {
 public:
  ValueRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
           std::int32_t firstRow)
      : run(window, endColumn, lastRow, firstColumn, firstRow),
        s(run.state),
        items(std::clamp<std::int32_t>(s.itemCount, 0, static_cast<std::int32_t>(s.items.size()))),
        planes(PlanesOf(window)),
        bodyWidth(CHART_BodyPixelWidth(window)),
        bodyHeight(CHART_BodyPixelHeight(window)),
        entries_(items <= kCachedItems ? kCacheEntries : 1),
        cache_(static_cast<std::size_t>(std::max(items, 0)) * entries_) {}

  ChartRecordRun run;
  ChartWindowState& s;
  const std::int32_t items;
  const int planes;
  const int bodyWidth;
  const int bodyHeight;

  bool MeetsA(std::int32_t n) { return ::MeetsA(s, n, run.Record()); }

  // Item i's value on the record last read (record n); its row and colour.
  int ValueOf(std::int32_t i, std::int32_t n, Value* out) {
    const ListItem& item = s.items[static_cast<std::size_t>(i)];
    std::uint64_t raw = kNoValue;
    if (const int e = RawValue(s, item, run.Record(), n, &raw); e != 0) return e;
    out->has = raw != kNoValue;
    if (!out->has) {
      out->colour = 0;
      return 0;
    }
    Cached& c = CacheOf(i, raw);
    if (!c.valid || c.raw != raw) {
      c.valid = true;
      c.raw = raw;
      c.value = Convert(s, raw, true);
      CHART_NoteValue(s, c.value);
      c.row = CHART_AreaRow(CHART_ValueRow(s, c.value, run.h), run.h);
    }
    out->value = c.value;
    out->row = c.row;
    out->colour = ColourOf(s, i, run.Record());
    return 0;
  }

  // Reads record n; a read error with 0x400 ends the run, others service the
  // window system and read again, or (stop) end the run once the deadline
  // has passed and a whole cell column up to pixel x is complete.
  int Read(std::int32_t n, std::int64_t x, bool* stop) {
    *stop = false;
    for (;;) {
      const int e = run.Read(n, true);
      if (e == 0 || (e & kReadNoAccess)) return e;
      if (run.Expired() && CompletedAt(x) >= 1) {
        *stop = true;
        return 0;
      }
      WIN_Service();
    }
  }

  // The record at the run's first pixel (r).  False when the run ends
  // before drawing: without items or records it is complete, a read error
  // with 0x400 is the run's result (*result).
  bool Start(std::int32_t* r, std::int32_t* completed, int* result) {
    *completed = 0;
    *result = 0;
    int error = 0;
    if (!Empty() && run.FirstRecord(r, &error)) return true;
    if (error & kReadNoAccess) {
      *result = error;
      return false;
    }
    *completed = All();
    return false;
  }

  // Record k of a forward pass at pixel x: on the clock's tick the run
  // stops (stop) once a whole cell column is complete, or services the
  // window system; then record k is read as by Read.
  int Advance(std::int32_t k, std::int64_t x, bool* stop) {
    *stop = false;
    if (run.Tick()) {
      if (CompletedAt(x) >= 1) {
        *stop = true;
        return 0;
      }
      WIN_Service();
      run.Renew();
    }
    return Read(k, x, stop);
  }

  // The pixel of a time.  Times of one pixel column come in runs: the
  // column's time span, once its end is verified, answers without a division.
  std::int64_t PixelOf(std::int64_t time) {
    if (time >= lo_ && time <= hi_) return x_;
    x_ = run.Pixel(time);
    lo_ = hi_ = time;
    if (x_ > -0xFFFFFF && x_ < 0xFFFFFF) {
      const std::int64_t next = run.PixelTime(x_ + 1);
      if (next > time && run.Pixel(next) > x_ && run.Pixel(next - 1) == x_) hi_ = next - 1;
    }
    return x_;
  }
  std::int64_t PixelOf(std::int32_t n) { return PixelOf(run.Time(n)); }

  // The line from (x0, y0) to (x1, y1) in the planes; with steps a
  // horizontal line at y0 to x1 and a vertical line there.
  void Line(std::int64_t x0, std::int32_t y0, std::int64_t x1, std::int32_t y1, int planeMask, bool steps) {
    planeMask &= planes;
    if (!planeMask) return;
    if (x0 == x1) {
      // Within one pixel column both are the vertical pixel run.
      ColumnRun(x1, y0, y1, planeMask);
      return;
    }
    for (int p = 0; p < 3; ++p) {
      if (!(planeMask & (1 << p))) continue;
      const int offset = kChartPlaneBytes * p;
      Column& c = columns_[static_cast<std::size_t>(p)];
      if (steps) {
        Horizontal(y0, x0, x1, offset);
        c.x = -1;
        ColumnRun(x1, y0, y1, 1 << p);
        continue;
      }
      CHART_DrawLine(run.window, static_cast<int>(x0), y0, static_cast<int>(x1), y1, offset);
      // The end point is set when it lies inside the body.
      if (x1 >= 0 && x1 < bodyWidth && y1 >= 0 && y1 < bodyHeight)
        c = Column{x1, y1, y1};
      else
        c.x = -1;
    }
  }
  // The pixels of column x from row y0 to row y1 in the planes, clipped to
  // the body.  The rows of the column known to be set in each plane are
  // kept, so that the many short runs of one pixel column (thousands of
  // records in a column of a zoomed-out chart) store only their new pixels.
  void ColumnRun(std::int64_t x, std::int64_t y0, std::int64_t y1, int planeMask) {
    if (x < 0 || x >= bodyWidth) return;
    std::int64_t a = std::max<std::int64_t>(std::min(y0, y1), 0);
    std::int64_t b = std::min<std::int64_t>(std::max(y0, y1), bodyHeight - 1);
    if (b < a) return;
    for (int p = 0; p < 3; ++p) {
      if (!(planeMask & (1 << p))) continue;
      const int offset = kChartPlaneBytes * p;
      Column& c = columns_[static_cast<std::size_t>(p)];
      if (c.x != x) {
        Vertical(x, a, b, offset);
        c = Column{x, a, b};
        continue;
      }
      if (a >= c.lo && b <= c.hi) continue;
      if (a < c.lo) Vertical(x, a, std::min(b, c.lo - 1), offset);
      if (b > c.hi) Vertical(x, std::max(a, c.hi + 1), b, offset);
      if (a <= c.hi + 1 && b >= c.lo - 1)
        c = Column{x, std::min(a, c.lo), std::max(b, c.hi)};
      else
        c = Column{x, a, b};
    }
  }
  // Pixel runs clipped to the body.
  void Horizontal(std::int64_t y, std::int64_t x0, std::int64_t x1, int offset) {
    if (y < 0 || y >= bodyHeight) return;
    if (x1 < x0) std::swap(x0, x1);
    x0 = std::max<std::int64_t>(x0, 0);
    x1 = std::min<std::int64_t>(x1, bodyWidth - 1);
    if (x1 < x0) return;
    CHART_DrawHorizontalRun(run.window, static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1), offset);
  }
  void Vertical(std::int64_t x, std::int64_t y0, std::int64_t y1, int offset) {
    if (x < 0 || x >= bodyWidth) return;
    y0 = std::max<std::int64_t>(y0, 0);
    y1 = std::min<std::int64_t>(y1, bodyHeight - 1);
    if (y1 < y0) return;
    CHART_DrawVerticalRun(run.window, static_cast<int>(x), static_cast<int>(y0), static_cast<int>(y1), offset);
  }

  std::int32_t All() const { return run.endColumn - run.firstColumn; }
  // The whole cell columns of the run complete up to pixel x; a pixel at or
  // beyond the run's end completes the run (and no more).
  std::int32_t CompletedAt(std::int64_t x) const { return std::min(run.CompletedAt(x), All()); }
  // Without items nothing is drawn: the run is complete at once.
  bool Empty() const { return items == 0; }

 private:
  // The rows of the raw values seen in this run, by item, direct mapped
  // (byte values never share an entry).
  struct Cached {
    bool valid = false;
    std::uint64_t raw = 0;
    SoftFloat value;
    ChartAreaRow row;
  };
  // Runs of many items keep only each item's last value.
  static constexpr std::size_t kCacheEntries = 256;
  static constexpr std::int32_t kCachedItems = 8;
  Cached& CacheOf(std::int32_t item, std::uint64_t raw) {
    const std::uint64_t mixed = raw ^ (raw >> 8) ^ (raw >> 16) ^ (raw >> 32);
    return cache_[static_cast<std::size_t>(item) * entries_ + (mixed & (entries_ - 1))];
  }
  const std::size_t entries_;
  std::vector<Cached> cache_;
  std::int64_t lo_ = 1, hi_ = 0, x_ = 0;
  // Per plane: the pixel column and its rows lo to hi known to be set.
  struct Column {
    std::int64_t x = -1;
    std::int64_t lo = 0;
    std::int64_t hi = -1;
  };
  std::array<Column, 3> columns_{};
};

// The colour slots of the lines: the last point of each colour's polyline.
struct Slot {
  bool has = false;
  std::int64_t x = 0;
  std::int32_t y = 0;
};

// The colour slots that must have drawn their line out of a run (and have
// a point before it): 0x10, 0x20 and 0x40 for one item, else those of the items.
int SlotsInUse(std::int32_t items) {
  if (items <= 1) return 0x7;
  return (1 << std::min(items, kColourSlots)) - 1;
}

}  // namespace

int CHART_ItemValue(WindowRecord& window, std::int32_t itemIndex, const ListItem& item, TraceRecord& record,
                    std::int32_t recordNumber, SoftFloat* value, std::int32_t* colour) {
  *value = NaN();
  *colour = 0;
  ChartWindowState* s = CHART_State(window);
  if (!s) return 0;
  std::uint64_t raw = kNoValue;
  if (const int e = RawValue(*s, item, record, recordNumber, &raw); e != 0) return e;
  if (raw == kNoValue) return 0;
  *value = Convert(*s, raw, true);
  CHART_NoteValue(*s, *value);
  *colour = ColourOf(*s, itemIndex, record);
  return 0;
}

void CHART_ProtoValue(WindowRecord& window, std::int32_t channel, std::uint64_t raw, SoftFloat* value,
                      std::int32_t* colour) {
  *value = NaN();
  *colour = 0;
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  *value = Convert(*s, raw, false);
  CHART_NoteValue(*s, *value);
  if (!(s->drawStyle & kChartStyleColor))
    *colour = 0x10;
  else
    *colour = channel >= 0 && channel < kColourSlots ? 0x10 << channel : 0;
}

int CHART_DrawMinMaxRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                        std::int32_t firstRow, std::int32_t, std::int32_t* completed) {
  ValueRun v(window, endColumn, lastRow, firstColumn, firstRow);
  ChartRecordRun& run = v.run;
  std::int32_t r = 0;
  if (int result = 0; !v.Start(&r, completed, &result)) return result;
  const std::int32_t last = run.object->Last();
  if (const int e = run.Read(r); e != 0) return e;
  if (v.PixelOf(r) < 0) ++r;
  if (r > last) {
    *completed = v.All();
    return 0;
  }
  if (const int e = run.Read(r); e != 0) return e;
  std::int64_t p = v.PixelOf(r);
  const int h = run.h;
  while (p < run.xEnd) {
    // One window: its first record is read; take every record up to the
    // time of pixel p + 10.
    const std::int64_t limit = run.PixelTime(p + kWindowPixels);
    bool any = false;
    SoftFloat low, high;
    bool more = false;
    std::int64_t q = 0;
    for (bool firstOfWindow = true;; firstOfWindow = false) {
      if (!firstOfWindow) {
        if (r > last) break;
        if (run.Tick()) {
          WIN_Service();
          run.Renew();
        }
        if (const int e = run.Read(r); e != 0) return e;
        if (run.Time(r) > limit) {
          more = true;
          q = v.PixelOf(r);
          break;
        }
      }
      if (v.MeetsA(r)) {
        for (std::int32_t i = 0; i < v.items; ++i) {
          Value value;
          if (const int e = v.ValueOf(i, r, &value); e != 0) return e;
          if (!value.has) continue;
          if (!any || MATH_FloatLess(value.value, low)) low = value.value;
          if (!any || MATH_FloatLess(high, value.value)) high = value.value;
          any = true;
        }
      }
      ++r;
    }
    if (!more) break;
    if (any && p >= 0 && q > p + 2) {
      // Above the area: no top line, the sides from row 0.
      const ChartAreaRow top = CHART_AreaRow(CHART_ValueRow(v.s, high, h), h);
      const ChartAreaRow bottom = CHART_AreaRow(CHART_ValueRow(v.s, low, h), h);
      if (!top.below) {
        const std::int32_t y2 = top.above ? 0 : top.pixel;
        if (!top.above) v.Horizontal(y2, p + 1, q - 1, 0);
        if (!bottom.above) {
          std::int32_t y1 = h - 1;
          if (!bottom.below) {
            y1 = bottom.pixel;
            v.Horizontal(y1, p + 1, q - 1, 0);
          }
          if (y2 < y1) {
            v.Vertical(p + 1, y2, y1, 0);
            v.Vertical(q - 1, y2, y1, 0);
          }
        }
      }
    }
    p = q;
  }
  *completed = v.All();
  return 0;
}

int CHART_DrawLinesRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                       std::int32_t firstRow, std::int32_t drawStyle, std::int32_t* completed) {
  ValueRun v(window, endColumn, lastRow, firstColumn, firstRow);
  ChartRecordRun& run = v.run;
  std::int32_t r = 0;
  if (int result = 0; !v.Start(&r, completed, &result)) return result;
  const bool steps = (drawStyle & kStepsBit) != 0;
  const bool single = v.items == 1 && !(drawStyle & kChartStyleColor);
  const int inUse = SlotsInUse(v.items);
  std::array<Slot, kColourSlots> slots{};
  const std::int32_t first = run.object->First();
  const std::int32_t last = run.object->Last();

  // Look back for the last point of every colour before the run.
  int have = 0;
  for (std::int32_t k = r, n = 0; k >= first && n < kLookBack; --k, ++n) {
    if (const int e = run.Read(k); e != 0) return e;
    if (!v.MeetsA(k)) continue;
    const std::int64_t x = run.Pixel(run.Time(k));
    for (std::int32_t i = 0; i < v.items; ++i) {
      Value value;
      if (const int e = v.ValueOf(i, k, &value); e != 0) return e;
      const int slot = value.has ? SlotOf(value.colour) : -1;
      if (slot < 0 || slots[static_cast<std::size_t>(slot)].has) continue;
      slots[static_cast<std::size_t>(slot)] = Slot{true, x, value.row.pixel};
      have |= 1 << slot;
    }
    if (single || (have & inUse) == inUse) break;
  }

  // Forward from the record at the run's first pixel.
  int out = 0;
  std::int32_t beyond = 0;
  std::int64_t x = run.xStart;
  for (std::int32_t k = r; k <= last; ++k) {
    bool stop = false;
    if (const int e = v.Advance(k, x, &stop); e != 0) return e;
    if (stop) {
      *completed = v.CompletedAt(x);
      return 0;
    }
    x = v.PixelOf(k);
    const bool outside = x >= run.xEnd;
    if (v.MeetsA(k)) {
      int drawn = 0;
      for (std::int32_t i = 0; i < v.items; ++i) {
        Value value;
        if (const int e = v.ValueOf(i, k, &value); e != 0) return e;
        const int slot = value.has ? SlotOf(value.colour) : -1;
        if (slot < 0 || (drawn & (1 << slot))) continue;
        drawn |= 1 << slot;
        Slot& s = slots[static_cast<std::size_t>(slot)];
        if (s.has) v.Line(s.x, s.y, x, value.row.pixel, LinePlanes(value.colour), steps);
        s = Slot{true, x, value.row.pixel};
        if (outside) out |= 1 << slot;
      }
    }
    if (outside && (single || (out & inUse) == inUse || ++beyond >= kBeyondLimit)) break;
  }
  *completed = v.All();
  return 0;
}

int CHART_DrawPointsRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                        std::int32_t firstRow, std::int32_t drawStyle, std::int32_t* completed) {
  ValueRun v(window, endColumn, lastRow, firstColumn, firstRow);
  ChartRecordRun& run = v.run;
  std::int32_t r = 0;
  if (int result = 0; !v.Start(&r, completed, &result)) return result;
  const bool impulses = (drawStyle & kChartStyleImpulses) != 0;
  const std::int32_t last = run.object->Last();
  const int h = run.h;
  // The first record drawn: from the run's start, or from the first
  // record's pixel when the trace starts inside the run.
  if (const int e = run.Read(r); e != 0) return e;
  const std::int64_t start = std::max<std::int64_t>({run.xStart, v.PixelOf(r), 0});
  const SoftFloat zero = MATH_IntToFloat(0);
  const ChartAreaRow zeroRow = CHART_AreaRow(CHART_ValueRow(v.s, zero, h), h);
  std::int64_t x = start;
  for (std::int32_t k = r; k <= last; ++k) {
    bool stop = false;
    if (const int e = v.Advance(k, x, &stop); e != 0) return e;
    if (stop) {
      *completed = v.CompletedAt(x);
      return 0;
    }
    const std::int64_t px = v.PixelOf(k);
    if (px < start) continue;
    if (px >= run.xEnd) break;
    x = px;
    if (!v.MeetsA(k)) continue;
    for (std::int32_t i = 0; i < v.items; ++i) {
      Value value;
      if (const int e = v.ValueOf(i, k, &value); e != 0) return e;
      if (!value.has) continue;
      const int planes = PointPlanes(value.colour) & v.planes;
      if (!planes) continue;
      std::int32_t top = value.row.pixel, bottom = value.row.pixel;
      if (impulses) {
        const bool negative = MATH_FloatLess(value.value, zero);
        const ChartAreaRow& upper = negative ? zeroRow : value.row;
        const ChartAreaRow& lower = negative ? value.row : zeroRow;
        if (lower.above || upper.below) continue;
        top = upper.above ? 0 : upper.pixel;
        bottom = lower.below ? h - 1 : lower.pixel;
      } else if (!value.row.Inside()) {
        continue;
      }
      v.ColumnRun(x, top, bottom, planes);
    }
  }
  *completed = v.All();
  return 0;
}

int CHART_DrawProtocolRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                          std::int32_t firstColumn, std::int32_t firstRow, std::int32_t drawStyle,
                          std::int32_t* completed) {
  ValueRun v(window, endColumn, lastRow, firstColumn, firstRow);
  ChartRecordRun& run = v.run;
  *completed = v.All();
  const ChartProtocolSamples* samples = v.s.protocolSamples;
  if (!samples) return 0;
  const std::int32_t count = samples->Count();
  if (count <= 0) return 0;
  const bool steps = (drawStyle & kStepsBit) != 0;
  const int h = run.h;
  ChartProtocolSample sample;
  std::int32_t i = samples->AtTime(run.PixelTime(run.xStart));
  if (i < 0) {
    i = 0;
    samples->Read(0, &sample);
    if (v.PixelOf(sample.time) >= run.xEnd) return 0;
  }
  if (i >= count) return 0;

  std::array<Slot, kColourSlots> slots{};
  // The row and colour of channel j's value in a sample.
  auto point = [&](const ChartProtocolSample& at, int j, std::int32_t* row, std::int32_t* colour) {
    SoftFloat value;
    CHART_ProtoValue(window, j, at.values[static_cast<std::size_t>(j)], &value, colour);
    *row = CHART_RowPixel(CHART_ValueRow(v.s, value, h));
  };
  // Look back to the first sample at or left of pixel 0.
  std::int32_t k = i;
  for (;; --k) {
    samples->Read(k, &sample);
    if (v.PixelOf(sample.time) <= 0 || k == 0) break;
  }
  if (v.PixelOf(sample.time) <= 0) {
    const std::int64_t x = v.PixelOf(sample.time);
    for (int j = 0; j < kChartProtocolChannels; ++j) {
      if (!(sample.channels & (1u << j))) continue;
      std::int32_t row = 0, colour = 0;
      point(sample, j, &row, &colour);
      const int slot = SlotOf(colour);
      // Channels that share a colour: the first one holds its point, as it
      // is the one that draws on.
      if (slot >= 0 && !slots[static_cast<std::size_t>(slot)].has) slots[static_cast<std::size_t>(slot)] = Slot{true, x, row};
    }
    ++k;
  }
  for (; k < count; ++k) {
    samples->Read(k, &sample);
    const std::int64_t x = v.PixelOf(sample.time);
    int drawn = 0;
    for (int j = 0; j < kChartProtocolChannels; ++j) {
      if (!(sample.channels & (1u << j))) continue;
      std::int32_t row = 0, colour = 0;
      point(sample, j, &row, &colour);
      const int slot = SlotOf(colour);
      if (slot < 0 || (drawn & (1 << slot))) continue;
      drawn |= 1 << slot;
      Slot& s = slots[static_cast<std::size_t>(slot)];
      if (s.has) v.Line(s.x, s.y, x, row, LinePlanes(colour), steps);
      s = Slot{true, x, row};
    }
    if (x >= run.xEnd) break;
  }
  return 0;
}
