// Terminals on the built-in simulator: a buffered memory terminal takes the
// target's output from simulated memory and acknowledges it there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/term.h"
#include "emu/emupoll.h"
#include "simul/simul.h"
#include "tests/support/sim_debugger.h"
#include "tests/support/slot_recorder.h"
#include "trace/cts.h"
#include "window/windef.h"

namespace {

constexpr std::uint32_t kOut = 0x10000;
constexpr std::uint32_t kIn = 0x10200;

class TermSimTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run("TERM.METHOD BUFFERE"), "");
    ASSERT_EQ(Run("TERM D:0x10000 D:0x10200"), "");
    t_ = TERM_Slot(0);
    ASSERT_NE(t_, nullptr);
  }
  void TearDown() override {
    TERM_ResetDefaults();
    SimDebuggerTest::TearDown();
  }
  static void Write(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(SIMUL_WriteBlock(bytes.data(), 0, address, static_cast<std::uint32_t>(bytes.size()), 1), 1);
  }
  static std::uint8_t Byte(std::uint32_t address) {
    std::uint8_t b = 0xEE;
    SIMUL_ReadBlock(&b, 0, address, 1, 1);
    return b;
  }
  // The target puts a piece of at most 255 bytes out.
  static void Output(const std::string& text) {
    std::vector<std::uint8_t> block{static_cast<std::uint8_t>(text.size()), 0, 0, 0};
    block.insert(block.end(), text.begin(), text.end());
    Write(kOut, block);
  }
  TerminalRecord* t_ = nullptr;
};

TEST_F(TermSimTest, ThreeHundredBytesArriveInPiecesOfAtMost255) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('A' + i % 26);
  Output(text.substr(0, 255));
  EXPECT_TRUE(TERM_Poll(*t_, 0));
  EXPECT_EQ(Byte(kOut), 0);  // acknowledged in the target
  Output(text.substr(255));
  EXPECT_TRUE(TERM_Poll(*t_, 0));
  std::string shown;
  for (int line = 0; line < 4; ++line) shown += TERM_LineText(*t_, line);
  EXPECT_EQ(shown, text);
}

TEST_F(TermSimTest, OutToATargetThatTakesNothingBeepsAfterOneSecond) {
  Write(kIn, {1});  // the last input was never taken
  const std::string values = " \"" + std::string(1000, 'A') + "\"";
  SlotRecorder::Clear();
  EXPECT_EQ(Run("TERM.OUT D:0x10200" + values), "");
  int beeps = 0;
  for (const auto& c : SlotRecorder::CallsOf(7, 0x10)) beeps += !c.args.empty() && c.args[0] == (261 & 0xFF);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Byte(kIn), 1);
  EXPECT_EQ(Byte(kIn + 4), 0);  // nothing was written
}

TEST_F(TermSimTest, ItsAddressesAreHostChannelsOfTheSimulatorWhileItIsOpen) {
  std::uint32_t low = 0, high = 0;
  SIMUL_HostChannelSpan(&low, &high);
  EXPECT_EQ(low, kOut);
  EXPECT_EQ(high, kIn);
  WIN_Close(*t_->window);
  SIMUL_HostChannelSpan(&low, &high);
  EXPECT_GT(low, high);
}

// A terminal of the simulator-port method: simulated devices take its input
// through the port callbacks and entries and put their output there.
class TermSimPortTest : public SimDebuggerTest {
 protected:
  static constexpr std::uint32_t kPortOut = 0x20000;
  static constexpr std::uint32_t kPortIn = 0x20004;
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run("TERM.METHOD SIM"), "");
    ASSERT_EQ(Run("TERM D:0x20000 D:0x20004"), "");
    t_ = TERM_Slot(0);
    ASSERT_NE(t_, nullptr);
  }
  void TearDown() override {
    CTS_State().active = false;
    TERM_ResetDefaults();
    SimDebuggerTest::TearDown();
  }
  static int Notified(void* user, std::uint32_t port, int character) {
    static_cast<std::vector<std::pair<std::uint32_t, int>>*>(user)->push_back({port, character});
    return 0;
  }
  TerminalRecord* t_ = nullptr;
};

