/*
 * Brings up an X server, a player connected to it and a debugger core that draws into a recorder,
 * then stops the player and server again. Nothing here forwards requests: a test sends the
 * recorded ones through player_. WaitForInk then polls CountInk over its own X connection to see
 * what was drawn.
 */
#include "tests/x11/debugger_display.h"

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/dev.h"
#include "core/host/os.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "emu/map.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

void DebuggerDisplayTest::SetUp() {
  CoreTest::SetUp();
  std::string why;
  // The skip returns from this function only, so a derived SetUp must test IsSkipped() itself.
  // TearDown still runs, with neither server nor player started.
  if (!x11test::Xvfb::Available(why)) GTEST_SKIP() << why;
  ASSERT_TRUE(server_.Start(true));
  ASSERT_TRUE(player_.Start(server_.display())) << player_.error();
  ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
  StartDebugger();
  EMU_SelectMessageEntry(0);  // the memory image answers
  EMU_System().systemState = kSysUp;
  MAP_Init();
}

void DebuggerDisplayTest::UseSimulator() {
  OS_SetClockHooks(simtest::TickingClock());
  simtest::SelectSimulator();
  EMU_ApplyKezMode();
  // Replaces the kSysUp that SetUp left.
  EMU_System().systemState = kSysDown;
}

void DebuggerDisplayTest::TearDown() {
  // The player goes first, while its server still runs.
  player_.Stop();
  server_.Stop();
  CoreTest::TearDown();
}

void DebuggerDisplayTest::Screenshot(const std::string& name) {
  if (!x11test::ToolExists("import")) return;
  const std::string path = std::string(KVN_BINARY_DIR) + "/" + name;
  x11test::ToolResult r = x11test::RunTool({"timeout", "20", "import", "-window", "root", path}, server_.display(),
                                           std::chrono::milliseconds(30000));
  EXPECT_EQ(r.code, 0) << r.output;
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
}

int DebuggerDisplayTest::WaitForInk(unsigned long window, int wanted) {
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  if (!d) return -1;
  int ink = 0;
  // Sleeps before each count. A failed count (-1) is retried while wanted is positive, and is
  // returned if the last one fails; wanted 0 returns 0 without looking.
  for (int i = 0; i < 50 && ink < wanted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ink = CountInk(d.get(), window);
  }
  return ink;
}

int CountInk(Display* d, unsigned long window) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, window, &a)) return -1;
  // X requires the window to be viewable and on the screen here.
  XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
  if (!image) return -1;
  const unsigned long paper = XGetPixel(image, 0, 0);
  int n = 0;
  for (int j = 0; j < a.height; ++j)
    for (int i = 0; i < a.width; ++i) n += XGetPixel(image, i, j) != paper;
  XDestroyImage(image);
  return n;
}
