// The context-tracking analysis: checkpoint spacing, the copy-on-write of
// tables, pages, counter blocks and model blocks, reopening, and the replay
// of the QEMU reference recordings from checkpoints against one replay from
// the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <array>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "cpu/discache.h"
#include "cpu/niossim.h"
#include "tests/trace/cts_fixture.h"
#include "tests/trace/cts_replay_fixture.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "emu/emurun.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"
#include "trace/flow/flowengine.h"
#include "trace/flow/flowtypes.h"
#include "trace/stat/statprogram.h"

using ctsreplay::FlowTrace;
using ctsreplay::kNoLimit;
using ctsreplay::LoadResetRegisters;
using ctsreplay::StartOf;

namespace {

// ---- Model level --------------------------------------------------------------------------------

TEST(CtsSpacing, ShiftGrowsWithTheRecordCountAndByThreeWithTheCacheModel) {
  // A row gives a record count, whether the cache model is on, and the shift expected for them;
  // the interval count is not listed because the loop derives it from the shift.
  struct Case {
    std::int64_t records;
    bool cache;
    std::int32_t shift;
  };
  // The first two rows share a record count just below 2^20, so the cache flag alone moves the
  // shift from 10 to 13. The rows with 2^29 records show the shift growing with the length, and
  // the single record shows that 10 still holds for a tiny trace.
  const Case cases[] = {
      {(std::int64_t{1} << 20) - 1, false, 10},
      {(std::int64_t{1} << 20) - 1, true, 13},
      {std::int64_t{1} << 29, false, 11},
      {std::int64_t{1} << 29, true, 14},
      {1, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    std::int32_t shift = 0, count = 0;
    CTS_ComputeSpacing(c.records, c.cache, &shift, &count);
    EXPECT_EQ(shift, c.shift);
    // The count rounds up, so a partly filled last interval is counted. One record at shift 10
    // gives (1 + 1023) >> 10 = 1, and 2^29 records at shift 11 give 262144.
    EXPECT_EQ(count, (c.records + (std::int64_t{1} << shift) - 1) >> shift);
  }
}

TEST(CtsPoolAlloc8, BumpsInStepsOfEightAndFreesBackToACursor) {
  MemoryPool pool = MEM_PoolCreateOrDie(4096, 0, false);
  auto* a = static_cast<std::uint8_t*>(MEM_PoolAlloc8(pool, 12));
  auto* b = static_cast<std::uint8_t*>(MEM_PoolAlloc8(pool, 1));
  auto* c = static_cast<std::uint8_t*>(MEM_PoolAlloc8(pool, 8));
  // The 12 bytes asked for take 16, and the single byte after them takes 8, which keeps later
  // allocations aligned to 8.
  EXPECT_EQ(b - a, 16);
  EXPECT_EQ(c - b, 8);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c) % 8, 0u);
  void* mark = MEM_PoolCursor(pool);
  // A request larger than the pool's 4096-byte block size cannot fit the current block, so a
  // second block appears. Freeing to the mark then has to drop a whole block as well as move the
  // cursor back.
  MEM_PoolAlloc8(pool, 5000);  // a block of its own
  EXPECT_EQ(pool.BlockCount(), 2u);
  MEM_PoolFreeTo(pool, mark);
  EXPECT_EQ(pool.BlockCount(), 1u);
  // Getting the marked address again shows that the cursor went back exactly to where it stood in
  // the first block.
  EXPECT_EQ(MEM_PoolAlloc8(pool, 8), mark);
}

TEST_F(CtsModelTest, ReadingAnAddressNeverWrittenAllocatesNothing) {
  // The pool cursor moves with an allocation, so an unchanged cursor shows that the lookup took no
  // memory at all, including memory that the usage counters might not record.
  void* cursor = MEM_PoolCursor(*CTS_CurrentPool());
  EXPECT_EQ(CTS_GetPage(0x12345678, 0x12345678, false), nullptr);
  EXPECT_EQ(MEM_PoolCursor(*CTS_CurrentPool()), cursor);
  EXPECT_EQ(CTS_MemoryUsage().pages, 0u);
  EXPECT_EQ(CTS_MemoryUsage().tables, 0u);
}

