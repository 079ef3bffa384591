// The analysis reset beyond the range: what it asks of the task awareness
// (and "Tracking..." while the awareness still fetches), the task records
// of the root task that every core starts with, the call-stack trackers
// (and the interrupt entries signalled to them), the switches for the
// function marks of Break.SetFunc and for the record ignore mask, and two
// reference recordings analysed with accumulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rtos/task.h"
#include "rtos/tasktrace.h"
#include "symbols/symlife.h"
#include "symbols/symtarget.h"
#include "tests/support/load_fixture.h"
#include "tests/trace_display/task_awareness.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/tracefile.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statignore.h"
#include "trace/stat/statitem.h"
#include "trace/stat/stattask.h"
#include "trace/stat/stattracker.h"

namespace {

// A trace of `records` records, record i at time start + i x step.
struct Ramp {
  TraceObject object;
  // The context reaches the trace through a pointer to a pointer, so Slot() hands out the address
  // of this cell. The Ramp therefore has to outlive each context initialised from it; the tests
  // declare it first.
  TraceObject* slotCell = &object;
  std::int64_t start = 1000;
  std::int64_t step = 128;

  // readFn is a plain function that cannot carry a Ramp, so Read finds the one in use through this
  // static. The last one constructed wins and the destructor clears it, so two Ramps must not be
  // read while both are alive.
  static Ramp*& Current() {
    static Ramp* current = nullptr;
    return current;
  }
  static int Read(TraceObject*, std::int32_t record, TraceRecord* out, std::uint32_t) {
    const Ramp& t = *Current();
    TRACE_ClearRecord(*out);
    // The time grows with the distance from the first record: with First() at 0, record 10 is at
    // 1000 + 10 x 128 = 2280.
    out->timestamp = t.start + static_cast<std::int64_t>(record - t.object.First()) * t.step;
    return 0;
  }
  explicit Ramp(std::int32_t records, bool multiCore = false) {
    // Has to come before the assignments below, which replace what the initialisation leaves in
    // these fields.
    ANA_InitObject(&object);
    object.readFn = &Ramp::Read;
    object.hasTimestamps = 1;
    object.recordCount = records;
    // The variant alone does not give every core a task: the cases for the starting tasks also
    // need the split argument of STAT_InitContext to get nine.
    object.hardwareVariant = multiCore ? kTraceVariantMultiCore : 0;
    *object.firstCell = 0;
    *object.lastCell = records - 1;
    Current() = this;
  }
  ~Ramp() { Current() = nullptr; }
  // A copy would keep a slotCell that points at the object of its source, and its destructor would
  // clear Current() under the original.
  Ramp(const Ramp&) = delete;
  Ramp& operator=(const Ramp&) = delete;
  TraceSlot Slot() { return &slotCell; }
  // Counts from record 0, which agrees with Read because the constructor sets the first record to
  // 0.
  std::int64_t TimeOf(std::int32_t record) const { return start + record * step; }
};

// The task-aware trace hooks of an awareness that counts how often it is
// asked and leaves the pending level at `raise`.
struct AwarenessHooks {
  struct Calls {
    int stackLimits = 0;
    int taskStates = 0;
    // Input, not a count: the level both hooks write to TASK_PendingLevel(). Assigning a fresh
    // Calls therefore puts it back to 0 as well.
    int raise = 0;
  };
  // The hooks are static functions without an instance, so the counts live in one shared object
  // that the tests read and reset.
  static Calls& Asked() {
    static Calls calls;
    return calls;
  }
  // Answers with fixed limits and reports them as known, whatever level is raised. A test can thus
  // tell a wait caused by the pending level from one caused by missing limits.
  static void StackLimits(TaskTraceData& d, TaskExtCallData*) {
    ++Asked().stackLimits;
    TASK_PendingLevel() = Asked().raise;
    d.stackBase = 0x1000;
    d.stackSize = 0x400;
    d.status = kTaskTraceKnown;
  }
  static void TaskStates(TaskTraceData& d, TaskExtCallData*) {
    ++Asked().taskStates;
    TASK_PendingLevel() = Asked().raise;
    d.status = 0;
  }
  // Member initialisers run before the constructor body, so this holds the hooks that were
  // registered before ours, and the destructor can put them back.
  TaskTraceHooks saved = TASK_TraceHooks();
  AwarenessHooks() {
    Asked() = Calls{};
    TASK_RegisterTraceHooks(TaskTraceHooks{&StackLimits, &TaskStates});
  }
  ~AwarenessHooks() { TASK_RegisterTraceHooks(saved); }
  AwarenessHooks(const AwarenessHooks&) = delete;
  AwarenessHooks& operator=(const AwarenessHooks&) = delete;
};

// ---- The task awareness -----------------------------------------------------------------

TEST(StatResetAwareness, TheAwarenessIsAskedWhatTheKindAndTaskModeNeed) {
  // One kind of statistic with the two modes that suppress the question, and how often each hook
  // is expected to be called by a single reset. Kind 0x107 asks for stack limits once, but not at
  // all with fromCts or streaming set.
  struct Case {
    std::uint32_t kindWord;
    std::uint8_t fromCts, streaming;
    int stackLimits, taskStates;
  };
  const std::vector<Case> cases = {
      {0x000, 0, 0, 0, 0},  // Func without tasks
      {0x100, 0, 0, 1, 0},  // TASKFunc
      {0x107, 0, 0, 1, 0},  // TASKTREE
      {0x202, 0, 0, 1, 0},  // TASK
      {0x404, 0, 0, 1, 0},  // TASKKernel
      {0x10B, 0, 0, 1, 0},
      {0x304, 0, 0, 0, 0},  // task services: nothing to prepare
      {0x103, 0, 0, 0, 0},  // kinds without stack limits
      {0x101, 0, 0, 0, 0},
      {0x10A, 0, 0, 0, 0},
      {0x205, 0, 0, 0, 1},  // TASKState
      {0x006, 0, 0, 0, 1},
      {0x107, 1, 0, 0, 0},  // driven by context tracking
      {0x107, 0, 1, 0, 0},  // streaming
      {0x205, 0, 1, 0, 0},
  };
  // Needed for the hooks to be asked at all; without a loaded awareness the reset passes them by,
  // as a later test shows.
  listtest::TaskAwareness aware;
  AwarenessHooks hooks;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.kindWord << std::dec << " cts " << int{k.fromCts}
                                    << " streaming " << int{k.streaming});
    // Starts each case with zero counts, since the counters are shared by the whole loop.
    AwarenessHooks::Asked() = {};
    Ramp trace(100);
    StatContext c;
    STAT_InitContext(c, trace.Slot(), k.kindWord, nullptr, k.fromCts ? kStatTimeFromCts : 0, -1, -1, 0);
    // Set after STAT_InitContext and before the reset, which is where the mode has its effect.
    c.streaming = k.streaming;
    // Only the address matters here: it is a recognisable non-null value for selectedKey.
    static const int key = 0;
    c.selectedKey = &key;
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    EXPECT_EQ(AwarenessHooks::Asked().stackLimits, k.stackLimits);
    EXPECT_EQ(AwarenessHooks::Asked().taskStates, k.taskStates);
    // The selection is dropped by just those resets that ask for task states; the others leave the
    // pointer as it was.
    EXPECT_EQ(c.selectedKey, k.taskStates ? nullptr : &key);
    if (k.stackLimits) {
      EXPECT_EQ(c.taskData.stackBase, 0x1000u);
      EXPECT_LE(c.taskData.status, kTaskTraceKnown);
    }
  }
}

