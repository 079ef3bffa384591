// Tables and passes that the ELF loader and its debug-information readers
// share: the name tables of modules, labels and types used during a load,
// the completion pass over the types of a loaded program, the release of
// the readers' type tables, and a path comparison.
#pragma once

#include <cstdint>

#include "symbols/symrec.h"

// The name hash of the loader tables; the label table also mixes in a word
// from the middle of long names.
std::uint32_t DWARF_NameHash(const char* name, std::uint32_t length, bool label = false);

// ---- Global labels -------------------------------------------------------------------------
// Name decorations that DWARF_BuildLabelTable takes.
enum class LabelDecoration : std::uint8_t {
  UnderscoreDigit = 0,    // "_" and a digit
  Cfront = 1,             // "_...__<digit>"; the leading "_" is dropped
  Sf = 2,                 // "__sf_"
  DoubleUnderscore = 3,   // "__<digit>" or "...__<digit>"
  Itanium = 4,            // "_ZN...E"
};
void DWARF_BuildLabelTable(LabelDecoration decoration);
bool DWARF_LabelTableBuilt();
SymbolRecord* DWARF_FindLabel(const char* name, std::uint32_t length);
// Puts a record in place of the label of the same name (or in the slot the
// last miss kept).
void DWARF_ReplaceLabel(SymbolRecord* record);
void DWARF_FreeLabelTable();

// ---- Types ---------------------------------------------------------------------------------
// Creates the type-name table for a program of typeCount types.
void DWARF_InitTypeNameTable(std::uint32_t typeCount);
void DWARF_FreeTypeNameTable();
std::uint32_t DWARF_TypeNameTableSize();
TypeRecord* DWARF_LookupTypeName(TypeRecord* type, const char* name, std::uint32_t length, bool insert);
// A new unnamed pointer (pointer size) to a type.
TypeRecord* DWARF_MakePointerType(TypeRecord* type);

// Compares two NUL-terminated paths with "/" and "\" equal: 0 when equal,
// else the difference of the first differing bytes.
int DWARF_SamePath(const char* a, const char* b);

// ---- What the readers saw during a load ----------------------------------------------------
// (The languages of the units are the reader's flags, symbols/dwarf.h.)
struct LoaderTypeFlags {
  bool emptyStructure = false;  // a structure without members was read
};
LoaderTypeFlags& ELF_TypeFlags();

// Releases the type pool of "PACK"/"FASTPACK" and the name tables above
// (the entry reader releases its own tables when it closes).
void ELF_FreeTypeTables();
// The completion pass at the end of a load over the current program's types.
void ELF_CompleteTypes();
