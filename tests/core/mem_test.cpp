#include <cstdint>
#include <cstring>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "tests/support/kvn_test.h"

// Allocations that cannot succeed must come back as null, also when the
// program is built with AddressSanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr std::size_t kImpossible = SIZE_MAX / 2;

class MemTest : public KvnTest {};

bool Aligned(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t) == 0;
}

TEST_F(MemTest, DefaultPoolHasOneMegabyteBlocksAndSixtyFourKilobyteThreshold) {
  MemoryPool pool = MEM_PoolCreate(0, 12345, false);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool.BlockSize(), 1u << 20);
  EXPECT_EQ(pool.Threshold(), 1u << 16);
  EXPECT_EQ(pool.BlockCount(), 1u);
  EXPECT_EQ(pool.FreeInCurrent(), 1u << 20);
}

TEST_F(MemTest, LargeRequestGetsItsOwnBlockWhileCurrentKeepsServingSmallOnes) {
  MemoryPool pool = MEM_PoolCreate(0, 0, false);
  void* cursor = MEM_PoolCursor(pool);
  void* big = MEM_PoolAlloc(pool, 2u << 20);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(pool.BlockCount(), 2u);
  // The first block is still current: the next small request comes from it.
  void* small = MEM_PoolAlloc(pool, 100);
  EXPECT_EQ(small, cursor);
  std::memset(big, 0xAB, 2u << 20);  // the whole block is usable
}

TEST_F(MemTest, RequestThatDoesNotFitStartsNewBlockWhenLittleIsFree) {
  MemoryPool pool = MEM_PoolCreate(0, 0, false);
  // Leave less than the threshold free in the first block.
  ASSERT_NE(MEM_PoolAlloc(pool, (1u << 20) - 1000), nullptr);
  ASSERT_LT(pool.FreeInCurrent(), 1u << 16);
  void* p = MEM_PoolAlloc(pool, 2000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pool.BlockCount(), 2u);
  EXPECT_EQ(pool.FreeInCurrent(), (1u << 20) - 2000);
}

TEST_F(MemTest, RequestLargerThanBlockSizeBecomesFullCurrentBlock) {
  MemoryPool pool = MEM_PoolCreate(4096, 1024, false);
  ASSERT_NE(MEM_PoolAlloc(pool, 4000), nullptr);  // little free: no side block
  void* p = MEM_PoolAlloc(pool, 10000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pool.BlockCount(), 2u);
  EXPECT_EQ(pool.FreeInCurrent(), 0u);
  EXPECT_EQ(pool.BlockSize(), 4096u);  // the pool keeps its block size
  EXPECT_NE(MEM_PoolAlloc(pool, 10), nullptr);
  EXPECT_EQ(pool.BlockCount(), 3u);
}

TEST_F(MemTest, EveryPoolAllocationIsAligned) {
  MemoryPool pool = MEM_PoolCreate(4096, 1024, false);
  for (std::size_t n : {1u, 3u, 7u, 17u, 100u, 5000u, 33u}) {
    void* p = MEM_PoolAlloc(pool, n);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned(p)) << n;
  }
}

TEST_F(MemTest, FreeToMarkInFirstBlockFreesLaterBlocksAndKeepsFirst) {
  MemoryPool pool = MEM_PoolCreate(4096, 1024, false);
  void* a = MEM_PoolAlloc(pool, 64);
  void* mark = MEM_PoolAlloc(pool, 64);
  for (int i = 0; i < 20; ++i) ASSERT_NE(MEM_PoolAlloc(pool, 1000), nullptr);
  ASSERT_GT(pool.BlockCount(), 3u);
  MEM_PoolFreeTo(pool, mark);
  EXPECT_EQ(pool.BlockCount(), 1u);
  EXPECT_EQ(MEM_PoolCursor(pool), mark);
  EXPECT_EQ(MEM_PoolAlloc(pool, 64), mark);  // the space is reused
  EXPECT_NE(a, mark);
}

TEST_F(MemTest, ResetOfPoolThatNeverGrewOnlyRewindsIt) {
  MemoryPool pool = MEM_PoolCreate(0, 0, false);
  void* first = MEM_PoolAlloc(pool, 500);
  MEM_PoolAlloc(pool, 500);
  MEM_PoolReset(pool);
  EXPECT_EQ(pool.BlockCount(), 1u);
  EXPECT_EQ(MEM_PoolAlloc(pool, 8), first);
}

TEST_F(MemTest, ResetFreesEverythingButOneEmptyFirstBlock) {
  MemoryPool pool = MEM_PoolCreate(4096, 1024, false);
  MEM_PoolAlloc(pool, 100000);  // a side block behind the first
  for (int i = 0; i < 10; ++i) MEM_PoolAlloc(pool, 3000);
  MEM_PoolReset(pool);
  EXPECT_EQ(pool.BlockCount(), 1u);
  EXPECT_EQ(pool.FreeInCurrent(), 4096u);
}

