// The QEMU reference run of tests/trace_core/fixtures/flow.elf as a flow
// trace: its executed addresses (fixtures/flow.pcs, made by regen.sh), cut
// into one flow record per basic block with the code classes of the program
// in target memory (the program loaded), for tests and benchmarks.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowtypes.h"

namespace flowref {

inline std::string Fixtures() { return std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/"; }

inline std::vector<std::uint32_t> Pcs() {
  std::ifstream in(Fixtures() + "flow.pcs");
  std::vector<std::uint32_t> pcs;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

// Records go on over up to three changes of flow with a known target.
inline std::vector<tracewriter::FlowBlock> Blocks(const std::vector<std::uint32_t>& pcs) {
  return tracewriter::FlowBlocks(
      pcs,
      [](std::uint32_t pc, std::uint32_t* target) {
        const AddressValue at{pc, 0};
        AddressValue to{0, 0};
        const int cls = ANA_LookupCode(&at, &to, nullptr);
        *target = to.offset;
        return cls;
      },
      3);
}

// A flow record from the stored flow part the writer makes.
inline TraceRecord Record(const tracewriter::FlowBlock& b, std::int64_t time) {
  const tracewriter::Bytes part = tracewriter::FlowPart(b, 0);
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.flags = kFlowRecord;
  const AddressValue a{LoadU32LE(part.data()), LoadU32LE(part.data() + 4)};
  FLOW_SetAddress(r, a);
  r.logicalAddress = a;
  FLOW_SetExecutedBytes(r, LoadU16LE(part.data() + 8));
  FLOW_SetBranchBits(r, LoadU16LE(part.data() + 12) | static_cast<std::uint32_t>(LoadU16LE(part.data() + 14)) << 16);
  r.timestamp = time;
  return r;
}

// The time of record n of the reference trace: a timestamp on every third.
inline std::int64_t Time(std::size_t n) {
  return n % 3 == 0 ? static_cast<std::int64_t>(n) * 12800 : kTraceTimeUnset;
}

// Records held by a test, read by an object's read callback (0x400 outside
// them) and its state callback.
inline std::vector<TraceRecord>& HeldRecords() {
  static std::vector<TraceRecord> records;
  return records;
}
inline int ReadHeldRecord(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  const std::vector<TraceRecord>& records = HeldRecords();
  if (n < 0 || static_cast<std::size_t>(n) >= records.size()) return 0x400;
  *out = records[static_cast<std::size_t>(n)];
  return 0;
}
inline int HeldRecordsState(TraceObject*, const void*) { return 1; }

}  // namespace flowref
