// The command log (LOG.OPEN): every command line run is written to it.
//
// Minimal for now: the LOG commands and the log file come with the host
// commands; until a log is open a line goes nowhere.
#pragma once

// Writes a command line to the open command log; script control lines
// (control != 0) are written as comments.
void LOG_WriteCommand(const char* line, int control);
// Closes the open command log (before an encrypted script runs).
void LOG_CloseLog();
