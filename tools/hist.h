// The history lists: commands, files and expressions typed by the user.
//
// Minimal for now: the command history ring that the command processor
// fills; the other lists, recall and the HISTORY commands come with the
// host commands.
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
