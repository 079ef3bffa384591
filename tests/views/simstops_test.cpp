// The built-in simulator's decoded runs behind the debugger's commands:
// breakpoints set or deleted while the target is stopped inside code that
// has been decoded, writes into that code by Data.Set and by a program
// load, and the stops of Step, Step.Over, Go.Return and Go.Up on programs
// built by gcc with -O0 and -O2, which must be the ones of the execution
// of one instruction at a time.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "emu/simcore.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "tests/support/sim_debugger.h"
#include "views/loadrows.h"

namespace {

class SimStopsTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    LOAD_RegisterCommands();
    SYM_Init();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }

  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Reg(int index) { return EMU_RegisterContext(kRegCurrent)[index]; }
  static std::uint32_t Pc() { return Reg(kRegWordPc); }
  // Runs the command and waits for the target to stop.
  static void Do(const std::string& command) {
    ASSERT_EQ(Run(command), "") << command;
    ASSERT_TRUE(WaitStopped()) << command;
  }
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", static_cast<unsigned>(v));
    return b;
  }
};

// loop: addi r2, r2, 1 ; stw r2, 0(r3) ; ldw r4, 0(r3) ; addi r6, r6, 3 ;
//       bne r2, r5, loop
// end:  br end
constexpr const char* kLoop = "Data.Set P:0x100 %Long 0x10800044 0x18800015 0x19000017 0x318000C4 0x117FFB1E 0x003FFF06";
// The words a run through the loop decodes.
constexpr std::uint32_t kLoopWords[] = {0x100, 0x104, 0x108, 0x10C, 0x110};

class SimLoopTest : public SimStopsTest {
 protected:
  void SetUp() override {
    SimStopsTest::SetUp();
    Prepare();
  }
  // The loop written anew, and a first pass in steps, which decodes it.
  void Prepare() {
    for (const char* line : {kLoop, "Register.Set PC 0x100", "Register.Set R2 0", "Register.Set R3 0x2000",
                             "Register.Set R5 1000.", "Register.Set R6 0"})
      ASSERT_EQ(Run(line), "") << line;
    for (int i = 0; i < 5; ++i) Do("Step");
    ASSERT_EQ(Pc(), 0x100u);
    ASSERT_EQ(Reg(2), 1u);
    for (const std::uint32_t a : kLoopWords) ASSERT_TRUE(SIMCORE_IsDecoded(a)) << Hex(a);
  }
  // The loop's words that are decoded.
  static std::vector<std::uint32_t> Decoded() {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t a : kLoopWords)
      if (SIMCORE_IsDecoded(a)) out.push_back(a);
    return out;
  }
};

// The breakpoints as the debugger sets them in the simulator: a break
// instruction written into the code, or a comparator of the simulator.
class SimLoopBreakTest : public SimLoopTest, public ::testing::WithParamInterface<const char*> {
 protected:
  static std::string Set(std::uint32_t address) { return "Break.Set P:" + Hex(address) + GetParam(); }
};

TEST_P(SimLoopBreakTest, ABreakpointSetWhileStoppedInsideTheDecodedLoopIsHitAtTheNextGo) {
  // Stopped in the loop, at 0x108 of the second pass.
  ASSERT_EQ(Run(Set(0x108)), "");
  Do("Go");
  ASSERT_EQ(Pc(), 0x108u);
  ASSERT_EQ(Reg(2), 2u);
  ASSERT_EQ(Run("Break.Delete"), "");
  // Behind the stop, and before it (reached in the next pass).
  ASSERT_EQ(Run(Set(0x110)), "");
  Do("Go");
  EXPECT_EQ(Pc(), 0x110u);
  EXPECT_EQ(Reg(2), 2u);
  ASSERT_EQ(Run(Set(0x104)), "");
  Do("Go");
  EXPECT_EQ(Pc(), 0x104u);
  EXPECT_EQ(Reg(2), 3u);
  Do("Go");
  EXPECT_EQ(Pc(), 0x110u);
  EXPECT_EQ(Reg(2), 3u);
}

