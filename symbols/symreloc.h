// Moving the records of one program by an offset (a load offset, or the
// symbol relocation commands).
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "symbols/symrec.h"

// Moves the lists of the program.  With the code bit in the class word the
// whole program moves: its range, globals, sections, locals with their live
// ranges, modules, source files, lines, stack entries, frame rows and
// attributes; otherwise the globals, sections and static locals only.
void SYM_RelocateProgram(ProgramRecord* program, std::uint32_t offset, AccessWord classWord = kAccessProgram);

struct CommandEntry;
struct SymScope;

inline constexpr AccessWord kRelocClassMask = 0x30000000u;
inline constexpr AccessWord kRelocCodeClass = 0x11100000u;
inline constexpr AccessWord kRelocDataClass = 0x21100000u;

// Moves the records of every program that the scope holds and whose access
// shares a class bit with the class word; moved records get its space id.
void SYM_RelocateScope(AccessWord classWord, const SymScope& scope, std::uint32_t offset);
// Bracket every move of the commands; the end sorts the touched indexes.
void SYM_BeginRelocation(AccessWord classWord);
void SYM_EndRelocation(AccessWord classWord);

// The relocation of a program: its code and data base, its magic and the
// mark of the automatic relocation.
struct SymRelocationInfo {
  std::uint32_t codeBase = 0;
  std::uint32_t dataBase = 0;
  std::uint32_t magic = 0;
  bool autoPlaced = false;
};
SymRelocationInfo SYM_RelocationOf(const ProgramRecord* program);

// The database reset: bases, magics, passive addresses and AUTO are cleared.
void SYM_ResetRelocation();

// The sYmbol.RELOCate group.
extern CommandEntry SYM_RelocationCommandRows[];
