#include "trace/flow/flowexpand.h"

int ANA_ExpandFlowRecords(TraceObject*, std::int32_t, std::int32_t, std::span<FlowSlot> slots, TraceRecord*,
                          std::span<std::uint8_t>, std::uint32_t, std::int32_t* made) {
  if (!slots.empty()) slots[0].flags = 0;
  *made = 0;
  return 0;
}
int ANA_AllocExpandBuffer() { return 0; }
FlowExpandBuffer& ANA_ExpandBuffer() {
  static FlowExpandBuffer buffer;
  return buffer;
}
int ANA_ExpandFlowEntries(TraceObject*, std::int32_t, std::vector<TraceFlowEntry>&) { return -1; }
void FLOW_RegisterCacheServices() {}
