// Run control in VM mode: the Go and Step commands run the program in the
// simulator on the VM: image instead of starting the target, refuse what the
// simulator cannot honour, and Break leaves the mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/os.h"
#include "emu/simcore.h"
#include "emu/vmmode.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "emu/emusys.h"
#include "emu/emuvm.h"
#include "simul/simul.h"
#include "tests/support/sim_debugger.h"
#include "window/wininput.h"

namespace {

constexpr std::uint32_t kAddi1 = 0x10800044;  // addi r2, r2, 1
constexpr std::uint32_t kBreak = 0x003DA03A;
constexpr std::uint32_t kCall200 = 0x00002000;  // call 0x200
constexpr std::uint32_t kRet = 0xF800283A;

class VmRunTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  static std::uint32_t* Regs() { return EMU_RegisterContext(kRegCurrent); }
  static void Image(std::uint32_t address, const std::vector<std::uint32_t>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::uint8_t b[4];
      StoreU32LE(b, words[i]);
      AddressValue a{address + static_cast<std::uint32_t>(4 * i), kAccessVM};
      ASSERT_EQ(EMU_CompleteMessage(VM_WriteFromMessage(&a, 4, 4, b)), 1);
    }
  }
  static void SetPc(std::uint32_t pc) {
    Regs()[kRegWordPc] = pc;
    VM_RegistersChanged();
  }
  // VM mode with: 0x100 call 0x200; 0x104 addi; 0x108 addi; 0x10c break;
  // 0x200 addi; 0x204 ret.  r2 = 0, PC = 0x100.
  void VmProgram() {
    ASSERT_EQ(Run("VM.ON"), "");
    Image(0x100, {kCall200, kAddi1, kAddi1, kBreak});
    Image(0x200, {kAddi1, kRet});
    Regs()[2] = 0;
    Regs()[31] = 0;
    SetPc(0x100);
  }
  static void PollUntilStopped(int polls) {
    for (int i = 0; i < polls && EMU_RunState() != 0; ++i) EMU_PollStatus(0);
  }
};

TEST_F(VmRunTest, GoRunsTheImageBySimulationToTheAddressAndThenToTheBreak) {
  VmProgram();
  ASSERT_EQ(Run("Go 0x108"), "");
  EXPECT_EQ(Regs()[kRegWordPc], 0x108u);
  EXPECT_EQ(Regs()[2], 2u);  // the callee and the instruction after the call ran
  EXPECT_TRUE(VM_IsOn());
  // The target itself was never started.
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_FALSE(SIMUL_RunState().running);
  EXPECT_EQ(SIMCORE_State().registers[kNiosRegPc], 0u);

  ASSERT_EQ(Run("Go"), "");  // no address: until the break instruction
  EXPECT_EQ(Regs()[kRegWordPc], 0x10Cu);
  EXPECT_EQ(Regs()[2], 3u);
  EXPECT_EQ(EMU_RunState(), 0);
}

TEST_F(VmRunTest, AUserBreakEndsAnEndlessVmRun) {
  ASSERT_EQ(Run("VM.ON"), "");
  Image(0x100, {0x003FFF06});  // br 0x100: a loop on itself
  SetPc(0x100);
  Feed({kInputBreak});
  ASSERT_EQ(Run("Go"), "");
  EXPECT_EQ(Regs()[kRegWordPc], 0x100u);
  EXPECT_FALSE(VM_RunFlag());
  EXPECT_TRUE(VM_IsOn());
}

TEST_F(VmRunTest, SteppersRunTheSimulator) {
  VmProgram();
  ASSERT_EQ(Run("Mode.Asm"), "");
  ASSERT_EQ(Run("Step.Over"), "");  // over the call: to the instruction behind it
  EXPECT_EQ(Regs()[kRegWordPc], 0x104u);
  EXPECT_EQ(Regs()[2], 1u);
  ASSERT_EQ(Run("Go.Next"), "");
  EXPECT_EQ(Regs()[kRegWordPc], 0x108u);
  EXPECT_EQ(Regs()[2], 2u);
  ASSERT_EQ(Run("Step"), "");  // one instruction
  EXPECT_EQ(Regs()[kRegWordPc], 0x10Cu);
  EXPECT_EQ(Regs()[2], 3u);
  ASSERT_EQ(Run("Step.Over"), "");  // not a call: one instruction (the break stays)
  EXPECT_EQ(Regs()[kRegWordPc], 0x10Cu);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(SIMCORE_State().registers[kNiosRegPc], 0u);
}

TEST_F(VmRunTest, WhatTheSimulatorCannotHonourIsRefused) {
  VmProgram();
  ASSERT_EQ(Run("Mode.Hll"), "");
  const char* const lines[] = {
      "Go 0x104--0x108",   // a range
      "Go 0x108 /Write",   // another breakpoint type
      "Go 0x108 /COUNT 2", // an option
      "Break 0x108",       // a breakpoint with an address
      "Break.Set 0x108",
      "Break /Onchip",
      "Step.Over",  // an HLL step over
  };
  for (const char* line : lines) {
    EXPECT_EQ(Run(line), "#emu_errvmact") << line;
    EXPECT_TRUE(VM_IsOn()) << line;
    EXPECT_EQ(Regs()[kRegWordPc], 0x100u) << line;
    EXPECT_EQ(Regs()[2], 0u) << line;
  }
  for (const BreakpointEntry& e : EMU_Breakpoints()) EXPECT_EQ(e.state, 0) << "a breakpoint was set";
}

TEST_F(VmRunTest, BreakAloneLeavesTheModeAndWritesTheRegistersBack) {
  VmProgram();
  ASSERT_EQ(Run("Go 0x108"), "");
  ASSERT_EQ(Run("Break"), "");
  EXPECT_FALSE(VM_IsOn());
  EXPECT_EQ(SIMCORE_State().registers[kNiosRegPc], 0x108u);
  EXPECT_EQ(SIMCORE_State().registers[2], 2u);
  std::string state = EMU_StateText(nullptr);
  EXPECT_NE(state.substr(0, 2), "VM");
}

}  // namespace
