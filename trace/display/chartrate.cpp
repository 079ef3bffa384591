// RATE, DIStance and DURation charts: each run of cell columns is cut into
// windows of 10 pixels, each starting at the pixel of its first record and
// taking the records up to the time of that pixel + 10; the first record
// beyond starts the next window.  One bar per window: the number of
// records per second (RATE), or the shortest and the longest interval
// between a start and an end event that ended in the window.
//
// Every record is read once per run: the first record beyond a window is
// kept in hand (its time and what the conditions said of it) and becomes
// the first record of the next window.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/host/softfloat.h"
#include "core/winstatus.h"
#include "trace/display/chartgraphic.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "window/chart.h"

namespace {

constexpr std::int64_t kUnitsPerSecond = 12'800'000'000;
constexpr int kWindowPixels = 10;
// Interval values are counted in 256 time units.
constexpr int kIntervalUnitShift = 8;
// Event word bits: the first control byte, condition A and B, and the bit
// that every record has.
constexpr std::uint32_t kEventA = 0x10;
constexpr std::uint32_t kEventB = 0x20;
constexpr std::uint32_t kEventAny = 0x100;

// Whether a condition list is set: not empty and not just its end entry.
bool HasCondition(const std::vector<ListItem>& list) {
  return !list.empty() && !(list.front().flags == 0 && list.front().flagsHigh == 0);
}

// One record as the windows need it.
struct Event {
  std::int32_t record = 0;
  std::int64_t time = 0;
  std::int64_t pixel = 0;
  std::uint32_t word = 0;  // event word (intervals), or 1 when the record counts (RATE)
};

// The run over its records: reads each record once, servicing the window
// system when the budget is used up.
class EventReader {
 public:
  explicit EventReader(ChartRecordRun& run, bool intervals) : run_(run), intervals_(intervals) {
    const ChartWindowState& s = run.state;
    if (HasCondition(s.analysisSetup.filterA)) conditionA_ = s.analysisSetup.filterA.data();
    if (HasCondition(s.analysisSetup.filterB)) conditionB_ = s.analysisSetup.filterB.data();
  }

  // Reads record r into *event; 0, or the error that ends the run.
  int Read(std::int32_t r, Event* event) {
    if (run_.Tick()) {
      WIN_Service();
      run_.Renew();
    }
    if (!run_.Holds(r))
      if (const int error = run_.Read(r)) return error;
    event->record = r;
    event->time = run_.Time(r);
    event->pixel = run_.Pixel(event->time);
    event->word = intervals_ ? EventWord(r) : (!conditionA_ || Meets(r, conditionA_)) ? 1u : 0u;
    return 0;
  }

 private:
  bool Meets(std::int32_t r, const ListItem* list) {
    return TRACE_EvalRecordItems(run_.object, r, &run_.Record(), list, run_.state.readMask) == 0;
  }
  // Without condition A: the first control byte + 256; with it, the byte
  // without bit 4, and bits 8 and 4 set when the record meets A.  With
  // condition B, bit 5 tells whether the record meets B.
  std::uint32_t EventWord(std::int32_t r) {
    const std::uint32_t control = run_.Record().control[0];
    std::uint32_t e = control + kEventAny;
    if (conditionA_) {
      e = control & ~kEventA;
      if (Meets(r, conditionA_)) e |= kEventAny | kEventA;
    }
    if (conditionB_) e = Meets(r, conditionB_) ? (e | kEventB) : (e & ~kEventB);
    return e;
  }

  ChartRecordRun& run_;
  const bool intervals_;
  const ListItem* conditionA_ = nullptr;
  const ListItem* conditionB_ = nullptr;
};

// Pixel drawing on plane 0, clipped to the run's pixel columns so that the
// columns of other runs stay as they are; rows are rows of the area.
class BarPainter {
 public:
  BarPainter(ChartRecordRun& run, std::int32_t firstRow)
      : run_(run), top_(std::int64_t{std::max(firstRow, 0)} * std::max(CHART_CellHeight(run.window), 1)) {}

  void Horizontal(std::int64_t y, std::int64_t x0, std::int64_t x1) {
    x0 = std::max(x0, run_.xStart);
    x1 = std::min(x1, run_.xEnd - 1);
    if (x1 < x0 || y < 0 || y >= run_.h) return;
    CHART_DrawHorizontalRun(run_.window, static_cast<int>(top_ + y), static_cast<int>(x0), static_cast<int>(x1), 0);
  }
  void Vertical(std::int64_t x, std::int64_t y0, std::int64_t y1) {
    y0 = std::max<std::int64_t>(y0, 0);
    y1 = std::min<std::int64_t>(y1, run_.h - 1);
    if (x < run_.xStart || x >= run_.xEnd || y1 < y0) return;
    CHART_DrawVerticalRun(run_.window, static_cast<int>(x), static_cast<int>(top_ + y0), static_cast<int>(top_ + y1),
                          0);
  }

