// The result table of a trace statistic: one StatEntry per object that the
// analysis meets (symbol, address range, line, group, variable, function
// instance, task, named event), kept in the entry table of its StatContext.
// Entries live in the context's entry pool until the analysis is reset or
// the window closes; superseded entries (newer link set) are handed out
// again by STAT_AllocEntry.
#pragma once

#include <cstdint>

#include "trace/bookmark.h"

struct StatContext;

// The smallest time before the first measurement.
inline constexpr std::int64_t kStatMinTimeNone = 0x7FFFFFFFFFFFFFFFll;
// Room of the display name, with its terminating zero.
inline constexpr int kStatDisplayRoom = 224;
// The character that marks a display name cut at its front.
inline constexpr char kStatNameCutMarker = 0x1D;

struct StatEntry {
  std::uint32_t address = 0;
  std::uint32_t endAddress = 0;
  const char* name = nullptr;
  std::uint32_t groupWord = 0;
  std::uint32_t accessWord = 0;
  const char* displayName = nullptr;
  const char* taskName = nullptr;
  const char* coreName = nullptr;
  char displayBuffer[kStatDisplayRoom] = {};
  const char* groupName = nullptr;
  std::int64_t itemValues[16] = {};
  std::int32_t index = 0;
  std::uint8_t core = 0;
  std::uint8_t displayLength = 0;
  std::uint8_t nameLength = 0;
  std::uint8_t taskNameLength = 0;
  std::uint8_t coreNameLength = 0;
  std::uint8_t treeState = 0;  // 0 closed, 1 open, 2 leaf
  std::uint8_t entryKind = 0;  // 0 normal, 1 address or group, 2 data entry
  std::uint8_t isRoot = 0;
  std::uint8_t interruptCopy = 0;
  const void* info = nullptr;
  std::uint8_t valueArea[8] = {};
  std::uint8_t valueArea2[8] = {};
  std::int64_t creationRecord = 0;
  TracePosition firstPosition = kTracePositionUnset;
  TracePosition maxPosition = kTracePositionUnset;
  TracePosition lastPosition = kTracePositionUnset;
  std::uint32_t colour = 0;
  std::int64_t sumTime = 0;
  std::int64_t totalTime = 0;
  std::int64_t minTime = kStatMinTimeNone;
  std::int64_t maxTime = 0;
  std::int64_t internalMin = 0;
  std::int64_t internalMax = 0;
  std::int64_t externalMin = 0;
  std::int64_t externalMax = 0;
  std::int64_t externalSum = 0;
  std::int64_t externalTotal = 0;
  std::int64_t interruptTime = 0;
  std::int64_t taskTime = 0;
  std::int64_t interruptMax = 0;
  std::int64_t taskMax = 0;
  std::uint64_t count = 0;
  std::uint64_t interruptCount = 0;
  std::uint64_t taskSwitchCount = 0;
  std::int32_t ratio = 0;
  std::int32_t totalRatio = 0;
  std::int32_t openStartCount = 0;
  std::int32_t openEndCount = 0;
  std::int32_t sequence = 0;
  std::int32_t hitCount = 0;
  std::uint8_t interruptEntry = 0;
  std::uint8_t valueEntry = 0;
  std::uint8_t inView = 0;
  std::uint8_t interruptEntry2 = 0;
  std::uint8_t subKey = 0;
  const void* key = nullptr;
  StatEntry* parent = nullptr;
  StatEntry* newer = nullptr;
  StatEntry* nextSame = nullptr;
};

// Per-state figures of a task record: times entered, total time, longest stay.
struct StatStateTime {
  std::uint64_t count = 0;
  std::int64_t total = 0;
  std::int64_t longest = 0;
};

// One task of the task analyses, allocated from the entry pool.
struct StatTaskRecord {
  std::uint32_t taskId = 0;
  char taskText[252] = {};
  std::int64_t stateSince = 0;
  std::uint64_t switchCount = 0;
  std::int32_t recordIndex = 0;
  std::int32_t stackBase = 0;
  std::int32_t stackTop = 0;
  void* link = nullptr;
  std::uint32_t taskState = 0;
  std::uint32_t nestWords[4] = {};
  StatStateTime stateTimes[5];
  StatEntry* taskEntry = nullptr;
  StatTaskRecord* info = nullptr;  // the copy made by the last snapshot
};

// The entry whose key is the name pointer (names compare by pointer), created
// when there is none; null when the table is full or memory ran out.
StatEntry* STAT_FindOrAddNamedEntry(StatContext& context, const char* name);
// A slot for a new entry: the first superseded entry from the reuse cursor on
// or a new one, cleared, with index (and for a new one sequence) set; null
// when the table is full or memory ran out.
StatEntry* STAT_AllocEntry(StatContext& context);
// Copies every current entry and task record into the accumulation pool so
// that the next reset in accumulation mode starts from them.
void STAT_SaveAccumulated(StatContext& context);
// Copies an entry into memory (room for a StatEntry) and points the copy's
// display texts into its own buffer; the copy has no newer or next link.
StatEntry* STAT_CopyEntry(void* memory, const StatEntry& source);
