// Performance program files: one address range, address or symbol path per
// line, compiled into the entries of mode PROGRAM; the commands PERF.Program,
// PERF.ReProgram and PERF.ToProgram and the hooks of the program window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/host/address.h"

struct FileKind;

inline constexpr int kPerfProgramLines = 1024;     // address lines of one program
inline constexpr std::size_t kPerfLineTextMax = 255;

// The text of a line up to its comment (";" or "//"), trailing blanks, tabs,
// carriage returns and line feeds removed, cut to at most max characters.
std::string PERF_ReadLineText(std::string_view line, std::size_t max = kPerfLineTextMax);

// One line of a program (without its line feed): 1 with a range (start and
// end, the line text in text), 0 for an empty line, a comment or a single
// address.  Raises the parser's key for an argument that does not parse and
// "##PERF_ADR_FAT" for a name that is neither a symbol with a range nor a
// source line.
int PERF_ParseProgramLine(std::string_view line, AddressValue& start, AddressValue& end, std::string& text);

// Compiles a program text in two passes: the ranges are checked first
// ("##PERF_OVFL", "##PERF_OVL_AR", "##PERF_ADR_FAT" and the parser's keys
// leave the previous entries as they were), then the mode becomes PROGRAM
// with one entry per range and the program is kept under the name.
void PERF_CompileProgram(const std::string& text, const std::string& name);

// Mode PROGRAM was set: the kept program is compiled again (its name kept).
void PERF_ReloadProgram();
// The kept program text is forgotten.
void PERF_FreeProgramText();
// The kept program text (empty when none).
const std::string& PERF_KeptProgramText();

// The hooks of the program window: check the line at the cursor, check an
// edited line, compile the editor's text.
int PERF_CheckProgramLine(const char* line);
int PERF_CheckEditedProgramLine(const char* line);
int PERF_CompileEditorText(const char* name);
const FileKind& PERF_ProgramFileKind();

// PERF.Program [file] [line], PERF.ReProgram [file], PERF.ToProgram.
int PERF_CmdProgram(std::uintptr_t value);
int PERF_CmdReProgram(std::uintptr_t value);
int PERF_CmdToProgram(std::uintptr_t value);
// The program text that PERF.ToProgram compiles: one line per entry with a
// range, in display order (slot 0 left out).
std::string PERF_EntriesAsProgram();
