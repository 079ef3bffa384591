// Variable-driven run control on the built-in simulator: Step.Change,
// Step.Till, Go.Till, Break.Pass and their Var forms over
// tests/views/fixtures/varrun.elf (varrun.c).  The stops are those that
// nios2-elf-gdb shows on QEMU for the same program (varrun.gdb.txt, written
// by make_varrun.sh): its software watchpoint on g.x, and "break fact if
// n==1".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/par.h"
#include "cpu/cputarget.h"
#include "emu/emuaddr.h"
#include "symbols/symlife.h"
#include "window/win.h"
#include "window/windef.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emubreakdlg.h"
#include "emu/emubreaklist.h"
#include "emu/emuchange.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "tests/support/load_fixture.h"
#include "tests/trace/cts_replay_fixture.h"
#include "trace/cts.h"
#include "trace/cts/ctsmodel.h"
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
    Run("TrOnchip.VarCONVert ON");
    CTS_State().active = false;
    VAR_CompletePendingAction();
    SYM_Init();
    LoadTest::TearDown();
  }

  // The lines of STOre's Break component, without the header.
  static std::vector<std::string> StoredBreakLines(const std::string& options) {
    const std::string path = ::testing::TempDir() + "varrun_break.cmm";
    std::remove(path.c_str());
    EXPECT_EQ(Run("STOre " + path + " ND " + options + " Break"), "");
    std::ifstream in(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t at = line.find_first_not_of(' ');
      if (at == std::string::npos) continue;
      line.erase(0, at);
      if (line != "B::" && (line.rfind("B", 0) == 0 || line.rfind("V.B", 0) == 0)) out.push_back(line);
    }
    return out;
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
  // Context tracking over a recording of the program: the addresses the
  // simulator executes from the entry up to the loop after main, replayed
  // from the registers at the entry; the CTS state stands at the end.
  void TrackRecordedRun(ctsreplay::Tracking& tracking) {
    const EmuRegisterImage start = CPU_RegisterImage();
    std::vector<std::uint32_t> pcs{Pc()};
    for (int step = 0; step < 5000 && (pcs.size() < 2 || pcs.back() != pcs[pcs.size() - 2]); ++step) {
      ASSERT_EQ(Run("Step"), "");
      ASSERT_GT(UntilReported(), 0);
      pcs.push_back(Pc());
    }
    ASSERT_EQ(pcs.back(), pcs[pcs.size() - 2]) << "the program ends in its loop";
    Restart();
    CPU_RegisterImage() = start;
    tracking.Start(pcs);
    ASSERT_EQ(CTS_Execute(CtsMode::Goto, kCtsNoMatch, 0), 1);
    ASSERT_TRUE(CTS_State().active);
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
  // The whole variable (TrOnchip.VarCONVert narrows a scalar to its first
  // address, see below).
  ASSERT_EQ(Run("TrOnchip.VarCONVert OFF"), "");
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
  ctsreplay::Tracking tracking;
  ASSERT_NO_FATAL_FAILURE(TrackRecordedRun(tracking));
  const std::int64_t end = CTS_Engine().position;

  ASSERT_EQ(Run("Step.BackChange Register(R2)"), "");
  EXPECT_EQ(VAR_RunCondition(), 0x415u);
  const std::int64_t changed = CTS_Engine().position;
  EXPECT_LT(changed, end);
  ASSERT_EQ(Run("Step.BackTill Register(R2)==1"), "");
  EXPECT_EQ(VAR_RunCondition(), 0x411u);
  EXPECT_LT(CTS_Engine().position, changed);
  ASSERT_EQ(Run("Var.Go.Back g.x /Write"), "");
  ASSERT_EQ(CTS_Engine().stopCondition, 1);
  EXPECT_EQ(CTS_StopTable[0].start.offset, kGx);
  EXPECT_EQ(CTS_StopTable[0].accessKind & (kBpProgram | kBpRead | kBpWrite), kBpWrite);
  ASSERT_TRUE(CTS_State().active);
  EXPECT_EQ(Run("Go.Till Register(R2)==1"), "#emu_errctsact");
  EXPECT_EQ(VAR_RunCondition(), 0u);
  EXPECT_EQ(Run("Var.Break.Set g.x"), "#emu_errctsact");
  // Break alone ends the pending condition, and with it the replay.
  ASSERT_EQ(Run("Step.BackTill Register(R2)==1"), "");
  EXPECT_EQ(Run("Break"), "");
  EXPECT_EQ(VAR_RunCondition(), 0u);
  CTS_State().active = false;
}

// TrOnchip.VarCONVert: with it on a breakpoint on a scalar covers the
// scalar's first address; structures, arrays and deletions keep the whole
// range, and so does the trace engine's run to the variable.
TEST_F(VarRunTest, VarConvertNarrowsScalarBreakpointsToTheirFirstAddress) {
  constexpr std::uint32_t kBig = 0x10001154;  // &big
  BreakpointTable& table = EMU_MainBreakpointTable();
  struct Case {
    bool convert;
    const char* command;
    std::uint32_t start;
    std::uint32_t end;
  } cases[] = {
      {false, "Var.Break.Set g.y /Write", kGx + 4, kGx + 7},
      {true, "Var.Break.Set g.y /Write", kGx + 4, kGx + 4},
      {true, "Var.Break g.steps", kGx + 8, kGx + 8},           // the temporary form too
      {true, "Var.Break.Set g /Write", kGx, kGx + 11},         // a structure
      {true, "Var.Break.Set big.bytes /Read", kBig, kBig + 199},  // an array
      {true, "Var.Break.Set big.bytes[7] /Read", kBig + 7, kBig + 7},
      {false, "Var.Break.Set big.bytes[7] /Read", kBig + 7, kBig + 7},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Break.Delete"), "");
    ASSERT_EQ(Run(std::string("TrOnchip.VarCONVert ") + (c.convert ? "ON" : "OFF")), "");
    ASSERT_EQ(Run(c.command), "") << c.command;
    EMU_SortBreakpointTable(table, &EMU_CompareBreakpoints);
    ASSERT_EQ(table.sorted.size(), 1u) << c.command;
    EXPECT_EQ(table.Listed(0).start.offset, c.start) << c.command;
    EXPECT_EQ(table.Listed(0).end.offset, c.end) << c.command;
    EXPECT_EQ(table.Listed(0).range, c.start != c.end || !c.convert) << c.command;
  }
  // Deleting by the variable removes the narrowed entry.
  ASSERT_EQ(Run("Break.Delete"), "");
  ASSERT_EQ(Run("TrOnchip.VarCONVert ON"), "");
  ASSERT_EQ(Run("Var.Break.Set g.y /Write"), "");
  ASSERT_EQ(Run("Var.Break.Delete g.y"), "");
  EMU_SortBreakpointTable(table, &EMU_CompareBreakpoints);
  EXPECT_TRUE(table.sorted.empty());
  // The trace engine runs to the whole variable.
  ctsreplay::Tracking tracking;
  ASSERT_NO_FATAL_FAILURE(TrackRecordedRun(tracking));
  ASSERT_EQ(Run("Var.Go.Back g.y /Write"), "");
  ASSERT_EQ(CTS_Engine().stopCondition, 1);
  EXPECT_EQ(CTS_StopTable[0].start.offset, kGx + 4);
  EXPECT_EQ(CTS_StopTable[0].end.offset, kGx + 7);
}

// A breakpoint set through Var.Break is listed by its variable and stored
// as "V.B.S " (temporary: "V.B   "), the name and a data condition each
// followed by ";"; an entry that no longer spans its whole variable, or a
// STOre in hexadecimal, is an address breakpoint again.  The stored lines
// set the same breakpoints again.
TEST_F(VarRunTest, VariableBreakpointsAreListedAndStoredByTheirVariable) {
  BreakpointTable& table = EMU_MainBreakpointTable();
  struct Case {
    bool convert;
    const char* command;
    const char* listed;  // the end of the list line
    const char* stored;  // STOre's line; null: an address breakpoint
  } cases[] = {
      {false, "Var.Break.Set g.y /Write", " g.y", "V.B.S g.y; /W"},
      {false, "Var.Break.Set g /Read", " g", "V.B.S g; /R"},
      {false, "Var.Break g.steps /Write", " g.steps", "V.B   g.steps; /W"},
      {false, "Var.Break.Set g.x /Write /DATA 42.", " g.x", "V.B.S g.x; /W /DATA.LONG 0x2a;"},
      {false, "Var.Break.Set big.bytes[3] /Read", " big.bytes[3]", "V.B.S big.bytes[3]; /R"},
      {true, "Var.Break.Set g.y /Write", nullptr, nullptr},  // one byte of the int
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Break.Delete"), "");
    ASSERT_EQ(Run(std::string("TrOnchip.VarCONVert ") + (c.convert ? "ON" : "OFF")), "");
    ASSERT_EQ(Run(c.command), "") << c.command;
    EMU_SortBreakpointTable(table, &EMU_CompareBreakpoints);
    ASSERT_EQ(table.sorted.size(), 1u) << c.command;
    const BreakpointEntry& e = table.Listed(0);
    const std::string line = EMU_BreakListLine(e);
    const std::vector<std::string> stored = StoredBreakLines("");
    ASSERT_EQ(stored.size(), 2u) << c.command << "\n" << ::testing::PrintToString(stored);  // BREAK.RESET, the entry
    if (c.listed) {
      ASSERT_GE(line.size(), std::strlen(c.listed)) << line;
      EXPECT_EQ(line.substr(line.size() - std::strlen(c.listed)), c.listed) << c.command;
      EXPECT_EQ(stored[1], c.stored) << c.command;
      EXPECT_EQ(line.find("Temporary ") != std::string::npos, (e.options & kBpOptTemporary) != 0) << line;
      // The breakpoint dialog opens on it with the variable.
      const std::string name = std::string(c.listed).substr(1);
      EMU_OpenBreakpointDialog(&e);
      EXPECT_EQ(EMU_BreakpointDialogLine(0).rfind("Var.", 0), 0u) << EMU_BreakpointDialogLine(0);
      EXPECT_NE(EMU_BreakpointDialogLine(0).find("(" + name + ");"), std::string::npos) << EMU_BreakpointDialogLine(0);
      // In hexadecimal the entry is an address range.
      const std::vector<std::string> hex = StoredBreakLines("HEX");
      ASSERT_EQ(hex.size(), 2u);
      EXPECT_EQ(hex[1].rfind((e.options & kBpOptTemporary) ? "B     " : "B.S   ", 0), 0u) << hex[1];
    } else {
      EXPECT_EQ(line.find(" g.y"), std::string::npos) << line;
      EXPECT_EQ(stored[1].rfind("B.S   ", 0), 0u) << stored[1];
    }
    // The stored lines set the same breakpoint again (with VarCONVert off:
    // a stored variable spans the whole of it).
    ASSERT_EQ(Run("TrOnchip.VarCONVert OFF"), "");
    const BreakpointEntry before = e;
    for (const std::string& l : stored) ASSERT_EQ(Run(l), "") << l;
    EMU_SortBreakpointTable(table, &EMU_CompareBreakpoints);
    ASSERT_EQ(table.sorted.size(), 1u) << c.command;
    EXPECT_EQ(table.Listed(0).start.offset, before.start.offset) << c.command;
    EXPECT_EQ(table.Listed(0).end.offset, before.end.offset) << c.command;
    EXPECT_EQ(table.Listed(0).types, before.types) << c.command;
    // (one stored by its address comes back as an address breakpoint)
    EXPECT_EQ(table.Listed(0).options, c.listed ? before.options : before.options & ~kBpOptVariable) << c.command;
    EXPECT_EQ(StoredBreakLines(""), stored) << c.command;
  }
}

// The object of a memory or variable access breakpoint is stored with it:
// the keyword padded to 20 characters and the range, or the variable ended
// by ";" (its range in hexadecimal); the stored line sets the same entry
// again.
TEST_F(VarRunTest, AccessObjectsOfBreakpointsAreStored) {
  BreakpointTable& table = EMU_MainBreakpointTable();
  // A back end with the memory and variable access kinds.
  const std::uint32_t savedCapability = EMU_BreakpointCapabilities();
  EMU_BreakpointCapabilities() |= 0x1000;
  struct Restore {
    std::uint32_t capability;
    ~Restore() { EMU_BreakpointCapabilities() = capability; }
  } restore{savedCapability};
  const std::string gx = "0x" + Hex(kGx);
  const std::string gxEnd = "0x" + Hex(kGx + 3);
  struct Case {
    std::string command;
    std::string symbolic;  // the object part of the symbolic STOre line
    std::string hex;       // the object part in hexadecimal
  } cases[] = {
      {"Break.Set fact /MemoryRead " + gx + "--" + gxEnd, " /MemoryRead        ", " /MemoryRead        "},
      {"Break.Set fact /MemoryWrite " + gx, " /MemoryWrite       ", " /MemoryWrite       "},
      {"Break.Set fact /MemoryReadWrite " + gx + "--" + gxEnd, " /MemoryReadWrite   ", " /MemoryReadWrite   "},
      {"Break.Set fact /VarRead g.x;", " /VarRead           g.x;", " /MemoryRead        "},
      {"Break.Set fact /VarWrite g.x;", " /VarWrite          g.x;", " /MemoryWrite       "},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Break.Delete"), "");
    ASSERT_EQ(Run("TrOnchip.VarCONVert OFF"), "");
    ASSERT_EQ(Run(c.command), "") << c.command;
    EMU_SortBreakpointTable(table, &EMU_CompareBreakpoints);
    ASSERT_EQ(table.sorted.size(), 1u) << c.command;
    const BreakpointEntry before = table.Listed(0);
    ASSERT_NE(before.types & kBpValueKinds, 0u) << c.command;
    const std::vector<std::string> stored = StoredBreakLines("");
    const std::vector<std::string> hex = StoredBreakLines("HEX");
    ASSERT_EQ(stored.size(), 2u) << ::testing::PrintToString(stored);
    ASSERT_EQ(hex.size(), 2u) << ::testing::PrintToString(hex);
    EXPECT_NE(stored[1].find(c.symbolic), std::string::npos) << c.command << "\n" << stored[1];
    const std::size_t at = hex[1].find(c.hex);
    ASSERT_NE(at, std::string::npos) << c.command << "\n" << hex[1];
    // In hexadecimal the object is its range.
    EXPECT_EQ(hex[1].compare(at + c.hex.size(), gx.size(), gx), 0) << hex[1];
    for (const std::vector<std::string>* lines : {&stored, &hex}) {
      for (const std::string& l : *lines) ASSERT_EQ(Run(l), "") << l;
      EMU_SortBreakpointTable(table, &EMU_CompareBreakpoints);
      ASSERT_EQ(table.sorted.size(), 1u) << (*lines)[1];
      const BreakpointEntry& after = table.Listed(0);
      EXPECT_EQ(after.types, before.types) << (*lines)[1];
      EXPECT_EQ(after.dataValue, before.dataValue) << (*lines)[1];
      EXPECT_EQ(after.dataValue2, before.dataValue2) << (*lines)[1];
      EXPECT_EQ(after.start.offset, before.start.offset) << (*lines)[1];
    }
  }
}

}  // namespace
