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
  r = StatEventIndexRow{};
  r.event = event;
  return &r;
}

// Links an event behind the tail; every 32nd event is noted in its row.
void LinkEvent(StatTimeLine& line, StatEvent* event) {
  const std::int32_t n = line.eventCount;
  if (n % kStatEventsPerStep == 0 && line.eventSteps.complete) {
    StatEventSteps& steps = line.eventSteps;
    try {
      steps.events.push_back(event);
      steps.times.push_back(event->time);
      steps.positions.push_back(event->position);
      if (n % kStatEventsPerRow == 0) {
        steps.rowTimes.push_back(event->time);
        steps.rowPositions.push_back(event->position);
      }
    } catch (const std::bad_alloc&) {
      steps.complete = false;
    }
  }
  if (line.eventTail)
    line.eventTail->next = event;
  else
    line.eventHead = event;
  line.eventTail = event;
  ++line.eventCount;
}

}  // namespace

StatEvent* STAT_AppendEvent(StatTimeLine& line, std::int64_t time, TracePosition position, std::size_t tailBytes) {
  if (!line.eventPool) line.eventPool = MEM_PoolCreate(0, 0, false);
  void* memory = line.eventPool ? MEM_PoolAlloc(line.eventPool, sizeof(StatEvent) + tailBytes) : nullptr;
  if (!memory) return nullptr;
  if (tailBytes) std::memset(static_cast<std::uint8_t*>(memory) + sizeof(StatEvent), 0, tailBytes);
  auto* event = new (memory) StatEvent{};
  event->time = time;
  event->position = position;
  if (line.eventCount % kStatEventsPerRow == 0) AddRow(line, event);
  LinkEvent(line, event);
  return event;
}

StatEvent* STAT_FindEventAtTime(StatTimeLine& line, std::int64_t time, std::vector<std::uint32_t>* activeBits) {
  return statlookup::Find<statlookup::Key::time>(line, time, activeBits);
}
