// The memory model of context tracking: the write hook's edge cases, the
// recorded bus cycles with their undo list and mismatch flag and the engine
// positions they move, the access-class texts of ranges, the counter columns
// over pages with split granules (also over ranges longer than the result
// buffer), and the read cache of target memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/map.h"
#include "tests/support/run_fixture.h"
#include "trace/cts.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmodel.h"
#include "trace/ctsrun.h"

namespace {

constexpr AccessWord kData = 0x21100000;  // D:
constexpr std::uint32_t kVolatile = 0x2000;  // ..0x201F
constexpr std::uint32_t kConst = 0x2020;     // ..0x203F
constexpr std::uint32_t kDenied = 0x2040;    // ..0x205F
constexpr std::uint32_t kPlain = 0x3000;

class CtsMemTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    Map(kVolatile, kVolatile + 0x1F, kMapVolatile);
    Map(kConst, kConst + 0x1F, kMapConst);
    Map(kDenied, kDenied + 0x1F, kMapDenyAccess);
    CTS_ClearCurrentContext();
    EMU_CoreState().targetLittleEndian = 1;
    CTS_Engine() = CtsEngine{};
    CTS_Engine().mode = CtsMode::Goto;
    CTS_Engine().stopPosition = std::int64_t{1} << 40;
    CTS_FreeReadCache();
  }
  void TearDown() override {
    CTS_State().active = false;
    CTS_Engine().activeStopCount = 0;
    CTS_Engine().violationMessage = nullptr;
    CTS_Engine().stopFlag = 0;
    RunTest::TearDown();
  }
  static void Map(std::uint32_t first, std::uint32_t last, MapAttributes attribute) {
    const AddressValue start{first, 0};
    const AddressValue end{last, 0};
    ASSERT_EQ(MAP_ApplyRange(0, &start, &end, attribute, attribute, 0, 0), 1);
    MAP_Compute(0);
  }
  static CtsPage* Page(std::uint32_t address) { return CTS_GetPage(address, address, false); }
  static CtsByteState StateOf(std::uint32_t address) {
    const CtsPage* p = Page(address);
    return p ? p->state[address % kCtsPageBytes] : CtsByteState{0xEE};
  }
  static int DataOf(std::uint32_t address) {
    const CtsPage* p = Page(address);
    return p ? p->data[address % kCtsPageBytes] : -1;
  }
  // A recorded cycle: one item per byte from the address on.
  static std::vector<FlowSlot> Cycle(std::uint32_t address, std::vector<std::uint8_t> bytes, bool write) {
    std::vector<FlowSlot> items(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      items[i].flags = kFlowData | (write ? kFlowWrite : 0);
      items[i].address = AddressValue{address + static_cast<std::uint32_t>(i), kData};
      items[i].data = bytes[i];
    }
    return items;
  }
  static int Apply(const std::vector<FlowSlot>& items, std::int64_t position) {
    return CTS_ApplyBusCycle(items.data(), static_cast<std::int32_t>(items.size()), position, position * 10);
  }
  static std::string StopText() { return CTS_Engine().violationMessage ? CTS_Engine().violationMessage : "(none)"; }
};

// ---- Writes of the instruction model ------------------------------------------------------------

struct WriteCase {
  const char* name;
  std::int32_t checkCount;
  std::uint32_t address;
  std::uint32_t size;
  std::uint32_t value;
  std::int32_t access;
  std::uint32_t defined;
  std::vector<int> data;                // of the bytes from the address on (-1: no page)
  std::vector<CtsByteState> states;     // 0xEE: no page
  const char* stop;
};

