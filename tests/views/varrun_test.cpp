// Variable-driven run control on the built-in simulator: Step.Change,
// Step.Till, Go.Till, Break.Pass and their Var forms over
// tests/views/fixtures/varrun.elf (varrun.c).  The stops are those that
// nios2-elf-gdb shows on QEMU for the same program (varrun.gdb.txt, written
// by make_varrun.sh): its software watchpoint on g.x, and "break fact if
// n==1".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "symbols/symlife.h"
#include "window/win.h"
#include "window/windef.h"
#include "emu/emubreak.h"
#include "emu/emuchange.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "tests/support/load_fixture.h"
#include "trace/cts.h"
#include "trace/ctsrun.h"
#include "views/varrun.h"
#include "views/varsvc.h"

namespace {

constexpr std::uint32_t kEntry = 0x10000000;
constexpr std::uint32_t kGx = 0x10001148;  // &g.x

std::string RunFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name; }

// A "name|0xPC|value" line of varrun.gdb.txt.
struct GdbStop {
  std::uint32_t pc = 0;
  int value = 0;
};
GdbStop GdbReference(const std::string& name) {
  std::ifstream in(RunFixture("varrun.gdb.txt"));
  GdbStop stop;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + "|", 0) != 0) continue;
    unsigned pc = 0;
    int value = 0;
    if (std::sscanf(line.c_str() + name.size() + 1, "%x|%d", &pc, &value) == 2) {
      stop.pc = pc;
      stop.value = value;
    }
  }
  return stop;
}

class VarRunTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.Set 0x100F0000--0x100FFFFF %Long 0"), "");  // the stack
    ASSERT_EQ(Run("Data.LOAD.Elf " + RunFixture("varrun.elf")), "");
    ASSERT_EQ(Run("Mode.Asm"), "");
    Restart();
  }
  void TearDown() override {
    VAR_CompletePendingAction();
    SYM_Init();
    LoadTest::TearDown();
  }

  static void Restart() {
    ASSERT_EQ(Run("Register.Set PC 0x" + Hex(kEntry)), "");
    ASSERT_EQ(Run("Data.Set D:0x" + Hex(kGx) + " %Long 0 0 0"), "");
  }
  static std::string Hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
    return b;
  }
  static std::uint32_t Pc() { return EMU_RegisterContext(kRegCurrent)[kRegWordPc]; }
  static std::uint32_t Reg(int n) { return EMU_RegisterContext(kRegCurrent)[n]; }
  static std::int32_t Hll(const char* text) {
    std::int32_t v = -12345;
    EXPECT_EQ(VAR_EvalHllToInt32(text, &v), 1) << text;
    return v;
  }
  // Main-loop passes until the stop is reported (the run-control layer no
  // longer has a pending run); the passes taken, or -1.
  static int UntilReported(int most = 100000) {
    for (int pass = 0; pass < most; ++pass) {
      if (EMU_RunState() != 0) EMU_WaitForStop(50);
      EMU_IdleHook(1);
      if (EMU_RunState() == 0 && EMU_DeviceState().runPending == 0) return pass + 1;
    }
    return -1;
  }
};

TEST_F(VarRunTest, VarStepChangeStopsWhereGdbsSoftwareWatchpointStops) {
  const GdbStop gdb = GdbReference("watch");
  ASSERT_NE(gdb.pc, 0u);
  ASSERT_EQ(Run("Var.Step.Change g.x"), "");
  EXPECT_EQ(VAR_RunCondition(), 0x225u);
  // The target rests between the steps, but scripts see it running.
  EXPECT_TRUE(EMU_RunConditionStepping());
  ASSERT_NE(CBF_EvaluateAddressText("STATE.RUN()", kParBoolean), 0);
  EXPECT_EQ(PAR_Result().I(), 1u);
  const int passes = UntilReported();
  ASSERT_GT(passes, 10);
  EXPECT_EQ(VAR_RunCondition(), 0u);
  EXPECT_FALSE(EMU_RunConditionStepping());
  EXPECT_EQ(Pc(), gdb.pc);
  EXPECT_EQ(Hll("g.x"), gdb.value);
  ASSERT_NE(CBF_EvaluateAddressText("STATE.RUN()", kParBoolean), 0);
  EXPECT_EQ(PAR_Result().I(), 0u);
}

TEST_F(VarRunTest, VarStepChangeOnAStructureStopsWhenAnyByteDiffers) {
  // g.steps changes first (in the first call of touch), long before g.x.
  ASSERT_EQ(Run("Var.Step.Change g"), "");
  ASSERT_GT(UntilReported(), 0);
  EXPECT_EQ(Pc(), 0x100000A8u);  // behind the store of g.steps (g.y stays 0 in touch(0))
  EXPECT_EQ(Hll("g.x"), 0);
  EXPECT_EQ(Hll("g.steps"), 1);
}

