// Moving in a trace and marking records: GOTO (numbers, times, bookmarks),
// the current record that tracking windows follow, REF, the statistic
// bounds, and the record View window with its items, its tracking and its
// Prev and Next buttons.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/test_trace.h"
#include "trace/art.h"
#include "trace/bookmark.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/items/itemops.h"
#include "trace/items/itemparse.h"
#include "trace/methods/anasettings.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

using listtest::TestTrace;

class TraceViewTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    TRACE_RegisterSearchCommands();
    TRACE_RegisterListCommands();
    savedSlot_ = TRACE_CurrentSlot;
    savedZero_ = TRACE_ZeroTime;
    savedFileZero_ = TRACE_FileZeroTime;
    TRACE_ZeroTime = 0;
    TRACE_FileZeroTime = 0;
  }
  void TearDown() override {
    while (WIN_Count() > 0 && closed_ < 200) {
      WIN_Close(*WIN_At(0));
      ++closed_;
    }
    BOOKMARK_Reset();
    TRACE_CurrentSlot = savedSlot_;
    TRACE_ZeroTime = savedZero_;
    TRACE_FileZeroTime = savedFileZero_;
    SimDebuggerTest::TearDown();
  }

  void Use(TestTrace& trace) {
    object_ = &trace.object;
    TRACE_CurrentSlot = &object_;
  }

  // Runs a command handler on the argument text as the command processor
  // does: empty on success, else the help key of the error.
  static std::string Call(int (*handler)(std::uintptr_t), std::uintptr_t value, const char* text) {
    struct Request {
      int (*handler)(std::uintptr_t);
      std::uintptr_t value;
    } request{handler, value};
    WIN_ClearMessageLine();
    CBF_SetParseText(text);
    WIN_SetDefiningCommand(text, "");
    const int mode = CBF_ExecutionMode();
    CBF_SetExecutionMode(kCbfExecute);
    const int returned = CBF_TryCall(
        [](void* argument) {
          auto* r = static_cast<Request*>(argument);
          r->handler(r->value);
        },
        &request);
    CBF_SetExecutionMode(mode);
    return returned ? std::string() : std::string(WIN_MessageHelpKey());
  }

  // Opens a View window by the handler (value 0) or a Get window.
  WindowRecord* OpenView(const char* text, std::uintptr_t value = 0) {
    const int before = WIN_Count();
    EXPECT_EQ(Call(&TRACE_CmdView, value, text), "") << text;
    if (WIN_Count() != before + 1) return nullptr;
    WindowRecord* w = WIN_At(0);
    w->geometry.width = 80;
    w->geometry.height = 12;
    return w;
  }

  // Draws the window as a draw pass does; the result of its draw handler.
  static int Draw(WindowRecord& w) {
    WIN_SetCurrent(&w);
    w.redraw |= kRedrawFull;
    return w.draw(w);
  }

  // The body lines of a window, as characters, trailing blanks removed.
  static std::vector<std::string> Lines(WindowRecord& w) {
    std::vector<std::string> lines;
    const int rows = std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop);
    const int columns = std::min<int>(w.geometry.width, w.bufferWidth - w.bufferLeft);
    for (int row = 0; row < rows; ++row) {
      const std::uint32_t* cells = w.Body() + static_cast<std::ptrdiff_t>(row) * w.bufferWidth;
      std::string text;
      for (int c = 0; c < columns; ++c) text += static_cast<char>(cells[c] & 0xFF);
      while (!text.empty() && (text.back() == ' ' || text.back() == 0)) text.pop_back();
      lines.push_back(text);
    }
    return lines;
  }
  static std::uint32_t CellAt(WindowRecord& w, int row, int column) {
    return w.Body()[static_cast<std::ptrdiff_t>(row) * w.bufferWidth + column];
  }
  // The line that holds the record field, -1 when none.
  static int RecordLine(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!lines[i].empty() && (lines[i][0] == '+' || lines[i][0] == '-' || lines[i][0] == 'T' ||
                                lines[i].rfind("direct", 0) == 0))
        return static_cast<int>(i);
    return -1;
  }

  TraceSlot savedSlot_ = nullptr;
  TraceObject* object_ = nullptr;
  std::int64_t savedZero_ = 0;
  std::int64_t savedFileZero_ = 0;
  int closed_ = 0;
};

