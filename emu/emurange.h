// The range window: a list window over an address range whose lines are
// runs of bytes with equal marks of a marks column (FLAG memory, caches,
// memory tests).
//
// Minimal for now: the window lists the runs from the start of its range
// down to its last visible line; the line cache, the fill callbacks, the
// symbol names and the scrolling by lines come with the FLAG commands.
#pragma once

#include <cstddef>
#include <cstdint>

struct CommandEntry;
struct MarksColumn;

// Parses the address or range argument and the options, then defines and
// opens the window; 0 when no window was defined.
int EMU_OpenRangeWindow(const MarksColumn* descriptor, CommandEntry* options, CommandEntry* toolbar, int kind,
                        void (*fill)(), std::size_t extraSize);
