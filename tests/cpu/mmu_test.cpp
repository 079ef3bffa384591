// The translation table: lookups by class and space, transparent and
// protected entries, the hash cache and its generations, the miss list of
// automatic scans, common ranges and the reverse lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host/state.h"
#include "cpu/mmu.h"

namespace {

constexpr AccessWord kP = 0x11100000u;  // program class, the "P:" prefix
constexpr AccessWord kD = 0x21100000u;  // data class, the "D:" prefix
constexpr AccessWord kOnlyP = 0x10000000u;  // a class without the any-class bit
constexpr AccessWord kOnlyD = 0x20000000u;

bool g_spaces = false;
int g_probes = 0;
bool g_probeMaps = false;
int g_scans = 0;

void Add(std::uint32_t ls, std::uint32_t le, AccessWord la, std::uint32_t ps, AccessWord pa, int origin = 0) {
  ASSERT_EQ(MMU_AddEntry({ls, la}, {le, la}, {ps, pa}, {ps + (le - ls), pa}, origin), 1);
}

AddressValue Translate(std::uint32_t offset, AccessWord access, std::uint32_t* count = nullptr,
                       std::uint8_t flags = 0, std::uint32_t* start = nullptr) {
  const AddressValue in{offset, access};
  AddressValue out;
  std::uint32_t n = 0;
  MMU_TranslateLogical(&in, &out, &n, start, flags);
  if (count) *count = n;
  return out;
}

class MmuTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KVN_ResetAll();
    g_spaces = false;
    g_probes = 0;
    g_probeMaps = false;
    g_scans = 0;
    MmuHooks h;
    h.spaceIdsOn = [] { return g_spaces; };
    h.probeTables = [](const AddressValue&) {
      ++g_probes;
      return g_probeMaps;
    };
    h.scanAll = [] {
      ++g_scans;
      // The scan finds the page that the probe saw mapped.
      MMU_AddEntry({0x5000, kMmuGeneric}, {0x5FFF, kMmuGeneric}, {0x9000, kMmuGeneric}, {0x9FFF, kMmuGeneric}, 0);
      MMU_RebuildIndexes();
    };
    MMU_SetHooks(h);
    MMU_State().translationOn = true;
  }
  void TearDown() override {
    MMU_SetHooks(MmuHooks{});
    KVN_ResetAll();
  }
};

// One lookup case: the table, the settings, the address and what it must
// give.
struct LookupCase {
  std::string name;
  void (*table)();
  bool translationOn;
  bool protection;
  std::uint32_t offset;
  AccessWord access;
  std::uint8_t flags;
  std::uint32_t wantOffset;
  AccessWord wantAccess;
  std::uint32_t wantCount;
};

void NoTable() {}
void OneGeneric() { Add(0x1000, 0x1FFF, kMmuGeneric, 0x80000, kMmuGeneric); }
void TwoSameStart() {
  // The data entry comes first in the index (same start, created first).
  Add(0x1000, 0x1FFF, kOnlyD, 0x20000, kD);
  Add(0x1000, 0x1FFF, kOnlyP, 0x30000, kP);
}
void OnlyProgram() { Add(0x1000, 0x1FFF, kOnlyP, 0x30000, kP); }
void Transparent() { Add(0x1000, 0x1FFF, kMmuGeneric, 0, kMmuTransparent); }
void Protected() { Add(0x1000, 0x1FFF, kMmuGeneric, 0, kMmuProtected); }

