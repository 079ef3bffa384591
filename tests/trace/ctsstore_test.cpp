// The result store of the CTS lists over a QEMU reference recording: the
// view update, collection on demand, eviction of the least recently used
// intervals and the display flags that survive it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "emu/emurun.h"
#include "tests/support/run_fixture.h"
#include "tests/trace/cts_replay_fixture.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsstore.h"
#include "trace/cts/ctsview.h"

namespace {

class CtsStoreTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(recording_.Open());
  }
  void TearDown() override {
    CTS_FreeIntervalTable();
    RunTest::TearDown();
  }
  // Asks for the view until the results are there; the last answer.
  static int UpdateUntilReady() {
    int r = 0;
    for (int i = 0; i < 10000 && r == 0; ++i) r = CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, 0);
    return r;
  }
  // The start position of interval i.
  static std::int64_t StartOf(std::int32_t i) {
    const CtsAnalysis& a = *CTS_AnalysisCell();
    return (std::int64_t{a.firstRecord} + (std::int64_t{i} << a.shift)) << 16;
  }
  static CtsViewInterval& Interval(std::int32_t i) { return CTS_ViewStore().intervals.at(static_cast<std::size_t>(i)); }
  static std::int32_t Pools() {
    std::int32_t n = 0;
    for (const CtsViewInterval& v : CTS_ViewStore().intervals) n += v.nodes.empty() ? 0 : 1;
    return n;
  }

  ctsreplay::Recording recording_;
};

TEST_F(CtsStoreTest, TheViewUpdateSetsUpTheTableAndAnswersCurrentResultsWithThree) {
  const int first = UpdateUntilReady();
  ASSERT_TRUE(first == 1 || first == 2) << first;
  const CtsAnalysis& a = *CTS_AnalysisCell();
  const std::int64_t span = std::int64_t{1} << a.shift;
  EXPECT_EQ(static_cast<std::int64_t>(CTS_ViewStore().intervals.size()),
            (std::int64_t{a.endRecord} - a.firstRecord + span - 1) >> a.shift);
  EXPECT_EQ(CTS_ViewStore().resultsSnapshot, CTS_TraceObject()->generation);
  for (const CtsViewInterval& v : CTS_ViewStore().intervals) {
    EXPECT_EQ(v.displayFlags, kCtsViewInitialFlags);
    EXPECT_EQ(v.state, kCtsViewNotCollected);
  }
  // The whole recording is one window: nothing is left to the background.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, 0), 3);
  // A stale store summarises and answers with fresh results again.
  CTS_ViewStore().stale = true;
  EXPECT_EQ(UpdateUntilReady(), 1);
  EXPECT_EQ(CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, 0), 3);
}

// A list that starts its view afresh (the trace or its groups changed, or
// another CTS list opened) finds no table: the next update makes it again
// with nothing collected and the initial flags.
TEST_F(CtsStoreTest, ResettingTheViewDropsTheTableAndTheNextUpdateMakesItAgain) {
  for (const int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    ASSERT_NE(UpdateUntilReady(), 0);
    ASSERT_NE(CTS_FindNode(StartOf(0), 2), nullptr);
    Interval(0).displayFlags = 1;
    ASSERT_EQ(Interval(0).state, kCtsViewCollected);
    CTS_ResetView(flag);
    EXPECT_TRUE(CTS_ViewStore().intervals.empty());
    EXPECT_EQ(CTS_ViewStore().resultsSnapshot, -1);
    EXPECT_EQ(UpdateUntilReady(), 1);
    ASSERT_FALSE(CTS_ViewStore().intervals.empty());
    EXPECT_EQ(Interval(0).state, kCtsViewNotCollected);
    EXPECT_EQ(Interval(0).displayFlags, kCtsViewInitialFlags);
    EXPECT_EQ(CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, 0), 3);
  }
}