TEST_F(CtsModelTest, TheFirstWriteAfterACheckpointCopiesThePathAndTheSecondNothing) {
  Write(0x2000, 1);
  Write(0x2040, 2);  // another page under the same tables
  // A page covers 32 bytes, so 0x2000 and 0x2040 fall into different pages. They differ only in
  // the lowest table index (0 and 2), so one path of four tables serves both.
  EXPECT_EQ(CTS_MemoryUsage().tables, 4u);
  EXPECT_EQ(CTS_MemoryUsage().pages, 2u);
  CtsContext* checkpoint = CTS_CreateCheckpoint(0);
  ASSERT_NE(checkpoint, nullptr);
  EXPECT_EQ(CTS_ContextNumber, 0);
  // Ownership is decided by this number. Once it differs from the owner stored in a page or table,
  // a write must copy that page or table instead of changing it in place.
  CTS_ContextNumber = 1;  // the next interval
  const CtsMemoryUsage before = CTS_MemoryUsage();
  void* cursor = MEM_PoolCursor(*CTS_CurrentPool());
  // Reading never copies.
  CtsPage* shared = CTS_GetPage(0x2000, 0x2000, false);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->owner, 0);
  EXPECT_EQ(MEM_PoolCursor(*CTS_CurrentPool()), cursor);
  CtsPage* copy = Write(0x2001, 3);
  EXPECT_NE(copy, shared);
  EXPECT_EQ(copy->owner, 1);
  // The page's address is stored in its table, and that table's address in the one above.
  // Replacing a page therefore forces a copy of the tables up to the root, or the checkpoint would
  // see the new page.
  EXPECT_EQ(CTS_MemoryUsage().tables - before.tables, 4u) << "root and the three tables below it";
  EXPECT_EQ(CTS_MemoryUsage().pages - before.pages, 1u);
  // The page and its path now carry the current number, so a second write in the same interval
  // goes straight into the copy.
  EXPECT_EQ(Write(0x2002, 4), copy);
  EXPECT_EQ(CTS_MemoryUsage().tables - before.tables, 4u);
  EXPECT_EQ(CTS_MemoryUsage().pages - before.pages, 1u);
  // The checkpoint still sees the page as it was; the untouched page is
  // shared.
  EXPECT_EQ(shared->data[1], 0);
  EXPECT_EQ(copy->data[0], 1);
  EXPECT_EQ(copy->data[1], 3);
  // Walks a context's tables by hand, without CTS_GetPage, which works on the current context. The
  // top 7 address bits select the root, then four groups of 5 bits select the entries; 0x2040
  // takes index 8 in the third table and 2 in the last. There is no null check, so the address
  // must have been written before.
  const auto leaf = [](const CtsContext& c, std::uint32_t address) {
    auto* t = c.roots[address >> 25];
    for (int level = 0; level < 3; ++level) t = static_cast<CtsPageTable*>(t->entries[(address >> (20 - 5 * level)) & 31]);
    return static_cast<CtsPage*>(t->entries[(address >> 5) & 31]);
  };
  EXPECT_EQ(leaf(*checkpoint, 0x2000), shared);
  // The last table was copied for the write to 0x2001, but its entry for 0x2040 still holds the
  // old pointer, so both contexts reach one and the same page.
  EXPECT_EQ(leaf(*checkpoint, 0x2040), leaf(CTS_CurrentContext(), 0x2040));
}

// The memory-usage report counts what the model made and what
// copy-on-write copied: two pages under one path, then after a checkpoint
// a write into each (the path copied once, both pages copied), a second
// write into a copied page (nothing) and one into a new page of the copied
// path.
TEST_F(CtsModelTest, TheMemoryUsageReportCountsTheCopyOnWriteCopies) {
  Write(0x2000, 1);
  Write(0x2040, 2);
  ASSERT_NE(CTS_CreateCheckpoint(0), nullptr);
  CTS_ContextNumber = 1;
  Write(0x2001, 3);
  Write(0x2041, 4);
  Write(0x2042, 5);
  Write(0x2080, 6);
  // The output list may already hold lines, so its length is noted first and just the lines added
  // by the report are examined.
  const std::size_t before = DIAG_OutputLines().size();
  CTS_ReportMemoryUsage();
  const std::vector<std::string> lines(DIAG_OutputLines().begin() + static_cast<std::ptrdiff_t>(before),
                                       DIAG_OutputLines().end());
  // An assertion that stops the test, since the checks below index into the lines. The first
  // figure in a line is the total for the number in brackets: 8 tables at 132 make 1056, and 5
  // pages at 104 make 520.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "Page tables:       1056 (8)") << "4 made, 4 copied";
  EXPECT_EQ(lines[3], "Pages:              520 (5)") << "3 made, 2 copied";
  EXPECT_EQ(lines[4], "Cache Pages:          0 (0)");
}

TEST_F(CtsModelTest, APageCopiedWithFourCounterBlocksGetsFourFreshOnes) {
  CtsPage* page = Write(0x3000, 1);
  for (std::size_t slot = 0; slot < page->counters.size(); ++slot) {
    page->counters[slot] = CTS_NewCounterBlock(page->granuleShift);
    // A different hit count for each slot (10, 11, 12 and so on) lets the later checks notice
    // blocks that were swapped or copied into the wrong slot.
    page->counters[slot]->entries[7].hits = static_cast<std::uint32_t>(10 + slot);
  }
  CTS_CreateCheckpoint(0);
  CTS_ContextNumber = 1;
  // Taken after the slots were filled, so the difference below counts the blocks made by the page
  // copy and not the ones made by the test.
  const std::uint64_t blocks = CTS_MemoryUsage().counterBlocks;
  CtsPage* copy = Write(0x3004, 2);
  ASSERT_NE(copy, page);
  EXPECT_EQ(CTS_MemoryUsage().counterBlocks - blocks, 4u);
  for (std::size_t slot = 0; slot < copy->counters.size(); ++slot) {
    EXPECT_NE(copy->counters[slot], page->counters[slot]);
    EXPECT_EQ(copy->counters[slot]->entries[7].hits, 10 + slot);
    // Comparing with the earlier slots catches a copy that gives several slots the same new block,
    // which the comparison with the original page would miss.
    for (std::size_t other = 0; other < slot; ++other) EXPECT_NE(copy->counters[slot], copy->counters[other]);
  }
}

