// The time line of a statistic: the event list with its index rows and
// active-entry bitmaps, the lookups by time and by trace position, the time
// slots on their grid and the collection of flagged records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "tests/support/kvn_test.h"
#include "trace/bookmark.h"
#include "trace/core/traceobj.h"
#include "trace/nesting.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statevent.h"

namespace {

struct EventSpec {
  std::int64_t time;
  TracePosition position;
  std::uint8_t flags = 0;
  std::int32_t entry = 0;
};

// A list of the given events.  Each index row gets the bitmap of the entries
// active when its event was appended: the full replay of the events before
// it, with the entry that the row's own event ends already cleared.
struct Line {
  StatTimeLine line;
  std::vector<StatEvent*> events;
  std::vector<std::vector<std::uint32_t>> bitmaps;

  explicit Line(const std::vector<EventSpec>& specs, bool withBits = false) {
    bitmaps.reserve(specs.size() / kStatEventsPerRow + 1);
    std::vector<std::uint32_t> active;
    for (const EventSpec& s : specs) {
      StatEvent* e = STAT_AppendEvent(line, s.time, s.position);
      EXPECT_NE(e, nullptr);
      e->eventFlags = s.flags;
      e->entry = s.entry;
      if (withBits && (events.size() % kStatEventsPerRow) == 0) {
        std::vector<std::uint32_t> bits = active;
        if ((s.flags & kStatEventEndsPrevious) && !events.empty()) Clear(bits, events.back()->entry);
        bits.resize(64, 0);
        bitmaps.push_back(bits);
        StatEventIndexRow& row = line.eventIndex[events.size() / kStatEventsPerRow];
        row.activeBits = bitmaps.back().data();
        row.activeBytes = static_cast<std::int32_t>(bitmaps.back().size() * 4);
      }
      Apply(active, events.empty() ? nullptr : events.back(), *e);
      events.push_back(e);
    }
  }

  static void Clear(std::vector<std::uint32_t>& bits, std::int32_t entry) {
    if (static_cast<std::size_t>(entry / 32) < bits.size()) bits[entry / 32] &= ~(1u << (entry % 32));
  }
  static void Apply(std::vector<std::uint32_t>& bits, const StatEvent* previous, const StatEvent& e) {
    if ((e.eventFlags & kStatEventEndsPrevious) && previous) Clear(bits, previous->entry);
    if (e.eventFlags & kStatEventActivates) {
      if (bits.size() <= static_cast<std::size_t>(e.entry / 32)) bits.resize(e.entry / 32 + 1, 0);
      bits[e.entry / 32] |= 1u << (e.entry % 32);
    }
  }
  // The active entries after event `last` by a replay from the start.
  std::vector<std::uint32_t> Replay(std::size_t last) const {
    std::vector<std::uint32_t> bits;
    for (std::size_t i = 0; i <= last; ++i) Apply(bits, i ? events[i - 1] : nullptr, *events[i]);
    return bits;
  }
  std::int64_t Index(const StatEvent* e) const {
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i] == e) return static_cast<std::int64_t>(i);
    return -1;
  }
};

bool SameBits(std::vector<std::uint32_t> a, std::vector<std::uint32_t> b) {
  const std::size_t n = std::max(a.size(), b.size());
  a.resize(n, 0);
  b.resize(n, 0);
  return a == b;
}

TEST(StatEventList, EveryThousandTwentyFourthEventGetsAnIndexRow) {
  StatTimeLine line;
  std::vector<StatEvent*> events;
  for (int i = 0; i < 2049; ++i) {
    StatEvent* e = STAT_AppendEvent(line, i, TRACE_RecordPosition(i));
    ASSERT_NE(e, nullptr);
    events.push_back(e);
  }
  EXPECT_EQ(line.eventCount, 2049);
  EXPECT_EQ(line.eventHead, events.front());
  EXPECT_EQ(line.eventTail, events.back());
  ASSERT_GE(line.eventIndexCapacity, 4096);
  EXPECT_EQ(line.eventIndex[0].event, events[0]);
  EXPECT_EQ(line.eventIndex[1].event, events[1024]);
  EXPECT_EQ(line.eventIndex[2].event, events[2048]);
  EXPECT_EQ(line.eventIndex[3].event, nullptr);
  EXPECT_EQ(events[1023]->next, events[1024]);
  EXPECT_EQ(events[2048]->next, nullptr);
}

TEST(StatEventList, TheTailOfAnEventFollowsItCleared) {
  StatTimeLine line;
  StatEvent* a = STAT_AppendEvent(line, 5, 6, 3 * sizeof(std::int32_t));
  ASSERT_NE(a, nullptr);
  for (int core = 0; core < 3; ++core) EXPECT_EQ(a->CoreEntries()[core], 0);
  a->CoreEntries()[2] = -1;
  StatEvent* b = STAT_AppendEvent(line, 7, 8, 4 * sizeof(std::int64_t));
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b->Values()[i], 0);
  EXPECT_EQ(a->time, 5);
  EXPECT_EQ(a->position, 6);
  EXPECT_EQ(b->time, 7);
  EXPECT_EQ(a->CoreEntries()[2], -1);
  EXPECT_EQ(a->next, b);
}

