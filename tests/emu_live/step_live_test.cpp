// Stepping against QEMU's NIOS II system emulator through the GDB back-end,
// with a hand-encoded program in RAM:
//   0x10000000  call f
//   0x10000004  addi r3, r3, 1
//   0x10000008  br .
//   0x1000000C  nop
//   0x10000010  f: addi r2, r2, 5
//   0x10000014  ret
// Step.Over, Go.Return and Go.Next run with temporary breakpoints.  Skips
// when QEMU is not installed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "drivers/drvgdb.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "symbols/emusym.h"
#include "emu/emusys.h"
#include "tests/support/core_fixture.h"
#include "tests/support/qemu_debugger.h"
#include "window/win.h"
#include "window/windef.h"
#include "tests/support/sym_program.h"

namespace {

constexpr std::uint32_t kRam = 0x10000000;  // nios2-generic-nommu
constexpr std::uint32_t kCall = kRam;
constexpr std::uint32_t kAfterCall = kRam + 4;
constexpr std::uint32_t kF = kRam + 0x10;
constexpr std::uint32_t kFRet = kRam + 0x14;

const std::vector<std::uint32_t> kProgram = {
    0x00000100,  // call 0x10000010
    0x18C00044,  // addi r3, r3, 1
    0x003FFF06,  // br .
    0x0001883A,  // nop
    0x10800144,  // addi r2, r2, 5
    0xF800283A,  // ret
};

class StepLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartOn(qemugdb::WriteImage(dir_ / "prog.bin", kProgram));
    if (IsSkipped() || HasFatalFailure()) return;
    EMU_ReadRegisters();
  }
  static bool WaitStopped() {
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Reg(int index) {
    EMU_ReadRegisters();
    return EMU_RegisterContext(kRegCurrent)[index];
  }

};

TEST_F(StepLiveTest, StepOverTheCallLeavesThePcBehindItWithTheCalleeDone) {
  ASSERT_EQ(Reg(kRegWordPc), kCall);
  const std::uint32_t r2 = Reg(2);
  ASSERT_TRUE(Run("Mode.Asm")) << Key();
  ASSERT_TRUE(Run("Step.Over")) << Key();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(Reg(kRegWordPc), kAfterCall);
  EXPECT_EQ(Reg(2), r2 + 5);
  EXPECT_TRUE(EMU_MainBreakpointTable().sorted.empty());  // the temporary breakpoint is gone
}

TEST_F(StepLiveTest, GoReturnInsideTheFunctionStopsAtItsReturn) {
  symtest::AddFunction(kF, kF + 7, "f");
  ASSERT_TRUE(Run("Step.Asm")) << Key();
  ASSERT_EQ(Reg(kRegWordPc), kF);
  ASSERT_TRUE(Run("Go.Return")) << Key();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(Reg(kRegWordPc), kFRet);
  // One more step returns to the caller.
  ASSERT_TRUE(Run("Step.Asm")) << Key();
  EXPECT_EQ(Reg(kRegWordPc), kAfterCall);
}

TEST_F(StepLiveTest, GoNextAtTheCallStopsAtTheNextInstruction) {
  const std::uint32_t r2 = Reg(2);
  ASSERT_TRUE(Run("Mode.Asm")) << Key();
  ASSERT_TRUE(Run("Go.Next")) << Key();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(Reg(kRegWordPc), kAfterCall);
  EXPECT_EQ(Reg(2), r2 + 5);
}

TEST_F(StepLiveTest, GoReturnOutsideAFunctionIsRefused) {
  EXPECT_FALSE(Run("Go.Return"));
  EXPECT_EQ(Key(), "#emu_nofunc");
}

}  // namespace
