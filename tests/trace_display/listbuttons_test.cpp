// The toolbar buttons and popup-menu entries of the trace windows: the
// command line each runs as a command of its window (method prefix, record,
// time, " /FILE" for a loaded trace, " /HT" for the HT view), the window
// they act on, and the choice handlers of the Find dialog.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "tests/support/kvn_test.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "trace/art.h"
#include "tests/trace_display/chart_window.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "window/win.h"

namespace {

using charttest::StampTrace;

// Times count in ticks of 12800 to the microsecond, so a half microsecond is 6400 ticks and the
// 128 ticks added in a bookmark case below are 10 ns.
constexpr std::int64_t kMicrosecond = 12800;

using listtest::Capture;
using listtest::g_executed;
using listtest::Word;
// The lines expected from this fixture start with one of these words, up to the first dot or
// blank. A case whose line starts with another word needs its word added here. The zero entry ends
// the table.
CommandEntry g_captureRoot[] = {
    Word("ANALYZER"), Word("TRACE"), Word("ZERO"), Word("CTS"), Word("NAME"), Word("R"),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The record sits above the low 16 bits and the index within the record fills them: Pos(120) is
// 0x780000 and Pos(120, 0x8003) is 0x788003. Negative records keep their sign, so Pos(-5) is -5 *
// 65536.
TracePosition Pos(std::int64_t record, std::uint16_t index = 0) {
  return (static_cast<TracePosition>(record) << 16) | index;
}

// A list window over records 100 to 199, record r at r microseconds; the
// displays' zero point lies at record 100, the files' at record 110.  The
// cursor is on record 120, the pointed row shows record 120 at its time.
class ListButtonsTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    g_executed.clear();
    // The debugger's command table outlives the test, so it is kept here and put back in TearDown
    // before the base class cleans up.
    savedRoot_ = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = g_captureRoot;
    DEV_SetCurrent(DEV_Debugger());
    // This name becomes the prefix of the method commands, as in "Analyzer.INIT".
    trace_.object.name = "Analyzer";
    // The two zero points differ so that a wrong choice shows in the text: record 120 at 120 us
    // reads as 20 us on a live trace and as 10 us on a loaded file.
    TRACE_ZeroTime = 100 * kMicrosecond;
    TRACE_FileZeroTime = 110 * kMicrosecond;
    window_ = WIN_CreateRecord();
    ASSERT_NE(window_, nullptr);
    window_->device = DEV_Debugger();
    // The second window starts without any trace state. It serves as the window that shows no
    // trace, and in the chart test it gets a chart state.
    other_ = WIN_CreateRecord();
    ASSERT_NE(other_, nullptr);
    other_->device = DEV_Debugger();
  }
  void TearDown() override {
    // The current and last-event windows are cleared first, so neither still points at a record
    // that is destroyed below.
    WIN_SetCurrent(nullptr);
    WIN_SetLastEventWindow(nullptr);
    // This also runs after tests that never called OpenList, when the window holds no list state.
    TRACE_ReleaseListState(*window_);
    WIN_DestroyRecord(other_);
    WIN_DestroyRecord(window_);
    // The dialog state is global, so choices made in one test would otherwise be seen by the next.
    TRACE_FindDialog() = TraceFindDialogState{};
    DEV_Debugger()->rootTable = savedRoot_;
    KvnTest::TearDown();
  }

  // Builds the starting state anew for each case: the old list state goes, and role, options,
  // cursor, title and pointed row get their defaults. The stamps of the trace are not restored, so
  // a case that changes one affects the cases after it.
  TraceWindowState& OpenList() {
    TRACE_ReleaseListState(*window_);
    trace_.object.role = kTraceRoleSource;
    trace_.object.options = 0;
    TraceWindowState& s = TRACE_CreateListState(*window_);
    // The list reaches its trace through a pointer to a pointer. Here that is the fixture's own
    // cell and not TRACE_CurrentObject, and the lines are expected to start with the object's
    // name.
    s.slot = &cell_;
    s.cursorRecord = 120;
    // The title is input too: the Chart button of a protocol list takes its arguments from it.
    window_->title = "B::Analyzer.List";
    // The pointed row is shared by the whole program, not part of the list state, so it is reset
    // separately before its fields are filled.
    TracePointedRow& pointed = TRACE_PointedRow();
    pointed = TracePointedRow{};
    pointed.record = 120;
    pointed.position = Pos(120);
    pointed.time = 120 * kMicrosecond;
    WIN_SetCurrent(window_);
    return s;
  }

