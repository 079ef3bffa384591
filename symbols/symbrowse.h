// The symbol browsers: symbols found by wildcard path patterns, shown in a
// browse window, handed to a callback or completed into command templates
// (sYmbol.NAME, sYmbol.ForEach, sYmbol.Browse.*); the type browsers; the
// completion of symbol arguments that end in "*"; Y.COUNT() and Y.MATCHES().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "symbols/symrec.h"

struct WindowRecord;

// The browse flag word.
inline constexpr std::uint32_t kBrowseForEach = 0x01;      // run the template for each match; no window
inline constexpr std::uint32_t kBrowseLabels = 0x02;       // labels too
inline constexpr std::uint32_t kBrowseVariables = 0x04;    // functions are path nodes
inline constexpr std::uint32_t kBrowseNoVariables = 0x08;  // function browsing
inline constexpr std::uint32_t kBrowseModules = 0x10;      // two components, no descending into modules
inline constexpr std::uint32_t kBrowseSelection = 0x20;    // selection list: all kinds, "##sym_notfnd"
inline constexpr std::uint32_t kBrowseCallback = 0x40;     // callback for each match; no window
inline constexpr std::uint32_t kBrowseAlways = 0x80;       // completion without a trailing "*"
inline constexpr std::uint32_t kBrowseSource = 0x100;      // modules by their source file name
inline constexpr std::uint32_t kBrowseTwoLevels = 0x200;   // source browsing

// Limits of the texts.
inline constexpr std::size_t kBrowsePatternMax = 4095;
inline constexpr std::size_t kBrowseTemplateMax = 79;
inline constexpr std::size_t kBrowseClassNameMax = 255;
inline constexpr std::size_t kBrowseTypeAheadMax = 38;

// ForEach kind filters and element walks.
inline constexpr std::uint32_t kEachVar = 1, kEachFunction = 2, kEachStaticVar = 4, kEachGlobal = 8;

using SymBrowseCallback = std::function<void(const SymbolRecord*)>;

// The element walk of sYmbol.ForEach /MEMBERS, /POINTERS and /ARRAYS: the
// variable views register it; it calls back with the path of every leaf
// element of a variable (a symbol that is no variable: its path once).
inline constexpr std::uint32_t kSymEachMembers = 0x1;
inline constexpr std::uint32_t kSymEachPointers = 0x2;
inline constexpr std::uint32_t kSymEachArrays = 0x4;
using SymElementCallback = std::function<void(std::string_view path)>;
using SymElementWalker = void (*)(const SymbolRecord* symbol, const SymElementCallback& callback, std::uint32_t flags);
void SYM_SetElementWalker(SymElementWalker walker);

struct SymBrowseRequest {
  std::uint32_t flags = 0;
  std::string pattern;
  std::string typePattern;
  std::string clickTemplate;       // at most 79 characters
  std::size_t position = 0;        // of the argument in commandLine
  std::string commandLine;         // non-empty: a selection completes this line
  bool closeAfterSelection = false;
  bool stopScript = false;
  SymBrowseCallback callback;
  std::uint32_t kindFilter = 0;    // ForEach: kEach* bits
  std::uint32_t elementWalk = 0;   // ForEach: kSymEach* bits
  std::string helpKey = "emu:y.b.";
};

// Searches, then runs the template for every match, calls the callback, or
// opens the browse window.  Raises "##sym_notfnd" at the argument for a
// selection list without matches (not for callbacks or an empty template).
void SYM_Browse(const SymBrowseRequest& request);

// Entry points of other subsystems (empty template, position 0).
void SYM_OpenBrowse(std::uint32_t flags, const char* pattern, const char* typePattern, SymBrowseCallback callback);
void SYM_BrowseWith(std::uint32_t flags, const char* pattern, const char* typePattern, SymBrowseCallback callback);
void SYM_ForEachMatch(const char* pattern, SymBrowseCallback callback);
void SYM_ForEachMatchNoLabels(const char* pattern, SymBrowseCallback callback);
void SYM_ForEachTypedMatch(const char* pattern, const char* typePattern, SymBrowseCallback callback);
// Completion of a symbol argument that ends in "*" (any with
// kBrowseAlways): 0 nothing done, 1 no typed command line (the caller
// abandons the argument), 2 the browse list is open and a choice runs the
// typed line again with the symbol's path in place of the word at position
// (the caller finishes the line).  A text in backquotes is taken without
// them.
int SYM_BrowseOnWildcard(const char* text, std::size_t length, std::size_t position, std::uint32_t flags);

// The matches of the last browse, NAME, ForEach or type browse.
std::int32_t SYM_LastMatchCount();
// The number of records of any kind that match a path pattern; -1 with the
// splitter's message key in *errorKey for an invalid pattern.
std::int64_t SYM_CountMatches(const char* pattern, const char** errorKey);

