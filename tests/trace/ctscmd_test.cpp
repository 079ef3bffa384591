// The CTS group: the cache model set-up of CTS.CACHE with its refusals and
// derived values, the option exclusions, CTS.Mode and CTS.RESet, and the
// small services (random generator, model block tables, invalidation, the
// cache column of trace lists), and the trace and time base of the cache
// chart.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/test_trace.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsservice.h"
#include "trace/ctsrun.h"
#include "trace/display/chartwin.h"
#include "views/cacheview.h"
#include "views/register.h"
#include "window/windef.h"

namespace {

// Fixture whose accessors hand out references into the one cache model and option set that the
// commands write. A test runs a command line and then reads its effect in place. That state is
// shared, so tests that depend on defaults issue a RESet first.
class CtsCmdTest : public SimDebuggerTest {
 protected:
  static CtsCacheModel& M() { return CTS_CacheModel(); }
  // Index 0 is IC, 1 is DC, 2 is L2 and 3 is L3.
  static CtsCacheConfig& Cache(int i) { return M().caches[static_cast<std::size_t>(i)]; }
  // TLBs have their own numbering: 0 is ITLB, 1 is DTLB, 2 is TLB0 and 3 is TLB1.
  static CtsTlbConfig& Tlb(int i) { return M().tlbs[static_cast<std::size_t>(i)]; }
  static CtsOptions& O() { return CTS_Options(); }
};

using Field = std::function<std::uint64_t()>;

// Each row runs one setting and then checks both the reply and the stored field. For a refused
// line the field must still hold what was there before, which is why many rows first store a
// recognisable value.
TEST_F(CtsCmdTest, CacheSettingsAreCheckedBeforeTheyAreStored) {
  struct Case {
    const char* before;  // run first ("" none)
    const char* line;
    const char* key;  // "" accepted
    Field field;
    std::uint64_t value;  // of the field afterwards
  };
  // The readers look the field up when called, not when defined, so one reader can serve several
  // rows and sees the state left by the latest command.
  const Field dcSets = [] { return Cache(1).sets; };
  const Field icSets = [] { return Cache(0).sets; };
  const Field l2Width = [] { return Cache(2).lineWidth; };
  const Field icWays = [] { return Cache(0).ways; };
  const Field itlbEntries = [] { return Tlb(0).entries; };
  const Field tlb0Sets = [] { return Tlb(2).sets; };
  const Field l2Mode = [] { return Cache(2).mode; };
  const Field dcLfsr = [] { return Cache(1).lfsr; };
  const Field dtlbReplacement = [] { return Tlb(1).replacement; };
  const Field icReplacement = [] { return Cache(0).replacement; };
  // 0x10000 sets is the largest accepted count. 0x10001 is reported as too large although it is no
  // power of two either, so the range error wins. 48 is within range but no power of two, and
  // gives the syntax error. Ways have no such rule: 3 is stored. A line naming no unit acts on IC.
  // The code for LRU depends on the unit: 3 for a TLB, 6 for a cache.
  const Case cases[] = {
      {"CTS.CACHE.SETS DC 64.", "CTS.CACHE.SETS DC 48.", "##cbf_serror", dcSets, 64},
      {"CTS.CACHE.SETS DC 64.", "CTS.CACHE.SETS DC 0", "", dcSets, 0},
      {"CTS.CACHE.SETS DC 64.", "CTS.CACHE.SETS DC", "", dcSets, 0},
      {"CTS.CACHE.SETS 64.", "CTS.CACHE.SETS 0x10001", "##cbf_valtoolarge", icSets, 64},
      {"", "CTS.CACHE.SETS 0x10000", "", icSets, 0x10000},
      {"CTS.CACHE.SETS 64.", "CTS.CACHE.SETS -1", "##cbf_valtoosmall", icSets, 64},
      {"CTS.CACHE.SETS 64.", "CTS.CACHE.SETS 64. 3", "##cbf_nomorearg", icSets, 64},
      {"", "CTS.CACHE.SETS ITLB 4", "##cbf_invcomm", itlbEntries, 0},
      {"", "CTS.CACHE.SETS TLB0 8.", "", tlb0Sets, 8},
      {"", "CTS.CACHE.WAYS ITLB 4", "", itlbEntries, 4},
      {"", "CTS.CACHE.WAYS 0x10001", "##cbf_valtoolarge", icWays, 0},
      {"", "CTS.CACHE.WAYS 3", "", icWays, 3},
      {"CTS.CACHE.Width L2 32.", "CTS.CACHE.Width L2 128.", "##cbf_serror", l2Width, 32},
      {"CTS.CACHE.Width L2 32.", "CTS.CACHE.Width L2", "", l2Width, 16},
      {"CTS.CACHE.Width L2 64.", "CTS.CACHE.Width ITLB 16.", "##cbf_invcomm", l2Width, 64},
      {"CTS.CACHE.Mode L2 WT", "CTS.CACHE.Mode L2", "", l2Mode, kCtsModeCopyBack},
      {"", "CTS.CACHE.Mode L2 WriteThrough", "", l2Mode, kCtsModeWriteThrough},
      {"", "CTS.CACHE.Mode L2 MMU", "", l2Mode, kCtsModeWriteThrough},  // MMU architecture NONE
      {"CTS.CACHE.MMUA NIOS2F", "CTS.CACHE.Mode L2 MMU", "", l2Mode, kCtsModeMmu},
      {"", "CTS.CACHE.LFSR DC 255.", "", dcLfsr, 255},
      {"", "CTS.CACHE.LFSR DC 256.", "##cbf_valtoolarge", dcLfsr, 0},
      {"", "CTS.CACHE.Replacement DTLB LRU", "", dtlbReplacement, 3},
      {"", "CTS.CACHE.Replacement LRU", "", icReplacement, 6},
      {"", "CTS.CACHE.Replacement BUS0", "##cbf_invcomm", icReplacement, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Every row starts from a reset model with 16-byte lines on IC and DC, so an expected 0 means
    // the setting was never stored rather than left over from the row above.
    ASSERT_EQ(Run("CTS.CACHE.RESet"), "");
    ASSERT_EQ(Run("CTS.CACHE.Width 16."), "");
    ASSERT_EQ(Run("CTS.CACHE.Width DC 16."), "");
    if (*c.before) {
      ASSERT_EQ(Run(c.before), "");
    }
    // Run gives the help key of the error, or an empty string when the line was accepted.
    EXPECT_EQ(Run(c.line), c.key);
    EXPECT_EQ(c.field(), c.value);
  }
}

TEST_F(CtsCmdTest, DerivedValuesFollowTheSettings) {
  ASSERT_EQ(Run("CTS.CACHE.RESet"), "");
  for (const char* line : {"CTS.CACHE.SETS IC 128.", "CTS.CACHE.WAYS IC 4", "CTS.CACHE.Width IC 32.",
                           "CTS.CACHE.Replacement IC LRU", "CTS.CACHE.SETS DC 64.", "CTS.CACHE.WAYS DC 2",
                           "CTS.CACHE.Width DC 16.", "CTS.CACHE.Mode DC WT", "CTS.CACHE.Allocation DC WA",
                           "CTS.CACHE.SETS L2 256.", "CTS.CACHE.WAYS L2 8.", "CTS.CACHE.Width L2 64.",
                           "CTS.CACHE.WAYS TLB1 16.", "CTS.CACHE.CYcles BusHOM"})
    ASSERT_EQ(Run(line), "") << line;
  const CtsCacheConfig& ic = Cache(0);
  // The line width of 32 gives shift 5 (2 to the power 5) and mask 31; the 128 sets give mask 127.
  // The masks work only because both values are powers of two.
  EXPECT_EQ(ic.lineShift, 5u);
  EXPECT_EQ(ic.lineMask, 31u);
  EXPECT_EQ(ic.setMask, 127u);
  // 128 sets of 4 ways make 512 lines. The sum is the 176-byte descriptor, 2 bytes per set (256),
  // 4 bytes of tag per line (2048), 1 state byte per line (512) and a 4-byte stamp per line
  // (2048).
  EXPECT_EQ(ic.blockSize, 176u + 256u + 2048u + 512u + 2048u);  // with the LRU stamps
  EXPECT_EQ(ic.policy, 0x050505u);
  // IC has a next level because L2 was given sets; the flag goes back to 0 further down when L2 is
  // switched off.
  EXPECT_EQ(ic.hasNextLevel, 1);
  const CtsCacheConfig& dc = Cache(1);
  EXPECT_EQ(dc.policy, 0x050503u);  // WriteThrough and WriteAlloc on the first level
  // 64 sets of 2 ways make 128 lines: 128 bytes of set words, 512 of tags and 128 of states. No
  // LRU replacement was chosen for DC, so no stamps are counted.
  EXPECT_EQ(dc.blockSize, 176u + 128u + 512u + 128u);
  EXPECT_EQ(Cache(2).level, 1);
  EXPECT_EQ(Cache(2).hasNextLevel, 0);
  EXPECT_EQ(Cache(3).level, 2);
  // Each cache owns one bit, 1 shifted left by its index, so several units can be combined in one
  // mask.
  EXPECT_EQ((std::vector<std::uint8_t>{ic.unitBit, dc.unitBit, Cache(2).unitBit, Cache(3).unitBit}),
            (std::vector<std::uint8_t>{1, 2, 4, 8}));
  // TLB1 was given only ways, and these become its entries. Its block takes 16 bytes for each of
  // the 16 entries plus 96, which is 352.
  EXPECT_EQ(Tlb(3).entries, 16u);
  EXPECT_EQ(Tlb(3).blockSize, 16u * 16 + 96);
  // Giving TLB1 entries is enough to provide both first-level TLBs with a next level.
  EXPECT_EQ(Tlb(0).hasNextLevel, 1);
  EXPECT_EQ(Tlb(1).hasNextLevel, 1);
  EXPECT_EQ(M().cycleBase, 1);
  EXPECT_TRUE(M().cycleHom);
  EXPECT_FALSE(M().cycleSpecial);
  ASSERT_EQ(Run("CTS.CACHE.CYcles Special"), "");
  EXPECT_EQ(M().cycleBase, 2);
  EXPECT_TRUE(M().cycleSpecial);
  // Switching L2 off takes the next level away from IC and DC.
  ASSERT_EQ(Run("CTS.CACHE.SETS L2 0"), "");
  EXPECT_EQ(Cache(0).hasNextLevel, 0);
  EXPECT_EQ(Cache(1).hasNextLevel, 0);
  // Unified split: the data side is the instruction cache.
  EXPECT_EQ(CTS_GetCacheConfig(1), &Cache(1));
  ASSERT_EQ(Run("CTS.CACHE.L1A UnifiedSplit"), "");
  // The redirection lies in the lookup: asking for cache 1 now yields the IC descriptor, while
  // Cache(1) still names DC's own entry. Code that indexes the array directly bypasses this.
  EXPECT_EQ(CTS_GetCacheConfig(1), &Cache(0));
  // Only indices 0 to 3 name a cache; the next one yields a null pointer, which callers have to
  // expect.
  EXPECT_EQ(CTS_GetCacheConfig(4), nullptr);
}

// A definition has to be parsed completely before anything is stored. Otherwise a line refused at
// its last argument would leave a slot with a mixture of old and new values.
TEST_F(CtsCmdTest, DefineBusOverwritesItsSlotOrNothing) {
  ASSERT_EQ(Run("CTS.CACHE.RESet"), "");
  ASSERT_EQ(Run("CTS.CACHE.DefineBus BUS2 0x0--0xFFFF SIMPLE32D 50MHz 2 3"), "");
  const CtsBusConfig& b = M().buses[2];
  EXPECT_EQ(b.start, 0u);
  EXPECT_EQ(b.end, 0xFFFFu);
  // SIMPLE32D is stored as two sides and a width of 4, which is 32 bits in bytes.
  EXPECT_EQ(b.sides, 2u);
  EXPECT_EQ(b.width, 4u);
  EXPECT_EQ(b.clock, 50000000u);
  // Only two cycle counts were given, so the remaining six are filled with 1.
  EXPECT_EQ(b.cycles, (std::array<std::uint32_t, 8>{2, 3, 1, 1, 1, 1, 1, 1}));
  // The count is the highest defined slot plus one, not the number of defined buses: BUS2 alone
  // gives 3. Slots below it may therefore be undefined.
  EXPECT_EQ(M().busCount, 3);
  // The first two lines fail only at a cycle count, after a valid range, type and clock. An early
  // store would show as end 0xFF, and in the second line also as a first cycle count of 1. The
  // third names a cache instead of a bus.
  for (const char* line : {"CTS.CACHE.DefineBus BUS2 0x0--0xFF SIMPLE64 10MHz 101",
                           "CTS.CACHE.DefineBus BUS2 0x0--0xFF SIMPLE64 10MHz 1 0",
                           "CTS.CACHE.DefineBus IC"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(Run(line), "");
    EXPECT_EQ(M().buses[2].end, 0xFFFFu);
    EXPECT_EQ(M().buses[2].cycles[0], 2u);
  }
  EXPECT_EQ(Run("CTS.CACHE.DefineBus BUS2 0x0--0xFF SIMPLE64 10MHz 101"), "##cbf_valtoolarge");
  EXPECT_EQ(Run("CTS.CACHE.DefineBus BUS2 0x0--0xFF SIMPLE64 10MHz 0"), "##cbf_valtoosmall");
  // Without a type the slot is not defined any more.
  ASSERT_EQ(Run("CTS.CACHE.DefineBus BUS2 0x100--0x1FF"), "");
  // A width of 0 marks a slot as undefined. With BUS2 gone no defined slot remains, so the count
  // falls from 3 to 0.
  EXPECT_EQ(M().buses[2].width, 0u);
  EXPECT_EQ(M().buses[2].sides, 1u);
  EXPECT_EQ(M().busCount, 0);
}

TEST_F(CtsCmdTest, OptionExclusions) {
  struct Case {
    std::vector<const char*> lines;
    // UseSIM, UseMemory, UseRegister, UseCACHE, SelectiveTrace afterwards
    std::array<int, 5> expected;
  };
  // Switching an option off to satisfy a rule is not undone later. SelectiveTrace ON clears
  // memory, register and cache use; UseMemory ON then clears SelectiveTrace but brings back memory
  // alone. Likewise UseSIM OFF clears register and cache use, and UseSIM ON does not restore them.
  // In the last row the unusable word leaves UseMemory at the 0 set just before.
  const Case cases[] = {
      {{"CTS.SelectiveTrace ON"}, {1, 0, 0, 0, 1}},
      {{"CTS.SelectiveTrace ON", "CTS.UseMemory ON"}, {1, 1, 0, 0, 0}},
      {{"CTS.SelectiveTrace ON", "CTS.UseRegister ON"}, {1, 0, 1, 0, 0}},
      {{"CTS.UseSIM OFF"}, {0, 1, 0, 0, 0}},
      {{"CTS.UseSIM OFF", "CTS.UseRegister ON"}, {0, 1, 0, 0, 0}},
      {{"CTS.UseSIM OFF", "CTS.UseSIM ON"}, {1, 1, 0, 0, 0}},
      {{"CTS.UseMemory OFF", "CTS.UseMemory maybe"}, {1, 0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("CTS.RESet"), "");
    std::string trace;
    for (const char* line : c.lines) {
      trace += line;
      trace += "; ";
      // The reply is not asserted here; the options left after the whole sequence decide the case.
      Run(line);
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ((std::array<int, 5>{O().useSim, O().useMemory, O().useRegister, O().useCache, O().selectiveTrace}),
              c.expected);
  }
  // The simulator offers cache capture: UseCACHE is open, with its rules.
  const struct {
    std::vector<const char*> lines;
    int useCache, selectiveTrace;
  } useCache[] = {
      {{"CTS.Mode CACHE", "CTS.UseCACHE OFF", "CTS.UseCACHE ON"}, 1, 0},
      {{"CTS.Mode CACHE", "CTS.SelectiveTrace ON", "CTS.UseCACHE ON"}, 1, 0},
      {{"CTS.Mode CACHE", "CTS.UseSIM OFF", "CTS.UseCACHE ON"}, 0, 0},
  };
  for (const auto& c : useCache) {
    ASSERT_EQ(Run("CTS.RESet"), "");
    // Every line has to be accepted, even one without effect: with UseSIM OFF, UseCACHE ON raises
    // no error and useCache stays 0.
    for (const char* line : c.lines) ASSERT_EQ(Run(line), "") << line;
    EXPECT_EQ(O().useCache, c.useCache) << c.lines.back();
    EXPECT_EQ(O().selectiveTrace, c.selectiveTrace) << c.lines.back();
  }
}

// The simulator's cache capture: CTS.CAPTURE in the mode CACHE sets the
// cache views to SIM.CACHE's geometry with no line known, also as the
// contents at the start of the recording.
TEST_F(CtsCmdTest, TheSimulatorsCaptureGivesTheGeometryWithNoLineKnown) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  // The mode has to be CACHE before the capture runs. L2 gets sets and ways but no width, and IC
  // gets nothing at all.
  for (const char* line : {"SIM.CACHE.SETS DC 64.", "SIM.CACHE.WAYS DC 2.", "SIM.CACHE.Width DC 32.",
                           "SIM.CACHE.SETS L2 256.", "SIM.CACHE.WAYS L2 4.", "CTS.Mode CACHE", "CTS.CAPTURE"})
    ASSERT_EQ(Run(line), "") << line;
  struct Case {
    int cache;
    std::int32_t sets, ways, lineSize;
  };
  // IC was not configured and must come out as 0 throughout, while L2 shows the line size of 16
  // that applies without a width command.
  for (const Case& c : {Case{kCacheIc, 0, 0, 0}, Case{kCacheDc, 64, 2, 32}, Case{kCacheL2, 256, 4, 16}})
    for (bool shadow : {false, true}) {
      SCOPED_TRACE(std::to_string(c.cache) + (shadow ? " shadow" : ""));
      const CacheView& v = CACHE_View(c.cache, shadow);
      EXPECT_EQ((std::vector<std::int32_t>{v.sets, v.ways, v.lineSize}),
                (std::vector<std::int32_t>{c.sets, c.ways, c.lineSize}));
      EXPECT_EQ(v.valid, 0) << "no set read";
    }
}

TEST_F(CtsCmdTest, ModeAndResetRestoreTheDefaults) {
  ASSERT_EQ(Run("CTS.Mode CACHE"), "");
  EXPECT_EQ(O().mode, kCtsModeCache);
  EXPECT_TRUE(M().cacheMode);
  EXPECT_TRUE(M().simulate);
  ASSERT_EQ(Run("CTS.UseSIM OFF"), "");
  EXPECT_TRUE(M().simulate);  // cache mode simulates
  ASSERT_EQ(Run("CTS.Mode Memory"), "");
  EXPECT_TRUE(M().memoryMode);
  // UseSIM is still OFF from above, so leaving cache mode is enough to end the simulation.
  EXPECT_FALSE(M().simulate);
  EXPECT_EQ(Run("CTS.Mode Full 1"), "##cbf_nomorearg");
  // Each line moves a setting away from its default, so that the checks after the reset can tell a
  // restored value from one that was never changed.
  for (const char* line : {"CTS.UseVM ON", "CTS.UseConst OFF", "CTS.UseReadCycle OFF", "CTS.UseWriteCycle OFF",
                           "CTS.INCremental OFF", "CTS.SelectiveTrace ON", "CTS.CACHE.SETS DC 64.",
                           "CTS.CACHE.L1A Unified", "CTS.CACHE.TLBA UnifiedSplit", "CTS.CACHE.CYcles Bus",
                           "CTS.CACHE.DefineBus BUS0 0--0xFF SIMPLE32", "CTS.CACHE.Sort Victims"})
    ASSERT_EQ(Run(line), "") << line;
  ASSERT_EQ(Run("CTS.RESet"), "");
  EXPECT_EQ((std::vector<int>{O().useSim, O().useVm, O().useConst, O().useMemory, O().useRegister, O().useCache,
                              O().useReadCycle, O().useWriteCycle, O().selectiveTrace, O().incremental, O().mode}),
            (std::vector<int>{1, 0, 1, 1, 1, 1, 1, 1, 0, 1, kCtsModeFull}));
  // CTS.RESet reaches into the cache model as well: sets, architectures, cycle mode and bus slots
  // all go back.
  EXPECT_EQ(Cache(1).sets, 0u);
  EXPECT_EQ(M().l1Architecture, kCtsArchHarvard);
  EXPECT_EQ(M().tlbArchitecture, kCtsArchHarvard);
  EXPECT_EQ(M().cycleMode, 0);
  EXPECT_EQ(M().busCount, 0);
  EXPECT_EQ(M().buses[0].width, 0u);
  EXPECT_EQ(M().sort, 2);  // the list sort stays
  // Without an argument the command leaves the order as it is; it takes OFF to return it to 0.
  ASSERT_EQ(Run("CTS.CACHE.Sort"), "");
  EXPECT_EQ(M().sort, 2);
  ASSERT_EQ(Run("CTS.CACHE.Sort OFF"), "");
  EXPECT_EQ(M().sort, 0);
}

// The generator keeps the 48-bit state shifted left by 16 in a 64-bit word. Ordinary 64-bit
// overflow then performs the reduction modulo 2 to the power 48, and the upper half of the word is
// the result.
TEST_F(CtsCmdTest, NextRandomIsTheDrand48Recurrence) {
  std::uint64_t s = 0;
  EXPECT_EQ(CTS_NextRandom(s), 0u);
  // The increment 0xB appears shifted by 16 like the state. Starting from 0 the state becomes
  // 0xB0000, whose upper 32 bits are still 0.
  EXPECT_EQ(s, 0xB0000u);
  const std::uint64_t next = 0xB0000ull * 0x5DEECE66Dull + 0xB0000ull;
  EXPECT_EQ(CTS_NextRandom(s), static_cast<std::uint32_t>(next >> 32));
  // The upper 32 bits of drand48's 48-bit state.
  std::uint64_t x = 0x1234ABCD330Eull;  // a 48-bit state
  std::uint64_t kept = x << 16;
  for (int i = 0; i < 5; ++i) {
    // The reference sequence is computed unshifted and therefore needs the explicit 48-bit mask.
    // Its bits 16 to 47 match the upper half of the shifted state.
    x = (x * 0x5DEECE66Dull + 0xB) & 0xFFFFFFFFFFFFull;
    EXPECT_EQ(CTS_NextRandom(kept), static_cast<std::uint32_t>(x >> 16));
  }
}

TEST_F(CtsCmdTest, ModelBlockTablesFollowTheDescriptor) {
  ASSERT_EQ(Run("CTS.CACHE.RESet"), "");
  ASSERT_EQ(Run("CTS.CACHE.SETS IC 4"), "");
  ASSERT_EQ(Run("CTS.CACHE.WAYS IC 3"), "");
  ASSERT_EQ(Run("CTS.CACHE.Width IC 16."), "");
  ASSERT_EQ(Run("CTS.CACHE.Replacement IC LRU"), "");
  const CtsCacheConfig& config = Cache(0);
  // A block as the pool gives it: the descriptor, then its table area.
  std::vector<std::uint64_t> storage((config.blockSize + 7) / 8);
  auto* block = new (storage.data()) CtsCacheConfig(config);
  const auto* base = reinterpret_cast<const std::uint8_t*>(block);
  const std::uint64_t madeBefore = CTS_MemoryUsage().modelBlocks;
  // The set-up points the table pointers into the storage behind the descriptor, so the block must
  // not be moved or copied as a self-contained object afterwards.
  CTS_SetUpModelBlock(*block);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(block->tagWords) - base, 176);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(block->setWords) - base, 176 + 48);
  EXPECT_EQ(block->lineStates - base, 176 + 48 + 8);
  // 4 sets of 3 ways make 12 lines, hence 12 state bytes. They take up 16, which keeps the 4-byte
  // stamps aligned.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(block->lruStamps) - base, 176 + 48 + 8 + 16);
  // The last table ends exactly at blockSize. A change to the layout has to change the size
  // calculation with it, or the tables run past the storage.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(block->lruStamps + 12) - base, static_cast<std::ptrdiff_t>(config.blockSize));
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(block->policyRecord) - base, 152) << "the policy record follows the descriptor";
  EXPECT_EQ(CTS_MemoryUsage().modelBlocks, madeBefore + 1);
  // The data side of a unified split cache shares the tables: a line filled
  // through one side is found through the other.
  CtsCacheConfig data = config;
  // The copy receives pointers into the tables of the other block and owns none itself, so that
  // block has to outlive it.
  CTS_ShareModelTables(data, *block);
  block->tagWords[5] = 0xABC0;
  EXPECT_EQ(data.tagWords[5], 0xABC0u);
  data.lineStates[5] = 0x81;
  EXPECT_EQ(block->lineStates[5], 0x81);
  // Sharing counts as a model block too, although it adds no tables.
  EXPECT_EQ(CTS_MemoryUsage().modelBlocks, madeBefore + 2);
}

TEST_F(CtsCmdTest, ResultsAreDroppedOnce) {
  CTS_State().active = true;
  const std::uint32_t before = CTS_DropCount();
  CTS_Invalidate();
  EXPECT_FALSE(CTS_Active());
  // The invalidation has already cleared the active state, so this second request finds nothing to
  // drop and the counter rises by one in total.
  CTS_DropResults();
  EXPECT_EQ(CTS_DropCount(), before + 1);
}

TEST_F(CtsCmdTest, CacheColumnOfTraceLists) {
  struct Case {
    std::array<int, 6> side;  // access, unknown, first, second, third, single
    const char* text;
  };
  // The first figure selects the text: 254 prints blanks, 255 a question mark, and 0 to 3 NC, WB,
  // NB and WT. A zero among the level figures prints as a dash if a later one follows. If some
  // accesses are unknown, everything is added up and marked: 2 + 1 + 1 + 1 gives 5?.
  const Case cases[] = {
      {{254, 0, 0, 0, 0, 0}, "        "},
      {{255, 0, 0, 0, 0, 0}, "I:?       "},
      {{3, 0, 2, 1, 0, 0}, "I:WT 2/1  "},
      {{1, 0, 0, 4, 2, 0}, "I:WB -/4/2"},
      {{2, 0, 0, 0, 0, 5}, "I:NB 5    "},
      {{0, 0, 0, 0, 0, 0}, "I:NC -    "},
      {{1, 2, 1, 1, 1, 0}, "I:WB 5?   "},
  };
  for (const Case& c : cases) {
    std::string out;
    CTS_PrintCacheAccess(out, "I:", c.side[0], c.side[1], c.side[2], c.side[3], c.side[4], c.side[5]);
    EXPECT_EQ(out, c.text);
  }
  // Six figures for the instruction side are followed by six for the data side. The first group
  // starts with 254, so its column stays blank and only the D: part shows text.
  const std::uint8_t figures[12] = {254, 0, 0, 0, 0, 0, 1, 0, 3, 0, 0, 0};
  std::string both;
  CTS_PrintCacheColumns(both, figures);
  EXPECT_EQ(both, "         D:WB 3/-  ");
}

// ---- The cache chart and the Register option of CTS.EXPORT -----------------------------------

// An option handler run on the rest of a command line; the help key of the
// error it raised ("" none).
std::string RunOption(CommandHandler handler, std::uintptr_t value, const char* text) {
  // The handler and its value travel through one pointer, because the callback is a lambda without
  // captures.
  struct Call {
    CommandHandler handler;
    std::uintptr_t value;
  } call{handler, value};
  // A message left from an earlier command would otherwise be returned as this handler's error.
  WIN_ClearMessageLine();
  CBF_SetParseText(text);
  // The mode is saved and put back after the trapped call returns, so an error in the handler does
  // not leave the debugger in execute mode.
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfExecute);
  const int trapped = CBF_TryCall(
      [](void* argument) {
        const auto* c = static_cast<const Call*>(argument);
        c->handler(c->value);
      },
      &call);
  CBF_SetExecutionMode(mode);
  // A nonzero result means the handler ran to its end; on zero the message line holds the error it
  // raised.
  return trapped ? std::string() : std::string(WIN_MessageHelpKey());
}

