// Services of the variable views for other views: the names of the
// variables that the source lines at a code address refer to.
#pragma once

#include <cstdint>
#include <string>

#include "core/address.h"

struct SourceFileRecord;
struct SymbolRecord;

// Longest name collected; longer identifiers are skipped.
inline constexpr std::size_t kVarIdentifierMax = 246;

// Reads the source lines of the line record that holds the code address and
// collects the distinct identifiers in them (a letter or "_" followed by
// letters, digits or "_") that name a variable in the scope of the address,
// in the order of the text, into names[0 .. n-1] (and their symbols into
// symbols when given).  "return" is skipped unless keepReturn.  Stops after
// n names, at the end of the lines, or after 100 ms; answers the count.
int VAR_CollectIdentifiers(const AddressValue& address, std::string* names, const SymbolRecord** symbols, int n,
                           bool keepReturn);

// The expression (1) or brace (2) at the column (from 0) of a source line,
// of a source file, with its first and last column; 0 for nothing there.
int SYM_MatchBraces(const SourceFileRecord* source, std::uint32_t line, int column, int* start, int* end);

// Makes the expression at (line, columns) the variable selection.
void VAR_SetSelectionExpression(const SourceFileRecord* source, std::uint32_t line, int start, int end);
