// Line steps on the built-in simulator over the C program of
// tests/symbols/fixtures/optlines at -O0 (c-o0.elf of lines.c, made by its
// regen.sh), with its source beside it and moved away: the lines come from
// the line table alone.  Step.Hll stops at every place where nios2-elf-gdb's
// "step" stops on QEMU (c-o0.steps), and besides only at the further
// statements of a line that gdb passes over, always where a statement
// begins; a step into fact(5) stops where gdb's does, behind the prologue,
// with n = 5, and so does a step into the function of one.elf that one line
// covers whole (one.steps).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/srclines.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "tests/support/load_fixture.h"
#include "views/varsvc.h"

namespace {

constexpr AccessWord kProgram = 0x11100000u;

std::string FixtureText(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("optlines/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// gdb's stops: the PCs of "step|PC" lines, and the "fact|PC|n" line.
struct GdbSteps {
  std::vector<std::uint32_t> stops;
  std::uint32_t factPc = 0;
  int factN = 0;
};
GdbSteps Reference() {
  GdbSteps g;
  std::istringstream in(FixtureText("c-o0.steps"));
  for (std::string line; std::getline(in, line);) {
    unsigned pc = 0;
    int n = 0;
    if (std::sscanf(line.c_str(), "step|%x", &pc) == 1) g.stops.push_back(pc);
    if (std::sscanf(line.c_str(), "fact|%x|%d", &pc, &n) == 2) {
      g.factPc = pc;
      g.factN = n;
    }
  }
  return g;
}

std::uint32_t LineOf(std::uint32_t pc) {
  const LineRecord* r = SYM_FindLineRecord(AddressValue{pc, kProgram});
  return r ? SYM_RecordSourceLine(r) : 0;
}

std::uint32_t FunctionOf(std::uint32_t pc) {
  const SymbolRecord* f = SYM_FindSymbolAtAddress(AddressValue{pc, kProgram});
  return f ? f->start : 0;
}

// Compares the line step's stops with gdb's: gdb's are all among them, in
// their order; the others are further statements of a line that gdb stopped
// on before in the same function (gdb's "step" passes over the statements of
// the line it is in: the rest of a line a call returns into, a loop's
// condition after its increment), which the line step stops at.  The
// differences, empty when none.
std::vector<std::string> Compare(const std::vector<std::uint32_t>& ours, const std::vector<std::uint32_t>& gdb) {
  std::vector<std::string> out;
  std::set<std::pair<std::uint32_t, std::uint32_t>> lines;  // function, line of gdb's stops so far
  std::size_t next = 0;
  for (std::uint32_t pc : ours) {
    char text[64];
    if (next < gdb.size() && pc == gdb[next]) {
      lines.insert({FunctionOf(pc), LineOf(pc)});
      ++next;
      continue;
    }
    std::snprintf(text, sizeof text, "0x%08x (line %u) before gdb's stop %zu", static_cast<unsigned>(pc),
                  static_cast<unsigned>(LineOf(pc)), next);
    if (!lines.count({FunctionOf(pc), LineOf(pc)})) out.push_back(text);
  }
  if (next < gdb.size()) out.push_back("gdb's stops from " + std::to_string(next) + " not reached");
  return out;
}

std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
  return b;
}

class StepLinesTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    Run("SETUP.StepAutoAsm OFF");
    SYM_Init();
    LoadTest::TearDown();
  }
  void Load(bool withSource) {
    std::filesystem::remove(Path("lines.c"));
    Write("c-o0.elf", FixtureText("c-o0.elf"));
    if (withSource) Write("lines.c", FixtureText("lines.c"));
    ASSERT_EQ(Cmd("Data.LOAD.Elf @c-o0.elf"), "") << Message();
    ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  }
  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Pc() { return EMU_RegisterContext(kRegCurrent)[kRegWordPc]; }
  // Runs to the breakpoint of the command and deletes it again.
  static void RunTo(const std::string& breakpoint) {
    ASSERT_EQ(Run("Break.Set " + breakpoint), "");
    ASSERT_EQ(Run("Go"), "");
    ASSERT_TRUE(WaitStopped());
    ASSERT_EQ(Run("Break.Delete"), "");
  }
  static void Step() {
    ASSERT_EQ(Run("Step.Hll"), "");
    ASSERT_TRUE(WaitStopped());
  }
};

