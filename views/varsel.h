// The variable selection of source lines: the expression or brace under the
// pointer in a source line, the selected expression, its value and its
// default action, and the block that a brace opens or closes.
//
// Minimal for now: expressions are C identifiers joined by "." and "->";
// an expression that names a function is code, everything else a
// variable whose value needs the HLL evaluator and has none until then; a
// brace's block is the code of the brace's source line.  The variable views
// complete these with the evaluator, their menus and their windows.
#pragma once

#include <cstdint>
#include <string>

#include "core/address.h"

struct SourceFileRecord;

// Replaces the selection's expression text (empty clears it).
void VAR_SetSelectionText(std::string text);
const std::string& VAR_SelectionExpression();
// Parses the selected expression: 0 a variable (value text written when the
// value is known, else empty), 1 a function and 2 a label (the value text
// is its address); -1 when the selection is empty.
int VAR_ParseSelection(std::string& valueText);
// Runs a command of the variable menu (2 its default action); 1 done.
int VAR_ExecuteMenuCommand(int command);
// The address of the block of the brace on a source line; false when the
// line has no code (in the access class given).
bool VAR_SelectBraceBlock(const SourceFileRecord* source, std::uint32_t line, AccessWord access, AddressValue& block);
