// The settings of the SETUP command group that other subsystems read.
//
// Minimal for now: the warn-stop flag (SETUP.WARNSTOP) that the command
// repetition and the script interpreter read, and the icon switch
// (SETUP.ICONS) of menu and element texts; the SETUP commands and the other
// settings come with the SETUP group.
#pragma once

bool SETUP_WarnStop();
void SETUP_SetWarnStop(bool on);
// Icon references in menu and element texts go to displays of level 48 and
// above while this is on (it is on at start).
bool SETUP_Icons();
void SETUP_SetIcons(bool on);
