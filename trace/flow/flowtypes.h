// Types shared by the parts of the flow engine: the slot of a reconstructed
// program flow and the readers of the flow fields of a TraceRecord.
//
// A flow record (cycle flag 0x10000) says where execution began (its flow
// address), how many code bytes ran (the executed-byte count) and which
// changes of flow were taken (the branch bits, bit 0 for the first one).
#pragma once

#include <cstdint>
#include <cstring>

#include "core/host/address.h"
#include "trace/bookmark.h"
#include "trace/core/traceobj.h"

// Cycle flags of records and slots as the flow engine reads them.
inline constexpr std::uint32_t kFlowData = 0x1;
inline constexpr std::uint32_t kFlowFetch = 0x2;
inline constexpr std::uint32_t kFlowBreak = 0x4;
inline constexpr std::uint32_t kFlowNeutral = 0x8;
inline constexpr std::uint32_t kFlowBreakpointFetch = 0x10;
inline constexpr std::uint32_t kFlowWrite = 0x40;
inline constexpr std::uint32_t kFlowAmbiguous = 0x2000;
inline constexpr std::uint32_t kFlowCodeMissing = 0x8000;
inline constexpr std::uint32_t kFlowRecord = 0x10000;
inline constexpr std::uint32_t kFlowNoDataMatch = 0x100000;
inline constexpr std::uint32_t kFlowNotTaken = 0x4000000;

// Result of a flow read whose work buffer filled up.
inline constexpr int kFlowBufferFull = 0x1000;

// Start byte values of a slot.
inline constexpr std::uint8_t kSlotFirst = 1;
inline constexpr std::uint8_t kSlotResync = 2;
inline constexpr std::uint8_t kSlotInstruction = 4;

// The k-th instruction of a flow record has the position (record << 16) + 0x8000 + k.
inline constexpr TracePosition kFlowInstructionIndex = 0x8000;

// One slot of a reconstructed program flow.
struct FlowSlot {
  std::uint32_t flags = 0;      // cycle flags; 8 neutral; 0 ends the array
  std::uint8_t start = 0;       // 1 first slot of its record, 4 flow instruction, | 2 resynchronised
  std::uint8_t size = 0;        // code bytes the slot stands for
  std::uint8_t data = 0;        // value of a data byte slot
  std::uint8_t core = 0;        // core number of the record
  TracePosition position = 0;
  std::int64_t time = 0;
  AddressValue address;
  TraceRecord* record = nullptr;
  std::uint8_t* code = nullptr;         // the slot's opcode byte(s)
  FlowSlot* instruction = nullptr;      // marker slot: the instruction it marks
};

// Lane-mask bit of a record whose opcode bytes are missing.
inline constexpr std::uint32_t kFlowLaneCodeMissing = 0x80000000u;

// A bus fetch slot whose opcode bytes were not recorded and could not be
// read from target memory either: its code is not known.
inline bool FLOW_CodeUnknown(const FlowSlot& slot) {
  return slot.record && !(slot.record->flags & kFlowRecord) && (slot.record->laneMask & kFlowLaneCodeMissing);
}

// ---- Flow fields of a TraceRecord --------------------------------------------------------
inline std::uint32_t FLOW_ExecutedBytes(const TraceRecord& r) { return r.flowField; }
inline void FLOW_SetExecutedBytes(TraceRecord& r, std::uint32_t n) { r.flowField = static_cast<std::uint16_t>(n); }
inline std::uint32_t FLOW_BranchBits(const TraceRecord& r) {
  return static_cast<std::uint16_t>(r.flowFields[1]) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(r.flowFields[2])) << 16;
}
inline void FLOW_SetBranchBits(TraceRecord& r, std::uint32_t bits) {
  r.flowFields[1] = static_cast<std::int16_t>(bits & 0xffff);
  r.flowFields[2] = static_cast<std::int16_t>(bits >> 16);
}
inline AddressValue FLOW_Address(const TraceRecord& r) { return AddressValue{r.flowAddress[0], r.flowAddress[1]}; }
inline void FLOW_SetAddress(TraceRecord& r, const AddressValue& a) {
  r.flowAddress[0] = a.offset;
  r.flowAddress[1] = a.access;
}
// The record's core byte.
inline std::uint8_t FLOW_CoreByte(const TraceRecord& r) { return r.formatDigits[0]; }
// The cycle address of a record (byte 140).
inline const AddressValue& FLOW_CycleAddress(const TraceRecord& r) { return r.logicalAddress; }
// The object reads stored flow bytes with its records (a file with a flow
// section) and the record has them.
inline bool FLOW_HoldsStoredFlow(const TraceObject* object, const TraceRecord& r) {
  return object && object->hasFlow && r.flowRest;
}
