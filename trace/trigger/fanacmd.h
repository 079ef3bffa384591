// The commands of the trace analyzer's trigger program and its life: the
// program editor "TRIGGER" (Analyzer.Program) with its check and compile
// operations, Analyzer.ReProgram of a file or of the open editor's text,
// the empty program of the analyzer reset, the recompilation of the stored
// program after every breakpoint planning and the script function A.DSEL().
//
// While the debug interface runs its own trace preprocessor (ANA_IcdMode())
// Program, ReProgram and the reset hand over to the ICD compiler
// (trace/trigger/icdcmd.h).
//
// A compilation switches an armed analyzer off and arms it again after a
// good one.  A program with an error is replaced by the empty program and
// leaves no file name; the text of the last good program stays stored.
#pragma once

#include <cstdint>

struct CommandEntry;
struct FileKind;

// The empty program: no declarations, no command lines.
inline constexpr const char* kFanaEmptyProgram = "\n \n\n";

// The program editor's kind (the mode word 0x708 while a program file is
// known, 0x508 without) with the editor's top softkey table.
const FileKind& FANA_EditorKind();

// Analyzer.Program: opens the program editor, on the last good file when
// one is known.
int FANA_Program(std::uintptr_t value);
// Analyzer.ReProgram [<file>]: compiles the file, else the text of the
// current program editor, else the empty program.
int FANA_ReProgram(std::uintptr_t value);

// The load operation of Analyzer.ReProgram (the file's text at the parse
// cursor; warnings suppressed) and the editor's compile (warnings shown):
// 1 when the program compiled, 0 after its error was shown (the empty
// program then holds the analyzer).
int FANA_LoadProgramFile(const char* name);
int FANA_EditorCompile(const char* name);
// The editor's checks of the text being typed (the softkey pass), as it
// stands and with a line end appended: 1 when the text is fine so far.
int FANA_EditorCheck(const char* text);
int FANA_EditorCheckLine(const char* text);

// Compiles the empty program (the file name is emptied); 1 when it compiled.
int FANA_ClearProgram();
// The analyzer reset: every allocated level is written again with the
// empty program.
void FANA_ResetProgram();
// The stored program again after a breakpoint planning (the breakpoints of
// its ADDRESS declarations stay as they are); raises the program's error.
void FANA_ReProgramStored();

// A.DSEL(): the data widths of the DATA declaration on trigger hardware
// with 8 levels, a single blank on hardware with 4.
void FANA_DselList(void* result, const void* const* arguments);

// Fills the Analyzer group's PROGRAM and REPROGRAM rows and makes the
// stored program the compiler of the breakpoint planning.
void FANA_RegisterCommands();
