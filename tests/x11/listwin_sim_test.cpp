// The list windows on the built-in simulator ("KEZ=SIM") and a real X
// server: "Data.ListAsm" over a small program renders its lines from the
// simulated core's memory, "Data.List" puts the execution bar on the program
// counter and the real "Step" command, both typed into the command line,
// moves it down by one line, on the screen as well (screenshots are kept in
// the build directory).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/os.h"
#include "emu/simcore.h"
#include "emu/emucore.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "views/dislist.h"
#include "window/win.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class ListSimDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_NE(EMU_ModeFlags() & kEmuModeSimulator, 0u);
    // addi r2,r2,1 eight times, then ldw r3,8(r4) and nops.
    ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x10800044 0x10800044 0x10800044 0x10800044 0x10800044 "
                  "0x10800044 0x10800044 0x20C00217 0x0001883A 0x0001883A 0x0001883A"),
              "");
    ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  }
  void TearDown() override {
    simtest::ReleaseSimulator();
    DebuggerDisplayTest::TearDown();
  }

  static std::string Run(const std::string& line) { return simtest::Run(line); }

  // A line typed into the command line and run with Enter.
  static std::string Type(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Debugger());
    CBF_SetTypedText(line, -1);
    CBF_RunTypedLine();
    return std::string(WIN_MessageHelpKey());
  }

  // Draws every window and plays the recorded requests on the server.
  void Show() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
    std::this_thread::sleep_for(300ms);
  }

  // The rows of the window's body as the recorded requests left them.
  static std::string Rows(const WindowRecord& w, int count) {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    std::string screen;
    for (int line = 0; line < count; ++line) screen += decoder.RowText(w.number, line) + "\n";
    return screen;
  }

  // The pixel rows of the pane whose main colour is not the paper's, as
  // bands (first row, row count): the header line and the execution bar.
  std::vector<std::pair<int, int>> Bands(unsigned long pane) {
    Display* d = XOpenDisplay(server_.display().c_str());
    std::vector<std::pair<int, int>> bands;
    if (!d) return bands;
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, pane, &a)) {
      XImage* image = XGetImage(d, pane, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                AllPlanes, ZPixmap);
      if (image) {
        std::map<unsigned long, long> all;
        std::vector<unsigned long> rowMain(static_cast<std::size_t>(a.height));
        for (int y = 0; y < a.height; ++y) {
          std::map<unsigned long, int> row;
          for (int x = 0; x < a.width; ++x) ++row[XGetPixel(image, x, y)];
          unsigned long best = 0;
          int count = -1;
          for (const auto& [pixel, n] : row) {
            if (n > count) best = pixel, count = n;
            all[pixel] += n;
          }
          rowMain[static_cast<std::size_t>(y)] = best;
        }
        unsigned long paper = 0;
        long most = -1;
        for (const auto& [pixel, n] : all)
          if (n > most) paper = pixel, most = n;
        for (int y = 0; y < a.height; ++y) {
          if (rowMain[static_cast<std::size_t>(y)] == paper) continue;
          if (!bands.empty() && bands.back().first + bands.back().second == y) ++bands.back().second;
          else bands.emplace_back(y, 1);
        }
        XDestroyImage(image);
      }
    }
    XCloseDisplay(d);
    return bands;
  }

  std::size_t sent_ = 0;
};