// Lookups by time over a short list with equal times: before the first
// event, at and between events, at and after the last one.
TEST(StatEventLookup, ByTimeFindsTheLastEventAtOrBefore) {
  Line l({{10, 0}, {20, 1}, {20, 2}, {30, 3}});
  struct Case {
    std::int64_t time;
    int expected;  // index of the event, -1 none
  } cases[] = {{5, 0}, {10, 0}, {15, 0}, {20, 2}, {25, 2}, {30, 3}, {31, -1}, {-100, 0}, {10, 0}, {29, 2}};
  for (const Case& c : cases) {
    StatEvent* found = STAT_FindEventAtTime(l.line, c.time, nullptr);
    EXPECT_EQ(l.Index(found), c.expected) << "time " << c.time;
    std::vector<std::uint32_t> bits;
    EXPECT_EQ(l.Index(STAT_FindEventAtTime(l.line, c.time, &bits)), c.expected) << "time " << c.time;
  }
  StatTimeLine empty;
  EXPECT_EQ(STAT_FindEventAtTime(empty, 0, nullptr), nullptr);
}

// Positions of flow records (record << 16 | 0x8000 + k) and of bus records
// (slots 0, 1, 2 ...), compared as signed 64-bit values.
TEST(StatEventLookup, ByPositionFindsTheLastEventAtOrBefore) {
  const TracePosition flow5 = TRACE_RecordPosition(5);
  Line l({{0, flow5 + 0x8000},
          {0, flow5 + 0x8001},
          {0, flow5 + 0xFFFF},
          {0, TRACE_RecordPosition(6)},
          {0, TRACE_SlotPosition(6, 1)},
          {0, TRACE_SlotPosition(6, 2)},
          {0, TRACE_SlotPosition(9, 0x8000)}});
  struct Case {
    TracePosition position;
    int expected;
  } cases[] = {
      {kTracePositionUnset, 0},          {TRACE_RecordPosition(-1), 0}, {flow5, 0},
      {flow5 + 0x8000, 0},               {flow5 + 0x8002, 1},           {flow5 + 0xFFFE, 1},
      {flow5 + 0xFFFF, 2},               {TRACE_RecordPosition(6), 3},  {TRACE_SlotPosition(6, 1), 4},
      {TRACE_SlotPosition(6, 3), 5},     {TRACE_RecordPosition(9), 5},  {TRACE_SlotPosition(9, 0x8000), 6},
      {TRACE_SlotPosition(9, 0x8001), -1}, {TRACE_RecordPosition(10), -1}, {flow5 + 0x8001, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(l.Index(TRACE_FindBlock(l.line, c.position, nullptr)), c.expected) << std::hex << c.position;
    std::vector<std::uint32_t> bits;
    EXPECT_EQ(l.Index(TRACE_FindBlock(l.line, c.position, &bits)), c.expected) << std::hex << c.position;
  }
}

TEST(StatEventLookup, ByRecordFindsTheLastEventOfTheRecordOrBefore) {
  Line l({{0, TRACE_SlotPosition(5, 0x8000)},
          {0, TRACE_SlotPosition(5, 0x8003)},
          {0, TRACE_RecordPosition(6)},
          {0, TRACE_SlotPosition(6, 2)},
          {0, TRACE_SlotPosition(9, 0x8000)}});
  struct Case {
    std::int32_t record;
    int expected;
    bool exact;
  } cases[] = {{4, 0, false}, {5, 1, true}, {6, 3, true}, {7, 3, false}, {8, 3, false}, {9, 4, true}, {10, -1, false},
               {TRACE_UNSET, 0, false}};
  for (const Case& c : cases) {
    bool exact = !c.exact;
    EXPECT_EQ(l.Index(TRACE_FindNestingBlock(l.line, c.record, &exact)), c.expected) << "record " << c.record;
    EXPECT_EQ(exact, c.exact) << "record " << c.record;
  }
  // A list that starts in the record looked up is exact on its first event.
  Line one({{0, TRACE_SlotPosition(3, 0x8000)}});
  bool exact = false;
  EXPECT_EQ(TRACE_FindNestingBlock(one.line, 3, &exact), one.events[0]);
  EXPECT_TRUE(exact);
}

// The cached event answers consecutive lookups inside one pair of events
// without the index: lookups still answer with the index made unusable.
TEST(StatEventLookup, ConsecutiveLookupsBetweenTwoEventsUseTheCachedEvent) {
  Line l({{10, TRACE_RecordPosition(1)}, {20, TRACE_RecordPosition(4)}, {30, TRACE_RecordPosition(8)}});
  ASSERT_EQ(TRACE_FindBlock(l.line, TRACE_RecordPosition(4), nullptr), l.events[1]);
  const std::int32_t capacity = l.line.eventIndexCapacity;
  l.line.eventIndexCapacity = 0;
  l.line.eventSteps.complete = false;
  for (std::int32_t r = 4; r < 8; ++r)
    EXPECT_EQ(TRACE_FindBlock(l.line, TRACE_SlotPosition(r, 0x8005), nullptr), l.events[1]) << r;
  // The successor's own position moves the cache on to it.
  EXPECT_EQ(TRACE_FindBlock(l.line, TRACE_RecordPosition(8), nullptr), l.events[2]);
  EXPECT_EQ(l.line.lastFound, l.events[2]);
  EXPECT_EQ(STAT_FindEventAtTime(l.line, 30, nullptr), l.events[2]);
  // Past the cached pair the lookup needs the index again.
  EXPECT_EQ(STAT_FindEventAtTime(l.line, 15, nullptr), nullptr);
  l.line.eventIndexCapacity = capacity;
  EXPECT_EQ(STAT_FindEventAtTime(l.line, 15, nullptr), l.events[0]);
  l.line.eventSteps.complete = true;
  EXPECT_EQ(STAT_FindEventAtTime(l.line, 25, nullptr), l.events[1]);
}

// Random lookups over several index rows, in random order so that the
// cached row moves both ways: the event found is the last at or before, and
// the active entries equal a replay of the whole list up to it.  Also with
// the rows alone, as when the noted steps found no memory.
class StatEventLookupAcrossRows : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Steps, StatEventLookupAcrossRows, testing::Bool());

