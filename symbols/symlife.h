// The life of the symbol database: start-up with the built-in types, the
// complete reset, the deletion of one program, the Java program of the class
// loader, the loaded-file table and the switch to space-qualified addresses.
#pragma once

#include <cstdint>

#include "symbols/symrec.h"

// Start-up: an empty database with the default loaded-file entry.
void SYM_Init();
// Removes every program and everything derived from them.
void SYMLOAD_ResetDatabase();
void SYMLOAD_DeleteProgram(ProgramRecord* program);
void SYMLOAD_DeleteProgramByName(const char* name);
// Frees the current program after a failed load or a load without symbols.
void SYMLOAD_DiscardProgram();
// The end of a load: merges the current program into the indexes; with
// several files to come (MULTIFILE) the sorts wait for the last of them.
void SYMLOAD_SortProgram(bool multiFile);
// The end of a load that keeps no symbols (interrupted, failed, NOSYMBOL):
// the new program goes, the programs loaded before stay as they were.
void SYMLOAD_FinishUnsorted();
// Makes the Java program of that name current (emptied) or creates it.
ProgramRecord* SYMLOAD_OpenJavaProgram(const char* name);

// The loaded-file table; entry 0 is the default entry.
int SYM_LoadedFileCount();
LoadedFileEntry* SYM_LoadedFileAt(int index);
// Registers a loaded file of the current program and makes it the current
// loaded-file index; its basic types start as the default ones.
int SYMLOAD_RegisterLoadedFile(const char* name, std::uint32_t languageBits);
void SYMLOAD_ClearLoadedFiles(const ProgramRecord* program);

// Space-qualified symbol addresses: refused with "#load_iclf" while symbols
// are loaded.
int SYM_SpaceMode();
void SYM_SetSpaceMode(int on);
// The widths of the address columns of the listings for the space mode.
int SYM_AddressColumnWidth(int wide);

// Bytes written by the loads since the last reset.
std::uint32_t& SYM_LoadedBytes();