TEST_F(CtsModelTest, CounterSlotsAreMadeOnTheFirstBlockAndAreThePagesOwn) {
  // A page never counted holds no slots, also when it is copied.
  const std::uint64_t bytes = CTS_MemoryUsage().counterBytes;
  CtsPage* page = Write(0x4000, 1);
  CTS_CreateCheckpoint(0);
  CTS_ContextNumber = 1;
  // 0x4001 lies in the same 32-byte page as 0x4000, so this write triggers the page copy.
  CtsPage* copy = Write(0x4001, 2);
  ASSERT_NE(copy, page);
  EXPECT_EQ(CTS_MemoryUsage().counterBytes, bytes);
  for (std::size_t slot = 0; slot < copy->counters.size(); ++slot) EXPECT_EQ(copy->counters[slot], nullptr);
  copy->counters[3] = nullptr;
  EXPECT_EQ(CTS_MemoryUsage().counterBytes, bytes) << "storing null makes no slots";

  // A block stored into the copy's slot leaves the checkpoint's page alone.
  copy->counters[1] = CTS_NewCounterBlock(copy->granuleShift);
  copy->counters[1]->entries[2].misses = 6;
  // If the copy shared its slot storage with the original, the block stored above would show up
  // here in the checkpoint's page.
  EXPECT_EQ(page->counters[1], nullptr);
  CTS_CreateCheckpoint(1);
  CTS_ContextNumber = 2;
  CtsPage* third = Write(0x4002, 3);
  ASSERT_NE(third, copy);
  third->counters[2] = CTS_NewCounterBlock(third->granuleShift);
  // The block in slot 1 came along with the page copy. Changing it to 7 must not reach the block
  // of the previous page, which still has to read 6.
  third->counters[1]->entries[2].misses = 7;
  EXPECT_EQ(copy->counters[2], nullptr) << "the earlier page's slots stay as they were";
  EXPECT_EQ(copy->counters[1]->entries[2].misses, 6u);
  EXPECT_EQ(third->counters[1]->entries[2].misses, 7u);
}

TEST_F(CtsModelTest, FinerGranulesCopyEachEntryIntoTheEntriesItCovers) {
  struct Case {
    std::uint32_t firstFlags, secondFlags, shift;
  };
  // Word to bytes, word to halfwords, halfwords to bytes.
  for (const Case& c : {Case{1, 0, 0}, Case{2, 0, 1}, Case{2, 1, 0}}) {
    SCOPED_TRACE(c.firstFlags * 10 + c.secondFlags);
    // The flags are worked into the address (0x4100, 0x4200 and 0x4220) so that each case gets a
    // page of its own, not one whose granularity was already changed.
    CtsPage* page = Write(0x4000 + 0x100 * c.firstFlags + 0x20 * c.secondFlags, 1);
    page->counters[1] = CTS_NewCounterBlock(2);
    // At word granularity a 32-byte page has 8 entries. Each is given values that identify its
    // word, so the test can tell afterwards which word an entry was copied from.
    for (std::uint32_t i = 0; i < 8; ++i) page->counters[1]->entries[i] = {i + 1, 100 + i, 200 + i};
    CTS_SetGranularity(page, c.firstFlags);
    // Zero stands for no second step. The last case goes through halfwords before bytes, so it
    // checks that refining twice gives the same result as refining once.
    if (c.secondFlags) CTS_SetGranularity(page, c.secondFlags);
    EXPECT_EQ(page->granuleShift, c.shift);
    EXPECT_EQ(page->granuleMask, c.shift == 0 ? 0u : 1u);
    for (std::uint32_t i = 0; i < (32u >> c.shift); ++i) {
      // Finds the word that a finer entry lies in. With halfwords, entry 5 starts at byte 10,
      // which is in word 2, so it must show 3 hits and 202 victims. The counts are repeated in the
      // finer entries, not divided among them.
      const std::uint32_t word = (i << c.shift) / 4;
      EXPECT_EQ(page->counters[1]->entries[i].hits, word + 1) << i;
      EXPECT_EQ(page->counters[1]->entries[i].victims, 200 + word) << i;
    }
    EXPECT_EQ(page->counters[0], nullptr) << "empty slots stay empty";
  }
}

TEST_F(CtsModelTest, AModelBlockOfAnotherContextIsCopiedWholeBeforeAChange) {
  constexpr std::uint32_t kBytes = 64;
  auto* block = static_cast<CtsModelBlock*>(CTS_Alloc(kBytes));
  // The fill pattern makes the later comparison meaningful. It has to come before the owner and
  // the size are set, as it would overwrite them.
  std::memset(static_cast<void*>(block), 0x5A, kBytes);
  block->owner = 0;
  block->blockSize = kBytes;
  CTS_CurrentContext().model.blocks[static_cast<int>(CtsModelUnit::ITLB)] = block;
  EXPECT_EQ(CTS_WritableModelBlock(CtsModelUnit::ITLB), block) << "owned by the current context";
  // A unit without a block yields null; this call copies an existing block but does not create a
  // first one.
  EXPECT_EQ(CTS_WritableModelBlock(CtsModelUnit::DTLB), nullptr);
  CTS_CreateCheckpoint(0);
  CTS_ContextNumber = 1;
  CtsModelBlock* copy = CTS_WritableModelBlock(CtsModelUnit::ITLB);
  ASSERT_NE(copy, block);
  EXPECT_EQ(copy->owner, 1);
  // The first 8 bytes are left out because the owner, which differs between the two blocks, lies
  // there. The rest must match byte for byte.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const std::uint8_t*>(copy) + 8, reinterpret_cast<const std::uint8_t*>(block) + 8,
                        kBytes - 8),
            0);
  // The first block came directly from CTS_Alloc and is not in the count, so the one block counted
  // is the copy.
  EXPECT_EQ(CTS_MemoryUsage().modelBlocks, 1u);
  EXPECT_EQ(CTS_MemoryUsage().modelBytes, kBytes);
  EXPECT_EQ(CTS_WritableModelBlock(CtsModelUnit::ITLB), copy);
}

