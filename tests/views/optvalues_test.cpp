// Variables of programs as users build them, on the built-in simulator,
// against nios2-elf-gdb on QEMU: the C and C++ programs of
// tests/symbols/fixtures/optstep at -O0 and -O2 (libgcc, two files,
// inlined copies, recursion, location lists, entry values, a structure of
// pieces with DW_OP_GNU_convert, a file static that the optimiser removed)
// stopped at the breakpoints of gdb's transcripts (values.ref.sh): at each
// stop the frame window shows gdb's frames, arguments and locals,
// Register.Up reaches each of gdb's frames (inlined copies included) with
// its number and PC and Register.Down comes back the same way, and
// Var.WRITE of every argument and local there gives gdb's value, or not
// available where gdb says <optimized out>.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/emurun.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/support/values_check.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

std::string OptFixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/optstep/" + name;
}

class OptValuesTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 70, 8, 16);
    WIN_SetScreenSize(160, 70);
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  // The program loaded and at its entry, with QEMU's registers at reset.
  void Start(const std::string& program) {
    ASSERT_EQ(Run("Break.Delete"), "");
    // The RAM as QEMU's at reset: zeros where the program loads nothing.
    Fill(0x10000000, std::vector<std::uint8_t>(0x20000, 0));
    ASSERT_EQ(Run("Data.LOAD.Elf " + OptFixture(program + ".elf")), "") << Message();
    for (int r = 1; r < 32; ++r) ASSERT_EQ(Run("Register.Set R" + std::to_string(r) + " 0"), "") << r;
    for (const char* line : {"Register.Set PC _start", "Register.Set R4 0x534F494E", "Register.Set R6 0x10100000",
                             "Register.Set R7 0x10100000"})
      ASSERT_EQ(Run(line), "") << line;
  }
};

TEST_F(OptValuesTest, EachStopShowsGdbsFramesAndValuesInTheWindowAndAfterRegisterUp) {
  for (const char* program : {"c-o0", "c-o2", "cpp-o0", "cpp-o2"}) {
    SCOPED_TRACE(program);
    valuescheck::Transcript t;
    ASSERT_TRUE(valuescheck::ReadTranscript(OptFixture(std::string(program) + ".values"), &t));
    if (std::string(program) == "c-o2") {
      // f(1) returns through the path of the deepest call, where d is its
      // value at the entry and l ten times that.  gdb takes no target from
      // main's call site, which names f by its abstract instance, and has
      // neither; the debugger follows the call site to f and has both.
      EXPECT_EQ(valuescheck::Amend(&t, 0x10000140, 0, "d", "1"), 2);
      EXPECT_EQ(valuescheck::Amend(&t, 0x10000140, 0, "l", "10"), 1);
    }
    Start(program);
    const valuescheck::Debugger d{[](const std::string& line) { return Run(line); }, &WaitStopped, dir_.path()};
    const std::vector<std::string> problems = valuescheck::Compare(d, t);
    std::string text;
    for (std::size_t i = 0; i < problems.size() && i < 60; ++i) text += problems[i] + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " differences from gdb:\n" << text;
  }
}

}  // namespace