TEST_F(MmuTableTest, LookupCasesGiveTheirResults) {
  const std::vector<LookupCase> cases = {
      {"translation off: identity over the whole space", &OneGeneric, false, false, 0x1234, kD, 0, 0x1234, kD,
       0x40000000u},
      {"translation off at the top: the range end wraps", &NoTable, false, false, 0xFFFFFF00u, kD, 0, 0xFFFFFF00u,
       kD, 0x40000000u},
      {"off but forced by flag 0x10: translated", &OneGeneric, false, false, 0x1010, kD, kMmuFlagAlways, 0x80010,
       kD | kAccessA, 0xFF0},
      {"physical (bit 30) stays unchanged", &OneGeneric, true, false, 0x1010, kD | kAccessA, 0, 0x1010,
       kD | kAccessA, 0x40000000u},
      {"generic entry serves data", &OneGeneric, true, false, 0x1800, kD, 0, 0x80800, kD | kAccessA, 0x800},
      {"generic entry serves program", &OneGeneric, true, false, 0x1800, kP, 0, 0x80800, kP | kAccessA, 0x800},
      {"emulation bit of the input is kept", &OneGeneric, true, false, 0x1800, kD | kAccessE, 0, 0x80800,
       kD | kAccessA | kAccessE, 0x800},
      {"miss below the entry: untranslated up to it", &OneGeneric, true, false, 0x0800, kD, 0, 0x0800, kD, 0x800},
      {"miss with protection: no access", &OneGeneric, true, true, 0x0800, kD, 0, 0x0800, 0, 0x800},
      {"same start: first fitting class in index order", &TwoSameStart, true, false, 0x1004, kOnlyP, 0, 0x30004,
       kP | kAccessA, 0xFFC},
      {"same start: the data entry for data", &TwoSameStart, true, false, 0x1004, kOnlyD, 0, 0x20004,
       kD | kAccessA, 0xFFC},
      {"specific class does not serve another", &OnlyProgram, true, false, 0x1004, kOnlyD, 0, 0x1004, kOnlyD,
       0x40000000u},
      {"transparent: unchanged offset, space id 0xFFFF", &Transparent, true, false, 0x1004, kD | 3, 0, 0x1004,
       kD | 0xFFFFu, 0xFFC},
      {"protected: no access", &Protected, true, false, 0x1004, kD, 0, 0x1004, 0, 0xFFC},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    KVN_ResetAll();
    c.table();
    MMU_RebuildIndexes();
    MMU_State().translationOn = c.translationOn;
    MMU_State().protection = c.protection;
    std::uint32_t count = 0;
    const AddressValue out = Translate(c.offset, c.access, &count, c.flags);
    EXPECT_EQ(out.offset, c.wantOffset);
    EXPECT_EQ(out.access, c.wantAccess);
    EXPECT_EQ(count, c.wantCount);
    // A second lookup, from the cache or not, gives the same.
    const AddressValue again = Translate(c.offset, c.access, &count, c.flags);
    EXPECT_EQ(again.offset, c.wantOffset);
    EXPECT_EQ(again.access, c.wantAccess);
  }
}

TEST_F(MmuTableTest, TransparentResultsAreNeverCachedOthersAre) {
  Transparent();
  Add(0x4000, 0x4FFF, kMmuGeneric, 0x90000, kMmuGeneric);
  MMU_RebuildIndexes();
  Translate(0x1004, kD);
  Translate(0x1004, kD);
  EXPECT_FALSE(MMU_LastWasCached());
  Translate(0x4004, kD);
  EXPECT_FALSE(MMU_LastWasCached());
  Translate(0x4008, kD);
  EXPECT_TRUE(MMU_LastWasCached());
}

TEST_F(MmuTableTest, ReusedNodeLeavesATombstoneThatLaterProbesPassOver) {
  // 2049 pages of a 1:1 generic entry, one cached node each: the first node
  // is reused by the last page.
  Add(0, 0x0FFFFFFF, kMmuGeneric, 0x10000000, kMmuGeneric);
  MMU_RebuildIndexes();
  for (std::uint32_t i = 0; i < 2049; ++i) {
    // Each result covers the entry; a different access word per page makes
    // it a node of its own.
    Translate(0x1000 * i, kD | (i & 0xFFFF));
  }
  // The first page's node went to page 2048; its lookup misses the cache
  // and is computed (and stored) again.
  Translate(0, kD);
  EXPECT_FALSE(MMU_LastWasCached());
  EXPECT_EQ(Translate(0, kD).offset, 0x10000000u);
  EXPECT_TRUE(MMU_LastWasCached());
  // Page 2048 is still served from its node.
  Translate(0x800000, kD | 2048);
  EXPECT_TRUE(MMU_LastWasCached());
}

TEST_F(MmuTableTest, AStaleNodeEndsTheProbeAndTheNewResultTakesItsSlot) {
  OneGeneric();
  MMU_RebuildIndexes();
  Translate(0x1004, kD);
  const std::uint32_t before = MMU_CacheGeneration();
  MMU_InvalidateTranslation(0);
  EXPECT_EQ(MMU_CacheGeneration(), before + 1);
  // The table changes behind the cache: the stale node must not answer.
  MMU_ClearTable();
  Add(0x1000, 0x1FFF, kMmuGeneric, 0xA0000, kMmuGeneric);
  MMU_RebuildIndexes();
  EXPECT_EQ(Translate(0x1004, kD).offset, 0xA0004u);
  EXPECT_FALSE(MMU_LastWasCached());
  EXPECT_EQ(Translate(0x1008, kD).offset, 0xA0008u);
  EXPECT_TRUE(MMU_LastWasCached());
}

