// Script functions: the rows of the function tables that expressions call
// (a name directly followed by "(", such as STRING.LEN("abc")).
//
// Each system device has its own table, searched first; then the common
// table.  The first rows of a device table are service rows that the
// expression parser calls by position: 0 "_SYMBOL" (resolves a symbol
// path), 1 "_ACCESS" (holds the target's AddressTypeDescriptor), 2
// "_SEGMENT" (resolves a segment name); the host and debugger tables go on
// with 3 "CPUHELP" and 4 "CPUDERIVATE" (texts for the help system).
//
// Calling contract: handler(result, arguments) with result the value area
// of the parser's operand record and arguments[0 .. argumentCount-1] the
// argument values: integer kinds and Boolean as 64-bit values (low word
// first), String as zero-terminated text, Float as a SoftFloat, Time as a
// 64-bit count of time units, Bitmask as value bits then mask bits.  The
// handler writes its result in the same forms; its type is resultType.
// A handler may raise an error with PAR_FunctionError and its relatives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

struct AddressTypeDescriptor;

using ScriptFunctionHandler = void (*)(void* result, const void* const* arguments);

inline constexpr int kScriptFunctionMaxArgs = 5;

struct ScriptFunctionEntry {
  std::uint8_t flags = 0;  // 0 usable; any other value: not available
  char name[27] = {};      // capitals, "." between parts; empty ends the table
  ScriptFunctionHandler handler = nullptr;
  std::uint32_t resultType = 0;      // internal type code of the result
  std::uint32_t argumentCount = 0;   // 0 to 5
  std::uint32_t rawArguments = 0;    // bit n: argument n+1 is taken as raw text
  std::uint32_t argumentTypes[kScriptFunctionMaxArgs] = {};
  // The end row: the table the search continues with (or null).
  const ScriptFunctionEntry* next = nullptr;
  // The "_ACCESS" row: the target's address description (or null).
  const AddressTypeDescriptor* descriptor = nullptr;
};

// The flags value of a row whose handler belongs to a part of the system
// that is not there yet: the row keeps its place, its calls are refused.
inline constexpr std::uint8_t kScriptFunctionPending = 1;

// A table row: name, handler, result type (internal code), the argument
// types in order and the raw-argument mask.
constexpr ScriptFunctionEntry ZEV_FunctionRow(const char* name, ScriptFunctionHandler handler,
                                              std::uint32_t resultType,
                                              std::initializer_list<std::uint32_t> argumentTypes = {},
                                              std::uint32_t rawArguments = 0) {
  ScriptFunctionEntry row;
  for (std::size_t i = 0; name[i] != '\0' && i + 1 < sizeof row.name; ++i) row.name[i] = name[i];
  row.handler = handler;
  row.resultType = resultType;
  std::uint32_t n = 0;
  for (std::uint32_t t : argumentTypes) {
    if (n < kScriptFunctionMaxArgs) row.argumentTypes[n] = t;
    ++n;
  }
  row.argumentCount = n;
  row.rawArguments = rawArguments;
  return row;
}

// A row that is not available yet (see kScriptFunctionPending).
constexpr ScriptFunctionEntry ZEV_PendingRow(const char* name, std::uint32_t resultType = 0,
                                             std::initializer_list<std::uint32_t> argumentTypes = {},
                                             std::uint32_t rawArguments = 0) {
  ScriptFunctionEntry row = ZEV_FunctionRow(name, nullptr, resultType, argumentTypes, rawArguments);
  row.flags = kScriptFunctionPending;
  return row;
}

// The "_ACCESS" row of a device table with the target's address description.
constexpr ScriptFunctionEntry ZEV_AccessRow(const AddressTypeDescriptor* descriptor) {
  ScriptFunctionEntry row = ZEV_FunctionRow("_ACCESS", nullptr, 0);
  row.descriptor = descriptor;
  return row;
}

// The common table, searched after the current device's table.
const ScriptFunctionEntry* ZEV_CommonFunctionTable();
// The owner of a row that the common table keeps waiting (a pending row)
// hands it its handler at start-up; false when no such row waits.
bool ZEV_ProvideCommonFunction(const char* name, ScriptFunctionHandler handler);

// ---- Errors raised by handlers ------------------------------------------------------
// Raise the key at the command processor's parse position; they do not return.
[[noreturn]] void PAR_FunctionError(const char* key);
[[noreturn]] void PAR_FunctionValueError(const char* key);
// Stores text (at most 254 characters; null stores an empty text) as message
// argument n (0 to 9) and raises key.
[[noreturn]] void PAR_FunctionSyntaxErrorWithArgN(const char* key, const char* text, int n);
// The row of the function whose handler the evaluator is calling; valid
// only inside the handler.  Handlers that serve several rows tell them
// apart by it.
const ScriptFunctionEntry* PAR_CurrentFunctionRow();

// ---- Direct service calls -----------------------------------------------------------
// Rows 3 and 4 of the current device's table: the text for the help system,
// into buffer (capacity bytes including the terminating zero), emptied
// first.  -1 when the device has no table, else 0 (the text stays empty
// when the table has no such row).
int ZEV_DeviceCpuHelp(char* buffer, std::size_t capacity);
int ZEV_DeviceCpuDerivative(char* buffer, std::size_t capacity);

// ---- Results for EVAL() -----------------------------------------------------------
// The EVAL command and the evaluation requests of remote control and of other
// instances store their results here.
void ZEV_SetEvalResult(std::uint32_t valueLow, std::uint32_t valueHigh, std::uint32_t type);
void ZEV_SetEvalText(const char* text, std::uint32_t type);
void ZEV_GetEvalValue(std::uint64_t* out);
std::uint32_t ZEV_EvalType();
const std::string& ZEV_EvalText();

// ---- Values that other subsystems publish ---------------------------------------------
// The result word of the last search command (FOUND()); the search commands
// set it to 1 or 0.
std::int32_t& ZEV_FoundFlag();
// The tracked trace position that the trace displays publish: its time and
// the trace reference time (TRACK.TIME() is their difference), and the
// tracked line and column (TRACK.LINE(), TRACK.COLUMN()).
void ZEV_SetTrackTime(std::int64_t time, std::int64_t referenceTime);
void ZEV_SetTrackLine(std::int32_t line, std::int32_t column);

// ---- RANDOM() ----------------------------------------------------------------------------
// The next value of the 48-bit linear congruential generator of the drand48
// family, two steps per call (seeded from the millisecond clock on first use).
std::uint64_t MATH_Random();

// The build number of the software (VERSION.BUILD(), SOFTWARE.BUILD()).
inline constexpr std::uint32_t kKvnBuildNumber = 17753;
