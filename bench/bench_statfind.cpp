// Looking up the event at a trace position in the event list of a
// statistic: 10 million events (flow records with several instructions and
// bus records with several slots), lookups at random positions without and
// with the bitmap of the active entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "trace/bookmark.h"
#include "trace/nesting.h"
#include "trace/stat/statevent.h"

namespace {

constexpr int kEvents = 10'000'000;

struct Events {
  StatTimeLine line;
  TracePosition last = 0;
  std::vector<std::vector<std::uint32_t>> bitmaps;

  Events() {
    std::mt19937 random(7);
    std::int32_t record = 0;
    std::uint16_t slot = 0;
    for (int i = 0; i < kEvents; ++i) {
      if (random() % 3 == 0) {
        ++record;
        slot = (record % 4 == 0) ? 0 : 0x8000;  // every fourth record a bus record
      } else {
        ++slot;
      }
      StatEvent* e = STAT_AppendEvent(line, static_cast<std::int64_t>(i) * 128, TRACE_SlotPosition(record, slot));
      e->eventFlags = static_cast<std::uint8_t>(random() % 3 == 0 ? 2 : 4);
      e->entry = static_cast<std::int32_t>(random() % 2000);
      if (i % kStatEventsPerRow == 0) {
        bitmaps.emplace_back(2000 / 32 + 1, 0x01010101u);
        StatEventIndexRow& row = line.eventIndex[static_cast<std::size_t>(i / kStatEventsPerRow)];
        row.activeBits = bitmaps.back().data();
        row.activeBytes = static_cast<std::int32_t>(bitmaps.back().size() * 4);
      }
    }
    last = line.eventTail->position;
  }
};

Events& Shared() {
  static Events events;
  return events;
}

// Lookups at random positions over the whole list; with the bitmap of the
// active entries when activeEntries is set.
void FindAtRandom(benchmark::State& state, std::uint64_t seed, bool activeEntries) {
  Events& events = Shared();
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<TracePosition> pick(0, events.last);
  std::vector<TracePosition> positions(1 << 16);
  for (TracePosition& p : positions) p = pick(random);
  std::vector<std::uint32_t> bits;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TRACE_FindBlock(events.line, positions[i], activeEntries ? &bits : nullptr));
    i = (i + 1) & (positions.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FindBlockRandom(benchmark::State& state) { FindAtRandom(state, 11, false); }
BENCHMARK(BM_FindBlockRandom);

void BM_FindBlockRandomWithActiveEntries(benchmark::State& state) { FindAtRandom(state, 12, true); }
BENCHMARK(BM_FindBlockRandomWithActiveEntries);

// A display's consecutive lines: increasing positions, mostly answered by
// the cached event.
void BM_FindBlockConsecutiveLines(benchmark::State& state) {
  Events& events = Shared();
  TracePosition p = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TRACE_FindBlock(events.line, p, nullptr));
    p += 0x4000;
    if (p > events.last) p = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindBlockConsecutiveLines);

}  // namespace
