// Stepping of a Java program on the built-in simulator: the hand-written
// NIOS II interpreter of tests/views/fixtures/javainterp.s (made by
// make_javainterp.sh) runs the byte code of three small methods, keeps IP in
// r4, FP in r5, SP in r6, and passes its stop point before every byte code.
// The steps must be runs of the interpreter to that stop point, not machine
// single steps: the tests count the target's starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emubreak.h"
#include "emu/emuhooks.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sym_program.h"
#include "views/javamap.h"
#include "views/javastep.h"
#include "views/varunwind.h"
#include "window/wininput.h"

namespace {

std::string Interpreter() { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/javainterp.elf"; }

constexpr std::uint32_t kStart = 0x10000000;
constexpr std::uint32_t kVmStop = 0x10000100;
constexpr std::uint32_t kCode = 0x10001000;        // main
constexpr std::uint32_t kTwice = kCode + 0x40;
constexpr std::uint32_t kSpin = kCode + 0x80;
constexpr std::uint32_t kFrames = 0x10002000;
constexpr std::uint32_t kDone = 0x10000300;         // outside the interpreter
constexpr AccessWord kJ = 0x000B0000u;

// The target's starts (runs and single steps alike).
int g_starts = 0;

class JavaStepTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Interpreter() + " /NOSYMBOL"), "") << Message();
    JAVA_MapReset();
    ASSERT_EQ(Run("Java.MAP.VM P:0x10000100--0x100002FF"), "");
    for (const char* reg : {"IP REGISTER R4", "FP REGISTER R5", "SP REGISTER R6"})
      ASSERT_EQ(Run(std::string("Java.MAP.") + reg + " P:0x10000100--0x100002FF"), "") << reg;
    ASSERT_EQ(Run("Java.MAP.VMSTOP P:0x10000100"), "");
    // The methods and their lines, in the byte-code space.
    symtest::AddFunction(symtest::Function{kCode, kCode + 16, "Steps.main", {}, kJ});
    symtest::AddFunction(symtest::Function{kTwice, kTwice + 3, "Steps.twice", {}, kJ});
    symtest::AddFunction(symtest::Function{kSpin, kSpin + 2, "Steps.spin", {}, kJ});
    const symtest::Line lines[] = {{kCode, kCode + 1, 10, kJ},      {kCode + 2, kCode + 6, 11, kJ},
                                   {kCode + 7, kCode + 15, 12, kJ}, {kCode + 16, kCode + 16, 13, kJ},
                                   {kTwice, kTwice + 3, 20, kJ},    {kSpin, kSpin + 2, 30, kJ}};
    for (const symtest::Line& l : lines) symtest::AddLine(l);
    ASSERT_EQ(Run("Java.ON"), "");
    ASSERT_EQ(Run("Mode.Asm"), "");
    ASSERT_EQ(Run("Register.Set PC " + Hex(kStart)), "");
    views_ = EMU_Views();
    EmuViewHooks counting = views_;
    Saved() = views_.eventLog;
    counting.eventLog = [](int kind) {
      if (kind == kEmuEventStarted) ++g_starts;
      Saved()(kind);
    };
    EMU_RegisterViewHooks(counting);
    // From native code Go.JAVA runs to the interpreter's first stop.
    ASSERT_EQ(Run("Go.JAVA"), "");
    ASSERT_EQ(Ip(), kCode);
  }
  void TearDown() override {
    EMU_RegisterViewHooks(views_);
    Run("Java.RESet");
    symtest::Clear();
    LoadTest::TearDown();
  }
  static void (*&Saved())(int) {
    static void (*saved)(int) = nullptr;
    return saved;
  }
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
  }
  static const std::uint32_t* Frame() { return EMU_RegisterContext(kRegCurrent); }
  static std::uint32_t Ip() { return Frame()[kFrameWordVmPc]; }
  static std::uint32_t Fp() { return Frame()[kFrameWordVmFp]; }
  static std::uint32_t Pc() { return Frame()[kRegWordPc]; }
  // Runs the command and answers the starts of the target it took.
  int Starts(const std::string& command) {
    g_starts = 0;
    EXPECT_EQ(Run(command), "") << command;
    return g_starts;
  }
  // The local of the frame (slot n).
  std::uint32_t Local(std::uint32_t frame, int n) const {
    const std::vector<std::uint8_t> m = Memory(frame + 16 + 4 * static_cast<std::uint32_t>(n), 4);
    return m[0] | m[1] << 8 | m[2] << 16 | static_cast<std::uint32_t>(m[3]) << 24;
  }
  // Byte-code steps until the IP is there.
  void StepTo(std::uint32_t ip) {
    for (int i = 0; i < 40 && Ip() != ip; ++i) ASSERT_EQ(Run("Step"), "");
    ASSERT_EQ(Ip(), ip);
  }
  EmuViewHooks views_;
};