TEST(StatResetAwareness, WhileTheAwarenessFetchesTheResetAnswersTrackingAndKeepsTheResults) {
  listtest::TaskAwareness aware;
  AwarenessHooks hooks;
  Ramp trace(100);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 0x107, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  // An entry to lose: its presence afterwards shows whether a reset cleared the results.
  ASSERT_NE(STAT_FindOrAddNamedEntry(c, "kept"), nullptr);
  // Values a completed reset would replace: it puts resumeRecord back to 0 and taskSwitchFromData
  // to 1. If they survive, the reset gave up before touching the analysis.
  c.resumeRecord = 50;
  c.taskSwitchFromData = 0;
  c.firstEvent = 0;
  // Both levels have to give the waiting answer, while level 1 further down lets the reset finish.
  // The wait is thus for levels above 1, not for one particular value.
  for (const int level : {2, 5}) {
    AwarenessHooks::Asked().raise = level;
    EXPECT_EQ(STAT_ResetAnalysis(c, 1), kStatTracking) << level;
    EXPECT_EQ(c.entryCount, 1);
    EXPECT_EQ(c.resumeRecord, 50);
    EXPECT_EQ(c.taskSwitchFromData, 0);
    EXPECT_EQ(c.firstEvent, 0);
  }
  // Called again once the data are there.
  AwarenessHooks::Asked().raise = 1;
  EXPECT_EQ(STAT_ResetAnalysis(c, 1), 0);
  EXPECT_EQ(c.entryCount, 0);
  EXPECT_EQ(c.resumeRecord, 0);
  EXPECT_EQ(c.taskSwitchFromData, 1);
  // One call by the first reset, one for each of the two levels and one by the last reset: a reset
  // that answers kStatTracking has asked the awareness too.
  EXPECT_EQ(AwarenessHooks::Asked().stackLimits, 4);
}

