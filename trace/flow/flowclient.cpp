#include "trace/flow/flowclient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/message.h"
#include "trace/flow/flowcache.h"

namespace {

struct Walk {
  FlowClient* client = nullptr;
  TracePosition lastInstruction = 0;
  TracePosition lastRecord = 0;
  bool haveInstruction = false;
  bool haveRecord = false;
  bool stopped = false;
  bool checkCode = false;
  std::uint32_t flowErrors = 0;
};
Walk* g_walk = nullptr;

// A flow error: the instruction's recorded code is not the program's code
// at its address (the code was changed after it ran, or the recording does
// not belong to this program).  Instructions whose code comes from target
// memory, and those whose memory cannot be read, are not checked.
bool CodeDiffers(const AddressValue& address, std::uint32_t length, const std::uint8_t* code) {
  constexpr std::uint32_t kInstructionBytes = 4;
  if (!code || length != kInstructionBytes || !TRACE_LookupCachePresent()) return false;
  TraceRecord program;
  TRACE_ClearRecord(program);
  program.logicalAddress = address;
  program.addressValue = address;
  if (!TRACE_LookupCacheFetch(program)) return false;
  return std::memcmp(program.data, code, kInstructionBytes) != 0;
}

void ReportFlowError(const AddressValue& address, TracePosition position) {
  char text[48];
  std::snprintf(text, sizeof text, "flow error %x %d", address.offset, static_cast<int>(position >> 16));
  WIN_Info(text);
}

int OnInstruction(std::uint32_t core, const AddressValue* address, std::uint32_t length, const std::uint8_t* code,
                  TracePosition position, std::int64_t time, const FlowSlot* data, std::int32_t dataCount,
                  std::uint32_t discontinuity, std::uint32_t cls, std::uint32_t target) {
  Walk& w = *g_walk;
  if (w.haveInstruction && position <= w.lastInstruction) return 1;
  w.haveInstruction = true;
  w.lastInstruction = position;
  if (w.checkCode && CodeDiffers(*address, length, code)) {
    ++w.flowErrors;
    if (TRACE_FlowVerbose) ReportFlowError(*address, position);
  }
  const FlowInstruction insn{core, *address, length, code, position, time, data, dataCount, discontinuity, cls, target};
  if (w.client->Instruction(insn)) return 1;
  w.stopped = true;
  return 0;
}

int OnRecord(std::uint32_t core, std::uint32_t value, std::uint32_t valueFlag, std::uint32_t flags,
             TracePosition position, std::int64_t time) {
  Walk& w = *g_walk;
  if (w.haveRecord && position <= w.lastRecord) return 1;
  w.haveRecord = true;
  w.lastRecord = position;
  if (w.client->Record(FlowRecordValue{core, value, valueFlag, flags, position, time})) return 1;
  w.stopped = true;
  return 0;
}

}  // namespace

int TRACE_WalkFlow(TraceObject* object, std::int32_t first, std::int32_t last, std::uint32_t mode,
                   std::uint32_t mask, FlowClient& client, void* taskContext, std::int32_t chunkSpan) {
  if (g_walk) return kFlowRefusedReentry;
  Walk walk;
  walk.client = &client;
  g_walk = &walk;
  // A client that raises an error (a command error out of its callback)
  // leaves the engine free for the next walk.
  struct Release {
    ~Release() {
      TRACE_FreeFlowBuffer();
      g_walk = nullptr;
    }
  } release;
  chunkSpan = std::clamp<std::int32_t>(chunkSpan, 0, kFlowChunkSpan);
  TRACE_FlowResumePos = TRACE_FlowMatchPos = static_cast<TracePosition>(first) << 16;
  TRACE_FlowAnomalyScore = 0;
  TRACE_FlowDiagnostics = 0;
  TRACE_AllocFlowBuffer(object);
  // The program's code as it is now (it may have changed since the last
  // walk, also while the records stayed).
  walk.checkCode = client.ChecksCode();
  if (walk.checkCode) TRACE_InitLookupCache();
  int result = 0;
  std::int32_t start = first;
  while (start <= last) {
    const std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(last, static_cast<std::int64_t>(start) + chunkSpan));
    const int rc = TRACE_ReconstructFlow(object, start, end, taskContext, mode, mask, &OnInstruction, &OnRecord);
    if (walk.stopped) break;
    if (rc != 0 && rc != kFlowBufferFull) {
      result = rc;
      break;
    }
    const std::int32_t resume = static_cast<std::int32_t>(TRACE_FlowResumePos >> 16);
    start = resume > start ? resume : end + 1;
  }
  TRACE_FlowDiagnostics = static_cast<std::int32_t>(walk.flowErrors);
  const bool whole = !walk.stopped && result == 0 && first <= object->First() && last >= object->Last();
  if (walk.checkCode) TRACE_NoteFlowErrors(object, walk.flowErrors, whole);
  return result;
}
