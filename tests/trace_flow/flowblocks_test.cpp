// The flow cache of derived views: blocks, entries and their lock rule, the
// generator's walk back and time budget, FLOWPROCESS, and the record
// utilities around it (mnemonics, block lookup, fills, state initialisers).
//
// The views here decode with the counting decoder of the test support: a
// frame of type 10 synchronises, a type-1 frame met before needs context
// from the block before, a type-3 frame is an error and a type-4 frame a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/host/trap.h"
#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "tests/support/flow_source.h"
#include "tests/support/kvn_test.h"
#include "tests/support/sim_debugger.h"
#include "trace/core/analyzer.h"
#include "trace/art.h"
#include "trace/core/tracemethod.h"
#include "trace/flow/flowexpand.h"
#include "trace/flow/flowview.h"
#include "trace/items/columns.h"
#include "trace/methods/anahw.h"
#include "window/wininput.h"

namespace {

// Checks how derived flow views are cut into blocks, decoded, cached and evicted, by running
// made-up frames through a counting decoder and comparing cells, entry states, lock counts and
// decoder calls. A typical test builds frames, lets View attach them to the source and allocate
// the cache, then reads through ReadCell, which runs the generator and picks out one cell. The
// decoder control and the fake clock step are global, so the fixture resets them around each test,
// and hooks set there observe or delay single decoder calls. The constant must stay equal to the
// block size of the cache and a power of two, because cell indexes are masked with it.
constexpr std::int32_t kBlock = 512;

// The fake clock moves this far per decoder call.
std::uint64_t g_msPerCall = 0;
// Installed as the decoder's hook, this makes time pass by decoder calls instead of real time. The
// point at which a timed read gives up then depends on the number of calls, not on the speed of
// the host.
void AdvanceClock(TraceObject*, std::int32_t) { FakeClock::AdvanceMs(g_msPerCall); }

// What a view's reader does: the block of the record decoded, then its cell.
struct ReadResult {
  int rc = 0;
  FlowCell cell;
};
// Records count from 0 here, whatever the first record of the view is. The cell is fetched even
// when the generator answers an error or "later", so a caller has to look at rc before trusting
// it. If the view has no such block, the cell keeps its default value. Record 2055 is 4 * 512 + 7,
// so it gives cell 7 of block 4.
ReadResult ReadCell(TraceObject& view, std::int32_t record, std::uint32_t mask = 0) {
  ReadResult out;
  out.rc = ANA_GenerateFlow(&view, record, mask, &ANA_InitFlowFramesState, &CountingFlowDecoder,
                            &ANA_FillCellsFromRecords);
  std::int32_t count = 0;
  if (FlowCell* cells = ANA_GetFlowBlock(&view, record, &count)) out.cell = cells[record & (kBlock - 1)];
  return out;
}

// Read callback of the views. It gets record numbers in the view's own numbering and subtracts
// First() to reach the zero-based ones of ReadCell: with a view starting at -40, record -40
// becomes 0. Only the return code carries information; the record itself is handed back cleared.
int ReadRecord(TraceObject* view, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  TRACE_ClearRecord(*out);
  return ReadCell(*view, record - view->First(), mask).rc;
}

// Frames: a synchronisation every `syncEvery` records (never when 0, but
// always at record 0), type-1 frames in between, an error frame at each of
// `errorsAt` and a gap frame at each of `gapsAt`.
std::vector<std::pair<std::uint8_t, std::uint32_t>> Frames(std::int32_t n, std::int32_t syncEvery,
                                                           std::vector<std::int32_t> errorsAt = {},
                                                           std::vector<std::int32_t> gapsAt = {}) {
  std::vector<std::pair<std::uint8_t, std::uint32_t>> f(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const bool sync = i == 0 || (syncEvery && i % syncEvery == 0);
    // Payloads are chosen so that a cell shows where it came from. A synchronisation at record 640
    // carries 0x1000 + 16 * 640 = 0x3800, while type-1 frames carry the steps 1 to 5 in turn, so
    // record 7 carries 3.
    f[static_cast<std::size_t>(i)] = sync ? std::pair<std::uint8_t, std::uint32_t>{10, 0x1000u + 16u * static_cast<std::uint32_t>(i)}
                                          : std::pair<std::uint8_t, std::uint32_t>{1, 1u + static_cast<std::uint32_t>(i % 5)};
  }
  // These lists are applied after the regular pattern and replace what is there, even a
  // synchronisation. Gaps come last and win where both lists name the same record. The indexes are
  // not range-checked, so each must be below n.
  for (std::int32_t e : errorsAt) f[static_cast<std::size_t>(e)] = {3, 0};
  for (std::int32_t e : gapsAt) f[static_cast<std::size_t>(e)] = {4, 0};
  return f;
}

// The value the counting decoder gives record i of Frames(n, 0).
std::uint32_t UnsyncedValue(std::int32_t i) {
  // A record shows the address reached before its own step is added. Record 1 is at 0x1001, one
  // past the synchronisation at record 0; record 3 is at 0x1001 + 2 + 3 = 0x1006, its own step of
  // 4 counting from record 4 on.
  std::uint32_t v = 0x1000 + 1;
  for (std::int32_t j = 1; j < i; ++j) v += 1u + static_cast<std::uint32_t>(j % 5);
  return v;
}

// The status of the entry of a block, 255 when the block has none.
int Status(const FlowViewCache& c, std::int32_t block) {
  const FlowCacheEntry* e = c.blocks[static_cast<std::size_t>(block)].entry;
  return e ? e->status : 255;
}

// Compares raw bytes, so a field added to the cell later is covered without a change here. It also
// means that padding, if the type has any, takes part in the result.
bool SameCell(const FlowCell& a, const FlowCell& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs the action and turns a trap into the help key of the message line. An empty result means
// that the action came back normally. Other kinds of exception are not caught and fail the test.
std::string ErrorKey(auto&& action) {
  try {
    action();
  } catch (const TrapJump&) {
    return std::string(WIN_MessageHelpKey());
  }
  return {};
}

// Base of the cache tests. The decoder control is global and may hold a hook or a failure
// position, so it is reset before and after each test; a hook left behind would run inside the
// decoder calls of the next one.
class FlowBlocksTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    CountingDecoder() = CountingDecoderControl{};
    g_msPerCall = 0;
  }
  void TearDown() override {
    CountingDecoder() = CountingDecoderControl{};
    KvnTest::TearDown();
  }
  // A program-flow view over the frames, its cache allocated.
  TraceObject& View(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& frames, std::int32_t first = 0) {
    src_.SetFrames(frames, first);
    TraceObject& v = src_.MakeView(&ANA_FlowViewState, &ReadRecord);
    // The state callback is what allocates the cache, so it has to run before Cache() is used,
    // which dereferences the pointer without a check. An answer of -1 stands for a source that
    // can't be read.
    EXPECT_NE(v.stateFn(&v, nullptr), -1);
    return v;
  }
  static FlowViewCache& Cache(TraceObject& v) { return *ANA_FlowCacheOf(&v); }
  FlowTestSource src_;
};

