// The variable-state analysis.
#include "trace/stat/statvarstate.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/host/os.h"
#include "emu/emuaddr.h"
#include "symbols/symdisplay.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "trace/display/listwin.h"
#include "trace/items/columns.h"
#include "trace/items/listitem.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statevent.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statsort.h"

namespace {

constexpr std::uint32_t kReadFields = 0x2103;
constexpr std::uint32_t kFlagDataAccess = 0x1;
constexpr std::uint32_t kSliceMs = 100;
constexpr std::int32_t kClockEvery = 100;
constexpr std::uint32_t kProbeStep = 29;

void SetNoValue(std::uint8_t area[8]) {
  for (int i = 0; i < 8; ++i) area[i] = static_cast<std::uint8_t>(kStatNoValue >> (8 * i));
}

bool Holds(const StatEntry& e, std::uint32_t address) { return address >= e.address && address <= e.endAddress; }

// The display name: the whole text when it fits the limit, else the cut
// marker and the last limit - 1 characters.
void SetName(const StatContext& c, StatEntry& e, const char* text) {
  const std::size_t length = std::strlen(text);
  std::size_t room = static_cast<std::size_t>(c.nameLimit < 1 ? 1 : c.nameLimit);
  if (room > kStatDisplayRoom - 1) room = kStatDisplayRoom - 1;
  std::size_t shown = length;
  if (length > room) {
    e.displayBuffer[0] = kStatNameCutMarker;
    std::memcpy(e.displayBuffer + 1, text + length - (room - 1), room - 1);
    shown = room;
  } else {
    std::memcpy(e.displayBuffer, text, length);
  }
  e.displayBuffer[shown] = 0;
  e.displayLength = e.nameLength = static_cast<std::uint8_t>(shown);
  e.displayName = e.displayBuffer;
  e.name = e.displayBuffer;
}

StatEntry* NewVarEntry(StatContext& c, const AddressValue& a, std::int32_t record) {
  if (c.entryCount >= c.entryLimit - 1 || c.entryCount >= static_cast<std::int32_t>(c.entries.size())) {
    c.state = kStatStateFull;
    c.overflowRecord = record;
    return nullptr;
  }
  void* memory = c.entryPool ? MEM_PoolAlloc(c.entryPool, sizeof(StatEntry)) : nullptr;
  if (!memory) {
    c.state = kStatStateNoMemory;
    return nullptr;
  }
  auto* e = new (memory) StatEntry();
  e->index = c.entryCount;
  e->sequence = c.sequenceCounter++;
  e->entryKind = 2;
  e->core = c.coreNumber;
  char text[kStatDisplayRoom] = {};
  // The variable that holds the address, with its range; else the nearest
  // symbol below it; else the address itself.
  const SymbolRecord* variable = SYM_FindDataSymbolAt(a);
  if (variable && (variable->kind != kSymKindVariable || a.offset < variable->start || a.offset > variable->end))
    variable = nullptr;
  if (variable) {
    std::snprintf(text, sizeof text, "%s", SYM_DisplayName(variable->name).c_str());
    e->info = variable;
    e->address = variable->start;
    e->endAddress = variable->end < variable->start ? variable->start : variable->end;
  } else {
    const SymbolRecord* nearest = SYM_FindNearestSymbol(a);
    if (nearest && nearest->start <= a.offset && nearest->name && *nearest->name)
      std::snprintf(text, sizeof text, "%s", SYM_DisplayName(nearest->name).c_str());
    else
      EMU_FormatAddress(text, &a);
    e->address = a.offset;
    e->endAddress = a.offset;
  }
  SetName(c, *e, text);
  e->accessWord = a.access;
  SetNoValue(e->valueArea);
  SetNoValue(e->valueArea2);
  e->creationRecord = record;
  c.entries[static_cast<std::size_t>(c.entryCount++)] = e;
  return e;
}

// Appends the snapshot of every entry's value area.
bool AppendSnapshot(StatContext& c, std::int64_t time, std::int32_t record) {
  const auto n = static_cast<std::size_t>(c.entryCount);
  StatEvent* event = STAT_AppendEvent(c, time, static_cast<TracePosition>(record) << 16, n * sizeof(std::int64_t));
  if (!event) return false;
  event->entry = c.entryCount;
  std::int64_t* values = event->Values();
  for (std::size_t i = 0; i < n; ++i)
    values[i] = static_cast<std::int64_t>(STAT_ValueAreaWord(c.entries[i]->valueArea));
  return true;
}

int Finish(StatContext& c) {
  c.orderCount = c.entryCount;
  for (std::int32_t i = 0; i < c.entryCount && static_cast<std::size_t>(i) < c.order.size(); ++i)
    c.order[static_cast<std::size_t>(i)] = i;
  STAT_SortEntries(c);
  return 0;
}

}  // namespace

