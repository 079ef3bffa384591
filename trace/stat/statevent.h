// The time line of a statistic: the event list (one event per change of the
// running entry or per record of interest, in time order, with an index row
// every 1024 events that also tells which entries are active there) and the
// time slots (the accumulated time of every entry at each boundary of a
// fixed time grid).  The analysis context holds both; the engines append to
// them while they walk the trace, the charts, timing and list windows look
// events up by time and by trace position.
#pragma once

#include <cstdint>
#include <vector>

#include "core/host/mem.h"
#include "trace/bookmark.h"
#include "trace/core/traceobj.h"

struct StatTaskRecord;

// Bits of StatEvent::eventFlags in a switch event.
inline constexpr std::uint8_t kStatEventActivates = 0x07;  // any of 1, 2, 4: the event's entry becomes active
inline constexpr std::uint8_t kStatEventEndsPrevious = 0x02;  // also ends the entry of the event before
inline constexpr std::uint8_t kStatEventNestingSwitch = 0x08;  // switch of the running entry by the nesting analysis

// One event of the list.  The head (time, position, next) is common to all
// forms; the rest depends on the analysis:
//   switch event        eventFlags, entry (the entry that runs from here on)
//   multi-core switch   eventFlags and second 0, entry = core 0's entry, the
//                       entries of the other cores in CoreEntries() (-1: none)
//   task event          task, word32, eventFlags, second, word16 (cleared)
//   flagged record      eventFlags = the matched flag bits
//   value snapshot      entry = the number of entries, their 64-bit value
//                       areas in Values()
// Events live in the event pool; the tails of the multi-core and snapshot
// forms follow the event in the same allocation.
struct StatEvent {
  std::int64_t time = kTraceTimeUnset;  // unset in events that carry only a position
  TracePosition position = 0;
  StatEvent* next = nullptr;
  std::uint8_t eventFlags = 0;
  std::uint8_t second = 0;
  std::uint16_t word16 = 0;
  std::int32_t entry = 0;
  std::uint32_t word32 = 0;
  StatTaskRecord* task = nullptr;

  std::int32_t* CoreEntries() { return reinterpret_cast<std::int32_t*>(this + 1); }
  const std::int32_t* CoreEntries() const { return reinterpret_cast<const std::int32_t*>(this + 1); }
  std::int64_t* Values() { return reinterpret_cast<std::int64_t*>(this + 1); }
  const std::int64_t* Values() const { return reinterpret_cast<const std::int64_t*>(this + 1); }
};
static_assert(sizeof(StatEvent) % alignof(std::int64_t) == 0, "the event tails follow the event");

inline constexpr std::int32_t kStatEventsPerRow = 1024;

// Row k of the event index: event number k * 1024 and, where kept, the
// bitmap of the entries active at it (bit i of word i / 32: entry i).
struct StatEventIndexRow {
  StatEvent* event = nullptr;
  std::uint32_t* activeBits = nullptr;  // in the event pool; none in the variants without bitmaps
  std::int32_t activeBytes = 0;
};

// Every 16th event is also noted with its time and position in compact
// arrays, and so is every 1024th: a lookup that needs no active entries
// bisects the keys of the rows, then the 64 steps of one row, and walks at
// most 16 events.
inline constexpr std::int32_t kStatEventsPerStep = 16;
inline constexpr std::int32_t kStatStepsPerRow = kStatEventsPerRow / kStatEventsPerStep;
struct StatEventSteps {
  std::vector<StatEvent*> events;  // event number j * 16
  std::vector<std::int64_t> times;
  std::vector<TracePosition> positions;
  std::vector<std::int64_t> rowTimes;  // event number k * 1024
  std::vector<TracePosition> rowPositions;
  bool complete = true;  // false once a step found no memory: lookups use the rows alone
};

inline constexpr int kStatSlotEntries = 15;  // entries a time slot holds

// One time slot: the accumulated time of entries 0 to 14 at a boundary.
struct StatTimeSlot {
  std::int32_t entryCount = 0;  // entries existing at the boundary
  std::int64_t time = 0;        // the boundary
  std::int64_t totals[kStatSlotEntries] = {};
};

