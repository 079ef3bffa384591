// List windows over source lines: the source text, the selections of
// expressions and braces, the pointer texts, the double-click template, the
// text search, the selection info, and the memory fetch through the memory
// map and the MMU.
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "cpu/mmu.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emurun.h"
#include "symbols/emusym.h"
#include "emu/emubpmap.h"
#include "emu/emuvalue.h"
#include "symbols/sympath.h"
#include "symbols/symsource.h"
#include "tests/views/views_fixture.h"
#include "emu/map.h"
#include "views/dislist.h"
#include "views/varsel.h"
#include "views/varsvc.h"
#include "window/scrint.h"
#include "window/win.h"
#include "window/windef.h"
#include "tests/support/sym_program.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symsrcline.h"
#include "trace/cts.h"
#include "window/srccolour.h"

namespace {

// A program of nops at 0x1000 with a line record per source line that has
// code; lines 1, 4 and 7 have none.
constexpr const char* kSource =
    "#include \"dev.h\"\n"            // 1
    "int main(void) {\n"              // 2
    "  s.count = limit;\n"            // 3
    "\n"                              // 4
    "  p->next->value = 0;\n"         // 5
    "  if (s.count) { step(); }\n"    // 6
    "  // limit\n"                    // 7
    "  return limit + 12;\n"          // 8
    "}\r\n";                          // 9

class ListSourceTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    ASSERT_EQ(EMU_FetchRegisterBlock(0, regs, 1), 1);
    std::vector<std::uint8_t> code;
    for (int i = 0; i < 64; ++i) {
      const auto b = Le(0x0001883Au);
      code.insert(code.end(), b.begin(), b.end());
    }
    Poke(AddressValue{0x1000, kProgram}, code);
    symtest::SetSourceText("main.c", kSource);
    std::uint32_t at = 0x1000;
    for (std::uint32_t line : {2u, 3u, 5u, 6u, 8u, 9u}) {
      symtest::AddLine({at, at + 7, line});
      at += 8;
    }
    symtest::AddFunction(0x1000, 0x102F, "main");
    symtest::AddFunction(0x1030, 0x10FF, "step");
  }
  WindowRecord* Open(const std::string& command) {
    WIN_PendingDefinition().width = 120;
    WIN_PendingDefinition().height = 20;
    EXPECT_TRUE(Run(command)) << command << ": " << Key();
    WindowRecord* w = Top();
    DrawAll();
    return w;
  }
  // The body line that shows a source line, -1 when it is not shown.
  static int LineOf(WindowRecord& w, std::uint32_t sourceLine) {
    const DisListState& d = DIS_ListState(w);
    for (int i = 0; i < d.lineCount; ++i)
      if (d.lines[i].lineKind > 0 && d.lines[i].sourceLine == sourceLine) return i;
    return -1;
  }
  static void Point(WindowRecord& w, int line, int column) {
    WIN_Pointer().contentLine = w.geometry.scrollLine + line;
    WIN_Pointer().column = column - w.geometry.scrollColumn;
    WIN_Pointer().contentColumn = column;
  }
  static const ScrTooltip& Tooltip() { return SCR_ClientState().tooltip; }
};

TEST_F(ListSourceTest, MixAndHllShowTheSourceText) {
  WindowRecord* w = Open("Data.ListMix P:0x1000");
  ASSERT_TRUE(w);
  // Source line, its instructions, the next source line.
  ASSERT_EQ(LineOf(*w, 3), 3);
  EXPECT_EQ(CleanRow(BodyLine(*w, 0)), "int main(void) {");
  EXPECT_EQ(CleanRow(BodyLine(*w, 3)), "  s.count = limit;");
  WindowRecord* h = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(h);
  EXPECT_EQ(CleanRow(BodyLine(*h, 2)), "  p->next->value = 0;");
  // A line ended by "\r\n" keeps no carriage return.
  EXPECT_EQ(CleanRow(BodyLine(*h, 5)), "}");
  EXPECT_EQ(DIS_ListState(*h).lines[5].textPresent, 1);
  // The title names the source file shown.
  DrawAll();
  std::string title;
  for (int i = 0; i < h->bufferWidth && static_cast<std::size_t>(i) < h->cells.size(); ++i)
    title += static_cast<char>(h->cells[static_cast<std::size_t>(i)] & 0xFF);
  EXPECT_NE(title.find("main.c"), std::string::npos) << title;
}

