// The script windows on a real X server: the AREA window with the message
// log, PMACRO and PEDIT on a halted script, and PLIST with the execution bar
// on its current line.  The core draws on a recording display, the requests are played to
// the display back end on Xvfb, and the pixels of the panes are read back;
// a screenshot is kept in the build directory.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/zev.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

// Play feeds the recorded requests to player_, while RowPapers reads the result back over an X
// connection of its own. So RowPapers sees only what the server has drawn by then, and its callers
// have to poll.
class ScriptWindowsDisplayTest : public DebuggerDisplayTest {
 protected:
  // Sends only the requests recorded since the last call. A failed send returns at once with sent_
  // still at that request.
  void Play() {
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }
  std::string ScreenText(const ScreenDecoder& decoder, int window) {
    std::string screen;
    // The newline after each row keeps a search from matching text that runs across two rows.
    for (int line = 0; line < 60; ++line) screen += decoder.RowText(window, line) + "\n";
    return screen;
  }
  // The most frequent pixel of each cell row of a window (its paper).
  std::vector<unsigned long> RowPapers(unsigned long window, int cellHeight) {
    std::vector<unsigned long> papers;
    // The connection is opened anew for each call, and the deleter closes it on every return path.
    // A failure gives an empty vector, which the polling caller takes as not drawn yet.
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    if (!d || cellHeight <= 0) return papers;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d.get(), window, &a)) return papers;
    XImage* image = XGetImage(d.get(), window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return papers;
    // A partial row at the bottom is left out: a height of 100 with cells of 16 gives 6 rows, and
    // the last 4 pixel lines are not counted.
    for (int top = 0; top + cellHeight <= a.height; top += cellHeight) {
      std::map<unsigned long, int> count;
      for (int j = top; j < top + cellHeight; ++j)
        for (int i = 0; i < a.width; ++i) ++count[XGetPixel(image, i, j)];
      unsigned long best = 0;
      // Starting below zero makes the first pixel value win at once. On a tie the lower pixel
      // value stays, since the map runs in ascending order.
      int most = -1;
      for (const auto& [pixel, n] : count)
        if (n > most) {
          most = n;
          best = pixel;
        }
      papers.push_back(best);
    }
    XDestroyImage(image);
    return papers;
  }

  std::size_t sent_ = 0;
};

TEST_F(ScriptWindowsDisplayTest, TheScriptWindowsShowTheLogTheStackAndTheScript) {
  WIN_Message("note for the log");
  // The misspelt command has to fail: it puts the error line into the log that is looked up
  // further down.
  EXPECT_EQ(CBF_Execute("Data.dumpp 0x100"), 0);
  ASSERT_EQ(CBF_Execute("AREA.view"), 1);
  // Index 0 is read right after each opening command and the pointer kept, because the next window
  // opened takes that index.
  WindowRecord* area = WIN_At(0);
  ASSERT_TRUE(area && AREA_IsAreaWindow(*area));

  const std::string path = dir_ / "shown.cmm";
  // The temporary stream closes at the end of this statement, so the file is complete before DO
  // reads it.
  std::ofstream(path) << "; a script on the screen\n"
                         "&n=1.\n"
                         "WHILE &n<3.\n"
                         "(\n"
                         "  &n=&n+1.\n"
                         ")\n"
                         "STOP\n"
                         "PRINT \"after the stop\"\n"
                         "ENDDO\n";
  ASSERT_EQ(CBF_Execute(("DO " + path).c_str()), 1);
  // The limit of 100 steps keeps a script that never halts from hanging the test. A script level
  // must still exist afterwards, which tells a halt at STOP from a script that ran to its end.
  for (int i = 0; i < 100 && ZEV_IsRunning(); ++i) ZEV_RunStep();
  ASSERT_TRUE(ZEV_HasScriptLevel());
  ASSERT_EQ(CBF_Execute("PMACRO.list"), 1);
  WindowRecord* macros = WIN_At(0);
  ASSERT_EQ(CBF_Execute(("PEDIT " + path).c_str()), 1);
  WindowRecord* editor = WIN_At(0);
  ASSERT_EQ(CBF_Execute("PLIST"), 1);
  WindowRecord* list = WIN_At(0);
  ASSERT_EQ(WIN_Count(), 4);
  WIN_DrawAll(1);
  WIN_RedrawPass();

  ScreenDecoder decoder;
  // Decodes from the first request on, independent of sent_, so the text checks need nothing from
  // the X server.
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  EXPECT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  const std::string log = ScreenText(decoder, area->number);
  EXPECT_NE(log.find("note for the log"), std::string::npos) << log;
  EXPECT_NE(log.find(AREA_LineText(0, AREA_LineCount(0) - 1)), std::string::npos) << log;  // the error
  const std::string script = ScreenText(decoder, list->number);
  // Line numbers are padded to five places, so the match ties the text to its line in the script.
  EXPECT_NE(script.find("    7 STOP"), std::string::npos) << script;
  EXPECT_NE(script.find("    8 PRINT \"after the stop\""), std::string::npos) << script;

  const std::string stack = ScreenText(decoder, macros->number);
  EXPECT_NE(stack.find("do " + path), std::string::npos) << stack;
  // &n starts at 1 and the loop adds 1 while it is below 3, so it halts with 3.
  EXPECT_NE(stack.find("  &n=3."), std::string::npos) << stack;
  const std::string edited = ScreenText(decoder, editor->number);
  EXPECT_NE(edited.find("WHILE &n<3."), std::string::npos) << edited;

  Play();
  for (WindowRecord* w : {area, macros, editor}) {
    const Player::WindowInfo info = player_.Window(w->number);
    ASSERT_NE(info.pane, 0u) << w->title;
    EXPECT_GT(WaitForInk(info.pane, 300), 300) << w->title;
  }
  const Player::WindowInfo listInfo = player_.Window(list->number);
  ASSERT_NE(listInfo.pane, 0u);
  EXPECT_GT(WaitForInk(listInfo.pane, 800), 800);

  // The execution bar: the row of line 8 has a paper of its own.
  const int barRow = 7 - list->geometry.scrollLine + list->geometry.shownTop;
  std::vector<unsigned long> papers;
  // Polls for up to about 5 seconds, until the bar's row differs from the row above it.
  for (int i = 0; i < 50; ++i) {
    papers = RowPapers(listInfo.pane, listInfo.cellHeight);
    if (static_cast<int>(papers.size()) > barRow + 1 && papers[static_cast<std::size_t>(barRow)] !=
                                                            papers[static_cast<std::size_t>(barRow - 1)])
      break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GT(static_cast<int>(papers.size()), barRow + 1);
  EXPECT_NE(papers[static_cast<std::size_t>(barRow)], papers[static_cast<std::size_t>(barRow - 1)]);
  EXPECT_NE(papers[static_cast<std::size_t>(barRow)], papers[static_cast<std::size_t>(barRow + 1)]);
  // Equal neighbours show that the bar covers one row only, and that the paper does not simply
  // change from there down.
  EXPECT_EQ(papers[static_cast<std::size_t>(barRow - 1)], papers[static_cast<std::size_t>(barRow + 1)]);
  Screenshot("x11_script_windows.png");
  // Ends the halted script only after the screenshot, so the picture still shows it at the STOP.
  ASSERT_EQ(CBF_Execute("END"), 1);
}

}  // namespace
