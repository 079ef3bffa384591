// The nesting core over hand-made event streams: what the entries of the
// functions and tasks get from entries, exits, interrupts and task
// switches, the states the core ends in on bad streams, and the event list
// it writes for the charts and nesting lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "rtos/tasktrace.h"
#include "tests/support/sim_debugger.h"
#include "trace/group.h"
#include "trace/core/traceobj.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statnest.h"

namespace {

// Short names for the event bits. A stream combines them with |, and an event without any of them
// is the start event that the constructor of Nest books.
constexpr std::uint32_t kEntry = kNestEntry;
constexpr std::uint32_t kExit = kNestExit;
constexpr std::uint32_t kIntr = kNestInterrupt;
constexpr std::uint32_t kJump = kNestByJump;

// The functions lie 0x1000 apart, so an exit a few bytes into one, such as kF + 8, cannot be
// mistaken for another function.
constexpr std::uint32_t kF = 0x1000, kG = 0x2000, kH = 0x3000, kIsr = 0x8000;

// Kind words of the analyses: kind in bits 0-7, variant in bits 8-10.
constexpr std::uint32_t kFunc = 0x000;
constexpr std::uint32_t kTree = 0x007;
constexpr std::uint32_t kTaskFunc = 0x100;
constexpr std::uint32_t kNestingList = 0x002;  // events without entry table
constexpr std::uint32_t kFuncChart = 0x004;    // events and entries
constexpr std::uint32_t kTaskChart = 0x204;
constexpr std::uint32_t kTaskSrvChart = 0x304;

// One event without its position: Feed assigns the record, so the place in the stream decides it.
// An exit carries the function's address or one slightly above it.
struct Ev {
  std::uint32_t address;
  std::uint32_t bits;
  std::int64_t time;
};

// A context over a trace of 1000 records, reset and ready for events.
class Nest {
 public:
  // Builds the trace object before the context, because the context is initialised over the cell
  // that points to it. The checks here are EXPECT since the ASSERT macros return from the function
  // and cannot be used in a constructor.
  explicit Nest(std::uint32_t kind) {
    ANA_InitObject(&object_);
    object_.recordCount = 1000;
    *object_.firstCell = 0;
    *object_.lastCell = 999;
    STAT_InitContext(c, &cell_, kind, nullptr, 0, -1, -1, 0);
    c.startTime = 0;
    EXPECT_EQ(STAT_ResetAnalysis(c, 1), 0);
    // Set again after the reset so that the time base is 0 whatever the reset left there; the
    // tests give their times from 0.
    c.startTime = 0;
    // The walk books its first record without bits: the start event.
    EXPECT_EQ(NEST_ProcessEvent(c, 0, 0, 0, 0, 0), 0);
  }
  // Not copyable: a copied cell_ would still point at the object_ of the source, and the context
  // was set up with the address of that cell.
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;

  // Books the events, event i at record i; the result of the last one.
  int Feed(const std::vector<Ev>& events) {
    // Only the last result survives, so an event expected to fail has to come last in its list. An
    // empty list gives 0.
    int r = 0;
    for (const Ev& e : events) r = NEST_ProcessEvent(c, 0, e.address, e.bits, Position(), e.time);
    return r;
  }
  // The record number goes into the bits from 16 up and the low 16 bits stay 0. Each call uses up
  // a record, for events and task switches alike: the first three give 0x10000, 0x20000 and
  // 0x30000.
  TracePosition Position() { return static_cast<TracePosition>(record_++) << 16; }
  int Switch(std::uint32_t task, std::int64_t time) { return NEST_SwitchTask(c, 0, task, nullptr, Position(), time); }

  // The entry of a function (the innermost one in a call tree), or null.
  const StatEntry* Entry(std::uint32_t address, const StatEntry* parent = nullptr) const {
    for (std::int32_t i = 0; i < c.entryCount; ++i) {
      const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
      // Root entries are skipped. A null parent means no filter, not an entry without caller, so
      // the first match in table order is returned. Tests of a call tree pass the parent where one
      // address has several entries.
      if (e->address == address && !e->isRoot && (!parent || e->parent == parent)) return e;
    }
    return nullptr;
  }
  const StatEntry& Must(std::uint32_t address, const StatEntry* parent = nullptr) const {
    const StatEntry* e = Entry(address, parent);
    EXPECT_NE(e, nullptr) << std::hex << address;
    // Stands in for a missing entry: the failed EXPECT has already been reported, and the caller
    // can go on comparing fields without following a null pointer.
    static const StatEntry none;
    return e ? *e : none;
  }
  // The record of the task running now. A switch can change which one that is, so tests that
  // compare tasks across a switch keep the address.
  StatTaskRecord& Task() { return *c.currentTask[0]; }
  // The root frame counts as level 1. Balanced calls therefore come back to 1, not 0.
  std::int32_t Depth() { return Task().stackTop; }
  std::vector<const StatEvent*> Events() const {
    std::vector<const StatEvent*> list;
    for (const StatEvent* e = c.eventHead; e; e = e->next) list.push_back(e);
    return list;
  }

