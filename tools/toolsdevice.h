// The tools' part of the debugger device: the STOre commands, the STOre
// writer of the window layout and the history lists of its dialogs.
#pragma once

// Registers the tools with run control and the debugger device; called
// once at start-up after EMU_RegisterDevice.
void TOOLS_RegisterDevice();
