// A dialog shown in a message area (DIALOG.AREA): the dialog's elements are
// the window's band above its pane, the pane shows the area's lines as the
// AREA window does, the elements run their commands, and the window gives
// back a dialog that was only loaded for it.
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/ui.h"
#include "core/wincmd.h"
#include "tests/window/draw_fixture.h"
#include "window/dlg.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

std::vector<std::string> g_marks;

// MARK word: remembers the word.
int MarkCommand(std::uintptr_t) {
  char word[64] = {};
  CBF_WordArgToBuffer(" <word>  ", word, sizeof word, 32, nullptr);
  CBF_EndOfArgs();
  if (CBF_ExecutionMode() != kCbfPreview) g_marks.emplace_back(word);
  return 1;
}
CommandEntry kMarkRoot[] = {
    {kCmdCommand, "MARK", nullptr, "  MARK   ", 0, &MarkCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// An edit field over the first line, two buttons side by side below it.
const char* const kDialog =
    "HEADER \"Area dialog\"\n"
    "POS 0. 0. 20. 1.\n"
    "NAME: EDIT \"typed\" \"MARK *\"\n"
    "POS 0. 1. 10. 1.\n"
    "BUTTON \"Hello\" \"MARK hello\"\n"
    "POS 11. 1. 10. 1.\n"
    "BUTTON \"Bye\" \"MARK bye\"\n";

class AreaDialogTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    savedRoot_ = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = kMarkRoot;
    DEV_InitAll();
    DEV_SetCurrent(DEV_Debugger());
    g_marks.clear();
    WIN_SetDefiningCommand("DIALOG.AREA", ":dialog.area");
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    DEV_Debugger()->rootTable = savedRoot_;
    DrawTest::TearDown();
  }
  // A window of the area with the dialog, `lines` lines high.
  WindowRecord* Show(const char* name, int lines) {
    if (DLG_LoadText("d.dlg", kDialog) != 1) return nullptr;
    WindowRecord* w = AREA_ShowDialog(name);
    if (!w) return nullptr;
    w->geometry.height = static_cast<std::int16_t>(w->geometry.shownTop + lines);
    return w;
  }
  // The visible lines of the window's pane after a draw pass.
  static std::vector<std::string> Pane(WindowRecord& w, int lines) {
    w.redraw |= kRedrawFull;
    WIN_DrawAll(1);
    std::vector<std::string> rows;
    for (int line = 0; line < lines; ++line) {
      const std::uint32_t* cells = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
      std::string row;
      for (int i = 0; i < w.geometry.width - w.geometry.shownLeft; ++i) row.push_back(static_cast<char>(cells[i] & 0xFF));
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
    return rows;
  }
  static void Scroll(WindowRecord& w, int lines) {
    WIN_SetCurrent(&w);
    WIN_ScrollRequest().lineStep = lines;
    WIN_RunScrollHandler();
  }
  static void Use(WindowRecord& w, int element, const std::string& text = "") {
    WIN_SetElementEvent(element, text);
    EXPECT_EQ(w.elementCommand(w, kElementUsed), 1);
  }

  CommandEntry* savedRoot_ = nullptr;
};

TEST_F(AreaDialogTest, TheElementsStandAboveTheAreaLinesThatDrawAndScrollAsInTheAreaWindow) {
  const int area = AREA_Create(40, 6);
  for (int n = 1; n <= 4; ++n) AREA_PrintString(area, ("line " + std::to_string(n)).c_str());
  WindowRecord* w = Show("A001", 6);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title, "Area dialog");
  EXPECT_EQ(AREA_WindowArea(*w), area);
  EXPECT_EQ(Pane(*w, 6), (std::vector<std::string>{"", "", "line 1", "line 2", "line 3", "line 4"}));
  // The dialog's elements are the window's, in a band of two lines that the
  // display puts above the pane.
  ASSERT_NE(DLG_Loaded(), nullptr);
  EXPECT_EQ(w->openElements, DLG_Loaded()->list);
  EXPECT_EQ(w->elementBand, 2);
  EXPECT_NE(w->defineFlags & kDefTextPane, 0u);

  // Lines that come later show at the bottom; the ring turns under them.
  for (int n = 5; n <= 7; ++n) AREA_PrintString(area, ("line " + std::to_string(n)).c_str());
  EXPECT_EQ(Pane(*w, 6), (std::vector<std::string>{"line 2", "line 3", "line 4", "line 5", "line 6", "line 7"}));

  // A lower window shows the newest lines and scrolls back to the oldest,
  // no further than the ring's ends.
  w->geometry.height = static_cast<std::int16_t>(w->geometry.shownTop + 3);
  w->redraw |= kRedrawFull;
  EXPECT_EQ(Pane(*w, 3), (std::vector<std::string>{"line 5", "line 6", "line 7"}));
  Scroll(*w, -2);
  EXPECT_EQ(Pane(*w, 3), (std::vector<std::string>{"line 3", "line 4", "line 5"}));
  Scroll(*w, -10);
  EXPECT_EQ(Pane(*w, 3), (std::vector<std::string>{"line 2", "line 3", "line 4"}));
  Scroll(*w, 10);
  EXPECT_EQ(Pane(*w, 3), (std::vector<std::string>{"line 5", "line 6", "line 7"}));
}

