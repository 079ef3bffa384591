// The "Trace Goto" dialog: the GOTO lines its buttons run as commands of
// the trace window it belongs to, bookmark stepping, the edited text, one
// dialog at a time, and the temporary tracking of its window.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "tests/support/element_layout.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/dialog_commands.h"
#include "trace/art.h"
#include "trace/bookmark.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/methods/anagroup.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

constexpr int kRecords = 20;  // the ART trace: records -20 to -1

// The GOTO lines that reached the command processor, without the device
// prompt, and the window each ran in; a line fails while g_fail is set.
std::vector<std::string> g_lines;
std::vector<WindowRecord*> g_windows;
bool g_fail = false;

int CaptureGoto(std::uintptr_t) {
  g_windows.push_back(WIN_Current());
  g_lines.push_back(dialogcmd::TakeLine());
  if (g_fail) CBF_Error("##cbf_lockcomm");
  return 1;
}

class GotoDialogTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    listtest::StartArtTrace(kRecords, [](std::uint32_t i) { return 0x1000 + 4 * i; });
    g_lines.clear();
    g_windows.clear();
    g_fail = false;
  }
  void TearDown() override {
    redirect_.Restore();
    SimDebuggerTest::TearDown();
  }

  // GOTO rows of the method groups record their lines instead of moving.
  void Capture() { redirect_.Redirect({"GOTO"}, &CaptureGoto); }

  // Runs a window command; the window it opened on top (null: none).
  static WindowRecord* Open(const std::string& line) { return dialogcmd::Open(line); }
  // The Goto button of the window's toolbar.
  static WindowRecord* PressGotoButton(WindowRecord& owner) {
    WIN_SetCurrent(&owner);
    EXPECT_EQ(TRACE_BtnGoto(0), 1);
    return Dialog();
  }
  static WindowRecord* Dialog() { return WIN_FindByOwner(kTraceDialogId); }
  static int DialogCount() {
    int n = 0;
    for (int i = 0; WIN_At(i); ++i) n += WIN_At(i)->ownerTag == kTraceDialogId;
    return n;
  }

  static const ElementEntry* Element(const std::string& label) {
    WindowRecord* w = Dialog();
    if (!w) return nullptr;
    for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e)
      if (label == (e->kind == 43 ? "field" : WIN_ElementLabel(*e))) return e;
    ADD_FAILURE() << "no element " << label;
    return nullptr;
  }
  // Works an element as the display reports it (a field with its text).
  static void Use(const std::string& label, const char* text = "") {
    const ElementEntry* e = Element(label);
    if (!e) return;
    bool run = false;
    const std::string command = WIN_BuildElementCommand(*e, text, &run);
    EXPECT_FALSE(run) << label << ": the element runs its command itself";
  }
  static std::string Typed() {
    const ElementEntry* e = Element("field");
    return e ? WIN_ElementValueText(*e, 4200, nullptr, false) : std::string();
  }
  static bool Disabled(const std::string& label) {
    const ElementEntry* e = Element(label);
    return e && (WIN_ElementState(*e) & 2) != 0;
  }
  // The names of the field's list.
  static std::string ListShown() {
    const ElementEntry* e = Element("field");
    std::string list = e && e->text ? e->text : "";
    for (char& c : list)
      if (c == '\x01') c = '|';
    return list;
  }

  static void TimeBookmark(const char* name, std::int64_t time) {
    BOOKMARK_Set(0, name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &time);
  }

  dialogcmd::CommandRedirect redirect_;
};

// ---- Command lines ------------------------------------------------------------------------------