// Source lines are drawn with their keywords and brackets coloured; with
// extended line records the characters outside the statement's columns
// are dimmed.
TEST_F(ListSourceTest, SourceLinesShowKeywordColoursAndDimmedColumns) {
  WindowRecord* h = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(h);
  const WinSourceColours& colours = WIN_SourceColours();
  auto attributeAt = [&](int line, const char* word) {
    const std::string text = BodyLine(*h, line);
    const std::size_t at = text.find(word);
    EXPECT_NE(at, std::string::npos) << word;
    const std::vector<std::uint32_t> cells = BodyCells(*h, line);
    return at < cells.size() ? cells[at] & 0xFF00u : 0u;
  };
  EXPECT_EQ(attributeAt(3, "if"), colours.keyword[0]);
  EXPECT_EQ(attributeAt(3, "("), colours.keyword[3]);
  EXPECT_EQ(attributeAt(3, "s.count"), kSrcAttrText);
  EXPECT_EQ(attributeAt(4, "return"), colours.keyword[0]);
  EXPECT_EQ(attributeAt(4, "limit"), kSrcAttrText);
  // The statement "step();" of line 6: columns 18..24.
  symtest::Clear();
  SYMLOAD_EnableColumns(true);
  symtest::AddLine({0x1000, 0x1007, 6});
  symtest::AddFunction(0x1000, 0x102F, "main");
  for (const LineRecord* r : SYM_Indexes().line.entries) {
    auto* record = static_cast<LineRecordColumns*>(const_cast<LineRecord*>(r));  // the extended form
    record->firstColumn = 18;
    record->lastColumn = 24;
  }
  h = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(h);
  EXPECT_EQ(attributeAt(0, "if"), colours.dimmed);
  EXPECT_EQ(attributeAt(0, "step"), kSrcAttrText);
  EXPECT_EQ(attributeAt(0, "();"), colours.keyword[3]);  // brackets keep their colour
  EXPECT_EQ(attributeAt(0, "; }"), kSrcAttrText);
  EXPECT_EQ(attributeAt(0, " }"), colours.dimmed);
  SYMLOAD_EnableColumns(false);
}

TEST_F(ListSourceTest, SourceListsScrollByTheirPlaceInTheFileAndStopAtTheFirstRecord) {
  WindowRecord* w = Open("Data.ListHll P:0x1010");
  ASSERT_TRUE(w);
  DisListState& d = DIS_ListState(*w);
  ASSERT_EQ(d.lines[0].sourceLine, 5u);
  // Nine lines in the file, line 5 first: position 4, one line seen.
  EXPECT_EQ(w->vBar.total, 9);
  EXPECT_EQ(w->vBar.position, 4);
  // Ten lines up from the third record: the first record, not address 0.
  WIN_ScrollRequest().lineStep = -10;
  ASSERT_EQ(DIS_ScrollListWindow(*w, 0), 2);
  DrawAll();
  EXPECT_EQ(d.lines[0].sourceLine, 2u);
  EXPECT_EQ(w->vBar.position, 1);
  // A mixed list: 22 steps per line, 20 seen.
  WindowRecord* m = Open("Data.ListMix P:0x1010");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->vBar.total, 22 * 9);
  EXPECT_EQ(m->vBar.position, 9 + 20 * 4);
}

