// The buttons of the statistic windows: the command lines "List all",
// "Chart", "Task Chart" and "Task Profile" build from a window's settings
// (a table of cases), and the lines the buttons of real windows execute,
// as the command log records them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/toolsvc.h"
#include "tests/support/load_fixture.h"
#include "trace/stat/statbuttons.h"
#include "trace/stat/statcyclewin.h"
#include "trace/stat/statdurationwin.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/statnestwin.h"
#include "trace/stat/stattaskstate.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// Settings with the prefix "Trace", which the expected lines keep unless timeMode or fromCts puts
// another in its place. Fields not set here stay at the defaults of StatButtonSource, so a case
// changes just what it is about.
StatButtonSource Source(std::uint32_t flags, const char* item = "", bool file = false) {
  StatButtonSource s;
  s.methodPrefix = "Trace";
  s.analysisFlags = flags;
  s.itemText = item;
  s.fileTrace = file;
  return s;
}

// The two forms keep different settings: "List all" carries ALL, /BEFORE and /Accumulate, a chart
// drops them and keeps the item text, the filter and /FILE. Address and DistriB take their columns
// as "/List ALL" behind the options' slash, the others as a plain ALL word.
TEST(StatButtonLines, ItemStatistic) {
  struct Case {
    const char* name;
    StatButtonSource source;
    int form;
    const char* line;
  };
  // Used for both forms: the list line ends in /Accumulate, the chart line has the filter alone.
  StatButtonSource filtered = Source(0x21);
  filtered.filterText = "Address 0x100--0x1ff";
  filtered.accumulate = true;
  // timeMode 1 puts ETA before the list line but leaves the chart line with methodPrefix; timeMode
  // 2 below gives BMC in the same way.
  StatButtonSource energy = Source(0x407);
  energy.timeMode = 1;
  StatButtonSource counter = Source(0x807);
  counter.timeMode = 2;
  StatButtonSource cts = Source(0x3);
  cts.fromCts = true;
  const std::vector<Case> cases = {
      {"sYmbol with BEFORE on the file", Source(0x107, "main", true), kStatListAll,
       "Trace.STAT.sYmbol main ALL /BEFORE /FILE"},
      {"sYmbol chart", Source(0x107, "main", true), kStatChart, "Trace.Chart.sYmbol main /FILE"},
      {"Line with ALL", Source(0x203), kStatListAll, "Trace.STAT.Line ALL /ALL"},
      {"Address with ALL adds no /ALL", Source(0x221), kStatListAll, "Trace.STAT.Address /List ALL"},
      {"Address with a filter, accumulating", filtered, kStatListAll,
       "Trace.STAT.Address /Filter Address 0x100--0x1ff /List ALL /Accumulate"},
      {"Address chart with a filter", filtered, kStatChart, "Trace.Chart.Address /Filter Address 0x100--0x1ff"},
      {"DatasYmbol", Source(0x46), kStatListAll, "Trace.STAT.DatasYmbol ALL"},
      {"DistriB", Source(0x0, "Data.L"), kStatListAll, "Trace.STAT.DistriB Data.L /List ALL"},
      {"energy list", energy, kStatListAll, "ETA.STAT.sYmbol ALL"},
      {"energy chart uses the method", energy, kStatChart, "Trace.Chart.sYmbol"},
      {"counter list", counter, kStatListAll, "BMC.STAT.sYmbol ALL"},
      {"context tracking", cts, kStatChart, "CTS.Chart.Line"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(STAT_ItemButtonLine(k.source, k.form), k.line);
  }
}

// The task state line ignores fromCts, unlike the item line, which turns to CTS. The nesting line
// is chosen by variant and analysisKind together.
TEST(StatButtonLines, TaskStateAndNesting) {
  StatButtonSource s = Source(0);
  s.accumulate = true;
  EXPECT_EQ(STAT_TaskStateButtonLine(s, kStatListAll), "Trace.STAT.TASKSTATE ALL /Accumulate");
  // accumulate is still set from above, so the next expectation also shows that the chart line
  // drops /Accumulate.
  s.fromCts = true;
  s.fileTrace = true;
  EXPECT_EQ(STAT_TaskStateButtonLine(s, kStatChart), "Trace.Chart.TASKSTATE /FILE") << "always the method's prefix";
  struct Case {
    std::int32_t variant;
    std::uint32_t kind;
    int form;
    bool accumulate;
    const char* line;
  };
  // Variant 0 gives FUNC, or TREE with the tree kind; 1 puts TASK before either; 2, 3 and 4 give
  // TASK, TASKSRV and TASKKERNEL. The tree kind changes the list line alone: its chart is still
  // Chart.FUNC.
  for (const Case& k : {Case{0, 0, kStatListAll, false, "Trace.STAT.FUNC ALL"},
                        Case{0, kStatTreeKind, kStatListAll, true, "Trace.STAT.TREE ALL /Accumulate"},
                        Case{0, kStatTreeKind, kStatChart, false, "Trace.Chart.FUNC"},
                        Case{1, 0, kStatListAll, false, "Trace.STAT.TASKFUNC ALL"},
                        Case{1, kStatTreeKind, kStatListAll, false, "Trace.STAT.TASKTREE ALL"},
                        Case{2, 0, kStatChart, false, "Trace.Chart.TASK"},
                        Case{3, 0, kStatProfileChart, false, "Trace.PROfileChart.TASKSRV"},
                        Case{4, 0, kStatProfileChart, false, "Trace.PROfileChart.TASKKERNEL"}}) {
    SCOPED_TRACE(k.line);
    StatButtonSource n = Source(0);
    n.variant = k.variant;
    n.analysisKind = k.kind;
    n.accumulate = k.accumulate;
    EXPECT_EQ(STAT_NestButtonLine(n, k.form), k.line);
  }
}

// ---- The buttons of real windows -----------------------------------------------------------------

std::vector<std::string> g_logged;
// A null line is kept as an empty string, since a std::string must not be built from a null
// pointer.
void Logged(const char* line, int) { g_logged.emplace_back(line ? line : ""); }

class StatButtonsWindowTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    saved_ = TOOL_Services();
    // A copy of the registered services with one hook exchanged, so everything else the commands
    // need works as before.
    ToolServices services = saved_;
    services.logWriteCommand = &Logged;
    TOOL_RegisterServices(services);
    // The log is a global and outlives a test, so lines of an earlier test are dropped here.
    g_logged.clear();
  }
  void TearDown() override {
    // The saved services return before the windows close, so nothing that closing does reaches the
    // test's log.
    TOOL_RegisterServices(saved_);
    // Counts down, so that a close that shortens the window list makes the loop skip none of the
    // windows still to be visited.
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && STAT_WindowStateOf(*w)) WIN_Close(*w);
    LoadTest::TearDown();
  }
  // The window a command opens, the others of its kind closed first.
  WindowRecord* Open(const std::string& line, int (*draw)(WindowRecord&)) {
    // Windows are told apart by their draw function alone. With the old ones of that kind gone,
    // Newest can return only what this command opens.
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == draw) WIN_Close(*w);
    EXPECT_EQ(Run(line), "") << line << Message();
    // Null when the command failed or opened no such window; the callers assert on it before they
    // press anything.
    return Newest(draw);
  }
  static WindowRecord* Newest(int (*draw)(WindowRecord&)) {
    WindowRecord* found = nullptr;
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == draw) found = w;
    return found;
  }
  // Presses the button of the label; false when the window has none.
  static bool Press(WindowRecord& w, const char* label) {
    // The handler gets nothing but the button's value, so the window it acts on has to be made
    // current first.
    WIN_SetCurrent(&w);
    // A row without a label ends the table, and a window without a table has no buttons. The label
    // must match in full, its "[:icon]" part included.
    for (const CommandEntry* b = w.buttonTable; b && b->label; ++b)
      if (std::strcmp(b->label, label) == 0 && b->handler) {
        b->handler(b->value);
        return true;
      }
    return false;
  }
  // Whether the log has the line.
  static bool WasLogged(const std::string& line) {
    // A match anywhere in the logged line is enough, so text behind the expected line goes
    // unnoticed; where an option must be absent, a test has to ask for that separately.
    for (const std::string& l : g_logged)
      if (l.find(line) != std::string::npos) return true;
    return false;
  }
  ToolServices saved_;
};