TEST_F(CtsCmdTest, RegisterOptionStoresTheNumberOfTheNamedRegister) {
  struct Case {
    const char* text;
    const char* key;     // "" accepted
    std::int32_t number;  // stored afterwards
  };
  const Case cases[] = {
      {"PC", "", kRegNumberPc},
      {"sp", "", 27},
      {"CTL4", "", 0x24},
      {"", "##cbf_serror", -1},
      {"NOSUCHREG", "##EMU_WRONGREG", -1},
      {"PIE", "##EMU_WRONGREG", -1},  // a field of STATUS, not a register
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both fields are preset for each row: bit 0x1 shows that the option adds to the selection,
    // and -1 shows whether a number was stored.
    O().exportSelection = 0x1;  // CORE, chosen before
    O().exportRegister = -1;
    EXPECT_EQ(RunOption(&CTS_OptRegister, 0x8, c.text), c.key);
    // 0x1 combined with the option value 0x8 gives 0x9. This holds for refused names too, since
    // the flag is set even when no register is found.
    EXPECT_EQ(O().exportSelection, 0x9u) << "the flag is added to the selection";
    EXPECT_EQ(O().exportRegister, c.number);
  }
}

class CtsCacheChartTest : public CtsCmdTest {
 protected:
  void SetUp() override {
    CtsCmdTest::SetUp();
    // The recording is started after the base set-up and gives the charts a selected trace.
    // Addresses advance by 4: index 3 yields 0x100C.
    listtest::StartArtTrace(20, [](std::uint32_t i) { return 0x1000 + 4 * i; });
  }
};

