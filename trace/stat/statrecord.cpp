// The record engine of the item statistics.
#include "trace/stat/statrecord.h"

#include "core/host/os.h"
#include "trace/stat/statitem.h"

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
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(r.data[i]) << (8 * i);
    *a = AddressValue{value, r.addressValue.access};
    return true;
  }
  return false;
}

}  // namespace

int STAT_RecordEngine(TraceObject* object, StatContext& c) {
  if (!object || !object->readFn) return 0;
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  const bool flowTrace = (object->viewFlags & kTraceViewFlowMask) != 0;
  std::int32_t walked = 0;
  for (std::int32_t k = c.resumeRecord; k <= c.lastRecord; ++k) {
    if (++walked % kClockEvery == 0 && OS_TimeoutReached(deadline)) {
      c.resumeRecord = c.resumeRecordCopy = k;
      return kStatSliceAgain;
    }
    TraceRecord r;
    TRACE_ClearRecord(r);
    if (const int rc = object->readFn(object, k, &r, kRecordFields); rc != 0) {
      c.resumeRecord = c.resumeRecordCopy = k;
      return rc;
    }
    if (flowTrace && r.flags == kPureFlowRecord) continue;
    const std::int64_t t = r.timestamp;
    // A record without time, or one that lies before the last change,
    // cannot be placed on the time line: it is skipped.
    if (TRACE_TimeIsUnset(t) || (!TRACE_TimeIsUnset(c.lastSwitchTime[0]) && t < c.lastSwitchTime[0] &&
                                 !c.timeConvert)) {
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