// A reduced view (the chart's) shows only the summaries; a list that asks
// for the full results afterwards gets them in full.
TEST_F(CtsStoreTest, AReducedViewIsRedoneInFullWhenAFullViewAsks) {
  int r = 0;
  for (int i = 0; i < 10000 && r == 0; ++i) r = CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, 1);
  ASSERT_EQ(r, 1);
  ASSERT_TRUE(CTS_AnalysisCell()->reduced);
  for (const CtsViewInterval& v : CTS_ViewStore().intervals) EXPECT_EQ(v.displayFlags, kCtsViewReducedFlags);
  EXPECT_EQ(CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, 1), 3) << "reduced results serve a reduced view";
  EXPECT_EQ(UpdateUntilReady(), 1) << "a full view marks the reduced results stale";
  EXPECT_FALSE(CTS_AnalysisCell()->reduced);
  EXPECT_FALSE(CTS_ViewStore().stale);
  EXPECT_EQ(CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, 0), 3);
  EXPECT_EQ(CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, 1), 3) << "full results serve a reduced view";
}

// While the target runs, a full view that needs the target waits; a reduced
// one and one that needs nothing of the target go on.
TEST_F(CtsStoreTest, ARunningTargetHoldsBackOnlyFullViewsThatNeedTheTarget) {
  struct Case {
    bool analysis;  // an analysis exists (its bytes count, else the options)
    bool needsTarget;
    int reduced;
    bool waits;
  };
  const Case cases[] = {
      {true, true, 0, true},   {true, true, 1, false},  {true, false, 0, false},
      {false, true, 0, true},  {false, true, 1, false}, {false, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.analysis << c.needsTarget << c.reduced);
    CTS_FreeIntervalTable();
    if (c.analysis) {
      ASSERT_NE(UpdateUntilReady(), 0);
      CTS_AnalysisCell()->useRegister = c.needsTarget;
      CTS_FreeIntervalTable();
    } else {
      CTS_FreeAnalysis(CTS_AnalysisCell());
      CTS_Options().useRegister = c.needsTarget;
    }
    EMU_SetRunState(1);
    const int r = CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, c.reduced);
    EMU_SetRunState(0);
    CTS_Options().useRegister = 0;
    if (c.waits) {
      EXPECT_EQ(r, 0);
      EXPECT_TRUE(CTS_ViewStore().intervals.empty());
    } else {
      int next = r;
      for (int i = 0; i < 10000 && next == 0; ++i) next = CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, c.reduced);
      EXPECT_NE(next, 0);
    }
  }
}

// Enabling or disabling groups resets the context: the tracked state goes
// and the next update replays from the start, so the list collects its
// nodes again (the same instructions) with the initial flags.
TEST_F(CtsStoreTest, ResettingTheContextReplaysFromTheStartAndCollectsAgain) {
  ASSERT_NE(UpdateUntilReady(), 0);
  std::vector<std::uint32_t> before;
  for (const CtsViewNode* n = CTS_FindNode(StartOf(1), 2); n && CTS_IntervalOfPosition(n->position) == 1;
       n = CTS_NextNode(n))
    before.push_back(n->address);
  ASSERT_FALSE(before.empty());
  Interval(1).displayFlags = 1;
  CTS_ResetContext();
  EXPECT_EQ(CTS_AnalysisCell(), nullptr);
  EXPECT_TRUE(CTS_ViewStore().intervals.empty());
  EXPECT_FALSE(CTS_Active());
  ASSERT_EQ(UpdateUntilReady(), 1);
  EXPECT_EQ(Interval(1).state, kCtsViewNotCollected);
  EXPECT_EQ(Interval(1).displayFlags, kCtsViewInitialFlags);
  std::vector<std::uint32_t> after;
  for (const CtsViewNode* n = CTS_FindNode(StartOf(1), 2); n && CTS_IntervalOfPosition(n->position) == 1;
       n = CTS_NextNode(n))
    after.push_back(n->address);
  EXPECT_EQ(after, before);
  // Without an analysis there is nothing to reset.
  CTS_FreeAnalysis(CTS_AnalysisCell());
  TraceObject* object = CTS_TraceObject();
  CTS_ResetContext();
  EXPECT_EQ(CTS_TraceObject(), object);
  EXPECT_FALSE(CTS_ViewStore().intervals.empty()) << "the table stays";
}

