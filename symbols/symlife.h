// The life of the symbol database: start-up with the built-in types, the
// complete reset, the deletion of one program, the Java program of the class
// loader, the loaded-file table and the switch to space-qualified addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/host/address.h"
#include "symbols/symrec.h"

// Start-up: an empty database with the default loaded-file entry.
void SYM_Init();
// Removes every program and everything derived from them, and then calls
// the reset hooks.
void SYMLOAD_ResetDatabase();
// Owners of settings that go back to their start-up values with every
// reset of the symbol database register a hook at start-up; each is called
// once per reset, in the order of registration (a hook registered twice is
// kept once).
using SymResetHook = void (*)();
void SYM_AddResetHook(SymResetHook hook);
void SYM_RemoveResetHook(SymResetHook hook);
// Owners of texts that are evaluated against the symbols register a hook at
// start-up; it is called once the symbols changed: after each load and each
// merge of symbols (the indexes sorted) and after each reset (behind the
// reset hooks).  Registered twice, a hook is kept once.
void SYM_AddChangedHook(SymResetHook hook);
void SYM_NotifyChanged();
// The entry address of the program loaded first since the database was
// reset (an executable's entry point); none before.  The frame that holds it
// is the outermost one of a backtrace.
void SYMLOAD_NoteProgramEntry(std::uint32_t address);
std::optional<std::uint32_t> SYM_ProgramEntry();
void SYMLOAD_DeleteProgram(ProgramRecord* program);
void SYMLOAD_DeleteProgramByName(const char* name);
// Frees the current program after a failed load or a load without symbols.
void SYMLOAD_DiscardProgram();
// The end of a load: merges the current program into the indexes; with
// several files to come (MULTIFILE) the sorts wait for the last of them.
void SYMLOAD_SortProgram(bool multiFile);
// The end of a load that keeps no symbols (interrupted, failed, NOSYMBOL):
// the new program goes, the programs loaded before stay as they were.
void SYMLOAD_FinishUnsorted();
// Makes the Java program of that name current (emptied) or creates it.
ProgramRecord* SYMLOAD_OpenJavaProgram(const char* name);

// ---- Programs created by command ("user defined symbols") ----------------------------------
// The one open while the symbol commands add to it, its "Global" module,
// and the older program of the same name it replaces at the next commit.
struct UserProgram {
  ProgramRecord* open = nullptr;
  ModuleRecord* global = nullptr;
  ProgramRecord* replaced = nullptr;
};
UserProgram& SYM_UserProgram();
// Opens the program created by command with that name for more records
// (its lists start empty, its records stay in the indexes), else creates it.
void SYMLOAD_OpenUserProgram(const char* name);
// Creates a program created by command: the name without directory and last
// extension ("(name)" without its parentheses); an older one of that name is
// replaced at the next commit.  Answers its "Global" module.
ModuleRecord* SYMLOAD_NewUserProgram(const char* name);
void SYMLOAD_DeleteUserProgram(const char* name);
// Forgets the open program created by command and its records.
void SYMLOAD_DropUserProgram();
// The adds of the symbol commands: each opens the program "User" when none
// is open; an error resets the whole database.  The records become visible
// with the next SYMLOAD_CommitChanges (symbols/symindex.h).
ModuleRecord* SYM_NewModule(const AddressValue& start, std::uint32_t end, const char* name);
SymbolRecord* SYM_NewFunction(const AddressValue& start, std::uint32_t end, const char* name);
SymbolRecord* SYM_NewLabel(const AddressValue& start, std::uint32_t end, const char* name);
SymbolRecord* SYM_NewSymbol(const AddressValue& start, const char* name);
MarkerEntry* SYM_NewMarker(const MarkerEntry& entry);
AttributeEntry* SYM_NewAttribute(const AttributeEntry& entry);
MacroRecord* SYMLOAD_NewMacro(const char* content, const char* name);

// ---- The keyword table of the source colouring -------------------------------------------
// Enters a word with its value, or gives a word already there the new
// value; a word whose probes all meet other words is not entered.
void SYM_DefineKeyword(const char* word, std::uintptr_t value);
// The value of a word, 0 when it is no keyword.
std::uintptr_t SYM_FindKeyword(const char* word, std::size_t length);
// The built-in keywords (value 1) only.
void SYM_ResetKeywords();
// The keywords in the order they were defined: their number, and the word
// and value of one (false beyond the last).
std::size_t SYM_KeywordCount();
bool SYM_KeywordAt(std::size_t index, std::string_view* word, std::uintptr_t* value);

// The diagnostic switches of the symbol database: 0 clears the virtual-frame
// diagnostics, 0x1055 sets it, 1 lists the switches.
void SYM_DiagSwitch(std::uint32_t code);
bool SYM_VirtualFrameDiagnostics();

// The loaded-file table; entry 0 is the default entry.
int SYM_LoadedFileCount();
LoadedFileEntry* SYM_LoadedFileAt(int index);
// The entry whose language the expressions are parsed in (its flags choose
// the grammar, its basic types the types of constants); entry 0 after a
// reset or for an index out of range.
int SYM_CurrentLanguageIndex();
void SYM_SetCurrentLanguageIndex(int index);
LoadedFileEntry* SYM_CurrentLanguage();
// Registers a loaded file of the current program and makes it the current
// loaded-file index; its basic types start as the default ones.
// With a template: an entry of the current program with the same language
// bits, name and text becomes current (0); else a new entry (1), in the
// first free place, owned by the current program and starting with the
// default basic types.  Without a template entry 0 becomes current (0).
int SYMLOAD_RegisterLoadedFile(const LoadedFileEntry* entry);
// The same for a file known by name and language bits; answers the index
// of the entry that became current.
int SYMLOAD_RegisterLoadedFile(const char* name, std::uint32_t languageBits);
void SYMLOAD_ClearLoadedFiles(const ProgramRecord* program);
// Selects the current program of the symbol views among the programs of
// the loaded files by their language bits (priority 2, 0x80, 0x20, 4, 1,
// 0x40, else the first); none when no file belongs to a program.  Done
// after every load and every deletion of a program.
void SYM_SelectDefaultProgram();
ProgramRecord* SYM_DefaultProgram();

// Space-qualified symbol addresses: refused with "#load_iclf" while symbols
// are loaded.
int SYM_SpaceMode();
void SYM_SetSpaceMode(int on);
// The widths of the address columns of the listings for the space mode.
int SYM_AddressColumnWidth(int wide);

// Bytes written by the loads since the last reset.
std::uint32_t& SYM_LoadedBytes();