TEST_F(StepLinesTest, LineStepsStopWhereGdbsStepsStop) {
  const GdbSteps gdb = Reference();
  ASSERT_GT(gdb.stops.size(), 100u);
  for (const bool withSource : {false, true}) {
    SCOPED_TRACE(withSource ? "with the source" : "without the source");
    Load(withSource);
    RunTo("P:0x" + Hex(gdb.stops[0]));
    ASSERT_EQ(Pc(), gdb.stops[0]);
    std::vector<std::uint32_t> stops{Pc()};
    std::vector<std::string> notStatements;
    for (int i = 0; i < 400 && Pc() != gdb.stops.back(); ++i) {
      Step();
      if (!SYM_FindStatementAt(AddressValue{Pc(), kProgram})) notStatements.push_back(Hex(Pc()));
      stops.push_back(Pc());
    }
    EXPECT_EQ(Compare(stops, gdb.stops), std::vector<std::string>{});
    EXPECT_EQ(notStatements, std::vector<std::string>{});
  }
}

TEST_F(StepLinesTest, AStepIntoAFunctionStopsBehindItsPrologueWithTheArgumentsInPlace) {
  const GdbSteps gdb = Reference();
  ASSERT_NE(gdb.factPc, 0u);
  for (const bool withSource : {false, true}) {
    SCOPED_TRACE(withSource ? "with the source" : "without the source");
    Load(withSource);
    // The breakpoint by line: the statement of line 70, total.sum += fact(5).
    RunTo("\\lines\\70");
    EXPECT_EQ(LineOf(Pc()), 70u);
    Step();
    EXPECT_EQ(Pc(), gdb.factPc);
    std::int32_t n = -1;
    ASSERT_EQ(VAR_EvalHllToInt32("n", &n), 1);
    EXPECT_EQ(n, gdb.factN);
    // Into the recursion the same way: fact(4).
    Step();
    EXPECT_EQ(LineOf(Pc()), 17u);
    Step();
    EXPECT_EQ(Pc(), gdb.factPc);
    ASSERT_EQ(VAR_EvalHllToInt32("n", &n), 1);
    EXPECT_EQ(n, gdb.factN - 1);
  }
}

// twice of one.elf has one line record for all of it: its frame rules and
// the stores of its argument tell where its prologue ends.
TEST_F(StepLinesTest, AStepIntoAFunctionOfOneLineStopsWhereItsFrameIsBuiltAndItsArgumentStored) {
  unsigned pc = 0;
  int v = 0;
  ASSERT_EQ(std::sscanf(FixtureText("one.steps").c_str(), "twice|%x|%d", &pc, &v), 2);
  Write("one.elf", FixtureText("one.elf"));
  ASSERT_EQ(Cmd("Data.LOAD.Elf @one.elf"), "") << Message();
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  RunTo("\\one\\7");
  Step();
  EXPECT_EQ(Pc(), pc);
  std::int32_t value = -1;
  ASSERT_EQ(VAR_EvalHllToInt32("v", &value), 1);
  EXPECT_EQ(value, v);
}

TEST_F(StepLinesTest, AStepWhereNoSourceLineIsSaysSo) {
  Load(false);
  ASSERT_EQ(Run("Mode.Hll"), "");
  ASSERT_EQ(Run("SETUP.StepAutoAsm ON"), "");
  // Code of no line: the word behind the program.
  ASSERT_EQ(Run("Register.Set PC 0x10010000"), "");
  WIN_ClearMessageLine();
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(Pc(), 0x10010000u);
  EXPECT_EQ(WIN_MessageHelpKey(), "#emu_nosrcline");
  EXPECT_NE(std::string(WIN_MessageArg(0)).find(":0x10010000"), std::string::npos) << WIN_MessageArg(0);
}

}  // namespace
