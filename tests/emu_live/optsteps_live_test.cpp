// Line steps against QEMU's NIOS II system emulator through the GDB
// back-end, stop for stop with nios2-elf-gdb's "step" and "next" on QEMU:
// the programs of tests/symbols/fixtures/optstep at -O0 and -O2 and their
// transcripts (c-o0.steps ..., made by steps.ref.sh), as the simulator's
// test (tests/views/optsteps_test.cpp) runs them.  From the first stop at
// each breakpoint, Step.Hll for each "step" and Step.Over for each "next":
// the same PC, function of frame 0 (inlined ones included) and line at
// every stop, and no step leaves the target running.  Skips when QEMU is
// not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "tests/support/core_fixture.h"
#include "tests/support/qemu_debugger.h"
#include "tests/support/step_transcript.h"
#include "views/loadrows.h"

namespace {

class OptStepsLiveTest : public QemuDebuggerTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    elf_ = steptx::FixtureBytes(std::string(GetParam()) + ".elf");
    path_ = dir_ / (std::string(GetParam()) + ".elf");
    WriteFile(path_, elf_);
    StartOn(path_);
    if (IsSkipped() || HasFatalFailure()) return;
    LOAD_RegisterCommands();
    SYM_Init();
    EMU_ReadRegisters();
  }
  void TearDown() override {
    SYM_Init();
    QemuDebuggerTest::TearDown();
  }
  static std::string RunLine(const std::string& line) { return Run(line) ? "" : Key(); }
  static bool WaitStopped() {
    for (int i = 0; i < 6000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }

  std::string elf_;
  std::string path_;
};

TEST_P(OptStepsLiveTest, LineStepsStopWhereGdbsStop) {
  const std::vector<steptx::Walk> walks = steptx::ReadWalks(GetParam());
  ASSERT_GE(walks.size(), 6u) << GetParam() << ".steps";
  char entry[32];
  std::snprintf(entry, sizeof entry, "Register.Set PC 0x%08X", static_cast<unsigned>(steptx::ElfEntry(elf_)));
  std::vector<std::string> differences;
  for (const steptx::Walk& walk : walks) {
    // The program from its start: its code and data loaded again.
    ASSERT_TRUE(Run("Data.LOAD.Elf " + path_)) << Key();
    ASSERT_TRUE(Run(entry)) << Key();
    ASSERT_TRUE(Run("Mode.Hll")) << Key();
    const std::string d = steptx::CompareWalk(walk, &RunLine, &WaitStopped);
    if (!d.empty()) differences.push_back(d);
    if (EMU_RunState() != 0) {
      ASSERT_TRUE(Run("Break")) << Key();
      ASSERT_TRUE(WaitStopped());
    }
  }
  EXPECT_EQ(differences, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Programs, OptStepsLiveTest, ::testing::Values("c-o0", "c-o2", "cpp-o0", "cpp-o2", "acc-o2"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string name = i.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