TEST_F(FlowBlocksTest, BlocksCoverTheViewAndGrowWithLargeTraces) {
  struct Case {
    std::int32_t capacity;
    int shift;
  };
  const Case cases[] = {{0, 9}, {100, 9}, {1'000'000, 9}, {10'000'000, 9}};
  for (const Case& k : cases) {
    TraceObject v;
    ANA_InitObject(&v);
    ASSERT_EQ(ANA_AllocFlowCache(&v, k.capacity), 1) << k.capacity;
    FlowViewCache& c = *ANA_FlowCacheOf(&v);
    EXPECT_EQ(c.shift, k.shift) << k.capacity;
    EXPECT_EQ(c.blockSize, 1 << k.shift);
    // One block more than the whole blocks in the capacity, so that a remainder has a place and an
    // empty view still has block 0. A capacity of 1'000'000 gives 1953 + 1 blocks, a capacity of 0
    // gives one.
    EXPECT_GE(static_cast<std::int64_t>(c.blocks.size()), (std::int64_t{k.capacity} >> k.shift) + 1);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(c.entries[i].block, -1);
      // Each entry owns a fixed slice of one shared cell array: with blocks of 512, entry 2 begins
      // at cell 1024. Moving an entry to another block changes what the slice holds, never where
      // it lies.
      EXPECT_EQ(c.entries[i].cells, c.cells.data() + i * static_cast<std::size_t>(c.blockSize));
    }
    EXPECT_EQ(c.blocks[0].state, &c.states[0]);
    EXPECT_EQ(ANA_FlowStartAddress().offset, 0xffffffffu);
  }
}

TEST_F(FlowBlocksTest, RecordZeroWithAFlowStartDecodesSynchronisedFromTheFirstRecord) {
  // No synchronisation frame at all: only the FLOWSTART address can start it.
  std::vector<std::pair<std::uint8_t, std::uint32_t>> frames(700, {0, 0});
  struct Case {
    bool start;
    bool decoded;
  };
  for (const Case k : {Case{false, false}, Case{true, true}}) {
    TraceObject& v = View(frames);
    // Must be set before the first read, since the decoder state for record 0 takes the address in
    // when it is initialised. The offset 0xffffffff means that no start is set. Each round makes
    // its view anew, so no block decoded under the other setting is left.
    ANA_FlowStartAddress() = k.start ? AddressValue{0x2000, 0x11100000} : AddressValue{0xffffffffu, 0};
    const ReadResult r = ReadCell(v, 0);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ((r.cell.flags & kCellDecoded) != 0, k.decoded);
    if (k.decoded) {
      EXPECT_EQ(r.cell.runAddress, 0x2000u);
      // Record 699 lies in block 1, so this also checks that the state at the end of block 0 is
      // carried over. Each frame moves the address by one: 0x2000 + 699 = 0x22BB.
      EXPECT_EQ(ReadCell(v, 699).cell.runAddress, 0x2000u + 699u);
      EXPECT_EQ(Status(Cache(v), 0), kFlowEntryFinal);
      EXPECT_TRUE(Cache(v).blocks[0].anchored);
    }
  }
}

TEST_F(FlowBlocksTest, LastBlockOfAViewCountsTheRemainder) {
  TraceObject& v = View(Frames(3 * kBlock + 100, 64), 50);
  // The fill reads the source from its first record on.
  const ReadResult r = ReadCell(v, 3 * kBlock + 99);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.cell.flags & 0xF, 1u);
  // Record 1635 is a multiple of 5, so its payload is 1 + 0 = 1. It is no synchronisation either,
  // the last one before it being at 1600. The source starts at record 50, so a fill that ignored
  // this would fetch another frame.
  EXPECT_EQ(r.cell.raw, 1u + (3 * kBlock + 99) % 5);
  struct Case {
    std::int32_t record;
    std::int32_t count;
    bool cells;
  };
  const Case cases[] = {{0, kBlock, true},           {kBlock - 1, kBlock, true}, {3 * kBlock, 100, true},
                        {3 * kBlock + 99, 100, true}, {3 * kBlock + 100, 0, false}, {-1, 0, false}};
  for (const Case& k : cases) {
    // Starts at a value that no answer uses, which shows that the count is written on refusal too:
    // records -1 and 3 * 512 + 100 must give a count of 0 along with the null pointer.
    std::int32_t count = -7;
    FlowCell* cells = ANA_GetFlowBlock(&v, k.record, &count);
    EXPECT_EQ(count, k.count) << k.record;
    EXPECT_EQ(cells != nullptr, k.cells) << k.record;
  }
}

TEST_F(FlowBlocksTest, UnresolvedContextIsNotFinalAndTheNextReadWalksBack) {
  // Synchronised only at record 0: every later block needs context.
  TraceObject& v = View(Frames(6 * kBlock, 0));
  // A single decoder call uses up the time budget of the read. The generator gets as far as
  // decoding block 4 without context and has no time left to walk back.
  g_msPerCall = 150;
  CountingDecoder().onCall = &AdvanceClock;  // a timed read gives up after the first block
  const std::int32_t record = 4 * kBlock + 7;
  EXPECT_EQ(ReadCell(v, record, kFlowReadTimed).rc, kFlowReadLater);
  FlowViewCache& c = Cache(v);
  EXPECT_EQ(c.blocksDecoded, 1u);
  const FlowBlockDesc& d = c.blocks[4];
  ASSERT_TRUE(d.entry);
  EXPECT_EQ(d.entry->status, kFlowEntryOpen);
  // The value 0xF in state word 1 goes with a block start whose context is still missing. The
  // entry therefore stays open instead of final, and the next read has to resolve it. A block
  // whose start is settled has 0 there, as the next test expects.
  EXPECT_EQ(d.state->word[1], 0xFu);
  EXPECT_EQ(c.deadline, 0);

  CountingDecoder().onCall = nullptr;
  const ReadResult r = ReadCell(v, record);
  EXPECT_EQ(r.rc, 0);
  EXPECT_GT(c.blocksDecoded, 5u);
  EXPECT_EQ(Status(c, 4), kFlowEntryFinal);
  EXPECT_TRUE(c.blocks[4].anchored);
  // The walk back reaches the synchronisation at record 0 and carries the address forward over
  // four blocks. For record 2055 that is 0x1001 plus the 2054 steps before it, which add up to
  // 6164, so 0x2815.
  EXPECT_EQ(r.cell.runAddress, UnsyncedValue(record));
}