  // Public so that a test can set options, limits or a time converter after the reset in the
  // constructor and before its first event.
  StatContext c;

 private:
  TraceObject object_;
  TraceObject* cell_ = &object_;
  // Starts at 1 because the start event has taken record 0. Event i of a single Feed, counted from
  // 1, thus lies at record i, which the expected overflow records rely on.
  std::int32_t record_ = 1;
};

// ---- Measurements ------------------------------------------------------------------------------

struct Booked {
  // The sum adds every activation, the total only the outermost ones. internalMax is the longest
  // time without callees, and externalSum is the time spent in callees.
  std::uint64_t count;
  std::int64_t sum, total, min, max, internalMax, externalSum;
};

void ExpectBooked(const StatEntry& e, const Booked& b) {
  EXPECT_EQ(e.count, b.count);
  EXPECT_EQ(e.sumTime, b.sum);
  EXPECT_EQ(e.totalTime, b.total);
  EXPECT_EQ(e.minTime, b.min);
  EXPECT_EQ(e.maxTime, b.max);
  EXPECT_EQ(e.internalMax, b.internalMax);
  EXPECT_EQ(e.externalSum, b.externalSum);
}

// In the case of recursion with a callee, F runs 100 to 300 inside 0 to 600: the sum is 200 + 600
// = 800, the total 600. The 50 units of G count as external in both activations, which gives 100,
// and the outer one keeps 600 - 50 = 550 as internal time.
TEST(NestCore, CallsAreMeasuredWithTheirCallees) {
  struct Case {
    const char* name;
    std::vector<Ev> events;
    std::uint32_t address;
    Booked booked;
  };
  const std::vector<Case> cases = {
      {"one call", {{kF, kEntry, 100}, {kF + 8, kExit, 400}}, kF, {1, 300, 300, 300, 300, 300, 0}},
      {"callee time is external",
       {{kF, kEntry, 0}, {kG, kEntry, 100}, {kG + 8, kExit, 300}, {kF + 8, kExit, 600}},
       kF,
       {1, 600, 600, 600, 600, 400, 200}},
      {"two calls",
       {{kG, kEntry, 0}, {kG, kExit, 50}, {kG, kEntry, 100}, {kG, kExit, 250}},
       kG,
       {2, 200, 200, 50, 150, 150, 0}},
      // The recursive activation stays internal time of the function; the
      // total grows only when the outermost one ends.
      {"recursion",
       {{kF, kEntry, 0}, {kF, kEntry, 100}, {kF + 8, kExit, 300}, {kF + 8, kExit, 600}},
       kF,
       {2, 800, 600, 200, 600, 600, 0}},
      {"recursion with a callee",
       {{kF, kEntry, 0},
        {kF, kEntry, 100},
        {kG, kEntry, 150},
        {kG, kExit, 200},
        {kF + 8, kExit, 300},
        {kF + 8, kExit, 600}},
       kF,
       {2, 800, 600, 200, 600, 550, 100}},
      // Time stamps out of order: a negative time counts as 0.
      {"negative time", {{kF, kEntry, 500}, {kF + 8, kExit, 400}}, kF, {1, -100, -100, 0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new context for each case, so that no entry, open call or record number carries over.
    Nest n(kFunc);
    ASSERT_EQ(n.Feed(k.events), 0);
    ExpectBooked(n.Must(k.address), k.booked);
    EXPECT_EQ(n.Depth(), 1);
    EXPECT_EQ(n.c.state, 0);
  }
}

// H is called once from F and once from G and must get two entries, told apart by their parent.
TEST(NestCore, ACallTreeKeepsOneEntryPerCallPath) {
  Nest n(kTree);
  ASSERT_EQ(n.Feed({{kF, kEntry, 0},
                    {kH, kEntry, 10},
                    {kH, kExit, 20},
                    {kF, kExit, 30},
                    {kG, kEntry, 40},
                    {kH, kEntry, 50},
                    {kH, kExit, 80},
                    {kG, kExit, 90}}),
            0);
  const StatEntry& f = n.Must(kF);
  const StatEntry& g = n.Must(kG);
  // H ran from 10 to 20 under F and from 50 to 80 under G. One shared entry would show 40.
  EXPECT_EQ(n.Must(kH, &f).sumTime, 10);
  EXPECT_EQ(n.Must(kH, &g).sumTime, 30);
  // A callee follows its caller in the creation order.
  EXPECT_EQ(n.Must(kH, &f).sequence, f.sequence + 1);
  EXPECT_EQ(n.Must(kH, &g).sequence, g.sequence + 1);
}

// A function entered by a jump returns to its caller's caller: one exit
// closes both.
TEST(NestCore, AnExitOfAFunctionEnteredByAJumpClosesItsCallerToo) {
  Nest n(kFunc);
  // The single exit at 300 ends G after 200 units. F is then closed at 301, so it books 301 in
  // all: 200 external and 101 of its own.
  ASSERT_EQ(n.Feed({{kF, kEntry, 0}, {kG, kEntry | kJump, 100}, {kG + 8, kExit, 300}}), 0);
  EXPECT_EQ(n.Depth(), 1);
  ExpectBooked(n.Must(kG), {1, 200, 200, 200, 200, 200, 0});
  // The caller closes one unit later.
  ExpectBooked(n.Must(kF), {1, 301, 301, 301, 301, 101, 200});

  // Without entry table the call writes one event that counts the further level.
  Nest list(kNestingList);
  ASSERT_EQ(list.Feed({{kF, kEntry, 0}, {kG, kEntry | kJump, 100}, {kG + 8, kExit, 300}}), 0);
  const std::vector<const StatEvent*> events = list.Events();
  // The start event, two entries and only one exit event, although two calls were closed.
  ASSERT_EQ(events.size(), 4u);
  // Flag 1 marks an entry and 2 an exit; the 16 is added for the entry by a jump.
  EXPECT_EQ(events[2]->eventFlags, 1 | 16);
  EXPECT_EQ(events[3]->eventFlags, 2);
  EXPECT_EQ(events[3]->second, 1);
  // The depth after the event: back at the root, since both levels are gone.
  EXPECT_EQ(events[3]->word32, 1u);
  EXPECT_TRUE(TRACE_TimeIsUnset(events[3]->time));
}

// An interrupt of 30 units inside a call of 300.
TEST(NestCore, InterruptTimeIsLeftOutUnlessIncluded) {
  struct Case {
    const char* name;
    std::uint32_t options;
    std::int64_t measured;
  };
  const Case cases[] = {
      {"IncludeOwn", kNestIntrRoot, 270},
      {"IncludeINTR", kNestIntrRoot | kNestIncludeTask | kNestIncludeIntr, 300},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Nest n(kFunc);
    // Set after the constructor and before the first event, so the whole call is measured under
    // these options.
    n.c.nestOptions = k.options;
    ASSERT_EQ(n.Feed({{kF, kEntry, 0}, {kIsr, kEntry | kIntr, 100}, {kIsr + 4, kExit, 130}, {kF + 8, kExit, 300}}),
              0);
    const StatEntry& f = n.Must(kF);
    // F spans 300 units, and the interrupt takes 130 - 100 = 30 of them. The options decide only
    // whether these are subtracted here; the interrupt fields below hold 30 in both cases.
    EXPECT_EQ(f.sumTime, k.measured);
    EXPECT_EQ(f.interruptTime, 30);
    EXPECT_EQ(f.interruptCount, 1u);
    EXPECT_EQ(f.interruptMax, 30);
    const StatEntry& isr = n.Must(kIsr);
    EXPECT_EQ(isr.sumTime, 30);
    EXPECT_EQ(isr.interruptEntry, 1);
    // Without IncludeINTR an interrupt has no calling entry.
    EXPECT_EQ(isr.parent == nullptr, k.options == kNestIntrRoot);
  }
}

// The exit comes while G is open inside the interrupt, so it has to end G first and then the
// interrupt itself.
TEST(NestCore, AnInterruptExitClosesLevelsUpToTheInterrupt) {
  Nest n(kFunc);
  ASSERT_EQ(n.Feed({{kF, kEntry, 0}, {kIsr, kEntry | kIntr, 100}, {kG, kEntry, 110}, {kG + 4, kExit | 0x4000, 150}}),
            0);
  // The root and F remain. The interrupted call goes on, which is why F has no count yet.
  EXPECT_EQ(n.Depth(), 2);
  EXPECT_EQ(n.Must(kG).count, 1u);
  EXPECT_EQ(n.Must(kIsr).count, 1u);
  // G ends at 150 and the interrupt at 151, and 151 - 100 = 51.
  EXPECT_EQ(n.Must(kIsr).sumTime, 51);  // closed one unit after g
  EXPECT_EQ(n.Must(kF).count, 0u);
  EXPECT_EQ(n.c.currentEntries[0], n.Entry(kF));
}

TEST(NestCore, ACleanupClosesEveryCallAboveTheRoot) {
  // The second value also carries the entry bit: after the open calls are closed, F is entered
  // anew.
  for (const std::uint32_t cleanup : {0x1000u, 0x3000u | kEntry}) {
    SCOPED_TRACE(cleanup);
    Nest n(kFuncChart);
    ASSERT_EQ(n.Feed({{kF, kEntry, 0}, {kG, kEntry, 10}, {kH, kEntry, 20}}), 0);
    // The event count before the cleanup, so that the exits it writes can be addressed from here.
    const std::size_t before = n.Events().size();
    // At record 4: the exits at the positions before it, then the entry.
    ASSERT_EQ(NEST_ProcessEvent(n.c, 0, kF, cleanup, TracePosition{4} << 16, 100), 0);
    EXPECT_EQ(n.Must(kF).count, 1u);
    EXPECT_EQ(n.Must(kG).count, 1u);
    EXPECT_EQ(n.Must(kH).count, 1u);
    const std::vector<const StatEvent*> events = n.Events();
    ASSERT_GE(events.size(), before + 3);
    // Three calls are open, and their exits lie at separate positions below record 4, starting at
    // 0x40000 - 4 = 0x3fffc. They therefore sort after the event of record 3 and before the new
    // entry.
    EXPECT_EQ(events[before]->position, (TracePosition{4} << 16) - 4);
    EXPECT_EQ(events[before + 2]->position, (TracePosition{4} << 16) - 2);
    // With the entry bit the new call of F lies above the root; without it only the root is left.
    EXPECT_EQ(n.Depth(), (cleanup & kEntry) ? 2 : 1);
  }
}

// G is the linkage function here. Its call from F is booked on F, while the ordinary call of H and
// the 500 units of F itself are not booked.
TEST(NestCore, LinkageBooksTheCallsOfTheLinkageFunctionOnTheirCallers) {
  Nest n(kFunc);
  n.c.linkage = 1;
  n.c.linkageAddress = kG;
  ASSERT_EQ(n.Feed({{kF, kEntry, 0}, {kG, kEntry, 100}, {kG, kExit, 140}, {kH, kEntry, 200}, {kH, kExit, 300},
                    {kF, kExit, 500}}),
            0);
  EXPECT_EQ(n.Must(kF).count, 1u);
  // The time of G, 140 - 100, not the time F was active.
  EXPECT_EQ(n.Must(kF).sumTime, 40);
  EXPECT_EQ(n.Must(kG).count, 0u);
  EXPECT_EQ(n.Must(kH).count, 0u);
  EXPECT_EQ(n.c.rangeTotals[0], 40);
}

TEST(NestCore, ACalleeListKeepsTheLastTenReturnAddresses) {
  Nest n(kFunc);
  n.c.prefetch = 1;
  ASSERT_EQ(n.Feed({{kF, kEntry, 0}}), 0);
  // Exit i at record 3 + 2i; the twelfth returns where the eleventh did.
  for (std::uint32_t i = 0; i < 12; ++i)
    ASSERT_EQ(n.Feed({{kG, kEntry, 10}, {kG + 4 * std::min(i, 10u), kExit, 20}}), 0);
  // The root lies at stackBase + 1, so the frame of the first call, F, is the next one.
  const NestFrame& f = n.c.nestStacks[static_cast<std::size_t>(n.Task().stackBase + 2)];
  ASSERT_EQ(f.calleeCount, 10u);
  // Eleven addresses: the oldest went.
  EXPECT_EQ(f.calleeAddresses[0], kG + 4);
  // The exit of i = 0 was dropped, so the list starts with i = 1, at record 3 + 2 = 5.
  EXPECT_EQ(f.calleeRecords[0], 5u);
  EXPECT_EQ(f.calleeAddresses[9], kG + 40);
  // The repeated address takes no new slot but renews its record: i = 11 gives 3 + 22 = 25, where
  // i = 10 had 23.
  EXPECT_EQ(f.calleeRecords[9], 25u);
}

// ---- Bad streams ----------------------------------------------------------------------------------

TEST(NestCore, ExitsWithoutEntriesMakeCallersAboveTheRootUntilThe200th) {
  Nest n(kFunc);
  // Kept from before the first exit, because the frame will hold another entry after each
  // underflow.
  StatEntry* root = n.c.nestStacks[static_cast<std::size_t>(n.Task().stackBase + 1)].entry;
  for (int i = 1; i <= 199; ++i) {
    ASSERT_EQ(n.Feed({{kF + static_cast<std::uint32_t>(i) * 16, kExit, 10 * i}}), 0) << i;
    // The missing caller takes the place of the root, so the depth stays 1 however many exits
    // arrive.
    ASSERT_EQ(n.Depth(), 1);
  }
  EXPECT_EQ(n.Task().nestWords[kNestUnderflowWord], 199u);
  EXPECT_EQ(n.c.state, 0);
  // The old root was cut off at the start; it is now below the first caller.
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->count, 1u);
  EXPECT_EQ(root->openStartCount, 2);
  ASSERT_NE(root->parent, nullptr);
  EXPECT_EQ(root->parent->openStartCount, 2);
  // Read again from the frame: this is the caller made by the latest exit. It is still open and
  // has nothing above it.
  const StatEntry* top = n.c.nestStacks[static_cast<std::size_t>(n.Task().stackBase + 1)].entry;
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->openStartCount, 1);
  EXPECT_EQ(top->parent, nullptr);
  // The 200th stops the analysis at its record; later events are refused.
  EXPECT_EQ(n.Feed({{kF, kExit, 5000}}), -1);
  EXPECT_EQ(n.c.state, kNestStateStackUnderflow);
  // One event per record from record 1 on, so the 200th exit lies at record 200.
  EXPECT_EQ(n.c.overflowRecord, 200);
  EXPECT_EQ(n.Feed({{kF, kEntry, 5001}}), -1);
  EXPECT_EQ(n.Depth(), 1);
}

TEST(NestCore, EntriesBeyondDepth199StopWithStackOverflow) {
  struct Case {
    const char* name;
    std::uint32_t kind;
  };
  for (const Case& k : {Case{"Func", kFunc}, Case{"TREE", kTree}, Case{"nesting list", kNestingList},
                        Case{"TASKFunc", kTaskFunc}}) {
    SCOPED_TRACE(k.name);
    Nest n(k.kind);
    // The frame storage has its full size from the reset on; the refused entry must not make it
    // grow.
    const std::size_t frames = n.c.nestStacks.size();
    // The root is level 1, so the calls fill levels 2 to kNestMaxDepth and use kNestMaxDepth - 1
    // records. The entry that is refused lies at record kNestMaxDepth.
    for (int level = 2; level <= kNestMaxDepth; ++level)
      ASSERT_EQ(n.Feed({{kF + static_cast<std::uint32_t>(level), kEntry, level}}), 0) << level;
    EXPECT_EQ(n.Depth(), kNestMaxDepth);
    EXPECT_EQ(n.Feed({{kG, kEntry, 1000}}), -1);
    EXPECT_EQ(n.c.state, kNestStateStackOverflow);
    EXPECT_EQ(n.c.overflowRecord, kNestMaxDepth);
    EXPECT_EQ(n.Depth(), kNestMaxDepth);
    EXPECT_EQ(n.c.nestStacks.size(), frames);
    // After the stop even an exit is refused, although it would make room.
    EXPECT_EQ(n.Feed({{kG, kExit, 1001}}), -1);
  }
}

TEST(NestCore, AFullEntryTableStopsWithFunctionOverflow) {
  Nest n(kFunc);
  // F and G still get their entries under this limit; H, at record 5, does not.
  n.c.entryLimit = 4;
  ASSERT_EQ(n.Feed({{kF, kEntry, 0}, {kF, kExit, 1}, {kG, kEntry, 2}, {kG, kExit, 3}}), 0);
  EXPECT_EQ(n.Feed({{kH, kEntry, 4}}), -1);
  EXPECT_EQ(n.c.state, kStatStateFull);
  EXPECT_EQ(n.c.overflowRecord, 5);
}

// A converter that has no value for record 2 drops that event.
int NoRecordTwo(StatContext&, TracePosition position, std::int64_t* time) {
  // Compares the record part of the position only. The event at record 2 is the second one fed,
  // the entry of G.
  if ((position >> 16) == 2) return -1;
  *time *= 10;
  return 0;
}

TEST(NestCore, EventsWhoseTimeCannotBeConvertedAreDropped) {
  Nest n(kFunc);
  n.c.timeConvert = &NoRecordTwo;
  ASSERT_EQ(n.Feed({{kF, kEntry, 1}, {kG, kEntry, 2}, {kF, kExit, 5}}), 0);
  EXPECT_EQ(n.Entry(kG), nullptr);
  // The dropped entry of G opened no level, so the exit at record 3 closes F. With the converted
  // times this is 50 - 10 = 40.
  EXPECT_EQ(n.Must(kF).sumTime, 40);
}

// ---- Tasks ------------------------------------------------------------------------------------------

TEST(NestCore, TimeInOtherTasksIsLeftOutUnlessIncluded) {
  for (const std::uint32_t options : {kNestIntrRoot, kNestIntrRoot | kNestIncludeTask}) {
    SCOPED_TRACE(options);
    Nest n(kTaskFunc);
    n.c.nestOptions = options;
    // The task that runs from the start; its id is needed to switch back to it.
    StatTaskRecord* root = &n.Task();
    ASSERT_EQ(n.Feed({{kF, kEntry, 0}}), 0);
    ASSERT_EQ(n.Switch(0x100, 100), 0);
    ASSERT_NE(&n.Task(), root);
    ASSERT_EQ(n.Feed({{kG, kEntry, 150}, {kG, kExit, 250}}), 0);
    ASSERT_EQ(n.Switch(root->taskId, 300), 0);
    ASSERT_EQ(&n.Task(), root);
    ASSERT_EQ(n.Feed({{kF, kExit, 400}}), 0);
    const StatEntry& f = n.Must(kF);
    // F is open from 0 to 400, and the other task runs from 100 to 300. The 200 units away are
    // subtracted unless task time is included, while taskTime shows them either way.
    EXPECT_EQ(f.sumTime, (options & kNestIncludeTask) ? 400 : 200);
    EXPECT_EQ(f.taskTime, 200);
    EXPECT_EQ(f.taskSwitchCount, 1u);
    EXPECT_EQ(root->switchCount, 2u);
    // g ran in the other task, under its root.
    EXPECT_NE(n.Must(kG).key, root);
  }
}

// Functions in tasks: a switch to a task the awareness does not count is
// left out, and the calls go on in the task that runs.
int OnlyTask200(std::uint32_t task) { return task == 0x200; }
TEST(NestCore, ASwitchToATaskNotCountedIsLeftOut) {
  TaskTraceHooks hooks;
  hooks.queryTask = &OnlyTask200;
  // The hooks are not tied to the context. They are put back to empty ones at the end so that
  // later tests do not run with this filter.
  TASK_RegisterTraceHooks(hooks);
  Nest n(kTaskFunc);
  StatTaskRecord* root = &n.Task();
  // The switch that is left out still returns 0: it is no error, and the analysis goes on.
  ASSERT_EQ(n.Switch(0x100, 100), 0);
  EXPECT_EQ(&n.Task(), root);
  ASSERT_EQ(n.Switch(0x200, 200), 0);
  EXPECT_NE(&n.Task(), root);
  EXPECT_EQ(n.Task().taskId, 0x200u);
  TASK_RegisterTraceHooks(TaskTraceHooks{});
}

TEST(NestCore, ASwitchBackToTheRunningTaskIsANewIntervalOnlyForServices) {
  struct Case {
    const char* name;
    std::uint32_t kind;
    std::uint64_t count;
    std::int64_t sum;
  };
  // An interval is counted when it starts, but its time is added only when it ends. For TASK the
  // one interval since 100 stays open, giving 1 and 0; for TASKSRV the second switch ends it at
  // 200 and starts another, giving 2 and 100.
  const Case cases[] = {{"TASK", kTaskChart, 1, 0}, {"TASKSRV", kTaskSrvChart, 2, 100}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Nest n(k.kind);
    ASSERT_EQ(n.Switch(0x100, 100), 0);
    const StatTaskRecord* task = &n.Task();
    const std::size_t events = n.Events().size();
    ASSERT_EQ(n.Switch(0x100, 200), 0);
    EXPECT_EQ(&n.Task(), task);
    const StatEntry* entry = n.c.nestStacks[static_cast<std::size_t>(task->stackBase + 1)].entry;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->count, k.count);
    EXPECT_EQ(entry->sumTime, k.sum);
    // Each switch writes its event, flagged as a switch of the running entry.
    ASSERT_EQ(n.Events().size(), events + 1);
    EXPECT_EQ(n.Events().back()->eventFlags, 8);
    EXPECT_EQ(n.Events().back()->entry, entry->index);
  }
}

