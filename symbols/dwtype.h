// DWARF type construction: the type entries of ".debug_info" become type
// records of the symbol database.
//
// The entry reader dispatches each type entry by its tag to one of the
// handlers below; every handler reads the entry's attributes itself, reads
// its children where the tag has some, and stores the finished record in
// the entry reference table slot of the entry (completing a placeholder
// there in place).  All handlers take the reader's work buffer (scratch for
// member and enumerator lists; nested children get the rest of it), the
// abbreviation of the entry (pointing at its tag) and the entry index.
#pragma once

#include <cstdint>

#include "symbols/symrec.h"

// ---- Tag handlers ---------------------------------------------------------------------------
void DWARF_ReadBaseType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                        std::uint32_t index);
// DW_TAG_pointer_type and DW_TAG_reference_type.
void DWARF_ReadPointerType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                           std::uint32_t index);
// const, packed, volatile and unspecified types.
void DWARF_ReadQualifierType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                             std::uint32_t index);
void DWARF_ReadTypedef(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                       std::uint32_t index);
void DWARF_ReadSubroutineType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                              std::uint32_t index);
void DWARF_ReadPointerToMemberType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                                   std::uint32_t index);
void DWARF_ReadSetType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                       std::uint32_t index);
void DWARF_ReadSubrangeType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                            std::uint32_t index);
void DWARF_ReadArrayType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                         std::uint32_t index);
void DWARF_ReadEnumerationType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                               std::uint32_t index);
// DW_TAG_structure_type, DW_TAG_class_type and DW_TAG_union_type.
void DWARF_ReadStructureType(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                             std::uint32_t index);
void DWARF_ReadNamespace(std::uint8_t* buffer, std::uint32_t size, const std::uint8_t* abbrev,
                         std::uint32_t index);

// ---- Services of the type builder -----------------------------------------------------------
// Creates the predefined basic types of a load (with "PACK" in the loader
// type pool); the entry reader calls it when it resets for a load.
void DWARF_CreatePredefinedTypes();
// The predefined type of a fundamental type code (0..39); "UNKNOWN" for
// codes without a type of their own.
TypeRecord* DWARF_PredefinedType(std::uint32_t code);
// The predefined unnamed function returning the given slot's type, and the
// default function type (returning "void").
TypeRecord* DWARF_PredefinedFunctionType(std::uint32_t code);
TypeRecord* DWARF_PredefinedPointerType(std::uint32_t code);
TypeRecord* DWARF_DefaultFunctionType();
// The pointer to "void (void::*)()": the type of artificial virtual-table
// pointer members.
TypeRecord* DWARF_VirtualTablePointerType();
// The size of the predefined pointer type "void *".
std::uint32_t DWARF_PointerSize();

// The function type of a subprogram with the given return type (none: void).
TypeRecord* DWARF_FunctionTypeOf(TypeRecord* returnType);
// An unnamed reference type (pointer size) to a type.
TypeRecord* DWARF_MakeReferenceType(TypeRecord* target);
// Enters a declaration record (kind 31) with the current entry's type and
// name in the slot of the given entry index.
void DWARF_DeclareMember(std::uint32_t index);
// True when a declaration record was entered during the load.
bool DWARF_HasDeclarations();
void DWARF_NoteDeclaration();
// True when a structure without members was read during the load.
bool DWARF_SawEmptyStructure();

// A new type record in the program's arena.
TypeRecord* DWARF_NewType(const TypeRecord& tmpl, const char* name, std::uint32_t length);

// The common store step: the record of a type built in tmpl (name given
// separately) for the entry index; completes a placeholder or an alias of
// the same name in place.
TypeRecord* DWARF_StoreType(std::uint32_t index, const TypeRecord& tmpl, const char* name,
                            std::uint32_t length);
