// Pointer events of the trace list windows: a pointed record row becomes the
// displays' cursor (wanted record, tracking time, tracked address), a drag
// from it sends ":T:" or ":TA:" to the display, and a dropped time makes the
// list follow it in its own time base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "tests/support/screen_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/support/sym_program.h"
#include "tests/trace/cts_replay_fixture.h"
#include "tests/trace_display/art_steps.h"
#include "trace/cts.h"
#include "trace/cts/ctsmodel.h"
#include "trace/ctsrun.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/protofront.h"
#include "trace/display/tracesearch.h"
#include "trace/items/proto.h"
#include "trace/methods/anasettings.h"
#include "trace/nesting.h"
#include "views/varsel.h"
#include "window/scrproto.h"
#include "window/menu.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

TracePosition Pos(std::int64_t record, std::uint16_t index = 0) {
  return (static_cast<TracePosition>(record) << 16) | index;
}

// Records 10 to 20; record n has the time 100 n.
struct SmallTrace {
  TraceObject object;
  TraceObject* cell = &object;

  SmallTrace() {
    ANA_InitObject(&object);
    *object.firstCell = 10;
    *object.lastCell = 20;
    object.recordCount = 11;
    object.readFn = &Read;
  }
  static int Read(TraceObject* object, std::int32_t n, TraceRecord* out, std::uint32_t) {
    if (n < object->First() || n > object->Last()) return 1;
    TRACE_ClearRecord(*out);
    out->timestamp = std::int64_t{n} * 100;
    return 0;
  }
};

constexpr std::uint32_t kProgramAccess = 1u << 28;

class ListInputTest : public ScreenTest {
 protected:
  // A list of six body rows: outside the trace, records 10 and 11, an
  // instruction of record 11 at 0x2000 (program access when asked), record
  // 12, outside again.
  TraceWindowState& Open(bool programAccess = false) {
    Win().geometry.width = 40;
    Win().geometry.height = 7;
    Win().geometry.shownTop = 1;
    TraceWindowState& s = TRACE_CreateListState(Win());
    s.slot = &trace_.cell;
    s.lines.resize(8);
    const struct {
      std::uint16_t flags;
      std::int32_t record;
      std::uint16_t index;
    } rows[] = {{kLineOutside, 9, 0},
                {kLineRecord | kLineAnchor, 10, 0},
                {kLineRecord | kLineAnchor, 11, 0},
                {kLineInstruction, 11, 0x8000},
                {kLineRecord | kLineAnchor, 12, 0},
                {kLineOutside, 21, 0}};
    for (std::size_t i = 0; i < 6; ++i) {
      TraceListLine& l = s.lines[i];
      l = TraceListLine{};
      l.flags = rows[i].flags;
      l.lines = 1;
      l.position = Pos(rows[i].record, rows[i].index);
      l.time = rows[i].record * 100;
      l.address = AddressValue{0x2000u, programAccess ? kProgramAccess : 0u};
    }
    s.anchor = Pos(12);
    s.rowOffset = 1;
    s.drawn = true;
    WIN_Pointer().inside = true;
    WIN_Pointer().outside = false;
    WIN_Pointer().cell = 0;
    return s;
  }
  void TearDown() override {
    TRACE_ReleaseListState(Win());
    ScreenTest::TearDown();
  }

  // Points at the row and lets the window system accept it (events 2 and 100).
  int Point(int row) {
    WIN_Pointer().line = row;
    const int taken = TRACE_ListEvent(Win(), 2);
    if (taken) {
      EXPECT_EQ(TRACE_ListEvent(Win(), 100), 1);
    }
    return taken;
  }

  // The drag texts sent to the display since the last call.
  std::vector<std::string> DragTexts() {
    std::vector<std::string> texts;
    const auto& requests = ScreenRecorder::Requests();
    for (; seen_ < requests.size(); ++seen_) {
      const std::vector<std::uint8_t>& b = requests[seen_].stream;
      for (std::size_t i = 0; i + 2 < b.size(); ++i) {
        if (b[i] != kScrOpDrag || b[i + 1] != 0 || b[i + 2] != ':') continue;
        const auto end = std::find(b.begin() + static_cast<std::ptrdiff_t>(i + 2), b.end(), 0);
        texts.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(i + 2), end);
      }
    }
    return texts;
  }

  WindowRecord& Win() { return *win_; }

  // Whether a drag with the text went to the display.
  static bool Dragged(const std::string& text) {
    for (const auto& request : ScreenRecorder::Requests()) {
      const std::vector<std::uint8_t>& b = request.stream;
      for (std::size_t i = 0; i + 2 + text.size() < b.size(); ++i)
        if (b[i] == kScrOpDrag && b[i + 1] == 0 && std::equal(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(i + 2)) &&
            b[i + 2 + text.size()] == 0)
          return true;
    }
    return false;
  }

  SmallTrace trace_;
  WindowRecord window_;
  // The window the helpers work on (a defined window in some tests).
  WindowRecord* win_ = &window_;
  std::size_t seen_ = 0;
};