 private:
  ChartRecordRun& run_;
  const std::int64_t top_;
};

// Where a value lies against the area.
ChartAreaRow RowOf(const ChartRecordRun& run, const SoftFloat& value) {
  return CHART_AreaRow(CHART_ValueRow(run.state, value, run.h), run.h);
}

// The common frame: finds the run's first record, then hands every window
// to `bar` (window's first event, first event beyond, whether the record
// beyond is processed as part of the window).  `take` sees every record of
// a window: (event, inside) with inside false for the first record beyond.
template <typename Take, typename Bar>
int RunWindows(ChartRecordRun& run, bool intervals, std::int32_t* completed, Take take, Bar bar) {
  const std::int32_t all = run.endColumn - run.firstColumn;
  *completed = 0;
  std::int32_t r = 0;
  int error = 0;
  if (!run.FirstRecord(&r, &error)) {
    if (error) return error;
    *completed = all;
    return 0;
  }
  EventReader reader(run, intervals);
  const std::int32_t last = run.object->Last();
  Event first;
  if (int e = reader.Read(r, &first)) return e;
  if (first.pixel < 0) {
    if (++r > last) {
      *completed = all;
      return 0;
    }
    if (int e = reader.Read(r, &first)) return e;
  }
  while (first.pixel < run.xEnd) {
    const std::int64_t limit = run.PixelTime(first.pixel + kWindowPixels);
    take(first, true);
    Event next;
    bool beyond = false;
    for (r = first.record + 1; r <= last; ++r) {
      if (int e = reader.Read(r, &next)) return e;
      if (next.time > limit) {
        beyond = true;
        break;
      }
      take(next, true);
    }
    if (!beyond) break;  // the records ran out: the window has no end
    take(next, false);
    bar(first, next);
    first = next;
  }
  *completed = all;
  return 0;
}

}  // namespace

int CHART_DrawRateRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                      std::int32_t firstRow, std::int32_t* completed) {
  ChartRecordRun run(window, endColumn, lastRow, firstColumn, firstRow);
  BarPainter paint(run, firstRow);
  const SoftFloat unitsPerSecond = MATH_Int64ToFloat(kUnitsPerSecond);
  std::int64_t n = 0;
  auto take = [&](const Event& e, bool inside) {
    if (inside) n += e.word;
  };
  auto bar = [&](const Event& first, const Event& next) {
    const std::int64_t count = n;
    n = 0;
    const std::int64_t p = first.pixel, q = next.pixel;
    const std::int64_t dt = next.time - first.time;
    if (dt == 0 || p < 0 || q <= p + 2) return;
    // n x 12.8e9 / dt events per second.
    const SoftFloat v =
        MATH_FloatDiv(MATH_Int64ToFloat(dt), MATH_FloatMul(MATH_Int64ToFloat(count), unitsPerSecond));
    CHART_NoteValue(run.state, v);
    const ChartAreaRow y = RowOf(run, v);
    if (y.below) return;
    const std::int64_t top = y.above ? 0 : y.pixel;
    if (!y.above) paint.Horizontal(top, p + 1, q - 1);
    paint.Vertical(p + 1, top, run.h - 1);
    paint.Vertical(q - 1, top, run.h - 1);
  };
  return RunWindows(run, false, completed, take, bar);
}

int CHART_DrawIntervalRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                          std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed) {
  ChartRecordRun run(window, endColumn, lastRow, firstColumn, firstRow);
  BarPainter paint(run, firstRow);
  const std::uint32_t startMask = static_cast<std::uint32_t>(run.state.analysisSetup.edgeStart);
  const std::uint32_t endMask = static_cast<std::uint32_t>(run.state.analysisSetup.edgeEnd);
  const bool startsApart = startMask != endMask && startMask != 0;
  constexpr std::int64_t kNoMinimum = std::numeric_limits<std::int64_t>::max();
  // The pending start carries over from window to window (a start at
  // time 0 is a start too).
  bool pending = false;
  std::int64_t pendingTime = 0;
  std::int64_t m1 = kNoMinimum, m2 = 0;
  auto take = [&](const Event& e, bool inside) {
    if (startMask != endMask && (e.word & startMask)) {
      pending = true;
      pendingTime = e.time;
    }
    if ((e.word & endMask) && pending) {
      const std::int64_t d = e.time - pendingTime;
      m1 = std::min(m1, d);
      m2 = std::max(m2, d);
      pending = false;
    }
    // An end event that starts the next interval as well.
    if (inside && !startsApart && (e.word & endMask)) {
      pending = true;
      pendingTime = e.time;
    }
  };
  auto bar = [&](const Event& first, const Event& next) {
    const std::int64_t shortest = m1, longest = m2;
    m1 = kNoMinimum;
    m2 = 0;
    if (longest == 0) return;
    const SoftFloat v1 = MATH_FloatLdexp(-kIntervalUnitShift, MATH_Int64ToFloat(shortest));
    const SoftFloat v2 = MATH_FloatLdexp(-kIntervalUnitShift, MATH_Int64ToFloat(longest));
    CHART_NoteValue(run.state, v1);
    CHART_NoteValue(run.state, v2);
    const std::int64_t p = first.pixel, q = next.pixel;
    if (p < 0 || q <= p + 2) return;
    const ChartAreaRow r2 = RowOf(run, v2);
    if (r2.below) return;
    const std::int64_t y2 = r2.above ? 0 : r2.pixel;
    if (!r2.above) paint.Horizontal(y2, p + 1, q - 1);
    const ChartAreaRow r1 = RowOf(run, v1);
    if (r1.above) return;
    std::int64_t y1 = run.h - 1;
    if (!r1.below) {
      y1 = r1.pixel;
      paint.Horizontal(y1, p + 1, q - 1);
    }
    if (y2 < y1) {
      paint.Vertical(p + 1, y2, y1);
      paint.Vertical(q - 1, y2, y1);
    }
  };
  return RunWindows(run, true, completed, take, bar);
}