TEST_F(CtsMemTest, AWriteSetsStatesByLaneAndStopsAtAddressZeroInTheViolationMode) {
  const WriteCase cases[] = {
      {"defined mask 0x00FF", 0, kPlain, 2, 0xA1B2, -1, 0x00FF, {0xB2, 0xA1}, {0x90, 0x11}, "(none)"},
      {"fully known", 0, kPlain, 2, 0xA1B2, -1, 0xFFFFFFFFu, {0xB2, 0xA1}, {0x90, 0x90}, "(none)"},
      {"address 0, writable, checking", kCtsCheckViolation, 0, 1, 0x5A, -1, 0xFFFFFFFFu, {0x5A}, {0x90},
       "memory write at "},
      {"address 0, not checking", 0, 0, 1, 0x5A, -1, 0xFFFFFFFFu, {0x5A}, {0x90}, "(none)"},
      {"no access, checking", kCtsCheckViolation, kDenied, 1, 1, -1, 0xFFFFFFFFu, {1}, {0xD0},
       "memory write invalid at "},
      {"size above 4", kCtsCheckViolation, kPlain, 8, 1, -1, 0xFFFFFFFFu, {-1}, {0xEE}, "(none)"},
      {"special address space", kCtsCheckViolation, 0, 4, 1, 3, 0xFFFFFFFFu, {-1}, {0xEE}, "(none)"},
  };
  for (const WriteCase& c : cases) {
    CTS_ClearCurrentContext();
    CTS_Engine().violationMessage = nullptr;
    CTS_Engine().stopFlag = 0;
    CTS_Engine().activeStopCount = c.checkCount;
    CTS_WriteCheck(c.address, c.size, c.value, c.access, c.defined);
    for (std::size_t i = 0; i < c.data.size(); ++i) {
      EXPECT_EQ(DataOf(c.address + static_cast<std::uint32_t>(i)), c.data[i]) << c.name << " byte " << i;
      EXPECT_EQ(StateOf(c.address + static_cast<std::uint32_t>(i)), c.states[i]) << c.name << " byte " << i;
    }
    EXPECT_EQ(StopText(), c.stop) << c.name;
  }
}

// ---- Recorded bus cycles ------------------------------------------------------------------------

TEST_F(CtsMemTest, ReadCyclesMakeUnknownBytesValidAndAnotherValueOverAValidByteIsAMismatch) {
  // Bytes never known take the observed value without a mismatch.
  ASSERT_EQ(Apply(Cycle(kPlain, {0x11, 0x22}, false), 1 << 16), 1);
  EXPECT_EQ(StateOf(kPlain), kCtsValid);
  EXPECT_EQ(DataOf(kPlain + 1), 0x22);
  EXPECT_FALSE(CTS_BusUndo().mismatch);
  EXPECT_EQ(CTS_BusUndo().count, 2);
  // The same value again: no mismatch.
  ASSERT_EQ(Apply(Cycle(kPlain, {0x11}, false), 2 << 16), 1);
  EXPECT_FALSE(CTS_BusUndo().mismatch);
  // Another value over a valid byte: the mismatch, the old byte in the undo
  // list and the observed one stored.
  ASSERT_EQ(Apply(Cycle(kPlain, {0x33, 0x22}, true), 3 << 16), 1);
  EXPECT_TRUE(CTS_BusUndo().mismatch);
  ASSERT_EQ(CTS_BusUndo().count, 2);
  EXPECT_EQ(CTS_BusUndo().previous[0], 0x11);
  EXPECT_EQ(CTS_BusUndo().previous[1], 0x22);
  EXPECT_EQ(DataOf(kPlain), 0x33);
  // Each cycle starts a new undo list and flag.
  ASSERT_EQ(Apply(Cycle(kPlain + 4, {0x44}, false), 4 << 16), 1);
  EXPECT_FALSE(CTS_BusUndo().mismatch);
  EXPECT_EQ(CTS_BusUndo().count, 1);
}

struct CycleCase {
  const char* name;
  bool useRead, useWrite;
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
  bool write;
  std::vector<int> data;  // of the bytes from the address on (-1: no page)
  std::int32_t undo;
};