TEST_F(ListSimDisplayTest, ListAsmRendersTheSimulatedMemory) {
  ASSERT_EQ(Run("Data.ListAsm P:0x100"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Show();
  const std::string screen = Rows(*w, 12);
  // The golden lines: code high to low, the mnemonic column, the decimal
  // form behind "; ".
  EXPECT_NE(screen.find("10800044            addi      r2,r2,0x1      ; r2,r2,1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("20C00217            ldw       r3,0x8(r4)     ; r3,8(r4)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("0001883A            nop"), std::string::npos) << screen;
  const DisListState& d = DIS_ListState(*w);
  EXPECT_EQ(d.lines[0].offset, 0x100u);
  EXPECT_EQ(d.lines[8].offset, 0x120u);
  Screenshot("x11_sim_listasm.png");

  // The sYmbol layout moves the numbers behind "; " (a window opened after
  // the change).
  WIN_Close(*w);
  ASSERT_EQ(Run("SETUP.DIS , , , , , , sYmbol"), "");
  ASSERT_EQ(Run("Data.ListAsm P:0x100"), "");
  WindowRecord* symbolic = WIN_At(0);
  ASSERT_NE(symbolic, nullptr);
  Show();
  EXPECT_NE(Rows(*symbolic, 3).find("addi      r2,r2,1        ; r2,r2,0x"), std::string::npos)
      << Rows(*symbolic, 3);
}

TEST_F(ListSimDisplayTest, StepMovesTheExecutionBar) {
  ASSERT_EQ(Type("Data.List"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Show();
  const DisListState& d = DIS_ListState(*w);
  ASSERT_GE(d.barLine, 0);
  EXPECT_EQ(d.lines[d.barLine].offset, 0x100u);
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  const auto before = Bands(info.pane);
  Screenshot("x11_sim_list.png");

  // The real single step on the simulated core.
  const int barBefore = d.barLine;
  ASSERT_EQ(Type("Step"), "");
  for (int i = 0; i < 50 && EMU_RunState() != 0; ++i) EMU_PollStatus(0);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], 0x104u);
  Show();
  EXPECT_EQ(d.barLine, barBefore + 1);
  EXPECT_EQ(d.lines[d.barLine].offset, 0x104u);
  const auto after = Bands(info.pane);
  ASSERT_GT(info.cellHeight, 0);
  // The header stays; the bar's band moves down by one cell.
  std::string shown;
  for (const auto& b : before) shown += std::to_string(b.first) + "+" + std::to_string(b.second) + " ";
  shown += "/ ";
  for (const auto& b : after) shown += std::to_string(b.first) + "+" + std::to_string(b.second) + " ";
  ASSERT_EQ(before.size(), after.size()) << shown;
  ASSERT_GE(before.size(), 1u) << shown;
  int moved = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    EXPECT_EQ(after[i].first - before[i].first, info.cellHeight) << shown;
    EXPECT_EQ(after[i].second, before[i].second) << shown;
    ++moved;
  }
  EXPECT_EQ(moved, 1) << shown;
  Screenshot("x11_sim_list_step.png");

  // The "Step" button of the window's button bar steps once more.
  ASSERT_EQ(w->buttonTable, DIS_ListButtonsNormal);
  ASSERT_EQ(MENU_PressWindowButton(*w, 0), 1);
  for (int i = 0; i < 50 && EMU_RunState() != 0; ++i) EMU_PollStatus(0);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], 0x108u);
  Show();
  EXPECT_EQ(d.barLine, barBefore + 2);
}

}  // namespace

namespace {

// With SETUP.StepTrace ON the last five stops of real single steps carry the
// five history colours, the newest brightest; a sixth step drops the oldest.
TEST_F(ListSimDisplayTest, StepTraceColoursTheLastFiveStops) {
  ASSERT_EQ(Type("SETUP.StepTrace ON"), "");
  ASSERT_EQ(Type("Data.List"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Show();
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(Type("Step"), "");
    for (int n = 0; n < 50 && EMU_RunState() != 0; ++n) EMU_PollStatus(0);
    Show();
  }
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], 0x118u);
  const DisListState& d = DIS_ListState(*w);
  // Stops at 0x104 .. 0x118; the one at 0x104 has been overwritten.
  std::map<std::uint32_t, int> colour;
  for (int i = 0; i < d.visibleLines; ++i)
    if (d.lines[i].lineKind == 0) colour[d.lines[i].offset] = d.lines[i].flagColour;
  EXPECT_EQ(colour[0x104], 0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(colour[0x108 + 4 * k], 10 + k) << k;
  Screenshot("x11_sim_list_steptrace.png");
}

}  // namespace