TEST(NestCore, ATaskIntervalEndsAtTheSwitchToAnother) {
  Nest n(kTaskChart);
  ASSERT_EQ(n.Switch(0x100, 100), 0);
  ASSERT_EQ(n.Switch(0x200, 250), 0);
  ASSERT_EQ(n.Switch(0x100, 300), 0);
  // Ends the second interval of task 0x100, whose time would otherwise not be booked. The two are
  // 250 - 100 = 150 and 700 - 300 = 400.
  ASSERT_EQ(n.Switch(0x200, 700), 0);
  // Record 0 belongs to the task that runs from the start, so the first switch made record 1.
  const StatTaskRecord* a = n.c.taskRecords[1];
  ASSERT_NE(a, nullptr);
  const StatEntry* e = n.c.nestStacks[static_cast<std::size_t>(a->stackBase + 1)].entry;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 2u);
  EXPECT_EQ(e->sumTime, 150 + 400);
  EXPECT_EQ(e->minTime, 150);
  EXPECT_EQ(e->maxTime, 400);
  EXPECT_EQ(a->switchCount, 2u);
}

TEST(NestCore, ASwitchBeyondTheTaskLimitStopsWithTaskOverflow) {
  Nest n(kTaskChart);
  // The starting task already holds one record, so limit - 1 new tasks fill the table. Each switch
  // takes one trace record as well, which puts the refused one at record kStatTaskLimit.
  for (std::uint32_t t = 1; t < kStatTaskLimit; ++t) ASSERT_EQ(n.Switch(0x1000 + t, t), 0) << t;
  EXPECT_EQ(n.c.taskRecordCount, kStatTaskLimit);
  EXPECT_EQ(n.Switch(0x9999, 5000), -1);
  EXPECT_EQ(n.c.state, kNestStateTaskOverflow);
  EXPECT_EQ(n.c.overflowRecord, kStatTaskLimit);
}