  // The lines a handler runs.
  std::vector<std::string> Press(CommandHandler handler, std::uintptr_t value) {
    // Clearing first means the result holds the lines of this one call. Handlers called directly
    // after a Press add to the same list.
    g_executed.clear();
    handler(value);
    return g_executed;
  }

  // The first stamp belongs to record 100, so record 120 is stamps[20].
  StampTrace trace_{StampTrace::Evenly(100, 100, kMicrosecond), 100};
  TraceObject* cell_ = &trace_.object;
  WindowRecord* window_ = nullptr;
  WindowRecord* other_ = nullptr;
  CommandEntry* savedRoot_ = nullptr;
};

using SetUpFn = std::function<void(TraceWindowState&, TraceObject&, WindowRecord&)>;
// Changes nothing, because OpenList already leaves a live source with no options set.
const SetUpFn kLive = [](TraceWindowState&, TraceObject&, WindowRecord&) {};
// The role alone makes a trace a loaded file for the handlers: it brings the " /FILE" suffix and
// the file zero point.
const SetUpFn kFile = [](TraceWindowState&, TraceObject& o, WindowRecord&) { o.role = kTraceRoleFile; };
// Bit 0 of the options selects the HT view. It is or-ed in so that other option bits stay as they
// are.
const SetUpFn kHt = [](TraceWindowState&, TraceObject& o, WindowRecord&) { o.options |= 1; };

// One handler call and the exact lines it must run. An empty list means that the call must run
// nothing.
struct LineCase {
  const char* what;
  SetUpFn setUp;
  CommandHandler handler;
  std::uintptr_t value;
  std::vector<std::string> lines;
};

// Opens a new list for each case, lets the case change it, then calls the handler. The whole list
// of lines is compared, so an extra line fails as well as a missing one.
void RunCases(const std::vector<LineCase>& cases, const std::function<TraceWindowState&()>& open,
              TraceObject& object, WindowRecord& window) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    TraceWindowState& s = open();
    // The case's changes must come after open(), which would overwrite them with the defaults.
    c.setUp(s, object, window);
    g_executed.clear();
    c.handler(c.value);
    EXPECT_EQ(g_executed, c.lines);
  }
}

// ---- Command lines ------------------------------------------------------------------------------

