// The script windows without a display: the AREA window on a message area,
// PLIST with its marks and execution bar, PMACRO with the script stack,
// PEDIT running the editor's text, and ENTER taking a line in an AREA
// window.  What a window shows is read from its cells after a draw pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/wincmd.h"
#include "core/zev.h"
#include "tests/core/zev_fixture.h"
#include "tests/support/screen_recorder.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/scrproto.h"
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
  static int Visible(const WindowRecord& w) { return w.geometry.height - w.geometry.shownTop; }
  static const std::uint32_t* RowCells(WindowRecord& w, int row) {
    return w.Body() + static_cast<std::ptrdiff_t>(row) * w.bufferWidth;
  }
  // A visible row as text: the line glyphs of the script list as "|", "/"
  // and "\", other control characters as ".".
  static std::string Row(WindowRecord& w, int row) {
    const std::uint32_t* cells = RowCells(w, row);
    std::string s;
    const int width = std::min<int>(w.bufferWidth - w.bufferLeft, w.geometry.width - w.geometry.shownLeft);
    for (int i = 0; i < width; ++i) {
      const auto c = static_cast<unsigned char>(cells[i] & 0xFF);
      s += c == 10 ? '|' : c == 3 ? '/' : c == 9 ? '\\' : (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static std::uint32_t AttributeAt(WindowRecord& w, int row, int column) {
    return (RowCells(w, row)[column] >> 8) & 0xFFFF;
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
  static WindowRecord* FindWindow(const char* titlePart) {
    for (int i = 0; i < WIN_Count(); ++i)
      if (WIN_At(i)->title.find(titlePart) != std::string::npos) return WIN_At(i);
    return nullptr;
  }
  // A display that shows window input fields and message boxes.
  static void UseDisplay() {
    ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
    SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
    ScreenRecorder::Clear();
  }
  // The operations of a kind the display received, with their bytes.
  static std::vector<std::vector<std::uint8_t>> Ops(std::uint8_t op) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const ScreenRecorder::Request& r : ScreenRecorder::Requests()) {
      const std::vector<std::uint8_t>& s = r.stream;
      const std::size_t at = !s.empty() && s[0] == kScrOpSync ? 1 : 0;
      if (at < s.size() && s[at] == op) out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(at), s.end());
    }
    return out;
  }
};

// ---- AREA ----------------------------------------------------------------------------------------

TEST_F(ZevWindowTest, AreaCommandAloneOpensTheLogWindowOnce) {
  // The start-up's critical error text tells the user to check the AREA
  // window: the group alone opens it, and opening it again raises it.
  ASSERT_EQ(Exec("AREA"), 1);
  ASSERT_EQ(WIN_Count(), 1);
  EXPECT_TRUE(AREA_IsAreaWindow(*WIN_At(0)));
  ASSERT_EQ(Exec("AREA"), 1);
  EXPECT_EQ(WIN_Count(), 1);
  // Another area gets a window of its own, showing what PRINT wrote there.
  Run("PRINT \"one\"\nPRINT \"two\"\n");
  ASSERT_EQ(Exec("AREA.view OUT"), 1);
  ASSERT_EQ(WIN_Count(), 2);
  WindowRecord& out = *WIN_At(0);
  EXPECT_EQ(AREA_WindowArea(out), AREA_Find("OUT"));
  Draw(out);
  const int n = Visible(out);
  EXPECT_EQ(Row(out, n - 2), "one");
  EXPECT_EQ(Row(out, n - 1), "two");
  EXPECT_EQ(Exec("AREA.view NOSUCH"), 0);
  EXPECT_EQ(Key(), "##com_invarea");
}

// ---- PLIST ---------------------------------------------------------------------------------------

