// The "Trace Find" dialog: the conditions its pages build, the Find,
// FindChange and FindAll lines its buttons run as commands of the list
// window, the button enabling, the options, the history lists and the
// temporary tracking of its window.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/dialog_commands.h"
#include "tools/hist.h"
#include "trace/art.h"
#include "trace/core/tracemethod.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/methods/anagroup.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winsel.h"

namespace {

constexpr int kRecords = 20;  // the ART trace: records -20 to -1

// The search lines (of the ART trace object) that reached the command processor (without the device
// prompt) and the window each ran in.
std::vector<std::string> g_lines;
std::vector<WindowRecord*> g_windows;

int Capture(std::uintptr_t) {
  g_windows.push_back(WIN_Current());
  g_lines.push_back(dialogcmd::TakeLine());
  return 1;
}

// The buttons that run a search.
constexpr const char* kFindButtons[] = {"Find Next", "Find First", "Find Here", "Find All "};

class FindDialogTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    listtest::StartArtTrace(kRecords, [](std::uint32_t i) { return 0x1000 + 4 * i; });
    TRACE_FindDialog() = TraceFindDialogState{};
    TRACE_FreeSearch();
    g_lines.clear();
    g_windows.clear();
  }
  void TearDown() override {
    redirect_.Restore();
    SimDebuggerTest::TearDown();
  }

  // The search rows of the method groups record their lines instead of searching.
  void CaptureSearches() { redirect_.Redirect({"FIND", "FINDCHANGE", "FINDALL"}, &Capture); }

  static WindowRecord* Open(const std::string& line) { return dialogcmd::Open(line); }
  // A list of the trace with its Find dialog open, the current record set
  // first when one is given; null with a failure when either is missing.
  static WindowRecord* OpenListWithDialog(std::optional<std::int32_t> current = std::nullopt) {
    WindowRecord* list = Open("Trace.List");
    if (!list) {
      ADD_FAILURE() << "no list";
      return nullptr;
    }
    if (current) *ART_Source().wantedCell = *current;
    if (!PressFind(*list)) {
      ADD_FAILURE() << "no dialog";
      return nullptr;
    }
    return list;
  }
  // The list's Find button.
  static WindowRecord* PressFind(WindowRecord& owner) {
    WIN_SetCurrent(&owner);
    EXPECT_EQ(TRACE_BtnFind(0), 1);
    return Dialog();
  }
  static WindowRecord* Dialog() { return WIN_FindByOwner(kTraceDialogId); }

  // The element of the dialog with the label (fields: "field <n>", the
  // n-th field shown); null with a failure when there is none.
  static const ElementEntry* Element(const std::string& label) {
    WindowRecord* w = Dialog();
    if (!w) return nullptr;
    int field = 0;
    for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e) {
      if (!(e->enable & w->geometry.elementMask)) continue;
      const bool isField = e->kind == 40 || e->kind == 42 || e->kind == 43 || e->kind == 20;
      const std::string name = isField ? "field " + std::to_string(field++) : WIN_ElementLabel(*e) ? WIN_ElementLabel(*e) : "";
      if (name == label) return e;
    }
    ADD_FAILURE() << "no element " << label;
    return nullptr;
  }
  // Works an element as the display reports it (a field with its text).
  static void Use(const std::string& label, const char* text = "") {
    const ElementEntry* e = Element(label);
    if (!e) return;
    bool run = false;
    WIN_SetCurrent(Dialog());
    WIN_BuildElementCommand(*e, text, &run);
    EXPECT_FALSE(run) << label;
    if (Dialog()) Dialog()->update(*Dialog());
  }
  // Whether an element is drawn greyed (a field: dimmed).
  static bool Greyed(const std::string& label) {
    const ElementEntry* e = Element(label);
    if (!e) return false;
    if (label.rfind("field ", 0) == 0) {
      int state = 0;
      WIN_ElementValueText(*e, 4200, &state, false);
      return state == 3;
    }
    return (WIN_ElementState(*e) & 2) != 0;
  }
  // The entries a field offers (its drop-down list); empty with a failure
  // when it has none.
  static std::string Offered(const std::string& label) {
    const ElementEntry* e = Element(label);
    if (!e || !e->text) {
      ADD_FAILURE() << "no list at " << label;
      return "";
    }
    return e->text;
  }
  static std::string Shown(const std::string& label) {
    const ElementEntry* e = Element(label);
    return e ? WIN_ElementValueText(*e, 4200, nullptr, false) : std::string();
  }

  dialogcmd::CommandRedirect redirect_;
};

