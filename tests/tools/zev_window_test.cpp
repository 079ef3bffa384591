// PEDIT: the editor's window on a script, with the buttons that save, run
// and debug its text.  What a window shows is read from its cells after a
// draw pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/zev.h"
#include "tests/core/zev_fixture.h"
#include "tools/edit.h"
#include "window/menu.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using Lines = std::vector<std::string>;

class ZevWindowTest : public ZevTest {
 protected:
  static void Draw(WindowRecord& w) {
    w.redraw |= kRedrawFull;
    WIN_DrawAll(1);
  }
  // A visible row as text: the line glyphs of the script list as "|", "/"
  // and "\", other control characters as ".".
  static std::string Row(WindowRecord& w, int row) {
    const std::uint32_t* cells = w.Body() + static_cast<std::ptrdiff_t>(row) * w.bufferWidth;
    std::string s;
    const int width = std::min<int>(w.bufferWidth - w.bufferLeft, w.geometry.width - w.geometry.shownLeft);
    for (int i = 0; i < width; ++i) {
      const auto c = static_cast<unsigned char>(cells[i] & 0xFF);
      s += c == 10 ? '|' : c == 3 ? '/' : c == 9 ? '\\' : (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // A script line as PLIST shows it: the kind mark, the glyphs, the line
  // number (0: none) and the text.
  static std::string ListLine(char mark, const std::string& glyphs, int number, const std::string& text) {
    std::string s(1, mark);
    s += glyphs;
    s.resize(7, ' ');
    char n[8];
    std::snprintf(n, sizeof n, "%5d", number);
    s += number > 0 ? n : "     ";
    s += " " + text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(ZevWindowTest, PeditShowsTheScriptAndItsButtonsRunIt) {
  const std::string path = Script("e.cmm", "PRINT \"from editor\"\nPRINT \"second\"\n");
  ASSERT_EQ(Exec("PEDIT " + path + " 2."), 1);
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord& w = *WIN_At(0);
  EXPECT_EQ(w.name, "ZEVORANT");
  EXPECT_EQ(w.helpKey, ":edit");
  Draw(w);
  EXPECT_EQ(Row(w, 0), "PRINT \"second\"");  // at the given line
  std::string text, name;
  ASSERT_TRUE(EDIT_GetWindowText(&w, text, name));
  EXPECT_EQ(name, path);

  // The buttons: Save, Save As..., Save+Close, Quit+Close, Save+Do, Do, Debug.
  EXPECT_EQ(MENU_CountOwnButtons(w), 7);
  // Save writes the editor's text to the file.
  EDIT_SetText(w, "PRINT \"from editor\"\nPRINT \"second\"\n// saved\n");
  ASSERT_EQ(MENU_PressWindowButton(w, 0), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(ReadFile("e.cmm"), "PRINT \"from editor\"\nPRINT \"second\"\n// saved\n");
  ASSERT_EQ(MENU_PressWindowButton(w, 5), 1);  // Do
  RunLoop();
  EXPECT_EQ(Printed(), (Lines{"from editor", "second"}));

  // Debug: the text in single-step mode and the PLIST window.
  ASSERT_EQ(MENU_PressWindowButton(w, 6), 1);
  RunLoop();
  EXPECT_TRUE(ZEV_HasScriptLevel());
  EXPECT_EQ(Printed().size(), 2u);
  ASSERT_EQ(WIN_Count(), 2);
  WindowRecord& list = *WIN_At(0);
  Draw(list);
  EXPECT_EQ(Row(list, 0), ListLine(' ', "", 1, "PRINT \"from editor\""));
  EXPECT_EQ(list.highlight.markLine, list.bufferTop + 0 - list.geometry.scrollLine);
  ASSERT_EQ(Exec("PSTEP"), 1);
  RunLoop();
  EXPECT_EQ(Printed().back(), "from editor");

  // Quit+Close closes the editor.
  ASSERT_EQ(MENU_PressWindowButton(w, 3), 1);
  EXPECT_EQ(WIN_Count(), 1);
  ASSERT_EQ(Exec("END"), 1);
}

}  // namespace
