// Trace records of any shape (flags, lane masks, addresses, lane bytes)
// reconstructed into program flow in every client mode, in annotate mode and
// with the object's option bits, in chunks whose size the input chooses.
#include <cstring>
#include <vector>

#include "cpu/discache.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/flow/flowclient.h"

namespace {

std::vector<TraceRecord> g_records;

int Read(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || static_cast<std::size_t>(n) >= g_records.size()) return 7;
  *out = g_records[static_cast<std::size_t>(n)];
  return 0;
}

class Client : public FlowClient {
 public:
  std::uint32_t sum = 0;
  bool Instruction(const FlowInstruction& i) override {
    if (i.code)
      for (std::uint32_t k = 0; k < std::min<std::uint32_t>(i.length, 4); ++k) sum += i.code[k];
    for (int k = 0; k < i.dataCount; ++k) sum += i.data[k].data;
    return true;
  }
  bool Record(const FlowRecordValue& v) override {
    sum += v.value;
    return true;
  }
};

}  // namespace

// Input: mode selector, option bits, chunk span, then records of 16 bytes:
// flags (4), address (4), lane mask (1), lane bytes (7).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const std::uint32_t modes[] = {0, kFlowModeCoverage, kFlowModeStatistics,
                                        kFlowModeNesting | kFlowModeTaskSwitch, kFlowModeCtsExec,
                                        kFlowModeCtsReplay, kFlowModeLastFlow};
  static bool started = false;
  if (!started) {
    DIS_ResetCache();
    started = true;
  }
  const std::uint32_t mode = modes[data[0] % std::size(modes)];
  const std::uint32_t options = data[1] & 0x7b;  // not the large mode (time)
  const std::int32_t span = data[2];
  data += 3;
  size -= 3;
  g_records.clear();
  for (std::size_t at = 0; at + 16 <= size && g_records.size() < 4096; at += 16) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    std::memcpy(&r.flags, data + at, 4);
    std::memcpy(&r.address, data + at + 4, 4);
    r.addressValue = AddressValue{r.address, kAccessProgram};
    r.laneMask = data[at + 8];
    std::memcpy(r.data, data + at + 9, 7);
    // The flow part is not the subject here: flow records come from files.
    r.flags &= ~kFlowRecord;
    g_records.push_back(r);
  }
  TraceObject object;
  object.readFn = &Read;
  object.firstCell = &object.own.first;
  object.lastCell = &object.own.last;
  object.own.last = static_cast<std::int32_t>(g_records.size()) - 1;
  object.options = options;
  Client client;
  TRACE_WalkFlow(&object, 0, object.Last(), mode, 1, client, nullptr, span);
  // A direct call in annotate mode leaves its slots for inspection.
  TRACE_AllocFlowBuffer(&object);
  TRACE_FlowResumePos = TRACE_FlowMatchPos = 0;
  TRACE_ReconstructFlow(&object, 0, std::min(object.Last(), kFlowChunkSpan), nullptr, 0, 1, nullptr, nullptr);
  TRACE_FreeFlowBuffer();
  return static_cast<int>(client.sum & 0);
}
