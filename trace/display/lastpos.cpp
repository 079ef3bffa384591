/*
 * Answers two questions about the end of the default trace: which instruction ran there, and what
 * value a watched address last had. Both searches switch the trace method off, check that the
 * object can be read, and read under a scoped limit on request size. The flow search gets its
 * answer through callbacks that leave it in a shared probe, while the access search reads records
 * itself, backwards.
 */
#include "trace/display/lastpos.h"

#include <algorithm>

#include "trace/analyzer/anacontrol.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/items/columns.h"
#include "trace/methods/anahw.h"

namespace {

// What the per-instruction callback found, kept for TRACE_FindLastFlow.
struct LastFlowProbe {
  AddressValue address;
  bool found = false;
};
LastFlowProbe g_probe;

// One block per request while a probe reads: the cluster size of the
// analyzer source becomes 1 and a WARP block count above 1 is limited to 1;
// both come back when the probe ends.
class SingleBlockReads {
 public:
  // The initialisers save both settings before the body changes them. A WARP count of 4 becomes 1,
  // and 0 stays 0.
  SingleBlockReads()
      : cluster_(ANA_Hardware().clusterSize), warp_(ANA_Control().warpBlocks) {
    ANA_Hardware().clusterSize = 1;
    ANA_Control().warpBlocks = std::min(warp_, 1);
  }
  ~SingleBlockReads() {
    ANA_Hardware().clusterSize = cluster_;
    ANA_Control().warpBlocks = warp_;
  }
  // A copy would write the saved settings back a second time, at the end of its own life.
  SingleBlockReads(const SingleBlockReads&) = delete;
  SingleBlockReads& operator=(const SingleBlockReads&) = delete;

 private:
  int cluster_;
  int warp_;
};

// The default trace object when it holds data, else null.
TraceObject* ReadableObject() {
  TraceObject* object = TRACE_CurrentObject;
  if (!object || !object->readFn || !object->firstCell || !object->lastCell) return nullptr;
  // Without a state function the object counts as readable; with one, only -1 rejects it.
  if (object->stateFn && object->stateFn(object, nullptr) == -1) return nullptr;
  return object;
}

// An address without an access class matches the offset in any class.
bool SameAddress(const AddressValue& a, const AddressValue& b) {
  return a.offset == b.offset && (a.access == 0 || b.access == 0 || a.access == b.access);
}

}  // namespace

int TRACE_LastFlowInstr(std::uint32_t, const AddressValue* address, std::uint32_t, const std::uint8_t* code,
                        TracePosition, std::int64_t, const FlowSlot*, std::int32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t) {
  // Returning 1 lets the reconstruction go on to the next instruction.
  if (!code) return 1;
  g_probe.address = *address;
  g_probe.found = true;
  return 0;
}

int TRACE_LastFlowRecord(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, TracePosition, std::int64_t) {
  return 1;
}

int TRACE_FindLastFlow(AddressValue* out, int keepStopped) {
  TRACE_OffMethod();
  TraceObject* object = ReadableObject();
  if (!object) return 0;
  TRACE_AllocFlowBuffer(object);
  const std::int32_t first = *object->firstCell;
  const std::int32_t last = *object->lastCell;
  // With records 0 to 5000 the start is 3720. The 64-bit subtraction cannot wrap for a very low
  // last record.
  const std::int32_t start =
      static_cast<std::int32_t>(std::max<std::int64_t>(first, std::int64_t{last} - kLastFlowDistance));
  TRACE_FlowResumePos = TRACE_FlowMatchPos = static_cast<TracePosition>(start) << 16;
  // The probe outlives the call, so an earlier hit would otherwise be reported again.
  g_probe.found = false;
  int rc = 0;
  {
    // This scope ends before TRACE_InitMethod, so recording restarts with the original settings.
    const SingleBlockReads single;
    rc = TRACE_ReconstructFlow(object, start, start + TRACE_FlowProbeLength(), nullptr, kFlowModeLastFlow,
                               kTraceReadAddress, &TRACE_LastFlowInstr, &TRACE_LastFlowRecord);
  }
  int result = 0;
  // A failed reconstruction discards even an address already found.
  if (rc != -1 && g_probe.found) {
    if (out) *out = g_probe.address;
    result = 1;
  }
  if (result || keepStopped == 0) TRACE_InitMethod();
  return result;
}

int TRACE_FindLastAccess(const AddressValue* watched, std::uint64_t* value) {
  TRACE_OffMethod();
  TraceObject* object = ReadableObject();
  if (!object) return 0;
  int result = 0;
  if (watched) {
    const SingleBlockReads single;
    const std::int32_t first = *object->firstCell;
    const std::int32_t last = *object->lastCell;
    // With last at 5000 this gives 3977, which makes 1024 records inclusive.
    const std::int32_t stop =
        static_cast<std::int32_t>(std::max<std::int64_t>(first, std::int64_t{last} - kLastAccessRecords + 1));
    // Going from newest to oldest makes the first match the latest access.
    for (std::int32_t n = last; n >= stop; --n) {
      TraceRecord record;
      TRACE_ClearRecord(record);
      // An unreadable record is skipped and does not end the search.
      if (object->readFn(object, n, &record, kTraceReadAddress) != 0) continue;
      if (!(record.flags & 1) || !SameAddress(record.addressValue, *watched)) continue;
      if (value) *value = static_cast<std::uint64_t>(ANA_RecordDataValue(record));
      result = 1;
      break;
    }
  }
  TRACE_InitMethod();
  return result;
}

void TRACE_ReleaseFlowBuffer() { TRACE_FreeFlowBuffer(); }