// ---- The event list ---------------------------------------------------------------------------------

TEST(NestCore, AnEntryWithItsExitAtOnceShowsTheEntryOneUnitEarlier) {
  Nest n(kFuncChart);
  // G is entered and left by the same event. The list needs two events for it, and the entry at 49
  // keeps them apart from the exit at 50.
  ASSERT_EQ(n.Feed({{kF, kEntry, 10}, {kG, kEntry | kExit, 50}}), 0);
  const std::vector<const StatEvent*> events = n.Events();
  ASSERT_EQ(events.size(), 4u);
  const StatEntry& f = n.Must(kF);
  const StatEntry& g = n.Must(kG);
  EXPECT_EQ(events[0]->eventFlags, 0);
  EXPECT_EQ(events[1]->eventFlags, 1);
  EXPECT_EQ(events[1]->entry, f.index);
  EXPECT_EQ(events[2]->time, 49);
  EXPECT_EQ(events[2]->eventFlags, 1);
  EXPECT_EQ(events[2]->entry, g.index);
  EXPECT_EQ(events[3]->time, 50);
  EXPECT_EQ(events[3]->eventFlags, 2);
  // An exit event names the entry that runs after it, here the caller F, not the function that was
  // left.
  EXPECT_EQ(events[3]->entry, f.index);
  EXPECT_EQ(g.count, 1u);
}

