// A line step into a function against QEMU's NIOS II system emulator
// through the GDB back-end, over the -O0 C program of
// tests/symbols/fixtures/optlines (c-o0.elf) with its source moved away:
// the step into fact(5) stops where nios2-elf-gdb's "step" stops on QEMU
// (c-o0.steps), behind the prologue, with n = 5.  Skips when QEMU is not
// installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "tests/support/core_fixture.h"
#include "tests/support/qemu_debugger.h"
#include "views/loadrows.h"
#include "views/varsvc.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/optlines/" + name;
}

class StepLinesLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    std::ifstream in(Fixture("c-o0.elf"), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    WriteFile(dir_ / "c-o0.elf", bytes.str());
    StartOn(dir_ / "c-o0.elf");
    if (IsSkipped() || HasFatalFailure()) return;
    LOAD_RegisterCommands();
    SYM_Init();
    EMU_ReadRegisters();
    ASSERT_TRUE(Run("Data.LOAD.Elf " + (dir_ / "c-o0.elf") + " /NOCODE")) << Key();
  }
  void TearDown() override {
    SYM_Init();
    QemuDebuggerTest::TearDown();
  }
  static bool WaitStopped() {
    for (int i = 0; i < 600 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Pc() { return EMU_RegisterContext(kRegCurrent)[kRegWordPc]; }
};

TEST_F(StepLinesLiveTest, AStepIntoFactStopsWhereGdbsStepStopsWithItsArgument) {
  unsigned pc = 0;
  int n = 0;
  std::ifstream steps(Fixture("c-o0.steps"));
  for (std::string line; std::getline(steps, line);) std::sscanf(line.c_str(), "fact|%x|%d", &pc, &n);
  ASSERT_NE(pc, 0u);
  ASSERT_TRUE(Run("Break.Set \\lines\\70")) << Key();
  ASSERT_TRUE(Run("Go")) << Key();
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(Run("Break.Delete")) << Key();
  ASSERT_TRUE(Run("Step.Hll")) << Key();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(Pc(), pc);
  std::int32_t value = -1;
  ASSERT_EQ(VAR_EvalHllToInt32("n", &value), 1);
  EXPECT_EQ(value, n);
}

}  // namespace
