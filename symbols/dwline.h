// The DWARF 2 and 3 line-number programs of ".debug_line": source files and
// line records of the compilation units that the entry reader made, read one
// unit at a time between the loader's time slices.  Also the small readers
// the DWARF parts share: LEB128 numbers, the source/header name test and the
// relocated copy of a debugging section.
//
// The section comes from outside: every read is checked against its unit
// and the section, so a damaged table ends with "#load_wrongitem" or a
// warning, never with a read beyond a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "symbols/dwarf.h"
#include "symbols/symrec.h"

// A function declaration line of a unit (address, file index, line), stored
// as a row behind the unit's line program.
struct DwarfDeclarationLine {
  std::uint32_t address = 0;
  std::uint32_t file = 0;
  std::uint32_t line = 0;
};

// What the line reader reads of a compilation unit.  The entry reader fills
// one per unit with a line table; the module is the unit's module record.
struct DwarfLineUnit {
  ModuleRecord* module = nullptr;
  ModuleRecord* owner = nullptr;          // the unit it was merged into, or null
  std::uint32_t lineOffset = 0xFFFFFFFFu;  // DW_AT_stmt_list; all ones: none
  std::string compDir;                     // DW_AT_comp_dir, may be empty
  std::string fullPath;                    // may be empty
  std::string producer;                    // DW_AT_producer text
  bool placedAtZero = false;
  bool read = true;  // the entry reader completed the unit
  std::vector<DwarfDeclarationLine> declarations;
};

// The ".debug_line" section of the running load.
struct DwarfLineSection {
  std::uint32_t fileOffset = 0;
  std::uint32_t size = 0;
  std::uint32_t base = 0;  // subtracted from every line-table offset
  bool bigEndian = false;
  bool adaUnitSeen = false;  // an Ada unit was read in this load
  // Overlay mode: the page entries of the section (offset of an address
  // operand, page), ascending, ended by the offset all ones; null: off.
  const DwarfOverlayEntry* overlays = nullptr;
};

// The load's tables of units by name and by full path and where a unit
// keeps its owner and full path, given by the loader.  A unit named after a
// header file takes the name of its first source file and is merged into a
// unit of that name or path; without the tables it is only renamed.
struct DwarfLineModuleServices {
  ModuleRecord* (*findByName)(const char* name, std::uint32_t length) = nullptr;
  ModuleRecord* (*findByPath)(const char* path, std::uint32_t length) = nullptr;
  void (*enterByName)(ModuleRecord* module) = nullptr;  // after a miss of findByName
  void (*enterByPath)(ModuleRecord* module) = nullptr;  // after a miss of findByPath
  void (*setOwner)(ModuleRecord* unit, ModuleRecord* owner) = nullptr;
  void (*setFullPath)(ModuleRecord* unit, const char* path) = nullptr;
  void (*markMerged)() = nullptr;
};
void DWARF_SetLineModuleServices(const DwarfLineModuleServices& services);

// The units of the entry reader with a line table, from the program's
// module list, and the entry reader's unit tables.
std::vector<DwarfLineUnit> DWARF_CollectLineUnits(ModuleRecord* first);
DwarfLineModuleServices DWARF_LineModuleServices();

// Lifetime of the table areas: the loader's close frees them.
void DWARF_SetLineSection(const DwarfLineSection& section);
const DwarfLineSection& DWARF_LineSection();
// Collects the units with a line table, in ascending line-table offset, and
// starts with the first of them.  The program's global module is never one.
void DWARF_BeginLineUnits(std::vector<DwarfLineUnit> units);
// The units of the list, sorted (for the loader and tests).
std::size_t DWARF_ListLineUnits(std::vector<DwarfLineUnit>& units);
// Reads units until the time slice of the running job has passed: 1 when
// units remain, 0 when all are read.  The bytes of the units read (each
// unit's length field included) are added to *bytes.
int DWARF_ReadLineTables(std::uint64_t* bytes);
// The line reader as a load step of other object formats with DWARF
// sections (the section and the units are set): 1 while units remain; at
// the end the loader's type tables are released, the types completed and
// the program fixed up, and 0 is answered.
int DWARF_LoadLineTables(bool bigEndian);
// Frees the unit list and the tables.
void DWARF_EndLineTables();

// Starts the relocation of a debugging section of a placed load (the
// relocation engine is the ELF loader's, symbols/ldelfplace.cpp): false at
// once when the relocation size is 0; else the load continues in the
// relocation states and then in the state next, and the caller reads the
// relocated copy at offset 0 of the load's temporary file.
bool DWARF_PrepareRelocatedSection(std::uint8_t next, std::uint32_t sectionOffset, std::uint32_t sectionSize,
                                   std::uint32_t relocationOffset, std::uint32_t relocationSize);

// False for names beginning with "<" or ending in ".h", ".H", ".inl", ".hpp",
// ".ipp", ".hxx" or ".tcc"; true for every other name.
bool DWARF_IsSourceName(const char* name);
