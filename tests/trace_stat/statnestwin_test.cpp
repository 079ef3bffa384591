// The nesting statistic window over the flow traces of the QEMU reference
// recordings, drawn as the printer draws it: the status line counts the
// functions and shows the analysed and the interrupt time, every function
// (every call path of TREE) has a line with its calls, LINKage counts only
// the functions it measured, and a second window waits while the first
// owns the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "cpu/discache.h"
#include "tests/trace_display/task_awareness.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_stat/nest_counts.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "tests/trace_stat/slice_clock.h"
#include "tests/trace_stat/window_text.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowtypes.h"
#include "trace/stat/statcolumn.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statnestrun.h"
#include "trace/stat/statnestwin.h"
#include "trace/stat/statprogram.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using stattext::LineText;
using stattext::Text;

using statrecording::kTick;


// The exception entry of both programs, where the trap arrives.
constexpr std::uint32_t kExceptionEntry = 0x10000020;
constexpr std::uint32_t kInterruptMarker = 0x20000;

// A flow trace of a recording's executed addresses (the program loaded),
// the trap's exception marked as the trace records it; records without
// flow in front make the walk take several slices.
struct FlowTrace : heldtrace::FlowTrace {
  FlowTrace(const std::vector<std::uint32_t>& pcs, bool interrupts, std::size_t padding)
      : heldtrace::FlowTrace(RecordsOf(pcs, interrupts, padding)) {}

  static std::vector<TraceRecord> RecordsOf(const std::vector<std::uint32_t>& pcs, bool interrupts,
                                            std::size_t padding) {
    std::vector<TraceRecord> records(padding);
    for (TraceRecord& r : records) {
      TRACE_ClearRecord(r);
      r.timestamp = 0;
    }
    for (TraceRecord& r : statrecording::FlowRecords(pcs)) {
      heldtrace::ProgramAccess(r);
      if (interrupts && r.logicalAddress.offset == kExceptionEntry) {
        TraceRecord marker;
        TRACE_ClearRecord(marker);
        marker.flags = kInterruptMarker;
        marker.timestamp = r.timestamp;
        records.push_back(marker);
      }
      records.push_back(r);
    }
    records.push_back(heldtrace::ClosingRecord(pcs.back(), static_cast<std::int64_t>(pcs.size()) * kTick));
    return records;
  }
};

class NestWindowTest : public flowref::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    WIN_SetDisplayMaximum(200, 80, 1, 1);
    WIN_SetScreenSize(200, 80);
  }
  void TearDown() override {
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == &STAT_DrawNestingWindow) WIN_Close(*w);
    WIN_SetDisplayMaximum(80, 24, 1, 1);
    WIN_SetScreenSize(80, 24);
    CacheTest::TearDown();
  }
  void Load(const std::string& recording) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(recording + ".elf")), "") << Message();
    ANA_ResetCodeLines();
    DIS_ResetCache();
  }

  // A window of the value word with the default columns of its table, for
  // a command of its own (a window of the same command would be reused).
  static WindowRecord* Open(TraceObject** cell, std::uint32_t value, std::uint32_t linkage = 0,
                            bool accumulate = false) {
    static int opened = 0;
    WIN_SetDefiningCommand("nesting window " + std::to_string(++opened), "");
    STAT_BeginColumns();
    STAT_AddDefaultColumns(value & kStatNestLinkage ? StatColumnTable::Link
                           : value & kStatNestTree  ? StatColumnTable::Tree
                                                    : StatColumnTable::Function);
    StatNestingRequest request;
    request.valueWord = value;
    request.slot = cell;
    request.linkageFunction = AddressValue{linkage, kAccessProgram};
    request.options.accumulate = accumulate ? 1 : 0;
    WindowRecord* w = STAT_OpenNestingWindow(request);
    if (w) w->geometry.width = static_cast<std::int16_t>(std::min<int>(w->bufferWidth, w->bufferLeft + w->contentWidth));
    if (w) w->geometry.height = static_cast<std::int16_t>(w->bufferHeight);
    return w;
  }
  // Draws a window as the printer does: again while it answers 3 or 4.
  static int Print(WindowRecord& w) {
    w.kind = kWinKindPrint;
    int rc = 0;
    for (int k = 0; k < 100000; ++k) {
      WIN_SetCurrent(&w);
      rc = w.draw(w);
      if (rc != kStatDrawHeld && rc != kStatDrawAgain) break;
    }
    return rc;
  }
  // The status line.
  static std::string Status(const WindowRecord& w) {
    const std::vector<std::string> lines = Text(w);
    return lines.empty() ? std::string() : lines[0];
  }
  // A row: the name in the name column (its last path part), where the
  // body's name cell begins, and the count after the four times of the
  // default columns (-1 for an entry without one, the root).
  struct Row {
    std::string name;
    std::size_t nameCell = 0;
    std::int64_t count = -1;
  };
  static std::vector<Row> Rows(const WindowRecord& w) {
    std::vector<Row> rows;
    const std::vector<std::string> lines = Text(w);
    const auto left = static_cast<std::size_t>(w.bufferLeft);
    static const std::regex name(R"((\S+)\s*$)");
    static const std::regex count(R"((\S+s)\s+(\S+s)\s+(\S+s)\s+(\S+s)\s+(\d+)\.)");
    for (auto i = static_cast<std::size_t>(w.headerLines); i < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (l.size() <= left) continue;
      const std::string head = l.substr(0, left), body = l.substr(left);
      std::smatch m;
      if (!std::regex_search(head, m, name)) continue;
      Row row;
      row.name = m[1];
      if (const auto slash = row.name.rfind('\\'); slash != std::string::npos) row.name = row.name.substr(slash + 1);
      row.nameCell = body.find(row.name);
      if (std::regex_search(body, m, count)) row.count = std::stoll(m[5]);
      rows.push_back(row);
    }
    return rows;
  }
  // The calls per function of the rows (summed over the call paths).
  static std::map<std::string, std::uint64_t> Calls(const std::vector<Row>& rows) {
    std::map<std::string, std::uint64_t> calls;
    for (const Row& r : rows)
      if (r.count >= 0) calls[r.name] += static_cast<std::uint64_t>(r.count);
    return calls;
  }
  static std::size_t Counted(const std::vector<Row>& rows) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.count > 0; }));
  }
  static std::string Funcs(std::size_t n) { return "funcs: " + std::to_string(n) + "."; }
};

