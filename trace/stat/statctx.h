// The analysis context of a trace statistic.  Every statistic that builds a
// table of entries or a time chart (the item statistics, the function and
// task nesting statistics, the task-state statistic, and the charts and
// nesting lists of the trace display) works on one StatContext, held by the
// window that shows the result.  STAT_InitContext records what the analysis
// is and allocates exactly the tables its kind needs; STAT_ResetAnalysis
// prepares it for the analysed record range; STAT_FreeContext releases it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/host/mem.h"
#include "rtos/tasktrace.h"
#include "trace/bookmark.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/items/listitem.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statevent.h"
#include "trace/stat/stattracker.h"

struct TraceFileCache;
struct WindowRecord;

inline constexpr std::int32_t kStatEntryLimit = 100000;
inline constexpr std::int32_t kStatTaskLimit = 1024;
inline constexpr std::int32_t kStatNameLimit = 10;
inline constexpr std::uint32_t kStatHashSize = 1000003;
inline constexpr int kStatStackFrames = 200;
// Analysis kinds above this one do not exist.
inline constexpr std::uint8_t kStatLastKind = 11;
// The trace object kind whose charts get a fixed number of index rows and
// slots.
inline constexpr std::uint32_t kStatFixedRowsKind = 13;
// The bit of a trace object's hardware variant byte: records of several cores.
inline constexpr std::uint8_t kTraceVariantMultiCore = 0x10;

// States of a context.
inline constexpr std::int32_t kStatStateRunning = 0;
inline constexpr std::int32_t kStatStateFull = 1;
inline constexpr std::int32_t kStatStateNoMemory = 10;

// Time-base flags of the set-up.
inline constexpr std::uint32_t kStatTimeFromCts = 0x1;
inline constexpr std::uint32_t kStatTimeEnergy = 0x2;
inline constexpr std::uint32_t kStatTimeCounter = 0x4;

// Results of the reset.
inline constexpr int kStatTracking = 0x600;

// One level of a task's stack of open calls.
struct NestFrame {
  StatEntry* entry = nullptr;
  TracePosition entryPosition = 0;
  StatEvent* entryEvent = nullptr;
  std::uint32_t address = 0;
  std::uint32_t tag = 0;
  std::uint32_t previousTag = 0;
  std::int64_t entryTime = 0;
  std::int64_t calleeTime = 0;
  std::int64_t interruptTime = 0;
  std::int64_t taskTime = 0;
  std::uint64_t interruptCount = 0;
  std::uint64_t switchCount = 0;
  std::uint8_t isInterrupt = 0;
  std::uint8_t enteredByJump = 0;
  std::uint8_t groupHit = 0;
  std::uint32_t calleeCount = 0;
  std::uint32_t calleeAddresses[10] = {};
  // PreFetch list: the record (from the trace's first record) at which each
  // callee address was last seen.
  std::uint32_t calleeRecords[10] = {};
};

// The per-core state of the nesting analysis.
struct StatCoreBlock {
  std::vector<std::uint8_t> buffer;  // the block's own heap buffer
  std::int64_t intervalStart = kTraceTimeUnset;
  // The last nesting sample.
  std::uint32_t sampleBits = 0;
  std::uint32_t sampleFilteredBits = 0;
  std::uint32_t sampleAddress = 0;
  std::uint32_t sampleSize = 0;
  std::uint32_t sampleRecordFlags = 0;
  std::int32_t sampleRecord = TRACE_UNSET;
  std::uint8_t restartRequest = 0;
  std::uint8_t ignoreMask = 0;  // the trace object has a record ignore mask
  NestTracker tracker;
};

// Converts a time of the context in place; 0, or -1 when it cannot.
using StatTimeConvertFn = int (*)(struct StatContext& context, TracePosition position, std::int64_t* time);

struct StatContext : StatTimeLine {
  std::array<StatCoreBlock, kStatCores> coreBlocks;