TEST_F(CtsMemTest, ABusCycleIsAppliedByItsKindsOptionAndNeitherToReadOnlyBytesNorAboveFourBytes) {
  const CycleCase cases[] = {
      {"read cycle, read used", true, false, kPlain, {1, 2, 3, 4}, false, {1, 2, 3, 4}, 4},
      {"read cycle, read not used", false, true, kPlain, {1}, false, {-1}, 0},
      {"write cycle, write used", false, true, kPlain, {7}, true, {7}, 1},
      {"write cycle, write not used", true, false, kPlain, {7}, true, {-1}, 0},
      {"five bytes", true, true, kPlain, {1, 2, 3, 4, 5}, false, {-1}, 0},
      {"read-only bytes skipped", true, true, kVolatile + 0x1E, {1, 2, 3}, false, {0, 0, 3}, 1},
  };
  std::int64_t position = 1 << 16;
  for (const CycleCase& c : cases) {
    CTS_ClearCurrentContext();
    CTS_Engine().useReadCycle = c.useRead;
    CTS_Engine().useWriteCycle = c.useWrite;
    EXPECT_EQ(Apply(Cycle(c.address, c.bytes, c.write), position += 1 << 16), 1) << c.name;
    for (std::size_t i = 0; i < c.data.size(); ++i)
      EXPECT_EQ(DataOf(c.address + static_cast<std::uint32_t>(i)), c.data[i]) << c.name << " byte " << i;
    EXPECT_EQ(CTS_BusUndo().count, c.undo) << c.name;
  }
  EXPECT_EQ(StateOf(kVolatile + 0x1F), kCtsReadOnly);
}

TEST_F(CtsMemTest, ABusCycleMovesTheEnginePositionsAndStopsAtTheStopPosition) {
  CtsEngine& e = CTS_Engine();
  const auto one = Cycle(kPlain, {9}, false);
  ASSERT_EQ(Apply(one, 5 << 16), 1);
  EXPECT_EQ(e.lastProcessedPosition, 5 << 16);
  EXPECT_EQ(e.lastProcessedTime, (5 << 16) * 10);
  // A cycle at or before the last processed position was applied already.
  CTS_ClearCurrentContext();
  EXPECT_EQ(Apply(one, 5 << 16), 1);
  EXPECT_EQ(Apply(one, 4 << 16), 1);
  EXPECT_EQ(Page(kPlain), nullptr);
  EXPECT_EQ(e.lastProcessedPosition, 5 << 16);
  // A step mode ends the replay after the cycle's position, a backward mode
  // records its match.
  e.mode = CtsMode::Step;
  ASSERT_EQ(Apply(one, 6 << 16), 1);
  EXPECT_EQ(e.stopPosition, (6 << 16) + 1);
  e.mode = CtsMode::BackStep;
  e.stopPosition = std::int64_t{1} << 40;
  ASSERT_EQ(Apply(one, 6 << 16 | 1), 1);
  EXPECT_EQ(e.lastMatch, 6 << 16 | 1);
  // At the stop position: LimitReached with the position and no time, and
  // nothing applied.
  CTS_ClearCurrentContext();
  e.mode = CtsMode::Goto;
  e.stopPosition = 7 << 16;
  EXPECT_EQ(Apply(one, 7 << 16), 0);
  EXPECT_EQ(e.mode, CtsMode::LimitReached);
  EXPECT_EQ(e.position, 7 << 16);
  EXPECT_EQ(e.time, kCtsNoTime);
  EXPECT_EQ(Page(kPlain), nullptr);
  // A stopped engine goes no further but notes the position.
  EXPECT_EQ(Apply(one, 8 << 16), 0);
  EXPECT_EQ(e.lastProcessedPosition, 8 << 16);
  EXPECT_EQ(Page(kPlain), nullptr);
}

// ---- Access class -------------------------------------------------------------------------------

struct ClassCase {
  CtsByteState all, any;
  const char* text;
};

TEST_F(CtsMemTest, TheAccessTextIsThatOfTheFirstRuleTheAndAndTheOrOfTheStatesMeet) {
  const ClassCase cases[] = {
      {0x60, 0x60, "  noaccess"}, {0x20, 0x20, "    noread"}, {0x20, 0x60, "p-noaccess"},
      {0x40, 0x60, "p-noaccess"}, {0x00, 0x60, "     never"}, {0x40, 0x40, "   nowrite"},
      {0x00, 0x00, "     never"}, {0x00, 0x04, "     never"}, {0x18, 0x18, " readwrite"},
      {0x08, 0x08, "      read"}, {0x08, 0x18, " p-wr read"}, {0x10, 0x18, "p-rd write"},
      {0x00, 0x18, " p-rd p-wr"}, {0x00, 0x08, "    p-read"}, {0x00, 0x10, "   p-write"},
      {0x10, 0x10, "     write"},
  };
  for (const ClassCase& c : cases)
    EXPECT_STREQ(CTS_AccessClassText(c.all, c.any), c.text) << std::hex << int{c.all} << " " << int{c.any};
}

