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

inline constexpr std::uint32_t kNestFirstStacks = 32;
inline constexpr std::uint32_t kNestStackLimit = 1024;

// The stack of one task: its key (compared as a pointer), its depth and its
// levels.
struct NestTaskStack {
  const void* taskKey = nullptr;
  std::int32_t depth = 0;
  std::array<NestLevel, kNestLevels> levels{};
};

// The task stacks of one tracker.  Without a current stack the tracker
// uses its own levels (the default stack), also for every task beyond the
// 1024th.
struct NestStackTable {
  std::vector<NestTaskStack> stacks;  // stackCapacity places reserved
  std::uint32_t stackCapacity = kNestFirstStacks;
  std::uint32_t stackCount = 0;
  NestTaskStack* currentStack = nullptr;
  std::int32_t defaultDepth = 0;  // the depth of the default stack while a task stack is current
};

// Makes the stack of the task current in the tracker (created when there is
// none; the default stack when the table is full); 0.
int STAT_SelectTaskStack(NestStackTable& table, NestTracker& tracker, const void* key);
// Frees the stacks; the tracker goes back to its own levels.
void STAT_FreeTaskStacks(NestStackTable& table, NestTracker& tracker);

// ---- Kernel markers --------------------------------------------------------------------------

// Follows the kernel markers at an executed address: 16 when the marker
// depth rose from 0, 32 when it fell back to 0, else 0.
int STAT_UpdateInterruptDepth(NestTracker& tracker, const AddressValue& address);