TEST(NestCore, TheEntryAndExitEventsOfACallCarryItsTimes) {
  Nest n(kNestingList);
  ASSERT_EQ(n.Feed({{kF, kEntry, 0}, {kG, kEntry, 100}, {kG, kExit, 130}, {kF, kExit, 400}}), 0);
  const std::vector<const StatEvent*> events = n.Events();
  ASSERT_EQ(events.size(), 5u);
  // NEST_EventTail takes a non-const event, hence the cast; the test only reads the tail.
  const auto tail = [&](std::size_t i) { return NEST_EventTail(*const_cast<StatEvent*>(events[i])); };
  // Entry and exit point at each other, and the entry gets its measured time once the exit is
  // known. The start event has no partner.
  EXPECT_EQ(tail(1).partner, events[4]);
  EXPECT_EQ(tail(4).partner, events[1]);
  EXPECT_EQ(tail(1).measured, 400);
  EXPECT_EQ(tail(4).calleeTime, 30);
  EXPECT_EQ(tail(2).partner, events[3]);
  EXPECT_EQ(tail(3).measured, 30);
  EXPECT_EQ(tail(0).partner, nullptr);
  // The depth after each event: root, F, G, back to F, back to the root.
  const std::uint32_t depths[] = {1, 2, 3, 2, 1};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(events[i]->word32, depths[i]) << i;
}

