// Arrays of trace records as trace files and hardware deliver them, run
// through the record utilities and the flow expansion of the flow engine
// with small slot and code-byte capacities.
//
// Input: byte 0 the slot capacity (1 to 64), byte 1 the code-byte capacity,
// byte 2 options (bit 0 stored flow, bit 1 the other prefetch direction),
// then records of 36 bytes: flags, lane mask, 8 lanes, cycle address, flow
// address, executed-byte count (16 bits), branch bits, time (32 bits,
// 0xffffffff none), byte count.  The rest of the input is the stored flow of
// every record.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"

namespace {

constexpr std::size_t kRecordBytes = 36;
constexpr std::size_t kMaxRecords = 64;

std::vector<TraceRecord> g_records;

int ReadRecord(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || static_cast<std::size_t>(n) >= g_records.size()) return 0x400;
  *out = g_records[static_cast<std::size_t>(n)];
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartDebugger();
  if (size < 3) return 0;
  const std::size_t slotCount = std::clamp<std::size_t>(data[0] & 63, 1, 64);
  const std::size_t codeCount = data[1];
  const std::uint8_t options = data[2];
  const std::size_t count = std::min((size - 3) / kRecordBytes, kMaxRecords);
  const std::uint8_t* p = data + 3;
  // Each record's stored flow part is a buffer of its own of the most a part
  // is read.
  std::vector<std::uint8_t> stored(kStoredFlowMax, 0);
  const std::size_t rest = size - 3 - count * kRecordBytes;
  std::memcpy(stored.data(), p + count * kRecordBytes, std::min(rest, stored.size()));
  g_records.assign(count, TraceRecord{});
  for (std::size_t i = 0; i < count; ++i, p += kRecordBytes) {
    TraceRecord& r = g_records[i];
    TRACE_ClearRecord(r);
    r.flags = LoadU32LE(p);
    r.laneMask = LoadU32LE(p + 4);
    std::memcpy(r.data, p + 8, 8);
    r.logicalAddress = AddressValue{LoadU32LE(p + 16), 0};
    FLOW_SetAddress(r, AddressValue{LoadU32LE(p + 20), 0});
    FLOW_SetExecutedBytes(r, LoadU16LE(p + 24));
    FLOW_SetBranchBits(r, LoadU32LE(p + 26));
    const std::uint32_t time = LoadU32LE(p + 30);
    r.timestamp = time == 0xffffffffu ? kTraceTimeUnset : time;
    r.width = p[34];
    r.flowRest = stored.data();
    r.flowRestLength = static_cast<std::uint32_t>(stored.size());
  }
  TraceObject object;
  ANA_InitObject(&object);
  object.readFn = &ReadRecord;
  object.hasFlow = options & 1;
  *object.firstCell = 0;
  *object.lastCell = static_cast<std::int32_t>(count) + 8;  // past the array: reads fail
  ANA_PrefetchDirection() = (options & 2) ? 1 : 0;
  std::vector<TraceRecord> array = g_records;
  TRACE_FilterPrefetch(array.data(), static_cast<std::int32_t>(array.size()));
  ANA_PrefetchDirection() = 0;
  TRACE_InitLookupCache();
  TraceRecord end;
  TRACE_ClearRecord(end);
  end.flags = 0;
  std::vector<FlowSlot> slots(slotCount);
  std::vector<std::uint8_t> code(codeCount);
  std::int32_t made = 0;
  fuzz::Guarded([&] {
    std::uint8_t buffer[8];
    for (TraceRecord& r : array) {
      if (r.flags & 0x12) TRACE_LookupCacheFetch(r);
      ANA_CopyInstruction(&object, r, buffer);
      TRACE_SetRecordLanes(r, r.data, r.width);
    }
    array.push_back(end);
    ANA_ExpandFlowRecords(&object, 0, static_cast<std::int32_t>(count) - 1, slots, array.data(), code, 0x3, &made);
  });
  ANA_ResetCodeLines();
  return 0;
}
