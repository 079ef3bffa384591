// Stepping over recursion against QEMU's NIOS II system emulator through the
// GDB back-end: the compiled fib program (tests/support/fib_program.h)
// reaches the places where a step ends in deeper frames first.  Step.Over,
// Go.Next, Go.Return and Go.Up end in the frame they started in, with the
// stack pointer and r2 that nios2-elf-gdb's nexti, next and finish show.
// The steps start in fib(6), so that the target passes few deeper frames.
// Skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "symbols/emusym.h"
#include "tests/support/fib_program.h"
#include "tests/support/qemu_debugger.h"

namespace {

using namespace fibprog;

constexpr int kSp = 27;

class RecursionLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartOn(ImagePath());
    if (IsSkipped() || HasFatalFailure()) return;
    EMU_ReadRegisters();
    AddSymbols();
  }
  static bool WaitStopped() {
    for (int i = 0; i < 600 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Reg(int index) { return EMU_RegisterContext(kRegCurrent)[index]; }
  static std::uint32_t Pc() { return Reg(kRegWordPc); }
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
    return b;
  }
  // Runs to the address the given time it is reached, with a breakpoint
  // that is deleted again.
  static void RunTo(std::uint32_t address, int times = 1) {
    ASSERT_TRUE(Run("Break.Set P:" + Hex(address))) << Key();
    for (int i = 0; i < times; ++i) {
      ASSERT_TRUE(Run("Go")) << Key();
      ASSERT_TRUE(WaitStopped());
      ASSERT_EQ(Pc(), address);
    }
    ASSERT_TRUE(Run("Break.Delete")) << Key();
  }
  static void Do(const std::string& command) {
    ASSERT_TRUE(Run(command)) << command << ": " << Key();
    ASSERT_TRUE(WaitStopped()) << command;
  }
};

TEST_F(RecursionLiveTest, StepOverAtTheRecursiveCallIsGdbsNexti) {
  RunTo(kFirstCall, 5);
  ASSERT_EQ(Reg(4), 5u);
  ASSERT_EQ(Reg(kSp), kFib6BodySp);
  ASSERT_TRUE(Run("Mode.Asm")) << Key();
  Do("Step.Over");
  EXPECT_EQ(Pc(), kAfterFirstCall);
  EXPECT_EQ(Reg(kSp), kFib6BodySp);
  EXPECT_EQ(Reg(2), kFib5);
  EXPECT_TRUE(EMU_MainBreakpointTable().sorted.empty());
}

TEST_F(RecursionLiveTest, GoNextOverTheRecursiveLineIsGdbsNext) {
  RunTo(kLine8, 5);
  ASSERT_TRUE(Run("Mode.Hll")) << Key();
  Do("Go.Next");
  EXPECT_EQ(Pc(), kLine9);
  EXPECT_EQ(Reg(kSp), kFib6BodySp);
  EXPECT_EQ(Reg(2), kFib5);
}

TEST_F(RecursionLiveTest, GoReturnFromTheMiddleOfTheRecursionIsGdbsFinish) {
  RunTo(kFirstCall, 5);
  ASSERT_TRUE(Run("Mode.Asm")) << Key();
  Do("Go.Return");
  EXPECT_EQ(Pc(), kFibRet);
  EXPECT_EQ(Reg(kSp), kFib6EntrySp);
  EXPECT_EQ(Reg(2), kFib6);
  Do("Step");
  EXPECT_EQ(Pc(), kAfterFirstCall);  // in fib(7)
  EXPECT_EQ(Reg(kSp), kFib6EntrySp);
}

TEST_F(RecursionLiveTest, GoReturnFromTheDeepestCallReturnsOneLevel) {
  RunTo(kBaseCase);
  ASSERT_EQ(Reg(4), 1u);
  ASSERT_TRUE(Run("Mode.Asm")) << Key();
  Do("Go.Return");
  EXPECT_EQ(Pc(), kFibRet);
  Do("Step");
  EXPECT_EQ(Pc(), kAfterFirstCall);
  EXPECT_EQ(Reg(kSp), kDeepestEntrySp);
  EXPECT_EQ(Reg(2), 1u);
}

TEST_F(RecursionLiveTest, GoUpFromARecursiveFrameEndsInItsCaller) {
  RunTo(kFirstCall, 6);  // fib(5) at its call of fib(4)
  ASSERT_TRUE(Run("Mode.Asm")) << Key();
  Do("Go.Up");
  EXPECT_EQ(Pc(), kAfterFirstCall);  // in fib(6), back from fib(5)
  EXPECT_EQ(Reg(kSp), kFib6BodySp);
  EXPECT_EQ(Reg(2), kFib5);
}

}  // namespace