TEST_F(FlowBlocksTest, ATraceThatNeverSynchronisesIsFinalFromRecordZeroOn) {
  std::vector<std::pair<std::uint8_t, std::uint32_t>> frames(8 * kBlock, {1, 2});
  TraceObject& v = View(frames);
  EXPECT_EQ(ReadCell(v, 6 * kBlock).rc, 0);
  FlowViewCache& c = Cache(v);
  EXPECT_EQ(Status(c, 6), kFlowEntryFinal);
  EXPECT_EQ(c.blocks[6].state->word[1], 0u);
  // The walk back ends at record 0, where there is nothing earlier to ask. At most two decodes for
  // each of the blocks 0 to 6 are allowed: one that finds context missing and one with the state
  // from the block before.
  EXPECT_LE(c.blocksDecoded, 2u * 7u);
  const std::uint64_t before = c.blocksDecoded;
  EXPECT_EQ(ReadCell(v, 3 * kBlock).rc, 0);
  EXPECT_EQ(c.blocksDecoded, before);
  // The next block goes on from the anchored state before it.
  EXPECT_EQ(ReadCell(v, 7 * kBlock).rc, 0);
  EXPECT_EQ(c.blocksDecoded, before + 1);
  EXPECT_EQ(Status(c, 7), kFlowEntryFinal);
}

// Views of system-trace streams decode each block with 100 records of
// overlap: a block is final only once the block after it was decoded.
struct OverlapSeen {
  std::int32_t first;
  // The two previous values stay -1 when the decoded block is the first one or when the block
  // before has no entry, which keeps those cases apart from a real status or lock count.
  int status, previousStatus, previousLocks;
  bool spare;
  std::uint32_t control, payload;  // of the first record's cell
};
std::vector<OverlapSeen> g_overlapSeen;
// Looks at the cache from inside a decoder call, the only moment at which the decoding status and
// the temporary locks can be seen; after the read they are gone. It relies on the generator having
// given the block its entry before it calls the decoder.
void SeeOverlap(TraceObject* view, std::int32_t first) {
  FlowViewCache& c = *ANA_FlowCacheOf(view);
  const FlowBlockDesc& d = c.blocks[static_cast<std::size_t>(first / kBlock)];
  const FlowCell& cell = d.entry->cells[first & (kBlock - 1)];
  OverlapSeen seen{first, d.entry->status, -1, -1, d.entry == &c.entries[kFlowSpareEntry], cell.flags & 0xFF,
                   cell.raw};
  if (first >= kBlock) {
    if (const FlowCacheEntry* p = c.blocks[static_cast<std::size_t>(first / kBlock - 1)].entry) {
      seen.previousStatus = p->status;
      seen.previousLocks = p->locks;
    }
  }
  g_overlapSeen.push_back(seen);
}

TEST_F(FlowBlocksTest, OverlapBlocksFinishTheBlockBefore) {
  const auto frames = Frames(6 * kBlock, kBlock);
  TraceObject& v = View(frames);
  FlowViewCache& c = Cache(v);
  c.overlap = 100;
  CountingDecoder().stampCalls = true;
  CountingDecoder().onCall = &SeeOverlap;
  g_overlapSeen.clear();
  struct Step {
    std::int32_t block;                     // read
    std::vector<std::int32_t> decoded;      // first records of the decoder calls
    std::vector<std::uint8_t> status;       // of blocks 0-5 afterwards (255 no entry)
  };
  const std::uint8_t kNone = 255;
  // The steps build on each other and can't be reordered. In the status lists 1 is final and 2 is
  // waiting for the block after. Reading block 1 decodes blocks 1 and 2: the overlap makes block 1
  // final and leaves block 2 waiting until the second step decodes block 3.
  const Step steps[] = {
      {1, {kBlock, 2 * kBlock}, {kNone, 1, 2, kNone, kNone, kNone}},
      // Block 2 depends on block 3: that is decoded first.
      {2, {3 * kBlock}, {kNone, 1, 1, 2, kNone, kNone}},
      // The last block needs nothing after it.
      {5, {5 * kBlock}, {kNone, 1, 1, 2, kNone, 1}},
      // Block 4 finishes block 3; block 5 is final: decoded again into the
      // spare entry for block 4.
      {4, {4 * kBlock, 5 * kBlock}, {kNone, 1, 1, 1, 1, 1}},
  };
  for (const Step& k : steps) {
    g_overlapSeen.clear();
    // Taken before the read, for the step that reads block 4. There block 5 is decoded a second
    // time, and its existing entry and cells must come out unchanged, because readers may already
    // have used them as final.
    const FlowCell last = c.blocks[5].entry ? c.blocks[5].entry->cells[7] : FlowCell{};
    const FlowCacheEntry* lastEntry = c.blocks[5].entry;
    ASSERT_EQ(ReadCell(v, k.block * kBlock + 3).rc, 0) << k.block;
    std::vector<std::int32_t> decoded;
    for (const OverlapSeen& s : g_overlapSeen) decoded.push_back(s.first);
    EXPECT_EQ(decoded, k.decoded) << k.block;
    for (std::size_t b = 0; b < 6; ++b) {
      EXPECT_EQ(c.blocks[b].entry ? c.blocks[b].entry->status : kNone, k.status[b]) << k.block << " block " << b;
    }
    for (const OverlapSeen& s : g_overlapSeen) {
      EXPECT_EQ(s.status, kFlowEntryDecoding);
      // The decoder sees the source's frames, in the spare entry too.
      EXPECT_EQ(s.control, frames[static_cast<std::size_t>(s.first)].first) << s.first;
      EXPECT_EQ(s.payload, frames[static_cast<std::size_t>(s.first)].second) << s.first;
      // The block before, still depending on this one, is held.
      if (s.previousStatus == kFlowEntryDepends) {
        // Decoding this block still has to finish the one before, so that entry must not be given
        // away in the meantime. Exactly one lock is expected; a second one would outlive the read
        // and fail the check after the loop.
        EXPECT_EQ(s.previousLocks, 1) << s.first;
      }
      EXPECT_EQ(s.spare, k.block == 4 && s.first == 5 * kBlock) << s.first;
    }
    if (k.block == 4) {
      EXPECT_EQ(c.blocks[5].entry, lastEntry);
      EXPECT_TRUE(SameCell(c.blocks[5].entry->cells[7], last));
      EXPECT_EQ(c.entries[kFlowSpareEntry].block, -1);
    }
  }
  for (const FlowCacheEntry& e : c.entries) EXPECT_EQ(e.locks, 0);
}

