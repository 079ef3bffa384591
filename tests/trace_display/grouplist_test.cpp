// GROUP.List and the group dialog: the drawn tree with its tree cells,
// flags, colours and attributes; what clicks, double clicks, keys, menus and
// toolbar buttons run as commands of the window and what those commands did
// to the table; the dialog's Ok, Set and Delete on new groups, members and
// summaries; the disabled task field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/uiint.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "tests/support/load_fixture.h"
#include "tests/trace_display/list_rows.h"
#include "rtos/task.h"
#include "symbols/symbrowse.h"
#include "symbols/symdisplay.h"
#include "symbols/sympath.h"
#include "tools/hist.h"
#include "trace/group.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// The lines that reached the GROUP and Data groups, without the prompt.
std::vector<std::string> g_lines;
CommandHandler g_groupHandler = nullptr;

std::string LineWithoutPrompt() {
  const std::string text = CBF_ParseText();
  const std::size_t prompt = text.find("::");
  return prompt == std::string::npos ? text : text.substr(prompt + 2);
}

int RecordGroup(std::uintptr_t value) {
  g_lines.push_back(LineWithoutPrompt());
  return g_groupHandler(value);
}

// Data.List runs nowhere: the line is all the test wants of it.
int RecordData(std::uintptr_t) {
  const std::string text = CBF_ParseText();
  g_lines.push_back(LineWithoutPrompt());
  CBF_SetParseCursor(text.size());
  return 1;
}

CommandEntry* FindRow(CommandEntry* table, const char* name, int depth = 0) {
  for (CommandEntry* row = table; row && row->flags != 0 && depth < 4; ++row) {
    if (CBF_Kind(*row) == kCmdNested) {
      if (CommandEntry* found = FindRow(CBF_ValueTable(row->value), name, depth + 1)) return found;
      continue;
    }
    if ((row->shortName && std::strcmp(row->shortName, name) == 0) ||
        (row->longName && std::strcmp(row->longName, name) == 0))
      return row;
  }
  return nullptr;
}

using listrows::CellText;

class GroupListTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    ASSERT_EQ(Run("GROUP.RESet"), "");
    GROUP_Other().colour = 0;
    g_lines.clear();
    group_ = FindRow(EMU_DebuggerTable, "GROUP");
    ASSERT_NE(group_, nullptr);
    g_groupHandler = group_->handler;
    group_->handler = &RecordGroup;
    data_ = FindRow(FindRow(EMU_DebuggerTable, "DATA") ? CBF_ValueTable(FindRow(EMU_DebuggerTable, "DATA")->value)
                                                        : nullptr,
                    "LIST");
    if (data_) {
      dataHandler_ = data_->handler;
      data_->handler = &RecordData;
    }
  }
  void TearDown() override {
    if (group_) group_->handler = g_groupHandler;
    if (data_) data_->handler = dataHandler_;
    while (WindowRecord* d = Dialog()) WIN_Close(*d);
    Run("GROUP.RESet");
    GROUP_Other().colour = 0;
    LoadTest::TearDown();
  }

  // Runs a line and forgets that it reached the group.
  void Make(const std::string& line) {
    ASSERT_EQ(Run(line), "") << line;
    g_lines.clear();
  }

  WindowRecord* OpenList() {
    const int before = WIN_Count();
    EXPECT_EQ(Run("GROUP.List"), "");
    g_lines.clear();
    list_ = WIN_Count() == before + 1 ? WIN_At(0) : nullptr;
    EXPECT_NE(list_, nullptr);
    if (list_) Draw();
    return list_;
  }
  void Draw() {
    list_->redraw |= kRedrawFull;
    WIN_SetCurrent(list_);
    lastDraw_ = list_->draw(*list_);
  }

  // Body cells of a visible line, the header line, and the left part.
  const std::uint32_t* BodyRow(int line) const {
    return list_->cells.data() + static_cast<std::size_t>(list_->bufferTop + line) * list_->bufferWidth +
           list_->bufferLeft;
  }
  std::uint32_t Cell(int line, int column) const { return BodyRow(line)[column]; }
  std::string Text(int line) const { return CellText(BodyRow(line), list_->contentWidth); }
  std::string HeaderText() const { return CellText(BodyRow(-1), list_->contentWidth); }
  std::uint32_t LeftCell(int line, int column) const { return BodyRow(line)[column - list_->headerColumns]; }

  // The line of the list that shows a text from column 2 (summaries) or 4
  // (members); -1 when none does.
  int LineOf(const std::string& text) const {
    for (int line = 0; line < static_cast<int>(GROUP_List().size()); ++line) {
      const std::string t = Text(line);
      if (t.compare(2, text.size(), text) == 0 || (t.size() > 4 && t.compare(4, text.size(), text) == 0)) return line;
    }
    return -1;
  }

  // The pointer events of the display, at a body cell of the list.
  void Press(int state, int line, int column) {
    const int cw = std::max(list_->cellWidth, 1), ch = std::max(list_->cellHeight, 1);
    UiPointerEvent(*list_, state, (list_->geometry.shownLeft + column) * cw, (list_->geometry.shownTop + line) * ch);
  }
  void Click(int line, int column) {
    Press(2, line, column);
    Press(3, line, column);
  }
  void DoubleClick(int line, int column) {
    Click(line, column);
    Press(4, line, column);
    Press(3, line, column);
  }
  // A right click on a line of the focused list: the context menu it offers.
  void RightClick(int line, int column) {
    Click(line, column);
    g_lines.clear();
    Press(1, line, column);
  }
  int ListEvent(int code) {
    WIN_SetCurrent(list_);
    return list_->elementCommand(*list_, code);
  }
  // Runs a menu row's handler as the menu does.
  static int Choose(const CommandEntry& row) { return row.handler(row.value); }

  static WindowRecord* Dialog() { return WIN_FindByOwner(kGroupDialogId); }
  static const ElementEntry* Element(const std::string& label, int kind = -1) {
    WindowRecord* w = Dialog();
    if (!w) return nullptr;
    for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e) {
      if (!(e->enable & w->geometry.elementMask)) continue;
      if (kind >= 0 ? static_cast<int>(e->kind) == kind : label == WIN_ElementLabel(*e)) return e;
    }
    return nullptr;
  }
  static const ElementEntry* Frame(const std::string& title) {
    WindowRecord* w = Dialog();
    for (const ElementEntry* e = w ? w->geometry.elements : nullptr; e && e->enable; ++e)
      if ((e->enable & w->geometry.elementMask) && e->kind == 4 && e->text && title == e->text) return e;
    return nullptr;
  }
  static void Use(const ElementEntry* e, const char* text = "") {
    ASSERT_NE(e, nullptr);
    WIN_SetCurrent(Dialog());
    bool run = false;
    WIN_BuildElementCommand(*e, text, &run);
    EXPECT_FALSE(run);
  }
  static void Press(const std::string& button) { Use(Element(button)); }
  static const ElementEntry* NameField() { return Element("", 5); }
  static const ElementEntry* RangeField() { return Element("", 44); }
  static const ElementEntry* TaskField() { return Element("", 38); }
  static const ElementEntry* ColourField() { return Element("", 20); }
  // The dialog's element rows as its cells show them (after the title line).
  static std::vector<std::string> DialogRows() {
    WindowRecord* d = Dialog();
    std::vector<std::string> rows;
    if (!d) return rows;
    d->redraw |= kRedrawFull;
    WIN_DrawPass();
    for (int r = 1; r < d->bufferHeight; ++r)
      rows.push_back(CellText(d->cells.data() + static_cast<std::size_t>(r) * d->bufferWidth, d->requestedWidth));
    return rows;
  }
  static std::string Shown(const ElementEntry* e) {
    return e ? WIN_ElementValueText(*e, 4200, nullptr, false) : std::string("(no element)");
  }

  // The members of the table: name, plain range or task, flags and colour.
  static std::vector<std::string> Members() {
    std::vector<std::string> out;
    for (const GroupEntry* e : GROUP_List()) {
      if (e->summary) continue;
      std::string t = std::string(e->name) + " " +
                      (e->task ? GROUP_FormatTask(*e, GroupTextMode::Plain) : GROUP_FormatRange(*e, GroupTextMode::Plain));
      t += e->enabled ? " E" : " -";
      t += e->hidden ? "H" : "-";
      t += e->merged ? "M" : "-";
      if (e->colour) t += std::string(" ") + kGroupColourNames[e->colour];
      out.push_back(t);
    }
    return out;
  }
  static const GroupEntry* Entry(const char* name, bool summary) {
    for (const GroupEntry* e : GROUP_List())
      if (std::strcmp(e->name, name) == 0 && (e->summary != 0) == summary) return e;
    return nullptr;
  }
  static std::string Plain(const GroupEntry* e) {
    return e ? GROUP_FormatRange(*e, GroupTextMode::Plain) : std::string("(no entry)");
  }

  CommandEntry* group_ = nullptr;
  CommandEntry* data_ = nullptr;
  CommandHandler dataHandler_ = nullptr;
  WindowRecord* list_ = nullptr;
  int lastDraw_ = 0;
};

// Columns of the body (separators at 32, 39, 46, 53 and 60).
constexpr int kName = 5, kEnable = 36, kHide = 43, kMerge = 50, kColour = 56, kMarker = 0;

// ---- Drawing ------------------------------------------------------------------------------------

