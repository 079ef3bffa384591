// The item statistics over records built here: the booking of changes with
// and without ALL and BEFORE, the interval cut by the end of the range, the
// time-slot limit of fifteen entries, a walk cut into slices by the clock,
// records that cannot be placed on the time line, and the record kinds each
// statistic books.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "tests/support/load_fixture.h"
#include "tests/trace_stat/recording.h"
#include "tests/trace_stat/slice_clock.h"
#include "trace/core/tracefile.h"
#include "trace/group.h"
#include "trace/items/listitem.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statdump.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statrecord.h"
#include "trace/stat/statservice.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kFetch = 0x2;
constexpr std::uint32_t kData = 0x1;
constexpr AccessWord kProgram = kAccessProgram | 1;

struct Rec {
  std::int64_t time;
  std::uint32_t address;
  std::uint32_t flags = kFetch;
  std::int32_t lanes = 0xF;   // negative: no data
  std::uint8_t width = 4;     // 0: no data
  std::uint32_t data = 0;
};

// A trace whose records come from a table; a read of record failAt answers
// an error failCount times.
struct Records {
  TraceObject object;
  TraceObject* slotCell = &object;
  std::vector<Rec> recs;
  std::int32_t failAt = -1;
  int failCount = 0;
  int reads = 0;

  static Records*& Current() {
    static Records* current = nullptr;
    return current;
  }
  static int Read(TraceObject*, std::int32_t record, TraceRecord* out, std::uint32_t) {
    Records& t = *Current();
    ++t.reads;
    if (record == t.failAt && t.failCount > 0) {
      --t.failCount;
      return 7;
    }
    TRACE_ClearRecord(*out);
    const Rec& r = t.recs.at(static_cast<std::size_t>(record));
    out->timestamp = r.time;
    out->flags = r.flags;
    out->addressValue = AddressValue{r.address, kProgram};
    out->laneMask = static_cast<std::uint32_t>(r.lanes);
    out->width = r.width;
    for (int i = 0; i < 4; ++i) out->data[i] = static_cast<std::uint8_t>(r.data >> (8 * i));
    return 0;
  }
  explicit Records(std::vector<Rec> r) : recs(std::move(r)) {
    ANA_InitObject(&object);
    object.readFn = &Records::Read;
    object.hasTimestamps = 1;
    object.recordCount = static_cast<std::int32_t>(recs.size());
    *object.firstCell = 0;
    *object.lastCell = object.recordCount - 1;
    *object.firstTime = recs.front().time;
    *object.lastTime = recs.back().time;
    Current() = this;
  }
  ~Records() { Current() = nullptr; }
  TraceSlot Slot() { return &slotCell; }
};