TEST_F(ListInputTest, APointedRecordRowBecomesTheDisplaysCursorAndADragFromItCarriesATime) {
  Open();
  EMU_CoreState().trackData.valid = 0;
  EMU_CoreState().trackProgram.valid = 0;
  // Rows outside the trace are not taken, and nothing drags from them.
  EXPECT_EQ(Point(0), 0);
  EXPECT_EQ(TRACE_ListEvent(window_, 3), 0);
  EXPECT_EQ(TRACE_ListEvent(window_, 107), 0);
  EXPECT_TRUE(DragTexts().empty());

  // The pointed record becomes the trace's selected record, marked valid
  // as a found one is.
  ASSERT_NE(trace_.object.seekCell, nullptr);
  *trace_.object.seekCell = 0;
  ASSERT_EQ(Point(2), 1);
  EXPECT_EQ(*trace_.object.wantedCell, 11);
  EXPECT_EQ(*trace_.object.seekCell, 1);
  EXPECT_EQ(ANA_Settings().trackTime, 1100);
  // The pointer leaves the row with the button held: the row's drag goes
  // to the display, which the window system must not replace by the row's
  // text (0).
  EXPECT_EQ(TRACE_ListEvent(window_, 3), 1);
  EXPECT_EQ(TRACE_ListEvent(window_, 107), 0);
  EXPECT_EQ(DragTexts(), std::vector<std::string>{":T:"});

  // A loaded file's times are moved to the live zero point.
  trace_.object.role = kTraceRoleFile;
  TRACE_ZeroTime = 1000;
  TRACE_FileZeroTime = 300;
  ASSERT_EQ(Point(4), 1);
  EXPECT_EQ(*trace_.object.wantedCell, 12);
  EXPECT_EQ(ANA_Settings().trackTime, 1200 - 300 + 1000);
  TRACE_ZeroTime = 0;
  TRACE_FileZeroTime = 0;
}

// The window system asks for the row's drag (3, then 107) at every
// motion that leaves the row with the button held: the drag starts once
// per press.
TEST_F(ListInputTest, ADragFromARowStartsOncePerPress) {
  Open();
  EMU_CoreState().trackData.valid = 0;
  ASSERT_EQ(Point(2), 1);
  EXPECT_EQ(TRACE_ListEvent(window_, 3), 1);
  EXPECT_EQ(TRACE_ListEvent(window_, 107), 0);
  EXPECT_EQ(TRACE_ListEvent(window_, 3), 0);
  EXPECT_EQ(DragTexts(), std::vector<std::string>{":T:"});
  // The next press on a row may drag again.
  ASSERT_EQ(Point(4), 1);
  EXPECT_EQ(TRACE_ListEvent(window_, 3), 1);
  EXPECT_EQ(TRACE_ListEvent(window_, 107), 0);
  EXPECT_EQ(DragTexts(), std::vector<std::string>{":T:"});
}

// With context tracking on, pointing at a record or instruction row moves
// its position to the row; the nesting fields and rows outside the trace
// do not move it, nor does anything while context tracking is off.
TEST_F(ListInputTest, PointingAtARowMovesContextTracking) {
  struct Case {
    const char* what;
    bool active;
    int row;
    std::uint32_t tag;
    std::int64_t position;  // -1: not moved
  };
  const Case cases[] = {
      {"a record row", true, 2, 0, Pos(11)},
      {"an instruction row", true, 3, 0, Pos(11, 0x8000)},
      {"a nesting field", true, 2, 3, -1},
      {"outside the trace", true, 0, 0, -1},
      {"context tracking off", false, 2, 0, -1},
  };
  // Context tracking runs on a QEMU reference recording of its own.
  ctsreplay::Recording recording;
  ASSERT_NO_FATAL_FAILURE(recording.Open());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRACE_ReleaseListState(window_);
    Open();
    WIN_Pointer().cell = c.tag << 24;
    // Invalidating drops the CTS results: the tracking is taken on after it.
    CTS_Invalidate();
    CTS_State().active = c.active;
    WIN_Pointer().line = c.row;
    CTS_Engine().position = kCtsNoPosition;
    TRACE_ListEvent(window_, 2);
    // The goto places the CTS state where a goto to the row's position
    // places it.
    if (c.position < 0) {
      EXPECT_EQ(CTS_Engine().position, kCtsNoPosition);
    } else {
      const std::int64_t reached = CTS_Engine().position;
      EXPECT_TRUE(CTS_State().active);
      EXPECT_EQ(reached >> 16, c.position >> 16);
      EXPECT_EQ(reached, ctsreplay::Tracking::GotoReaches(c.position));
    }
    CTS_State().active = false;
  }
}