TEST_F(GroupListTest, TheTreeShowsSummariesMembersOtherAndTaskGroupsWithTheirFlags) {
  Make("GROUP.Create \"beta\" 0x2000--0x2fff /HIDE /MERGE");
  Make("GROUP.Create \"alpha\" 0x3000--0x3fff /DISable");
  Make("GROUP.Create \"alpha\" 0x1000--0x1fff /RED");
  Make("GROUP.CreateTASK \"tasks\" 0x44 /FUCHSIA");
  ASSERT_NE(OpenList(), nullptr);
  EXPECT_EQ(list_->icon, kGroupListKind);
  EXPECT_EQ(list_->headerColumns, 2);
  // At least five lines, and all eight of the table here.
  ASSERT_EQ(GROUP_List().size(), 8u);
  EXPECT_EQ(list_->geometry.height - list_->geometry.shownTop, 8);

  EXPECT_EQ(HeaderText(), "group                           .enable.hide  .merge .color .");
  for (int column : {32, 39, 46, 53, 60}) EXPECT_EQ(BodyRow(-1)[column] & 0xFFFF, 0xCC10u) << column;
  EXPECT_EQ(BodyRow(-1)[0] & 0xFFFF00, 0xC800u);

  const std::string alpha1 = GROUP_FormatRange(*GROUP_List()[1], GroupTextMode::Display);
  const std::string alpha3 = GROUP_FormatRange(*GROUP_List()[2], GroupTextMode::Display);
  const std::vector<std::string> expected = {
      "-'\"alpha\"                       .   .  .      .      .RED   .",
      "    " + alpha1 + std::string(28 - alpha1.size(), ' ') + ".   .  .      .      .RED   .",
      "    " + alpha3 + std::string(28 - alpha3.size(), ' ') + ".      .      .      .      .",
      "-'\"beta\"                        .   .  .   .  .   .  .      .",
      "    " + GROUP_FormatRange(*GROUP_List()[4], GroupTextMode::Display) +
          std::string(28 - GROUP_FormatRange(*GROUP_List()[4], GroupTextMode::Display).size(), ' ') +
          ".   .  .   .  .   .  .      .",
      "  \"other\"                       .   .  .      .      .      .",
      // The longest keyword pushes the last separator out of the content.
      "-'\"tasks\"                       .   .  .      .      .FUCHSIA",
      "    " + GROUP_FormatTask(*GROUP_List()[7], GroupTextMode::Display) +
          std::string(28 - GROUP_FormatTask(*GROUP_List()[7], GroupTextMode::Display).size(), ' ') +
          ".   .  .      .      .FUCHSIA",
  };
  for (int line = 0; line < 8; ++line) EXPECT_EQ(Text(line), expected[static_cast<std::size_t>(line)]) << line;

  // Tree cells of the summaries (with the "-" marker: expanded), blanks in
  // front of members and of "other".
  EXPECT_EQ(Cell(0, 0), 0x0300562Du);
  EXPECT_EQ(Cell(0, 1), 0x03005627u);
  EXPECT_EQ(Cell(1, 0), 0x7E20u);
  EXPECT_EQ(Cell(1, 3), 0x7E20u);
  EXPECT_EQ(Cell(5, 0), 0x7E20u);
  EXPECT_EQ(Cell(5, 1), 0x7E20u);
  // The check mark, the separators, and the attribute of the disabled member
  // (its summary differs: enabled 2, drawn as enabled).
  EXPECT_EQ(Cell(1, 36) & 0xFF, 0x1Fu);
  EXPECT_EQ(Cell(1, 32), 0x7E10u);
  EXPECT_EQ(Cell(2, 32), 0x7E10u);
  EXPECT_EQ(Cell(2, 4) & 0xFFFF00, 0x7E00u);
  EXPECT_EQ(Cell(0, 2) & 0xFFFF00, 0u);
  EXPECT_EQ(Cell(1, 4) & 0xFFFF00, 0u);
  // The left part: the group's colour cell at the entry's start, then 0xC410.
  EXPECT_EQ(LeftCell(1, 0), GROUP_ColourCell(10));
  EXPECT_EQ(LeftCell(1, 1), 0xC410u);
  EXPECT_EQ(LeftCell(7, 0), GROUP_ColourCell(14));
  EXPECT_EQ(lastDraw_, 1);
}

TEST_F(GroupListTest, LinesBelowTheEntriesKeepTheirSeparatorsAndAMissingLineMeansMoreToDraw) {
  Make("GROUP.Create \"a\" 0x1000--0x10ff");
  ASSERT_NE(OpenList(), nullptr);
  // "a", its member and "other"; the window shows five lines.
  ASSERT_EQ(GROUP_List().size(), 3u);
  ASSERT_EQ(list_->geometry.height - list_->geometry.shownTop, 5);
  for (int line : {3, 4}) {
    EXPECT_EQ(Text(line), "                                .      .      .      .      .") << line;
    EXPECT_EQ(LeftCell(line, 1), 0xC410u);
  }
  EXPECT_EQ(lastDraw_, 1);
  // Eight lines in a window of five: the handler asks for the rest.
  for (int i = 0; i < 3; ++i) {
    const std::string start = "0x" + std::to_string(2 + i) + "000";
    Make("GROUP.Create \"g" + std::to_string(i) + "\" " + start + "--" + start.substr(0, 3) + "fff");
  }
  Draw();
  EXPECT_EQ(lastDraw_, 2);
}

// A change of the table by a command elsewhere reaches the list through the
// change word at its next pass.
TEST_F(GroupListTest, TheListFollowsChangesMadeElsewhere) {
  Make("GROUP.Create \"a\" 0x1000--0x10ff");
  ASSERT_NE(OpenList(), nullptr);
  WIN_DrawPass();
  EXPECT_EQ(LineOf("\"late\""), -1);
  DEV_SetCurrent(DEV_Debugger());
  Make("GROUP.Create \"late\" 0x2000--0x20ff");
  EMU_CoreIdleStep();
  WIN_DrawPass();
  EXPECT_NE(LineOf("\"late\""), -1);
  // Nothing changed: the pass leaves the window alone.
  EMU_CoreIdleStep();
  list_->cells[static_cast<std::size_t>(list_->bufferTop) * list_->bufferWidth + list_->bufferLeft + 2] = 'X';
  WIN_DrawPass();
  EXPECT_EQ(Cell(0, 2) & 0xFF, static_cast<std::uint32_t>('X'));
}

// ---- Clicks -------------------------------------------------------------------------------------

