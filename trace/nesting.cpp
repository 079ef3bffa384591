#include "trace/nesting.h"

#include "window/winout.h"

void TRACE_InitNesting(TraceNestingContext& context, TraceSlot slot, std::int32_t mode, std::uint32_t engineFlags,
                       std::int32_t, std::int32_t) {
  const std::uint8_t list = context.nestingList;
  context = TraceNestingContext{};
  context.nestingList = list;
  context.slot = slot;
  context.mode = mode;
  context.engineFlags = engineFlags;
  context.kind = (engineFlags & 0x2) ? 1 : (engineFlags & 0x4) ? 2 : 0;
  context.running = true;
}

int TRACE_NestingSlice(TraceObject* object, TraceNestingContext& context, bool) {
  // The analysis finds no blocks: it is done with the first slice.
  context.running = false;
  if (object) context.analysedRecord = object->Last();
  return 0;
}

int TRACE_NestingArgSlice(TraceObject* object, TraceNestingContext& context, std::int32_t) {
  return TRACE_NestingSlice(object, context, false);
}

int TRACE_RestartNesting(TraceNestingContext& context, int) {
  context.running = true;
  context.errorCode = 0;
  context.analysedRecord = 0;
  return 0;
}

const TraceNestingBlock* TRACE_FindBlock(const TraceNestingContext&, TracePosition) { return nullptr; }

const TraceNestingBlock* TRACE_FindNestingBlock(const TraceNestingContext&, std::int32_t, bool* exact) {
  if (exact) *exact = false;
  return nullptr;
}

void TRACE_FreeNesting(TraceNestingContext& context) { context.running = false; }

void TRACE_PrintNestingTime(std::int64_t value, int width, int kind) {
  (void)value;
  (void)kind;
  WIN_PrintRepeated(' ', width);
}