TEST_F(MmuTableTest, AutomaticScanRunsOnceAndRemembersMisses) {
  MMU_State().option = 1;
  // A page the tables map: the probe sees it, the full scan adds it.
  g_probeMaps = true;
  EXPECT_EQ(Translate(0x5010, kD, nullptr, kMmuFlagAutoScan).offset, 0x9010u);
  EXPECT_EQ(g_scans, 1);
  // A page they do not map: probed once, then on the miss list.
  g_probeMaps = false;
  MMU_InvalidateTranslation(1);
  Translate(0x20000, kD, nullptr, kMmuFlagAutoScan);
  EXPECT_EQ(g_probes, 2);
  EXPECT_TRUE(MMU_IsScanMiss(0x20000, kD));
  Translate(0x20004, kD, nullptr, kMmuFlagAutoScan);
  EXPECT_EQ(g_probes, 2);
  // 256 further misses overwrite the oldest.
  for (std::uint32_t i = 1; i <= 256; ++i) Translate(0x20000 + 0x400 * i, kD, nullptr, kMmuFlagAutoScan);
  EXPECT_FALSE(MMU_IsScanMiss(0x20000, kD));
  EXPECT_TRUE(MMU_IsScanMiss(0x20000 + 0x400 * 256, kD));
  // Forgetting them (the memory cache was flushed) probes again.
  MMU_ForgetScanMisses();
  const int probes = g_probes;
  Translate(0x20404, kD, nullptr, kMmuFlagAutoScan);
  EXPECT_EQ(g_probes, probes + 1);
}

TEST_F(MmuTableTest, CommonRangesUseSpaceZeroAndCutResultRanges) {
  g_spaces = true;
  const std::uint32_t starts[] = {0xC0000000u};
  const std::uint32_t ends[] = {0xFFFFFFFFu};
  MMU_SetCommonRanges(1, starts, ends);
  // Created with space 5 inside the common range: stored with space 0.
  Add(0xC0000000u, 0xC0FFFFFFu, kMmuGeneric | 5, 0, kMmuGeneric);
  Add(0xBFFFF000u, 0xC0000FFFu, kMmuGeneric | 7, 0x100000, kMmuGeneric | 7);
  MMU_RebuildIndexes();
  EXPECT_EQ(MMU_LogicalIndex().size(), 2u);
  // Any space finds the common entry.
  for (AccessWord space : {0u, 3u, 9u}) {
    const AddressValue out = Translate(0xC0001000u, kD | space);
    EXPECT_EQ(out.offset, 0x1000u) << space;
  }
  // Space 7 below the boundary: the entry's range is cut at 0xC0000000.
  std::uint32_t count = 0;
  const AddressValue out = Translate(0xBFFFFF00u, kD | 7, &count);
  EXPECT_EQ(out.offset, 0x100F00u);
  EXPECT_EQ(count, 0x100u);
}

TEST_F(MmuTableTest, SpacesKeepEntriesApart) {
  g_spaces = true;
  Add(0x1000, 0x1FFF, kMmuGeneric | 1, 0x10000, kMmuGeneric | 1);
  Add(0x1000, 0x1FFF, kMmuGeneric | 2, 0x20000, kMmuGeneric | 2);
  MMU_RebuildIndexes();
  EXPECT_EQ(Translate(0x1004, kD | 1).offset, 0x10004u);
  EXPECT_EQ(Translate(0x1004, kD | 2).offset, 0x20004u);
  EXPECT_EQ(Translate(0x1004, kD | 2).access, kD | kAccessA | 2);
  EXPECT_EQ(Translate(0x1004, kD | 3).offset, 0x1004u);
}

