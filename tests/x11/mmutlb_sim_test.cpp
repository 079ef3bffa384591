// The TLB window on the built-in simulator with its MMU model and a real X
// server: a program writes three TLB entries with wrctl, "MMU.TLB" typed
// into the command line opens the window, and its rows show the entries'
// pages, index, way, process id and flags; entries never written show only
// their raw words (a screenshot is kept in the build directory).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/os.h"
#include "emu/emukez.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "simul/simul.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using namespace x11test;

std::string HexText(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// wrctl ctlN, rA
std::uint32_t Wrctl(int n, int ra) {
  return (static_cast<std::uint32_t>(ra) << 27) | (0x2Eu << 11) | (static_cast<std::uint32_t>(n) << 6) | 0x3A;
}

class MmuTlbDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    OS_SetClockHooks(simtest::TickingClock());
    simtest::SelectSimulator();
    EMU_ApplyKezMode();
    EMU_System().systemState = kSysDown;
    EMU_LockSystemModes();
    ASSERT_EQ(Run("SYStem.Option SIMMMU 0x815"), "");
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  void TearDown() override {
    simtest::ReleaseSimulator();
    DebuggerDisplayTest::TearDown();
  }
  static std::string Run(const std::string& line) { return simtest::Run(line); }
  static std::string Type(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Debugger());
    CBF_SetTypedText(line, -1);
    CBF_RunTypedLine();
    return std::string(WIN_MessageHelpKey());
  }
  void Show() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }
  static std::string Rows(const WindowRecord& w, int count) {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    std::string screen;
    for (int line = 0; line < count; ++line) screen += decoder.RowText(w.number, line) + "\n";
    return screen;
  }
  std::size_t sent_ = 0;
};

TEST_F(MmuTlbDisplayTest, TlbWindowShowsTheEntriesTheProgramWrote) {
  struct Written {
    std::uint32_t vpn, pid, way, acc;
  };
  const std::vector<Written> written = {
      {0x00400, 0x12, 0, 0x00000020u | (0x1Fu << 20)},
      {0x00401, 0x34, 1, 0x00000021u | (0x0Cu << 20)},
  };
  // The program at the kernel address 0xC0001000 (untranslated).
  std::uint32_t at = 0x1000;
  for (std::size_t i = 0; i < written.size(); ++i, at += 12) {
    ASSERT_EQ(SIMUL_BusWrite(0, at, 4, 5, Wrctl(8, 2)), 1);
    ASSERT_EQ(SIMUL_BusWrite(0, at + 4, 4, 5, Wrctl(10, 3)), 1);
    ASSERT_EQ(SIMUL_BusWrite(0, at + 8, 4, 5, Wrctl(9, 4)), 1);
  }
  ASSERT_EQ(Run("Register.Set PC 0xC0001000"), "");
  for (const Written& w : written) {
    ASSERT_EQ(Run("Register.Set R2 " + HexText(w.vpn << 2)), "");
    ASSERT_EQ(Run("Register.Set R3 " + HexText((w.way << 20) | (w.pid << 4) | (1u << 18))), "");
    ASSERT_EQ(Run("Register.Set R4 " + HexText(w.acc)), "");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(EMU_StepOnce(), 1);
  }
  ASSERT_EQ(Type("MMU.TLB"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Show();
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  EXPECT_GT(WaitForInk(info.pane, 200), 200);
  const std::string screen = Rows(*w, 10);
  EXPECT_NE(screen.find("idx way  pid    pageflags"), std::string::npos) << screen;
  // Entry 0: line 0, way 0; entry 3: line 1, way 1.
  EXPECT_NE(screen.find("00400000--00400FFF"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" 00  00  0012   G X W R C"), std::string::npos) << screen;
  EXPECT_NE(screen.find("00401000--00401FFF"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" 01  01  0034       W R"), std::string::npos) << screen;
  EXPECT_NE(screen.find("00001004 00C00021 00140340"), std::string::npos) << screen;
  // Entry 1 was never written: its raw words only, no range.
  const std::string row2 = Rows(*w, 3).substr(Rows(*w, 2).size());
  EXPECT_EQ(row2.find("--"), std::string::npos) << row2;
  EXPECT_NE(row2.find("01FFFFFF"), std::string::npos) << row2;
  Screenshot("x11_sim_mmu_tlb.png");
}

}  // namespace
