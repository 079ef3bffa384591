// Symbol services that the processor support needs before the symbol
// database exists.  Minimal for now: no symbols are known, so every look-up
// answers "none"; the symbol database work takes these names over.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emu/emucore.h"

// Copies the name of the symbol that fits (value, register index) at the
// place of use into destination (room for width characters) and returns its
// length; 0 when width <= 0 or nothing is found.  Register index -1: the
// symbol at address value; -2: the variable held in register value; a
// base register: the variable at offset value from it.  A name longer than
// width is cut to width - 1 characters followed by the byte 0x1D.
int SYM_CopySymbolName(char* destination, const AddressValue& place, std::uint32_t value,
                       int registerIndex, int width);

// Nonzero when the address holds Java byte code.
int JAVA_IsBytecodeAddress(const AddressValue& address);

// Whether addresses carry space ids (the space mode of the symbol database).
// Minimal for now: off until the symbol database offers the switch.
int SYM_SpaceMode();
void SYM_SetSpaceMode(int on);
// Calls the callback for every symbol whose name matches the pattern
// (with "*").  Minimal for now: no symbols are known.
void SYM_EnumerateMatching(const char* pattern, void (*callback)(const char* path));
// Opens the symbol browser for a pattern.  Minimal for now: the symbol
// commands come later; the pattern is remembered.
void SYM_OpenBrowse(int kind, const char* pattern);
const char* SYM_LastBrowsePattern();

// Line records and function symbols of the program.  Minimal for now: the
// loaders of the symbol database fill them later; until then only the
// SYM_Add* calls (tests, hand-made programs) provide them.  A line record
// covers start..end (end + 1 == start: a line without code); a function
// covers start..end inclusive.
struct SymLineRecord {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t line = 0;
};
struct SymFunction {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string name;
  // Epilogue scopes (nested scope kind 4, flag 2): start..end inclusive.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> epilogues;
  // The return record: 0 not looked for, 1 none, 2 known (returnPoints).
  int returnState = 0;
  std::vector<std::uint32_t> returnPoints;
};
void SYM_AddLineRecord(const SymLineRecord& record);
void SYM_AddFunction(const SymFunction& function);
void SYM_ClearProgram();
// The line record that covers the address (an empty line at its start
// included), or null.
const SymLineRecord* SYM_FindLineRecord(std::uint32_t address);
// The line record that begins exactly at the address, or null.
const SymLineRecord* SYM_FindExactLineRecord(std::uint32_t address);
// The first line record after the given one (in address order), or null.
const SymLineRecord* SYM_NextLineRecord(const SymLineRecord* record);
// The function symbol that holds the address, or null.
SymFunction* SYM_FindSymbolAtAddress(std::uint32_t address);
