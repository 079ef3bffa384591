// The nesting core: frames, measurements and the event list of the
// function and task nesting statistics.
#include "trace/stat/statnest.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/host/address.h"
#include "rtos/tasktrace.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "trace/group.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statservice.h"
#include "trace/stat/stattask.h"
#include "trace/stat/stattracker.h"

namespace {

// The words of StatTaskRecord::nestWords that keep the last nesting sample
// of a task while it is switched out.
constexpr int kSampleBitsWord = 1;
constexpr int kSampleAddressWord = 2;
constexpr int kSampleFlagsWord = 3;

int CoreIndex(const StatContext& c, int core) {
  if (c.coreMode == 0 || core < 0 || core >= kStatCores) return 0;
  return core;
}

void Fail(StatContext& c, std::int32_t state, TracePosition position) {
  c.state = state;
  c.overflowRecord = static_cast<std::int32_t>(position >> 16);
}

AddressValue ProgramAddress(std::uint32_t address) { return AddressValue{address, kAccessProgram}; }

// The tag of a new level: the address of the last nesting sample, 1 when
// there is none.
std::uint32_t SampleTag(const StatContext& c, int k) {
  const StatCoreBlock& b = c.coreBlocks[static_cast<std::size_t>(k)];
  return b.sampleRecord == TRACE_UNSET ? 1 : b.sampleAddress;
}

// A task record's stack starts with its root entry at level 1.  Task
// records made without one get it here, from the time they began (a task
// begun at an unset time from now).
void EnsureRoot(StatContext& c, StatTaskRecord& t, NestFrame* s, std::int64_t now) {
  if (t.stackTop >= 1) return;
  s[0] = NestFrame{};
  NestFrame& root = s[1];
  root = NestFrame{};
  root.entryTime = TRACE_TimeIsUnset(t.stateSince) ? now : t.stateSince;
  root.entryPosition = kTracePositionUnset;
  root.tag = 1;
  if (c.HasEntries()) {
    root.entry = STAT_FindOrAddNestEntry(c, nullptr, nullptr, &t, nullptr, 0, 0, 0, kTracePositionUnset);
    if (root.entry) {
      root.entry->address = t.taskId;
      if (c.variant < 2 || c.variant > 4) ++root.entry->openStartCount;
    }
  }
  t.stackTop = 1;
}

// The current task record of a core with its stack; null with the error
// state set when there is none.
StatTaskRecord* CurrentTask(StatContext& c, int k, TracePosition position, std::int64_t time, NestFrame** stack) {
  StatTaskRecord*& current = c.currentTask[static_cast<std::size_t>(k)];
  if (!current) {
    current = STAT_FindOrAddTask(c, k, TASK_RootId(), 0, nullptr, time, c.startTime);
    if (!current) {
      Fail(c, kNestStateTaskOverflow, position);
      return nullptr;
    }
  }
  NestFrame* s = NEST_StackOf(c, current);
  if (!s) {
    Fail(c, kStatStateNoMemory, position);
    return nullptr;
  }
  EnsureRoot(c, *current, s, time);
  *stack = s;
  return current;
}

void SetRunning(StatContext& c, int k, const NestFrame& level) {
  c.currentEntries[static_cast<std::size_t>(k)] = level.entry;
  c.coreBlocks[static_cast<std::size_t>(k)].intervalStart = level.entryTime;
}

// Every event that named the old root entry names the new one, and the
// active-entry bitmaps of the index mark it wherever they mark the old.
void RenameInEvents(StatContext& c, const StatEntry& from, const StatEntry& to) {
  for (StatEvent* e = c.eventHead; e; e = e->next)
    if (e->entry == from.index) e->entry = to.index;
  const auto bytesFor = [](std::int32_t index) { return (index / 32 + 1) * 4; };
  for (std::int32_t r = 0; r < c.eventIndexCapacity && static_cast<std::size_t>(r) < c.eventIndex.size(); ++r) {
    StatEventIndexRow& row = c.eventIndex[static_cast<std::size_t>(r)];
    if (!row.activeBits || row.activeBytes < bytesFor(from.index)) continue;
    if (!(row.activeBits[from.index / 32] & (1u << (from.index % 32)))) continue;
    if (row.activeBytes < bytesFor(to.index)) {
      const std::int32_t bytes = bytesFor(to.index);
      auto* bits = static_cast<std::uint32_t*>(MEM_PoolAlloc(c.eventPool, static_cast<std::size_t>(bytes)));
      if (!bits) continue;  // the row keeps its smaller bitmap
      std::memset(bits, 0, static_cast<std::size_t>(bytes));
      std::memcpy(bits, row.activeBits, static_cast<std::size_t>(row.activeBytes));
      row.activeBits = bits;
      row.activeBytes = bytes;
    }
    row.activeBits[to.index / 32] |= 1u << (to.index % 32);
  }
}

// An exit at the task's root level: the caller never seen in the trace
// becomes the root at level 1, above the old root.  0, or -1 with the
// error state set.
int Underflow(StatContext& c, StatTaskRecord& t, NestFrame* s, std::uint32_t address, bool chained,
              std::uint32_t& bits, TracePosition position) {
  std::uint32_t& underflows = t.nestWords[kNestUnderflowWord];
  ++underflows;
  if (underflows > kNestUnderflowLimit) {
    Fail(c, kNestStateStackUnderflow, position);
    return -1;
  }
  bits &= ~kNestInterruptExit;
  const std::int32_t d = std::max(t.stackTop, 1);
  for (std::int32_t level = std::min(d, kNestMaxDepth - 1); level >= 1; --level) s[level + 1] = s[level];
  StatEntry* oldRoot = s[2].entry;
  NestFrame fresh;
  fresh.entryTime = s[2].entryTime;
  fresh.entryPosition = s[2].entryPosition;
  fresh.tag = 1;
  fresh.isInterrupt = 0;
  s[1] = fresh;
  t.stackTop = 2;
  if (!c.HasEntries()) return 0;
  std::uint32_t callerAddress = address;
  if (!chained && !c.underflowAtAddress) {
    if (const SymbolRecord* f = NEST_FunctionAt(ProgramAddress(address))) callerAddress = f->start;
  }
  StatEntry* root = NEST_AddRootCaller(c, callerAddress, nullptr, &t, oldRoot, position);
  if (!root) {
    Fail(c, kStatStateFull, position);
    return -1;
  }
  s[1].entry = root;
  if (c.eventPool && oldRoot && root != oldRoot) RenameInEvents(c, *oldRoot, *root);
  return 0;
}

// The PreFetch list of a level: the callee's return address with the
// record where it was seen last (oldest pair dropped when it is full).
void NoteCallee(StatContext& c, NestFrame& caller, std::uint32_t address, TracePosition position) {
  const TraceObject* object = c.Object();
  const std::int64_t first = object && object->firstCell ? object->First() : 0;
  const auto record = static_cast<std::uint32_t>((position >> 16) - first);
  constexpr std::uint32_t kRoom = std::size(NestFrame{}.calleeAddresses);
  std::uint32_t i = 0;
  while (i < caller.calleeCount && caller.calleeAddresses[i] != address) ++i;
  if (i == caller.calleeCount) {
    if (caller.calleeCount == kRoom) {
      std::copy(caller.calleeAddresses + 1, caller.calleeAddresses + kRoom, caller.calleeAddresses);
      std::copy(caller.calleeRecords + 1, caller.calleeRecords + kRoom, caller.calleeRecords);
      i = kRoom - 1;
    } else {
      i = caller.calleeCount++;
    }
    caller.calleeAddresses[i] = address;
  }
  caller.calleeRecords[i] = record;
}

// Books the measurement of a closed level into an entry.
void BookCall(StatEntry& e, const NestFrame& level, std::int64_t measured, bool whole) {
  ++e.count;
  e.sumTime += measured;
  if (whole) e.totalTime += measured;
  const std::int64_t shown = std::max<std::int64_t>(measured, 0);
  e.minTime = std::min(e.minTime, shown);
  e.maxTime = std::max(e.maxTime, shown);
  e.externalMin = std::min(e.externalMin, level.calleeTime);
  e.externalMax = std::max(e.externalMax, level.calleeTime);
  const std::int64_t internal = measured - level.calleeTime;
  e.internalMin = std::min(e.internalMin, internal);
  if (internal > e.internalMax) {
    e.internalMax = internal;
    e.maxPosition = level.entryPosition;
  }
  e.externalSum += level.calleeTime;
  if (whole) {
    e.externalTotal += level.calleeTime;
    e.interruptTime += level.interruptTime;
    e.interruptCount += level.interruptCount;
    e.taskTime += level.taskTime;
    e.taskSwitchCount += level.switchCount;
  }
  e.interruptMax = std::max(e.interruptMax, level.interruptTime);
  e.taskMax = std::max(e.taskMax, level.taskTime);
}

// The disabled group that holds a task (its tasks are merged into one),
// with the group's first task; none when the task's group is enabled.
const GroupEntry* DisabledTaskGroup(std::uint32_t id, std::uint32_t* first) {
  // Disabled groups are not in the lookup tables of the enabled ones.
  const GroupEntry* e = nullptr;
  for (const GroupEntry* g : GROUP_List())
    if (g && g->task && !g->summary && !g->enabled && g->start.offset == id) e = g;
  if (!e) return nullptr;
  *first = id;
  for (const GroupEntry* g : GROUP_List())
    if (g && g->task && !g->summary && std::strcmp(g->name, e->name) == 0) *first = std::min(*first, g->start.offset);
  return e;
}

struct Step {
  std::uint32_t address = 0;
  std::uint32_t bits = 0;
  TracePosition position = 0;
  std::int64_t time = 0;
  bool chained = false;  // a further level closed by the same call
};

// Opens a level for an entry.  0, or -1 with the error state set.
int OpenLevel(StatContext& c, int k, StatTaskRecord& t, NestFrame* s, const Step& step) {
  const std::int32_t d = t.stackTop;
  if (d > kNestMaxDepth - 1) {
    Fail(c, kNestStateStackOverflow, step.position);
    return -1;
  }
  NestFrame& inner = s[d];
  StatEntry* entry = nullptr;
  bool groupHit = false;
  if (c.HasEntries()) {
    const bool interrupt = (step.bits & kNestInterrupt) != 0;
    const bool rootFirst = (c.nestOptions & kNestIntrRoot) != 0;
    StatTaskRecord* root = c.taskRecordCount > 0 ? c.taskRecords[0] : nullptr;
    StatTaskRecord* owner = &t;
    StatEntry* parent = inner.entry;
    if (interrupt && !(c.nestOptions & kNestIncludeIntr)) {
      if (rootFirst && root) owner = root;
      parent = nullptr;
    } else if (rootFirst && root && inner.entry && inner.entry->key == root) {
      owner = root;
    }
    AddressValue key = ProgramAddress(step.address);
    const char* groupName = nullptr;
    if (const GroupEntry* g = STAT_DisabledGroupOf(key)) {
      // The whole group is one entry, keyed by its first address.
      groupName = g->name;
      key = AddressValue{g->key.offset != 0xFFFFFFFFu ? g->key.offset : g->start.offset, kAccessProgram};
      if (inner.entry && inner.entry->groupName && std::strcmp(inner.entry->groupName, groupName) == 0) {
        // Already running: the level books nothing of its own.
        entry = inner.entry;
        while (entry->newer) entry = entry->newer;
        ++entry->hitCount;
        entry->lastPosition = step.position;
        groupHit = true;
      }
    }
    if (!groupHit) {
      entry = STAT_FindOrAddNestEntry(c, &key, groupName, owner, parent, 0, interrupt ? 1 : 0,
                                      (step.bits & kNestInterrupt2) ? 1 : 0, step.position);
      if (!entry) {
        Fail(c, kStatStateFull, step.position);
        return -1;
      }
      if (parent && entry != parent && entry->sequence < parent->sequence)
        STAT_InsertSequenceAfter(c, *parent, *entry);
    }
  }
  NestFrame& level = s[d + 1];
  const std::uint32_t formerTag = level.tag;
  level = NestFrame{};
  level.entry = entry;
  level.entryPosition = step.position;
  level.address = step.address;
  level.previousTag = formerTag;
  level.tag = SampleTag(c, k);
  level.entryTime = step.time;
  level.isInterrupt = (step.bits & kNestInterrupt) ? 1 : 0;
  level.enteredByJump = (step.bits & kNestByJump) ? 1 : 0;
  level.groupHit = groupHit ? 1 : 0;
  t.stackTop = d + 1;
  SetRunning(c, k, level);
  return 0;
}

// Closes the innermost level.  0, or -1 with the error state set; *chain
// tells that the level was entered by a jump, *closed gives its measured
// and callee times.
int CloseLevel(StatContext& c, int k, StatTaskRecord& t, NestFrame* s, Step& step, bool* chain, NestFrame* closed,
               std::int64_t* measuredOut) {
  *chain = false;
  if (t.stackTop < 2 && Underflow(c, t, s, step.address, step.chained, step.bits, step.position) < 0) return -1;
  const std::int32_t d = t.stackTop;
  NestFrame& level = s[d];
  NestFrame& caller = s[d - 1];
  if (level.isInterrupt) step.bits &= ~kNestInterruptExit;
  const bool withInterrupts = (c.nestOptions & kNestIncludeIntr) != 0;
  std::int64_t measured = step.time - level.entryTime;
  if (!withInterrupts) measured -= level.interruptTime;
  if (!(c.nestOptions & kNestIncludeTask)) measured -= level.taskTime;
  if (c.HasEntries() && level.entry) {
    StatEntry* booked = c.linkage ? caller.entry : level.entry;
    --level.entry->hitCount;
    const bool books = !c.linkage || level.entry->address == c.linkageAddress;
    if (c.linkage && books) c.rangeTotals[0] += measured;
    if (booked && books && !level.groupHit) {
      const bool whole = level.entry->hitCount <= 0 || booked->interruptEntry || c.linkage;
      BookCall(*booked, level, measured, whole);
    }
  }
  if (c.prefetch) NoteCallee(c, caller, step.address, step.position);
  if (!level.isInterrupt) {
    caller.interruptCount += level.interruptCount;
    caller.interruptTime += level.interruptTime;
  } else {
    ++caller.interruptCount;
    caller.interruptTime += (step.time - level.entryTime) - level.taskTime;
  }
  if (!level.isInterrupt || withInterrupts) {
    const bool recursive = caller.entry && caller.entry == level.entry;
    caller.calleeTime += recursive ? level.calleeTime : measured;
  }
  caller.taskTime += level.taskTime;
  caller.switchCount += level.switchCount;
  SetRunning(c, k, caller);
  t.stackTop = d - 1;
  *chain = level.enteredByJump != 0;
  *closed = level;
  *measuredOut = measured;
  return 0;
}

// The switch event of a call with entry table: flags 1 entry, 2 exit.
int SwitchEvent(StatContext& c, TracePosition position, std::int64_t time, std::uint8_t flags, const StatEntry* top) {
  if (STAT_AddEvent(c, position, time) < 0) {
    c.overflowRecord = static_cast<std::int32_t>(position >> 16);
    return -1;
  }
  StatEvent* e = STAT_GetLastEvent(c);
  e->eventFlags = flags;
  e->entry = top ? top->index : -1;
  return 0;
}

StatEvent* TaskEvent(StatContext& c, TracePosition position, StatTaskRecord* task) {
  StatEvent* e = STAT_AppendEvent(c, kTraceTimeUnset, position, sizeof(NestEventTail));
  if (!e) {
    Fail(c, kStatStateNoMemory, position);
    return nullptr;
  }
  new (e->Values()) NestEventTail{};
  e->task = task;
  return e;
}

}  // namespace

