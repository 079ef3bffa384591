// The commands of the load framework and of the symbol database in the
// command tables.
#pragma once

// Enters the rows of Data.LOAD, Data.SAVE and Register.RELOAD into their
// command groups and registers the sYmbol command groups (once; later calls
// do nothing).  Part of the program's start-up.
void LOAD_RegisterCommands();
