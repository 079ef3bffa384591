// The entry points of the ICD trigger compiler: the program editor
// "TRIGGER" of Analyzer.Program, Analyzer.ReProgram of a file or of the
// open editor's text, the default program of the analyzer reset, and the
// dead-time commands Analyzer.SET_DT_CR, SET_DT_F, SET_DT_LV, SET_DT_MUXLV
// and SET_DT_DEFAULTS.  The trace-analyzer compiler's commands hand over to
// them while the debug interface runs its own trace preprocessor
// (ANA_IcdMode()).
//
// A compilation switches the analyzer off and arms it again after a good
// one when it was armed.  A program with an error is replaced by the
// default program and leaves no file name.
#pragma once

#include <cstdint>

struct CommandEntry;
struct FileKind;

// The default program: SAMPLE.ENABLE as the only global instruction.
inline constexpr const char* kAnaIcdDefaultProgram = "s.e\n\n\n";

const FileKind& ANAICD_EditorKind();

// Analyzer.Program: opens the program editor, on the last good file when
// one is known.
int ANAICD_Program();
// Analyzer.ReProgram [<file>]: compiles the file, else the text of the
// current program editor, else the default program.
int ANAICD_ReProgram();
// The default dead times and the default program (download sub-code 1),
// the file name emptied; the result of the trapped compilation.
int ANAICD_LoadDefaultProgram();

// The callbacks: the editor's compile (warnings shown) and the load of
// Analyzer.ReProgram (quiet), both on the text at the parse cursor; the
// editor's checks of the text being typed.
int ANAICD_ProgramCallback(const char* name);
int ANAICD_ReProgramCallback(const char* name);
int ANAICD_EditorCheck(const char* text);
int ANAICD_EditorCheckLine(const char* text);

// The dead-time commands (value 1 CR, 2 F, 3 LV, 4 MUXLV, 5 DEFAULTS).
int COMEMU_ANAICD_Set_Deadtimes_Parse(std::uintptr_t which);
// Their rows (ended by a zero row).
CommandEntry* ANAICD_DeadTimeRows();

// Puts the dead-time rows into the first empty program-keyword table of the
// Analyzer group.
void ANAICD_RegisterCommands();
