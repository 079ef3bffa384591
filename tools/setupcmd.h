// The SETUP command group of the user interface: sizes and redraw, softkeys,
// screen, bar and sound modes, the colour palette, text encoding, default
// extensions, the update rate, scripts at quit and restart, the device name,
// the external editor and direct settings of driver slots.  The settings
// live in window/setup.h.
#pragma once

#include <cstdint>

struct CommandEntry;

extern CommandEntry SETUP_CommandTable[];
// The group's handler: runs the sub-command given.
int SETUP_Command(std::uintptr_t value);
// Writes the group's settings as SETUP commands (a STOre component).
int SETUP_StoreSettings(std::uintptr_t value);
// Reads the palette overrides from the configuration file (at start).
void SETUP_ReadConfiguredPalette();
// Makes the group's rows part of the debugger's SETUP group too (the
// tool devices find them through the host's table).
void SETUP_RegisterRows();