TEST_P(StatEventLookupAcrossRows, LookupsMatchAFullReplay) {
  std::mt19937 random(84);
  std::vector<EventSpec> specs;
  std::int64_t time = 100;
  std::int32_t record = 3;
  std::uint16_t slot = 0x8000;
  for (int i = 0; i < 5000; ++i) {
    time += random() % 3;  // equal times too
    if (random() % 2) {
      ++record;
      slot = 0x8000;
    } else {
      ++slot;  // the next instruction of the record
    }
    const std::uint8_t flags = static_cast<std::uint8_t>(std::vector<int>{0, 1, 2, 4, 8}[random() % 5]);
    specs.push_back({time, TRACE_SlotPosition(record, slot), flags, static_cast<std::int32_t>(random() % 40)});
  }
  // Row 2's event ends the entry of event 2047, which stays active there
  // (another task runs it): the first event replayed after a row clears no bit.
  specs[2048].flags = kStatEventEndsPrevious;
  specs[2048].entry = 41;
  specs[2047].entry = 33;
  specs[2047].flags = 1;
  Line l(specs, true);
  l.bitmaps[2][1] |= 1u << 1;  // entry 33
  l.line.eventSteps.complete = GetParam();
  auto position = [&](std::size_t i) { return l.events[i]->position; };
  auto expectedAt = [&](std::size_t i) {
    std::vector<std::uint32_t> bits = l.Replay(i);
    if (i >= 2048 && i < 3072) {
      // Entry 33 is active in row 2's bitmap unless an event of the row ends it or sets it again.
      bool touched = false;
      for (std::size_t j = 2049; j <= i; ++j)
        if ((l.events[j]->eventFlags & kStatEventEndsPrevious) && l.events[j - 1]->entry == 33) touched = true;
      if (!touched) {
        if (bits.size() < 2) bits.resize(2, 0);
        bits[1] |= 1u << 1;
      }
    }
    return bits;
  };
  for (int k = 0; k < 3000; ++k) {
    const std::size_t i = random() % l.events.size();
    const int way = static_cast<int>(random() % 3);
    std::vector<std::uint32_t> bits;
    if (way == 0) {
      const TracePosition p = position(i) + static_cast<TracePosition>(random() % 3);
      std::size_t want = i;
      while (want + 1 < l.events.size() && position(want + 1) <= p) ++want;
      ASSERT_EQ(TRACE_FindBlock(l.line, p, &bits), l.events[want]) << std::hex << p;
      ASSERT_TRUE(SameBits(bits, expectedAt(want))) << "event " << want;
      ASSERT_EQ(TRACE_FindBlock(l.line, p, nullptr), l.events[want]);
    } else {
      const std::int64_t t = l.events[i]->time;
      std::size_t want = i;
      while (want + 1 < l.events.size() && l.events[want + 1]->time <= t) ++want;
      ASSERT_EQ(STAT_FindEventAtTime(l.line, t, way == 1 ? &bits : nullptr), l.events[want]) << t;
      if (way == 1) {
        ASSERT_TRUE(SameBits(bits, expectedAt(want))) << "event " << want;
      }
    }
  }
  // At row 2's event itself the row's bitmap holds, with its own entry set.
  std::vector<std::uint32_t> bits;
  ASSERT_EQ(TRACE_FindBlock(l.line, position(2048), &bits), l.events[2048]);
  ASSERT_GE(bits.size(), 2u);
  EXPECT_TRUE(bits[1] & (1u << 1)) << "entry 33 kept";
  EXPECT_TRUE(bits[1] & (1u << 9)) << "entry 41 set";
}

