// The task-state statistic over records built here, with a task awareness
// of the test's own that reads the state changes out of the records: the
// undefined interval before a task's first report, the switch of the
// running task, repeated and unknown states, the root task, records of two
// records, records without time or without a data access, negative times,
// the 1025th task, a walk that resumes after a read error, and the window
// of a small stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "rtos/task.h"
#include "rtos/tasktrace.h"
#include "tests/support/load_fixture.h"
#include "tests/trace_display/task_awareness.h"
#include "tests/trace_stat/window_text.h"
#include "trace/core/traceobj.h"
#include "trace/stat/statcolumn.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/stattask.h"
#include "trace/stat/stattaskstate.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

using stattext::LineText;
using stattext::Text;

constexpr std::uint32_t kData = 0x1;
constexpr std::uint32_t A = 0x100, B = 0x200;

// One record: a data access that the test's awareness reads as a change of
// `task` to `state` taking `span` records (0: no change; with 2 the state
// comes from the next record).
struct Rec {
  std::int64_t time;
  std::uint32_t task = 0;
  std::uint32_t state = 0;
  std::uint32_t span = 0;
  std::uint32_t flags = kData;
};
Rec Idle(std::int64_t time) { return Rec{time, 0, 0, 0, 0}; }
Rec Change(std::int64_t time, std::uint32_t task, std::uint32_t state) { return Rec{time, task, state, 1}; }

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
    out->address = r.task;
    out->data[0] = static_cast<std::uint8_t>(r.state);
    out->formatWord64 = r.span;
    return 0;
  }
  explicit Records(std::vector<Rec> r) : recs(std::move(r)) {
    ANA_InitObject(&object);
    object.readFn = &Records::Read;
    object.stateFn = [](TraceObject*, const void*) { return 0; };
    object.hasTimestamps = 1;
    object.recordCount = static_cast<std::int32_t>(recs.size());
    *object.firstCell = 0;
    *object.lastCell = object.recordCount - 1;
    *object.firstTime = recs.front().time;
    *object.lastTime = recs.back().time;
    Current() = this;
  }
  ~Records() { Current() = nullptr; }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;
  TraceSlot Slot() { return &slotCell; }
};

// The awareness of the test: reads the record through the reader it is
// given, as an awareness reads the kernel's writes.
int g_asked = 0;
int Decode(std::int32_t record, TaskRecordReader read, TaskExtCallData*, std::uint32_t& task, std::uint32_t& state) {
  ++g_asked;
  TraceRecord r;
  if (read(record, &r) != 0 || r.formatWord64 == 0) return 0;
  task = r.address;
  state = r.data[0];
  if (r.formatWord64 == 2) {
    TraceRecord next;
    if (read(record + 1, &next) != 0) return 0;
    state = next.data[0];
  }
  return static_cast<int>(r.formatWord64);
}

// An awareness with the hook, for as long as the object lives.
struct Awareness {
  listtest::TaskAwareness active;
  TaskTraceHooks saved = TASK_TraceHooks();
  Awareness() {
    TaskTraceHooks hooks = saved;
    hooks.decodeStateChange = &Decode;
    TASK_RegisterTraceHooks(hooks);
    g_asked = 0;
  }
  ~Awareness() { TASK_RegisterTraceHooks(saved); }
  Awareness(const Awareness&) = delete;
  Awareness& operator=(const Awareness&) = delete;
};

int RunToEnd(TraceObject* object, StatContext& c) {
  int rc = 0;
  for (int n = 0; n < 100000; ++n)
    if ((rc = STAT_TaskStateEngine(object, c)) != kStatSliceAgain) break;
  return rc;
}