TEST_P(SimLoopBreakTest, ABreakpointDeletedBetweenTwoGosIsNotHit) {
  ASSERT_EQ(Run(Set(0x10C)), "");
  ASSERT_EQ(Run(Set(0x114)), "");
  Do("Go");
  ASSERT_EQ(Pc(), 0x10Cu);
  ASSERT_EQ(Reg(2), 2u);
  ASSERT_EQ(Run("Break.Delete P:0x10C"), "");
  Do("Go");
  EXPECT_EQ(Pc(), 0x114u);
  EXPECT_EQ(Reg(2), 1000u);
  EXPECT_EQ(Reg(6), 3000u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimLoopBreakTest, ::testing::Values("", " /Onchip"), [](const auto& info) {
  return std::string(info.index == 0 ? "BreakInstruction" : "Comparator");
});

TEST_F(SimLoopTest, DataSetIntoTheCodeWhileStoppedDropsExactlyTheSlotsUnderIt) {
  struct Case {
    const char* line;
    std::vector<std::uint32_t> dropped;
    std::uint32_t add;  // what a pass adds to r6 after the write
  };
  const Case cases[] = {
      {"Data.Set P:0x10C %Long 0x318001C4", {0x10C}, 7},  // addi r6, r6, 7
      {"Data.Set P:0x10C %Byte 0xC4", {0x10C}, 3},        // the bytes that are there
      {"Data.Set P:0x10E %Word 0x3180", {0x10C}, 3},
      {"Data.Set P:0x10C %Word 0x01C4", {0x10C}, 7},
      {"Data.Set P:0x10A %Word 0x1900", {0x108}, 3},
      {"Data.Set P:0x10E %Long 0xFB1E3180", {0x10C, 0x110}, 3},  // across two words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Prepare();
    ASSERT_EQ(Run(c.line), "");
    std::vector<std::uint32_t> kept;
    for (const std::uint32_t a : kLoopWords)
      if (std::find(c.dropped.begin(), c.dropped.end(), a) == c.dropped.end()) kept.push_back(a);
    EXPECT_EQ(Decoded(), kept);
    // The next pass decodes the loop again, with the word written.
    const std::uint32_t r6 = Reg(6);
    for (int i = 0; i < 5; ++i) Do("Step");
    EXPECT_EQ(Pc(), 0x100u);
    EXPECT_EQ(Reg(6), r6 + c.add);
    EXPECT_EQ(Decoded().size(), std::size(kLoopWords));
  }
}

TEST_F(SimLoopTest, AProgramLoadDropsExactlyTheSlotsUnderIt) {
  // Two words over "ldw r4, 0(r3) ; addi r6, r6, 3": "addi r4, r0, 5 ;
  // addi r6, r6, 7".
  const std::string file = dir_ / "patch.bin";
  {
    const std::uint8_t bytes[] = {0x44, 0x01, 0x00, 0x01, 0xC4, 0x01, 0x80, 0x31};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  ASSERT_EQ(Run("Data.LOAD.Binary " + file + " 0x108"), "");
  EXPECT_EQ(Decoded(), (std::vector<std::uint32_t>{0x100, 0x104, 0x110}));
  const std::uint32_t r6 = Reg(6);
  ASSERT_EQ(Run("Break.Set P:0x110"), "");
  Do("Go");
  EXPECT_EQ(Reg(4), 5u);
  EXPECT_EQ(Reg(6), r6 + 7);
}

// The stops of a sequence of run-control commands on a gcc-built program,
// with and without decoded runs: where each command stopped, or the error
// it gave.
struct Stop {
  std::uint32_t pc;
  std::uint32_t sp;
  std::uint32_t r2;
  std::string error;
  bool operator==(const Stop&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Stop& s) {
  return os << std::hex << "pc " << s.pc << " sp " << s.sp << " r2 " << s.r2 << std::dec << " " << s.error;
}

class SimSteppingTest : public SimStopsTest, public ::testing::WithParamInterface<const char*> {
 protected:
  std::vector<Stop> Stops(bool decoded) {
    std::vector<Stop> stops;
    const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/" + GetParam();
    // A fresh core each time.
    EXPECT_EQ(Run("SYStem.Down"), "");
    EXPECT_EQ(Run("SYStem.Up"), "");
    EXPECT_EQ(Run("Data.LOAD.Elf " + elf), "");
    SIMCORE_UseDecodedRuns(decoded);
    EXPECT_EQ(Run("Register.Set PC _start"), "");
    // Steps by line and by instruction, over calls and out of functions,
    // each group from a breakpoint on a function (deleted again).
    const std::vector<std::string> commands = {
        "Break.Set classify", "Go", "Break.Delete", "Mode.Hll", "Step", "Step", "Step.Over", "Step.Over",
        "Break.Set fact", "Go", "Break.Delete", "Go.Up",
        "Break.Set classify", "Go", "Break.Delete", "Go.Return", "Step",
        "Break.Set square", "Go", "Break.Delete", "Mode.Asm", "Step", "Step", "Step.Over", "Step.Over",
        "Break.Set classify", "Go", "Break.Delete", "Go.Up",
        "Break.Set fact", "Go", "Break.Delete", "Go.Return",
        "Break.Set classify", "Go", "Break.Delete", "Mode.Hll", "Step.Over", "Step.Over",
        "Break.Set classify", "Go", "Break.Delete", "Mode.Asm", "Step", "Step", "Step"};
    for (const std::string& command : commands) {
      const std::string error = Run(command);
      if (command.rfind("Mode.", 0) == 0 || command.rfind("Break.", 0) == 0) continue;
      if (!WaitStopped()) {
        ADD_FAILURE() << command << " after stop " << stops.size() << " did not stop";
        return stops;
      }
      stops.push_back({Pc(), Reg(27), Reg(2), error});
    }
    return stops;
  }
};

TEST_P(SimSteppingTest, RunControlStopsWhereOneInstructionAtATimeStops) {
  const std::vector<Stop> reference = Stops(false);
  const std::vector<Stop> decoded = Stops(true);
  ASSERT_EQ(decoded.size(), reference.size());
  for (std::size_t k = 0; k < reference.size(); ++k) EXPECT_EQ(decoded[k], reference[k]) << "stop " << k;
  // The stops are all over the program, and no command failed.
  std::vector<std::uint32_t> pcs;
  for (const Stop& s : reference) {
    pcs.push_back(s.pc);
    EXPECT_EQ(s.error, "");
  }
  std::sort(pcs.begin(), pcs.end());
  EXPECT_GT(std::unique(pcs.begin(), pcs.end()) - pcs.begin(), 10);
}

INSTANTIATE_TEST_SUITE_P(Programs, SimSteppingTest, ::testing::Values("steps_O0.elf", "steps_O2.elf"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace

namespace {

// Step.Over in HLL mode from the entry of classify() of the -O2 program,
// twice, for each of its calls: where gdb's "next" stops on the same program
// (on QEMU).  The function sets up its frame in the middle of its first line,
// past the switch's range test, and so reaches the rest of that line with the
// stack pointer below where the step began; the step must stop there all the
// same, at the case's line, and the next one back in main().
TEST_F(SimStopsTest, StepOverFromAnOptimisedEntryEndsWhereGdbsNextDoes) {
  struct Case {
    std::uint32_t first;   // the stop of the first Step.Over
    std::uint32_t second;  // of the second
  };
  // Indexed by the argument c; c & 7 selects the case.  The tail calls of
  // cases 1 and 2 (to square and fact) are left out of the second step:
  // gdb stops at the entry of the function jumped to.
  const Case cases[8] = {
      {0x10000034, 0x1000003C}, {0x10000118, 0}, {0x10000128, 0}, {0x1000013C, 0x10000034},
      {0x10000150, 0x10000034}, {0x10000174, 0x10000034}, {0x10000188, 0x10000034}, {0x10000034, 0x1000003C},
  };
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/steps_O2.elf";
  ASSERT_EQ(Run("Data.LOAD.Elf " + elf), "");
  ASSERT_EQ(Run("Register.Set PC _start"), "");
  ASSERT_EQ(Run("Mode.Hll"), "");
  for (int c = 0; c < 16; ++c) {
    SCOPED_TRACE("c = " + std::to_string(c));
    ASSERT_EQ(Run("Break.Set classify"), "");
    Do("Go");
    ASSERT_EQ(Pc(), 0x100000B8u);
    ASSERT_EQ(Reg(4), static_cast<std::uint32_t>(c));
    ASSERT_EQ(Run("Break.Delete"), "");
    const Case& expected = cases[c & 7];
    Do("Step.Over");
    EXPECT_EQ(Hex(Pc()), Hex(expected.first));
    if (expected.second == 0) {
      // On to the next call of classify.
      continue;
    }
    Do("Step.Over");
    EXPECT_EQ(Hex(Pc()), Hex(expected.second));
  }
}

}  // namespace
