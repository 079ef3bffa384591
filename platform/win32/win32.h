// The Windows layer of kvnview-win: its program entry and the names through
// which the rest of the layer and its tests reach each other.
#pragma once

#include <cstdint>

#include "core/host/drvslot.h"

#ifdef _WIN32
#include <windows.h>

// The Windows entry point: does what SYS_Main does in kvnview, with the
// Windows start-up around it.  Returns only when the frame window cannot be
// created; every other path ends the process.
int WIN32_Main(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showCommand);
#endif