TEST_F(ZevWindowTest, PlistShowsTheScriptWithItsMarksAndTheExecutionBar) {
  Run("; comment line\n"  // 1
      "&a=1.\n"           // 2
      "IF &a==1.\n"       // 3
      "(\n"               // 4
      "  GOSUB sub\n"     // 5
      ")\n"               // 6
      "STOP\n"            // 7
      "PRINT \"after\"\n" // 8
      "ENDDO\n"           // 9
      "sub:\n"            // 10
      "\tRETURN // back\n");  // 11
  ASSERT_TRUE(ZEV_HasScriptLevel());
  ASSERT_FALSE(ZEV_IsRunning());
  ASSERT_EQ(Exec("PBREAK 9."), 1);
  ASSERT_EQ(Exec("PLIST"), 1);
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord& w = *WIN_At(0);
  Draw(w);
  EXPECT_EQ(Row(w, 0), ListLine(' ', "", 0, "; comment line"));
  EXPECT_EQ(Row(w, 1), ListLine(' ', "", 2, "&a=1."));
  EXPECT_EQ(Row(w, 2), ListLine(' ', "", 3, "IF &a==1."));
  EXPECT_EQ(Row(w, 3), ListLine('(', "/", 4, "("));
  EXPECT_EQ(Row(w, 4), ListLine('S', "|", 5, "  GOSUB sub"));  // resolved when it ran
  EXPECT_EQ(Row(w, 5), ListLine(')', "\\", 6, ")"));
  EXPECT_EQ(Row(w, 6), ListLine(' ', "", 7, "STOP"));
  EXPECT_EQ(Row(w, 7), ListLine(' ', "", 8, "PRINT \"after\""));
  EXPECT_EQ(Row(w, 9), ListLine(' ', "", 0, "sub:"));
  EXPECT_EQ(Row(w, 10), ListLine('r', "", 11, "        RETURN // back"));  // the tab expanded
  // The breakpoint's number, the comment and the text in their attributes.
  EXPECT_EQ(AttributeAt(w, 8, 11), 0xCEu);
  EXPECT_EQ(AttributeAt(w, 7, 11), 0xC4u);
  EXPECT_EQ(AttributeAt(w, 0, 13), 0x14u);
  EXPECT_EQ(AttributeAt(w, 10, 23), 0x1Cu);  // "RETURN"
  EXPECT_EQ(AttributeAt(w, 10, 30), 0x14u);  // "// back"
  // The execution bar on the statement that runs next.
  EXPECT_GE(w.highlight.markFirst, 0);
  EXPECT_EQ(w.highlight.markLine, w.bufferTop + 7 - w.geometry.scrollLine);

  // The bar follows the script; the window shows when no script is left.
  ASSERT_EQ(Exec("CONT"), 1);
  RunLoop();
  EXPECT_EQ(Printed(), Lines{"after"});
  Draw(w);
  EXPECT_EQ(w.highlight.markLine, w.bufferTop + 8 - w.geometry.scrollLine);
  ASSERT_EQ(Exec("END"), 1);
  Draw(w);
  EXPECT_EQ(Row(w, 0), "no program");
  EXPECT_EQ(w.highlight.markFirst, -1);
  ASSERT_EQ(Exec("PSTEP"), 1);  // single-step mode without a script
  Draw(w);
  EXPECT_EQ(Row(w, 0), "single step");
  ASSERT_EQ(Exec("PSTEP"), 1);
}

TEST_F(ZevWindowTest, PlistKeepsTheCurrentStatementInViewUntilTheUserScrolls) {
  std::string text;
  for (int i = 1; i <= 100; ++i) text += i == 60 ? "STOP\n" : "PRINT " + std::to_string(i) + ".\n";
  Run(text);
  ASSERT_EQ(Exec("PLIST"), 1);
  WindowRecord& w = *WIN_At(0);
  Draw(w);
  const int visible = Visible(w);
  ASSERT_LT(visible, 60);
  // The next statement (line 61) stands at one fifth of the height.
  EXPECT_EQ(w.geometry.scrollLine, 60 - visible / 5);
  EXPECT_EQ(Row(w, visible / 5), ListLine(' ', "", 61, "PRINT 61."));
  // A step that keeps it in the middle part does not scroll.
  ASSERT_EQ(Exec("PSTEP"), 1);
  RunLoop();
  Draw(w);
  EXPECT_EQ(w.geometry.scrollLine, 60 - visible / 5);
  // The user scrolls: the window stays where the user put it.
  WIN_SetCurrent(&w);
  WIN_ScrollRequest().lineStep = -30;
  WIN_RunScrollHandler();
  Draw(w);
  const int held = w.geometry.scrollLine;
  EXPECT_EQ(held, 60 - visible / 5 - 30);
  ASSERT_EQ(Exec("PSTEP"), 1);
  RunLoop();
  Draw(w);
  EXPECT_EQ(w.geometry.scrollLine, held);
  // PLIST with a line shows that line (in a window of its own: the command
  // differs).
  ASSERT_EQ(Exec("PLIST 10."), 1);
  ASSERT_EQ(WIN_Count(), 2);
  WindowRecord& at = *WIN_At(0);
  Draw(at);
  EXPECT_LT(at.geometry.scrollLine, 10);
  EXPECT_EQ(Row(at, 9 - at.geometry.scrollLine), ListLine(' ', "", 10, "PRINT 10."));
}

TEST_F(ZevWindowTest, PlistRefusesALabelOfACallingScript) {
  const std::string inner = Script("inner.cmm", "STOP\nENDDO\n");
  Run("DO " + inner + "\nouter_label:\nENDDO\n");
  ASSERT_TRUE(ZEV_HasScriptLevel());
  EXPECT_EQ(Exec("PLIST outer_label"), 0);
  EXPECT_EQ(Key(), "#zev_labnloc");
  EXPECT_EQ(WIN_Count(), 0);
}

// ---- PMACRO --------------------------------------------------------------------------------------