TEST_F(ListButtonsTest, ToolbarButtonsRunTheirCommandLines) {
  // The chart line takes what stands between the "List" word and the first option, without the
  // blanks at its end. The two blanks inside "spi.dec  Data" stay, while "/Track /Mark Address" is
  // dropped.
  const SetUpFn protocol = [](TraceWindowState& s, TraceObject&, WindowRecord& w) {
    s.protocolList = true;
    w.title = "B::Analyzer.PROTOcol.List spi.dec  Data  /Track /Mark Address";
  };
  // Blanks count in these texts. The function chart line ends in a blank of its own and the suffix
  // brings another, which gives the two blanks in "CTS.Chart.Func  /FILE". Setup, Init, Name, CTS
  // and Undo carry no "/FILE" even for a loaded trace.
  const std::vector<LineCase> cases = {
      {"Setup", kLive, &TRACE_BtnSetup, 0, {"Analyzer"}},
      {"Setup of a loaded file", kFile, &TRACE_BtnSetup, 0, {"Analyzer"}},
      {"Init", kLive, &TRACE_BtnInit, 0, {"Analyzer.INIT"}},
      {"SnapShot", kLive, &TRACE_BtnSnapshot, 0, {"Analyzer.SNAPSHOT"}},
      {"Arm", kLive, &TRACE_BtnArm, 0, {"Analyzer.ARM"}},
      {"OFF", kLive, &TRACE_BtnOff, 0, {"Analyzer.OFF"}},
      {"Name", kFile, &TRACE_BtnName, 0, {"NAME"}},
      {"CTS", kFile, &TRACE_BtnCts, 0, {"CTS"}},
      {"TREE", kLive, &TRACE_BtnStatTree, 0, {"Analyzer.STAT.TREE"}},
      {"TREE of a loaded file", kFile, &TRACE_BtnStatTree, 0, {"Analyzer.STAT.TREE /FILE"}},
      {"CTS TREE", kLive, &TRACE_BtnCtsStatTree, 0, {"CTS.STAT.TREE"}},
      {"CTS TREE of a loaded file", kFile, &TRACE_BtnCtsStatTree, 0, {"CTS.STAT.TREE /FILE"}},
      {"CTS Chart", kLive, &TRACE_BtnCtsChart, 0, {"CTS.Chart"}},
      {"CTS Chart of a loaded file", kFile, &TRACE_BtnCtsChart, 0, {"CTS.Chart /FILE"}},
      {"CTS function chart keeps its blank", kLive, &TRACE_BtnCtsChartFunc, 0, {"CTS.Chart.Func "}},
      {"CTS function chart of a loaded file", kFile, &TRACE_BtnCtsChartFunc, 0, {"CTS.Chart.Func  /FILE"}},
      {"Chart of a method list", kLive, &TRACE_BtnChart, 0, {"Analyzer.Chart.sYmbol"}},
      {"Chart of a method list, loaded file", kFile, &TRACE_BtnChart, 0, {"Analyzer.Chart.sYmbol /FILE"}},
      {"Chart of a protocol list: its arguments without the options", protocol, &TRACE_BtnChart, 0,
       {"Analyzer.PROTOcol.Chart spi.dec  Data"}},
      {"Chart of a protocol list of a loaded file",
       [&](TraceWindowState& s, TraceObject& o, WindowRecord& w) {
         // Reuses the protocol setup and then changes the role, so the "/FILE" in the result comes
         // from the role and not from the title.
         protocol(s, o, w);
         o.role = kTraceRoleFile;
       },
       &TRACE_BtnChart, 0, {"Analyzer.PROTOcol.Chart spi.dec  Data /FILE"}},
      {"Chart of a protocol list without options",
       [](TraceWindowState& s, TraceObject&, WindowRecord& w) {
         s.protocolList = true;
         // Blanks at the end of the title are no argument and do not reach the command line.
         w.title = "B::Analyzer.PROTOcol.List can.dec   ";
       },
       &TRACE_BtnChart, 0, {"Analyzer.PROTOcol.Chart can.dec"}},
      {"Chart of a protocol list with options only",
       [](TraceWindowState& s, TraceObject&, WindowRecord& w) {
         s.protocolList = true;
         // With options but no arguments the command still runs, and its line ends in the blank
         // that would precede the arguments.
         w.title = "B::Analyzer.PROTOcol.List /Track";
       },
       &TRACE_BtnChart, 0, {"Analyzer.PROTOcol.Chart "}},
      {"Chart of a protocol list opened by a single word",
       [](TraceWindowState& s, TraceObject&, WindowRecord& w) {
         s.protocolList = true;
         // Nothing follows the "List" word here, not even a blank, and the button then runs no
         // command.
         w.title = "B::Analyzer.PROTOcol.List";
       },
       &TRACE_BtnChart, 0, {}},
      {"Chart of a chart window", kLive, &TRACE_BtnChartZoomTrack, 0, {"Analyzer.Chart /ZoomTrack /Sort Window"}},
      {"Chart of a chart window, loaded file", kFile, &TRACE_BtnChartZoomTrack, 0,
       {"Analyzer.Chart /ZoomTrack /FILE /Sort Window"}},
      {"Undo", kLive, &TRACE_BtnUndoRedo, 0, {"R.UNDO"}},
      {"Redo", kLive, &TRACE_BtnUndoRedo, 1, {"R.REDO"}},
      {"Undo of a loaded file", kFile, &TRACE_BtnUndoRedo, 0, {"R.UNDO"}},
      {"Undo with another value", kLive, &TRACE_BtnUndoRedo, 2, {}},
  };
  // The explicit reference return type matters: without it the lambda would return a copy, and a
  // case's changes would miss the state the handlers read.
  RunCases(cases, [this]() -> TraceWindowState& { return OpenList(); }, trace_.object, *window_);
}

