// Marks columns of memory views: the column of ten characters before a
// line's address that shows the breakpoints set on the line's bytes, the
// FLAG memory bits or the result of a memory test, and the flag words per
// byte behind it (which also colour bytes through a mark mask).
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct CommandEntry;

// Fetch: one flag word per byte of [start, start + count); mode 2 and -2
// start from the breakpoint mark bits.  Nonzero when flags were delivered;
// 0 (with the status pending) when the fetch failed.
using MarksFetchFn = int (*)(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode);
// Print: exactly ten characters for the flags of one line or group.
using MarksPrintFn = void (*)(const AddressValue& start, const std::uint32_t* flags, std::uint32_t count);
// Count (list windows): adds the bytes of a block to the counters.
using MarksCountFn = void (*)(const std::uint32_t* flags, std::uint32_t count, std::uint64_t* counters);
// List print: the header without counters, else the counters' shares.
using MarksListPrintFn = void (*)(const std::uint64_t* counters);

struct MarksColumn {
  MarksFetchFn fetch = nullptr;
  MarksPrintFn print = nullptr;
  const char* title = "";  // ten characters
  int wide = 0;            // the column is laid out from the start
  MarksCountFn count = nullptr;
  MarksListPrintFn listPrint = nullptr;
  const char* name = nullptr;
  int width = 10;  // characters of the column in the code list (print fills them all)
  int listWidth = 0;  // characters of the list print of the range lists (0: two columns)
  const char* listOption = nullptr;  // added to the command of a double click in the range lists (" /COV")
};

const MarksColumn* DATA_BreakpointMarks();
const MarksColumn* DATA_FlagMarks();
const MarksColumn* DATA_MemoryTestMarks();

// Breakpoint marks.
int DATA_GetBreakpointMarks(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode);
void DATA_PrintBreakpointMarks(const AddressValue& start, const std::uint32_t* flags, std::uint32_t count);
// FLAG marks.
int DATA_GetFlagMarks(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode);
void DATA_PrintFlagMarks(const AddressValue& start, const std::uint32_t* flags, std::uint32_t count);
// counters: [0] total, [1] read, [2] write, [3] not readable; the list print
// shows the shares of bytes with read and with write marks.
void DATA_CountFlagMarks(const std::uint32_t* flags, std::uint32_t count, std::uint64_t* counters);
void DATA_PrintFlagList(const std::uint64_t* counters);
// Memory test marks (Data.TestList): block alignment 0, 0x10000 or 0x100000.
inline constexpr std::uint32_t kTestReadFail = 0x100;
inline constexpr std::uint32_t kTestWriteFail = 0x200;
inline constexpr std::uint32_t kTestReadOnly = 0x400;
inline constexpr std::uint32_t kTestError = 0x80000000u;
void DATA_SetTestAlignment(std::uint32_t alignment);
std::uint32_t DATA_TestAlignment();
int DATA_TestMemoryMarks(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode);
void DATA_PrintTestMarks(const AddressValue& start, const std::uint32_t* flags, std::uint32_t count);
// counters: [0] total, [1] error, [2] read only, [3] write fail, [4] read fail.
void DATA_CountTestMarks(const std::uint32_t* flags, std::uint32_t count, std::uint64_t* counters);
void DATA_PrintTestList(const std::uint64_t* counters);

// The OR of n words.
std::uint32_t DATA_AnyWordSet(const std::uint32_t* words, std::uint32_t n);
// A byte is drawn marked when (mask AND ((mask >> 16) XOR flags)) is not 0.
inline bool DATA_MarkTest(std::uint32_t mask, std::uint32_t flags) {
  return (mask & ((mask >> 16) ^ flags)) != 0;
}

// The options "Mark" and "Flag" of memory views and their item handler;
// they fill the pending mark mask and marks descriptor.
int DATA_MarkOption(std::uintptr_t value);
int DATA_FlagOption(std::uintptr_t value);
int DATA_SetMarkItem(std::uintptr_t value);
std::uint32_t DATA_PendingMarkMask();
const MarksColumn* DATA_PendingMarks();
// An option that brings its own marks column (the cache columns).
void DATA_SetPendingMarks(const MarksColumn* column);
void DATA_ResetPendingMarks();

// The breakpoint class of a memory range: 0 none, 1 plain, 2 disabled,
// 3 with an action, 4 with a data condition.
int DATA_GetRangeBreakpointClass(const AddressValue& start, std::uint32_t length);