TEST_F(FlowBlocksTest, SystemTraceViewsOverlapBlocksInTheDecodingModes) {
  struct Case {
    int mode;
    std::int32_t overlap;
    bool large;  // the large flow work buffer
  };
  const Case cases[] = {{-1, 100, false}, {1, 100, false}, {2, 100, false}, {3, 100, false}, {4, 100, false},
                        {5, 0, false},    {6, 0, false},   {7, 0, true}};
  for (const Case& k : cases) {
    // The settings are global and are read when the view is made or its state callback runs, so
    // they are put in place first. Starting from defaults in each round leaves the decode mode as
    // the one difference between the cases.
    SYSTRACE_Settings() = SystraceSettings{};
    SYSTRACE_Settings().decodeMode = k.mode;
    src_.SetSamples(std::vector<std::uint8_t>(700, 3));
    src_.Source().options = 0;
    TraceObject& v = src_.MakeView(&ANA_SystemTraceViewState, nullptr);
    EXPECT_NE(v.stateFn(&v, nullptr), -1) << k.mode;
    ASSERT_TRUE(ANA_FlowCacheOf(&v)) << k.mode;
    EXPECT_EQ(Cache(v).overlap, k.overlap) << k.mode;
    EXPECT_EQ(Cache(v).recordCount, 700) << k.mode;
    EXPECT_EQ((v.options & 4) != 0, k.large) << k.mode;
  }
  SYSTRACE_Settings() = SystraceSettings{};
}

TEST_F(FlowBlocksTest, TheArtFlowCacheFollowsTheArtData) {
  TraceObject view;
  ANA_InitView(&view, &ART_Source(), &ANA_UpdateArtFlowCache, nullptr);
  const std::uint8_t code[4] = {0x3a, 0x88, 0x00, 0x00};
  ART_RecordHllStep(AddressValue{0x1000, 0x11100000}, 4, code, false);
  // New data: the cache is made for the ART depth.
  ASSERT_EQ(view.stateFn(&view, nullptr), 1);
  ASSERT_TRUE(ANA_FlowCacheOf(&view));
  // The capacity comes from the depth of the ART, not from the single step recorded so far, while
  // the record count follows the data. The callback answers 1 after new data and 0 when nothing
  // has changed, and in the second case it must keep the same cache.
  EXPECT_EQ(Cache(view).capacity, 65536);
  EXPECT_EQ(Cache(view).recordCount, ART_Source().Last() - ART_Source().First() + 1);
  FlowViewCache* before = ANA_FlowCacheOf(&view);
  EXPECT_EQ(view.stateFn(&view, nullptr), 0);
  EXPECT_EQ(ANA_FlowCacheOf(&view), before);
  ART_RecordHllStep(AddressValue{0x1004, 0x11100000}, 4, code, false);
  EXPECT_EQ(view.stateFn(&view, nullptr), 1);
  EXPECT_EQ(Cache(view).recordCount, ART_Source().Last() - ART_Source().First() + 1);
}

TEST_F(FlowBlocksTest, TimeLimitedReadsAnswerLaterUntilTheBlockIsDone) {
  TraceObject& v = View(Frames(40 * kBlock, 0));
  g_msPerCall = 9;
  CountingDecoder().onCall = &AdvanceClock;
  const std::int32_t record = 39 * kBlock;
  std::vector<int> answers;
  ReadResult r;
  // Each timed read may stop early but has to keep what it has decoded, or the walk over 39 blocks
  // at 9 ms a call would start afresh each time. The limit of 100 reads turns missing progress
  // into a failed check instead of an endless loop.
  for (int i = 0; i < 100; ++i) {
    r = ReadCell(v, record, kFlowReadTimed);
    answers.push_back(r.rc);
    if (r.rc != kFlowReadLater) break;
  }
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers.front(), kFlowReadLater);
  EXPECT_EQ(answers.back(), 0);
  EXPECT_EQ(Status(Cache(v), 39), kFlowEntryFinal);
  CountingDecoder().onCall = nullptr;
  TraceObject& w = View(Frames(40 * kBlock, 0));
  // The same record read in one go on a fresh view must give the same bytes, so interrupting the
  // decoding leaves no trace in the result.
  EXPECT_TRUE(SameCell(ReadCell(w, record).cell, r.cell));
}

