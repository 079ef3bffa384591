// Breakpoints across the load of another program.
#pragma once

#include <string>

// Called once a load has sorted the new program's symbols (not with NOBREAK
// or MULTIFILE): each breakpoint set by a function, a symbol or a line is set
// again where that name now points, or deleted when it names nothing; one
// set by a plain address keeps its address.  Returns the message that names
// each breakpoint's fate ("breakpoints: main moved to P:0x1000001C; mean
// deleted: not found; P:0x100001A0 kept"); empty without breakpoints.
std::string EMU_SymbolsLoadedHook();
