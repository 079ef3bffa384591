// The nesting analysis driver: the walks that take the executed code or
// the nesting marks from a trace, the task switches found in its records,
// and the closing of the calls still open at the end of the range.
#include "trace/stat/statnestrun.h"

#include <algorithm>
#include <vector>

#include "core/host/os.h"
#include "cpu/dis.h"
#include "cpu/discache.h"
#include "rtos/task.h"
#include "rtos/tasktrace.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "trace/cts/ctsview.h"
#include "trace/flow/flowengine.h"
#include "trace/flow/flowexpand.h"
#include "trace/flow/flowtypes.h"
#include "trace/items/columns.h"
#include "trace/stat/statcmd.h"
#include "trace/stat/statcolumn.h"
#include "trace/stat/statevent.h"
#include "trace/stat/statignore.h"
#include "trace/stat/statnest.h"
#include "trace/stat/statprogram.h"
#include "trace/stat/statservice.h"
#include "trace/stat/statsort.h"

namespace {

inline constexpr std::uint32_t kSliceMs = 100;
inline constexpr int kDeadline = -2;
inline constexpr int kStopped = -1;

// Record flags the walks test.
inline constexpr std::uint32_t kRecordTaskSwitch = 0x1;
inline constexpr std::uint32_t kRecordDataTask = 0x80000000u;
inline constexpr std::uint32_t kRecordFlow = 0x10000;
inline constexpr std::uint32_t kRecordInterrupt = 0x20000;
inline constexpr std::uint32_t kRecordSecondKind = 0x8000000;
inline constexpr std::uint32_t kRecordMarks = 0x80003;
inline constexpr std::uint32_t kRecordFetch = 0x2;  // a valid program fetch
inline constexpr std::uint32_t kRecordAddress = 0x80000;  // the record carries a program address

// The event bit of a task switch replayed from context tracking.
inline constexpr std::uint32_t kCtsTaskSwitch = 0x400;

// The nesting marks of a record's first byte: entry, exit and interrupt.
inline constexpr std::uint32_t kMarkBits = 0x70;
// The records after an exit mark searched for the fetch that shows where
// the exit took place, and the fields read of them.
inline constexpr std::int32_t kNextFetchReach = 31;
inline constexpr std::uint32_t kNextFetchFields = 0x20FF;

inline constexpr std::uint32_t kReadFields = 0x2103;
inline constexpr std::uint32_t kExpandMask = 0x2003;
inline constexpr std::int32_t kFirstBlock = 128;
inline constexpr std::int32_t kMoreBlock = 1024;
inline constexpr std::int32_t kMarkBlock = 100;

// The engine owner, the context of the running walk (the flow callbacks
// reach it through this word) and the engine error of the callbacks.
std::int32_t g_engineOwner = 0;
StatContext* g_current = nullptr;
TraceObject* g_object = nullptr;
int g_engineError = 0;
std::uint32_t g_deadline = 0;

bool TaskMode(const StatContext& c) { return c.variant != 0; }

int CoreIndex(const StatContext& c, int core) { return c.coreMode == 0 ? 0 : std::clamp(core, 0, kStatCores - 1); }

TracePosition PositionOf(std::int32_t record) { return static_cast<TracePosition>(record) << 16; }

// The key of a task's stack in the tracker: its identifier.
const void* TaskKey(std::uint32_t task) { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(task)); }