NestFrame* NEST_StackOf(StatContext& c, const StatTaskRecord* t) {
  if (!t || t->stackBase < 0) return nullptr;
  const auto base = static_cast<std::size_t>(t->stackBase);
  if (base + kStatStackFrames > c.nestStacks.size()) return nullptr;
  return &c.nestStacks[base];
}

int NEST_ProcessEvent(StatContext& c, int core, std::uint32_t address, std::uint32_t bits, TracePosition position,
                      std::int64_t time) {
  if (c.state > 0) return -1;
  const int k = CoreIndex(c, core);
  NestFrame* s = nullptr;
  StatTaskRecord* t = CurrentTask(c, k, position, time, &s);
  if (!t) return -1;
  // 1. A cleanup closes every call above the root, one position apart.
  if (bits & kNestCleanupEntry) {
    TracePosition at = position - t->stackTop;
    while (t->stackTop >= 2) {
      s[t->stackTop].enteredByJump = 0;
      if (const int r = NEST_ProcessEvent(c, core, address, kNestExit, at++, time); r < 0) return r;
    }
    bits &= ~kNestCleanupEntry;
  }
  // 2. The time base of the context.
  if (c.timeConvert && c.timeConvert(c, position, &time) != 0) return 0;
  const bool events = static_cast<bool>(c.eventPool);
  Step step{address, bits, position, time, false};
  StatEvent* taskEvent = nullptr;
  for (;;) {
    if (c.state > 0) return -1;
    if (events && !c.HasEntries()) {
      if (!step.chained) {
        taskEvent = TaskEvent(c, step.position, t);
        if (!taskEvent) return -1;
      } else if (taskEvent) {
        ++taskEvent->second;
      }
    }
    if (step.bits & kNestEntry) {
      if (OpenLevel(c, k, *t, s, step) < 0) return -1;
      if (taskEvent) s[t->stackTop].entryEvent = taskEvent;
      // An entry with its exit at once shows the entry one unit earlier.
      if (events && c.HasEntries() && (step.bits & kNestExit) &&
          SwitchEvent(c, step.position, step.time - 1, 1, s[t->stackTop].entry) < 0)
        return -1;
    }
    bool chain = false;
    if (step.bits & kNestExit) {
      NestFrame closed;
      std::int64_t measured = 0;
      if (CloseLevel(c, k, *t, s, step, &chain, &closed, &measured) < 0) return -1;
      if (closed.entryEvent && taskEvent) {
        NestEventTail& in = NEST_EventTail(*closed.entryEvent);
        NestEventTail& out = NEST_EventTail(*taskEvent);
        in.partner = taskEvent;
        out.partner = closed.entryEvent;
        in.measured = out.measured = measured;
        in.calleeTime = out.calleeTime = closed.calleeTime;
      }
    }
    if (events && c.HasEntries()) {
      const std::uint8_t flags = (step.bits & kNestExit) ? 2 : (step.bits & kNestEntry) ? 1 : 0;
      if (SwitchEvent(c, step.position, step.time, flags, s[t->stackTop].entry) < 0) return -1;
    } else if (taskEvent) {
      // A chained exit only counts in the event of the call.
      if (!step.chained) taskEvent->eventFlags = static_cast<std::uint8_t>((step.bits >> 4) & 0x1F);
      taskEvent->word32 = static_cast<std::uint32_t>(t->stackTop);
    }
    if (!chain && !(step.bits & kNestInterruptExit)) return 0;
    if (!(step.bits & kNestExit)) return 0;
    // 9. The caller closes as well.
    ++step.position;
    ++step.time;
    step.bits &= ~kNestEntry;
    step.chained = true;
  }
}

