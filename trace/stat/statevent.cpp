#include "trace/stat/statevent.h"

#include "trace/stat/statlookup.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Adds the index row of the event about to become number eventCount (a
// multiple of 1024); the index grows to twice its rows, at least 4096.  A
// row that finds no room is left out.
StatEventIndexRow* AddRow(StatTimeLine& line, StatEvent* event) {
  const std::int32_t row = line.eventCount / kStatEventsPerRow;
  if (row >= line.eventIndexCapacity) {
    const std::int32_t rows = std::max<std::int32_t>(4096, line.eventIndexCapacity * 2);
    try {
      line.eventIndex.resize(static_cast<std::size_t>(rows));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    line.eventIndexCapacity = rows;
  }
  StatEventIndexRow& r = line.eventIndex[static_cast<std::size_t>(row)];
  r = StatEventIndexRow{event, nullptr, 0};
  return &r;
}

}  // namespace

StatEvent* STAT_AppendEvent(StatTimeLine& line, std::size_t tailBytes) {
  if (!line.eventPool) line.eventPool = MEM_PoolCreate(0, 0, false);
  void* memory = line.eventPool ? MEM_PoolAlloc(line.eventPool, sizeof(StatEvent) + tailBytes) : nullptr;
  if (!memory) return nullptr;
  auto* event = new (memory) StatEvent{};
  if (tailBytes) std::memset(event + 1, 0, tailBytes);
  if (line.eventCount % kStatEventsPerRow == 0) AddRow(line, event);
  if (line.eventTail)
    line.eventTail->next = event;
  else
    line.eventHead = event;
  line.eventTail = event;
  ++line.eventCount;
  return event;
}

StatEvent* STAT_FindEventAtTime(StatTimeLine& line, std::int64_t time, std::vector<std::uint32_t>* activeBits) {
  return statlookup::Find(
      line, time, activeBits, [](const StatEvent& e) { return e.time; }, false);
}