TEST_F(ListSourceTest, ThePointerSelectsTheExpressionOrBraceUnderIt) {
  WindowRecord* w = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(w);
  struct Case {
    std::uint32_t line;
    int column;
    int kind;
    const char* expression;
  };
  const Case cases[] = {
      {3, 2, 3, "s"},                  // the structure
      {3, 5, 3, "s.count"},            // a member selects from the first name on
      {5, 7, 3, "p->next"},            // the middle of a chain up to the pointed name
      {5, 15, 3, "p->next->value"},
      {5, 3, 3, "p->next"},            // "-" of "->": the path up to the name after it
      {8, 17, 3, "12"},                // a number is a (constant) expression
      {6, 15, 6, ""},                  // "{"
      {6, 25, 6, ""},                  // "}"
      {3, 1, 2, ""},                   // a blank
      {3, 60, 2, ""},                  // behind the text
  };
  for (const Case& c : cases) {
    const int line = LineOf(*w, c.line);
    ASSERT_GE(line, 0) << c.line;
    Point(*w, line, c.column);
    ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1) << c.line << ":" << c.column;
    EXPECT_EQ(DIS_SelectionKind(), c.kind) << c.line << ":" << c.column;
    if (c.kind == 3) {
      EXPECT_EQ(VAR_SelectionExpression(), c.expression);
    }
    // Every kind selects the line's address.
    EXPECT_EQ(EMU_Selection().address.offset, DIS_ListState(*w).lines[line].offset);
  }
}

TEST_F(ListSourceTest, PointerRestShowsTheLineDescriptionOrTheCodeOfAName) {
  WindowRecord* w = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(w);
  // A source line without an expression: its description.
  Point(*w, LineOf(*w, 3), 1);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 3), 1);
  EXPECT_EQ(Tooltip().text, "main.c\\3");
  // A function name of a program without type information names an
  // addressed symbol: the selection becomes kind 5 and the tip names it.
  Point(*w, LineOf(*w, 6), 19);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  ASSERT_EQ(VAR_SelectionExpression(), "step");
  ASSERT_EQ(DIS_ListWindowEvent(*w, 3), 1);
  EXPECT_EQ(DIS_SelectionKind(), 5);
  EXPECT_NE(Tooltip().text.find("step"), std::string::npos) << Tooltip().text;
  EXPECT_EQ(VAR_Selection().address.offset, 0x1030u);
  // Its context menu is the one of addressed symbols; a line's is the
  // address menu again.
  ASSERT_EQ(DIS_ListWindowEvent(*w, 1), 1);
  EXPECT_EQ(w->localTables[0], VAR_SymbolMenu);
  Point(*w, LineOf(*w, 3), 1);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 1), 1);
  EXPECT_EQ(w->localTables[0], EMU_AddressPopupMenu);
  // A variable has no value before the evaluator knows it: nothing shown.
  Point(*w, LineOf(*w, 3), 13);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  EXPECT_EQ(DIS_ListWindowEvent(*w, 3), 0);
  EXPECT_EQ(DIS_SelectionKind(), 3);
}