TEST_F(StatButtonsWindowTest, ItemAndTaskStateButtonsExecuteTheirLines) {
  WindowRecord* item = Open("Trace.STATistic.sYmbol /BEFORE /FILE", &STAT_DrawItemWindow);
  ASSERT_NE(item, nullptr);
  // Emptied after the window is open, so the command that opened it cannot pass for the line of
  // the button.
  g_logged.clear();
  ASSERT_TRUE(Press(*item, "[:perf]List all"));
  EXPECT_TRUE(WasLogged("Analyzer.STAT.sYmbol ALL /BEFORE /FILE")) << (g_logged.empty() ? "" : g_logged.back());
  // Goto... opens the goto dialog of the data windows.
  ASSERT_TRUE(Press(*item, "[:jumpto]Goto..."));
  bool dialog = false;
  // The dialog is recognised by its title; once found, the flag stays set for the rest of the
  // loop.
  for (int i = 0; i < WIN_Count(); ++i) dialog = dialog || WIN_At(i)->title == "Goto Location";
  EXPECT_TRUE(dialog);
  // The lines executed so far may have opened further item windows, so the newest one is looked up
  // again before each press.
  item = Newest(&STAT_DrawItemWindow);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(Press(*item, "[:achart]Chart"));
  EXPECT_TRUE(WasLogged("Analyzer.Chart.sYmbol /FILE")) << (g_logged.empty() ? "" : g_logged.back());
  // Init starts the window's analysis again and runs no command.
  item = Newest(&STAT_DrawItemWindow);
  ASSERT_NE(item, nullptr);
  g_logged.clear();
  // Cleared first, so that the restart bit tested below can come only from the Init button.
  item->redraw = 0;
  ASSERT_TRUE(Press(*item, "[:init]Init"));
  EXPECT_TRUE(item->redraw & kStatUpdateRestart);
  EXPECT_TRUE(g_logged.empty());

  WindowRecord* tasks = Open("Trace.STATistic.TASKState /Accumulate", &STAT_DrawTaskStateWindow);
  ASSERT_NE(tasks, nullptr);
  g_logged.clear();
  ASSERT_TRUE(Press(*tasks, "[:perf]List all"));
  EXPECT_TRUE(WasLogged("Trace.STAT.TASKSTATE ALL /Accumulate")) << (g_logged.empty() ? "" : g_logged.back());
}