// The cache model configuration of a test, restored when it ends.
class CacheModelScope {
 public:
  // Saves the whole model before changing it, then gives cache 0 8 sets and cache 1 4 sets, both
  // with 2 ways. The different sizes let a test see which of the two configurations a block was
  // made from. The recomputation comes last because it must see the new geometry.
  explicit CacheModelScope(std::uint8_t l1Architecture) : saved_(CTS_CacheModel()) {
    CtsCacheModel& m = CTS_CacheModel();
    m.l1Architecture = l1Architecture;
    for (int i = 0; i < 2; ++i) {
      CtsCacheConfig& c = m.caches[static_cast<std::size_t>(i)];
      c.sets = i == 0 ? 8 : 4;
      c.ways = 2;
      c.lineWidth = 16;
      c.replacement = kCtsReplacementLru;
      c.unitBit = static_cast<std::uint8_t>(1 << i);
    }
    CTS_RecomputeModel();
  }
  ~CacheModelScope() { CTS_CacheModel() = saved_; }
  // Not copyable, because a second object would write the saved model back a second time when it
  // ends.
  CacheModelScope(const CacheModelScope&) = delete;
  CacheModelScope& operator=(const CacheModelScope&) = delete;

 private:
  CtsCacheModel saved_;
};

// Reads the unit's slot without creating or copying anything, so it gives null for an empty slot.
// That lets a test look at a checkpoint or at the current context without changing it.
CtsCacheConfig* ContextCacheBlock(const CtsContext& context, CtsModelUnit unit) {
  return reinterpret_cast<CtsCacheConfig*>(context.model.blocks[static_cast<std::size_t>(unit)]);
}
// The distance in bytes from the start of a block to one of its tables. Two blocks with equal
// distances have their tables at the same place inside themselves, which shows that a pointer was
// not left aimed at another block.
std::ptrdiff_t Offset(const CtsCacheConfig* block, const void* table) {
  return static_cast<const std::uint8_t*>(table) - reinterpret_cast<const std::uint8_t*>(block);
}

TEST_F(CtsModelTest, ADataCacheBlockIsMadeFromTheDataCacheConfiguration) {
  CacheModelScope scope(kCtsArchHarvard);
  const CtsCacheConfig& config = *CTS_GetCacheConfig(1);
  const std::uint64_t made = CTS_MemoryUsage().modelBlocks;
  CtsCacheConfig* block = CTS_GetDataCacheBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ContextCacheBlock(CTS_CurrentContext(), CtsModelUnit::DC), block);
  EXPECT_EQ(ContextCacheBlock(CTS_CurrentContext(), CtsModelUnit::IC), nullptr) << "Harvard: the data side alone";
  EXPECT_EQ(block->owner, 0);
  EXPECT_EQ(block->blockSize, config.blockSize);
  EXPECT_EQ(block->sets, 4u);
  EXPECT_EQ(block->ways, 2u);
  EXPECT_EQ(block->unitBit, 2);
  EXPECT_EQ(Offset(block, block->tagWords), 160);
  ASSERT_NE(block->lruStamps, nullptr);
  // With 4 sets of 2 ways there are 8 stamps, and the end of that table is also the end of the
  // block, so the block size covers the tables exactly.
  EXPECT_EQ(Offset(block, block->lruStamps + 8), static_cast<std::ptrdiff_t>(config.blockSize));
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(block->tagWords[i], 0u) << "zeroed tables";
  EXPECT_EQ(CTS_MemoryUsage().modelBlocks, made + 1);
  EXPECT_EQ(CTS_GetDataCacheBlock(), block) << "owned by the current context";
  EXPECT_EQ(CTS_MemoryUsage().modelBlocks, made + 1);
}

TEST_F(CtsModelTest, ADataCacheBlockOfAnotherContextIsCopiedWithItsOwnTables) {
  CacheModelScope scope(kCtsArchHarvard);
  CtsCacheConfig* block = CTS_GetDataCacheBlock();
  // Marks a tag, a line state and a counter, so that the copy is checked in two of its tables and
  // in its descriptor.
  block->tagWords[3] = 0x1230;
  block->lineStates[3] = 0x81;
  block->counters[0] = 5;
  const CtsContext* checkpoint = CTS_CreateCheckpoint(0);
  ASSERT_NE(checkpoint, nullptr);
  CTS_ContextNumber = 1;
  CtsCacheConfig* copy = CTS_GetDataCacheBlock();
  ASSERT_NE(copy, block);
  EXPECT_EQ(copy->owner, 1);
  EXPECT_EQ(copy->blockSize, block->blockSize);
  // The descriptor holds pointers to its tables. Copied as they are, they would still lead into
  // the checkpoint's block, so they have to be moved along with the block.
  EXPECT_EQ(Offset(copy, copy->tagWords), 160) << "the copy's tables lie in the copy";
  EXPECT_EQ(Offset(copy, copy->lineStates), Offset(block, block->lineStates));
  EXPECT_EQ(copy->tagWords[3], 0x1230u);
  EXPECT_EQ(copy->lineStates[3], 0x81);
  EXPECT_EQ(copy->counters[0], 5u);
  copy->tagWords[3] = 7;
  EXPECT_EQ(block->tagWords[3], 0x1230u) << "the checkpoint's block stays as it was";
  EXPECT_EQ(ContextCacheBlock(*checkpoint, CtsModelUnit::DC), block);
  EXPECT_EQ(CTS_GetDataCacheBlock(), copy);
}

