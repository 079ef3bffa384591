// The cache views and the line lists over the QEMU run of the stride loop
// replayed in cache mode: every set of the data cache view equals the model
// block at the CTS position, with the bytes of each line; the lines of the
// array's range sum to the page counters, also against a reference taken in
// the middle of the run; the cycle figures of the list nodes sum to the
// counters of the instruction timing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "emu/emumem.h"
#include "tests/trace/cts_stride.h"
#include "trace/ctsrun.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscachelist.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsstore.h"
#include "trace/cts/ctsview.h"
#include "views/cacheview.h"

namespace {

constexpr std::uint32_t kArray = 0x10001060;  // the array of stride.elf

class CtsCacheStrideViewTest : public ctsstride::StrideTest {
 protected:
  static CtsLineList ArrayLines() {
    CtsLineList list;
    list.kind = CtsLineListKind::Address;
    list.cache = 1;
    list.start = kArray;
    list.end = kArray + ctsstride::kArrayBytes - 1;
    list.startAccess = list.endAccess = 0x21000000u;
    list.shift = CTS_GranularityShift(ctsstride::kLine);
    CTS_SetLineRange(list);
    return list;
  }
  static std::array<std::uint32_t, 3> Sum(const CtsLineList& list) {
    std::array<std::uint32_t, 3> s{};
    for (std::size_t i = 0; i < list.entries; ++i) {
      s[0] += list.table[i].hits;
      s[1] += list.table[i].misses;
      s[2] += list.table[i].victims;
    }
    return s;
  }
  static std::array<std::uint32_t, 3> Totals() {
    std::array<std::uint32_t, kCtsCounterTotals> t{};
    const AddressValue at{kArray, 0x21000000u};
    EXPECT_EQ(CTS_SumCounters(kCtsSlotData, &at, ctsstride::kArrayBytes, t.data()), 1);
    return {t[1], t[2], t[4]};
  }
};

// A direct-mapped data cache of the array's size: at the end every set holds
// the line of the array that maps to it.
TEST_F(CtsCacheStrideViewTest, TheDataCacheViewShowsTheModelledLinesAtTheCtsPosition) {
  ASSERT_NO_FATAL_FAILURE(Open({128, 1, CtsReplacement::Cyclic}));
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, EndPosition(), 0), 1);
  ASSERT_TRUE(CTS_State().active);
  const CtsCacheConfig* dc = Dc();
  ASSERT_NE(dc, nullptr);
  CacheView& view = CACHE_View(kCacheDc);
  ASSERT_EQ(view.sets, 128);
  ASSERT_EQ(view.ways, 1);
  ASSERT_EQ(view.lineSize, 32);
  std::set<std::uint32_t> lines;
  for (int set = 0; set < view.sets; ++set) {
    ASSERT_EQ(CACHE_ReadSet(view, set), 1) << set;
    const CacheLineRecord& l = view.storage[static_cast<std::size_t>(set)].ways[0];
    const std::uint8_t state = dc->lineStates[set];
    EXPECT_EQ(l.valid, state & 1) << set;
    ASSERT_EQ(l.valid, 1) << set;
    EXPECT_EQ(l.address, dc->tagWords[set]) << set;
    EXPECT_EQ((l.address >> 5) & 127, static_cast<std::uint32_t>(set));
    EXPECT_GE(l.address, kArray);
    EXPECT_LT(l.address, kArray + ctsstride::kArrayBytes);
    lines.insert(l.address);
    // The bytes are the debugger's read of the line, which the memory
    // service answers: without a memory source the array's bytes, which the
    // trace does not record, are not valid.
    std::vector<std::uint8_t> bytes(32, 0xEE);
    const AddressValue at{l.address, 0x21000000u};
    const int status = EMU_ReadMemory(&at, bytes.data(), 32);
    EXPECT_EQ(status, 37) << set;
    EXPECT_EQ(l.dataRead, status == 1 ? 1 : 0) << set;
  }
  EXPECT_EQ(lines.size(), 128u) << "each line of the array once";
  // Another position shows the model there.
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, EndPosition() / 4, 0), 1);
  int known = 0;
  for (int set = 0; set < view.sets; ++set) {
    ASSERT_EQ(CACHE_ReadSet(view, set), 1);
    known += view.storage[static_cast<std::size_t>(set)].ways[0].valid;
  }
  EXPECT_LT(known, 128) << "early in the first pass";
}

