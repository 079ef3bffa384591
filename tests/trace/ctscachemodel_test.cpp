// The cache access model of context tracking on hand-made access streams:
// the way that holds each accessed line after every access, the counters of
// the cache and the transfers on the bus.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/dis.h"
#include "tests/trace/cts_fixture.h"
#include "tests/trace/cts_stride.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachemodel.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctsmodel.h"

namespace {

using Counter = CtsCacheCounter;
using Kind = CtsBusKind;

// One access of a stream: R read, W write, F fetch, or an action on the
// line of the address: L lock every way of its set against data
// replacement, I invalidate the line.  way: the way that holds the line of
// the address afterwards (-1: none).
struct Op {
  char kind;
  std::uint32_t address;
  int way;
};

// Expected counters once the whole stream has run. The table fills these members by position, so
// their order must match its brace lists.
struct Counts {
  std::uint32_t hits, misses, unknown, victims, copybacks, writethrus, nawrites;
};
// Expected number of transfers, not bytes: a whole line counts as one, so four line fills give
// readline 4.
struct BusCounts {
  std::uint32_t unknown, read, readline, write, writeline;
};

struct StreamCase {
  const char* name;
  std::uint32_t ways;
  CtsReplacement replacement;
  std::uint8_t mode;
  std::uint8_t allocation;
  // Lowest way that replacement may choose. With 1 in a two-way cache, way 0 is never filled, so
  // the set never becomes fully known and all four reads of that case count as unknown.
  std::uint32_t firstWay;
  std::vector<Op> ops;
  Counts counts;
  BusCounts bus;
};

class CtsCacheModelTest : public CtsModelTest {
 protected:
  void SetUp() override {
    CtsModelTest::SetUp();
    CTS_ContextNumber = -1;
    CTS_ResetCacheModel();
  }
  // Undoes SetUp in reverse order: the cache model goes first, while the base fixture is still up.
  void TearDown() override {
    CTS_ResetCacheModel();
    CtsModelTest::TearDown();
  }
  // A data cache of four sets of 16-byte lines (sets repeat every 64
  // bytes) and one bus for everything.
  static void Configure(std::uint32_t ways, CtsReplacement replacement, std::uint8_t mode, std::uint8_t allocation) {
    // Slot 0 of caches is the instruction cache and slot 1 the data cache. With 4 sets of 16
    // bytes, 0x1000, 0x1040 and 0x1080 all fall into set 0, 0x1010 into set 1 and 0x1020 into set
    // 2; the streams rely on this to force conflicts.
    CtsCacheModel& m = CTS_CacheModel();
    CtsCacheConfig& dc = m.caches[1];
    dc.sets = 4;
    dc.ways = ways;
    dc.lineWidth = 16;
    dc.replacement = static_cast<std::uint8_t>(replacement);
    dc.mode = mode;
    dc.allocation = allocation;
    m.caches[0].sets = 4;
    // The instruction cache keeps one way whatever the ways argument says, so fetch tests can
    // count on direct mapping.
    m.caches[0].ways = 1;
    m.caches[0].lineWidth = 16;
    m.buses[0] = CtsBusConfig{};
    m.buses[0].sides = 15;
    m.buses[0].width = 4;
    m.busCount = 1;
    // Must follow the last change to the configuration. A test that alters a cache after Configure
    // has to call it again and empty the context's model again, as the tests without sets and with
    // a second level do.
    CTS_RecomputeModel();
    // The context holds the lines and counters built from the configuration. Emptying them makes
    // each table case start with unknown lines and zero counts instead of those of the case
    // before.
    CTS_CurrentContext().model = CtsModelBlocks{};
    CTS_CurrentContext().statistics = CtsBusStatistics{};
  }
  // The way holding the line of the address, or -1.
  static int WayOf(const CtsCacheConfig& b, std::uint32_t address) {
    // Looks only at the set the address maps to and reads the arrays directly, so a lookup changes
    // no counter, age or pointer.
    const std::uint32_t set = CTS_LineSet(b, address);
    for (std::uint32_t w = 0; w < b.ways; ++w) {
      // Lines are stored set by set: with two ways, way 1 of set 2 is at index 2 * 2 + 1 = 5.
      const std::uint8_t state = b.lineStates[set * b.ways + w];
      // The compare asks for all bits of kCtsLineFilled. An invalidated way still has its old tag
      // but only the state kCtsLineKnown, and so does not count as holding the line.
      if ((state & kCtsLineFilled) == kCtsLineFilled && b.tagWords[set * b.ways + w] == CTS_LineTag(b, address))
        return static_cast<int>(w);
    }
    return -1;
  }
  // Runs one operation without checking its way; callers that care compare WayOf themselves. The
  // ASSERT and FAIL in here end only this function, and the calling test goes on.
  static void Apply(const Op& op) {
    CtsCacheConfig& dc = CTS_FirstLevelDataBlock();
    std::uint32_t value = 0;
    const std::uint32_t set = CTS_LineSet(dc, op.address);
    switch (op.kind) {
      case 'R':
        // The last argument, -1, selects the ordinary access. With 0 the access is counted as
        // unknown and fills nothing, as a later test shows.
        CTS_CachedRead(dc, op.address, 4, &value, -1);
        break;
      case 'W':
        // The write takes no cache block because it has the signature of the memory hook. The
        // value written is arbitrary; no test here looks at it.
        CTS_CachedWrite(op.address, 4, 0x12345678u, -1, ~0u);
        break;
      case 'F':
        CTS_InstructionFetch(CTS_FirstLevelInstructionBlock(), op.address, 4, 0);
        break;
      case 'L':
        // The lock bit is added to the state, so the lines stay valid and can still hit; only
        // their replacement is barred.
        for (std::uint32_t w = 0; w < dc.ways; ++w) dc.lineStates[set * dc.ways + w] |= kCtsLineDataLock;
        break;
      case 'I': {
        const int w = WayOf(dc, op.address);
        // Without a holding way the index below would be computed from -1.
        ASSERT_GE(w, 0);
        // Overwrites the whole state, so dirty and lock bits go too and nothing is copied back.
        // The way stays known, which is why the next fill of it counts as a miss and not as
        // unknown.
        dc.lineStates[set * dc.ways + static_cast<std::uint32_t>(w)] = kCtsLineKnown;
        break;
      }
      default:
        FAIL() << "no such operation";
    }
  }
  // Reads bus 0, the only one that Configure sets up.
  static std::uint32_t Transfers(Kind kind) {
    return CTS_CurrentContext().statistics.transfers[0][static_cast<std::size_t>(kind)];
  }
};

TEST_F(CtsCacheModelTest, AccessStreamsGiveTheirWaysCountsAndBusTransfers) {
  using R = CtsReplacement;
  const std::uint8_t cb = kCtsModeCopyBack, wt = kCtsModeWriteThrough;
  const std::uint8_t ra = kCtsAllocationReadAlloc, wa = kCtsAllocationWriteAlloc;
  // An access that finds no line counts as unknown while its set still has a way of unknown
  // content, and as a miss afterwards. In a two-way set, 0x1000 and 0x1040 are thus both unknown
  // and 0x1080 is the first miss. An unknown access fills a way but counts no victim.
  const std::vector<StreamCase> cases = {
      {"the first access is unknown and fills a line", 2, R::Cyclic, cb, ra, 0,
       {{'R', 0x1000, 0}, {'R', 0x1004, 0}},
       {1, 0, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
      {"Cyclic alternates the victim between the two ways", 2, R::Cyclic, cb, ra, 0,
       {{'R', 0x1000, 0}, {'R', 0x1040, 1}, {'R', 0x1080, 0}, {'R', 0x10C0, 1}, {'R', 0x1000, 0}, {'R', 0x1040, 1}},
       {0, 4, 2, 4, 0, 0, 0}, {2, 0, 4, 0, 0}},
      {"with first way 1 only way 1 is chosen", 2, R::Cyclic, cb, ra, 1,
       {{'R', 0x1000, 1}, {'R', 0x1040, 1}, {'R', 0x1080, 1}, {'R', 0x1000, 1}},
       {0, 0, 4, 0, 0, 0, 0}, {4, 0, 0, 0, 0}},
      {"FreeCyclic takes the free way first", 2, R::FreeCyclic, cb, ra, 0,
       {{'R', 0x1000, 0}, {'R', 0x1040, 1}, {'I', 0x1000, -1}, {'R', 0x1080, 0}, {'R', 0x10C0, 1}},
       {0, 2, 2, 1, 0, 0, 0}, {2, 0, 2, 0, 0}},
      {"LRU takes the oldest way", 2, R::Lru, cb, ra, 0,
       {{'R', 0x1000, 0}, {'R', 0x1040, 1}, {'R', 0x1000, 0}, {'R', 0x1080, 1}, {'R', 0x1000, 0}},
       {2, 1, 2, 1, 0, 0, 0}, {2, 0, 1, 0, 0}},
      {"LRU takes an invalid way without looking at ages", 2, R::Lru, cb, ra, 0,
       {{'R', 0x1000, 0}, {'R', 0x1040, 1}, {'R', 0x1000, 0}, {'I', 0x1000, -1}, {'R', 0x1080, 0}},
       {1, 1, 2, 0, 0, 0, 0}, {2, 0, 1, 0, 0}},
      {"a write miss with read-allocate is a nawrite on the bus", 1, R::Cyclic, cb, ra, 0,
       {{'R', 0x1000, 0}, {'W', 0x1040, -1}, {'R', 0x1000, 0}},
       {1, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 1, 0}},
      {"a write miss with write-allocate fills the line", 1, R::Cyclic, cb, wa, 0,
       {{'R', 0x1000, 0}, {'W', 0x1040, 0}, {'R', 0x1044, 0}},
       {1, 1, 1, 1, 0, 0, 0}, {1, 0, 1, 0, 0}},
      {"a write hit in write-through is a writethru on the bus", 1, R::Cyclic, wt, wa, 0,
       {{'R', 0x1000, 0}, {'W', 0x1000, 0}, {'R', 0x1040, 0}},
       {1, 1, 1, 1, 0, 1, 0}, {1, 0, 1, 1, 0}},
      {"a write hit in copy-back is written back at its eviction", 1, R::Cyclic, cb, wa, 0,
       {{'R', 0x1000, 0}, {'W', 0x1004, 0}, {'R', 0x1040, 0}, {'R', 0x1080, 0}},
       {1, 2, 1, 2, 1, 0, 0}, {1, 0, 2, 0, 1}},
      {"a read miss with every way locked allocates nothing", 2, R::Cyclic, cb, ra, 0,
       {{'R', 0x1000, 0}, {'R', 0x1040, 1}, {'L', 0x1000, 0}, {'R', 0x1080, -1}, {'R', 0x1000, 0}},
       {1, 1, 2, 0, 0, 0, 0}, {2, 0, 1, 0, 0}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(c.ways, c.replacement, c.mode, c.allocation);
    CtsCacheConfig& dc = CTS_FirstLevelDataBlock();
    // Has to come after Configure, which empties the context's model, and before the first access,
    // which already chooses a way.
    CTS_PolicyRecord(dc).firstWay = c.firstWay;
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      const Op& op = c.ops[i];
      Apply(op);
      // Checked after each operation, locks and invalidations included, so a wrong choice of way
      // shows at its own step and not only in the final counts.
      EXPECT_EQ(WayOf(CTS_FirstLevelDataBlock(), op.address), op.way) << "after access " << i;
    }
    const CtsCacheConfig& b = CTS_FirstLevelDataBlock();
    EXPECT_EQ(CTS_Count(b, Counter::Hits), c.counts.hits);
    // A read miss that finds every way locked still counts here and still reads a line on the bus,
    // though nothing is allocated.
    EXPECT_EQ(CTS_Count(b, Counter::Misses), c.counts.misses);
    EXPECT_EQ(CTS_Count(b, Counter::Unknown), c.counts.unknown);
    // Only a valid line that is pushed out counts. In the FreeCyclic case 0x1080 takes the
    // invalidated way and evicts nothing, then 0x10C0 evicts 0x1040: two misses, one victim.
    EXPECT_EQ(CTS_Count(b, Counter::Victims), c.counts.victims);
    // In the copy-back case the write to 0x1004 only marks the line dirty. The read of 0x1040
    // evicts it, giving one copyback and one line write; 0x1080 then evicts a clean line and adds
    // neither.
    EXPECT_EQ(CTS_Count(b, Counter::Copybacks), c.counts.copybacks);
    // A write hit in write-through counts both as a hit and here. The line does not become dirty,
    // so its later eviction by 0x1040 gives no copyback.
    EXPECT_EQ(CTS_Count(b, Counter::Writethrus), c.counts.writethrus);
    // A write miss that does not allocate counts only here and not among the misses. The line
    // already in the set survives, so the following read of 0x1000 hits.
    EXPECT_EQ(CTS_Count(b, Counter::Nawrites), c.counts.nawrites);
    EXPECT_EQ(Transfers(Kind::Unknown), c.bus.unknown);
    EXPECT_EQ(Transfers(Kind::Read), c.bus.read);
    EXPECT_EQ(Transfers(Kind::ReadLine), c.bus.readline);
    EXPECT_EQ(Transfers(Kind::Write), c.bus.write);
    EXPECT_EQ(Transfers(Kind::WriteLine), c.bus.writeline);
  }
}

TEST_F(CtsCacheModelTest, LfsrFromStateZeroTakesWayZeroAndMovesThePointerToOne) {
  Configure(4, CtsReplacement::Lfsr, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  CtsCacheConfig& dc = CTS_FirstLevelDataBlock();
  // The expected ways below hold only from this starting point: generator state 0 and pointer 0
  // for set 2.
  ASSERT_EQ(CTS_PolicyRecord(dc).lfsr, 0);
  ASSERT_EQ(dc.setWords[2], 0);
  // Calls the victim choice directly, with no access around it. Both addresses used here, 0x1020
  // and 0x1060, map to set 2. The returned way is the pointer's value before the call, and the
  // call then moves the pointer on.
  EXPECT_EQ(CTS_ChooseVictim(dc, 2, 0x1020, nullptr, kCtsLineDataLock), 0);
  EXPECT_EQ(dc.setWords[2], 1) << "next pointer";
  // The generator state belongs to the cache's policy record, while the pointer is kept per set in
  // setWords.
  EXPECT_EQ(CTS_PolicyRecord(dc).lfsr, 3) << "new state";
  // State 3: ((3 >> 1) & 3) + 1 + 1 = 3 steps on.
  EXPECT_EQ(CTS_ChooseVictim(dc, 2, 0x1060, nullptr, kCtsLineDataLock), 1);
  EXPECT_EQ(dc.setWords[2], 3);
}

TEST_F(CtsCacheModelTest, AWayCountThatIsNoPowerOfTwoWrapsAllWays) {
  Configure(3, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  CtsCacheConfig& dc = CTS_FirstLevelDataBlock();
  std::vector<int> ways;
  // The step of 64 bytes keeps every address in set 0, so one pointer is advanced seven times.
  // Wrapping with the mask ways - 1 = 2 could give only ways 0 and 2; the expected sequence needs
  // a true wrap at 3.
  for (std::uint32_t i = 0; i < 7; ++i) ways.push_back(CTS_ChooseVictim(dc, 0, 0x1000 + 64 * i, nullptr, kCtsLineDataLock));
  EXPECT_EQ(ways, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
}

TEST_F(CtsCacheModelTest, FetchesCountInTheInstructionCacheAndItsCounterBlocks) {
  Configure(1, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  // In order: 0x2000 is unknown, 0x2004 hits, 0x2040 misses and evicts 0x2000, 0x2000 misses and
  // evicts 0x2040, 0x2008 hits.
  for (std::uint32_t a : {0x2000u, 0x2004u, 0x2040u, 0x2000u, 0x2008u}) Apply({'F', a, 0});
  const CtsCacheConfig& ic = CTS_FirstLevelInstructionBlock();
  EXPECT_EQ(CTS_Count(ic, Counter::Unknown), 1u);
  EXPECT_EQ(CTS_Count(ic, Counter::Misses), 2u);
  EXPECT_EQ(CTS_Count(ic, Counter::Hits), 2u);
  EXPECT_EQ(CTS_Count(ic, Counter::Victims), 2u);
  // Holds the outcome of the latest fetch only, here that of 0x2008.
  EXPECT_EQ(CTS_LastFetchResult(), kCtsFetchHit);
  // Per granule: the instruction slot of the page of 0x2000.
  const CtsPage* page = CTS_GetPage(0x2000, 0x2000, false);
  ASSERT_NE(page, nullptr);
  const CtsCounterBlock* block = page->counters[kCtsSlotInstruction];
  ASSERT_NE(block, nullptr);
  // Entries are four bytes apart: 0 is 0x2000, 1 is 0x2004 and 2 is 0x2008. A victim is booked at
  // the address whose access caused the eviction, not at the line that was lost.
  EXPECT_EQ(block->entries[0].misses, 1u) << "the miss of 0x2000; its first access was unknown";
  EXPECT_EQ(block->entries[0].victims, 1u) << "it evicted 0x2040";
  EXPECT_EQ(block->entries[1].hits, 1u);
  EXPECT_EQ(block->entries[2].hits, 1u);
  // The data side has no cache blocks of its own accesses.
  EXPECT_EQ(page->counters[kCtsSlotData], nullptr);
}

// The fetch of a hand-made program in cache mode, step by step as the
// instruction step runs it: fetch, prefetch, execute, classify.  16-byte
// lines: 0x1000 to 0x100C share a line.
TEST_F(CtsCacheModelTest, FetchesFollowTheProgramFlowAndCountItsBranches) {
  Configure(1, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  CtsContext& c = CTS_CurrentContext();
  // Counters and fetch state start from zero so that the table can hold absolute counts and the
  // first step has no previous fetch to follow.
  c.counters = CtsContextCounters{};
  c.fetch = CtsFetchState{};
  constexpr std::uint32_t kPlain = 0, kBranch = 0x2, kJump = 0x1;
  struct Step {
    std::uint32_t address, flags;
    // Handed to the classification after this row's counts were checked, so its effect shows one
    // row later: the jump at 0x100C raises taken in the row of 0x1040.
    bool taken;
    std::uint32_t fstalls, taken_, nottaken;  // the counts after the step's fetch
    const char* what;
  };
  // Each break in the flow costs two word fetches, so fstalls climbs 2, 4, 6, 8. The jump to
  // 0x2000 follows no branch and therefore adds fetches but leaves taken at 2.
  const std::vector<Step> program = {
      {0x1000, kPlain, false, 2, 0, 0, "the first instruction fetches two words"},
      {0x1004, kPlain, false, 2, 0, 0, "sequential in the line: no fetch"},
      {0x1008, kBranch, false, 2, 0, 0, "sequential in the line: no fetch"},
      {0x100C, kJump, true, 2, 0, 1, "after a branch not taken: no fetch"},
      {0x1040, kPlain, false, 4, 1, 1, "after a taken jump: two words"},
      {0x1044, kBranch, true, 4, 1, 1, "sequential"},
      {0x1000, kPlain, false, 6, 2, 1, "after a taken branch: two words"},
      {0x1004, kPlain, false, 6, 2, 1, "sequential"},
      {0x2000, kPlain, false, 8, 2, 1, "an address off the fetch (an interrupt): two words"},
      // The simulator's outcome rests on the model's registers: a branch it
      // took but that the next instruction follows was not taken.
      {0x2004, kBranch, true, 8, 2, 1, "sequential"},
      {0x2008, kPlain, false, 8, 2, 2, "the flow follows the branch: not taken, no fetch"},
  };
  // The same bytes serve every step; what kind of instruction a step is comes from its flags.
  const std::uint8_t code[4] = {0x3a, 0x88, 0x01, 0x00};
  for (const Step& s : program) {
    const AddressValue address{s.address, 0};
    // Both values must be taken before the fetch, which may itself fill the line and add a
    // transfer.
    const std::uint32_t fillsBefore = Transfers(Kind::ReadLine);
    const bool lineHeld = WayOf(CTS_FirstLevelInstructionBlock(), s.address) >= 0;
    CTS_CacheFetchStep(address, code);
    EXPECT_EQ(c.counters.fstalls, s.fstalls) << s.what << " at " << std::hex << s.address;
    EXPECT_EQ(c.counters.taken, s.taken_) << std::hex << s.address;
    EXPECT_EQ(c.counters.nottaken, s.nottaken) << std::hex << s.address;
    if (lineHeld) {
      EXPECT_EQ(Transfers(Kind::ReadLine), fillsBefore) << "no fill for a held line";
    }
    CTS_Prefetch(address, code);
    // At 0x1008 this reaches 0x1010, the next line, so the prefetch has to fill lines ahead of the
    // program and not just the current one.
    EXPECT_GE(WayOf(CTS_FirstLevelInstructionBlock(), s.address + 8), 0) << "the prefetch holds address + 8";
    // Comes last because it only notes the branch. Whether it counts as taken is settled by the
    // next fetch, from the address that follows.
    CTS_ClassifyStep(s.flags, s.taken);
  }
  // A record without opcode bytes forgets the last fetch.
  CTS_CacheFetchStep(AddressValue{0x2004, 0}, nullptr);
  CTS_CacheFetchStep(AddressValue{0x2004, 0}, code);
  // The two calls together add one fetch of two words: 8 + 2 = 10.
  EXPECT_EQ(c.counters.fstalls, 10u);
}

TEST_F(CtsCacheModelTest, WithoutSetsAccessesCountAsReadsAndWritesOnTheBus) {
  Configure(1, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  // Zero sets switch the data cache off. Its block still exists and counts, but as plain reads and
  // writes instead of hits and misses.
  CTS_CacheModel().caches[1].sets = 0;
  CTS_RecomputeModel();
  CTS_CurrentContext().model = CtsModelBlocks{};
  Apply({'R', 0x1000, -1});
  Apply({'W', 0x1000, -1});
  const CtsCacheConfig& dc = CTS_FirstLevelDataBlock();
  EXPECT_EQ(CTS_Count(dc, Counter::Reads), 1u);
  EXPECT_EQ(CTS_Count(dc, Counter::Writes), 1u);
  EXPECT_EQ(Transfers(Kind::Read), 1u);
  EXPECT_EQ(Transfers(Kind::Write), 1u);
}

TEST_F(CtsCacheModelTest, AnAccessWithAnotherAccessArgumentIsUnknown) {
  Configure(1, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  std::uint32_t value = 0;
  // Same address and size as an ordinary read; only the last argument differs, 0 in place of -1.
  CTS_CachedRead(CTS_FirstLevelDataBlock(), 0x1000, 4, &value, 0);
  const CtsCacheConfig& dc = CTS_FirstLevelDataBlock();
  EXPECT_EQ(CTS_Count(dc, Counter::Unknown), 1u);
  EXPECT_EQ(WayOf(dc, 0x1000), -1) << "no line is filled";
  EXPECT_EQ(Transfers(Kind::Unknown), 1u);
}

TEST_F(CtsCacheModelTest, ASecondLevelCountsWhatTheFirstMisses) {
  Configure(1, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  CtsCacheConfig& l2 = CTS_CacheModel().caches[2];
  // With 16 sets, 0x1000 falls into set 0 and 0x1040 into set 4 of this level, while both share
  // set 0 of the first. They evict each other above and stay side by side here.
  l2.sets = 16;
  l2.ways = 2;
  l2.lineWidth = 16;
  CTS_RecomputeModel();
  CTS_CurrentContext().model = CtsModelBlocks{};
  for (std::uint32_t a : {0x1000u, 0x1040u, 0x1000u, 0x1040u}) Apply({'R', a, 0});
  const CtsCacheConfig& dc = CTS_FirstLevelDataBlock();
  // The first read of 0x1000 is unknown; the other three each find the other line in the only way.
  EXPECT_EQ(CTS_Count(dc, Counter::Misses), 3u);
  // The context stores its blocks untyped, under the same index as in caches. The pointer is null
  // if no block was built, hence the check before its use.
  const auto* second = reinterpret_cast<const CtsCacheConfig*>(CTS_CurrentContext().model.blocks[2]);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(CTS_Count(*second, Counter::Unknown), 2u) << "two sets of the L2 seen first";
  EXPECT_EQ(CTS_Count(*second, Counter::Hits), 2u) << "the L1's conflict misses hit in the L2";
  EXPECT_EQ(Transfers(Kind::ReadLine), 3u) << "only the first level is on the bus";
}

TEST_F(CtsCacheModelTest, TheHitOnALineStillBeingFilledCountsAsAMissInHomCycles) {
  Configure(1, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  CTS_CacheModel().cycleHom = true;
  // In order: 0x1000 is unknown, 0x1040 misses, the first 0x1044 counts as a miss, the second one
  // hits, and 0x1048 counts as a miss again: three misses and one hit.
  for (std::uint32_t a : {0x1000u, 0x1040u, 0x1044u, 0x1044u, 0x1048u}) Apply({'R', a, 0});
  const CtsCacheConfig& dc = CTS_FirstLevelDataBlock();
  // 0x1044 and 0x1048 are first touches of offsets of the line just filled.
  EXPECT_EQ(CTS_Count(dc, Counter::Misses), 3u);
  EXPECT_EQ(CTS_Count(dc, Counter::Hits), 1u);
  CTS_CacheModel().cycleHom = false;
}

TEST_F(CtsCacheModelTest, TheMemoryHooksFollowTheMode) {
  CtsModelInterface hooks;
  CTS_SelectMemoryHooks(hooks, true);
  EXPECT_EQ(hooks.readMemory, &CTS_CachedReadHook);
  EXPECT_EQ(hooks.writeMemory, &CTS_CachedWrite);
  // Reuses the same structure, so the switch back has to overwrite both pointers that the first
  // call set.
  CTS_SelectMemoryHooks(hooks, false);
  EXPECT_EQ(hooks.readMemory, &CTS_ReadCheck);
  EXPECT_EQ(hooks.writeMemory, &CTS_WriteCheck);
}

TEST_F(CtsCacheModelTest, TheStepSnapshotKeepsTheFirstLevelCounts) {
  Configure(1, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  for (Op op : std::vector<Op>{{'R', 0x1000, 0}, {'R', 0x1004, 0}, {'R', 0x1040, 0}, {'W', 0x1080, -1}, {'F', 0x2000, 0}})
    Apply(op);
  // Set by hand, since no instruction is run here; the snapshot only has to copy them.
  CTS_CurrentContext().counters.work = 7;
  CTS_CurrentContext().counters.stalls = 3;
  CTS_SnapshotStepCounters();
  const CtsStepCounters& s = CTS_StepCounters();
  // unknown, misses, hits, trashes + nawrites, reads + writes
  EXPECT_EQ(s.caches[0], (std::array<std::uint32_t, 5>{1, 0, 0, 0, 0}));
  // The reads give one unknown, one hit and one miss. The fourth figure is the write to 0x1080,
  // which does not allocate; the victim of the miss on 0x1040 is not part of it.
  EXPECT_EQ(s.caches[1], (std::array<std::uint32_t, 5>{1, 1, 1, 1, 0}));
  EXPECT_EQ(s.work, 7u);
  EXPECT_EQ(s.stalls, 3u);
  // The field is unsigned, so -2 is compared in its wrapped form, 0xFFFFFFFE.
  EXPECT_EQ(CTS_FirstLevelInstructionBlock().lastPolicy, static_cast<std::uint32_t>(-2));
}

// A function-level static, because the sink's lambda captures nothing and must reach the records
// by a call. It outlives a test, so the test clears it before use.
std::vector<CtsCacheExportRecord>& Exported() {
  static std::vector<CtsCacheExportRecord> records;
  return records;
}

TEST_F(CtsCacheModelTest, TheExportSinkGetsCacheAndBusRecordsBySelection) {
  Configure(1, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  Exported().clear();
  CTS_CacheExportSink() = [](const CtsCacheExportRecord& r) { Exported().push_back(r); };
  CTS_Engine().exportSelection = kCtsExportCache | kCtsExportBus;
  Apply({'R', 0x1000, 0});
  Apply({'R', 0x1040, 0});
  Apply({'W', 0x1044, 0});
  CTS_Engine().exportSelection = kCtsExportCache;
  // This first fetch is unknown and would also make a transfer, but with only the cache selected
  // it leaves a single record.
  Apply({'F', 0x2000, 0});
  CTS_Engine().exportSelection = 0;
  // Runs with nothing selected and must add no record, though the sink is still set.
  Apply({'R', 0x1080, 0});
  CTS_CacheExportSink() = nullptr;
  // The kinds of cache and bus records are numbered separately, so each is compared together with
  // the flag that tells them apart.
  std::vector<std::pair<bool, std::uint32_t>> kinds;
  for (const CtsCacheExportRecord& r : Exported()) kinds.emplace_back(r.bus, r.kind);
  const auto bus = [](Kind k) { return std::pair<bool, std::uint32_t>{true, static_cast<std::uint32_t>(k)}; };
  const auto cache = [](std::uint32_t k) { return std::pair<bool, std::uint32_t>{false, k}; };
  // An access is recorded before the transfer it causes, so the line fill of 0x1040 is at index 3,
  // right after its read at index 2.
  EXPECT_EQ(kinds, (std::vector<std::pair<bool, std::uint32_t>>{
                       cache(kCtsExportCacheRead), bus(Kind::Unknown),   // the first access: unknown
                       cache(kCtsExportCacheRead), bus(Kind::ReadLine),  // the miss fills the line
                       cache(kCtsExportCacheWrite),                      // a write hit in copy-back
                       cache(kCtsExportCacheFetch)}));
  ASSERT_EQ(Exported().size(), 6u);
  EXPECT_EQ(Exported()[3].address, 0x1040u);
  EXPECT_EQ(Exported()[3].size, 16u) << "a line";
  EXPECT_EQ(Exported()[3].unit, 0u) << "bus 0";
  // A bus record carries the bus index, a cache record a bit: the data cache is caches[1], and 1
  // << 1 = 2.
  EXPECT_EQ(Exported()[2].unit, 2u) << "the data cache's unit bit";
}

// ---- Maintenance ----------------------------------------------------------------------------------

class CtsCacheMaintenanceTest : public CtsCacheModelTest {
 protected:
  void SetUp() override {
    CtsCacheModelTest::SetUp();
    // The maintenance operations do nothing while this flag is off, as the last test of this group
    // shows.
    CTS_Engine().cacheModel = true;
  }
  void TearDown() override {
    CTS_Engine().cacheModel = false;
    CtsCacheModelTest::TearDown();
  }
  static std::uint8_t StateOf(std::uint32_t address) {
    const CtsCacheConfig& dc = CTS_FirstLevelDataBlock();
    const int w = WayOf(dc, address);
    // Gives 0 when no way holds the line, so an invalidated line reads as 0 here although its
    // way's state is kCtsLineKnown.
    return w < 0 ? 0 : dc.lineStates[CTS_LineSet(dc, address) * dc.ways + static_cast<std::uint32_t>(w)];
  }
};

TEST_F(CtsCacheMaintenanceTest, InvalidateAndFlushALineByAddress) {
  Configure(1, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationWriteAlloc);
  Apply({'R', 0x1000, 0});
  Apply({'W', 0x1004, 0});
  EXPECT_EQ(StateOf(0x1000), kCtsLineFilled | kCtsLineDirty);
  // Any address inside the line names it: 0x1008 stands for the line at 0x1000 that the write to
  // 0x1004 made dirty.
  CTS_FlushLineByAddress(kCtsSideData, 0x1008, 0);
  EXPECT_EQ(StateOf(0x1000), kCtsLineFilled | kCtsLineDirty) << "another access argument does nothing";
  CTS_FlushLineByAddress(kCtsSideData, 0x1008, -1);
  EXPECT_EQ(StateOf(0x1000), kCtsLineFilled) << "written back, still valid";
  EXPECT_EQ(CTS_Count(CTS_FirstLevelDataBlock(), Counter::Copybacks), 1u);
  EXPECT_EQ(Transfers(Kind::WriteLine), 1u);
  CTS_InvalidateLineByAddress(kCtsSideData, 0x1000, -1);
  EXPECT_EQ(WayOf(CTS_FirstLevelDataBlock(), 0x1000), -1);
  // The line is already gone, so this second call must not raise the count. The counter tells
  // lines invalidated, not calls made.
  CTS_InvalidateLineByAddress(kCtsSideData, 0x1000, -1);
  EXPECT_EQ(CTS_Count(CTS_FirstLevelDataBlock(), Counter::Flushes), 1u) << "one valid line invalidated";
  // The set is known now: the next access misses.
  Apply({'R', 0x1000, 0});
  // The very first read of this line counted as unknown. Invalidating leaves the way known, so the
  // same address now misses.
  EXPECT_EQ(CTS_Count(CTS_FirstLevelDataBlock(), Counter::Misses), 1u);
}

TEST_F(CtsCacheMaintenanceTest, LockedWaysAreNoVictims) {
  struct Case {
    const char* name;
    // A plain function pointer is enough since the lambdas capture nothing.
    void (*lock)();
  };
  const Case cases[] = {
      {"LockWays 1", [] { CTS_LockWays(kCtsSideData, 1, -1); }},
      {"LockFirstWays 1", [] { CTS_LockFirstWays(kCtsSideData, 1, -1); }},
      {"LockWay 0 against data", [] { CTS_LockWay(kCtsSideData, 0, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(2, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
    // Fills the set before locking: way 0 holds 0x1000 and way 1 holds 0x1040. Each lock then
    // protects way 0, so 0x1080 and 0x10C0 both go to way 1 and 0x1000 still hits.
    for (Op op : std::vector<Op>{{'R', 0x1000, 0}, {'R', 0x1040, 1}}) Apply(op);
    c.lock();
    for (Op op : std::vector<Op>{{'R', 0x1080, 1}, {'R', 0x10C0, 1}, {'R', 0x1000, 0}}) {
      Apply(op);
      EXPECT_EQ(WayOf(CTS_FirstLevelDataBlock(), op.address), op.way) << std::hex << op.address;
    }
    CTS_UnlockAll(kCtsSideData);
    // Set back explicitly so that way 0 can be chosen again in every case, whichever kind of lock
    // was used.
    CTS_PolicyRecord(CTS_FirstLevelDataBlock()).firstWay = 0;
    Apply({'R', 0x1080, -1});
    // Two misses in a two-way cyclic set replace both ways wherever the pointer stood, so 0x1000
    // must be gone. The -1 in these operations is not checked.
    Apply({'R', 0x1100, -1});
    EXPECT_EQ(WayOf(CTS_FirstLevelDataBlock(), 0x1000), -1) << "unlocked, way 0 is replaced again";
  }
}

TEST_F(CtsCacheMaintenanceTest, TouchLineFillsAndLocksAndInvalidateAllCountsTheValidLines) {
  Configure(1, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  CTS_TouchLine(kCtsSideData, 0x1000, 0, true, true);
  const CtsCacheConfig& dc = CTS_FirstLevelDataBlock();
  EXPECT_EQ(CTS_Count(dc, Counter::Unknown), 1u);
  // The exact compare also shows that the touched line is not dirty.
  EXPECT_EQ(StateOf(0x1000), kCtsLineFilled | kCtsLineDataLock | kCtsLineCodeLock);
  Apply({'R', 0x1040, -1});
  EXPECT_EQ(WayOf(dc, 0x1000), 0) << "the locked line stays";
  EXPECT_EQ(CTS_Count(dc, Counter::Misses), 1u);
  Apply({'R', 0x1010, 0});  // another set, seen first: unknown
  CTS_InvalidateAll(kCtsSideData);
  // The lines at 0x1000 and 0x1010; the lock does not protect the first from invalidation. 0x1040
  // was never filled, since the only way of its set was locked.
  EXPECT_EQ(CTS_Count(dc, Counter::Flushes), 2u);
  EXPECT_EQ(WayOf(dc, 0x1000), -1);
  EXPECT_EQ(WayOf(dc, 0x1010), -1);
  // Every line is known now: a first access misses.
  Apply({'R', 0x1020, 0});
  EXPECT_EQ(CTS_Count(dc, Counter::Misses), 2u);
  EXPECT_EQ(CTS_Count(dc, Counter::Unknown), 2u);
}

TEST_F(CtsCacheMaintenanceTest, NothingHappensWithoutTheCacheModel) {
  Configure(1, CtsReplacement::Cyclic, kCtsModeCopyBack, kCtsAllocationReadAlloc);
  Apply({'R', 0x1000, 0});
  CTS_Engine().cacheModel = false;
  CTS_InvalidateAll(kCtsSideData);
  CTS_ICacheOp(kCtsSideInstruction, 0x2000, 0);
  EXPECT_EQ(WayOf(CTS_FirstLevelDataBlock(), 0x1000), 0);
  EXPECT_EQ(CTS_Count(CTS_FirstLevelInstructionBlock(), Counter::Unknown), 0u);
  CTS_Engine().cacheModel = true;
  // With the argument 0 the operation counts an unknown access but leaves the set unknown, so the
  // next call, with -1, is unknown as well and then fills way 0.
  CTS_ICacheOp(kCtsSideInstruction, 0x2000, 0);
  EXPECT_EQ(CTS_Count(CTS_FirstLevelInstructionBlock(), Counter::Unknown), 1u);
  CTS_ICacheOp(kCtsSideInstruction, 0x2000, -1);
  EXPECT_EQ(CTS_Count(CTS_FirstLevelInstructionBlock(), Counter::Unknown), 2u) << "the fetch of an unknown set";
  EXPECT_EQ(WayOf(CTS_FirstLevelInstructionBlock(), 0x2000), 0);
}

// ---- The stride program in QEMU --------------------------------------------------------------

class CtsCacheStrideTest : public ctsstride::StrideTest {};

// The loop reads one byte of each 32-byte line of a 4096-byte array three
// times.  A data cache that holds the array sees each line first as unknown
// (the cache contents at the start of the trace are not recorded) and hits
// afterwards; one of half the size misses every access after the first
// pass's first half.
TEST_F(CtsCacheStrideTest, DataCacheMissesFollowTheArraySizeAgainstTheCacheSize) {
  using ctsstride::kLines;
  using ctsstride::kPasses;
  struct Case {
    const char* name;
    ctsstride::DataCache dc;
    std::uint32_t unknown, misses, hits;
  };
  // Each cache is given as sets, ways and replacement; 128 * 1 * 32 bytes are 4 KB. The loop makes
  // 3 * 128 = 384 accesses. At 2 KB the first 64 are unknown and the other 320 miss. With 32 sets
  // of two ways, four lines share each set, and LRU always evicts the one needed soonest.
  const Case cases[] = {
      {"direct-mapped, 4 KB: N = S", {128, 1, CtsReplacement::Cyclic}, kLines, 0, (kPasses - 1) * kLines},
      {"direct-mapped, 8 KB: N < S", {256, 1, CtsReplacement::Cyclic}, kLines, 0, (kPasses - 1) * kLines},
      {"direct-mapped, 2 KB: N = 2S", {64, 1, CtsReplacement::Cyclic}, kLines / 2, kPasses * kLines - kLines / 2, 0},
      {"2 ways LRU, 4 KB: N = S", {64, 2, CtsReplacement::Lru}, kLines, 0, (kPasses - 1) * kLines},
      {"2 ways LRU, 2 KB: N = 2S", {32, 2, CtsReplacement::Lru}, kLines / 2, kPasses * kLines - kLines / 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An ASSERT that fails inside Open ends only Open; this wrapper stops the test as well.
    ASSERT_NO_FATAL_FAILURE(Open(c.dc));
    ASSERT_EQ(CTS_Execute(CtsMode::Goto, EndPosition(), 0), 1);
    ASSERT_NE(CTS_AnalysisCell(), nullptr);
    EXPECT_EQ(CTS_AnalysisCell()->trackingLevel, 3) << "the registers of the start snapshot";
    ASSERT_NE(Dc(), nullptr);
    EXPECT_EQ(DcCount(CtsCacheCounter::Unknown), c.unknown) << "first accesses to each way of a set";
    EXPECT_EQ(DcCount(CtsCacheCounter::Misses), c.misses);
    EXPECT_EQ(DcCount(CtsCacheCounter::Hits), c.hits);
    EXPECT_EQ(DcCount(CtsCacheCounter::Victims), c.misses) << "each miss evicts a line of the array";
    // The loop only reads the array, so a write of either kind would mean an access that is not
    // the program's.
    EXPECT_EQ(DcCount(CtsCacheCounter::Writes) + DcCount(CtsCacheCounter::Nawrites), 0u);
    // The per-granule misses of the array's pages sum to the same figure,
    // each line's first byte counted.
    std::uint32_t entryMisses = 0, entryHits = 0;
    for (std::uint32_t a = 0x10001060; a < 0x10001060 + ctsstride::kArrayBytes; a += ctsstride::kLine) {
      const CtsPage* page = CTS_GetPage(a, a, false);
      ASSERT_NE(page, nullptr);
      const CtsCounterBlock* block = page->counters[kCtsSlotData];
      ASSERT_NE(block, nullptr);
      // Start and step are multiples of 32, so the index is 0 for every line: the entry of the one
      // byte that the loop reads.
      const CtsCounterEntry& e = block->entries[(a & 31) >> page->granuleShift];
      entryMisses += e.misses;
      entryHits += e.hits;
    }
    EXPECT_EQ(entryMisses, c.misses);
    EXPECT_EQ(entryHits, c.hits);
    // The line fills of the misses are on the bus; the unknown accesses as
    // unknown transfers of their byte.
    const CtsBusStatistics& bus = CTS_CurrentContext().statistics;
    EXPECT_EQ(bus.transfers[0][static_cast<std::size_t>(CtsBusKind::ReadLine)], c.misses);
    EXPECT_EQ(bus.transfers[0][static_cast<std::size_t>(CtsBusKind::Unknown)], c.unknown);
    // A replay from a checkpoint ends with the same caches as the first one.
    const CtsCacheConfig first = *Dc();
    const std::vector<std::uint32_t> tags(first.tagWords, first.tagWords + first.sets * first.ways);
    const std::vector<std::uint8_t> states(first.lineStates, first.lineStates + first.sets * first.ways);
    ASSERT_EQ(CTS_Execute(CtsMode::Goto, EndPosition() / 2, 0), 1);
    // Fewer accesses at the halfway point prove that the replay really went back, so the equality
    // after the second run to the end is not that of an untouched cache.
    EXPECT_LT(DcCount(CtsCacheCounter::Hits) + DcCount(CtsCacheCounter::Misses), c.hits + c.misses);
    ASSERT_EQ(CTS_Execute(CtsMode::Goto, EndPosition(), 0), 1);
    EXPECT_EQ(Dc()->counters, first.counters);
    EXPECT_EQ(std::vector<std::uint32_t>(Dc()->tagWords, Dc()->tagWords + first.sets * first.ways), tags);
    EXPECT_EQ(std::vector<std::uint8_t>(Dc()->lineStates, Dc()->lineStates + first.sets * first.ways), states);
    // Gives the next case a fresh fixture. The order keeps the pairs intact: the SetUp after the
    // last case is matched by the TearDown that the framework calls.
    TearDown();
    SetUp();
  }
}

// The branches that the replay counts are the program's: every transfer
// instruction (jump, branch, call, return) of QEMU's run counts as taken
// when the next executed address is not the following word, else as not
// taken; the last instruction is counted by a fetch that never comes.
TEST_F(CtsCacheStrideTest, TakenAndNotTakenBranchesAreThoseOfTheExecLog) {
  ASSERT_NO_FATAL_FAILURE(Open({128, 1, CtsReplacement::Cyclic}));
  std::ifstream in(ctsstride::kFixtures + "stride.bin", std::ios::binary);
  const std::vector<std::uint8_t> text{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(text.empty());
  std::uint32_t taken = 0, notTaken = 0;
  // Stops one short of the end, since the last instruction has no successor to tell whether it was
  // taken.
  for (std::size_t i = 0; i + 1 < pcs_.size(); ++i) {
    // The image is loaded at 0x10000000, so the difference is the offset into the file.
    const std::uint32_t offset = pcs_[i] - 0x10000000u;
    // All four bytes of the instruction must lie in the image before the decoder gets a pointer to
    // them.
    ASSERT_LE(offset + 4, text.size());
    DecodedInstruction d{};
    DIS_DecodeOpcode(AddressValue{pcs_[i], 0}, &text[offset], 0, d);
    if (!(d.flags & kCtsClassBranches)) continue;
    // The conditional picks one of the two counters itself, and the increment applies to it. A
    // branch at 0x10000010 followed by 0x10000014 counts as not taken.
    ++(pcs_[i + 1] != pcs_[i] + 4 ? taken : notTaken);
  }
  // Keeps the comparison below from passing on empty counts, as when no instruction was recognised
  // as a branch.
  ASSERT_GT(taken, ctsstride::kLines) << "the loops' backward branches";
  ASSERT_GT(notTaken, 0u) << "the loops' exits";
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, EndPosition(), 0), 1);
  const CtsContextCounters& c = CTS_CurrentContext().counters;
  EXPECT_EQ(c.taken, taken);
  EXPECT_EQ(c.nottaken, notTaken);
  // Instructions are counted when they run, so the last one is included here, unlike in the branch
  // counts.
  EXPECT_EQ(c.instrs, pcs_.size());
}

}  // namespace
