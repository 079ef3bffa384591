/*
 * Builds the event list, its index and the time slots of a statistic. An event is taken from the
 * pool, gets an index row when its number is a multiple of 1024, and is linked last, because the
 * row and the link both read eventCount as the number of the new event. STAT_SwitchEntry feeds one
 * of two records: a list event when the event pool exists, otherwise time slots and accumulated
 * sums. Running out of memory for an event or a slot is kept in the context's state, while a
 * missing index row, step or bitmap only costs lookup help.
 */
#include "trace/stat/statevent.h"

#include "trace/stat/statctx.h"
#include "trace/stat/statlookup.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/host/os.h"
#include "trace/core/traceobj.h"

namespace {

// Adds the index row of the event about to become number eventCount (a
// multiple of 1024); the index grows to twice its rows, at least 4096.  A
// row that finds no room is left out.
StatEventIndexRow* AddRow(StatTimeLine& line, StatEvent* event) {
  // eventCount still excludes the new event, so event 2048 gets row 2. The first growth to 4096
  // rows covers 4096 * 1024 = 4194304 events.
  const std::int32_t row = line.eventCount / kStatEventsPerRow;
  if (row >= line.eventIndexCapacity) {
    const std::int32_t rows = std::max<std::int32_t>(4096, line.eventIndexCapacity * 2);
    try {
      line.eventIndex.resize(static_cast<std::size_t>(rows));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    line.eventIndexCapacity = rows;
  }
  StatEventIndexRow& r = line.eventIndex[static_cast<std::size_t>(row)];
  r = StatEventIndexRow{};
  r.event = event;
  return &r;
}

// An event from the pool with its tail cleared; null without memory.
StatEvent* NewEvent(StatTimeLine& line, std::int64_t time, TracePosition position, std::size_t tailBytes) {
  // The pool is created by the first event. From then on STAT_SwitchEntry sees a pool and appends
  // events instead of filling time slots.
  if (!line.eventPool) line.eventPool = MEM_PoolCreate(0, 0, false);
  void* memory = line.eventPool ? MEM_PoolAlloc(line.eventPool, sizeof(StatEvent) + tailBytes) : nullptr;
  if (!memory) return nullptr;
  // The placement new below initialises the StatEvent alone, so the tail has to be cleared here.
  if (tailBytes) std::memset(static_cast<std::uint8_t*>(memory) + sizeof(StatEvent), 0, tailBytes);
  auto* event = new (memory) StatEvent{};
  event->time = time;
  event->position = position;
  return event;
}

// Links an event behind the tail; every 32nd event is noted in its row.
void LinkEvent(StatTimeLine& line, StatEvent* event) {
  const std::int32_t n = line.eventCount;
  if (n == 0) line.eventSteps = StatEventSteps{};  // a list emptied by a reset starts anew
  // 1024 is a multiple of 16, so the row test inside this branch misses no row. Once complete is
  // false nothing more is noted until the list starts anew, since a later step would no longer
  // stand at index n / 16.
  if (n % kStatEventsPerStep == 0 && line.eventSteps.complete) {
    StatEventSteps& steps = line.eventSteps;
    try {
      steps.events.push_back(event);
      steps.times.push_back(event->time);
      steps.positions.push_back(event->position);
      if (n % kStatEventsPerRow == 0) {
        steps.rowTimes.push_back(event->time);
        steps.rowPositions.push_back(event->position);
      }
    } catch (const std::bad_alloc&) {
      // The arrays may now differ in length, as one push can succeed before the next one fails.
      steps.complete = false;
    }
  }
  if (line.eventTail)
    line.eventTail->next = event;
  else
    line.eventHead = event;
  line.eventTail = event;
  ++line.eventCount;
}

}  // namespace

StatEvent* STAT_AppendEvent(StatTimeLine& line, std::int64_t time, TracePosition position, std::size_t tailBytes) {
  StatEvent* event = NewEvent(line, time, position, tailBytes);
  if (!event) return nullptr;
  if (line.eventCount % kStatEventsPerRow == 0) AddRow(line, event);
  LinkEvent(line, event);
  return event;
}

StatEvent* STAT_FindEventAtTime(StatTimeLine& line, std::int64_t time, std::vector<std::uint32_t>* activeBits) {
  return statlookup::Find<statlookup::Key::time>(line, time, activeBits);
}

// ---- The time line of an analysis context ------------------------------------------------

namespace {

constexpr std::uint32_t kFlaggedReadMask = 0x21FF;
constexpr std::uint32_t kSliceMs = 100;

// The entry on top of a task record's stack of the nesting analysis; null
// when the stack is empty or lies outside the stacks.
StatEntry* TopEntry(const StatContext& c, const StatTaskRecord* task) {
  // Frames count from 1: with stackBase 200 and stackTop 3 the top is nestStacks[203], and
  // stackTop 0 means an empty stack.
  if (!task || task->stackTop <= 0) return nullptr;
  const auto at = static_cast<std::size_t>(task->stackBase) + static_cast<std::size_t>(task->stackTop);
  if (task->stackBase < 0 || task->stackTop >= kStatStackFrames || at >= c.nestStacks.size()) return nullptr;
  return c.nestStacks[at].entry;
}

// Sets the bits of the entries in frames 1 to depth of a task's stack.
void MarkStack(const StatContext& c, const StatTaskRecord* task, std::uint32_t* bits, std::int32_t entries) {
  if (!task || task->stackBase < 0) return;
  const std::int32_t depth = std::min(task->stackTop, kStatStackFrames - 1);
  for (std::int32_t f = 1; f <= depth; ++f) {
    const auto at = static_cast<std::size_t>(task->stackBase) + static_cast<std::size_t>(f);
    if (at >= c.nestStacks.size()) return;
    const StatEntry* entry = c.nestStacks[at].entry;
    // Entry 37 sets bit 5 of word 1. An entry that stands in several frames sets the same bit
    // again, and an index beyond the bitmap's size is passed over.
    if (entry && entry->index >= 0 && entry->index < entries)
      bits[entry->index / 32] |= 1u << (entry->index % 32);
  }
}

// Appends an event of the context, its index row with or without bitmap.
StatEvent* AppendContextEvent(StatContext& c, std::int64_t time, TracePosition position, bool withBits,
                              std::size_t tailBytes = 0) {
  StatEvent* event = NewEvent(c, time, position, tailBytes);
  if (!event) {
    c.state = kStatStateNoMemory;
    return nullptr;
  }
  // The row's result is not checked: without a row the event is still linked and counted.
  if (c.eventCount % kStatEventsPerRow == 0) {
    if (withBits)
      STAT_AddEventIndexRowWithBits(c, event);
    else
      STAT_AddEventIndexRow(c, event);
  }
  LinkEvent(c, event);
  return event;
}

std::uint32_t FirstWord(const TraceRecord& r) {
  return static_cast<std::uint32_t>(r.control[0]) | static_cast<std::uint32_t>(r.control[1]) << 8 |
         static_cast<std::uint32_t>(r.control[2]) << 16 | static_cast<std::uint32_t>(r.control[3]) << 24;
}

// Writes the slot at boundary b; -1 with state 10 when the slots cannot grow.
int WriteSlot(StatContext& c, std::int64_t b) {
  if (c.timeSlotCount >= c.timeSlotCapacity && !STAT_GrowTimeSlots(c)) {
    c.state = kStatStateNoMemory;
    return -1;
  }
  StatTimeSlot& slot = c.timeSlots[static_cast<std::size_t>(c.timeSlotCount++)];
  slot = StatTimeSlot{};
  slot.entryCount = c.entryCount;
  slot.time = b;
  // The slot has room for entries 0 to 14 only, although entryCount tells the full number.
  const std::int32_t n = std::min<std::int32_t>(
      {c.entryCount, kStatSlotEntries, static_cast<std::int32_t>(c.entries.size())});
  for (std::int32_t i = 0; i < n; ++i) {
    const StatEntry* entry = c.entries[static_cast<std::size_t>(i)];
    if (!entry) continue;
    slot.totals[i] = entry->sumTime;
    // The running entry's sumTime lacks the stretch since the last switch. With sumTime 300, a
    // switch at 1000 and a boundary at 1200 the slot gets 500, and sumTime itself stays 300.
    if (entry == c.currentEntries[0]) slot.totals[i] += b - c.lastSwitchTime[0];
  }
  return 0;
}

// The boundary after a slot at b on the way to a target time: the last grid
// point at or before the target when that skips a boundary, else b + width.
std::int64_t NextBoundary(std::int64_t b, std::int64_t width, std::int64_t target) {
  // With b 100, width 10 and target 137 the quotient is 3, so the next slot is 130 and those at
  // 110 and 120 are left out. In STAT_SwitchEntry the running entry is the same across such a gap,
  // so its total grows evenly between the two slots.
  if (target >= b && (target - b) / width >= 2) return b + (target - b) / width * width;
  return b + width;
}

}  // namespace

int STAT_AddEventIndexRow(StatContext& context, StatEvent* event) { return AddRow(context, event) ? 1 : 0; }

int STAT_AddEventIndexRowWithBits(StatContext& c, StatEvent* event) {
  StatEventIndexRow* row = AddRow(c, event);
  if (!row) return 0;
  if (c.variant >= 2 && c.variant <= 4) return 1;
  const std::int32_t entries = std::max(0, c.entryCount);
  // Rounded up to whole 32-bit words: 33 entries take 8 bytes.
  const auto bytes = static_cast<std::size_t>((entries + 31) / 32 * 4);
  if (bytes == 0) return 1;
  auto* bits = static_cast<std::uint32_t*>(MEM_PoolAlloc(c.eventPool, bytes));
  if (!bits) return 1;  // the row has no bitmap
  std::memset(bits, 0, bytes);
  // With task records the stack of each one counts, not just that of the running task;
  // currentTask[0] stands in when there are none.
  if (c.taskRecordCount > 0) {
    const std::int32_t n = std::min<std::int32_t>(c.taskRecordCount, static_cast<std::int32_t>(c.taskRecords.size()));
    for (std::int32_t i = 0; i < n; ++i) MarkStack(c, c.taskRecords[static_cast<std::size_t>(i)], bits, entries);
  } else {
    MarkStack(c, c.currentTask[0], bits, entries);
  }
  row->activeBits = bits;
  row->activeBytes = static_cast<std::int32_t>(bytes);
  return 1;
}

int STAT_AddEvent(StatContext& c, TracePosition position, std::int64_t time) {
  if (c.HasEntries()) return AppendContextEvent(c, time, position, true) ? 0 : -1;
  // The time argument is not used in this form; the steps and rows then hold unset times too, and
  // only the positions can be searched.
  StatEvent* event = AppendContextEvent(c, kTraceTimeUnset, position, false);
  if (!event) return -1;
  event->task = c.currentTask[0];
  return 0;
}

int STAT_ResizeEventIndex(StatContext& c) {
  const TraceObject* object = c.Object();
  const std::int32_t records = object ? std::max(0, object->recordCount) : 0;
  const std::int32_t used = (c.eventCount + kStatEventsPerRow - 1) / kStatEventsPerRow;
  // Never fewer rows than the events already fill, so shrinking keeps the rows in use. 5000
  // records and no events give 5 rows.
  const std::int32_t rows = std::max((records + kStatEventsPerRow - 1) / kStatEventsPerRow, used);
  try {
    c.eventIndex.resize(static_cast<std::size_t>(rows));
  } catch (const std::bad_alloc&) {
    c.state = kStatStateNoMemory;
    return 0;
  }
  c.eventIndexCapacity = rows;
  c.expectedRecords = records;
  return 1;
}

int STAT_CollectFlaggedRecords(TraceObject* object, StatContext& c, std::uint32_t mask) {
  if (c.state == kStatStateNoMemory) return 0;
  if (!object || !object->readFn || c.lastRecord < c.firstRecord) return 0;
  // Computed in 64 bits, as the length of a wide range may not fit in 32.
  const std::int64_t length = static_cast<std::int64_t>(c.lastRecord) - c.firstRecord + 1;
  if (c.expectedRecords && c.expectedRecords < length && !STAT_ResizeEventIndex(c)) return 0;
  const std::uint32_t start = OS_GetTimeMs();
  TraceRecord record{};
  bool haveLast = false;
  std::int32_t r = std::max(c.resumeRecord, c.firstRecord);
  for (; r <= c.lastRecord; ++r) {
    // The clock is read at every 16th record only. Record r has not been read yet, so the next
    // call starts with it and neither skips nor repeats one.
    if (r % 16 == 0 && OS_GetTimeMs() - start >= kSliceMs) {
      c.resumeRecord = r;
      return 2048;
    }
    if (const int error = object->readFn(object, r, &record, kFlaggedReadMask)) {
      c.resumeRecord = r;
      return error;
    }
    haveLast = true;
    // A first word of 0x230 with mask 0x03 gives 0x23 & 0x03 = 0x03.
    const auto flags = static_cast<std::uint8_t>((FirstWord(record) >> 4) & mask & 0xFF);
    if (r == c.firstRecord || flags) {
      StatEvent* event = AppendContextEvent(c, record.timestamp, TRACE_RecordPosition(r), false);
      // This 0 looks like success; the caller has to check the state, which also stops a further
      // call at the top.
      if (!event) return 0;
      event->eventFlags = flags;
      c.lastEventRecord = r;
    }
  }
  c.resumeRecord = r;
  // The count matters when lastRecord is 0: lastEventRecord starts at 0 as well and would match
  // before any event exists.
  if (c.lastEventRecord == c.lastRecord && c.eventCount > 0) return 0;
  // When this call's loop read something, record already holds the last record. Otherwise, as in a
  // retry after the loop had finished, it is still blank.
  if (!haveLast) {
    if (const int error = object->readFn(object, c.lastRecord, &record, kFlaggedReadMask)) return error;
  }
  if (!AppendContextEvent(c, record.timestamp, TRACE_RecordPosition(c.lastRecord), false)) return 0;
  c.lastEventRecord = c.lastRecord;
  return 0;
}

int STAT_GrowTimeSlots(StatContext& c) {
  const std::int32_t capacity = c.timeSlotCapacity ? c.timeSlotCapacity * 2 : 256;
  try {
    c.timeSlots.resize(static_cast<std::size_t>(capacity));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Set only after the resize, so that it stays equal to timeSlots.size() when memory runs out.
  c.timeSlotCapacity = capacity;
  return 1;
}

void STAT_FillTimeSlots(StatContext& c, std::int64_t time) {
  if (c.slotWidth <= 0 || TRACE_TimeIsUnset(c.nextSlotTime)) return;
  // A boundary exactly at time is written too. Afterwards nextSlotTime lies beyond time, unless a
  // slot found no memory.
  while (c.nextSlotTime <= time) {
    if (WriteSlot(c, c.nextSlotTime) < 0) return;
    c.nextSlotTime = NextBoundary(c.nextSlotTime, c.slotWidth, time);
  }
}

void STAT_CloseTimeSlots(StatContext& c) {
  if (c.slotWidth <= 0 || TRACE_TimeIsUnset(c.nextSlotTime)) return;
  // Leaves when a slot at or after endTime exists. With width 10, endTime 137 and nextSlotTime 140
  // a slot is written at 137 and nextSlotTime becomes 147; a second call finds 137 >= 137 and adds
  // nothing.
  if (c.nextSlotTime - c.slotWidth >= c.endTime) return;
  c.nextSlotTime = c.endTime;
  if (WriteSlot(c, c.endTime) < 0) return;
  c.nextSlotTime = NextBoundary(c.endTime, c.slotWidth, c.endTime);
}

int STAT_SwitchEntry(StatContext& c, StatTaskRecord* task, TracePosition position, std::int64_t time) {
  StatEntry* top = TopEntry(c, task);
  if (c.eventPool) {
    StatEvent* event = AppendContextEvent(c, time, position, true);
    if (!event) return -1;
    event->eventFlags = kStatEventNestingSwitch;
    // The index is stored, not the pointer; -1 means that no entry runs from here on. Sums and
    // current entries stay untouched on this path.
    event->entry = top ? top->index : -1;
    return 0;
  }
  // Must come before the accounting below: the slots up to time belong to the old running entry
  // and need its old lastSwitchTime.
  STAT_FillTimeSlots(c, time);
  // STAT_FillTimeSlots returns nothing, so a failed slot shows only in the state.
  if (c.state == kStatStateNoMemory) return -1;
  if (StatEntry* running = c.currentEntries[0]) running->sumTime += time - c.lastSwitchTime[0];
  // The top frame's entry time restarts at the switch. The index needs no check of its own,
  // because a non-null top has passed the bounds in TopEntry.
  if (task && top) c.nestStacks[static_cast<std::size_t>(task->stackBase + task->stackTop)].entryTime = time;
  c.currentTask[0] = task;
  c.currentEntries[0] = top;
  c.lastSwitchTime[0] = time;
  return 0;
}