// A printed Func window: one line per function with as many calls as the
// recording has entries into it, the number of functions, the analysed
// time and the trap handler's time as interrupt time in the status line.
TEST_F(NestWindowTest, APrintedFuncWindowListsTheCallsOfEveryFunction) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Load(recording);
    FlowTrace trace(statrecording::Pcs(recording), true, 0);
    WindowRecord* w = Open(&trace.cell, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Print(*w), kStatDrawDone);
    const std::vector<Row> rows = Rows(*w);
    const std::map<std::string, std::uint64_t> want = nestcounts::Calls(recording);
    EXPECT_EQ(Calls(rows), want);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().name, "(root)");
    // The line below the status line says how a call is timed.
    const std::vector<std::string> lines = Text(*w);
    ASSERT_GT(lines.size(), 1u);
    EXPECT_NE(lines[1].find("call time: entry to return instruction; the return is the caller's"), std::string::npos)
        << lines[1];
    const std::string status = Status(*w);
    EXPECT_EQ(status.find(Funcs(want.size())), 32u) << status;
    EXPECT_NE(status.find("total: "), std::string::npos) << status;
    EXPECT_NE(status.find("  intr:"), std::string::npos) << status;
    WIN_Close(*w);
  }
}

// TREE: a line per call path, each below its caller in the tree cell, the
// calls of a function's paths adding up to its calls.
TEST_F(NestWindowTest, ATreeWindowHasALinePerCallPath) {
  Load("stat_O0");
  FlowTrace trace(statrecording::Pcs("stat_O0"), true, 0);
  WindowRecord* w = Open(&trace.cell, kStatNestTree);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Print(*w), kStatDrawDone);
  const std::vector<Row> rows = Rows(*w);
  EXPECT_EQ(Calls(rows), nestcounts::Calls("stat_O0"));
  EXPECT_NE(Status(*w).find(Funcs(rows.size() - 1)), std::string::npos) << Status(*w);
  // _start, main and fib's recursion: every call one level deeper.
  std::vector<std::size_t> fibs;
  std::size_t start = 0, main = 0;
  for (const Row& r : rows) {
    if (r.name == "_start") start = r.nameCell;
    if (r.name == "main") main = r.nameCell;
    if (r.name == "fib") fibs.push_back(r.nameCell);
  }
  EXPECT_GT(main, start);
  ASSERT_GT(fibs.size(), 2u);
  for (std::size_t i = 1; i < fibs.size(); ++i) EXPECT_GT(fibs[i], fibs[i - 1]);
}

