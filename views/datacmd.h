// The command tables of the Data group and of the PER.Set and PER.In
// commands of the debugger.
#pragma once

struct CommandEntry;

extern CommandEntry DATA_CommandTable[];
extern CommandEntry PER_CommandTable[];
