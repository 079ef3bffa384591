// The lookup shared by the search of an event by time and by trace
// position: a scan of the index rows from the cached row, then a walk of at
// most one row's events, replaying the active entries when asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "trace/stat/statevent.h"

namespace statlookup {

inline void SetBit(std::vector<std::uint32_t>& bits, std::int32_t entry) {
  if (entry < 0) return;
  const auto word = static_cast<std::size_t>(entry) / 32;
  if (word >= bits.size()) bits.resize(word + 1, 0);
  bits[word] |= 1u << (entry % 32);
}

inline void ClearBit(std::vector<std::uint32_t>& bits, std::int32_t entry) {
  if (entry < 0) return;
  const auto word = static_cast<std::size_t>(entry) / 32;
  if (word < bits.size()) bits[word] &= ~(1u << (entry % 32));
}

// The last event whose key (KeyOf) is at or before `key`; the first event
// when the list starts after it; none after the last event unless that one
// has exactly the key.  `exactStep`: the cache also answers a key equal to
// the successor's (the search by position).
template <typename KeyOf>
StatEvent* Find(StatTimeLine& line, std::int64_t key, std::vector<std::uint32_t>* activeBits, KeyOf keyOf,
                bool exactStep) {
  if (!activeBits && line.lastFound) {
    StatEvent* last = line.lastFound;
    const std::int64_t k = keyOf(*last);
    if (k == key) return last;
    if (k < key && last->next) {
      const std::int64_t n = keyOf(*last->next);
      if (n > key) return last;
      if (exactStep && n == key) return line.lastFound = last->next;
    }
  }
  const std::int32_t used = (line.eventCount + kStatEventsPerRow - 1) / kStatEventsPerRow;
  const std::int32_t rows = std::min(line.eventIndexCapacity, used);
  if (rows <= 0) return nullptr;
  std::int32_t c = std::clamp(line.indexCursor, 0, rows - 1);
  const auto rowKey = [&](std::int32_t r) { return keyOf(*line.eventIndex[static_cast<std::size_t>(r)].event); };
  if (rowKey(c) > key) {
    while (c > 0 && rowKey(c) > key) --c;
  } else {
    while (c + 1 < rows && rowKey(c + 1) <= key) ++c;
  }
  line.indexCursor = c;
  const StatEventIndexRow& row = line.eventIndex[static_cast<std::size_t>(c)];
  if (activeBits) {
    const auto words = static_cast<std::size_t>(row.activeBytes > 0 ? row.activeBytes / 4 : 0);
    activeBits->assign(words, 0);
    if (row.activeBits) std::copy(row.activeBits, row.activeBits + words, activeBits->begin());
  }
  StatEvent* e = row.event;
  if (keyOf(*e) > key) return line.lastFound = e;
  const StatEvent* previous = nullptr;
  for (;;) {
    if (activeBits) {
      if ((e->eventFlags & kStatEventEndsPrevious) && previous) ClearBit(*activeBits, previous->entry);
      if (e->eventFlags & kStatEventActivates) SetBit(*activeBits, e->entry);
    }
    if (!e->next) {
      if (keyOf(*e) == key) return line.lastFound = e;
      return nullptr;
    }
    if (keyOf(*e->next) > key) return line.lastFound = e;
    previous = e;
    e = e->next;
  }
}

}  // namespace statlookup
