// The smaller Var commands: host variables of HLL types for scripts
// (Var.NEW, Var.NEWLOCAL, Var.NEWGLOBAL), HLL conditions of the script
// language (Var.IF, Var.WHILE), plots of arrays (Var.DRAW), the memory dump at the value of expressions
// (Var.DUMP) and the syntax check of an expression (Var.SHADOW).
//
// A host variable is a script macro record named with a leading backslash
// ("\cnt"); the evaluator finds it through the host-variable finder that
// VAR_InstallSmallCommands installs and addresses its bytes as host memory.
// It lives as long as the script level that holds it (the global level for
// Var.NEWGLOBAL).
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry;
struct HllHostRecord;
struct ScriptMacro;

// ---- Commands -------------------------------------------------------------------------------------
// value 0 NEW, 1 NEWGLOBAL, 2 NEWLOCAL: "[type] \name".
int VAR_NewCommand(std::uintptr_t value);
// value 0 IF, 1 WHILE: "[%option ...] hll-condition".
int VAR_IfCommand(std::uintptr_t value);
// "[%option ...] hll-array ... (at most 6) [value [value]] [/style ...]":
// plots the arrays (or the number members of one array of structures) in
// the graphic window; the values are the vertical scale (value per pixel
// row) and the value at the bottom row.
int VAR_DrawCommand(std::uintptr_t value);
// "[%option ...] hll-expression ... [/option ...]".
int VAR_DumpCommand(std::uintptr_t value);
// "[%option ...] hll-expression".
int VAR_ShadowCommand(std::uintptr_t value);

// The rows of these commands in the Var group.
extern CommandEntry VAR_SmallCommands[];
// Registers the rows and the host-variable finder (start-up).
void VAR_InstallSmallCommands();

// ---- Host variables ---------------------------------------------------------------------------------
// The finder of the evaluator: the host variable of that name (without its
// backslash) visible from the current script level, or null.
HllHostRecord* VAR_FindHostVariable(const char* name);
// The macro-list line of a host variable: "(type) \name", with
// " (out of date)" when the symbols were loaded again since it was made.
void VAR_PrintHostVariable(const ScriptMacro& macro, std::string& out);
// Frees what a host variable holds (its evaluation context and bytes).
void VAR_ReleaseHostVariable(ScriptMacro& macro);
// The number of host variables alive (for tests).
int VAR_HostVariableCount();

// ---- Completion ---------------------------------------------------------------------------------------
// The completion of a variable argument being typed (the "<var>" item of
// every Var command): members after "." and "->", enumerators after "=" for
// an enumeration on the left, else the variables whose names begin with the
// word.  Fills the completion list; *column becomes the word's column.
// 0 when nothing is offered.
int VAR_CompleteVarArgument(const char* text, int* column);

// ---- Conditions -------------------------------------------------------------------------------------
// Evaluates an HLL condition as a 64-bit integer; an HLL error is reported
// at the command cursor (column of the error added) and leaves the command.
std::int64_t VAR_EvalCondition(const char* text, std::int32_t length);