  // What the analysis is.
  std::uint8_t analysisKind = 0;
  std::int32_t variant = 0;  // 0 no tasks, 1 functions in tasks, 2 tasks, 3 task services, 4 task kernel
  std::uint32_t coreMode = 0;  // 0 single core, 1 cores merged, 2 cores split
  std::uint32_t analysisFlags = 0;
  TraceSlot traceSlot = nullptr;
  TraceSlot energySlot = nullptr;
  std::uint8_t timeMode = 0;  // 0 trace time, 1 energy, 2 benchmark counter
  StatTimeConvertFn timeConvert = nullptr;
  std::uint8_t fromCts = 0;
  std::uint8_t streaming = 0;
  std::int32_t taskLimit = 1;
  std::int32_t expectedRecords = 0;
  std::int32_t contextSerial = 0;
  std::int32_t sortMode = -1;
  std::int32_t groupInView = -1;
  std::uint8_t openRange = 0;
  // The record-block cache of the trace object counted as used by this context.
  std::shared_ptr<TraceFileCache> blockCache;

  // The entry table.
  std::vector<StatEntry*> entries;  // entryLimit places, empty when the kind keeps no entries
  std::int32_t entryCount = 0;
  std::int32_t entryLimit = kStatEntryLimit;
  MemoryPool entryPool;
  std::int32_t reuseCursor = 0;
  std::int32_t sequenceCounter = 0;
  std::int32_t nameLimit = kStatNameLimit;
  std::array<StatEntry*, kStatCores> currentEntries{};
  std::int32_t state = kStatStateRunning;
  std::int32_t overflowRecord = 0;
  std::int32_t processedCount = 0;
  std::int64_t rangeTotals[2] = {};
  std::vector<StatTaskRecord*> taskRecords;  // taskLimit places
  std::int32_t taskRecordCount = 0;
  std::vector<StatEntry*> savedEntries;
  std::int32_t savedEntryCount = 0;
  std::vector<StatTaskRecord*> savedTaskRecords;
  std::int32_t savedTaskCount = 0;
  std::int32_t savedProcessedCount = 0;
  std::int64_t savedRangeTotals[2] = {};
  MemoryPool accumulationPool;
  std::vector<StatEntry*> entryHash;  // kStatHashSize slots, empty without an entry table
  std::vector<NestFrame> nestStacks;  // kStatStackFrames frames per task record
  std::vector<std::int32_t> order;       // display order
  std::vector<std::int32_t> positionOf;  // its inverse
  std::vector<std::int32_t> visibleList;
  std::int32_t visibleCount = 0;
  std::int32_t treeFront = 0;  // next front and back places of the tree order
  std::int32_t treeBack = 0;
  std::uint8_t chartMarking = 0;  // the in-view marks of a chart are active

  // The walk, set by the reset.
  std::int64_t startTime = kTraceTimeUnset;
  std::int32_t resumeRecordCopy = 0;
  TracePosition resumePositions[3] = {};
  TracePosition lastProcessedPosition = 0;
  std::uint8_t taskSwitchFromData = 0;
  std::uint32_t currentTaskId = 0;
  std::int64_t rememberedTimes[3] = {kTraceTimeUnset, kTraceTimeUnset, kTraceTimeUnset};
  std::uint8_t firstEvent = 0;
  std::int32_t currentRecord = TRACE_UNSET;
  std::uint8_t sampling = 0;
  std::uint8_t recordNesting = 0;
  std::uint8_t flowWalk = 0;
  std::uint32_t colourOrder[16] = {};
  std::int32_t colourUseCount = 0;
  std::int32_t table128[128] = {};
  std::int32_t* resultWord = nullptr;  // the window's optional result word
  const void* selectedKey = nullptr;
  std::array<StatTaskRecord*, kStatCores> currentTask{};
  // What the task awareness gave for the task analyses.
  TaskTraceData taskData;

