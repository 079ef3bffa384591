// Small services of the statistics: the record ignore mask that Ignore and
// Use of the STATistic group set and clear (one bit per record of the trace
// object; the analyses leave marked records out), the popup entries that
// open a duration or linkage statistic for the selected line, the per-task
// stacks of the call-stack tracker and the kernel marker depth.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "trace/core/traceobj.h"
#include "trace/stat/stattracker.h"

struct WindowRecord;

// ---- The record ignore mask ------------------------------------------------------------------

// The mark bitmap of a trace object, made and cleared on first use and
// grown (cleared) to (record count + 7) / 8 bytes; null when the object has
// no mark cell or the memory for the bitmap cannot be had (the bitmap is
// then left as it was).
std::vector<std::uint8_t>* TRACE_GetMarkBitmap(TraceObject* object);

// Sets (ignore) or clears the marks of the records first to last (first
// unset: every record; last unset: the one record first), clamped to the
// records of the object, then sets the marks-changed byte and has the
// statistic windows start again.  0, or -1 when the bitmap could not be
// made (nothing changed).
int STAT_MarkRecords(TraceObject* object, std::int32_t first, std::int32_t last, bool ignore);

// STATistic.Ignore (value 1) and STATistic.Use (value 0) [<range>] [/FILE ...]
int STAT_CmdIgnore(std::uintptr_t value);

// ---- Popup entries of the statistic windows --------------------------------------------------

// "[:perf]Duration Analysis" and "[:perf]Linkage Analysis": the duration or
// linkage statistic of the selected line, run as a command of the window.
int STAT_DurationAnalysisAction(std::uintptr_t value);
int STAT_LinkageAnalysisAction(std::uintptr_t value);
// The command lines of those actions for a window ("" without a selection).
std::string STAT_DurationAnalysisCommand(const WindowRecord& window);
std::string STAT_LinkageAnalysisCommand(const WindowRecord& window);

// ---- Per-task stacks of the call-stack tracker ---------------------------------------------

// Makes the stack of the task current in the tracker (created when there is
// none; the default stack when the table is full); 0.
int STAT_SelectTaskStack(NestTracker& tracker, const void* key);
// Frees the stacks; the tracker goes back to its own levels.
void STAT_FreeTaskStacks(NestTracker& tracker);

// ---- Kernel markers --------------------------------------------------------------------------

// Follows the kernel markers at an executed address: 16 when the marker
// depth rose from 0, 32 when it fell back to 0, else 0.
int STAT_UpdateInterruptDepth(NestTracker& tracker, const AddressValue& address);