TEST_F(AreaDialogTest, TheElementsRunTheirCommands) {
  WindowRecord* w = Show("A000", 4);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  struct Case {
    int element;
    const char* text;
    const char* mark;
  };
  const Case cases[] = {{1, "", "hello"}, {2, "", "bye"}, {0, "abc", "abc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    g_marks.clear();
    Use(*w, c.element, c.text);
    EXPECT_EQ(g_marks, std::vector<std::string>{c.mark}) << WIN_MessageHelpKey();
  }
  // The field keeps the text the user ended it with.
  EXPECT_STREQ(DLG_FindElement("NAME")->data, "abc");
  // Other events are the area's: no element takes them.
  EXPECT_EQ(w->elementCommand(*w, 115), 0);
}

TEST_F(AreaDialogTest, TheNamedAreaIsShownOrElseTheFirst) {
  const int other = AREA_Create(40, 6);
  ASSERT_EQ(AREA_Name(other), "A001");
  struct Case {
    const char* name;
    int area;
  };
  const Case cases[] = {{"A001", other}, {"a001", other}, {"A000", 0}, {"NOSUCH", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRecord* w = Show(c.name, 4);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(AREA_WindowArea(*w), c.area);
    EXPECT_TRUE(AREA_IsAreaWindow(*w));
    WIN_Close(*w);
  }
}

TEST_F(AreaDialogTest, ClosingTheWindowFreesADialogThatWasOnlyLoadedForIt) {
  // Without a loaded dialog nothing opens.
  EXPECT_EQ(AREA_ShowDialog("A000"), nullptr);
  EXPECT_EQ(WIN_Count(), 0);

  // The installed dialog shown in an area stays when its window closes.
  ASSERT_EQ(DLG_LoadText("kept.dlg", "KEPT: EDIT \"k\" \"\"\n"), 1);
  DLG_Install();
  DialogRecord* installed = DLG_Installed();
  ASSERT_NE(installed, nullptr);
  WindowRecord* w = AREA_ShowDialog("A000");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(installed->references, 1);
  WIN_DrawAll(1);
  WIN_Close(*w);
  EXPECT_EQ(DLG_Installed(), installed);
  EXPECT_EQ(installed->references, 0);
  DLG_SetCurrent(installed);
  ASSERT_NE(DLG_FindElement("KEPT"), nullptr);
  EXPECT_STREQ(DLG_FindElement("KEPT")->data, "k");

  // One loaded beside it, not installed: freed when its window closes.
  w = Show("A000", 4);
  ASSERT_NE(w, nullptr);
  DialogRecord* shown = DLG_Loaded();
  ASSERT_NE(shown, installed);
  EXPECT_EQ(shown->references, 1);
  EXPECT_EQ(shown->window, w);
  DLG_SetCurrent(shown);
  WIN_DrawAll(1);
  ASSERT_EQ(WIN_CloseRequest(*w), 1);
  EXPECT_EQ(WIN_Count(), 0);
  EXPECT_EQ(DLG_Loaded(), nullptr);
  EXPECT_EQ(DLG_Current(), nullptr);
  EXPECT_EQ(DLG_Installed(), installed);
  EXPECT_EQ(installed->references, 0);
}

}  // namespace
