// Services of the variable views for other views: the names of the
// variables that the source lines at a code address refer to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/host/address.h"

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

struct CommandEntry;
struct TypeRecord;
struct VarExpr;

// ---- Argument items of commands that take a variable ---------------------------------------
// Enables (optionsAllowed) or disables the "/" options row of the
// variable-argument table and pushes the table as the next parse level.
void VAR_SetCommandFlag(int optionsAllowed);
// Records the "<var>" row of that table as the matched item.
void VAR_RefreshCommandEntry();

// ---- Evaluation services ------------------------------------------------------------------
// The lvalue at the argument cursor, evaluated without side effects with
// the program counter at scope: a variable in memory gives its first and
// last address (register -1, or the register that holds its address); a
// variable in a register gives start = end = {register, 0} and register
// -2.  An empty argument (or a preview) gives register -2 and {0, 0}.
// Errors are reported at the argument; "#hll_nolvalue" for any other value.
// Answers the length of the expression.
int VAR_ParseLvalueRange(const AddressValue* scope, int* outRegister, AddressValue* outStart, AddressValue* outEnd);
// A condition at the argument cursor: evaluated once at scope (no side
// effects) as a number, so that errors are reported at once; the value is
// not kept.  Answers the length; outText receives its start.
int VAR_CheckHllCondition(const AddressValue* scope, char** outText);
// The 64-bit value of the expression at the argument cursor (no side
// effects): 1 with out set, 0 for an empty argument.
int VAR_ParseHllInt64(std::int64_t* out);
// The value of an expression text as 32 bits (full access): 1 with out
// set, 0 on any error; nothing is shown.
int VAR_EvalHllToInt32(const char* text, std::int32_t* out);
// Evaluates n entries (each with its own format) as numbers: values[i]
// the low word (-1 when that entry failed), out64 the first one's value.
// 1 done; the code of the last emulator error when an entry failed with
// one; -1 when the first entry failed otherwise.
int VAR_EvalExprLines(VarExpr* const* entries, int n, std::int64_t* out64, std::int32_t* values);

// The expression (1) or brace (2) at the column of a line of text (tabs
// expanded), with its first and last column; 0 for nothing there.
int SYM_MatchBraces(std::string_view line, int column, int* start, int* end);

// ---- Expression rules ---------------------------------------------------------------------
// The parent of an access path ("a.b[3]" -> "a.b", "p->x" -> "p"): 1 with
// the parent written to out (when given), 0 when there is none.
int VAR_ParentExpression(std::string* out, std::string_view text);
// Whether type a is type b, its element, or the type of one of its members
// (or their elements).
int VAR_IsRelatedType(const TypeRecord* a, const TypeRecord* b);

// Registers the services that the breakpoints use (start-up).
void VAR_InstallServices();

// The drop-down list of a command edit field (the Watch window's field):
// the selection's expression when there is one, then the command history,
// newest first, the items separated by byte 0x01.
std::string VAR_ExpandCommandTemplate();
