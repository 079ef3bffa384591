// Internal services of the ".debug_info" reader shared by its source files
// (entries, program structure, fix-ups); not for other readers.
#pragma once

#include <cstdint>
#include <string>

#include "symbols/dwarf.h"

// An entry as the dispatch hands it to a tag handler.
struct DwarfEntryContext {
  DwarfAbbrev abbrev;
  std::uint32_t index = 0;
  std::uint8_t* work = nullptr;
  std::uint32_t workSize = 0;
};

// Tag handlers of the program structure.
void DWARF_ReadCompileUnit(const DwarfEntryContext& e);
void DWARF_ReadModuleEntry(const DwarfEntryContext& e);
void DWARF_ReadSubprogram(const DwarfEntryContext& e);
void DWARF_ReadBlock(const DwarfEntryContext& e);
void DWARF_ReadVariable(const DwarfEntryContext& e);
void DWARF_ReadLabel(const DwarfEntryContext& e);
void DWARF_ReadEnumerator(const DwarfEntryContext& e);
// A call site and its parameters (GNU's DWARF 3 form): the call-site table.
void DWARF_ReadCallSite(const DwarfEntryContext& e);
void DWARF_ReadCallSiteParameter(const DwarfEntryContext& e);

// The type construction as the reader sees it: the predefined types of the
// load, the type entries, and the types the program structure makes.
void DWARF_CreatePredefinedTypesOfLoad();
TypeRecord* DWARF_UnknownType();
TypeRecord* DWARF_VoidType();
void DWARF_ReadTypeEntry(const DwarfEntryContext& e);
// The function type of the subprogram whose attributes were just read.
TypeRecord* DWARF_FunctionTypeOfEntry(const DwarfEntryContext& e);
TypeRecord* DWARF_ReferenceTo(TypeRecord* type);
// Stores a kind-28/31 declaration record with a type and a name in the slot
// of an entry index, completing a placeholder in place.
TypeRecord* DWARF_StoreDeclaration(std::int64_t index, std::uint8_t kind, TypeRecord* type, const char* name,
                                   std::uint32_t length);

// Reads entries of a child list (after a handler pushed a scope) is left to
// the unit loop; these give the reader's position state to the handlers.
bool DWARF_InUnitEntry();
// The ".debug_loc" and ".debug_ranges" sections.
const DwarfSpan& DWARF_LocSection();
const DwarfSpan& DWARF_RangesSection();
// Reads a frame-base location list at a ".debug_loc" offset into stack
// entries of the program.
void DWARF_ReadFrameBaseList(std::uint32_t offset, AccessWord access);
// A placeholder was made for an entry index: the open module type range
// reaches at least that far.
void DWARF_NotePlaceholder(std::int64_t index);
// Pops one scope (code 0 of a child list).
void DWARF_PopScope();
// The basic types the type construction published for the producer detection.
void DWARF_PublishBasicTypes(const BasicTypeTable& table);
const BasicTypeTable& DWARF_PublishedBasicTypes();

// The DW_AT_name of the first entry of a unit of a later DWARF version
// whose header is at [at, end) of ".debug_info" ("" when it cannot be
// told).
std::string DWARF_LaterUnitName(std::uint32_t at, std::uint32_t end, bool wide, std::uint32_t version);

// Reports a refused location expression at the place: an operation the
// reader does not read once per load and operation, a malformed expression
// at its place.
void DWARF_WarnRefusedLocation(const DwarfLocationFault& fault);
// The location of a value that is not available there (as an optimised
// program leaves many): a location code that locates nothing.
DwarfLocation DWARF_NotAvailableLocation();
// The location of a parameter's value where only its value at the
// function's entry is known: that of the register it arrived in, marked as
// such (a location code shared by the load's parameters of that register).
DwarfLocation DWARF_EntryValueOnlyLocation(std::uint32_t reg);
// Forgets the warnings and the location code of the last load.
void DWARF_ResetLoadWarnings();

// The offset in ".debug_info" where the entry being read begins: the place
// named while the reader is in that section.
std::uint32_t DWARF_EntryStart();