// The address menu of a source line: the run-control and breakpoint rows
// follow the selected address and the owner of run control.
TEST_F(ListSourceTest, TheAddressMenuOfASourceLine) {
  WindowRecord* w = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(w);
  const char* const rows[] = {"[:gobacktillc]Go Back Till", "[:gotillc]Go &Till", "[:gotill]Go &Till",
                              "[:breaknew]Breakpoint...", "[:break]&Breakpoints"};
  // E enabled, G greyed, H hidden, for the rows in order.
  const auto states = [&] {
    std::string out;
    for (const char* label : rows) {
      const CommandEntry* r = EMU_AddressPopupMenu;
      while (r->flags != 0 && !(r->label && std::string(r->label) == label)) ++r;
      out += r->flags == 0 ? '?' : (r->flags & kPopupHidden) ? 'H' : (r->flags & kPopupDisabled) ? 'G' : 'E';
    }
    return out;
  };
  struct Case {
    bool address;  // the line's address stays selected
    bool cts;      // the trace engine owns run control
    const char* states;
  };
  const Case cases[] = {
      {true, false, "HHEEE"},
      {true, true, "EEHGG"},
      {false, false, "HHGGG"},
      {false, true, "GGHGG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address ? "address" : "no address") + (c.cts ? " cts" : ""));
    Point(*w, LineOf(*w, 3), 1);
    ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
    ASSERT_EQ(DIS_SelectionKind(), 2);
    CTS_State().active = c.cts;
    if (c.address) {
      ASSERT_EQ(DIS_ListWindowEvent(*w, 1), 1);
      EXPECT_EQ(w->localTables[0], EMU_AddressPopupMenu);
    } else {
      // The window offers no menu without a selection; the preparation
      // itself greys the rows.
      EMU_ClearSelection();
      VAR_PrepareSourceMenu();
    }
    CTS_State().active = false;
    EXPECT_EQ(states(), c.states);
  }
}

TEST_F(ListSourceTest, TheDoubleClickTemplatePlacesTheExpression) {
  struct Case {
    const char* pattern;
    int kind;
    const char* command;
    bool now;
  };
  const Case cases[] = {
      {"Var.View *", 3, "Var.View limit", true},
      {"Var.View ?", 3, "Var.View limit", false},
      {"Var.Set ?=0", 3, "Var.Set limit=0", false},
      {"Var.Watch", 3, "Var.Watch limit", false},  // no placeholder: appended
      {"V.*?", 3, "V.limit?", true},               // the first placeholder counts
      {"", 4, "Data.List `limit`", true},          // code without a template
      {"", 3, "", false},                          // the variable's default action
  };
  for (const Case& c : cases) {
    EMU_Setup().listClick = c.pattern;
    bool now = !c.now;
    EXPECT_EQ(DIS_DoubleClickCommand(c.kind, "limit", &now), c.command) << c.pattern;
    EXPECT_EQ(now, c.now) << c.pattern;
  }
}

TEST_F(ListSourceTest, ADoubleClickWithAnEditTemplateFillsTheCommandLine) {
  ASSERT_TRUE(Run("SETUP.LISTCLICK \"Var.View ?\"")) << Key();
  WindowRecord* w = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(w);
  WIN_SetCurrent(w);
  Point(*w, LineOf(*w, 3), 13);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 4), 1);
  EXPECT_EQ(CBF_TypedText(), "Var.View limit ");
  CBF_RestoreCommandLine();
}

TEST_F(ListSourceTest, ADoubleClickOnABraceMovesTheWindowToItsBlock) {
  WindowRecord* w = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(w);
  Point(*w, LineOf(*w, 6), 15);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  ASSERT_EQ(DIS_SelectionKind(), 6);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 4), 1);
  const DisListState& d = DIS_ListState(*w);
  EXPECT_EQ(d.tracked.offset, 0x1018u);
  EXPECT_EQ(d.userScrolled, 1);
  EXPECT_EQ(d.repositionRequest, 1);
}

TEST_F(ListSourceTest, FindScrollsToEachHitAndSelectsIt) {
  WindowRecord* w = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(w);
  DisListState& d = DIS_ListState(*w);
  DIS_SetFindText(*w, "limit");
  // From the top: line 3; again: line 8 (line 7 has no code to show).
  const std::uint32_t hits[] = {3, 8};
  for (std::uint32_t hit : hits) {
    ASSERT_EQ(DIS_ListWindowEvent(*w, 115), 1);
    DrawAll();
    ASSERT_EQ(DIS_SelectionKind(), 2);
    const int line = LineOf(*w, hit);
    ASSERT_GE(line, 0) << hit << " top " << d.topAddress << " " << d.lines[0].sourceLine << " " << d.lineCount;
    EXPECT_EQ(EMU_Selection().address.offset, d.lines[line].offset) << hit;
    EXPECT_EQ(w->geometry.scrollColumn, 0);
  }
  // No further hit: the window stays.
  const std::uint32_t top = d.topAddress;
  ASSERT_EQ(DIS_ListWindowEvent(*w, 115), 1);
  EXPECT_EQ(d.topAddress, top);
  // Without a text the event is left to the window system.
  DIS_SetFindText(*w, "");
  EXPECT_EQ(DIS_ListWindowEvent(*w, 115), 0);
}

