// The disassembler cache: keys, buckets, replacement, invalidation and the
// diagnostic statistics.
#include <array>
#include <cstring>
#include <random>

#include "cpu/discache.h"
#include "core/host/diag.h"
#include "tests/cpu/cpu_test.h"

namespace {

class CacheTest : public CpuTest {
 protected:
  void SetUp() override {
    CpuTest::SetUp();
    DIS_ResetCache();
  }
  static const DecodedInstruction* Lookup(std::uint32_t offset, std::uint32_t word,
                                          std::uint32_t request = 0, AccessWord access = 0x11100000) {
    return DIS_CacheLookup(AddressValue{offset, access}, WordBytes(word).b, request);
  }
  static std::vector<std::string> Statistics() {
    const std::size_t before = DIAG_OutputLines().size();
    DIAG_CallHandlers(kDisStatisticsSelector, 0, 0, 0);
    return {DIAG_OutputLines().begin() + static_cast<std::ptrdiff_t>(before), DIAG_OutputLines().end()};
  }
};

TEST_F(CacheTest, Buckets) {
  EXPECT_EQ(DIS_CacheBucket(0x1000), 0x010u);
  EXPECT_EQ(DIS_CacheBucket(0x1004), 0x014u);
  EXPECT_EQ(DIS_CacheBucket(0x12345678), 0x22Eu);
  EXPECT_EQ(DIS_CacheBucket(0x100000), 0u);
}

TEST_F(CacheTest, StatisticsRightAfterReset) {
  const std::vector<std::string> expected = {
      "================================================",
      "Disassembler Cache Statistics",
      "",
      "Cache size: 4096",
      "Used slots: 0",
      "Slots with one entry: 0",
      "Total number of cache entries: 0",
      "Maximum number of cache entries in one slot: 0",
      "Size of cache entry: 128 bytes",
      "Size of cache: 2080 kB",
      "Used: 0 kB",
      "",
      "================================================",
  };
  EXPECT_EQ(Statistics(), expected);
  // Registering again changes nothing: one set of lines per request.
  DIS_ResetCache();
  EXPECT_EQ(Statistics().size(), expected.size());
  // Other selectors print nothing.
  const std::size_t before = DIAG_OutputLines().size();
  DIAG_CallHandlers(1, 0, 0, 0);
  EXPECT_EQ(DIAG_OutputLines().size(), before);
}

TEST_F(CacheTest, AHitReturnsTheSameRecord) {
  const DecodedInstruction* first = Lookup(0x1000, IWord(0x26, 2, 3, 0xFFFC));
  EXPECT_EQ(first->flags, 0x1002u);
  EXPECT_EQ(first->target, 0x1000u);
  EXPECT_EQ(Lookup(0x1000, IWord(0x26, 2, 3, 0xFFFC)), first);
  // Requests 0 and 1 share an entry; 2 and 8 are entries of their own.
  EXPECT_EQ(Lookup(0x1000, IWord(0x26, 2, 3, 0xFFFC), 1), first);
  const DecodedInstruction* r2 = Lookup(0x1000, IWord(0x26, 2, 3, 0xFFFC), 2);
  const DecodedInstruction* r8 = Lookup(0x1000, IWord(0x26, 2, 3, 0xFFFC), 8);
  EXPECT_NE(r2, first);
  EXPECT_NE(r8, first);
  EXPECT_NE(r2, r8);
  // The access word is part of the key.
  EXPECT_NE(Lookup(0x1000, IWord(0x26, 2, 3, 0xFFFC), 0, 0x21100000), first);
}

TEST_F(CacheTest, ChangedCodeMissesAndTheOldEntryStays) {
  const DecodedInstruction* a = Lookup(0x1000, RWord(0x31, 1, 2, 3));
  EXPECT_EQ(a->flags, 0u);
  const DecodedInstruction* b = Lookup(0x1000, RWord(0x05, 31, 0, 0));
  EXPECT_NE(a, b);
  EXPECT_EQ(b->flags, 0x14u);
  const DisCacheStatistics st = DIS_GetCacheStatistics();
  EXPECT_EQ(st.usedSlots, 1);
  EXPECT_EQ(st.entries, 2);
}

TEST_F(CacheTest, FifthInstructionOfABucketReplacesTheLeastRecentlyUsed) {
  // Offsets 0x1000 + k * 0x100000 all fall into bucket 0x010.
  const DecodedInstruction* e[5];
  for (std::uint32_t k = 0; k < 4; ++k) e[k] = Lookup(0x1000 + k * 0x100000, 0x0001883A);
  // Touch the oldest: it moves to the front, so the second becomes the oldest.
  EXPECT_EQ(Lookup(0x1000, 0x0001883A), e[0]);
  e[4] = Lookup(0x1000 + 4 * 0x100000, 0x0001883A);
  EXPECT_EQ(e[4], e[1]);  // the node of the second was reused
  EXPECT_EQ(Lookup(0x1000, 0x0001883A), e[0]);
  EXPECT_EQ(Lookup(0x1000 + 2 * 0x100000, 0x0001883A), e[2]);
  const DisCacheStatistics st = DIS_GetCacheStatistics();
  EXPECT_EQ(st.maxEntriesInSlot, 4);
  EXPECT_EQ(st.entries, 4);
}

TEST_F(CacheTest, InvalidationEmptiesEverything) {
  Lookup(0x1000, 0x0001883A);
  Lookup(0x2000, 0x0001883A);
  Lookup(0x2004, 0x0001883A);
  DisCacheStatistics st = DIS_GetCacheStatistics();
  EXPECT_EQ(st.usedSlots, 3);
  EXPECT_EQ(st.singleEntrySlots, 3);
  EXPECT_EQ(st.usedKb, (3 * 128 + 3 * 8) / 1024);
  DIS_InvalidateCache();
  EXPECT_EQ(DIS_GetCacheStatistics().usedSlots, 0);
  const DecodedInstruction* again = Lookup(0x1000, RWord(0x05, 31, 0, 0));
  EXPECT_EQ(again->flags, 0x14u);
  EXPECT_EQ(DIS_GetCacheStatistics().entries, 1);
}

TEST_F(CacheTest, FullCacheKeepsWorkingAcrossGenerations) {
  // Four entries in every bucket fill the pool exactly; more replace within
  // their bucket; after an invalidation the pool is reused.
  for (int round = 0; round < 3; ++round) {
    for (std::uint32_t k = 0; k < 5; ++k)
      for (std::uint32_t b = 0; b < 4096; ++b) Lookup((k << 20) | b, 0x0001883A + (k << 27));
    const DisCacheStatistics st = DIS_GetCacheStatistics();
    EXPECT_LE(st.maxEntriesInSlot, 4);
    EXPECT_LE(st.entries, kDisCacheNodes);
    DIS_InvalidateCache();
  }
}

TEST_F(CacheTest, CachedRecordsEqualDirectDecodes) {
  std::mt19937 gen(5);
  auto rnd = [&] { return static_cast<std::uint32_t>(gen()); };
  std::vector<std::uint32_t> words(64);
  for (auto& w : words) w = rnd();
  for (int i = 0; i < 200000; ++i) {
    const std::uint32_t offset = (rnd() % 3000) * 4;
    const std::uint32_t word = words[rnd() % words.size()];
    const std::uint32_t request = std::array<std::uint32_t, 4>{0, 2, 8, 0x12}[rnd() % 4];
    const DecodedInstruction* c = Lookup(offset, word, request);
    DecodedInstruction d;
    d.target = c->target;  // fields the decoder leaves alone keep the cached values
    d.targetAccess = c->targetAccess;
    d.textLength = c->textLength;
    d.symTextLength = c->symTextLength;
    d.operandColumn = c->operandColumn;
    d.extraValue = c->extraValue;
    DIS_DecodeOpcode(AddressValue{offset, 0x11100000}, WordBytes(word).b, request | 1, d);
    // Member by member: the padding bytes of d are indeterminate.
    ASSERT_TRUE(d == *c) << std::hex << offset << " " << word;
    if (i % 50000 == 49999) DIS_InvalidateCache();
  }
}

TEST_F(CpuTest, LookupBeforeTheFirstResetStillWorks) {
  const DecodedInstruction* a = DIS_CacheLookup(AddressValue{0x10, 0}, WordBytes(0x0001883A).b, 0);
  const DecodedInstruction* b = DIS_CacheLookup(AddressValue{0x10010, 0}, WordBytes(0xF800283A).b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(DIS_CacheLookup(AddressValue{0x10, 0}, WordBytes(0x0001883A).b, 0), a);
  EXPECT_EQ(b->flags, 0x14u);
}

}  // namespace
