// Find, FindChange and FindAll run as command lines on the built-in
// simulator over trace files the test writes and loads with "Trace.LOAD":
// the reports on the message line, the FOUND() flag, the trace's current
// record, the continuation of a search, and the FindAll result list with
// its slices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/fetch_trace.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/core/tracemethod.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "window/win.h"
#include "window/wininput.h"
#include "window/windef.h"

namespace {

using Records = std::vector<std::int32_t>;

class TraceFindTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    // Every test starts without a search.
    TRACE_FreeSearch();
  }
  void TearDown() override {
    while (WindowRecord* w = WIN_At(0)) WIN_Close(*w);
    if (g_object) g_object->readFn = g_read ? g_read : g_object->readFn;
    g_object = nullptr;
    g_read = nullptr;
    g_breakAt = TRACE_UNSET;
    WIN_SetBreakFlag(false);
    OS_SetClockHooks(simtest::TickingClock());
    SimDebuggerTest::TearDown();
  }

  // Loads a trace of one program fetch per address, records first to
  // first + count - 1; the loaded object.
  TraceObject* Load(const std::vector<std::uint32_t>& addresses, std::int32_t first = 0,
                    const std::string& name = "find.ad") {
    std::vector<tracewriter::Fetch> fetches;
    for (std::size_t i = 0; i < addresses.size(); ++i)
      fetches.push_back({128 * static_cast<std::int64_t>(i + 1), addresses[i]});
    return fetchtrace::Load(dir_ / name, first, fetches);
  }

  // Addresses of records 0 to 100: 0x2000 at 10, 40 and 70, 0x3000 at
  // 100, 0x1000 elsewhere.
  static std::vector<std::uint32_t> HundredAndOne() {
    std::vector<std::uint32_t> a(101, 0x1000);
    a[10] = a[40] = a[70] = 0x2000;
    a[100] = 0x3000;
    return a;
  }

  // Runs the FindAll command line, which is to open its list; the list and
  // its scan.
  static void OpenFindAll(const std::string& line, WindowRecord** window, FindAllScan** scan) {
    ASSERT_EQ(Run(line), "");
    *window = WIN_At(0);
    ASSERT_NE(*window, nullptr);
    *scan = TRACE_FindAllScanOf(**window);
    ASSERT_NE(*scan, nullptr);
  }

  // With the clock, the FindAll of the address 0x2000 on the loaded trace:
  // the trace, the list and its scan.
  static void FindAllOf(TraceObject* loaded, const OsClockHooks* clock, TraceObject** object, WindowRecord** window,
                        FindAllScan** scan) {
    ASSERT_NE(loaded, nullptr);
    *object = loaded;
    OS_SetClockHooks(clock);
    OpenFindAll("Trace.FindAll Address 0x2000", window, scan);
  }

  static std::string Message() { return listtest::MessageText(); }
  static std::int32_t Current(TraceObject* o) { return o->wantedCell ? *o->wantedCell : -12345; }

  // Reads of these records fail on the loaded object.
  static inline TraceObject* g_object = nullptr;
  static inline TraceReadFn g_read = nullptr;
  static inline std::vector<std::int32_t> g_failing;
  // A read of this record asks for a user break.
  static inline std::int32_t g_breakAt = TRACE_UNSET;
  static int FailingRead(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
    if (n == g_breakAt) WIN_SetBreakFlag(true);
    for (std::int32_t f : g_failing)
      if (f == n) return 0x55;
    return g_read(o, n, out, mask);
  }
  void FailReads(TraceObject* o, Records records) {
    if (g_object) g_object->readFn = g_read;
    g_object = o;
    g_read = o->readFn;
    g_failing = std::move(records);
    o->readFn = &FailingRead;
  }
};

// A command line, the message it leaves and the current record after it
// (kUnchanged: not looked at).
struct Step {
  const char* line;
  const char* message;
  std::int32_t current;
  std::int32_t found;
};
constexpr std::int32_t kUnchanged = -12345;