// Sets up an Address statistic (kind word 1, or 10 for the profile chart
// with time slots) over the address list.
void Prepare(StatContext& c, Records& t, std::uint32_t kindWord, std::uint32_t flags,
           const std::vector<std::uint32_t>& items) {
  STAT_InitContext(c, t.Slot(), kindWord, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  c.analysisFlags = flags;
  for (const std::uint32_t a : items) c.itemAddresses.push_back(AddressValue{a, kProgram});
}

int RunToEnd(TraceObject* object, StatContext& c, int* slices = nullptr) {
  int rc = 0, n = 0;
  do {
    rc = STAT_AnalyseStep(object, c, nullptr);
    ++n;
  } while (rc == kStatSliceAgain && n < 100000);
  if (slices) *slices = n;
  return rc;
}

const StatEntry* EntryAt(const StatContext& c, std::uint32_t address) {
  for (std::int32_t i = 0; i < c.entryCount; ++i)
    if (c.entries[static_cast<std::size_t>(i)]->address == address) return c.entries[static_cast<std::size_t>(i)];
  return nullptr;
}

constexpr std::uint32_t A = 0x1000, B = 0x2000;

struct Figures {
  std::uint64_t count;
  std::int64_t total;
  std::int64_t min;  // kStatMinTimeNone: never set
  std::int64_t max;
  std::int32_t openEnd;
};

TEST(StatItemBooking, AllBeforeAndTheOpenEndBookTheirIntervals) {
  // A A B B A A at times 0 .. 500: the change to B at 200 and back to A at
  // 400, the range ends at 500 inside A.
  const std::vector<Rec> recs = {{0, A}, {100, A}, {200, B}, {300, B}, {400, A}, {500, A}};
  struct Case {
    const char* name;
    std::uint32_t side;
    Figures other, a, b;
  };
  const std::int64_t none = kStatMinTimeNone;
  const std::vector<Case> cases = {
      // Each change books the time since the previous one to the entry left;
      // the cut at the end counts and opens the end but leaves min alone.
      {"plain", 0, {0, 0, none, 0, 0}, {2, 300, 200, 200, 1}, {1, 200, 200, 200, 0}},
      // Every record closes an interval, also within the same item.
      {"ALL", kStatBookAll, {0, 0, none, 0, 0}, {4, 300, 100, 100, 1}, {2, 200, 100, 100, 0}},
      // The time goes to the entry entered; the end to "(other)".
      {"BEFORE", kStatBookBefore, {1, 100, none, 100, 1}, {1, 200, 200, 200, 0}, {1, 200, 200, 200, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Records t(recs);
    StatContext c;
    Prepare(c, t, 1, kStatItemCode | kStatItemAddressList | k.side, {A, B});
    ASSERT_EQ(RunToEnd(&t.object, c), 0);
    EXPECT_EQ(c.state, kStatStateRunning);
    ASSERT_EQ(c.entryCount, 3);
    EXPECT_STREQ(c.entries[0]->displayBuffer, "(other)");
    const std::vector<std::pair<const StatEntry*, Figures>> want = {
        {c.entries[0], k.other}, {EntryAt(c, A), k.a}, {EntryAt(c, B), k.b}};
    for (const auto& [e, f] : want) {
      ASSERT_NE(e, nullptr);
      SCOPED_TRACE(e->address);
      EXPECT_EQ(e->count, f.count);
      EXPECT_EQ(e->sumTime, f.total);
      EXPECT_EQ(e->totalTime, f.total);
      EXPECT_EQ(e->minTime, f.min);
      EXPECT_EQ(e->maxTime, f.max);
      EXPECT_EQ(e->openEndCount, f.openEnd);
    }
    EXPECT_EQ(c.rangeTotals[0], 500);
    EXPECT_EQ(c.orderCount, 3);
  }
}

// A time base that counts in halves of the trace's units and cannot
// convert the time of record 2: that change is not booked and A stays
// current through it.
int HalfTimeExceptRecordTwo(StatContext&, TracePosition position, std::int64_t* time) {
  if (position >> 16 == 2) return 1;
  *time /= 2;
  return 0;
}

TEST(StatItemBooking, TheTimeBaseConvertsTheBookedTimesAndAFailedConversionSkipsTheChange) {
  // A B A B at 0, 100, 200, 300; the change at record 2 cannot be converted.
  const std::vector<Rec> recs = {{0, A}, {100, B}, {200, A}, {300, B}, {400, B}};
  Records t(recs);
  StatContext c;
  Prepare(c, t, 1, kStatItemCode | kStatItemAddressList, {A, B});
  c.timeConvert = &HalfTimeExceptRecordTwo;
  ASSERT_EQ(RunToEnd(&t.object, c), 0);
  EXPECT_EQ(c.state, kStatStateRunning);
  const StatEntry* a = EntryAt(c, A);
  const StatEntry* b = EntryAt(c, B);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A from 0 to 50; B from 50 (record 2 does not count) to 200 at the end.
  EXPECT_EQ(a->sumTime, 50);
  EXPECT_EQ(a->count, 1u);
  EXPECT_EQ(b->sumTime, 150);
  EXPECT_EQ(b->count, 1u);
  EXPECT_EQ(b->openEndCount, 1);
}

TEST(StatItemBooking, AddressesOutsideTheListAndOtherRecordKindsAreNotBooked) {
  // A data access at B, a fetch outside the list, and a fetch at B.
  const std::vector<Rec> recs = {{0, A}, {100, B, kData}, {200, 0x3000}, {300, B}, {400, B}};
  Records t(recs);
  StatContext c;
  Prepare(c, t, 1, kStatItemCode | kStatItemAddressList, {A, B});
  ASSERT_EQ(RunToEnd(&t.object, c), 0);
  ASSERT_EQ(c.entryCount, 3);
  EXPECT_EQ(EntryAt(c, A)->sumTime, 300);
  EXPECT_EQ(EntryAt(c, A)->count, 1u);
  EXPECT_EQ(EntryAt(c, B)->sumTime, 100);
  EXPECT_EQ(EntryAt(c, 0x3000), nullptr);
}

// An address of the list matches in its own space only, except inside the
// common ranges of the address spaces, which belong to every space.
TEST(StatItemBooking, TheAddressListComparesSpacesOutsideTheCommonRanges) {
  const AccessWord space5 = kAccessProgram | 5, space7 = kAccessProgram | 7;
  MmuCommonRanges& common = SYM_MmuCommonRanges();
  const MmuCommonRanges before = common;
  common = MmuCommonRanges{1, 0x8000, 0x8fff};
  struct Case {
    std::uint32_t offset;
    AccessWord access;
    int matches;
  };
  const Case cases[] = {
      {0x1000, space5, 1}, {0x1000, space7, 0}, {0x8010, space7, 1}, {0x8010, space5, 1}, {0x9000, space7, 0}};
  Records t({{0, 0}});
  StatContext c;
  Prepare(c, t, 1, kStatItemCode | kStatItemAddressList, {});
  c.itemAddresses = {AddressValue{0x1000, space5}, AddressValue{0x8010, space5}, AddressValue{0x9000, space5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.offset);
    SCOPED_TRACE(k.access);
    AddressValue key;
    const char* group = nullptr;
    EXPECT_EQ(STAT_LookupItem(c, AddressValue{k.offset, k.access}, 0, &key, &group), k.matches);
  }
  common = before;
}

// The reader handed on by an engine: its own record comes from the copy it
// holds, records outside the trace are empty, others are read (with the
// error of the read).
TEST(StatRecordReader, TheEnginesRecordIsNotReadAgain) {
  Records t({{0, A}, {100, B}, {200, A}});
  t.failAt = 2;
  t.failCount = 1;
  TraceRecord held;
  TRACE_ClearRecord(held);
  held.timestamp = 4711;
  held.flags = kData;
  STAT_SetRecordReader(&t.object, 1, &held);
  TraceRecord r;
  ASSERT_EQ(STAT_ReadRecordCached(1, &r), 0);
  EXPECT_EQ(std::int64_t{r.timestamp}, 4711);
  EXPECT_EQ(t.reads, 0);
  for (const std::int32_t outside : {-1, 3}) {
    r.flags = 0x1234;
    ASSERT_EQ(STAT_ReadRecordCached(outside, &r), 0);
    EXPECT_EQ(r.flags, 0u);
  }
  EXPECT_EQ(t.reads, 0);
  ASSERT_EQ(STAT_ReadRecordCached(0, &r), 0);
  EXPECT_EQ(r.addressValue.offset, A);
  EXPECT_EQ(STAT_ReadRecordCached(2, &r), 7);
  ASSERT_EQ(STAT_ReadRecordCached(2, &r), 0);
  EXPECT_EQ(std::int64_t{r.timestamp}, 200);
  STAT_SetRecordReader(nullptr, TRACE_UNSET, nullptr);
  EXPECT_EQ(STAT_ReadRecordCached(0, &r), -1);
}

TEST(StatItemBooking, WithTimeSlotsTheSixteenthItemIsBookedToEntryZero) {
  std::vector<Rec> recs;
  std::vector<std::uint32_t> items;
  for (std::uint32_t i = 0; i < 20; ++i) {
    recs.push_back({static_cast<std::int64_t>(i) * 12800, 0x1000 + i * 16});
    items.push_back(0x1000 + i * 16);
  }
  Records t(recs);
  StatContext c;
  Prepare(c, t, 10, kStatItemCode | kStatItemAddressList, items);
  ASSERT_GT(c.timeSlotCapacity, 0);
  ASSERT_EQ(RunToEnd(&t.object, c), 0);
  // "(other)" and fourteen items: the sixteenth item and all after it are
  // entry 0.
  EXPECT_EQ(c.entryCount, 15);
  EXPECT_EQ(EntryAt(c, 0x1000 + 13 * 16)->sumTime, 12800);
  EXPECT_EQ(EntryAt(c, 0x1000 + 14 * 16), nullptr);
  // Items 14 .. 18 were left at the changes, the last one at the end.
  EXPECT_EQ(c.entries[0]->sumTime, 5 * 12800);
  EXPECT_EQ(c.entries[0]->openEndCount, 1);
  EXPECT_GT(c.timeSlotCount, 0);
  const StatTimeSlot& last = c.timeSlots[static_cast<std::size_t>(c.timeSlotCount - 1)];
  EXPECT_EQ(last.time, 19 * 12800);
  EXPECT_LE(last.entryCount, 15);
}

using statclock::ClockGuard;
using statclock::kStill;
using statclock::kTicking;
using statclock::NoSleep;
using statclock::WallUs;

std::vector<Rec> Walk(std::size_t n) {
  std::vector<Rec> recs;
  const std::uint32_t items[] = {A, B, A, 0x3000, B, B, A};
  for (std::size_t i = 0; i < n; ++i)
    recs.push_back({static_cast<std::int64_t>(i) * 64 + static_cast<std::int64_t>(i % 5) * 7,
                    items[(i / 3 + i % 2) % 7], i % 11 == 0 ? kData : kFetch});
  return recs;
}

std::vector<std::string> DumpOf(const std::vector<Rec>& recs, std::uint32_t kindWord, const OsClockHooks* clock,
                                int* slices, std::int32_t failAt = -1) {
  Records t(recs);
  t.failAt = failAt;
  t.failCount = failAt >= 0 ? 1 : 0;
  StatContext c;
  Prepare(c, t, kindWord, kStatItemCode | kStatItemAddressList, {A, B, 0x3000});
  ClockGuard guard(clock);
  int rc = 0, n = 0, errors = 0;
  do {
    rc = STAT_AnalyseStep(&t.object, c, nullptr);
    ++n;
    if (rc != 0 && rc != kStatSliceAgain) {
      EXPECT_EQ(rc, 7);
      ++errors;
    }
  } while (rc != 0 && n < 100000);
  EXPECT_EQ(errors, failAt >= 0 ? 1 : 0);
  *slices = n;
  return STAT_DumpContext(c);
}

TEST(StatItemSlices, AWalkCutIntoSlicesGivesTheSameResultAsOneSlice) {
  const std::vector<Rec> recs = Walk(20000);
  for (const std::uint32_t kindWord : {1u, 10u}) {
    SCOPED_TRACE(kindWord);
    int whole = 0, cut = 0, retried = 0;
    const std::vector<std::string> one = DumpOf(recs, kindWord, &kStill, &whole);
    const std::vector<std::string> sliced = DumpOf(recs, kindWord, &kTicking, &cut);
    // A read error in the middle: the walk stops there and resumes at the
    // same record.
    const std::vector<std::string> again = DumpOf(recs, kindWord, &kStill, &retried, 12345);
    EXPECT_EQ(whole, 1);
    EXPECT_GT(cut, 10);
    EXPECT_EQ(retried, 2);
    EXPECT_EQ(sliced, one);
    EXPECT_EQ(again, one);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.front().rfind("state 0 ", 0), 0u) << one.front();
  }
}

TEST(StatItemRecords, RecordsThatCannotBePlacedInTimeAreSkipped) {
  struct Case {
    const char* name;
    std::int64_t badTime;
  };
  const std::vector<Case> cases = {{"unset time", kTraceTimeUnset}, {"time going back", 50}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Record 2 would switch to B; it is skipped, so A runs until 300.
    const std::vector<Rec> recs = {{0, A}, {100, A}, {k.badTime, B}, {300, B}, {400, B}};
    Records t(recs);
    StatContext c;
    Prepare(c, t, 1, kStatItemCode | kStatItemAddressList, {A, B});
    ASSERT_EQ(RunToEnd(&t.object, c), 0);
    EXPECT_EQ(c.state, -1);
    EXPECT_EQ(c.overflowRecord, 2);
    EXPECT_EQ(EntryAt(c, A)->sumTime, 300);
    EXPECT_EQ(EntryAt(c, B)->sumTime, 100);
    EXPECT_EQ(c.processedCount, 4);
  }
}

TEST(StatItemRecords, AFullTableEndsTheWalkAtTheRecord) {
  std::vector<Rec> recs;
  std::vector<std::uint32_t> items;
  for (std::uint32_t i = 0; i < 10; ++i) {
    recs.push_back({static_cast<std::int64_t>(i) * 100, 0x1000 + i * 4});
    items.push_back(0x1000 + i * 4);
  }
  Records t(recs);
  StatContext c;
  Prepare(c, t, 1, kStatItemCode | kStatItemAddressList, items);
  c.entryLimit = 5;  // "(other)" and three items
  ASSERT_EQ(RunToEnd(&t.object, c), 0);
  EXPECT_EQ(c.state, kStatStateFull);
  EXPECT_EQ(c.overflowRecord, 3);
  EXPECT_EQ(c.entryCount, 4);
}

TEST(StatItemRecords, EachStatisticBooksOnlyItsRecordKind) {
  // Program fetches at A, data accesses at B, a record without data lanes.
  const std::vector<Rec> recs = {{0, A, kFetch, 0xF, 4, 0x11},    {100, B, kData, 0xF, 4, 0x22},
                                 {200, A, kFetch, -1, 4, 0x33},   {300, B, kData, 0xF, 0, 0x44},
                                 {400, B, kData, 0xF, 4, 0x22},   {500, A, kFetch, 0xF, 4, 0x11}};
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::int32_t processed;
    std::vector<std::uint32_t> keys;  // the entries made, "(other)" first
  };
  const std::vector<Case> cases = {
      {"code", kStatItemCode | kStatItemAddressList, 6, {kStatItemOther, A}},
      {"Var", kStatItemVariables | kStatItemAddressList, 6, {kStatItemOther, B}},
      // Data values: records with lanes and a width; the value is the key.
      {"DatasYmbol", kStatItemDataValues, 6, {kStatItemOther}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Records t(recs);
    StatContext c;
    Prepare(c, t, 1, k.flags, {A, B});
    ASSERT_EQ(RunToEnd(&t.object, c), 0);
    EXPECT_EQ(c.processedCount, k.processed);
    std::vector<std::uint32_t> keys;
    for (std::int32_t i = 0; i < c.entryCount; ++i) keys.push_back(c.entries[static_cast<std::size_t>(i)]->address);
    if (k.flags == kStatItemDataValues) {
      // Without a symbol database every value is "(other)"; the records
      // without data are not looked at.
      EXPECT_EQ(keys, k.keys);
    } else {
      EXPECT_EQ(keys, k.keys);
      // The item runs from its first record to the last record of the range.
      const StatEntry* e = c.entries[1];
      EXPECT_EQ(e->sumTime, k.flags & kStatItemCode ? 500 : 400);
      EXPECT_EQ(e->count, 1u);
    }
  }
}

}  // namespace

namespace {

// The function statistic over the reference recordings: the figures per
// function of a program run in QEMU, with the program's symbols loaded,
// in one slice and cut every 1000 records.
class StatItemRecordingTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
};

// A clock that moves on by a step at every read: the engines look at it
// every 100 records, so with a step of 10 ms a slice of 100 ms ends after
// about 1000 records, with 100 ms after one or two hundred.
std::uint64_t g_cutUs = 0, g_cutStepUs = 0;
std::uint64_t CutUs() { return g_cutUs += g_cutStepUs; }
const OsClockHooks kCutting{&CutUs, &WallUs, &NoSleep};

// The same analysis cut into slices of 1000 and of 100 records gives the
// same table.
void ExpectTheSameWhenCut(TraceObject* file, const StatContext& whole, std::uint32_t flags) {
  for (const std::int32_t every : {1000, 100}) {
    SCOPED_TRACE(every);
    g_cutStepUs = 10000u * 1000u / static_cast<std::uint32_t>(every);
    TraceObject* cell = file;
    StatContext c;
    STAT_InitContext(c, &cell, 1, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    c.analysisFlags = flags;
    int slices = 0;
    {
      ClockGuard guard(&kCutting);
      ASSERT_EQ(RunToEnd(file, c, &slices), 0);
    }
    // Cut at least every second look at the clock.
    EXPECT_GE(slices, (file->recordCount + 2 * every - 1) / (2 * every));
    EXPECT_EQ(STAT_DumpContext(c), STAT_DumpContext(whole));
  }
}

TEST_F(StatItemRecordingTest, FunctionFiguresMatchTheRecordings) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(std::string(recording) + ".elf") + " /NoCODE"), "")
        << Message();
    const std::string path = Path("program.ad");
    statrecording::WriteProgramRecords(path, recording);
    TraceSource source;
    ANA_InitObject(&source);
    TraceObject file;
    ANA_InitFromDescriptor(&file, &source, 0);
    ASSERT_EQ(ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic), 1);
    ASSERT_EQ(file.stateFn(&file, nullptr), 1);
    TraceObject* cell = &file;
    {
      StatContext c;
      STAT_InitContext(c, &cell, 1, nullptr, 0, -1, -1, 0);
      ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
      c.analysisFlags = kStatItemCode | kStatItemSymbols;
      ASSERT_EQ(RunToEnd(&file, c), 0);
      EXPECT_EQ(c.state, kStatStateRunning);
      ExpectTheSameWhenCut(&file, c, c.analysisFlags);
      const statrecording::Expected want = statrecording::ReadExpected(recording);
      ASSERT_FALSE(want.functions.empty());
      for (const auto& [name, f] : want.functions) {
        SCOPED_TRACE(name);
        const StatEntry* e = name == "(other)" ? c.entries[0] : EntryAt(c, f.low);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(static_cast<std::int64_t>(e->count), f.figures.intervals);
        // The figures count the last instruction as one tick long; the
        // analysis ends at the time of the last record.
        const std::int64_t cut = e == c.currentEntries[0] ? statrecording::kTick : 0;
        EXPECT_EQ(e->sumTime, f.figures.total - cut);
      }
    }
    {
      // Lines: every address range of a line is an entry of its own; the
      // times of a line's entries add up to the line's time, and a line of
      // one range has the line's count.
      StatContext c;
      STAT_InitContext(c, &cell, 1, nullptr, 0, -1, -1, 0);
      ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
      c.analysisFlags = kStatItemCode;
      ASSERT_EQ(RunToEnd(&file, c), 0);
      EXPECT_EQ(c.state, kStatStateRunning);
      ExpectTheSameWhenCut(&file, c, c.analysisFlags);
      const std::map<std::uint32_t, std::string> lines = statrecording::Lines(recording);
      std::map<std::string, statrecording::Figures> got;
      std::map<std::string, int> ranges;
      for (std::int32_t i = 0; i < c.entryCount; ++i) {
        const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
        const auto at = lines.find(e->address);
        const std::string name = e->accessWord == 0 || at == lines.end() ? "(other)" : at->second;
        got[name].intervals += static_cast<std::int64_t>(e->count);
        ++ranges[name];
        got[name].total += e->sumTime + (e == c.currentEntries[0] ? statrecording::kTick : 0);
      }
      const statrecording::Expected want = statrecording::ReadExpected(recording);
      ASSERT_FALSE(want.lines.empty());
      for (const auto& [name, f] : want.lines) {
        SCOPED_TRACE(name);
        if (ranges[name] == 1) {
          EXPECT_EQ(got[name].intervals, f.intervals);
        }
        EXPECT_GE(got[name].intervals, f.intervals);
        EXPECT_EQ(got[name].total, f.total);
      }
    }
    ANA_FreeObjectBuffers(&file);
  }
}

}  // namespace

