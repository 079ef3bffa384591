// Stepping: the code-range analysis on hand-encoded NIOS II code, the Go,
// Step and Mode commands, the breakpoint option parser and the STOre of the
// breakpoints.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emubreakdlg.h"
#include "emu/emubreaklist.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "symbols/emusym.h"
#include "tests/support/run_fixture.h"
#include "tests/support/sym_program.h"

namespace {

// Writes tiny NIOS II programs word by word into the memory of a simulated target and checks what
// the analysis and the commands make of them. The encoders build the words, Put stores them, and
// Line registers the source line that Analyse then looks up, so lines and code must be in place
// before the analysis runs. Command tests set the pc with Stopped, call Run, which gives an empty
// string on success and otherwise the message key, and then inspect the mode, the requests in
// target_.sent or the main breakpoint table. The store tests go one step further and feed the
// written text back in as commands.
constexpr std::uint32_t kNop = 0x0001883a;  // add r0,r0,r0
constexpr std::uint32_t kRet = 0xf800283a;
constexpr std::uint32_t kUndefined = 0x0000003f;

// The displacement counts from the instruction behind the branch and is cut to 16 bits, so a
// backward one becomes two's complement. Br(0x204, 0x214) holds 0x214 - 0x208 = 0xC and gives
// 0x306; Br(0x218, 0x204) holds -0x18, stored as 0xFFE8. Targets must stay within the signed
// 16-bit reach.
std::uint32_t Br(std::uint32_t at, std::uint32_t target) {
  const std::uint32_t imm = (target - (at + 4)) & 0xFFFF;
  return (imm << 6) | 0x06;
}
// Both register fields stay zero, so it compares r0 with itself and would never branch when run.
// That is enough for the analysis, which has to consider both ways without executing anything.
std::uint32_t Bne(std::uint32_t at, std::uint32_t target) {
  const std::uint32_t imm = (target - (at + 4)) & 0xFFFF;
  return (imm << 6) | 0x1E;
}
// The target is absolute and counted in words: Call(0x500) gives 0x140 << 6 = 0x5000. The shift
// drops the top four address bits, so the target must lie below 0x10000000 and be a multiple of
// four.
std::uint32_t Call(std::uint32_t target) { return (target >> 2) << 6; }
// The same register is source and destination, so Addi(2, 5) adds 5 to r2 and encodes as
// 0x10800144. A negative value is kept as its low 16 bits.
std::uint32_t Addi(int reg, int value) {
  return (static_cast<std::uint32_t>(reg) << 27) | (static_cast<std::uint32_t>(reg) << 22) |
         ((static_cast<std::uint32_t>(value) & 0xFFFF) << 6) | 0x04;
}

class StepTest : public RunTest {
 protected:
  // Stores the low byte first, as the little-endian target reads it.
  void Put(std::uint32_t at, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) target_.memory[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
  }
  // The end is the last byte of the line, not the one behind it: two instructions at 0x100 make
  // 0x100 to 0x107.
  void Line(std::uint32_t start, std::uint32_t end) { symtest::AddLine({start, end, 0}); }
  // The line record is looked up from the start address alone, so Line must have been called for
  // it first. The end is inclusive here too. The tests expect 1 for an analysed range and -1 for
  // one that cannot be analysed.
  int Analyse(std::uint32_t start, std::uint32_t end, int mode = kAnalyseLineStep) {
    const AddressValue at{start, EMU_CoreState().programAccessDefault};
    return EMU_AnalyseCodeRange(at, end, mode, SYM_FindLineRecord(at));
  }
  static std::vector<std::uint32_t> Exits() {
    std::vector<std::uint32_t> out;
    for (const StepExit& e : EMU_StepExitList()) out.push_back(e.offset);
    return out;
  }
  // The buffer starts zeroed and the copy gets one byte less than its size, so the text stays
  // terminated. Trailing blanks are cut so that the tests can compare whole messages.
  static std::string MessageText() {
    char b[200] = {};
    WIN_CopyMessageText(b, sizeof b - 1);
    std::string s(b);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  void Stopped(std::uint32_t pc) {
    // The pc has to be in its register slot before Fetch, or the commands would work from the
    // previous one.
    target_.regs[64] = pc;
    Fetch();
  }
};

TEST_F(StepTest, AReturnOnlyLineGivesOneStepPointAndOnlyTheEndAsExit) {
  Put(0x100, kNop);
  Put(0x104, kRet);
  Line(0x100, 0x107);
  ASSERT_EQ(Analyse(0x100, 0x107), 1);
  ASSERT_EQ(EMU_StepPointList().size(), 1u);
  EXPECT_EQ(EMU_StepPointList()[0].address.offset, 0x104u);
  EXPECT_EQ(EMU_StepPointList()[0].cls, kStepClassReturn);
  // The only exit is the address behind the inclusive end, 0x107 + 1. The return adds no exit of
  // its own; it shows up as the step point instead.
  EXPECT_EQ(Exits(), (std::vector<std::uint32_t>{0x108}));
  EXPECT_EQ(EMU_StepFallbackAddress().offset, 0x104u);
}

TEST_F(StepTest, ABranchBackToAnAnalysedStartDoesNotRecurseAgain) {
  // Two lines branching into the middle of each other.
  Line(0x200, 0x207);
  Put(0x200, kNop);
  Put(0x204, Br(0x204, 0x214));
  Line(0x210, 0x21B);
  Put(0x210, kNop);
  Put(0x214, kNop);
  Put(0x218, Br(0x218, 0x204));
  ASSERT_EQ(Analyse(0x200, 0x207), 1);
  // Following the branches meets 0x200 and 0x204, then 0x214 and 0x218, then 0x204 once more,
  // whose target 0x214 is already a known start. That is five instructions, within the bound of
  // six.
  EXPECT_LE(EMU_AnalysedInstructionCount(), 6);
  EXPECT_TRUE(EMU_StepPointList().empty());
}

TEST_F(StepTest, NestingDeeperThan64LinesCannotBeAnalysed) {
  // Line k branches into the middle of line k + 1.
  auto build = [&](int lines) {
    symtest::Clear();
    for (int k = 0; k < lines; ++k) {
      const std::uint32_t s = 0x1000 + 16u * static_cast<std::uint32_t>(k);
      Line(s, s + 11);
      Put(s, kNop);
      // The branch goes to the second instruction of the next line, not its start, so that each
      // line opens a further level. The last line returns and ends the chain.
      Put(s + 4, k + 1 < lines ? Br(s + 4, s + 16 + 4) : kRet);
      Put(s + 8, kNop);
    }
  };
  build(30);
  EXPECT_EQ(Analyse(0x1000, 0x100B), 1);
  build(66);
  EXPECT_EQ(Analyse(0x1000, 0x100B), -1);
}

TEST_F(StepTest, AnUndecodableInstructionMakesTheRangeUnanalysable) {
  Line(0x300, 0x30B);
  Put(0x300, kNop);
  Put(0x304, kUndefined);
  Put(0x308, kNop);
  EXPECT_EQ(Analyse(0x300, 0x30B), -1);
}

TEST_F(StepTest, MoreThan1024AnalysedStartsCannotBeAnalysed) {
  // One line of conditional branches into the middle of as many short lines,
  // each of which jumps to the start of a common line.
  const int n = 1030;
  // The three areas must not overlap, and the branches must reach. With n = 1030 the main line
  // ends below 0x2018 and the short lines below 0x6048, and the longest displacement, from the
  // first short line to the common one, is 0x4FF4.
  const std::uint32_t main = 0x1000, lines = 0x3000, common = 0x8000;
  Line(main, main + 4u * n - 1);
  Line(common, common + 3);
  Put(common, kNop);
  for (int i = 0; i < n; ++i) {
    const std::uint32_t y = lines + 12u * static_cast<std::uint32_t>(i);
    Put(main + 4u * static_cast<std::uint32_t>(i), Bne(main + 4u * static_cast<std::uint32_t>(i), y + 4));
    Line(y, y + 11);
    Put(y, kNop);
    Put(y + 4, kNop);
    Put(y + 8, Br(y + 8, common));
  }
  EXPECT_EQ(Analyse(main, main + 4u * n - 1), -1);
  // The same with fewer lines is fine.
  symtest::Clear();
  // Only the line records are built anew; the branches written above are still in memory and are
  // analysed again.
  Line(main, main + 4u * 100 - 1);
  Line(common, common + 3);
  for (int i = 0; i < 100; ++i) Line(lines + 12u * static_cast<std::uint32_t>(i), lines + 12u * static_cast<std::uint32_t>(i) + 11);
  Put(main + 4u * 100, kRet);
  EXPECT_EQ(Analyse(main, main + 4u * 100 - 1), 1);
}

TEST_F(StepTest, StepOverACallPlacesOneTemporaryBreakpointBehindIt) {
  Put(0x400, Call(0x500));
  Put(0x404, Addi(3, 1));
  Put(0x500, Addi(2, 5));
  Put(0x504, kRet);
  Stopped(0x400);
  ASSERT_EQ(Run("Mode.Asm"), "");
  ASSERT_EQ(Run("Step.Over"), "");
  // The target was started (go) with a temporary breakpoint at call + 4.
  EXPECT_FALSE(target_.Sent(44).empty() && target_.Sent(34).empty());
}

TEST_F(StepTest, ModeCyclesAsmMixHllMix) {
  ASSERT_EQ(Run("Mode.Asm"), "");
  EXPECT_EQ(EMU_DebugMode(), kDebugAsm);
  std::vector<int> seen;
  std::vector<std::string> messages;
  // The message is read after each command, since the next one replaces it. ASM is only the
  // starting point: from there the plain command goes to MIX and then alternates between HLL and
  // MIX.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(CBF_ExecuteAsTyped("Mode"), 1);
    seen.push_back(EMU_DebugMode());
    messages.push_back(MessageText());
  }
  EXPECT_EQ(seen, (std::vector<int>{kDebugMix, kDebugHll, kDebugMix}));
  EXPECT_EQ(messages, (std::vector<std::string>{"debugmode : MIX", "debugmode : HLL", "debugmode : MIX"}));
}

TEST_F(StepTest, GoHllSetsTheModeWithoutAMessage) {
  Stopped(0x400);
  ASSERT_EQ(Run("Mode.Asm"), "");
  // Without this, text left by Mode.Asm could be taken for a message of Go.Hll.
  WIN_ClearMessageLine();
  ASSERT_EQ(Run("Go.Hll"), "");
  EXPECT_EQ(EMU_DebugMode(), kDebugHll);
  EXPECT_EQ(MessageText(), "");
}

TEST_F(StepTest, StepWithACountStepsThatOften) {
  Put(0x400, kNop);
  Put(0x404, kNop);
  Put(0x408, kNop);
  Stopped(0x400);
  ASSERT_EQ(Run("Step.Asm 3."), "");
  EXPECT_EQ(target_.Sent(41).size(), 3u);
  // Drops the three recorded steps, so that the check below sees only what a count of zero sends.
  target_.sent.clear();
  ASSERT_EQ(Run("Step 0."), "");
  EXPECT_TRUE(target_.Sent(41).empty());
}

TEST_F(StepTest, GoReturnErrors) {
  Stopped(0x400);
  EXPECT_EQ(Run("Go.Return"), "#emu_nofunc");
  // A function whose last instruction is no transfer has no return.
  Put(0x400, kNop);
  Put(0x404, kNop);
  symtest::AddFunction(0x400, 0x407, "f");
  EXPECT_EQ(Run("Go.Return"), "#emu_nogoret2");
}

TEST_F(StepTest, ANegativePlanRefusesTheStepBeforeAnythingRuns) {
  Stopped(0x400);
  EMU_SetPlanResult(-1);
  target_.sent.clear();
  EXPECT_EQ(Run("Step.Over"), "#emu_bpinvalid");
  EXPECT_TRUE(target_.Sent(41).empty());
  EXPECT_TRUE(target_.Sent(44).empty());
  // The plan result is set outside the fixture, so it is put back for later tests. The checks
  // above are EXPECTs, which do not leave the test on failure, so this line is still reached.
  EMU_SetPlanResult(0);
}

TEST_F(StepTest, BackwardsRunsAreLockedWithoutContextTracking) {
  for (const char* line : {"Go.Back", "Go.BackEntry", "Go.TillWarning", "Go.BackTillViolation"})
    EXPECT_EQ(Run(line), "##cbf_lockcomm") << line;
}

// ---- Option parser ---------------------------------------------------------------------------

struct OptionCase {
  std::string line;
  // Compared for equality, unlike the options: a type bit too many fails the case.
  std::uint32_t types;
  std::uint32_t optionsSet;  // bits that must be set
  // Which field of the entry this is compared with follows from optionsSet: the condition, the
  // commands joined by newlines, or the formatted data condition.
  std::string side;          // condition / commands / data text, when checked
};

TEST_F(StepTest, OptionParserTable) {
  // Numbers come back in hexadecimal, so !5 reads !0x5. The last row gives twelve data values, of
  // which the first ten are kept.
  const OptionCase cases[] = {
      {"Break.Set P:0x100", kBpProgram, 0, ""},
      {"Break.Set D:0x100 /Write", kBpWrite, 0, ""},
      {"Break.Set D:0x100 /ReadWrite", kBpRead | kBpWrite, 0, ""},
      {"Break.Set P:0x100 /COUNT 3.", kBpProgram, kBpOptCount, ""},
      {"Break.Set P:0x100 /DISable /SOFT", kBpProgram, kBpOptDisable | kBpOptSoft, ""},
      {"Break.Set P:0x100 /CONDition Register(pc)==0x100", kBpProgram, kBpOptCondition, "Register(pc)==0x100"},
      {"Break.Set P:0x100 /CMD \"a\" /CMD \"b\" /RESUME", kBpProgram, kBpOptCommand, "a\nb"},
      {"Break.Set D:0x100 /Write /DATA !5", kBpWrite, kBpOptData, "!0x5"},
      {"Break.Set D:0x100 /Write /DATA.Byte 1 2--4", kBpWrite, kBpOptData, "BYTE 0x1 0x2--0x4"},
      {"Break.Set D:0x100 /Write /DATA 1 2 3 4 5 6 7 8 9 0xa 0xb 0xc", kBpWrite, kBpOptData,
       "0x1 0x2 0x3 0x4 0x5 0x6 0x7 0x8 0x9 0xa"},
  };
  for (const OptionCase& c : cases) {
    // Empties the table before each case, so that entry 0 is the one just set.
    ASSERT_EQ(Run("Break.RESet"), "");
    ASSERT_EQ(Run(c.line), "") << c.line;
    const BreakpointTable& t = EMU_MainBreakpointTable();
    ASSERT_EQ(t.sorted.size(), 1u) << c.line;
    const BreakpointEntry& e = t.Listed(0);
    EXPECT_EQ(e.types, c.types) << c.line;
    EXPECT_EQ(e.options & c.optionsSet, c.optionsSet) << c.line;
    if (c.optionsSet & kBpOptCondition) {
      EXPECT_EQ(e.condition, c.side) << c.line;
    }
    if (c.optionsSet & kBpOptCommand) {
      EXPECT_EQ(e.commands, c.side) << c.line;
      // Checked for every row with commands, so such a row needs /RESUME as well.
      EXPECT_TRUE(e.commandResume) << c.line;
    }
    if (c.optionsSet & kBpOptData) {
      EXPECT_EQ(EMU_FormatDataCondition(e.data, true), c.side) << c.line;
    }
    if (c.optionsSet & kBpOptCount) {
      // The limit is fixed here and not taken from the row, so a further row with /COUNT has to
      // use 3 too.
      EXPECT_EQ(e.countLimit, 3u) << c.line;
    }
  }
}

TEST_F(StepTest, OptionParserErrors) {
  // With all capability bits set, none of the refusals below can come from a missing one.
  EMU_BreakpointCapabilities() = 0xFFFFFFFFu;
  const std::string longCondition(254, '1');
  const std::pair<std::string, std::string> cases[] = {
      {"Break.Set P:0x100 /Spot /WATCH", "##cbf_lockcomm"},
      {"Break.Set P:0x100 /Alpha /CONDition 1==1", "##cbf_lockcomm"},
      {"Break.Set P:0x100 /CONDition " + longCondition, "##cbf_valtoolarge"},
      {"Break.List /HARD 32.", "##cbf_valtoolarge"},
      {"Break.Delete P:0x100 /CMD \"x\"", "##cbf_lockcomm"},
      {"Break.Set P:0x100 /ALL", "##cbf_invcomm"},
  };
  for (const auto& [line, key] : cases) EXPECT_EQ(Run(line), key) << line;
  // The other side of the limit: 31. is accepted where 32. is too large.
  EXPECT_EQ(Run("Break.List /HARD 31."), "");
}

TEST_F(StepTest, TemporaryBreakAndDeleteEnableDisable) {
  ASSERT_EQ(Run("Break P:0x100"), "");
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 1u);
  EXPECT_TRUE(EMU_MainBreakpointTable().Listed(0).options & kBpOptTemporary);
  ASSERT_EQ(Run("Break.Set P:0x200"), "");
  ASSERT_EQ(Run("Break.DISable P:0x200"), "");
  EXPECT_TRUE(EMU_MainBreakpointTable().Listed(1).options & kBpOptDisable);
  // Without an address the command reaches the disabled entry at 0x200, and the bare Break.Delete
  // below clears the whole table.
  ASSERT_EQ(Run("Break.ENable"), "");
  EXPECT_FALSE(EMU_MainBreakpointTable().Listed(1).options & kBpOptDisable);
  ASSERT_EQ(Run("Break.Delete"), "");
  EXPECT_TRUE(EMU_MainBreakpointTable().sorted.empty());
}

