// A window of an RTOS extension on a real X server: the extension of
// tests/rtos/fixtures/extcmd opens its tree window with EXTension.TREE; the
// display shows the lines the extension's redraw routine writes and its
// tree toggle as a closed box.  A click on the box (xdotool on the window's
// pane; the display reports the press and release and the core takes the
// report) opens the toggle, and a double click on the address field below
// it runs the field's command, which opens the dump of the field's address.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/ui.h"
#include "rtos/ppcsim.h"
#include "rtos/taskext.h"
#include "tests/rtos/ext_services.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/program_display.h"
#include "tests/x11/xvfb_harness.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class ExtWindowDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped()) return;
    PPCSIM_SetServiceHandler(&exttest::Services);
    DEV_SetCurrent(DEV_Debugger());
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    CBF_Execute("B::EXTension.RESet");
    PPCSIM_SetServiceHandler(nullptr);
    DebuggerDisplayTest::TearDown();
  }
  void Pass() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }
  // The rows of a window as the display received them.
  static std::vector<std::string> Rows(const WindowRecord& w, int count) {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    std::vector<std::string> rows;
    for (int line = 0; line < count; ++line) {
      std::string row = decoder.RowText(w.number, line);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
    return rows;
  }
  // The pixels of one cell of the pane, row by row.
  std::vector<unsigned long> CellPixels(unsigned long pane, int column, int row, int cw, int ch) {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    std::vector<unsigned long> pixels;
    if (!d) return pixels;
    XImage* image = XGetImage(d.get(), pane, column * cw, row * ch, static_cast<unsigned>(cw),
                              static_cast<unsigned>(ch), AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
  }
  // The cell's pixels once they differ from before (or after five seconds).
  std::vector<unsigned long> ChangedCell(unsigned long pane, int column, int row, int cw, int ch,
                                         const std::vector<unsigned long>& before) {
    std::vector<unsigned long> now = CellPixels(pane, column, row, cw, ch);
    for (int i = 0; i < 50 && now == before; ++i) {
      std::this_thread::sleep_for(100ms);
      now = CellPixels(pane, column, row, cw, ch);
    }
    return now;
  }
  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"timeout", "10", "xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, server_.display()).code == 0;
  }
  // Hands the display's reports of the pointer to the core.
  static void Deliver(const std::vector<std::uint16_t>& words) {
    Feed(words);
    while (!SYS_InputQueueEmpty()) {
      SYS_NextInputWord();
      WIN_DispatchUiEvent();
    }
  }

  std::size_t sent_ = 0;
};

std::uint16_t W(int v) { return static_cast<std::uint16_t>(v); }

TEST_F(ExtWindowDisplayTest, AClickOpensTheToggleAndADoubleClickRunsTheFieldsCommand) {
  if (!ToolExists("xdotool")) GTEST_SKIP() << "no xdotool";
  ASSERT_EQ(CBF_Execute(("B::EXTension.CONFIG " + std::string(KVN_SOURCE_DIR) + "/tests/rtos/fixtures/extcmd.kvn")
                            .c_str()),
            1);
  ASSERT_TRUE(EXT_IsLoaded());
  ASSERT_EQ(CBF_Execute("B::WinPOS 0. 0. 40. 8."), 1);
  ASSERT_EQ(CBF_Execute("B::EXTension.TREE"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Pass();
  const int top = w->geometry.shownTop;
  std::vector<std::string> rows = Rows(*w, top + 4);
  ASSERT_GE(top, 1);
  EXPECT_EQ(rows[static_cast<std::size_t>(top - 1)], "name     value");
  EXPECT_EQ(rows[static_cast<std::size_t>(top)], "kernel");
  EXPECT_EQ(rows[static_cast<std::size_t>(top + 1)], "+ closed");

  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  const int cw = info.cellWidth, ch = info.cellHeight;
  ASSERT_EQ(cw, w->cellWidth);
  ASSERT_EQ(ch, w->cellHeight);
  ASSERT_GT(WaitForInk(info.pane, 100), 100);
  // The closed box: a '+' in the toggle's colours, unlike the blank after
  // the text.
  const std::vector<unsigned long> closed = CellPixels(info.pane, 0, top + 1, cw, ch);
  const std::vector<unsigned long> blank = CellPixels(info.pane, 30, top + 1, cw, ch);
  ASSERT_FALSE(closed.empty());
  EXPECT_NE(closed, blank);

  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  int paneX = 0, paneY = 0;
  Window child = 0;
  XTranslateCoordinates(d.get(), info.pane, DefaultRootWindow(d.get()), 0, 0, &paneX, &paneY, &child);

  // A click on the box.
  const int x = cw / 2, y = (top + 1) * ch + ch / 2;
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(paneX + x), std::to_string(paneY + y), "click", "1"}));
  const std::vector<std::uint16_t> click = {0x620B, W(w->number), 2, W(x), W(y),
                                            0x620B, W(w->number), 3, W(x), W(y)};
  ASSERT_TRUE(player_.WaitForRecord(click)) << ::testing::PrintToString(player_.Words());
  Deliver(click);
  Pass();
  rows = Rows(*w, top + 5);
  EXPECT_EQ(rows[static_cast<std::size_t>(top + 1)], "- queue");
  EXPECT_EQ(rows[static_cast<std::size_t>(top + 2)], "  head 0x1000");
  EXPECT_EQ(rows[static_cast<std::size_t>(top + 3)], "stack [0x2000]");
  // The screen shows the open box.
  const std::vector<unsigned long> open = ChangedCell(info.pane, 0, top + 1, cw, ch, closed);
  EXPECT_NE(open, closed);
  EXPECT_NE(open, blank);

  // A double click on the address: the dump of 0x1000 opens.
  const int ax = 8 * cw + cw / 2, ay = (top + 2) * ch + ch / 2;
  const int windows = WIN_Count();
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(paneX + ax), std::to_string(paneY + ay), "click", "--repeat", "2",
                       "--delay", "50", "1"}));
  // The display reports the second press as a double click (4) and its
  // release; the first press counts as one too when it came soon after
  // the click on the box.
  const std::vector<std::uint16_t> twice = {0x620B, W(w->number), 4, W(ax), W(ay),
                                            0x620B, W(w->number), 3, W(ax), W(ay)};
  ASSERT_TRUE(player_.WaitForRecord(twice)) << ::testing::PrintToString(player_.Words());
  Deliver(twice);
  Pass();
  ASSERT_EQ(WIN_Count(), windows + 1);
  WindowRecord* dump = WIN_At(0);
  ASSERT_NE(dump, w);
  EXPECT_EQ(dump->title, "B::Data.dump 0x1000");
  const Player::WindowInfo dumpInfo = player_.Window(dump->number);
  ASSERT_NE(dumpInfo.pane, 0u);
  EXPECT_GT(WaitForInk(dumpInfo.pane, 100), 100);
  Screenshot("x11_extension_window.png");
}

}  // namespace