// The record is written in decimal with a dot behind it, and the handler's value picks the entry.
// For opening, 0, 1 and 2 give V, L and T, and L and T add "ALL". For the statistic marks, 0 to 3
// give I, U, FIRST and LAST. Values beyond these run nothing.
TEST_F(ListButtonsTest, MenuEntriesRunTheirCommandLinesForTheCursorRecord) {
  // The unset value must stop the handler before a line is built, otherwise the marker itself
  // would be written as a record number.
  const SetUpFn noCursor = [](TraceWindowState& s, TraceObject&, WindowRecord&) {
    s.cursorRecord = TRACE_UNSET;
  };
  // Sets both conditions to fix the order of the suffixes, "/FILE" before "/HT".
  const SetUpFn fileHt = [](TraceWindowState&, TraceObject& o, WindowRecord&) {
    o.role = kTraceRoleFile;
    o.options |= 1;
  };
  // Negative records are ordinary ones and must not be taken for a missing cursor.
  const SetUpFn negative = [](TraceWindowState& s, TraceObject&, WindowRecord&) { s.cursorRecord = -7; };
  // "/HT" appears on the REF and open lines but not on CTS.GOTO or the statistic marks, although
  // all of them are called with the HT view set.
  const std::vector<LineCase> cases = {
      {"Set Ref", kLive, &TRACE_MenuSetRef, 0, {"Analyzer.REF 120."}},
      {"Set Ref of a loaded file", kFile, &TRACE_MenuSetRef, 0, {"Analyzer.REF 120. /FILE"}},
      {"Set Ref of the HT view", kHt, &TRACE_MenuSetRef, 0, {"Analyzer.REF 120. /HT"}},
      {"Set Ref of a negative record", negative, &TRACE_MenuSetRef, 0, {"Analyzer.REF -7."}},
      {"Set Ref without a cursor record", noCursor, &TRACE_MenuSetRef, 0, {}},
      {"Set CTS", kLive, &TRACE_BtnSetCts, 1, {"CTS.GOTO 120."}},
      {"Set CTS of a loaded file", kFile, &TRACE_BtnSetCts, 1, {"CTS.GOTO 120. /FILE"}},
      {"Set CTS of the HT view", kHt, &TRACE_BtnSetCts, 1, {"CTS.GOTO 120."}},
      {"Set CTS without a cursor record", noCursor, &TRACE_BtnSetCts, 1, {}},
      {"View", kLive, &TRACE_MenuOpenAt, 0, {"Analyzer.V 120."}},
      {"List", kLive, &TRACE_MenuOpenAt, 1, {"Analyzer.L 120. ALL"}},
      {"Timing", kLive, &TRACE_MenuOpenAt, 2, {"Analyzer.T 120. ALL"}},
      {"View of a loaded file", kFile, &TRACE_MenuOpenAt, 0, {"Analyzer.V 120. /FILE"}},
      {"List of the HT view", kHt, &TRACE_MenuOpenAt, 1, {"Analyzer.L 120. ALL /HT"}},
      {"Timing of an HT view of a loaded file", fileHt, &TRACE_MenuOpenAt, 2, {"Analyzer.T 120. ALL /FILE /HT"}},
      {"View of a negative record", negative, &TRACE_MenuOpenAt, 0, {"Analyzer.V -7."}},
      {"View with another value", kLive, &TRACE_MenuOpenAt, 3, {}},
      {"List without a cursor record", noCursor, &TRACE_MenuOpenAt, 1, {}},
      {"Ignore in Statistic", kLive, &TRACE_MenuStatMark, 0, {"Analyzer.STAT.I 120."}},
      {"Use in Statistic", kLive, &TRACE_MenuStatMark, 1, {"Analyzer.STAT.U 120."}},
      {"First in Statistic", kFile, &TRACE_MenuStatMark, 2, {"Analyzer.STAT.FIRST 120. /FILE"}},
      {"Last in Statistic of the HT view", kHt, &TRACE_MenuStatMark, 3, {"Analyzer.STAT.LAST 120."}},
      {"Statistic mark with another value", kLive, &TRACE_MenuStatMark, 4, {}},
      {"Statistic mark without a cursor record", noCursor, &TRACE_MenuStatMark, 0, {}},
  };
  RunCases(cases, [this]() -> TraceWindowState& { return OpenList(); }, trace_.object, *window_);
}

