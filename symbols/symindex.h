// The global indexes of the symbol database and the merge of a loaded
// program into them.
//
// Each index is an array of record pointers shared by all programs, sorted
// by start address (names for sources, macros, named types and the search
// list); with space-qualified addresses it is cut into one slice per space
// id.  A merge appends a program's records and sorts with run detection, so
// that adding a program to sorted indexes costs little more than a pass.
#pragma once

#include <cstdint>
#include <vector>

#include "symbols/symrec.h"
#include "symbols/symsort.h"

template <class T>
struct SymIndex {
  std::vector<T*> entries;
  std::vector<SpaceSlice> slices;  // only with space-qualified addresses
  // The starts of the entries, side by side for the lookups' searches; used
  // only while it has one key per entry.
  std::vector<std::uint32_t> keys;
};

struct SymIndexes {
  SymIndex<SymbolRecord> address;   // all globals
  SymIndex<SymbolRecord> function;  // the functions among them
  SymIndex<ModuleRecord> module;
  SymIndex<RangeRecord> section;
  SymIndex<LineRecord> line;
  SymIndex<StackEntry> stack;
  SymIndex<FrameRow> frame;
  SymIndex<AttributeEntry> attribute;
  SymIndex<MarkerEntry> marker;
  SymIndex<LoadedRangeEntry> loadedRange;
  std::vector<SourceFileRecord*> source;
  std::vector<MacroRecord*> macro;
  std::vector<SymbolRecord*> local;  // list order
  // Named types first (sorted by name), then the unnamed ones.
  std::vector<TypeRecord*> type;
  std::size_t namedTypes = 0;
  std::vector<SymbolRecord*> searchList;
  bool unsorted = false;      // merged while sorting was off
  bool sortEnabled = true;
  std::uint32_t changeCounter = 0;
};

const SymIndexes& SYM_Indexes();
// The named part of the type index for the passes that fold types in it.
std::vector<TypeRecord*>& SYM_TypeIndexForFolding(std::size_t** namedCount);

// Settings of the symbol names that the orders read.
struct SymNameSettings {
  char prefix = 0;
  char prefix2 = 0;
  char postfix = 0;
  bool caseInsensitive = false;
};
SymNameSettings& SYM_NameSettings();

// Name comparison through the primary collation, then (unless symbols are
// case-insensitive) the secondary one.
int SYM_CompareCollated(const char* a, std::uint32_t aLength, const char* b, std::uint32_t bLength);
int SYM_CompareCollatedPrimary(const char* a, std::uint32_t aLength, const char* b, std::uint32_t bLength);
// The 256 weights of the names' case setting: case-sensitive (each
// lower-case letter just before its capital) or both cases equal.
const std::uint8_t* SYM_NameCollation();
// The name order of two texts (the symbol prefix and postfix characters,
// then the collation); SYM_SymbolNameOrder orders equal names by kind and
// start.
int SYM_NameTextOrder(const char* a, std::uint32_t aLength, const char* b, std::uint32_t bLength);
int SYM_SymbolNameOrder(const SymbolRecord* a, const SymbolRecord* b);
int SYM_SymbolTieOrder(const SymbolRecord* a, const SymbolRecord* b);
int SYM_LineTieOrder(const LineRecord* a, const LineRecord* b);

// Walks the line index and chains its records (next) in index order.
void SYM_ChainLineIndex();
// The line index, for the completion of a source's line records (which
// changes their lines, not their order).
std::vector<LineRecord*>& SYM_LineIndexEntries();
// The source index, for the merge of source records of one path.
std::vector<SourceFileRecord*>& SYM_SourceIndexEntries();
// After starts of line records were moved (their order kept): the search
// keys of the line index follow.
void SYM_RefreshLineKeys();
// The line-mode flags that the loads passed (cleared by the reset).
std::uint32_t SYM_LineModeFlags();
void SYM_SetSortEnabled(bool on);

// Merges the current program into the indexes (the load's last step).
void SYMLOAD_MergeNewProgram();
// Sorts and cleans the lines of the current program before the merge.
void SYMLOAD_BuildLineIndex(std::uint32_t flags);
std::uint32_t SYMLOAD_CloseLineRanges(LineRecord** lines, std::uint32_t count);
// Loader sorts of the current program: its functions by start (tie order)
// into out, their count returned; a symbol list of count records sorted
// by start and relinked, its new head returned and its tail stored; the
// same ordered by space id first.
std::uint32_t SYMLOAD_FunctionArray(std::vector<SymbolRecord*>& out);
SymbolRecord* SYMLOAD_SortListByAddress(std::uint32_t count, SymbolRecord* head, SymbolRecord** tail);
SymbolRecord* SYMLOAD_SortListBySpace(std::uint32_t count, SymbolRecord* head, SymbolRecord** tail);
// Merges what the symbol commands added to the open program created by
// command; null (and nothing done) when none is open.  Without rebuild the
// address indexes are left unsorted and the search list as it was.  Any
// failure resets the whole database.
ProgramRecord* SYMLOAD_MergeProgram(std::uint32_t rebuild);
ProgramRecord* SYMLOAD_CommitChanges();
// Removes a program from the indexes and frees it.
void SYMLOAD_DeleteProgramRecords(ProgramRecord* program);
// The program's globals whose names equal a name in the list (all of them
// without a list), and its macros the same way, leave the indexes.
void SYM_RemoveGlobalsByName(const ProgramRecord* program, const SymbolRecord* list);
void SYM_RemoveMacros(const ProgramRecord* program, const MacroRecord* list);
// The clean-up of duplicates: globals equal in kind, range, access word
// and name keep their first entry; modules equal in range and name (but
// "Global") go after the first, with their source files, lines and globals.
void SYM_RemoveDuplicateGlobals();
void SYM_RemoveDuplicateModules();
// Removes the entries whose names begin with "@" and the tag program.
void SYMLOAD_RemoveTagProgram(ProgramRecord* program);
// Removes every entry of the program from every index.
void SYMLOAD_RemoveProgram(ProgramRecord* program);
void SYMLOAD_BuildSearchList();
// After the symbol commands moved records: the address indexes (or with
// modules the module index) are sorted again and the generation advances.
void SYM_ResortAfterEdit(bool modules);
// After a relocation moved records: the sections and globals, with code
// also the modules, lines, stack entries, frame rows and attributes, are
// sorted again and the generation advances.
void SYM_ResortAfterRelocation(bool code);
// A record of the address index takes the place of another (in the
// search list too); the function index is rebuilt from the address index.
void SYMLOAD_ReplaceGlobal(SymbolRecord* old, SymbolRecord* replacement);
// Empties every index (the database reset).
void SYMLOAD_ClearIndexes();
// The module of a record: the first of kind 1 up its parents.
const ModuleRecord* SYM_ModuleOf(const SymbolRecord* record);
// The program that owns a record through its parents, or null.
ProgramRecord* SYM_ProgramOf(const SymbolRecord* record);

// The generation of the symbol database: changes whenever programs are
// loaded, deleted or merged or the indexes are rebuilt.  Users that keep a
// parse or a search compare it.
inline std::uint32_t SYM_SymbolGeneration() { return SYM_Indexes().changeCounter; }
