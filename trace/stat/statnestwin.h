// The window of the function and task nesting statistics (STATistic.Func,
// TREE, LINKage, TASKFunc, TASKTREE, TASK, TASKKernel and TASKSRV).  The
// command reads the columns and options and opens the window with a
// nesting context; the draw handler runs the nesting analysis one slice per
// redraw (a second window waits while another owns the engine), and shows
// the status line (the number of functions, tasks or services, the
// analysed and the interrupt time, the state of the analysis) and one line
// per function, call-tree node or task.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "trace/core/tracemethod.h"
#include "trace/stat/statoptions.h"

struct WindowRecord;

// The value words of the rows (a LINKage address comes with 0x1).
inline constexpr std::uint32_t kStatNestLinkage = 0x1;
inline constexpr std::uint32_t kStatNestInTasks = 0x2;
inline constexpr std::uint32_t kStatNestTasks = 0x4;
inline constexpr std::uint32_t kStatNestKernel = 0x8;
inline constexpr std::uint32_t kStatNestTree = 0x100;

// The width of the name column of the window.
inline constexpr int kStatNestNameWidth = 32;

// What the nesting command read from its line (the columns are the list
// being built).
struct StatNestingRequest {
  std::uint32_t valueWord = 0;
  AddressValue linkageFunction;  // LINKage
  StatOptions options;
  TraceSlot slot = nullptr;
};

// The kind word of the context for a value word: kind 0 (7 for the trees),
// the task variant in bits 8-10.
std::uint32_t STAT_NestingKindWord(std::uint32_t valueWord);
// The value word after the RTOS awareness: Func and TREE become TASKFunc
// and TASKTREE while an awareness is loaded.
std::uint32_t STAT_NestingValueWord(std::uint32_t valueWord, bool awareness);

// STATistic.Func (and the other nesting kinds; LINKage first takes an
// address) [<columns>] [/<options>]
int STAT_CmdNestingStatistic(std::uintptr_t value);
// Defines and opens the window of a request; null when no window was made.
WindowRecord* STAT_OpenNestingWindow(const StatNestingRequest& request);
// The draw handler: -1 not ready, 1 drawn, 2 drawn with more lines than fit,
// 3 held (a printed window whose analysis goes on), 4 draw again.
int STAT_DrawNestingWindow(WindowRecord& window);
// The close handler: the window's state and its context.
void STAT_CloseNestingWindow(WindowRecord& window);
// Makes the window select (and scroll into the middle) the first line of
// an entry at that address at its next draw.
void STAT_RequestNestingAddress(WindowRecord& window, const AddressValue& address);