// Whether the record is marked in the trace object's ignore mask (only
// while the mask is switched on for the analysis).
bool Ignored(const StatContext& c, std::int32_t record) {
  const TraceObject* o = c.Object();
  if (!o || !c.coreBlocks[0].ignoreMask || !o->markMapCell) return false;
  const std::int64_t n = static_cast<std::int64_t>(record) - (o->firstCell ? o->First() : 0);
  const std::vector<std::uint8_t>& map = *o->markMapCell;
  if (n < 0 || static_cast<std::size_t>(n / 8) >= map.size()) return false;
  return (map[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1;
}

// The time slots due before time t; false when their memory ran out.
bool SlotsBefore(StatContext& c, std::int64_t t) {
  if (c.timeSlotCapacity <= 0 || TRACE_TimeIsUnset(t)) return true;
  STAT_FillTimeSlots(c, t);
  return c.state != kStatStateNoMemory;
}

// How the awareness hooks read the records of the walk that asks them.
int ReadForHook(std::int32_t record, TraceRecord* out) {
  if (!g_object || !g_object->readFn || !out) return -1;
  TRACE_ClearRecord(*out);
  return g_object->readFn(g_object, record, out, kTraceReadAll);
}

// The records a hook took after the record itself, within the range.
int FurtherRecords(const StatContext& c, std::int32_t k, int taken) {
  if (taken <= 1) return 0;
  return static_cast<int>(std::min<std::int64_t>(taken - 1, std::int64_t{c.lastRecord} - k));
}

// A task switch record of a walk: a switch record asks the awareness, a
// data write gives its value; in the service analysis of the record walks
// (services) the awareness first names the service entered or left.  The
// records the hook consumed after the record (0 none).
int SwitchOfRecord(StatContext& c, int core, std::int32_t k, const TraceRecord& r, TracePosition position,
                   std::int64_t t, bool services, int* stop) {
  *stop = 0;
  if (!TaskMode(c)) return 0;
  if (services && c.variant == 3) {
    std::uint32_t service = 0;
    std::uint32_t bits = 0;
    const int taken = TASK_UnwindSwitchFrame(c.Object(), k, &ReadForHook, &c.taskExtData, &service, &bits);
    if (taken > 0) {
      bits &= kNestEntry | kNestExit;
      if (bits && NEST_ProcessEvent(c, core, service, bits, position, t) < 0) *stop = 1;
      return FurtherRecords(c, k, taken);
    }
  }
  if (r.flags & kRecordTaskSwitch) {
    std::uint32_t task = 0;
    const int taken = TASK_UnwindHook(k, &ReadForHook, &c.taskExtData, &task);
    if (taken > 0 && NEST_TaskSwitchRecord(c, core, task, nullptr, r.flags, position, t) < 0) *stop = 1;
    return FurtherRecords(c, k, taken);
  }
  // A data write without data switches nowhere.
  if ((r.flags & kRecordDataTask) && c.taskSwitchFromData && ANA_RecordDataValue(r) >= 0) {
    std::uint32_t value = 0;
    int flag = 0;
    ANA_RecordValueAndFlag(r, &value, &flag);
    if (NEST_TaskSwitchRecord(c, core, value, nullptr, r.flags, position, t) < 0) *stop = 1;
  }
  return 0;
}

// The task switch of the kernel markers at an address: the entry of a
// kernel region switches to the kernel task, its exit back to the task
// remembered meanwhile.  0, or -1 with the error state set.
int KernelSwitch(StatContext& c, int core, const AddressValue& address, TracePosition position, std::int64_t t) {
  NestTracker& tracker = c.coreBlocks[static_cast<std::size_t>(CoreIndex(c, core))].tracker;
  const int kernel = STAT_UpdateInterruptDepth(tracker, address);
  if (kernel == 16) return NEST_SwitchTask(c, core, TASK_KernelId(), nullptr, position, t);
  if (kernel == 32) return NEST_SwitchTask(c, core, c.currentTaskId, nullptr, position, t);
  return 0;
}

// ---- Expanded flow records ------------------------------------------------------------------

struct ExpandBuffer {
  std::vector<TraceRecord> records;
  std::vector<FlowSlot> slots;
  std::vector<std::uint8_t> code;
};

ExpandBuffer& Buffer() {
  static ExpandBuffer b;
  if (b.records.empty()) {
    b.records.resize(static_cast<std::size_t>(kFirstBlock + kMoreBlock) + 2);
    b.slots.resize(0x10000 + 16);
    b.code.resize(0x10000 + 16);
  }
  return b;
}

int RunExpandedFlow(TraceObject* object, StatContext& c) {
  ExpandBuffer& b = Buffer();
  bool firstBlock = true;
  while (c.resumeRecord <= c.lastRecord) {
    const std::int32_t start = c.resumeRecord;
    if (!firstBlock && OS_TimeoutReached(g_deadline)) return kDeadline;
    firstBlock = false;
    const std::int64_t blockEnd = std::min<std::int64_t>(c.lastRecord, std::int64_t{start} + kFirstBlock - 1);
    const std::int64_t reach = std::min<std::int64_t>(c.lastRecord, blockEnd + kMoreBlock);
    std::size_t count = 0;
    for (std::int64_t n = start; n <= reach; ++n) {
      TraceRecord& r = b.records[count];
      TRACE_ClearRecord(r);
      if (const int rc = object->readFn(object, static_cast<std::int32_t>(n), &r, kReadFields); rc != 0) return rc;
      ++count;
      // Beyond the block, the next flow record ends the flow context of the
      // block's last records.
      if (n > blockEnd && (r.flags & kRecordFlow)) break;
    }
    for (std::size_t i = 0; i < count; ++i) {
      TraceRecord& r = b.records[i];
      const std::int32_t k = start + static_cast<std::int32_t>(i);
      const int core = CoreIndex(c, c.coreMode == 0 ? 0 : FLOW_CoreByte(r));
      const TracePosition position = PositionOf(k);
      std::int64_t t = r.timestamp;
      if (TRACE_TimeIsUnset(t) || (!TRACE_TimeIsUnset(c.currentTime) && t < c.currentTime)) t = c.currentTime;
      if (r.flags & kRecordInterrupt)
        STAT_TrackerInterruptEntry(c.coreBlocks[static_cast<std::size_t>(core)].tracker,
                                   (r.flags & kRecordSecondKind) ? 1 : 0);
      int stop = 0;
      const int skip = SwitchOfRecord(c, core, k, r, position, t, false, &stop);
      if (stop) return kStopped;
      if (skip > 0) {
        i += static_cast<std::size_t>(skip);
        continue;
      }
      if (!(r.flags & kRecordFlow) || FLOW_ExecutedBytes(r) == 0) continue;
      std::int32_t made = 0;
      ANA_ExpandFlowRecords(object, k, k, b.slots, &r, b.code, kExpandMask, &made);
      for (std::int32_t s = 0; s < made; ++s) {
        const FlowSlot& x = b.slots[static_cast<std::size_t>(s)];
        if (!(x.start & kSlotInstruction) || !(x.flags & kFlowFetch) || !x.code) continue;
        std::int64_t at = x.time;
        if (TRACE_TimeIsUnset(at) || (!TRACE_TimeIsUnset(c.currentTime) && at < c.currentTime)) at = c.currentTime;
        if (!SlotsBefore(c, at)) return kStopped;
        c.currentTime = at;
        c.currentRecord = k;
        const DecodedInstruction* d = DIS_CacheLookup(x.address, x.code, kDisRequestNoText);
        const std::uint32_t flags = (x.flags & kFlowNotTaken) ? kNestNotExecuted : 0;
        if (NEST_FeedInstruction(c, core, x.address, d->length, 0, x.position, at, flags, d->flags, d->target) < 0)
          return kStopped;
      }
    }
    c.resumeRecord = c.resumeRecordCopy = start + static_cast<std::int32_t>(count);
  }
  return 0;
}

// ---- Program-flow reconstruction ------------------------------------------------------------

struct FlowBufferGuard {
  explicit FlowBufferGuard(StatContext& c) : context(c) {
    TRACE_FlowResumePos = c.resumePositions[0];
    TRACE_FlowMatchPos = c.resumePositions[1];
    TRACE_FlowEndPos = c.resumePositions[2];
  }
  ~FlowBufferGuard() {
    context.resumePositions[0] = TRACE_FlowResumePos;
    context.resumePositions[1] = TRACE_FlowMatchPos;
    context.resumePositions[2] = TRACE_FlowEndPos;
    TRACE_FreeFlowBuffer();
  }
  FlowBufferGuard(const FlowBufferGuard&) = delete;
  FlowBufferGuard& operator=(const FlowBufferGuard&) = delete;
  StatContext& context;
};

int RunReconstructedFlow(TraceObject* object, StatContext& c) {
  const std::uint32_t capacity = TRACE_AllocFlowBuffer(object);
  FlowBufferGuard guard(c);
  const std::uint32_t mode = TASK_IsAwarenessActive() ? kFlowModeNesting | kFlowModeTaskSwitch : kFlowModeNesting;
  bool firstChunk = true;
  while (c.resumeRecord <= c.lastRecord) {
    if (!firstChunk && OS_TimeoutReached(g_deadline)) return kDeadline;
    firstChunk = false;
    const std::int32_t start = c.resumeRecord;
    const std::int32_t end =
        static_cast<std::int32_t>(std::min<std::int64_t>(c.lastRecord, std::int64_t{start} + capacity - 258));
    const TracePosition before = c.lastProcessedPosition;
    g_engineError = 0;
    const int rc = TRACE_ReconstructFlow(object, start, end, nullptr, mode, 0, &NEST_OnFlowInstruction,
                                         &NEST_OnFlowTaskRecord);
    if (g_engineError != 0) return g_engineError;
    if (rc != 0 && rc != 0x1000) return rc;
    const std::int32_t reached = TRACE_PositionRecord(c.lastProcessedPosition);
    c.resumeRecord = c.resumeRecordCopy =
        (c.lastProcessedPosition != before && reached > start && reached <= end) ? reached : end + 1;
  }
  return 0;
}

// ---- Closing at the end ---------------------------------------------------------------------

// Closes every open level of a task's stack at the end time: the rules of
// an exit, without the minima, counting each call as open at the end.
void CloseOpenLevels(StatContext& c, StatTaskRecord& t, NestFrame* s, std::int64_t end, bool running) {
  const bool taskTimes = c.variant >= 2;
  const bool withInterrupts = (c.nestOptions & kNestIncludeIntr) != 0;
  while (t.stackTop >= 1) {
    NestFrame& level = s[t.stackTop];
    NestFrame& caller = s[t.stackTop - 1];
    std::int64_t measured = end - level.entryTime;
    if (!withInterrupts) measured -= level.interruptTime;
    if (!(c.nestOptions & kNestIncludeTask)) measured -= level.taskTime;
    if (StatEntry* e = level.entry; e && c.HasEntries()) {
      --e->hitCount;
      if (!taskTimes) {
        const bool whole = e->hitCount <= 0 || e->interruptEntry;
        ++e->count;
        ++e->openEndCount;
        e->sumTime += measured;
        if (whole) {
          e->totalTime += measured;
          e->externalTotal += level.calleeTime;
          e->interruptTime += level.interruptTime;
          e->interruptCount += level.interruptCount;
          e->taskTime += level.taskTime;
          e->taskSwitchCount += level.switchCount;
        }
        e->maxTime = std::max(e->maxTime, measured);
        e->externalSum += level.calleeTime;
      } else if (running) {
        const std::int64_t open = end - level.entryTime;
        e->sumTime += open;
        e->totalTime += open;
        e->minTime = std::min(e->minTime, open);
        e->maxTime = std::max(e->maxTime, open);
      }
    }
    if (!level.isInterrupt) {
      caller.interruptCount += level.interruptCount;
      caller.interruptTime += level.interruptTime;
    } else {
      ++caller.interruptCount;
      caller.interruptTime += (end - level.entryTime) - level.taskTime;
    }
    if (!level.isInterrupt || withInterrupts) {
      const bool recursive = caller.entry && caller.entry == level.entry;
      caller.calleeTime += recursive ? level.calleeTime : measured;
    }
    caller.taskTime += level.taskTime;
    caller.switchCount += level.switchCount;
    if (t.stackTop == 1) c.rangeTotals[1] += level.interruptTime;
    --t.stackTop;
  }
}

void CloseAtEnd(StatContext& c) {
  // The range ends at its end time; a walk that stopped short of it (no
  // end time known) ends at the last time it reached.
  std::int64_t end = c.endTime;
  if (TRACE_TimeIsUnset(end) || (!TRACE_TimeIsUnset(c.currentTime) && end < c.currentTime)) end = c.currentTime;
  if (c.timeConvert) c.timeConvert(c, PositionOf(c.lastRecord), &end);
  for (StatTaskRecord* t : c.currentTask)
    if (t) t->stateSince = end;
  std::vector<StatTaskRecord*> tasks;
  if (c.taskRecordCount > 0)
    tasks.assign(c.taskRecords.begin(), c.taskRecords.begin() + c.taskRecordCount);
  else if (c.currentTask[0])
    tasks.push_back(c.currentTask[0]);
  for (StatTaskRecord* t : tasks) {
    if (!t) continue;
    NestFrame* s = NEST_StackOf(c, t);
    if (!s) continue;
    const bool running = std::find(c.currentTask.begin(), c.currentTask.end(), t) != c.currentTask.end();
    if (!running && t->stackTop >= 1) {
      s[t->stackTop].taskTime += end - t->stateSince;
      ++s[t->stackTop].switchCount;
    }
    CloseOpenLevels(c, *t, s, end, running);
  }
}

// The closing event without nesting bits at the current record, when the
// event list ends before the range end.
void ClosingEvent(StatContext& c) {
  if (!c.eventPool) return;
  StatEvent* last = STAT_GetLastEvent(c);
  if (!last || TRACE_PositionRecord(last->position) >= c.lastRecord) return;
  const std::int32_t at = c.currentRecord == TRACE_UNSET ? c.lastRecord : c.currentRecord;
  const std::int64_t time = TRACE_TimeIsUnset(c.currentTime) ? c.endTime : c.currentTime;
  if (c.HasEntries()) {
    // The levels are closed: the end runs no entry (processing the event
    // would open a fresh root entry that the statistic never books).
    if (STAT_AddEvent(c, PositionOf(at), time) < 0) return;
    StatEvent* e = STAT_GetLastEvent(c);
    e->eventFlags = 0;
    e->entry = -1;
    return;
  }
  NEST_ProcessEvent(c, 0, 0, 0, PositionOf(at), time);
}

void Release(const StatContext& c) {
  if (g_engineOwner == c.contextSerial) g_engineOwner = 0;
}

}  // namespace

std::int32_t NEST_EngineOwner() { return g_engineOwner; }

void NEST_ReleaseEngine(const StatContext& c) {
  if (c.contextSerial != 0) Release(c);
}

int NEST_FeedInstruction(StatContext& c, int core, const AddressValue& address, std::uint32_t length, std::uint32_t,
                         TracePosition position, std::int64_t time, std::uint32_t flags, std::uint32_t classBits,
                         std::uint32_t target) {
  const int k = CoreIndex(c, core);
  NestTracker& tracker = c.coreBlocks[static_cast<std::size_t>(k)].tracker;
  if (NEST_CheckPendingReturn(tracker, address, flags & ~kNestFlowOnly)) {
    if (!Ignored(c, TRACE_PositionRecord(tracker.savedPosition)) &&
        NEST_ProcessEvent(c, k, tracker.savedAddress.offset, kNestExit, tracker.savedPosition, tracker.savedTime) < 0)
      return -1;
    c.firstEvent = 0;
  }
  if (c.variant == 4) return KernelSwitch(c, k, address, position, time);
  std::uint32_t bits = NEST_TrackInstruction(tracker, position, time, address, length, flags & ~kNestFlowOnly,
                                             classBits, target);
  if (bits == 0 && !c.firstEvent) return 0;
  if (Ignored(c, TRACE_PositionRecord(position))) bits &= ~std::uint32_t{kNestEntry | kNestExit};
  const int r = NEST_ProcessEvent(c, k, address.offset, bits, position, time);
  c.firstEvent = 0;
  return r;
}

int NEST_TaskSwitchRecord(StatContext& c, int core, std::uint32_t task, const char* name, std::uint32_t recordFlags,
                          TracePosition position, std::int64_t time) {
  if (recordFlags & kRecordTaskSwitch)
    c.taskSwitchFromData = 0;
  else if (!c.taskSwitchFromData)
    return 0;
  const int k = CoreIndex(c, core);
  NestTracker& tracker = c.coreBlocks[static_cast<std::size_t>(k)].tracker;
  // Every counted task keeps its own call stack in the tracker.
  if (!name && NEST_IsTaskCounted(tracker, task)) {
    NestStackTable& table = tracker.taskStacks;
    if (table.stackCount == 0 && task != c.currentTaskId && NEST_IsTaskCounted(tracker, c.currentTaskId)) {
      // The levels walked before the first switch belong to the task that
      // ran until then: they move into its own stack.
      STAT_SelectTaskStack(tracker, TaskKey(c.currentTaskId));
      if (table.currentStack) {
        const std::int32_t depth = std::clamp(table.defaultDepth, 0, kNestLevels - 1);
        std::copy_n(tracker.ownLevels.begin(), depth + 1, tracker.levels);
        tracker.depth = depth;
        tracker.top = tracker.levels + depth;
        table.defaultDepth = 0;
      }
    }
    STAT_SelectTaskStack(tracker, TaskKey(task));
  }
  c.currentTaskId = task;
  if (c.variant == 4 && tracker.markerDepth > 0) return 0;
  return NEST_SwitchTask(c, k, task, name, position, time);
}

int NEST_OnCtsEvent(int core, std::uint32_t address, std::uint32_t eventBits, TracePosition position,
                    std::int64_t time) {
  StatContext* c = g_current;
  if (!c) return 0;
  const std::int32_t record = TRACE_PositionRecord(position);
  if (record < c->firstRecord || record > c->lastRecord) return 0;
  c->currentRecord = record;
  c->currentTime = time;
  const int k = CoreIndex(*c, core);
  NestTracker& tracker = c->coreBlocks[static_cast<std::size_t>(k)].tracker;
  std::uint32_t bits = eventBits & 0x3030;
  if (Ignored(*c, record)) bits &= ~std::uint32_t{kNestEntry | kNestExit | kNestCleanupEntry};
  if (c->variant == 4) {
    // Inside a kernel region a task switch is only remembered; the kernel
    // markers at entries and exits switch to the kernel and back.
    if (eventBits & kCtsTaskSwitch) {
      c->currentTaskId = address;
      if (tracker.markerDepth == 0 && NEST_SwitchTask(*c, k, address, nullptr, position, time) < 0) return -1;
    }
    if (!(bits & (kNestEntry | kNestExit))) return 0;
    return KernelSwitch(*c, k, AddressValue{address, kAccessProgram}, position, time);
  }
  if (eventBits & kCtsTaskSwitch) {
    c->currentTaskId = address;
    if (NEST_SwitchTask(*c, k, address, nullptr, position, time) < 0) return -1;
  }
  // TASK takes only the task switches.
  if (c->variant == 2 || ((eventBits & kCtsTaskSwitch) && bits == 0)) return 0;
  return NEST_ProcessEvent(*c, k, address, bits, position, time);
}

int NEST_OnFlowInstruction(std::uint32_t core, const AddressValue* address, std::uint32_t length,
                           const std::uint8_t* code, TracePosition position, std::int64_t time, const FlowSlot*,
                           std::int32_t, std::uint32_t discontinuity, std::uint32_t cls, std::uint32_t target) {
  StatContext* c = g_current;
  if (!c || g_engineError != 0) return 0;
  if (position <= c->lastProcessedPosition) return 1;
  if (!SlotsBefore(*c, time)) {
    g_engineError = kStopped;
    return 0;
  }
  if (!address) {
    STAT_TrackerInterruptEntry(c->coreBlocks[static_cast<std::size_t>(CoreIndex(*c, static_cast<int>(core)))].tracker,
                               (discontinuity & 0x40) ? 1 : 0);
    return 1;
  }
  if (!code && length > 0) {
    // An instruction without code: what it did to the nesting is unknown.
    c->state = kNestStateNoCode;
    c->overflowRecord = TRACE_PositionRecord(position);
    g_engineError = kStopped;
    return 0;
  }
  c->currentTime = time;
  c->currentRecord = TRACE_PositionRecord(position);
  c->lastProcessedPosition = position;
  const std::uint32_t opcode = code ? static_cast<std::uint32_t>(code[0] | code[1] << 8 | code[2] << 16 | code[3] << 24) : 0;
  if (NEST_FeedInstruction(*c, static_cast<int>(core), *address, length, opcode, position, time, 0, cls, target) < 0) {
    g_engineError = kStopped;
    return 0;
  }
  return 1;
}

int NEST_OnFlowTaskRecord(std::uint32_t core, std::uint32_t value, std::uint32_t, std::uint32_t flags,
                          TracePosition position, std::int64_t time) {
  StatContext* c = g_current;
  if (!c || g_engineError != 0) return 0;
  if (position <= c->lastProcessedPosition) return 1;
  if (flags & (0x2000000 | 0x20000000)) return 1;
  if (!SlotsBefore(*c, time)) {
    g_engineError = kStopped;
    return 0;
  }
  // The analysed time reaches the switch also where no instruction follows.
  c->currentRecord = TRACE_PositionRecord(position);
  if (!TRACE_TimeIsUnset(time)) c->currentTime = time;
  if (NEST_TaskSwitchRecord(*c, static_cast<int>(core), value, nullptr, flags, position, time) < 0) {
    g_engineError = kStopped;
    return 0;
  }
  return 1;
}

// ---- Replay of context-tracking events ------------------------------------------------------

namespace {

// The nesting events that context tracking keeps per checkpoint interval
// come back through NEST_OnCtsEvent, one interval per step, between a start
// and a final event without nesting bits.
int RunCtsReplay(StatContext& c) {
  if (c.firstEvent && c.firstRecord <= c.lastRecord) {
    c.firstEvent = 0;
    if (NEST_ProcessEvent(c, 0, 0, 0, PositionOf(c.firstRecord), c.startTime) < 0) return kStopped;
  }
  if (c.resumeRecord > c.lastRecord) return 0;
  while (c.resumeRecord <= c.lastRecord) {
    if (OS_TimeoutReached(g_deadline)) return kDeadline;
    std::int32_t next = c.resumeRecord;
    if (CTS_ReplayNestingEvents(c.resumeRecord, &next, &NEST_OnCtsEvent) != 0) return kStopped;
    // Records after the analysed window of context tracking hold no events.
    if (next <= c.resumeRecord) next = c.lastRecord + 1;
    c.resumeRecord = c.resumeRecordCopy = next;
  }
  c.currentRecord = c.lastRecord;
  c.currentTime = c.endTime;
  if (NEST_ProcessEvent(c, 0, 0, 0, PositionOf(c.lastRecord), c.endTime) < 0) return kStopped;
  return 0;
}

}  // namespace

// ---- Walks over records without program flow ------------------------------------------------

namespace {

// Sets the record in the trace object's mark bitmap: 1 when it was not set
// before, 0 when it was (or the object keeps no marks), -1 when the memory
// for the bitmap ran out (state 10).
int MarkIgnored(TraceObject* o, StatContext& c, std::int32_t record) {
  if (!o->markMapCell) return 0;
  std::vector<std::uint8_t>* map = TRACE_GetMarkBitmap(o);
  if (!map) {
    c.state = kStatStateNoMemory;
    c.overflowRecord = record;
    return -1;
  }
  const std::int64_t n = static_cast<std::int64_t>(record) - o->First();
  if (n < 0 || static_cast<std::size_t>(n / 8) >= map->size()) return 0;
  std::uint8_t& byte = (*map)[static_cast<std::size_t>(n / 8)];
  const auto bit = static_cast<std::uint8_t>(1u << (n % 8));
  if (byte & bit) return 0;
  byte |= bit;
  return 1;
}

// Drops the event of a record taken for a prefetch and marks the record.
int DropPrefetch(TraceObject* o, StatContext& c, std::int32_t k, std::uint32_t& bits) {
  bits = 0;
  return MarkIgnored(o, c, k) < 0 ? -1 : 0;
}

// Whether the next n program fetches after the record continue at the
// addresses that follow it (each at the previous address plus the previous
// length).  Fetches not found within the next 31 records, or not readable,
// prove nothing.
bool FetchesContinue(TraceObject* o, const StatContext& c, std::int32_t k, const TraceRecord& r, int n) {
  std::uint32_t expect = r.addressValue.offset + std::max<std::uint32_t>(r.width, 1);
  for (std::int32_t j = 1, seen = 0; seen < n && j <= kNextFetchReach && std::int64_t{k} + j <= c.lastRecord; ++j) {
    TraceRecord f;
    TRACE_ClearRecord(f);
    if (o->readFn(o, k + j, &f, kTraceReadAll) != 0) break;
    if (!(f.flags & kRecordFetch)) continue;
    ++seen;
    if (f.addressValue.offset != expect) return false;
    expect = f.addressValue.offset + std::max<std::uint32_t>(f.width, 1);
  }
  return true;
}

// Whether an address lies in the function whose call a level is.
bool InFunctionOf(const NestFrame& level, std::uint32_t address) {
  const SymbolRecord* f = SYM_FindSymbolAtAddress(AddressValue{level.address, kAccessProgram});
  return f && f->start <= address && address <= f->end;
}

// An exit proved a prefetch by a later one closed a level that is still
// open: the level of the running task closed last is opened again (no entry
// is booked; the second pass that the restart asks for books it right).
// 0, or -1 with state 3 when the stack is full.
int ReopenLevel(StatContext& c, std::int32_t k) {
  StatTaskRecord* t = c.currentTask[0];
  NestFrame* s = NEST_StackOf(c, t);
  if (!t || !s || t->stackTop < 0) return 0;
  if (t->stackTop > kNestMaxDepth - 1) {
    c.state = kNestStateStackUnderflow;
    c.overflowRecord = k;
    return -1;
  }
  NestFrame& level = s[++t->stackTop];
  if (level.entry) ++level.entry->hitCount;
  c.currentEntries[0] = level.entry;
  c.coreBlocks[0].intervalStart = level.entryTime;
  return 0;
}

// The PreFetch corrections of a record with entry or exit marks (not an
// ignored one): events of records the following fetches show as not executed
// and of records that repeat or continue the last nesting sample are
// dropped and their records marked; an exit that proves an earlier exit a
// prefetch marks the earlier record and asks for a second pass.  0, or -1
// with the error state set.
int PrefetchCorrection(TraceObject* o, StatContext& c, std::int32_t k, const TraceRecord& r, std::uint32_t& bits) {
  const StatPrefetch& setting = STAT_Prefetch();
  if (setting.cycles > 0 && !FetchesContinue(o, c, k, r, setting.cycles)) return DropPrefetch(o, c, k, bits);
  StatCoreBlock& b = c.coreBlocks[0];
  if (!setting.on || b.sampleRecord == TRACE_UNSET) return 0;
  StatTaskRecord* t = c.currentTask[0];
  NestFrame* s = NEST_StackOf(c, t);
  if (!t || !s || t->stackTop < 0) return 0;
  const NestFrame& current = s[t->stackTop];
  const std::uint32_t address = r.addressValue.offset;
  const std::uint32_t behind = b.sampleAddress + b.sampleSize;
  const bool atSample = address == b.sampleAddress || address == behind;
  const bool nextRecord = std::int64_t{k} == std::int64_t{b.sampleRecord} + 1;
  const bool fetch = (r.flags & kRecordFetch) != 0;
  if (b.sampleBits & kNestExit) {
    // An exit in the function of the level it returns to may be that
    // level's own: a recursion, not a repeated exit.
    if ((bits & kNestExit) && !InFunctionOf(current, address)) {
      std::int64_t proven = TRACE_UNSET;
      if (atSample) {
        if (b.sampleFilteredBits & kNestExit) proven = b.sampleRecord;
      } else {
        for (std::uint32_t i = 0; i < current.calleeCount && i < std::size(current.calleeAddresses); ++i)
          if (current.calleeAddresses[i] == address) proven = std::int64_t{current.calleeRecords[i]} + o->First();
      }
      if (proven != TRACE_UNSET) {
        const int marked = MarkIgnored(o, c, static_cast<std::int32_t>(proven));
        if (marked < 0) return -1;
        if (marked > 0) {
          b.restartRequest = 1;
          if (ReopenLevel(c, k) < 0) return -1;
        }
        return 0;
      }
    }
    // A call of the function just left is taken again unless its entry
    // directly follows the exit.
    const bool closedHere = t->stackTop + 1 < kStatStackFrames && address == s[t->stackTop + 1].address &&
                            ((bits & kNestExit) || nextRecord);
    const bool ownEntry = (bits & kNestEntry) && address == current.address;
    const bool continues = !(bits & kNestInterrupt) && nextRecord && address == behind && fetch;
    if (closedHere || ownEntry || continues) return DropPrefetch(o, c, k, bits);
  } else if ((b.sampleBits & kNestEntry) && (bits & kNestEntry)) {
    // The record after a sample that was dropped as a prefetch.
    const bool afterPrefetch = nextRecord && b.sampleFilteredBits == 0;
    const bool continues = fetch && address == behind;
    if (atSample || afterPrefetch || continues) return DropPrefetch(o, c, k, bits);
  }
  return 0;
}

// One record of a record walk, read at k with its time t: 0 to go on, the
// number of further records it took, or kStopped.
using RecordStep = int (*)(TraceObject* object, StatContext& c, std::int32_t k, const TraceRecord& r, std::int64_t t);

// The block loop of the record walks: records from resumeRecord in blocks
// of 100, the deadline checked before each block.
int WalkRecords(TraceObject* object, StatContext& c, RecordStep step) {
  while (c.resumeRecord <= c.lastRecord) {
    if (OS_TimeoutReached(g_deadline)) return kDeadline;
    const std::int32_t start = c.resumeRecord;
    const auto end =
        static_cast<std::int32_t>(std::min<std::int64_t>(c.lastRecord, std::int64_t{start} + kMarkBlock - 1));
    for (std::int32_t k = start; k <= end; ++k) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      if (const int rc = object->readFn(object, k, &r, kTraceReadAll); rc != 0) {
        c.resumeRecord = c.resumeRecordCopy = k;
        return rc;
      }
      c.resumeRecord = c.resumeRecordCopy = k + 1;
      const std::int64_t t = TRACE_TimeIsUnset(r.timestamp) ? c.currentTime : r.timestamp;
      if (!SlotsBefore(c, t)) return kStopped;
      c.currentRecord = k;
      if (!TRACE_TimeIsUnset(t)) c.currentTime = t;
      const int taken = step(object, c, k, r, t);
      if (taken < 0) return kStopped;
      if (taken > 0) {
        k += taken;
        c.resumeRecord = c.resumeRecordCopy = k + 1;
      }
    }
  }
  return 0;
}

// The task switches and services of a record of the record walks: the
// further records they took, or kStopped.  After a switch the last nesting
// sample of another task proves nothing about the records of this one.
int RecordSwitches(StatContext& c, std::int32_t k, const TraceRecord& r, TracePosition position, std::int64_t t) {
  const StatTaskRecord* before = c.currentTask[0];
  int stop = 0;
  const int taken = SwitchOfRecord(c, 0, k, r, position, t, true, &stop);
  if (stop) return kStopped;
  if (c.currentTask[0] != before) c.coreBlocks[0].sampleRecord = TRACE_UNSET;
  return taken;
}

// What the sampled and the record-nesting walks do before the record's own
// nesting bits: the first event of the task analyses and the task switch
// records.  The further records a switch took, or kStopped; *more is
// cleared when the analysis takes nothing else of the record.
int SwitchPrelude(StatContext& c, std::int32_t k, const TraceRecord& r, std::int64_t t, bool* more) {
  const TracePosition position = PositionOf(k);
  *more = false;
  if (c.variant >= 2 && c.eventPool && !STAT_GetLastEvent(c) && STAT_AddEvent(c, position, t) < 0) return kStopped;
  const int taken = RecordSwitches(c, k, r, position, t);
  if (taken < 0) return kStopped;
  // TASK and TASKSRV take only the task switches (and the services).
  *more = c.variant != 2 && c.variant != 3;
  return taken;
}

// A record with nesting bits (raw, before the corrections) becomes the last
// nesting sample.
void KeepSample(StatContext& c, std::int32_t k, const TraceRecord& r, std::uint32_t raw, std::uint32_t bits) {
  if (raw == 0) return;
  StatCoreBlock& b = c.coreBlocks[0];
  b.sampleBits = raw;
  b.sampleFilteredBits = bits;
  b.sampleAddress = r.addressValue.offset;
  b.sampleSize = r.width;
  b.sampleRecord = k;
  b.sampleRecordFlags = r.flags;
}

// Books the nesting bits of a record (the first record of the trace also
// without bits); in TASKKernel the kernel markers decide a task switch
// instead.  0, or kStopped.
int BookRecord(TraceObject* o, StatContext& c, std::int32_t k, const TraceRecord& r, std::int64_t t, std::uint32_t raw,
               std::uint32_t bits) {
  const TracePosition position = PositionOf(k);
  const std::uint32_t address = r.addressValue.offset;
  if (c.variant == 4) {
    if (KernelSwitch(c, 0, r.addressValue, position, t) < 0) return kStopped;
  } else if ((bits != 0 || k == o->First()) && NEST_ProcessEvent(c, 0, address, bits, position, t) < 0) {
    return kStopped;
  }
  KeepSample(c, k, r, raw, bits);
  return 0;
}

// A sampled program counter: an entry for a sample at the first address of
// its function, an exit for a sample without address (or the record's own
// marks while function marks are planned).
int SampledRecord(TraceObject* o, StatContext& c, std::int32_t k, const TraceRecord& r, std::int64_t t) {
  bool more = false;
  const int taken = SwitchPrelude(c, k, r, t, &more);
  if (taken < 0 || !more) return taken;
  std::uint32_t bits = 0;
  if (c.recordNesting) {
    bits = r.data[0] & kMarkBits;
  } else if (!(r.flags & kRecordAddress)) {
    bits = kNestExit;
  } else if (const SymbolRecord* f = SYM_FindSymbolAtAddress(r.addressValue); f && f->start == r.addressValue.offset) {
    bits = kNestEntry;
  }
  // An ignored record is no sample either.
  if (Ignored(c, k)) bits &= ~std::uint32_t{kNestEntry | kNestExit};
  return BookRecord(o, c, k, r, t, bits, bits) < 0 ? kStopped : taken;
}

// A record of a cycle trace with its own nesting marks, through the
// PreFetch corrections.
int NestingRecord(TraceObject* o, StatContext& c, std::int32_t k, const TraceRecord& r, std::int64_t t) {
  bool more = false;
  const int taken = SwitchPrelude(c, k, r, t, &more);
  if (taken < 0 || !more) return taken;
  // An ignored record is no sample either.
  const std::uint32_t raw = (r.flags & kRecordMarks) && !Ignored(c, k) ? (r.data[0] & kMarkBits) : 0;
  std::uint32_t bits = raw;
  // TASKKernel books no nesting events to correct.
  if (c.variant != 4 && (bits & (kNestEntry | kNestExit)) && PrefetchCorrection(o, c, k, r, bits) < 0)
    return kStopped;
  return BookRecord(o, c, k, r, t, raw, bits) < 0 ? kStopped : taken;
}

// The fetch that follows an exit mark: the next valid program fetch within
// the next 31 records.  False when there is none (or it cannot be read).
bool NextFetch(TraceObject* o, const StatContext& c, std::int32_t k, TracePosition* position, std::int64_t* time) {
  for (std::int32_t j = 1; j <= kNextFetchReach && std::int64_t{k} + j <= c.lastRecord; ++j) {
    TraceRecord f;
    TRACE_ClearRecord(f);
    if (o->readFn(o, k + j, &f, kNextFetchFields) != 0) return false;
    if (!(f.flags & kRecordFetch)) continue;
    *position = PositionOf(k + j);
    if (!TRACE_TimeIsUnset(f.timestamp)) *time = f.timestamp;
    return true;
  }
  return false;
}

// A record of a trace view with nesting marks: the marks of valid fetches;
// with the trace option 0x4 an exit takes place at the fetch that follows
// it, an entry with exit books the entry at the record and the exit there.
int MarkedRecord(TraceObject* o, StatContext& c, std::int32_t k, const TraceRecord& r, std::int64_t t) {
  const TracePosition position = PositionOf(k);
  const int taken = RecordSwitches(c, k, r, position, t);
  if (taken < 0) return kStopped;
  if (c.variant == 2 || c.variant == 3) return taken;
  const std::uint32_t bits = (r.flags & kRecordFetch) && !Ignored(c, k) ? (r.data[0] & kMarkBits) : 0;
  const std::uint32_t address = r.addressValue.offset;
  TracePosition exitAt = position;
  std::int64_t exitTime = t;
  std::uint32_t exitAddress = address;
  if ((bits & kNestExit) && (o->options & kTraceOptionExpandFlow) && NextFetch(o, c, k, &exitAt, &exitTime))
    exitAddress = address + r.width - 2;
  if (c.variant == 4) {
    if (KernelSwitch(c, 0, r.addressValue, position, t) < 0) return kStopped;
  } else if (exitAt != position) {
    if ((bits & kNestEntry) && NEST_ProcessEvent(c, 0, address, bits & ~std::uint32_t{kNestExit}, position, t) < 0)
      return kStopped;
    if (!SlotsBefore(c, exitTime)) return kStopped;
    const std::uint32_t exitBits = (bits & kNestEntry) ? std::uint32_t{kNestExit} : bits;
    if (NEST_ProcessEvent(c, 0, exitAddress, exitBits, exitAt, exitTime) < 0) return kStopped;
  } else if ((bits != 0 || k == o->First()) && NEST_ProcessEvent(c, 0, address, bits, position, t) < 0) {
    return kStopped;
  }
  KeepSample(c, k, r, bits, bits);
  return taken;
}

}  // namespace