TEST_F(CtsCacheChartTest, TheChartOpensInCacheModeForTheUnit) {
  struct Case {
    const char* line;
    const char* key;          // "" a chart opens
    std::int32_t cacheKind;   // of the chart
  };
  // Caches take kinds 0 to 3, and other units continue the same numbering, such as STALLS at 4 and
  // BUS2 at 8. Without a unit the chart takes kind 0. TLBs have no cache chart and are refused.
  const Case cases[] = {
      {"CTS.CACHE.CHART", "", 0},
      {"CTS.CACHE.Chart DC", "", 1},
      {"CTS.CACHE.CHART L3", "", 3},
      {"CTS.CACHE.CHART STALLS", "", 4},
      {"CTS.CACHE.CHART BUS2", "", 8},
      {"CTS.CACHE.CHART MIPS", "", 14},
      {"CTS.CACHE.CHART RSTACK", "", 17},
      {"CTS.PROfileChart.CACHE", "", 0},
      {"CTS.PROC.CACHE L2", "", 2},
      {"CTS.CACHE.CHART ITLB", "##cbf_invcomm", 0},
      {"CTS.PROfileChart.CACHE TLB0", "##cbf_invcomm", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const int before = WIN_Count();
    EXPECT_EQ(Run(c.line), c.key);
    if (*c.key) {
      EXPECT_EQ(WIN_Count(), before) << "no window";
      continue;
    }
    ASSERT_EQ(WIN_Count(), before + 1);
    // A newly opened window is expected at position 0. Closing it at the end of the pass keeps
    // that true for the next row.
    WindowRecord* w = WIN_At(0);
    const ChartWindowState* s = CHART_State(*w);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->graphicKind, kChartGraphicCache);
    EXPECT_EQ(s->cacheKind, c.cacheKind);
    EXPECT_EQ(s->analysisSetup.ctsFlag, 1);
    WIN_Close(*w);
  }
}