// The newest browse window: its path pattern as typed (empty when none), and
// the choice of a record in it (what a double click on its row does); false
// when no browse window is open.
std::string SYM_NewestBrowsePattern();
bool SYM_BrowseChoose(const SymbolRecord* record);

// ---- Header controls and context menus -----------------------------------------------------
// The rows of a browse window's element band, left to right.
enum class BrowseControl : std::uint32_t { Pattern, Up, Down, TypeLabel, Type, Kind, Source };
// The kinds of the pull-down lists as the lists show them.
const char* SYM_BrowseKindText(std::uint32_t flags);
const char* SYM_TypeBrowseKindText(int kind);
// The kind bits a choice of the pull-down list gives (by its first letter;
// the Source bit is kept); the type kind a choice of the type list gives.
std::uint32_t SYM_BrowseKindChoice(std::uint32_t flags, std::string_view choice);
int SYM_TypeBrowseKindChoice(std::string_view choice);

// "View Details" of the browse menu: the variable views register the
// command that runs a variable-window menu command for the selection (the
// symbol path of the row the menu was opened on).
using SymDetailsHandler = int (*)(int number, std::string_view selection);
void SYM_SetDetailsHandler(SymDetailsHandler handler);
inline constexpr int kSymDetailsMenuCommand = 22;
// The commands of the browse menu rows for a record (empty: the row is
// disabled for it): "GROUP.Create ..." for modules and functions with
// names shorter than 32 characters, "Var.PATTERN ..." for modules and
// functions.
std::string SYM_CreateGroupCommand(const SymbolRecord* record, std::string_view selection);
std::string SYM_ViewVariablesCommand(const SymbolRecord* record);
// The command of a row of the type menu (value 0 to 6) for a type name;
// empty for an unknown value or no type.
std::string SYM_TypeMenuCommand(int value, std::string_view typeName);

// The browse window with this number: its element band (null for a
// selection list or no browse window), its context menu rows (the rows
// "Create Group" and "View Variables" carry kCmdLocked when the current
// symbol is no module or function) and its current symbol.
const struct ElementEntry* SYM_BrowseControls(int window);
const struct CommandEntry* SYM_BrowseMenu(int window);
const SymbolRecord* SYM_BrowseCurrent(int window);
// The same for a type browse window; the type menu rows.
const struct ElementEntry* SYM_TypeBrowseControls(int window);
const struct CommandEntry* SYM_TypeBrowseMenu();
std::size_t SYM_TypeBrowseCount(int window);

// ---- Command texts --------------------------------------------------------------------------
// A name or path as one argument of a command line: in backquotes, inner
// backquotes doubled.  Empty when the name holds a control character (such
// a name is never put into a command line).
std::string SYM_QuoteNameForCommand(std::string_view name);
// Completes a click or ForEach template with the record's path in place of
// its first "*" or "?": the full path, or the scoped path when a backquote
// follows the marker; the path is quoted for the command line unless the
// template already encloses the marker in backquotes.  A blank is written
// when the marker is last or missing.  Returns the position of a "?" marker
// in out (0 otherwise), or -1 when the path cannot go into a command line
// (a control character, or longer than a command line).
int SYM_SubstituteClickTemplate(std::string& out, std::string_view clickTemplate, const SymbolRecord* record);
// Reads one word argument at the parse cursor in which backquotes group
// blanks ("``" inside them stays as it is); the raw text.
std::string SYM_ReadPathArgument();
// The same word without its quoting ("``" inside backquotes is one "`").
std::string SYM_UnquoteName(std::string_view raw);

// ---- Type browsers --------------------------------------------------------------------------
// kind 0 all types, 1 enumerations, 2 structures and unions, 3 classes.
void SYM_BrowseTypes(int kind, const char* pattern);

// ---- Referenced types -----------------------------------------------------------------------
// The types a type refers to, for the information window: the type itself
// first, then, walking from each listed type, the targets of pointer-like
// types, the components of arrays, the inner types of subranges and bit
// fields, and the types of the members (and methods) of structures, unions
// and classes.  Each type is listed once; at most kReferencedTypesMax.
inline constexpr std::size_t kReferencedTypesMax = 500;
std::vector<const TypeRecord*> SYM_CollectReferencedTypes(const TypeRecord* type);
// Adds the type unless it (or one equal in kind, size, member count and
// name) is listed already or the list is full; true when added.
bool SYM_CollectType(std::vector<const TypeRecord*>& list, const TypeRecord* type);

// Script functions.
void SYM_FnCount(void* result, const void* const* args);
void SYM_FnMatches(void* result, const void* const* args);

// Enters the browse commands in the sYmbol group.
void SYM_RegisterBrowseCommands();
// The class hierarchy window, sYmbol.Class (entered with the browse
// commands).
void SYM_RegisterClassCommand();
