// The entry table: creation by name and by slot, and the snapshot of the
// accumulation mode.
#include "trace/stat/statentry.h"

#include <cstring>
#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "trace/stat/statctx.h"

namespace {

// The last place below entryLimit stays free: a limit of 100 allows 99 entries. The second test
// keeps the callers' writes inside the vector.
bool TableFull(const StatContext& c) {
  return c.entryCount >= c.entryLimit - 1 || c.entryCount >= static_cast<std::int32_t>(c.entries.size());
}

// A cleared entry from the pool, or null.
StatEntry* NewEntry(MemoryPool& pool) {
  if (!pool) return nullptr;
  void* memory = MEM_PoolAlloc(pool, sizeof(StatEntry));
  return memory ? new (memory) StatEntry() : nullptr;
}

// The display name: the whole name when it fits the limit, else the cut
// marker and the last limit - 1 characters.
void SetDisplayName(StatEntry& e, const char* name, std::int32_t limit) {
  const std::size_t length = name ? std::strlen(name) : 0;
  std::size_t room = static_cast<std::size_t>(limit < 1 ? 1 : limit);
  // Leaves one byte of the buffer for the terminating zero.
  if (room > kStatDisplayRoom - 1) room = kStatDisplayRoom - 1;
  std::size_t shown;
  if (length > room) {
    e.displayBuffer[0] = kStatNameCutMarker;
    // With a limit of 8, "interrupt" (9 characters) becomes the marker followed by "terrupt". With
    // a limit of 1 only the marker is left.
    std::memcpy(e.displayBuffer + 1, name + length - (room - 1), room - 1);
    shown = room;
  } else {
    if (length) std::memcpy(e.displayBuffer, name, length);
    shown = length;
  }
  e.displayBuffer[shown] = 0;
  // Both lengths are those of the shown text, not of the full name. They are stored in one byte,
  // so kStatDisplayRoom must not exceed 256.
  e.displayLength = e.nameLength = static_cast<std::uint8_t>(shown);
  e.displayName = e.displayBuffer;
}

}  // namespace

// Names are matched by pointer, not by text: equal strings at two addresses get two entries. The
// search runs before the full test, so a known name is still found in a full table.
StatEntry* STAT_FindOrAddNamedEntry(StatContext& c, const char* name) {
  for (std::int32_t i = 0; i < c.entryCount; ++i)
    if (c.entries[static_cast<std::size_t>(i)]->key == name) return c.entries[static_cast<std::size_t>(i)];
  if (TableFull(c)) return nullptr;
  StatEntry* e = NewEntry(c.entryPool);
  if (!e) return nullptr;
  e->index = c.entryCount;
  e->sequence = c.sequenceCounter++;
  e->key = name;
  e->address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name));
  e->name = name;
  SetDisplayName(*e, name, c.nameLimit);
  c.entries[static_cast<std::size_t>(c.entryCount++)] = e;
  return e;
}

// Takes over an entry that already has a copy in the snapshot (newer is set) before drawing a new
// one from the pool. The result is null when the table is full or the pool gives no memory.
StatEntry* STAT_AllocEntry(StatContext& c) {
  if (TableFull(c)) return nullptr;
  for (std::int32_t i = c.reuseCursor < 0 ? 0 : c.reuseCursor; i < c.entryCount; ++i) {
    StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (e->newer) {
      // The entry keeps its sequence number and place in the table. Everything else is cleared,
      // including newer, so it is not handed out twice.
      const std::int32_t sequence = e->sequence;
      *e = StatEntry();
      e->sequence = sequence;
      e->index = i;
      c.reuseCursor = i;
      return e;
    }
  }
  // No reusable entry is left, so later calls skip the scan of the old ones.
  c.reuseCursor = c.entryCount;
  StatEntry* e = NewEntry(c.entryPool);
  if (!e) return nullptr;
  e->sequence = c.sequenceCounter++;
  e->index = c.entryCount;
  c.entries[static_cast<std::size_t>(c.entryCount++)] = e;
  return e;
}

