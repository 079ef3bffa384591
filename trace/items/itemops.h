// What the column and channel operations share: access to the fixed byte
// positions of a TraceRecord, value conditions in the condition slot, and
// the neighbour slots of a record.
#pragma once

#include <cstdint>
#include <cstring>

#include "trace/core/traceobj.h"
#include "trace/items/listitem.h"

// ---- Record bytes ------------------------------------------------------------------
inline constexpr int kRecordBytes = static_cast<int>(kTraceRecordSlot);
inline constexpr int kChannelArea = 64;  // first byte of the channel area

inline const std::uint8_t* ANA_RecordBytes(const TraceRecord& record) {
  return reinterpret_cast<const std::uint8_t*>(&record);
}
// A byte of the record; 0 for positions beyond the record's fields.
inline std::uint8_t ANA_RecordByte(const TraceRecord& record, unsigned offset) {
  return offset < sizeof(TraceRecord) ? ANA_RecordBytes(record)[offset] : 0;
}
inline std::uint16_t ANA_RecordHalf(const TraceRecord& record, int offset) {
  std::uint16_t value;
  std::memcpy(&value, ANA_RecordBytes(record) + offset, 2);
  return value;
}
// One slot of a display's record array: a record and the rest of its
// kTraceRecordSlot bytes.  The channel, timing and time columns read the
// slots before and after a record.
struct TraceRecordSlot {
  TraceRecord record;
  std::uint8_t rest[kTraceRecordSlot - sizeof(TraceRecord)];
};
static_assert(sizeof(TraceRecordSlot) == kTraceRecordSlot);

// The neighbour slots of a record in its caller's array of slots.
inline const TraceRecord& ANA_PreviousSlot(const TraceRecord& record) {
  return *reinterpret_cast<const TraceRecord*>(reinterpret_cast<const std::uint8_t*>(&record) - kTraceRecordSlot);
}
inline const TraceRecord& ANA_NextSlot(const TraceRecord& record) {
  return *reinterpret_cast<const TraceRecord*>(reinterpret_cast<const std::uint8_t*>(&record) + kTraceRecordSlot);
}

// ---- Channel map ---------------------------------------------------------------------
// The channel map of an object (ANA_LoadChannelMap, PORT_GetChannelMap):
// one 32-bit word per channel number, the byte index into the channel area
// in bits 8-15 and the bit mask in bits 0-7; -1 = not recorded.
inline constexpr int kChannelMapEntries = 1056;

// ---- Value conditions ----------------------------------------------------------------
// Condition kinds of values.
inline constexpr std::uint32_t kCondValue = 1;
inline constexpr std::uint32_t kCondRange = 2;
inline constexpr std::uint32_t kCondMask = 3;

// Clears the slot and writes its kind.
inline void ANA_BeginCondition(ListItem& slot, std::uint32_t kind) {
  slot = ListItem{};
  ANA_SetConditionWord(slot, 0, kind);
}
inline std::int64_t ANA_ConditionValue(const ListItem& slot, int index) {
  return static_cast<std::int64_t>(ANA_ConditionWord64(slot, index));
}
inline void ANA_SetConditionValue(ListItem& slot, int index, std::int64_t value) {
  ANA_SetConditionWord64(slot, index, static_cast<std::uint64_t>(value));
}

// Tests a 64-bit value against a value condition: kind 1 equal, kind 3
// equal outside the mask bits, other kinds an inclusive signed range.
// 0 when it matches.
int ANA_MatchValueCondition(std::int64_t value, const ListItem& condition);
// Reads a value, value range or value with mask into the slot (kinds 1, 2,
// 3); the number of words filled.
int ANA_ParseValueCondition(ListItem& condition);