// The instructions of a disabled group get no node; enabling the group
// again (which resets the context) brings them back.
TEST_F(CtsStoreTest, InstructionsOfADisabledGroupAreLeftOutOfTheList) {
  const auto addresses = [] {
    std::vector<std::uint32_t> out;
    for (const CtsViewNode* n = CTS_FindNode(StartOf(1), 2); n && CTS_IntervalOfPosition(n->position) == 1;
         n = CTS_NextNode(n))
      if (n->eventBits & kCtsNodeInstruction) out.push_back(n->address);
    return out;
  };
  ASSERT_NE(UpdateUntilReady(), 0);
  const std::vector<std::uint32_t> all = addresses();
  ASSERT_GT(all.size(), 2u);
  const std::uint32_t low = all[all.size() / 2] & ~0x3Fu, high = low + 0x3F;
  const auto inGroup = [&](std::uint32_t a) { return a >= low && a <= high; };
  char range[64];
  std::snprintf(range, sizeof range, "0x%x--0x%x", low, high);
  ASSERT_EQ(Run(std::string("GROUP.Create \"quiet\" ") + range + " /DISable"), "");
  CTS_ResetContext();
  ASSERT_EQ(UpdateUntilReady(), 1);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t a : all)
    if (!inGroup(a)) expected.push_back(a);
  ASSERT_LT(expected.size(), all.size());
  EXPECT_EQ(addresses(), expected);
  ASSERT_EQ(Run("GROUP.ENable \"quiet\""), "");
  CTS_ResetContext();
  ASSERT_EQ(UpdateUntilReady(), 1);
  EXPECT_EQ(addresses(), all);
  Run("GROUP.RESet");
}

TEST_F(CtsStoreTest, ALookupCollectsTheIntervalWithOneInstructionNodePerRecordInPositionOrder) {
  ASSERT_NE(UpdateUntilReady(), 0);
  CtsViewNode* found = CTS_FindNode(StartOf(2) + (3 << 16), 2);
  ASSERT_NE(found, nullptr);
  const std::int64_t at = found->position;
  CTS_ViewStore().intervals.at(2).state = kCtsViewNotCollected;
  CTS_ViewStore().intervals.at(2).nodes.clear();
  CtsViewNode* node = CTS_FindNode(at, 0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->position, at);
  EXPECT_TRUE(node->eventBits & kCtsNodeInstruction);
  EXPECT_EQ(node->displayFlags & (kCtsNodeFlag | 0xC9), kCtsNodeFlag | kCtsViewInitialFlags);
  const CtsViewInterval& v = Interval(2);
  EXPECT_EQ(v.state, kCtsViewCollected);
  EXPECT_EQ(v.poolFlags & kCtsViewPool, kCtsViewPool);
  std::int64_t last = -1;
  std::uint32_t previous = 0;
  for (const auto& [position, n] : v.nodes) {
    EXPECT_GT(position, last);
    EXPECT_EQ(CTS_IntervalOfPosition(position), 2);
    if (last >= 0 && (n.eventBits & kCtsNodeInstruction)) {
      EXPECT_NE(n.address, 0u) << previous;
    }
    last = position;
    previous = n.address;
  }
  // The neighbours stay summaries until a lookup needs them.
  EXPECT_EQ(Interval(1).state, kCtsViewNotCollected);
  EXPECT_EQ(Interval(3).state, kCtsViewNotCollected);
  // The walks cross intervals: the node after the last of interval 2 is the
  // first of interval 3, collected for it.
  CtsViewNode* after = CTS_NextNode(&std::prev(Interval(2).nodes.end())->second);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(CTS_IntervalOfPosition(after->position), 3);
  EXPECT_EQ(Interval(3).state, kCtsViewCollected);
  EXPECT_EQ(CTS_PrevNode(after), &std::prev(Interval(2).nodes.end())->second);
  // Mode 0 of the walk hands out an interval that is not collected as its
  // summary line.
  const CtsViewLine summary = CTS_NextLine({after, 3}, 0, false);
  EXPECT_EQ(summary.node, nullptr);
  EXPECT_EQ(summary.interval, 4);
}