TEST_F(VarRunTest, CommandExpressionFormsStopWhereTheHllFormsDo) {
  const GdbStop gdb = GdbReference("watch");
  struct Case {
    const char* command;
    std::uint32_t pc;
  };
  const Case cases[] = {
      {"Step.Change Data.Long(D:0x10001148)", gdb.pc},
      {"Step.Till Data.Long(D:0x10001148)==42.", gdb.pc},
      {"Var.Step.Till g.x==42", gdb.pc},
      {"Step.Till Register(PC)==0x10000044", 0x10000044},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Restart();
    ASSERT_EQ(Run(c.command), "");
    ASSERT_GT(UntilReported(), 0);
    EXPECT_EQ(VAR_RunCondition(), 0u);
    EXPECT_EQ(Pc(), c.pc);
  }
}

TEST_F(VarRunTest, BreakPassAtFactStopsWithNEqualToOneAsGdbsConditionalBreakpoint) {
  const GdbStop gdb = GdbReference("fact");
  ASSERT_NE(gdb.pc, 0u);
  for (const char* pass : {"Var.Break.Pass n!=1", "Break.Pass Data.Long(D:Register(FP)-4)!=1"}) {
    SCOPED_TRACE(pass);
    Restart();
    // At the breakpoint the first time: fact(5), where n is known.
    ASSERT_EQ(Run("Break.Set P:0x" + Hex(gdb.pc)), "");
    ASSERT_EQ(Run("Go"), "");
    ASSERT_GT(UntilReported(), 0);
    ASSERT_EQ(Pc(), gdb.pc);
    ASSERT_EQ(Hll("n"), 5);
    // Break.Pass only arms the condition.
    ASSERT_EQ(Run(pass), "");
    EXPECT_EQ(Pc(), gdb.pc);
    EXPECT_NE(VAR_RunCondition(), 0u);
    ASSERT_EQ(Run("Go"), "");
    ASSERT_GT(UntilReported(), 0);
    EXPECT_EQ(Pc(), gdb.pc);
    EXPECT_EQ(Hll("n"), gdb.value);
    // The pass condition stays armed; without a further hit the program
    // runs to its end loop, where the user breaks, which ends it.
    EXPECT_NE(VAR_RunCondition(), 0u);
    ASSERT_EQ(Run("Break.Delete"), "");
    ASSERT_EQ(Run("Go"), "");
    EXPECT_EQ(Run("Break"), "");
    EXPECT_EQ(VAR_RunCondition(), 0u);
    ASSERT_GT(UntilReported(), 0);
  }
}

TEST_F(VarRunTest, GoTillRunsThroughBreakpointsUntilTheConditionHolds) {
  // Each call of touch stops at its first line; g.steps counts them.
  ASSERT_EQ(Run("Break.Set P:0x10000084"), "");
  ASSERT_EQ(Run("Var.Go.Till g.steps==4"), "");
  EXPECT_EQ(VAR_RunCondition(), 0x121u);
  ASSERT_GT(UntilReported(), 0);
  EXPECT_EQ(VAR_RunCondition(), 0u);
  EXPECT_EQ(Pc(), 0x10000084u);
  EXPECT_EQ(Hll("g.steps"), 4);
  // A condition that already holds reports the first stop.
  ASSERT_EQ(Run("Go.Till Register(PC)!=0"), "");
  ASSERT_GT(UntilReported(), 0);
  EXPECT_EQ(Hll("g.steps"), 5);
  EXPECT_EQ(VAR_RunCondition(), 0u);
}