// Copies the task records and entries into a pool of their own. While it runs, info and newer lead
// from each live record to its copy. If memory runs out, the state is set and the entry count
// stays 0, so no half-linked entries count as saved.
void STAT_SaveAccumulated(StatContext& c) {
  if (c.state == kStatStateNoMemory) return;
  // Copy links into the snapshot taken before are dropped with it: those
  // entries are copied again instead of pointing into the released pool.
  if (c.savedEntryCount > 0) {
    std::unordered_set<const StatEntry*> previous(c.savedEntries.begin(), c.savedEntries.begin() + c.savedEntryCount);
    for (std::int32_t i = 0; i < c.entryCount; ++i) {
      StatEntry* e = c.entries[static_cast<std::size_t>(i)];
      if (e->newer && previous.count(e->newer)) e->newer = nullptr;
    }
  }
  for (std::int32_t i = 0; i < c.taskRecordCount; ++i) c.taskRecords[static_cast<std::size_t>(i)]->info = nullptr;
  if (!c.accumulationPool) {
    c.accumulationPool = MEM_PoolCreate(0, 0, false);
    if (!c.accumulationPool) {
      c.state = kStatStateNoMemory;
      return;
    }
  } else {
    // This releases all earlier copies at once, which is why the links to them are cleared first.
    MEM_PoolReset(c.accumulationPool);
  }
  c.savedEntryCount = 0;
  c.savedTaskCount = 0;
  const std::int32_t tasks =
      std::min<std::int32_t>(c.taskRecordCount, static_cast<std::int32_t>(c.savedTaskRecords.size()));
  std::unordered_map<const void*, StatTaskRecord*> taskCopies;
  for (std::int32_t i = 0; i < tasks; ++i) {
    StatTaskRecord* source = c.taskRecords[static_cast<std::size_t>(i)];
    void* memory = MEM_PoolAlloc(c.accumulationPool, sizeof(StatTaskRecord));
    if (!memory) {
      c.state = kStatStateNoMemory;
      return;
    }
    auto* copy = new (memory) StatTaskRecord(*source);
    copy->info = nullptr;
    c.savedTaskRecords[static_cast<std::size_t>(i)] = copy;
    source->info = copy;
    taskCopies[source] = copy;
    // Raised with each copy, so the count covers only valid records if a later allocation fails.
    c.savedTaskCount = i + 1;
  }
  std::int32_t saved = 0;
  const auto room = static_cast<std::int32_t>(c.savedEntries.size());
  for (std::int32_t i = 0; i < c.entryCount && saved < room; ++i) {
    StatEntry* source = c.entries[static_cast<std::size_t>(i)];
    if (source->newer) continue;
    void* memory = MEM_PoolAlloc(c.accumulationPool, sizeof(StatEntry));
    if (!memory) {
      c.state = kStatStateNoMemory;
      return;
    }
    StatEntry* copy = STAT_CopyEntry(memory, *source);
    source->newer = copy;
    c.savedEntries[static_cast<std::size_t>(saved++)] = copy;
  }
  // A second pass is needed because a parent can stand after its child in the table, and its copy
  // must exist before the link can be moved. A parent that was not copied for lack of room becomes
  // null.
  for (std::int32_t i = 0; i < saved; ++i) {
    StatEntry* copy = c.savedEntries[static_cast<std::size_t>(i)];
    // Only keys that are task records are found here; a name pointer stays as it is.
    if (const auto it = taskCopies.find(copy->key); it != taskCopies.end()) copy->key = it->second;
    if (copy->parent) copy->parent = copy->parent->newer;
  }
  c.savedEntryCount = saved;
  c.savedProcessedCount = c.processedCount;
  c.savedRangeTotals[0] = c.rangeTotals[0];
  c.savedRangeTotals[1] = c.rangeTotals[1];
}

// The memory must be aligned for a StatEntry and large enough to hold one, as it is constructed in
// place.
StatEntry* STAT_CopyEntry(void* memory, const StatEntry& source) {
  auto* copy = new (memory) StatEntry(source);
  // The display texts point into the entry's own buffer: into the copy's.
  auto rebase = [&](const char*& p) {
    // A text at offset 3 of the source buffer moves to offset 3 of the copy's. Pointers to text
    // elsewhere stay shared with the source.
    if (p >= source.displayBuffer && p < source.displayBuffer + kStatDisplayRoom)
      p = copy->displayBuffer + (p - source.displayBuffer);
  };
  rebase(copy->displayName);
  rebase(copy->taskName);
  rebase(copy->coreName);
  // Both links belong to the live table; kept, they would tie the copy to entries outside the
  // snapshot.
  copy->newer = nullptr;
  copy->nextSame = nullptr;
  return copy;
}