// LINKage of leaf books its calls on the callers: "funcs: " counts only
// the functions with calls, not every line.
TEST_F(NestWindowTest, LinkageCountsOnlyTheFunctionsItMeasured) {
  Load("stat_O0");
  FlowTrace trace(statrecording::Pcs("stat_O0"), true, 0);
  WindowRecord* w = Open(&trace.cell, kStatNestLinkage, 0x100000dc);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Print(*w), kStatDrawDone);
  const std::vector<Row> rows = Rows(*w);
  const std::size_t counted = Counted(rows);
  EXPECT_GT(counted, 0u);
  EXPECT_LT(counted + 1, rows.size()) << "lines without calls besides the root";
  EXPECT_NE(Status(*w).find(Funcs(counted)), std::string::npos) << Status(*w);
}

// "  intr:" stands beside "total: " only when the range has interrupts.
TEST_F(NestWindowTest, TheInterruptTimeIsShownOnlyWithInterrupts) {
  Load("stat_O0");
  const std::vector<std::uint32_t> all = statrecording::Pcs("stat_O0");
  const auto trap = std::find(all.begin(), all.end(), kExceptionEntry);
  ASSERT_NE(trap, all.end());
  const std::vector<std::uint32_t> beforeTrap(all.begin(), trap);
  for (const bool interrupts : {true, false}) {
    SCOPED_TRACE(interrupts);
    FlowTrace trace(interrupts ? all : beforeTrap, true, 0);
    WindowRecord* w = Open(&trace.cell, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Print(*w), kStatDrawDone);
    const std::string status = Status(*w);
    EXPECT_NE(status.find("total: "), std::string::npos) << status;
    EXPECT_EQ(status.find("intr:") != std::string::npos, interrupts) << status;
    WIN_Close(*w);
  }
}

using statclock::ClockGuard;
using statclock::kTicking;