TEST_F(ListSourceTest, TheSelectionInfoNamesTheAddressSymbolAndFurtherLocations) {
  WindowRecord* w = Open("Data.ListAsm P:0x1000");
  ASSERT_TRUE(w);
  EXPECT_EQ(DIS_SelectionInfoText(), "");
  Point(*w, 1, 5);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  const std::string info = DIS_SelectionInfoText();
  // The symbol by its scoped name: module and function.
  EXPECT_NE(info.find(":0x1004  \\Global\\main+0x4"), std::string::npos) << info;
  EXPECT_EQ(info.find("more locations"), std::string::npos) << info;
  // A line that stands for three address ranges.
  SelectedAddress& s = EMU_Selection();
  s.list = {s.address, AddressValue{0x1040, s.address.access}, AddressValue{0x1080, s.address.access}};
  EXPECT_EQ(DIS_SelectionInfoText(), info + " (2 more locations)");
}

TEST_F(ListSourceTest, ThePointerFlagTextShowsTheMarksOfTheSelectedLine) {
  WindowRecord* w = Open("Data.ListAsm P:0x1000");
  ASSERT_TRUE(w);
  EXPECT_EQ(DIS_PointerFlagText(*w), "");
  Point(*w, 1, 5);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  const std::string clear = DIS_PointerFlagText(*w);
  ASSERT_EQ(clear.rfind("F:", 0), 0u) << clear;
  ASSERT_TRUE(Run("Break.Set P:0x1004")) << Key();
  const std::string set = DIS_PointerFlagText(*w);
  EXPECT_EQ(set.size(), clear.size()) << set;
  EXPECT_NE(set, clear);
  EXPECT_NE(set.find('P'), std::string::npos) << set;
}

TEST_F(ListSourceTest, FurtherLocationsFoldIntoTheirLineUntilExpanded) {
  // Line 3 has two more locations behind the others.
  symtest::AddLine({0x1040, 0x1047, 3});
  symtest::AddLine({0x1048, 0x104F, 3});
  WindowRecord* w = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(w);
  DisListState& d = DIS_ListState(*w);
  std::vector<std::uint32_t> shown;
  for (int i = 0; i < d.lineCount && d.lines[i].lineKind > 0; ++i) shown.push_back(d.lines[i].sourceLine);
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{2, 3, 5, 6, 8, 9}));
  EXPECT_EQ(d.foldedCount, 2);
  // Selecting line 3 selects its three address ranges.
  const int line = LineOf(*w, 3);
  Point(*w, line, 1);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  const SelectedAddress& s = EMU_Selection();
  ASSERT_EQ(s.list.size(), 3u);
  EXPECT_EQ(s.list[1].offset, 0x1040u);
  EXPECT_EQ(s.list[2].offset, 0x1048u);
  EXPECT_NE(DIS_SelectionInfoText().find(" (2 more locations)"), std::string::npos) << DIS_SelectionInfoText();
  // A press in the left columns of the first location expands it: the
  // further locations get lines of their own; a second press folds them.
  WIN_Pointer().column = -12;
  ASSERT_EQ(DIS_ListWindowEvent(*w, 101), 1);
  DrawAll();
  shown.clear();
  for (int i = 0; i < d.lineCount && d.lines[i].lineKind > 0; ++i) shown.push_back(d.lines[i].sourceLine);
  EXPECT_EQ(shown, (std::vector<std::uint32_t>{2, 3, 5, 6, 8, 9, 3, 3}));
  EXPECT_EQ(d.foldedCount, 0);
  WIN_Pointer().column = -12;
  ASSERT_EQ(DIS_ListWindowEvent(*w, 101), 1);
  DrawAll();
  EXPECT_EQ(d.foldedCount, 2);
  // Pressing a line with one location changes nothing.
  Point(*w, LineOf(*w, 5), 1);
  WIN_Pointer().column = -12;
  ASSERT_EQ(DIS_ListWindowEvent(*w, 101), 1);
  DrawAll();
  EXPECT_EQ(d.foldedCount, 2);
  // A breakpoint on a further location makes the locations differ: they
  // are shown on lines of their own until it is gone.
  ASSERT_TRUE(Run("Break.Set P:0x1048")) << Key();
  DrawAll();
  EXPECT_EQ(d.foldedCount, 0);
  EXPECT_EQ(d.lineCount > 7 ? d.lines[7].offset : 0u, 0x1048u);
  ASSERT_TRUE(Run("Break.Delete P:0x1048")) << Key();
  DrawAll();
  EXPECT_EQ(d.foldedCount, 2);
  // In address order nothing folds.
  WindowRecord* t = Open("Data.ListHll P:0x1000 /TOrder");
  ASSERT_TRUE(t);
  EXPECT_EQ(DIS_ListState(*t).foldedCount, 0);
}

