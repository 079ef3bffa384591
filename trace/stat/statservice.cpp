// Record marks, entry hash, creation order, tree order and time-slot search.
#include "trace/stat/statservice.h"

#include <algorithm>
#include <functional>

namespace {

inline constexpr std::uint32_t kReaderFields = 0x20FF;

struct RecordReader {
  TraceObject* object = nullptr;
  std::int32_t record = TRACE_UNSET;
  const TraceRecord* current = nullptr;
};
RecordReader g_reader;

std::uint32_t Word(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Which keys take part, by analysis.
enum class HashKeys { ParentAndKey, Parent, SubKey, Key, AddressOnly };

HashKeys KeysOf(const StatContext& c) {
  if (c.analysisKind == 7) return c.variant != 0 ? HashKeys::ParentAndKey : HashKeys::Parent;
  if (c.coreMode & 2) return HashKeys::SubKey;
  if (c.variant != 0) return HashKeys::Key;
  return HashKeys::AddressOnly;
}

}  // namespace

int TRACE_GetRecordMark(const TraceObject* object, std::int32_t record) {
  if (!object || !object->markMapCell || !object->markUsersCell || *object->markUsersCell == 0 || !object->firstCell)
    return -1;
  const std::int64_t bit = static_cast<std::int64_t>(record) - object->First();
  const std::vector<std::uint8_t>& map = *object->markMapCell;
  if (bit < 0 || bit >= static_cast<std::int64_t>(map.size()) * 8) return -1;
  return (map[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1;
}

void TRACE_ClearMarks(TraceObject* object) {
  if (!object || !object->markMapCell) return;
  if (object->markValidCell) *object->markValidCell = 0;
  std::fill(object->markMapCell->begin(), object->markMapCell->end(), std::uint8_t{0});
}

std::uint32_t STAT_HashValue(const StatContext& c, const StatEntry& e) {
  switch (KeysOf(c)) {
    case HashKeys::ParentAndKey: return e.address + Word(e.parent) + Word(e.key);
    case HashKeys::Parent: return e.address + Word(e.parent);
    case HashKeys::SubKey: return e.address + e.subKey;
    case HashKeys::Key: return e.address + Word(e.key);
    case HashKeys::AddressOnly: break;
  }
  return e.address;
}

bool STAT_SameKeys(const StatContext& c, const StatEntry& a, const StatEntry& b) {
  if (a.address != b.address || a.accessWord != b.accessWord) return false;
  switch (KeysOf(c)) {
    case HashKeys::ParentAndKey: return a.parent == b.parent && a.key == b.key;
    case HashKeys::Parent: return a.parent == b.parent;
    case HashKeys::SubKey: return a.subKey == b.subKey;
    case HashKeys::Key: return a.key == b.key;
    case HashKeys::AddressOnly: break;
  }
  return true;
}

StatEntry** STAT_HashFindSlot(StatContext& c, const StatEntry& probe) {
  if (c.entryHash.size() != kStatHashSize) return nullptr;
  std::uint32_t index = STAT_HashValue(c, probe) % kStatHashSize;
  // The table has far more slots than entries; the bound only stops a walk
  // over a table that somehow filled up.
  for (std::uint32_t step = 0; step < kStatHashSize; ++step) {
    StatEntry*& slot = c.entryHash[index];
    if (!slot || STAT_SameKeys(c, *slot, probe)) return &slot;
    index = (index + 29) % kStatHashSize;
  }
  return nullptr;
}

void STAT_HashRebuild(StatContext& c) {
  if (c.entryHash.size() != kStatHashSize) return;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (e->newer) continue;
    if (StatEntry** slot = STAT_HashFindSlot(c, *e)) *slot = e;
  }
}

void STAT_InsertSequenceAfter(StatContext& c, const StatEntry& entry, StatEntry& newEntry) {
  const std::int32_t after = entry.sequence;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (e != &newEntry && e->sequence > after) ++e->sequence;
  }
  ++c.sequenceCounter;
  newEntry.sequence = after + 1;
}

void STAT_BuildVisibleList(StatContext& c, bool withoutUncounted) {
  c.visibleList.resize(static_cast<std::size_t>(std::max(c.entryCount, 0)));
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (e->newer || (withoutUncounted && e->count == 0)) continue;
    c.visibleList[static_cast<std::size_t>(n++)] = i;
  }
  c.visibleCount = n;
}