TEST_F(FlowBlocksTest, RandomReadsGiveTheCellsOfOneSequentialDecode) {
  const std::int32_t n = 9 * kBlock + 333;
  const auto frames = Frames(n, 700, {900, 2600, 4000});
  std::vector<FlowCell> sequential(static_cast<std::size_t>(n));
  {
    TraceObject& v = View(frames);
    // Going forward, each block finds the finished state of the one before, so the 4941 records
    // take exactly ten decodes, one per block. The three error frames lie in the blocks 1, 5 and 7
    // and are counted once each.
    for (std::int32_t b = 0; b < n; b += kBlock) {
      ASSERT_EQ(ReadCell(v, b).rc, 0);
      std::int32_t count = 0;
      const FlowCell* cells = ANA_GetFlowBlock(&v, b, &count);
      std::copy(cells, cells + count, sequential.begin() + b);
    }
    EXPECT_EQ(Cache(v).blocksDecoded, 10u);
    EXPECT_EQ(Cache(v).errors, 3u);
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> pick(0, n - 1);
  // The small read mode has four entries for ten blocks, so blocks are evicted and decoded again
  // all the time. The comparison thus also covers restarting from the states kept for blocks whose
  // cells are gone. The fixed seed makes a failure repeatable.
  for (const std::uint32_t mask : {0u, kFlowReadSmall}) {
    TraceObject& v = View(frames);
    for (int k = 0; k < 300; ++k) {
      const std::int32_t i = pick(random);
      ASSERT_EQ(ReadCell(v, i, mask).rc, 0);
      // Every cell of the record's block is the sequential one.
      std::int32_t count = 0;
      const std::int32_t b = i & ~(kBlock - 1);
      const FlowCell* cells = ANA_GetFlowBlock(&v, i, &count);
      for (std::int32_t j = 0; j < count; ++j) {
        ASSERT_TRUE(SameCell(cells[j], sequential[static_cast<std::size_t>(b + j)]))
            << "record " << b + j << " read " << i << " mask " << mask;
      }
    }
  }
}

TEST_F(FlowBlocksTest, ARandomReadDecodesOneBlockUnlessItNeedsTheBlockBefore) {
  struct Case {
    std::int32_t syncEvery;
    std::uint64_t decoded;  // per read of a block far from the others
  };
  // Synchronised at each block start: the block alone.  Else the block
  // first, then (its start needing context) the block before and it again.
  for (const Case k : {Case{kBlock, 1}, Case{100, 3}}) {
    TraceObject& v = View(Frames(50 * kBlock, k.syncEvery));
    for (const std::int32_t record : {37 * kBlock + 5, 12 * kBlock + 400, 49 * kBlock, 23 * kBlock}) {
      const std::uint64_t before = Cache(v).blocksDecoded;
      EXPECT_EQ(ReadCell(v, record).rc, 0);
      EXPECT_EQ(Cache(v).blocksDecoded - before, k.decoded) << record;
      // Read again: nothing more to decode.
      EXPECT_EQ(ReadCell(v, record + 1).rc, 0);
      EXPECT_EQ(Cache(v).blocksDecoded - before, k.decoded) << record;
    }
  }
}

TEST_F(FlowBlocksTest, TheWalkBackStepsOverTheAnalyzersClusterOfBlocks) {
  struct Case {
    bool present;
    int variantByte;
    int cluster;
    std::vector<std::int32_t> firstDecoded;  // first records of the first decoder calls
  };
  // Blocks that synchronise by themselves: without a cluster only the block
  // read is decoded; with a cluster of n, the n - 1 blocks before it first.
  const Case cases[] = {
      {false, 4, 3, {5 * kBlock}},
      {true, 3, 4, {5 * kBlock}},  // a host back-end sets no cluster
      {true, 4, 2, {4 * kBlock, 5 * kBlock}},
      {true, 1, 3, {3 * kBlock, 4 * kBlock, 5 * kBlock}},
  };
  // Static, so that the hook can fill it without capturing anything. It is cleared in each round
  // before the read, because the list is compared as a whole.
  static std::vector<std::int32_t> calls;
  for (const Case& k : cases) {
    ANA_Hardware().present = k.present;
    ANA_Hardware().variantByte = k.variantByte;
    ANA_Hardware().clusterSize = k.cluster;
    TraceObject& v = View(Frames(8 * kBlock, kBlock));
    calls.clear();
    CountingDecoder().onCall = [](TraceObject*, std::int32_t first) { calls.push_back(first); };
    EXPECT_EQ(ReadCell(v, 5 * kBlock + 9).rc, 0);
    EXPECT_EQ(calls, k.firstDecoded) << k.variantByte << " " << k.cluster;
  }
}

TEST_F(FlowBlocksTest, LockedEntriesAreNeverTaken) {
  struct Case {
    const char* name;
    std::uint32_t mask;
    int lockFirst, lockEnd;  // entries locked
    bool fails;
  };
  // Entries 0 to 3 serve small reads, 4 to 255 general ones, and 256 is the spare; lockEnd is
  // exclusive. Block 3 begins with a synchronisation (1536 is 24 * 64), so one free entry is
  // enough for it, as the last case shows with entry 4.
  const Case cases[] = {
      {"all general entries locked", 0, 4, 256, true},
      {"general entries locked, small cache read", kFlowReadSmall, 4, 256, false},
      {"small entries locked", kFlowReadSmall, 0, 4, true},
      {"small entries locked, general read", 0, 0, 4, false},
      {"one general entry free", 0, 5, 256, false},
  };
  for (const Case& k : cases) {
    TraceObject& v = View(Frames(20 * kBlock, 64));
    FlowViewCache& c = Cache(v);
    for (int i = k.lockFirst; i < k.lockEnd; ++i) c.entries[static_cast<std::size_t>(i)].locks = 1;
    const std::string key = ErrorKey([&] { ReadCell(v, 3 * kBlock, k.mask); });
    EXPECT_EQ(key, k.fails ? "!!fatal flowcache locks" : "") << k.name;
    if (!k.fails) {
      EXPECT_EQ(Status(c, 3), kFlowEntryFinal) << k.name;
    }
    // A block number of -1 means that the entry was never given to a block, so this shows that the
    // generator passed over the locked ones instead of reusing them.
    for (int i = k.lockFirst; i < k.lockEnd; ++i) EXPECT_EQ(c.entries[static_cast<std::size_t>(i)].block, -1) << k.name;
    // Nothing the generator locked stays locked after the error.
    for (int i = 0; i < 257; ++i) {
      const bool lockedByTest = i >= k.lockFirst && i < k.lockEnd;
      EXPECT_EQ(c.entries[static_cast<std::size_t>(i)].locks, lockedByTest ? 1 : 0) << k.name << " entry " << i;
    }
  }
}

TEST_F(FlowBlocksTest, SmallCacheReadsUseOnlyTheFourSmallEntriesOldestFirst) {
  TraceObject& v = View(Frames(12 * kBlock, 64));
  FlowViewCache& c = Cache(v);
  for (std::int32_t b = 0; b < 12; ++b) ASSERT_EQ(ReadCell(v, b * kBlock + 1, kFlowReadSmall).rc, 0);
  for (int i = kFlowSmallEntries; i <= kFlowSpareEntry; ++i) EXPECT_EQ(c.entries[static_cast<std::size_t>(i)].block, -1);
  std::vector<std::int32_t> held;
  for (int i = 0; i < kFlowSmallEntries; ++i) held.push_back(c.entries[static_cast<std::size_t>(i)].block);
  // Which of the four entries holds which block is not prescribed, only that the last four blocks
  // read are the ones left.
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::int32_t>{8 * kBlock, 9 * kBlock, 10 * kBlock, 11 * kBlock}));
  // A general read leaves the small entries alone.
  ASSERT_EQ(ReadCell(v, 2 * kBlock).rc, 0);
  EXPECT_EQ(c.blocks[2].entry, &c.entries[kFlowSmallEntries]);
}