TEST(TracePositionForm, RecordAndSlotOfAPosition) {
  struct Case {
    TracePosition position;
    std::int32_t record;
    std::uint16_t slot;
  } cases[] = {
      {TRACE_SlotPosition(5, 0x8000 + 3), 5, 0x8003},
      {TRACE_SlotPosition(5, 2), 5, 2},
      {TRACE_RecordPosition(0x7FFFFFFF), 0x7FFFFFFF, 0},
      {TRACE_SlotPosition(-1, 0x8000), -1, 0x8000},
      {kTracePositionUnset, TRACE_UNSET, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TRACE_PositionRecord(c.position), c.record) << std::hex << c.position;
    EXPECT_EQ(TRACE_PositionSlot(c.position), c.slot) << std::hex << c.position;
  }
  EXPECT_LT(TRACE_SlotPosition(5, 0xFFFF), TRACE_RecordPosition(6));
  EXPECT_LT(TRACE_SlotPosition(-1, 0xFFFF), TRACE_RecordPosition(0));
  EXPECT_LT(kTracePositionUnset, TRACE_RecordPosition(-1));
  EXPECT_EQ(kTracePositionUnset, static_cast<TracePosition>(TRACE_UNSET) * 65536);
}

// ---- The time line of an analysis context ------------------------------------------------

// A context with `entries` entries, frame stacks for two task records and
// the time line members as a test sets them.
struct Context {
  StatContext c;
  std::vector<StatEntry> entryStore;
  StatTaskRecord tasks[2];

  explicit Context(int entries, bool eventList) : entryStore(static_cast<std::size_t>(entries)) {
    c.entries.assign(static_cast<std::size_t>(std::max(entries, 1)), nullptr);
    for (int i = 0; i < entries; ++i) {
      entryStore[static_cast<std::size_t>(i)].index = i;
      c.entries[static_cast<std::size_t>(i)] = &entryStore[static_cast<std::size_t>(i)];
    }
    c.entryCount = entries;
    c.nestStacks.resize(2 * kStatStackFrames);
    c.taskRecords.assign(2, nullptr);
    for (int t = 0; t < 2; ++t) {
      tasks[t].recordIndex = t;
      tasks[t].stackBase = t * kStatStackFrames;
    }
    if (eventList) c.eventPool = MEM_PoolCreate(0, 0, false);
  }
  StatEntry* Entry(int i) { return &entryStore[static_cast<std::size_t>(i)]; }
  // Sets a task's stack of open calls (frames 1 to depth).
  void Stack(int task, std::vector<int> entryIndices) {
    StatTaskRecord& t = tasks[task];
    t.stackTop = static_cast<std::int32_t>(entryIndices.size());
    for (std::size_t f = 0; f < entryIndices.size(); ++f)
      c.nestStacks[static_cast<std::size_t>(t.stackBase) + f + 1].entry = Entry(entryIndices[f]);
  }
};

std::vector<int> BitsOf(const std::uint32_t* bits, std::int32_t bytes) {
  std::vector<int> out;
  for (int i = 0; i < bytes * 8; ++i)
    if (bits[i / 32] & (1u << (i % 32))) out.push_back(i);
  return out;
}

