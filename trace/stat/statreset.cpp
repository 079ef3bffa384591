// The reset that starts an analysis over the analysed record range.
#include <algorithm>
#include <limits>
#include <new>
#include <unordered_map>

#include "rtos/tasktrace.h"
#include "symbols/symtarget.h"
#include "trace/group.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statservice.h"
#include "trace/stat/stattask.h"
#include "trace/stat/stattracker.h"

namespace {

inline constexpr std::int64_t kMinSlotWidth = 12800;           // one microsecond
inline constexpr std::int64_t kStreamingSlotWidth = 12800000;  // one second

bool NarrowsToMarkers(std::uint8_t kind) { return kind == 0 || kind == 1 || kind == 5 || kind == 7; }

// The width of the time slots over the range: the span cut into at least ten
// slots and at most one slot per 200 records, never under a microsecond.
// Unset times give no span; a span that does not fit 64 bits is the largest.
std::int64_t SlotWidth(std::int64_t start, std::int64_t end, std::int32_t first, std::int32_t last) {
  if (TRACE_TimeIsUnset(start) || TRACE_TimeIsUnset(end)) return kMinSlotWidth;
  std::int64_t span = 0;
  if (__builtin_sub_overflow(end, start, &span)) span = end > start ? std::numeric_limits<std::int64_t>::max() : 0;
  const std::int64_t records = static_cast<std::int64_t>(last) - first + 1;
  const std::int64_t divisor = std::max<std::int64_t>(10, records / 200);
  return std::max(kMinSlotWidth, span / divisor);
}

// The analyses that fetch the stack limits of the tasks in their task modes.
bool UsesStackLimits(std::uint8_t kind) { return kind == 0 || kind == 2 || kind == 4 || kind == 7 || kind == 11; }
// The analyses that begin with the task of each core running.
bool StartsWithTasks(std::uint8_t kind) { return kind != 1 && kind != 8 && kind != 9 && kind != 10; }

// Lets the task awareness prepare what the analysis asks of it; false while
// it is still fetching data.
bool PrepareAwareness(StatContext& c) {
  if (c.fromCts || c.streaming) return true;
  int& pending = TASK_PendingLevel();
  pending = 0;
  if (c.analysisKind == 5 || c.analysisKind == 6) {
    TASK_PrepareTaskStates(c.taskData, &c.taskExtData);
    c.selectedKey = nullptr;
  } else if (UsesStackLimits(c.analysisKind)) {
    if (c.variant == 1 || c.variant == 2 || c.variant == 4)
      TASK_GetStackLimits(c.taskData, &c.taskExtData);
    else if (c.variant == 3)
      TASK_PrepareServices(c.Object(), c.taskData);
  }
  return pending <= 1;
}

// A mark bitmap made by the statistic's Ignore.
bool HasIgnoreMask(const TraceObject* object) {
  return object && object->markMapCell && !object->markMapCell->empty();
}

// The task records of the root task, running on every core from the start.
void StartTasks(StatContext& c, int cores) {
  std::int64_t start = c.startTime;
  if (c.timeConvert && !TRACE_TimeIsUnset(start)) {
    std::int64_t t = start;
    if (c.timeConvert(c, static_cast<TracePosition>(c.firstRecord) * 65536, &t) == 0) start = t;
  }
  for (int k = 0; k < cores; ++k) {
    StatTaskRecord* task = STAT_FindOrAddTask(c, k, TASK_RootId(), 0, nullptr, start, start);
    if (!task) return;
    ++task->switchCount;
    ++task->stateTimes[kStatTaskRunning].count;
    task->taskState = kStatTaskRunning;
    c.currentTask[static_cast<std::size_t>(k)] = task;
  }
}

// The cores of the trace: every core slot when the analysis keeps them apart.
int CoresOfTrace(const StatContext& c) { return c.coreMode == 2 && c.Object() ? kStatCores : 1; }

void EmptyEventList(StatContext& c) {
  c.eventHead = c.eventTail = c.lastFound = nullptr;
  c.eventCount = 0;
  c.indexCursor = 0;
  std::fill(c.eventIndex.begin(), c.eventIndex.end(), StatEventIndexRow{});
  c.timeSlotCount = 0;
}

void ClearHash(StatContext& c) { std::fill(c.entryHash.begin(), c.entryHash.end(), nullptr); }

// Brings back the results of the last snapshot as the working results.
void RestoreSnapshot(StatContext& c) {
  c.entryCount = 0;
  c.taskRecordCount = 0;
  c.reuseCursor = 0;
  ClearHash(c);
  const std::int32_t tasks = std::min<std::int32_t>(c.savedTaskCount, static_cast<std::int32_t>(c.taskRecords.size()));
  for (std::int32_t i = 0; i < tasks; ++i) {
    StatTaskRecord* saved = c.savedTaskRecords[static_cast<std::size_t>(i)];
    void* memory = c.entryPool ? MEM_PoolAlloc(c.entryPool, sizeof(StatTaskRecord)) : nullptr;
    if (!memory) {
      c.state = kStatStateNoMemory;
      return;
    }
    auto* working = new (memory) StatTaskRecord(*saved);
    working->info = nullptr;
    saved->info = working;
    c.taskRecords[static_cast<std::size_t>(i)] = working;
    c.taskRecordCount = i + 1;
  }
  const std::int32_t entries = std::min<std::int32_t>(c.savedEntryCount, static_cast<std::int32_t>(c.entries.size()));
  std::int32_t nextSequence = 0;
  for (std::int32_t i = 0; i < entries; ++i) {
    StatEntry* saved = c.savedEntries[static_cast<std::size_t>(i)];
    void* memory = c.entryPool ? MEM_PoolAlloc(c.entryPool, sizeof(StatEntry)) : nullptr;
    if (!memory) {
      c.state = kStatStateNoMemory;
      return;
    }
    StatEntry* working = STAT_CopyEntry(memory, *saved);
    working->index = i;
    saved->newer = working;  // the way from a saved parent to its working copy
    c.entries[static_cast<std::size_t>(i)] = working;
    c.entryCount = i + 1;
    nextSequence = std::max(nextSequence, working->sequence + 1);
  }
  std::unordered_map<const void*, StatTaskRecord*> workingTasks;
  for (std::int32_t t = 0; t < c.taskRecordCount; ++t)
    workingTasks[c.savedTaskRecords[static_cast<std::size_t>(t)]] = c.taskRecords[static_cast<std::size_t>(t)];
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    StatEntry* working = c.entries[static_cast<std::size_t>(i)];
    if (const auto it = workingTasks.find(working->key); it != workingTasks.end()) working->key = it->second;
    if (working->parent) working->parent = working->parent->newer;
  }
  for (std::int32_t i = 0; i < entries; ++i) c.savedEntries[static_cast<std::size_t>(i)]->newer = nullptr;
  c.sequenceCounter = nextSequence;
  STAT_HashRebuild(c);
  c.rangeTotals[0] = c.savedRangeTotals[0];
  c.rangeTotals[1] = c.savedRangeTotals[1];
  c.processedCount = c.savedProcessedCount;
}

}  // namespace