TEST_F(FlowBlocksTest, ImpossibleDecodingAnswers0x600AndALaterReadCompletes) {
  TraceObject& v = View(Frames(4 * kBlock, 64));
  CountingDecoder().failAt = 2 * kBlock + 10;
  struct Case {
    std::uint32_t mask;
    bool shown;  // the pending error reaches the message line
  };
  for (const Case k : {Case{0, true}, Case{kFlowReadQuiet, false}, Case{kFlowReadTimed, false}}) {
    const std::uint32_t mask = k.mask;
    WIN_ClearMessageLine();
    // An error is left pending before each read, so the case tells whether a failed read passes it
    // on to the message line. A plain read does; a quiet or timed one, which may run in the
    // background of a display, stays silent.
    EMU_ReportError(13);
    EXPECT_EQ(ReadCell(v, 2 * kBlock, mask).rc, kFlowReadImpossible) << mask;
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), k.shown ? EMU_StatusKey(13) : "") << mask;
    EXPECT_NE(Status(Cache(v), 2), kFlowEntryFinal);
    if (const FlowCacheEntry* e = Cache(v).blocks[2].entry) {
      EXPECT_EQ(e->locks, 0);
    }
  }
  // A negative position matches no record and so turns the failure off. The failed reads left the
  // block neither final nor locked, which is what lets this read decode it on the same view
  // without a reset.
  CountingDecoder().failAt = -1;
  const ReadResult r = ReadCell(v, 2 * kBlock + 10);
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.cell.flags & kCellDecoded);
}

TEST_F(FlowBlocksTest, DecodingErrorsAddUpAndRaiseTheTraceChangeOnce) {
  TraceObject& v = View(Frames(4 * kBlock, kBlock, {10, 600, 1200, 1300}, {1100}));
  // The idle steps work off updates still pending from the setup, so that a trace change seen
  // later comes from the decoding errors.
  EMU_CoreIdleStep();
  EMU_CoreIdleStep();
  EXPECT_EQ(EMU_UpdateFlags() & kUpdTrace, 0u);
  ASSERT_EQ(ReadCell(v, 5).rc, 0);
  EXPECT_EQ(Cache(v).errors, 1u);
  EMU_CoreIdleStep();
  EXPECT_EQ(EMU_UpdateFlags() & kUpdTrace, kUpdTrace);
  ASSERT_EQ(ReadCell(v, 2 * kBlock).rc, 0);
  // The low bits count error frames and 0x40000000 marks that a gap was met. Block 2 adds the
  // errors at 1200 and 1300 to the one at 10, giving 3, and the gap at 1100 sets the mark. It then
  // stays set while block 1 raises the count to 4.
  EXPECT_EQ(Cache(v).errors, 0x40000003u);
  ASSERT_EQ(ReadCell(v, 3 * kBlock).rc, 0);
  EXPECT_EQ(Cache(v).errors, 0x40000003u);
  ASSERT_EQ(ReadCell(v, kBlock).rc, 0);
  EXPECT_EQ(Cache(v).errors, 0x40000004u);
  EMU_CoreIdleStep();
  EXPECT_EQ(EMU_UpdateFlags() & kUpdTrace, 0u);
  // A reset forgets the errors and every decoded block.
  ANA_ResetFlowCache(&v);
  EXPECT_EQ(Cache(v).errors, 0u);
  for (const FlowBlockDesc& d : Cache(v).blocks) {
    EXPECT_FALSE(d.entry);
    EXPECT_FALSE(d.saved);
  }
}

TEST_F(FlowBlocksTest, NewSourceDataStartTheViewAgain) {
  TraceObject& v = View(Frames(2 * kBlock, 64));
  ASSERT_EQ(ReadCell(v, 700).rc, 0);
  // The last synchronisation before record 700 is at 640, with address 0x3800. One more for that
  // frame and 179 for the steps of the records 641 to 699 give 0x38B4.
  EXPECT_EQ(ReadCell(v, 700).cell.runAddress, 0x1000u + 16u * 640u + 1u + [] {
    std::uint32_t s = 0;
    for (int i = 641; i < 700; ++i) s += 1u + static_cast<std::uint32_t>(i % 5);
    return s;
  }());
  src_.Set({FlowTestRecord{10, 0x500, 16, 0}, FlowTestRecord{0, 0, 16, 1}});
  EXPECT_EQ(v.stateFn(&v, nullptr), 1);
  EXPECT_EQ(Cache(v).recordCount, 2);
  EXPECT_EQ(ReadCell(v, 1).cell.runAddress, 0x501u);
  std::int32_t count = 0;
  EXPECT_EQ(ANA_GetFlowBlock(&v, 700, &count), nullptr);
  src_.SetUnreadable(true);
  EXPECT_EQ(v.stateFn(&v, nullptr), -1);
  EXPECT_EQ(v.generation, -1);
}

TEST_F(FlowBlocksTest, FlowProcessDecodesEveryBlockOfTheFlowView) {
  // The view starts at record -40, so the command has to turn block numbers into the view's own
  // record numbers. The 3587 records make seven full blocks and one of three records.
  TraceObject& v = View(Frames(7 * kBlock + 3, 0), -40);
  TraceObject* slot = &v;
  TraceSlot saved = TRACE_FlowSlot;
  TRACE_FlowSlot = &slot;
  EXPECT_EQ(ANA_FlowProcess(0), 1);
  EXPECT_EQ(Cache(v).blocksDecoded, 0u);
  EXPECT_EQ(ANA_FlowProcess(1), 1);
  FlowViewCache& c = Cache(v);
  EXPECT_EQ(c.blocksDecoded, 8u);
  for (std::int32_t b = 0; b < 8; ++b) {
    EXPECT_TRUE(c.blocks[static_cast<std::size_t>(b)].saved) << b;
    EXPECT_TRUE(c.blocks[static_cast<std::size_t>(b)].anchored) << b;
  }
  // FLOWPROCESS has to leave the general entries unused, so that going through a long trace
  // doesn't push out the blocks a window is showing. What it leaves behind are the saved states
  // checked above.
  for (int i = kFlowSmallEntries; i < 257; ++i) EXPECT_EQ(c.entries[static_cast<std::size_t>(i)].block, -1);
  // Not a derived view: nothing to do.
  v.viewFlags = 0;
  EXPECT_EQ(ANA_FlowProcess(1), 0);
  TRACE_FlowSlot = saved;
}

