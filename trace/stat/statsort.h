// Display order and time values of the statistic windows.  Before a window
// draws, STAT_SortEntries puts the entries of its context into display
// order: by the window's sort mode (or the global default), the entries in
// the shown time range first when grouping is on, the entries whose names
// match the Sort command's patterns moved to the front, and for the call
// tree parents before their children.  While drawing, every time column gets
// its value from STAT_PrintColumnValue, which prints it through
// STAT_PrintTimeValue in the time or clock unit of the trace.
#pragma once

#include <cstdint>
#include <string>

#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"

// Sort modes (the SORTCONFIG keywords).
inline constexpr std::int32_t kStatSortOff = 0;
inline constexpr std::int32_t kStatSortNesting = 1;
inline constexpr std::int32_t kStatSortAddress = 2;
inline constexpr std::int32_t kStatSortSymbol = 3;
inline constexpr std::int32_t kStatSortTotal = 4;
inline constexpr std::int32_t kStatSortInternal = 5;
inline constexpr std::int32_t kStatSortRatio = 6;
inline constexpr std::int32_t kStatSortCount = 7;
inline constexpr std::int32_t kStatSortLastMode = 7;

// The analysis kind of the call tree.
inline constexpr std::uint8_t kStatKindTree = 7;

// Source kinds of the time formatter: trace times, energy-analysis traces
// (values in nanoseconds), benchmark-counter traces (plain numbers).
inline constexpr int kStatTimeSourceTrace = 0;
inline constexpr int kStatTimeSourceEnergy = 1;
inline constexpr int kStatTimeSourceCounter = 2;

// How a trace's times are counted: 0 time units (1/12.8 ns), 1 clocks,
// 2 units to be divided by the divisor.  clockFactor: the clock period in
// time units as a 16.16 fixed-point value (0 when unknown).
struct StatTimeBase {
  int base = 0;
  std::uint64_t divisor = 0;
  std::uint32_t clockFactor = 0;
};

// The time base of a trace object: times in time units, or clocks (1) when
// its timestamps count clocks; the clock factor is the clock period the
// object gives with its clock timestamps, else the core clock period of the
// trace configuration (Analyzer.CLOCK), 0 without a core frequency.
StatTimeBase STAT_TimeBaseOf(const TraceObject* object);

// The global sort defaults written by STATistic.Sort: mode (0..7), grouping
// of the entries in view (0 or 1) and the pattern string ("" none; an
// optional "* " prefix, then patterns separated by blanks).
struct StatSortDefaults {
  std::int32_t mode = kStatSortOff;
  std::int32_t groupInView = 0;
  std::string patterns;
};
StatSortDefaults& STAT_SortDefaults();
void STAT_SetSortDefaults(std::int32_t mode, std::int32_t groupInView, const char* patterns);

// Sorts the first orderCount positions of the context's order, applies the
// name patterns (not for the call tree) or the tree order (call tree), and
// fills shownCount and positionOf.
void STAT_SortEntries(StatContext& context);

// The comparison of two entry indexes in a sort mode (grouping by inView
// first when grouping is set): <0, 0, >0.
int STAT_CompareEntries(const StatContext& context, std::int32_t mode, bool grouping, std::int32_t a,
                        std::int32_t b);

// Prints the value of time column kind `kind` of the entry at the output
// cursor in a cell of `width` (10 or 20) characters.  An absent value (an
// entry never measured, no interrupts ...) shows blanks, or 0 when the
// window is being printed.  The task-state kinds (16 and above) read the
// task record that the entry's key points to.
void STAT_PrintColumnValue(const StatEntry& entry, int kind, int width, int sourceKind, const StatTimeBase& base,
                           bool inClocks, bool printed);

// Prints a 64-bit value in the unit of the trace at the output cursor;
// width 20 selects the long formats.
void STAT_PrintTimeValue(std::int64_t value, int width, int sourceKind, const StatTimeBase& base, bool inClocks);
