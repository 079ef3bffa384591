// The LOG file: every command line executed while logging is on is written
// to it; the LOG command group opens, closes, suspends and resumes it.
#pragma once

#include <cstdint>

struct CommandEntry;

// Writes a finished command line to the open log while the OFF counter is
// 0: "//" first for a line logged as a comment (control != 0), then a blank,
// the line and the host line end.  Lines that carry a key are never written.
void LOG_WriteCommand(const char* line, int control);
// Closes an open log; the OFF counter becomes 1.
void LOG_Close();
// The same, for the script loader before an encrypted script runs.
void LOG_CloseLog();
// "log closed." or "log to " + name + " OFF" for each level of the counter
// (at most 10) on the message line.
void LOG_ShowState();
bool LOG_IsOpen();
int LOG_OffCount();

extern CommandEntry LOG_CommandTable[];
int LOG_CmdGroup(std::uintptr_t value);
