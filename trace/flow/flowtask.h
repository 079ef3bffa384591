// Task-aware hooks of the flow engine.  The RTOS awareness lives in a layer
// the trace folders may not include, so it fills this table at start-up;
// until it does, every record answers "no task switch".
#pragma once

#include <cstdint>

#include "trace/core/traceobj.h"

// Gives record n (from the engine's buffer or read into scratch).
using FlowRecordAccessor = const TraceRecord* (*)(std::int32_t record, TraceRecord* scratch);

struct FlowTaskHooks {
  int (*detectSwitch)(std::int32_t record, FlowRecordAccessor accessor, void* taskContext,
                      std::uint32_t* magic) = nullptr;
  std::uint32_t (*unidentifiedMagic)() = nullptr;
};
FlowTaskHooks& TASK_FlowHooks();

// Nonzero when record n is a task switch; the new task's magic in *magic.
int TASK_DetectSwitchHook(std::int32_t record, FlowRecordAccessor accessor, void* taskContext,
                          std::uint32_t* magic);
// The magic of a switch to a task that cannot be identified.
std::uint32_t TASK_UnidentifiedMagic();