TEST_F(VarRunTest, RefusedAndEmptyConditions) {
  struct Case {
    const char* command;
    const char* key;
  };
  const std::string longText = "Step.Till Register(R2)==0x" + std::string(290, '0');
  const Case cases[] = {
      {"Var.Step.Change big", "#hll_restool"},
      {"Var.Go.Change big", "#hll_restool"},
      {"Var.Step.Change nosuchname", "##sym_notfnd"},
      {longText.c_str(), "##cbf_valtoolarge"},
      {"Step.BackChange Register(R2)", "##cbf_lockcomm"},
      {"Step.BackTill Register(R2)==1", "##cbf_lockcomm"},
      {"Var.Step.BackChange g.x", "##cbf_lockcomm"},
      {"Var.Go.Back g.x", "##cbf_lockcomm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Restart();
    EXPECT_EQ(Run(c.command), c.key);
    EXPECT_EQ(VAR_RunCondition(), 0u);
    EXPECT_EQ(Pc(), kEntry);  // nothing started
    EXPECT_EQ(EMU_RunState(), 0);
  }
  // A condition command without an expression clears the pending one and
  // does nothing else.
  for (const char* empty : {"Step.Change", "Step.Till", "Go.Till", "Break.Pass", "Var.Step.Change", "Var.Break.Pass"}) {
    SCOPED_TRACE(empty);
    ASSERT_EQ(Run("Var.Break.Pass g.x!=1"), "");
    ASSERT_NE(VAR_RunCondition(), 0u);
    EXPECT_EQ(Run(empty), "");
    EXPECT_EQ(VAR_RunCondition(), 0u);
    EXPECT_EQ(Pc(), kEntry);
  }
}

TEST_F(VarRunTest, TheUserBreakEndsAStepCondition) {
  ASSERT_EQ(Run("Var.Step.Change g.x"), "");
  for (int i = 0; i < 5; ++i) EMU_IdleHook(1);
  const std::uint32_t pc = Pc();
  EXPECT_NE(pc, kEntry);
  EXPECT_NE(VAR_RunCondition(), 0u);
  // The target rests between the steps: the break ends at once.
  EXPECT_EQ(Run("Break"), "");
  EXPECT_EQ(VAR_RunCondition(), 0u);
  EXPECT_GT(UntilReported(), 0);
  EXPECT_EQ(Pc(), pc);
}

TEST_F(VarRunTest, ASystemDownEndsTheCondition) {
  ASSERT_EQ(Run("Var.Break.Pass g.x!=1"), "");
  ASSERT_EQ(Run("SYStem.Down"), "");
  EXPECT_EQ(VAR_RunCondition(), 0u);
}

TEST_F(VarRunTest, VarBreakSetsAndDeletesABreakpointOnTheVariable) {
  BreakpointTable& table = EMU_MainBreakpointTable();
  const auto listed = [&table]() -> std::size_t {
    EMU_SortBreakpointTable(table, &EMU_CompareBreakpoints);
    return table.sorted.size();
  };
  ASSERT_EQ(Run("Var.Break.Set g.y /Write"), "");
  ASSERT_EQ(listed(), 1u);
  EXPECT_EQ(table.Listed(0).start.offset, kGx + 4);
  EXPECT_EQ(table.Listed(0).end.offset, kGx + 7);
  EXPECT_TRUE(table.Listed(0).types & kBpWrite);
  EXPECT_FALSE(table.Listed(0).options & kBpOptTemporary);
  ASSERT_EQ(Run("Var.Break.Delete g.y"), "");
  EXPECT_EQ(listed(), 0u);
  // The direct form sets a temporary one and does not start the target.
  ASSERT_EQ(Run("Var.Break g.steps"), "");
  ASSERT_EQ(listed(), 1u);
  EXPECT_TRUE(table.Listed(0).options & kBpOptTemporary);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Pc(), kEntry);
  EXPECT_EQ(Run("Var.Break.Set nosuchname"), "##sym_notfnd");
}

TEST_F(VarRunTest, VarGoRunsToAWriteOfTheVariable) {
  ASSERT_EQ(Run("Var.Go g.x /Write"), "");
  ASSERT_GT(UntilReported(), 0);
  EXPECT_EQ(Hll("g.x"), 42);
  EXPECT_GE(Pc(), 0x100000BCu);
  EXPECT_LE(Pc(), 0x100000C0u);
}

TEST_F(VarRunTest, WithContextTrackingTheBackFormsStepBackAndTheGoFormsAreRefused) {
  CTS_State().active = true;
  ASSERT_EQ(Run("Step.BackChange Register(R2)"), "");
  EXPECT_EQ(VAR_RunCondition(), 0x415u);
  EXPECT_EQ(CTS_LastRequest().mode, kCtsModeBackStep);
  ASSERT_EQ(Run("Step.BackTill Register(R2)==1"), "");
  EXPECT_EQ(VAR_RunCondition(), 0x411u);
  ASSERT_EQ(Run("Var.Go.Back g.x /Write"), "");
  EXPECT_EQ(CTS_LastRequest().mode, kCtsModeRunBack);
  ASSERT_EQ(CTS_LastRequest().begins.size(), 1u);
  EXPECT_EQ(CTS_LastRequest().begins[0].offset, kGx);
  EXPECT_EQ(Run("Go.Till Register(R2)==1"), "#emu_errctsact");
  EXPECT_EQ(VAR_RunCondition(), 0u);
  EXPECT_EQ(Run("Var.Break.Set g.x"), "#emu_errctsact");
  // Break alone ends the pending condition, and with it the replay.
  ASSERT_EQ(Run("Step.BackTill Register(R2)==1"), "");
  EXPECT_EQ(Run("Break"), "");
  EXPECT_EQ(VAR_RunCondition(), 0u);
  CTS_State().active = false;
}

}  // namespace