TEST(StatResetAwareness, WithoutALoadedAwarenessThereAreNoTasksToWaitFor) {
  AwarenessHooks hooks;
  // Would make the reset answer kStatTracking if a hook were called, so a result of 0 also shows
  // that the pending level did not hold it up.
  AwarenessHooks::Asked().raise = 2;
  ASSERT_FALSE(TASK_IsAwarenessActive());
  for (const std::uint32_t kindWord : {0x107u, 0x205u}) {
    Ramp trace(100);
    StatContext c;
    STAT_InitContext(c, trace.Slot(), kindWord, nullptr, 0, -1, -1, 0);
    EXPECT_EQ(STAT_ResetAnalysis(c, 1), 0) << kindWord;
    // A status above kTaskTraceKnown means that the stack limits were not obtained.
    EXPECT_GT(c.taskData.status, kTaskTraceKnown);
    EXPECT_LE(TASK_PendingLevel(), 1);
  }
  // Nor are there any while an awareness is loaded that brings no trace hooks.
  listtest::TaskAwareness aware;
  // Replaces the counting hooks by an empty set while the awareness stays loaded. The destructor
  // of hooks still restores the ones saved at the start.
  TASK_RegisterTraceHooks(TaskTraceHooks{});
  Ramp trace(100);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 0x107, nullptr, 0, -1, -1, 0);
  EXPECT_EQ(STAT_ResetAnalysis(c, 1), 0);
  EXPECT_GT(c.taskData.status, kTaskTraceKnown);
  EXPECT_EQ(AwarenessHooks::Asked().stackLimits, 0);
}

// ---- The tasks every core starts with -------------------------------------------------------

TEST(StatResetTasks, EveryCoreOfTheTraceStartsInTheRootTaskRunning) {
  struct Case {
    std::uint32_t kindWord;
    bool multiCore;
    int split;
    int cores;  // cores given a current task; 0: the kind keeps no tasks
  };
  // Nine cores get a task only where a multi-core trace is combined with split 1: kind 0x007 gives
  // 9 with split and 1 without. Kind 0x009 keeps no tasks, so even multi-core with split gives 0.
  const std::vector<Case> cases = {
      {0x000, false, 0, 1}, {0x007, true, 1, 9}, {0x007, true, 0, 1}, {0x205, false, 0, 1},
      {0x202, true, 1, 9},  {0x00B, false, 0, 1}, {0x001, false, 0, 0}, {0x008, false, 0, 0},
      {0x009, true, 1, 0},  {0x00A, false, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.kindWord << std::dec << " split " << k.split);
    Ramp trace(100, k.multiCore);
    StatContext c;
    STAT_InitContext(c, trace.Slot(), k.kindWord, nullptr, 0, -1, -1, k.split);
    for (int round = 0; round < 2; ++round) {  // a second full reset starts afresh
      ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
      // Holds for kinds without task records too, which is why it is checked before the branch on
      // k.cores.
      EXPECT_EQ(c.currentTaskId, TASK_RootId());
      if (k.cores == 0) {
        EXPECT_EQ(c.taskRecordCount, 0);
        EXPECT_EQ(c.currentTask[0], nullptr);
        continue;
      }
      // The cores share one root record instead of having one each, so its counters below add up
      // over the cores.
      ASSERT_EQ(c.taskRecordCount, 1);
      const StatTaskRecord* root = c.taskRecords[0];
      EXPECT_STREQ(root->taskText, "(root)");
      EXPECT_EQ(root->taskId, TASK_RootId());
      EXPECT_EQ(root->taskState, kStatTaskRunning);
      // Each core that starts in the root counts as one switch to it and one start of the running
      // state: nine cores give 9 on the same record.
      EXPECT_EQ(root->switchCount, static_cast<std::uint64_t>(k.cores));
      EXPECT_EQ(root->stateTimes[kStatTaskRunning].count, static_cast<std::uint64_t>(k.cores));
      // Without frame stacks the task has its own entry and was undefined
      // from the start of the range until now (here for no time).
      const bool ownEntry = c.nestStacks.empty() && c.HasEntries();
      EXPECT_EQ(root->stateTimes[kStatTaskUndefined].count, ownEntry ? 1u : 0u);
      EXPECT_EQ(std::int64_t{root->stateTimes[kStatTaskUndefined].total}, 0);
      EXPECT_EQ(root->taskEntry != nullptr, ownEntry);
      EXPECT_EQ(std::int64_t{root->stateSince}, trace.TimeOf(0));
      // Cores beyond the expected number must have no current task, so the loop runs over the
      // whole array and not just up to k.cores.
      for (int core = 0; core < kStatCores; ++core)
        EXPECT_EQ(c.currentTask[static_cast<std::size_t>(core)], core < k.cores ? root : nullptr) << core;
    }
  }
}