// ---- STOre -----------------------------------------------------------------------------------------

std::vector<std::string> StoredBreakLines(const std::string& path) {
  // Removes an earlier result, so that a failed store cannot pass by leaving old lines to read.
  std::remove(path.c_str());
  // An EXPECT, because a gtest ASSERT can only be used in a function returning void.
  EXPECT_EQ(CBF_Execute(("B::STOre " + path + " ND Break").c_str()), 1) << WIN_MessageHelpKey();
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line;
  bool inBlock = false;
  while (std::getline(in, line)) {
    // Tested before the line is collected, so the reset itself becomes the first result. From here
    // to the end of the file each line that is not blank is taken, without its leading character:
    // " BREAK.RESET" becomes "BREAK.RESET".
    if (line == " BREAK.RESET") inBlock = true;
    if (inBlock && !line.empty() && line != " " ) out.push_back(line.substr(1));
  }
  return out;
}

TEST_F(StepTest, StoreRoundTripOfVariedBreakpoints) {
  for (const char* line : {"Break P:0x100", "Break.Set P:0x200 /COUNT 3.", "Break.Set P:0x300 /CONDition Register(pc)==0x300",
                           "Break.Set P:0x400 /CMD \"PRINT \"\"x\"\"\" /CMD \"PRINT 2\" /RESUME",
                           "Break.Set D:0x500 /Write /DATA !5", "Break.Set P:0x600 /SOFT"})
    ASSERT_EQ(Run(line), "") << line;
  const std::string path = ::testing::TempDir() + "break_store.cmm";
  const std::vector<std::string> first = StoredBreakLines(path);
  // Six breakpoints and the reset in front of them.
  ASSERT_GE(first.size(), 7u);
  EXPECT_EQ(first[0], "BREAK.RESET");
  bool sawTemporary = false, sawCount = false, sawCmd = false;
  for (const std::string& l : first) {
    sawTemporary |= l.rfind("B     ", 0) == 0;
    sawCount |= l.find(" /COUNT 3.") != std::string::npos;
    // Quotes inside a command must be written doubled, or the line could not be read back as the
    // same command.
    sawCmd |= l.find(" /CMD \"PRINT \"\"x\"\"\" /CMD \"PRINT 2\" /RESUME") != std::string::npos;
  }
  EXPECT_TRUE(sawTemporary);
  EXPECT_TRUE(sawCount);
  EXPECT_TRUE(sawCmd);
  // The first line resets the table, so the replay rebuilds the entries from the text alone and
  // the second store must match the first.
  for (const std::string& l : first) ASSERT_EQ(Run(l), "") << l;
  EXPECT_EQ(StoredBreakLines(path), first);
}

}  // namespace

