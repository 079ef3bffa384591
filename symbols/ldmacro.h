// The reader of ".debug_macinfo" (load option "MACRO"): the macro
// definitions of every unit with a macro table become macros of the
// program, which the HLL expressions expand.
#pragma once

#include <cstdint>
#include <vector>

struct ModuleRecord;

// Starts with the program's modules from first on; the section is held in
// memory, its address is subtracted from the units' macro offsets.
void DWARF_BeginMacros(const std::vector<char>* section, std::uint32_t address, ModuleRecord* first);
// Reads the tables of units until the deadline (OS_GetTimeMs) has passed:
// 1 while units remain, 0 at the end.
int DWARF_ReadMacros(std::uint32_t deadline);
