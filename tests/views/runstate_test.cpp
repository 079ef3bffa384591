// The run state as a user sees it on the built-in simulator: the state field
// of the status line as the screen requests carry it, STATE.RUN(), and the
// register and dump windows while the target runs.
#include <gtest/gtest.h>

#include <string>

#include "core/cbf.h"
#include "core/par.h"
#include "core/sys.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "symbols/emusym.h"
#include "emu/emusys.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "tests/support/sym_program.h"

namespace {

// The state field: the first field of the debugger's status fields (no
// core field on a single core).
constexpr int kStateField = 1;

class RunStateTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
    SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
    ASSERT_EQ(Run("SYStem.Up"), "");
    // 0x100: addi r2, r2, 1 (three times), then a loop on itself.
    ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x10800044 0x10800044 0x003FFF06"), "");
    ASSERT_EQ(Run("Register.Set PC 0x100"), "");
    ASSERT_EQ(Run("Register.Set R2 0"), "");
  }

  // One main-loop update: the redraw hooks of the debugger and the screen
  // requests of the pass.
  ScreenDecoder& Update(int passes = 1) {
    for (int i = 0; i < passes; ++i) SYS_UpdateWindows(0);
    for (std::size_t i = decoded_; i < ScreenRecorder::Requests().size(); ++i)
      decoder_.Apply(ScreenRecorder::Requests()[i].stream);
    decoded_ = ScreenRecorder::Requests().size();
    EXPECT_TRUE(decoder_.Errors().empty());
    return decoder_;
  }
  std::string StateField(int passes = 1) {
    Update(passes);
    const auto it = decoder_.statusFields.find(kStateField);
    if (it == decoder_.statusFields.end()) return "<none>";
    std::string text = it->second.second;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  int StateColour() const { return decoder_.statusFields.at(kStateField).first; }
  static int StateRun() {
    EXPECT_NE(CBF_EvaluateAddressText("STATE.RUN()", 0x7FFF), 0);
    return static_cast<int>(PAR_Result().I());
  }
  static bool WaitStopped() {
    for (int i = 0; i < 2000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }

  ScreenDecoder decoder_;
  std::size_t decoded_ = 0;
};

TEST_F(RunStateTest, TheStateFieldFollowsGoBreakAndABreakpointStop) {
  EXPECT_EQ(StateField(), "system ready");
  EXPECT_EQ(StateRun(), 0);

  ASSERT_EQ(Run("Go"), "");
  EXPECT_EQ(StateField(3), "running");
  EXPECT_EQ(StateColour(), 5);
  EXPECT_EQ(StateRun(), 1);

  ASSERT_EQ(Run("Break"), "");
  EXPECT_EQ(StateField(3), "stopped");
  EXPECT_EQ(StateRun(), 0);

  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Break.Set P:0x108"), "");
  ASSERT_EQ(Run("Go"), "");
  for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) Update();
  ASSERT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], 0x108u);
  // "going" while the stop is fresh, then the reason of the stop.
  EXPECT_EQ(StateField(12), "stopped at breakpoint");
  EXPECT_EQ(StateRun(), 0);
}