TEST_F(CtsMemTest, TheAccessTextOfARangeCombinesPagesAndTheMapClassOfMemoryWithoutPages) {
  std::uint32_t v = 0;
  std::uint32_t k = 0;
  // Half read, half untouched.
  for (std::uint32_t a = kPlain; a < kPlain + 8; a += 4) CTS_ReadCheck(a, 4, &v, -1, &k);
  AddressValue range{kPlain, kData};
  EXPECT_STREQ(CTS_DescribeAccess(&range, 16), "    p-read");
  // Read and written over a page boundary.
  for (std::uint32_t a = kPlain + 28; a < kPlain + 36; a += 4) {
    CTS_ReadCheck(a, 4, &v, -1, &k);
    CTS_WriteCheck(a, 4, 0, -1, 0xFFFFFFFFu);
  }
  range.offset = kPlain + 28;
  EXPECT_STREQ(CTS_DescribeAccess(&range, 8), " readwrite");
  // Memory without access, and none of its pages made.
  range.offset = kDenied;
  EXPECT_STREQ(CTS_DescribeAccess(&range, 32), "  noaccess");
  EXPECT_EQ(Page(kDenied), nullptr);
  // With untouched memory after it the range has no property of all its
  // bytes, and none was accessed.
  range.offset = kDenied + 16;
  EXPECT_STREQ(CTS_DescribeAccess(&range, 32), "     never");
}

// ---- Counter columns ----------------------------------------------------------------------------

class CtsCounterTest : public CtsMemTest {
 protected:
  void SetUp() override {
    CtsMemTest::SetUp();
    CTS_State().active = true;
    CTS_Engine().cacheModel = true;
  }
  // Gives the page of an address a counter block in a slot with the given
  // granule shift and sets the counters of the granule holding the address.
  static void Count(int slot, std::uint32_t address, std::uint32_t shift, CtsCounterEntry counters) {
    CtsPage* page = CTS_GetPage(address, address, true);
    if (!page->counters[slot]) {
      page->counters[slot] = static_cast<CtsCounterBlock*>(CTS_Alloc(sizeof(CtsCounterBlock)));
      *page->counters[slot] = CtsCounterBlock{};
    }
    page->granuleShift = shift;
    page->granuleMask = (1u << shift) - 1;
    page->counters[slot]->entries[(address % kCtsPageBytes) >> shift] = counters;
  }
  static CtsCounterEntry Result(std::uint32_t address) {
    CtsCounterEntry e{0xDEAD, 0xDEAD, 0xDEAD};
    EXPECT_TRUE(CTS_CounterResult(address, &e)) << std::hex << address;
    return e;
  }
};

TEST_F(CtsCounterTest, CountersAreFetchedAtTheGranuleStartsOfWordHalfwordAndByteGranules) {
  Count(kCtsSlotData, kPlain + 4, 2, {5, 1, 2});    // word granules
  Count(kCtsSlotData, kPlain + 34, 1, {3, 0, 0});   // halfword granules
  Count(kCtsSlotData, kPlain + 67, 0, {0, 4, 9});   // byte granules
  Count(kCtsSlotData, kPlain + 68, 0, {0, 0, 7});   // victims only: no counters shown
  Count(kCtsSlotInstruction, kPlain + 8, 2, {6, 6, 6});
  std::vector<std::uint32_t> values(96, 0xFFFFFFFFu);
  const AddressValue range{kPlain, kData};
  ASSERT_EQ(CTS_FetchDataCounters(&range, 96, values.data(), 0), 1);
  for (std::uint32_t i = 0; i < 96; ++i) {
    const bool counted = i == 4 || i == 34 || i == 67;
    EXPECT_EQ(values[i], counted ? kCtsCounterPresent : 0u) << i;
  }
  EXPECT_EQ(Result(kPlain + 4), (CtsCounterEntry{5, 1, 2}));
  EXPECT_EQ(Result(kPlain + 5), (CtsCounterEntry{}));
  EXPECT_EQ(Result(kPlain + 34), (CtsCounterEntry{3, 0, 0}));
  EXPECT_EQ(Result(kPlain + 67), (CtsCounterEntry{0, 4, 9}));
  EXPECT_EQ(Result(kPlain + 68), (CtsCounterEntry{}));
  CtsCounterEntry e;
  EXPECT_FALSE(CTS_CounterResult(kPlain + 96, &e));
  EXPECT_FALSE(CTS_CounterResult(kPlain - 1, &e));

  std::uint32_t totals[kCtsCounterTotals] = {};
  ASSERT_EQ(CTS_SumDataCounters(&range, 96, totals), 1);
  EXPECT_EQ(totals[0], 96u);
  EXPECT_EQ(totals[1], 8u);
  EXPECT_EQ(totals[2], 5u);
  EXPECT_EQ(totals[4], 18u);
  EXPECT_EQ(totals[5], 13u);
  std::uint32_t itotals[kCtsCounterTotals] = {};
  ASSERT_EQ(CTS_SumInstrCounters(&range, 96, itotals), 1);
  EXPECT_EQ(itotals[1], 6u);
}