// Step executes one byte code, in one run of the interpreter to its stop
// point (not one machine step per instruction: a byte code takes the
// interpreter at least eight), and leaves no breakpoint.  The two starts
// are the step off the stop point's breakpoint and the run.
TEST_F(JavaStepTest, StepIsOneRunPerByteCode) {
  const std::uint32_t expected[] = {kCode + 1, kCode + 2, kCode + 3, kTwice, kTwice + 1};
  for (const std::uint32_t ip : expected) {
    EXPECT_EQ(Starts("Step"), 2);
    EXPECT_EQ(Ip(), ip);
    EXPECT_EQ(Pc(), kVmStop);
    EXPECT_EQ(Frame()[kFrameWordVm], 1u);
  }
  // The invocation made a frame of its own.
  EXPECT_EQ(Fp(), kFrames + 64);
  for (const BreakpointEntry& e : EMU_Breakpoints()) EXPECT_EQ(e.state, 0) << std::hex << e.start.offset;
}

// Go.JAVA is offered only while the awareness is on; without it a step in
// the interpreter is a machine step again.
TEST_F(JavaStepTest, WithoutTheAwarenessStepsAreMachineSteps) {
  ASSERT_EQ(Run("Java.OFF"), "");
  EXPECT_EQ(Run("Go.JAVA"), "##cbf_lockcomm");
  EXPECT_EQ(Starts("Step"), 1);
  EXPECT_EQ(Pc(), kVmStop + 4);
  EXPECT_EQ(Frame()[kFrameWordVm], 0u);
  ASSERT_EQ(Run("Java.ON"), "");
  ASSERT_EQ(Run("Go.JAVA"), "");
  EXPECT_EQ(Ip(), kCode + 1);
}

// A step from inside the interpreter's work on a byte code whose IP has
// moved already comes to the stop point with the IP unchanged: the byte
// code after it is run too (once).
TEST_F(JavaStepTest, RunThatLeavesTheIpAloneIsRunOnceMore) {
  ASSERT_EQ(Run("Java.OFF"), "");
  ASSERT_EQ(Run("Step"), "");
  ASSERT_EQ(Run("Step"), "");
  ASSERT_EQ(Run("Java.ON"), "");
  ASSERT_EQ(Pc(), kVmStop + 8);
  ASSERT_EQ(Ip(), kCode + 1);
  // A run to the stop point, then the step off it and one more run.
  EXPECT_EQ(Starts("Step"), 3);
  EXPECT_EQ(Ip(), kCode + 2);
  EXPECT_EQ(Pc(), kVmStop);
}

// A user break ends a line step at once, with the "interrupted" message.
TEST_F(JavaStepTest, UserBreakEndsTheLineStep) {
  ASSERT_EQ(Run("Mode.Hll"), "");
  StepTo(kCode + 7);
  WIN_SetBreakFlag(true);
  ASSERT_EQ(Run("Step"), "");
  WIN_SetBreakFlag(false);
  // The loop of the line runs four times; the break ends it in the first
  // byte code (the run itself may be broken before it gets anywhere).
  EXPECT_LE(Ip(), kCode + 8);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_NE(Message().find("interrupted"), std::string::npos) << Message();
}

