// The record engine of the item statistics.
#include "trace/stat/statrecord.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/host/os.h"
#include "trace/display/listwin.h"
#include "trace/items/columns.h"
#include "trace/items/listitem.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statitem.h"
#include "window/winout.h"

namespace {

inline constexpr std::uint32_t kRecordFields = 0x21FF;
inline constexpr std::uint32_t kFlagDataAccess = 0x1;
inline constexpr std::uint32_t kFlagProgramFetch = 0x2;
inline constexpr std::uint32_t kPureFlowRecord = 0x40008;
inline constexpr std::uint32_t kSliceMs = 100;
inline constexpr std::int32_t kClockEvery = 100;

// The key source of the record, or false when the record is not booked.
bool RecordAddress(const StatContext& c, const TraceRecord& r, AddressValue* a) {
  if (c.analysisFlags & kStatItemCode) {
    if (!(r.flags & kFlagProgramFetch)) return false;
    *a = r.addressValue;
    return true;
  }
  if (c.analysisFlags & kStatItemVariables) {
    if (!(r.flags & kFlagDataAccess)) return false;
    *a = r.addressValue;
    return true;
  }
  if (c.analysisFlags & kStatItemDataValues) {
    const auto lanes = static_cast<std::int32_t>(r.laneMask);
    if (lanes < 0 || r.width == 0) return false;
    // The value of the active byte lanes: a narrow access has its bytes
    // in the lanes of its address, the others carry copies of them.
    const auto value = static_cast<std::uint32_t>(ANA_RecordDataValue(r));
    *a = AddressValue{value, r.addressValue.access};
    return true;
  }
  return false;
}

inline constexpr int kDistributionItems = 16;

inline constexpr int kValueTextRoom = 128;

// The value text of a distribution item: what the item's own display
// prints for the record ("??" when it prints nothing); for the others "??"
// when the value does not fit the item's width, else the value in
// hexadecimal.
std::string ValueText(const ListItem& item, std::int64_t value, const TraceRecord& r, TraceObject* object,
                      std::int32_t k) {
  if ((item.flags & kItemLen) && item.display) {
    char buffer[kValueTextRoom + 1] = {};
    const WinSavedOutput saved = WIN_SaveOutput();
    WIN_OutputToBuffer(buffer, kValueTextRoom);
    item.display(&r, item, object, k, r.timestamp);
    const int printed = WIN_Cursor().column;
    WIN_RestoreOutput(saved);
    std::string text(buffer, static_cast<std::size_t>(std::clamp(printed, 0, kValueTextRoom)));
    const std::size_t end = text.find_last_not_of(' ');
    if (end == std::string::npos) return "??";
    return text.substr(0, end + 1);
  }
  const auto v = static_cast<std::uint64_t>(value);
  const std::int32_t w = item.byteCount;
  const bool fits = w <= 0 ? v <= 1 : w >= 8 ? true : v < (std::uint64_t{1} << (8 * w));
  if (!fits) return "??";
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIX64, v);
  return text;
}

// The label of an item: its text without the blanks around it.
std::string Label(const ListItem& item) {
  std::string name(item.name, strnlen(item.name, sizeof item.name));
  const std::size_t from = name.find_first_not_of(' ');
  if (from == std::string::npos) return "";
  const std::size_t to = name.find_last_not_of(' ');
  return name.substr(from, to - from + 1);
}

// The value entry of the record's item values, made when there is none;
// null when the table is full or memory ran out.
StatEntry* DistributionEntry(StatContext& c, TraceObject* object, const TraceRecord& r, std::int32_t k) {
  const int n = std::min<int>(c.itemCount, kDistributionItems);
  std::int64_t values[kDistributionItems] = {};
  for (int i = 0; i < n; ++i) {
    const ListItem& item = c.itemList[i];
    values[i] = item.value ? item.value(r, item, object) : -1;
  }
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (e->valueEntry == 1 && std::equal(values, values + n, e->itemValues)) return e;
  }
  if (c.entryCount >= c.entryLimit - 1) return nullptr;
  if (c.entryCount > kStatSlotEntries - 1 && c.timeSlotCapacity > 0) return c.entries[0];
  StatEntry* e = STAT_AllocEntry(c);
  if (!e) return nullptr;
  std::copy(values, values + n, e->itemValues);
  e->address = static_cast<std::uint32_t>(values[0]);
  e->name = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(e->address));
  e->accessWord = 0;
  e->isRoot = e->entryKind = 0;
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (i) text += ' ';
    text += Label(c.itemList[i]) + "=" + ValueText(c.itemList[i], values[i], r, object, k);
  }
  const auto limit = static_cast<std::size_t>(c.nameLimit > 1 ? c.nameLimit : 1);
  if (text.size() > limit) text = std::string(1, kStatNameCutMarker) + text.substr(text.size() - (limit - 1));
  if (text.size() >= sizeof e->displayBuffer) text.resize(sizeof e->displayBuffer - 1);
  std::memcpy(e->displayBuffer, text.c_str(), text.size() + 1);
  e->displayName = e->displayBuffer;
  e->displayLength = e->nameLength = static_cast<std::uint8_t>(text.size());
  e->taskNameLength = e->coreNameLength = 0;
  e->colour = c.colourOrder[static_cast<std::size_t>(c.colourUseCount % 16)];
  ++c.colourUseCount;
  e->sumTime = e->totalTime = e->maxTime = 0;
  e->count = 0;
  e->openStartCount = e->openEndCount = 0;
  e->minTime = kStatMinTimeNone;
  e->valueEntry = 1;
  e->inView = 1;
  e->firstPosition = e->maxPosition = e->lastPosition = static_cast<TracePosition>(k) * 65536;
  return e;
}