namespace {

// What an entry is called: the function for the symbol statistic, the line
// range for the line statistic, the nearest symbol or the plain address
// for the others; the task after an at sign when the statistic runs per
// task, the task alone in the task statistics, and a group entry takes the
// group's colour.
TEST_F(StatItemRecordingTest, EntryNamesSayWhatTheItemIs) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("stat_O0.elf") + " /NoCODE"), "") << Message();
  const SymbolRecord* mainSymbol = SYM_FindSymbolStartingAt(AddressValue{0x100002b4, kAccessProgram});
  ASSERT_NE(mainSymbol, nullptr);
  const AccessWord w = mainSymbol->access;
  StatTaskRecord task;
  task.taskId = 0x4711;
  std::snprintf(task.taskText, sizeof task.taskText, "alpha");
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::uint8_t variant;
    std::uint32_t address;
    bool withTask;
    std::string shown;
    std::uint8_t taskLength;
  };
  const std::vector<Case> cases = {
      {"symbol", kStatItemCode | kStatItemSymbols, 0, 0x100002b4, false, "\\stat\\main", 0},
      {"symbol inside", kStatItemCode | kStatItemSymbols, 0, 0x100002c4, false, "\\stat\\main+0x10", 0},
      {"line", kStatItemCode | kStatItemLines, 0, 0x100002c4, false, "\\stat.c\\36--36", 0},
      {"address near a symbol", kStatItemCode | kStatItemAddressList, 0, 0x100002c4, false, "\\stat\\main+0x10", 0},
      {"address far from symbols", kStatItemCode | kStatItemAddressList, 0, 0x30000000, false, "C:0x30000000", 0},
      {"per task", kStatItemCode | kStatItemSymbols, 1, 0x100002b4, true, "\\stat\\main@alpha", 6},
      {"task statistic", kStatItemCode | kStatItemSymbols, 2, 0x100002b4, true, "alpha", 0},
      {"per task without a task", kStatItemCode | kStatItemSymbols, 1, 0x100002b4, false, "\\stat\\main", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Records t({{0, 0}});
    StatContext c;
    Prepare(c, t, 1, k.flags, {});
    c.nameLimit = 60;
    c.variant = k.variant;
    const AddressValue key{k.address, w};
    StatEntry* e = STAT_FindOrAddNestEntry(c, &key, nullptr, k.withTask ? &task : nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->displayBuffer, e->nameLength), k.shown);
    EXPECT_EQ(e->taskNameLength, k.taskLength);
    if (k.taskLength) {
      ASSERT_NE(e->taskName, nullptr);
      EXPECT_EQ(std::string(e->taskName, k.taskLength), "@alpha");
    }
  }
  // A group entry shows in the group's colour; others take the next colour
  // of the context's table.
  GROUP_Reset();
  GROUP_AddRange(AddressValue{0x100002b4, w}, AddressValue{0x100003b7, w}, "loop", 1, 5, 0, 0);
  const int groupColour = GROUP_ColorOfAddress(AddressValue{0x100002b4, w});
  ASSERT_GT(groupColour, 0);
  Records t({{0, 0}});
  StatContext c;
  Prepare(c, t, 1, kStatItemCode | kStatItemGroups, {});
  const std::uint32_t next = c.colourOrder[static_cast<std::size_t>(c.colourUseCount % 16)];
  const AddressValue groupKey{0x100002b4, w};
  StatEntry* g = STAT_FindOrAddNestEntry(c, &groupKey, "loop", nullptr, nullptr, 0, 0, 0, 0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->colour, static_cast<std::uint32_t>(groupColour == 1 ? 15 : groupColour - 1));
  const AddressValue other{0x10000000, w};
  StatEntry* o = STAT_FindOrAddNestEntry(c, &other, nullptr, nullptr, nullptr, 0, 0, 0, 0);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->colour, next);
  GROUP_Reset();
}

