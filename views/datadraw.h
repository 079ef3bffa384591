// Data.DRAW, Data.DRAWXY, Data.DRAWFFT and Data.GOTO: memory as graphs in
// the shared graphic window (window/graph.h), and the window's services
// that need the target: the track addresses and the memory search.
#pragma once

#include <cstdint>

struct GraphTargetServices;

// Data.DRAW [%<format>] <range> [[%<format>] <range> ...] [<scale> [<offset>]] [/options]
// (value 1: Data.DRAWXY, XY mode on).
int DATA_DrawCommand(std::uintptr_t value);
// Data.DRAWFFT [%<format>] <range> [<scale>] [<fftsize>] [/window] [/REAL | /COMPLEX]
int DATA_DrawFftCommand(std::uintptr_t value);
// Data.GOTO [<address>]: the address becomes both track addresses.
int DATA_GotoCommand(std::uintptr_t value);
// The toolbar's "Find...": the Data.Find dialog over the first series of
// the current graphic window.
void DATA_FindInGraphWindow();

// Fills the services of the graphic window that this folder serves: the
// track addresses, the target's change and the search.
void DATA_GraphWindowServices(GraphTargetServices& services);