// Set Zero takes the time of the cursor record, or the pointed row's time
// that can lie between records, relative to the zero point of the trace's
// displays; a record without timestamp sets nothing.
TEST_F(ListButtonsTest, SetZeroRunsTheCursorRecordsTime) {
  // The time is the record's time less the zero point: 120 us - 100 us is written "0.0000200000s".
  // The run of blanks in front of it is part of the compared text.
  const std::vector<LineCase> cases = {
      {"Set Zero", kLive, &TRACE_MenuSetZero, 0, {"ZERO        0.0000200000s"}},
      {"Set Zero of a loaded file", kFile, &TRACE_MenuSetZero, 0, {"ZERO        0.0000100000s /FILE"}},
      {"Set Zero of the HT view", kHt, &TRACE_MenuSetZero, 0, {"ZERO        0.0000200000s"}},
      {"Set Zero at a time between records",
       [](TraceWindowState&, TraceObject&, WindowRecord&) {
         // The pointed row is still in the cursor's record 120, so its finer time wins over the
         // stamp: 120.5 us - 100 us gives 20.5 us.
         TRACE_PointedRow().time = 120 * kMicrosecond + kMicrosecond / 2;
       },
       &TRACE_MenuSetZero, 0, {"ZERO        0.0000205000s"}},
      {"Set Zero at the zero point",
       [](TraceWindowState& s, TraceObject&, WindowRecord&) {
         // A difference of zero is a valid time and still runs a command, unlike an unset one.
         s.cursorRecord = 100;
         TRACE_PointedRow() = TracePointedRow{};
       },
       &TRACE_MenuSetZero, 0, {"ZERO        0.0000000000s"}},
      {"Set Zero of a row pointed in another record takes the cursor record's time",
       [](TraceWindowState& s, TraceObject&, WindowRecord&) { s.cursorRecord = 130; }, &TRACE_MenuSetZero, 0,
       {"ZERO        0.0000300000s"}},
      {"Set Zero of a record without timestamp",
       [this](TraceWindowState&, TraceObject&, WindowRecord&) {
         // The pointed row still holds 120 us, yet nothing runs, because record 120 lies in the
         // trace and has no stamp. The stamp stays unset for the rest of the table, so cases that
         // need record 120's time must stand above this one.
         trace_.stamps[20] = kTraceTimeUnset;
       },
       &TRACE_MenuSetZero, 0, {}},
      {"Set Zero without a cursor record",
       [](TraceWindowState& s, TraceObject&, WindowRecord&) {
         s.cursorRecord = TRACE_UNSET;
         TRACE_PointedRow() = TracePointedRow{};
       },
       &TRACE_MenuSetZero, 0, {}},
      {"Set Zero of a row outside the trace at a pointed time",
       [](TraceWindowState& s, TraceObject&, WindowRecord&) {
         // Record 250 lies behind the last record, 199, and has no stamp to read. The pointed row
         // names the same record, so its time is used: 120 us - 100 us.
         s.cursorRecord = 250;
         TRACE_PointedRow().record = 250;
       },
       &TRACE_MenuSetZero, 0, {"ZERO        0.0000200000s"}},
  };
  RunCases(cases, [this]() -> TraceWindowState& { return OpenList(); }, trace_.object, *window_);

  // The builder with another record and a time given by its caller.
  OpenList();
  g_executed.clear();
  // An unset time makes the builder read the record's own stamp, 150 us - 100 us. A time given by
  // the caller replaces it, so the next call gives 60 us for the same record.
  EXPECT_EQ(TRACE_SetZeroCommand(150, &trace_.object, kTraceTimeUnset), 1);
  EXPECT_EQ(TRACE_SetZeroCommand(150, &trace_.object, 160 * kMicrosecond), 1);
  // Record 300 has no stamp and no time is given, so the call returns 0 and adds no line. That is
  // why two lines are expected after three calls.
  EXPECT_EQ(TRACE_SetZeroCommand(300, &trace_.object, kTraceTimeUnset), 0);
  EXPECT_EQ(g_executed, (std::vector<std::string>{"ZERO        0.0000500000s", "ZERO        0.0000600000s"}));
}