void RunSteps(TraceObject* o, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    ZEV_FoundFlag() = -1;
    ASSERT_EQ(simtest::Run(step.line), "");
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    std::string shown(text);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(shown, step.message);
    if (step.current != kUnchanged) {
      EXPECT_EQ(*o->wantedCell, step.current);
    }
    EXPECT_EQ(ZEV_FoundFlag(), step.found);
  }
}

TEST_F(TraceFindTest, FindWithoutASearchForThisTraceAndDataIsNotSetUp) {
  TraceObject* o = Load(HundredAndOne());
  ASSERT_NE(o, nullptr);
  *o->wantedCell = 5;
  // No search yet: with or without a record.
  RunSteps(o, {{"Trace.Find", "not setup", 5, 1}, {"Trace.Find 20.", "not setup", 5, 1}});
  // A search of the data that was replaced since.
  RunSteps(o, {{"Trace.Find Address 0x2000", "found in (0.)--(100.) at 10.", 10, 1}});
  o = Load(HundredAndOne(), 0, "again.ad");
  RunSteps(o, {{"Trace.Find", "not setup", kUnchanged, 1}});
}

TEST_F(TraceFindTest, RepeatedFindsContinueFromTheLastHitOrTheGivenRecord) {
  TraceObject* o = Load(HundredAndOne());
  ASSERT_NE(o, nullptr);
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"forward through all hits and past the end, then from the start again",
       {{"Trace.Find Address 0x2000", "found in (0.)--(100.) at 10.", 10, 1},
        {"Trace.Find", "found in (11.)--(100.) at 40.", 40, 1},
        {"Trace.Find", "found in (41.)--(100.) at 70.", 70, 1},
        {"Trace.Find", "not found in (71.)--(100.)", TRACE_UNSET, 0},
        {"Trace.Find", "found in (0.)--(100.) at 10.", 10, 1}}},
      {"a record without conditions: the last conditions after that record",
       {{"Trace.Find Address 0x2000", "found in (0.)--(100.) at 10.", 10, 1},
        {"Trace.Find 50.", "found in (51.)--(100.) at 70.", 70, 1},
        {"Trace.Find 5.", "found in (6.)--(100.) at 10.", 10, 1}}},
      {"a record with conditions: from that record over the whole trace",
       {{"Trace.Find 41. Address 0x2000", "found in (42.)--(100.) at 70.", 70, 1}}},
      {"a range",
       {{"Trace.Find (20.)--(60.) Address 0x2000", "found in (20.)--(60.) at 40.", 40, 1},
        {"Trace.Find", "not found in (41.)--(60.)", TRACE_UNSET, 0}}},
      {"backwards",
       {{"Trace.Find Address 0x2000 /Back", "found in (100.)--(0.) at 70.", 70, 1},
        {"Trace.Find /Back", "found in (69.)--(0.) at 40.", 40, 1},
        {"Trace.Find", "found in (41.)--(100.) at 70.", 70, 1},
        {"Trace.Find 5. /Back", "not found in (4.)--(0.)", TRACE_UNSET, 0}}},
      {"from the last record nothing is examined",
       {{"Trace.Find Address 0x3000", "found in (0.)--(100.) at 100.", 100, 1},
        {"Trace.Find", "not found in (101.)--(100.)", TRACE_UNSET, 0}}},
      {"a range beyond the records is clipped",
       {{"Trace.Find (90.)--(500.) Address 0x3000", "found in (90.)--(100.) at 100.", 100, 1},
        {"Trace.Find (0.)--(30.) Address 0x2000 /Back", "found in (30.)--(0.) at 10.", 10, 1},
        {"Trace.Find 25. /Back", "found in (24.)--(0.) at 10.", 10, 1}}},
      {"conditions that never hold",
       {{"Trace.Find Address 0x4000", "not found in (0.)--(100.)", TRACE_UNSET, 0}}},
      {"a short form and OR",
       {{"Trace.F Address 0x3000 OR Address 0x2000", "found in (0.)--(100.) at 10.", 10, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *o->wantedCell = TRACE_UNSET;
    RunSteps(o, c.steps);
  }
}

TEST_F(TraceFindTest, NoFindSetsTheSearchUpAtItsStart) {
  TraceObject* o = Load(HundredAndOne());
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(Run("Trace.Find 30. Address 0x2000 /NoFind"), "");
  EXPECT_EQ(*o->wantedCell, 30);
  EXPECT_EQ(ZEV_FoundFlag(), 0);
  RunSteps(o, {{"Trace.Find", "found in (31.)--(100.) at 40.", 40, 1}});
  // Without a record the start is unset: the search begins at the first record.
  ASSERT_EQ(Run("Trace.Find Address 0x2000 /NoFind"), "");
  EXPECT_EQ(*o->wantedCell, TRACE_UNSET);
  RunSteps(o, {{"Trace.Find", "found in (0.)--(100.) at 10.", 10, 1}});
}

TEST_F(TraceFindTest, FindChangeReportsEachValueOnce) {
  struct Case {
    const char* items;
    std::vector<std::uint32_t> values;  // addresses of records 0, 1 ...
    std::vector<Step> steps;            // after the FindChange
  };
  const Case cases[] = {
      {"Address",
       {5, 5, 7, 5},
       {{"Trace.Find", "found in (1.)--(3.) at 2. set of 2.", 2, 1},
        {"Trace.Find", "not found in (3.)--(3.) set of 2.", TRACE_UNSET, 0}}},
      // Without items the value is the address of each fetch.
      {"",
       {5, 5, 7, 5},
       {{"Trace.Find", "found in (1.)--(3.) at 2. set of 2.", 2, 1},
        {"Trace.Find", "not found in (3.)--(3.) set of 2.", TRACE_UNSET, 0}}},
      // The value 0 is new once.
      {"Address",
       {0, 0, 3, 0, 3},
       {{"Trace.Find", "found in (1.)--(4.) at 2. set of 2.", 2, 1},
        {"Trace.Find", "not found in (3.)--(4.) set of 2.", TRACE_UNSET, 0}}},
      // Values that meet at the same entry of the set (32779 apart).
      {"Address",
       {0x10, 0x10 + 32779, 0x10, 0x10 + 2 * 32779, 0x10 + 32779},
       {{"Trace.Find", "found in (1.)--(4.) at 1. set of 2.", 1, 1},
        {"Trace.Find", "found in (2.)--(4.) at 3. set of 3.", 3, 1},
        {"Trace.Find", "not found in (4.)--(4.) set of 3.", TRACE_UNSET, 0}}},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("FindChange ") + c.items);
    TraceObject* o = Load(c.values, 0, "change" + std::to_string(file++) + ".ad");
    ASSERT_NE(o, nullptr);
    const std::string line = std::string("Trace.FindChange ") + c.items;
    const std::string last = std::to_string(c.values.size() - 1);
    RunSteps(o, {{line.c_str(), ("found in (0.)--(" + last + ".) at 0. set of 1.").c_str(), 0, 1}});
    RunSteps(o, c.steps);
    // A new FindChange starts with an empty set.
    RunSteps(o, {{line.c_str(), ("found in (0.)--(" + last + ".) at 0. set of 1.").c_str(), 0, 1}});
  }
}

