// The nesting analysis driver over hand-made record streams: the PreFetch
// corrections of cycle traces with nesting marks (events of records only
// fetched are dropped, their records marked, a second pass when a booked
// exit turns out to be one), the exit of a marked record moved to the fetch
// that follows it, the task analyses closing the running task's interval
// at the end of the range, and the call stacks that each task keeps in the
// call-stack tracker.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtos/tasktrace.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "tests/trace_display/task_awareness.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/traceobj.h"
#include "trace/stat/statcmd.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statnest.h"
#include "trace/stat/statnestrun.h"
#include "trace/stat/statprogram.h"
#include "trace/stat/stattask.h"

namespace {

constexpr std::int64_t kStep = 128;

// Record flags of the streams.
constexpr std::uint32_t kData = 0x1;
constexpr std::uint32_t kFetch = 0x2;
constexpr std::uint32_t kDataWrite = 0x80000000u;
// The nesting marks of a record's first byte.
constexpr std::uint8_t kEntryMark = 0x10;
constexpr std::uint8_t kExitMark = 0x20;

// Addresses outside the loaded program: no function contains them.
constexpr std::uint32_t kOuter = 0x30000000;
constexpr std::uint32_t kF = 0x30001000;
constexpr std::uint32_t kExitOfF = kF + 0x10;
constexpr std::uint32_t kG = 0x30002000;

// One record of a stream: record k is at time k x 128; a data write
// carries a task identifier as its data.
struct Rec {
  std::uint32_t flags = kFetch;
  std::uint32_t address = 0;
  std::uint8_t marks = 0;
  std::uint32_t task = 0;
};

std::vector<TraceRecord>& Held() {
  static std::vector<TraceRecord> held;
  return held;
}
int ReadHeld(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  const std::vector<TraceRecord>& h = Held();
  if (n < 0 || static_cast<std::size_t>(n) >= h.size()) return 0x400;
  *out = h[static_cast<std::size_t>(n)];
  return 0;
}
int HeldState(TraceObject*, const void*) { return 1; }

struct RecordTrace {
  TraceSource object;
  TraceObject* cell = &object;

  explicit RecordTrace(const std::vector<Rec>& stream, std::int32_t viewFlags = 0, std::uint32_t options = 0) {
    std::vector<TraceRecord> records;
    for (const Rec& s : stream) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      r.flags = s.flags;
      r.addressValue = AddressValue{s.address, kAccessProgram};
      r.width = 4;
      r.timestamp = static_cast<std::int64_t>(records.size()) * kStep;
      if (s.flags & kDataWrite) {
        r.laneMask = 0xF;
        for (int lane = 0; lane < 4; ++lane) r.data[lane] = static_cast<std::uint8_t>(s.task >> (8 * lane));
      } else {
        r.data[0] = s.marks;
      }
      records.push_back(r);
    }
    Held() = records;
    ANA_InitObject(&object);
    object.readFn = &ReadHeld;
    object.stateFn = &HeldState;
    object.viewFlags = viewFlags;
    object.options |= options;
    object.hasTimestamps = 1;
    object.recordCount = static_cast<std::int32_t>(records.size());
    *object.firstCell = 0;
    *object.lastCell = object.recordCount - 1;
    *object.firstTime = records.front().timestamp;
    *object.lastTime = records.back().timestamp;
  }
  ~RecordTrace() { Held().clear(); }
  RecordTrace(const RecordTrace&) = delete;
  RecordTrace& operator=(const RecordTrace&) = delete;

  TraceSlot Slot() { return &cell; }
  std::vector<std::int32_t> Marked() const {
    std::vector<std::int32_t> out;
    const std::vector<std::uint8_t>& map = *object.markMapCell;
    for (std::int32_t k = 0; k < object.recordCount; ++k)
      if (static_cast<std::size_t>(k / 8) < map.size() && ((map[static_cast<std::size_t>(k / 8)] >> (k % 8)) & 1))
        out.push_back(k);
    return out;
  }
};

