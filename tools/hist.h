// The history lists: commands, files and expressions typed by the user.
//
// Minimal for now: the command history ring that the command processor
// fills, browsing and running its entries, and the argument history lists;
// the recent files and the HISTORY commands come with the host commands.
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kHistEntries = 10;
inline constexpr std::size_t kHistEntryMax = 256;

// Appends a command line to the command history unless it equals the newest
// entry; the oldest entry goes when the ring is full.
void HIST_LogCommand(const char* line);
std::size_t HIST_CommandCount();
// The entry of the given age (0 the newest); empty beyond the ring.
std::string HIST_CommandAt(std::size_t age);

// Empties the command history (the ring keeps kHistEntries entries).
void HIST_Create(std::size_t entries);
// Browsing from the command line: the previous (older) or next (newer) entry
// that begins with the text typed when the browsing started; an empty text
// past either end.  HIST_ResetPosition starts the browsing anew.
std::string HIST_Previous(const std::string& typed);
std::string HIST_Next(const std::string& typed);
void HIST_ResetPosition();
// Runs the entry of the given age again as if it had been typed; 0 when
// there is no such entry.
int HIST_RunEntry(std::size_t age);

// The argument history lists: 0 HLL expressions, 1 addresses, 2 ranges,
// 3 trace searches; ten texts each, newest last written.
inline constexpr int kHistListHll = 0;
inline constexpr int kHistListAddress = 1;
inline constexpr int kHistListRange = 2;
inline constexpr int kHistLists = 4;
// Adds a text (length -1: all of it; trailing blanks and tabs are cut) to a
// list; a text longer than 256 characters is not kept.  An equal entry moves
// to the newest place instead of being kept twice.
void HIST_Add(int list, const char* text, int length);
// The entries of a list, newest first, separated by the byte 0x01; 0 when
// the list is empty.
int HIST_GetListText(int list, std::string& out);
