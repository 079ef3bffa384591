// The histories of the host: the command log that the history keys recall
// and the HISTory window shows, the recent-files list, and the four argument
// history lists; the HISTORY command group and its STOre component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/toolsvc.h"  // kHistEntries

struct CommandEntry;

inline constexpr std::size_t kHistEntryMax = 256;
inline constexpr int kHistSizeMax = 100000;

// ---- Command log ---------------------------------------------------------------------------
// The log holds size x 102 + 4200 bytes of nodes, each 12 bytes plus the
// text's length + 8 rounded down to 8; the oldest lines go when a new one
// does not fit.  A line equal to the newest is not stored again.
void HIST_LogCommand(const char* line);
// The number of (non-empty) lines held, and the line of an age (0 the newest;
// empty beyond the log).
std::size_t HIST_CommandCount();
std::string HIST_CommandAt(std::size_t age);
// HISTORY.SIZE: a new, empty log of that size; the recent files and the
// argument lists are emptied too.
void HIST_Init(int size);
int HIST_Size();
// Kept for the command processor's start: HIST_Init with the current size.
void HIST_Create(std::size_t entries);

// The history keys of the command line.  The first press takes the typed
// text as the search text (blank text: none); every step goes to the next
// older (newer) line that contains it in any letter case.  Older: the line
// reached, the empty text past the oldest, and the typed text unchanged
// when a first press finds nothing.  Newer: past the newest the browsing
// ends with the empty text.
std::string HIST_Previous(const std::string& typed);
std::string HIST_Next(const std::string& typed);
void HIST_ResetPosition();
// The line being browsed (its age), -1 when none; and where the search text
// was found in it (-1 none).
int HIST_BrowseAge();
int HIST_MatchColumn();

// ---- Recent files ----------------------------------------------------------------------------
// A command that opens a file names its icon (":edit", ":dump", ...) for the
// running line; the finished line is then recorded with the current
// directory.  The icon is forgotten with every finished line.
void HIST_SetFileIcon(const char* icon);
void HIST_RecordFileCommand(const char* line);
// Adds an entry; a command over 256 characters is not stored.  An entry
// equal in all three texts moves to the newest place.
void HIST_AddFileEntry(const char* icon, const char* command, const char* directory);
std::size_t HIST_FileCount();
// The recent-files menu: one text per entry, newest first, "[" icon "]"
// command, with " (" directory ")" when that is not the current one.
std::string HIST_FileMenuText(std::size_t age);
// Runs the recent-file entry of an age (the input words 0x4180 + n): changes
// to its directory first when that differs.  0 when there is no such entry.
int HIST_RunEntry(std::size_t age);

// ---- Argument histories -----------------------------------------------------------------------
// 0 HLL expressions, 1 addresses, 2 ranges, 3 trace searches; ten texts each.
inline constexpr int kHistListHll = 0;
inline constexpr int kHistListAddress = 1;
inline constexpr int kHistListRange = 2;
inline constexpr int kHistListTraceFind = 3;
inline constexpr int kHistLists = 4;
// Adds a text (length -1: all of it; trailing blanks and tabs are cut) to a
// list; a text longer than 256 characters is not kept.  An equal entry moves
// to the newest place instead of being kept twice.
void HIST_Add(int list, const char* text, int length);
void HIST_AddHllText(const char* text, int length);
// These two skip a text that begins with a double quote.
void HIST_AddAddressText(const char* text, int length);
void HIST_AddRangeText(const char* text, int length);
void HIST_AddTraceFindText(const char* text, int length);
// The history class of a value item (its row's value): 1 HLL expressions and
// commands, 2 addresses and files, 3 ranges; other values have no list.
// Adds the argument text of a finished line to the class's list, and the
// class's entry of an age (0 the newest; empty when none).
void HIST_AddArgument(int history, const char* text, int length);
std::string HIST_ArgumentEntry(int history, std::size_t age);
// The n-th newest entry of a list (empty when none).
std::string HIST_GetEntry(int list, std::size_t n);
// The entries of a list, newest first, separated by the byte 0x01; 0 when
// the list is empty.
int HIST_GetListText(int list, std::string& out);
// Offers the entries of a list, newest first, as completions.
void HIST_AddCompletions(int list);

// ---- Commands ---------------------------------------------------------------------------------
extern CommandEntry HIST_CommandTable[];
int HIST_CmdGroup(std::uintptr_t value);
// STOre component HISTory.
int HIST_Store(std::uintptr_t value);