// The cache chart charts the CTS trace object, whose analysis took its
// samples, and so takes that object's time base: its timestamps, or record
// positions when it has none.  A slot of the trace selection that holds the
// object is kept (the chart's commands name the trace as that slot does);
// an object in none of them is followed through the CTS trace object
// itself.  Without a CTS trace object the chart charts the selected trace.
TEST_F(CtsCacheChartTest, TheChartChartsTheCtsTraceObjectInItsTimeBase) {
  // The two traces are locals whose addresses go into global slots, so they have to live until the
  // charts are closed and the slots are set back.
  listtest::TestTrace untimed(0, 99);
  untimed.object.hasTimestamps = 0;
  listtest::TestTrace timedFile(0, 49);
  TraceObject* const art = TRACE_CurrentObject;
  ASSERT_NE(art, nullptr);
  TraceObject* const fileBefore = TRACE_CtsObject;
  struct Case {
    const char* name;
    TraceObject* cts;       // the CTS trace object
    TraceObject* file;      // the method's FILE object
    TraceObject* charted;
    TraceSlot slot;
    int timestampMode;
  };
  // The slot is compared as an address, not only by the object in it. A CTS object found in the
  // current or the FILE slot is followed through that slot; the untimed trace is in neither, so
  // the CTS slot itself is used and the time mode becomes 0.
  const Case cases[] = {
      {"no CTS trace object", nullptr, fileBefore, art, &TRACE_CurrentObject, 1},
      {"the selected trace", art, fileBefore, art, &TRACE_CurrentObject, 1},
      {"the FILE object", &timedFile.object, &timedFile.object, &timedFile.object, &TRACE_CtsObject, 1},
      {"a trace without timestamps", &untimed.object, fileBefore, &untimed.object, &CTS_TraceObject(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The command reads both globals when it opens the chart, so they are set before it runs.
    CTS_TraceObject() = c.cts;
    TRACE_CtsObject = c.file;
    const int before = WIN_Count();
    EXPECT_EQ(Run("CTS.CACHE.CHART DC"), "");
    ASSERT_EQ(WIN_Count(), before + 1);
    WindowRecord* w = WIN_At(0);
    const ChartWindowState* s = CHART_State(*w);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->traceSlot, c.slot);
    EXPECT_EQ(s->Object(), c.charted);
    EXPECT_EQ(s->timestampMode, c.timestampMode);
    EXPECT_EQ(s->cacheKind, 1);
    WIN_Close(*w);
  }
  // Both globals may still point to the local traces, which end with this function, so they are
  // set back here.
  CTS_TraceObject() = nullptr;
  TRACE_CtsObject = fileBefore;
}

}  // namespace