// The Address window's columns come with /List: its "List all" line runs.
TEST_F(StatButtonsWindowTest, TheAddressListAllLineRuns) {
  WindowRecord* w = Open("Trace.STATistic.Address 0x1000--0x1fff", &STAT_DrawItemWindow);
  ASSERT_NE(w, nullptr);
  g_logged.clear();
  ASSERT_TRUE(Press(*w, "[:perf]List all"));
  EXPECT_TRUE(WasLogged("Trace.STAT.Address 0x1000--0x1fff /List ALL")) << (g_logged.empty() ? "" : g_logged.back());
}

TEST_F(StatButtonsWindowTest, NestingButtonsExecuteTheirLines) {
  WindowRecord* w = Open("Trace.STATistic.TASKSRV", &STAT_DrawNestingWindow);
  ASSERT_NE(w, nullptr);
  g_logged.clear();
  ASSERT_TRUE(Press(*w, "[:aprochart]Task Profile"));
  EXPECT_TRUE(WasLogged("Trace.PROfileChart.TASKSRV")) << (g_logged.empty() ? "" : g_logged.back());
  // TREE and TASKSRV windows share one draw function, so this Open closes the TASKSRV window
  // before it runs the command.
  w = Open("Trace.STATistic.TREE", &STAT_DrawNestingWindow);
  ASSERT_NE(w, nullptr);
  g_logged.clear();
  ASSERT_TRUE(Press(*w, "[:perf]List all"));
  EXPECT_TRUE(WasLogged("Trace.STAT.TREE ALL")) << (g_logged.empty() ? "" : g_logged.back());
}

// /BTOA passes from the window to its chart line, /CTOD does not.
TEST_F(StatButtonsWindowTest, DurationChartWithBtoa) {
  WindowRecord* w = Open("Trace.STATistic.DURation /BTOA", &STAT_IntervalWindowDraw);
  ASSERT_NE(w, nullptr);
  g_logged.clear();
  ASSERT_TRUE(Press(*w, "[:aprofile]Chart"));
  EXPECT_TRUE(WasLogged("Trace.PROfileChart.DURation /BTOA")) << (g_logged.empty() ? "" : g_logged.back());
  w = Open("Trace.STATistic.DURation /CTOD", &STAT_IntervalWindowDraw);
  ASSERT_NE(w, nullptr);
  g_logged.clear();
  ASSERT_TRUE(Press(*w, "[:aprofile]Chart"));
  EXPECT_TRUE(WasLogged("Trace.PROfileChart.DURation")) << (g_logged.empty() ? "" : g_logged.back());
  // Needed beside the check above, which would also accept the chart line with "/CTOD" behind it.
  EXPECT_FALSE(WasLogged("/CTOD"));
  w = Open("Trace.STATistic.AddressDIStance P:0x1000", &STAT_IntervalWindowDraw);
  ASSERT_NE(w, nullptr);
  g_logged.clear();
  // Press succeeds here: the button and its handler exist, but pressing it executes no line.
  ASSERT_TRUE(Press(*w, "[:aprofile]Chart"));
  EXPECT_TRUE(g_logged.empty()) << "the address kinds have no chart";
}

}  // namespace