// Toggle Bookmark marks the pointed position at its time; a row outside
// the trace has no time, a row without a position only its time.
TEST_F(ListButtonsTest, ToggleBookmarkRunsThePointedPositionAndTime) {
  // Position and time are separate parts of the line, and either can be absent. The blank after
  // the comma and the one after the position remain when the time is missing.
  const std::vector<LineCase> cases = {
      {"Toggle Bookmark", kLive, &TRACE_MenuToggleBookmark, 0, {"Analyzer.BM , 120.        0.0000200000s"}},
      {"Toggle Bookmark of a loaded file", kFile, &TRACE_MenuToggleBookmark, 0,
       {"Analyzer.BM , 120.        0.0000100000s /FILE"}},
      {"Toggle Bookmark of the HT view", kHt, &TRACE_MenuToggleBookmark, 0,
       {"Analyzer.BM , 120.        0.0000200000s"}},
      {"Toggle Bookmark on an instruction",
       [](TraceWindowState&, TraceObject&, WindowRecord&) {
         // The index 0x8003 is written as "3.", so its top bit does not show in the number. With
         // index 0, as in the cases above, no second number is written.
         TRACE_PointedRow().position = Pos(120, 0x8003);
         TRACE_PointedRow().time = 120 * kMicrosecond + 128;
       },
       &TRACE_MenuToggleBookmark, 0, {"Analyzer.BM , 120. 3.        0.0000200100s"}},
      {"Toggle Bookmark on a row without its own time takes the record's",
       [](TraceWindowState&, TraceObject&, WindowRecord&) { TRACE_PointedRow().time = kTraceTimeUnset; },
       &TRACE_MenuToggleBookmark, 0, {"Analyzer.BM , 120.        0.0000200000s"}},
      {"Toggle Bookmark outside the trace",
       [](TraceWindowState&, TraceObject&, WindowRecord&) {
         // No stamp exists for record 250 and the pointed time is unset, so the position stands
         // alone.
         TRACE_PointedRow().position = Pos(250);
         TRACE_PointedRow().time = kTraceTimeUnset;
       },
       &TRACE_MenuToggleBookmark, 0, {"Analyzer.BM , 250. "}},
      {"Toggle Bookmark outside the trace of a loaded file",
       [](TraceWindowState&, TraceObject& o, WindowRecord&) {
         o.role = kTraceRoleFile;
         // A position before the first record is still written. The two blanks before "/FILE" are
         // the one behind the position and the one of the suffix.
         TRACE_PointedRow().position = Pos(-5);
         TRACE_PointedRow().time = kTraceTimeUnset;
       },
       &TRACE_MenuToggleBookmark, 0, {"Analyzer.BM , -5.  /FILE"}},
      {"Toggle Bookmark without a position",
       [](TraceWindowState&, TraceObject&, WindowRecord&) { TRACE_PointedRow().position = kTracePositionNone; },
       &TRACE_MenuToggleBookmark, 0, {"Analyzer.BM ,        0.0000200000s"}},
      {"Toggle Bookmark without position or time",
       [](TraceWindowState&, TraceObject&, WindowRecord&) {
         TRACE_PointedRow().position = kTracePositionNone;
         TRACE_PointedRow().time = kTraceTimeUnset;
       },
       &TRACE_MenuToggleBookmark, 0, {"Analyzer.BM , "}},
      {"Toggle Bookmark on a record without timestamp",
       [this](TraceWindowState&, TraceObject&, WindowRecord&) {
         // Both sources of the time are removed, the record's stamp and the pointed row's own
         // time. OpenList does not bring the stamp back, so this case stands last.
         trace_.stamps[20] = kTraceTimeUnset;
         TRACE_PointedRow().time = kTraceTimeUnset;
       },
       &TRACE_MenuToggleBookmark, 0, {"Analyzer.BM , 120. "}},
  };
  RunCases(cases, [this]() -> TraceWindowState& { return OpenList(); }, trace_.object, *window_);
}

// Undo and Redo make a window that does not track follow the trace once; a
// tracking window keeps its mode.
TEST_F(ListButtonsTest, UndoAndRedoStartAOneTimeTracking) {
  // Each pair is the mode before and after the press. Mode 0 becomes 2, the one-time tracking,
  // while 1 and 2 are left alone.
  for (const auto& [mode, after] : {std::pair{0, 2}, std::pair{1, 1}, std::pair{2, 2}}) {
    SCOPED_TRACE(mode);
    TraceWindowState& s = OpenList();
    s.trackMode = mode;
    EXPECT_EQ(Press(&TRACE_BtnUndoRedo, 1), std::vector<std::string>{"R.REDO"});
    EXPECT_EQ(s.trackMode, after);
  }
}

// The handlers act on the current window when it shows a trace, else on
// the window of the last event; without a trace window nothing runs.
TEST_F(ListButtonsTest, HandlersActOnTheWindowOfTheEvent) {
  TraceWindowState& s = OpenList();
  // The default trace is written "Trace".
  TraceObject* saved = TRACE_CurrentObject;
  // The default trace is a global, so the saved pointer is put back at the end. The checks in
  // between are EXPECTs, which do not leave the test early, so that line is reached.
  TRACE_CurrentObject = &trace_.object;
  // The object keeps its name "Analyzer", but through the default trace's cell the lines must
  // start with "Trace".
  s.slot = &TRACE_CurrentObject;
  EXPECT_EQ(Press(&TRACE_BtnSetup, 0), std::vector<std::string>{"Trace"});
  EXPECT_EQ(Press(&TRACE_MenuSetRef, 0), std::vector<std::string>{"Trace.REF 120."});
  // Another current window: the window of the last event.
  WIN_SetCurrent(other_);
  WIN_SetLastEventWindow(window_);
  EXPECT_EQ(Press(&TRACE_MenuOpenAt, 1), std::vector<std::string>{"Trace.L 120. ALL"});
  // The handler makes the window it acted on the current one. The next check therefore has to set
  // the other window again, or it would no longer test the fallback.
  EXPECT_EQ(WIN_Current(), window_);
  WIN_SetCurrent(other_);
  EXPECT_EQ(Press(&TRACE_BtnStatTree, 0), std::vector<std::string>{"Trace.STAT.TREE"});
  // Neither shows a trace.
  WIN_SetCurrent(other_);
  // Both places the handlers look in now hold a window without trace state.
  WIN_SetLastEventWindow(other_);
  for (CommandHandler handler : {&TRACE_BtnSetup, &TRACE_BtnCtsChartFunc, &TRACE_MenuSetRef, &TRACE_MenuSetZero,
                                 &TRACE_MenuToggleBookmark, &TRACE_MenuOpenAt, &TRACE_BtnUndoRedo})
    EXPECT_TRUE(Press(handler, 0).empty());
  TRACE_CurrentObject = saved;
}