TEST_F(ListInputTest, AnInstructionRowTracksItsAddressAndDragsTimeAndAddress) {
  struct Case {
    bool programAccess;
    bool program;  // which tracked address the row sets
    std::string drag;
  };
  for (const Case& c : std::vector<Case>{{true, true, ":TA:"}, {false, false, ":T:"}}) {
    SCOPED_TRACE(c.programAccess);
    TRACE_ReleaseListState(window_);
    Open(c.programAccess);
    EMU_CoreState().trackData.valid = 0;
    EMU_CoreState().trackProgram.valid = 0;
    ASSERT_EQ(Point(3), 1);
    EXPECT_EQ(*trace_.object.wantedCell, 11);
    const TrackAddress& set = c.program ? EMU_CoreState().trackProgram : EMU_CoreState().trackData;
    const TrackAddress& other = c.program ? EMU_CoreState().trackData : EMU_CoreState().trackProgram;
    EXPECT_GT(set.valid, 0);
    EXPECT_EQ(set.address.offset, 0x2000u);
    EXPECT_EQ(other.valid, 0);
    // An instruction row drags ":TA:" only with a tracked program address.
    EXPECT_EQ(TRACE_ListEvent(window_, 107), 0);
    EXPECT_EQ(DragTexts(), std::vector<std::string>{c.drag});
  }
}

TEST_F(ListInputTest, ADroppedTimeMakesTheListFollowItInItsOwnTimeBase) {
  TraceWindowState& s = Open();
  ANA_SetTrackingTime(5000);
  window_.redraw = 0;
  WIN_SetLastPickedText(":T:");
  EXPECT_EQ(TRACE_ListEvent(window_, 106), 1);
  EXPECT_EQ(s.trackKind, 2);
  EXPECT_EQ(s.trackTime, 5000);
  EXPECT_NE(window_.redraw & kRedrawFull, 0u);

  trace_.object.role = kTraceRoleFile;
  TRACE_ZeroTime = 1000;
  TRACE_FileZeroTime = 300;
  s.trackKind = 0;
  WIN_SetLastPickedText(":TA:");
  EXPECT_EQ(TRACE_ListEvent(window_, 106), 1);
  EXPECT_EQ(s.trackKind, 2);
  EXPECT_EQ(s.trackTime, 5000 - 1000 + 300);
  TRACE_ZeroTime = 0;
  TRACE_FileZeroTime = 0;

  // Another text is no time to follow.
  s.trackKind = 0;
  WIN_SetLastPickedText("counter");
  EXPECT_EQ(TRACE_ListEvent(window_, 106), 1);
  EXPECT_EQ(s.trackKind, 0);
}

// ---- Menus, buttons, double clicks and drops -----------------------------------------------------

using listtest::Capture;
using listtest::g_executed;