struct PrefetchSetting {
  PrefetchSetting(bool on, int cycles) : saved(STAT_Prefetch()) {
    STAT_Prefetch() = StatPrefetch{static_cast<std::uint8_t>(on), static_cast<std::uint8_t>(cycles)};
  }
  ~PrefetchSetting() { STAT_Prefetch() = saved; }
  PrefetchSetting(const PrefetchSetting&) = delete;
  PrefetchSetting& operator=(const PrefetchSetting&) = delete;
  StatPrefetch saved;
};

// An analysis of the kind word run to its end; *walk tells whether the
// records were walked without program flow.
std::unique_ptr<StatContext> Analyse(RecordTrace& trace, std::uint32_t kind, bool* recordWalk = nullptr) {
  auto c = std::make_unique<StatContext>();
  STAT_InitContext(*c, trace.Slot(), kind, nullptr, 0, -1, -1, 0);
  EXPECT_EQ(STAT_ResetAnalysis(*c, 1), 0);
  if (recordWalk) *recordWalk = c->flowWalk == 0;
  int r = 0;
  int calls = 0;
  do r = NEST_RunAnalysis(trace.cell, *c, calls == 0);
  while (r == kNestAgain && ++calls < 1000);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(NEST_EngineOwner(), 0);
  return c;
}

// The figures of the function entry at an address (count 0: none).
struct Figures {
  std::int64_t count = 0;
  std::int64_t sum = 0;
  bool operator==(const Figures&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Figures& f) { return out << "{" << f.count << ", " << f.sum << "}"; }

const StatEntry* EntryAt(const StatContext& c, std::uint32_t address) {
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (e && !e->isRoot && e->address == address) return e;
  }
  return nullptr;
}
Figures FiguresAt(const StatContext& c, std::uint32_t address) {
  const StatEntry* e = EntryAt(c, address);
  return e ? Figures{static_cast<std::int64_t>(e->count), e->sumTime} : Figures{};
}

// The debugger with the recordings' program loaded; a function mark of
// Break.SetFunc makes the analyses walk the records for their nesting
// marks instead of the program flow.
class NestRecordTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("stat_O0.elf") + " /NoCODE"), "") << Message();
    ASSERT_EQ(Run("Break.RESet"), "");
  }
  void TearDown() override {
    Run("Break.RESet");
    SYM_Init();
    LoadTest::TearDown();
  }
  void PlanFunctionMarks() { ASSERT_EQ(Run("Break.SetFunc main /SIMPLE"), "") << Message(); }
};

}  // namespace

