// The ETA command group: the energy analysis of the analog channels that
// the Jaxtel probe or the integrator record beside the program trace (the
// trace list, nesting list, statistics and drawing measured in energy, the
// choice of the channels and the reset).
#pragma once

#include <cstdint>

struct CommandEntry;

extern CommandEntry ETA_CommandTable[];

// The group handler: the default trace objects, then the sub-command.
int ETA_CmdGroup(std::uintptr_t table);
// ETA.SELect [<item> ...]: up to six analog channels (none: all channels
// of the analog trace).
int ETA_CmdSelect(std::uintptr_t value);
// ETA.RESet
int ETA_CmdReset(std::uintptr_t value);

// Hangs the group on the top-level command table.
void ETA_RegisterCommands();
