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
#include "trace/flow/flowengine.h"
#include "trace/flow/flowexpand.h"
#include "trace/flow/flowtypes.h"
#include "trace/items/columns.h"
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

inline constexpr std::uint32_t kReadFields = 0x2103;
inline constexpr std::uint32_t kExpandMask = 0x2003;
inline constexpr std::int32_t kFirstBlock = 128;
inline constexpr std::int32_t kMoreBlock = 1024;
inline constexpr std::int32_t kMarkBlock = 100;

// The engine owner, the context of the running walk (the flow callbacks
// reach it through this word) and the engine error of the callbacks.
std::int32_t g_engineOwner = 0;
StatContext* g_current = nullptr;
int g_engineError = 0;
std::uint32_t g_deadline = 0;

bool TaskMode(const StatContext& c) { return c.variant != 0; }

int CoreIndex(const StatContext& c, int core) { return c.coreMode == 0 ? 0 : std::clamp(core, 0, kStatCores - 1); }

TracePosition PositionOf(std::int32_t record) { return static_cast<TracePosition>(record) << 16; }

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

// A task switch record of a walk: a switch record asks the awareness, a
// data write gives its value.  The records the hook consumed after the
// record (0 none).
int SwitchOfRecord(StatContext& c, int core, std::int32_t k, const TraceRecord& r, TracePosition position,
                   std::int64_t t, int* stop) {
  *stop = 0;
  if (!TaskMode(c)) return 0;
  if (r.flags & kRecordTaskSwitch) {
    std::uint32_t task = 0;
    const int taken = TASK_UnwindHook(k, nullptr, &c.taskExtData, &task);
    if (taken > 0 && NEST_TaskSwitchRecord(c, core, task, nullptr, r.flags, position, t) < 0) *stop = 1;
    return taken > 1 ? taken - 1 : 0;
  }
  if ((r.flags & kRecordDataTask) && c.taskSwitchFromData) {
    std::uint32_t value = 0;
    int flag = 0;
    if (ANA_RecordValueAndFlag(r, &value, &flag) == 0 &&
        NEST_TaskSwitchRecord(c, core, value, nullptr, r.flags, position, t) < 0)
      *stop = 1;
  }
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
      const int skip = SwitchOfRecord(c, core, k, r, position, t, &stop);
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
  NEST_ProcessEvent(c, 0, 0, 0, PositionOf(at), TRACE_TimeIsUnset(c.currentTime) ? c.endTime : c.currentTime);
}

void Release(const StatContext& c) {
  if (g_engineOwner == c.contextSerial) g_engineOwner = 0;
}

}  // namespace

std::int32_t NEST_EngineOwner() { return g_engineOwner; }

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
  if (c.variant == 4) {
    const int kernel = STAT_UpdateInterruptDepth(tracker, address);
    if (kernel == 16) return NEST_SwitchTask(c, k, TASK_KernelId(), nullptr, position, time);
    if (kernel == 32) return NEST_SwitchTask(c, k, c.currentTaskId, nullptr, position, time);
    return 0;
  }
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
  if (c.variant == 4 && tracker.markerDepth > 0) {
    c.currentTaskId = task;
    return 0;
  }
  c.currentTaskId = task;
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
  if (eventBits & 0x400) {
    if (NEST_SwitchTask(*c, core, address, nullptr, position, time) < 0) return -1;
    if (c->variant >= 2) return 0;
  } else if (c->variant == 2) {
    return 0;
  }
  std::uint32_t bits = eventBits & 0x3030;
  if (Ignored(*c, record)) bits &= ~std::uint32_t{kNestEntry | kNestExit};
  return NEST_ProcessEvent(*c, core, address, bits, position, time);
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
  if (NEST_TaskSwitchRecord(*c, static_cast<int>(core), value, nullptr, flags, position, time) < 0) {
    g_engineError = kStopped;
    return 0;
  }
  return 1;
}

// The sampled program counters: an entry for a sample at the first address
// of its function, an exit for a sample without address.
int NEST_RunSampledRecords(TraceObject* object, StatContext& c) {
  const bool taskOnly = c.variant == 2 || c.variant == 3;
  while (c.resumeRecord <= c.lastRecord) {
    if (OS_TimeoutReached(g_deadline)) return kDeadline;
    const std::int32_t start = c.resumeRecord;
    const std::int32_t end = std::min(c.lastRecord, start + kMarkBlock - 1);
    for (std::int32_t k = start; k <= end; ++k) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      if (const int rc = object->readFn(object, k, &r, kTraceReadAll); rc != 0) {
        c.resumeRecord = c.resumeRecordCopy = k;
        return rc;
      }
      c.resumeRecord = c.resumeRecordCopy = k + 1;
      std::int64_t t = TRACE_TimeIsUnset(r.timestamp) ? c.currentTime : r.timestamp;
      if (!SlotsBefore(c, t)) return kStopped;
      c.currentRecord = k;
      if (!TRACE_TimeIsUnset(t)) c.currentTime = t;
      const TracePosition position = PositionOf(k);
      if (c.variant >= 2 && c.eventPool && !STAT_GetLastEvent(c) && STAT_AddEvent(c, position, t) < 0) return kStopped;
      int stop = 0;
      const int skip = SwitchOfRecord(c, 0, k, r, position, t, &stop);
      if (stop) return kStopped;
      k += skip;
      if (taskOnly) continue;
      std::uint32_t bits = 0;
      const std::uint32_t address = r.addressValue.offset;
      if (c.recordNesting) {
        bits = r.data[0] & 0x70;
      } else if (!(r.flags & 0x80000)) {
        bits = kNestExit;
      } else if (const SymbolRecord* f = SYM_FindSymbolAtAddress(r.addressValue); f && f->start == address) {
        bits = kNestEntry;
      }
      if (Ignored(c, k)) bits &= ~std::uint32_t{kNestEntry | kNestExit};
      if (c.variant == 4) {
        const int kernel = STAT_UpdateInterruptDepth(c.coreBlocks[0].tracker, r.addressValue);
        if (kernel == 16 && NEST_SwitchTask(c, 0, TASK_KernelId(), nullptr, position, t) < 0) return kStopped;
        if (kernel == 32 && NEST_SwitchTask(c, 0, c.currentTaskId, nullptr, position, t) < 0) return kStopped;
        continue;
      }
      if ((bits != 0 || k == object->First()) && NEST_ProcessEvent(c, 0, address, bits, position, t) < 0)
        return kStopped;
      if (bits != 0) {
        StatCoreBlock& b = c.coreBlocks[0];
        b.sampleBits = bits;
        b.sampleAddress = address;
        b.sampleRecord = k;
        b.sampleRecordFlags = r.flags;
      }
    }
  }
  return 0;
}

