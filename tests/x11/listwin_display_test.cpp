// The disassembly list window on a real X server: "Data.List" over a small
// program on the memory image, with the execution bar on the program
// counter line; moving the program counter moves the bar.  Screenshots are
// kept in the build directory.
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
#include "tools/map.h"
#include "views/dislist.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class ListDisplayTest : public DebuggerDisplayTest {
 protected:
  // Sends the recorded requests to the player and keeps a screenshot.
  void Show(const std::string& name) {
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
    std::this_thread::sleep_for(300ms);
    Screenshot(name);
  }

  std::size_t sent_ = 0;
};

TEST_F(ListDisplayTest, DataListShowsTheExecutionBarAndAStepMovesIt) {
  std::vector<std::uint8_t> code;
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t w = i % 3 == 0 ? 0x10800144u : i % 3 == 1 ? 0x20C00217u : 0x0001883Au;
    for (int b = 0; b < 4; ++b) code.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  }
  const AddressValue at{0x10000000, 0x11100000u};
  ASSERT_EQ(EMU_WriteMemory(&at, static_cast<std::uint32_t>(code.size()), 1, code.data(), 0), 1);
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  ASSERT_EQ(EMU_FetchRegisterBlock(0, regs, 1), 1);
  regs[kRegWordPc] = 0x10000100;
  ASSERT_EQ(CBF_Execute("B::Data.List"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();
  const DisListState& d = DIS_ListState(*w);
  ASSERT_GE(d.barLine, 0);
  EXPECT_EQ(d.lines[d.barLine].offset, 0x10000100u);
  EXPECT_GE(w->highlight.markFirst, 0);

  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  EXPECT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  std::string screen;
  for (int line = 0; line < 60; ++line) screen += decoder.RowText(w->number, line) + "\n";
  EXPECT_NE(screen.find("addi      r2,r2,0x5"), std::string::npos) << screen;
  EXPECT_NE(screen.find("10000100"), std::string::npos) << screen;
  Show("x11_list_window.png");
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);

  // A single step: the program counter moves on by one instruction.
  const int barBefore = d.barLine;
  regs[kRegWordPc] = 0x10000104;
  w->redraw |= kRedrawFull;
  WIN_DrawAll(1);
  WIN_RedrawPass();
  EXPECT_EQ(d.barLine, barBefore + 1);
  Show("x11_list_window_step.png");
}

}  // namespace
