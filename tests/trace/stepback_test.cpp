// Stepping beside the target: the hand-over of Go, Step and Break to context
// tracking while it owns run control, the backwards steps, the event codes of
// the named kinds, the step recorder fed by the HLL steps, the target-reset
// mark and the COUNT limit of Break and Go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "symbols/emusym.h"
#include "emu/emusystem.h"
#include "tests/support/run_fixture.h"
#include "trace/art.h"
#include "trace/cts.h"
#include "trace/cts/ctsmodel.h"
#include "trace/ctsrun.h"
#include "tests/support/sym_program.h"

namespace {

constexpr std::uint32_t kNop = 0x0001883a;  // add r0,r0,r0
constexpr std::uint32_t kRet = 0xf800283a;

class StepBackTest : public RunTest {
 protected:
  void Put(std::uint32_t at, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) target_.memory[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
  }
  void Stopped(std::uint32_t pc) {
    target_.regs[64] = pc;
    Fetch();
  }
  // Codes of the run-control messages that start or step the target.
  std::size_t TargetRuns() const {
    return target_.Sent(34).size() + target_.Sent(41).size() + target_.Sent(44).size();
  }
};

// ---- Context tracking owns run control ------------------------------------------------------

struct CtsCase {
  std::string line;
  int stopCondition;                  // the stop condition word the run leaves
  std::vector<std::uint32_t> stops;   // stop ranges (begin = end) when it runs until one
};

// The begin offsets of the stop ranges in use.
std::vector<std::uint32_t> StopRanges() {
  std::vector<std::uint32_t> stops;
  for (int j = 0; j < CTS_Engine().stopCondition; ++j) stops.push_back(CTS_StopTable[static_cast<std::size_t>(j)].start.offset);
  return stops;
}

TEST_F(StepBackTest, WhileContextTrackingOwnsRunControlTheTargetIsNotStarted) {
  Put(0x400, kNop);
  Put(0x404, kNop);
  Put(0x500, kNop);
  Put(0x504, kRet);
  symtest::AddFunction(0x500, 0x507, "f");
  Stopped(0x400);
  ASSERT_EQ(Run("Mode.Asm"), "");
  CTS_State().active = true;
  // The steps leave the stop condition word as it was (0 here).
  const CtsCase cases[] = {
      {"Step", 0, {}},
      {"Step.Over", 0, {}},
      {"Step.Back", 0, {}},
      {"Step.BackOver", 0, {}},
      {"Go.Next", 1, {0x404}},
      {"Go P:0x480", 1, {0x480}},
      {"Go.Back P:0x300", 1, {0x300}},
      {"Go.TillWarning", -2, {}},
      {"Go.BackTillViolation", -1, {}},
  };
  target_.sent.clear();
  CTS_Engine().stopCondition = 0;
  for (const CtsCase& c : cases) {
    ASSERT_EQ(Run(c.line), "") << c.line;
    EXPECT_EQ(CTS_Engine().stopCondition, c.stopCondition) << c.line;
    EXPECT_EQ(StopRanges(), c.stops) << c.line;
  }
  EXPECT_EQ(TargetRuns(), 0u);
  // HLL mode steps and steps over lines (the modes reach the processing,
  // whose positions the replay tests check).
  ASSERT_EQ(Run("Mode.Hll"), "");
  ASSERT_EQ(Run("Step"), "");
  ASSERT_EQ(Run("Step.Over"), "");
  EXPECT_EQ(TargetRuns(), 0u);
  // Go.Return runs to the return points of the function (the registers are
  // those of the replay then; here they are set before it takes over).
  CTS_State().active = false;
  Stopped(0x500);
  CTS_State().active = true;
  ASSERT_EQ(Run("Go.Return"), "");
  EXPECT_EQ(StopRanges(), std::vector<std::uint32_t>{0x504u});
  // Go.BackEntry runs backwards to the function's entry.
  CTS_State().active = false;
  Stopped(0x504);
  CTS_State().active = true;
  ASSERT_EQ(Run("Go.BackEntry"), "");
  EXPECT_EQ(StopRanges(), std::vector<std::uint32_t>{0x500u});
  EXPECT_EQ(TargetRuns(), 0u);
}

TEST_F(StepBackTest, RunsThatContextTrackingCannotServeAreRefused) {
  Stopped(0x400);
  CTS_State().active = true;
  const std::pair<std::string, std::string> cases[] = {
      {"Go", "#emu_errctsact"},                     // no address to run to
      {"Go.Up", "#emu_errctsact"},
      {"Break.Set P:0x100", "#emu_errctsact"},
      {"Go P:0x100 /Alpha", "#emu_errctsact"},      // no program, read or write kind
  };
  for (const auto& [line, key] : cases) EXPECT_EQ(Run(line), key) << line;
  EXPECT_TRUE(EMU_MainBreakpointTable().sorted.empty());
  // Break alone ends the replay's results: the target state is handed back.
  ASSERT_EQ(Run("Go P:0x480"), "");
  ASSERT_TRUE(CTS_State().active);
  Run("Break");
  EXPECT_FALSE(CTS_State().active);
}

TEST_F(StepBackTest, WithoutContextTrackingTheBackwardsRunsAreLockedAndBackStepsDoNothing) {
  Stopped(0x400);
  for (const char* line : {"Go.Back", "Go.Back P:0x100", "Go.BackEntry", "Go.TillWarning", "Go.BackTillWarning",
                           "Go.TillViolation", "Go.BackTillViolation"})
    EXPECT_EQ(Run(line), "##cbf_lockcomm") << line;
  target_.sent.clear();
  EXPECT_EQ(Run("Step.Back"), "");
  EXPECT_EQ(Run("Step.BackOver"), "");
  EXPECT_EQ(TargetRuns(), 0u);
}

TEST_F(StepBackTest, BackToFunctionEntryNeedsStoppedRegistersAndAFunction) {
  Stopped(0x400);
  EXPECT_EQ(Raised([] { EMU_BackToFunctionEntry(); }), "#emu_nofunc");
  symtest::AddFunction(0x3F0, 0x40F, "g");
  EXPECT_EQ(Raised([] { EMU_BackToFunctionEntry(); }), "");
  EXPECT_EQ(StopRanges(), std::vector<std::uint32_t>{0x3F0u});
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 14);
  EXPECT_EQ(Raised([] { EMU_BackToFunctionEntry(); }), "#emu_errrun");
}

