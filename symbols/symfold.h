// Passes over the records of loaded programs: name clean-ups for
// cfront-style compilers, the loaders' module lookup and type folding.
#pragma once

#include <cstdint>

#include "symbols/symrec.h"

// Enumerator names of the current program are cut at their first "__".
void SYM_CfrontTrimEnumNames();
// Local variables of the current program lose numeric prefixes ("__1count"
// becomes "count", "__3_4_x" becomes "x").
void SYM_CfrontTrimLocalNames();
// The first module (or module piece) of the current program with this name.
ModuleRecord* SYMLOAD_FindModule(const char* name, std::uint32_t length);
// Folds the named types of the type index: incomplete types take the head
// of a complete one of the same name and program, equal copies are dropped.
void SYM_FoldTypes();