int NEST_RunSampledRecords(TraceObject* object, StatContext& c) { return WalkRecords(object, c, &SampledRecord); }

// Records of cycle traces that carry their own nesting marks.  The
// PreFetch correction drops events of records that were fetched but not
// executed, marks those records in the ignore mask and, when a later exit
// shows that an exit already booked was such a record, asks for a second
// pass.
int NEST_RunRecordNesting(TraceObject* object, StatContext& c) { return WalkRecords(object, c, &NestingRecord); }

int NEST_RunAnalysis(TraceObject* object, StatContext& c, bool takeEngine) {
  if (takeEngine) g_engineOwner = c.contextSerial;
  if (g_engineOwner != 0 && g_engineOwner != c.contextSerial) return kNestEngineBusy;
  const bool resizeFailed = c.expectedRecords != 0 && c.expectedRecords < c.lastRecord - c.firstRecord + 1 &&
                            c.state <= 0 && !STAT_ResizeEventIndex(c);
  if (c.state > 0 || resizeFailed || !object || !object->readFn) {
    Release(c);
    return 0;
  }
  g_engineOwner = c.contextSerial;
  g_deadline = OS_GetTimeMs() + kSliceMs;
  g_current = &c;
  g_object = object;
  g_engineError = 0;
  // The callee lists of the nesting core follow the PreFetch setting.
  c.prefetch = STAT_Prefetch().on;

  const bool viewFlow = (object->viewFlags & kTraceViewFlowMask) != 0;
  const bool taskOnly = c.variant == 2 || c.variant == 3;
  int r = 0;
  if (c.fromCts) {
    r = RunCtsReplay(c);
  } else if (c.flowWalk && viewFlow && taskOnly) {
    r = NEST_RunRecordNesting(object, c);
  } else if (c.flowWalk && viewFlow) {
    // Flow records are expanded into their instructions, whether the trace
    // asks for the expansion or its records are decoded one by one.
    r = RunExpandedFlow(object, c);
  } else if (c.flowWalk && !taskOnly) {
    r = RunReconstructedFlow(object, c);
  } else if (viewFlow) {
    r = WalkRecords(object, c, &MarkedRecord);
  } else if (c.sampling) {
    r = NEST_RunSampledRecords(object, c);
  } else {
    r = NEST_RunRecordNesting(object, c);
  }
  g_current = nullptr;
  g_object = nullptr;

  if (r == kDeadline) r = kNestAgain;
  // A completed walk has analysed the range up to its end, also where the
  // last records gave no instruction.
  if (r == 0 && c.state <= 0 && !TRACE_TimeIsUnset(c.endTime) &&
      (TRACE_TimeIsUnset(c.currentTime) || c.currentTime < c.endTime)) {
    c.currentTime = c.endTime;
    c.currentRecord = c.lastRecord;
  }
  if (!c.linkage && !TRACE_TimeIsUnset(c.currentTime)) {
    std::int64_t now = c.currentTime;
    if (c.timeConvert) {
      const int answer = c.timeConvert(c, PositionOf(c.currentRecord), &now);
      if (answer == 1) return kNestAgain;
      if (answer < 0) r = kStopped;
    }
    std::int64_t sliceStart = c.sliceEndTime;
    if (TRACE_TimeIsUnset(sliceStart)) {
      sliceStart = c.startTime;
      if (c.timeConvert && !TRACE_TimeIsUnset(sliceStart)) c.timeConvert(c, PositionOf(c.firstRecord), &sliceStart);
    }
    if (r != kStopped && !TRACE_TimeIsUnset(sliceStart)) c.rangeTotals[0] += now - sliceStart;
    c.sliceEndRaw = c.currentTime;
    c.sliceEndTime = now;
  }
  if (r == 0) {
    if (object->markMapCell && !object->markMapCell->empty())
      for (StatCoreBlock& b : c.coreBlocks) b.ignoreMask = 1;
    bool restart = false;
    for (StatCoreBlock& b : c.coreBlocks) restart = restart || b.restartRequest;
    if (restart && c.state <= 0) {
      // The whole range again, with the records the PreFetch correction
      // marked left out.
      STAT_ResetAnalysis(c, 1);
      return kNestAgain;
    }
    if (c.state <= 0) {
      if (c.timeSlotCapacity > 0) STAT_CloseTimeSlots(c);
      if (c.HasEntries()) CloseAtEnd(c);
    }
  }
  if (r == kStopped) r = 0;
  if (r != kNestAgain) {
    Release(c);
    ClosingEvent(c);
  }
  if (c.HasEntries()) {
    STAT_BuildVisibleList(c, false);
    // The sort orders the current entries.
    c.orderCount = std::min<std::int32_t>(c.visibleCount, static_cast<std::int32_t>(c.order.size()));
    std::copy_n(c.visibleList.begin(), c.orderCount, c.order.begin());
    STAT_ComputeRatios(c);
    STAT_SortEntries(c);
  }
  return r;
}
