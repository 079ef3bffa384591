// The analysis context: the tables each analysis kind gets, the entry table
// with its display names and limits, the entry hash and tree order, the
// record marks, the time-slot search, the analysis reset over the recorded
// range and the accumulation over two recordings.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/support/core_fixture.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/core/tracefile.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statdump.h"
#include "trace/stat/statservice.h"
#include "window/win.h"

namespace {

// A trace of `records` records whose times come from a table (or, past the
// table, a linear ramp from `rampStart` in steps of `rampStep`).
struct FakeTrace {
  TraceObject object;
  TraceObject* slotCell = &object;
  std::vector<std::int64_t> times;
  std::int64_t rampStart = 0;
  std::int64_t rampStep = 128;

  static FakeTrace*& Current() {
    static FakeTrace* current = nullptr;
    return current;
  }
  static int Read(TraceObject*, std::int32_t record, TraceRecord* out, std::uint32_t) {
    FakeTrace& t = *Current();
    TRACE_ClearRecord(*out);
    const auto i = static_cast<std::size_t>(record - t.object.First());
    out->timestamp = i < t.times.size() ? t.times[i] : t.rampStart + static_cast<std::int64_t>(i) * t.rampStep;
    return 0;
  }

  explicit FakeTrace(std::int32_t records, std::int32_t first = 0) {
    ANA_InitObject(&object);
    object.readFn = &FakeTrace::Read;
    object.hasTimestamps = 1;
    object.recordCount = records;
    *object.firstCell = first;
    *object.lastCell = first + records - 1;
    Current() = this;
  }
  ~FakeTrace() { Current() = nullptr; }
  TraceSlot Slot() { return &slotCell; }
  // Forgets the cached times so that the next reset reads them again.
  void TimesChanged() {
    *object.firstTime = *object.lastTime = kTraceTimeUnset;
    *object.statFirstTime = *object.statLastTime = kTraceTimeUnset;
  }
};

struct KindCase {
  std::uint32_t kindWord;
  std::uint32_t traceKind;
  std::uint8_t analysisKind;
  std::int32_t variant;
  std::size_t entryPlaces;  // also order, positionOf
  std::size_t stackFrames;
  std::int32_t indexRows;
  std::int32_t slots;
  std::int32_t taskLimit;
  std::int32_t expectedRecords;
};

TEST(StatInitContext, EachKindGetsExactlyItsTables) {
  const std::vector<KindCase> cases = {
      // kind word, trace kind, kind, variant, entries, frames, rows, slots, tasks, expected
      {0x000, 0, 0, 0, 100000, 200, 0, 0, 1, 0},           // Func
      {0x001, 0, 1, 0, 100000, 0, 0, 0, 1, 0},             // sYmbol ...
      {0x002, 0, 2, 0, 0, 200, 5, 0, 1, 5000},             // nesting list
      {0x003, 0, 3, 0, 0, 200, 5, 0, 1, 5000},
      {0x004, 0, 4, 0, 100000, 200, 5, 0, 1, 5000},        // function chart
      {0x004, 13, 4, 0, 100000, 200, 256, 0, 1, 5000},     // on a kind 13 trace
      {0x205, 0, 5, 2, 1024, 0, 0, 0, 1024, 0},            // TASKState
      {0x206, 0, 6, 2, 1024, 0, 5, 0, 1024, 5000},         // task-state chart
      {0x107, 0, 7, 1, 100000, 1024 * 200, 0, 0, 1024, 0}, // TASKTREE
      {0x008, 0, 8, 0, 100000, 0, 5, 0, 1, 5000},
      {0x009, 0, 9, 0, 100000, 0, 5, 0, 1, 5000},
      {0x00A, 0, 10, 0, 100000, 0, 0, 20, 1, 5000},        // item profile chart
      {0x00A, 13, 10, 0, 100000, 0, 0, 256, 1, 5000},
      {0x20B, 0, 11, 2, 100000, 1024 * 200, 0, 20, 1024, 5000},
  };
  for (const KindCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind word 0x" << std::hex << k.kindWord << " trace kind " << std::dec
                                    << k.traceKind);
    FakeTrace trace(5000);
    trace.object.kind = static_cast<TraceKind>(k.traceKind);
    StatContext c;
    STAT_InitContext(c, trace.Slot(), k.kindWord, nullptr, 0, -1, -1, 0);
    EXPECT_EQ(c.state, kStatStateRunning);
    EXPECT_EQ(c.analysisKind, k.analysisKind);
    EXPECT_EQ(c.variant, k.variant);
    EXPECT_EQ(c.entries.size(), k.entryPlaces);
    EXPECT_EQ(c.order.size(), k.entryPlaces);
    EXPECT_EQ(c.positionOf.size(), k.entryPlaces);
    EXPECT_EQ(c.entryHash.size(), k.entryPlaces ? kStatHashSize : 0u);
    EXPECT_EQ(c.nestStacks.size(), k.stackFrames);
    EXPECT_EQ(c.eventIndexCapacity, k.indexRows);
    EXPECT_EQ(c.eventIndex.size(), static_cast<std::size_t>(k.indexRows));
    EXPECT_EQ(static_cast<bool>(c.eventPool), k.indexRows > 0);
    EXPECT_EQ(c.timeSlotCapacity, k.slots);
    EXPECT_EQ(c.timeSlots.size(), static_cast<std::size_t>(k.slots));
    EXPECT_EQ(c.taskLimit, k.taskLimit);
    EXPECT_EQ(c.taskRecords.size(), static_cast<std::size_t>(k.taskLimit));
    EXPECT_EQ(c.expectedRecords, k.expectedRecords);
    EXPECT_EQ(c.nameLimit, 10);
    EXPECT_TRUE(c.savedEntries.empty());
    EXPECT_TRUE(c.savedTaskRecords.empty());
  }
}