TEST_F(FlowBlocksTest, AUserBreakAbandonsDecodingBetweenPasses) {
  TraceObject& v = View(Frames(6 * kBlock, 0));
  WIN_SetBreakFlag(true);
  // A time-limited read does not look for a break.
  EXPECT_EQ(ReadCell(v, 4 * kBlock, kFlowReadTimed).rc, 0);
  // The timed read has finished block 4, so without this reset the next read would be answered
  // from the cache and never come to the point where a break is noticed.
  ANA_ResetFlowCache(&v);
  const std::uint64_t before = Cache(v).blocksDecoded;
  bool abandoned = false;
  try {
    ReadCell(v, 4 * kBlock);
  } catch (const TrapJump&) {
    abandoned = true;
  }
  EXPECT_TRUE(abandoned);
  EXPECT_EQ(Cache(v).blocksDecoded - before, 1u);
  for (const FlowCacheEntry& e : Cache(v).entries) EXPECT_EQ(e.locks, 0);
  EXPECT_EQ(Cache(v).deadline, 0);
  // FLOWPROCESS stops after its first read.
  WIN_SetBreakFlag(true);
  TraceObject* slot = &v;
  TraceSlot saved = TRACE_FlowSlot;
  TRACE_FlowSlot = &slot;
  EXPECT_EQ(ANA_FlowProcess(1), 1);
  TRACE_FlowSlot = saved;
  EXPECT_EQ(Cache(v).blocksDecoded - before, 2u);
  WIN_SetBreakFlag(false);
}

TEST_F(FlowBlocksTest, CycleMnemonics) {
  struct Case {
    std::uint32_t code;
    const char* text;
  };
  const Case cases[] = {{0, "       "},  {15, "       "}, {16, "lg-osmo"}, {17, "lg-osmo"}, {19, "c1-osmt"},
                        {20, "c1-osmo"},  {23, "c2-osmt"}, {24, "rd-io  "}, {27, "wr-io  "}, {29, "c2-osmo"},
                        {30, "       "},  {31, "       "}, {32, "null   "}, {33, "master "}, {34, "ovrf   "},
                        {35, "c8     "},  {36, "d8     "}, {37, "d16    "}, {38, "d32    "}, {39, "d64    "},
                        {40, "d8ts   "},  {41, "d16ts  "}, {42, "d32ts  "}, {43, "d64ts  "}, {44, "       "},
                        {45, "       "},  {46, "       "}, {47, "       "}, {48, "mc-idle"}, {49, "sr     "},
                        {50, "mc-wr  "},  {51, "sr-null"}, {52, "mc-rd  "}, {53, "sr     "}, {54, "mc-rdex"},
                        {55, "sr-dva "},  {56, "mc-rdl "}, {57, "sr     "}, {58, "mc-wrnp"}, {59, "sr-fail"},
                        {60, "mc-wrc "},  {61, "sr     "}, {62, "mc-bcst"}, {63, "sr-err "}};
  for (const Case& k : cases) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    // Only bits 8-13 count.
    r.flags = (k.code << 8) | 0xC000'00FFu;
    // Filled with a marker to show that exactly seven characters are written and no terminator
    // follows. A caller must provide the end of the string itself.
    char cell[9] = "########";
    ANA_CycleMnemonic(cell, r);
    EXPECT_EQ(std::string(cell, 7), k.text) << k.code;
    EXPECT_EQ(cell[7], '#') << k.code;
  }
}

TEST_F(FlowBlocksTest, BlockBaseAnswersPresentBlocksOnly) {
  TraceObject& v = View(Frames(2 * kBlock + 10, 64));
  std::int32_t count = -1;
  EXPECT_EQ(ANA_FlowBlockBase(&v, 5, &count), nullptr);
  EXPECT_EQ(count, 0);
  // Filled but not decoded: present, not valid.
  ANA_GetFlowBlock(&v, 2 * kBlock, &count);
  EXPECT_NE(ANA_FlowBlockBase(&v, 2 * kBlock + 3, &count), nullptr);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(ANA_FlowBlockBaseValid(&v, 2 * kBlock + 3, &count), nullptr);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(ReadCell(v, 2 * kBlock).rc, 0);
  struct Case {
    std::int32_t record;
    std::int32_t count;
    bool cells;
  };
  const Case cases[] = {{2 * kBlock, 10, true},     {2 * kBlock + 9, 10, true},  {2 * kBlock + 10, 0, false},
                        {3 * kBlock, 0, false},     {1 << 30, 0, false},         {kBlock + 1, kBlock, true},
                        {-5, 0, false}};
  for (const Case& k : cases) {
    for (auto* fn : {&ANA_FlowBlockBase, &ANA_FlowBlockBaseValid}) {
      count = -1;
      FlowCell* cells = fn(&v, k.record, &count);
      EXPECT_EQ(count, k.count) << k.record;
      EXPECT_EQ(cells != nullptr, k.cells) << k.record;
      if (cells) {
        std::int32_t n = 0;
        EXPECT_EQ(cells, ANA_GetFlowBlock(&v, k.record, &n));
      }
    }
  }
}

