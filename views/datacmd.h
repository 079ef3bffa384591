// The command tables of the Data group and of the PER.Set and PER.In
// commands of the debugger.
#pragma once

struct CommandEntry;

extern CommandEntry DATA_CommandTable[];
extern CommandEntry PER_CommandTable[];

// Rows of the Data group whose commands belong to a folder above this one
// (Data.LOAD and Data.SAVE of the load framework).  Their owner enters them
// at start-up: at most four rows, ended by a row whose flags are 0.
void DATA_RegisterRows(const CommandEntry* rows);