TEST(StatInitContext, KindsAboveElevenAreOutOfMemoryAndDoNoWork) {
  for (const std::uint32_t kindWord : {0x00Cu, 0x10Du, 0x0FFu}) {
    SCOPED_TRACE(kindWord);
    FakeTrace trace(100);
    StatContext c;
    STAT_InitContext(c, trace.Slot(), kindWord, nullptr, 0, -1, -1, 0);
    EXPECT_EQ(c.state, kStatStateNoMemory);
    EXPECT_TRUE(c.entries.empty());
    EXPECT_EQ(STAT_FindOrAddNamedEntry(c, "f"), nullptr);
    EXPECT_EQ(STAT_AllocEntry(c), nullptr);
    // The reset leaves such a context alone.
    c.firstRecord = 77;
    EXPECT_EQ(STAT_ResetAnalysis(c, 1), 0);
    EXPECT_EQ(c.firstRecord, 77);
    EXPECT_EQ(c.state, kStatStateNoMemory);
  }
}

TEST(StatInitContext, CoreModeFollowsTheMultiCoreBitOfTheTrace) {
  struct Case {
    std::uint8_t hardwareVariant;
    int split;
    std::uint32_t coreMode;
  };
  for (const Case& k : std::vector<Case>{{0x00, 0, 0}, {0x00, 1, 0}, {0xEF, 1, 0}, {0x10, 0, 1}, {0x10, 1, 2}}) {
    SCOPED_TRACE(testing::Message() << int(k.hardwareVariant) << " split " << k.split);
    FakeTrace trace(10);
    trace.object.hardwareVariant = k.hardwareVariant;
    StatContext c;
    STAT_InitContext(c, trace.Slot(), 1, nullptr, 0, -1, -1, k.split);
    EXPECT_EQ(c.coreMode, k.coreMode);
  }
}

TEST(StatInitContext, SetUpRecordsSortTimeBaseSerialAndAccumulationTables) {
  FakeTrace trace(10);
  int marker = 0;
  StatContext a, b;
  STAT_InitContext(a, trace.Slot(), 0x101, &marker, kStatTimeEnergy | kStatTimeCounter | kStatTimeFromCts, 3, 1, 0);
  STAT_InitContext(b, trace.Slot(), 0x001, nullptr, kStatTimeCounter, -1, -1, 0);
  EXPECT_EQ(b.contextSerial, a.contextSerial + 1);
  EXPECT_EQ(a.sortMode, 3);
  EXPECT_EQ(a.groupInView, 1);
  EXPECT_EQ(a.timeMode, 1);  // energy wins over the counter
  EXPECT_EQ(a.fromCts, 1);
  EXPECT_EQ(b.timeMode, 2);
  EXPECT_EQ(b.fromCts, 0);
  EXPECT_EQ(a.savedTaskRecords.size(), 1024u);
  EXPECT_EQ(a.savedEntries.size(), 100000u);
  EXPECT_TRUE(b.savedEntries.empty());

  STAT_LastContextSerial() = a.contextSerial;
  STAT_FreeContext(b);
  EXPECT_EQ(STAT_LastContextSerial(), a.contextSerial);
  STAT_FreeContext(a);
  EXPECT_EQ(STAT_LastContextSerial(), 0);
  EXPECT_TRUE(a.entries.empty());
  EXPECT_TRUE(a.entryHash.empty());
  EXPECT_TRUE(a.taskRecords.empty());
}

TEST(StatInitContext, TwoWindowsOnOneFileShareItsBlockCache) {
  FakeTrace trace(600);
  trace.object.role = kTraceRoleFile;
  trace.object.fileCache = std::make_shared<TraceFileCache>();
  TraceFileCache& cache = *trace.object.fileCache;
  cache.blockCache.assign(2, TraceBlockSlot{});
  cache.blockCache[0].valid = cache.blockCache[1].valid = true;
  cache.lastSlot = 1;

  WindowRecord first, second;
  STAT_InitContext(STAT_WindowContext(first), trace.Slot(), 1, nullptr, 0, -1, -1, 0);
  STAT_InitContext(STAT_WindowContext(second), trace.Slot(), 0x00A, nullptr, 0, -1, -1, 0);
  EXPECT_EQ(cache.users, 2);
  EXPECT_EQ(STAT_FindWindowContext(first)->blockCache.get(), STAT_FindWindowContext(second)->blockCache.get());

  STAT_CloseStatWindow(first);
  EXPECT_EQ(STAT_FindWindowContext(first), nullptr);
  EXPECT_EQ(cache.users, 1);
  EXPECT_TRUE(cache.blockCache[0].valid);
  EXPECT_EQ(cache.lastSlot, 1);

  STAT_CloseStatWindow(second);
  EXPECT_EQ(cache.users, 0);
  EXPECT_FALSE(cache.blockCache[0].valid);
  EXPECT_FALSE(cache.blockCache[1].valid);
  EXPECT_EQ(cache.lastSlot, -1);
  // Closing again changes nothing.
  STAT_CloseStatWindow(second);
  EXPECT_EQ(cache.users, 0);
}

// Loading trace files needs the core services (files, messages).
class StatFileTest : public CoreTest {};

