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

enum class Key { time, position };

template <Key K>
std::int64_t KeyOf(const StatEvent& e) {
  return K == Key::time ? e.time : e.position;
}
template <Key K>
const std::vector<std::int64_t>& StepKeys(const StatEventSteps& steps) {
  return K == Key::time ? steps.times : steps.positions;
}
template <Key K>
const std::vector<std::int64_t>& RowKeys(const StatEventSteps& steps) {
  return K == Key::time ? steps.rowTimes : steps.rowPositions;
}

// The index of the last key at or before `key` in [first, last), else first.
inline std::size_t LastAtOrBefore(const std::vector<std::int64_t>& keys, std::size_t first, std::size_t last,
                                  std::int64_t key) {
  const auto at = std::upper_bound(keys.begin() + static_cast<std::ptrdiff_t>(first),
                                   keys.begin() + static_cast<std::ptrdiff_t>(last), key);
  const auto i = static_cast<std::size_t>(at - keys.begin());
  return i == first ? first : i - 1;
}

// The walk from an event at or before the key to the last such event,
// replaying the active entries when asked (the first event walked ends no
// entry: its row's bitmap already holds the state at it).
template <Key K>
StatEvent* Walk(StatTimeLine& line, StatEvent* e, std::int64_t key, std::vector<std::uint32_t>* activeBits) {
  const StatEvent* previous = nullptr;
  for (;;) {
    if (activeBits) {
      if ((e->eventFlags & kStatEventEndsPrevious) && previous) ClearBit(*activeBits, previous->entry);
      if (e->eventFlags & kStatEventActivates) SetBit(*activeBits, e->entry);
    }
    if (!e->next) {
      if (KeyOf<K>(*e) == key) return line.lastFound = e;
      return nullptr;
    }
    if (KeyOf<K>(*e->next) > key) return line.lastFound = e;
    previous = e;
    e = e->next;
  }
}

// The last event whose key (time or position) is at or before `key`; the
// first event when the list starts after it; none after the last event
// unless that one has exactly the key.  The search by position also takes
// the cached event's successor when it has exactly the key.
template <Key K>
StatEvent* Find(StatTimeLine& line, std::int64_t key, std::vector<std::uint32_t>* activeBits) {
  if (!activeBits && line.lastFound) {
    StatEvent* last = line.lastFound;
    const std::int64_t k = KeyOf<K>(*last);
    if (k == key) return last;
    if (k < key && last->next) {
      const std::int64_t n = KeyOf<K>(*last->next);
      if (n > key) return last;
      if (K == Key::position && n == key) return line.lastFound = last->next;
    }
  }
  const StatEventSteps& steps = line.eventSteps;
  const auto stepCount = static_cast<std::int32_t>(steps.events.size());
  const bool stepped = steps.complete && stepCount == (line.eventCount + kStatEventsPerStep - 1) / kStatEventsPerStep;
  StatEvent* e = nullptr;
  if (!activeBits && stepped) {
    // Without active entries to replay, the walk starts at the last noted
    // event at or before the key.
    if (stepCount == 0) return nullptr;
    const std::vector<std::int64_t>& rowKeys = RowKeys<K>(steps);
    const std::size_t row = LastAtOrBefore(rowKeys, 0, rowKeys.size(), key);
    const std::size_t first = row * kStatStepsPerRow;
    // The keys and events of the row's steps are few cache lines: fetch
    // them at once.
    const std::vector<std::int64_t>& keys = StepKeys<K>(steps);
    const std::size_t end = std::min(first + kStatStepsPerRow, keys.size());
    for (std::size_t k = first; k < end; k += 8) {
      __builtin_prefetch(&keys[k]);
      __builtin_prefetch(&steps.events[k]);
    }
    const std::size_t step =
        LastAtOrBefore(keys, first, end, key);
    e = steps.events[step];
    // Events of a step usually lie side by side in the pool: fetch their
    // memory at once rather than one event after the other.
    if (step + 1 < steps.events.size()) {
      const auto* from = reinterpret_cast<const char*>(e);
      const auto* to = reinterpret_cast<const char*>(steps.events[step + 1]);
      if (to > from && to - from <= 4096)
        for (const char* p = from; p < to; p += 64) __builtin_prefetch(p);
    }
    line.indexCursor = static_cast<std::int32_t>(row);
    if (KeyOf<K>(*e) > key) return line.lastFound = e;
    return Walk<K>(line, e, key, nullptr);
  }
  const std::int32_t used = (line.eventCount + kStatEventsPerRow - 1) / kStatEventsPerRow;
  const std::int32_t rows = std::min(line.eventIndexCapacity, used);
  if (rows <= 0) return nullptr;
  std::int32_t c = std::clamp(line.indexCursor, 0, rows - 1);
  const auto rowKey = [&](std::int32_t r) {
    if (stepped) return RowKeys<K>(steps)[static_cast<std::size_t>(r)];
    return KeyOf<K>(*line.eventIndex[static_cast<std::size_t>(r)].event);
  };
  // The row is the last one whose event is at or before the key (row 0 at
  // the least).  The cached row and its successor answer a display's
  // consecutive lines; any other row is found by bisection, as the rows are
  // in event order.
  if (rowKey(c) > key || (c + 1 < rows && rowKey(c + 1) <= key)) {
    if (c + 1 < rows && rowKey(c + 1) <= key && (c + 2 >= rows || rowKey(c + 2) > key)) {
      ++c;
    } else {
      std::int32_t low = 0;      // rowKey(low) <= key, or low == 0
      std::int32_t high = rows;  // rows from high on lie after the key
      while (high - low > 1) {
        const std::int32_t mid = low + (high - low) / 2;
        if (rowKey(mid) <= key)
          low = mid;
        else
          high = mid;
      }
      c = low;
    }
  }
  line.indexCursor = c;
  const StatEventIndexRow& row = line.eventIndex[static_cast<std::size_t>(c)];
  if (activeBits) {
    const auto words = static_cast<std::size_t>(row.activeBytes > 0 ? row.activeBytes / 4 : 0);
    activeBits->assign(words, 0);
    if (row.activeBits) std::copy(row.activeBits, row.activeBits + words, activeBits->begin());
  }
  e = row.event;
  if (KeyOf<K>(*e) > key) return line.lastFound = e;
  return Walk<K>(line, e, key, activeBits);
}

}  // namespace statlookup