// ---- The condition builder ------------------------------------------------------------------------

TEST_F(FindDialogTest, ThePagesBuildTheirConditions) {
  struct Case {
    const char* what;
    int kind;
    void (*fill)(TraceFindDialogState&);
    const char* expression;
  };
  const Case cases[] = {
      {"an address alone", 1, [](TraceFindDialogState& d) { d.address = "main"; }, "sYmbol main "},
      {"address, data and width", 1,
       [](TraceFindDialogState& d) { d.address = "main", d.data = "5", d.width = "B"; }, "Address main Data.B 5 "},
      {"an HLL range", 1, [](TraceFindDialogState& d) { d.address = "flags", d.hll = true; },
       "sYmbol V.RANGE(\"flags\") "},
      {"address and cycle", 1, [](TraceFindDialogState& d) { d.address = "0x100", d.cycle = "Write"; },
       "Address 0x100 CYcle Write "},
      {"data without width or address", 1, [](TraceFindDialogState& d) { d.data = "0x55"; }, "Data 0x55 "},
      {"a cycle only", 1, [](TraceFindDialogState& d) { d.cycle = "Read"; }, "CYcle Read "},
      {"nothing given", 1, [](TraceFindDialogState&) {}, ""},
      {"a group", 2, [](TraceFindDialogState& d) { d.group = "isr"; }, "GROUP \"isr\" "},
      {"a level", 4, [](TraceFindDialogState& d) { d.signal = "x", d.signalSelection = 1; }, "x 1 "},
      {"low, its level set", 4, [](TraceFindDialogState& d) { d.signal = "x", d.signalSelection = 0; }, "x 0 "},
      {"rising", 4, [](TraceFindDialogState& d) { d.signal = "x", d.signalSelection = 3; }, "APPEAR x 1 "},
      {"falling", 4, [](TraceFindDialogState& d) { d.signal = "x", d.signalSelection = 2; }, "APPEAR x 0 "},
      {"a typed level", 4, [](TraceFindDialogState& d) { d.signal = "x", d.signalSelection = 3, d.level = "Z"; },
       "APPEAR x Z "},
      {"a short low pulse", 4,
       [](TraceFindDialogState& d) { d.signal = "x", d.signalSelection = 4, d.pulseWidth = "1us"; },
       "APPEAR x 0 WITHIN 1us NOT x 0 "},
      {"a long high pulse", 4,
       [](TraceFindDialogState& d) { d.signal = "x", d.signalSelection = 7, d.pulseWidth = "10."; },
       "APPEAR x 1 NOT WITHIN 10. NOT x 1 "},
      {"no channel", 4, [](TraceFindDialogState& d) { d.signalSelection = 7; }, ""},
  };
  for (const Case& c : cases) {
    TraceFindDialogState& d = TRACE_FindDialog();
    d = TraceFindDialogState{};
    d.kind = c.kind;
    d.expression = "old";
    c.fill(d);
    EXPECT_EQ(TRACE_FindDialogBuildExpression(), c.expression) << c.what;
    EXPECT_EQ(d.expression, c.expression) << c.what;
    EXPECT_TRUE(d.changed) << c.what;
    // The same fields again: nothing changed.
    d.changed = false;
    TRACE_FindDialogBuildExpression();
    EXPECT_FALSE(d.changed) << c.what;
  }
  // Expert keeps the typed condition; Changes has none to build.
  for (int kind : {0, 3}) {
    TraceFindDialogState& d = TRACE_FindDialog();
    d = TraceFindDialogState{};
    d.kind = kind;
    d.address = "main";
    d.expression = "typed";
    EXPECT_EQ(TRACE_FindDialogBuildExpression(), "typed");
    EXPECT_FALSE(d.changed);
  }
}