// A conversion that succeeds: it changes the time in place and returns 0.
int AddFive(StatContext&, TracePosition, std::int64_t* time) {
  *time += 5;
  return 0;
}
// Writes a time and then reports failure. The written value must be discarded, so -77 turning up
// in stateSince would show that the return code was ignored.
int CannotConvert(StatContext&, TracePosition, std::int64_t* time) {
  *time = -77;
  return -1;
}

TEST(StatResetTasks, TheRootTaskStartsAtTheConvertedStartOfTheRange) {
  struct Case {
    std::uint32_t kindWord;
    std::int32_t statFirst;
    StatTimeConvertFn convert;
    std::int64_t since;  // added to the time of the trace's first record
  };
  // The time is taken from the record first and converted afterwards: record 10 is at 1000 + 1280
  // = 2280, and AddFive makes it 2285. For kind 0x202 the same FIRST has no influence and the root
  // starts at 1000.
  const std::vector<Case> cases = {
      {0x000, 10, nullptr, 10 * 128},  // Func starts at FIRST
      {0x202, 10, nullptr, 0},         // a nesting list of tasks at the trace's first record
      {0x000, TRACE_UNSET, &AddFive, 5},
      {0x000, 10, &AddFive, 10 * 128 + 5},
      {0x000, TRACE_UNSET, &CannotConvert, 0},  // the time as recorded
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.kindWord << std::dec << " first " << k.statFirst);
    Ramp trace(100);
    *trace.object.statFirstCell = k.statFirst;
    StatContext c;
    STAT_InitContext(c, trace.Slot(), k.kindWord, nullptr, 0, -1, -1, 0);
    // Has to be in place before the reset, because the reset itself converts the starting time.
    c.timeConvert = k.convert;
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    ASSERT_EQ(c.taskRecordCount, 1);
    EXPECT_EQ(std::int64_t{c.taskRecords[0]->stateSince}, trace.TimeOf(0) + k.since);
  }
}

TEST(StatResetTasks, UnderAnOrtiDescriptionTheRootTaskHasItsIdentifier) {
  // State shared by the whole process, so the changed value has to be taken back before the test
  // ends.
  TaskAwareness& state = TASK_State();
  const std::uint32_t saved = state.otherMagic;
  state.otherMagic = kTaskOtherMagicOrti;
  Ramp trace(100);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 0x107, nullptr, 0, -1, -1, 0);
  // Everything of interest is copied to locals while the changed magic is in force, and the checks
  // follow once it is restored. No check can then leave the shared state altered.
  const int rc = STAT_ResetAnalysis(c, 1);
  const std::uint32_t current = c.currentTaskId;
  // Falls back to 0, and the text below to an empty string, if there is not exactly one record;
  // the checks then fail without an access to a record that does not exist.
  const std::uint32_t root = c.taskRecordCount == 1 ? c.taskRecords[0]->taskId : 0;
  const std::string text = c.taskRecordCount == 1 ? c.taskRecords[0]->taskText : "";
  state.otherMagic = saved;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(current, kTaskOtherMagicOrti);
  EXPECT_EQ(root, kTaskOtherMagicOrti);
  EXPECT_EQ(text, "(root)");
}

TEST(StatResetTasks, AccumulationBringsTheRootTaskBackAndCountsItsStartAgain) {
  Ramp trace(100);
  int accumulate = 1;
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 0x107, &accumulate, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  ASSERT_EQ(c.taskRecordCount, 1);
  // A recognisable running time, to tell a record brought back from a newly created one, whose
  // total would not be 700.
  c.taskRecords[0]->stateTimes[kStatTaskRunning].total = 700;
  // Has to precede the reset: the records saved here are the ones the reset with 0 as its second
  // argument brings back.
  STAT_SaveAccumulated(c);
  ASSERT_EQ(STAT_ResetAnalysis(c, 0), 0);
  ASSERT_EQ(c.taskRecordCount, 1);
  const StatTaskRecord* root = c.taskRecords[0];
  EXPECT_EQ(c.currentTask[0], root);
  // One start from the saved analysis plus one from the new reset. The total stays at 700 because
  // the new start adds a count but no time.
  EXPECT_EQ(root->switchCount, 2u);
  EXPECT_EQ(root->stateTimes[kStatTaskRunning].count, 2u);
  EXPECT_EQ(std::int64_t{root->stateTimes[kStatTaskRunning].total}, 700);
  // The record in use is separate from the saved one, so continuing the analysis does not alter
  // the saved state.
  EXPECT_NE(root, c.savedTaskRecords[0]);
}

