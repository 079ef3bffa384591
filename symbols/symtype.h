// Type naming and completion, and the structural type comparison behind
// the type hash of the loaders.
//
// Unnamed types get display names ("int *", "int [10]", "struct_@1"); sizes
// that the loader left open follow from bounds and element types.  One
// running number serves the anonymous structures, unions and enumerations;
// it restarts with the database.
#pragma once

#include <cstdint>
#include <string>

#include "symbols/symrec.h"

// The display name of an unnamed type into out; its length, or 0 when the
// base type has no name yet (that base type is then remembered).
std::size_t SYM_MakeTypeName(TypeRecord* type, std::string& out);
TypeRecord* SYM_MissingBaseType();
// Gives a type without a name its display name in the arena.
void SYM_EnsureTypeName(TypeRecord* type);
// An array whose size was set afterwards: its bounds follow from the size
// and its display name is made again.
void SYM_RenameSizedArray(TypeRecord* array);
// Restarts the numbering of anonymous types.
void SYM_ResetTypeNumbering();
// The language bits that decide the array notation.
void SYM_SetTypeLanguage(std::uint32_t bits);

// Structural hash and comparison (0: equal) to the given depth.
std::uint32_t SYM_TypeHash(const TypeRecord* type, int depth);
int SYM_TypeEqual(const TypeRecord* a, const TypeRecord* b, int depth);

// Names and sizes the types of the current program.
void SYMLOAD_CompleteTypes(std::uint32_t languageBits);
// The type hash of SYMLOAD_InternType: key mode 0 names and full
// structure, 1 without names, 2 long member lists by their ends, 3 named
// types by name alone.
void SYMLOAD_InitTypeHash(std::uint32_t expected, std::uint32_t mode);
void SYMLOAD_FreeTypeHash();
TypeRecord* SYMLOAD_InternType(const TypeRecord& tmpl);
// The stored type equal to tmpl, or null (the empty slot found is kept for
// an insertion); nothing stored.
TypeRecord* SYMLOAD_FindEqualType(const TypeRecord& tmpl);
// Sets the key mode of the comparison; returns the mode before.
std::uint32_t SYM_SetTypeKeyMode(std::uint32_t mode);
// Resolves the alias entries of the loader type table.
void SYMLOAD_ResolveTypeTableAliases();
// Moves the loader type table into the arena: every entry interned, the
// side records of the records stored anew copied out of the table's
// scratch pool and their references into the table replaced.  done, when
// given, is called with the table, the map of each entry to its record and
// the count.
using TypeTransferDone = void (*)(TypeRecord* table, TypeRecord* const* map, std::uint32_t count);
void SYMLOAD_TransferTypeTable(TypeTransferDone done);
// The per-type step of the transfer, for a type outside the table walk
// (while a transfer's map is known).
void SYMLOAD_TransferType(TypeRecord* type);
