// Folding of the CTS lists over a QEMU reference recording: fold all and
// unfold all, the fold actions on a call and on a source line, the
// matching entry and exit, and a folded call that stays folded after its
// interval was evicted and collected again.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "tests/support/run_fixture.h"
#include "tests/trace/cts_replay_fixture.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsfold.h"
#include "trace/cts/ctsstore.h"
#include "trace/cts/ctsview.h"

namespace {

// The display flags of every node and every summary.
struct Flags {
  std::map<std::int64_t, std::uint16_t> nodes;
  std::vector<std::uint16_t> summaries;
  bool operator==(const Flags&) const = default;
};

class CtsFoldTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(recording_.Open());
    int r = 0;
    for (int i = 0; i < 10000 && r == 0; ++i) r = CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, 0);
    ASSERT_NE(r, 0);
    // Every interval collected.
    for (CtsViewNode* n = CTS_FindNode(0, 2); n; n = CTS_NextNode(n)) nodes_.push_back(n);
    ASSERT_FALSE(nodes_.empty());
  }
  void TearDown() override {
    CTS_FreeIntervalTable();
    RunTest::TearDown();
  }
  static Flags Snapshot() {
    Flags f;
    for (const CtsViewInterval& v : CTS_ViewStore().intervals) {
      for (const auto& [position, n] : v.nodes) f.nodes[position] = n.displayFlags;
      f.summaries.push_back(v.displayFlags);
    }
    return f;
  }
  static void Repeat(int mode, int times) {
    bool shown = false;
    for (int i = 0; i < times; ++i) CTS_FoldAll(CTS_TraceObject(), &shown, mode);
  }
  std::vector<CtsViewNode*> Entries() const {
    std::vector<CtsViewNode*> out;
    for (CtsViewNode* n : nodes_)
      if (n->eventBits & kCtsNodeEntry) out.push_back(n);
    return out;
  }

  ctsreplay::Recording recording_;
  std::vector<CtsViewNode*> nodes_;
};

TEST_F(CtsFoldTest, EntriesAndExitsPairUpAsMatchingNesting) {
  const std::vector<CtsViewNode*> entries = Entries();
  ASSERT_FALSE(entries.empty()) << "the recording calls functions";
  int paired = 0;
  for (CtsViewNode* e : entries) {
    std::int64_t exit = 0;
    if (!CTS_FindMatchingNesting(CTS_TraceObject(), e->position, 1, &exit)) continue;  // a call left open
    ++paired;
    const CtsViewNode* x = CTS_FindNode(exit, 0);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->eventBits & kCtsNodeExit);
    EXPECT_GT(exit, e->position);
    std::int64_t back = 0;
    ASSERT_EQ(CTS_FindMatchingNesting(CTS_TraceObject(), exit, 0, &back), 1);
    EXPECT_EQ(back, e->position);
  }
  EXPECT_GT(paired, 0);
  // A node that is no entry has no matching exit.
  for (CtsViewNode* n : nodes_)
    if (!(n->eventBits & (kCtsNodeEntry | kCtsNodeExit))) {
      std::int64_t found = -1;
      EXPECT_EQ(CTS_FindMatchingNesting(CTS_TraceObject(), n->position, 1, &found), 0);
      EXPECT_EQ(found, -1);
      break;
    }
}

TEST_F(CtsFoldTest, FoldAllAndUnfoldAllRepeatedFourTimesReturnToTheSameState) {
  Repeat(1, 4);
  const Flags folded = Snapshot();
  for (const auto& [position, flags] : folded.nodes) EXPECT_FALSE(flags & (kCtsViewShown | 0xC8)) << position;
  Repeat(0, 4);
  const Flags unfolded = Snapshot();
  for (const auto& [position, flags] : unfolded.nodes)
    EXPECT_EQ(flags & 0xC9, kCtsViewShown | kCtsViewValues | kCtsViewInstructions | kCtsViewRecords) << position;
  bool shown = false;
  EXPECT_EQ(CTS_FoldAll(CTS_TraceObject(), &shown, 0), 0) << "a fifth unfold changes nothing";
  EXPECT_TRUE(shown);
  for (int round = 0; round < 2; ++round) {
    Repeat(1, 4);
    EXPECT_TRUE(Snapshot() == folded) << round;
    Repeat(0, 4);
    EXPECT_TRUE(Snapshot() == unfolded) << round;
  }
  // One step at a time: the details go in the reverse order of coming.
  CTS_FoldAll(CTS_TraceObject(), &shown, 1);
  EXPECT_FALSE(Snapshot().nodes.begin()->second & kCtsViewRecords);
  CTS_FoldAll(CTS_TraceObject(), &shown, 1);
  EXPECT_FALSE(shown);
}

