// The ROM modules of the EPROM-simulator hardware: detection and self test,
// the reset and NMI lines and the system mode.
#pragma once

// Fills the ROM-module table of the map (MAP_Modules) and tests the
// modules; the number of module halves found.
int ZOV_DetectModules();
