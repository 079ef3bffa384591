// The sYmbol command group and its settings commands: how names are matched,
// cut and shown, how source text is presented, which language expressions
// are read in and how the backtrace treats frames; and SETUP.sYmbol.
//
// Most settings live with the part of the symbol database that reads them
// (name settings, path settings, source settings, demangling settings); the
// frame settings of the backtrace are kept here.  The commands show their
// state on the message line before and after a change and write no STOre
// output.
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry;

// The backtrace settings of sYmbol.ASMFRAME and sYmbol.FRAME.
struct SymFrameSettings {
  bool assemblerFrames = true;     // ON: all frames, OFF: only HLL frames
  std::uint8_t prologue = 1;       // FRAME.PROLOG
  std::uint8_t symbolFrame = 1;    // FRAME.sYmbol
  std::uint8_t epilogue = 1;       // FRAME.EPILOG: 0 OFF, 1 ON, 2 UNRESTRICTED
};
SymFrameSettings& SYM_FrameSettings();

// sYmbol.FRAME.RELOAD: the owner of the functions' frame layouts registers
// the routine that forgets their prologue analyses.
using SymFrameReloadHook = void (*)();
void SYM_SetFrameReloadHook(SymFrameReloadHook hook);

// The state texts of the settings, as the commands show them.
std::string SYM_DemangleStateText();
std::string SYM_NameCharacterStateText();
std::string SYM_CaseStateText();
std::string SYM_LanguageStateText();

// Selects the current language by name (upper case, compared as names are
// under the CASE setting); false when no entry of the language table has it.
bool SYM_SelectLanguage(const char* name);

// The sYmbol group.  Later owners of sYmbol commands add their rows with
// SYM_RegisterCommandRows (appended; a row already entered is not entered
// twice).
extern CommandEntry SYM_CommandTable[];
void SYM_RegisterCommandRows(const CommandEntry* rows);
// The group's default command ("sYmbol" alone, or "sYmbol.NAME"): its owner
// registers the handler and the value word it is called with.
void SYM_SetDefaultCommand(int (*handler)(std::uintptr_t), std::uintptr_t value);
// Enters the sYmbol group and SETUP.sYmbol in the debugger's tables.
void SYM_RegisterCommands();
// The register names that sYmbol.POINTER takes: the number of a whole
// register by its upper-case name, -1 for other names.  The register view
// registers its names with the commands; until then every name is wrong.
void SYM_SetRegisterNames(int (*number)(const char* name));
