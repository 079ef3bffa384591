// Preprocessor macros of the loaded programs by name.
#pragma once

#include <cstdint>

#include "symbols/symrec.h"

// The macro whose name (the definition head up to a "(") is the length
// characters of name, compared as the case setting of the symbol names
// says; none when the database holds no macros.
const MacroRecord* SYM_FindMacro(const char* name, std::int32_t length);
// Whether the database holds any macro.
bool SYM_HaveMacros();