bool IsDistribution(const StatContext& c) {
  return !(c.analysisFlags & (kStatItemCode | kStatItemVariables | kStatItemDataValues));
}

}  // namespace

int STAT_RecordEngine(TraceObject* object, StatContext& c) {
  if (!object || !object->readFn) return 0;
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  const bool flowTrace = (object->viewFlags & kTraceViewFlowMask) != 0;
  const bool filter =
      !c.filterItems.empty() && (c.filterItems.front().flags != 0 || c.filterItems.front().flagsHigh != 0);
  std::int32_t walked = 0;
  for (std::int32_t k = c.resumeRecord; k <= c.lastRecord; ++k) {
    if (++walked % kClockEvery == 0 && OS_TimeoutReached(deadline)) {
      c.resumeRecord = c.resumeRecordCopy = k;
      return kStatSliceAgain;
    }
    // A condition may read the record after this one into the second slot.
    TraceRecord records[2];
    TraceRecord& r = records[0];
    TRACE_ClearRecord(r);
    if (const int rc = object->readFn(object, k, &r, kRecordFields); rc != 0) {
      c.resumeRecord = c.resumeRecordCopy = k;
      return rc;
    }
    if (filter) {
      if (TRACE_EvalRecordItems(object, k, records, c.filterItems.data(), kRecordFields) != 0) continue;
    } else if (flowTrace && r.flags == kPureFlowRecord) {
      continue;
    }
    const std::int64_t t = r.timestamp;
    // A record without time, or one that lies before the record processed
    // last, cannot be placed on the time line: it is skipped.
    if (TRACE_TimeIsUnset(t) || (!TRACE_TimeIsUnset(c.currentTime) && t < c.currentTime)) {
      c.state = -1;
      c.overflowRecord = k;
      continue;
    }
    if (c.timeSlotCapacity > 0) {
      STAT_FillTimeSlots(c, t);
      if (c.state == kStatStateNoMemory) return 0;
    }
    ++c.processedCount;
    c.currentRecord = k;
    c.currentTime = t;
    c.lastEventRecord = k;
    if (IsDistribution(c)) {
      if (c.itemCount <= 0 || !c.itemList) continue;
      StatEntry* entry = DistributionEntry(c, object, r, k);
      if (!entry) {
        c.state = kStatStateFull;
        c.overflowRecord = k;
        c.resumeRecord = c.resumeRecordCopy = k + 1;
        return 0;
      }
      if (STAT_BookChange(c, entry, k, t, 0) < 0) return 0;
      continue;
    }
    AddressValue a;
    if (!RecordAddress(c, r, &a)) continue;
    if (STAT_InCachedItem(c, a, 0) && !(c.analysisFlags & kStatBookAll)) continue;
    AddressValue key;
    const char* groupName = nullptr;
    StatEntry* entry = nullptr;
    if (STAT_InCachedItem(c, a, 0)) {
      entry = c.currentEntries[0];
    } else {
      if (!STAT_LookupItem(c, a, 0, &key, &groupName)) continue;
      entry = STAT_FindOrAddNestEntry(c, &key, groupName, c.currentTask[0], nullptr, 0, 0, 0,
                                      static_cast<TracePosition>(k) * 65536);
    }
    if (!entry) {
      c.state = kStatStateFull;
      c.overflowRecord = k;
      c.resumeRecord = c.resumeRecordCopy = k + 1;
      return 0;
    }
    if (STAT_BookChange(c, entry, k, t, 0) < 0) return 0;
  }
  c.resumeRecord = c.resumeRecordCopy = c.lastRecord + 1;
  if (c.timeSlotCapacity > 0) STAT_CloseTimeSlots(c);
  return 0;
}
