// Records of any shape (flags, lanes, control bytes, flow fields) turned into
// the lines of a trace list, for bus and flow objects, with any display
// options, stretch and buffer sizes: the builder never writes past its
// buffers whatever the records say.
#include <algorithm>
#include <cstring>
#include <vector>

#include "cpu/discache.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/display/listwin.h"
#include "trace/flow/flowtypes.h"

namespace {

std::vector<TraceRecord> g_records;

int Read(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || static_cast<std::size_t>(n) >= g_records.size()) return 7;
  *out = g_records[static_cast<std::size_t>(n)];
  return 0;
}

}  // namespace

// Input: options (4), first record (2, signed), stretch length (1), record
// cache (1), line table (2), slots (1), bytes (1), object kind (1), then
// records of 24 bytes: flags (4), address (4), lane mask (1), control bytes
// 0 and 1 (2), lane bytes (7), executed bytes (2), branch bits (4).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 13) return 0;
  static bool started = false;
  if (!started) {
    DIS_ResetCache();
    started = true;
  }
  std::uint32_t options = 0;
  std::memcpy(&options, data, 4);
  std::int16_t first = 0;
  std::memcpy(&first, data + 4, 2);
  const std::int32_t span = data[6];
  const std::int32_t recordCapacity = 1 + data[7];
  const std::int32_t lineCapacity = 1 + (data[8] | data[9] << 8) % 2048;
  const std::int32_t slotCapacity = data[10];
  const std::int32_t byteSize = data[11];
  const bool flow = (data[12] & 1) != 0;
  data += 13;
  size -= 13;
  g_records.clear();
  for (std::size_t at = 0; at + 24 <= size && g_records.size() < 1024; at += 24) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    std::memcpy(&r.flags, data + at, 4);
    std::memcpy(&r.address, data + at + 4, 4);
    r.addressValue = AddressValue{r.address, kAccessProgram};
    r.logicalAddress = r.addressValue;
    r.laneMask = data[at + 8];
    r.control[0] = data[at + 9];
    r.control[1] = data[at + 10];
    std::memcpy(r.data, data + at + 11, 7);
    std::uint16_t executed = 0;
    std::memcpy(&executed, data + at + 18, 2);
    FLOW_SetExecutedBytes(r, executed);
    std::uint32_t branches = 0;
    std::memcpy(&branches, data + at + 20, 4);
    FLOW_SetBranchBits(r, branches);
    FLOW_SetAddress(r, r.addressValue);
    g_records.push_back(r);
  }
  TraceObject object;
  object.readFn = &Read;
  object.firstCell = &object.own.first;
  object.lastCell = &object.own.last;
  object.own.last = static_cast<std::int32_t>(g_records.size()) - 1;
  object.viewFlags = flow ? kTraceViewFileFlow : 0;
  // Exactly the sizes asked for: a sanitizer sees any write past them.
  std::vector<TraceListLine> lines(static_cast<std::size_t>(lineCapacity));
  std::vector<TraceRecord> records(static_cast<std::size_t>(recordCapacity) + 2);
  std::vector<FlowSlot> slots(static_cast<std::size_t>(slotCapacity) + 2);
  std::vector<std::uint8_t> code(static_cast<std::size_t>(byteSize)), read(code.size()), write(code.size());
  const int rc = TRACE_BuildFlowLines(&object, lines.data(), lineCapacity, records.data() + 1, recordCapacity,
                                      code.data(), read.data(), write.data(), byteSize, slots.data(), slotCapacity,
                                      first, first + span, nullptr, options);
  // A table that was built ends inside it.
  if (rc == 0 || rc == kListTableFull) {
    std::size_t n = 0;
    while (n < lines.size() && lines[n].flags != 0) ++n;
    if (n == lines.size()) __builtin_trap();
  }
  return 0;
}
