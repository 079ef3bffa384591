// Script functions: the rows of the function tables that expressions call
// (a name directly followed by "(", such as STRING.LEN("abc")).
//
// Each system device has its own table, searched first; then the common
// table.  The first rows of a device table are service rows that the
// expression parser calls by position: 0 "_SYMBOL" (resolves a symbol
// path), 1 "_ACCESS" (holds the target's AddressTypeDescriptor), 2
// "_SEGMENT" (resolves a segment name).
//
// Calling contract: handler(result, arguments) with result the value area
// of the parser's operand record and arguments[0 .. argumentCount-1] the
// argument values: integer kinds and Boolean as 64-bit values (low word
// first), String as zero-terminated text, Float as a SoftFloat, Time as a
// 64-bit count of time units, Bitmask as value bits then mask bits.  The
// handler writes its result in the same forms; its type is resultType.
#pragma once

#include <cstdint>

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

// The common table, searched after the current device's table.  Minimal for
// now: the common functions come with the script-function work.
const ScriptFunctionEntry* ZEV_CommonFunctionTable();