TEST_F(GroupListTest, FlagClicksRunTheirCommandsOnTheGroupOrTheMembersRange) {
  // "gamma" overlaps "alpha" once it is enabled again: alpha's creation
  // passed over the disabled range.
  Make("GROUP.Create \"gamma\" 0x1800--0x18ff /DISable");
  Make("GROUP.Create \"alpha\" 0x1000--0x1fff");
  Make("GROUP.ENable \"gamma\"");
  Make("GROUP.Create \"beta\" 0x4000--0x4fff");
  ASSERT_NE(OpenList(), nullptr);
  const std::string alphaRange = Plain(Entry("alpha", false));

  // Hide on the summary line: the whole group by its name.
  Click(LineOf("\"beta\""), kHide);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.HIDE \"beta\""}));
  EXPECT_EQ(Entry("beta", false)->hidden, 1);
  // Again, now that it is hidden.
  g_lines.clear();
  Draw();
  Click(LineOf("\"beta\""), kHide);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.SHOW \"beta\""}));
  // Merge on a member line: still the group's name.
  g_lines.clear();
  Draw();
  Click(LineOf("\"beta\"") + 1, kMerge);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.MERGE \"beta\""}));
  // Enable on alpha's member: its range, which reaches gamma too.
  g_lines.clear();
  Draw();
  Click(LineOf("\"alpha\"") + 1, kEnable);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.DISABLE " + alphaRange}));
  EXPECT_EQ(Entry("alpha", false)->enabled, 0);
  EXPECT_EQ(Entry("gamma", false)->enabled, 0);
  EXPECT_EQ(Entry("beta", false)->enabled, 1);
  // The disabled member line then enables.
  g_lines.clear();
  Draw();
  Click(LineOf("\"alpha\"") + 1, kEnable);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.ENABLE " + alphaRange}));
  // Name and colour columns and the tree marker change nothing on a click.
  g_lines.clear();
  Draw();
  for (int column : {kName, kColour, kMarker}) Click(LineOf("\"beta\""), column);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(GroupListTest, DoubleClicksCycleTheColourAndListTheCodeOfARange) {
  Make("GROUP.Create \"w\" 0x1000--0x1fff /WHITE");
  Make("GROUP.Create \"r\" 0x2000--0x2fff /RED");
  ASSERT_NE(OpenList(), nullptr);
  DoubleClick(LineOf("\"w\""), kColour);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.COLOR \"w\" NONE"}));
  EXPECT_EQ(Entry("w", false)->colour, 0);
  g_lines.clear();
  Draw();
  DoubleClick(LineOf("\"r\"") + 1, kColour);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.COLOR \"r\" LIME"}));
  EXPECT_EQ(Entry("r", false)->colour, 11);
  // "other" takes the colours of its own.
  g_lines.clear();
  Draw();
  DoubleClick(LineOf("\"other\""), kColour);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.COLOR \"other\" BLACK"}));
  EXPECT_EQ(GROUP_Other().colour, 1);

  // A double click on the name of a range lists its code; "other" has none.
  if (!data_) GTEST_SKIP() << "no Data.List row";
  g_lines.clear();
  Draw();
  DoubleClick(LineOf("\"r\""), kName);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].rfind("Data.List ", 0), 0u) << g_lines[0];
  EXPECT_NE(g_lines[0].find("2000"), std::string::npos) << g_lines[0];
  g_lines.clear();
  DoubleClick(LineOf("\"other\""), kName);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(GroupListTest, ASelectedRangeIsTrackedShownInTheStatusLineAndMarked) {
  Make("GROUP.Create \"a\" 0x1200--0x12ff");
  ASSERT_NE(OpenList(), nullptr);
  Click(LineOf("\"a\"") + 1, kName);
  const GroupListState& s = GROUP_ListState();
  ASSERT_TRUE(s.rangeSelected);
  EXPECT_EQ(s.rangeStart.offset, 0x1200u);
  EXPECT_EQ(s.rangeEnd.offset, 0x12FFu);
  EXPECT_EQ(WIN_FocusWindow(), list_);
  // The accepted pointing makes its start the program track address.
  EXPECT_EQ(EMU_CoreState().trackProgram.address.offset, 0x1200u);
  EXPECT_NE(EMU_CoreState().trackProgram.valid, 0);
  // The name column selects the whole line.
  Draw();
  EXPECT_EQ(list_->highlight.selFirst, list_->bufferLeft);
  // The status line: the range, two blanks and the symbol at its start.
  ASSERT_NE(list_->statusPainter, nullptr);
  char status[200] = {};
  WIN_OutputToBuffer(status, sizeof status - 1);
  list_->statusPainter();
  EXPECT_NE(std::string(status).find("1200"), std::string::npos) << status;
  EXPECT_NE(std::string(status).find("12FF"), std::string::npos) << status;
  // The colour column selects its field alone.
  Click(LineOf("\"a\""), kColour);
  Draw();
  EXPECT_EQ(list_->highlight.selFirst, list_->bufferLeft + 54);
  EXPECT_EQ(list_->highlight.selLast, list_->bufferLeft + 59);
  // A task line selects no range.
  Make("GROUP.CreateTASK \"t\" 0x55");
  Draw();
  Click(LineOf("\"t\"") + 1, kName);
  EXPECT_FALSE(GROUP_ListState().rangeSelected);
}

// ---- Keys and menus ------------------------------------------------------------------------------

