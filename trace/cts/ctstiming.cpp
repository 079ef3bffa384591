// Context tracking: the timing of the instructions in cache mode (see
// trace/cts/ctstiming.h).
#include "trace/cts/ctstiming.h"

#include <algorithm>
#include <numeric>

#include "core/host/state.h"
#include "cpu/niossim.h"
#include "emu/emumsg.h"
#include "simul/simul.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctsmodel.h"

namespace {

// What the current step has booked so far.
struct StepTiming {
  CtsStepStalls stalls;
  bool begun = false;       // CTS_BeginStepTiming: the fetch stalls count into stalls
  bool executed = false;    // CTS_ClearStepStalls: the simulator ran the instruction
  // An instruction's own clock is outstanding until a timed access of it
  // takes it: its fetch, else its load or store.
  bool clockOutstanding = true;
  bool busClocks = false;   // the stall clocks are the buses' (cycle base Bus or NonSequential)
  std::uint32_t fstallsBefore = 0;
  std::uint32_t istallsBefore = 0;
  std::uint32_t busClocksMark = 0;
  // The simulator's memory callbacks the timing wraps.
  NiosLoadFn load = nullptr;
  NiosStoreFn store = nullptr;
};

CtsTimingState g_timing;
StepTiming g_step;
void TimingReset() {
  g_timing = CtsTimingState{};
  g_step = StepTiming{};
}
KvnResetRegistration g_timingReset(TimingReset);

std::uint32_t BusClocks() {
  const auto& clocks = CTS_CurrentContext().statistics.clocks;
  return std::accumulate(clocks.begin(), clocks.end(), 0u);
}

// The stall clocks of one timed access of the simulated core: an
// outstanding instruction clock is one of its clocks.
std::uint32_t Stall(std::uint32_t clocks) {
  if (clocks == 0) return 0;
  if (!g_step.clockOutstanding) return clocks;
  g_step.clockOutstanding = false;
  return clocks - 1;
}

void TimedLoad(void* context, std::uint32_t address, std::uint32_t size, std::int32_t* value,
               std::int32_t addressValidity, std::int32_t* valueValidity) {
  if (addressValidity == kRegKnown && !g_step.busClocks)
    g_step.stalls.data += Stall(CTS_SimulatorAccessClocks(address, size, false));
  g_step.load(context, address, size, value, addressValidity, valueValidity);
}
void TimedStore(void* context, std::uint32_t address, std::uint32_t size, std::int32_t value,
                std::int32_t addressValidity, std::int32_t valueValidity) {
  if (addressValidity == kRegKnown && !g_step.busClocks)
    g_step.stalls.data += Stall(CTS_SimulatorAccessClocks(address, size, true));
  g_step.store(context, address, size, value, addressValidity, valueValidity);
}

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

void CTS_ResumeTiming(std::uint64_t cycles) {
  CtsTimingState& t = g_timing;
  t = CtsTimingState{};
  t.previous = static_cast<std::int64_t>(cycles);
  t.previousValid = cycles != 0;
}

void CTS_BookTiming(CtsContextCounters& counters) {
  CtsTimingState& t = g_timing;
  if (t.gap) ++counters.gaps;
  counters.idles += static_cast<std::uint64_t>(t.pendingGap);
  if (t.previousValid) counters.cycles = static_cast<std::uint64_t>(t.previous);
  t.gap = false;
  t.pendingGap = 0;
  if (g_step.begun) counters.stalls += counters.fstalls - g_step.fstallsBefore;
  if (g_step.executed) {
    const CtsStepStalls& s = g_step.stalls;
    counters.work += 1 + s.data + s.instruction;
    counters.stalls += s.data + s.instruction;
    counters.istalls += s.instruction;
  }
  g_step.begun = g_step.executed = false;
}

void CTS_BeginStepTiming(const CtsContextCounters& counters) {
  g_step.begun = true;
  g_step.executed = false;
  g_step.fstallsBefore = counters.fstalls;
  g_step.istallsBefore = counters.istalls;
  g_step.busClocks = CTS_CacheModel().cycleBase != 0;
  g_step.busClocksMark = g_step.busClocks ? BusClocks() : 0;
}

void CTS_ClearStepStalls(NiosSimState& state, std::uint32_t address) {
  StepTiming& st = g_step;
  st.stalls = CtsStepStalls{};
  st.executed = true;
  st.clockOutstanding = true;
  if (st.busClocks) {
    // The transfers of the fetch step so far; the rest are the execution's.
    const std::uint32_t now = BusClocks();
    st.stalls.instruction = now - st.busClocksMark;
    st.busClocksMark = now;
  } else {
    // A fetch that waits holds the instruction's own clock.
    st.stalls.instruction = Stall(CTS_SimulatorAccessClocks(address, 4, false));
  }
  st.load = state.load;
  st.store = state.store;
  if (st.load) state.load = &TimedLoad;
  if (st.store) state.store = &TimedStore;
}

void CTS_EndStepStalls(NiosSimState& state) {
  StepTiming& st = g_step;
  if (state.load == &TimedLoad) state.load = st.load;
  if (state.store == &TimedStore) state.store = st.store;
  if (st.busClocks) st.stalls.data = BusClocks() - st.busClocksMark;
}

std::uint32_t CTS_SimulatorAccessClocks(std::uint32_t address, std::uint32_t size, bool write) {
  if (!(EMU_ModeFlags() & kEmuModeSimulator)) return 0;
  // The core reaches the bus without bit 31 (the cache bypass).
  const std::uint32_t a = address & 0x7FFFFFFFu;
  size = std::clamp<std::uint32_t>(size, 1, 4);
  constexpr std::uint32_t kPageMask = (1u << kSimulPageBits) - 1;
  if ((a & kPageMask) + size <= kPageMask + 1 && SIMUL_PlainRamPage(a)) return 0;
  const BusMapEntry& e = SIMUL_BusEntry(0, a);
  const std::uint32_t wait = write ? e.writeWait : e.readWait;
  const std::uint32_t port = e.active ? e.portWidth : 0;
  const std::uint32_t pieces = port > 0 && port < size ? (size + port - 1) / port : 1;
  return wait * pieces;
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
  f[14] = Byte(c.istalls, g_step.istallsBefore);
  f[15] = Byte(c.fstalls, before.fstalls);
  f[16] = Byte(c.stalls, before.stalls);
  return f;
}
