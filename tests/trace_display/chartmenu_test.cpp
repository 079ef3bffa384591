// The chart window's local menu and channel menus: the command line every
// entry runs as a command of the window, the locks and check marks the
// menus get before they open, and the removal of rows; then the same
// entries with the debugger's command processor behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "emu/emuvalue.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/chart_window.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/port/portsetup.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

using charttest::ChartWindowTest;
using charttest::StampTrace;

// Trace times count 12800 units to the microsecond. A cursor at 120 * 12800 = 1536000 with the
// zero point at 100 * 12800 = 1280000 is 256000 units apart, which the command lines print as
// 0.0000200000s.
constexpr std::int64_t kMicrosecond = 12800;

using listtest::Capture;
using listtest::g_executed;
using listtest::Word;
// Takes the place of the debugger's root table while a ChartMenuTest runs, with the first words
// the expected lines start with. The entry with zero flags ends the table.
CommandEntry g_captureRoot[] = {
    Word("ANALYZER"), Word("ZERO"), Word("CTS"), Word("NAME"), Word("COUNT"),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Builds a row the way the chart holds it: the name is padded with blanks and the last byte is the
// terminating zero, so a name that fills the field loses its last character. Because of the
// padding, a command line that names a row has to trim it. A byteCount of 0 makes a bit row, as
// for sig0; "bus" gets 1.
ListItem Named(const char* name, std::int32_t byteCount = 0) {
  ListItem item;
  item.flags = kItemDefaultDisplay;
  std::memset(item.name, ' ', sizeof item.name);
  std::memcpy(item.name, name, std::min(std::strlen(name), sizeof item.name));
  item.name[sizeof item.name - 1] = 0;
  item.byteCount = byteCount;
  return item;
}

// A chart over records 100 to 199, record r at r microseconds; the displays'
// zero point lies at record 100 (the files' at record 110).  The cursor is
// on record 120, the other corner of a time window (when one is marked) on
// record 150.
class ChartMenuTest : public ChartWindowTest {
 protected:
  // The base class has to come first, as the window used below is its own. g_executed is a global
  // that outlives each test, so it is emptied here.
  void SetUp() override {
    ChartWindowTest::SetUp();
    g_executed.clear();
    // Kept so that TearDown can put the debugger's own commands back; tests that use the real
    // command processor run in the same program.
    savedRoot_ = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = g_captureRoot;
    DEV_SetCurrent(DEV_Debugger());
    Win().device = DEV_Debugger();
    trace_.object.name = "Analyzer";
    // The two zero points lie 10 microseconds apart so that a line shows which one was used:
    // record 120 is at 20 microseconds for the displays but at 10 for a loaded file.
    TRACE_ZeroTime = 100 * kMicrosecond;
    TRACE_FileZeroTime = 110 * kMicrosecond;
  }
  // The tests point these globals at trace objects that belong to the fixture or to a test body,
  // so they are cleared before those objects can be used by a later test. The root table goes back
  // before the base class takes the window down.
  void TearDown() override {
    TRACE_CtsObject = nullptr;
    TRACE_HtObject = nullptr;
    DEV_Debugger()->rootTable = savedRoot_;
    ChartWindowTest::TearDown();
  }

  // Opens the chart and then overwrites its rows and cursor with known values. The cursor time has
  // two forms: with timestamps it is the trace time, 120 * 12800; in record mode it is the
  // distance from the first record in 1/256 records, (120 - 100) * 256 = 5120. markRecord is 120
  // in both.
  ChartWindowState& OpenChart(int timestampMode = 1) {
    ChartWindowState& s = Open(trace_.object, 40, 4, timestampMode);
    // The fourth, empty item only ends the list and is not counted, so itemCount is 3 while the
    // vector holds 4. The name of sig1 has leading blanks to show that commands drop them.
    s.items = {Named("sig0"), Named("  sig1"), Named("bus", 1), ListItem{}};
    s.itemCount = 3;
    s.lineCount = 3;
    s.markRecord = 120;
    s.markTime = timestampMode ? 120 * kMicrosecond : (120 - 100) * 256;
    s.markX = 10;
    return s;
  }
  // Sets the second corner of the time window; the first is the cursor. It reads timestampMode to
  // choose the form of the time, so the chart has to be open already. In record mode record 150
  // becomes (150 - 100) * 256 = 12800.
  void MarkWindow(ChartWindowState& s) {
    s.selectState = 1;
    s.selectTime = s.timestampMode ? 150 * kMicrosecond : (150 - 100) * 256;
    s.selectX = 30;
  }

  StampTrace trace_{StampTrace::Evenly(100, 100, kMicrosecond), 100};
  CommandEntry* savedRoot_ = nullptr;
};

// ---- Command lines -----------------------------------------------------------------------------

TEST_F(ChartMenuTest, EveryEntryRunsItsCommandLine) {
  // One press of a menu entry: handler and value are what the menu would call, lines what must
  // have been run, and an empty list means nothing may run. timestampMode stands last so that a
  // row can leave it out and get a chart with timestamps.
  struct Case {
    const char* what;
    std::function<void(ChartWindowState&)> setUp;
    CommandHandler handler;
    std::uintptr_t value;
    std::vector<std::string> lines;
    int timestampMode = 1;
  };
  // Gives the window the title Clone Window rebuilds its line from, and marks the time window as
  // well, since without one the entry only starts marking. The inner function keeps just the
  // pointer to the text, which is fine for string literals.
  auto title = [this](const char* text) {
    return [this, text](ChartWindowState& s) {
      Win().title = text;
      MarkWindow(s);
    };
  };
  auto none = [](ChartWindowState&) {};
  // The role of a loaded file changes two things in the lines: times count from
  // TRACE_FileZeroTime, and /FILE is appended.
  auto file = [this](ChartWindowState&) { trace_.object.role = kTraceRoleFile; };
  auto marked = [this](ChartWindowState& s) { MarkWindow(s); };
  auto statistic = [this](ChartWindowState& s) {
    MarkWindow(s);
    s.statKind = kChartStatFunc;
  };
  // Set CTS runs a different command depending on the focus: CTS.GOTO with the cursor record when
  // the chart has it, CTS.ON when it does not.
  auto focus = [this](ChartWindowState&) { WIN_SetInputFocus(Win()); };
  auto row = [](std::int32_t r) { return [r](ChartWindowState& s) { s.selectedRow = r; }; };
  auto pointerOnRow = [this](int line) {
    return [this, line](ChartWindowState& s) {
      MarkWindow(s);
      WIN_Pointer().line = line;
      WIN_Pointer().subY = 0;
    };
  };
  // With timestamps, Measure and Cycles give the window as times, (0.000020000s)--(0.000050000s)
  // for records 120 and 150, while Clone Window gives records in both modes. In record mode the
  // time 5120 leads back to its record as 5120 / 256 + 100 = 120.
  const std::vector<Case> cases = {
      {"Clone Window replaces the range and keeps the options",
       title("B::Analyzer.Chart.sYmbol (10.)--(20.) /Track"), &CHART_MenuCloneWindow, 0,
       {"Analyzer.Chart.sYmbol (120.)--(150.) /Track"}},
      {"Clone Window without a range", title("B::Analyzer.Chart.sYmbol /Track"), &CHART_MenuCloneWindow, 0,
       {"Analyzer.Chart.sYmbol (120.)--(150.) /Track"}},
      {"Clone Window: a range of records and an item follow", title("B::Analyzer.Timing -10.--20.  Data.B /Track"),
       &CHART_MenuCloneWindow, 0, {"Analyzer.Timing (120.)--(150.) Data.B /Track"}},
      {"Clone Window: a range ended by a comma", title("B::Analyzer.Timing 10.--20.,Data.B"),
       &CHART_MenuCloneWindow, 0, {"Analyzer.Timing (120.)--(150.) Data.B"}},
      {"Clone Window: an item is no range", title("B::Analyzer.Timing Data.B"), &CHART_MenuCloneWindow, 0,
       {"Analyzer.Timing (120.)--(150.) Data.B"}},
      {"Clone Window: a window prefix stays, a \"::\" in an argument is no prompt",
       title("B::wf.Analyzer.Timing 1.--2. sym::x"), &CHART_MenuCloneWindow, 0,
       {"wf.Analyzer.Timing (120.)--(150.) sym::x"}},
      {"Clone Window of a title without prompt", title("Analyzer.Timing a::b"), &CHART_MenuCloneWindow, 0,
       {"Analyzer.Timing (120.)--(150.) a::b"}},
      {"Clone Window of a protocol chart keeps its arguments",
       [&](ChartWindowState& s) {
         // title() returns a function, which is called at once with the chart. The protocolChart
         // flag is what makes CAN an argument of the chart, so the new range goes behind it; on
         // other charts the range comes directly after the command, as in the Data.B cases.
         title("B::Analyzer.PROTOcol.Chart CAN /Track")(s);
         s.protocolChart = true;
       },
       &CHART_MenuCloneWindow, 0, {"Analyzer.PROTOcol.Chart CAN (120.)--(150.) /Track"}},
      {"Clone Window in record mode",
       [&](ChartWindowState& s) { title("B::Analyzer.Timing")(s); }, &CHART_MenuCloneWindow, 0,
       {"Analyzer.Timing (120.)--(150.) "}, 0},
      {"Set Ref at the cursor time", none, &CHART_MenuSetMark, 0, {"Analyzer.REF        0.0000200000s"}},
      {"Set Zero at the cursor time", none, &CHART_MenuSetMark, 1, {"ZERO        0.0000200000s"}},
      {"Toggle Bookmark at the cursor time", none, &CHART_MenuSetMark, 2, {"Analyzer.BM ,        0.0000200000s"}},
      {"Set Zero of a loaded file counts from the files' zero", file, &CHART_MenuSetMark, 1,
       {"ZERO        0.0000100000s /FILE"}},
      {"Set Zero in record mode", none, &CHART_MenuSetMark, 1, {"ZERO 120."}, 0},
      {"Set Ref in record mode, loaded file", file, &CHART_MenuSetMark, 0, {"Analyzer.REF 120. /FILE"}, 0},
      {"Measure over the time window and the pointed row", pointerOnRow(1), &CHART_MenuMeasureWindow, 0,
       {"Analyzer.STAT.Measure (0.000020000s)--(0.000050000s) sig1"}},
      {"Measure below the last row", pointerOnRow(3), &CHART_MenuMeasureWindow, 0, {}},
      {"Measure on a statistic chart", [&](ChartWindowState& s) {
         // The pointer is on a valid row and the time window is marked, so statKind alone is the
         // reason that nothing runs.
         pointerOnRow(0)(s);
         s.statKind = kChartStatFunc;
       },
       &CHART_MenuMeasureWindow, 0, {}},
      {"Cycles on a statistic chart", statistic, &CHART_MenuCycles, 0,
       {"Analyzer.STAT.CYcle (0.000020000s)--(0.000050000s)"}},
      {"Cycles of a loaded file",
       [&](ChartWindowState& s) {
         // Counted from the files' zero at record 110, the corners 120 and 150 become 10 and 40
         // microseconds, where the case above has 20 and 50.
         statistic(s);
         file(s);
       },
       &CHART_MenuCycles, 0, {"Analyzer.STAT.CYcle (0.000010000s)--(0.000040000s) /FILE"}},
      {"Cycles on the timing diagram", marked, &CHART_MenuCycles, 0, {}},
      {"Cycles in record mode: the records of the time window", statistic, &CHART_MenuCycles, 0,
       {"Analyzer.STAT.CYcle (120.)--(150.)"}, 0},
      {"Measure in record mode", pointerOnRow(0), &CHART_MenuMeasureWindow, 0,
       {"Analyzer.STAT.Measure (120.)--(150.) sig0"}, 0},
      {"Set CTS with the input focus", focus, &CHART_MenuSetCts, 0, {"CTS.GOTO 120."}},
      {"Set CTS with the input focus, loaded file",
       [&](ChartWindowState& s) {
         focus(s);
         file(s);
       },
       &CHART_MenuSetCts, 0, {"CTS.GOTO 120. /FILE"}},
      {"Set CTS without the input focus", none, &CHART_MenuSetCts, 0, {"CTS.ON"}},
      {"View", none, &CHART_MenuOpenView, 0, {"Analyzer.V 120."}},
      {"List", none, &CHART_MenuOpenView, 1, {"Analyzer.L 120. ALL"}},
      {"Timing of a loaded file", file, &CHART_MenuOpenView, 2, {"Analyzer.T 120. ALL /FILE"}},
      {"View of the HT view",
       [this](ChartWindowState& s) {
         // The chart counts as the HT view when its slot is TRACE_HtObject and the object there
         // has bit 0 of its options set. The View line then carries /HT.
         TRACE_HtObject = &trace_.object;
         trace_.object.options |= 1;
         s.traceSlot = &TRACE_HtObject;
       },
       &CHART_MenuOpenView, 0, {"Analyzer.V 120. /HT"}},
      {"Set Ref of the HT view has no HT option",
       [this](ChartWindowState& s) {
         // The same HT view as above, now with an entry that must not pass the option on.
         TRACE_HtObject = &trace_.object;
         trace_.object.options |= 1;
         s.traceSlot = &TRACE_HtObject;
       },
       &CHART_MenuSetMark, 0, {"Analyzer.REF 120."}, 0},
      {"First in Statistic", none, &CHART_MenuStatMark, 2, {"Analyzer.STAT.FIRST 120."}},
      {"Last in Statistic, loaded file", file, &CHART_MenuStatMark, 3, {"Analyzer.STAT.LAST 120. /FILE"}},
      {"Change Name of the selected row", row(1), &CHART_MenuChangeName, 0, {"NAME.S sig1"}},
      {"Measure of the selected row", row(0), &CHART_MenuMeasureItem, 0, {"Analyzer.STAT.Measure sig0"}},
      {"Measure without a selected row", none, &CHART_MenuMeasureItem, 0, {}},
      {"Count of the selected row", row(0), &CHART_MenuCount, 0, {"Count"}},
      // Without a cursor, or a trace without records, the entries run nothing.
      {"Set Zero without a cursor time", [](ChartWindowState& s) { s.markTime = kTraceTimeUnset; }, &CHART_MenuSetMark,
       1, {}},
      {"Set Ref without a cursor record", [](ChartWindowState& s) { s.markRecord = TRACE_UNSET; }, &CHART_MenuSetMark,
       0, {}, 0},
      {"List without a cursor record", [](ChartWindowState& s) { s.markRecord = TRACE_UNSET; }, &CHART_MenuOpenView, 1,
       {}},
      {"Clone Window of a trace without records",
       [&](ChartWindowState& s) {
         // A last record one below the first, 99 against 100, is how an empty trace looks. The
         // title and the time window are in place, so only the lack of records stops the entry.
         title("B::Analyzer.Timing")(s);
         trace_.object.own.last = trace_.object.own.first - 1;
       },
       &CHART_MenuCloneWindow, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one trace object and the set-up functions change its role, options and last
    // record. These are put back before the chart opens, or a loaded file would leave /FILE in the
    // lines of the cases after it.
    trace_.object.role = kTraceRoleSource;
    trace_.object.options = 0;
    trace_.object.own.last = 199;
    // A focus left by an earlier case would turn the expected CTS.ON into CTS.GOTO.
    WIN_ClearInputFocus();
    ChartWindowState& s = OpenChart(c.timestampMode);
    // Runs after OpenChart, so a case can override the cursor and rows that were just set.
    c.setUp(s);
    // Cleared right before the handler, so that the comparison sees its lines alone.
    g_executed.clear();
    c.handler(c.value);
    EXPECT_EQ(g_executed, c.lines);
    // Ends the chart so that the next case opens a new one; s must not be used after this.
    CHART_ReleaseState(Win());
  }
}

// Set Ref, Set Zero and the View entries end a time window being marked;
// Clone Window without one marks its first corner at the cursor.
TEST_F(ChartMenuTest, EntriesEndOrStartTheTimeWindow) {
  ChartWindowState& s = OpenChart();
  MarkWindow(s);
  CHART_MenuSetMark(1);
  EXPECT_EQ(s.selectState, 0);
  // Marked again because the entry before has ended the time window; otherwise the check after
  // View would pass without View doing anything.
  MarkWindow(s);
  CHART_MenuOpenView(0);
  EXPECT_EQ(s.selectState, 0);
  // Set Zero and View have each run a line, which would hide whether Clone Window runs one.
  g_executed.clear();
  // With no time window the entry still returns 1, as it has done something: it starts the marking
  // instead of running a command. The corner still held record 150 from MarkWindow, so finding it
  // equal to the cursor proves that it was written.
  EXPECT_EQ(CHART_MenuCloneWindow(0), 1);
  EXPECT_TRUE(g_executed.empty());
  EXPECT_EQ(s.selectState, 1);
  EXPECT_EQ(s.selectTime, s.markTime);
  EXPECT_EQ(s.selectX, s.markX);
}

// Measure and Clone Window give up the input focus; Measure marks the row.
TEST_F(ChartMenuTest, MeasureMarksItsRowAndDropsTheFocus) {
  ChartWindowState& s = OpenChart();
  MarkWindow(s);
  WIN_Pointer().line = 2;
  WIN_Pointer().subY = 0;
  WIN_SetInputFocus(Win());
  CHART_MenuMeasureWindow(0);
  EXPECT_EQ(s.selectAux, 1);
  EXPECT_EQ(s.selectAuxRow, 2);
  EXPECT_NE(Win().redraw & kChartUpdateCursor, 0u);
  EXPECT_EQ(WIN_FocusWindow(), nullptr);
  // The count is asserted first because the next line reads element 0.
  ASSERT_EQ(g_executed.size(), 1u);
  EXPECT_EQ(g_executed[0], "Analyzer.STAT.Measure (0.000020000s)--(0.000050000s) bus");
}

// The record builders run their line for the record they are given; other
// letters and marks run nothing, nor does a window that shows no trace.
TEST_F(ChartMenuTest, RecordBuildersTakeTheirRecord) {
  OpenChart();
  // The record is not checked against the trace: -3 goes into the line although the chart covers
  // 100 to 199. A result of 1 means that a line was run and 0 that none was.
  EXPECT_EQ(TRACE_OpenViewAt(-3, 'L'), 1);
  EXPECT_EQ(TRACE_StatMarkCommand(7, 0), 1);
  // The second argument selects the mark: 0 gives I, 1 gives U, and the menu entries use 2 for
  // FIRST and 3 for LAST. 4 is the first value without a command.
  EXPECT_EQ(TRACE_StatMarkCommand(7, 1), 1);
  EXPECT_EQ(TRACE_OpenViewAt(5, 'X'), 0);
  EXPECT_EQ(TRACE_StatMarkCommand(7, 4), 0);
  EXPECT_EQ(g_executed, (std::vector<std::string>{"Analyzer.L -3. ALL", "Analyzer.STAT.I 7.", "Analyzer.STAT.U 7."}));
  // Without its state the window shows no trace, so even the valid letter V returns 0 and runs
  // nothing.
  CHART_ReleaseState(Win());
  g_executed.clear();
  EXPECT_EQ(TRACE_OpenViewAt(5, 'V'), 0);
  EXPECT_TRUE(g_executed.empty());
}

// A line the command processor cannot take is not run.
TEST_F(ChartMenuTest, AnOverlongCloneLineIsNotRun) {
  ChartWindowState& s = OpenChart();
  MarkWindow(s);
  // The time window is marked and the title well formed, so the length of the argument is the only
  // cause of the refusal. The entry reports it with a message and returns 0 instead of running a
  // shortened line.
  Win().title = "B::Analyzer.Timing " + std::string(4300, 'x');
  EXPECT_EQ(CHART_MenuCloneWindow(0), 0);
  EXPECT_TRUE(g_executed.empty());
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#cbf_linetoolong");
}

// ---- The chart menu ------------------------------------------------------------------------------

const CommandEntry* RowOf(const CommandEntry* menu, const std::string& label) {
  // Walks to the entry with zero flags that ends the table and skips rows without a label. It
  // returns null for an unknown label and also for a null menu.
  for (; menu && menu->flags; ++menu)
    if (menu->label && label == menu->label) return menu;
  return nullptr;
}

// A missing label fails the test here, because the false returned for it would otherwise read as
// "unlocked" and let a misspelt name pass.
bool Locked(const CommandEntry* menu, const char* label) {
  const CommandEntry* row = RowOf(menu, label);
  EXPECT_NE(row, nullptr) << label;
  return row && (row->flags & kCmdLocked);
}

// Works as Locked does: a label that is not in the menu is a failure, not an unchecked row.
bool Checked(const CommandEntry* menu, const char* label) {
  const CommandEntry* row = RowOf(menu, label);
  EXPECT_NE(row, nullptr) << label;
  return row && (row->flags & kCmdChecked);
}

// Separators are written as "-" without reading their label, so a whole menu, with its order and
// grouping, compares as one list.
std::vector<std::string> Labels(const CommandEntry* menu) {
  std::vector<std::string> labels;
  for (; menu && menu->flags; ++menu) labels.emplace_back(CBF_Kind(*menu) == kPopupSeparator ? "-" : menu->label);
  return labels;
}

TEST_F(ChartMenuTest, TheChartMenuShowsTheMethodAndLocksWhatCannotRun) {
  struct Case {
    const char* what;
    std::int32_t selectState;
    int graphicKind;
    std::uint32_t statKind;
    // True means that the entry can be chosen, the opposite of the lock flag, so the checks below
    // negate Locked.
    bool zoom, clone, measure, cycles;  // unlocked
  };
  // Zoom and Clone depend only on the time window. Measure also needs a timing diagram and Cycles
  // a statistic chart, so at most one of the two is open; a drawing has neither.
  const Case cases[] = {
      {"timing diagram, no time window", 0, kChartGraphicNone, 0, false, false, false, false},
      {"timing diagram with a time window", 1, kChartGraphicNone, 0, true, true, true, false},
      {"statistic chart with a time window", 1, kChartGraphicNone, kChartStatFunc, true, true, false, true},
      {"statistic chart, no time window", 0, kChartGraphicNone, kChartStatFunc, false, false, false, false},
      {"drawing with a time window", 1, kChartGraphicDraw, 0, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = OpenChart();
    s.selectState = c.selectState;
    s.graphicKind = c.graphicKind;
    s.statKind = c.statKind;
    // Cleared so that finding the menu there afterwards shows that the prepare function put it in.
    Win().localTables[0] = nullptr;
    EXPECT_EQ(CHART_PrepareChartMenu(Win()), 0);
    const CommandEntry* menu = Win().localTables[0];
    // Each case gets the same table, so the locks of the case before are still in it and have to
    // be set anew in both directions.
    ASSERT_EQ(menu, CHART_ChartMenu());
    EXPECT_EQ(CBF_Kind(menu[0]), kPopupTitle);
    EXPECT_STREQ(menu[0].label, "Analyzer");
    EXPECT_EQ(!Locked(menu, "[:zoomin]Zoom Window"), c.zoom);
    EXPECT_EQ(!Locked(menu, "[:copy]Clone Window"), c.clone);
    EXPECT_EQ(!Locked(menu, "[:ameasure]Measure"), c.measure);
    EXPECT_EQ(!Locked(menu, "[:ameasure]Cycles"), c.cycles);
    // These entries work at the cursor and stay open in each case. Set CTS is not among them, as
    // its lock depends on TRACE_CtsObject, which the next test covers.
    for (const char* label : {"[:setref]Set Ref", "[:setzero]Set Zero", "[:aview]View", "[:last]Last in Statistic"})
      EXPECT_FALSE(Locked(menu, label)) << label;
    CHART_ReleaseState(Win());
  }
  EXPECT_EQ(Labels(CHART_ChartMenu()),
            (std::vector<std::string>{"Analyzer", "[:zoomin]Zoom Window", "[:copy]Clone Window", "[:ameasure]Measure",
                                      "[:ameasure]Cycles", "-", "[:setref]Set Ref", "[:setzero]Set Zero",
                                      "[:abookmark]Toggle Bookmark", "[:cts]Set CTS", "-", "[:aview]View",
                                      "[:alist]List", "[:atiming]Timing", "-", "[:first]First in Statistic",
                                      "[:last]Last in Statistic"}));
}

TEST_F(ChartMenuTest, SetCtsNeedsATraceOfTheContextTrackingKind) {
  // Its kind is changed from case to case and compared with that of the chart's own trace.
  TraceObject cts;
  ANA_InitObject(&cts);
  struct Case {
    const char* what;
    TraceObject* ctsObject;
    TraceKind ctsKind;
    bool unlocked;
  };
  // It is not enough that a context tracking trace exists: in the last case the object is there,
  // but its kind differs from the chart's and the entry stays locked.
  const Case cases[] = {
      {"no context tracking trace", nullptr, TraceKind::Analyzer, false},
      {"a trace of the same kind", &cts, TraceKind::Analyzer, true},
      {"a trace of another kind", &cts, TraceKind::Logger, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenChart();
    // Both the kind and the global have to be set before the menu is prepared, since the lock is
    // worked out at that moment.
    cts.kind = c.ctsKind;
    TRACE_CtsObject = c.ctsObject;
    CHART_PrepareChartMenu(Win());
    EXPECT_EQ(!Locked(CHART_ChartMenu(), "[:cts]Set CTS"), c.unlocked);
    CHART_ReleaseState(Win());
  }
}

// ---- Channel menus ------------------------------------------------------------------------------

TEST_F(ChartMenuTest, ChannelMenusDependOnTheTraceKind) {
  const std::vector<std::string> module = {"[:namenew]Change Name", "[:remove]Remove Channel", "[:compound]Count",
                                           "[:ameasure]Measure",    "-",
                                           "[:STATICLOW]Low",       "[:STATICHIGH]High",
                                           "[:FALLINGEDGE]Falling", "[:RISINGEDGE]Rising",
                                           "No Trigger"};
  std::vector<std::string> port = module;
  // The port analyzer's menu is the module menu with Select as its third row, behind Change Name
  // and Remove Channel.
  port.insert(port.begin() + 2, "Select");
  EXPECT_EQ(Labels(CHART_ChannelMenu(1)), port);
  for (int kind : {5, 6, 11}) EXPECT_EQ(Labels(CHART_ChannelMenu(kind)), module) << kind;
  // The labels are equal but the tables are not: locks and check marks are stored in the rows, so
  // each kind needs its own.
  EXPECT_NE(CHART_ChannelMenu(5), CHART_ChannelMenu(6));
  EXPECT_NE(CHART_ChannelMenu(6), CHART_ChannelMenu(11));
  for (int kind : {0, 3, 8})
    EXPECT_EQ(Labels(CHART_ChannelMenu(kind)),
              (std::vector<std::string>{"[:remove]Remove Channel", "[:ameasure]Measure"}))
        << kind;
}

// The port analyzer's row menu: a bus row can do nothing at all; a channel
// can be renamed, removed and measured, and the port analyzer tells whether
// it can be chosen (a direct channel cannot: it is always recorded) and is,
// whether it is the control channel (Count) and its trigger condition.
TEST_F(ChartMenuTest, ThePortAnalyzersRowMenu) {
  // Set before the chart opens. Port is the kind whose menu CHART_ChannelMenu(1) returns.
  trace_.object.kind = TraceKind::Port;
  ChartWindowState& s = OpenChart();
  CommandEntry* menu = CHART_ChannelMenu(1);
  // The bus row first, then a bit row: the locks of the bus row go.
  s.selectedRow = 2;
  // The result is 1 although nothing in the menu can be chosen: a bus row still gets its menu,
  // with each item locked.
  EXPECT_EQ(CHART_PrepareChannelMenu(Win()), 1);
  EXPECT_EQ(Win().localTables[0], menu);
  for (const CommandEntry* row = menu; row->flags; ++row) {
    // Title and separator rows are skipped, as the lock matters only for rows that can be chosen.
    if (CBF_Kind(*row) == kPopupItem) {
      EXPECT_NE(row->flags & kCmdLocked, 0u) << row->label;
    }
  }
  // The port setup and the channel map are global and changed below, so copies are kept and
  // written back at the end of the test.
  const PortSetup setup = PORT_Setup();
  const PortChannelMap map = PORT_Config().map;
  // Gives channel 40 a place in the recording, which the menu shows as a check mark at Select.
  // Channel 41 gets none and stays unchecked.
  PORT_Config().map[40] = PORT_MuxEntry(0);
  PORT_Setup().controlChannel = 40;
  PORT_Setup().sync = {{41, PortCondition::Rising}};
  // The labels expected to be locked or checked for one channel; those not listed must be neither.
  struct Case {
    std::uint32_t channel;
    std::vector<const char*> locked, checked;
  };
  const char* const triggers[] = {"[:STATICLOW]Low", "[:STATICHIGH]High", "[:FALLINGEDGE]Falling",
                                  "[:RISINGEDGE]Rising", "No Trigger"};
  const std::vector<Case> cases = {
      {0, {"Select"}, {"No Trigger"}},                        // a direct channel, always recorded
      {40, {}, {"Select", "[:compound]Count", "No Trigger"}},  // recorded, the control channel
      {41, {}, {"[:RISINGEDGE]Rising"}},                      // not recorded, a sync condition
  };
  // The first round also shows that the locks left by the bus row are removed, since the menu is
  // the same table.
  for (const Case& c : cases) {
    // Row 0 is sig0, a bit row, so its channel number decides what the menu shows.
    s.items[0].channel = c.channel;
    s.selectedRow = 0;
    EXPECT_EQ(CHART_PrepareChannelMenu(Win()), 1);
    for (const char* label : {"[:namenew]Change Name", "[:remove]Remove Channel", "[:ameasure]Measure"})
      EXPECT_FALSE(Locked(menu, label)) << label;
    std::vector<const char*> rest = {"Select", "[:compound]Count"};
    rest.insert(rest.end(), std::begin(triggers), std::end(triggers));
    for (const char* label : rest) {
      const auto in = [label](const std::vector<const char*>& v) {
        return std::any_of(v.begin(), v.end(), [label](const char* x) { return std::string(x) == label; });
      };
      // Each label is tested against both lists, so a mark too many fails just like a missing one.
      // For channel 41, Rising must be checked and No Trigger must not.
      EXPECT_EQ(Locked(menu, label), in(c.locked)) << c.channel << " " << label;
      EXPECT_EQ(Checked(menu, label), in(c.checked)) << c.channel << " " << label;
    }
  }
  PORT_Setup() = setup;
  PORT_Config().map = map;
}

TEST_F(ChartMenuTest, NoRowMenuWithoutASelectedRowOrForALoadedFile) {
  struct Case {
    const char* what;
    TraceKind kind;
    std::int32_t role;
    std::int32_t selectedRow;
    int result;
  };
  // Row 3 is the empty item behind the three counted ones: it exists in the vector but equals
  // itemCount, so it is no row. The analyzer case shows that other kinds still get a menu, just a
  // shorter one.
  const Case cases[] = {
      {"another kind: the short menu", TraceKind::Analyzer, kTraceRoleSource, 0, 1},
      {"no selected row", TraceKind::Port, kTraceRoleSource, -1, 0},
      {"an arrow field pressed", TraceKind::Port, kTraceRoleSource, -2, 0},
      {"a row beyond the items", TraceKind::Port, kTraceRoleSource, 3, 0},
      {"a loaded file", TraceKind::Port, kTraceRoleFile, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace_.object.kind = c.kind;
    trace_.object.role = c.role;
    ChartWindowState& s = OpenChart();
    s.selectedRow = c.selectedRow;
    // The slot starts with the chart menu so that the cases with result 0 can show that it is left
    // alone: with no row menu to offer, the chart menu stays in place.
    Win().localTables[0] = CHART_ChartMenu();
    EXPECT_EQ(CHART_PrepareChannelMenu(Win()), c.result);
    EXPECT_EQ(Win().localTables[0], c.result ? CHART_ChannelMenu(static_cast<int>(c.kind)) : CHART_ChartMenu());
    CHART_ReleaseState(Win());
  }
}

// ---- Removing rows ------------------------------------------------------------------------------

TEST_F(ChartMenuTest, RemovingARowMovesTheLaterOnesUp) {
  struct Case {
    const char* what;
    std::int32_t selected;
    int result;
    std::vector<std::string> names;
    std::int32_t selectedAfter;
  };
  // The selection keeps its index as long as a row is there. Removing row 0 leaves 0, now sig1;
  // removing row 2 of three leaves two rows, so the selection drops to 1.
  const Case cases[] = {
      {"the first row", 0, 1, {"sig1", "bus"}, 0},
      {"the last row: the selection moves up", 2, 1, {"sig0", "sig1"}, 1},
      {"no selected row", -1, 0, {"sig0", "sig1", "bus"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartWindowState& s = OpenChart();
    s.selectedRow = c.selected;
    // Cleared so that redraw bits found later come from the removal.
    Win().redraw = 0;
    WIN_SetInputFocus(Win());
    EXPECT_EQ(CHART_MenuRemoveChannel(0), c.result);
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < s.itemCount; ++i) {
      std::string n = s.items[static_cast<std::size_t>(i)].name;
      // Cuts the padding off both ends. For "  sig1" and its trailing blanks, the first other
      // character is at 2 and the last at 5, so 5 - 2 + 1 = 4 characters remain.
      names.push_back(n.substr(n.find_first_not_of(' '), n.find_last_not_of(' ') - n.find_first_not_of(' ') + 1));
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(s.lineCount, s.itemCount);
    EXPECT_EQ(s.selectedRow, c.selectedAfter);
    // kChartFullRedraw is compared as a whole mask, so all its bits have to be set for a removal,
    // and a refused one must not set them all.
    EXPECT_EQ((Win().redraw & kChartFullRedraw) == kChartFullRedraw, c.result == 1);
    // The focus stays as long as rows are left, and a refused removal does not touch it either.
    EXPECT_EQ(WIN_FocusWindow(), &Win());
    CHART_ReleaseState(Win());
  }
}

TEST_F(ChartMenuTest, RemovingTheOnlyRowLeavesAnEmptyChartWithoutFocus) {
  ChartWindowState& s = OpenChart();
  // One counted row plus the empty item that ends the list.
  s.items = {Named("sig0"), ListItem{}};
  s.itemCount = 1;
  s.selectedRow = 0;
  WIN_SetInputFocus(Win());
  EXPECT_EQ(CHART_RemoveRow(Win()), 1);
  EXPECT_EQ(s.itemCount, 0);
  EXPECT_EQ(s.lineCount, 0);
  // With no row left there is nothing to select, so the index becomes -1 and the window gives up
  // the focus. That also makes the second removal below return 0.
  EXPECT_EQ(s.selectedRow, -1);
  EXPECT_EQ(WIN_FocusWindow(), nullptr);
  EXPECT_EQ(CHART_RemoveRow(Win()), 0);
}

}  // namespace

// ---- With the command processor of the debugger -------------------------------------------------

namespace {

// Opens charts by command line and presses entries whose lines are really run, so the checks look
// at the windows and the reference point that result instead of at captured text.
class ChartMenuCommandTest : public listtest::ArtCommandTest {
 protected:
  // The name column of a body row as text.
  static std::string Name(const WindowRecord& w, int row) {
    std::string text;
    // The cells lie row after row, bufferWidth to a row, and the body starts at bufferTop. With a
    // top of 2 and a width of 80, body row 1 would begin at cell (2 + 1) * 80 = 240; the name
    // column is the bufferLeft cells from there.
    const std::size_t line = static_cast<std::size_t>(w.bufferTop + row) * static_cast<std::size_t>(w.bufferWidth);
    for (int c = 0; c < w.bufferLeft; ++c) {
      const auto ch = static_cast<unsigned char>(w.cells[line + static_cast<std::size_t>(c)] & 0xFF);
      // The low byte of a cell is its character. Codes outside printable ASCII become dots, so the
      // texts can be compared and printed.
      text += ch < 0x20 || ch > 0x7E ? '.' : static_cast<char>(ch);
    }
    return text;
  }

  // Drawing can take several passes. Results 1 to 3 clear the low 16 redraw bits; 1 and 3 ask for
  // another pass, while 2 and any other value end the loop. The limit of 40 keeps a chart that
  // never settles from hanging the test.
  static void Draw(WindowRecord& w) {
    for (int i = 0; i < 40; ++i) {
      WIN_SetCurrent(&w);
      const int result = CHART_DrawWindow(w);
      if (result >= 1 && result <= 3) w.redraw &= ~0xFFFFu;
      if (result != 1 && result != 3) break;
    }
  }
};

// The clone of a chart with a time window marked is the same chart over
// the records of the time window, with the chart's options.
TEST_F(ChartMenuCommandTest, CloneWindowOpensTheChartOverTheMarkedRecords) {
  WindowRecord* w = Open("Trace.Chart.sYmbol (-18.)--(-2.) /Track");
  ASSERT_NE(w, nullptr);
  ChartWindowState& s = *CHART_State(*w);
  // The cursor is put on the later record, -8, and the other corner on -15. The clone's title must
  // still read (-15.)--(-8.), so the entry has to put the corners in order.
  s.markTime = CHART_RecordTime(*w, -8);
  s.selectTime = CHART_RecordTime(*w, -15);
  // Without valid times at both corners the entry could not name the range, and the failure would
  // show up only later as a missing window.
  ASSERT_FALSE(TRACE_TimeIsUnset(s.markTime));
  ASSERT_FALSE(TRACE_TimeIsUnset(s.selectTime));
  s.selectState = 1;
  const int before = WIN_Count();
  EXPECT_EQ(Press(*w, &CHART_MenuCloneWindow, 0), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  // Index 0 is the window opened last.
  WindowRecord* clone = WIN_At(0);
  ASSERT_NE(CHART_State(*clone), nullptr);
  // The range -18 to -2 of the first chart is replaced and not kept beside the new one, while
  // /Track is carried over.
  EXPECT_EQ(clone->title, "B::Trace.Chart.sYmbol (-15.)--(-8.) /Track");
  EXPECT_EQ(CHART_State(*clone)->kind, s.kind);
  EXPECT_EQ(CHART_State(*clone)->trackMode, 1);
  EXPECT_EQ(CHART_State(*clone)->view.follow, kChartFollowRange);
}

// Set Ref and View act at the cursor of the chart.
TEST_F(ChartMenuCommandTest, RefAndViewActAtTheCursor) {
  WindowRecord* w = Open("Trace.Timing");
  ASSERT_NE(w, nullptr);
  ChartWindowState& s = *CHART_State(*w);
  // Both forms of the cursor are needed: with timestamps Set Ref goes by the time, View by the
  // record number.
  s.markRecord = -5;
  s.markTime = CHART_RecordTime(*w, -5);
  EXPECT_EQ(Press(*w, &CHART_MenuSetMark, 0), "");
  EXPECT_EQ(ART_Source().Ref(), -5);
  const int before = WIN_Count();
  EXPECT_EQ(Press(*w, &CHART_MenuOpenView, 0), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  ASSERT_NE(TRACE_ViewState(*WIN_At(0)), nullptr);
  EXPECT_EQ(TRACE_ViewState(*WIN_At(0))->record, -5);
}

// List and Timing open their windows at the cursor record of the chart.
TEST_F(ChartMenuCommandTest, ListAndTimingOpenAtTheCursor) {
  WindowRecord* w = Open("Trace.Timing");
  ASSERT_NE(w, nullptr);
  // Only the record is set, as List and Timing do not use the cursor time.
  CHART_State(*w)->markRecord = -6;
  int before = WIN_Count();
  EXPECT_EQ(Press(*w, &CHART_MenuOpenView, 1), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  EXPECT_EQ(WIN_At(0)->title, "B::Trace.L -6. ALL");
  const TraceWindowState* list = TRACE_ListState(*WIN_At(0));
  ASSERT_NE(list, nullptr);
  // The anchor holds the record above 16 lower bits, so record -6 is -6 * 65536 = -393216.
  EXPECT_EQ(list->anchor, TracePosition{-6} << 16);
  // Counted again, because the List window is now open as well.
  before = WIN_Count();
  EXPECT_EQ(Press(*w, &CHART_MenuOpenView, 2), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  EXPECT_EQ(WIN_At(0)->title, "B::Trace.T -6. ALL");
  EXPECT_NE(CHART_State(*WIN_At(0)), nullptr);
}

// The removed rows leave the name column; the last one leaves it empty.
TEST_F(ChartMenuCommandTest, RemovedRowsLeaveTheChart) {
  WindowRecord* w = Open("Trace.Timing Address Data.B");
  ASSERT_NE(w, nullptr);
  ChartWindowState& s = *CHART_State(*w);
  ASSERT_EQ(s.itemCount, 2);
  Draw(*w);
  const std::string first = Name(*w, 0);
  const std::string second = Name(*w, 1);
  // Row 2 lies below both items, so its text is the pattern of an unused row that the later checks
  // compare with.
  const std::string empty = Name(*w, 2);
  // If two of these texts were equal, the comparisons after the removals could pass without
  // anything having moved.
  ASSERT_NE(first, second);
  ASSERT_NE(second, empty);
  WIN_SetInputFocus(*w);
  s.selectedRow = 0;
  EXPECT_EQ(Press(*w, &CHART_MenuRemoveChannel, 0), "");
  // The name column changes only when the chart is drawn, so each removal is followed by a new
  // drawing before the cells are read.
  Draw(*w);
  EXPECT_EQ(Name(*w, 0), second);
  EXPECT_EQ(Name(*w, 1), empty);
  EXPECT_EQ(WIN_FocusWindow(), w);
  // The index is unchanged but now means the former second row, so the next call removes that one
  // without a new selection.
  EXPECT_EQ(s.selectedRow, 0);
  EXPECT_EQ(CHART_RemoveRow(*w), 1);
  Draw(*w);
  EXPECT_EQ(Name(*w, 0), empty);
  EXPECT_EQ(WIN_FocusWindow(), nullptr);
  // Nothing is drawn in the chart area either.
  for (int column = 0; column < CHART_AreaColumns(*w); ++column) {
    // A null cell would mean a column outside the chart area; it is ruled out before the layers
    // are read.
    const std::uint8_t* cell = CHART_AreaCell(*w, column, 0);
    ASSERT_NE(cell, nullptr);
    for (int layer : {0, 1, 2, 3, kChartLayerCharacter}) EXPECT_EQ(cell[layer], 0) << column << " " << layer;
  }
}

}  // namespace