TEST_F(ZevWindowTest, PmacroListsTheLevelsWithTheirMacrosEventsAndChannels) {
  const std::string channel = dir_ / "chan.txt";
  const std::string path = Script("t.cmm",
                                  "LOCAL &x\n"                         // 1
                                  "&x=5.\n"                            // 2
                                  "ON ERROR GOSUB handler\n"           // 3
                                  "OPEN #2 " + channel + " /Create\n"  // 4
                                  "GOSUB sub\n"                        // 5
                                  "ENDDO\n"                            // 6
                                  "sub:\n"                             // 7
                                  "  PRIVATE &p\n"                     // 8
                                  "  &p=7.\n"                          // 9
                                  "  RePeaT 2.\n"                      // 10
                                  "  (\n"                              // 11
                                  "    STOP\n"                         // 12
                                  "  )\n"                              // 13
                                  "  RETURN\n"                         // 14
                                  "handler:\n"                         // 15
                                  "  RETURN\n");                       // 16
  ASSERT_EQ(Exec("DO " + path), 1);
  RunLoop();
  ASSERT_TRUE(ZEV_HasScriptLevel());
  ASSERT_EQ(Exec("PMACRO.list"), 1);
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord& w = *WIN_At(0);
  Draw(w);
  Lines rows;
  for (int i = 0; i < Visible(w); ++i) rows.push_back(Row(w, i));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  const Lines expected = {"block from line 11 to 13",
                          "repeat at line 10, 2 iterations",
                          "gosub " + path + " from line 5",
                          "  &p=7.",
                          "do " + path,
                          "  &x=5.",
                          "  ON ERROR GOSUB " + path + " line 15",
                          "global",
                          "FILE #2 " + channel};
  EXPECT_EQ(rows, expected);

  // From a locked level down the macros are shown in parentheses.
  ASSERT_EQ(Exec("PMACRO.LOCK"), 1);
  ASSERT_EQ(Exec("PMACRO.list"), 1);
  EXPECT_EQ(WIN_Count(), 1);
  Draw(w);
  EXPECT_EQ(Row(w, 3), "  (&p=7.)");
  EXPECT_EQ(Row(w, 5), "  (&x=5.)");
  // PMACRO alone lists too.
  ASSERT_EQ(Exec("PMACRO"), 1);
  ASSERT_EQ(WIN_Count(), 2);
  Draw(*WIN_At(0));
  EXPECT_EQ(Row(*WIN_At(0), 0), "block from line 11 to 13");
  ASSERT_EQ(Exec("END"), 1);
}

// ---- PEDIT ---------------------------------------------------------------------------------------

// ---- ENTER ---------------------------------------------------------------------------------------

TEST_F(ZevWindowTest, EnterNeedsTheSelectedAreasWindow) {
  Run("ENTER &x\nPRINT \"not here\"\n");
  EXPECT_EQ(Key(), "#zev_noinparea");
  EXPECT_TRUE(Printed().empty());
  ASSERT_EQ(Exec("END"), 1);
}

TEST_F(ZevWindowTest, EnterWithoutDisplayTakesAnEmptyLineAtOnce) {
  // Nobody can type the line without a display: the script does not wait.
  Run("AREA.view OUT\nENTER &x\nPRINT \"x=&x.\"\n");
  EXPECT_FALSE(ZEV_HasScriptLevel());
  EXPECT_EQ(Printed(), Lines{"x=."});
}

TEST_F(ZevWindowTest, EnterTakesTheLineTypedIntoTheAreaWindow) {
  UseDisplay();
  Run("AREA.view OUT\nPRINT \"name? \"\nENTER &a &b\nPRINT \"got &a/&b\"\n");
  ASSERT_TRUE(ZEV_HasScriptLevel());
  ASSERT_FALSE(ZEV_IsRunning());  // waits for the line
  WindowRecord* w = WIN_At(0);
  ASSERT_TRUE(w && AREA_IsAreaWindow(*w));
  // The window's input field stands at the area's cursor.
  const auto fields = Ops(kScrOpWindowCommandLine);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0][1], w->number);
  EXPECT_EQ(fields[0][2], 1);  // shown
  EXPECT_EQ(fields[0][3], 6);  // behind "name? "
  EXPECT_EQ(fields[0][4], Visible(*w) - 1);

  // The display hands back the typed text for the window.
  const std::string typed = "hello world";
  std::vector<std::uint16_t> words{0x620E, static_cast<std::uint16_t>(w->number),
                                   static_cast<std::uint16_t>(typed.size())};
  for (std::size_t i = 0; i < typed.size(); i += 2) {
    const unsigned low = static_cast<unsigned char>(typed[i]);
    const unsigned high = i + 1 < typed.size() ? static_cast<unsigned char>(typed[i + 1]) : 0u;
    words.push_back(static_cast<std::uint16_t>(low | high << 8));
  }
  Feed(words);
  SYS_RunStep();
  RunLoop();
  EXPECT_FALSE(ZEV_HasScriptLevel());
  EXPECT_EQ(Printed(), (Lines{"name? hello world", "got hello/world"}));
  const auto removed = Ops(kScrOpWindowCommandLine);
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[1][2], 0);  // the field goes
}

}  // namespace