// The rows' bitmaps hold the entries on the stacks of all task records of
// the list (or of the current task record alone), taken when each row's
// event is appended; the lookups start from them across the rows.
TEST(StatEventContext, IndexRowsCarryTheEntriesOnTheCallStacks) {
  Context x(40, true);
  x.c.taskRecords[0] = &x.tasks[0];
  x.c.taskRecords[1] = &x.tasks[1];
  x.c.taskRecordCount = 2;
  for (int i = 0; i < 2100; ++i) {
    if (i == 0) {
      x.Stack(0, {3, 4});
      x.Stack(1, {35});
    } else if (i == 1024) {
      x.Stack(0, {3});
      x.Stack(1, {35, 7, 39});
    } else if (i == 2048) {
      x.Stack(0, {});
      x.Stack(1, {1});
    }
    ASSERT_EQ(STAT_AddEvent(x.c, TRACE_RecordPosition(i), 10 * i), 0);
  }
  ASSERT_EQ(x.c.eventCount, 2100);
  struct Case {
    int row;
    std::vector<int> bits;
  } cases[] = {{0, {3, 4, 35}}, {1, {3, 7, 35, 39}}, {2, {1}}};
  for (const Case& k : cases) {
    const StatEventIndexRow& row = x.c.eventIndex[static_cast<std::size_t>(k.row)];
    ASSERT_NE(row.activeBits, nullptr) << k.row;
    EXPECT_EQ(row.activeBytes, 8) << k.row;
    EXPECT_EQ(BitsOf(row.activeBits, row.activeBytes), k.bits) << "row " << k.row;
    // Events appended with flags 0 change no bit: the lookup shows the row's.
    const StatEvent* fifth = row.event;
    for (int i = 0; i < 5; ++i) fifth = fifth->next;
    std::vector<std::uint32_t> bits;
    ASSERT_EQ(TRACE_FindBlock(x.c, TRACE_RecordPosition(k.row * 1024 + 5), &bits), fifth);
    EXPECT_EQ(BitsOf(bits.data(), static_cast<std::int32_t>(bits.size() * 4)), k.bits) << "row " << k.row;
    EXPECT_EQ(STAT_FindEventAtTime(x.c, 10 * (k.row * 1024 + 5) + 3, &bits), fifth);
    EXPECT_EQ(BitsOf(bits.data(), static_cast<std::int32_t>(bits.size() * 4)), k.bits) << "row " << k.row;
  }
}

// Without a list of task records the current task record's stack counts;
// the variants 2, 3 and 4 and a table without entries keep no bitmap.
TEST(StatEventContext, RowsWithoutBitmaps) {
  struct Case {
    std::int32_t variant;
    int entries;
    bool bitmap;
  } cases[] = {{0, 40, true}, {1, 40, true}, {2, 40, false}, {3, 40, false}, {4, 40, false}, {0, 0, false}};
  for (const Case& k : cases) {
    Context x(k.entries, true);
    x.c.variant = k.variant;
    if (k.entries) x.Stack(1, {2, 33});
    x.c.currentTask[0] = &x.tasks[1];
    ASSERT_EQ(STAT_AddEvent(x.c, 0, 0), 0);
    const StatEventIndexRow& row = x.c.eventIndex[0];
    EXPECT_EQ(row.event, x.c.eventHead);
    if (k.bitmap) {
      ASSERT_NE(row.activeBits, nullptr) << "variant " << k.variant;
      EXPECT_EQ(BitsOf(row.activeBits, row.activeBytes), (std::vector<int>{2, 33}));
    } else {
      EXPECT_EQ(row.activeBits, nullptr) << "variant " << k.variant;
      EXPECT_EQ(row.activeBytes, 0);
    }
  }
}

// STAT_AddEvent's two forms: a switch event with time and position, or a
// task event with unset time and the current task record.
TEST(StatEventContext, EventFormsByEntryTable) {
  Context withEntries(3, true);
  ASSERT_EQ(STAT_AddEvent(withEntries.c, TRACE_SlotPosition(4, 0x8001), 777), 0);
  const StatEvent* e = withEntries.c.eventTail;
  EXPECT_EQ(e->time, 777);
  EXPECT_EQ(e->position, TRACE_SlotPosition(4, 0x8001));
  EXPECT_EQ(e->eventFlags, 0);
  EXPECT_EQ(e->entry, 0);

  Context tasks(0, true);
  tasks.c.entries.clear();
  tasks.c.currentTask[0] = &tasks.tasks[1];
  ASSERT_EQ(STAT_AddEvent(tasks.c, TRACE_RecordPosition(9), 777), 0);
  e = tasks.c.eventTail;
  EXPECT_TRUE(TRACE_TimeIsUnset(e->time));
  EXPECT_EQ(e->position, TRACE_RecordPosition(9));
  EXPECT_EQ(e->task, &tasks.tasks[1]);
  EXPECT_EQ(e->word32, 0u);
  EXPECT_EQ(e->word16, 0);
}

TEST(StatEventContext, TheIndexIsSizedForTheTraceAndKeepsItsRows) {
  TraceObject object;
  ANA_InitObject(&object);
  TraceObject* cell = &object;
  Context x(1, true);
  x.c.traceSlot = &cell;
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(STAT_AddEvent(x.c, TRACE_RecordPosition(i), i), 0);
  StatEvent* row2 = x.c.eventIndex[2].event;
  struct Case {
    std::int32_t records;
    std::int32_t rows;
  } cases[] = {{10'000'000, 9766}, {1025, 3}, {0, 3}};  // never fewer rows than in use
  for (const Case& k : cases) {
    object.recordCount = k.records;
    ASSERT_EQ(STAT_ResizeEventIndex(x.c), 1);
    EXPECT_EQ(x.c.eventIndexCapacity, k.rows) << k.records;
    EXPECT_EQ(x.c.expectedRecords, k.records);
    EXPECT_EQ(x.c.eventIndex[2].event, row2);
    EXPECT_EQ(TRACE_FindBlock(x.c, TRACE_RecordPosition(2500), nullptr)->time, 2500);
  }
  // The index grows again from the rows it has.
  for (int i = 3000; i < 5000; ++i) ASSERT_EQ(STAT_AddEvent(x.c, TRACE_RecordPosition(i), i), 0);
  EXPECT_EQ(x.c.eventIndexCapacity, 4096);
  EXPECT_EQ(x.c.eventIndex[4].event->time, 4096);
  EXPECT_EQ(STAT_FindEventAtTime(x.c, 4999, nullptr)->time, 4999);
}