TEST_F(StatItemRecordingTest, ASymbolWithoutSizeCoversTheAddressesUpToTheNextSymbol) {
  ASSERT_EQ(Run("sYmbol.NEW.Label lone P:0x20000000"), "") << Message();
  ASSERT_EQ(Run("sYmbol.NEW.Label after P:0x20000100"), "") << Message();
  const AccessWord w = SYM_FindSymbolStartingAt(AddressValue{0x20000000, kAccessProgram})
                           ? SYM_FindSymbolStartingAt(AddressValue{0x20000000, kAccessProgram})->access
                           : kAccessProgram;
  const SymbolRecord* lone = SYM_FindSymbolStartingAt(AddressValue{0x20000000, w});
  ASSERT_NE(lone, nullptr);
  ASSERT_EQ(lone->end + 1, lone->start);  // no size
  struct Case {
    std::uint32_t address;
    std::uint32_t item;
  };
  const std::vector<Case> cases = {
      {0x20000000, 0x20000000}, {0x20000080, 0x20000000}, {0x200000FC, 0x20000000},
      {0x20000100, 0x20000100}, {0x20000010, 0x20000000}};
  Records t({{0, 0}});
  StatContext c;
  Prepare(c, t, 1, kStatItemCode | kStatItemSymbols, {});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.address);
    AddressValue key;
    const char* group = nullptr;
    ASSERT_EQ(STAT_LookupItem(c, AddressValue{k.address, w}, 0, &key, &group), 1);
    EXPECT_EQ(key.offset, k.item);
    EXPECT_NE(key.access, 0u);
    // The address just looked up now lies in the cached range of its item.
    EXPECT_TRUE(STAT_InCachedItem(c, AddressValue{k.address, w}, 0));
  }
}

}  // namespace

