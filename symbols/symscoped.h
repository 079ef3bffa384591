// The scoped name of a symbol: "\" and the name of each element from the
// module (or the outermost element below the program) down to the symbol,
// blocks passed over.
#pragma once

#include <cstddef>

#include "symbols/symrec.h"

// Room a scoped name needs at most, with its terminating zero.
inline constexpr std::size_t kSymScopedNameMax = 4096;

// Writes the scoped name of the symbol into destination (size bytes, the
// terminating zero included) and returns its length; 0 and an empty text
// without a symbol.
int SYM_FormatScopedName(char* destination, std::size_t size, const SymbolRecord* symbol);