TEST_F(StatFileTest, WindowsOnALoadedTraceFileShareAndGiveBackItsBlockCache) {
  // 1500 records of format 0, one every 128 units from 1000 on: three blocks.
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  spec.header.recordFormat = 0;
  spec.header.last = -1;
  const int records = 1500;
  spec.records.resize(records * 12);
  for (int i = 0; i < records; ++i) {
    StoreU64LE(&spec.records[i * 12], 1000 + 128 * static_cast<std::uint64_t>(i));
    StoreU32LE(&spec.records[i * 12 + 8], 0x1000 + 4 * i);
  }
  const tracewriter::Bytes content = tracewriter::Build(spec);
  const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "statctx_cache.ad";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  TraceSource source;
  ANA_InitObject(&source);
  TraceObject file;
  ANA_InitFromDescriptor(&file, &source, 0);
  ASSERT_EQ(ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic), 1);
  ASSERT_EQ(file.stateFn(&file, nullptr), 1);
  ASSERT_TRUE(file.fileCache);
  TraceObject* cell = &file;

  WindowRecord first, second;
  for (WindowRecord* w : {&first, &second}) {
    StatContext& c = STAT_WindowContext(*w);
    STAT_InitContext(c, &cell, 0x00A, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    EXPECT_EQ(c.firstRecord, file.First());
    EXPECT_EQ(c.lastRecord, file.First() + records - 1);
    EXPECT_EQ(c.startTime, 1000);
    EXPECT_EQ(c.endTime, 1000 + 128 * (records - 1));
    EXPECT_EQ(c.slotWidth, 128 * (records - 1) / 10);
  }
  EXPECT_EQ(file.fileCache->users, 2);
  TraceRecord r;
  ASSERT_EQ(file.readFn(&file, file.First() + 1400, &r, 0xff), 0);
  auto validSlots = [&] {
    int n = 0;
    for (const TraceBlockSlot& slot : file.fileCache->blockCache) n += slot.valid;
    return n;
  };
  const int filled = validSlots();
  EXPECT_GE(filled, 1);

  STAT_CloseStatWindow(first);
  EXPECT_EQ(file.fileCache->users, 1);
  EXPECT_EQ(validSlots(), filled);
  STAT_CloseStatWindow(second);
  EXPECT_EQ(file.fileCache->users, 0);
  EXPECT_EQ(validSlots(), 0);
  // The file still reads: the emptied cache fills again.
  for (const int i : {0, 700, 1499}) {
    ASSERT_EQ(file.readFn(&file, file.First() + i, &r, 0xff), 0);
    EXPECT_EQ(r.address, 0x1000u + 4 * i);
    EXPECT_EQ(std::int64_t{r.timestamp}, 1000 + 128 * i);
  }
  ANA_FreeObjectBuffers(&file);
  std::filesystem::remove(path);
}

TEST(StatInitContext, ASecondSetUpGivesBackTheFirstOnesCacheUse) {
  FakeTrace trace(600);
  trace.object.fileCache = std::make_shared<TraceFileCache>();
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 1, nullptr, 0, -1, -1, 0);
  STAT_InitContext(c, trace.Slot(), 1, nullptr, 0, -1, -1, 0);
  EXPECT_EQ(trace.object.fileCache->users, 1);
  {
    StatContext d;
    STAT_InitContext(d, trace.Slot(), 1, nullptr, 0, -1, -1, 0);
    EXPECT_EQ(trace.object.fileCache->users, 2);
  }
  EXPECT_EQ(trace.object.fileCache->users, 1);
}

TEST(StatInitContext, TheOpenRangeFlagFollowsTheMarkersOnlyOnKindThirteenTraces) {
  struct Case {
    std::uint32_t traceKind;
    std::uint32_t kindWord;
    std::uint8_t open;
  };
  const std::vector<Case> cases = {
      {13, 0x000, 1}, {13, 0x007, 1}, {13, 0x204, 1}, {13, 0x40B, 1}, {13, 0x104, 0},
      {13, 0x001, 0}, {13, 0x205, 0}, {0, 0x000, 0},  {0, 0x204, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.traceKind << " 0x" << std::hex << k.kindWord);
    FakeTrace trace(100);
    trace.object.kind = static_cast<TraceKind>(k.traceKind);
    StatContext c;
    STAT_InitContext(c, trace.Slot(), k.kindWord, nullptr, 0, -1, -1, 0);
    EXPECT_EQ(c.openRange, k.open);
    EXPECT_EQ(STAT_CheckRangeChange(c), 0);
    // Setting FIRST closes the range of the nesting statistics.
    *trace.object.statFirstCell = 5;
    const bool nesting = k.traceKind == 13 && (k.kindWord & 0xff) % 7 == 0;
    EXPECT_EQ(STAT_CheckRangeChange(c), nesting ? 1 : 0);
    EXPECT_EQ(STAT_CheckRangeChange(c), 0);
  }
}

// ---- The entry table ----------------------------------------------------------------

std::string Shown(const StatEntry& e) { return std::string(e.displayBuffer, e.displayLength); }

TEST(StatEntryTable, NamesLongerThanTheLimitShowTheMarkerAndTheirEnd) {
  struct Case {
    std::int32_t nameLimit;
    const char* name;
    std::string shown;
  };
  const std::string longName(300, 'x');
  const std::vector<Case> cases = {
      {10, "abcdefghij", "abcdefghij"},
      {10, "abcdefghijk", "\x1D" "cdefghijk"},
      {11, "abcdefghijk", "abcdefghijk"},
      {10, "", ""},
      {1, "ab", "\x1D"},
      {400, longName.c_str(), "\x1D" + std::string(222, 'x')},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.nameLimit << " " << k.name);
    FakeTrace trace(10);
    StatContext c;
    STAT_InitContext(c, trace.Slot(), 1, nullptr, 0, -1, -1, 0);
    c.nameLimit = k.nameLimit;
    StatEntry* e = STAT_FindOrAddNamedEntry(c, k.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Shown(*e), k.shown);
    EXPECT_EQ(std::string(e->displayBuffer), k.shown);
    EXPECT_EQ(e->nameLength, e->displayLength);
    EXPECT_EQ(e->displayName, e->displayBuffer);
  }
}