// A mark inside a block that holds one large request must release only what
// came after it: the older allocations in the current block stay intact.
TEST_F(MemTest, FreeToMarkInLargeRequestKeepsOlderAllocations) {
  MemoryPool pool = MEM_PoolCreate(0, 0, false);
  auto* old = static_cast<std::uint8_t*>(MEM_PoolAlloc(pool, 256));
  std::memset(old, 0x5A, 256);
  void* big = MEM_PoolAlloc(pool, 2u << 20);
  void* after = MEM_PoolAlloc(pool, 128);
  ASSERT_EQ(pool.BlockCount(), 2u);
  MEM_PoolFreeTo(pool, big);
  EXPECT_EQ(pool.BlockCount(), 1u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(old[i], 0x5A);
  // The allocation made after the large one is released as well.
  EXPECT_EQ(MEM_PoolAlloc(pool, 128), after);
}

TEST_F(MemTest, FreeToKeepsLargeRequestsMadeBeforeTheMark) {
  MemoryPool pool = MEM_PoolCreate(0, 0, false);
  auto* big = static_cast<std::uint8_t*>(MEM_PoolAlloc(pool, 2u << 20));
  std::memset(big, 0x33, 2u << 20);
  void* mark = MEM_PoolAlloc(pool, 64);
  MEM_PoolAlloc(pool, 3u << 20);  // made after the mark: released
  ASSERT_EQ(pool.BlockCount(), 3u);
  MEM_PoolFreeTo(pool, mark);
  EXPECT_EQ(pool.BlockCount(), 2u);
  EXPECT_EQ(big[0], 0x33);
  EXPECT_EQ(big[(2u << 20) - 1], 0x33);
}

TEST_F(MemTest, FreeToUnknownMarkResetsPool) {
  MemoryPool pool = MEM_PoolCreate(4096, 1024, false);
  for (int i = 0; i < 10; ++i) MEM_PoolAlloc(pool, 3000);
  int outside = 0;
  MEM_PoolFreeTo(pool, &outside);
  EXPECT_EQ(pool.BlockCount(), 1u);
  EXPECT_EQ(pool.FreeInCurrent(), 4096u);
}

TEST_F(MemTest, FailedBlockAllocationLeavesPoolUnchanged) {
  MemoryPool pool = MEM_PoolCreate(4096, 1024, false);
  void* cursor = MEM_PoolCursor(pool);
  EXPECT_EQ(MEM_PoolAlloc(pool, kImpossible), nullptr);
  EXPECT_EQ(pool.BlockCount(), 1u);
  EXPECT_EQ(MEM_PoolCursor(pool), cursor);
}

TEST_F(MemTest, FiveHundredTemporaryBlocksPerStep) {
  std::vector<void*> blocks;
  for (int i = 0; i < kMemTempBlocks; ++i) {
    void* p = MEM_AllocTemp(16);
    ASSERT_NE(p, nullptr) << i;
    blocks.push_back(p);
  }
  EXPECT_EQ(MEM_AllocTemp(16), nullptr);
  EXPECT_EQ(MEM_TempCount(), kMemTempBlocks);
  MEM_FreeTemp();
  EXPECT_EQ(MEM_TempCount(), 0);
  EXPECT_NE(MEM_AllocTemp(16), nullptr);
}

TEST_F(MemTest, TemporaryOrDieBeyondTheTableAbandonsTheCommand) {
  for (int i = 0; i < kMemTempBlocks; ++i) ASSERT_NE(MEM_AllocTemp(8), nullptr);
  EXPECT_THROW(MEM_AllocTempOrDie(8), TrapJump);
  char line[300];
  WIN_CopyMessageText(line, sizeof line);
  EXPECT_STREQ(line, "FATAL ERROR: out of temporary memory");
  EXPECT_EQ(WIN_MessageKind(), kMsgError);
}

void AllocImpossible(void*) { MEM_AllocOrDie(kImpossible); }

TEST_F(MemTest, OutOfMemoryAbandonsOnlyTheRunningCommand) {
  EXPECT_EQ(MEM_Alloc(kImpossible), nullptr);
  // Under a command trap the command is abandoned and the caller goes on.
  EXPECT_EQ(CBF_TryCall(&AllocImpossible, nullptr), 0);
  char line[300];
  WIN_CopyMessageText(line, sizeof line);
  EXPECT_STREQ(line, "FATAL ERROR: out of memory");
  EXPECT_EQ(WIN_MessageCell(0) >> 8, kMsgAttrFatal);
  EXPECT_EQ(AREA_LineText(0, AREA_LineCount(0) - 1), "FATAL ERROR: out of memory");
}

TEST_F(MemTest, MemoryLoadIsTenthsOfAPercent) {
  int load = OS_GetMemoryLoad();
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 1000);
}

}  // namespace