// ---- GOTO and the current record --------------------------------------------------------------

TEST_F(TraceViewTest, GotoMakesTheArgumentTheCurrentRecord) {
  // Records 0..999, record n at the time 128 n (10 n ns).
  struct Case {
    const char* what;
    const char* text;
    bool file;
    std::int32_t record;  // the current record afterwards
  };
  const Case cases[] = {
      {"nothing given changes nothing", "", false, 17},
      {"a record", "500.", false, 500},
      {"far beyond the last record: the last", "99999999.", false, 999},
      {"before the first: the first", "-3.", false, 0},
      // Numbers beyond 32 bits go to the nearer end, they do not wrap.
      {"2 to the 32: the last", "4294967296.", false, 999},
      {"above the largest 32-bit number: the last", "3000000000.", false, 999},
      {"a hex number beyond 32 bits: the last", "0x100000005", false, 999},
      {"far below the first: the first", "-4294967291.", false, 0},
      {"a hex number", "0x20", false, 32},
      {"a time of live data", "0.5us", false, 50},
      {"a time between records: the next record", "0.505us", false, 51},
      {"a time of a loaded file counts from the file's zero", "0.5us", true, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 999);
    trace.object.role = c.file ? kTraceRoleFile : kTraceRoleSource;
    TRACE_FileZeroTime = 1280;  // record 10 of the file
    TRACE_ZeroTime = 0;
    Use(trace);
    *trace.object.wantedCell = 17;
    *trace.object.seekCell = 0;
    ANA_Settings().trackTime = kTraceTimeUnset;
    ASSERT_EQ(Call(&TRACE_CmdGoto, 0, c.text), "");
    EXPECT_EQ(*trace.object.wantedCell, c.record);
    const bool moved = c.text[0] != 0;
    EXPECT_EQ(*trace.object.seekCell, moved ? 1 : 0);
    // The record was selected: the tracking time is its time.
    if (moved) {
      // In the time base of live data.
      EXPECT_EQ(ANA_Settings().trackTime, std::int64_t{c.record} * 128 - (c.file ? 1280 : 0));
    } else {
      EXPECT_TRUE(TRACE_TimeIsUnset(ANA_Settings().trackTime));
    }
  }
}

TEST_F(TraceViewTest, GotoABookmark) {
  TestTrace trace(0, 999);
  Use(trace);
  const TracePosition at = (TracePosition{123} << 16) | 2;
  BOOKMARK_Set(0, "here", nullptr, nullptr, nullptr, 0, &trace.object, &at, nullptr);
  *trace.object.wantedCell = 5;
  ASSERT_EQ(Call(&TRACE_CmdGoto, 0, "\"here\""), "");
  EXPECT_EQ(*trace.object.wantedCell, 123);
  // An unknown name is refused and leaves the current record.
  EXPECT_EQ(Call(&TRACE_CmdGoto, 0, "\"nothere\""), "##emu_bmnotfound");
  EXPECT_EQ(*trace.object.wantedCell, 123);
}

