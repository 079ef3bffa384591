// Stepping over recursion on the built-in simulator: the compiled fib program
// (tests/support/fib_program.h) reaches the places where a step ends (the
// return of a call, the next line, the function's return) in deeper frames
// first.  Step.Over, Go.Next, Go.Return and Go.Up must end in the frame they
// started in, with the values nios2-elf-gdb shows for the same program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "tests/support/fib_program.h"
#include "tests/support/sim_debugger.h"

namespace {

using namespace fibprog;

constexpr int kSp = 27;

class RecursionTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    for (const std::string& line : LoadCommands()) ASSERT_EQ(Run(line), "") << line;
    ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
    AddSymbols();
  }

  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Reg(int index) { return EMU_RegisterContext(kRegCurrent)[index]; }
  static std::uint32_t Pc() { return Reg(kRegWordPc); }

  // Runs to the address the given time it is reached, with a breakpoint
  // that is deleted again.
  static void RunTo(std::uint32_t address, int times = 1) {
    ASSERT_EQ(Run("Break.Set P:0x" + Hex(address)), "");
    for (int i = 0; i < times; ++i) {
      ASSERT_EQ(Run("Go"), "");
      ASSERT_TRUE(WaitStopped());
      ASSERT_EQ(Pc(), address);
    }
    ASSERT_EQ(Run("Break.Delete"), "");
  }
  // Runs the command and waits for the target to stop.
  static void Do(const std::string& command) {
    ASSERT_EQ(Run(command), "") << command;
    ASSERT_TRUE(WaitStopped()) << command;
  }
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
    return b;
  }
};

// At the recursive call of fib(10): the first time the call is reached.
struct OverCase {
  const char* mode;
  std::uint32_t from;
  const char* command;
  std::uint32_t pc;  // where gdb's nexti or next ends
};

TEST_F(RecursionTest, StepOverAndGoNextAtTheRecursiveCallEndInTheCallersFrame) {
  const OverCase cases[] = {
      {"Mode.Asm", kFirstCall, "Step.Over", kAfterFirstCall},  // nexti
      {"Mode.Asm", kFirstCall, "Go.Next", kAfterFirstCall},    // nexti
      {"Mode.Hll", kLine8, "Step.Over", kLine9},               // next
      {"Mode.Hll", kLine8, "Go.Next", kLine9},                 // next
  };
  for (const OverCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.command);
    ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
    RunTo(c.from);
    ASSERT_EQ(Reg(kSp), kFib10BodySp);
    ASSERT_EQ(Run(c.mode), "");
    Do(c.command);
    EXPECT_EQ(Pc(), c.pc);
    EXPECT_EQ(Reg(kSp), kFib10BodySp);
    EXPECT_EQ(Reg(2), kFib9);
    EXPECT_TRUE(EMU_MainBreakpointTable().sorted.empty());  // the temporaries are gone
  }
}

TEST_F(RecursionTest, GoReturnFromTheMiddleOfTheRecursionReturnsThatFrame) {
  RunTo(kFirstCall);
  ASSERT_EQ(Run("Mode.Asm"), "");
  Do("Go.Return");
  EXPECT_EQ(Pc(), kFibRet);
  EXPECT_EQ(Reg(kSp), kFib10EntrySp);
  EXPECT_EQ(Reg(2), kFib10);
  // One step more is gdb's finish.
  Do("Step");
  EXPECT_EQ(Pc(), kRunAfterCall);
  EXPECT_EQ(Reg(kSp), kFib10EntrySp);
}

TEST_F(RecursionTest, GoReturnAndGoUpFromTheDeepestCallReturnOneLevel) {
  for (const char* command : {"Go.Return", "Go.Up"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
    ASSERT_EQ(Run("Mode.Asm"), "");
    RunTo(kBaseCase);  // fib(1), called by fib(2)
    ASSERT_EQ(Reg(4), 1u);
    Do(command);
    if (std::string(command) == "Go.Return") {
      EXPECT_EQ(Pc(), kFibRet);
      Do("Step");
    }
    EXPECT_EQ(Pc(), kAfterFirstCall);
    EXPECT_EQ(Reg(kSp), kDeepestEntrySp);
    EXPECT_EQ(Reg(2), 1u);
  }
}

TEST_F(RecursionTest, GoUpFromARecursiveFramePassesItsOwnReturnPlace) {
  // fib(9) at its call of fib(8) returns to the place behind the same call
  // in fib(10); fib(9) itself gets there first, below its entry.
  RunTo(kFirstCall, 2);
  ASSERT_EQ(Reg(4), 8u);
  ASSERT_EQ(Run("Mode.Asm"), "");
  Do("Go.Up");
  EXPECT_EQ(Pc(), kAfterFirstCall);
  EXPECT_EQ(Reg(kSp), kFib10BodySp);
  EXPECT_EQ(Reg(2), kFib9);
}

TEST_F(RecursionTest, ABreakpointWhereTheStepEndsStopsTheDeeperFrameAllTheSame) {
  RunTo(kFirstCall);
  ASSERT_EQ(Run("Break.Set P:0x" + Hex(kAfterFirstCall)), "");
  ASSERT_EQ(Run("Mode.Asm"), "");
  Do("Step.Over");
  EXPECT_EQ(Pc(), kAfterFirstCall);
  EXPECT_LT(Reg(kSp), kFib10BodySp);  // in fib(2), back from fib(1)
  EXPECT_EQ(Reg(2), 1u);
}

}  // namespace
