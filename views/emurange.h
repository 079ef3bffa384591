// The range windows over the marks of a marks column (FLAG memory, caches,
// memory tests).
//
// The range window lists an address range as runs of bytes with equal
// marks, one line per run: the run's address range, the marks and the
// symbol at its start.  The lines are computed into a line cache from the
// window position forwards (or backwards after scrolling up) in blocks of at
// most 4 KB and within 50 ms per redraw pass, so that a large range never
// blocks the program; lines not yet computed show 0x1A in place of the marks
// and the window asks for another pass.
//
// The range list window lists the symbol items of one kind (modules,
// functions, variables, source lines) over a range with the shares of their
// marked bytes, counted progressively the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/host/address.h"

struct CommandEntry;
struct MarksColumn;
struct WindowRecord;

// Parses the address or range argument and the options, then defines and
// opens the window; 0 when no window was defined.  No argument gives the
// whole address space, one address the range from it to the end.  The fill
// callback is for descriptors without a name; none of this build has one.
int EMU_OpenRangeWindow(const MarksColumn* descriptor, CommandEntry* options, CommandEntry* toolbar, int kind,
                        void (*fill)(), std::size_t extraSize);
// The same for the items of a symbol kind (0 modules, 1 functions,
// 2 variables, 4 lines).
int EMU_OpenRangeListWindow(int itemKind, const MarksColumn* descriptor, CommandEntry* options,
                            CommandEntry* toolbar, int kind);
// The same with the window's own buttons (rows whose handler a press calls).
int EMU_OpenRangeListWindowWithButtons(int itemKind, const MarksColumn* descriptor, CommandEntry* options,
                                       CommandEntry* toolbar, int kind, CommandEntry* buttons);

// Handlers of the windows.
int EMU_RangeWindowDraw(WindowRecord& window);
int EMU_RangeWindowScroll(WindowRecord& window);
int EMU_RangeWindowEvent(WindowRecord& window, int code);
int EMU_RangeListDraw(WindowRecord& window);
int EMU_RangeListEvent(WindowRecord& window, int code);
void EMU_RangeWindowStatus();

// The lines of the line cache (at most this many per window).
inline constexpr std::size_t kRangeCacheLines = 765;
// Line states of the cache.
inline constexpr std::uint8_t kRangeLinePending = 0;
inline constexpr std::uint8_t kRangeLineRun = 1;
inline constexpr std::uint8_t kRangeLineBeyond = 2;
inline constexpr std::uint8_t kRangeLineFailed = 3;
struct RangeLine {
  std::uint8_t state = kRangeLinePending;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t mark = 0;
};
// The computed lines of a range window from its position on (tests, the
// views): null when the window is no range window.
const RangeLine* EMU_RangeWindowLines(const WindowRecord& window, std::size_t* count);

// Registers the range windows with the FLAG commands; called once at
// start-up.
void EMU_RegisterRangeWindows();