int STAT_ResetAnalysis(StatContext& c, int fullReset) {
  if (c.state == kStatStateNoMemory) return 0;
  if (!PrepareAwareness(c)) return kStatTracking;
  c.taskSwitchFromData = c.variant == 1 || c.variant == 2 || c.variant == 4;

  TraceObject* object = c.Object();
  c.firstRecord = 0;
  c.lastRecord = -1;
  c.startTime = c.endTime = kTraceTimeUnset;
  if (object && object->firstCell && object->lastCell) {
    if (!c.streaming) {
      if (const int rc = ANA_UpdateTimeRefs(object, 256); rc != 0) return rc;
    }
    c.firstRecord = object->First();
    c.lastRecord = object->Last();
    c.startTime = object->firstTime ? *object->firstTime : kTraceTimeUnset;
    c.endTime = object->lastTime ? *object->lastTime : kTraceTimeUnset;
    if (!c.streaming && NarrowsToMarkers(c.analysisKind)) {
      const std::int32_t first = object->statFirstCell ? *object->statFirstCell : TRACE_UNSET;
      const std::int32_t last = object->statLastCell ? *object->statLastCell : TRACE_UNSET;
      if (first != TRACE_UNSET && first >= c.firstRecord && first <= c.lastRecord) {
        c.firstRecord = first;
        c.startTime = object->statFirstTime ? *object->statFirstTime : kTraceTimeUnset;
      }
      if (last != TRACE_UNSET && last >= c.firstRecord && last <= c.lastRecord) {
        c.lastRecord = last;
        c.endTime = object->statLastTime ? *object->statLastTime : kTraceTimeUnset;
      }
    }
  }
  const bool slots = c.timeSlotCapacity > 0;
  if (!c.streaming) {
    c.resumeRecord = c.resumeRecordCopy = c.firstRecord;
    // The named events are numbered from the trace's first record on.
    c.resumeIndex = object && object->firstCell ? object->First() : c.firstRecord;
    const TracePosition start = static_cast<TracePosition>(c.firstRecord) * 65536;
    for (TracePosition& p : c.resumePositions) p = start;
    c.lastProcessedPosition = start - 1;
    c.slotWidth = SlotWidth(c.startTime, c.endTime, c.firstRecord, c.lastRecord);
  } else {
    c.resumeRecord = c.resumeRecordCopy = TRACE_UNSET;
    c.slotWidth = kStreamingSlotWidth;
  }
  c.nextSlotTime = slots ? c.startTime : kTraceTimeUnset;

  EmptyEventList(c);
  c.currentTaskId = TASK_RootId();
  for (std::int64_t& t : c.rememberedTimes) t = kTraceTimeUnset;
  c.firstEvent = 1;
  c.currentRecord = TRACE_UNSET;
  c.sampling = object && object->kind == TraceKind::Snooper;
  c.recordNesting = SYM_FunctionMarksPlanned() ? 1 : 0;
  c.flowWalk = !c.sampling && !c.recordNesting;

  for (StatCoreBlock& block : c.coreBlocks) STAT_TrackerReset(block.tracker);

  if (c.eventPool) MEM_PoolReset(c.eventPool);
  if (c.entryPool) MEM_PoolReset(c.entryPool);
  std::fill(c.entries.begin(), c.entries.end(), nullptr);
  std::fill(c.taskRecords.begin(), c.taskRecords.end(), nullptr);

  if (fullReset) {
    GROUP_ColorOrder(c.colourOrder);
    c.colourUseCount = 0;
    c.entryCount = c.taskRecordCount = c.savedEntryCount = c.savedTaskCount = 0;
    c.reuseCursor = c.sequenceCounter = 0;
    c.state = kStatStateRunning;
    c.overflowRecord = 0;
    c.processedCount = 0;
    c.rangeTotals[0] = c.rangeTotals[1] = 0;
    c.savedProcessedCount = 0;
    c.savedRangeTotals[0] = c.savedRangeTotals[1] = 0;
    ClearHash(c);
  } else {
    RestoreSnapshot(c);
  }

  c.currentEntries.fill(nullptr);
  c.currentTask.fill(nullptr);
  c.currentTime = c.sliceEndRaw = c.sliceEndTime = kTraceTimeUnset;
  for (std::int64_t& t : c.lastSwitchTime) t = kTraceTimeUnset;
  c.itemCache.fill({});
  c.orderCount = 0;
  const std::uint8_t ignoreMask = HasIgnoreMask(object) ? 1 : 0;
  for (StatCoreBlock& block : c.coreBlocks) {
    block.intervalStart = kTraceTimeUnset;
    block.sampleBits = block.sampleFilteredBits = block.sampleAddress = block.sampleSize = 0;
    block.sampleRecordFlags = 0;
    block.sampleRecord = TRACE_UNSET;
    block.restartRequest = 0;
    block.ignoreMask = ignoreMask;
  }
  std::fill(std::begin(c.table128), std::end(c.table128), 0);

  if (StartsWithTasks(c.analysisKind) && c.state != kStatStateNoMemory) StartTasks(c, CoresOfTrace(c));

  if (c.resultWord) *c.resultWord = 0;
  if (c.analysisKind == 3 && !c.nestStacks.empty()) c.nestStacks.front().entryTime = kTraceTimeUnset;
  return 0;
}