TEST_F(ListSourceTest, FoldedLocationsKeepTheColourOfTheirMarks) {
  symtest::AddLine({0x1040, 0x1047, 3});
  symtest::AddLine({0x1048, 0x104F, 3});
  // A breakpoint on every location: they look alike and stay folded, and
  // the folded entries carry the colour of their breakpoint as the shown
  // line does.
  for (const char* at : {"P:0x1008", "P:0x1040", "P:0x1048"}) ASSERT_TRUE(Run(std::string("Break.Set ") + at)) << Key();
  WindowRecord* w = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(w);
  DisListState& d = DIS_ListState(*w);
  ASSERT_EQ(d.foldedCount, 2);
  const int line = LineOf(*w, 3);
  ASSERT_GE(line, 0);
  const std::uint8_t colour = d.lines[line].flagColour;
  EXPECT_NE(colour, 0);
  int chained = 0;
  for (int next = d.lines[line].foldNext; next >= 0; next = d.lines[next].foldNext) {
    EXPECT_EQ(d.lines[next].flagColour, colour) << std::hex << d.lines[next].offset;
    ++chained;
  }
  EXPECT_EQ(chained, 2);
  // Without the breakpoints the folded entries lose their colour again.
  ASSERT_TRUE(Run("Break.Delete")) << Key();
  DrawAll();
  ASSERT_EQ(d.foldedCount, 2);
  for (int next = d.lines[LineOf(*w, 3)].foldNext; next >= 0; next = d.lines[next].foldNext)
    EXPECT_EQ(d.lines[next].flagColour, 0);
}

TEST_F(ListSourceTest, ScrollingUpSkipsFoldedLocations) {
  // Two further locations of line 3 behind the last record, then line 7:
  // the list shows 2 3 5 6 8 9 7, the folded records take no line.
  symtest::AddLine({0x1030, 0x1037, 3});
  symtest::AddLine({0x1038, 0x103F, 3});
  symtest::AddLine({0x1040, 0x1047, 7});
  WindowRecord* w = Open("Data.ListHll P:0x1040");
  ASSERT_TRUE(w);
  DisListState& d = DIS_ListState(*w);
  ASSERT_EQ(d.lines[0].sourceLine, 7u);
  struct Case {
    int step;
    std::uint32_t sourceLine;
    std::uint32_t address;
  };
  for (const Case& c : {Case{-1, 9, 0x1028}, Case{-2, 6, 0x1018}, Case{-1, 5, 0x1010}, Case{-3, 2, 0x1000}}) {
    WIN_ScrollRequest().lineStep = c.step;
    ASSERT_EQ(DIS_ScrollListWindow(*w, 0), 2);
    DrawAll();
    EXPECT_EQ(d.lines[0].sourceLine, c.sourceLine) << c.step;
    EXPECT_EQ(d.lines[0].offset, c.address) << c.step;
  }
  // In address order every record is a line of its own.
  WindowRecord* t = Open("Data.ListHll P:0x1040 /TOrder");
  ASSERT_TRUE(t);
  WIN_ScrollRequest().lineStep = -1;
  ASSERT_EQ(DIS_ScrollListWindow(*t, 0), 2);
  DrawAll();
  EXPECT_EQ(DIS_ListState(*t).lines[0].offset, 0x1038u);
}