TEST_F(CtsModelTest, ACacheBlockMadeWritableGetsTablesOfItsOwn) {
  CacheModelScope scope(kCtsArchHarvard);
  CtsCacheConfig* block = CTS_GetDataCacheBlock();
  block->tagWords[1] = 0x4440;
  // The same block as a second-level cache: its tables lie in the block.
  CTS_CurrentContext().model.blocks[static_cast<int>(CtsModelUnit::L2)] = reinterpret_cast<CtsModelBlock*>(block);
  CTS_CreateCheckpoint(0);
  CTS_ContextNumber = 1;
  // Both slots start with the same block. The first pass writes 9 into its copy, yet the second
  // still expects 0x4440, so the second copy must also be taken from the checkpoint's block.
  for (CtsModelUnit unit : {CtsModelUnit::DC, CtsModelUnit::L2}) {
    auto* copy = reinterpret_cast<CtsCacheConfig*>(CTS_WritableModelBlock(unit));
    ASSERT_NE(copy, block);
    EXPECT_EQ(copy->owner, 1);
    EXPECT_EQ(Offset(copy, copy->tagWords), 160) << "the copy's tables lie in the copy";
    EXPECT_EQ(copy->tagWords[1], 0x4440u);
    copy->tagWords[1] = 9;
    EXPECT_EQ(block->tagWords[1], 0x4440u) << "the checkpoint's block stays as it was";
  }
}

TEST_F(CtsModelTest, AUnifiedSplitDataBlockSharesTheTablesOfTheInstructionBlock) {
  CacheModelScope scope(kCtsArchUnifiedSplit);
  const std::uint64_t made = CTS_MemoryUsage().modelBlocks;
  // Neither side exists: the instruction block is made from its
  // configuration, the data block takes its descriptor and its tables.
  CtsCacheConfig* data = CTS_GetDataCacheBlock();
  CtsCacheConfig* instruction = ContextCacheBlock(CTS_CurrentContext(), CtsModelUnit::IC);
  ASSERT_NE(instruction, nullptr);
  ASSERT_NE(data, instruction);
  // A single request makes two blocks here, as the data block cannot exist without the instruction
  // block whose tables it uses.
  EXPECT_EQ(CTS_MemoryUsage().modelBlocks, made + 2);
  EXPECT_EQ(instruction->owner, 0);
  EXPECT_EQ(data->owner, 0);
  EXPECT_EQ(data->sets, 8u) << "the instruction cache's descriptor";
  EXPECT_EQ(Offset(instruction, instruction->tagWords), 160);
  EXPECT_EQ(data->tagWords, instruction->tagWords);
  EXPECT_EQ(data->lineStates, instruction->lineStates);
  EXPECT_EQ(data->lruStamps, instruction->lruStamps);
  EXPECT_EQ(data->setWords, instruction->setWords);
  EXPECT_EQ(data->policyRecord, instruction->policyRecord);
  // The shared tables take up room in the instruction block alone, so the data block needs less
  // space.
  EXPECT_LT(data->blockSize, instruction->blockSize) << "a data block of its own size";
  instruction->tagWords[1] = 0xAB0;
  EXPECT_EQ(data->tagWords[1], 0xAB0u) << "a line filled through one side is found through the other";

  // A new data block clears the counters it takes from the instruction block.
  instruction->counters[0] = 9;
  // Emptying the slot makes the next request build a data block anew from the existing instruction
  // block, whose counter was just set to 9. Without the clearing, those hits would be counted on
  // both sides.
  CTS_CurrentContext().model.blocks[static_cast<std::size_t>(CtsModelUnit::DC)] = nullptr;
  data = CTS_GetDataCacheBlock();
  EXPECT_EQ(data->counters[0], 0u);
  EXPECT_EQ(data->tagWords, instruction->tagWords);

  // After a checkpoint both halves are copied, and share the copy's tables.
  const CtsContext* checkpoint = CTS_CreateCheckpoint(0);
  ASSERT_NE(checkpoint, nullptr);
  CTS_ContextNumber = 1;
  // This call has to come before the instruction slot is read, because it also replaces the
  // instruction block by a copy. Were the data block copied alone, its table pointers would still
  // lead into the checkpoint's instruction block, and later fills would alter the saved state.
  CtsCacheConfig* dataCopy = CTS_GetDataCacheBlock();
  CtsCacheConfig* instructionCopy = ContextCacheBlock(CTS_CurrentContext(), CtsModelUnit::IC);
  ASSERT_NE(dataCopy, data);
  ASSERT_NE(instructionCopy, instruction);
  EXPECT_EQ(instructionCopy->owner, 1);
  EXPECT_EQ(dataCopy->owner, 1);
  EXPECT_EQ(Offset(instructionCopy, instructionCopy->tagWords), 160);
  EXPECT_EQ(dataCopy->tagWords, instructionCopy->tagWords);
  EXPECT_EQ(instructionCopy->tagWords[1], 0xAB0u);
  EXPECT_EQ(instructionCopy->counters[0], 9u);
  dataCopy->tagWords[1] = 0;
  EXPECT_EQ(instruction->tagWords[1], 0xAB0u) << "the checkpoint keeps its tables";
  EXPECT_EQ(ContextCacheBlock(*checkpoint, CtsModelUnit::IC), instruction);
  EXPECT_EQ(ContextCacheBlock(*checkpoint, CtsModelUnit::DC), data);
}