// Records of cycle traces that carry their own nesting marks.  The
// PreFetch correction drops an event whose record is not followed by the
// sequential program fetches that prove it executed, marks that record in
// the ignore mask and asks for a second pass.
int NEST_RunRecordNesting(TraceObject* object, StatContext& c) {
  const bool taskOnly = c.variant == 2 || c.variant == 3;
  while (c.resumeRecord <= c.lastRecord) {
    if (OS_TimeoutReached(g_deadline)) return kDeadline;
    const std::int32_t start = c.resumeRecord;
    const std::int32_t end = std::min(c.lastRecord, start + kMarkBlock - 1);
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
      const TracePosition position = PositionOf(k);
      int stop = 0;
      const int skip = SwitchOfRecord(c, 0, k, r, position, t, &stop);
      if (stop) return kStopped;
      k += skip;
      if (taskOnly) continue;
      std::uint32_t bits = (r.flags & kRecordMarks) ? (r.data[0] & 0x70) : 0;
      if ((bits & (kNestEntry | kNestExit)) && c.prefetch > 0) {
        if (Ignored(c, k)) {
          bits = 0;
        } else {
          // The next n program fetches must continue from the record's address.
          std::uint32_t expect = r.addressValue.offset + std::max<std::uint32_t>(r.width, 1);
          bool executed = true;
          for (std::int32_t n = 1, seen = 0; seen < c.prefetch && k + n <= c.lastRecord && n <= 31; ++n) {
            TraceRecord f;
            TRACE_ClearRecord(f);
            if (object->readFn(object, k + n, &f, kTraceReadAll) != 0) break;
            if (!(f.flags & 0x80000)) continue;
            ++seen;
            if (f.addressValue.offset != expect) {
              executed = false;
              break;
            }
            expect = f.addressValue.offset + std::max<std::uint32_t>(f.width, 1);
          }
          if (!executed) {
            if (std::vector<std::uint8_t>* map = TRACE_GetMarkBitmap(object); map) {
              const std::int64_t n = static_cast<std::int64_t>(k) - object->First();
              if (n >= 0 && static_cast<std::size_t>(n / 8) < map->size())
                (*map)[static_cast<std::size_t>(n / 8)] |= std::uint8_t(1u << (n % 8));
              c.coreBlocks[0].restartRequest = 1;
            } else {
              c.state = kStatStateNoMemory;
              return kStopped;
            }
            bits = 0;
          }
        }
      } else if (Ignored(c, k)) {
        bits &= ~std::uint32_t{kNestEntry | kNestExit};
      }
      if ((bits != 0 || k == object->First()) &&
          NEST_ProcessEvent(c, 0, r.addressValue.offset, bits, position, t) < 0)
        return kStopped;
    }
  }
  return 0;
}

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
  g_engineError = 0;

  const bool viewFlow = (object->viewFlags & kTraceViewFlowMask) != 0;
  int r = 0;
  if (c.fromCts) {
    // Context tracking keeps no nesting events yet: the replay has nothing.
    r = 0;
    c.resumeRecord = c.resumeRecordCopy = c.lastRecord + 1;
  } else if (c.flowWalk && viewFlow && (c.variant == 2 || c.variant == 3)) {
    r = NEST_RunRecordNesting(object, c);
  } else if (c.flowWalk && viewFlow) {
    // Flow records are expanded into their instructions, whether the trace
    // asks for the expansion or its records are decoded one by one.
    r = RunExpandedFlow(object, c);
  } else if (c.flowWalk) {
    r = RunReconstructedFlow(object, c);
  } else if (c.sampling) {
    r = NEST_RunSampledRecords(object, c);
  } else {
    r = NEST_RunRecordNesting(object, c);
  }
  g_current = nullptr;

  if (r == kDeadline) r = kNestAgain;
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
    if (c.state <= 0) {
      if (c.timeSlotCapacity > 0) STAT_CloseTimeSlots(c);
      if (c.HasEntries()) CloseAtEnd(c);
    }
    if (object->markMapCell && !object->markMapCell->empty())
      for (StatCoreBlock& b : c.coreBlocks) b.ignoreMask = 1;
    bool restart = false;
    for (StatCoreBlock& b : c.coreBlocks) restart = restart || b.restartRequest;
    if (restart && c.state <= 0) {
      STAT_ResetAnalysis(c, 1);
      return kNestAgain;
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
