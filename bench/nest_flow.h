// The flow trace of the nesting benchmarks, held compactly: the executed
// addresses of a run cut into one flow record per block of code (up to
// three changes of flow with a known target, as the statistic tests cut
// them), each at the time of its first instruction (instruction i at
// i x kTick), closed by a record without instructions one tick after the
// last instruction.  The read callback unpacks the records.  The blocks
// are cut by the code classes of the program in target memory, so the code
// must be there with the flow code caches registered and empty.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/trace_flow/flow_reference.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowtypes.h"
#include "trace/stat/statprogram.h"

namespace nestflow {

// The time units between two executed instructions.
constexpr std::int64_t kTick = 128;

struct Run {
  tracewriter::FlowBlock block;
  std::int64_t time = 0;
};

class FlowTrace;
// The trace that the read callback reads (one at a time).
inline const FlowTrace*& Reading() {
  static const FlowTrace* reading = nullptr;
  return reading;
}

class FlowTrace {
 public:
  std::vector<Run> runs;  // and the closing record
  std::int64_t instructions = 0;
  TraceSource object;
  TraceObject* cell = &object;

  explicit FlowTrace(const std::vector<std::uint32_t>& pcs) : instructions(static_cast<std::int64_t>(pcs.size())) {
    std::int64_t instruction = 0;
    for (const tracewriter::FlowBlock& b : flowref::Blocks(pcs)) {
      runs.push_back({b, instruction * kTick});
      instruction += b.bytes / 4;
    }
    runs.push_back({{pcs.empty() ? 0 : pcs.back(), 0, 0}, instruction * kTick});
    ANA_InitObject(&object);
    object.readFn = &Read;
    object.stateFn = &State;
    object.viewFlags = kTraceViewFileFlow;
    object.options |= kTraceOptionExpandFlow;
    object.hasTimestamps = 1;
    object.recordCount = static_cast<std::int32_t>(runs.size());
    *object.firstCell = 0;
    *object.lastCell = object.recordCount - 1;
    *object.firstTime = 0;
    *object.lastTime = runs.back().time;
    Reading() = this;
  }
  ~FlowTrace() {
    if (Reading() == this) Reading() = nullptr;
  }
  FlowTrace(const FlowTrace&) = delete;
  FlowTrace& operator=(const FlowTrace&) = delete;

  // The instructions the flow records hold (the addresses given, unless
  // the cut lost some).
  std::int64_t RecordedInstructions() const {
    std::int64_t n = 0;
    for (const Run& r : runs) n += r.block.bytes / 4;
    return n;
  }

 private:
  static int Read(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
    const std::vector<Run>& runs = Reading()->runs;
    if (n < 0 || static_cast<std::size_t>(n) >= runs.size()) return 0x400;
    const Run& r = runs[static_cast<std::size_t>(n)];
    TRACE_ClearRecord(*out);
    out->flags = kFlowRecord;
    out->timestamp = r.time;
    const AddressValue a{r.block.start, kAccessProgram};
    FLOW_SetAddress(*out, a);
    out->logicalAddress = a;
    FLOW_SetExecutedBytes(*out, r.block.bytes);
    FLOW_SetBranchBits(*out, r.block.taken);
    return 0;
  }
  static int State(TraceObject*, const void*) { return 1; }
};

}  // namespace nestflow