TEST_F(FindDialogTest, FieldsOfTheDialogRebuildAndExpertTypingClearsThePages) {
  WindowRecord* list = OpenListWithDialog();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Dialog()->title, "Trace Find");
  EXPECT_EQ(Dialog()->parent, list);
  Use("Cycle");
  EXPECT_EQ(Dialog()->geometry.elementMask, (4u << 1) | 3u);
  Use("field 0", "main");
  EXPECT_EQ(TRACE_FindDialog().expression, "sYmbol main ");
  Use("field 2", "5");   // data
  Use("field 3", "B");   // width
  EXPECT_EQ(TRACE_FindDialog().expression, "Address main Data.B 5 ");
  Use("HLL");
  EXPECT_EQ(TRACE_FindDialog().expression, "Address V.RANGE(\"main\") Data.B 5 ");
  Use("HLL");

  // The Expert page shows the condition; typing there empties the pages.
  Use("Expert");
  EXPECT_EQ(Shown("field 0"), "Address main Data.B 5 ");
  Use("field 0", "Data 7");
  EXPECT_EQ(TRACE_FindDialog().expression, "Data 7");
  EXPECT_TRUE(TRACE_FindDialog().address.empty());
  EXPECT_TRUE(TRACE_FindDialog().data.empty());

  // The width of a pulse counts only for pulse selections.
  Use("Signal");
  EXPECT_TRUE(Greyed("field 2"));
  Use("[:RISINGEDGE]Rising");
  Use("field 0", "x");
  EXPECT_EQ(TRACE_FindDialog().expression, "APPEAR x 1 ");
  EXPECT_EQ(Shown("field 1"), "1") << "the empty level was filled in";
  Use("field 2", "99.");
  EXPECT_EQ(TRACE_FindDialog().pulseWidth, "") << "a greyed field takes no text";
  Use("[:pulsehigh]Longer");
  EXPECT_FALSE(Greyed("field 2"));
  Use("field 2", "10.");
  EXPECT_EQ(TRACE_FindDialog().expression, "APPEAR x 1 NOT WITHIN 10. NOT x 1 ");

  // A filled-in level follows the selection; a typed one stays.
  Use("[:FALLINGEDGE]Falling");
  EXPECT_EQ(TRACE_FindDialog().expression, "APPEAR x 0 ");
  EXPECT_EQ(Shown("field 1"), "0");
  Use("field 1", "Z");
  Use("[:RISINGEDGE]Rising");
  EXPECT_EQ(TRACE_FindDialog().expression, "APPEAR x Z ");
}

// ---- The lines of the buttons ----------------------------------------------------------------------

TEST_F(FindDialogTest, FindNextStartsANewSearchAfterAChangeAndThenContinues) {
  CaptureSearches();
  WindowRecord* list = OpenListWithDialog();
  ASSERT_NE(list, nullptr);
  Use("Cycle");
  EXPECT_TRUE(Greyed("Find Next"));
  EXPECT_TRUE(Greyed("Find First"));
  Use("field 0", "main");
  EXPECT_FALSE(Greyed("Find Next"));
  Use("Find Next");
  Use("Find Next");
  Use("field 0", "0x1000");
  Use("Find Next");
  Use("Find First");
  Use("  Up  ");
  Use("Find Next");
  const std::vector<std::string> expected = {
      "ART.Find , sYmbol main", "ART.Find", "ART.Find , sYmbol 0x1000", "ART.Find , sYmbol 0x1000",
      "ART.Find /Back"};
  EXPECT_EQ(g_lines, expected);
  for (WindowRecord* w : g_windows) EXPECT_EQ(w, list);
  // The dialog stays, and the address went to the address history.
  EXPECT_NE(Dialog(), nullptr);
  EXPECT_EQ(HIST_GetEntry(kHistListAddress, 0), "0x1000");
  EXPECT_EQ(HIST_GetEntry(kHistListAddress, 1), "main");
}

TEST_F(FindDialogTest, FindHereStartsAtTheCurrentRecord) {
  CaptureSearches();
  WindowRecord* list = OpenListWithDialog(-7);
  ASSERT_NE(list, nullptr);
  Use("Changes");
  // Only after the list had the input focus.
  EXPECT_TRUE(Greyed("Find Here"));
  EXPECT_TRUE(Greyed("Find Next")) << "no change search yet";
  EXPECT_TRUE(Greyed("Find First"));
  WIN_SetInputFocus(*list);
  WIN_ClearInputFocus();
  EXPECT_FALSE(Greyed("Find Here"));
  Use("Find Here");
  Use("Find Here");
  // Expert: a new condition starts there, an old one goes on from there.
  Use("Expert");
  Use("field 0", "Address 0x1004");
  Use("Find Here");
  *ART_Source().wantedCell = -3;
  Use("Find Here");
  const std::vector<std::string> expected = {"ART.FindChange -7.", "ART.FindChange -7.",
                                             "ART.Find -7. Address 0x1004", "ART.Find -3."};
  EXPECT_EQ(g_lines, expected);
  EXPECT_EQ(HIST_GetEntry(kHistListTraceFind, 0), "Address 0x1004");
}