  // The item walk: the last record processed and its time (unset before the
  // first), the time at the end of the previous slice (raw and converted),
  // the item range last looked up per core, and the address list of the
  // Address statistic.
  std::int64_t currentTime = kTraceTimeUnset;
  std::int64_t sliceEndRaw = kTraceTimeUnset;
  std::int64_t sliceEndTime = kTraceTimeUnset;
  struct ItemRange {
    bool valid = false;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t space = 0;
  };
  std::array<ItemRange, kStatCores> itemCache{};
  std::vector<AddressValue> itemAddresses;
  // The items of the distribution statistic (at most 16 are valued).
  const traceitems::ListItem* itemList = nullptr;
  std::int32_t itemCount = 0;
  // The items of the Filter option, ended by an empty item; empty: every
  // record counts.
  std::vector<traceitems::ListItem> filterItems;
  std::int32_t orderCount = 0;
  std::int32_t shownCount = 0;  // positions of order shown after sorting

  // The task-state statistic: the per-call data of the awareness' trace
  // hooks, and the current state of every task record in 4 bits (two
  // records a byte, the even one in the low nibble) as the events of a
  // task-state chart copy it.
  TaskExtCallData taskExtData;
  std::vector<std::uint8_t> taskStateTable;
  // The settings of the function and task nesting: bit 0 INTRROOT, bit 1
  // IncludeTASK, bit 2 IncludeINTR (IncludeOwn clears bits 1 and 2); the
  // linkage function whose calls are booked on their callers; the callee
  // lists of PreFetch; an underflow names its caller by the exit address
  // itself instead of its function's start.
  std::uint32_t nestOptions = 1;
  std::uint8_t linkage = 0;
  std::uint32_t linkageAddress = 0;
  std::uint8_t prefetch = 0;
  std::uint8_t underflowAtAddress = 0;

  // The display switches of the nesting windows: times in clocks (CLOCKS)
  // and the entries of a function kept apart (NoMerge).
  std::uint8_t clocks = 0;
  std::uint8_t noMerge = 0;

  // The named-event statistic and the variable-state analysis: the time of
  // the current event, the index to resume at and the record found there,
  // the record at the end of the event source, the core of new data
  // entries and the byte order of the target.
  std::int64_t sourceTime = kTraceTimeUnset;
  std::int32_t resumeIndex = 0;
  std::int32_t lastFoundRecord = TRACE_UNSET;
  std::int32_t endRecord = TRACE_UNSET;
  std::uint8_t coreNumber = 0;
  std::uint8_t littleEndianTarget = 1;

  StatContext() = default;
  StatContext(const StatContext&) = delete;
  StatContext& operator=(const StatContext&) = delete;
  ~StatContext();

  // The trace object the context reads, or null.
  TraceObject* Object() const { return traceSlot ? *traceSlot : nullptr; }
  bool HasEntries() const { return !entries.empty(); }
};

// Sets up a context for the kind word (kind in bits 0-7, variant in bits
// 8-10); failures are left in state.  A non-null accumulate marker adds the
// copy tables of the accumulation mode.  timeFlags: kStatTime* bits.
void STAT_InitContext(StatContext& context, TraceSlot slot, std::uint32_t kindWord, const void* accumulate,
                      std::uint32_t timeFlags, std::int32_t sortMode, std::int32_t groupInView, int splitCore);
// Releases everything the context owns; it may be set up again.
void STAT_FreeContext(StatContext& context);
// The context of a statistic window, made on first use; null for none.
StatContext& STAT_WindowContext(WindowRecord& window);
StatContext* STAT_FindWindowContext(const WindowRecord& window);
// The close handler of the statistic windows: releases the window's context.
void STAT_CloseStatWindow(WindowRecord& window);
// The serial of the context used last (0 none); cleared when that context is freed.
std::int32_t& STAT_LastContextSerial();
// Updates the open-range flag; 1 when it changed, else 0.
int STAT_CheckRangeChange(StatContext& context);

// Prepares the analysis of the trace object's record range.  fullReset 1
// clears the results, 0 re-creates them from the last snapshot.  0 when the
// analysis can start, kStatTracking while the task awareness is still busy,
// or the error of the trace object's time references.
int STAT_ResetAnalysis(StatContext& context, int fullReset);
