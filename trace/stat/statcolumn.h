// The columns of the statistic windows.  Every statistic window prints one
// line per StatEntry in columns that its command line chose from the column
// catalogue below: times, counts, ratios and their bars, task-state counts
// and name cells.  A command parses its column keywords into the list being
// built, the window copies that list with its cell widths, and the draw
// handler prints the heading line and one row per entry:
//
//   STAT_BeginColumns();                                  // in the command
//   if (STAT_ParseColumns(StatColumnTable::Item) == 0) STAT_AddDefaultColumns(StatColumnTable::Item);
//   ... options, CBF_EndOfArgs() ...
//   STAT_BuildColumnWidths(window, state.columns, TRACE_GetCycleFlag(object) == 0);
//
//   STAT_ComputeRatios(context);                          // in the drawing
//   STAT_DrawHeading(window, state.columns, 0);
//   STAT_DrawColumns(window, state.columns.columns.data(), entry, format);
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "trace/stat/statsort.h"

struct CommandEntry;
struct StatContext;
struct StatEntry;
struct StatColumn;
struct WindowRecord;

// What a row's cells are drawn with besides the entry: the source of the
// analysis (the context's timeMode: 0 trace time, 1 energy, 2 benchmark
// counter), how the trace counts its times, whether the window shows clocks
// and whether it is being printed, the base of the count shares and the
// window whose bars are drawn.
struct StatCellFormat {
  const WindowRecord* window = nullptr;
  int sourceKind = 0;
  StatTimeBase timeBase;
  bool inClocks = false;
  bool printed = false;
  std::int64_t countBase = 1;
};

// Draws one cell of an entry; the output cursor stands at the column's first
// cell and may be left anywhere inside the column.
using StatCellFormatter = void (*)(const StatEntry& entry, const StatColumn& column, int width,
                                   const StatCellFormat& format);

// Bits of StatColumn::kind.
inline constexpr std::uint32_t kStatColumnAny = 0x1;
inline constexpr std::uint32_t kStatColumnLen = 0x2;    // LEN sets its width
inline constexpr std::uint32_t kStatColumnTime = 0x4;
inline constexpr std::uint32_t kStatColumnCount = 0x8;  // kept on traces without timing

// One column of the catalogue and of a window's column list.  Time columns
// print the value kind `item` through STAT_PrintColumnValue.  A bar column
// has no heading (its heading is the percent scale) and item 1 for a
// logarithmic, 0 for a linear bar.
struct StatColumn {
  std::uint32_t kind = 0;
  const char* heading = nullptr;
  std::int32_t width = 0;
  StatCellFormatter formatter = nullptr;
  std::uint32_t item = 0;
  // The catalogue entry the column was made from (-1 none).
  std::int32_t catalogueIndex = -1;
};

// The column catalogue, ended by an all-zero entry.
inline constexpr int kStatCatalogueSize = 55;
const StatColumn* STAT_ColumnCatalogue();

// A window's column list: at most 40 columns ended by one with kind 0, and
// for each column its cells + 1 (the separator), bit 31 set where it has a
// heading and is not a name cell, then -1.
inline constexpr int kStatMaxColumns = 40;
inline constexpr std::uint32_t kStatWidthHeading = 0x80000000u;
struct StatColumnList {
  std::array<StatColumn, kStatMaxColumns + 1> columns{};
  std::array<std::int32_t, kStatMaxColumns + 1> widths{};
  int count = 0;
  int lineLength = 0;
};

// The keyword tables of the analyses.
enum class StatColumnTable {
  Tree,       // TREE, TASKTREE
  Function,   // Func, TASKFunc, TASKKernel, TASKSRV
  Link,       // LINKage
  Task,       // TASK
  Item,       // sYmbol, Address, Line, GROUP, Var, DatasYmbol, DistriB and the List option
  TaskState,  // TASKState
};
CommandEntry* STAT_ColumnKeywords(StatColumnTable table);

// The format switches of the list being built.
struct StatColumnFormat {
  int lenOverride = 0;  // 0 none, else 4 to 255
  int timeFixed = 0;    // 0 TimeAuto, 1 TimeFixed
};
StatColumnFormat& STAT_ColumnFormat();

// Starts a column list: no columns, the format switches at their defaults.
void STAT_BeginColumns();
// Appends a copy of catalogue entry `index` under the format switches;
// "##cbf_tmitems" when the list already holds 40 columns.
void STAT_AddColumn(int index);
// Reads column keywords (and "%" with format keywords) at the parse cursor
// into the list being built, up to the end of the line or a "/", which is
// left for the options.  Errors leave with the command processor's keys.
// Returns the number of columns in the list.
int STAT_ParseColumns(StatColumnTable table);
// Appends the default set of the table (what a command without columns shows).
void STAT_AddDefaultColumns(StatColumnTable table);
// The list being built.
const StatColumnList& STAT_BuiltColumns();

// What a row of a column keyword table adds: one catalogue entry (its
// value), a bar (the logarithmic entry at its value, the linear one after
// it), a task-state group (the five entries from its value, one per state),
// or none of these (DEFault, ALL, the format and option rows).
enum class StatColumnRowKind { Other, Plain, Bar, StateGroup };
StatColumnRowKind STAT_ColumnRowKind(const CommandEntry& row);

// Copies the list being built into a window's list (with countOnly only the
// columns that also serve traces without timing), fills the window's column
// widths and returns the line length: the sum of the widths + 1.
int STAT_BuildColumnWidths(WindowRecord& window, StatColumnList& destination, bool countOnly);

// Fills ratio and totalRatio of every entry from the analysed time and opens
// every tree node; the drivers call it before drawing.
void STAT_ComputeRatios(StatContext& context);

// Draws the heading line at header line `line` of the current window:
// headings and bar scales, separators, the line length, the scroll bars.
void STAT_DrawHeading(WindowRecord& window, const StatColumnList& list, int line);
// Draws the cells of an entry from column `first` (in a list ended by a
// column of kind 0) at the output cursor, each followed by a separator.
void STAT_DrawColumns(const StatColumn* first, const StatEntry& entry, const StatCellFormat& format);

// Appends text to the buffer without its blanks (column keywords as a
// command line writes them).
void STR_AppendNoBlanks(std::string& buffer, const char* text);
