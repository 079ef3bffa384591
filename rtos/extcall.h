// The host side of an RTOS extension's registered routines: each function
// prepares a simulator context over the loaded extension, runs one routine
// with its arguments and turns the block of big-endian words it returns
// into host values.  A result in r3 is valid when it is neither 0 nor -1; a
// run that ends by a fault counts as failed (the simulator has shown why).
//
// Calls without a caller's record run on a fresh copy of the loaded data
// image that is dropped afterwards, so nothing a routine writes into its
// data segment survives the call.  The analyzer services (rtos/extsvc.h)
// run on the caller's own copy instead.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/host/address.h"
#include "rtos/task.h"
#include "rtos/taskext.h"

// ---- Task queries -------------------------------------------------------------------------------
// Task List: the magics up to the end mark (otherMagic, not copied) or 1024
// words; the count, -1 when the run failed or gave no valid list, 0 when
// the routine is not registered.
int TASK_ExtTaskList(std::array<std::uint32_t, kTaskListMax>& list);
// Task Name: at most 31 characters, zero-terminated, into buffer; the
// length, 0 when not registered or no valid result, -1 when the run failed
// (the buffer is then unchanged).
int TASK_ExtTaskNameRaw(char (&buffer)[kTaskShortNameMax], std::uint32_t magic);
// Task Id; 0 when not registered, failed or -1.
std::uint32_t TASK_ExtTaskId(std::uint32_t magic);
// Task Trace Id; 0 when not registered or failed.
std::uint32_t TASK_ExtTaskTraceId(std::uint32_t magic);
// Task Space Id: below 0xFFFF as given, else 0xFFFFFFFF; 0xFFFF when the
// run failed, 0 when not registered.
std::uint32_t TASK_ExtGetSpaceId(std::uint32_t magic);
// The same through a one-entry cache of the last magic asked, valid while
// the awareness generation is unchanged and the current task was not
// invalidated.
std::uint32_t TASK_ExtCachedSpaceId(std::uint32_t magic);
void TASK_ExtInvalidateSpaceIdCache();
// Task Hardware Thread and Task TTB; 0 when not registered or failed.
std::uint32_t TASK_ExtTaskHardwareThread(std::uint32_t magic);
std::uint32_t TASK_ExtTaskTtb(std::uint32_t magic);
// Task Has Stack: 1 when not registered, 0 when the run failed, else r3.
std::uint32_t TASK_ExtTaskHasStack(std::uint32_t magic);

// One register of a task's saved context as the extension gives it.
struct ExtContextEntry {
  char name[16] = {};  // at most 15 characters
  std::uint32_t value = 0;
  std::uint32_t second = 0;
};
// Task Get Context: up to entries.size() entries; the count, 0 when not
// registered, failed or no valid result.
int TASK_ExtTaskContext(std::uint32_t magic, std::vector<ExtContextEntry>& entries);

// The four words of a task's stack block: the magic the block belongs to,
// the two stack addresses and a fourth word.  Without a valid result the
// first is otherMagic and the others 0.
using ExtStackWords = std::array<std::uint32_t, 4>;
ExtStackWords TASK_ExtTaskStack(std::uint32_t magic);
// The stack routine that the StackEx information gave, on the caller's
// data copy; its block has the two stack addresses the other way round.
ExtStackWords TASK_ExtStackExEntry(std::uint32_t magic, std::uint32_t value, ExtMemoryRecord& caller);
// The stack list of StackEx: pairs into first and second up to the pair
// whose first word is otherMagic (copied too) or 1024 pairs; the pairs
// before it, -1 when the run failed or gave no valid list, 0 (with
// otherMagic in first[0]) when not registered.
int TASK_ExtStackExList(std::array<std::uint32_t, kTaskListMax>& first, std::array<std::uint32_t, kTaskListMax>& second);
// Translation List: pairs up to the pair whose first word is -1 (copied) or
// 1024 pairs; the pairs before it.  Not registered: first[0] = -1 and 0;
// failed: 0.
int TASK_ExtGetTranslationList(std::array<std::uint32_t, kTaskListMax>& first,
                               std::array<std::uint32_t, kTaskListMax>& second);
// Get Space Id Information and Get Magic Information: the location in data
// memory (D:) and its size; 0 when not registered, failed or not valid.
std::uint32_t TASK_ExtSpaceIdLocation(AddressValue& out);
std::uint32_t TASK_ExtMagicLocation(AddressValue& out);

// The task argument parser's lookups: the first task whose id (or
// formatted name) equals the given one; otherMagic when none.
std::uint32_t TASK_ExtFindTaskById(std::int32_t id);
std::uint32_t TASK_ExtFindTaskByName(const char* name);

// ---- Modules (the symbol autoloader) -------------------------------------------------------------
struct ExtModulePair {
  std::uint32_t first = 0xFFFFFFFFu;
  std::uint32_t second = 0xFFFFFFFFu;
  bool operator==(const ExtModulePair&) const = default;
};
struct ExtModuleInfo {
  std::uint32_t word0 = 0xFFFFFFFFu;
  std::uint32_t word1 = 0xFFFFFFFFu;
  AddressValue start{};
  std::uint32_t size = 0;
  AddressValue second{};
  std::uint32_t word5 = 0;
  std::uint32_t spaceId = 0;
  std::string name;
};
// Runs Get Modules and its module-list routine with the argument in a
// module context kept until the next call: the table of pairs, always
// ended by the pair (-1, -1) (only that pair when there is no module).
const std::vector<ExtModulePair>& TASK_ExtGetModules(std::uint32_t argument);
// Whether the module list differs from the table (1) or not (0).
int TASK_ExtModulesChanged();
// The information of the module whose pair starts with first; null when
// there is no module context, no info routine, no such module or the run
// failed.
const ExtModuleInfo* TASK_ExtModuleInfo(std::uint32_t first);

// ---- Memory modification requests (the target memory-write path) -------------------------------
// 0 done, -2 the run failed, -1 the routine (or a usable buffer) is missing.
int TASK_ExtMemModStatus(std::uint32_t& slots, std::uint32_t& word);
int TASK_ExtMemModRead(std::uint8_t* buffer, std::uint32_t length);
int TASK_ExtMemModWrite(const std::uint8_t* buffer, std::uint32_t length);
// The pager's table for the extension's memory modification request (the
// debug hardware layer writes it here instead of into target memory): 0 when
// the extension took it.
int TASK_ExtMemoryModify(const std::uint8_t* buffer, std::uint32_t length);

// ---- The task snapshot of the stack views and the state analysis --------------------------------
const std::vector<std::uint32_t>& TASK_ExtSnapshot();

// ---- The extension as a source of the task core ---------------------------------------------------
// Fills the answers of the extension into its source record (the loader
// adds active and reset).
void EXT_FillTaskSource(TaskSource& source);