// ---- Event codes of the named kinds --------------------------------------------------------

TEST_F(StepBackTest, KindEventCodeNamesTheSelectorOfTheLowestNamedKind) {
  const int alpha = EMU_SelectorIndexOfKind(kBpAlpha);
  int code = 7;
  EMU_KindEventCode(kBpProgram | kBpRead, &code);  // no named kind: left alone
  EXPECT_EQ(code, 7);
  code = 0;
  EMU_KindEventCode(kBpAlpha | kBpEcho, &code);
  EXPECT_EQ(code, alpha < 0 ? -1 : 513 + alpha);
  // Kinds above Echo count only when asked for with 1.
  code = 0;
  EMU_KindEventCode(0x1000, &code);
  EXPECT_EQ(code, 0);
  code = 1;
  EMU_KindEventCode(0x1000, &code);
  const int high = EMU_SelectorIndexOfKind(0x1000);
  EXPECT_EQ(code, high < 0 ? -1 : 513 + high);
}

// ---- The step recorder -----------------------------------------------------------------------

TEST_F(StepBackTest, AnHllStepFeedsTheInstructionsItRanOverToTheStepRecorder) {
  Put(0x100, kNop);
  Put(0x104, kNop);
  Put(0x108, kNop);
  symtest::AddLine({0x100, 0x10B, 1});
  symtest::AddLine({0x10C, 0x10F, 2});
  Put(0x10C, kNop);
  Stopped(0x100);
  ASSERT_EQ(Run("Mode.Hll"), "");
  target_.stopAfterPolls = 0;
  ASSERT_EQ(Run("Step"), "");
  // The step's own entry (kind 1, recorded at its start) takes the first
  // instruction; the others follow as HLL-sequence entries.
  const std::vector<ArtEntry> entries = ART_Entries();
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].kind, i == 0 ? 1u : 13u);
    EXPECT_EQ(entries[i].Address().offset, 0x100u + 4 * i);
    EXPECT_EQ(entries[i].length, 4u);
    EXPECT_EQ(entries[i].data[0], kNop & 0xFF);
  }
}

TEST_F(StepBackTest, TheStepRecorderRingKeepsTheNewestEntries) {
  const std::uint8_t op[4] = {1, 2, 3, 4};
  for (std::uint32_t i = 0; i < kArtDefaultCapacity + 5; ++i)
    ART_RecordHllStep(AddressValue{4 * i, 0}, 4, op, false);
  const std::vector<ArtEntry> entries = ART_Entries();
  ASSERT_EQ(entries.size(), kArtDefaultCapacity);
  EXPECT_EQ(entries.front().Address().offset, 4u * 5);
  EXPECT_EQ(entries.back().Address().offset, 4u * (kArtDefaultCapacity + 4));
}

// ---- Target reset ------------------------------------------------------------------------------

TEST_F(StepBackTest, AfterATargetResetAnHllStepWithoutLinesIsOneInstructionStep) {
  Put(0x400, kNop);
  Put(0x404, kNop);
  Put(0x408, kNop);
  symtest::AddLine({0x800, 0x80F, 1});
  EXPECT_FALSE(EMU_TargetResetSeen());
  ASSERT_EQ(Raised([] { EMU_ResetTarget(); }), "");
  EXPECT_TRUE(EMU_TargetResetSeen());
  Stopped(0x400);
  ASSERT_EQ(Run("Mode.Hll"), "");
  target_.sent.clear();
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(target_.Sent(41).size(), 1u);
}

// ---- COUNT ---------------------------------------------------------------------------------------

TEST_F(StepBackTest, TheCountOfBreakAndGoIsTheLimitOfTheEntry) {
  ASSERT_EQ(Run("Break.Set P:0x100 /COUNT 0x10"), "");
  ASSERT_EQ(Run("Break.Set P:0x200 /COUNT 5."), "");
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 2u);
  EXPECT_EQ(EMU_MainBreakpointTable().Listed(0).countLimit, 16u);
  EXPECT_EQ(EMU_MainBreakpointTable().Listed(1).countLimit, 5u);
  // Setting an entry with a count text only does not evaluate it.
  BreakpointSetArgs a;
  a.start = AddressValue{0x300, EMU_CoreState().programAccessDefault};
  a.types = kBpProgram;
  a.options = kBpOptCount;
  a.count = 7;
  a.countExpression = "Register(pc)";
  EMU_SetBreakpoint(a);
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 3u);
  EXPECT_EQ(EMU_MainBreakpointTable().Listed(2).countLimit, 7u);
  Stopped(0x400);
  ASSERT_EQ(Run("Go P:0x500 /COUNT 3."), "");
  bool found = false;
  for (std::size_t i = 0; i < EMU_MainBreakpointTable().sorted.size(); ++i) {
    const BreakpointEntry& e = EMU_MainBreakpointTable().Listed(i);
    if (e.start.offset != 0x500) continue;
    found = true;
    EXPECT_TRUE(e.options & kBpOptTemporary);
    EXPECT_EQ(e.countLimit, 3u);
  }
  EXPECT_TRUE(found);
}

}  // namespace