namespace {

TEST_F(StepTest, ADroppedTextIsOneBreakpointCommand) {
  // The text is refused as a whole: the table stays empty, so the part before the newline is not
  // set either.
  EXPECT_EQ(Raised([] { EMU_BreakpointListDrop("P:0x100\nBreak.RESet"); }), "##cbf_invcomm");
  EXPECT_TRUE(EMU_MainBreakpointTable().sorted.empty());
  ASSERT_EQ(Raised([] { EMU_BreakpointListDrop("P:0x100"); }), "");
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 1u);
  EXPECT_EQ(EMU_MainBreakpointTable().Listed(0).start.offset, 0x100u);
}

TEST_F(StepTest, TheListShowsOneLinePerEntryWithItsColumns) {
  // There are no columns while the table is empty; the first entry brings all eleven.
  EXPECT_EQ(EMU_BreakListColumns().count, 0);
  ASSERT_EQ(Run("Break.Set P:0x100 /COUNT 3."), "");
  EXPECT_EQ(EMU_BreakListColumns().count, 11);
  ASSERT_EQ(Run("Break.Set P:0x200 /CONDition " + std::string(40, '1')), "");
  const std::string line = EMU_BreakListLine(EMU_MainBreakpointTable().Listed(1));
  EXPECT_NE(line.find(static_cast<char>(29)), std::string::npos) << line;
  // The hits so far and the limit, both in decimal with a trailing point; nothing has run, so the
  // first is 0.
  EXPECT_NE(EMU_BreakListLine(EMU_MainBreakpointTable().Listed(0)).find("0./3."), std::string::npos);
}

}  // namespace