TEST_F(CtsModelTest, ReopeningKeepsTheSpacingUnlessTheTraceOutgrewTheTable) {
  CTS_ForcedShift() = 4;
  // An analysis that is already open keeps its spacing, so it is dropped first to let the forced
  // shift of 4, which is 16 records per interval, take effect.
  CTS_ReleaseAll();
  SetRecords(100);
  CTS_PrepareAnalysis(false);
  CtsAnalysis& a = *CTS_AnalysisCell();
  EXPECT_EQ(a.shift, 4);
  // 100 records need 7 intervals: (100 + 15) / 16 = 7, the last one holding 4 records.
  EXPECT_EQ(a.count, 7);
  CTS_CreateCheckpoint(0);
  // The same snapshot: nothing changes.
  CTS_PrepareAnalysis(false);
  EXPECT_NE(a.checkpoints[0], nullptr);
  // A new recording of the same length reuses the table.
  ++object_.generation;
  // 112 records are exactly 7 times 16, the most that the existing table covers. This is the limit
  // up to which a new recording can reuse it.
  SetRecords(112);
  CTS_PrepareAnalysis(false);
  EXPECT_EQ(a.count, 7);
  // The table has one entry more than there are intervals.
  EXPECT_EQ(a.checkpoints.size(), 8u);
  EXPECT_EQ(a.checkpoints[0], nullptr) << "the table is cleared";
  // One that holds more records than the table covers gets a new one.
  ++object_.generation;
  SetRecords(1000);
  CTS_PrepareAnalysis(false);
  EXPECT_EQ(a.count, (1000 + 15) / 16);
  EXPECT_EQ(a.checkpoints.size(), static_cast<std::size_t>(a.count) + 1);
  // For 1000 records the count is 1015 / 16 = 63, and the last record, 999, falls into interval
  // 62. The index of the last interval must fit the new table, which creating its checkpoint then
  // confirms.
  EXPECT_EQ(a.IntervalOf(a.endRecord - 1), a.count - 1);
  EXPECT_EQ(a.endRecord, 1000);
  EXPECT_NE(CTS_CreateCheckpoint(a.count - 1), nullptr);
}

TEST_F(CtsModelTest, ALimitedWindowAfterTheFirstRecordStartsWithoutTheSnapshot) {
  CTS_ForcedShift() = 4;
  CTS_ReleaseAll();
  // 1024 records make 64 intervals at this shift, the same as the budget in the first call below
  // and far more than the 4 of the second.
  SetRecords(16 * 64);
  object_.snapshotId = 5;  // a valid start snapshot
  CTS_PrepareAnalysis(false);
  CtsAnalysis& a = *CTS_AnalysisCell();
  EXPECT_EQ(a.startSnapshot, 1);
  // The whole trace within the budget: nothing changes.
  EXPECT_EQ(CTS_LimitWindow(std::int64_t{500} << 16, 64, false), 64 * 8 / 64 - 1);
  EXPECT_EQ(a.windowLimited, 0);
  const std::int64_t end = CTS_LimitWindow(std::int64_t{500} << 16, 4, false);
  // Record 500 gives p = 501 >> 4 = 31. With a budget of 4 the window runs from interval 27 up to
  // but not including 33, which is records 432 to 527.
  const std::int32_t p = (500 + 1) >> 4;
  EXPECT_EQ(a.windowStart, (p - 4) << 4);
  EXPECT_EQ(a.windowEnd, (p + 2) << 4);
  EXPECT_EQ(end, std::int64_t{a.windowEnd} << 16);
  EXPECT_EQ(a.firstCheckpoint, p - 4);
  EXPECT_EQ(a.windowLimited, 1);
  // The snapshot describes the registers at the first record of the trace. They say nothing about
  // record 432, so the window has to start without them and register tracking is switched off.
  EXPECT_EQ(a.startSnapshot, 0);
  EXPECT_EQ(a.windowCut, 1);
  EXPECT_EQ(a.trackingLevel, 0);
  EXPECT_EQ(a.useRegister, 0);
}

TEST_F(CtsModelTest, AFullItemListIsStoredWithItsCapacityAndAWarning) {
  CtsAnalysis& a = *CTS_AnalysisCell();
  CtsIntervalBuffers& lists = CTS_IntervalBuffers();
  const auto capacity = static_cast<std::uint32_t>(lists.items.size());
  // The list has room for two items per record of an interval.
  EXPECT_EQ(capacity, 2u << a.shift);
  // The first pass stays one below the limit and the second reaches it. A list that is exactly
  // full counts as overflowing, since it cannot show whether further items were dropped.
  for (const std::uint32_t count : {capacity - 1, capacity}) {
    SCOPED_TRACE(count);
    const std::int32_t k = count == capacity ? 1 : 0;
    CTS_CreateCheckpoint(k);
    for (std::uint32_t i = 0; i < count; ++i) lists.items[i].address = i;
    lists.itemCount = count;
    lists.sampleCount = 1;
    lists.groupChanges = 1;
    // Puts a known key in place before storing. If no warning is raised the mark is still there
    // afterwards, and a key left over from the first pass cannot be taken for a new one.
    WIN_Warning("#cts_test_mark");
    CTS_StoreIntervalLists(k);
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), count == capacity ? "!!fatal cts error #1240" : "#cts_test_mark");
    const CtsIntervalLists& stored = a.checkpoints[static_cast<std::size_t>(k)]->interval;
    EXPECT_EQ(stored.itemCount, count);
    EXPECT_EQ(stored.items[count - 1].address, count - 1);
    // One sample belongs to 256 records. A single sample was reported, so the stored count shows
    // that the rest of the interval was filled up.
    EXPECT_EQ(stored.sampleCount, (1u << a.shift) / 256) << "the samples not taken are filled";
    EXPECT_EQ(stored.groupChange, 1);
    EXPECT_EQ(lists.itemCount, 0u) << "the next interval starts empty";
  }
  // The sum of both passes: capacity - 1 and capacity.
  EXPECT_EQ(a.storedItems, 2u * capacity - 1);
}