// A breakpoint on byte code is not written into it as a break instruction
// when the target runs: the interpreter reads the byte code unchanged; a
// byte-code step that comes to it stops there.
TEST_F(JavaStepTest, BreakpointOnByteCodeLeavesTheByteCodeAlone) {
  const std::vector<std::uint8_t> code = Memory(kCode, 17);
  ASSERT_EQ(Run("Break.Set J:" + Hex(kCode + 3)), "") << Message();
  ASSERT_EQ(Run("Break.Set " + Hex(kDone)), "");
  ASSERT_EQ(Run("Go"), "");
  for (int i = 0; i < 100 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  ASSERT_EQ(Pc(), kDone);
  // twice ran with the argument 2, and main to its return.
  EXPECT_EQ(Local(kFrames + 64, 0), 2u);
  EXPECT_EQ(Local(kFrames, 1), 0u);
  EXPECT_EQ(Memory(kCode, 17), code);
  ASSERT_EQ(Run("Register.Set PC " + Hex(kStart)), "");
  ASSERT_EQ(Run("Go.JAVA"), "");
  ASSERT_EQ(Run("Mode.Hll"), "");
  ASSERT_EQ(Run("Step.Over"), "");
  EXPECT_EQ(Ip(), kCode + 2);
  ASSERT_EQ(Run("Step.Over"), "");
  EXPECT_EQ(Ip(), kCode + 3);
}

// Step.Over over an invocation stops at the byte code after it in the same
// frame, with the method's result stored; over any other byte code it is a
// plain step.  Go.Up from the invoked method comes back to its caller.
TEST_F(JavaStepTest, StepOverAndGoUpComeBackToTheCaller) {
  StepTo(kCode + 3);
  ASSERT_EQ(Run("Step.Over"), "");
  EXPECT_EQ(Ip(), kCode + 6);
  EXPECT_EQ(Fp(), kFrames);
  ASSERT_EQ(Run("Step.Over"), "");
  EXPECT_EQ(Ip(), kCode + 7);
  EXPECT_EQ(Local(kFrames, 1), 4u);
  // Into twice and up again.
  ASSERT_EQ(Run("Register.Set PC " + Hex(kStart)), "");
  ASSERT_EQ(Run("Go.JAVA"), "");
  StepTo(kTwice + 1);
  ASSERT_EQ(Fp(), kFrames + 64);
  ASSERT_EQ(Run("Go.Up"), "");
  EXPECT_EQ(Ip(), kCode + 6);
  EXPECT_EQ(Fp(), kFrames);
}

// A line step runs to the next line; in HLL mode Step into an invocation
// stops at the invoked method's first line, Step.Over passes it.
TEST_F(JavaStepTest, LineStepsReachTheNextLine) {
  ASSERT_EQ(Run("Mode.Hll"), "");
  struct Case {
    const char* command;
    std::uint32_t ip;
    std::uint32_t fp;
  };
  const Case cases[] = {
      {"Step", kCode + 2, kFrames},        // line 10 to 11
      {"Step", kTwice, kFrames + 64},      // into twice
      {"Step.Over", kCode + 7, kFrames},   // twice returns into line 11, which ends
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.command), "") << c.command;
    EXPECT_EQ(Ip(), c.ip) << c.command;
    EXPECT_EQ(Fp(), c.fp) << c.command;
  }
  // Go.Up from twice comes back into the middle of line 11 and, in HLL
  // mode, goes on to the next line.
  ASSERT_EQ(Run("Register.Set PC " + Hex(kStart)), "");
  ASSERT_EQ(Run("Go.JAVA"), "");
  ASSERT_EQ(Run("Step"), "");
  ASSERT_EQ(Run("Step"), "");
  ASSERT_EQ(Ip(), kTwice);
  ASSERT_EQ(Run("Go.Up"), "");
  EXPECT_EQ(Ip(), kCode + 7);
  EXPECT_EQ(Fp(), kFrames);
  // Line 11 again, stepped over as a whole.
  ASSERT_EQ(Run("Register.Set PC " + Hex(kStart)), "");
  ASSERT_EQ(Run("Go.JAVA"), "");
  ASSERT_EQ(Run("Step.Over"), "");
  ASSERT_EQ(Ip(), kCode + 2);
  ASSERT_EQ(Run("Step.Over"), "");
  EXPECT_EQ(Ip(), kCode + 7);
  EXPECT_EQ(Local(kFrames, 1), 4u);
}