TEST_F(TraceFindTest, RecordsThatCannotBeReadAreNoHits) {
  TraceObject* o = Load(HundredAndOne());
  ASSERT_NE(o, nullptr);
  FailReads(o, {40});
  RunSteps(o, {{"Trace.Find Address 0x2000", "found in (0.)--(100.) at 10.", 10, 1},
               {"Trace.Find", "found in (11.)--(100.) at 70.", 70, 1}});
  FailReads(o, {10, 40, 70});
  RunSteps(o, {{"Trace.Find Address 0x2000", "not found in (0.)--(100.)", TRACE_UNSET, 0}});
  // FindChange: a record that cannot be read brings no value.
  o = Load({5, 6, 6, 7}, 0, "change.ad");
  FailReads(o, {1});
  RunSteps(o, {{"Trace.FindChange Address", "found in (0.)--(3.) at 0. set of 1.", 0, 1},
               {"Trace.Find", "found in (1.)--(3.) at 2. set of 2.", 2, 1}});
}

TEST_F(TraceFindTest, AUserBreakEndsTheSearchWhereItWas) {
  std::vector<std::uint32_t> addresses(20000, 0x1000);
  addresses[14000] = 0x2000;
  TraceObject* o = Load(addresses);
  ASSERT_NE(o, nullptr);
  *o->wantedCell = 3;
  FailReads(o, {});
  g_breakAt = 5000;
  RunSteps(o, {{"Trace.Find Address 0x2000", "interrupted", 3, 0}});
  WIN_SetBreakFlag(false);
  g_breakAt = TRACE_UNSET;
  // The search stays set up: its repeat runs from the current record.
  RunSteps(o, {{"Trace.Find", "found in (4.)--(19999.) at 14000.", 14000, 1}});
}