TEST_F(CtsModelTest, AGapWithSelectiveTraceMakesEverythingUnknown) {
  // The pass without selective trace comes first and serves as the control: the same call must
  // then leave the page, the registers and the model block alone.
  for (const bool selective : {false, true}) {
    SCOPED_TRACE(selective);
    CTS_Options().selectiveTrace = selective;
    Write(0x6000, 1);
    CtsContext& c = CTS_CurrentContext();
    c.modelInterface.registerKnown.fill(~0u);
    c.model.blocks[0] = static_cast<CtsModelBlock*>(CTS_Alloc(sizeof(CtsModelBlock)));
    CTS_ClearSelectiveState();
    EXPECT_EQ(CTS_GetPage(0x6000, 0x6000, false) == nullptr, selective);
    EXPECT_EQ(c.modelInterface.registerKnown[5], selective ? 0u : ~0u);
    EXPECT_EQ(c.model.blocks[0] == nullptr, selective);
  }
  // The option is set outside the test's own objects, so it is put back to keep it from affecting
  // later code.
  CTS_Options().selectiveTrace = 0;
}

TEST_F(CtsModelTest, SavingASnapshotGivesTheContextAFreshNumberAndRestoringReleasesTheRest) {
  Write(0x5000, 1);
  CTS_ContextNumber = -1;
  auto snapshot = std::make_unique<CtsSnapshot>();
  CTS_SaveSnapshot(snapshot.get());
  // Saving moves the context to a new number, which makes the existing pages foreign to it. Later
  // writes then copy, and the state that the snapshot refers to stays unchanged without being
  // duplicated at the time of saving.
  EXPECT_EQ(CTS_ContextNumber, -11);
  CtsSnapshot second;
  CTS_SaveSnapshot(&second);
  EXPECT_EQ(CTS_ContextNumber, -12);
  void* cursor = MEM_PoolCursor(*CTS_CurrentPool());
  Write(0x5001, 2);  // copies: the page belongs to -1
  EXPECT_NE(MEM_PoolCursor(*CTS_CurrentPool()), cursor);
  // Goes back past the second snapshot to the first. The number returns to the one in use when
  // that snapshot was taken, and the cursor moves back over the page copied since.
  EXPECT_EQ(CTS_RestoreSnapshot(snapshot.get()), -1);
  EXPECT_EQ(CTS_ContextNumber, -1);
  EXPECT_EQ(MEM_PoolCursor(*CTS_CurrentPool()), snapshot->cursor);
  // The write to 0x5001 went into a copy that is now gone, so the byte reads 0 as before.
  EXPECT_EQ(CTS_GetPage(0x5000, 0x5000, false)->data[1], 0);
}

// ---- Replay of the reference recordings ---------------------------------------------------------

}  // namespace

using namespace ctsreplay;

// With 16 records per interval, restoring the checkpoint of a position and
// replaying to it gives what one replay from the start gives there, for
// 200 random positions; restoring twice gives the same state; a restore
// copies nothing, and a replay copies only what it writes.
TEST_F(CtsReplayTest, ReplayFromACheckpointEqualsTheReplayFromTheStart) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Load(recording);
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    FlowTrace trace(pcs);
    CTS_TraceObject() = &trace.object;
    CTS_ForcedShift() = 4;
    const std::int32_t records = trace.object.recordCount;

    // The positions, and the states of one replay from the start that stops
    // at each in turn.
    std::mt19937 random(87);
    std::vector<std::int64_t> positions(200);
    // A position has the record number above bit 16 and a step inside the record below it; record
    // 100 with step 2 is (100 << 16) | 2.
    for (std::int64_t& p : positions)
      p = (std::int64_t{std::uniform_int_distribution<std::int32_t>(0, records - 1)(random)} << 16) |
          std::uniform_int_distribution<std::int32_t>(0, 3)(random);
    // The single replay can only move forward, so it visits the positions in order. The checkpoint
    // part below uses the unsorted list and so jumps back and forth between intervals.
    std::vector<std::int64_t> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    CTS_PrepareAnalysis(false);
    CtsAnalysis* a = CTS_AnalysisCell().get();
    ASSERT_EQ(a->shift, 4);
    CTS_CurrentPool() = &a->replayPool;
    CTS_ContextNumber = -1;
    LoadResetRegisters(pcs.front());
    std::map<std::int64_t, State> straight;
    CtsReplayState at = StartOf(0);
    for (std::int64_t p : sorted) {
      ASSERT_EQ(ReplayTo(at, p), 0);
      // The next stretch continues from where this one stopped. A position drawn twice is replayed
      // over no distance and stores the same state again.
      at = a->replay;
      straight[p] = Capture();
    }
    // Guards against a comparison of empty states, which would succeed even if the replay did
    // nothing; the instruction count below serves the same purpose.
    EXPECT_GT(straight.rbegin()->second.bytes.size(), 0u) << "the program wrote memory";
    EXPECT_GT(CTS_CurrentContext().counters.instrs, pcs.size() / 2);

    // The checkpoints.
    CTS_ReleaseAll();
    CTS_PrepareAnalysis(false);
    a = CTS_AnalysisCell().get();
    // Checkpoints must outlive the replays, so they are built in their own pool. The replay pool
    // is rewound at each restore.
    CTS_CurrentPool() = &a->checkpointPool;
    LoadResetRegisters(pcs.front());
    a->replay = StartOf(0);
    CTS_Engine().building = true;
    // The checkpoint is created before its interval is replayed, so number k holds the state at
    // the start of interval k. The replay then fills the interval's lists, which are stored into
    // that same checkpoint.
    for (std::int32_t k = 0; k < a->count; ++k) {
      ASSERT_NE(CTS_CreateCheckpoint(k), nullptr);
      // The first record after interval k; for k = 2 in a window starting at 0 this is record 48.
      // It also serves as the start of the next interval.
      const std::int64_t end = std::int64_t{a->windowStart + ((k + 1) << a->shift)} << 16;
      ASSERT_EQ(CTS_ReplayInterval(&trace.object, a->replay, end, end, CtsMode::None, kNoLimit, CtsMode::None, k == 0), 0);
      CTS_StoreIntervalLists(k);
    }
    CTS_Engine().building = false;

    std::uint64_t shared = 0;
    for (std::int64_t p : positions) {
      SCOPED_TRACE(p);
      const std::int32_t k = a->IntervalOf(static_cast<std::int32_t>(p >> 16));
      const CtsMemoryUsage before = CTS_MemoryUsage();
      ASSERT_TRUE(CTS_RestoreCheckpoint(k));
      EXPECT_EQ(CTS_MemoryUsage().pages, before.pages);
      EXPECT_EQ(CTS_MemoryUsage().tables, before.tables);
      const CtsContext* checkpoint = a->checkpoints[static_cast<std::size_t>(k)];
      // Compares the root pointers, not the contents: equal pointers mean that the restored
      // context refers to the checkpoint's own tables.
      EXPECT_EQ(CTS_CurrentContext().roots, checkpoint->roots) << "restored, everything is shared";
      const State restored = Capture();
      // Starts at the position stored with the checkpoint, which can lie at most one interval
      // before p, in place of the start of the trace.
      ASSERT_EQ(ReplayTo(checkpoint->interval.start, p), 0);
      const State first = Capture();
      EXPECT_TRUE(first == straight[p]);
      // The pages the replay wrote are its copies, counted as made; every
      // other page is still the checkpoint's.
      std::uint64_t own = 0;
      ForEachPage(CTS_CurrentContext(), [&](const CtsPage* page) {
        if (page->owner == -1) {
          ++own;
        } else {
          ++shared;
          EXPECT_EQ(page, PageOf(*checkpoint, page->base));
        }
      });
      // The pages owned by the replay must match the growth of the usage counter, so no page was
      // copied and then left out of the tables.
      EXPECT_EQ(own, CTS_MemoryUsage().pages - before.pages);
      const std::size_t blocks = a->replayPool.BlockCount();
      ASSERT_TRUE(CTS_RestoreCheckpoint(k));
      // The first replay wrote to its copies. If any write had reached the checkpoint's pages,
      // this second restore would give a different state.
      EXPECT_TRUE(Capture() == restored);
      ASSERT_EQ(ReplayTo(checkpoint->interval.start, p), 0);
      EXPECT_TRUE(Capture() == first) << "restored twice";
      // The second replay reuses the memory released by the restore. A higher block count would
      // mean that the pool grows with every step of the user through the trace.
      EXPECT_EQ(a->replayPool.BlockCount(), blocks);
    }
    // Makes sure the branch for shared pages was reached; had the replays copied everything, its
    // check would have passed without running.
    EXPECT_GT(shared, 0u);
    // The state shown by the debugger is the model's.
    CTS_PublishState();
    EXPECT_TRUE(CTS_Active());
    EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], CTS_CurrentContext().modelInterface.registers[kCtsPcWord]);
    EXPECT_TRUE(EMU_ContextValid(EMU_RegisterContext(kRegCurrent)));
    CTS_State().active = false;
    // The analysis works on the trace object of this pass, which is destroyed at the end of the
    // loop body, so it is released first.
    CTS_ReleaseAll();
  }
}