CommandEntry g_captureRoot[] = {
    {kCmdCommand, "DATA", nullptr, "DATA", 0, &Capture, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const CommandEntry* FindByLabel(const CommandEntry* menu, const char* label) {
  for (; menu->flags; ++menu)
    if (menu->label && std::string(menu->label) == label) return menu;
  return nullptr;
}

// Gives a row a line kind (the kind bits include the anchor bit).
void SetKind(TraceListLine& line, int kind) {
  line.flags = static_cast<std::uint16_t>((line.flags & 0xFF) | (kind << 8));
}

class ListActionTest : public ListInputTest {
 protected:
  void SetUp() override {
    ListInputTest::SetUp();
    // A defined window: the input focus goes to defined windows only.
    WIN_SetDefiningCommand("Trace.List", "");
    win_ = WIN_Define(kDefTextPane, 0, 1, 0, 1, sizeof(void*));
    ASSERT_NE(win_, nullptr);
    savedRoot_ = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = g_captureRoot;
    DEV_SetCurrent(DEV_Debugger());
    Win().device = DEV_Debugger();
    trace_.object.name = "Analyzer";
    TRACE_FindDialog() = TraceFindDialogState{};
    g_executed.clear();
  }
  void TearDown() override {
    TRACE_CtsObject = nullptr;
    DEV_Debugger()->rootTable = savedRoot_;
    WIN_SetCurrent(nullptr);
    WIN_ClearInputFocus();
    TRACE_ReleaseListState(Win());
    WIN_Close(Win());
    win_ = &window_;
    ListInputTest::TearDown();
  }
  // Opens the list and makes it the window of the buttons and menu rows.
  TraceWindowState& OpenCurrent(bool programAccess = false) {
    TraceWindowState& s = Open(programAccess);
    WIN_SetCurrent(&Win());
    return s;
  }
  // Points at a row with the pointer on a cell of the tag.
  int PointTagged(int row, std::uint32_t tag) {
    WIN_Pointer().cell = tag << 24;
    const int taken = Point(row);
    WIN_Pointer().cell = 0;
    return taken;
  }
  // The label of a menu's title row, else of its first row ("" for none).
  static std::string MenuName(const CommandEntry* menu) {
    if (!menu || !menu->flags || !menu->label) return "";
    return menu->label;
  }

  CommandEntry* savedRoot_ = nullptr;
};

// More steps the options of a record list towards fewer rows (no dummy and
// fetch cycles, source lines instead of instructions, the condensed form)
// and Less back; each press changes one step at most.
TEST_F(ListActionTest, MoreAndLessStepTheDisplayOptions) {
  constexpr std::uint32_t kTop = 0x80000000u;
  struct Case {
    const char* what;
    std::uint32_t start;
    std::vector<int> presses;  // 0 More, 1 Less
    std::uint32_t end;
  };
  const Case cases[] = {
      {"four More on an Asm list", kListAsm, {0, 0, 0, 0},
       kListNoDummy | kListNoFetch | kListHll | kTop | kListCondense2},
      {"a fifth More changes nothing", kListAsm, {0, 0, 0, 0, 0},
       kListNoDummy | kListNoFetch | kListHll | kTop | kListCondense2},
      {"More on a condensed list clears the first condense level", kListNoDummy | kListNoFetch | kListCondense1 | kListHll, {0},
       kListNoDummy | kListNoFetch | kListHll | kListCondense2},
      {"Less on Asm without NoFetch and NoDummy changes nothing", kListAsm, {1}, kListAsm},
      {"Less leaves the condensed form first", kListNoDummy | kListNoFetch | kListHll | kTop | kListCondense2, {1},
       kListNoDummy | kListNoFetch | kListHll | kTop | kListCondense1},
      {"then brings the instructions back", kListNoDummy | kListNoFetch | kListHll | kTop | kListCondense1, {1},
       kListNoDummy | kListNoFetch | kListHll | kListAsm | kListCondense1},
      {"then the fetches and the dummies", kListAsm | kListNoDummy | kListNoFetch, {1, 1},
       kListAsm},
      {"four Less undo four More", kListAsm, {0, 0, 0, 0, 1, 1, 1, 1},
       kListAsm | kListHll | kListCondense1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRACE_ReleaseListState(Win());
    TraceWindowState& s = OpenCurrent();
    s.options = c.start;
    for (int press : c.presses) EXPECT_EQ(TRACE_BtnMoreLess(static_cast<std::uintptr_t>(press)), 1);
    EXPECT_EQ(s.options, c.end);
    EXPECT_NE(Win().redraw & kRedrawFull, 0u);
    EXPECT_FALSE(s.drawn);
  }
}

// The line under the cursor stays where it is when the user pointed at a
// row; protocol lists step their decoded level, nesting lists ask the
// context tracking, and neither changes the display options.
TEST_F(ListActionTest, MoreAndLessOfTheOtherListsAndTheCursorLine) {
  TraceWindowState& s = OpenCurrent();
  s.options = kListAsm;
  TRACE_BtnMoreLess(0);
  EXPECT_FALSE(s.keepCursor);
  s.drawn = true;
  ASSERT_EQ(Point(2), 1);
  TRACE_BtnMoreLess(0);
  EXPECT_TRUE(s.keepCursor);
  // A cursor row scrolled out of the window.
  s.cursorRow = 40;
  TRACE_BtnMoreLess(1);
  EXPECT_FALSE(s.keepCursor);

  // A protocol list steps the stage of its own set-up, one of two decoded.
  ProtoAnalysisState setup{};
  PROTO_InitState(setup);
  setup.stageCount = 2;
  setup.displayedLevel = 1;
  s.protocol = TRACE_MakeProtocolSource(std::move(setup), s.slot);
  ProtoAnalysisState& proto = *TRACE_ProtocolSetupOf(*s.protocol);
  s.protocolList = true;
  s.options = kListAsm;
  const struct {
    int press;
    std::int32_t level;
  } steps[] = {{0, 2}, {0, 2}, {1, 1}, {1, 0}, {1, 0}, {0, 1}};
  for (const auto& step : steps) {
    TRACE_BtnMoreLess(static_cast<std::uintptr_t>(step.press));
    EXPECT_EQ(proto.displayedLevel, step.level);
    EXPECT_EQ(s.protocol->selector, step.level);
  }
  EXPECT_EQ(s.options, kListAsm);

  s.protocolList = false;
  s.nesting.nestingList = 1;
  TRACE_BtnMoreLess(1);
  EXPECT_EQ(CTS_LastNestingRequest().kind, 2);
  EXPECT_TRUE(CTS_LastNestingRequest().less);
  EXPECT_EQ(s.options, kListAsm);

  s.nesting.nestingList = 0;
  s.kind6 = true;
  TRACE_BtnMoreLess(0);
  EXPECT_EQ(s.options, kListAsm);
}

// Pointing at a row chooses the popup menu for what it shows.
TEST_F(ListActionTest, PointingChoosesThePopupMenuOfTheRow) {
  struct Case {
    const char* what;
    TraceKind kind;
    int row;
    std::uint32_t tag;
    int rowKind;  // line kind given to the row (0: as built)
    std::string menu;
    bool here;    // the address menu "here" follows the menu
  };
  const Case cases[] = {
      {"a record row", TraceKind::Analyzer, 2, 0, 0, "list", true},
      {"an instruction row", TraceKind::Analyzer, 3, 0, 0, "list", true},
      {"a record row of a SNOOPer trace", TraceKind::Snooper, 2, 0, 0, "Snooper", false},
      {"a record row of a Logger trace", TraceKind::Logger, 2, 0, 0, "Logger", false},
      {"a record row of a Port trace", TraceKind::Port, 2, 0, 0, "Port Analyzer", false},
      {"the nesting field of a function row", TraceKind::Analyzer, 2, 3, kLineKindFunction, "Hide all", false},
      {"the second nesting field of a function row", TraceKind::Analyzer, 2, 4, kLineKindFunction, "Hide all", false},
      {"the nesting field of another row", TraceKind::Analyzer, 2, 3, 0, "Hide instructions", false},
      {"the second nesting field of another row", TraceKind::Analyzer, 2, 4, 0, "Hide instructions", false},
      {"an end button", TraceKind::Analyzer, 2, 7, kLineKindFunction, "", false},
      {"a pre-formatted row", TraceKind::Analyzer, 2, 0, kLineKindPreformatted, "Variables", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRACE_ReleaseListState(Win());
    TraceWindowState& s = OpenCurrent();
    trace_.object.kind = c.kind;
    if (c.rowKind) SetKind(s.lines[static_cast<std::size_t>(c.row)], c.rowKind);
    Win().localTables[0] = Win().localTables[1] = nullptr;
    ASSERT_EQ(PointTagged(c.row, c.tag), 1);
    const CommandEntry* menu = Win().localTables[0];
    if (c.menu == "list")
      EXPECT_EQ(menu, TRACE_ListPopupMenu());
    else
      EXPECT_EQ(MenuName(menu), c.menu);
    EXPECT_EQ(Win().localTables[1] == EMU_AddressPopupMenu, c.here);
    // The Snooper and Logger menus end with the address menu "here".
    if (c.kind == TraceKind::Snooper || c.kind == TraceKind::Logger) {
      const CommandEntry* last = menu;
      while (last[1].flags) ++last;
      EXPECT_STREQ(last->label, "here");
      EXPECT_EQ(CBF_ValueTable(last->value), EMU_AddressPopupMenu);
    }
  }
  trace_.object.kind = TraceKind::Analyzer;
}

// Before the list popup opens, its title names the trace, the statistic
// rows follow the statistic mark of the cursor record (no marks while the
// statistics are not built: both greyed) and "Set CTS" is offered only for
// a trace of the kind that the context tracking follows.
TEST_F(ListActionTest, TheListPopupIsPreparedBeforeItOpens) {
  TraceObject other;
  ANA_InitObject(&other);
  other.kind = TraceKind::Snooper;
  struct Case {
    const char* what;
    TraceObject* cts;
    bool setCts;
  };
  const Case cases[] = {
      {"context tracking on this trace's kind", &trace_.object, true},
      {"context tracking on another kind", &other, false},
      {"no context tracking", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRACE_ReleaseListState(Win());
    OpenCurrent();
    TRACE_CtsObject = c.cts;
    ASSERT_EQ(Point(2), 1);
    ASSERT_EQ(Win().localTables[0], TRACE_ListPopupMenu());
    CommandEntry* menu = TRACE_ListPopupMenu();
    for (CommandEntry* row = menu; row->flags; ++row) row->flags &= ~(kPopupDisabled | kPopupChecked);
    EXPECT_EQ(TRACE_ListEvent(Win(), 1), 1);
    EXPECT_EQ(TRACE_GetStatMark(&trace_.object, 11), -1);
    ASSERT_EQ(CBF_Kind(menu[0]), kPopupTitle);
    EXPECT_STREQ(menu[0].label, "Analyzer");
    for (const char* label : {"Ignore in Statistic", "Use in Statistic"}) {
      const CommandEntry* row = FindByLabel(menu, label);
      ASSERT_NE(row, nullptr) << label;
      EXPECT_EQ(row->flags & (kPopupDisabled | kPopupChecked), kPopupDisabled) << label;
    }
    const CommandEntry* setCts = FindByLabel(menu, "[:cts]Set CTS");
    ASSERT_NE(setCts, nullptr);
    EXPECT_EQ((setCts->flags & kPopupDisabled) == 0, c.setCts);
  }
}

// The nesting fields switch what their row shows: a double click toggles
// the field (mode -1) and drops the input focus, a click (mode 0) keeps
// the window focused; a row of the nesting menus gives its mode.
TEST_F(ListActionTest, NestingFieldsSwitchTheirView) {
  struct Case {
    const char* what;
    std::uint32_t tag;
    int rowKind;
    int event;     // 4, 102, or 0 for the menu row
    int field;
    int mode;
    bool focused;
  };
  const Case cases[] = {
      {"double click on the first field of a function row", 3, kLineKindFunction, 4, 0, -1, false},
      {"click on the second field of a function row", 4, kLineKindFunction, 102, 1, 0, true},
      {"double click on the first field of another row", 3, 0, 4, 2, -1, false},
      {"menu row on the second field of another row", 4, 0, 0, 3, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRACE_ReleaseListState(Win());
    TraceWindowState& s = OpenCurrent();
    if (c.rowKind) SetKind(s.lines[2], c.rowKind);
    ASSERT_EQ(PointTagged(2, c.tag), 1);
    Win().redraw = 0;
    s.keepCursor = false;
    if (c.event)
      EXPECT_EQ(TRACE_ListEvent(Win(), c.event), 1);
    else
      EXPECT_EQ(TRACE_MenuNestingView(static_cast<std::uintptr_t>(c.mode)), 1);
    const CtsNestingRequest& r = CTS_LastNestingRequest();
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.position, Pos(11));
    EXPECT_EQ(r.field, c.field);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_TRUE(s.keepCursor);
    EXPECT_NE(Win().redraw & kRedrawFull, 0u);
    EXPECT_EQ(WIN_FocusWindow() == &Win(), c.focused);
  }
  // A nesting-menu row after pointing at a record row does nothing.
  TRACE_ReleaseListState(Win());
  OpenCurrent();
  ASSERT_EQ(Point(2), 1);
  EXPECT_EQ(TRACE_MenuNestingView(4), 0);
}

// The end buttons of a function's entry and exit rows jump to its entry or
// exit and select the function's range.
TEST_F(ListActionTest, EndButtonsJumpToTheFunctionsEntryOrExit) {
  struct Case {
    const char* what;
    int row;
    std::uint32_t tag;
    TracePosition target;  // -1: no jump
  };
  const Case cases[] = {
      {"start button of the entry row", 1, 7, Pos(10)},
      {"end button of the entry row", 1, 8, Pos(12)},
      {"start button of the exit row", 4, 5, Pos(10)},
      {"end button of the exit row", 4, 6, Pos(12)},
      {"a row without function block", 2, 8, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRACE_ReleaseListState(Win());
    TraceWindowState& s = OpenCurrent();
    SetKind(s.lines[1], kLineKindFunction);
    SetKind(s.lines[4], kLineKindNestExit);
    // An entry at record 10 whose exit is at record 12, two levels deep.
    auto& blocks = s.nesting.functionBlocks;
    blocks.resize(2);
    blocks[0].start = Pos(10);
    blocks[0].flags = 0x1;
    blocks[0].levels = 2;
    blocks[0].identity = 77;
    blocks[1].start = Pos(12);
    blocks[1].flags = 0x2;
    blocks[1].levels = 2;
    blocks[1].indent = 1;
    blocks[1].identity = 77;
    blocks[0].partner = &blocks[1];
    blocks[1].partner = &blocks[0];

    ASSERT_EQ(PointTagged(c.row, c.tag), 1);
    Win().redraw = 0;
    EXPECT_EQ(TRACE_ListEvent(Win(), 102), 1);
    EXPECT_NE(Win().redraw & kRedrawFull, 0u);
    EXPECT_EQ(WIN_FocusWindow(), nullptr);
    if (c.target < 0) {
      EXPECT_EQ(s.trackKind, 0);
      EXPECT_EQ(s.selectedDepth, -1);
      continue;
    }
    EXPECT_EQ(s.trackKind, 6);
    EXPECT_EQ(s.trackPosition, c.target);
    EXPECT_EQ(s.trackedRecord, c.target >> 16);
    EXPECT_EQ(s.selectedStart, Pos(10));
    EXPECT_EQ(s.selectedEnd, Pos(12));
    EXPECT_EQ(s.selectedDepth, 1);
    EXPECT_EQ(s.selectedIdentity, 77u);
  }
}

// A double click on an instruction row lists the memory at its address;
// on a record row it does nothing.
TEST_F(ListActionTest, DoubleClickOnAnInstructionListsItsAddress) {
  OpenCurrent();
  ASSERT_EQ(Point(3), 1);
  EXPECT_EQ(TRACE_ListEvent(Win(), 4), 1);
  AddressValue address{0x2000u, 0u};
  char text[64] = {};
  const int n = EMU_FormatAddress(text, &address);
  ASSERT_GT(n, 0);
  EXPECT_EQ(g_executed, std::vector<std::string>{"Data.List " + std::string(text, static_cast<std::size_t>(n))});
  EXPECT_NE(std::string(text, static_cast<std::size_t>(n)).find("0x2000"), std::string::npos);

  g_executed.clear();
  ASSERT_EQ(Point(2), 1);
  EXPECT_EQ(TRACE_ListEvent(Win(), 4), 0);
  EXPECT_TRUE(g_executed.empty());
}

// Texts dropped on a list that are not times prepare the Find dialog's
// state: a Cycle search downwards, changed, with an address text with the
// tracked data address, anything else as an HLL expression; other texts
// that begin with ":" and Port traces leave it alone.
TEST_F(ListActionTest, DroppedTextsSetTheFindDialogsCycleSearch) {
  struct Case {
    const char* what;
    TraceKind kind;
    const char* text;
    bool viaEvent;  // dropped (event 106) rather than handed over
    bool opens;
    std::string address;
    bool hll;
  };
  const Case cases[] = {
      {"a time and address", TraceKind::Analyzer, ":TA:", false, true, "C:0x1234", false},
      {"an address only", TraceKind::Analyzer, ":A:", true, true, "C:0x1234", false},
      {"another colon text", TraceKind::Analyzer, ":X:", true, false, "", false},
      {"an expression", TraceKind::Analyzer, "counter+1", true, true, "counter+1", true},
      {"an expression on a Port trace", TraceKind::Port, "counter", true, false, "", false},
      {"an address text on a Port trace", TraceKind::Port, ":TA:", false, false, "", false},
  };
  EMU_CoreState().trackData.address = AddressValue{0x1234u, kAccessData};
  EMU_CoreState().trackData.valid = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRACE_ReleaseListState(Win());
    OpenCurrent();
    trace_.object.kind = c.kind;
    TRACE_FindDialog() = TraceFindDialogState{};
    if (c.viaEvent) {
      WIN_SetLastPickedText(c.text);
      EXPECT_EQ(TRACE_ListEvent(Win(), 106), 1);
    } else {
      TRACE_ListDropText(c.text);
    }
    const TraceFindDialogState& d = TRACE_FindDialog();
    if (!c.opens) {
      EXPECT_EQ(d.owner, nullptr);
      EXPECT_TRUE(d.address.empty());
      continue;
    }
    EXPECT_EQ(d.owner, &Win());
    EXPECT_EQ(d.object, &trace_.object);
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.direction, 0);
    EXPECT_TRUE(d.changed);
    EXPECT_EQ(d.address, c.address);
    EXPECT_EQ(d.hll, c.hll);
  }
  trace_.object.kind = TraceKind::Analyzer;
  EMU_CoreState().trackData.valid = 0;

  // The Find button sets the dialog up for the list's trace without a text:
  // the last search stays in it, upwards too.
  TRACE_FindDialog() = TraceFindDialogState{};
  TRACE_FindDialog().address = "last";
  TRACE_FindDialog().direction = 1;
  EXPECT_EQ(TRACE_BtnFind(0), 1);
  EXPECT_EQ(TRACE_FindDialog().direction, 1);
  EXPECT_FALSE(TRACE_FindDialog().changed);
  EXPECT_EQ(TRACE_FindDialog().owner, &Win());
  EXPECT_EQ(TRACE_FindDialog().object, &trace_.object);
  EXPECT_EQ(TRACE_FindDialog().address, "last");
}

// A selection in a source row: the pointer resting on it tells a function
// from an expression; a function's selection double-clicked lists its
// code, and a drag carries the selected text; before the popup opens the
// menu of the selection's kind takes the place of the address menu.
TEST_F(ListActionTest, ASourceSelectionDragsItsTextAndListsAFunction) {
  symtest::SetSourceText("list.c", "int f(int a)\n{\n  return f(a) * 2;\n}\n");
  symtest::AddFunction(0x1000, 0x10FF, "f");
  symtest::AddLine({0x1000, 0x100F, 3});
  struct Case {
    const char* what;
    int column;  // in the source text
    std::string selection;
    const CommandEntry* menu;  // of the selection's kind
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"a symbol with code", 9, "f", VAR_SymbolMenu, {"Data.List f"}},
      {"a name that is nothing", 11, "a", VAR_SelectionMenu, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRACE_ReleaseListState(Win());
    TraceWindowState& s = OpenCurrent();
    TraceListLine& l = s.lines[3];
    l.flags = kLineSource;
    l.address = AddressValue{0x1000, 0};
    s.rowSourceLine[3] = 3;
    s.rowSourceColumn[3] = 6;
    VAR_SetSelectionText({});
    WIN_Pointer().contentColumn = 6 + c.column;
    WIN_Pointer().line = 3;
    ASSERT_EQ(TRACE_ListEvent(Win(), 2), 1);
    EXPECT_EQ(Win().localTables[0], EMU_AddressPopupMenu);
    EXPECT_EQ(VAR_Selection().expression, c.selection);
    EXPECT_EQ(TRACE_ListEvent(Win(), 3), 1);
    g_executed.clear();
    TRACE_ListEvent(Win(), 4);
    EXPECT_EQ(g_executed, c.listed);
    EXPECT_EQ(TRACE_ListEvent(Win(), 107), 0);
    EXPECT_TRUE(Dragged(c.selection));
    // The menu of the selection's kind, also after the pointer rested on it.
    EXPECT_EQ(TRACE_ListEvent(Win(), 1), 1);
    EXPECT_EQ(VAR_Selection().expression, c.selection);
    EXPECT_EQ(Win().localTables[0], c.menu);
    ASSERT_EQ(TRACE_ListEvent(Win(), 2), 1);
    EXPECT_EQ(TRACE_ListEvent(Win(), 1), 1);
    EXPECT_EQ(VAR_Selection().expression, c.selection);
    EXPECT_EQ(Win().localTables[0], c.menu);
  }
}

// The pointed row moves with the cursor keys: the list scrolls by the move
// and the row that comes under the cursor row becomes the pointed one.
TEST_F(ListActionTest, ThePointedRowMovesWithTheList) {
  TraceWindowState& s = OpenCurrent();
  s.cursorRow = -1;
  EXPECT_EQ(TRACE_ListEvent(Win(), 514), 0);
  ASSERT_EQ(Point(4), 1);
  ASSERT_EQ(*trace_.object.wantedCell, 12);
  // The list shows earlier lines: record 11's instruction, then record 10.
  const struct {
    int event;
    std::int32_t move;
    std::int32_t record;
  } steps[] = {{514, -1, 11}, {520, -2, 10}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.move);
    WIN_ScrollRequest().lineStep = step.move;
    EXPECT_EQ(TRACE_ListEvent(Win(), step.event), 1);
    EXPECT_EQ(WIN_ScrollRequest().lineStep, 0);
    EXPECT_EQ(*trace_.object.wantedCell, step.record);
    EXPECT_EQ(ANA_Settings().trackTime, step.record * 100);
  }
}

// What the context menu shows after pointing at a row: the entries sent for
// the chosen menu, with the statistic rows of the list popup greyed while
// no statistic marks exist.
TEST_F(ListActionTest, TheContextMenuShowsTheEntriesOfThePointedRow) {
  // The texts of the entries sent, in order; greyed ones marked with "~".
  const auto shown = [] {
    std::vector<std::string> texts;
    for (int id = 0; id < 200; ++id) {
      const MenuEntry* e = MENU_FindEntry(id);
      if (!e) continue;
      if (!e->text || !*e->text) continue;
      texts.push_back(std::string((e->kind & kMenuDisabled) ? "~" : "") + e->text);
    }
    return texts;
  };
  const auto has = [](const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  struct Case {
    const char* what;
    TraceKind kind;
    std::uint32_t tag;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"a record row of the analyzer", TraceKind::Analyzer, 0,
       {"Analyzer", "[:setref]Set Ref", "~Ignore in Statistic", "~Use in Statistic", "~[:cts]Set CTS"},
       {"here"}},
      {"a record row of a SNOOPer trace", TraceKind::Snooper, 0, {"Snooper", "[:setref]Set Ref", "[:atiming]Timing", "here"},
       {"Ignore in Statistic", "~Ignore in Statistic"}},
      {"a record row of a Port trace", TraceKind::Port, 0, {"Port Analyzer", "[:setref]Set Ref", "[:alist]List"}, {"here"}},
      {"a nesting field", TraceKind::Analyzer, 3, {"Hide instructions", "Show all cycles"},
       {"[:setref]Set Ref"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRACE_ReleaseListState(Win());
    OpenCurrent();
    trace_.object.kind = c.kind;
    ASSERT_EQ(PointTagged(2, c.tag), 1);
    TRACE_ListEvent(Win(), 1);
    MENU_ShowWindowMenu(Win(), 0, 0);
    const std::vector<std::string> texts = shown();
    for (const std::string& t : c.present) EXPECT_TRUE(has(texts, t)) << t;
    for (const std::string& t : c.absent) EXPECT_FALSE(has(texts, t)) << t;
  }
  trace_.object.kind = TraceKind::Analyzer;
}

// The Find button of the toolbars of list, chart and View windows sets the
// Find dialog up for the window's trace; other windows have none.
class FindButtonTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    listtest::StartArtTrace(20, [](std::uint32_t i) { return 0x1000 + 4 * i; });
    TRACE_FindDialog() = TraceFindDialogState{};
  }
  static const CommandEntry* FindButton(const WindowRecord& w) {
    for (const CommandEntry* row = w.buttonTable; row && row->flags; ++row)
      if (row->handler == &TRACE_BtnFind) return row;
    return nullptr;
  }
};

TEST_F(FindButtonTest, TheFindButtonGivesTheDialogTheWindowsTrace) {
  for (const char* line : {"Trace.List", "Trace.Chart", "Trace.View -4."}) {
    SCOPED_TRACE(line);
    const int before = WIN_Count();
    ASSERT_EQ(Run(line), "");
    ASSERT_EQ(WIN_Count(), before + 1);
    WindowRecord* w = WIN_At(0);
    TraceObject* object = nullptr;
    if (TraceWindowState* s = TRACE_ListState(*w)) object = s->Object();
    if (ChartWindowState* s = CHART_State(*w)) object = s->Object();
    if (TraceViewState* s = TRACE_ViewState(*w)) object = s->Object();
    ASSERT_NE(object, nullptr);
    const CommandEntry* button = FindButton(*w);
    ASSERT_NE(button, nullptr);
    TRACE_FindDialog() = TraceFindDialogState{};
    WIN_SetCurrent(w);
    EXPECT_EQ(button->handler(button->value), 1);
    EXPECT_EQ(TRACE_FindDialog().owner, w);
    EXPECT_EQ(TRACE_FindDialog().object, object);
  }
  WindowRecord* plain = WIN_Define(kDefElements, 0, 1, 0, 0, 0);
  ASSERT_NE(plain, nullptr);
  WIN_Open();
  WIN_SetCurrent(plain);
  WIN_SetLastEventWindow(plain);
  TRACE_FindDialog() = TraceFindDialogState{};
  EXPECT_EQ(TRACE_BtnFind(0), 0);
  EXPECT_EQ(TRACE_FindDialog().owner, nullptr);
}

}  // namespace
