// Context tracking: the timing of the instructions in cache mode (see
// trace/cts/ctstiming.h).
#include "trace/cts/ctstiming.h"

#include <algorithm>

#include "core/host/state.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctsmodel.h"

namespace {

CtsTimingState g_timing;
void TimingReset() { g_timing = CtsTimingState{}; }
KvnResetRegistration g_timingReset(TimingReset);

std::uint8_t Byte(std::uint32_t now, std::uint32_t before) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(now - before, 255));
}

const CtsCacheConfig* CacheBlock(CtsModelUnit unit) {
  return reinterpret_cast<const CtsCacheConfig*>(CTS_CurrentContext().model.blocks[static_cast<std::size_t>(unit)]);
}

}  // namespace

CtsTimingState& CTS_Timing() { return g_timing; }

void CTS_ResetTiming() {
  g_timing.previousValid = false;
  g_timing.restart = true;
  g_timing.pendingGap = 0;
  g_timing.smallDelta = 0;
  g_timing.gap = false;
}

void CTS_TimeToCycles(std::int64_t time, std::uint64_t scale) {
  CtsTimingState& t = g_timing;
  t.smallDelta = 0;
  t.gap = false;
  t.pendingGap = 0;
  if (scale == 0) return;
  std::int64_t cycles = static_cast<std::int64_t>((static_cast<__int128>(time) * 65536) / static_cast<__int128>(scale));
  if (t.previousValid) {
    const std::int64_t delta = cycles - t.previous;
    if (!t.restart && delta >= 0 && delta <= kCtsLargestDelta) {
      t.smallDelta = delta;
    } else {
      t.restart = false;
      if (delta < 0) {
        cycles = t.previous;
      } else {
        t.pendingGap = delta;
        t.gap = true;
      }
    }
  }
  t.previous = cycles;
  t.previousValid = true;
}

void CTS_BookTiming(CtsContextCounters& counters) {
  CtsTimingState& t = g_timing;
  if (t.gap) ++counters.gaps;
  counters.idles += static_cast<std::uint64_t>(t.pendingGap);
  if (t.previousValid) counters.cycles = static_cast<std::uint64_t>(t.previous);
  t.gap = false;
  t.pendingGap = 0;
}

CtsCacheFigureBytes CTS_TakeCacheFigures(bool dataAccess) {
  CtsCacheFigureBytes f{};
  f[0] = 255;
  f[6] = 255;
  const CtsStepCounters& before = CTS_StepCounters();
  const auto side = [&](const CtsCacheConfig* b, int at, const std::array<std::uint32_t, 5>& was) {
    if (!b) return;
    f[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(b->lastPolicy);
    // Stored as unknown, hits, misses, nawrites + trashes, reads + writes.
    const std::uint32_t now[5] = {CTS_Count(*b, CtsCacheCounter::Unknown), CTS_Count(*b, CtsCacheCounter::Hits),
                                  CTS_Count(*b, CtsCacheCounter::Misses),
                                  CTS_Count(*b, CtsCacheCounter::Trashes) + CTS_Count(*b, CtsCacheCounter::Nawrites),
                                  CTS_Count(*b, CtsCacheCounter::Reads) + CTS_Count(*b, CtsCacheCounter::Writes)};
    // The snapshot keeps unknown, misses, hits, trashes + nawrites, reads + writes.
    const std::uint32_t then[5] = {was[0], was[2], was[1], was[3], was[4]};
    for (int i = 0; i < 5; ++i) f[static_cast<std::size_t>(at + 1 + i)] = Byte(now[i], then[i]);
  };
  side(CacheBlock(CtsModelUnit::IC), 0, before.caches[0]);
  side(CacheBlock(CtsModelUnit::DC), 6, before.caches[1]);
  if (!dataAccess) f[6] = 254;
  const CtsContextCounters& c = CTS_CurrentContext().counters;
  f[12] = Byte(c.work, before.work);
  f[13] = Byte(c.workNext, before.workNext);
  f[15] = Byte(c.fstalls, before.fstalls);
  f[16] = Byte(c.stalls, before.stalls);
  return f;
}