TEST_F(TraceViewTest, SeekRecordStoresAndSelectsOnlyInsideTheTrace) {
  struct Case {
    const char* what;
    std::int32_t record;
    int state;          // the state callback's answer
    bool selected;      // the tracking time moved to the record's time
  };
  const Case cases[] = {
      {"inside", 40, 0, true},
      {"the last record", 99, 1, true},
      {"above the last: only stored", 150, 0, false},
      {"below the first: only stored", -4, 0, false},
      {"nothing readable: only stored", 40, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTrace trace(0, 99);
    trace.stateAnswer = c.state;
    ANA_Settings().trackTime = kTraceTimeUnset;
    const int states = trace.states;
    EXPECT_EQ(TRACE_SeekRecord(&trace.object, c.record), 0);
    EXPECT_EQ(*trace.object.wantedCell, c.record);  // never clamped
    EXPECT_EQ(*trace.object.seekCell, 1);
    EXPECT_EQ(trace.states, states + 1);
    if (c.selected) {
      EXPECT_EQ(ANA_Settings().trackTime, std::int64_t{c.record} * 128);
    } else {
      EXPECT_TRUE(TRACE_TimeIsUnset(ANA_Settings().trackTime));
    }
  }
}

TEST_F(TraceViewTest, TrackingListsFollowGoto) {
  listtest::StartArtTrace(20, [](std::uint32_t i) { return 0x1000 + 4 * i; });
  ASSERT_EQ(Run("Trace.List /Track"), "");
  WindowRecord* list = WIN_At(0);
  ASSERT_NE(TRACE_ListState(*list), nullptr);
  ASSERT_EQ(Run("Trace.GOTO -7."), "");
  EXPECT_EQ(*ART_Source().wantedCell, -7);
  TRACE_ListCheckChanges(*list);
  EXPECT_EQ(TRACE_ListState(*list)->trackedRecord, -7);
  // GOTO beyond the ART trace goes to its last record.
  ASSERT_EQ(Run("Trace.GOTO 99999999."), "");
  EXPECT_EQ(*ART_Source().wantedCell, -1);
}

// ---- REF and the statistic bounds ------------------------------------------------------------------

TEST_F(TraceViewTest, RefSetsAndUnsetsTheReferenceRecord) {
  TestTrace trace(0, 999);
  Use(trace);
  WindowRecord* view = OpenView("10.");
  ASSERT_NE(view, nullptr);
  struct Case {
    const char* text;
    std::int32_t ref;
  };
  for (const Case c : {Case{"42.", 42}, Case{"5000.", 999}, Case{"", TRACE_UNSET}}) {
    SCOPED_TRACE(c.text);
    *trace.object.refTime = 777;
    view->redraw = 0;
    ASSERT_EQ(Call(&TRACE_CmdRef, 0, c.text), "");
    EXPECT_EQ(trace.object.Ref(), c.ref);
    EXPECT_EQ(*trace.object.refTime, kTraceTimeUnset);
    EXPECT_NE(view->redraw & kRedrawFull, 0u);
  }
}

TEST_F(TraceViewTest, StatisticBoundsSetAndUnset) {
  TestTrace trace(0, 999);
  Use(trace);
  struct Case {
    std::uintptr_t value;  // 0 FIRST, 1 LAST
    const char* text;
    std::int32_t first;
    std::int32_t last;
  };
  const Case cases[] = {
      {0, "100.", 100, TRACE_UNSET},
      {1, "900.", 100, 900},
      {1, "99999999.", 100, 999},
      {0, "", TRACE_UNSET, 999},
      {1, "", TRACE_UNSET, TRACE_UNSET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    *trace.object.statFirstTime = 1;
    *trace.object.statLastTime = 2;
    TRACE_StatisticCache() = TraceStatisticCache{5, &trace, 9, false};
    ASSERT_EQ(Call(&TRACE_CmdStatBound, c.value, c.text), "");
    EXPECT_EQ(*trace.object.statFirstCell, c.first);
    EXPECT_EQ(*trace.object.statLastCell, c.last);
    // The times of the bounds are taken again, the cache is dropped.
    EXPECT_EQ(*trace.object.statFirstTime, kTraceTimeUnset);
    EXPECT_EQ(*trace.object.statLastTime, kTraceTimeUnset);
    const TraceStatisticCache& cache = TRACE_StatisticCache();
    EXPECT_EQ(cache.value, TRACE_UNSET);
    EXPECT_EQ(cache.data, nullptr);
    EXPECT_EQ(cache.time, kTraceTimeUnset);
    EXPECT_TRUE(cache.recalculate);
  }
}

// ---- The View window --------------------------------------------------------------------------------

TEST_F(TraceViewTest, ViewShowsTheRecordFieldOrTheMarksOutsideTheTrace) {
  TestTrace trace(0, 999);
  Use(trace);
  struct Case {
    const char* text;
    std::string field;
    bool items;
  };
  const Case cases[] = {
      {"42.", "+0000000042", true},
      {"1000.", "+**********", false},
      {"-1.", "-**********", false},
      {"0.", "+0000000000", true},
      {"", "+0000000000", true},  // no record: record 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WindowRecord* w = OpenView(c.text);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->helpKey, "EMU:T?.V");
    ASSERT_EQ(Draw(*w), 1);
    const std::vector<std::string> lines = Lines(*w);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("record      ", 0), 0u) << lines[0];
    const int at = RecordLine(lines);
    ASSERT_GE(at, 1);
    EXPECT_EQ(lines[static_cast<std::size_t>(at)].substr(0, 11), c.field);
    // Outside the trace the line holds the mark only and the rest is clear.
    if (!c.items) {
      EXPECT_EQ(lines[static_cast<std::size_t>(at)], c.field);
      for (std::size_t i = static_cast<std::size_t>(at) + 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << i;
    } else {
      EXPECT_GT(lines[static_cast<std::size_t>(at)].size(), 12u);
    }
    // The header has its own attribute.
    EXPECT_EQ(CellAt(*w, 0, 0) & 0xFFFF00u, 0x7a00u);
    WIN_Close(*w);
  }
}

TEST_F(TraceViewTest, ViewShowsEachItemsCellOfTheRecord) {
  TestTrace trace(0, 999);
  Use(trace);
  WindowRecord* w = OpenView("77.");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Draw(*w), 1);
  const std::vector<std::string> lines = Lines(*w);
  const TraceViewState* s = TRACE_ViewState(*w);
  ASSERT_NE(s, nullptr);
  ASSERT_GT(s->items.size(), 1u);
  // Each item writes into its own place what its display writes for the
  // record on its own; the header names it at the same column.
  // The items read the records before and after the shown one from the
  // slots around it.
  TraceRecordSlot slots[3];
  for (int i = 0; i < 3; ++i) {
    TRACE_ClearRecord(slots[i].record);
    ASSERT_EQ(trace.object.readFn(&trace.object, 76 + i, &slots[i].record, 0x1FF), 0);
  }
  const TraceRecord& record = slots[1].record;
  const int body = RecordLine(lines);
  ASSERT_GE(body, 1);
  int line = 0;
  int column = 12;
  for (const ListItem& item : s->items) {
    if (item.flags == 0 && item.flagsHigh == 0) break;
    EXPECT_EQ(item.flags & 0x100000u, 0u);
    if (column > 12 && column + item.width > 80) {
      ++line;
      column = 12;
    }
    char buffer[256] = {};
    WIN_OutputToBuffer(buffer, static_cast<int>(sizeof buffer) - 1);
    if (item.display) item.display(&record, item, &trace.object, 77, record.timestamp);
    WIN_ResetOutput();
    std::string cell(buffer);
    while (!cell.empty() && cell.back() == ' ') cell.pop_back();
    const std::string& shown = lines[static_cast<std::size_t>(body + line)];
    SCOPED_TRACE(std::string(item.name, sizeof item.name));
    if (!cell.empty()) {
      ASSERT_GE(shown.size(), static_cast<std::size_t>(column) + cell.size()) << shown;
      EXPECT_EQ(shown.substr(static_cast<std::size_t>(column), cell.size()), cell) << shown;
    }
    column += item.width + 1;
  }
  // The time to the record before (128 units) is a time-relative item: not shown.
  for (std::size_t i = static_cast<std::size_t>(body); i < lines.size(); ++i)
    EXPECT_EQ(lines[i].find(" 0.010us"), std::string::npos) << lines[i];
}

TEST_F(TraceViewTest, ItemsThatDoNotFitStartANewLineInHeaderAndBody) {
  TestTrace trace(0, 999);
  Use(trace);
  WindowRecord* w = OpenView("3.");
  ASSERT_NE(w, nullptr);
  w->geometry.width = 30;
  ASSERT_EQ(Draw(*w), 1);
  const std::vector<std::string> lines = Lines(*w);
  const TraceViewState* s = TRACE_ViewState(*w);
  int needed = 0;
  int column = 12;
  for (const ListItem& item : s->items) {
    if (item.flags == 0 && item.flagsHigh == 0) break;
    if (column > 12 && column + item.width > 30) {
      ++needed;
      column = 12;
    }
    column += item.width + 1;
  }
  ++needed;
  ASSERT_GE(needed, 2) << "the default items fit into 30 columns";
  // The header takes as many lines as the items; the record field follows.
  EXPECT_EQ(RecordLine(lines), needed);
  for (int i = 0; i < needed; ++i) EXPECT_EQ(CellAt(*w, i, 12) & 0xFFFF00u, 0x7a00u) << i;
  for (const std::string& text : lines) EXPECT_LE(text.size(), 30u) << text;
}

TEST_F(TraceViewTest, ReadErrorsShowInTheBody) {
  TestTrace trace(0, 999);
  Use(trace);
  struct Case {
    int error;
    const char* text;
  };
  for (const Case c : {Case{0x400, "NOACCESS"}, Case{0x200, "TRACKING"}, Case{0x401, "NOACCESS"}}) {
    SCOPED_TRACE(c.text);
    WindowRecord* w = OpenView("20.");
    ASSERT_NE(w, nullptr);
    trace.readError = c.error;
    EXPECT_EQ(Draw(*w), 4);
    EXPECT_EQ(Lines(*w)[0], c.text);
    EXPECT_EQ(CellAt(*w, 0, 0) & 0xFFFF00u, 0x7b00u);
    EXPECT_NE(w->redraw & kRedrawFull, 0u);
    trace.readError = 0;
    WIN_Close(*w);
  }
  // Nothing readable: the window waits for the next pass.
  WindowRecord* w = OpenView("20.");
  ASSERT_NE(w, nullptr);
  trace.stateAnswer = -1;
  EXPECT_EQ(Draw(*w), -1);
}

TEST_F(TraceViewTest, GetShowsThatTheInputsCannotBeRead) {
  TestTrace trace(0, 999);
  Use(trace);
  WindowRecord* w = OpenView("", 1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->helpKey, "EMU:T?.V");
  EXPECT_EQ(w->buttonTable, nullptr);
  EXPECT_EQ(Draw(*w), 1);
  EXPECT_EQ(Lines(*w)[0], "NOACCESS");
  // It is drawn again at every update pass.
  w->redraw = 0;
  w->update(*w);
  EXPECT_NE(w->redraw & kRedrawFull, 0u);
  // Get takes no options.
  EXPECT_NE(Call(&TRACE_CmdView, 1, "/Track"), "");
}

TEST_F(TraceViewTest, ViewTrackFollowsTheCurrentRecord) {
  TestTrace trace(0, 999);
  Use(trace);
  *trace.object.wantedCell = 250;
  WindowRecord* tracking = OpenView("10. /Track");
  ASSERT_NE(tracking, nullptr);
  WindowRecord* still = OpenView("10.");
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(TRACE_ViewState(*tracking)->record, 250);
  EXPECT_EQ(TRACE_ViewState(*still)->record, 10);
  ASSERT_EQ(Call(&TRACE_CmdGoto, 0, "300."), "");
  TRACE_ViewUpdate(*tracking);
  TRACE_ViewUpdate(*still);
  ASSERT_EQ(Draw(*tracking), 1);
  std::vector<std::string> lines = Lines(*tracking);
  EXPECT_EQ(lines[static_cast<std::size_t>(RecordLine(lines))].substr(0, 11), "+0000000300");
  EXPECT_EQ(TRACE_ViewState(*still)->record, 10);
  // The window with the input focus stays where the user is.
  WIN_SetInputFocus(*tracking);
  ASSERT_EQ(Call(&TRACE_CmdGoto, 0, "400."), "");
  EXPECT_EQ(WIN_FocusWindow(), nullptr);  // GOTO clears the focus so that all follow
  WIN_SetInputFocus(*tracking);
  *trace.object.wantedCell = 410;
  TRACE_ViewUpdate(*tracking);
  EXPECT_EQ(TRACE_ViewState(*tracking)->record, 300);
  WIN_ClearInputFocus();
  TRACE_ViewUpdate(*tracking);
  EXPECT_EQ(TRACE_ViewState(*tracking)->record, 410);
  // Scrolled away from the record it took, the window takes the same record
  // again when a GOTO makes it current once more.
  ASSERT_EQ(Call(&TRACE_CmdGoto, 0, "300."), "");
  TRACE_ViewUpdate(*tracking);
  EXPECT_EQ(TRACE_ViewState(*tracking)->record, 300);
  WIN_ScrollRequest().lineStep = 5;
  TRACE_ViewScrolled(*tracking);
  EXPECT_EQ(TRACE_ViewState(*tracking)->record, 305);
  ASSERT_EQ(Call(&TRACE_CmdGoto, 0, "300."), "");
  TRACE_ViewUpdate(*tracking);
  ASSERT_EQ(Draw(*tracking), 1);
  lines = Lines(*tracking);
  EXPECT_EQ(lines[static_cast<std::size_t>(RecordLine(lines))].substr(0, 11), "+0000000300");
}

TEST_F(TraceViewTest, PrevAndNextStepTheShownRecord) {
  TestTrace trace(0, 999);
  Use(trace);
  WindowRecord* w = OpenView("998.");
  ASSERT_NE(w, nullptr);
  struct Step {
    int (*button)(std::uintptr_t);
    std::string field;
  };
  const Step steps[] = {
      {&TRACE_ViewNext, "+0000000999"},
      {&TRACE_ViewNext, "+**********"},
      {&TRACE_ViewPrev, "+0000000999"},
      {&TRACE_ViewPrev, "+0000000998"},
  };
  for (const Step& s : steps) {
    WIN_SetCurrent(w);
    w->redraw = 0;
    ASSERT_EQ(s.button(0), 1);
    EXPECT_NE(w->redraw & kRedrawFull, 0u);
    ASSERT_EQ(Draw(*w), 1);
    const std::vector<std::string> lines = Lines(*w);
    EXPECT_EQ(lines[static_cast<std::size_t>(RecordLine(lines))].substr(0, 11), s.field);
  }
  // Event 100 makes the shown record the trace's current record.
  EXPECT_EQ(TRACE_ViewEvent(*w, 100), 1);
  EXPECT_EQ(*trace.object.wantedCell, 998);
  EXPECT_EQ(*trace.object.seekCell, 1);
}

TEST_F(TraceViewTest, ScrollingEndsATemporaryTracking) {
  TestTrace trace(0, 999);
  Use(trace);
  WindowRecord* w = OpenView("500.");
  ASSERT_NE(w, nullptr);
  TraceViewState* s = TRACE_ViewState(*w);
  s->tracking = 2;
  WIN_ScrollRequest().lineStep = 3;
  w->redraw = 0;
  EXPECT_EQ(TRACE_ViewScrolled(*w), 1);
  EXPECT_EQ(s->tracking, 0);
  EXPECT_EQ(s->record, 503);
  EXPECT_NE(w->redraw & kRedrawFull, 0u);
  // A /Track window keeps tracking.
  s->tracking = 1;
  WIN_ScrollRequest().lineStep = -1;
  TRACE_ViewScrolled(*w);
  EXPECT_EQ(s->tracking, 1);
  EXPECT_EQ(s->record, 502);
}

TEST_F(TraceViewTest, TheGotoDialogTracksUntilTheUserScrolls) {
  TestTrace trace(0, 999);
  Use(trace);
  WindowRecord* w = OpenView("500.");
  ASSERT_NE(w, nullptr);
  const CommandEntry* row = w->buttonTable;
  while (row->flags && std::string(row->label) != "[:jumpto]Goto...") ++row;
  ASSERT_NE(row->flags, 0u);
  WIN_SetCurrent(w);
  ASSERT_EQ(row->handler(row->value), 1);
  TraceViewState* s = TRACE_ViewState(*w);
  ASSERT_NE(s, nullptr);
  // While the dialog is open the window follows the current record.
  EXPECT_EQ(s->tracking, 2);
  *trace.object.wantedCell = 620;
  TRACE_ViewUpdate(*w);
  EXPECT_EQ(s->record, 620);
  // Scrolling ends that.
  WIN_ScrollRequest().lineStep = 1;
  TRACE_ViewScrolled(*w);
  EXPECT_EQ(s->tracking, 0);
  EXPECT_EQ(s->record, 621);
  *trace.object.wantedCell = 700;
  TRACE_ViewUpdate(*w);
  EXPECT_EQ(s->record, 621);
}

TEST_F(TraceViewTest, ViewAndGetRowsOfTheMethodGroups) {
  listtest::StartArtTrace(20, [](std::uint32_t i) { return 0x1000 + 4 * i; });
  const int before = WIN_Count();
  ASSERT_EQ(Run("Trace.View -4."), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(TRACE_ViewState(*w), nullptr);
  EXPECT_EQ(TRACE_ViewState(*w)->record, -4);
  EXPECT_EQ(TRACE_ViewState(*w)->mode, 0);
  // Get of the analyzer and of the snooper: their hardware codes; the
  // inputs cannot be read on the simulator.
  struct GetCase {
    const char* line;
    int mode;
  };
  for (const GetCase g : {GetCase{"Analyzer.Get", 1}, GetCase{"SNOOPer.Get", 3}}) {
    SCOPED_TRACE(g.line);
    const int count = WIN_Count();
    ASSERT_EQ(Run(g.line), "");
    ASSERT_EQ(WIN_Count(), count + 1);
    WindowRecord* get = WIN_At(0);
    ASSERT_NE(TRACE_ViewState(*get), nullptr);
    EXPECT_EQ(TRACE_ViewState(*get)->mode, g.mode);
    get->geometry.width = 60;
    get->geometry.height = 6;
    ASSERT_EQ(Draw(*get), 1);
    EXPECT_EQ(Lines(*get)[0], "NOACCESS");
  }
  ASSERT_EQ(Run("Trace.REF -6."), "");
  EXPECT_EQ(ART_Source().Ref(), -6);
  ASSERT_EQ(Run("Trace.REF"), "");
  EXPECT_EQ(ART_Source().Ref(), TRACE_UNSET);
}

TEST_F(TraceViewTest, ListAndTimingButtonsOpenAtTheShownRecord) {
  listtest::StartArtTrace(20, [](std::uint32_t i) { return 0x1000 + 4 * i; });
  ASSERT_EQ(Run("Trace.View -9."), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(TRACE_ViewState(*w), nullptr);
  const auto press = [&](const char* label) { return listtest::PressButton(*w, label); };
  // Next first: the buttons open at the record shown now.
  ASSERT_EQ(press("[:down3d]Next"), "");
  int before = WIN_Count();
  ASSERT_EQ(press("[:alist]List"), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  const TraceWindowState* list = TRACE_ListState(*WIN_At(0));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->anchor, TracePosition{-8} << 16);
  before = WIN_Count();
  ASSERT_EQ(press("[:atiming]Timing"), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  EXPECT_NE(CHART_State(*WIN_At(0)), nullptr);
  EXPECT_EQ(WIN_At(0)->title.find("Trace.T -8. ALL"), 3u) << WIN_At(0)->title;
}

TEST_F(TraceViewTest, ArtStepsShowTheirRegistersAfterTheItems) {
  listtest::StartArtTrace(6, [](std::uint32_t i) { return 0x2000 + 4 * i; });
  ASSERT_EQ(Run("ART.View -3."), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(TRACE_ViewState(*w), nullptr);
  w->geometry.width = 40;
  w->geometry.height = 20;
  ASSERT_EQ(Draw(*w), 1);
  const std::vector<std::string> lines = Lines(*w);
  const std::uint32_t* registers = ART_RegistersOfRecord(-3);
  ASSERT_NE(registers, nullptr);
  // Every register of the step, as words that wrap at blanks.
  std::string all;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 40u) << line;
    all += line + " ";
  }
  char word[32];
  std::snprintf(word, sizeof word, "pc=%08X ", static_cast<unsigned>(registers[kArtAddressWord]));
  EXPECT_NE(all.find(word), std::string::npos) << all;
  EXPECT_EQ(registers[kArtAddressWord], 0x2000u + 4 * 4);  // record -3 of -6..-1: step 4
  for (int r : {0, 5, 31}) {
    std::snprintf(word, sizeof word, " r%d=%08X ", r, static_cast<unsigned>(registers[r]));
    EXPECT_NE(all.find(word), std::string::npos) << word << all;
  }
  // A record outside the trace shows no registers.
  TRACE_ViewState(*w)->record = 5;
  ASSERT_EQ(Draw(*w), 1);
  for (const std::string& line : Lines(*w)) EXPECT_EQ(line.find("pc="), std::string::npos) << line;
}

// A loaded ART file holds no registers: its View shows the file's record and
// none of the registers that the live trace keeps for the same number.
TEST_F(TraceViewTest, AnArtFileShowsNoRegistersOfTheLiveTrace) {
  listtest::StartArtTrace(6, [](std::uint32_t i) { return 0x2000 + 4 * i; });
  const std::string path = dir_ / "art.ad";
  ASSERT_EQ(Run("ART.SAVE " + path), "");
  listtest::StartArtTrace(6, [](std::uint32_t i) { return 0x3000 + 4 * i; });
  ASSERT_EQ(Run("ART.FILE " + path), "");
  ASSERT_NE(ART_RegistersOfRecord(-3), nullptr);
  ASSERT_EQ(Run("ART.View -3. /FILE"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(TRACE_ViewState(*w), nullptr);
  w->geometry.width = 40;
  w->geometry.height = 20;
  ASSERT_EQ(Draw(*w), 1);
  std::string all;
  for (const std::string& line : Lines(*w)) all += line + "\n";
  EXPECT_NE(all.find("2010"), std::string::npos) << all;  // the file's step 4
  EXPECT_EQ(all.find("3010"), std::string::npos) << all;
  EXPECT_EQ(all.find("pc="), std::string::npos) << all;
}

// Items that measure times to other records ("ti." items) take no part in
// the View window, whether named or among the default items.
TEST_F(TraceViewTest, ViewLeavesOutTheTimeRelativeItems) {
  TestTrace trace(0, 999);
  Use(trace);
  struct Case {
    const char* text;
    int items;  // kept, without the end of the list; -1: not counted
  };
  const Case cases[] = {
      {"10. ti.Back Address ti.Fore ti.Zero", 1},
      {"10. ti.REF ti.Trigger", 0},
      {"10.", -1},  // the default items
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WindowRecord* w = OpenView(c.text);
    ASSERT_NE(w, nullptr);
    const TraceViewState* s = TRACE_ViewState(*w);
    ASSERT_NE(s, nullptr);
    int kept = 0;
    for (const ListItem& item : s->items) {
      if (item.flags == 0 && item.flagsHigh == 0) break;
      EXPECT_FALSE(item.column >= ItemColumn::kTimeBack && item.column <= ItemColumn::kTimeMark)
          << std::string(item.name, sizeof item.name);
      ++kept;
    }
    if (c.items >= 0) {
      EXPECT_EQ(kept, c.items);
    }
    ASSERT_EQ(Draw(*w), 1);
    for (const std::string& line : Lines(*w)) EXPECT_EQ(line.find("0.010us"), std::string::npos) << line;
    WIN_Close(*w);
  }
}

}  // namespace