// ---- Time slots ---------------------------------------------------------------------------

std::vector<std::int64_t> SlotTimes(const StatContext& c) {
  std::vector<std::int64_t> out;
  for (std::int32_t i = 0; i < c.timeSlotCount; ++i) out.push_back(c.timeSlots[static_cast<std::size_t>(i)].time);
  return out;
}

// Filling writes a slot at every reached boundary, but skips to the last
// grid point before the target when a boundary would be passed over.
TEST(StatSlotGrid, FillingFollowsTheGrid) {
  struct Case {
    std::int64_t next;
    std::vector<std::int64_t> targets;
    std::vector<std::int64_t> slots;
    std::int64_t nextAfter;
  } cases[] = {
      {0, {95}, {0, 90}, 100},
      {0, {-5}, {}, 0},
      {0, {0}, {0}, 10},
      {0, {19}, {0, 10}, 20},
      {0, {20}, {0, 20}, 30},
      {0, {5, 10, 15, 29, 30}, {0, 10, 20, 30}, 40},
      {-30, {-11}, {-30, -20}, -10},
      {100, {1099}, {100, 1090}, 1100},
  };
  for (const Case& k : cases) {
    Context x(2, false);
    x.c.slotWidth = 10;
    x.c.nextSlotTime = k.next;
    for (std::int64_t t : k.targets) STAT_FillTimeSlots(x.c, t);
    EXPECT_EQ(SlotTimes(x.c), k.slots) << "from " << k.next << " to " << k.targets.back();
    EXPECT_EQ(x.c.nextSlotTime, k.nextAfter) << "from " << k.next << " to " << k.targets.back();
    EXPECT_EQ(x.c.state, 0);
  }
}

// A slot holds the totals of the first 15 entries; the running one counts
// up to the boundary.
TEST(StatSlotGrid, ASlotHoldsTheTotalsAtItsBoundary) {
  Context x(17, false);
  for (int i = 0; i < 17; ++i) x.Entry(i)->sumTime = 1000 * i;
  x.c.currentEntries[0] = x.Entry(3);
  x.c.lastSwitchTime[0] = 40;
  x.c.slotWidth = 10;
  x.c.nextSlotTime = 50;
  STAT_FillTimeSlots(x.c, 60);
  ASSERT_EQ(x.c.timeSlotCount, 2);
  const StatTimeSlot& at60 = x.c.timeSlots[1];
  EXPECT_EQ(at60.entryCount, 17);
  EXPECT_EQ(at60.time, 60);
  EXPECT_EQ(at60.totals[0], 0);
  EXPECT_EQ(at60.totals[3], 3000 + 20);
  EXPECT_EQ(at60.totals[14], 14000);
  EXPECT_EQ(x.c.timeSlots[0].totals[3], 3000 + 10);
}

TEST(StatSlotGrid, TheSlotArrayDoublesFrom256) {
  Context x(1, false);
  x.c.slotWidth = 1;
  x.c.nextSlotTime = 0;
  for (std::int64_t t = 0; t < 600; ++t) STAT_FillTimeSlots(x.c, t);
  EXPECT_EQ(x.c.timeSlotCount, 600);
  EXPECT_EQ(x.c.timeSlotCapacity, 1024);
  EXPECT_EQ(x.c.timeSlots[599].time, 599);
  EXPECT_EQ(x.c.timeSlots[256].time, 256);
}

// The closing slot lies at the end time unless the last boundary written
// is already there or later.
TEST(StatSlotGrid, ClosingWritesTheSlotAtTheEnd) {
  struct Case {
    std::int64_t end;
    std::vector<std::int64_t> slots;
  } cases[] = {{97, {0, 90, 97}}, {90, {0, 90}}, {89, {0, 90}}, {99, {0, 90, 99}}};
  for (const Case& k : cases) {
    Context x(1, false);
    x.c.slotWidth = 10;
    x.c.endTime = k.end;
    STAT_FillTimeSlots(x.c, 95);
    STAT_CloseTimeSlots(x.c);
    EXPECT_EQ(SlotTimes(x.c), k.slots) << "end " << k.end;
  }
}