namespace {

TEST(StatItemEntry, NamesOfPseudoItemsAndLongNamesWithTheCoreSuffix) {
  struct Case {
    std::uint32_t coreMode;
    bool root;
    std::uint32_t offset;
    std::string shown;
    std::uint8_t isRoot;
    std::string symbolPart;  // the highlighted part: none for pseudo items
  };
  const std::vector<Case> cases = {
      {0, false, kStatItemOther, "(other)", 0, ""},
      {0, false, kStatItemError, "(ERROR)", 0, ""},
      {0, false, kStatItemIdle, "(IDLE)", 0, ""},
      {0, false, 0x1234, "(UNKNOWN)", 0, ""},
      {0, true, 0, "(root)", 1, "(root)"},
      {2, true, 0, "(root):3", 1, "(root)"},
      // Split cores: the core suffix is kept at the end of a shortened name.
      {2, false, 0x1234, "\x1dNKNOWN):3", 0, ""},
      {2, false, kStatItemIdle, "(IDLE):3", 0, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shown);
    Records t({{0, 0}});
    StatContext c;
    Prepare(c, t, 1, kStatItemCode, {});
    c.coreMode = k.coreMode;
    const AddressValue key{k.offset, 0};
    StatEntry* e = STAT_FindOrAddNestEntry(c, k.root ? nullptr : &key, nullptr, nullptr, nullptr, 3, 0, 0, 7 * 65536);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->displayBuffer, e->nameLength), k.shown);
    EXPECT_EQ(std::string(e->displayName, e->displayLength), k.symbolPart);
    // The suffix follows the symbol part.
    EXPECT_EQ(e->displayName + e->displayLength + e->coreNameLength, e->displayBuffer + e->nameLength);
    EXPECT_LE(e->nameLength, c.nameLimit);
    EXPECT_EQ(e->isRoot, k.isRoot);
    EXPECT_EQ(e->subKey, 3);
    EXPECT_EQ(e->firstPosition, 7 * 65536);
    EXPECT_EQ(e->minTime, kStatMinTimeNone);
    if (k.coreMode == 2) {
      EXPECT_STREQ(e->coreName, ":3");
    }
    // A second lookup of the same key finds the entry.
    if (!k.root) {
      EXPECT_EQ(STAT_FindOrAddNestEntry(c, &key, nullptr, nullptr, nullptr, 3, 0, 0, 9 * 65536), e);
      EXPECT_EQ(e->hitCount, 2);
      EXPECT_EQ(e->lastPosition, 9 * 65536);
    }
  }
}

}  // namespace