TEST(StatEntryTable, NamedEntriesAreFoundByTheirPointerAndStartCleared) {
  FakeTrace trace(10);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 1, nullptr, 0, -1, -1, 0);
  static const char one[] = "task";
  static const char two[] = "task";
  StatEntry* a = STAT_FindOrAddNamedEntry(c, one);
  StatEntry* b = STAT_FindOrAddNamedEntry(c, two);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(STAT_FindOrAddNamedEntry(c, one), a);
  EXPECT_EQ(c.entryCount, 2);
  EXPECT_EQ(a->index, 0);
  EXPECT_EQ(b->index, 1);
  EXPECT_NE(a->sequence, b->sequence);
  EXPECT_EQ(a->key, one);
  EXPECT_EQ(a->name, one);
  EXPECT_EQ(a->accessWord, 0u);
  EXPECT_EQ(a->minTime, kStatMinTimeNone);
  EXPECT_EQ(a->count, 0u);
  EXPECT_EQ(a->firstPosition, kTracePositionUnset);
  EXPECT_EQ(a->maxPosition, kTracePositionUnset);
  EXPECT_EQ(a->lastPosition, kTracePositionUnset);
  EXPECT_EQ(STAT_DumpEntries(c), (std::vector<std::string>{
                                     "entry 0 \"task\" count 0 open 0/0 total 0 min - max 0 first - last -",
                                     "entry 1 \"task\" count 0 open 0/0 total 0 min - max 0 first - last -"}));
}

TEST(StatEntryTable, SlotsReuseSupersededEntriesClearedFromTheCursorOn) {
  FakeTrace trace(10);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 1, nullptr, 0, -1, -1, 0);
  std::vector<StatEntry*> made;
  for (int i = 0; i < 5; ++i) {
    StatEntry* e = STAT_AllocEntry(c);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->index, i);
    EXPECT_EQ(e->sequence, i);
    EXPECT_EQ(e->minTime, kStatMinTimeNone);
    EXPECT_EQ(e->firstPosition, kTracePositionUnset);
    e->count = 9;
    e->address = 0x1000 + i;
    made.push_back(e);
  }
  // The engine that supersedes entries moves the cursor back to them.
  made[1]->newer = made[4];
  made[3]->newer = made[4];
  EXPECT_EQ(STAT_AllocEntry(c)->index, 5);  // before the cursor: not seen
  c.reuseCursor = 0;
  StatEntry* reused = STAT_AllocEntry(c);
  EXPECT_EQ(reused, made[1]);
  EXPECT_EQ(reused->index, 1);
  EXPECT_EQ(reused->sequence, 1);
  EXPECT_EQ(reused->count, 0u);
  EXPECT_EQ(reused->address, 0u);
  EXPECT_EQ(reused->newer, nullptr);
  EXPECT_EQ(c.reuseCursor, 1);
  EXPECT_EQ(STAT_AllocEntry(c), made[3]);
  EXPECT_EQ(c.reuseCursor, 3);
  StatEntry* fresh = STAT_AllocEntry(c);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->index, 6);
  EXPECT_EQ(fresh->sequence, 6);
  EXPECT_EQ(c.entryCount, 7);
}

TEST(StatEntryTable, TheTableHoldsOneEntryLessThanItsLimit) {
  // By name with a smaller limit: every creation searches the names first.
  struct Case {
    bool byName;
    std::int32_t limit;
  };
  for (const Case& k : std::vector<Case>{{false, 100000}, {true, 2000}}) {
    SCOPED_TRACE(k.byName ? "by name" : "by slot");
    FakeTrace trace(10);
    StatContext c;
    STAT_InitContext(c, trace.Slot(), 1, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(c.entryLimit, 100000);
    c.entryLimit = k.limit;
    const std::int32_t last = k.limit - 1;
    std::vector<std::string> names(static_cast<std::size_t>(k.limit));
    for (std::int32_t i = 0; i < last; ++i) {
      names[i] = std::to_string(i);
      StatEntry* e = k.byName ? STAT_FindOrAddNamedEntry(c, names[i].c_str()) : STAT_AllocEntry(c);
      ASSERT_NE(e, nullptr) << i;
    }
    EXPECT_EQ(c.entryCount, last);
    EXPECT_EQ(c.entries[last - 1]->index, last - 1);
    // Full, even with a superseded entry to reuse; known names are still found.
    c.entries[5]->newer = c.entries[6];
    c.reuseCursor = 0;
    EXPECT_EQ(STAT_AllocEntry(c), nullptr);
    names[last] = "new";
    EXPECT_EQ(STAT_FindOrAddNamedEntry(c, names[last].c_str()), nullptr);
    if (k.byName) {
      EXPECT_EQ(STAT_FindOrAddNamedEntry(c, names[7].c_str()), c.entries[7]);
    }
    EXPECT_EQ(c.entryCount, last);
  }
}

TEST(StatEntryTable, TheTaskStateTableIsFullAtItsOwnSize) {
  FakeTrace trace(10);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 0x205, nullptr, 0, -1, -1, 0);
  int made = 0;
  while (STAT_AllocEntry(c)) ++made;
  EXPECT_EQ(made, 1023);
  EXPECT_EQ(c.entryCount, 1023);
}

// ---- Hash, sequence and tree order ----------------------------------------------------

