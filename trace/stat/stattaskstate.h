// The task-state statistic (STATistic.TASKState): for every task of the
// RTOS, how long it was undefined, running, ready, waiting and suspended
// over the analysed records.  The task awareness recognises the state
// changes in the records (writes to the kernel's task variables); the
// engine walks the records in slices, keeps one task record per task with
// the time spent in each state and publishes the running time of every
// task in the task's entry.  The window runs one slice per redraw like the
// item statistic windows and shows one line per task.
#pragma once

#include <cstdint>

#include "trace/core/tracemethod.h"
#include "trace/stat/statoptions.h"

struct StatContext;
struct TraceObject;
struct WindowRecord;

// Kind word of the analysis: kind 5, variant 2 (tasks).
inline constexpr std::uint32_t kStatTaskStateKind = 0x205;
// The record field mask of the walk.
inline constexpr std::uint32_t kStatTaskStateFields = 0x2103;
// The width of the name column of the window.
inline constexpr int kStatTaskStateNameWidth = 32;

// One slice of the walk from resumeRecord to lastRecord: 0 when the range
// is complete (also after a task overflow, state 4), 2048 when the slice's
// time is used up, or the error of the read callback (the walk resumes at
// that record).  A context in state 10 does nothing.
int STAT_TaskStateEngine(TraceObject* object, StatContext& context);

// What STATistic.TASKState read from its line (the columns are the list
// being built).
struct StatTaskStateRequest {
  StatOptions options;
  TraceSlot slot = nullptr;
};

// STATistic.TASKState [<columns>] [/<options>]
int STAT_CmdTaskState(std::uintptr_t value);
// Defines and opens the window of a request with the columns being built;
// null when no window was made.
WindowRecord* STAT_OpenTaskStateWindow(const StatTaskStateRequest& request);
// The draw handler: -1 not ready, 1 drawn, 3 and 4 as in the item window.
int STAT_DrawTaskStateWindow(WindowRecord& window);
// The close handler: the window's state and its context.
void STAT_CloseTaskStateWindow(WindowRecord& window);
