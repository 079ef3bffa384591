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
