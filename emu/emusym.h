// Symbol services that the processor support needs before the symbol
// database exists.  Minimal for now: no symbols are known, so every look-up
// answers "none"; the symbol database work takes these names over.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emu/emucore.h"
#include "symbols/symrec.h"

// Copies the name of the symbol that fits (value, register index) at the
// place of use into destination (room for width characters) and returns its
// length; 0 when width <= 0 or nothing is found.  Register index -1: the
// symbol at address value; -2: the variable held in register value; a
// base register: the variable at offset value from it.  A name longer than
// width is cut to width - 1 characters followed by the byte 0x1D.
int SYM_CopySymbolName(char* destination, const AddressValue& place, std::uint32_t value,
                       int registerIndex, int width);

// Nonzero when the address holds Java byte code.
int JAVA_IsBytecodeAddress(const AddressValue& address);

// Whether addresses carry space ids (the space mode of the symbol database).
// Minimal for now: off until the symbol database offers the switch.
int SYM_SpaceMode();
void SYM_SetSpaceMode(int on);
// Calls the callback for every symbol whose name matches the pattern
// (with "*").  Minimal for now: no symbols are known.
void SYM_EnumerateMatching(const char* pattern, void (*callback)(const char* path));
// Opens the symbol browser for a pattern.  Minimal for now: the symbol
// commands come later; the pattern is remembered.
void SYM_OpenBrowse(int kind, const char* pattern);
const char* SYM_LastBrowsePattern();
// The same with a filter and a callback that receives the path of the symbol
// the user chooses (SYM_BrowsePick).  Minimal for now: the browser window
// comes with the symbol commands; SYM_BrowsePick stands for its choice.
using SymBrowseCallback = void (*)(const char* path);
void SYM_OpenBrowse(int kind, const char* pattern, const char* filter, SymBrowseCallback callback);
void SYM_BrowsePick(const char* path);

// Line records and function symbols of the program.  Minimal for now: the
// loaders of the symbol database fill them later; until then only the
// SYM_Add* calls (tests, hand-made programs) provide them.  A line record
// covers start..end (end + 1 == start: a line without code); a function
// covers start..end inclusive.
struct SymLineRecord {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t line = 0;
};
struct SymFunction {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string name;
  // Epilogue scopes (nested scope kind 4, flag 2): start..end inclusive.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> epilogues;
  // The return record: 0 not looked for, 1 none, 2 known (returnPoints).
  int returnState = 0;
  std::vector<std::uint32_t> returnPoints;
  // 2 function; 16 a label (an address without extent: end = start - 1).
  int kind = 2;
};
void SYM_AddLineRecord(const SymLineRecord& record);
void SYM_AddFunction(const SymFunction& function);
void SYM_ClearProgram();
// The line record that covers the address (an empty line at its start
// included), or null.
const SymLineRecord* SYM_FindLineRecord(std::uint32_t address);
// The line record that begins exactly at the address, or null.
const SymLineRecord* SYM_FindExactLineRecord(std::uint32_t address);
// The first line record after the given one (in address order), or null.
const SymLineRecord* SYM_NextLineRecord(const SymLineRecord* record);
// The line record before the given one (in address order), or null.
const SymLineRecord* SYM_PreviousLineRecord(const SymLineRecord* record);
// The overlay id of the active overlay section that holds the address, 0
// when none.  Minimal for now: no overlay sections are defined until the
// symbol loaders bring them.
std::uint32_t SYM_ActiveOverlayAt(std::uint32_t address);
// The function symbol that holds the address, or null (labels hold none).
SymFunction* SYM_FindSymbolAtAddress(std::uint32_t address);


// Writes the name of the nearest function symbol at or below the address,
// then "+" and the offset when it is not 0 (offsets below 0x40000 only);
// returns the length, 0 (empty text) when there is none.  The buffer holds
// at least size characters including the terminating zero.
int SYM_FormatNearestSymbol(char* buffer, std::size_t size, const AddressValue& address);

// The list model of the list and tree windows over symbol items: one item
// per record of a kind (0 modules, 1 functions, 2 variables, 4 lines),
// optionally only those that meet an address range.  Minimal for now: the
// functions and line records above are the only symbols; modules and
// variables give empty lists and the items carry no tree below them.
struct ListItem {
  bool hasAddress = false;
  AddressValue start;
  AddressValue end;
  std::string name;
  int depth = 0;  // tree indentation
};
struct ListModel {
  std::vector<ListItem> items;
  int mode = 0;  // the kind the model was filled with
};
inline constexpr int kSymListModules = 0;
inline constexpr int kSymListFunctions = 1;
inline constexpr int kSymListVariables = 2;
inline constexpr int kSymListLines = 4;
// Fills the model with the items of the kind; with a range only the items
// that share a byte with it (items without address are kept out then).
void SYMLIST_FillModel(ListModel& model, int kind, const AddressValue* start, const AddressValue* end);
// Item n, or null past the end.
const ListItem* SYMLIST_GetItem(const ListModel& model, std::size_t n);

// ---- What the loaders ask of the symbol database -----------------------------------------
// Minimal for now: the program record keeps its name, format and ranges, the
// modules and sections their names and ranges, and the labels of a loaded
// file become function records of kind 16 above (so the list windows and
// SYM_FormatNearestSymbol show them).  The symbol database takes these
// names over and completes them.
struct SymModule {
  std::string name;
  std::uint32_t start = 0xFFFFFFFFu;  // start -1, end 0: no range yet
  std::uint32_t end = 0;
  AccessWord access = 0;
};
struct SymProgram {
  std::string name;
  std::string format;
  std::string sourceDirectory;
  std::string commandText;
  std::uint32_t taskMagic = 0;
  std::uint32_t low = 0xFFFFFFFFu;  // lowest start, highest end of its ranges
  std::uint32_t high = 0;
  AccessWord lowAccess = 0;
  std::vector<SymModule> modules;
  std::vector<SymModule> sections;
  // The written address ranges (start, end inclusive), recorded while MAP is on.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> loadedRanges;
  bool sorted = false;
};
// Frees all programs and their symbols.
void SYMLOAD_ResetDatabase();
// Creates a program and makes it current.
SymProgram& SYMLOAD_NewProgram();
// The current program, or null.
SymProgram* SYM_CurrentProgram();
const std::vector<SymProgram>& SYM_Programs();
// Appends a global symbol of the head's kind (16 a label: start = value,
// end = value - 1) with the name (length bytes) to the current program.
void SYMLOAD_AddGlobal(const SymbolRecord& head, const char* name, std::size_t length);
// Appends a module (kind 1, start -1, end 0) and returns its index.
std::size_t SYMLOAD_AddModule(const char* name, std::size_t length, AccessWord access);
// Appends the module "Global" once per program and returns its index.
std::size_t SYMLOAD_AddGlobalModule();
SymModule& SYM_ModuleAt(std::size_t index);
// Widens the program's range to include start..end.
void SYMLOAD_WidenProgramRange(std::uint32_t start, std::uint32_t end, AccessWord access);
// Appends a named address range (section) start..end of the program.
void SYMLOAD_AddRangeRecord(const char* name, std::size_t length, std::uint32_t start, std::uint32_t end);
// Records a written range (while the MAP option is on).
void SYMLOAD_AddLoadedRange(std::uint32_t address, std::uint32_t length, bool map);
// Sorts the current program (told whether MULTIFILE was given), or finishes
// it without sorting.
void SYMLOAD_SortProgram(bool multiFile);
void SYMLOAD_FinishUnsorted();
// Bytes loaded since the database was last reset.
std::uint64_t& SYM_LoadedByteCount();