namespace {

TEST(StatItemGroups, GroupsAndDisabledGroupsFormOneEntryNamedAfterTheGroup) {
  GROUP_Reset();
  GROUP_AddRange(AddressValue{0x1000, kProgram}, AddressValue{0x1fff, kProgram}, "io", 1, 0, 0, 0);
  GROUP_AddRange(AddressValue{0x3000, kProgram}, AddressValue{0x3fff, kProgram}, "off", 0, 0, 0, 0);
  struct Case {
    std::uint32_t address;
    std::uint32_t key;
    const char* group;  // null: none
  };
  const std::vector<Case> cases = {
      {0x1000, 0x1000, "io"}, {0x1ffc, 0x1000, "io"}, {0x2000, kStatItemOther, nullptr}, {0x3800, 0x3000, "off"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.address);
    Records t({{0, 0}});
    StatContext c;
    Prepare(c, t, 1, kStatItemCode | kStatItemGroups, {});
    c.nameLimit = 40;
    AddressValue key;
    const char* group = nullptr;
    ASSERT_EQ(STAT_LookupItem(c, AddressValue{k.address, kProgram}, 0, &key, &group), 1);
    EXPECT_EQ(key.offset, k.key);
    if (!k.group) {
      EXPECT_EQ(group, nullptr);
      continue;
    }
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group, k.group);
    StatEntry* e = STAT_FindOrAddNestEntry(c, &key, group, nullptr, nullptr, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->displayBuffer), "group \"" + std::string(k.group) + "\"");
    EXPECT_EQ(e->entryKind, 1);
  }
  GROUP_Reset();
}

}  // namespace