int NEST_SwitchTask(StatContext& c, int core, std::uint32_t id, const char* name, TracePosition position,
                    std::int64_t time) {
  if (c.state > 0) return -1;
  const int k = CoreIndex(c, core);
  const auto ki = static_cast<std::size_t>(k);
  // The functions in tasks leave out the tasks the awareness does not count.
  if (c.variant == 1 && !name && !NEST_IsTaskCounted(c.coreBlocks[ki].tracker, id)) return 0;
  std::int64_t start = c.startTime;
  if (c.timeConvert) {
    if (c.timeConvert(c, position, &time) != 0) return 0;
    if (!TRACE_TimeIsUnset(start)) {
      std::int64_t converted = start;
      const TracePosition at = static_cast<TracePosition>(c.firstRecord) * 65536;
      if (c.timeConvert(c, at, &converted) == 0) start = converted;
    }
  }
  const bool taskEntries = c.variant >= 2 && c.variant <= 4;
  if (taskEntries && !name) {
    std::uint32_t first = id;
    if (const GroupEntry* g = DisabledTaskGroup(id, &first)) {
      id = first;
      name = g->name;
    }
  }
  NestFrame* s = nullptr;
  StatTaskRecord* old = CurrentTask(c, k, position, time, &s);
  if (!old) return -1;
  StatTaskRecord* task = old;
  if (old->taskId != id || c.variant == 3) {
    StatCoreBlock& block = c.coreBlocks[ki];
    old->stateSince = time;
    old->nestWords[kSampleBitsWord] = block.sampleBits;
    old->nestWords[kSampleAddressWord] = block.sampleAddress;
    old->nestWords[kSampleFlagsWord] = block.sampleRecordFlags;
    NestFrame& oldTop = s[old->stackTop];
    task = STAT_FindOrAddTask(c, k, id, 0, name, time, start);
    if (!task) {
      Fail(c, kNestStateTaskOverflow, position);
      return -1;
    }
    ++task->switchCount;
    c.currentTask[ki] = task;
    NestFrame* ns = NEST_StackOf(c, task);
    if (!ns) {
      Fail(c, kStatStateNoMemory, position);
      return -1;
    }
    EnsureRoot(c, *task, ns, time);
    NestFrame& top = ns[task->stackTop];
    if (!TRACE_TimeIsUnset(task->stateSince)) top.taskTime += time - task->stateSince;
    ++top.switchCount;
    if (taskEntries) {
      if (StatEntry* e = oldTop.entry) {
        const std::int64_t d = time - oldTop.entryTime;
        e->sumTime += d;
        e->totalTime += d;
        e->minTime = std::min(e->minTime, std::max<std::int64_t>(d, 0));
        e->maxTime = std::max(e->maxTime, d);
      }
      if (top.entry) ++top.entry->count;
      top.entryTime = time;
    }
    SetRunning(c, k, top);
    block.sampleBits = task->nestWords[kSampleBitsWord];
    block.sampleAddress = task->nestWords[kSampleAddressWord];
    block.sampleRecordFlags = task->nestWords[kSampleFlagsWord];
  }
  // 8. The event of the switch.
  if (!c.eventPool) return 0;
  NestFrame* ts = NEST_StackOf(c, task);
  const StatEntry* top = ts ? ts[task->stackTop].entry : nullptr;
  if (c.HasEntries()) return SwitchEvent(c, position, time, taskEntries ? 8 : 4, top);
  StatEvent* e = TaskEvent(c, position, task);
  if (!e) return -1;
  e->word32 = static_cast<std::uint32_t>(task->stackTop);
  return 0;
}

StatEntry* NEST_AddRootCaller(StatContext& c, std::uint32_t address, const char* group, StatTaskRecord* task,
                              StatEntry* root, TracePosition position) {
  if (c.timeSlotCapacity > 0 && c.entryCount > kStatSlotEntries - 1 && c.entryCount > 0) return c.entries[0];
  StatEntry* caller = STAT_AllocEntry(c);
  if (!caller) return nullptr;
  const AddressValue key = ProgramAddress(address);
  STAT_InitItemEntry(c, caller, &key, group, task, root ? root->parent : nullptr, 0, 0, 0, position);
  ++caller->openStartCount;
  if (root) {
    root->parent = caller;
    caller->sequence = root->sequence - 1;
    ++root->openStartCount;
  }
  STAT_HashRebuild(c);
  return caller;
}