// PreFetch on cycle traces with nesting marks: an event whose record was
// only fetched is dropped and the record marked; a second exit at the
// address of an exit already booked proves that one only fetched and the
// whole range is walked again without it.  Run again with PreFetch off,
// the marks alone give the same figures.
TEST_F(NestRecordTest, PrefetchDropsTheEventsOfRecordsOnlyFetched) {
  PlanFunctionMarks();
  struct Expect {
    std::uint32_t address;
    Figures figures;
  };
  struct Case {
    const char* name;
    std::vector<Rec> records;
    bool on;
    int cycles;
    std::vector<Expect> want;
    std::vector<std::int32_t> marked;
  };
  // F is entered at record 1; its exit at record 4 is followed by a jump
  // within two fetches, the one at record 7 by the fetches after it.
  const std::vector<Rec> jumpAfterExit = {
      {kFetch, kOuter},          {kFetch, kF, kEntryMark},        {kFetch, kF + 4}, {kFetch, kF + 8},
      {kFetch, kExitOfF, kExitMark}, {kFetch, kF + 0x40},         {kFetch, kF + 0x44},
      {kFetch, kExitOfF, kExitMark}, {kFetch, kExitOfF + 4},      {kFetch, kExitOfF + 8}, {kFetch, kOuter + 4}};
  // Two exits of F in a row at the same address (records 3 and 5).
  const std::vector<Rec> exitTwice = {{kFetch, kOuter},
                                      {kFetch, kF, kEntryMark},
                                      {kFetch, kF + 4},
                                      {kFetch, kExitOfF, kExitMark},
                                      {kFetch, kF + 0x20},
                                      {kFetch, kExitOfF, kExitMark},
                                      {kFetch, kOuter + 4}};
  // An entry right behind the entry of F (record 2).
  const std::vector<Rec> entryBehindEntry = {{kFetch, kOuter},  {kFetch, kF, kEntryMark},
                                             {kFetch, kF + 4, kEntryMark}, {kFetch, kF + 8},
                                             {kFetch, kExitOfF, kExitMark}, {kFetch, kOuter + 4}};
  // An entry on the record after the exit of F, right behind it (record 4).
  const std::vector<Rec> entryBehindExit = {{kFetch, kOuter},         {kFetch, kF, kEntryMark},
                                            {kFetch, kF + 4},         {kFetch, kExitOfF, kExitMark},
                                            {kFetch, kExitOfF + 4, kEntryMark}, {kFetch, kOuter + 4}};
  // F called twice; in the second stream its entry directly follows its exit.
  const std::vector<Rec> callAgain = {{kFetch, kOuter},         {kFetch, kF, kEntryMark},
                                      {kFetch, kF + 4},         {kFetch, kExitOfF, kExitMark},
                                      {kFetch, kOuter + 4},     {kFetch, kF, kEntryMark},
                                      {kFetch, kF + 4},         {kFetch, kExitOfF, kExitMark},
                                      {kFetch, kOuter + 8}};
  const std::vector<Rec> entryAtOnce = {{kFetch, kOuter},     {kFetch, kF, kEntryMark},
                                        {kFetch, kF + 4},     {kFetch, kExitOfF, kExitMark},
                                        {kFetch, kF, kEntryMark}, {kFetch, kF + 4},
                                        {kFetch, kExitOfF, kExitMark}, {kFetch, kOuter + 4}};
  const std::vector<Case> cases = {
      // PreFetch 2: record 4 was only fetched; F runs from 1 to 7.
      {"two cycles", jumpAfterExit, false, 2, {{kF, {1, 6 * kStep}}}, {4}},
      // Without PreFetch F ends at record 4 (record 7 leaves a caller never seen).
      {"off", jumpAfterExit, false, 0, {{kF, {1, 3 * kStep}}}, {}},
      // The exit at record 5 proves the one at record 3 only fetched: the
      // second pass books F once, from 1 to 5.
      {"exit twice", exitTwice, true, 0, {{kF, {1, 4 * kStep}}}, {3}},
      {"exit twice, off", exitTwice, false, 0, {{kF, {1, 2 * kStep}}}, {}},
      {"entry behind entry", entryBehindEntry, true, 0, {{kF, {1, 3 * kStep}}, {kF + 4, {}}}, {2}},
      // Without PreFetch F + 4 is a call of its own and F stays open to the end.
      {"entry behind entry, off", entryBehindEntry, false, 0, {{kF, {1, 4 * kStep}}, {kF + 4, {1, 2 * kStep}}}, {}},
      {"entry behind exit", entryBehindExit, true, 0, {{kF, {1, 2 * kStep}}, {kExitOfF + 4, {}}}, {4}},
      {"entry behind exit, off", entryBehindExit, false, 0, {{kF, {1, 2 * kStep}}, {kExitOfF + 4, {1, kStep}}}, {}},
      {"call again", callAgain, true, 0, {{kF, {2, 4 * kStep}}}, {}},
      // The entry at record 4 re-enters the function just left at once.
      {"entry at once after the exit", entryAtOnce, true, 0, {{kF, {1, 2 * kStep}}}, {4}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RecordTrace trace(k.records);
    {
      PrefetchSetting setting(k.on, k.cycles);
      bool recordWalk = false;
      const auto c = Analyse(trace, 0x000, &recordWalk);
      ASSERT_TRUE(recordWalk);
      EXPECT_EQ(c->state, kStatStateRunning);
      for (const Expect& e : k.want) EXPECT_EQ(FiguresAt(*c, e.address), e.figures) << std::hex << e.address;
      EXPECT_EQ(trace.Marked(), k.marked);
    }
    PrefetchSetting off(false, 0);
    const auto again = Analyse(trace, 0x000);
    for (const Expect& e : k.want)
      EXPECT_EQ(FiguresAt(*again, e.address), e.figures) << "again " << std::hex << e.address;
  }
}

// Records of a trace view with nesting marks: with the trace option 0x4 an
// exit takes place at the next program fetch within 31 records, and an
// entry with exit books the entry at its record and the exit there.
TEST_F(NestRecordTest, AMarkedExitTakesPlaceAtTheFetchAfterIt) {
  PlanFunctionMarks();
  struct Case {
    const char* name;
    std::uint8_t marksAt3;
    std::uint32_t options;
    std::int32_t dataRecords;  // data records between the exit and the next fetch
    Figures f, g;
  };
  // F enters at record 1 (time 128), the marks of record 3 (time 384) are
  // followed by data records, then fetches; the range ends one record later.
  // F called twice; in the second stream its entry directly follows its exit.
  const std::vector<Rec> callAgain = {{kFetch, kOuter},         {kFetch, kF, kEntryMark},
                                      {kFetch, kF + 4},         {kFetch, kExitOfF, kExitMark},
                                      {kFetch, kOuter + 4},     {kFetch, kF, kEntryMark},
                                      {kFetch, kF + 4},         {kFetch, kExitOfF, kExitMark},
                                      {kFetch, kOuter + 8}};
  const std::vector<Rec> entryAtOnce = {{kFetch, kOuter},     {kFetch, kF, kEntryMark},
                                        {kFetch, kF + 4},     {kFetch, kExitOfF, kExitMark},
                                        {kFetch, kF, kEntryMark}, {kFetch, kF + 4},
                                        {kFetch, kExitOfF, kExitMark}, {kFetch, kOuter + 4}};
  const std::vector<Case> cases = {
      {"exit at its record", kExitMark, 0, 1, {1, 2 * kStep}, {}},
      {"exit at the next fetch", kExitMark, kTraceOptionExpandFlow, 1, {1, 4 * kStep}, {}},
      {"no fetch within 31 records", kExitMark, kTraceOptionExpandFlow, 31, {1, 2 * kStep}, {}},
      {"fetch 31 records on", kExitMark, kTraceOptionExpandFlow, 30, {1, 33 * kStep}, {}},
      // G runs from record 3 to the fetch; F stays open to the end.
      {"entry with exit", kEntryMark | kExitMark, kTraceOptionExpandFlow, 1, {1, 5 * kStep}, {1, 2 * kStep}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<Rec> records = {{kFetch, kOuter}, {kFetch, kF, kEntryMark}, {kData, 0x40000000}};
    records.push_back({kFetch, k.marksAt3 & kEntryMark ? kG : kExitOfF, k.marksAt3});
    for (std::int32_t n = 0; n < k.dataRecords; ++n) records.push_back({kData, 0x40000004});
    records.push_back({kFetch, kOuter + 8});
    records.push_back({kFetch, kOuter + 12});
    RecordTrace trace(records, kTraceViewDerived, k.options);
    bool recordWalk = false;
    const auto c = Analyse(trace, 0x000, &recordWalk);
    ASSERT_TRUE(recordWalk);
    EXPECT_EQ(c->state, kStatStateRunning);
    EXPECT_EQ(FiguresAt(*c, kF), k.f);
    EXPECT_EQ(FiguresAt(*c, kG), k.g);
  }
}

// TASK and TASKKernel close only the running task's interval at the end of
// the range, without counting it; the running times of all tasks sum to the
// analysed span.  (TASKSRV takes no task switches from data writes.)
TEST(NestRunTaskClosing, OnlyTheRunningTaskBooksItsOpenInterval) {
  constexpr std::uint32_t kA = 0x100, kB = 0x200;
  // A runs from 2 to 5 and from 7 to the end (9), B from 5 to 7.
  const std::vector<Rec> records = {{kFetch, kOuter}, {kFetch, kOuter + 4}, {kDataWrite, 0, 0, kA},
                                    {kFetch, kOuter + 8}, {kFetch, kOuter + 12}, {kDataWrite, 0, 0, kB},
                                    {kFetch, kOuter + 16}, {kDataWrite, 0, 0, kA}, {kFetch, kOuter + 20},
                                    {kFetch, kOuter + 24}};
  const std::int64_t span = 9 * kStep;
  for (const std::uint32_t kind : {0x200u, 0x400u}) {
    SCOPED_TRACE(kind);
    RecordTrace trace(records);
    const auto c = Analyse(trace, kind);
    ASSERT_EQ(c->state, kStatStateRunning);
    const auto task = [&](std::uint32_t id) -> const StatEntry* {
      for (std::int32_t i = 0; i < c->entryCount; ++i) {
        const StatEntry* e = c->entries[static_cast<std::size_t>(i)];
        if (e && e->address == id) return e;
      }
      return nullptr;
    };
    const StatEntry* a = task(kA);
    const StatEntry* b = task(kB);
    const StatEntry* root = task(TASK_RootId());
    ASSERT_TRUE(a && b && root);
    EXPECT_EQ(a->count, 2u) << "the open interval is not counted";
    EXPECT_EQ(a->openEndCount, 0);
    EXPECT_EQ(a->sumTime, 3 * kStep + 2 * kStep);
    EXPECT_EQ(a->totalTime, a->sumTime);
    EXPECT_EQ(a->minTime, 2 * kStep);
    EXPECT_EQ(a->maxTime, 3 * kStep);
    EXPECT_EQ(b->count, 1u);
    EXPECT_EQ(b->sumTime, 2 * kStep);
    EXPECT_EQ(root->sumTime, 2 * kStep);
    EXPECT_EQ(a->sumTime + b->sumTime + root->sumTime, span);
    EXPECT_EQ(c->rangeTotals[0], span);
  }
}

// Every task switched to keeps its own call stack in the tracker: a task
// comes back to the calls it left open, the root task to those made before
// the first switch.
TEST_F(NestRecordTest, EachTaskKeepsItsCallStackInTheTracker) {
  struct Function {
    const char* name;
    std::uint32_t address;
  };
  const Function mainF{"main", 0x100002b4}, fib{"fib", 0x10000198}, leaf{"leaf", 0x100000dc},
      twice{"twice", 0x10000204};
  for (const Function& f : {mainF, fib, leaf, twice}) {
    const SymbolRecord* s = SYM_FindSymbolAtAddress(AddressValue{f.address, kAccessProgram});
    ASSERT_TRUE(s && s->start == f.address) << f.name;
  }
  constexpr std::uint32_t kA = 0x100, kB = 0x200;
  const std::uint32_t root = TASK_RootId();
  constexpr std::uint32_t kReturn = 0x10;
  enum class Act { Enter, Return, Switch };
  struct Step {
    Act act;
    std::uint32_t value;  // the function, or the task switched to
    int depth;
    std::uint32_t top;  // the function of the innermost level (0: none)
  };
  const std::vector<Step> steps = {
      {Act::Enter, mainF.address, 1, mainF.address}, {Act::Switch, kA, 0, 0},
      {Act::Enter, fib.address, 1, fib.address},     {Act::Enter, leaf.address, 2, leaf.address},
      {Act::Switch, kB, 0, 0},                       {Act::Enter, twice.address, 1, twice.address},
      {Act::Switch, kA, 2, leaf.address},            {Act::Return, leaf.address + 4, 1, fib.address},
      {Act::Switch, root, 1, mainF.address},         {Act::Switch, kB, 1, twice.address},
  };
  RecordTrace trace({{kFetch, kOuter}, {kFetch, kOuter + 4}});
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 0x100, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  const NestTracker& tracker = c.coreBlocks[0].tracker;
  std::int64_t t = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << s.value);
    t += kStep;
    const auto position = static_cast<TracePosition>(t);
    const AddressValue at{s.value, kAccessProgram};
    if (s.act == Act::Switch)
      ASSERT_EQ(NEST_TaskSwitchRecord(c, 0, s.value, nullptr, 0x1, position, t), 0);
    else
      ASSERT_EQ(NEST_FeedInstruction(c, 0, at, 4, 0, position, t, 0, s.act == Act::Return ? kReturn : 0, 0), 0);
    EXPECT_EQ(tracker.depth, s.depth);
    EXPECT_EQ(tracker.top, tracker.levels + tracker.depth);
    const SymbolRecord* f = tracker.levels[tracker.depth].function;
    EXPECT_EQ(f ? f->start : 0u, s.top);
  }
  // The return in task A closed the call of leaf that A made.
  ASSERT_NE(c.currentTask[0], nullptr);
  EXPECT_EQ(c.currentTask[0]->taskId, kB);
  const StatEntry* e = EntryAt(c, leaf.address);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 1u);
  EXPECT_EQ(static_cast<const StatTaskRecord*>(e->key)->taskId, kA);
}