TEST(StatTaskRecords, TasksAreFoundByIdentifierAndNamedByWhatTheyStandFor) {
  struct Case {
    std::uint32_t id;
    int unnamed;
    const char* group;
    std::int64_t time;
    int record;  // the record found or created
    const char* text;
  };
  const std::uint32_t root = TASK_RootId();
  const std::uint32_t kernel = TASK_KernelId();
  // The order matters, as the table is filled from case to case: the first four create records 0
  // to 3, the last three must find them again. A time of 999 marks these repeated lookups.
  const std::vector<Case> cases = {
      {root, 0, nullptr, 100, 0, "(root)"},
      {kernel, 0, nullptr, 200, 1, "(kernel)"},
      {0x2A, 1, nullptr, 300, 2, "unknown:0x2A"},
      {0x51, 0, "io", 400, 3, "group \"io\""},
      {0x2A, 0, nullptr, 999, 2, "unknown:0x2A"},  // found again, unchanged
      {root, 1, nullptr, 999, 0, "(root)"},        // an unnamed root is looked up by identifier
      {0x51, 1, nullptr, 999, 3, "group \"io\""},
  };
  Ramp trace(10);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 0x205, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(c.taskLimit, kStatTaskLimit);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.id << std::dec << " unnamed " << k.unnamed);
    StatTaskRecord* t = STAT_FindOrAddTask(c, 0, k.id, k.unnamed, k.group, k.time, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_LT(k.record, c.taskRecordCount);
    EXPECT_EQ(t, c.taskRecords[static_cast<std::size_t>(k.record)]);
    EXPECT_STREQ(t->taskText, k.text);
    EXPECT_EQ(t->recordIndex, k.record);
    // Each record owns a block of kStatStackFrames frames at its own index, so record 2 starts at
    // 2 x kStatStackFrames and the blocks do not overlap.
    EXPECT_EQ(t->stackBase, k.record * kStatStackFrames);
    EXPECT_EQ(t->taskState, kStatTaskUndefined);
    EXPECT_EQ(t->switchCount, 0u);
    // The task-state statistic keeps no frame stacks: the task was
    // undefined from the start (0 here) up to its first appearance.
    EXPECT_EQ(t->stateTimes[kStatTaskUndefined].count, 1u);
    ASSERT_NE(t->taskEntry, nullptr);
    EXPECT_EQ(t->taskEntry->address, k.id);
    // A record that is found again keeps the time of its creation. 999 must not appear in it, and
    // there is no expected time in the case to compare with.
    if (k.time != 999) {
      EXPECT_EQ(std::int64_t{t->stateSince}, k.time);
      EXPECT_EQ(std::int64_t{t->stateTimes[kStatTaskUndefined].total}, k.time);
    }
  }
  // Seven lookups, four different identifiers.
  EXPECT_EQ(c.taskRecordCount, 4);
  // The root without the unnamed flag is the first record, whatever it is.
  StatContext other;
  STAT_InitContext(other, trace.Slot(), 0x205, nullptr, 0, -1, -1, 0);
  // Puts a task that is not the root in record 0. The unflagged lookup of the root then returns
  // this record instead of adding one, unlike the flagged lookup in the cases above.
  StatTaskRecord* first = STAT_FindOrAddTask(other, 0, 0x77, 0, nullptr, 0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(STAT_FindOrAddTask(other, 0, root, 0, nullptr, 0, 0), first);
  EXPECT_EQ(other.taskRecordCount, 1);
}

