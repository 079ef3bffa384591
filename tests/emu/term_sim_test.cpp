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