TEST_F(GroupListTest, DeleteKeysAndTheGroupMenuActOnTheSelectedLine) {
  // The second range's /HIDE hides the first as well.
  Make("GROUP.Create \"a\" 0x1000--0x1fff");
  Make("GROUP.Create \"a\" 0x3000--0x3fff /HIDE");
  Make("GROUP.Create \"b\" 0x2000--0x2fff");
  ASSERT_NE(OpenList(), nullptr);
  // The menu of the name column: the group's rows with check marks, and
  // the address menu of the selected range.
  RightClick(LineOf("\"a\""), kName);
  const CommandEntry* menu = list_->localTables[0];
  ASSERT_NE(menu, nullptr);
  const std::vector<std::string> labels = {"Group", "[:newgroup]Change...", "[:remove]Delete", "Enable", "Hide",
                                           "Merge"};
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_STREQ(menu[i].label, labels[i].c_str()) << i;
  EXPECT_EQ(menu[labels.size()].flags, 0u);
  EXPECT_TRUE(menu[3].flags & kPopupChecked);
  EXPECT_TRUE(menu[4].flags & kPopupChecked);
  EXPECT_FALSE(menu[5].flags & kPopupChecked);
  EXPECT_EQ(list_->localTables[1], EMU_AddressPopupMenu);
  EXPECT_FALSE(EMU_AddressPopupMenu[kAmGoTill].flags & kPopupDisabled);
  // Its rows on a member: the member's range.
  RightClick(LineOf("\"a\"") + 2, kName);
  const std::string member = Plain(GROUP_List()[static_cast<std::size_t>(LineOf("\"a\"") + 2)]);
  Choose(list_->localTables[0][5]);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.MERGE \"a\""}));
  g_lines.clear();
  Draw();
  RightClick(LineOf("\"a\"") + 2, kName);
  Choose(list_->localTables[0][2]);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.DELETE " + member}));
  EXPECT_EQ(Members(), (std::vector<std::string>{"a " + Plain(Entry("a", false)) + " EHM", "b " + Plain(Entry("b", false)) + " E--"}));

  // The delete keys in the name column: the summary deletes the group.
  Draw();
  Click(LineOf("\"b\""), kName);
  g_lines.clear();
  EXPECT_EQ(ListEvent(16), 1);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.DELETE \"b\""}));
  EXPECT_EQ(Entry("b", false), nullptr);
  // Not in a flag column.
  Draw();
  Click(LineOf("\"a\""), kHide);
  g_lines.clear();
  EXPECT_EQ(ListEvent(18), 0);
  EXPECT_TRUE(g_lines.empty());

  // "other" and task lines select no range: "here" is disabled.
  Make("GROUP.CreateTASK \"t\" 0x77");
  Draw();
  RightClick(LineOf("\"t\"") + 1, kName);
  ASSERT_EQ(list_->localTables[0], menu);
  EXPECT_TRUE(EMU_AddressPopupMenu[kAmGoTill].flags & kPopupDisabled);
  // Flag columns have no menu.
  RightClick(LineOf("\"t\"") + 1, kEnable);
  EXPECT_EQ(list_->localTables[0], nullptr);
  EXPECT_EQ(list_->localTables[1], nullptr);
  // The change key opens the dialog in the name and the colour column.
  EXPECT_EQ(ListEvent(20), 0);
  EXPECT_EQ(Dialog(), nullptr);
  Click(LineOf("\"a\""), kColour);
  EXPECT_EQ(ListEvent(20), 1);
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Dialog()->title, "Change Group");
  EXPECT_EQ(Shown(NameField()), "a");
}

TEST_F(GroupListTest, TheColourMenuColoursTheGroupOrThePseudoGroup) {
  Make("GROUP.Create \"a\" 0x1000--0x1fff");
  ASSERT_NE(OpenList(), nullptr);
  RightClick(LineOf("\"other\""), kColour);
  const CommandEntry* menu = list_->localTables[0];
  ASSERT_NE(menu, nullptr);
  EXPECT_STREQ(menu[0].label, "Group Color");
  const char* const texts[] = {"[:colornone]NONE",     "[:colorblack]BLACK",   "[:colormaroon]MAROON",
                               "[:colorgreen]GREEN",   "[:colorolive]OLIVE",   "[:colornavy]NAVY",
                               "[:colorpurple]PURLE",  "[:colorteal]TEAL",     "[:colorsilver]SILVER",
                               "[:colorgrey]GREY",     "[:colorred]RED",       "[:colorlime]LIME",
                               "[:coloryellow]YELLOW", "[:colorblue]BLUE",     "[:colorfuchsia]FUCHSIA",
                               "[:coloraqua]AQUA",     "[:colorwhite]WHITE"};
  for (int n = 0; n < 17; ++n) EXPECT_STREQ(menu[n + 1].label, texts[n]) << n;
  EXPECT_EQ(menu[18].flags, 0u);
  EXPECT_EQ(list_->localTables[1], nullptr);
  // A right click into the list without the input focus offers the same.
  WIN_ClearInputFocus();
  list_->localTables[0] = nullptr;
  Press(1, LineOf("\"other\""), kColour);
  EXPECT_EQ(list_->localTables[0], menu);
  Choose(menu[1 + 6]);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.COLOR \"other\" PURPLE"}));
  EXPECT_EQ(GROUP_Other().colour, 6);
  EXPECT_EQ(Entry("a", false)->colour, 0);
  // On a member: its group.
  g_lines.clear();
  Draw();
  RightClick(LineOf("\"a\"") + 1, kColour);
  Choose(list_->localTables[0][1 + 13]);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.COLOR \"a\" BLUE"}));
  EXPECT_EQ(Entry("a", false)->colour, 13);
}

