// Line steps on the built-in simulator against nios2-elf-gdb's "step" and
// "next" on QEMU, stop for stop: the C programs of
// tests/symbols/fixtures/optstep at -O0 and -O2 (an inlined function in two
// callers and out of line, recursion, loops, a call among other work on its
// line, a division in libgcc, calls into the other file), the C++ ones and
// one whose inlined functions are inlined into each other.
// From the first stop at each breakpoint of the transcripts (c-o0.steps
// ..., made by steps.ref.sh), Step.Hll for each "step" and Step.Over for
// each "next": the same PC, the same function of frame 0 (inlined ones
// included) and the same line at every stop, and no step leaves the
// target running.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/support/step_transcript.h"

namespace {

std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
  return b;
}

class OptStepsTest : public LoadTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  static std::string RunLine(const std::string& line) { return simtest::Run(line); }
  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
};

TEST_P(OptStepsTest, LineStepsStopWhereGdbsStop) {
  const std::string program = GetParam();
  const std::string elf = steptx::FixtureBytes(program + ".elf");
  const std::vector<steptx::Walk> walks = steptx::ReadWalks(program);
  ASSERT_GE(walks.size(), 6u) << program << ".steps";
  Write("p.elf", elf);
  std::vector<std::string> differences;
  for (const steptx::Walk& walk : walks) {
    // The program from its start, as loaded.
    ASSERT_EQ(Cmd("Data.LOAD.Elf @p.elf"), "") << Message();
    ASSERT_EQ(Run("Register.Set PC 0x" + Hex(steptx::ElfEntry(elf))), "");
    ASSERT_EQ(Run("Mode.Hll"), "");
    const std::string d = steptx::CompareWalk(walk, &RunLine, &WaitStopped);
    if (!d.empty()) differences.push_back(d);
  }
  EXPECT_EQ(differences, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Programs, OptStepsTest, ::testing::Values("c-o0", "c-o2", "cpp-o0", "cpp-o2", "acc-o2"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string name = i.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