std::uint64_t STAT_ValueAreaWord(const std::uint8_t area[8]) {
  std::uint64_t v = 0;
  for (int i = 8; i-- > 0;) v = (v << 8) | area[i];
  return v;
}

void STAT_StoreVarValue(StatEntry& e, std::uint32_t offset, std::uint64_t value, int width, bool littleEndian) {
  for (int j = 0; j < width; ++j) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(j);
    if (at >= 16) break;
    const int shift = 8 * (littleEndian ? j : width - 1 - j);
    const auto byte = static_cast<std::uint8_t>(value >> shift);
    if (at < 8)
      e.valueArea[at] = byte;
    else
      e.valueArea2[at - 8] = byte;
  }
}

StatEntry* STAT_FindVarEntry(StatContext& c, const AddressValue& a, std::int32_t record) {
  if (c.entryHash.empty()) {
    for (std::int32_t i = 0; i < c.entryCount; ++i)
      if (Holds(*c.entries[static_cast<std::size_t>(i)], a.offset)) return c.entries[static_cast<std::size_t>(i)];
    return NewVarEntry(c, a, record);
  }
  std::uint32_t slot = a.offset % kStatHashSize;
  for (std::uint32_t probes = 0; probes < kStatHashSize; ++probes) {
    StatEntry*& held = c.entryHash[slot];
    if (!held) {
      StatEntry* found = nullptr;
      for (std::int32_t i = 0; i < c.entryCount && !found; ++i)
        if (Holds(*c.entries[static_cast<std::size_t>(i)], a.offset)) found = c.entries[static_cast<std::size_t>(i)];
      if (!found) found = NewVarEntry(c, a, record);
      if (found) held = found;
      return found;
    }
    if (Holds(*held, a.offset)) return held;
    slot = (slot + kProbeStep) % kStatHashSize;
  }
  // Every slot holds another range: the table alone decides.
  for (std::int32_t i = 0; i < c.entryCount; ++i)
    if (Holds(*c.entries[static_cast<std::size_t>(i)], a.offset)) return c.entries[static_cast<std::size_t>(i)];
  return NewVarEntry(c, a, record);
}

int STAT_RunVarState(TraceObject* object, StatContext& c) {
  if (c.state == kStatStateNoMemory) return 0;
  if (!object || !object->readFn) return 0;
  if (object->recordCount > c.expectedRecords && !STAT_ResizeEventIndex(c)) return 0;
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  const bool filter =
      !c.filterItems.empty() && (c.filterItems.front().flags != 0 || c.filterItems.front().flagsHigh != 0);
  std::int32_t walked = 0;
  for (std::int32_t k = c.resumeRecord; k <= c.lastRecord; ++k) {
    if (++walked % kClockEvery == 0 && OS_TimeoutReached(deadline)) {
      c.resumeRecord = k;
      return kStatSliceAgain;
    }
    // A condition may read the record after this one into the second slot.
    TraceRecord records[2];
    TraceRecord& r = records[0];
    TRACE_ClearRecord(r);
    if (const int rc = object->readFn(object, k, &r, kReadFields); rc != 0) {
      c.resumeRecord = k;
      return rc;
    }
    if (filter && TRACE_EvalRecordItems(object, k, records, c.filterItems.data(), kReadFields) != 0) continue;
    const int width = r.width;
    if (!(r.flags & kFlagDataAccess) || (width != 1 && width != 2 && width != 4 && width != 8)) continue;
    const std::int64_t value = ANA_RecordDataValue(r);
    StatEntry* e = STAT_FindVarEntry(c, r.addressValue, k);
    if (!e) {
      c.resumeRecord = k;
      return c.state == kStatStateNoMemory ? 0 : Finish(c);
    }
    c.currentEntries[0] = e;
    ++c.processedCount;
    if (e->info) {
      const std::uint32_t offset = r.addressValue.offset - e->address;
      if (offset <= 7)
        STAT_StoreVarValue(*e, offset, static_cast<std::uint64_t>(value), width, c.littleEndianTarget != 0);
    } else {
      std::uint64_t counter = STAT_ValueAreaWord(e->valueArea);
      counter = counter == kStatNoValue ? 1 : counter + 1;
      for (int i = 0; i < 8; ++i) e->valueArea[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    }
    if (!AppendSnapshot(c, r.timestamp, k)) {
      c.state = kStatStateNoMemory;
      c.resumeRecord = k;
      return 0;
    }
  }
  c.resumeRecord = c.lastRecord + 1;
  return Finish(c);
}