// The loop of line 12 branches back into the middle of the line: the flow
// walk visits each start once, stops only past the line, and the step runs
// the loop to its end.
TEST_F(JavaStepTest, LineThatJumpsBackIntoItselfIsWalkedOnce) {
  ASSERT_EQ(Run("Mode.Hll"), "");
  StepTo(kCode + 7);
  ASSERT_EQ(JAVA_CollectStops(AddressValue{kCode + 7, kJ}, kCode + 15, kJavaFlowLineStep), 1);
  const JavaFlowLists& lists = JAVA_FlowLists();
  EXPECT_EQ(lists.visited, (std::vector<std::uint32_t>{kCode + 7, kCode + 8}));
  ASSERT_EQ(lists.stops.size(), 1u);
  EXPECT_EQ(lists.stops[0].offset, kCode + 16);
  EXPECT_TRUE(lists.points.empty());
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(Ip(), kCode + 16);
  EXPECT_EQ(Local(kFrames, 1), 0u);
}

// Go.Return stops at the method's return byte code, in its own frame; a
// method whose remaining code has no return cannot be left that way, and
// byte code without a method has no return point.
TEST_F(JavaStepTest, GoReturnRunsToTheReturnOfTheMethod) {
  StepTo(kTwice);
  ASSERT_EQ(Run("Go.Return"), "");
  EXPECT_EQ(Ip(), kTwice + 3);
  EXPECT_EQ(Fp(), kFrames + 64);
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(Ip(), kCode + 6);
  EXPECT_EQ(Fp(), kFrames);
  struct Case {
    std::uint32_t ip;
    const char* key;
  };
  const Case cases[] = {{kSpin, "#emu_nogoret2"}, {kCode + 0x60, "#emu_nofunc"}};
  for (const Case& c : cases) {
    // Java.ON reads the VM registers again.
    ASSERT_EQ(Run("Register.Set R4 " + Hex(c.ip)), "");
    ASSERT_EQ(Run("Java.ON"), "");
    ASSERT_EQ(Ip(), c.ip);
    EXPECT_EQ(Run("Go.Return"), c.key);
    EXPECT_EQ(Pc(), kVmStop);
  }
}

// With more VMSTOP ranges than the simulator has comparators the byte-code
// step single-steps machine instructions to the next stop point.
TEST_F(JavaStepTest, TooManyStopPointsFallBackToMachineSteps) {
  ASSERT_EQ(Run("Break.SELect Program Onchip"), "");
  for (std::uint32_t i = 0; i < 10; ++i)
    ASSERT_EQ(Run("Java.MAP.VMSTOP P:" + Hex(0x10000200 + 8 * i)), "") << i;
  const int starts = Starts("Step");
  EXPECT_EQ(Ip(), kCode + 1);
  EXPECT_EQ(Pc(), kVmStop);
  // iconst_2 takes the interpreter nine instructions.
  EXPECT_GE(starts, 8);
  for (const BreakpointEntry& e : EMU_Breakpoints()) EXPECT_EQ(e.state, 0) << std::hex << e.start.offset;
  ASSERT_EQ(Run("Break.SELect Program AUTO"), "");
}

}  // namespace