TEST_F(GotoDialogTest, ButtonsRunGotoLinesAsCommandsOfTheWindow) {
  struct Case {
    const char* label;
    const char* typed;  // the text typed into the field first
    const char* live;   // the target on the ART trace (full cycle records)
    const char* file;   // on a loaded trace without them
  };
  const Case cases[] = {
      {"  First  ", nullptr, "-2000000000.", "-2000000000."},
      {"  Last   ", nullptr, "2000000000.", "2000000000."},
      {" Trigger ", nullptr, "0.", "0."},
      {"  Zero   ", nullptr, "0.0s", "0.0s"},
      {"   Ref   ", nullptr, "ART.REF()", "ART.REF()"},
      {"  Track  ", nullptr, "track.time()", "track.record()"},
      {"  Goto   ", "-7.", "-7.", "-7."},
      {"  Goto   ", "\"mark\"", "\"mark\"", "\"mark\""},
  };
  Capture();
  WindowRecord* list = Open("Trace.List");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(PressGotoButton(*list), nullptr);
  EXPECT_EQ(Dialog()->title, "Trace Goto");
  ExpectControlsApart(Dialog()->geometry.elements, 0xFFFFFFFFu, Dialog()->requestedWidth, "Trace Goto");
  for (const char* file : {"", "/FILE"}) {
    if (*file) {
      // The same window over a loaded trace: the lines select the file.
      static TraceObject loaded;
      static TraceObject* cell = &loaded;
      ANA_InitObject(&loaded);
      loaded.role = kTraceRoleFile;
      loaded.name = "ART";
      TRACE_ListState(*list)->slot = &cell;
      ASSERT_NE(PressGotoButton(*list), nullptr);
    }
    const std::string prefix = *file ? "ART.GOTO " : "Trace.GOTO ";
    const std::string suffix = *file ? " /FILE    " : "          ";
    for (const Case& c : cases) {
      g_lines.clear();
      g_windows.clear();
      if (c.typed) Use("field", c.typed);
      WindowRecord* dialog = Dialog();
      WIN_SetCurrent(dialog);
      Use(c.label);
      ASSERT_EQ(g_lines.size(), 1u) << c.label << file;
      EXPECT_EQ(g_lines[0], prefix + (*file ? c.file : c.live) + suffix) << c.label << file;
      // The line ran in the list window, and the dialog stays.
      ASSERT_EQ(g_windows.size(), 1u);
      EXPECT_EQ(g_windows[0], list) << c.label << file;
      EXPECT_EQ(Dialog(), dialog);
    }
  }
  // A view derived from the loaded trace: REF() is its parent's.
  static TraceObject view;
  static TraceObject* viewCell = &view;
  ANA_InitView(&view, *TRACE_ListState(*list)->slot, nullptr, nullptr);
  view.name = "Analyzer";
  TRACE_ListState(*list)->slot = &viewCell;
  ASSERT_NE(PressGotoButton(*list), nullptr);
  g_lines.clear();
  Use("   Ref   ");
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].substr(0, g_lines[0].find(' ')), "Analyzer.GOTO");
  EXPECT_NE(g_lines[0].find(" ART.REF() "), std::string::npos) << g_lines[0];

  // A window over the HT trace: its lines select it with /HT.
  TraceObject* const ht = TRACE_HtObject;
  TRACE_HtObject = &ART_Source();
  TRACE_ListState(*list)->slot = &TRACE_HtObject;
  ASSERT_NE(PressGotoButton(*list), nullptr);
  g_lines.clear();
  g_windows.clear();
  Use("field", "-5.");
  Use("  Goto   ");
  TRACE_HtObject = ht;
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].substr(g_lines[0].find(' ')), " -5.       /HT") << g_lines[0];
  ASSERT_EQ(g_windows.size(), 1u);
  EXPECT_EQ(g_windows[0], list);
}

TEST_F(GotoDialogTest, GotoNeedsATextAndClearsItOnlyOnSuccess) {
  Capture();
  WindowRecord* list = Open("Trace.List");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(PressGotoButton(*list), nullptr);
  EXPECT_TRUE(Disabled("  Goto   "));
  Use("  Goto   ");
  EXPECT_TRUE(g_lines.empty());

  Use("field", "-3.");
  EXPECT_FALSE(Disabled("  Goto   "));
  g_fail = true;
  Use("  Goto   ");
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(Typed(), "-3.");
  g_fail = false;
  Use("  Goto   ");
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[1], "Trace.GOTO -3.          ");
  EXPECT_EQ(Typed(), "");
  EXPECT_TRUE(Disabled("  Goto   "));
}

// ---- Bookmarks ----------------------------------------------------------------------------------

TEST_F(GotoDialogTest, PreviousAndNextStepThroughTheBookmarksInTimeOrder) {
  Capture();
  WindowRecord* list = Open("Trace.List");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(PressGotoButton(*list), nullptr);
  EXPECT_TRUE(Disabled("Previous "));
  EXPECT_TRUE(Disabled("  Next   "));
  Use("  Next   ");
  EXPECT_TRUE(g_lines.empty());

  // Made out of time order; "rec" has a record only and comes last.
  TimeBookmark("mid", 200);
  TimeBookmark("late", 300);
  TimeBookmark("early", 100);
  const TracePosition position = TracePosition{-5} << 16;
  BOOKMARK_Set(0, "rec", nullptr, nullptr, nullptr, 0, &ART_Source(), &position, nullptr);
  Dialog()->update(*Dialog());
  EXPECT_EQ(ListShown(), "\"early\"|\"mid\"|\"late\"|\"rec\"");
  EXPECT_FALSE(Disabled("Previous "));
  EXPECT_FALSE(Disabled("  Next   "));

  struct Step {
    const char* typed;  // null: keep the text
    const char* button;
    const char* name;
  };
  const Step steps[] = {
      {"", "  Next   ", "\"early\""},        // an empty text: the first
      {nullptr, "  Next   ", "\"mid\""},     // the one after the text
      {nullptr, "Previous ", "\"early\""},
      {nullptr, "Previous ", "\"rec\""},     // before the first: the last
      {nullptr, "  Next   ", "\"early\""},   // after the last: the first
      {"-3.", "Previous ", "\"rec\""},       // not a name: the last
      {"\"nope\"", "  Next   ", "\"early\""},
      {"late", "  Next   ", "\"early\""},    // names are taken with their quotes
      {"\"late\"", "  Next   ", "\"rec\""},
  };
  for (const Step& s : steps) {
    if (s.typed) Use("field", s.typed);
    g_lines.clear();
    Use(s.button);
    EXPECT_EQ(Typed(), s.name) << s.button << (s.typed ? s.typed : "");
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], std::string("Trace.GOTO ") + s.name + "          ");
  }
}

