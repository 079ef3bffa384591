// The agent of the differential download run as a target-resident routine:
// placed into its code area, called with commands and program chunks in its
// buffer area, and the user's RAM and registers given back at its end.
#pragma once

// Registers the runner with the load framework (at start-up).
void FLASH_RegisterDiffAgent();
