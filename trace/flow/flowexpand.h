// Expansion of flow records into instruction slots.
//
// A flow record (cycle flag 0x10000) becomes first one slot per enabled data
// byte lane (or one slot without lanes), then one slot per executed
// instruction with its address, opcode bytes and length; the instruction
// times are interpolated between the record's time and the next timestamped
// record.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "trace/flow/flowtypes.h"

struct TraceFlowEntry;

// Records searched after a record for the end time of its instructions.
inline constexpr std::int32_t kFlowTimeLookAhead = 4096;

// Expands records first..last (records[0] is record first; the array ends
// with a record of flags 0) into slots and code bytes.  The slots are ended
// by a slot with flags 0 and *made gets their number (without it).  0, or
// 0x1000 when the next record would overflow the slot or code-byte array
// (the slots made so far are ended and counted; continue at the record
// after the last slot made).
int ANA_ExpandFlowRecords(TraceObject* object, std::int32_t first, std::int32_t last, std::span<FlowSlot> slots,
                          TraceRecord* records, std::span<std::uint8_t> code, std::uint32_t mask, std::int32_t* made);

// The flow expansion buffer of the direct users (export, list items,
// statistics): 16384 slots and 131072 code bytes, allocated once.
struct FlowExpandBuffer {
  std::vector<FlowSlot> slots;
  std::vector<std::uint8_t> code;
};
inline constexpr std::size_t kFlowExpandSlots = 16384;
inline constexpr std::size_t kFlowExpandBytes = 131072;
// 0, the buffer present.
int ANA_AllocExpandBuffer();
FlowExpandBuffer& ANA_ExpandBuffer();

// One record expanded into TraceFlowEntry values (the expandFlowRecords
// service of the trace core); 0, or the result of the read or expansion.
int ANA_ExpandFlowEntries(TraceObject* object, std::int32_t record, std::vector<TraceFlowEntry>& out);

// Registers the services of this folder with the trace core, all in one
// place: the flow expansion of the save services, the stored flow records
// of SAVE, JOINFILE and LOAD (FLOW_RegisterStoreServices) and the clearing
// of the code caches when the records change.  Called once at start-up.
void FLOW_RegisterCacheServices();
