// The interval-histogram window of STATistic.DURation, AddressDURation,
// DIStance and AddressDIStance: it runs the interval walk one slice per
// redraw and shows one line per bin with its upper bound, count, ratio and
// a percent bar, under a status line with the number of samples and their
// average, minimum and maximum.
#pragma once

#include <cstdint>
#include <string>

struct IntervalAnalysis;
struct WindowRecord;

inline constexpr int kIntervalBarColumn = 51;
inline constexpr int kIntervalContentWidth = kIntervalBarColumn + 50;

// STATistic.DURation [<start> [<width>]], DIStance [<start> [<width>]],
// AddressDURation <from> <to> [<start> [<width>]], AddressDIStance
// <address> [<start> [<width>]]; value: the kind.
int STAT_CmdInterval(std::uintptr_t kind);
// Opens the window of an analysis set up by the caller (slot, kind, masks,
// addresses, histogram settings); null when none was made.
WindowRecord* STAT_OpenIntervalWindow(const IntervalAnalysis& analysis);
int STAT_IntervalWindowDraw(WindowRecord& window);
void STAT_CloseIntervalWindow(WindowRecord& window);
IntervalAnalysis* STAT_IntervalOf(const WindowRecord& window);
// The buttons of the window whose event is handled: Chart, Zoom in and out
// (value 1, 0), Move up and down (1, 0), Init.
int STAT_IntervalChart(std::uintptr_t value);
int STAT_IntervalZoom(std::uintptr_t in);
int STAT_IntervalMove(std::uintptr_t up);
int STAT_IntervalInit(std::uintptr_t value);
// The window's events: the pop-up menu's rows enabled by the selected bin
// (1), a bin selected (2), its tool tip (3), a double click lists the
// bin's first record (4), the trace method polled and re-armed (6, 7).
int STAT_IntervalEvent(WindowRecord& window, int event);
// The tool tip of a line of the window.
std::string STAT_IntervalTip(const WindowRecord& window, int line);