TEST(NestCore, AnUnderflowRenamesTheOldRootInTheEvents) {
  Nest n(kFuncChart);
  StatEntry* root = n.c.nestStacks[static_cast<std::size_t>(n.Task().stackBase + 1)].entry;
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(n.Feed({{kF, kEntry, 0}, {kF, kExit, 10}}), 0);
  // Makes sure the list names the old root before the underflow; otherwise the loop below would
  // prove nothing.
  ASSERT_EQ(n.Events().back()->entry, root->index);
  ASSERT_EQ(n.Feed({{kG, kExit, 20}}), 0);
  const StatEntry* caller = root->parent;
  ASSERT_NE(caller, nullptr);
  // The exit of F was written as a return to the old root. It must now name the caller created
  // above it, so the list is changed after the fact.
  for (const StatEvent* e : n.Events()) EXPECT_NE(e->entry, root->index);
  EXPECT_EQ(n.Events().back()->entry, caller->index);
  EXPECT_EQ(root->count, 1u);
  // The old root ran from 0 until the underflow at 20, the call of F included.
  EXPECT_EQ(root->sumTime, 20);
}

}  // namespace

namespace {

// The functions of a disabled group form one entry; a call inside the
// group from the group books nothing of its own.
TEST(NestCore, TheFunctionsOfADisabledGroupFormOneEntry) {
  GROUP_Reset();
  // The range is added before any event is fed, because the group has to be known when the
  // functions get their entries.
  GROUP_AddRange(AddressValue{0x6000, kAccessProgram}, AddressValue{0x6fff, kAccessProgram}, "lib", 0, 0, 0, 0);
  Nest n(kFunc);
  ASSERT_EQ(n.Feed({{kF, kEntry, 0},
                    {0x6100, kEntry, 100},
                    {0x6800, kEntry, 120},
                    {0x6800, kExit, 150},
                    {0x6100, kExit, 200},
                    {0x6400, kEntry, 300},
                    {0x6400, kExit, 330},
                    {kF, kExit, 400}}),
            0);
  // The entry is found under the start of the range, not under the addresses that were called.
  const StatEntry& lib = n.Must(0x6000);
  EXPECT_STREQ(lib.groupName, "lib");
  // Only the entries from outside count: 100 to 200 and 300 to 330. The call of 0x6800 at 120
  // comes from within the group and lies inside the first interval.
  EXPECT_EQ(lib.count, 2u);
  EXPECT_EQ(lib.sumTime, 100 + 30);
  EXPECT_EQ(lib.hitCount, 0);
  EXPECT_EQ(n.Entry(0x6100), nullptr);
  EXPECT_EQ(n.Entry(0x6800), nullptr);
  // F sees the group as one callee: 100 + 30.
  EXPECT_EQ(n.Must(kF).externalSum, 130);
  GROUP_Reset();
}

}  // namespace

