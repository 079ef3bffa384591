// The root rows of the debug box's own lines and generators: JTAG, TrBus,
// PULSE, PULSE2 and eXception (a section of the debugger's root table).
#pragma once

#include <cstdint>

#include "window/winelem.h"

struct CommandEntry;

extern CommandEntry EMU_BoxRootRows[];

// An element of the state windows of these groups, placed on one row from
// a column over width columns, that runs its command when used; a radio
// button is selected while its byte holds word.  Enable bits as the
// window's element mask takes them.
ElementEntry EMU_CommandElement(int kind, const char* text, const char* command, int row, int column, int width,
                                void* state = nullptr, std::uint32_t word = 0, std::uint16_t enable = 1);