namespace {

// An awareness whose hooks recognise the records of a stream: a record with
// the task-switch flag 0x1 switches to the task at its address, unless its
// marks name a service entry (0x10) or exit (0x20) there.
int UnwindHook(std::int32_t record, TaskRecordReader reader, TaskExtCallData*, std::uint32_t& task) {
  TraceRecord r;
  if (reader(record, &r) != 0 || !(r.flags & 0x1) || (r.data[0] & 0x30)) return 0;
  task = r.addressValue.offset;
  return 1;
}
int UnwindSwitchFrame(const TraceObject*, std::int32_t record, TaskRecordReader reader, TaskExtCallData*,
                      std::uint32_t& service, std::uint32_t& bits) {
  TraceRecord r;
  if (reader(record, &r) != 0 || !(r.flags & 0x1) || !(r.data[0] & 0x30)) return 0;
  service = r.addressValue.offset;
  bits = r.data[0] & 0x30;
  return 1;
}

struct SwitchAwareness {
  listtest::TaskAwareness active;
  SwitchAwareness() {
    TaskTraceHooks hooks;
    hooks.unwindHook = &UnwindHook;
    hooks.unwindSwitchFrame = &UnwindSwitchFrame;
    TASK_RegisterTraceHooks(hooks);
  }
  ~SwitchAwareness() { TASK_RegisterTraceHooks(TaskTraceHooks{}); }
  SwitchAwareness(const SwitchAwareness&) = delete;
  SwitchAwareness& operator=(const SwitchAwareness&) = delete;
};

}  // namespace