TEST(StatEntryHash, KeysDependOnTheAnalysis) {
  struct Case {
    std::uint32_t kindWord;
    int split;
    std::uint8_t multiCore;
    bool parentSeparates;
    bool keySeparates;
    bool coreSeparates;
  };
  const std::vector<Case> cases = {
      {0x007, 0, 0x00, true, false, false},  // TREE
      {0x107, 0, 0x00, true, true, false},   // TASKTREE
      {0x001, 1, 0x10, false, false, true},  // split cores
      {0x101, 0, 0x00, false, true, false},  // items within tasks
      {0x001, 0, 0x00, false, false, false},
      {0x001, 0, 0x10, false, false, false},  // merged cores
  };
  static int keyA, keyB;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.kindWord << " split " << k.split);
    FakeTrace trace(10);
    trace.object.hardwareVariant = k.multiCore;
    StatContext c;
    STAT_InitContext(c, trace.Slot(), k.kindWord, nullptr, 0, -1, -1, k.split);
    StatEntry* a = STAT_AllocEntry(c);
    StatEntry* parent = STAT_AllocEntry(c);
    a->address = 0x2000;
    a->accessWord = 0x11000000;
    a->key = &keyA;
    *STAT_HashFindSlot(c, *a) = a;
    auto same = [&](auto change) {
      StatEntry probe = *a;
      change(probe);
      return *STAT_HashFindSlot(c, probe) == a;
    };
    EXPECT_TRUE(same([](StatEntry&) {}));
    EXPECT_FALSE(same([](StatEntry& p) { p.accessWord = 0x12000000; }));
    EXPECT_FALSE(same([](StatEntry& p) { p.address = 0x2004; }));
    EXPECT_EQ(same([&](StatEntry& p) { p.parent = parent; }), !k.parentSeparates);
    EXPECT_EQ(same([](StatEntry& p) { p.key = &keyB; }), !k.keySeparates);
    EXPECT_EQ(same([](StatEntry& p) { p.subKey = 3; }), !k.coreSeparates);
  }
}

TEST(StatEntryHash, AProbeSequencePassingTheEndWrapsAndRebuildFindsAll) {
  FakeTrace trace(10);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 1, nullptr, 0, -1, -1, 0);
  std::vector<StatEntry*> made;
  for (std::uint32_t access = 0; access < 3; ++access) {
    StatEntry* e = STAT_AllocEntry(c);
    e->address = kStatHashSize - 1;  // the last slot
    e->accessWord = access;
    made.push_back(e);
  }
  StatEntry* superseded = STAT_AllocEntry(c);
  superseded->address = 5;
  superseded->newer = made[0];
  STAT_HashRebuild(c);
  EXPECT_EQ(c.entryHash[kStatHashSize - 1], made[0]);
  EXPECT_EQ(c.entryHash[28], made[1]);  // (1000002 + 29) mod 1000003
  EXPECT_EQ(c.entryHash[57], made[2]);
  EXPECT_EQ(c.entryHash[5], nullptr);
  for (StatEntry* e : made) EXPECT_EQ(*STAT_HashFindSlot(c, *e), e);
  StatEntry probe = *made[0];
  probe.accessWord = 7;
  EXPECT_EQ(STAT_HashFindSlot(c, probe), &c.entryHash[86]);
}

TEST(StatEntryHash, ASequenceInsertedAfterAnEntryMovesTheLaterOnesUp) {
  FakeTrace trace(10);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 7, nullptr, 0, -1, -1, 0);
  StatEntry* e[4];
  for (StatEntry*& p : e) p = STAT_AllocEntry(c);
  STAT_InsertSequenceAfter(c, *e[1], *e[3]);
  EXPECT_EQ(e[0]->sequence, 0);
  EXPECT_EQ(e[1]->sequence, 1);
  EXPECT_EQ(e[3]->sequence, 2);
  EXPECT_EQ(e[2]->sequence, 3);
  EXPECT_EQ(c.sequenceCounter, 5);
}

TEST(StatTreeOrder, ClosedParentsSendTheirDescendantsToTheBack) {
  // root -> a -> a1, root -> b (closed) -> b1 -> b2
  FakeTrace trace(10);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 7, nullptr, 0, -1, -1, 0);
  StatEntry* root = STAT_AllocEntry(c);
  StatEntry* a = STAT_AllocEntry(c);
  StatEntry* b = STAT_AllocEntry(c);
  StatEntry* a1 = STAT_AllocEntry(c);
  StatEntry* b1 = STAT_AllocEntry(c);
  StatEntry* b2 = STAT_AllocEntry(c);
  static const char group[] = "g";
  a->parent = b->parent = root;
  a1->parent = a;
  b1->parent = b;
  b2->parent = b1;
  for (StatEntry* e : {root, a, b, a1, b1, b2}) {
    e->treeState = 1;
    e->groupName = group;
  }
  b->treeState = 0;
  std::vector<std::int32_t> sorted = {0, 1, 2, 3, 4, 5};
  std::sort(sorted.begin(), sorted.end(), [&](std::int32_t x, std::int32_t y) { return STAT_CompareParent(c, x, y) < 0; });
  c.treeFront = 0;
  c.treeBack = 5;
  EXPECT_EQ(STAT_TreeOrder(c, *root, sorted.data(), 6, false), 0);
  EXPECT_EQ(c.treeFront, 3);
  EXPECT_EQ(c.treeBack, 3);
  EXPECT_EQ(std::vector<std::int32_t>(c.order.begin(), c.order.begin() + 3), (std::vector<std::int32_t>{1, 3, 2}));
  EXPECT_EQ(c.order[5], b1->index);
  EXPECT_EQ(c.order[4], b2->index);
  for (StatEntry* leaf : {a1, b2}) EXPECT_EQ(leaf->treeState, 2);
  EXPECT_EQ(b->treeState, 0);
  // A child of another group marks the tree.
  b2->groupName = nullptr;
  c.treeFront = 0;
  c.treeBack = 5;
  EXPECT_EQ(STAT_TreeOrder(c, *root, sorted.data(), 6, false), 1);
}