TEST_F(FindDialogTest, RealSearchesMoveTheCurrentRecordAndFindNextFollowsAChangeSearch) {
  WindowRecord* list = OpenListWithDialog();
  ASSERT_NE(list, nullptr);
  Use("Expert");
  Use("field 0", "Address 0x1010");
  Use("Find First");
  const std::int32_t found = *ART_Source().wantedCell;
  *ART_Source().wantedCell = -1;
  // The same line typed finds the same record.
  EXPECT_EQ(Run("Trace.Find , Address 0x1010"), "");
  EXPECT_EQ(*ART_Source().wantedCell, found);
  EXPECT_NE(found, -1);
  Use("Changes");
  EXPECT_TRUE(Greyed("Find Next"));
  WIN_SetInputFocus(*list);
  Use("Find Here");
  EXPECT_FALSE(Greyed("Find Next")) << "a change search exists";
  Use("  Clear  ");
  EXPECT_TRUE(Greyed("Find Next"));
}

TEST_F(FindDialogTest, ClearEmptiesTheSearchAndGreysTheFindButtons) {
  CaptureSearches();
  WindowRecord* list = OpenListWithDialog(-7);
  ASSERT_NE(list, nullptr);
  WIN_SetInputFocus(*list);
  Use("Cycle");
  Use("HLL");
  Use("Signal");
  Use("[:RISINGEDGE]Rising");
  Use("Group");
  Use("field 0", "isr");
  Use("  Up  ");
  for (const char* b : kFindButtons) EXPECT_FALSE(Greyed(b)) << b;
  Use("  Clear  ");
  const TraceFindDialogState& d = TRACE_FindDialog();
  EXPECT_TRUE(d.expression.empty());
  EXPECT_TRUE(d.group.empty());
  EXPECT_EQ(d.direction, 0);
  EXPECT_TRUE(d.changed);
  EXPECT_FALSE(d.hll);
  EXPECT_EQ(d.signalSelection, 0);
  for (const char* b : kFindButtons) EXPECT_TRUE(Greyed(b)) << b;
  for (const char* b : {"  Clear  ", " Cancel  "}) EXPECT_FALSE(Greyed(b)) << b;
  Use("Find Next");
  Use("Find First");
  EXPECT_TRUE(g_lines.empty());
  // The pages start afresh: a plain address, a low level.
  Use("Cycle");
  Use("field 0", "main");
  EXPECT_EQ(d.expression, "sYmbol main ");
  Use("Signal");
  Use("field 0", "x");
  EXPECT_EQ(d.expression, "x 0 ");
}

TEST_F(FindDialogTest, FindHereIsGreyedWithoutACurrentRecord) {
  CaptureSearches();
  WindowRecord* list = OpenListWithDialog(TRACE_UNSET);
  ASSERT_NE(list, nullptr);
  WIN_SetInputFocus(*list);
  Use("Expert");
  Use("field 0", "Address 0x1004");
  EXPECT_TRUE(Greyed("Find Here")) << "a new search";
  Use("Find Here");
  *ART_Source().wantedCell = -7;
  EXPECT_FALSE(Greyed("Find Here"));
  Use("Find Here");
  // The search that goes on has no record to go on from either.
  *ART_Source().wantedCell = TRACE_UNSET;
  EXPECT_TRUE(Greyed("Find Here")) << "the last search";
  Use("Find Here");
  Use("Changes");
  EXPECT_TRUE(Greyed("Find Here")) << "a change search";
  Use("Find Here");
  const std::vector<std::string> expected = {"ART.Find -7. Address 0x1004"};
  EXPECT_EQ(g_lines, expected);
}

TEST_F(FindDialogTest, SwitchingPagesKeepsTheConditionAndPagesWithoutInputRunNothing) {
  CaptureSearches();
  WindowRecord* list = OpenListWithDialog(-7);
  ASSERT_NE(list, nullptr);
  WIN_SetInputFocus(*list);
  Use("Expert");
  Use("field 0", "Address 0x1004");
  for (const char* page : {"Cycle", "Group", "Signal"}) {
    SCOPED_TRACE(page);
    Use(page);
    EXPECT_EQ(TRACE_FindDialog().expression, "Address 0x1004");
    // The typed condition is no condition of this page.
    for (const char* b : kFindButtons) EXPECT_TRUE(Greyed(b)) << b;
    for (const char* b : kFindButtons) Use(b);
  }
  EXPECT_TRUE(g_lines.empty());
  Use("Expert");
  EXPECT_EQ(Shown("field 0"), "Address 0x1004");
  Use("Find First");
  const std::vector<std::string> expected = {"ART.Find , Address 0x1004"};
  EXPECT_EQ(g_lines, expected);
}

