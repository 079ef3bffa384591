// The register window on a real X server: the window that the "Register"
// command draws is sent through the display back end on Xvfb, which must
// show it with the register values; a screenshot is kept in the build
// directory.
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

using RegisterDisplayTest = DebuggerDisplayTest;

TEST_F(RegisterDisplayTest, TheRegisterWindowShowsTheRegisters) {
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  ASSERT_EQ(EMU_FetchRegisterBlock(0, regs, 1), 1);
  for (int r = 0; r < 32; ++r) regs[r] = 0x11111111u * static_cast<std::uint32_t>(r % 16);
  regs[kRegIndexSp] = 0x8000;
  regs[kRegWordStatus] = 0x00800001;
  regs[kRegWordPc] = 0x10000124;
  ASSERT_EQ(CBF_Execute("B::Register"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();

  // The decoded screen holds the values.
  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  EXPECT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  std::string screen;
  for (int line = 0; line < 60; ++line) screen += decoder.RowText(w->number, line) + "\n";
  EXPECT_NE(screen.find("11111111"), std::string::npos) << screen;
  EXPECT_NE(screen.find("10000124"), std::string::npos) << screen;

  for (const auto& r : ScreenRecorder::Requests()) ASSERT_TRUE(player_.Send(r.stream));
  const Player::WindowInfo info = player_.Window(w->number);
  std::string ops;
  for (const auto& op : decoder.Log()) ops += std::to_string(op.op) + " ";
  std::string console;
  for (const auto& c : player_.ConsoleLines()) console += c + "\n";
  ASSERT_NE(info.pane, 0u) << "window " << w->number << " ops " << ops << " console " << console;
  // The values are drawn: a window of about 40 value fields has plenty of ink.
  EXPECT_GT(WaitForInk(info.pane, 2000), 2000);
  Screenshot("x11_register_window.png");
}

}  // namespace