// The buttons of a chart window run their lines for the chart's trace.
TEST_F(ListButtonsTest, ChartWindowsRunTheLinesOfTheirTrace) {
  WindowRecord* chart = other_;
  // The state belongs to a chart here and no list is opened, so the handlers must find the trace
  // through the chart's slot.
  ChartWindowState& s = CHART_CreateState(*chart);
  s.traceSlot = &cell_;
  WIN_SetCurrent(chart);
  EXPECT_EQ(Press(&TRACE_BtnChartZoomTrack, 0),
            std::vector<std::string>{"Analyzer.Chart /ZoomTrack /Sort Window"});
  EXPECT_EQ(Press(&TRACE_BtnSetup, 0), std::vector<std::string>{"Analyzer"});
  EXPECT_EQ(Press(&TRACE_BtnName, 0), std::vector<std::string>{"NAME"});
  trace_.object.role = kTraceRoleFile;
  EXPECT_EQ(Press(&TRACE_BtnInit, 0), std::vector<std::string>{"Analyzer.INIT"});
  // These two calls do not go through Press, so their lines are added behind "Analyzer.INIT". The
  // letter 'T' corresponds to value 2 of the menu entry, and mark 3 is LAST.
  EXPECT_EQ(TRACE_OpenViewAt(42, 'T'), 1);
  EXPECT_EQ(TRACE_StatMarkCommand(42, 3), 1);
  EXPECT_EQ(g_executed, (std::vector<std::string>{"Analyzer.INIT", "Analyzer.T 42. ALL /FILE",
                                                  "Analyzer.STAT.LAST 42. /FILE"}));
  // The popup entries of the list do not act on a chart.
  EXPECT_TRUE(Press(&TRACE_MenuSetRef, 0).empty());
  // TearDown releases the list state of the first window but no chart state, so this must happen
  // here, before the record is destroyed.
  CHART_ReleaseState(*chart);
}

// ---- Find dialog choices ------------------------------------------------------------------------

