// Symbol services that the processor support needs before the symbol
// database exists.  Minimal for now: no symbols are known, so every look-up
// answers "none"; the symbol database work takes these names over.
#pragma once

#include <cstdint>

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
