// The command lines of the statistic windows' buttons: "List all" reopens
// the analysis as the full list, "Chart" (and "Task Chart") as the chart,
// "Task Profile" as the profile chart, each built from the window's own
// settings and executed as a command, so that it is handled and recorded
// as if typed.  "Init" starts the window's analysis again.
#pragma once

#include <cstdint>
#include <string>

struct WindowRecord;

// What the builders read of a statistic window.
struct StatButtonSource {
  std::string methodPrefix;      // the trace method's command prefix
  std::uint32_t analysisFlags = 0;  // the command's value word with the BEFORE (0x100) and ALL (0x200) bits
  std::int32_t variant = 0;
  std::uint32_t analysisKind = 0;
  std::uint8_t timeMode = 0;     // 0 trace, 1 energy, 2 benchmark counter
  bool fromCts = false;
  std::string itemText;          // the item argument of the command
  std::string filterText;        // the text of its Filter option
  bool accumulate = false;
  bool fileTrace = false;        // the trace object is the loaded file
};

// The forms of the lines.
inline constexpr int kStatListAll = 0;
inline constexpr int kStatChart = 1;
inline constexpr int kStatProfileChart = 2;
// The analysis kind of a call-tree window.
inline constexpr std::uint32_t kStatTreeKind = 7;

// The command prefix: "BMC" or "ETA" by the time mode for "List all" only,
// else "CTS" for context-tracking results, else the method's prefix.
std::string STAT_ButtonPrefix(const StatButtonSource& source, int form);
// The lines of the item, task-state and nesting statistic windows.
std::string STAT_ItemButtonLine(const StatButtonSource& source, int form);
std::string STAT_TaskStateButtonLine(const StatButtonSource& source, int form);
std::string STAT_NestButtonLine(const StatButtonSource& source, int form);
// The common parts of a statistic window: its trace, context and
// accumulation (the item and filter texts stay the caller's); false for
// other windows.
bool STAT_ButtonSourceOf(const WindowRecord& window, StatButtonSource* source);
// The window whose button is handled (else the current one).
WindowRecord* STAT_ButtonWindow();
// Executes a line built for a window (nothing for an empty one).
int STAT_ExecuteButtonLine(const std::string& line);
// Toolbar action "Goto...": the goto dialog of the data windows.
int STAT_OpenGoto(std::uintptr_t value);
// Marks a window for a full re-initialisation of its analysis.
void STAT_InitWindow(WindowRecord& window);