TEST_F(GroupListTest, TheToolbarRunsItsCommands) {
  ASSERT_EQ(Run("GROUP.Create \"a\" 0x1000--0x1fff"), "");
  ASSERT_NE(OpenList(), nullptr);
  const CommandEntry* bar = list_->buttonTable;
  ASSERT_NE(bar, nullptr);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"[:removeall]Delete All", "GROUP.Delete"}, {"[:off]Disable All", "GROUP.DISable"},
      {"[:on]Enable All", "GROUP.ENable"},        {"[:off]Hide All", "GROUP.HIDE"},
      {"[:on]Show All", "GROUP.SHOW"},            {"[:save]Store...", "STOre * GROUP"},
      {"[:load]Load...", "DO *"},                 {"[:newgroup]Create...", "GROUP.Create"},
      {"[:newgroup]Create Task...", "GROUP.CreateTask"}};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_STREQ(bar[i].label, expected[i].first.c_str()) << i;
  EXPECT_EQ(bar[expected.size()].flags, 0u);
  // The GROUP buttons (STOre and DO ask for a file).
  for (std::size_t i : {1u, 3u, 4u, 2u, 0u}) {
    g_lines.clear();
    WIN_SetCurrent(list_);
    bar[i].handler(bar[i].value);
    EXPECT_EQ(g_lines, (std::vector<std::string>{expected[i].second})) << i;
  }
  EXPECT_TRUE(Members().empty());
  // Create opens the dialog for a new address group, Create Task for a task group.
  bar[7].handler(bar[7].value);
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_NE(RangeField(), nullptr);
  EXPECT_EQ(TaskField(), nullptr);
  bar[8].handler(bar[8].value);
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(RangeField(), nullptr);
  EXPECT_NE(TaskField(), nullptr);
}

// ---- Dialog -------------------------------------------------------------------------------------

TEST_F(GroupListTest, ANewGroupFromTheDialogWithItsOptions) {
  Make("GROUP.Create");
  WindowRecord* d = Dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->icon, kGroupDialogKind);
  // The dialog as its cells show it: the frames, the options and buttons.
  std::vector<std::string> rows = DialogRows();
  ASSERT_GE(rows.size(), 11u);
  EXPECT_EQ(rows[0].rfind(".name ", 0), 0u) << rows[0];
  EXPECT_EQ(rows[3].rfind(".addressrange(s) ", 0), 0u) << rows[3];
  EXPECT_EQ(rows[6].rfind(".options ", 0), 0u) << rows[6];
  for (const char* text : {"Enable", "Hide", "Merge", "NONE"}) EXPECT_NE(rows[7].find(text), std::string::npos) << text;
  for (const char* text : {"[Ok", "[Set", "[Delete", "[Cancel"}) EXPECT_NE(rows[10].find(text), std::string::npos) << text;
  EXPECT_EQ(Shown(ColourField()), "NONE");
  EXPECT_EQ(WIN_ElementState(*Element("Enable")) & 1, 1);
  EXPECT_EQ(WIN_ElementState(*Element("Hide")) & 1, 0);
  // Ok without a name and with a range keeps the dialog; Set with a name
  // and no range does nothing.
  Use(RangeField(), "0x1000--0x1fff");
  Press("Ok");
  ASSERT_EQ(Dialog(), d);
  Use(RangeField(), "");
  Use(NameField(), "fresh");
  Press("Set");
  EXPECT_TRUE(g_lines.empty());
  Use(RangeField(), "0x1000--0x1fff");
  Use(Element("Enable"));
  Use(Element("Merge"));
  Use(ColourField(), "TEAL");
  rows = DialogRows();
  EXPECT_NE(rows[1].find("fresh"), std::string::npos) << rows[1];
  EXPECT_NE(rows[4].find("0x1000--0x1fff"), std::string::npos) << rows[4];
  EXPECT_NE(rows[7].find("TEAL"), std::string::npos) << rows[7];
  Press("Set");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.Create \"fresh\" 0x1000--0x1fff /DISable /MERGE /TEAL"}));
  EXPECT_EQ(Members(), (std::vector<std::string>{"fresh " + Plain(Entry("fresh", false)) + " --M TEAL"}));
  EXPECT_EQ(Dialog(), d);
  // The range went to the range history.
  EXPECT_EQ(HIST_GetEntry(kHistListRange, 0), "0x1000--0x1fff");
  // A failing command keeps the dialog; Ok that succeeds closes it.
  g_lines.clear();
  Use(RangeField(), "0x1000--0x1fff 1 2 3 /NOSUCH");
  Press("Ok");
  EXPECT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(Dialog(), d);
  Use(RangeField(), "0x5000--0x50ff");
  Press("Ok");
  EXPECT_EQ(Dialog(), nullptr);
  // Cancel closes without a command; Ok with nothing typed only closes.
  g_lines.clear();
  ASSERT_EQ(Run("GROUP.Create /DIALOG"), "");
  g_lines.clear();
  Press("Cancel");
  EXPECT_EQ(Dialog(), nullptr);
  GROUP_OpenDialog(nullptr, nullptr, nullptr, false);
  Press("Ok");
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(GroupListTest, OkOnAMemberReplacesItAndOnASummaryReplacesTheOverlappedMembers) {
  Make("GROUP.Create \"a\" 0x1000--0x1fff");
  Make("GROUP.Create \"a\" 0x3000--0x3fff /DISable");
  Make("GROUP.Create \"a\" 0x5000--0x5fff");
  ASSERT_NE(OpenList(), nullptr);

  // Change on a member: the dialog shows that member alone; Ok removes it
  // and creates the typed ranges with the dialog's options.
  const int first = LineOf("\"a\"") + 1;
  const std::string firstText = GROUP_FormatRange(*GROUP_List()[static_cast<std::size_t>(first)], GroupTextMode::Symbolic);
  RightClick(first, kName);
  Choose(list_->localTables[0][1]);
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Dialog()->title, "Change Group");
  EXPECT_EQ(Shown(NameField()), "a");
  EXPECT_EQ(Shown(RangeField()), firstText);
  Use(RangeField(), "0x1100--0x11ff");
  Use(Element("Hide"));
  Press("Ok");
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.Create \"a\" 0x1100--0x11ff /HIDE"}));
  // The new range's /HIDE reaches the other enabled member; the disabled one
  // keeps its values.
  std::vector<std::string> members = Members();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].substr(members[0].size() - 3), "EH-") << members[0];
  EXPECT_NE(members[0].find("1100"), std::string::npos) << members[0];
  EXPECT_EQ(members[1].substr(members[1].size() - 3), "---") << members[1];
  EXPECT_NE(members[1].find("3000"), std::string::npos) << members[1];
  EXPECT_EQ(members[2].substr(members[2].size() - 3), "EH-") << members[2];

  // Change on the summary: the texts of all members; Ok creates the typed
  // ranges, which replace the enabled members they overlap.
  g_lines.clear();
  Draw();
  RightClick(LineOf("\"a\""), kName);
  Choose(list_->localTables[0][1]);
  ASSERT_NE(Dialog(), nullptr);
  std::string all;
  for (const GroupEntry* e : GROUP_List())
    if (!e->summary && std::strcmp(e->name, "a") == 0) all += GROUP_FormatRange(*e, GroupTextMode::Symbolic) + ' ';
  EXPECT_EQ(Shown(RangeField()), all);
  EXPECT_EQ(WIN_ElementState(*Element("Hide")) & 1, 1);
  // 0x3000--0x30ff overlaps the disabled member only, which stays.
  Use(RangeField(), "0x5800--0x68ff 0x3000--0x30ff");
  Press("Ok");
  members = Members();
  ASSERT_EQ(members.size(), 4u) << testing::PrintToString(members);
  EXPECT_NE(members[0].find("1100"), std::string::npos) << members[0];
  EXPECT_NE(members[1].find("30FF"), std::string::npos) << members[1];
  EXPECT_NE(members[2].find("3FFF ---"), std::string::npos) << members[2];
  EXPECT_NE(members[3].find("5800"), std::string::npos) << members[3];
}