TEST(StatCompare, InViewEntriesComeFirstOnlyWhileChartsMarkThem) {
  FakeTrace trace(10);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 8, nullptr, 0, -1, -1, 0);
  STAT_AllocEntry(c)->inView = 0;
  STAT_AllocEntry(c)->inView = 1;
  EXPECT_LT(STAT_CompareInView(c, 0, 1), 0);
  c.chartMarking = 1;
  EXPECT_GT(STAT_CompareInView(c, 0, 1), 0);
  EXPECT_EQ(STAT_CompareInView(c, 1, 1), 0);
}

// ---- Record marks and time slots ------------------------------------------------------

TEST(StatRecordMarks, MarksCountFromTheFirstRecordAndAreUnknownOutside) {
  FakeTrace trace(16, -4);
  std::vector<std::uint8_t>& map = *trace.object.markMapCell;
  map = {0x05, 0x80};
  EXPECT_EQ(TRACE_GetRecordMark(&trace.object, -4), -1);  // no marks present yet
  *trace.object.markUsersCell = 1;
  struct Case {
    std::int32_t record;
    int mark;
  };
  for (const Case& k : std::vector<Case>{{-5, -1}, {-4, 1}, {-3, 0}, {-2, 1}, {11, 1}, {10, 0}, {12, -1}}) {
    SCOPED_TRACE(k.record);
    EXPECT_EQ(TRACE_GetRecordMark(&trace.object, k.record), k.mark);
  }
  *trace.object.markValidCell = 1;
  TRACE_ClearMarks(&trace.object);
  EXPECT_EQ(*trace.object.markValidCell, 0);
  EXPECT_EQ(map, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(TRACE_GetRecordMark(nullptr, 0), -1);
}

TEST(StatTimeSlots, TheSearchFindsTheLastSlotAtOrBeforeTheTime) {
  FakeTrace trace(1000);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 10, nullptr, 0, -1, -1, 0);
  std::int64_t slotTime = -1;
  std::int32_t slotCount = -1;
  EXPECT_EQ(STAT_FindTimeSlot(c, 50, &slotTime, &slotCount), 0);
  EXPECT_EQ(slotCount, 0);
  c.timeSlotCount = 3;
  for (int i = 0; i < 3; ++i) {
    c.timeSlots[i].time = 100 + 10 * i;
    c.timeSlots[i].entryCount = i + 1;
  }
  struct Case {
    std::int64_t time;
    std::int32_t slot;
  };
  for (const Case& k : std::vector<Case>{{99, -1}, {100, 0}, {109, 0}, {110, 1}, {120, 2}, {1000000, 2}}) {
    SCOPED_TRACE(k.time);
    EXPECT_EQ(STAT_FindTimeSlot(c, k.time, &slotTime, &slotCount), k.slot);
    if (k.slot >= 0) {
      EXPECT_EQ(slotTime, 100 + 10 * k.slot);
      EXPECT_EQ(slotCount, k.slot + 1);
    }
  }
  // A count beyond the allocated slots is not followed.
  c.timeSlotCount = 1000000;
  EXPECT_EQ(STAT_FindTimeSlot(c, 1 << 30, &slotTime, &slotCount), c.timeSlotCapacity - 1);
}

TEST(StatTimeSlots, SlotTotalsCoverTheEntriesTheSlotHolds) {
  FakeTrace trace(1000);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 10, nullptr, 0, -1, -1, 0);
  for (int i = 0; i < 17; ++i) STAT_AllocEntry(c);
  c.timeSlotCount = 2;
  c.timeSlots[1].time = 640;
  c.timeSlots[1].entryCount = 2;
  c.timeSlots[1].totals[0] = 11;
  c.timeSlots[1].totals[1] = 22;
  c.timeSlots[1].totals[2] = 33;  // not held by the slot
  struct Case {
    std::int32_t slot;
    std::int64_t time;
    std::vector<std::int64_t> totals;
  };
  const std::vector<std::int64_t> none(17, 0);
  std::vector<std::int64_t> held(17, 0);
  held[0] = 11;
  held[1] = 22;
  for (const Case& k : std::vector<Case>{{1, 640, held}, {2, -1, none}, {-1, -1, none}}) {
    SCOPED_TRACE(k.slot);
    std::vector<std::int64_t> totals(20, 5);
    std::int64_t time = -1;
    STAT_GetTimeSlotTotals(c, k.slot, &time, totals);
    EXPECT_EQ(time, k.time);
    EXPECT_EQ(std::vector<std::int64_t>(totals.begin(), totals.begin() + 17), k.totals);
    EXPECT_EQ(totals[17], 5);  // beyond the entry count: untouched
  }
}

// ---- The reset ------------------------------------------------------------------------