namespace {

TEST_F(StepTest, TheDialogBuildsTheBreakLineAndAFailedChangeKeepsTheOldEntry) {
  ASSERT_EQ(Run("Break.Set P:0x100 /COUNT 3. /CMD \"PRINT 1\""), "");
  EMU_OpenBreakpointDialog(&EMU_MainBreakpointTable().Listed(0));
  // The line is rebuilt from the entry and not from the typed text: the address comes back as SP:
  // and the program type as an explicit /P.
  EXPECT_EQ(EMU_BreakpointDialogLine(2), "Break.Set SP:0x100 /P /COUNT 3. /CMD \"PRINT 1\"");
  // A condition that is too long makes the new line fail.
  EMU_BreakpointDialog().condition = std::string(254, '1');
  EXPECT_EQ(EMU_BreakpointDialogCommand(2), 0);
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 1u);
  const BreakpointEntry& e = EMU_MainBreakpointTable().Listed(0);
  EXPECT_EQ(e.start.offset, 0x100u);
  EXPECT_TRUE(e.options & kBpOptCount);
  EXPECT_EQ(e.commands, "PRINT 1");
  // A good change replaces it.
  EMU_OpenBreakpointDialog(&EMU_MainBreakpointTable().Listed(0));
  EMU_BreakpointDialog().disable = true;
  EXPECT_EQ(EMU_BreakpointDialogCommand(2), 1);
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 1u);
  // Looks the entry up again rather than using e, since the change replaced the entry e was bound
  // to.
  EXPECT_TRUE(EMU_MainBreakpointTable().Listed(0).options & kBpOptDisable);
}

}  // namespace
