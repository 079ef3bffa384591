// The task records of the task analyses: one StatTaskRecord per task of
// the RTOS that an analysis meets, with the time spent in each task state.
#pragma once

#include <cstdint>

#include "trace/stat/statctx.h"

// Task states as the awareness reports them (larger values count as undefined).
inline constexpr std::uint32_t kStatTaskUndefined = 0;
inline constexpr std::uint32_t kStatTaskRunning = 1;
inline constexpr std::uint32_t kStatTaskReady = 2;
inline constexpr std::uint32_t kStatTaskWaiting = 3;
inline constexpr std::uint32_t kStatTaskSuspended = 4;

// The task record of the task identifier, created when there is none (the
// root task: the first record whenever one exists, unless unnamed).  A new
// record is named "unknown:0x.." (unnamed), after the group (groupName
// set), "(root)", "(kernel)", the service (variant 3) or the task; it
// starts at time with everything else cleared.  Null when the context holds
// its limit of task records or memory ran out.  core and startTime are the
// core the task starts on and the start of the analysed range.
StatTaskRecord* STAT_FindOrAddTask(StatContext& context, int core, std::uint32_t taskId, int unnamed,
                                   const char* groupName, std::int64_t time, std::int64_t startTime);