TEST(StatTaskRecords, ServicesAreNamedByNumberAndTheLimitEndsTheTable) {
  Ramp trace(10);
  StatContext services;
  STAT_InitContext(services, trace.Slot(), 0x304, nullptr, 0, -1, -1, 0);
  StatTaskRecord* s = STAT_FindOrAddTask(services, 0, 0x2A, 0, nullptr, 0, 0);
  ASSERT_NE(s, nullptr);
  // For this kind the name is the identifier as eight hexadecimal digits, not the "unknown:" form
  // of the task kinds.
  EXPECT_STREQ(s->taskText, "0000002A");

  // Without tasks the context keeps one record; a full table gives none.
  StatContext single;
  STAT_InitContext(single, trace.Slot(), 0x000, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(single.taskLimit, 1);
  ASSERT_NE(STAT_FindOrAddTask(single, 0, 5, 0, nullptr, 0, 0), nullptr);
  EXPECT_EQ(STAT_FindOrAddTask(single, 0, 6, 0, nullptr, 0, 0), nullptr);
  EXPECT_EQ(single.taskRecordCount, 1);

  StatContext full;
  STAT_InitContext(full, trace.Slot(), 0x205, nullptr, 0, -1, -1, 0);
  // Fills the table exactly, with as many distinct identifiers as the limit allows, so that the
  // next new one is the first to be refused.
  for (std::uint32_t id = 0x100; id < 0x100 + kStatTaskLimit; ++id)
    ASSERT_NE(STAT_FindOrAddTask(full, 0, id, 0, nullptr, 0, 0), nullptr) << id;
  EXPECT_EQ(STAT_FindOrAddTask(full, 0, 0x7777, 0, nullptr, 0, 0), nullptr);
  EXPECT_NE(STAT_FindOrAddTask(full, 0, 0x100, 0, nullptr, 0, 0), nullptr);  // existing ones are still found
  EXPECT_EQ(full.taskRecordCount, kStatTaskLimit);
}

// ---- Per-core state ------------------------------------------------------------------------

TEST(StatResetCores, TheTrackersOfAllCoresStartAtTheirRootLevel) {
  Ramp trace(100);
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 0x000, nullptr, 0, -1, -1, 0);
  // Gives every tracker leftovers of an earlier walk, so that the zeros checked later can only
  // come from the reset.
  for (StatCoreBlock& block : c.coreBlocks) {
    NestTracker& t = block.tracker;
    t.depth = 7;
    t.pendingMode = 5;
    t.jumpToOwnStart = t.pendingCheck = t.interruptPending = t.modeToSave = 1;
    t.markerDepth = 100;
    t.previousClass = 0x40;
    // Kept in step with the depth of 7 above: top points at the level that depth stands for.
    t.top = t.levels + 7;
    t.levels[0] = NestLevel{0x1234, nullptr, -1, 5, 1, 1};
  }
  // A tracker on a task's levels goes back to its own: the stacks of the
  // tasks of the last walk are dropped.
  NestTracker& onTask = c.coreBlocks[3].tracker;
  int task = 0;
  // Moves the tracker from its own levels to a stack kept for this task. The reset then has to
  // bring the levels pointer back, not merely clear what it points at.
  ASSERT_EQ(STAT_SelectTaskStack(onTask, &task), 0);
  ASSERT_NE(onTask.levels, onTask.ownLevels.data());
  onTask.levels[0].expectedReturn = 0x4444;
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  EXPECT_EQ(onTask.taskStacks.stackCount, 0u);
  EXPECT_EQ(onTask.taskStacks.currentStack, nullptr);
  for (int core = 0; core < kStatCores; ++core) {
    SCOPED_TRACE(core);
    const NestTracker& t = c.coreBlocks[static_cast<std::size_t>(core)].tracker;
    EXPECT_EQ(t.depth, 0);
    EXPECT_EQ(t.pendingMode + t.jumpToOwnStart + t.pendingCheck + t.interruptPending + t.modeToSave, 0);
    EXPECT_EQ(t.markerDepth, 0);
    EXPECT_EQ(t.previousClass, 0);
    EXPECT_EQ(t.top, t.levels);
    // Checked for every core, including core 3, which was on a task's levels before the reset.
    EXPECT_EQ(t.levels, t.ownLevels.data());
    EXPECT_EQ(t.levels[0].expectedReturn, 0u);
    EXPECT_EQ(t.levels[0].asmState, 0);
    EXPECT_EQ(t.levels[0].savedMode + t.levels[0].enteredByJump + t.levels[0].interruptEntry, 0);
  }
}

TEST(StatTracker, AnInterruptEntryKeepsThePendingModeForTheNextLevel) {
  struct Case {
    int secondKind;
    std::uint8_t pendingMode, pendingCheck;
    std::uint8_t interruptPending;
  };
  // A second kind of 0 expects interruptPending 1, while 1 and 7 both expect 2: any non-zero kind
  // tried here is treated alike.
  const std::vector<Case> cases = {{0, 1, 2, 1}, {1, 5, 1, 2}, {7, 0, 0, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.secondKind);
    NestTracker t;
    STAT_TrackerReset(t);
    t.depth = 3;
    t.pendingMode = k.pendingMode;
    t.pendingCheck = k.pendingCheck;
    // A stale value that the entry must overwrite: in the first case modeToSave goes from 9 to the
    // pending mode 1, and the pending mode is then cleared.
    t.modeToSave = 9;
    t.interruptPending = 1;
    STAT_TrackerInterruptEntry(t, k.secondKind);
    EXPECT_EQ(t.modeToSave, k.pendingMode);
    EXPECT_EQ(t.pendingMode, 0);
    EXPECT_EQ(t.pendingCheck, 0);
    EXPECT_EQ(t.interruptPending, k.interruptPending);
    // The entry only notes what is to come; it does not open a level itself.
    EXPECT_EQ(t.depth, 3);
  }
}

