// The history lists: commands, files and expressions typed by the user.
//
// Minimal for now: the command history ring that the command processor
// fills, browsing and running its entries; the other lists and the HISTORY
// commands come with the host commands.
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