TEST_F(CtsCounterTest, ARangeLongerThanTheResultBufferIsServedInPiecesOfTheBuffersSize) {
  const std::uint32_t start = 0x100000;
  const std::uint32_t length = 3 * kCtsCounterResults + 100;
  const std::vector<std::uint32_t> counted = {start, start + kCtsCounterResults + 8,
                                              start + 2 * kCtsCounterResults + 12, start + length - 4};
  for (std::uint32_t i = 0; i < counted.size(); ++i) Count(kCtsSlotData, counted[i], 2, {i + 1, 0, 0});
  // One word past the range tells whether anything was written beyond it.
  std::vector<std::uint32_t> values(length + 1, 0xFFFFFFFFu);
  const AddressValue range{start, kData};
  ASSERT_EQ(CTS_FetchDataCounters(&range, length, values.data(), 0), 1);
  EXPECT_EQ(values[length], 0xFFFFFFFFu);
  std::uint32_t marked = 0;
  for (std::uint32_t i = 0; i < length; ++i) marked += values[i] != 0;
  EXPECT_EQ(marked, counted.size());
  for (std::uint32_t i = 0; i < counted.size(); ++i) {
    EXPECT_EQ(values[counted[i] - start], kCtsCounterPresent) << i;
    EXPECT_EQ(Result(counted[i]).hits, i + 1) << i;
  }
  // Back to the first piece after the last.
  EXPECT_EQ(Result(start).hits, 1u);
  EXPECT_EQ(Result(start + length - 5).hits, 0u);
}

TEST_F(CtsCounterTest, ARangeRunningPastTheEndOfTheAddressSpaceIsCountedUpToItsEnd) {
  Count(kCtsSlotData, 0xFFFFFFFC, 2, {2, 0, 0});
  Count(kCtsSlotData, 0, 2, {9, 0, 0});
  std::vector<std::uint32_t> values(32, 0xFFFFFFFFu);
  const AddressValue range{0xFFFFFFF0, kData};
  ASSERT_EQ(CTS_FetchDataCounters(&range, 32, values.data(), 0), 1);
  for (std::uint32_t i = 0; i < 32; ++i) EXPECT_EQ(values[i], i == 12 ? kCtsCounterPresent : 0u) << i;
  EXPECT_EQ(Result(0xFFFFFFFC).hits, 2u);
  std::uint32_t totals[kCtsCounterTotals] = {};
  ASSERT_EQ(CTS_SumDataCounters(&range, 32, totals), 1);
  EXPECT_EQ(totals[1], 2u);
}

TEST_F(CtsCounterTest, WithoutTheCacheModelOrOwnershipTheColumnsHaveNoData) {
  Count(kCtsSlotData, kPlain, 2, {1, 1, 1});
  const AddressValue range{kPlain, kData};
  std::vector<std::uint32_t> values(8, 0xFFFFFFFFu);
  std::uint32_t totals[kCtsCounterTotals] = {};
  for (const bool owned : {false, true}) {
    CTS_State().active = owned;
    CTS_Engine().cacheModel = !owned;
    EXPECT_EQ(CTS_FetchDataCounters(&range, 8, values.data(), 0), kCtsNoCounterData);
    EXPECT_EQ(values, std::vector<std::uint32_t>(8, 0));
    EXPECT_EQ(CTS_SumDataCounters(&range, 8, totals), kCtsNoCounterData);
    CtsCounterEntry e;
    EXPECT_FALSE(CTS_CounterResult(kPlain, &e));
  }
  EXPECT_EQ(totals[0], 16u);
  EXPECT_EQ(totals[1], 0u);
}