TEST(StatResetAnalysis, TheSlotWidthCutsTheSpanByTheRecordCount) {
  struct Case {
    std::int32_t records;
    std::int64_t start, end;
    std::int64_t width;
  };
  const std::int64_t unset = kTraceTimeUnset;
  const std::vector<Case> cases = {
      {1000, 0, 1000000000, 100000000},         // divisor max(10, 5)
      {100000, 0, 1000000000, 2000000},         // divisor 500
      {1000, 0, 1000, 12800},                   // a very short span
      {1000, 5000, 0, 12800},                   // times that go backwards
      {1000, unset, 1000000000, 12800},         // an unset time
      {1000, 1000000000, unset, 12800},
      {2, -0x7000000000000000ll, 0x7000000000000000ll, INT64_MAX / 10},  // a span beyond 64 bits
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.records << " records " << k.start << " .. " << k.end);
    FakeTrace trace(k.records);
    trace.times.assign(static_cast<std::size_t>(k.records), 0);
    trace.times.front() = k.start;
    trace.times.back() = k.end;
    StatContext c;
    STAT_InitContext(c, trace.Slot(), 10, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    EXPECT_EQ(c.slotWidth, k.width);
    EXPECT_EQ(c.firstRecord, 0);
    EXPECT_EQ(c.lastRecord, k.records - 1);
    EXPECT_EQ(c.nextSlotTime, k.start);
  }
}

TEST(StatResetAnalysis, FirstAndLastNarrowTheRangeOfTheKindsThatUseThem) {
  struct Case {
    std::uint32_t kindWord;
    std::int32_t statFirst, statLast;
    std::int32_t first, last;
  };
  const std::int32_t none = TRACE_UNSET;
  const std::vector<Case> cases = {
      {0x000, 10, 20, 10, 20},     // Func
      {0x001, 10, none, 10, 99},   // sYmbol
      {0x205, none, 20, 0, 20},    // TASKState
      {0x007, 10, 20, 10, 20},     // TREE
      {0x202, 10, 20, 0, 99},      // a nesting list of tasks starts at the first record
      {0x00A, 10, 20, 0, 99},      // profile chart
      {0x001, -5, 200, 0, 99},     // markers outside the trace
      {0x001, 150, 40, 0, 40},     // FIRST outside, LAST inside
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.kindWord << std::dec << " " << k.statFirst << " " << k.statLast);
    FakeTrace trace(100);
    trace.rampStart = 1000;
    *trace.object.statFirstCell = k.statFirst;
    *trace.object.statLastCell = k.statLast;
    StatContext c;
    STAT_InitContext(c, trace.Slot(), k.kindWord, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    EXPECT_EQ(c.firstRecord, k.first);
    EXPECT_EQ(c.lastRecord, k.last);
    EXPECT_EQ(c.startTime, 1000 + 128 * k.first);
    EXPECT_EQ(c.endTime, 1000 + 128 * k.last);
    EXPECT_EQ(c.resumeRecord, k.first);
    EXPECT_EQ(c.resumeRecordCopy, k.first);
    for (const TracePosition p : c.resumePositions) EXPECT_EQ(p, TRACE_RecordPosition(k.first));
    EXPECT_EQ(c.lastProcessedPosition, TRACE_RecordPosition(k.first) - 1);
    EXPECT_EQ(c.nextSlotTime, c.timeSlotCapacity ? c.startTime : kTraceTimeUnset);
  }
}

TEST(StatResetAnalysis, AnEmptyTraceOrNoTraceGivesAnEmptyRange) {
  FakeTrace trace(0, 50);
  TraceObject* none = nullptr;
  for (TraceSlot slot : {trace.Slot(), &none, static_cast<TraceSlot>(nullptr)}) {
    StatContext c;
    STAT_InitContext(c, slot, 0x00B, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    EXPECT_GT(c.firstRecord, c.lastRecord);
    EXPECT_EQ(c.slotWidth, 12800);
    EXPECT_TRUE(TRACE_TimeIsUnset(c.startTime));
  }
}

int FailingRead(TraceObject*, std::int32_t, TraceRecord*, std::uint32_t) { return 0x1C; }

TEST(StatResetAnalysis, AReadErrorOfTheTimesIsReturnedBeforeAnythingChanges) {
  FakeTrace trace(100);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 1, nullptr, 0, -1, -1, 0);
  ASSERT_NE(STAT_FindOrAddNamedEntry(c, "kept"), nullptr);
  trace.object.readFn = &FailingRead;
  EXPECT_EQ(STAT_ResetAnalysis(c, 1), 0x1C);
  EXPECT_EQ(c.entryCount, 1);
}

TEST(StatResetAnalysis, StreamingTakesTheWholeRangeWithoutResumeAndOneSecondSlots) {
  FakeTrace trace(100);
  *trace.object.statFirstCell = 10;
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 0x00A, nullptr, 0, -1, -1, 0);
  c.streaming = 1;
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  EXPECT_EQ(c.firstRecord, 0);
  EXPECT_EQ(c.resumeRecord, TRACE_UNSET);
  EXPECT_EQ(c.slotWidth, 12800000);
}

TEST(StatResetAnalysis, AFullResetClearsResultsEventsAndPerCoreState) {
  FakeTrace trace(100);
  trace.object.kind = TraceKind::Snooper;
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 4, nullptr, 0, -1, -1, 0);
  StatEntry* e = STAT_FindOrAddNamedEntry(c, "f");
  *STAT_HashFindSlot(c, *e) = e;
  for (int i = 0; i < 1500; ++i) ASSERT_NE(STAT_AppendEvent(c, i, TRACE_RecordPosition(i)), nullptr);
  c.state = kStatStateFull;
  c.processedCount = 7;
  c.rangeTotals[0] = 99;
  c.currentEntries[8] = e;
  c.coreBlocks[8].intervalStart = 5;
  c.table128[127] = 1;
  std::int32_t result = 5;
  c.resultWord = &result;
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  EXPECT_EQ(c.entryCount, 0);
  EXPECT_EQ(c.eventCount, 0);
  EXPECT_EQ(c.eventHead, nullptr);
  EXPECT_EQ(c.eventTail, nullptr);
  EXPECT_EQ(c.eventIndex[1].event, nullptr);
  EXPECT_EQ(c.state, kStatStateRunning);
  EXPECT_EQ(c.processedCount, 0);
  EXPECT_EQ(c.rangeTotals[0], 0);
  EXPECT_EQ(c.currentEntries[8], nullptr);
  EXPECT_TRUE(TRACE_TimeIsUnset(c.coreBlocks[8].intervalStart));
  EXPECT_EQ(c.table128[127], 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::count(c.entryHash.begin(), c.entryHash.end(), nullptr), static_cast<long>(kStatHashSize));
  EXPECT_EQ(c.sampling, 1);
  EXPECT_EQ(c.flowWalk, 0);
  EXPECT_EQ(c.firstEvent, 1);
  EXPECT_EQ(c.currentRecord, TRACE_UNSET);
  // The table fills again after the reset.
  EXPECT_NE(STAT_FindOrAddNamedEntry(c, "f"), nullptr);
  EXPECT_NE(STAT_AppendEvent(c, 0, 0), nullptr);
  EXPECT_EQ(c.eventCount, 1);
}

