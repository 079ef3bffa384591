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

TEST_F(ZevWindowTest, AreaViewShowsTheMessageLogAlignedToItsBottom) {
  WIN_Message("first note");
  EXPECT_EQ(Exec("Data.dumpp 0x100"), 0);  // an error: logged with its text
  ASSERT_EQ(WIN_Count(), 0);
  ASSERT_EQ(Exec("AREA.view"), 1);
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord& w = *WIN_At(0);
  EXPECT_TRUE(AREA_IsAreaWindow(w));
  EXPECT_EQ(AREA_WindowArea(w), 0);
  EXPECT_EQ(w.openState, kWinOpened);
  Draw(w);
  const int n = Visible(w);
  ASSERT_GT(n, 3);
  const std::size_t count = AREA_LineCount(0);
  // The newest lines at the bottom: the error after the note.
  EXPECT_EQ(Row(w, n - 1), AREA_LineText(0, count - 1));
  EXPECT_EQ(Row(w, n - 1), "unknown command: dumpp");
  EXPECT_EQ(Row(w, n - 2), "first note");

  // Scrolling back shows older lines; the view cannot pass the ring's ends.
  WIN_SetCurrent(&w);
  WIN_ScrollRequest().lineStep = -1;
  WIN_RunScrollHandler();
  Draw(w);
  EXPECT_EQ(Row(w, n - 1), "first note");
  WIN_SetCurrent(&w);
  WIN_ScrollRequest().lineStep = 1000;
  WIN_RunScrollHandler();
  Draw(w);
  EXPECT_EQ(Row(w, n - 1), "unknown command: dumpp");

  // A new message shows at once at the bottom.
  WIN_Message("second note");
  Draw(w);
  EXPECT_EQ(Row(w, n - 1), "second note");
  EXPECT_EQ(Row(w, n - 2), "unknown command: dumpp");
}

// ---- PLIST ---------------------------------------------------------------------------------------

// ---- PMACRO --------------------------------------------------------------------------------------

// ---- PEDIT ---------------------------------------------------------------------------------------

// ---- ENTER ---------------------------------------------------------------------------------------

}  // namespace