// The lines of the array sum to the page counters; with the reference in
// the middle of the run, to their differences.
TEST_F(CtsCacheStrideViewTest, ArrayLinesSumToThePageCountersAlsoAgainstTheReference) {
  ASSERT_NO_FATAL_FAILURE(Open({64, 1, CtsReplacement::Cyclic}));
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, EndPosition(), 0), 1);
  CtsLineList list = ArrayLines();
  ASSERT_TRUE(CTS_FillLineList(list));
  ASSERT_EQ(list.entries, ctsstride::kLines);
  const std::array<std::uint32_t, 3> whole = Sum(list);
  EXPECT_EQ(whole, Totals());
  EXPECT_EQ(whole[1], DcCount(CtsCacheCounter::Misses));
  EXPECT_EQ(whole[0], DcCount(CtsCacheCounter::Hits));
  EXPECT_GT(whole[1], 0u);

  ASSERT_EQ(CTS_Execute(CtsMode::Goto, EndPosition() / 2, 0), 1);
  CTS_TakeReference(nullptr);
  ASSERT_TRUE(CTS_Reference().set);
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(Sum(list), (std::array<std::uint32_t, 3>{})) << "nothing since the reference";
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, EndPosition(), 0), 1);
  ASSERT_TRUE(CTS_FillLineList(list));
  const std::array<std::uint32_t, 3> since = Sum(list);
  EXPECT_EQ(since, Totals());
  EXPECT_GT(since[1], 0u);
  EXPECT_LT(since[1], whole[1]);
  // The reference after the current position: the same distances.
  CTS_TakeReference(nullptr);
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, EndPosition() / 2, 0), 1);
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(Sum(list), since);
  EXPECT_EQ(Sum(list), Totals());
}

}  // namespace

namespace {

// The figures of the list nodes of an interval, in the cycle base Bus with
// line fills of 4 clocks: over the interval they sum to the differences of
// the context counters between its checkpoint and the next.
TEST_F(CtsCacheStrideViewTest, TheNodesOfAnIntervalCarryTheWorkAndStallsOfTheirInstructions) {
  ASSERT_NO_FATAL_FAILURE(Open({64, 1, CtsReplacement::Cyclic}));
  CtsCacheModel& m = CTS_CacheModel();
  m.buses[0].cycles[3] = 4;  // readline
  m.cycleMode = 1;           // Bus
  CTS_RecomputeModel();
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, EndPosition(), 0), 1);
  // The result store of the lists, made over the processed run.
  int ready = 0;
  for (int i = 0; i < 10000 && ready == 0; ++i) ready = CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, 0);
  ASSERT_NE(ready, 0);
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  ASSERT_NE(a, nullptr);
  ASSERT_GT(a->checkpoints.size(), 8u);
  std::uint32_t missesSeen = 0;
  for (const std::int32_t k : {2, 6}) {
    SCOPED_TRACE(k);
    const CtsContext* from = a->checkpoints[static_cast<std::size_t>(k)];
    const CtsContext* to = a->checkpoints[static_cast<std::size_t>(k) + 1];
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    ASSERT_EQ(CTS_CollectInterval(k), 1);
    const CtsViewInterval& v = CTS_ViewStore().intervals[static_cast<std::size_t>(k)];
    std::array<std::uint32_t, 5> sums{};  // work, next, istalls, fstalls, stalls
    std::uint32_t nodes = 0;
    for (const auto& [position, node] : v.nodes) {
      if (!(node.eventBits & kCtsNodeInstruction) || !node.hasFigures) continue;
      ++nodes;
      for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += node.figures[12 + i];
      // Every instruction works one clock and more when its transfers stall.
      EXPECT_GE(node.figures[12], 1) << position;
      EXPECT_EQ(node.figures[16] - node.figures[15], node.figures[12] - 1) << position;
    }
    const CtsContextCounters& c0 = from->counters;
    const CtsContextCounters& c1 = to->counters;
    EXPECT_EQ(nodes, c1.instrs - c0.instrs);
    EXPECT_EQ(sums[0], c1.work - c0.work);
    EXPECT_EQ(sums[1], 0u) << "the counter after work is not counted";
    EXPECT_EQ(sums[2], c1.istalls - c0.istalls);
    EXPECT_EQ(sums[3], c1.fstalls - c0.fstalls);
    EXPECT_EQ(sums[4], c1.stalls - c0.stalls);
    EXPECT_GT(sums[3], 0u);
    missesSeen += c1.work - c0.work - (c1.instrs - c0.instrs);
  }
  EXPECT_GT(missesSeen, 0u) << "the line fills stalled";
}

}  // namespace