namespace {

class NestGroupTest : public SimDebuggerTest {
 protected:
  // The base class has to be set up first, since the command below runs through it. The groups are
  // then cleared so that the test begins with none.
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    GROUP_Reset();
  }
  void TearDown() override {
    // Groups outlive the context of a test and are cleared here, before the base class is torn
    // down.
    GROUP_Reset();
    SimDebuggerTest::TearDown();
  }
};

// The tasks of a disabled group are one task, named after the group.
TEST_F(NestGroupTest, TheTasksOfADisabledGroupAreMergedIntoOne) {
  ASSERT_EQ(Run("GROUP.CreateTask \"tg\" 0x41 0x40 /DISable"), "");
  Nest n(kTaskChart);
  ASSERT_EQ(n.Switch(0x41, 100), 0);
  const StatTaskRecord* merged = &n.Task();
  // The shared record carries 0x40 even though the switch named 0x41.
  EXPECT_EQ(merged->taskId, 0x40u);
  EXPECT_STREQ(merged->taskText, "group \"tg\"");
  // A switch between two members of the group stays in the same record and does not end the
  // interval.
  ASSERT_EQ(n.Switch(0x40, 200), 0);
  EXPECT_EQ(&n.Task(), merged);
  ASSERT_EQ(n.Switch(0x50, 300), 0);
  const StatEntry* e = n.c.nestStacks[static_cast<std::size_t>(merged->stackBase + 1)].entry;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 1u);
  // The interval runs from 100 to the switch to 0x50 at 300; the change of member at 200 does not
  // split it.
  EXPECT_EQ(e->sumTime, 200);
}

}  // namespace