TEST_F(TraceFindTest, BadInputLeavesThroughTheErrorTrap) {
  TraceObject* o = Load(HundredAndOne());
  ASSERT_NE(o, nullptr);
  RunSteps(o, {{"Trace.Find Address 0x2000", "found in (0.)--(100.) at 10.", 10, 1}});
  for (const char* line : {"Trace.Find Address 0x2000 /NoSuchOption", "Trace.Find NoSuchItem",
                           "Trace.FindChange Address /Back /Foo"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(Run(line), "");
  }
  // The search set up before is still there.
  RunSteps(o, {{"Trace.Find", "found in (11.)--(100.) at 40.", 40, 1}});
}

// ---- FindAll ---------------------------------------------------------------------------------------

// A clock that moves on by 20 ms at each look: a 100 ms slice of the
// FindAll scan ends after a few thousand records.
std::uint64_t g_fastUs = 2'000'000'000;
std::uint64_t FastMonotonic() { return g_fastUs += 20'000; }
std::uint64_t FastWall() { return g_fastUs; }
void FastSleep(std::uint64_t us) { g_fastUs += us; }
const OsClockHooks kFastClock{&FastMonotonic, &FastWall, &FastSleep};

// Records 0 to count - 1; every record whose number is a multiple of
// `every` fetches 0x2000, the others 0x1000.
std::vector<std::uint32_t> EveryNth(std::int32_t count, std::int32_t every, std::int32_t offset = 0) {
  std::vector<std::uint32_t> a(static_cast<std::size_t>(count), 0x1000);
  for (std::int32_t n = offset; n < count; n += every) a[static_cast<std::size_t>(n)] = 0x2000;
  return a;
}

Records Expected(std::int32_t count, std::int32_t every, std::int32_t offset = 0) {
  Records r;
  for (std::int32_t n = offset; n < count; n += every) r.push_back(n);
  return r;
}

// Draw passes of the result window until the scan is complete; the passes.
int DrawUntilDone(WindowRecord& w, FindAllScan& scan) {
  int passes = 0;
  while (passes < 1000) {
    ++passes;
    TRACE_ListDraw(w);
    if (scan.done) break;
  }
  return passes;
}

Records Hits(const FindAllScan& scan) {
  return Records(scan.head.records, scan.head.records + scan.head.count);
}

// The record numbers of the rows drawn.
Records ShownRecords(WindowRecord& w) {
  Records shown;
  const int rows = std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop);
  for (int row = 0; row < rows; ++row) {
    const std::uint32_t* body = w.Body() + static_cast<std::ptrdiff_t>(row) * w.bufferWidth;
    std::string left;
    for (int k = -w.headerColumns; k < 0; ++k) left += static_cast<char>(body[k] & 0xFF);
    const auto digits = left.find_first_of("T+-0123456789");
    if (digits == std::string::npos) continue;
    std::string field = left.substr(digits);
    while (!field.empty() && !std::isdigit(static_cast<unsigned char>(field.back()))) field.pop_back();
    if (field.empty()) continue;
    const char sign = field[0];
    const int magnitude = std::atoi(field.c_str() + (std::isdigit(static_cast<unsigned char>(sign)) ? 0 : 1));
    shown.push_back(sign == '-' ? -magnitude : magnitude);
  }
  return shown;
}

// The text above the record column, blanks trimmed.
std::string StatusField(WindowRecord& w) {
  const std::uint32_t* line = w.BufferStart() + static_cast<std::ptrdiff_t>(std::max(w.bufferTop - 1, 0)) * w.bufferWidth;
  std::string text;
  for (int k = 0; k < w.bufferLeft; ++k) text += static_cast<char>(line[k] & 0xFF);
  const auto a = text.find_first_not_of(" \x1A");
  if (a == std::string::npos) return {};
  return text.substr(a, text.find_last_not_of(" \x1A") - a + 1);
}

TEST_F(TraceFindTest, FindAllListsEveryHitOverSeveralSlices) {
  constexpr std::int32_t kCount = 30000;
  TraceObject* o = Load(EveryNth(kCount, 7));
  ASSERT_NE(o, nullptr);
  struct Case {
    const char* line;
    Records expected;
  };
  Records backward = Expected(kCount, 7);
  std::reverse(backward.begin(), backward.end());
  Records ranged;
  for (std::int32_t n : Expected(kCount, 7))
    if (n >= 1000 && n <= 20000) ranged.push_back(n);
  const Case cases[] = {
      {"Trace.FindAll Address 0x2000", Expected(kCount, 7)},
      {"Trace.FindAll Address 0x2000 /Back", backward},
      {"Trace.FindAll (1000.)--(20000.) Address 0x2000", ranged},
      {"Trace.FA Address 0x2000 /List Address", Expected(kCount, 7)},
      {"Trace.FindAll Address 0x4000", {}},
  };
  OS_SetClockHooks(&kFastClock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(Run(c.line), "");
    WindowRecord* w = WIN_At(0);
    ASSERT_NE(w, nullptr);
    FindAllScan* scan = TRACE_FindAllScanOf(*w);
    ASSERT_NE(scan, nullptr);
    const int passes = DrawUntilDone(*w, *scan);
    ASSERT_TRUE(scan->done);
    if (!c.expected.empty()) {
      EXPECT_GT(passes, 3) << "the scan ran in one slice";
    }
    EXPECT_EQ(Hits(*scan), c.expected);
    EXPECT_EQ(w->contentHeight, static_cast<std::int32_t>(c.expected.size()));
    // The window shows the first hits in their order.
    // Drawn with the fast clock a pass may end early: draw until complete.
    for (int pass = 0; pass < 100 && TRACE_ListDraw(*w) == 4; ++pass) {
    }
    const Records shown = ShownRecords(*w);
    const Records head(c.expected.begin(), c.expected.begin() + std::min(c.expected.size(), shown.size()));
    EXPECT_EQ(shown, head);
    if (!c.expected.empty()) {
      EXPECT_FALSE(shown.empty());
    }
    // The hit count stands as the title of the record column.
    EXPECT_EQ(StatusField(*w), std::to_string(c.expected.size()));
    WIN_Close(*w);
  }
}

TEST_F(TraceFindTest, FindAllWithListTakesTheItemsAfterTheOption) {
  TraceObject* o = Load(HundredAndOne());
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(Run("Trace.FindAll Address 0x2000 /List Address"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(TRACE_ListState(*w), nullptr);
  EXPECT_EQ(TRACE_ListState(*w)->itemCount, 1);
  ASSERT_NE(TRACE_FindAllScanOf(*w), nullptr);
  DrawUntilDone(*w, *TRACE_FindAllScanOf(*w));
  EXPECT_EQ(Hits(*TRACE_FindAllScanOf(*w)), (Records{10, 40, 70}));
}

TEST_F(TraceFindTest, APrintedFindAllListHoldsEveryHitOnce) {
  constexpr std::int32_t kCount = 3000;
  TraceObject* o = Load(EveryNth(kCount, 7, 2));
  ASSERT_NE(o, nullptr);
  std::string error;
  std::vector<std::string> lines;
  ASSERT_NO_FATAL_FAILURE(listtest::PrintInFolder(dir_.path(), "WinPrint.Trace.FindAll Address 0x2000 /List Address", &error, &lines));
  ASSERT_EQ(error, "");
  Records printed;
  for (const std::string& l : lines) {
    if (l.size() < 2 || (l[0] != '+' && l[0] != 'T') || !std::isdigit(static_cast<unsigned char>(l[1]))) continue;
    printed.push_back(std::stoi(l.substr(1, l.find_first_not_of("0123456789", 1) - 1)));
    EXPECT_NE(l.find("P:00002000"), std::string::npos) << l;
  }
  EXPECT_EQ(printed, Expected(kCount, 7, 2));
}

TEST_F(TraceFindTest, FindAllStartsAgainWhenTheTraceIsReplaced) {
  constexpr std::int32_t kCount = 30000;
  TraceObject* o = nullptr;
  WindowRecord* w = nullptr;
  FindAllScan* scan = nullptr;
  ASSERT_NO_FATAL_FAILURE(FindAllOf(Load(EveryNth(kCount, 7)), &kFastClock, &o, &w, &scan));
  // Half-way through the first scan the trace gets new data: the hits
  // found so far go.
  TRACE_ListDraw(*w);
  ASSERT_FALSE(scan->done);
  ASSERT_GT(scan->hitCount, 0);
  const std::int32_t generation = o->generation;
  TraceObject* again = Load(EveryNth(kCount, 11, 3), 0, "again.ad");
  ASSERT_EQ(again, o);
  ASSERT_NE(o->generation, generation);
  DrawUntilDone(*w, *scan);
  EXPECT_EQ(Hits(*scan), Expected(kCount, 11, 3));
  // And once more after it was complete.
  Load(EveryNth(kCount, 13, 5), 0, "third.ad");
  ASSERT_TRUE(scan->done);
  DrawUntilDone(*w, *scan);
  TRACE_ListDraw(*w);
  EXPECT_TRUE(scan->done);
  EXPECT_EQ(Hits(*scan), Expected(kCount, 13, 5));
}

// A clock that moves on by 1 ms at each look: the scan's slice ends after
// a hundred looks, while the rows of a pass take a few.
std::uint64_t g_slowUs = 3'000'000'000;
std::uint64_t SlowMonotonic() { return g_slowUs += 1'000; }
std::uint64_t SlowWall() { return g_slowUs; }
void SlowSleep(std::uint64_t us) { g_slowUs += us; }
const OsClockHooks kSlowClock{&SlowMonotonic, &SlowWall, &SlowSleep};

// While the scan runs every pass draws the hits found so far and shows the
// scan's progress: half of the range covered is half of the full 200.
TEST_F(TraceFindTest, ARunningFindAllShowsItsHitsAndTheSearchProgress) {
  constexpr std::int32_t kCount = 400000;
  TraceObject* o = nullptr;
  WindowRecord* w = nullptr;
  FindAllScan* scan = nullptr;
  ASSERT_NO_FATAL_FAILURE(FindAllOf(Load(EveryNth(kCount, 3)), &kSlowClock, &o, &w, &scan));
  const int rows = std::min<int>(w->geometry.height - w->geometry.shownTop, w->bufferHeight - w->bufferTop);
  ASSERT_GT(rows, 3);
  int running = 0;
  for (int pass = 0; pass < 200 && !scan->done; ++pass) {
    TRACE_ListDraw(*w);
    if (scan->done) break;
    ++running;
    SCOPED_TRACE(running);
    const Records hits = Hits(*scan);
    const Records head(hits.begin(), hits.begin() + std::min<std::size_t>(hits.size(), static_cast<std::size_t>(rows)));
    EXPECT_EQ(ShownRecords(*w), head);
    EXPECT_EQ(w->screen.progressText, "Searching...");
    const std::int64_t expected = std::int64_t{scan->cursor} / 256 * 200 / ((kCount - 1) / 256);
    EXPECT_NEAR(w->screen.progress, std::max<std::int64_t>(expected, 1), 1);
    EXPECT_TRUE(WIN_DrawIncomplete());
  }
  EXPECT_GT(running, 2) << "the scan ran in one slice";
  ASSERT_TRUE(scan->done);
  EXPECT_EQ(Hits(*scan), Expected(kCount, 3));
  // Done: the window shows the loaded trace's state again.
  TRACE_ListDraw(*w);
  EXPECT_EQ(w->screen.progress, -2);
  EXPECT_EQ(w->screen.progressText, "LOAD");
}

// A rescan that finds fewer hits than the list was scrolled by shows a run
// of the new hits that fills the rows, none of the old ones.
TEST_F(TraceFindTest, AScrolledFindAllListShowsOnlyTheHitsOfTheRescan) {
  constexpr std::int32_t kCount = 30000;
  TraceObject* o = nullptr;
  WindowRecord* w = nullptr;
  FindAllScan* scan = nullptr;
  ASSERT_NO_FATAL_FAILURE(FindAllOf(Load(EveryNth(kCount, 7)), &kFastClock, &o, &w, &scan));
  DrawUntilDone(*w, *scan);
  std::int32_t columns = 0, moved = 0;
  ASSERT_GT(TRACE_ListScroll(*w, 0, 3000, &columns, &moved, -1), 0);
  ASSERT_EQ(moved, 3000);
  for (int pass = 0; pass < 100 && TRACE_ListDraw(*w) == 4; ++pass) {
  }
  ASSERT_EQ(ShownRecords(*w).front(), 3000 * 7);

  struct Case {
    const char* file;
    std::int32_t every;
  };
  // 30 hits: fewer than the rows; 300 hits: more than the rows, fewer than
  // the scroll.
  const Case cases[] = {{"thirty.ad", 1000}, {"three-hundred.ad", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(Load(EveryNth(kCount, c.every), 0, c.file), o);
    DrawUntilDone(*w, *scan);
    for (int pass = 0; pass < 100 && TRACE_ListDraw(*w) == 4; ++pass) {
    }
    const Records hits = Expected(kCount, c.every);
    ASSERT_EQ(Hits(*scan), hits);
    const Records shown = ShownRecords(*w);
    const int rows = std::min<int>(w->geometry.height - w->geometry.shownTop, w->bufferHeight - w->bufferTop);
    const std::int32_t visible = std::min(static_cast<std::int32_t>(hits.size()), rows);
    const std::int32_t top = w->geometry.scrollLine;
    ASSERT_GE(top, 0);
    ASSERT_LE(top, static_cast<std::int32_t>(hits.size()) - visible);
    EXPECT_EQ(shown, Records(hits.begin() + top, hits.begin() + top + visible));
  }
}

// A record that cannot be read stops the slice there; the next pass, which
// the window asks for, reads it again, and the hits miss none.
TEST_F(TraceFindTest, AFindAllReadErrorIsRetriedByTheNextPass) {
  TraceObject* o = Load(HundredAndOne());
  ASSERT_NE(o, nullptr);
  FailReads(o, {40});
  WindowRecord* w = nullptr;
  FindAllScan* scan = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenFindAll("Trace.FindAll Address 0x2000", &w, &scan));
  EXPECT_EQ(scan->object, o);
  WIN_SetDrawIncomplete(false);
  TRACE_ListDraw(*w);
  EXPECT_FALSE(scan->done);
  EXPECT_EQ(scan->cursor, 39);
  EXPECT_EQ(Hits(*scan), Records{10});
  EXPECT_TRUE(WIN_DrawIncomplete());
  EXPECT_EQ(w->screen.progressText, "Searching...");
  // Still failing: the scan waits at the record.
  WIN_SetDrawIncomplete(false);
  TRACE_ListDraw(*w);
  EXPECT_EQ(scan->cursor, 39);
  EXPECT_TRUE(WIN_DrawIncomplete());
  // Readable again: the scan goes on with it.
  g_failing.clear();
  DrawUntilDone(*w, *scan);
  EXPECT_EQ(Hits(*scan), (Records{10, 40, 70}));
}

}  // namespace