TEST_F(FindDialogTest, TheDropDownsOfferTheNewEntriesAfterASearch) {
  CaptureSearches();
  WindowRecord* list = OpenListWithDialog();
  ASSERT_NE(list, nullptr);
  Use("Expert");
  Use("field 0", "Address 0x1004");
  Use("Find First");
  EXPECT_EQ(Offered("field 0").substr(0, 14), "Address 0x1004");
  // A group created while the dialog is open.
  ASSERT_EQ(Run("GROUP.Create \"isr\" 0x1000--0x10ff"), "");
  Use("Group");
  Use("field 0", "isr");
  Use("Find First");
  EXPECT_EQ(Offered("field 0").substr(0, 4), "isr\x01");
  const std::vector<std::string> expected = {"ART.Find , Address 0x1004", "ART.Find , GROUP \"isr\""};
  EXPECT_EQ(g_lines, expected);
  EXPECT_EQ(Run("GROUP.RESet"), "");
}

TEST_F(FindDialogTest, TheDialogForgetsAClosedOwner) {
  CaptureSearches();
  WindowRecord* first = Open("Trace.List -7.");
  ASSERT_NE(first, nullptr);
  const auto firstClose = first->close;
  ASSERT_NE(PressFind(*first), nullptr);
  WindowRecord* second = Open("Trace.List -3.");  // another command: another window
  ASSERT_NE(second, nullptr);
  const auto secondClose = second->close;
  // A dialog of the second list: the first has its own close handler back.
  ASSERT_NE(PressFind(*second), nullptr);
  EXPECT_EQ(first->close, firstClose);
  Use(" Cancel  ");
  ASSERT_EQ(Dialog(), nullptr);
  // Closed, the dialog still runs its lines in the window that opened it.
  TraceFindDialogState& d = TRACE_FindDialog();
  d.kind = 0;
  d.expression = "x";
  std::string line;
  EXPECT_EQ(TRACE_FindDialogExecute(line, TRACE_UNSET), 1);
  ASSERT_EQ(g_windows.size(), 1u);
  EXPECT_EQ(g_windows[0], second);
  // Once that window is gone, in no other (a new one may take its place).
  WIN_Close(*second);
  EXPECT_EQ(d.owner, nullptr);
  WindowRecord* third = Open("Trace.List -5.");
  ASSERT_NE(third, nullptr);
  EXPECT_NE(third->close, nullptr);
  EXPECT_EQ(third->close, secondClose);
  EXPECT_EQ(TRACE_FindDialogExecute(line, TRACE_UNSET), 0);
  EXPECT_EQ(g_windows.size(), 1u);
}