namespace {

// Two items valued from the record's data: byte 0 (the test writes values
// wider than a byte into data word 0) and data word 1.
std::int64_t FirstValue(const TraceRecord& r, const ListItem&, TraceObject*) {
  return static_cast<std::int64_t>(r.dataCopy[0]);
}
std::int64_t SecondValue(const TraceRecord& r, const ListItem&, TraceObject*) {
  return static_cast<std::int64_t>(r.dataCopy[1]);
}
// An item with a display of its own: a name for value 5, nothing else.
void NameOfFive(const TraceRecord* r, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  if (r->dataCopy[1] == 5) WIN_PutString("five  ");
}

TEST(StatItemDistribution, RecordsOfEqualValuesShareOneEntryAndWideValuesShowAsUnknown) {
  struct Values {
    std::int64_t time;
    std::uint32_t first, second;
  };
  const std::vector<Values> values = {{0, 1, 5}, {100, 0x100, 5}, {200, 1, 5}, {300, 2, 7}, {400, 1, 5}};
  std::vector<Rec> recs;
  for (const Values& v : values) recs.push_back({v.time, 0});
  Records t(recs);
  // The record reader of the table cannot carry the values: wrap it.
  static const std::vector<Values>* table = nullptr;
  table = &values;
  t.object.readFn = [](TraceObject* o, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
    const int rc = Records::Read(o, record, out, mask);
    out->dataCopy[0] = (*table)[static_cast<std::size_t>(record)].first;
    out->dataCopy[1] = (*table)[static_cast<std::size_t>(record)].second;
    return rc;
  };
  ListItem items[3];
  std::memcpy(items[0].name, "  A             ", 16);
  items[0].byteCount = 1;
  items[0].value = &FirstValue;
  std::memcpy(items[1].name, "B               ", 16);
  items[1].byteCount = 8;
  items[1].value = &SecondValue;
  std::memcpy(items[2].name, "C               ", 16);
  items[2].flags = kItemLen;
  items[2].byteCount = 1;
  items[2].value = &SecondValue;
  items[2].display = &NameOfFive;
  StatContext c;
  Prepare(c, t, 1, kStatItemAddressList, {});  // neither code, variables nor data values
  c.analysisFlags = 0x1000;
  c.itemList = items;
  c.itemCount = 3;
  c.nameLimit = 40;
  // The analysis prints the values into a buffer of its own: what the
  // window had selected for its output is back afterwards.
  char shown[16] = {};
  WIN_OutputToBuffer(shown, 15);
  WIN_PutString("ab");
  ASSERT_EQ(RunToEnd(&t.object, c), 0);
  EXPECT_EQ(c.state, kStatStateRunning);
  struct Want {
    const char* name;
    std::uint64_t count;
    std::int64_t total;
    std::int32_t openEnd;
  };
  const std::vector<Want> want = {
      {"(other)", 0, 0, 0},
      {"A=0x1 B=0x5 C=five", 3, 200, 1},
      {"A=?? B=0x5 C=five", 1, 100, 0},
      {"A=0x2 B=0x7 C=??", 1, 100, 0}};
  ASSERT_EQ(c.entryCount, static_cast<std::int32_t>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    const StatEntry* e = c.entries[i];
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(std::string(e->displayBuffer, e->nameLength), want[i].name);
    EXPECT_EQ(e->count, want[i].count);
    EXPECT_EQ(e->sumTime, want[i].total);
    EXPECT_EQ(e->openEndCount, want[i].openEnd);
    EXPECT_EQ(e->valueEntry, i == 0 ? 0 : 1);
  }
  WIN_PutString("c");
  EXPECT_STREQ(shown, "abc");
}

}  // namespace