void Prepare(StatContext& c, Records& t) {
  STAT_InitContext(c, t.Slot(), kStatTaskStateKind, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
}

const StatTaskRecord* TaskOf(const StatContext& c, std::uint32_t id) {
  for (std::int32_t i = 0; i < c.taskRecordCount; ++i)
    if (c.taskRecords[static_cast<std::size_t>(i)]->taskId == id) return c.taskRecords[static_cast<std::size_t>(i)];
  return nullptr;
}

// Per state: times entered, total time, longest stay.
struct Figures {
  std::array<std::uint64_t, 5> count{};
  std::array<std::int64_t, 5> total{};
  std::array<std::int64_t, 5> longest{};
  bool operator==(const Figures&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Figures& f) {
  const char* names[] = {"und", "run", "rdy", "wait", "susp"};
  for (int s = 0; s < 5; ++s)
    if (f.count[s] || f.total[s] || f.longest[s])
      out << names[s] << " " << f.count[s] << "/" << f.total[s] << "/" << f.longest[s] << " ";
  return out;
}
Figures FiguresOf(const StatTaskRecord& t) {
  Figures f;
  for (int s = 0; s < 5; ++s) {
    f.count[s] = t.stateTimes[s].count;
    f.total[s] = t.stateTimes[s].total;
    f.longest[s] = t.stateTimes[s].longest;
  }
  return f;
}
// Figures from {state, count, total, longest} rows.
struct Stay {
  int state;
  std::uint64_t count;
  std::int64_t total;
  std::int64_t longest;
};
Figures Of(std::initializer_list<Stay> stays) {
  Figures f;
  for (const Stay& s : stays) {
    f.count[s.state] = s.count;
    f.total[s.state] = s.total;
    f.longest[s.state] = s.longest;
  }
  return f;
}

constexpr int U = 0, R = 1, Y = 2, W = 3, S = 4;

TEST(StatTaskStateWalk, EachTaskBooksTheTimeOfItsStates) {
  Awareness awareness;
  const std::uint32_t root = TASK_RootId();
  struct Case {
    const char* name;
    std::vector<Rec> recs;
    std::map<std::uint32_t, Figures> want;
    std::vector<std::uint32_t> absent;
  };
  const Case cases[] = {
      // Undefined from the start up to the first report (count 1); the
      // root task that ran from the start becomes ready then.  The end of
      // the range closes every stay without counting it again.
      {"first report",
       {Idle(1000), Change(1500, A, R), Idle(3000)},
       {{A, Of({{U, 1, 500, 500}, {R, 1, 1500, 1500}})},
        {root, Of({{U, 1, 0, 0}, {R, 1, 500, 500}, {Y, 1, 1500, 1500}})}},
       {}},
      {"B runs while A runs",
       {Idle(1000), Change(1200, A, R), Change(2000, B, R), Idle(2600)},
       {{A, Of({{U, 1, 200, 200}, {R, 1, 800, 800}, {Y, 1, 600, 600}})},
        {B, Of({{U, 1, 1000, 1000}, {R, 1, 600, 600}})}},
       {}},
      // A's second report of ready (after B's) books nothing.
      {"the state it is in",
       {Idle(1000), Change(1200, A, Y), Change(1400, B, W), Change(1600, A, Y), Idle(2000)},
       {{A, Of({{U, 1, 200, 200}, {Y, 1, 800, 800}})}, {B, Of({{U, 1, 400, 400}, {W, 1, 600, 600}})}},
       {}},
      // The same report twice in a row is the task handled last: nothing.
      {"repeated report",
       {Idle(1000), Change(1200, A, S), Change(1300, A, S), Idle(1900)},
       {{A, Of({{U, 1, 200, 200}, {S, 1, 700, 700}})}},
       {}},
      {"state 7 is undefined",
       {Idle(1000), Change(1200, A, R), Change(1700, A, 7), Idle(2500)},
       {{A, Of({{U, 2, 1000, 800}, {R, 1, 500, 500}})}},
       {}},
      // A task that waits is not made ready when the next one runs.
      {"waiting before the next runs",
       {Idle(1000), Change(1200, A, R), Change(1500, A, W), Change(1600, B, R), Idle(2000)},
       {{A, Of({{U, 1, 200, 200}, {R, 1, 300, 300}, {W, 1, 500, 500}})},
        {B, Of({{U, 1, 600, 600}, {R, 1, 400, 400}})}},
       {}},
      {"the root task is not reported",
       {Idle(1000), Change(1200, root, W), Idle(1500)},
       {{root, Of({{U, 1, 0, 0}, {R, 1, 500, 500}})}},
       {}},
      {"negative times",
       {Idle(-5000), Change(-2000, A, R), Idle(1000)},
       {{A, Of({{U, 1, 3000, 3000}, {R, 1, 3000, 3000}})},
        {root, Of({{U, 1, 0, 0}, {R, 1, 3000, 3000}, {Y, 1, 3000, 3000}})}},
       {}},
      // A change of two records: the second one is not asked on its own.
      {"two records",
       {Idle(1000), Rec{1200, A, 0, 2}, Change(1300, B, R), Idle(2000)},
       {{A, Of({{U, 1, 200, 200}, {R, 1, 800, 800}})}},
       {B}},
      {"no data access",
       {Idle(1000), Rec{1200, A, R, 1, 0x2}, Idle(2000)},
       {{root, Of({{U, 1, 0, 0}, {R, 1, 1000, 1000}})}},
       {A}},
      {"no time",
       {Idle(1000), Change(kTraceTimeUnset, A, R), Change(1500, B, Y), Idle(2000)},
       {{B, Of({{U, 1, 500, 500}, {Y, 1, 500, 500}})}},
       {A}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Records t(k.recs);
    StatContext c;
    Prepare(c, t);
    ASSERT_EQ(RunToEnd(&t.object, c), 0);
    EXPECT_EQ(c.state, 0);
    EXPECT_EQ(c.rangeTotals[0], k.recs.back().time - k.recs.front().time);
    for (const auto& [id, want] : k.want) {
      SCOPED_TRACE(id);
      const StatTaskRecord* task = TaskOf(c, id);
      ASSERT_NE(task, nullptr);
      EXPECT_EQ(FiguresOf(*task), want);
    }
    for (const std::uint32_t id : k.absent) EXPECT_EQ(TaskOf(c, id), nullptr) << id;
    // Every task's stays fill the range.
    for (std::int32_t i = 0; i < c.taskRecordCount; ++i) {
      const StatTaskRecord& task = *c.taskRecords[static_cast<std::size_t>(i)];
      std::int64_t sum = 0;
      for (const StatStateTime& s : task.stateTimes) sum += s.total;
      EXPECT_EQ(sum, c.rangeTotals[0]) << task.taskText;
    }
  }
}

// Each task's entry shows its running time under the task's name, and the
// awareness reads the engine's record from the engine, not again.
TEST(StatTaskStateWalk, EntriesShowTheRunningTimeOfTheirTask) {
  Awareness awareness;
  Records t({Idle(1000), Change(1200, A, R), Change(2000, B, R), Change(2100, A, R), Idle(2600)});
  StatContext c;
  Prepare(c, t);
  t.reads = 0;
  ASSERT_EQ(RunToEnd(&t.object, c), 0);
  EXPECT_EQ(t.reads, 5);
  EXPECT_EQ(g_asked, 3);  // the records with a data access
  ASSERT_EQ(c.taskRecordCount, 3);
  EXPECT_EQ(c.orderCount, 3);
  for (std::int32_t i = 0; i < c.taskRecordCount; ++i) {
    const StatTaskRecord& task = *c.taskRecords[static_cast<std::size_t>(i)];
    ASSERT_NE(task.taskEntry, nullptr);
    EXPECT_EQ(task.taskEntry->key, &task);
    EXPECT_EQ(task.taskEntry->address, task.taskId);
    EXPECT_EQ(task.taskEntry->totalTime, task.stateTimes[R].total);
    EXPECT_EQ(std::string(task.taskEntry->displayName, task.taskEntry->displayLength), task.taskText);
  }
  EXPECT_EQ(TaskOf(c, A)->stateTimes[R].total, 800 + 500);
  EXPECT_EQ(TaskOf(c, A)->stateTimes[R].count, 2u);
  EXPECT_EQ(std::string(TaskOf(c, TASK_RootId())->taskText), "(root)");
  // The task-state table holds the states at the end: root ready, A
  // running, B ready.
  ASSERT_FALSE(c.taskStateTable.empty());
  EXPECT_EQ(c.taskStateTable[0], 0x12);
  EXPECT_EQ(c.taskStateTable[1] & 0xF, 0x2);
}

// A record that cannot be read ends the slice there; the next slice reads
// it again and the walk ends as one without the error does.
TEST(StatTaskStateWalk, AReadErrorResumesAtItsRecord) {
  Awareness awareness;
  const std::vector<Rec> recs{Idle(1000), Change(1200, A, R), Change(2000, B, R), Change(2300, B, W), Idle(2600)};
  Records plain(recs);
  StatContext whole;
  Prepare(whole, plain);
  ASSERT_EQ(RunToEnd(&plain.object, whole), 0);
  std::map<std::uint32_t, Figures> want;
  for (const std::uint32_t id : {A, B, TASK_RootId()}) want[id] = FiguresOf(*TaskOf(whole, id));

  Records t(recs);
  t.failAt = 2;
  t.failCount = 1;
  StatContext c;
  Prepare(c, t);
  EXPECT_EQ(STAT_TaskStateEngine(&t.object, c), 7);
  EXPECT_EQ(c.resumeRecord, 2);
  ASSERT_EQ(RunToEnd(&t.object, c), 0);
  for (const auto& [id, figures] : want) EXPECT_EQ(FiguresOf(*TaskOf(c, id)), figures) << id;
}

// The 1024 task records are the root task and 1023 reported ones; the
// next task ends the walk with "task overflow" at its record (the task
// that ran is ready from there), and the tasks so far keep their times up
// to the end of the range.
TEST(StatTaskStateWalk, The1025thTaskEndsTheWalk) {
  Awareness awareness;
  std::vector<Rec> recs{Idle(0)};
  for (std::uint32_t i = 1; i <= 1100; ++i) recs.push_back(Change(i * 10, 0x1000 + i, R));
  Records t(recs);
  StatContext c;
  Prepare(c, t);
  ASSERT_EQ(RunToEnd(&t.object, c), 0);
  EXPECT_EQ(c.state, 4);
  EXPECT_EQ(c.overflowRecord, 1024);
  EXPECT_EQ(c.taskRecordCount, kStatTaskLimit);
  EXPECT_EQ(TaskOf(c, 0x1000 + 1024), nullptr);
  const StatTaskRecord* last = TaskOf(c, 0x1000 + 1023);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->taskState, kStatTaskReady);
  EXPECT_EQ(last->stateTimes[R].total, 10);
  EXPECT_EQ(last->stateTimes[Y].total, 11000 - 10240);
  EXPECT_EQ(TaskOf(c, 0x1001)->stateTimes[Y].total, 11000 - 20);
  // The walk is over: a further slice changes nothing.
  const int readsBefore = t.reads;
  EXPECT_EQ(STAT_TaskStateEngine(&t.object, c), 0);
  EXPECT_EQ(t.reads, readsBefore);
}

// A task-state chart gets an event at the first record, at every change
// and at the last record, each with the states of all tasks after it.
TEST(StatTaskStateWalk, ChartEventsCarryTheStatesOfAllTasks) {
  Awareness awareness;
  Records t({Idle(1000), Change(1200, A, R), Idle(1300), Change(1500, B, W), Idle(2000)});
  StatContext c;
  STAT_InitContext(c, t.Slot(), 0x206, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  ASSERT_EQ(RunToEnd(&t.object, c), 0);
  struct Want {
    std::int32_t record;
    std::int64_t time;
    std::uint8_t byte0, byte1;  // root and A, B
  };
  const Want want[] = {{0, 1000, 0x01, 0x00}, {1, 1200, 0x12, 0x00}, {3, 1500, 0x12, 0x03}, {4, 2000, 0x12, 0x03}};
  const StatEvent* e = c.eventHead;
  for (const Want& w : want) {
    SCOPED_TRACE(w.record);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->position, static_cast<TracePosition>(w.record) * 65536);
    EXPECT_EQ(e->time, w.time);
    const auto* table = reinterpret_cast<const std::uint8_t*>(e->CoreEntries());
    EXPECT_EQ(table[0], w.byte0);
    EXPECT_EQ(table[1], w.byte1);
    e = e->next;
  }
  EXPECT_EQ(e, nullptr);
}

// Without an awareness hook nothing is reported: only the root task.
TEST(StatTaskStateWalk, WithoutAHookNoTaskIsFound) {
  listtest::TaskAwareness active;
  Records t({Idle(1000), Change(1200, A, R), Idle(2000)});
  StatContext c;
  Prepare(c, t);
  ASSERT_EQ(RunToEnd(&t.object, c), 0);
  EXPECT_EQ(c.taskRecordCount, 1);
  EXPECT_EQ(TaskOf(c, A), nullptr);
}

// ---- The window ---------------------------------------------------------------------------------

class StatTaskStateWindowTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    WIN_SetDisplayMaximum(160, 60, 1, 1);
    WIN_SetScreenSize(160, 60);
  }
  void TearDown() override {
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == &STAT_DrawTaskStateWindow) WIN_Close(*w);
    WIN_SetDisplayMaximum(80, 24, 1, 1);
    WIN_SetScreenSize(80, 24);
    LoadTest::TearDown();
  }
  static void DrawToEnd(WindowRecord& w) {
    for (int passes = 0; passes < 10000; ++passes) {
      WIN_SetCurrent(&w);
      const int rc = w.draw(w);
      WIN_AfterDraw(w, rc);
      const StatWindowState* s = STAT_WindowStateOf(w);
      if (rc != kStatDrawAgain && s && !s->processing) break;
    }
  }
  // A window over the records with the state counts and the running time.
  static WindowRecord* Open(Records& t) {
    STAT_BeginColumns();
    for (int column = 28; column <= 32; ++column) STAT_AddColumn(column);  // c.und .. c.susp
    STAT_AddColumn(14);                                                    // total.run
    StatTaskStateRequest request;
    request.slot = t.Slot();
    WindowRecord* w = STAT_OpenTaskStateWindow(request);
    if (w) w->geometry.width = static_cast<std::int16_t>(std::min<int>(w->bufferWidth, w->bufferLeft + w->contentWidth));
    return w;
  }
};