TEST_F(FindDialogTest, OptionsSelectTheDirectionTheFileAndTheHtView) {
  CaptureSearches();
  WindowRecord* list = Open("Trace.List");
  ASSERT_NE(list, nullptr);
  static TraceObject loaded;
  ANA_InitObject(&loaded);
  loaded.role = kTraceRoleFile;
  loaded.name = "ART";
  struct Case {
    TraceObject* object;
    int direction;
    const char* line;
  };
  TraceObject ht = ART_Source();
  ht.viewFlags |= 1;
  const Case cases[] = {
      {&ART_Source(), 0, "ART.Find , x"},
      {&ART_Source(), 1, "ART.Find , x /Back"},
      {&loaded, 0, "ART.Find , x /FILE"},
      {&loaded, 1, "ART.Find , x /Back /FILE"},
      {&ht, 1, "ART.Find , x /Back /HT"},
  };
  for (const Case& c : cases) {
    TraceFindDialogState& d = TRACE_FindDialog();
    d.object = c.object;
    d.direction = c.direction;
    d.kind = 0;
    d.expression = "x ";
    std::string text;
    TRACE_AppendSearchOptions(text);
    std::string line;
    WIN_SetCurrent(list);
    if (!Dialog()) {
      ASSERT_NE(PressFind(*list), nullptr);
    }
    d.object = c.object;
    g_lines.clear();
    EXPECT_EQ(TRACE_FindDialogExecute(line, TRACE_UNSET), 1);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(text, line.substr(line.size() - text.size())) << c.line;
  }
  // Nothing to search: no line.
  TRACE_FindDialog().expression.clear();
  std::string line;
  g_lines.clear();
  EXPECT_EQ(TRACE_FindDialogExecute(line, TRACE_UNSET), 0);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(FindDialogTest, TheSignalPageRunsItsEdgeAndPulseLines) {
  CaptureSearches();
  WindowRecord* list = OpenListWithDialog();
  ASSERT_NE(list, nullptr);
  Use("Signal");
  Use("[:RISINGEDGE]Rising");
  Use("field 0", "x");
  Use("Find First");
  Use("[:pulsehigh]Longer");
  Use("field 2", "10.");
  Use("Find First");
  const std::vector<std::string> expected = {"ART.Find , APPEAR x 1", "ART.Find , APPEAR x 1 NOT WITHIN 10. NOT x 1"};
  EXPECT_EQ(g_lines, expected);
}

// The condition parser takes both lines for a channel of the trace.
TEST_F(FindDialogTest, TheSignalLinesOfAChannelOfTheTraceRunWithoutError) {
  WindowRecord* list = OpenListWithDialog();
  ASSERT_NE(list, nullptr);
  Use("Signal");
  Use("[:RISINGEDGE]Rising");
  Use("field 0", "Data.0");
  ASSERT_EQ(TRACE_FindDialog().expression, "APPEAR Data.0 1 ");
  Use("Find First");
  EXPECT_FALSE(TRACE_FindDialog().changed) << "the line ran";
  Use("[:pulsehigh]Longer");
  Use("field 2", "10.");
  ASSERT_EQ(TRACE_FindDialog().expression, "APPEAR Data.0 1 NOT WITHIN 10. NOT Data.0 1 ");
  Use("Find First");
  EXPECT_FALSE(TRACE_FindDialog().changed) << "the line ran";
  EXPECT_FALSE(WIN_ErrorShown());
}

// ---- The dialog window ------------------------------------------------------------------------------

TEST_F(FindDialogTest, FindAllClosesTheDialogAndItsWindowTracksForTheList) {
  WindowRecord* list = OpenListWithDialog();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(TRACE_ListState(*list)->trackMode, 2);
  Use("Expert");
  Use("field 0", "Address 0x1010");
  const int before = WIN_Count();
  Use("Find All ");
  EXPECT_EQ(Dialog(), nullptr);
  ASSERT_EQ(WIN_Count(), before);  // the dialog went, the result window came
  WindowRecord* result = WIN_At(0);
  ASSERT_NE(result, list);
  EXPECT_NE(TRACE_FindAllScanOf(*result), nullptr);
  EXPECT_EQ(list->child, result);
  EXPECT_EQ(result->parent, list);
  EXPECT_EQ(TRACE_ListState(*list)->trackMode, 2);
  WIN_Close(*result);
  EXPECT_EQ(TRACE_ListState(*list)->trackMode, 0);
  EXPECT_EQ(list->child, nullptr);

  // The dialog opened again shows the last search; a new dialog leaves an
  // earlier result window on its own.
  ASSERT_NE(PressFind(*list), nullptr);
  EXPECT_EQ(Shown("field 0"), "Address 0x1010");
  Use("Find All ");
  WindowRecord* second = WIN_At(0);
  ASSERT_EQ(list->child, second);
  ASSERT_NE(PressFind(*list), nullptr);
  EXPECT_EQ(second->parent, nullptr);
  EXPECT_EQ(list->child, Dialog());
  Use(" Cancel  ");
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_EQ(TRACE_ListState(*list)->trackMode, 0);
  EXPECT_EQ(TRACE_FindDialog().expression, "Address 0x1010");
}

TEST_F(FindDialogTest, ADroppedAddressOpensTheCyclePage) {
  WindowRecord* list = Open("Trace.List");
  ASSERT_NE(list, nullptr);
  TRACE_FindDialog().expression = "old";
  TRACE_OpenFindDialog(list, &ART_Source(), "counter", true);
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Dialog()->geometry.elementMask, (4u << 1) | 3u);
  EXPECT_EQ(Shown("field 0"), "counter");
  EXPECT_EQ(TRACE_FindDialog().expression, "sYmbol V.RANGE(\"counter\") ");
  // Only one dialog: the Goto dialog of the same identifier goes.
  TRACE_OpenGotoDialog(*list);
  TRACE_OpenFindDialog(list, &ART_Source(), "", false);
  int dialogs = 0;
  for (int i = 0; WIN_At(i); ++i) dialogs += WIN_At(i)->ownerTag == kTraceDialogId;
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(Dialog()->title, "Trace Find");
}

}  // namespace