TEST(StatResetCores, EveryCoreFollowsTheRecordIgnoreMaskOfTheTrace) {
  Ramp trace(100);
  for (const bool ignored : {true, false}) {
    SCOPED_TRACE(ignored);
    // The size of the map decides, not its contents: 13 zero bytes switch the mask on and an empty
    // map switches it off.
    trace.object.markMapCell->assign(ignored ? 13 : 0, 0);
    StatContext c;
    STAT_InitContext(c, trace.Slot(), 0x001, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    for (const StatCoreBlock& block : c.coreBlocks) EXPECT_EQ(block.ignoreMask, ignored ? 1 : 0);
  }
  // An object without a mark cell has no mask.
  trace.object.markMapCell = nullptr;
  StatContext c;
  STAT_InitContext(c, trace.Slot(), 0x001, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  EXPECT_EQ(c.coreBlocks[8].ignoreMask, 0);
}

}  // namespace

namespace {

// Analyses over the reference recordings with the program's symbols loaded.
class StatResetRecordingTest : public LoadTest {
 protected:
  // The base fixture comes first, then empty symbol tables and a running system, and only then the
  // load that fills the tables. Breakpoints are reset last, so each test starts without function
  // marks.
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("stat_O0.elf") + " /NoCODE"), "") << Message();
    ASSERT_EQ(Run("Break.RESet"), "");
  }
  void TearDown() override {
    // Done before the base class shuts down, so that function marks and symbols do not reach the
    // next test.
    Run("Break.RESet");
    SYM_Init();
    LoadTest::TearDown();
  }
};

// A program-record trace file loaded for the analyses.
struct LoadedTrace {
  // Declared before file because file is initialised from it and is destroyed first.
  TraceSource source;
  TraceObject file;
  LoadedTrace(const std::string& path, const std::vector<std::uint32_t>& pcs) {
    tracewriter::WriteFile(path, tracewriter::Build(statrecording::ProgramRecords(pcs)));
    ANA_InitObject(&source);
    ANA_InitFromDescriptor(&file, &source, 0);
    // The state is queried only if the load succeeded. A constructor cannot return a result, so
    // the tests have to check loaded before they use the file.
    loaded = ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic) == 1 && file.stateFn(&file, nullptr) == 1;
  }
  ~LoadedTrace() { ANA_FreeObjectBuffers(&file); }
  // Two copies would both free the same buffers in their destructors.
  LoadedTrace(const LoadedTrace&) = delete;
  LoadedTrace& operator=(const LoadedTrace&) = delete;
  bool loaded = false;
};

struct Figures {
  std::uint64_t count = 0;
  std::int64_t total = 0;
  // The starting value for a minimum without any measurement. The merging of two tables relies on
  // it: std::min against it has to yield the other value.
  std::int64_t min = kStatMinTimeNone;
  std::int64_t max = 0;
  bool operator==(const Figures&) const = default;
};
using Table = std::map<std::pair<std::uint32_t, std::uint32_t>, Figures>;  // by address and access word

// Lets a failed comparison print the four figures in readable form.
std::ostream& operator<<(std::ostream& out, const Figures& f) {
  return out << "count " << f.count << " total " << f.total << " min " << f.min << " max " << f.max;
}

// The analysis works in slices and asks to be called again until it is done or fails. The cap
// turns an analysis that never ends into a returned kStatSliceAgain instead of a hang.
int RunToEnd(TraceObject* object, StatContext& c) {
  int rc = 0;
  for (int n = 0; n < 100000; ++n)
    if ((rc = STAT_AnalyseStep(object, c, nullptr)) != kStatSliceAgain) break;
  return rc;
}

Table Entries(const StatContext& c) {
  Table table;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    // Creates zero figures for a new key. A count that is already there means that two entries
    // share address and access word, which the next line reports.
    Figures& f = table[{e->address, e->accessWord}];
    EXPECT_EQ(f.count, 0u) << "a second entry for " << std::hex << e->address;
    f = Figures{e->count, e->sumTime, e->minTime, e->maxTime};
    EXPECT_EQ(e->totalTime, e->sumTime);
  }
  return table;
}