TEST_F(CtsFoldTest, FoldingACallHidesItsInsideAndAToggleUnfoldsOneLevel) {
  CtsViewNode* entry = nullptr;
  std::int64_t exit = 0;
  for (CtsViewNode* e : Entries())
    if (CTS_FindMatchingNesting(CTS_TraceObject(), e->position, 1, &exit)) {
      entry = e;
      break;
    }
  ASSERT_NE(entry, nullptr);
  bool shown = false;
  ASSERT_EQ(CTS_FoldAction(CTS_TraceObject(), entry->position, 1, 0, &shown), 1);  // toggle: fold
  EXPECT_TRUE(entry->displayFlags & kCtsFoldEntryClosed);
  for (CtsViewNode* n = CTS_NextNode(entry); n && n->position < exit; n = CTS_NextNode(n))
    EXPECT_FALSE(n->displayFlags & kCtsViewShown) << n->position;
  EXPECT_TRUE(CTS_FindNode(exit, 0)->displayFlags & kCtsViewShown);
  ASSERT_EQ(CTS_FoldAction(CTS_TraceObject(), entry->position, 1, 0, &shown), 1);  // toggle: one level
  EXPECT_TRUE(entry->displayFlags & kCtsFoldEntryOpen);
  EXPECT_FALSE(entry->displayFlags & kCtsFoldEntryClosed);
  // A node that is neither entry nor exit takes no entry action, a node that
  // starts no line no line action.
  for (CtsViewNode* n : nodes_)
    if (!(n->eventBits & (kCtsNodeEntry | kCtsNodeExit | kCtsNodeLineStart))) {
      const std::uint16_t before = n->displayFlags;
      EXPECT_EQ(CTS_FoldAction(CTS_TraceObject(), n->position, 1, 7, &shown), 0);
      EXPECT_EQ(CTS_FoldAction(CTS_TraceObject(), n->position, 3, 6, &shown), 0);
      EXPECT_EQ(n->displayFlags, before);
      break;
    }
}

TEST_F(CtsFoldTest, ShowingTheInstructionsOfALineMarksItsNodesUpToTheNextLine) {
  CtsViewNode* line = nullptr;
  for (CtsViewNode* n : nodes_)
    if ((n->eventBits & kCtsNodeLineStart) && !(n->eventBits & (kCtsNodeEntry | kCtsNodeExit))) {
      line = n;
      break;
    }
  ASSERT_NE(line, nullptr);
  bool shown = false;
  ASSERT_EQ(CTS_FoldAction(CTS_TraceObject(), line->position, 2, 1, &shown), 1);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(line->displayFlags & kCtsViewInstructions);
  CtsViewNode* next = CTS_NextNode(line);
  while (next && !(next->eventBits & (kCtsNodeLineStart | kCtsNodeEntry | kCtsNodeExit))) {
    EXPECT_TRUE(next->displayFlags & kCtsViewInstructions) << next->position;
    next = CTS_NextNode(next);
  }
  if (next && (next->eventBits & kCtsNodeLineStart)) {
    EXPECT_FALSE(next->displayFlags & kCtsViewInstructions);
  }
  ASSERT_EQ(CTS_FoldAction(CTS_TraceObject(), line->position, 2, 0, &shown), 1);  // toggle: hide them
  EXPECT_FALSE(line->displayFlags & kCtsViewInstructions);
  EXPECT_FALSE(shown);
}

TEST_F(CtsFoldTest, AFoldedCallStaysFoldedAfterItsIntervalIsEvictedAndCollectedAgain) {
  // A call that spans a whole interval.
  CtsViewNode* entry = nullptr;
  std::int64_t exit = 0;
  std::int32_t inside = -1;
  for (CtsViewNode* e : Entries())
    if (CTS_FindMatchingNesting(CTS_TraceObject(), e->position, 1, &exit) &&
        CTS_IntervalOfPosition(exit) - CTS_IntervalOfPosition(e->position) >= 2) {
      entry = e;
      inside = CTS_IntervalOfPosition(e->position) + 1;
      break;
    }
  ASSERT_NE(entry, nullptr) << "no call spans an interval";
  bool shown = false;
  ASSERT_EQ(CTS_FoldAction(CTS_TraceObject(), entry->position, 1, 7, &shown), 1);
  const Flags before = Snapshot();
  CtsViewStore& s = CTS_ViewStore();
  const CtsViewInterval& v = s.intervals.at(static_cast<std::size_t>(inside));
  ASSERT_FALSE(v.nodes.empty());
  for (const auto& [position, n] : v.nodes) EXPECT_FALSE(n.displayFlags & kCtsViewShown);
  // A store of two pools: every other interval is evicted or kept for its
  // fold state; the inside one must go.
  s.poolLimit = 2;
  s.poolLowMark = 1;
  ++s.searchGeneration;
  s.intervals.at(static_cast<std::size_t>(inside)).lastUse = 0;
  const std::int32_t other = inside == 0 ? 1 : 0;
  s.intervals.at(static_cast<std::size_t>(other)).state = kCtsViewNotCollected;
  ASSERT_EQ(CTS_CollectInterval(other), 1);
  EXPECT_TRUE(v.nodes.empty()) << "the interval inside the call was evicted";
  EXPECT_EQ(v.displayFlags & kCtsViewShown, 0);
  // Collected again, it is still folded, node for node.
  ++s.searchGeneration;
  ASSERT_NE(CTS_FindNode(before.nodes.lower_bound(std::int64_t{0})->first, 2), nullptr);
  ASSERT_EQ(CTS_CollectInterval(inside), 1);
  for (const auto& [position, n] : v.nodes) {
    ASSERT_EQ(before.nodes.count(position), 1u);
    EXPECT_EQ(n.displayFlags & 0xC9, before.nodes.at(position) & 0xC9) << position;
  }
}

}  // namespace
