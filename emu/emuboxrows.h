// The root rows of the debug box's own lines and generators: JTAG, TrBus,
// PULSE, PULSE2 and eXception (a section of the debugger's root table).
#pragma once

struct CommandEntry;

extern CommandEntry EMU_BoxRootRows[];
