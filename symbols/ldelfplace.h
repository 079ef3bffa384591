// Placed loads of relocatable ELF objects (the load option "RELOC"): the
// placement of the sections, the relocated values of the ELF symbols, the
// common symbols, the relocation of the debugging sections through a
// temporary file, and the shift of the records that the debugging
// information did not relocate.  Used by the ELF loader only.
//
// Relocation entries come from outside: every entry is checked against its
// section and the symbol table before it changes a byte, and a bad entry
// ends the load with "#load_wrongitem".
#pragma once

#include <cstdint>
#include <string>

#include "symbols/symrec.h"

struct BufferedFile;

// The load states of the relocation of a debugging section.
inline constexpr std::uint8_t kElfStateRelocRead = 14;
inline constexpr std::uint8_t kElfStateRelocApply = 15;
inline constexpr std::uint8_t kElfStateRelocWrite = 16;

// A new load: everything of the last placed load is dropped.
void ELF_ResetPlacement();
// Starts a placed load of a file with count section headers: the table of
// the sections and the "COMMON" entry (at index count), and the temporary
// file of the relocated copies.
void ELF_BeginPlacedLoad(std::uint32_t count, std::uint32_t fileLength, bool bigEndian);
bool ELF_IsPlacedLoad();
// The range record of an allocated section (its index below the count).
void ELF_NotePlacedSection(std::uint32_t index, RangeRecord* range, bool executable);
// Places the sections after the section pass and widens the program's code
// range by every executable section.
void ELF_PlaceSections(ProgramRecord* program);

// The relocation entry size of the file (8 for ".rel", 12 for ".rela").
void ELF_SetRelocationEntrySize(std::uint32_t size);
// The relocated-symbol table of a symbol table with count entries.
void ELF_BeginPlacedSymbols(std::uint32_t count);
// The value of the ELF symbol number index of a placed load: false when the
// symbol is not entered (an undefined symbol).  A common symbol is kept for
// ELF_AssignCommonSymbols.
bool ELF_PlaceSymbol(std::uint32_t index, std::uint32_t shndx, std::uint32_t size, std::uint32_t* value);
// The record entered for the symbol that ELF_PlaceSymbol saw last, when it
// was a common symbol.
void ELF_NoteCommonRecord(std::uint32_t index, SymbolRecord* record);
// Gives the common symbols their addresses behind the "COMMON" entry.
void ELF_AssignCommonSymbols();

// DWARF_PrepareRelocatedSection (symbols/dwline.h) starts the relocation
// of a debugging section.
// One step of the relocation states: the state to go on with.  Returns with
// the same state when the time slice passed.
std::uint8_t ELF_RelocationStep(std::uint8_t state);
// Puts the job's own file back after a relocated copy was read.
void ELF_RestoreInputFile();
// True once a relocation section was applied in this load.
bool ELF_RelocationApplied();

// The end of a placed load without applied relocations: the records of the
// program that lie in a placed section before placement move with it; of
// the globals only those behind lastSymbolGlobal (the last global of the
// symbol table, null: all).
void ELF_ShiftPlacedRecords(ProgramRecord* program, const SymbolRecord* lastSymbolGlobal);

// Releases the buffers, the tables and the temporary file.
void ELF_EndPlacedLoad();