TEST_F(MmuTableTest, ReverseLookupTakesTheFirstEntryOfThePhysicalIndex) {
  Add(0x7000, 0x7FFF, kMmuGeneric, 0x40000, kMmuGeneric);
  Add(0x3000, 0x3FFF, kMmuGeneric, 0x40000, kMmuGeneric);
  Add(0x9000, 0x9FFF, kMmuGeneric, 0x40000, kMmuGeneric, 1);  // logical only
  MMU_RebuildIndexes();
  AddressValue out;
  // Same physical start: ordered by logical start, so 0x3000 comes first.
  const AddressValue physical{0x40010, kD | kAccessA};
  ASSERT_EQ(MMU_ResolveSpaceId(&physical, &out), 0);
  EXPECT_EQ(out.offset, 0x3010u);
  EXPECT_EQ(out.access, kD);
  // Cached in a reverse slot, the same answer again.
  ASSERT_EQ(MMU_ResolveSpaceId(&physical, &out), 0);
  EXPECT_EQ(out.offset, 0x3010u);
  std::vector<std::uint32_t> aliases;
  MMU_ForEachAlias(&physical, [](const AddressValue& a, void* c) {
    static_cast<std::vector<std::uint32_t>*>(c)->push_back(a.offset);
  }, &aliases);
  EXPECT_EQ(aliases, (std::vector<std::uint32_t>{0x3010, 0x7010}));
}

struct ReverseCase {
  std::string name;
  bool translationOn;
  AddressValue in;
  int want;
  AddressValue wantOut;
};

TEST_F(MmuTableTest, ReverseCasesGiveTheirResults) {
  const std::vector<ReverseCase> cases = {
      {"logical input is copied", true, {0x40010, kD}, 0, {0x40010, kD}},
      {"translation off: bit 30 cleared", false, {0x40010, kD | kAccessA}, 0, {0x40010, kD}},
      {"no entry covers: -1, input unchanged", true, {0x50000, kD | kAccessA}, -1, {0x50000, kD | kAccessA}},
      {"covered: the logical address", true, {0x40FFF, kP | kAccessA}, 0, {0x7FFF, kP}},
  };
  for (const ReverseCase& c : cases) {
    SCOPED_TRACE(c.name);
    KVN_ResetAll();
    Add(0x7000, 0x7FFF, kMmuGeneric, 0x40000, kMmuGeneric);
    MMU_RebuildIndexes();
    MMU_State().translationOn = c.translationOn;
    AddressValue out;
    EXPECT_EQ(MMU_ResolveSpaceId(&c.in, &out), c.want);
    EXPECT_EQ(out.offset, c.wantOut.offset);
    EXPECT_EQ(out.access, c.wantOut.access);
  }
}

TEST_F(MmuTableTest, RemovingMarksOneOverlappingEntryAtATime) {
  Add(0x1000, 0x1FFF, kMmuGeneric, 0x10000, kMmuGeneric);
  Add(0x2000, 0x2FFF, kOnlyP, 0x20000, kP);
  Add(0x8000, 0x8FFF, kMmuGeneric, 0x30000, kMmuGeneric);
  MMU_RebuildIndexes();
  int removed = 0;
  while (MMU_RemoveOverlapping({0x1800, kD}, {0x2800, kD})) ++removed;
  // The program-only entry does not fit a data range.
  EXPECT_EQ(removed, 1);
  MMU_TablesChanged();
  EXPECT_EQ(MMU_LogicalIndex().size(), 2u);
  EXPECT_EQ(Translate(0x1004, kD).offset, 0x1004u);
  EXPECT_EQ(Translate(0x8004, kD).offset, 0x30004u);
}

TEST_F(MmuTableTest, ResetEmptiesTheTableAndSwitchesOff) {
  OneGeneric();
  MMU_State().protection = true;
  MMU_State().option = 2;
  MMU_RebuildIndexes();
  MMU_Reset();
  EXPECT_FALSE(MMU_TranslationOn());
  EXPECT_FALSE(MMU_State().protection);
  EXPECT_EQ(MMU_State().option, 0);
  EXPECT_TRUE(MMU_LogicalIndex().empty());
  EXPECT_TRUE(MMU_AllEntries().empty());
}

TEST_F(MmuTableTest, PageLengthStopsAtTheNextBoundaryOfTheResult) {
  Add(0x1000, 0x4FFF, kMmuGeneric, 0x80800, kMmuGeneric);
  MMU_RebuildIndexes();
  const AddressValue in{0x1000, kD};
  AddressValue out;
  EXPECT_EQ(MMU_TranslatePage(&in, &out), 0x800u);
  EXPECT_EQ(out.offset, 0x80800u);
}

}  // namespace