// A source line of three locations: a double click on its text, on its
// line number or on the program cell of its marks (the events of a press,
// its release and the second press, as the display reports a double
// click) sets one breakpoint, where a breakpoint by that line goes (its
// first location), and the line stays one row; the same again removes it.
TEST_F(ListSourceTest, ADoubleClickTogglesOneBreakpointOfTheLine) {
  symtest::AddLine({0x1040, 0x1047, 3});
  symtest::AddLine({0x1048, 0x104F, 3});
  WindowRecord* w = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(w);
  DisListState& d = DIS_ListState(*w);
  const int line = LineOf(*w, 3);
  ASSERT_GE(line, 0);
  const LineRecord* target = SYM_LineBreakRecord(d.lines[line].source, 3);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(target->start, 0x1008u);
  auto marks = [](std::uint32_t address) {
    AddressValue a{address, kProgram};
    EMU_ResolveProgramAccess(&a);
    std::uint32_t set = 0, disabled = 0;
    EMU_GetBreakpointMarksAt(&a, &set, &disabled);
    return set & 1u;
  };
  const int left = w->geometry.shownLeft;
  struct Place {
    const char* name;
    int column;               // of the pointer, from the body's first column
    std::vector<int> events;  // of the double click
  };
  const Place places[] = {
      {"text", 40, {2, 4}},
      {"line number", d.leftWidth - 3 - left, {104, 101, 108}},
      {"program cell", 9 - left, {104, 101, 108}},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    for (const bool set : {true, false}) {
      Point(*w, line, p.column);
      for (const int e : p.events) DIS_ListWindowEvent(*w, e);
      DrawAll();
      EXPECT_EQ(marks(0x1008) != 0, set) << Key();
      EXPECT_EQ(marks(0x1040), 0u);
      EXPECT_EQ(marks(0x1048), 0u);
      EXPECT_EQ(LineOf(*w, 3), line);
      EXPECT_EQ(d.foldedCount, 2);
    }
  }
  // The selection still stands for the line's three locations.
  Point(*w, line, 40);
  ASSERT_EQ(DIS_ListWindowEvent(*w, 2), 1);
  EXPECT_EQ(EMU_Selection().list.size(), 3u);
  EXPECT_EQ(EMU_Selection().address.offset, 0x1008u);
}

// The lines after the file's last line with code are shown after it, with
// their numbers and text, but stand for no address: they select nothing
// and carry no marks.
TEST_F(ListSourceTest, TheLinesAfterTheLastLineWithCodeAreShown) {
  symtest::SetSourceText("main.c", std::string(kSource) + "\n/* the end */\n");
  ASSERT_TRUE(Run("Break.Set P:0x1028")) << Key();  // line 9, the last with code
  WindowRecord* w = Open("Data.ListHll P:0x1000");
  ASSERT_TRUE(w);
  const DisListState& d = DIS_ListState(*w);
  const int last = LineOf(*w, 9);
  ASSERT_GE(last, 0);
  EXPECT_EQ(LineOf(*w, 10), last + 1);
  EXPECT_EQ(LineOf(*w, 11), last + 2);
  EXPECT_EQ(CleanRow(BodyLine(*w, last + 2)), "/* the end */");
  EXPECT_EQ(d.lines[last + 3].lineKind, -1);
  for (const int row : {last + 1, last + 2}) {
    SCOPED_TRACE(row);
    EXPECT_NE(LeftLine(*w, row).find(std::to_string(d.lines[row].sourceLine)), std::string::npos);
    EXPECT_EQ(LeftLine(*w, row).substr(0, static_cast<std::size_t>(d.flagWidth)).find('P'), std::string::npos);
    Point(*w, row, 2);
    EXPECT_EQ(DIS_ListWindowEvent(*w, 2), 0);
  }
  EXPECT_NE(LeftLine(*w, last).find('P'), std::string::npos) << LeftLine(*w, last);
}