// A replay over more code bytes than one chunk of the flow buffer holds:
// the chunk that overflows is read again in halves, and the state at the
// end is that of a replay in steps of 16 records, which never overflows.
TEST_F(CtsReplayTest, AChunkThatOverflowsTheFlowBufferIsReplayedInHalves) {
  Load("stat_O0");
  const std::vector<std::uint32_t> pcs = statrecording::Pcs("stat_O0");
  FlowTrace trace(pcs);
  // The work buffer of normal size.
  trace.object.options &= ~kFlowOptionLarge;
  CTS_TraceObject() = &trace.object;
  const std::int32_t records = trace.object.recordCount;
  // The code of the first chunk overflows the buffer.
  std::uint64_t chunkBytes = 0;
  for (std::int32_t i = 0; i < std::min(records, kFlowChunkSpan); ++i)
    chunkBytes += FLOW_ExecutedBytes(heldtrace::Records().records[static_cast<std::size_t>(i)]);
  // A precondition of the test: if the first chunk fitted the buffer, both replays would take the
  // ordinary path and agree without proving anything.
  ASSERT_GT(chunkBytes, kFlowByteCount);

  // Replays the whole trace from a fresh analysis in steps of the given number of records and
  // returns the final state. Releasing first keeps the pages and counters of one run out of the
  // next.
  const auto replay = [&](std::int32_t step) {
    CTS_ReleaseAll();
    CTS_PrepareAnalysis(false);
    CtsAnalysis* a = CTS_AnalysisCell().get();
    CTS_CurrentPool() = &a->replayPool;
    CTS_ContextNumber = -1;
    LoadResetRegisters(pcs.front());
    CtsReplayState at = StartOf(0);
    // The step is cut at the end of the trace and the break is the sole way out. With step equal
    // to records there is one pass; with 16 the ends are 16, 32 and so on, up to records itself.
    for (std::int32_t r = step; ; r = std::min(r + step, records)) {
      const std::int64_t p = std::int64_t{r} << 16;
      EXPECT_EQ(ReplayTo(at, p), 0) << r;
      at = a->replay;
      if (r == records) break;
    }
    // Each executed instruction must be counted once. A chunk read again in halves after its first
    // part had already been applied would give a higher count, and a lost half a lower one.
    EXPECT_EQ(CTS_CurrentContext().counters.instrs, pcs.size());
    return Capture();
  };
  const State whole = replay(records);
  const State stepped = replay(16);
  EXPECT_TRUE(whole == stepped);
  EXPECT_GT(whole.bytes.size(), 0u);
}