// A user sees one line per task: its name, how often it entered each
// state and how long it ran; the status line counts the tasks and the
// analysed time.
TEST_F(StatTaskStateWindowTest, TheWindowShowsEveryTask) {
  Awareness awareness;
  // 12800 units are a microsecond.
  Records t({Idle(0), Change(12800, A, R), Change(38400, B, R), Change(51200, A, R), Idle(64000)});
  WindowRecord* w = Open(t);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  // Root: ran 1us, then ready.  A: ran 2us and 1us.  B: ran 1us.  The
  // names (here the identifiers, the awareness keeps no task names) end
  // one cell before the colour marker at the end of the name column.
  const std::vector<std::string> want{
      "                                tasks: 3.           total:    5.000us",
      "                           task c.und  c.run  c.rdy  c.wait c.susp total.run",
      "                         (root)     1.     1.     1.     0.     0.    1.000us",
      "                       00000100     1.     2.     1.     0.     0.    3.000us",
      "                       00000200     1.     1.     1.     0.     0.    1.000us",
  };
  EXPECT_EQ(Text(*w), want);
}

// The status line after the 1025th task names the record.
TEST_F(StatTaskStateWindowTest, TheStatusLineNamesTheTaskOverflow) {
  Awareness awareness;
  std::vector<Rec> recs{Idle(0)};
  for (std::uint32_t i = 1; i <= 1030; ++i) recs.push_back(Change(i * 10, 0x1000 + i, R));
  Records t(recs);
  WindowRecord* w = Open(t);
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  const std::vector<std::string> text = Text(*w);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text[0].find("task overflow at 1024."), std::string::npos) << text[0];
}

// The command opens the window on the trace of its group; without a
// loaded file it shows only that.
TEST_F(StatTaskStateWindowTest, TheCommandOpensTheWindowOnItsTrace) {
  EXPECT_EQ(Run("Trace.STATistic.TASKState Count /FILE"), "") << Message();
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* x = WIN_At(i); x && x->draw == &STAT_DrawTaskStateWindow) w = x;
  ASSERT_NE(w, nullptr);
  WIN_SetCurrent(w);
  EXPECT_EQ(w->draw(*w), kStatDrawNotReady);
  const std::vector<std::string> text = Text(*w);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text[0].find("no file"), std::string::npos) << text[0];
  EXPECT_EQ(Run("Trace.STATistic.TASKState /BEFORE"), "##cbf_invcomm");
}

}  // namespace