TEST_F(CtsStoreTest, EvictionKeepsTheSharedFlagsAsSummaryAndACollectedAgainIntervalStaysFolded) {
  ASSERT_NE(UpdateUntilReady(), 0);
  CtsViewStore& s = CTS_ViewStore();
  ASSERT_GE(s.intervals.size(), 8u);
  s.poolLimit = 4;
  s.poolLowMark = 3;
  // Interval 0 folded as a whole: its nodes are shown without values.
  ASSERT_NE(CTS_FindNode(StartOf(0), 2), nullptr);
  for (auto& [position, node] : Interval(0).nodes) node.displayFlags = kCtsNodeFlag | kCtsViewShown;
  // Interval 1 with a fold state of its own (one node differs).
  ASSERT_NE(CTS_FindNode(StartOf(1), 2), nullptr);
  const std::int64_t own = Interval(1).nodes.begin()->first;
  Interval(1).nodes.begin()->second.displayFlags = kCtsNodeFlag | kCtsViewShown | 0x40;
  for (std::int32_t i = 2; i < 8; ++i) {
    ++s.searchGeneration;  // no fill holds the intervals
    ASSERT_NE(CTS_FindNode(StartOf(i), 2), nullptr) << i;
    // The interval with a fold state of its own stops one eviction.
    EXPECT_LE(Pools(), 5) << i;
  }
  EXPECT_EQ(Interval(0).state, kCtsViewNotCollected);
  EXPECT_TRUE(Interval(0).nodes.empty());
  EXPECT_EQ(Interval(0).displayFlags, kCtsViewShown);
  EXPECT_EQ(Interval(1).state, kCtsViewCollected) << "an interval with a fold state of its own is never evicted";
  EXPECT_EQ(Interval(1).nodes.at(own).displayFlags, kCtsNodeFlag | kCtsViewShown | 0x40);
  // Collected again, its nodes take the summary flags.
  ++s.searchGeneration;
  ASSERT_NE(CTS_FindNode(StartOf(0), 2), nullptr);
  ASSERT_FALSE(Interval(0).nodes.empty());
  for (const auto& [position, node] : Interval(0).nodes)
    EXPECT_EQ(node.displayFlags & (kCtsNodeFlag | 0xC9), kCtsNodeFlag | kCtsViewShown);
}

TEST_F(CtsStoreTest, CollectingASecondTimeKeepsTheFlagsOfTheNodesAtEqualPositions) {
  ASSERT_NE(UpdateUntilReady(), 0);
  ASSERT_NE(CTS_FindNode(StartOf(1), 2), nullptr);
  std::vector<std::int64_t> positions;
  std::uint16_t flags = 0x41;
  for (auto& [position, node] : Interval(1).nodes) {
    node.displayFlags = static_cast<std::uint16_t>(kCtsNodeFlag | flags);
    flags ^= 0x48;
    positions.push_back(position);
  }
  ASSERT_EQ(CTS_CollectInterval(1), 1);
  flags = 0x41;
  ASSERT_EQ(Interval(1).nodes.size(), positions.size());
  for (const std::int64_t p : positions) {
    EXPECT_EQ(Interval(1).nodes.at(p).displayFlags, kCtsNodeFlag | flags) << p;
    flags ^= 0x48;
  }
}

TEST_F(CtsStoreTest, APassedDeadlineEndsTheSearchWithTimedOut) {
  ASSERT_NE(UpdateUntilReady(), 0);
  CtsViewStore& s = CTS_ViewStore();
  s.deadline = OS_GetTimeMs() - 1;
  s.timedOut = false;
  EXPECT_EQ(CTS_FindNode(StartOf(3), 2), nullptr);
  EXPECT_TRUE(s.timedOut);
  s.deadline = 0;
}

}  // namespace
