// Context tracking: the processing driver.  It brings the CTS state to a
// trace position and runs the searches of the CTS forms of Go and Step:
// the preparation of the start state, the build-up of the checkpoints up to
// the target, the final replay from the nearest checkpoint in an engine
// mode, the continuation of forward searches over further intervals and of
// backward searches over earlier ones, and the publication of the state
// reached.  The same processing runs in time slices for the windows and as
// an idle handler in the background.
#pragma once

#include <cstdint>

#include "trace/cts/ctsmodel.h"

// A window position that asks for no limit of the analysis window (record
// part 0x80000000): CTS.EXPORT processes the whole trace.
inline constexpr std::int64_t kCtsNoWindow = kCtsNoPosition;

// The entry of all commands: processes in a mode up to a position; the
// value is the program counter a step starts at (or the export selection).
// The window position limits the analysis window (the target itself for
// every caller but CTS.EXPORT).  1 when the processing ended normally, 0
// when it was interrupted; a target that runs while target access is
// needed abandons the command ("#emu_errrun").
int CTS_Execute(CtsMode mode, std::int64_t position, std::int32_t value, std::int64_t windowPosition);
inline int CTS_Execute(CtsMode mode, std::int64_t position, std::int32_t value) {
  return CTS_Execute(mode, position, value, position);
}
// Whether the target runs while the processing would need it (registers,
// memory or the cache capture; the analysis's bytes, or the options without
// an analysis).
bool CTS_TargetBlocksProcessing();
// CTS_Execute without its checks, also used by the view updates: deadline
// 0 is interactive (progress in the status line, break by the user),
// otherwise a value of OS_GetTimeMs at which the time slice ends.
int CTS_Run(CtsMode mode, std::int64_t target, std::int64_t windowPosition, std::int32_t value,
            std::uint32_t deadline, bool reduced);
// 1 done, 0 interrupted or the time slice used up.
int CTS_Process(CtsMode mode, std::int64_t target, std::int32_t value, std::uint32_t deadline);
// Re-establishes the saved foreground position after a background step or
// a view update.
void CTS_RestorePosition();
// The idle handler of the background processing; always 0.
int CTS_BackgroundStep();
// CTS_BackgroundStep in the form of the main loop's idle handlers
// (SYS_AddIdle); it is registered while the analysis window is limited.
int CTS_BackgroundIdle(int);
// The step size of the background window, initially 4 intervals.
std::int32_t& CTS_BackgroundStepSize();

// The counters of the memory-usage report: checkpoints built since the
// analysis was opened (the other counters are those of CTS_MemoryUsage).
std::uint32_t& CTS_CheckpointsBuilt();
// The memory-usage report on the diagnostic output (analyzer diagnostic
// switch 0x1131).
void CTS_ReportMemoryUsage();