TEST_F(ListButtonsTest, FindDialogChoicesStoreAndReportTheirValue) {
  TraceFindDialogState& d = TRACE_FindDialog();
  // A non-null text means that the choice is made: the value is stored and 0 returned. With
  // nullptr the same handler reports whether its value is the chosen one, 1 or 0, and stores
  // nothing.
  EXPECT_EQ(TRACE_FindDialogPageRadio(2, "Group"), 0);
  EXPECT_EQ(d.kind, 2);
  EXPECT_EQ(TRACE_FindDialogPageRadio(2, nullptr), 1);
  EXPECT_EQ(TRACE_FindDialogPageRadio(0, nullptr), 0);
  // Bits 0 and 1 are set on each page, and the page itself is bit kind + 2: kind 2 gives 16 | 3 =
  // 19.
  EXPECT_EQ(TRACE_FindDialogPageMask(), (4u << 2) | 3u);
  // Down (0) until Up is chosen; Up (1) searches backwards.
  EXPECT_EQ(d.direction, 0);
  EXPECT_EQ(TRACE_FindDialogRadio2(0, nullptr), 1);
  EXPECT_EQ(TRACE_FindDialogRadio2(1, "  Up  "), 0);
  EXPECT_EQ(d.direction, 1);
  EXPECT_EQ(d.kind, 2);
  EXPECT_EQ(TRACE_FindDialogRadio2(1, nullptr), 1);
  EXPECT_EQ(TRACE_FindDialogRadio2(0, nullptr), 0);
  EXPECT_EQ(TRACE_FindDialogRadio2(0, " Down "), 0);
  EXPECT_EQ(TRACE_FindDialogRadio2(0, nullptr), 1);
  // The page is still 2, so changing the direction has not touched it.
  EXPECT_EQ(TRACE_FindDialogPageRadio(1, nullptr), 0);

  struct Case {
    int kind;
    std::function<void(TraceFindDialogState&)> fill;
    int hasInput;
  };
  const auto none = [](TraceFindDialogState&) {};
  // A page counts the fields it uses itself: an address is no input for page 0, nor an expression
  // for page 1. Page 3 needs no field and reports input at once, while page 5 reports none even
  // with fields filled.
  const Case cases[] = {
      {0, none, 0},
      {0, [](TraceFindDialogState& s) { s.expression = "x == 1"; }, 1},
      {0, [](TraceFindDialogState& s) { s.address = "0x100"; }, 0},
      {1, none, 0},
      {1, [](TraceFindDialogState& s) { s.address = "0x100"; }, 1},
      {1, [](TraceFindDialogState& s) { s.data = "0x55"; }, 1},
      {1, [](TraceFindDialogState& s) { s.cycle = "Read"; }, 1},
      {1, [](TraceFindDialogState& s) { s.expression = "x"; }, 0},
      {2, none, 0},
      {2, [](TraceFindDialogState& s) { s.group = "isr"; }, 1},
      {3, none, 1},
      {4, none, 0},
      {4, [](TraceFindDialogState& s) { s.signal = "CS0"; }, 1},
      {5, [](TraceFindDialogState& s) { s.signal = "CS0"; s.expression = "x"; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The name d refers to the global state, so this assignment resets the dialog itself and
    // fields of the previous case cannot count as input.
    d = TraceFindDialogState{};
    c.fill(d);
    // An empty text is not nullptr, so this still makes the choice and does not just query it. It
    // follows the reset, which would undo it.
    TRACE_FindDialogPageRadio(c.kind, "");
    EXPECT_EQ(TRACE_FindDialogHasInput(), c.hasInput);
    EXPECT_EQ(TRACE_FindDialogPageMask(), (4u << c.kind) | 3u);
  }
}

}  // namespace

// ---- With the command processor of the debugger -------------------------------------------------

namespace {

// Unlike the capture fixture above, commands take effect here, so the tests look at the trace's
// marks and the windows opened. The text returned by Press is expected to be empty.
class ListButtonsCommandTest : public listtest::ArtCommandTest {};

// The popup entries of a list act on its cursor record through the
// commands they run: Set Ref and the statistic bounds move the trace's
// marks, View opens the record's View window, whose List button opens a
// list at the same record.
TEST_F(ListButtonsCommandTest, PopupEntriesActOnTheCursorRecord) {
  WindowRecord* w = Open("Trace.List");
  ASSERT_NE(w, nullptr);
  // Writing the cursor record directly stands in for a click on the row.
  TRACE_ListState(*w)->cursorRecord = -5;
  EXPECT_EQ(Press(*w, &TRACE_MenuSetRef, 0), "");
  EXPECT_EQ(ART_Source().Ref(), -5);
  EXPECT_EQ(Press(*w, &TRACE_MenuStatMark, 2), "");
  // The cell is reached through a pointer, so this must stop the test before the next line reads
  // through it.
  ASSERT_NE(ART_Source().statFirstCell, nullptr);
  EXPECT_EQ(*ART_Source().statFirstCell, -5);
  TRACE_ListState(*w)->cursorRecord = -3;
  EXPECT_EQ(Press(*w, &TRACE_MenuStatMark, 3), "");
  EXPECT_EQ(*ART_Source().statLastCell, -3);

  int before = WIN_Count();
  EXPECT_EQ(Press(*w, &TRACE_MenuOpenAt, 0), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  // The window just opened is expected at index 0, which is why the count is asserted first.
  WindowRecord* view = WIN_At(0);
  ASSERT_NE(TRACE_ViewState(*view), nullptr);
  EXPECT_EQ(TRACE_ViewState(*view)->record, -3);
  EXPECT_EQ(view->title, "B::Trace.V -3.");

  // The View window's List button; the handlers find the View window as the
  // window of the event when another window is current.
  WIN_SetCurrent(nullptr);
  WIN_SetLastEventWindow(view);
  before = WIN_Count();
  EXPECT_EQ(TRACE_OpenViewAt(TRACE_ViewState(*view)->record, 'L'), 1);
  ASSERT_EQ(WIN_Count(), before + 1);
  const TraceWindowState* list = TRACE_ListState(*WIN_At(0));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(WIN_At(0)->title, "B::Trace.L -3. ALL");
  // The anchor is a full position, record -3 with index 0, which is -196608.
  EXPECT_EQ(list->anchor, TracePosition{-3} << 16);
  // Leaves no last-event window behind that points at this test's View window.
  WIN_SetLastEventWindow(nullptr);
}

}  // namespace
