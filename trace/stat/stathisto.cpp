// The interval histogram: entering values, widening, reset, zoom and move.
#include "trace/stat/stathisto.h"

#include <algorithm>

#include "core/host/fmt.h"

namespace {

using Wide = __int128;

// Bounds and offsets are computed in 128 bits because a 64-bit sum could overflow; the result is
// clamped here, not wrapped.
std::int64_t Saturate(Wide v) { return static_cast<std::int64_t>(std::clamp<Wide>(v, INT64_MIN, INT64_MAX)); }

void Merge(HistoBin& into, const HistoBin& from) {
  into.count += from.count;
  into.lowRecord = std::min(into.lowRecord, from.lowRecord);
  // After the addition the counts are equal only if into was empty, so its first records are taken
  // over even at offset 0.
  if (from.maxOffset > into.maxOffset || (into.count == from.count && from.count != 0)) {
    into.maxOffset = from.maxOffset;
    into.maxRecord = from.maxRecord;
    into.latestRecord = from.latestRecord;
  }
}

// Widens an auto-ranging histogram to take v; false when it would need a
// bin wider than the widest.
bool Widen(IntervalHistogram& h, std::int64_t v) {
  // Example: 16 bins of 12800 from 0 end at 204800. For v = 300000 the width doubles once to
  // 25600, since 16 * 25600 = 409600 covers 300000 + 12800.
  const Wide n = h.binCount;
  const Wide w0 = h.binWidth;
  const bool below = v < h.rangeStart;
  const Wide low = below ? v : h.rangeStart;
  const Wide high = below ? h.rangeStart + n * w0 : v;
  Wide width = w0;
  Wide start = 0;
  for (;;) {
    start = low / width * width;
    if (n * width >= high + w0 - start) break;
    // Gives up before anything in h has changed, so a refused value leaves the histogram as it
    // was.
    if (width >= kHistoMaxWidth) return false;
    width *= 2;
  }
  const std::vector<HistoBin> old(h.bins.begin() + 1, h.bins.begin() + 1 + h.binCount);
  std::fill(h.bins.begin(), h.bins.end(), HistoBin{});
  for (std::size_t k = 0; k < old.size(); ++k) {
    // An old bin moves whole into the new bin that holds its start: in the example above old bin
    // 3, from 38400, goes to new bin 1.
    const Wide j = (h.rangeStart + static_cast<Wide>(k) * w0 - start) / width;
    if (j >= 0 && j < n) Merge(h.bins[static_cast<std::size_t>(j) + 1], old[k]);
  }
  h.rangeStart = static_cast<std::int64_t>(start);
  h.binWidth = static_cast<std::int64_t>(width);
  return true;
}

// Puts v into its bin; false when it was not counted.
bool Place(IntervalHistogram& h, std::int32_t record, std::int64_t v) {
  const std::size_t above = static_cast<std::size_t>(h.binCount) + 1;
  if (v < h.rangeStart) {
    // The recursion is one level deep, as the widened range holds v. Negative values never widen
    // the range; they are counted in the bin below it.
    if (h.autoRange && v >= 0) return Widen(h, v) && Place(h, record, v);
    ++h.bins[0].count;
    return true;
  }
  const Wide offset = static_cast<Wide>(v) - h.rangeStart;
  const Wide k = offset / h.binWidth;
  if (k < h.binCount) {
    HistoBin& b = h.bins[static_cast<std::size_t>(k) + 1];
    ++b.count;
    b.lowRecord = std::min(b.lowRecord, record);
    b.latestRecord = record;
    // The unset test lets the first value of a bin set the record even when its offset is 0.
    if (offset > b.maxOffset || b.maxRecord == TRACE_UNSET) {
      b.maxOffset = Saturate(offset);
      b.maxRecord = record;
    }
    return true;
  }
  if (h.autoRange) return Widen(h, v) && Place(h, record, v);
  ++h.bins[above].count;
  return true;
}

}  // namespace

void STAT_AddInterval(IntervalHistogram& h, std::int32_t record, std::int64_t v) {
  if (h.bins.size() != static_cast<std::size_t>(h.binCount) + 2) h.bins.resize(static_cast<std::size_t>(h.binCount) + 2);
  // Added as unsigned, because signed overflow would be undefined.
  h.valueSum = static_cast<std::int64_t>(static_cast<std::uint64_t>(h.valueSum) + static_cast<std::uint64_t>(v));
  h.valueMin = std::min(h.valueMin, v);
  h.valueMax = std::max(h.valueMax, v);
  if (h.binWidth <= 0) h.binWidth = 1;
  // The sum and extremes above include v even when Place refuses it; sampleCount does not.
  if (Place(h, record, v)) ++h.sampleCount;
}

void STAT_HistoReset(IntervalHistogram& h, bool clear) {
  h.binCount = std::clamp(h.binCount, 1, 256);
  h.bins.resize(static_cast<std::size_t>(h.binCount) + 2);
  if (clear) {
    h.sampleCount = 0;
    h.valueSum = 0;
    h.valueMin = INT64_MAX;
    h.valueMax = 0;
    for (HistoBin& b : h.bins) b.count = 0;
    if (h.autoRange) {
      h.rangeStart = 0;
      h.binWidth = 1;
    }
  }
  // Runs without clear too: the counts then stay while the records they came from are forgotten.
  for (HistoBin& b : h.bins) {
    b.lowRecord = kHistoEmptyLow;
    b.maxRecord = TRACE_UNSET;
    b.latestRecord = TRACE_UNSET;
    b.maxOffset = 0;
  }
}

void STAT_HistoZoom(IntervalHistogram& h, bool in) {
  // Comparing with half the widest bin before doubling keeps the product from overflowing.
  if (in)
    h.binWidth = h.binWidth / 2 == 0 ? kHistoSmallestZoom : h.binWidth / 2;
  else
    h.binWidth = h.binWidth >= kHistoMaxWidth / 2 ? kHistoMaxWidth : h.binWidth * 2;
  // Must come before the reset, which in auto-range mode would put start and width back to 0 and 1
  // and undo the zoom.
  h.autoRange = false;
  STAT_HistoReset(h, true);
}

void STAT_HistoMove(IntervalHistogram& h, bool up) {
  const Wide step = static_cast<Wide>(h.binWidth) * 4;
  const Wide start = up ? std::max<Wide>(static_cast<Wide>(h.rangeStart) - step, 0) : h.rangeStart + step;
  h.rangeStart = Saturate(start);
  // Ended before the reset for the same reason as in STAT_HistoZoom: the new start would be lost.
  h.autoRange = false;
  STAT_HistoReset(h, true);
}

std::string STAT_HistoTip(const IntervalHistogram& h, int line) {
  if (line < 1 || line > h.binCount) return {};
  char low[48] = {}, high[48] = {};
  const int a = FMT_TimeFullTrim(low, Saturate(h.rangeStart + static_cast<Wide>(line - 1) * h.binWidth));
  const int b = FMT_TimeFullTrim(high, Saturate(h.rangeStart + static_cast<Wide>(line) * h.binWidth));
  return std::string(low, static_cast<std::size_t>(a)) + "--" + std::string(high, static_cast<std::size_t>(b));
}