// ---- Accumulation ----------------------------------------------------------------------

// Books one measurement of `time` into the named entry.
void Book(StatContext& c, const char* name, std::int64_t time, std::int32_t record) {
  StatEntry* e = STAT_FindOrAddNamedEntry(c, name);
  ASSERT_NE(e, nullptr);
  ++e->count;
  e->totalTime += time;
  e->sumTime += time;
  e->minTime = std::min(e->minTime, time);
  e->maxTime = std::max(e->maxTime, time);
  if (e->firstPosition == kTracePositionUnset) e->firstPosition = TRACE_RecordPosition(record);
  e->lastPosition = TRACE_RecordPosition(record);
  c.rangeTotals[0] += time;
  ++c.processedCount;
}

TEST(StatAccumulation, TwoRecordingsAccumulatedGiveTheSumsOfBoth) {
  static const char f[] = "func_f", g[] = "func_g";
  FakeTrace trace(100);
  int accumulate = 1;
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 1, &accumulate, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  // The first recording.
  Book(c, f, 10, 1);
  Book(c, f, 30, 2);
  Book(c, g, 5, 3);
  // The trace changes: the window keeps what it has and analyses the new data.
  STAT_SaveAccumulated(c);
  trace.TimesChanged();
  ASSERT_EQ(STAT_ResetAnalysis(c, 0), 0);
  EXPECT_EQ(STAT_DumpContext(c), (std::vector<std::string>{
                                     "state 0 record 0 processed 3 total 45",
                                     "entry 0 \"func_f\" count 2 open 0/0 total 40 min 10 max 30 first 1.0 last 2.0",
                                     "entry 1 \"func_g\" count 1 open 0/0 total 5 min 5 max 5 first 3.0 last 3.0"}));
  // The second recording.
  Book(c, f, 50, 4);
  Book(c, f, 2, 5);
  STAT_SaveAccumulated(c);
  ASSERT_EQ(STAT_ResetAnalysis(c, 0), 0);
  EXPECT_EQ(STAT_DumpContext(c), (std::vector<std::string>{
                                     "state 0 record 0 processed 5 total 97",
                                     "entry 0 \"func_f\" count 4 open 0/0 total 92 min 2 max 50 first 1.0 last 5.0",
                                     "entry 1 \"func_g\" count 1 open 0/0 total 5 min 5 max 5 first 3.0 last 3.0"}));
  // The restored entries are found again by their key and in the hash.
  EXPECT_EQ(STAT_FindOrAddNamedEntry(c, f), c.entries[0]);
  EXPECT_EQ(*STAT_HashFindSlot(c, *c.entries[1]), c.entries[1]);
  EXPECT_EQ(c.entries[0]->displayName, c.entries[0]->displayBuffer);
  EXPECT_EQ(c.sequenceCounter, 2);
  // A full reset forgets them.
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  EXPECT_EQ(STAT_DumpContext(c), (std::vector<std::string>{"state 0 record 0 processed 0 total 0"}));
}

TEST(StatAccumulation, ParentsAndTaskKeysPointAtTheWorkingCopies) {
  FakeTrace trace(100);
  int accumulate = 1;
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 0x107, &accumulate, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  auto* task = static_cast<StatTaskRecord*>(MEM_PoolAlloc(c.entryPool, sizeof(StatTaskRecord)));
  new (task) StatTaskRecord();
  task->taskId = 42;
  c.taskRecords[0] = task;
  c.taskRecordCount = 1;
  StatEntry* parent = STAT_AllocEntry(c);
  StatEntry* child = STAT_AllocEntry(c);
  parent->key = child->key = task;
  child->parent = parent;
  child->count = 3;
  STAT_SaveAccumulated(c);
  // A second snapshot without a reset in between keeps a full copy.
  STAT_SaveAccumulated(c);
  EXPECT_EQ(c.savedEntryCount, 2);
  EXPECT_EQ(c.savedTaskCount, 1);
  ASSERT_EQ(STAT_ResetAnalysis(c, 0), 0);
  ASSERT_EQ(c.entryCount, 2);
  ASSERT_EQ(c.taskRecordCount, 1);
  StatTaskRecord* working = c.taskRecords[0];
  EXPECT_EQ(working->taskId, 42u);
  EXPECT_EQ(c.entries[0]->key, working);
  EXPECT_EQ(c.entries[1]->key, working);
  EXPECT_EQ(c.entries[1]->parent, c.entries[0]);
  EXPECT_EQ(c.entries[1]->count, 3u);
  EXPECT_EQ(c.entries[1]->newer, nullptr);
  EXPECT_EQ(*STAT_HashFindSlot(c, *c.entries[1]), c.entries[1]);
}

}  // namespace