TEST_F(GroupListTest, DeleteOnASummaryRemovesNoMemberAndOnAMemberRemovesIt) {
  Make("GROUP.Create \"a\" 0x1000--0x1fff");
  Make("GROUP.Create \"a\" 0x3000--0x3fff");
  ASSERT_NE(OpenList(), nullptr);
  const std::vector<std::string> both = Members();
  ASSERT_EQ(both.size(), 2u);

  RightClick(LineOf("\"a\""), kName);
  Choose(list_->localTables[0][1]);
  Press("Delete");
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(Members(), both);
  EXPECT_NE(Dialog(), nullptr);
  // The dialog edits nothing now: a second Delete deletes the group by name.
  Press("Delete");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.Delete \"a\" "}));
  EXPECT_TRUE(Members().empty());
  EXPECT_NE(Dialog(), nullptr);

  Make("GROUP.Create \"a\" 0x1000--0x1fff");
  Make("GROUP.Create \"a\" 0x3000--0x3fff");
  Draw();
  RightClick(LineOf("\"a\"") + 2, kName);
  Choose(list_->localTables[0][1]);
  Press("Delete");
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(Members(), (std::vector<std::string>{both[0]}));
  EXPECT_NE(Dialog(), nullptr);
}

TEST_F(GroupListTest, TheDialogOfOtherSetsItsOptionsWithoutRanges) {
  Make("GROUP.Create \"a\" 0x1000--0x1fff");
  ASSERT_NE(OpenList(), nullptr);
  RightClick(LineOf("\"other\""), kName);
  Choose(list_->localTables[0][1]);
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Shown(NameField()), "other");
  EXPECT_EQ(Shown(RangeField()), "");
  Use(ColourField(), "OLIVE");
  Press("Ok");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.Create \"other\"  /OLIVE"}));
  EXPECT_EQ(GROUP_Other().colour, 4);
  EXPECT_EQ(Members().size(), 1u);
}

TEST_F(GroupListTest, TheTaskFieldIsDisabledWithoutAContextServiceOfTheTaskSupport) {
  ASSERT_FALSE(TASK_HasContextService());
  Make("GROUP.CreateTASK");
  ASSERT_NE(Dialog(), nullptr);
  const ElementEntry* task = TaskField();
  ASSERT_NE(task, nullptr);
  int state = 0;
  WIN_ElementValueText(*task, 4200, &state, false);
  EXPECT_EQ(state & 2, 2);
  EXPECT_EQ(Element("[:symbols]"), nullptr);
  EXPECT_NE(Frame("task(s)"), nullptr);
  EXPECT_EQ(Frame("addressrange(s)"), nullptr);
  EXPECT_EQ(DialogRows()[3].rfind(".task(s) ", 0), 0u) << DialogRows()[3];
  // A choice in a disabled field is not taken.
  Use(task, "one");
  EXPECT_EQ(Shown(task), "");
  // The name and the options still make a task group of the typed tasks of
  // the caller's text.
  GROUP_OpenDialog(nullptr, "tg", "0x40 0x41", true);
  Press("Ok");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.CreateTask \"tg\" 0x40 0x41"}));
  EXPECT_EQ(Members().size(), 2u);
}

