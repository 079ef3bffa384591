// Stored flow records of trace files read by both unpackers: the record is
// handed over with exactly the bytes the input holds, whatever its length
// field says.  A record read in the current form is stored again (without
// flow bytes) and read back to the same fields.
//
// Input: byte 0 options (bit 0 extended words), then the stored record.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_env.h"
#include "trace/flow/flowtypes.h"
#include "trace/flow/flowview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Nothing here keeps state between inputs: the core is started once.
  static const bool started = (fuzz::StartCore(), true);
  (void)started;
  const bool extended = data[0] & 1;
  // The record on the heap of exactly its size, so a read past it is seen.
  const std::vector<std::uint8_t> stored(data + 1, data + size);
  TraceRecord r;
  TRACE_ClearRecord(r);
  ANA_UnpackRecordVariant(r, stored.data(), stored.size());
  TRACE_ClearRecord(r);
  const std::size_t used = ANA_UnpackRecord(r, stored.data(), stored.size(), extended);
  if (used > stored.size()) std::abort();
  if (used < 8 + 16 + 16 + (extended ? 32 : 0) || (r.flags == 0x40008 && !extended)) return 0;
  // No flow bytes: the code they name is not at hand.
  FLOW_SetExecutedBytes(r, 0);
  std::vector<std::uint8_t> again(kFlowStoredRecordMax);
  again.resize(ANA_PackRecord(nullptr, again.data(), 0, r, 0, extended));
  TraceRecord back;
  TRACE_ClearRecord(back);
  ANA_UnpackRecord(back, again.data(), again.size(), extended);
  if (back.flags != r.flags || FLOW_BranchBits(back) != FLOW_BranchBits(r) ||
      FLOW_ExecutedBytes(back) != FLOW_ExecutedBytes(r) || std::memcmp(back.context, r.context, sizeof r.context))
    std::abort();
  return 0;
}
