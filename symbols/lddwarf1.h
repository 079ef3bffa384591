// The reader of DWARF version 1 (".debug" entries and ".line" rows) for the
// ELF loader.  The entries are a flat sequence whose nesting is given by
// sibling offsets; they become modules, functions, blocks, variables,
// labels and types, the rows line records of the units' source files.
#pragma once

#include <cstdint>
#include <vector>

// Starts the entries of the section (held in memory) in the file's byte
// order.
void DWARF1_StartDebug(const std::vector<char>* section, bool bigEndian);
// Reads entries until the deadline (OS_GetTimeMs) has passed: 1 while
// entries remain, 0 at the end.
int DWARF1_ReadEntries(std::uint32_t deadline);
// The rows of ".line" for the DWARF 1 units of the program; with
// "INCLUDE" the source information (".debug_srcinfo", ".debug_sfnames",
// empty when the file has none) names the files of runs of rows.
void DWARF1_BeginLines(const std::vector<char>* section, std::uint32_t address, bool bigEndian,
                       const std::vector<char>* srcinfo, const std::vector<char>* sfnames);
int DWARF1_ReadLines(std::uint32_t deadline);
void DWARF1_Close();
