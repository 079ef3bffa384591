// Internal links between the files of the symbol windows.
#pragma once

// The rows of sYmbol.INFO, sYmbol.VIEW and sYmbol.STATE.
void SYM_RegisterInfoCommands();
// Opens the function list (sYmbol.List.Function) with the arguments of the
// running command.
int SYM_OpenFunctionList();
// The row of sYmbol.STATE.
void SYM_RegisterStateCommands();