int STAT_CompareInView(const StatContext& c, std::int32_t a, std::int32_t b) {
  if (c.chartMarking) {
    const int va = c.entries[static_cast<std::size_t>(a)]->inView;
    const int vb = c.entries[static_cast<std::size_t>(b)]->inView;
    if (va != vb) return vb - va;
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

int STAT_CompareParent(const StatContext& c, std::int32_t a, std::int32_t b) {
  const StatEntry* pa = c.entries[static_cast<std::size_t>(a)]->parent;
  const StatEntry* pb = c.entries[static_cast<std::size_t>(b)]->parent;
  if (pa != pb) return std::less<const StatEntry*>()(pa, pb) ? -1 : 1;
  return STAT_CompareInView(c, a, b);
}

int STAT_TreeOrder(StatContext& c, StatEntry& entry, const std::int32_t* sorted, std::int32_t n, bool hidden) {
  const std::less<const StatEntry*> below;
  std::int32_t low = 0, high = n;
  while (low < high) {
    const std::int32_t mid = low + (high - low) / 2;
    if (below(c.entries[static_cast<std::size_t>(sorted[mid])]->parent, &entry))
      low = mid + 1;
    else
      high = mid;
  }
  int result = 0;
  bool anyChild = false;
  const auto places = static_cast<std::int32_t>(c.order.size());
  for (std::int32_t i = low; i < n; ++i) {
    StatEntry& child = *c.entries[static_cast<std::size_t>(sorted[i])];
    if (child.parent != &entry) break;
    anyChild = true;
    const bool shown = entry.treeState == 1 && !hidden;
    const std::int32_t place = shown ? c.treeFront++ : c.treeBack--;
    if (place >= 0 && place < places) c.order[static_cast<std::size_t>(place)] = child.index;
    if (!child.groupName || child.groupName != entry.groupName) result = 1;
    if (STAT_TreeOrder(c, child, sorted, n, !shown)) result = 1;
  }
  if (!anyChild) entry.treeState = 2;
  return result;
}

std::int32_t STAT_FindTimeSlot(const StatContext& c, std::int64_t time, std::int64_t* slotTime,
                               std::int32_t* slotCount) {
  const std::int32_t count = std::min<std::int32_t>(c.timeSlotCount, static_cast<std::int32_t>(c.timeSlots.size()));
  if (count <= 0) {
    if (slotTime) *slotTime = 0;
    if (slotCount) *slotCount = 0;
    return 0;
  }
  // The first slot later than time, minus one.
  std::int32_t low = 0, high = count;
  while (low < high) {
    const std::int32_t mid = low + (high - low) / 2;
    if (c.timeSlots[static_cast<std::size_t>(mid)].time <= time)
      low = mid + 1;
    else
      high = mid;
  }
  const std::int32_t found = low - 1;
  if (found >= 0) {
    if (slotTime) *slotTime = c.timeSlots[static_cast<std::size_t>(found)].time;
    if (slotCount) *slotCount = c.timeSlots[static_cast<std::size_t>(found)].entryCount;
  }
  return found;
}

void STAT_GetTimeSlotTotals(const StatContext& c, std::int32_t slot, std::int64_t* time,
                            std::span<std::int64_t> totals) {
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(c.entryCount, 0)), totals.size());
  const std::int32_t count = std::min<std::int32_t>(c.timeSlotCount, static_cast<std::int32_t>(c.timeSlots.size()));
  if (slot < 0 || slot >= count) {
    std::fill(totals.begin(), totals.begin() + static_cast<std::ptrdiff_t>(n), 0);
    return;
  }
  const StatTimeSlot& s = c.timeSlots[static_cast<std::size_t>(slot)];
  if (time) *time = s.time;
  const auto held = static_cast<std::size_t>(std::clamp(s.entryCount, 0, kStatSlotEntries));
  for (std::size_t i = 0; i < n; ++i) totals[i] = i < held ? s.totals[i] : 0;
}

void STAT_SetRecordReader(TraceObject* object, std::int32_t record, const TraceRecord* current) {
  g_reader = RecordReader{object, record, current};
}

int STAT_ReadRecordCached(std::int32_t record, TraceRecord* destination) {
  TraceObject* object = g_reader.object;
  if (!object || !destination) return -1;
  if (record == g_reader.record && g_reader.current) {
    *destination = *g_reader.current;
    return 0;
  }
  const bool inside = object->firstCell && object->lastCell && record >= *object->firstCell &&
                      record <= *object->lastCell;
  if (!inside || !object->readFn) {
    TRACE_ClearRecord(*destination);
    destination->flags = 0;
    return 0;
  }
  return object->readFn(object, record, destination, kReaderFields);
}
