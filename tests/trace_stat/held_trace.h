// A trace with program flow over records that the test holds: the read
// callback hands them out (a read of record failAt answers an error once),
// the state callback says the trace is ready.  One such trace at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/host/address.h"
#include "tests/trace_flow/flow_reference.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowtypes.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statprogram.h"

namespace heldtrace {

struct Held {
  std::vector<TraceRecord> records;
  std::int32_t failAt = -1;
};
inline Held& Records() {
  static Held held;
  return held;
}
inline int ReadHeld(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  Held& h = Records();
  if (n == h.failAt) {
    h.failAt = -1;
    return 7;
  }
  if (n < 0 || static_cast<std::size_t>(n) >= h.records.size()) return 0x400;
  *out = h.records[static_cast<std::size_t>(n)];
  return 0;
}
inline int HeldState(TraceObject*, const void*) { return 1; }

// Makes the flow address of a record a program address.
inline void ProgramAccess(TraceRecord& r) {
  const AddressValue a{FLOW_Address(r).offset, kAccessProgram};
  FLOW_SetAddress(r, a);
  r.logicalAddress = a;
}

// The flow record without instructions that closes a trace, at the time
// given (one tick after the last instruction).
inline TraceRecord ClosingRecord(std::uint32_t lastAddress, std::int64_t time) {
  TraceRecord end = flowref::Record({lastAddress, 0, 0}, time);
  ProgramAccess(end);
  return end;
}

// Flow records that the engines expand (expand), or records that carry
// their program address; records of several cores (cores).
struct FlowTrace {
  TraceSource object;
  TraceObject* cell = &object;

  explicit FlowTrace(std::vector<TraceRecord> records, bool expand = true, bool cores = false) {
    Records() = Held{std::move(records), -1};
    ANA_InitObject(&object);
    object.readFn = &ReadHeld;
    object.stateFn = &HeldState;
    object.viewFlags = kTraceViewFileFlow;
    if (expand) object.options |= kTraceOptionExpandFlow;
    if (cores) object.hardwareVariant |= kTraceVariantMultiCore;
    object.hasTimestamps = 1;
    const auto& r = Records().records;
    object.recordCount = static_cast<std::int32_t>(r.size());
    *object.firstCell = 0;
    *object.lastCell = object.recordCount - 1;
    *object.firstTime = r.front().timestamp;
    *object.lastTime = r.back().timestamp;
  }
  ~FlowTrace() { Records() = Held{}; }
  FlowTrace(const FlowTrace&) = delete;
  FlowTrace& operator=(const FlowTrace&) = delete;
};

}  // namespace heldtrace