TEST_F(FlowBlocksTest, StateInitialisers) {
  struct Case {
    const char* name;
    FlowStateInitFn init;
    std::int32_t start;
    bool flowStart;
    std::vector<std::pair<int, std::uint32_t>> words;  // (word, value)
  };
  const std::uint32_t kNone = 0xffffffffu;
  const Case cases[] = {
      {"frames", &ANA_InitFlowFramesState, 600, true,
       {{0, 0}, {2, 600}, {3, kNone}, {4, kNone}, {5, 0x11100000}, {6, 0}, {8, 0}, {11, kNone}, {12, kNone},
        {13, 0}, {14, 1}, {15, 0}}},
      {"frames at 0 without a start", &ANA_InitFlowFramesState, 0, false, {{0, 0}, {4, kNone}, {6, 0}}},
      {"frames at 0 with a start", &ANA_InitFlowFramesState, 0, true, {{0, 1}, {4, 0x400}, {6, 0x400}}},
      {"xti", &ANA_InitXtiState, 77, false,
       {{0, 0}, {2, 77}, {4, kNone}, {5, 0x61100000}, {6, 0}, {7, 0}, {16, kNone}, {17, kNone}}},
      {"xti at 0", &ANA_InitXtiState, 0, false, {{16, 0}, {17, 0}}},
      {"stp", &ANA_InitStpState, 77, false,
       {{0, 0}, {2, 77}, {4, kNone}, {5, 0x7F100000}, {6, 0}, {7, 0}, {16, 0}, {17, 0}}},
  };
  for (const Case& k : cases) {
    ANA_FlowStartAddress() = k.flowStart ? AddressValue{0x400, 0x11100000} : AddressValue{kNone, 0};
    FlowDecoderState s;
    // Fills the state with a pattern, so that a word the initialiser fails to write shows up
    // instead of passing as 0. Words that are not listed in a case are not checked.
    s.word.fill(0x5a5a5a5a);
    EXPECT_EQ(k.init(nullptr, &s, k.start), k.start) << k.name;
    for (const auto& [word, value] : k.words) EXPECT_EQ(s.word[static_cast<std::size_t>(word)], value) << k.name << " word " << word;
  }
  EXPECT_EQ(ANA_FlowProcessBufferSize(), 4042828u);
}

TEST_F(FlowBlocksTest, FillOperationsTakeFramesAndPortSamples) {
  std::vector<FlowTestRecord> records;
  for (int i = 0; i < 6; ++i)
    records.push_back({static_cast<std::uint8_t>(0x30 + i), 0xABC00u + static_cast<std::uint32_t>(i),
                       static_cast<std::uint8_t>(i == 3 ? 16 : i), i});
  src_.Set(records, 100);
  std::vector<FlowCell> cells(4);
  // The range is half open and counts from the first record of the source, which is 100 here: 2 to
  // 6 takes the third to the sixth record. Frame type and payload go to the flags and the raw
  // value.
  ANA_FillCellsFromSource(&src_.Source(), cells.data(), 2, 6);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cells[static_cast<std::size_t>(i)].flags, 0x32u + static_cast<std::uint32_t>(i));
    EXPECT_EQ(cells[static_cast<std::size_t>(i)].raw, 0xABC02u + static_cast<std::uint32_t>(i));
  }
  // Cells are filled with 9 beforehand to show that this operation overwrites both fields: the
  // flags must become 0, and the port sample goes to the raw value.
  cells.assign(4, FlowCell{9, 9});
  ANA_CollectRecordByte(&src_.Source(), cells.data(), 1, 5);
  const std::uint32_t samples[] = {1, 2, 16, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cells[static_cast<std::size_t>(i)].flags, 0u);
    EXPECT_EQ(cells[static_cast<std::size_t>(i)].raw, samples[i]);
  }
}

}  // namespace

namespace {

TEST_F(FlowBlocksTest, TheCycleColumnNamesWexlantorBusTransactions) {
  FLOW_RegisterCacheServices();
  struct Case {
    TraceKind kind;
    std::uint32_t flags;
    const char* name;
  };
  // The kind of the object decides how the same flags are read. Code 37 is a data width for one
  // kind and a read error for the other, and the execution bit 0x1000000 gives "execute" for the
  // analyzer kind but doesn't fill in for a code without a mnemonic.
  const Case cases[] = {
      {TraceKind::Wexlantor, 37u << 8, "d16    "},
      {TraceKind::Wexlantor, (45u << 8) | 0x1000000u, "       "},  // no mnemonic, though an execution
      {TraceKind::Analyzer, 37u << 8, "rd-err "},
      {TraceKind::Analyzer, 0x1000000u, "execute"},
  };
  for (const Case& k : cases) {
    TraceObject object;
    ANA_InitObject(&object);
    object.kind = k.kind;
    TraceRecord r;
    TRACE_ClearRecord(r);
    r.flags = k.flags;
    char name[8] = {};
    ANA_CycleName(r, &object, name);
    EXPECT_STREQ(name, k.name) << static_cast<int>(k.kind) << " " << k.flags;
  }
}

// The FLOWSTART and FLOWPROCESS rows of the Analyzer group, on the
// analyzer's flow view pointed at a test source.
class FlowCommandTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    CountingDecoder() = CountingDecoderControl{};
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  void TearDown() override {
    // The test points the analyzer's own flow view at a source that is local to the test body and
    // already destroyed here. Setting up the derived objects again removes that link before the
    // simulator is torn down.
    ANA_InitDerivedObjects();
    SimDebuggerTest::TearDown();
  }
};

TEST_F(FlowCommandTest, FlowStartSetsTheStartAddressesAndFlowProcessDecodesTheFlowView) {
  FlowTestSource src;
  src.SetFrames(std::vector<std::pair<std::uint8_t, std::uint32_t>>(3 * kBlock + 5, {0, 0}));
  TraceObject& view = ANA_FlowView();
  ANA_InitView(&view, &src.Source(), &ANA_FlowViewState, &ReadRecord);
  struct Case {
    const char* line;
    std::uint32_t start, secondary;
    std::uint64_t decoded;  // blocks decoded by the command
  };
  // The order matters, as the start address stays in force between commands. Without arguments
  // FLOWSTART clears both addresses, and FLOWPROCESS with an address sets the start and then
  // decodes the 1541 records, which make four blocks.
  const Case cases[] = {
      {"Analyzer.FLOWSTART 0x1234 0x88", 0x1234, 0x88, 0},
      {"Analyzer.FLOWSTART", 0xffffffffu, 0, 0},
      {"Analyzer.FLOWPROCESS 0x2000", 0x2000, 0, 4},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(Run(k.line), "") << k.line;
    EXPECT_EQ(ANA_FlowStartAddress().offset, k.start) << k.line;
    EXPECT_EQ(ANA_FlowSecondaryStart(), k.secondary) << k.line;
    ASSERT_NE(ANA_FlowCacheOf(&view), nullptr) << k.line;
    EXPECT_EQ(ANA_FlowCacheOf(&view)->blocksDecoded, k.decoded) << k.line;
    // Reset after each command, so that the next case counts its own decodes only.
    ANA_FlowCacheOf(&view)->blocksDecoded = 0;
  }
  // Started at the FLOWSTART address, the frames without a synchronisation
  // decode from record 0 on.
  const ReadResult r = ReadCell(view, 3 * kBlock + 4);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.cell.runAddress, 0x2000u + 3 * kBlock + 4);
}

}  // namespace