// Two screen windows: the one opened second shows only its busy status
// line while the first owns the engine, and the full table once the first
// is done.
TEST_F(NestWindowTest, ASecondWindowIsBusyUntilTheFirstHasFinished) {
  Load("stat_O0");
  FlowTrace trace(statrecording::Pcs("stat_O0"), true, 8000);
  WindowRecord* first = Open(&trace.cell, 0);
  WindowRecord* second = Open(&trace.cell, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  const auto draw = [](WindowRecord& w) {
    WIN_SetCurrent(&w);
    return w.draw(w);
  };
  const StatWindowState& s1 = *STAT_WindowStateOf(*first);
  const StatWindowState& s2 = *STAT_WindowStateOf(*second);
  ClockGuard clock(&kTicking);
  draw(*first);
  ASSERT_TRUE(s1.busy) << "the walk takes several slices";
  int passes = 0;
  while (s1.busy && ++passes < 100000) {
    EXPECT_EQ(draw(*second), kStatDrawAgain);
    EXPECT_TRUE(s2.busy);
    EXPECT_EQ(NEST_EngineOwner(), s1.context->contextSerial);
    EXPECT_TRUE(Rows(*second).empty());
    draw(*first);
  }
  EXPECT_GT(passes, 1);
  EXPECT_FALSE(s1.busy);
  while (s2.busy && ++passes < 200000) draw(*second);
  EXPECT_FALSE(s2.busy);
  EXPECT_EQ(Calls(Rows(*second)), Calls(Rows(*first)));
  EXPECT_EQ(Calls(Rows(*second))["fib"], nestcounts::Calls("stat_O0")["fib"]);
}

// The state of the analysis at column 56 of the status line: the error
// states with their record, else ACCUMULATE or the analysed range.
TEST_F(NestWindowTest, TheStatusLineNamesTheStateOfTheAnalysis) {
  Load("stat_O0");
  FlowTrace trace(statrecording::Pcs("stat_O0"), true, 0);
  struct Case {
    std::int32_t state;
    bool accumulate;
    std::int32_t firstRecord;  // -1: the whole range
    const char* text;
  };
  const Case cases[] = {
      {1, false, -1, "function overflow at 1234."}, {2, false, -1, "stack overflow at 1234."},
      {3, false, -1, "stack underflow at 1234."},   {4, false, -1, "task overflow at 1234."},
      {10, false, -1, "memory overflow"},           {11, false, -1, "streaming is off"},
      {-1, false, -1, "alignment of trace data failed"}, {0, true, -1, "ACCUMULATE"},
      {0, false, 5, "range: "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    WindowRecord* w = Open(&trace.cell, 0, 0, k.accumulate);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Print(*w), kStatDrawDone);
    StatContext& c = *STAT_WindowStateOf(*w)->context;
    c.state = k.state;
    c.overflowRecord = 1234;
    if (k.firstRecord >= 0) c.firstRecord = k.firstRecord;
    ASSERT_EQ(Print(*w), kStatDrawDone);
    const std::string status = Status(*w);
    EXPECT_EQ(status.find(k.text), 32u + 56u) << status;
    WIN_Close(*w);
  }
}

// The commands of the group: the kind word of each row's context, the
// function analyses per task while an RTOS awareness is loaded, the
// function of LINKage, the options, and the toolbar of function and task
// analyses.
TEST_F(NestWindowTest, TheRowsOpenTheirAnalyses) {
  struct Case {
    const char* line;
    bool awareness;
    std::uint8_t kind;
    std::int32_t variant;
    std::uint32_t linkageAddress;  // 0: no LINKage
    std::uint32_t nestOptions;
    bool taskToolbar;
  };
  const Case cases[] = {
      {"Trace.STATistic.Func", false, 0, 0, 0, 1, false},
      {"Trace.STATistic.Func /IncludeINTR", true, 0, 1, 0, 7, false},
      {"Trace.STATistic.TREE", false, 7, 0, 0, 1, false},
      {"Trace.STATistic.TREE", true, 7, 1, 0, 1, false},
      {"Trace.STATistic.TASKTREE", false, 7, 1, 0, 1, false},
      {"Trace.STATistic.LINKage 0x100000dc", false, 0, 0, 0x100000dc, 1, false},
      {"Trace.STATistic.TASKFunc", false, 0, 1, 0, 1, false},
      {"Trace.STATistic.TASK", true, 0, 2, 0, 1, true},
      {"Trace.STATistic.TASKSRV", false, 0, 3, 0, 1, true},
      {"Trace.STATistic.TASKKernel", false, 0, 4, 0, 1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.line) + (k.awareness ? " (RTOS)" : ""));
    std::optional<listtest::TaskAwareness> awareness;
    if (k.awareness) awareness.emplace();
    WIN_SetDefiningCommand(k.line, "");
    ASSERT_EQ(Run(k.line), "") << Message();
    WindowRecord* w = nullptr;
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* x = WIN_At(i); x && x->draw == &STAT_DrawNestingWindow) w = x;
    ASSERT_NE(w, nullptr);
    const StatContext& c = *STAT_WindowStateOf(*w)->context;
    EXPECT_EQ(c.analysisKind, k.kind);
    EXPECT_EQ(c.variant, k.variant);
    EXPECT_EQ(c.linkage, k.linkageAddress != 0 ? 1 : 0);
    EXPECT_EQ(c.linkageAddress, k.linkageAddress);
    EXPECT_EQ(c.nestOptions, k.nestOptions);
    ASSERT_NE(w->buttonTable, nullptr);
    EXPECT_STREQ(w->buttonTable[6].label, k.taskToolbar ? "[:aprochart]Task Profile" : "[:achartnest]Chart");
    EXPECT_EQ(w->localTables[0] != nullptr, !k.taskToolbar);
    WIN_Close(*w);
  }
  // The interrupt options are not offered to LINKage and TASK.
  EXPECT_NE(Run("Trace.STATistic.TASK /IncludeINTR"), "");
  EXPECT_NE(Run("Trace.STATistic.LINKage 0x100000dc /INTRROOT"), "");
}

// A requested address selects the first line of its function and scrolls
// it into the middle of the visible lines; one near the top scrolls to
// line 0.
TEST_F(NestWindowTest, ARequestedAddressIsSelectedInTheMiddle) {
  Load("stat_O0");
  FlowTrace trace(statrecording::Pcs("stat_O0"), true, 0);
  WindowRecord* w = Open(&trace.cell, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Print(*w), kStatDrawDone);
  w->kind = kWinKindScreen;
  const std::vector<Row> rows = Rows(*w);
  const auto lineOf = [&](const std::string& name) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].name == name) return static_cast<int>(i);
    return -1;
  };
  w->geometry.height = static_cast<std::int16_t>(w->geometry.shownTop + 4);
  struct Case {
    std::uint32_t address;
    const char* name;
  };
  for (const Case& k : {Case{0x10000198, "fib"}, Case{0x10000000, "_start"}}) {
    SCOPED_TRACE(k.name);
    const int line = lineOf(k.name);
    ASSERT_GE(line, 0);
    STAT_RequestNestingAddress(*w, AddressValue{k.address, kAccessProgram});
    WIN_SetCurrent(w);
    w->draw(*w);
    EXPECT_EQ(STAT_WindowStateOf(*w)->selectedLine, line);
    EXPECT_EQ(w->geometry.scrollLine, std::max(line - 2, 0));
  }
}

}  // namespace