// Without an event list a switch fills the slots, books the time of the
// running entry and makes the task's top entry run; with one it appends a
// switch event and nothing else.
TEST(StatSlotGrid, SwitchingTheRunningEntry) {
  Context x(5, false);
  x.c.slotWidth = 10;
  x.Stack(0, {1, 2});
  x.Stack(1, {4});
  x.c.currentEntries[0] = x.Entry(2);
  x.c.currentTask[0] = &x.tasks[0];
  x.c.lastSwitchTime[0] = 0;
  ASSERT_EQ(STAT_SwitchEntry(x.c, &x.tasks[1], TRACE_RecordPosition(3), 25), 0);
  EXPECT_EQ(x.Entry(2)->sumTime, 25);
  EXPECT_EQ(x.c.currentEntries[0], x.Entry(4));
  EXPECT_EQ(x.c.currentTask[0], &x.tasks[1]);
  EXPECT_EQ(x.c.lastSwitchTime[0], 25);
  EXPECT_EQ(x.c.nestStacks[kStatStackFrames + 1].entryTime, 25);
  EXPECT_EQ(SlotTimes(x.c), (std::vector<std::int64_t>{0, 20}));
  EXPECT_EQ(x.c.timeSlots[1].totals[2], 20);
  ASSERT_EQ(STAT_SwitchEntry(x.c, &x.tasks[0], TRACE_RecordPosition(4), 31), 0);
  EXPECT_EQ(x.Entry(4)->sumTime, 6);
  EXPECT_EQ(x.c.timeSlots[2].totals[4], 5);
  EXPECT_EQ(x.c.currentEntries[0], x.Entry(2));
  EXPECT_EQ(x.c.eventCount, 0);

  Context events(5, true);
  events.Stack(1, {0, 3});
  events.c.currentEntries[0] = events.Entry(0);
  ASSERT_EQ(STAT_SwitchEntry(events.c, &events.tasks[1], TRACE_SlotPosition(7, 0x8002), 70), 0);
  ASSERT_EQ(events.c.eventCount, 1);
  const StatEvent* e = events.c.eventTail;
  EXPECT_EQ(e->time, 70);
  EXPECT_EQ(e->position, TRACE_SlotPosition(7, 0x8002));
  EXPECT_EQ(e->eventFlags, kStatEventNestingSwitch);
  EXPECT_EQ(e->entry, 3);
  EXPECT_EQ(events.c.currentEntries[0], events.Entry(0));
  EXPECT_EQ(events.Entry(0)->sumTime, 0);
  EXPECT_EQ(events.c.timeSlotCount, 0);
}

// ---- Flagged records ------------------------------------------------------------------------

// A trace whose records carry flag bits in bits 4 to 11 of their first
// word; each read moves the fake clock by a millisecond, and one record
// can fail once.
struct FlagTrace {
  TraceObject object;
  TraceObject* cell = &object;
  std::vector<std::uint32_t> words;
  std::int32_t failAt = -1;
  int reads = 0;

  static FlagTrace*& Current() {
    static FlagTrace* current = nullptr;
    return current;
  }
  static int Read(TraceObject*, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
    FlagTrace& t = *Current();
    EXPECT_EQ(mask, 0x21FFu);
    ++t.reads;
    FakeClock::AdvanceMs(1);
    if (record == t.failAt) {
      t.failAt = -1;
      return 0x55;
    }
    TRACE_ClearRecord(*out);
    const std::uint32_t w = t.words[static_cast<std::size_t>(record)];
    for (int i = 0; i < 4; ++i) out->control[i] = static_cast<std::uint8_t>(w >> (8 * i));
    out->timestamp = 1000 + 128 * static_cast<std::int64_t>(record);
    return 0;
  }
  explicit FlagTrace(std::size_t records) : words(records, 0) {
    ANA_InitObject(&object);
    object.readFn = &FlagTrace::Read;
    object.recordCount = static_cast<std::int32_t>(records);
    *object.firstCell = 0;
    *object.lastCell = static_cast<std::int32_t>(records) - 1;
    Current() = this;
  }
  ~FlagTrace() { Current() = nullptr; }
};

class StatFlaggedRecords : public KvnTest {};

struct FlaggedEvent {
  std::int32_t record;
  std::uint8_t flags;
  bool operator==(const FlaggedEvent&) const = default;
};
[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const FlaggedEvent& e) {
  return out << "{" << e.record << ", " << static_cast<int>(e.flags) << "}";
}

std::vector<FlaggedEvent> Flagged(const StatContext& c) {
  std::vector<FlaggedEvent> out;
  for (const StatEvent* e = c.eventHead; e; e = e->next) {
    EXPECT_EQ(e->time, 1000 + 128 * static_cast<std::int64_t>(TRACE_PositionRecord(e->position)));
    EXPECT_EQ(TRACE_PositionSlot(e->position), 0);
    out.push_back({TRACE_PositionRecord(e->position), e->eventFlags});
  }
  return out;
}