// ---- Memory fetch -----------------------------------------------------------------------------

class ListFetchTest : public ListSourceTest {};

TEST_F(ListFetchTest, VolatileMemoryIsNotReadAndShowsItsStatus) {
  const AddressValue a{0x1000, kProgram};
  const AddressValue b{0x10FF, kProgram};
  ASSERT_EQ(MAP_ApplyRange(0, &a, &b, kMapVolatile, kMapVolatile, 0, 0), 1);
  WindowRecord* w = Open("Data.ListAsm P:0x1000");
  ASSERT_TRUE(w);
  EXPECT_EQ(DIS_ListState(*w).lines[0].status, 115);
  EXPECT_NE(BodyLine(*w, 0).find("??????????"), std::string::npos) << BodyLine(*w, 0);
  // Memory behind the volatile range reads as before.
  WindowRecord* after = Open("Data.ListAsm P:0x1100");
  ASSERT_TRUE(after);
  EXPECT_EQ(DIS_ListState(*after).lines[0].status, 1);
}

TEST_F(ListFetchTest, WithTranslationOnUntranslatedCodeComesFromTheImageAsStatusZero) {
  Poke(AddressValue{0x2000, kAccessVM}, Le(0x0001883Au));
  MMU_State().translationOn = true;
  MMU_State().protection = true;  // no table entry: nothing translates
  MMU_State().memoryImage = kMmuImageOn;
  auto owned = std::make_unique<DisListState>();
  DisListState& state = *owned;
  state.topAccess = kProgram;
  std::uint8_t data[8] = {};
  std::uint8_t status[8] = {};
  ASSERT_EQ(DIS_FetchListMemory(state, 0x2000, 4, data, status), 1);
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(data[0], 0x3A);
  EXPECT_EQ(data[3], 0x00);
  // Without protection every address translates to itself and reads as 1.
  MMU_State().protection = false;
  ASSERT_EQ(DIS_FetchListMemory(state, 0x1000, 4, data, status), 1);
  EXPECT_EQ(status[0], 1);
  EXPECT_EQ(data[0], 0x3A);
}

TEST_F(ListFetchTest, UntranslatedCodeIsDrawnInTheCodeColumnsAttribute) {
  Poke(AddressValue{0x2000, kAccessVM}, Le(0x0001883Au));
  MMU_State().translationOn = true;
  MMU_State().protection = true;
  MMU_State().memoryImage = kMmuImageOn;
  struct Case {
    bool protection;
    std::uint8_t status;
    std::uint32_t textAttribute;
  };
  for (const Case& c : {Case{true, 0, kDisAttrCodeColumn}, Case{false, 1, kAttrBody}}) {
    MMU_State().protection = c.protection;
    if (!c.protection) Poke(AddressValue{0x2000, kProgram}, Le(0x0001883Au));
    WindowRecord* w = Open("Data.ListAsm P:0x2000");
    ASSERT_TRUE(w);
    const DisListState& d = DIS_ListState(*w);
    ASSERT_EQ(d.lines[0].status, c.status);
    ASSERT_NE(CleanRow(BodyLine(*w, 0)).find("nop"), std::string::npos) << BodyLine(*w, 0);
    const std::vector<std::uint32_t> cells = BodyCells(*w, 0);
    const std::size_t text = static_cast<std::size_t>(d.columns[0] + d.columns[1]);
    ASSERT_GT(cells.size(), text);
    // The code column keeps its own attribute; the instruction text takes
    // it only when the code did not come through a valid translation.
    EXPECT_EQ(cells[0] & 0xFF00u, kDisAttrCodeColumn);
    EXPECT_EQ(cells[text] & 0xFF, static_cast<std::uint32_t>('n'));
    EXPECT_EQ(cells[text] & 0xFF00u, c.textAttribute) << c.protection;
    EXPECT_EQ(cells[static_cast<std::size_t>(d.columns[0])] & 0xFF00u, kAttrBody);
  }
}

}  // namespace