// TASKSRV over switch records: the awareness names the entries and exits of
// a service, booked as the calls of that service inside the running task;
// the other switch records switch tasks.
TEST(NestRunServices, TheAwarenessNamesTheServicesEnteredAndLeft) {
  SwitchAwareness awareness;
  constexpr std::uint32_t kA = 0x100, kB = 0x200, kService = 0x30008000;
  constexpr std::uint32_t kSwitch = 0x1;
  // A runs from 1 to 6 and calls the service from 3 to 5; B from 6 on.
  const std::vector<Rec> records = {{kFetch, kOuter},          {kSwitch, kA},       {kFetch, kOuter + 4},
                                    {kSwitch, kService, kEntryMark}, {kFetch, kOuter + 8},
                                    {kSwitch, kService, kExitMark},  {kSwitch, kB},       {kFetch, kOuter + 12}};
  RecordTrace trace(records);
  const auto c = Analyse(trace, 0x300);
  ASSERT_EQ(c->state, kStatStateRunning);
  EXPECT_EQ(FiguresAt(*c, kService), (Figures{1, 2 * kStep}));
  const StatEntry* service = EntryAt(*c, kService);
  ASSERT_NE(service, nullptr);
  ASSERT_NE(service->key, nullptr);
  EXPECT_EQ(static_cast<const StatTaskRecord*>(service->key)->taskId, kA);
  ASSERT_NE(c->currentTask[0], nullptr);
  EXPECT_EQ(c->currentTask[0]->taskId, kB);
}