// The symbol button browses with the typed pattern (or none) and appends
// each chosen symbol; a change of a function's group shows its name.
TEST_F(GroupListTest, TheSymbolButtonAppendsTheChosenSymbolsToTheRanges) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/flow2.elf"), "");
  const SymbolRecord* scramble = SYM_ResolveSymbolPath("scramble");
  const SymbolRecord* classify = SYM_ResolveSymbolPath("classify");
  ASSERT_NE(scramble, nullptr);
  ASSERT_NE(classify, nullptr);
  const auto path = [](const SymbolRecord* r) {
    char text[512];
    const int n = SYM_FormatSymbolPath(text, sizeof text, r);
    return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
  };
  Make("GROUP.Create \"fn\" fold");
  ASSERT_EQ(Members().size(), 1u);
  ASSERT_NE(OpenList(), nullptr);
  RightClick(LineOf("\"fn\"") + 1, kName);
  Choose(list_->localTables[0][1]);
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_EQ(Shown(RangeField()), GROUP_FormatRange(*Entry("fn", false), GroupTextMode::Symbolic));

  Use(RangeField(), "*a*");
  Press("[:symbols]");
  EXPECT_EQ(SYM_NewestBrowsePattern(), "*a*");
  ASSERT_TRUE(SYM_BrowseChoose(scramble));
  ASSERT_TRUE(SYM_BrowseChoose(classify));
  EXPECT_EQ(Shown(RangeField()), "*a* " + path(scramble) + " " + path(classify));
  // Without a wildcard the browser starts with no pattern.
  Use(RangeField(), "fold");
  Press("[:symbols]");
  EXPECT_NE(SYM_NewestBrowsePattern(), "fold");
  ASSERT_TRUE(SYM_BrowseChoose(scramble));
  EXPECT_EQ(Shown(RangeField()), "fold " + path(scramble));
  Press("Ok");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.Create \"fn\" fold " + path(scramble)}));
  // No range in the text: the address history has it.
  EXPECT_EQ(HIST_GetEntry(kHistListAddress, 0), "fold " + path(scramble));
  EXPECT_EQ(Members().size(), 2u);
}

// A task support with saved contexts: the field offers the task names after
// a blank and appends each choice.
struct ContextTasks {
  TaskSource saved = TASK_Source(TaskSourceKind::Extension);
  ContextTasks() {
    TaskSource s;
    s.active = [] { return true; };
    s.hasContexts = [] { return true; };
    s.listMagics = [](std::vector<std::uint32_t>& out) {
      out.insert(out.end(), {0x40u, 0x41u});
      return 2;
    };
    s.taskName = [](std::uint32_t magic, TaskNameAnswer& out, int&) {
      out.found = magic == 0x40 || magic == 0x41;
      out.name = magic == 0x40 ? "one" : "two";
      return out.found;
    };
    s.findByName = [](const char* name, std::uint32_t& magic) {
      magic = std::strcmp(name, "one") == 0 ? 0x40 : std::strcmp(name, "two") == 0 ? 0x41 : 0;
      return magic != 0;
    };
    TASK_RegisterSource(TaskSourceKind::Extension, s);
  }
  ~ContextTasks() { TASK_RegisterSource(TaskSourceKind::Extension, saved); }
  ContextTasks(const ContextTasks&) = delete;
  ContextTasks& operator=(const ContextTasks&) = delete;
};

TEST_F(GroupListTest, WithContextsTheTaskFieldOffersTheTasksAndAppendsEachChoice) {
  ContextTasks tasks;
  ASSERT_TRUE(TASK_HasContextService());
  GROUP_OpenDialog(nullptr, "tg", "", true);
  const ElementEntry* task = TaskField();
  ASSERT_NE(task, nullptr);
  int state = 0;
  WIN_ElementValueText(*task, 4200, &state, false);
  EXPECT_EQ(state & 2, 0);
  ASSERT_NE(task->text, nullptr);
  EXPECT_EQ(std::string(task->text), " \x01\"one\"\x01\"two\"");
  Use(task, "\"one\"");
  Use(task, "\"two\"");
  EXPECT_EQ(Shown(task), " \"one\" \"two\"");
  // The field reporting its own text again adds nothing.
  Use(task, " \"one\" \"two\"");
  EXPECT_EQ(Shown(task), " \"one\" \"two\"");
  Use(ColourField(), "NAVY");
  Press("Ok");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"GROUP.CreateTask \"tg\"  \"one\" \"two\" /NAVY"}));
  EXPECT_EQ(Members(), (std::vector<std::string>{"tg 0x40 E-- NAVY", "tg 0x41 E-- NAVY"}));
  // Change on the task group's summary shows the members' task names.
  ASSERT_NE(OpenList(), nullptr);
  RightClick(LineOf("\"tg\""), kName);
  Choose(list_->localTables[0][1]);
  ASSERT_NE(TaskField(), nullptr);
  EXPECT_EQ(Shown(TaskField()), "\"one\" \"two\" ");
  EXPECT_EQ(RangeField(), nullptr);
}

}  // namespace
