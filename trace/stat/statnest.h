// The nesting core of the function and task nesting statistics: it turns
// the nesting events of the call-stack tracker (entries, exits, interrupt
// entries and exits, stack cleanups) and the task switches found in the
// trace into the results of Func, TREE, LINKage, TASKFunc, TASKTREE, TASK,
// TASKKernel and TASKSRV and into the event list of the nesting charts and
// lists.  Every task record has a stack of open calls (NestFrame, level 1
// the task's root entry, calls at levels 2 to 199); an exit measures the
// call and books it into the entry of the function.
#pragma once

#include <cstdint>

#include "trace/bookmark.h"
#include "trace/stat/statctx.h"
#include "trace/stat/stattracker.h"

// Bits of StatContext::nestOptions.
inline constexpr std::uint32_t kNestIntrRoot = 0x1;
inline constexpr std::uint32_t kNestIncludeTask = 0x2;
inline constexpr std::uint32_t kNestIncludeIntr = 0x4;

// The error states of the nesting core (besides 1 "function overflow" and
// 10 "memory overflow").
inline constexpr std::int32_t kNestStateStackOverflow = 2;
inline constexpr std::int32_t kNestStateStackUnderflow = 3;
inline constexpr std::int32_t kNestStateTaskOverflow = 4;
// An executed instruction whose code is not known (neither recorded nor
// readable): its calls and returns cannot be told.
inline constexpr std::int32_t kNestStateNoCode = 12;

// The innermost level a call may open, and the underflows of one task's
// stack that are still taken.
inline constexpr std::int32_t kNestMaxDepth = kStatStackFrames - 1;
inline constexpr std::uint32_t kNestUnderflowLimit = 199;
// The word of StatTaskRecord::nestWords that counts the underflows.
inline constexpr int kNestUnderflowWord = 0;

// What follows a task event of the analyses without entry table: the
// measured time and callee time of the call, written into its entry and
// exit events, and the event at the other end of the call.
struct NestEventTail {
  std::int64_t measured = 0;
  std::int64_t calleeTime = 0;
  StatEvent* partner = nullptr;
};
inline NestEventTail& NEST_EventTail(StatEvent& event) { return *reinterpret_cast<NestEventTail*>(event.Values()); }

// Books one nesting event of a core at a trace position and time: 0, or -1
// with the context's error state set.
int NEST_ProcessEvent(StatContext& context, int core, std::uint32_t address, std::uint32_t eventBits,
                      TracePosition position, std::int64_t time);
// Books a switch of the core to a task (name: none, or the service or
// group name that stands for it): 0, or -1 with the error state set.
int NEST_SwitchTask(StatContext& context, int core, std::uint32_t task, const char* name, TracePosition position,
                    std::int64_t time);
// The entry of a caller never seen in the trace, made the caller of the old
// root entry when the stack underflows; none when the table is full.
StatEntry* NEST_AddRootCaller(StatContext& context, std::uint32_t address, const char* group,
                              StatTaskRecord* taskRecord, StatEntry* rootEntry, TracePosition position);

// The frames of a task record's stack (200 of them), or null when the
// context has no room for them.
NestFrame* NEST_StackOf(StatContext& context, const StatTaskRecord* task);