TEST_F(RunStateTest, AStepShowsSteppingThenWhereItStopped) {
  symtest::AddLine({0x100, 0x10B, 10});
  struct Case {
    const char* mode;
    const char* after;
  };
  for (const Case c : {Case{"Mode.Asm", "stopped"}, Case{"Mode.Mix", "stopped"}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(Run("Register.Set PC 0x100"), "");
    ASSERT_EQ(Run(c.mode), "");
    ASSERT_EQ(Run("Step"), "");
    EXPECT_EQ(StateField(), "stepping");
    EXPECT_EQ(StateField(12), c.after);
  }
  // In HLL mode a PC inside a source line says so.
  ASSERT_EQ(Run("Mode.Hll"), "");
  EXPECT_EQ(StateField(), "stopped (inside line)");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  EXPECT_EQ(StateField(), "stopped");
}

TEST_F(RunStateTest, TheRegisterWindowKeepsTheValuesOfTheLastStopWhileTheTargetRuns) {
  ASSERT_EQ(Run("Register.Set R2 0x1234"), "");
  ASSERT_EQ(Run("Register"), "");
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  Update();
  const int number = w->number;
  const auto row = [&](int line) { return decoder_.RowText(number, line); };
  int r2Line = -1;
  for (int line = 0; line < 12 && r2Line < 0; ++line)
    if (row(line).compare(0, 3, "R2 ") == 0) r2Line = line;
  ASSERT_GE(r2Line, 0);
  const std::string stopped = row(r2Line);
  ASSERT_NE(stopped.find(" 1234"), std::string::npos) << stopped;

  ASSERT_EQ(Run("Go"), "");
  Update(3);
  ASSERT_NE(EMU_RunState(), 0);
  EXPECT_EQ(row(r2Line), stopped);
  for (int line = 0; line < 12; ++line) EXPECT_EQ(row(line).find("timeout"), std::string::npos) << row(line);

  ASSERT_EQ(Run("Break"), "");
  Update(2);
  EXPECT_NE(row(r2Line), stopped);  // r2 counted on
}

TEST_F(RunStateTest, ARegisterWindowOpenedBeforeAGoShowsTheRegistersOfTheStopItWasOpenedIn) {
  // A script opens the window and starts the target before the first redraw.
  ASSERT_EQ(Run("Register.Set R2 0x1234"), "");
  ASSERT_EQ(Run("Register"), "");
  const int number = WIN_Current()->number;
  ASSERT_EQ(Run("Go"), "");
  Update();
  ASSERT_NE(EMU_RunState(), 0);
  bool found = false;
  for (int line = 0; line < 12; ++line) {
    const std::string text = decoder_.RowText(number, line);
    if (text.compare(0, 3, "R2 ") == 0) found = text.find(" 1234 ") != std::string::npos;
  }
  EXPECT_TRUE(found) << decoder_.RowText(number, 0);
}

TEST_F(RunStateTest, ARegisterWindowOpenedWhileTheTargetRunsSaysSo) {
  ASSERT_EQ(Run("Go"), "");
  ASSERT_EQ(Run("Register"), "");
  const int number = WIN_Current()->number;
  Update();
  EXPECT_EQ(decoder_.RowText(number, 0).find("target running"), 0u) << decoder_.RowText(number, 0);
}

struct DumpCase {
  const char* memAccess;
  bool live;  // the window follows the memory while the target runs
};

TEST_F(RunStateTest, TheDumpWindowIsLiveWhereMemoryCanBeReadWhileRunningElseKeepsItsContent) {
  for (const DumpCase c : {DumpCase{"CPU", true}, DumpCase{"Denied", false}}) {
    SCOPED_TRACE(c.memAccess);
    ASSERT_EQ(Run(std::string("SYStem.MemAccess ") + c.memAccess), "");
    // The loop stores r2 at 0x200: stw r2, 0x200(zero); addi r2, r2, 1; br.
    ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x00808015 0x10800044 0x003FFD06"), "");
    ASSERT_EQ(Run("Data.Set D:0x200 %Long 0x11111111"), "");
    ASSERT_EQ(Run("Register.Set PC 0x100"), "");
    ASSERT_EQ(Run("Register.Set R2 0"), "");
    ASSERT_EQ(Run("Data.dump D:0x200 /Long"), "");
    ASSERT_NE(WIN_At(0), nullptr);  // the second dump of the same address takes the first's window
    const int number = WIN_At(0)->number;
    Update();
    const auto row = [&] { return decoder_.RowText(number, 1); };  // below the header
    ASSERT_NE(row().find("11111111"), std::string::npos) << row();

    ASSERT_EQ(Run("Go"), "");
    for (int i = 0; i < 3000 && row().find("11111111") != std::string::npos; ++i) {
      EMU_PollStatus(0);
      Update();
      if (!c.live && i == 50) break;
    }
    ASSERT_NE(EMU_RunState(), 0);
    EXPECT_EQ(row().find("timeout"), std::string::npos) << row();
    if (c.live) {
      EXPECT_EQ(row().find("11111111"), std::string::npos) << row();
    } else {
      EXPECT_NE(row().find("11111111"), std::string::npos) << row();
    }
    ASSERT_EQ(Run("Break"), "");
    Update();
    EXPECT_EQ(row().find("11111111"), std::string::npos) << row();
  }
}

}  // namespace