// ---- The dialog window ------------------------------------------------------------------------

TEST_F(GotoDialogTest, OpeningAgainReplacesTheDialogAndTheWindowsChild) {
  WindowRecord* list = Open("Trace.List");
  WindowRecord* other = Open("Trace.List /Track");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(other, nullptr);
  // Another dialog of the same identifier (the Find dialog shares it).
  WindowRecord* stranger = WIN_Define(kDefElements, 0, 1, 0, 0, 0);
  ASSERT_NE(stranger, nullptr);
  stranger->ownerTag = kTraceDialogId;
  WIN_Open();
  ASSERT_EQ(DialogCount(), 1);
  ASSERT_EQ(TRACE_ListState(*other)->trackMode, 1);

  WindowRecord* first = PressGotoButton(*list);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(DialogCount(), 1);
  EXPECT_EQ(list->child, first);
  EXPECT_EQ(first->parent, list);
  EXPECT_EQ(TRACE_ListState(*list)->trackMode, 2);

  WindowRecord* second = PressGotoButton(*other);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(DialogCount(), 1);
  EXPECT_EQ(list->child, nullptr);
  EXPECT_EQ(other->child, second);
  // The first window's temporary tracking ended with its dialog.
  EXPECT_EQ(TRACE_ListState(*list)->trackMode, 0);
  // A window that tracks already keeps its own tracking.
  EXPECT_EQ(TRACE_ListState(*other)->trackMode, 1);
  WIN_Close(*second);
  EXPECT_EQ(TRACE_ListState(*other)->trackMode, 1);
}

TEST_F(GotoDialogTest, ClosingTheDialogEndsTheTemporaryTrackingOfTraceWindows) {
  for (const char* line : {"Trace.List", "Trace.Chart", "Trace.View -5."}) {
    WindowRecord* owner = Open(line);
    ASSERT_NE(owner, nullptr) << line;
    auto tracking = [&]() -> std::int32_t {
      if (TraceWindowState* s = TRACE_ListState(*owner)) return s->trackMode;
      if (ChartWindowState* s = CHART_State(*owner)) return s->trackMode;
      if (TraceViewState* s = TRACE_ViewState(*owner)) return s->tracking;
      ADD_FAILURE() << line << ": not a trace window";
      return -1;
    };
    ASSERT_EQ(tracking(), 0) << line;
    ASSERT_NE(PressGotoButton(*owner), nullptr) << line;
    EXPECT_EQ(tracking(), 2) << line;
    Use(" Cancel  ");
    EXPECT_EQ(Dialog(), nullptr) << line;
    EXPECT_EQ(tracking(), 0) << line;
    EXPECT_EQ(owner->child, nullptr) << line;

    // Closing the window closes its dialog.
    ASSERT_NE(PressGotoButton(*owner), nullptr) << line;
    WIN_Close(*owner);
    EXPECT_EQ(Dialog(), nullptr) << line;
  }
}

TEST_F(GotoDialogTest, TheButtonServesTraceWindowsOnly) {
  WindowRecord* plain = WIN_Define(kDefElements, 0, 1, 0, 0, 0);
  ASSERT_NE(plain, nullptr);
  WIN_Open();
  WIN_SetCurrent(plain);
  WIN_SetLastEventWindow(plain);
  EXPECT_EQ(TRACE_BtnGoto(0), 0);
  EXPECT_EQ(Dialog(), nullptr);
  // A button of a list window that is not the current window.
  WindowRecord* list = Open("Trace.List");
  ASSERT_NE(list, nullptr);
  WIN_SetCurrent(plain);
  WIN_SetLastEventWindow(list);
  EXPECT_EQ(TRACE_BtnGoto(0), 1);
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Dialog()->parent, list);
}

// ---- With GOTO behind the lines ---------------------------------------------------------------

TEST_F(GotoDialogTest, ButtonsMoveTheCurrentRecord) {
  WindowRecord* list = Open("Trace.List");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(PressGotoButton(*list), nullptr);
  TraceObject& trace = ART_Source();
  struct Case {
    const char* typed;
    const char* button;
    std::int32_t record;
  };
  const Case cases[] = {
      {nullptr, "  First  ", -20}, {nullptr, "  Last   ", -1}, {"-7.", "  Goto   ", -7},
      {"-99.", "  Goto   ", -20},  {"-12.", "  Goto   ", -12},
  };
  for (const Case& c : cases) {
    if (c.typed) Use("field", c.typed);
    Use(c.button);
    EXPECT_EQ(*trace.wantedCell, c.record) << c.button << (c.typed ? c.typed : "");
    EXPECT_EQ(Typed(), "");
  }
}

}  // namespace