TEST_F(TermSimPortTest, TheEntriesMoveCharactersBothWays) {
  std::vector<std::pair<std::uint32_t, int>> notified;
  ASSERT_NE(SIMUL_RegisterTerminalCallback(&Notified, &notified, kPortIn), 0);
  // Nothing pending: ready for output; other ports have no terminal.
  EXPECT_EQ(SIMUL_StateTerminal(kPortOut), 2);
  for (const std::uint32_t port : {kPortIn, 0x30000u}) {
    EXPECT_EQ(SIMUL_StateTerminal(port), 16) << port;
    EXPECT_EQ(SIMUL_ReadTerminal(port), -1) << port;
    EXPECT_EQ(SIMUL_WriteTerminal(port, 'x'), -1) << port;
  }
  // Output of the device is shown at once.
  for (const char ch : std::string("hi")) EXPECT_EQ(SIMUL_WriteTerminal(kPortOut, ch), ch);
  EXPECT_EQ(TERM_LineText(*t_, 0), "hi");
  // A typed key becomes the pending input; the device is told at its port.
  std::uint8_t* place = nullptr;
  ASSERT_EQ(TERM_GetInputSpace(*t_, &place), 1);
  place[0] = 'k';
  EXPECT_EQ(TERM_SendInput(*t_, 1), 1);
  EXPECT_EQ(notified, (std::vector<std::pair<std::uint32_t, int>>{{kPortIn, 'k'}}));
  EXPECT_EQ(TERM_GetInputSpace(*t_, &place), 0);  // until the device takes it
  EXPECT_EQ(SIMUL_StateTerminal(kPortOut), 3);
  EXPECT_EQ(SIMUL_ReadTerminal(kPortOut), 'k');
  EXPECT_EQ(SIMUL_ReadTerminal(kPortOut), -1);
  EXPECT_EQ(SIMUL_StateTerminal(kPortOut), 2);
}

TEST_F(TermSimPortTest, OutputThatIsNotTakenYetRefusesTheNextCharacter) {
  CTS_State().active = true;  // a reconstructed context: the terminal takes nothing
  EXPECT_EQ(SIMUL_WriteTerminal(kPortOut, 'a'), 'a');
  EXPECT_EQ(SIMUL_StateTerminal(kPortOut), 0);
  EXPECT_EQ(SIMUL_WriteTerminal(kPortOut, 'b'), -1);
  CTS_State().active = false;
  EXPECT_EQ(SIMUL_StateTerminal(kPortOut), 0);  // polled after the state is read
  EXPECT_EQ(TERM_LineText(*t_, 0), "a");
  EXPECT_EQ(SIMUL_StateTerminal(kPortOut), 2);
}

// A terminal served at stops: the target stops at the terminal's PC with a
// byte in its output cell; the stop evaluation serves it and lets the target
// go on. Stops elsewhere stand and move nothing.
class TermStopTest : public SimDebuggerTest {
 protected:
  void TearDown() override {
    TERM_ResetDefaults();
    SimDebuggerTest::TearDown();
  }
};

TEST_F(TermStopTest, StopsAtTheTerminalsPcAreServedAndGoOn) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  ASSERT_EQ(Run("TERM.METHOD SINGLEC 0x200"), "");
  ASSERT_EQ(Run("TERM D:0x10000 D:0x10200"), "");
  TerminalRecord* t = TERM_Slot(0);
  ASSERT_NE(t, nullptr);
  struct Case {
    const char* pc;
    int result;
    std::uint8_t left;  // the output cell afterwards
    const char* shown;
  };
  const Case cases[] = {
      {"0x300", 1, 'A', ""},
      {"0x200", 0, 0, "A"},
  };
  for (const Case& c : cases) {
    const std::uint8_t a = 'A';
    ASSERT_EQ(SIMUL_WriteBlock(&a, 0, kOut, 1, 1), 1);
    ASSERT_EQ(Run(std::string("Register.Set PC ") + c.pc), "");
    EMU_ResetStopEvaluation();
    EXPECT_EQ(EMU_EvaluateStop(), c.result) << c.pc;
    std::uint8_t b = 0xEE;
    SIMUL_ReadBlock(&b, 0, kOut, 1, 1);
    EXPECT_EQ(b, c.left) << c.pc;
    EXPECT_EQ(TERM_LineText(*t, 0), c.shown) << c.pc;
  }
}

}  // namespace
