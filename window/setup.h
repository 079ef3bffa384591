// The settings of the SETUP command group that other subsystems read.
//
// Minimal for now: the warn-stop flag (SETUP.WARNSTOP) that the command
// repetition and the script interpreter read; the SETUP commands and the
// other settings come with the SETUP group.
#pragma once

bool SETUP_WarnStop();
void SETUP_SetWarnStop(bool on);