TEST_F(StatResetRecordingTest, TwoRecordingsAccumulatedGiveTheSumsOfTheirSeparateAnalyses) {
  // The two recordings: the run of the program cut in two unequal parts.
  const std::vector<std::uint32_t> pcs = statrecording::Pcs("stat_O0");
  ASSERT_GT(pcs.size(), 1000u);
  // Integer division: 1200 records would be cut into 400 and 800. Unequal parts let a mix-up of
  // the two lengths show.
  const auto cut = static_cast<std::ptrdiff_t>(pcs.size() / 3);
  LoadedTrace first(Path("first.ad"), std::vector<std::uint32_t>(pcs.begin(), pcs.begin() + cut));
  LoadedTrace second(Path("second.ad"), std::vector<std::uint32_t>(pcs.begin() + cut, pcs.end()));
  ASSERT_TRUE(first.loaded && second.loaded);

  struct Separate {
    Table table;
    std::int64_t total = 0;
    std::int32_t processed = 0;
  };
  std::vector<Separate> separate;
  for (LoadedTrace* t : {&first, &second}) {
    TraceObject* cell = &t->file;
    StatContext c;
    STAT_InitContext(c, &cell, 1, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    // Set after the reset and before the first step, with the same flags as in the accumulated
    // run, so that both build comparable entries.
    c.analysisFlags = kStatItemCode | kStatItemSymbols;
    ASSERT_EQ(RunToEnd(&t->file, c), 0);
    ASSERT_EQ(c.state, kStatStateRunning);
    separate.push_back({Entries(c), c.rangeTotals[0], c.processedCount});
  }

  // The context holds the address of this variable, not of the trace object. Assigning to it later
  // points the same context at the second recording without a new STAT_InitContext.
  TraceObject* cell = &first.file;
  int accumulate = 1;
  StatContext c;
  STAT_InitContext(c, &cell, 1, &accumulate, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  c.analysisFlags = kStatItemCode | kStatItemSymbols;
  ASSERT_EQ(RunToEnd(&first.file, c), 0);
  // The trace data change: the window keeps what it has and analyses the new recording.
  STAT_SaveAccumulated(c);
  cell = &second.file;
  // The argument 0 keeps the accumulated results, whereas 1 would start afresh. The record range
  // still has to be taken from the new recording.
  ASSERT_EQ(STAT_ResetAnalysis(c, 0), 0);
  EXPECT_EQ(c.firstRecord, 0);
  // The range covers the second part alone: with 1200 records cut at 400 the last record is 799.
  EXPECT_EQ(c.lastRecord, static_cast<std::int32_t>(pcs.size()) - cut - 1);
  ASSERT_EQ(RunToEnd(&second.file, c), 0);
  ASSERT_EQ(c.state, kStatStateRunning);

  Table sums = separate[0].table;
  for (const auto& [key, f] : separate[1].table) {
    // A function missing from the first part gets empty figures here, so the merge leaves it with
    // exactly the figures of the second part.
    Figures& s = sums[key];
    s.count += f.count;
    s.total += f.total;
    s.min = std::min(s.min, f.min);
    s.max = std::max(s.max, f.max);
  }
  // Some functions run in only one of the two parts.
  ASSERT_NE(separate[0].table.size(), sums.size());
  const Table accumulated = Entries(c);
  EXPECT_EQ(accumulated.size(), sums.size());
  for (const auto& [key, want] : sums) {
    SCOPED_TRACE(testing::Message() << std::hex << key.first << " " << key.second);
    const auto got = accumulated.find(key);
    ASSERT_NE(got, accumulated.end());
    EXPECT_EQ(got->second, want);
  }
  EXPECT_EQ(c.rangeTotals[0], separate[0].total + separate[1].total);
  EXPECT_EQ(c.processedCount, separate[0].processed + separate[1].processed);
}

TEST_F(StatResetRecordingTest, FunctionMarksOfBreakSetFuncSwitchTheWalkToRecordNesting) {
  // No analysis runs over it; the test looks only at the switches the reset sets, so any readable
  // trace will do.
  Ramp trace(100);
  struct Step {
    const char* command;
    bool marks;
  };
  // The steps build on each other, since breakpoints persist between them. The same Break.Set is
  // expected to report marks in the second step and none after the reset in the last.
  const std::vector<Step> steps = {
      {"Break.SetFunc main /SIMPLE", true},
      {"Break.Set P:0x10000000 /Program", true},  // other breakpoints leave the marks planned
      {"Break.Delete P:0x100002b4", true},         // the exit mark of main is still there
      {"Break.RESet", false},
      {"Break.Set P:0x10000000 /Program", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    ASSERT_EQ(Run(s.command), "") << Message();
    EXPECT_EQ(SYM_FunctionMarksPlanned(), s.marks);
    // A new context for each step, so its switches reflect the breakpoints of this step and not
    // those of the one before.
    StatContext c;
    STAT_InitContext(c, trace.Slot(), 0x000, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    EXPECT_EQ(c.recordNesting, s.marks ? 1 : 0);
    // The two switches exclude each other: with marks planned the nesting comes from the records,
    // otherwise the flow is walked.
    EXPECT_EQ(c.flowWalk, s.marks ? 0 : 1);
  }
}

}  // namespace