// ---- Target read cache --------------------------------------------------------------------------

TEST_F(CtsMemTest, TargetReadsAreCachedPerAddressAlsoWhenTheirHomeSlotsCollide) {
  const std::uint32_t first = 0x200;
  const std::uint32_t second = first + 4 * kCtsReadCacheSlots;  // the same home slot
  for (std::uint32_t i = 0; i < 32; ++i) {
    target_.memory[first + i] = static_cast<std::uint8_t>(i);
    target_.memory[second + i] = static_cast<std::uint8_t>(0x80 + i);
  }
  std::uint8_t out[kCtsReadCacheBytes] = {};
  const AddressValue a{first, kData};
  const AddressValue b{second, kData};
  ASSERT_EQ(CTS_ReadTargetCached(&a, out), 1);
  EXPECT_EQ(out[31], 31);
  ASSERT_EQ(CTS_ReadTargetCached(&b, out), 1);
  EXPECT_EQ(out[0], 0x80);
  // The target changes; both stay served from the cache.
  for (std::uint32_t i = 0; i < 32; ++i) target_.memory[first + i] = target_.memory[second + i] = 0x55;
  ASSERT_EQ(CTS_ReadTargetCached(&a, out), 1);
  EXPECT_EQ(out[5], 5);
  ASSERT_EQ(CTS_ReadTargetCached(&b, out), 1);
  EXPECT_EQ(out[5], 0x85);
  ASSERT_EQ(CTS_ReadTargetCached(&a, out), 1);
  EXPECT_EQ(out[7], 7);
  // Dropped, the next read asks the target again.
  CTS_FreeReadCache();
  ASSERT_EQ(CTS_ReadTargetCached(&a, out), 1);
  EXPECT_EQ(out[7], 0x55);
}

TEST_F(CtsMemTest, WhenSixteenProbedSlotsAreTakenTheEntryFilledFirstIsReused) {
  // Sixteen addresses whose home slots are the probe sequence of the first,
  // then one more with the first's home slot.
  const std::uint32_t first = 0x400;
  const std::uint32_t colliding = first + 4 * kCtsReadCacheSlots;
  for (std::uint32_t i = 0; i < RunTarget::kMemorySize; ++i) target_.memory[i] = static_cast<std::uint8_t>(i);
  std::uint8_t out[kCtsReadCacheBytes] = {};
  for (std::uint32_t j = 0; j < 16; ++j) {
    const AddressValue a{first + 12 * j, kData};
    ASSERT_EQ(CTS_ReadTargetCached(&a, out), 1);
  }
  std::fill(target_.memory.begin(), target_.memory.end(), 0xAA);
  const AddressValue c{colliding, kData};
  ASSERT_EQ(CTS_ReadTargetCached(&c, out), 1);
  EXPECT_EQ(out[0], 0xAA);
  // The first entry gave way; reading it again evicts the next oldest.
  const AddressValue a0{first, kData};
  ASSERT_EQ(CTS_ReadTargetCached(&a0, out), 1);
  EXPECT_EQ(out[0], 0xAA);
  const AddressValue a1{first + 12, kData};
  const AddressValue a2{first + 24, kData};
  ASSERT_EQ(CTS_ReadTargetCached(&a2, out), 1);
  EXPECT_EQ(out[0], static_cast<std::uint8_t>(first + 24));
  ASSERT_EQ(CTS_ReadTargetCached(&a1, out), 1);
  EXPECT_EQ(out[0], 0xAA);
  // The last entry found is served again without a probe.
  target_.memory[first + 12] = 0x11;
  ASSERT_EQ(CTS_ReadTargetCached(&a1, out), 1);
  EXPECT_EQ(out[0], 0xAA);
}

}  // namespace
