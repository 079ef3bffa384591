// Data.LOG: the log of every access of the debugger to the target.
//
// The memory access layer, the message builders, run control and the
// breakpoint code call DATA_LogAccessBegin and DATA_LogAccessData for each
// access; the error reporting calls DATA_LogError for every error it
// records.  The entries go into a ring (shown by the log window) and, while
// a log file is open, into that file as lines: comments for every access
// and " D.S " commands with the data of memory reads and writes, so that a
// log file can be run again as a script.  The first recorded error (other
// than codes 4, 6 and 114) stops the ring, so that the accesses that led to
// it stay visible.
#pragma once

#include <cstdint>
#include <vector>

#include "core/host/address.h"

// Kinds of a log entry (the hook's kind argument).
inline constexpr int kDataLogRead = 0;
inline constexpr int kDataLogWrite = 1;
inline constexpr int kDataLogGo = 2;
inline constexpr int kDataLogReset = 3;
inline constexpr int kDataLogBreak = 4;
inline constexpr int kDataLogBpTest = 5;
inline constexpr int kDataLogBpSet = 6;
inline constexpr int kDataLogBpClear = 7;
inline constexpr int kDataLogRegRead = 9;
inline constexpr int kDataLogRegWrite = 10;
inline constexpr int kDataLogFpuRead = 11;
inline constexpr int kDataLogFpuWrite = 12;

// One slot of the ring.
struct LogEntry {
  AddressValue address;
  std::uint32_t length = 0;
  std::int32_t width = 0;
  std::int32_t kind = 0;   // kind + 1; 0 marks an empty slot
  std::uint32_t time = 0;  // milliseconds
  std::int32_t dataValid = 0;
  std::uint8_t data[8] = {};
};

// Begins an entry (the address may be null: the previous access's address).
void DATA_LogAccessBegin(const AddressValue* address, std::uint32_t length, int width, int kind);
// Completes the current entry with the transferred bytes.
void DATA_LogAccessData(const std::uint8_t* data, std::uint32_t length);
// Records an error of the message layer with its plain text.
void DATA_LogError(int code, const char* text);
// Empties the ring and resumes logging.
void DATA_ClearLog();

// Command Data.LOG [<size>] [<file>].
int DATA_LogCommand(std::uintptr_t value);

// The name of a kind (six characters), "" for an unknown one.
const char* DATA_LogKindName(int kind);
// The stop state: 0 logging, 1 stopped by the user, else the status code
// of the error that stopped the ring.
int DATA_LogStopState();
void DATA_SetLogStopState(int state);
// The entries of the ring from the oldest on (empty slots left out).
std::vector<LogEntry> DATA_LogEntries();
int DATA_LogSize();
bool DATA_LogFileOpen();