inline constexpr int kStatCores = 9;  // per-core state: up to nine cores

// The members of the analysis context that make up its time line.  The
// context (trace/stat/statctx.h) derives from it, so that the engines
// name them as members of the context.
struct StatTimeLine {
  // The event list.
  MemoryPool eventPool;                      // events and index bitmaps
  StatEvent* eventHead = nullptr;
  StatEvent* eventTail = nullptr;
  std::int32_t eventCount = 0;
  std::vector<StatEventIndexRow> eventIndex;  // eventIndexCapacity rows allocated
  std::int32_t eventIndexCapacity = 0;
  std::int32_t indexCursor = 0;               // row of the last lookup
  StatEvent* lastFound = nullptr;             // event of the last lookup
  StatEventSteps eventSteps;
  // The time slots (timeSlots.size() == timeSlotCapacity).
  std::vector<StatTimeSlot> timeSlots;
  std::int32_t timeSlotCapacity = 0;
  std::int32_t timeSlotCount = 0;
  std::int64_t nextSlotTime = 0;
  std::int64_t slotWidth = 0;
  std::int64_t endTime = 0;
  std::int64_t lastSwitchTime[kStatCores] = {};  // the slot functions use core 0's
  // The analysed record range and the incremental work.
  std::int32_t firstRecord = 0;
  std::int32_t lastRecord = 0;
  std::int32_t resumeRecord = 0;
  std::int32_t lastEventRecord = 0;
};

// Appends an event at a time and position to the list (taken from the pool,
// linked behind the tail); an event whose number is a multiple of 1024 gets
// an index row first, without bitmap.  `tailBytes` extra bytes follow the
// event (cleared).  Null when the pool has no memory.  The time and position
// of an event do not change once it is in the list.
StatEvent* STAT_AppendEvent(StatTimeLine& line, std::int64_t time, TracePosition position,
                            std::size_t tailBytes = 0);

// The last event at or before a time; the first event when the list starts
// after it; none when the time lies after the last event (unless that event
// has exactly the time).  With `activeBits`, the bitmap of the entries
// active after the event found (bit i of word i / 32: entry i; it grows to
// hold every entry it marks).
StatEvent* STAT_FindEventAtTime(StatTimeLine& line, std::int64_t time, std::vector<std::uint32_t>* activeBits);

// ---- The time line of an analysis context ------------------------------------------------
struct StatContext;
struct TraceObject;

// Adds the index row of the event about to be appended as number
// eventCount (a multiple of 1024): without bitmap, or with the bitmap of the
// entries on the call stacks of the task records (not in the variants 2, 3
// and 4).  1 when the row was added, 0 when the index found no room (the
// event stays unindexed).
int STAT_AddEventIndexRow(StatContext& context, StatEvent* event);
int STAT_AddEventIndexRowWithBits(StatContext& context, StatEvent* event);
// Appends the event of the context's form: with an entry table a switch
// event (flags 0, entry 0, indexed with bitmap), else a task event with
// unset time and the current task record (indexed without bitmap).  0, or
// -1 with state 10.
int STAT_AddEvent(StatContext& context, TracePosition position, std::int64_t time);
// Sizes the index for the trace's current record count; 1, or 0 with state 10.
int STAT_ResizeEventIndex(StatContext& context);
// Appends an event for the first record of the range and for every record
// whose flag bits 4 to 11 meet the mask, and a closing one for the last
// record.  0 when done, 2048 when it must be called again, or the error of
// the read callback (the record is kept for the retry).
int STAT_CollectFlaggedRecords(TraceObject* object, StatContext& context, std::uint32_t mask);
// The time slots: growth (1, or 0 without memory), the slots of all
// boundaries up to a time, the final slot at endTime.
int STAT_GrowTimeSlots(StatContext& context);
void STAT_FillTimeSlots(StatContext& context, std::int64_t time);
void STAT_CloseTimeSlots(StatContext& context);
// The running entry changes at a time to the top entry of a task record:
// with an event list a switch event, else the time slots and the time
// accounting.  0, or -1 with state 10.
int STAT_SwitchEntry(StatContext& context, StatTaskRecord* task, TracePosition position, std::int64_t time);
