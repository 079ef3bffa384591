// The breakpoint list on a real X server: the window that "Break.List"
// draws is sent through the display back end on Xvfb, which must show the
// breakpoints; a screenshot is kept in the build directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "tests/support/core_fixture.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "emu/map.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

using BreakListDisplayTest = DebuggerDisplayTest;

TEST_F(BreakListDisplayTest, TheBreakpointListShowsTheBreakpoints) {
  ASSERT_EQ(CBF_Execute("B::Break.Set P:0x1234"), 1);
  ASSERT_EQ(CBF_Execute("B::Break.Set P:0x2000 /COUNT 5."), 1);
  ASSERT_EQ(CBF_Execute("B::Break.Set P:0x3000 /CMD \"PRINT 1\" /DISable"), 1);
  ASSERT_EQ(CBF_Execute("B::Break.List"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();

  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  EXPECT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  std::string screen;
  for (int line = 0; line < 60; ++line) screen += decoder.RowText(w->number, line) + "\n";
  EXPECT_NE(screen.find("address"), std::string::npos) << screen;
  EXPECT_NE(screen.find("00001234"), std::string::npos) << screen;
  EXPECT_NE(screen.find("0./5."), std::string::npos) << screen;
  EXPECT_NE(screen.find("PRINT 1"), std::string::npos) << screen;

  for (const auto& r : ScreenRecorder::Requests()) ASSERT_TRUE(player_.Send(r.stream));
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  EXPECT_GT(WaitForInk(info.pane, 500), 500);
  Screenshot("x11_break_list.png");
}

}  // namespace
