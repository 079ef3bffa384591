// The TLB and branch-prediction model of context tracking on hand-made
// access streams: which pages the TLBs hold after each access, their
// counters, the TLB write of a `wrctl tlbacc` from the model's registers,
// and the invalidate operations that NIOS II has no instruction for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/niossim.h"
#include "tests/trace/cts_fixture.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachemodel.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctsmodel.h"

namespace {

using TlbCounter = CtsTlbCounter;
using Replacement = CtsTlbReplacement;

// The field order is the order of the expected values in the tables: {2, 2, 2, 0, 2} reads as 2
// hits, 2 misses, 2 unknown, no flushes and 2 victims. The defaulted comparison covers all five,
// so a count that should not have moved fails a test too.
struct TlbCounts {
  std::uint32_t hits, misses, unknown, flushes, victims;
  bool operator==(const TlbCounts&) const = default;
};
std::string Text(const TlbCounts& c) {
  return "hits " + std::to_string(c.hits) + " misses " + std::to_string(c.misses) + " unknown " +
         std::to_string(c.unknown) + " flushes " + std::to_string(c.flushes) + " victims " + std::to_string(c.victims);
}

// The TLB tests call Configure first, which sets the geometry and drops the old blocks, then run
// accesses and read the outcome through Counts and Holds. The cache model is switched on only for
// the length of a test; with the switch off the TLB operations do nothing.
class CtsTlbModelTest : public CtsModelTest {
 protected:
  void SetUp() override {
    CtsModelTest::SetUp();
    CTS_ContextNumber = -1;
    CTS_ResetCacheModel();
    CTS_Engine().cacheModel = true;
  }
  void TearDown() override {
    CTS_Engine().cacheModel = false;
    CTS_ResetCacheModel();
    CtsModelTest::TearDown();
  }
  // The NIOS II MMU with micro-TLBs of the given entries and replacement,
  // and a main TLB0 of sets x ways (none with 0 sets).
  static void Configure(std::uint32_t micro, Replacement replacement, std::uint32_t mainSets = 0,
                        std::uint32_t mainWays = 0, Replacement mainReplacement = Replacement::Mmu,
                        std::uint8_t architecture = kCtsArchHarvard) {
    CtsCacheModel& m = CTS_CacheModel();
    m.mmuArchitecture = 3;
    m.tlbArchitecture = architecture;
    // Both micro-TLBs get the same shape, so a test can tell them apart only by which one an
    // access goes to.
    for (int i = 0; i < 2; ++i) {
      m.tlbs[static_cast<std::size_t>(i)].ways = micro;
      m.tlbs[static_cast<std::size_t>(i)].replacement = static_cast<std::uint8_t>(replacement);
    }
    m.tlbs[2].sets = mainSets;
    // Without sets the ways are cleared too, so that the ways of an earlier case cannot give the
    // main TLB entries.
    m.tlbs[2].ways = mainSets ? mainWays : 0;
    m.tlbs[2].replacement = static_cast<std::uint8_t>(mainReplacement);
    // The derived values have to follow the new geometry before a block is made from it. Dropping
    // the context's blocks afterwards makes the next use start with unknown entries and zero
    // counters, so a test can configure again for each row of its table.
    CTS_RecomputeModel();
    CTS_CurrentContext().model = CtsModelBlocks{};
    Space(0);
  }
  // Makes pid the current space by writing the whole tlbmisc register, with the number from bit 4
  // up: Space(1) stores 0x10. The write enable and way fields become 0 as well. The register is
  // also marked fully known, as the model tracks that apart from the value.
  static void Space(std::uint32_t pid) {
    CtsModelInterface& m = CTS_CurrentContext().modelInterface;
    m.registers[kNiosRegTlbmisc] = pid << 4;
    m.registerKnown[kNiosRegTlbmisc] = ~0u;
  }
  static TlbCounts Counts(int tlb) {
    // A TLB without entries has no block; its counts read as zeros, so such a case can be compared
    // like the others.
    CtsTlbConfig* b = CTS_WritableTlbBlock(tlb);
    if (!b) return {};
    return {CTS_Count(*b, TlbCounter::Hits), CTS_Count(*b, TlbCounter::Misses), CTS_Count(*b, TlbCounter::Unknown),
            CTS_Count(*b, TlbCounter::Flushes), CTS_Count(*b, TlbCounter::Victims)};
  }
  // Whether the TLB holds the page of the address in the current space.
  static bool Holds(int tlb, std::uint32_t address) {
    // The lookup gives the index of the matching entry or a negative number. It neither counts nor
    // renews the entry's last use: the LRU stream below calls this between its fetches and still
    // expects 2 hits and 0x2000 as the oldest page.
    CtsTlbConfig* b = CTS_WritableTlbBlock(tlb);
    return b && CTS_TlbLookup(*b, address, CTS_CurrentSpace()) >= 0;
  }
};

// ---- Lookups ------------------------------------------------------------------------------------

// One fetch of a stream and the pages the ITLB holds after it.
struct Fetch {
  std::uint32_t address;
  // Pages that must be in the ITLB after the fetch, and below those that must not. A page in
  // neither list is not checked.
  std::vector<std::uint32_t> held;
  std::vector<std::uint32_t> notHeld;
};
struct StreamCase {
  const char* name;
  Replacement replacement;
  std::vector<Fetch> fetches;
  TlbCounts counts;
};

// A lookup without a match counts as unknown while some entry it could match is still unknown, and
// as a miss once all are known. In the LRU stream the first fetches of 0x1000 and 0x2000 are
// unknown and fill the two entries, 0x1FFC and 0x1004 hit, and the last two fetches miss and each
// replace a valid page: 2 hits, 2 misses, 2 unknown, 2 victims.
TEST_F(CtsTlbModelTest, FetchStreamsGiveTheirPagesAndCountsByReplacement) {
  const StreamCase cases[] = {
      {"LRU",
       Replacement::Lru,
       {{0x1000, {0x1000}, {}},
        {0x1FFC, {0x1000}, {}},  // the same page: a hit
        {0x2000, {0x1000, 0x2000}, {}},
        {0x1004, {0x1000, 0x2000}, {}},
        {0x3000, {0x1000, 0x3000}, {0x2000}},  // 0x2000 was used least recently
        {0x2000, {0x3000, 0x2000}, {0x1000}}},
       {2, 2, 2, 0, 2}},
      {"Cyclic",
       Replacement::Cyclic,
       {{0x1000, {0x1000}, {}},
        {0x2000, {0x1000, 0x2000}, {}},
        {0x1004, {}, {}},
        {0x3000, {0x3000, 0x2000}, {0x1000}},  // the pointer is back at way 0
        {0x1000, {0x3000, 0x1000}, {0x2000}}},
       {1, 2, 2, 0, 2}},
      {"NONE fills only entries not known to be valid",
       Replacement::None,
       {{0x1000, {0x1000}, {}},
        {0x2000, {0x1000, 0x2000}, {}},
        {0x3000, {0x1000, 0x2000}, {0x3000}},
        {0x3000, {0x1000, 0x2000}, {0x3000}},
        {0x1000, {}, {}}},
       {1, 2, 2, 0, 0}},
      {"MMU never fills on a miss",
       Replacement::Mmu,
       {{0x1000, {}, {0x1000}}, {0x1000, {}, {0x1000}}},
       {0, 0, 2, 0, 0}},
      {"addresses above 0xBFFFFFFF are not translated",
       Replacement::Lru,
       {{0xC0001000, {}, {0xC0001000}}, {0xF0000000, {}, {}}},
       {0, 0, 0, 0, 0}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(2, c.replacement);
    for (const Fetch& f : c.fetches) {
      // The first argument selects a fetch, and -1 as the last one says that the whole address is
      // known.
      CTS_TranslateAccess(true, f.address, -1);
      for (std::uint32_t page : f.held) EXPECT_TRUE(Holds(kCtsTlbInstruction, page)) << std::hex << f.address << " " << page;
      for (std::uint32_t page : f.notHeld)
        EXPECT_FALSE(Holds(kCtsTlbInstruction, page)) << std::hex << f.address << " " << page;
    }
    EXPECT_EQ(Counts(kCtsTlbInstruction), c.counts) << Text(Counts(kCtsTlbInstruction));
    EXPECT_EQ(Counts(kCtsTlbData), TlbCounts{}) << "fetches do not use the DTLB";
  }
}

// The write to 0x10002000 finds only unknown entries and fills one, and the read at 0x10002010
// hits that page. The last read has an address that is not fully known, so it can only count as
// unknown: 1 hit, 2 unknown.
TEST_F(CtsTlbModelTest, DataAccessesUseTheDtlbOnlyInTheHarvardArchitecture) {
  struct Case {
    std::uint8_t architecture;
    int counted;  // the TLB block that counts the data access
  };
  for (const Case& c : {Case{kCtsArchHarvard, kCtsTlbData}, Case{kCtsArchUnified, kCtsTlbInstruction},
                        Case{kCtsArchUnifiedSplit, kCtsTlbInstruction}}) {
    SCOPED_TRACE(static_cast<int>(c.architecture));
    Configure(4, Replacement::Lru, 0, 0, Replacement::Mmu, c.architecture);
    // Through the memory hooks of the cache model.
    CTS_CachedWrite(0x10002000, 4, 1, -1, ~0u);
    std::uint32_t value = 0, known = 0;
    CTS_CachedReadHook(0x10002010, 4, &value, -1, &known);
    CTS_CachedReadHook(0x10003000, 2, &value, 7, &known);  // an address not known
    EXPECT_EQ(Counts(c.counted), (TlbCounts{1, 0, 2, 0, 0})) << Text(Counts(c.counted));
    // In the two unified architectures both TLB numbers lead to the same block. A change through
    // one is then seen through the other, and adding up the two counts would count each access
    // twice.
    EXPECT_EQ(CTS_WritableTlbBlock(kCtsTlbData) == CTS_WritableTlbBlock(kCtsTlbInstruction),
              c.architecture != kCtsArchHarvard);
  }
}

TEST_F(CtsTlbModelTest, WithoutAnMmuArchitectureNothingIsLookedUp) {
  Configure(4, Replacement::Lru);
  CTS_CacheModel().mmuArchitecture = 0;
  CTS_TranslateAccess(true, 0x1000, -1);
  CTS_TranslateAccess(false, 0x1000, 3);
  // The block pointers are read directly, because CTS_WritableTlbBlock makes a block when there is
  // none and would hide that the accesses made none.
  EXPECT_EQ(CTS_CurrentContext().model.blocks[static_cast<std::size_t>(CtsModelUnit::ITLB)], nullptr);
  EXPECT_EQ(CTS_CurrentContext().model.blocks[static_cast<std::size_t>(CtsModelUnit::DTLB)], nullptr);
}

// A tag is the page address with the space number in its low byte, so the same page can be held
// once for each space. The fetch in space 2 therefore adds an entry and leaves the one of space 1
// in place.
TEST_F(CtsTlbModelTest, EntriesMatchTheirSpaceOrAreGlobal) {
  Configure(4, Replacement::Lru);
  Space(1);
  CTS_TranslateAccess(true, 0x1000, -1);
  EXPECT_TRUE(Holds(kCtsTlbInstruction, 0x1000));
  Space(2);
  EXPECT_FALSE(Holds(kCtsTlbInstruction, 0x1000)) << "the entry of space 1";
  CTS_TranslateAccess(true, 0x1000, -1);
  EXPECT_TRUE(Holds(kCtsTlbInstruction, 0x1000)) << "a second entry, of space 2";
  CtsTlbConfig& b = *CTS_WritableTlbBlock(kCtsTlbInstruction);
  const CtsTlbModelEntry* e = CTS_TlbEntries(b);
  EXPECT_EQ(e[0].tag, 0x1001u) << "the space number in the low byte";
  EXPECT_EQ(e[1].tag, 0x1002u);
  EXPECT_EQ(e[0].mask, kCtsPageMask);
  // A global entry serves every space.
  CtsTlbModelEntry& global = CTS_TlbEntries(b)[2];
  // Entries 0 and 1 are taken by the two fetches, so this one overwrites nothing. Its tag names
  // space 5, yet the lookup from space 9 must find it, as the global flag takes the space number
  // out of the comparison.
  global = CtsTlbModelEntry{0x7005, 0x7000, kCtsPageMask, kCtsTlbFilled | kCtsTlbGlobal};
  Space(9);
  EXPECT_TRUE(Holds(kCtsTlbInstruction, 0x7ABC));
}

// A micro-TLB in front of a main TLB that the program fills: a page the
// main TLB knows to be missing faults and fills neither; a page written
// into the main TLB fills the micro-TLB with its physical page.
TEST_F(CtsTlbModelTest, TheMicroTlbTakesOnlyPagesTheMainTlbTranslates) {
  // With 4 sets, pages 0x1000 and 0x5000 both belong to set 1 of the main TLB (5 & 3 = 1). What
  // the main TLB knows about that one set decides each step below.
  Configure(2, Replacement::Lru, 4, 2, Replacement::Mmu);
  CTS_TranslateAccess(true, 0x1000, -1);
  EXPECT_TRUE(Holds(kCtsTlbInstruction, 0x1000)) << "the main TLB's set is unknown: the page may be there";
  EXPECT_FALSE(Holds(kCtsTlbMain0, 0x1000));
  EXPECT_EQ(Counts(kCtsTlbMain0), (TlbCounts{0, 0, 1, 0, 0}));
  // No main entry was valid, so this counts no flushes. It only turns unknown entries into known
  // empty ones, and the next lookup can be a definite miss.
  CTS_TlbInvalidateAll(kCtsTlbMain0);  // every main entry known now
  CTS_TranslateAccess(true, 0x5000, -1);
  EXPECT_FALSE(Holds(kCtsTlbInstruction, 0x5000)) << "a known miss of the main TLB faults";
  EXPECT_EQ(Counts(kCtsTlbMain0), (TlbCounts{0, 1, 1, 0, 0}));
  // Writes way 1 with virtual page 5 of space 0 and physical page 0x77. The last argument says
  // that the value is known.
  CTS_TlbWriteEntry(1, 0x5, 0, 0x00077u | (1u << 22), true);
  CTS_TranslateAccess(true, 0x5010, -1);
  EXPECT_EQ(Counts(kCtsTlbMain0), (TlbCounts{1, 1, 1, 0, 0}));
  ASSERT_TRUE(Holds(kCtsTlbInstruction, 0x5000));
  CtsTlbConfig& itlb = *CTS_WritableTlbBlock(kCtsTlbInstruction);
  // The physical page differs from the virtual one, so the check below fails if the micro-TLB took
  // over the virtual address instead of the main entry's translation.
  const int i = CTS_TlbLookup(itlb, 0x5000, 0);
  EXPECT_EQ(CTS_TlbEntries(itlb)[i].physical & kCtsPageMask, 0x77000u) << "the main entry's physical page";
  CTS_TranslateAccess(true, 0x5020, -1);
  EXPECT_EQ(Counts(kCtsTlbInstruction), (TlbCounts{1, 0, 3, 0, 0})) << "an entry of the micro-TLB was never known";
  EXPECT_EQ(Counts(kCtsTlbMain0).hits, 1u) << "a micro-TLB hit ends the lookup";
}

TEST_F(CtsTlbModelTest, AMainTlbWithAReplacementFillsItselfOnAMiss) {
  // With no micro-TLB entries each data access goes straight to the main TLB. With one way per
  // set, 0x1000 and 0x3000 push each other out: 0x1000 is unknown, 0x3000 and the second 0x1000
  // miss with a victim each, 0x2000 is unknown in set 0, and 0x1004 hits.
  Configure(0, Replacement::None, 2, 1, Replacement::Cyclic);
  // Sets by page: 0x1000 and 0x3000 share set 1.
  for (std::uint32_t a : {0x1000u, 0x3000u, 0x1000u, 0x2000u, 0x1004u}) CTS_TranslateAccess(false, a, -1);
  EXPECT_EQ(Counts(kCtsTlbMain0), (TlbCounts{1, 2, 2, 0, 2}));
  EXPECT_TRUE(Holds(kCtsTlbMain0, 0x1000));
  EXPECT_TRUE(Holds(kCtsTlbMain0, 0x2000));
  EXPECT_FALSE(Holds(kCtsTlbMain0, 0x3000));
}

// ---- The TLB write of NIOS II ----------------------------------------------------------------------

std::array<std::uint8_t, 4> Wrctl(std::uint32_t ctl, std::uint32_t a) {
  // The source register goes to bit 27, the extended opcode 0x2E to bit 11, the control register
  // to bit 6 and the opcode 0x3A to the bottom. Wrctl(9, 6) gives 0x3001727A, returned low byte
  // first as 7A 72 01 30.
  const std::uint32_t w = a << 27 | 0x2Eu << 11 | ctl << 6 | 0x3Au;
  return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
          static_cast<std::uint8_t>(w >> 24)};
}

TEST_F(CtsTlbModelTest, WrctlTlbaccWithWeReplacesTheEntryOfWayAndVpn) {
  struct Case {
    const char* name;
    std::uint32_t ctl;
    std::uint32_t misc;
    bool written;
  };
  // The write enable bit of tlbmisc. The cases also put way 3 at bit 20 and space 5 at bit 4.
  constexpr std::uint32_t kWe = 1u << 18;
  const Case cases[] = {
      {"wrctl tlbacc with WE", 9, kWe | 3u << 20 | 5u << 4, true},
      {"wrctl tlbacc without WE", 9, 3u << 20 | 5u << 4, false},
      {"wrctl tlbmisc", 10, kWe | 3u << 20 | 5u << 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(0, Replacement::None, 8, 4, Replacement::Mmu);
    CtsModelInterface& m = CTS_CurrentContext().modelInterface;
    m.registers[kNiosRegTlbmisc] = c.misc;
    // The virtual page number stands from bit 2 up in pteaddr.
    m.registers[kNiosRegPteaddr] = 0x12345u << 2;
    m.registers[6] = 0x00ABCu | 1u << 20 | 1u << 23;  // physical page 0xABC, global, readable
    // The entry is composed from all three registers, so each has to be marked known; otherwise
    // the write would not give a filled entry.
    for (int r : {kNiosRegTlbmisc, kNiosRegPteaddr, 6}) m.registerKnown[static_cast<std::size_t>(r)] = ~0u;
    const auto code = Wrctl(c.ctl, 6);
    // The result tells whether the instruction wrote the TLB. Both the control register number and
    // WE have to be right: each of the last two cases lacks one of them.
    EXPECT_EQ(CTS_TlbWriteOfInstruction(code.data()), c.written);
    // The entries lie set by set, so way 3 of set 5 is entry 5 * 4 + 3 = 23, with 0x12345 & 7 = 5
    // as the set.
    CtsTlbConfig& tlb0 = *CTS_WritableTlbBlock(kCtsTlbMain0);
    // The set of VPN 0x12345 in 8 sets is 5, the way 3 of 4.
    const CtsTlbModelEntry& e = CTS_TlbEntries(tlb0)[5 * 4 + 3];
    if (!c.written) {
      EXPECT_EQ(e.state, 0) << "the entry stays unknown";
      continue;
    }
    EXPECT_EQ(e.tag, 0x12345005u);
    EXPECT_EQ(e.physical & kCtsPageMask, 0xABC000u);
    EXPECT_EQ(e.state, kCtsTlbFilled | kCtsTlbGlobal);
    // The entry was written for space 5. Looking from space 7 can succeed only through the global
    // bit of the value written.
    Space(7);
    EXPECT_TRUE(Holds(kCtsTlbMain0, 0x12345678u)) << "global";
  }
}

TEST_F(CtsTlbModelTest, AWriteOfAnUnknownValueLeavesTheEntryUnknownAndCountsTheVictim) {
  // One set with two ways. Way 1 is not written in this test, so the set keeps an unknown entry to
  // the end.
  Configure(0, Replacement::None, 1, 2, Replacement::Mmu);
  CTS_TlbWriteEntry(0, 0x10, 0, 0x10, true);
  CTS_TlbWriteEntry(0, 0x11, 0, 0x11, true);
  EXPECT_EQ(Counts(kCtsTlbMain0).victims, 1u) << "the second write replaced a valid entry";
  // The way wraps at the number of ways. As the value is not known, the valid entry for page 0x11
  // is lost and nothing usable takes its place: it counts as a victim and the entry goes back to
  // state 0.
  CTS_TlbWriteEntry(4, 0x12, 0, 0, false);  // way 4 of 2: way 0
  EXPECT_EQ(Counts(kCtsTlbMain0).victims, 2u);
  EXPECT_EQ(CTS_TlbEntries(*CTS_WritableTlbBlock(kCtsTlbMain0))[0].state, 0);
  CTS_TranslateAccess(false, 0x12000, -1);
  // Either way could hold the page, so the lookup is unknown and not a miss.
  EXPECT_EQ(Counts(kCtsTlbMain0).unknown, 1u);
}

// ---- Invalidation ---------------------------------------------------------------------------------

TEST_F(CtsTlbModelTest, InvalidateOperationsCountFlushesOrUnknown) {
  struct Case {
    const char* name;
    void (*operation)();
    TlbCounts after;              // the ITLB's counts after the three fills and the operation
    std::vector<std::uint32_t> left;  // pages still held (space 1)
  };
  const Case cases[] = {
      {"InvalidateEntry of the page", [] { CTS_TlbInvalidateEntry(kCtsTlbInstruction, 0x2ABC, -1); },
       {0, 0, 4, 1, 0}, {0x1000, 0x9000}},
      {"InvalidateEntry of another space's page", [] { CTS_TlbInvalidateEntry(kCtsTlbInstruction, 0x3000, -1); },
       {0, 0, 4, 0, 0}, {0x1000, 0x2000, 0x9000}},
      {"InvalidateEntry of a global page", [] { CTS_TlbInvalidateEntry(kCtsTlbInstruction, 0x9000, -1); },
       {0, 0, 4, 1, 0}, {0x1000, 0x2000}},
      {"InvalidateEntry of an address not known", [] { CTS_TlbInvalidateEntry(kCtsTlbInstruction, 0x2000, 5); },
       {0, 0, 5, 0, 0}, {0x1000, 0x2000, 0x9000}},
      {"InvalidateSpace 1: the first entry of the space",
       [] { CTS_TlbInvalidateSpace(kCtsTlbInstruction, 1, -1); }, {0, 0, 4, 1, 0}, {0x2000, 0x9000}},
      {"InvalidateSpace 3", [] { CTS_TlbInvalidateSpace(kCtsTlbInstruction, 3, -1); }, {0, 0, 4, 1, 0},
       {0x1000, 0x2000, 0x9000}},
      {"InvalidateSpace of a space not known", [] { CTS_TlbInvalidateSpace(kCtsTlbInstruction, 1, 0); },
       {0, 0, 5, 0, 0}, {0x1000, 0x2000, 0x9000}},
      {"InvalidateAll", [] { CTS_TlbInvalidateAll(kCtsTlbInstruction); }, {0, 0, 4, 4, 0}, {}},
      {"InvalidateAll of the DTLB", [] { CTS_TlbInvalidateAll(kCtsTlbData); }, {0, 0, 4, 0, 0},
       {0x1000, 0x2000, 0x9000}},
      {"TLB0 without entries", [] { CTS_TlbInvalidateAll(kCtsTlbMain0); }, {0, 0, 4, 0, 0},
       {0x1000, 0x2000, 0x9000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(8, Replacement::Lru);
    Space(1);
    for (std::uint32_t a : {0x1000u, 0x2000u}) CTS_TranslateAccess(true, a, -1);
    Space(3);
    CTS_TranslateAccess(true, 0x3000, -1);
    CtsTlbConfig& b = *CTS_WritableTlbBlock(kCtsTlbInstruction);
    // The three fetches filled entries 0 to 2 of the 8, so entry 3 is still free. The tag carries
    // space 0; the page is visible from space 1 only because it is global.
    CTS_TlbEntries(b)[3] = CtsTlbModelEntry{0x9000, 0x9000, kCtsPageMask, kCtsTlbFilled | kCtsTlbGlobal};
    ++CTS_Count(b, TlbCounter::Unknown);  // as if the global page had been filled by a lookup
    // InvalidateEntry takes no space and works in the current one, so this has to come before the
    // operation. It is also why invalidating 0x3000, a page of space 3, removes nothing.
    Space(1);
    c.operation();
    EXPECT_EQ(Counts(kCtsTlbInstruction), c.after) << Text(Counts(kCtsTlbInstruction));
    // Page 0x3000 is left out, as Holds looks from space 1 and would not find it in any case. Its
    // removal shows in the flush count alone.
    for (std::uint32_t page : {0x1000u, 0x2000u, 0x9000u}) {
      const bool left = std::find(c.left.begin(), c.left.end(), page) != c.left.end();
      EXPECT_EQ(Holds(kCtsTlbInstruction, page), left) << std::hex << page;
    }
  }
}

// The third fetch replaces way 0 and leaves the pointer at way 1. After the invalidation, which
// flushes two valid entries, 0x4000 has to go to way 0 again; a pointer that was not restarted
// would put it into way 1.
TEST_F(CtsTlbModelTest, InvalidateAllMakesEveryEntryKnownAndRestartsTheReplacement) {
  Configure(2, Replacement::Cyclic);
  for (std::uint32_t a : {0x1000u, 0x2000u, 0x3000u}) CTS_TranslateAccess(true, a, -1);
  CTS_TlbInvalidateAll(kCtsTlbInstruction);
  EXPECT_EQ(CTS_TlbPolicy(*CTS_WritableTlbBlock(kCtsTlbInstruction)).pointer, 0u);
  CTS_TranslateAccess(true, 0x4000, -1);
  EXPECT_EQ(Counts(kCtsTlbInstruction), (TlbCounts{0, 2, 2, 2, 1})) << "a miss now, and no new victim";
  EXPECT_EQ(CTS_TlbEntries(*CTS_WritableTlbBlock(kCtsTlbInstruction))[0].tag & kCtsPageMask, 0x4000u);
}

TEST_F(CtsTlbModelTest, NothingHappensWithoutTheCacheModel) {
  Configure(2, Replacement::Lru, 4, 2);
  CTS_TranslateAccess(true, 0x1000, -1);
  // With the switch off all three calls must do nothing. The written page is 0x1000 in space 0,
  // the very page looked up in the main TLB below, so a write that got through would be found.
  CTS_Engine().cacheModel = false;
  CTS_TlbInvalidateAll(kCtsTlbInstruction);
  CTS_TlbInvalidateEntry(kCtsTlbInstruction, 0x1000, -1);
  CTS_TlbWriteEntry(0, 0x1, 0, 0x1, true);
  CTS_Engine().cacheModel = true;
  EXPECT_TRUE(Holds(kCtsTlbInstruction, 0x1000));
  EXPECT_FALSE(Holds(kCtsTlbMain0, 0x1000));
  EXPECT_EQ(Counts(kCtsTlbInstruction).flushes, 0u);
}

// A checkpoint's TLB block is copied before the replay of another context
// changes it.
TEST_F(CtsTlbModelTest, AnotherContextChangesACopy) {
  Configure(2, Replacement::Lru);
  CTS_TranslateAccess(true, 0x1000, -1);
  // Taken straight from the context, since asking for the writable block in the other context is
  // the step that makes the copy. Both pointers are read at the end: the first must show no flush
  // and its entry still filled.
  CtsModelBlock* first = CTS_CurrentContext().model.blocks[static_cast<std::size_t>(CtsModelUnit::ITLB)];
  CTS_ContextNumber = 5;
  CTS_TlbInvalidateAll(kCtsTlbInstruction);
  CtsModelBlock* second = CTS_CurrentContext().model.blocks[static_cast<std::size_t>(CtsModelUnit::ITLB)];
  ASSERT_NE(first, second);
  EXPECT_EQ(CTS_TlbCounters(first)[static_cast<int>(TlbCounter::Flushes)], 0u);
  EXPECT_EQ(CTS_TlbCounters(second)[static_cast<int>(TlbCounter::Flushes)], 1u);
  EXPECT_EQ(CTS_TlbModelEntries(first)[0].state, kCtsTlbFilled);
}

// ---- Branch prediction ----------------------------------------------------------------------------

TEST_F(CtsTlbModelTest, BtacAndBpuInvalidation) {
  // No MMU is set up here; the tables of the branch prediction need only their own geometry. The
  // blocks are dropped after the recompute so that they are made with 8 and 4 entries.
  CtsCacheModel& m = CTS_CacheModel();
  m.bpus[0].sets = 8;
  m.bpus[0].ways = 1;
  m.bpus[2].sets = 4;
  m.bpus[2].ways = 1;
  CTS_RecomputeModel();
  CTS_CurrentContext().model = CtsModelBlocks{};
  EXPECT_EQ(CTS_WritableBpuBlock(CtsModelUnit::STATIC), nullptr) << "no entries";
  CtsBpuConfig& btac = *CTS_WritableBpuBlock(CtsModelUnit::BTAC);
  CtsBpuModelEntry* e = CTS_BpuEntries(btac);
  // In 0x81 bit 0 marks the entry as valid, and an invalidation leaves 0x80. Entry 4 is a
  // neighbour that must survive the invalidation of entry 3.
  e[3].state = 0x81;  // the entry of 0x100C: (0x100C >> 2) & 7
  e[4].state = 0x81;
  CTS_BtacInvalidateEntry(0x100C, 2);
  EXPECT_EQ(e[3].state, 0x81) << "an address not known";
  CTS_BtacInvalidateEntry(0x100C, -1);
  CTS_BtacInvalidateEntry(0x100C, -1);
  EXPECT_EQ(e[3].state, 0x80);
  EXPECT_EQ(e[4].state, 0x81);
  EXPECT_EQ(CTS_BpuInvalidations(btac), 1u) << "counted once, while it was valid";
  CtsBpuModelEntry* r = CTS_BpuEntries(*CTS_WritableBpuBlock(CtsModelUnit::RSTACK));
  r[1].state = 0x81;
  CTS_BpuInvalidateAll();
  // Entries that were never set must read 0x80 as well: after the operation the whole table is
  // known to be empty.
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(e[i].state, 0x80) << i;
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(r[i].state, 0x80) << i;
}

}  // namespace
