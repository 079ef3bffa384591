#include "trace/flow/flowcache.h"

void TRACE_InitLookupCache() {}
void TRACE_ClearLookupCache() {}
bool TRACE_LookupCachePresent() { return false; }
bool TRACE_LookupCacheFetch(TraceRecord&) { return false; }
void ANA_ResetCodeLines() {}
int ANA_LookupCode(const AddressValue*, AddressValue*, std::uint8_t*) { return -1; }
int ANA_LookupCodeWord(const AddressValue&, CodeWord*) { return -1; }
std::uint64_t ANA_CodeCacheReads() { return 0; }
int ANA_CopyInstruction(TraceObject*, const TraceRecord&, std::span<std::uint8_t>) { return -1; }
int ANA_NextStoredByte(AddressValue*, std::uint8_t*, const TraceRecord&, std::uint32_t) { return -1; }
int ANA_NextStoredItem(AddressValue*, std::uint8_t*, const TraceRecord&, std::uint32_t) { return -1; }
void TRACE_SetRecordLanes(TraceRecord&, const std::uint8_t*, int) {}
int& ANA_PrefetchDirection() {
  static int direction = 0;
  return direction;
}
void TRACE_FilterPrefetch(TraceRecord*, std::int32_t) {}