// The first record, every record whose flags meet the mask, and a closing
// event for the last record unless it matched already.
TEST_F(StatFlaggedRecords, EventsForTheFirstTheMatchingAndTheLastRecord) {
  struct Case {
    std::int32_t first, last;
    std::uint32_t mask;
    std::vector<FlaggedEvent> events;
  } cases[] = {
      {0, 49, 0xFF, {{0, 0}, {7, 0x03}, {20, 0x80}, {49, 0x10}}},
      {0, 49, 0x01, {{0, 0}, {7, 0x01}, {49, 0}}},
      {0, 48, 0xFF, {{0, 0}, {7, 0x03}, {20, 0x80}, {48, 0}}},
      {7, 30, 0x80, {{7, 0}, {20, 0x80}, {30, 0}}},
      {7, 7, 0xFF, {{7, 0x03}}},
      {8, 19, 0xFF, {{8, 0}, {19, 0}}},
  };
  for (const Case& k : cases) {
    FlagTrace trace(50);
    trace.words[7] = 0x030;
    trace.words[20] = 0x80F;  // bits 0-3 are not flags
    trace.words[49] = 0x10100;
    trace.words[30] = 0xF000;  // nor bits 12 and up
    Context x(0, true);
    x.c.traceSlot = &trace.cell;
    x.c.firstRecord = x.c.resumeRecord = k.first;
    x.c.lastRecord = k.last;
    int result = 0;
    for (int slices = 0; (result = STAT_CollectFlaggedRecords(&trace.object, x.c, k.mask)) == 2048; ++slices)
      ASSERT_LT(slices, 10);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Flagged(x.c), k.events) << k.first << ".." << k.last << " mask " << k.mask;
    EXPECT_EQ(x.c.lastEventRecord, k.last);
    // Called again when done, it adds nothing.
    EXPECT_EQ(STAT_CollectFlaggedRecords(&trace.object, x.c, k.mask), 0);
    EXPECT_EQ(Flagged(x.c), k.events);
  }
}

// A long range is cut into slices of 100 ms that stop on a record divisible
// by 16; a read error returns with the record kept, and the walk resumes
// there without repeating an event.
TEST_F(StatFlaggedRecords, SlicesAndReadErrorsResumeAtTheRecord) {
  FlagTrace trace(1000);
  for (std::size_t r = 0; r < 1000; r += 40) trace.words[r] = 0x10;
  trace.failAt = 500;
  Context x(0, true);
  x.c.traceSlot = &trace.cell;
  x.c.firstRecord = x.c.resumeRecord = 0;
  x.c.lastRecord = 999;
  x.c.expectedRecords = 1000;
  std::vector<int> results;
  std::vector<std::int32_t> resumes;
  for (int result = 2048; result != 0 && results.size() < 30;) {
    result = STAT_CollectFlaggedRecords(&trace.object, x.c, 0x1);
    results.push_back(result);
    resumes.push_back(x.c.resumeRecord);
  }
  ASSERT_EQ(results.back(), 0);
  EXPECT_EQ(std::count(results.begin(), results.end(), 0x55), 1);
  for (std::size_t i = 0; i + 1 < results.size(); ++i) {
    if (results[i] == 0x55) {
      EXPECT_EQ(resumes[i], 500);
    } else {
      EXPECT_EQ(results[i], 2048);
      EXPECT_EQ(resumes[i] % 16, 0) << resumes[i];
    }
  }
  EXPECT_GE(results.size(), 10u);  // each slice reads about 100 records
  std::vector<FlaggedEvent> expected;
  for (std::int32_t r = 0; r < 1000; r += 40) expected.push_back({r, 1});
  expected.push_back({999, 0});
  EXPECT_EQ(Flagged(x.c), expected);
  EXPECT_EQ(trace.reads, 1001);
}

// A context without memory does nothing; one whose index was sized for a
// shorter trace is sized again first.
TEST_F(StatFlaggedRecords, StateAndIndexSizeComeFirst) {
  FlagTrace trace(3000);
  Context x(0, true);
  x.c.traceSlot = &trace.cell;
  x.c.firstRecord = x.c.resumeRecord = 0;
  x.c.lastRecord = 2999;
  x.c.state = kStatStateNoMemory;
  EXPECT_EQ(STAT_CollectFlaggedRecords(&trace.object, x.c, 0xFF), 0);
  EXPECT_EQ(trace.reads, 0);
  EXPECT_EQ(x.c.eventCount, 0);
  x.c.state = 0;
  x.c.expectedRecords = 100;
  while (STAT_CollectFlaggedRecords(&trace.object, x.c, 0xFF) == 2048) {
  }
  EXPECT_EQ(x.c.expectedRecords, 3000);
  EXPECT_EQ(x.c.eventIndexCapacity, 3);
  EXPECT_EQ(x.c.eventCount, 2);
}

}  // namespace
