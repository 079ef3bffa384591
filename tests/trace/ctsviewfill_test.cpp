// The cache and TLB views while context tracking owns the target state: each
// set of a cache view is filled from the model block of its cache in the
// current context, with the bytes of every known line read through the
// debugger's memory read (which the CTS memory service answers); views that
// do not match the model answer "memory not valid" (37).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "emu/mmuwalk.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace/cts_blocks.h"
#include "tests/trace/cts_fixture.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsviewfill.h"
#include "views/cacheview.h"

namespace {

constexpr std::uint32_t kBase = 0x1000;  // target bytes 0x1000 + i hold 0x40 + i (0x1000..0x107F)

class CtsViewFillTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    std::string line = "Data.Set D:0x1000 %Byte";
    for (int i = 0; i < 0x80; ++i) line += " " + std::to_string(0x40 + i) + ".";
    ASSERT_EQ(Run(line), "");
    CtsOpenTestAnalysis(object_, 4096);
    CTS_ContextNumber = -1;
    CTS_FreeReadCache();
    CtsAnalysis& a = *CTS_AnalysisCell();
    a.useMemory = 1;
    a.useVm = a.useConst = 0;
  }
  void TearDown() override {
    CTS_State().active = false;
    CtsCloseTestAnalysis();
    CTS_CurrentContext() = CtsContext{};
    CTS_FreeReadCache();
    CTS_ResetCacheModel();
    CACHE_SetupViews({});
    SimDebuggerTest::TearDown();
  }
  // The views bound to the configuration, as when CTS takes over the state.
  static void Publish() {
    CTS_RefreshModelViews();
    CTS_State().active = true;
  }
  // A byte that the model knows with a value of its own.
  static void Known(std::uint32_t address, std::uint8_t value) {
    CTS_WriteCheck(address, 1, value, -1, 0xFFFFFFFFu);
  }
  static CacheLineRecord& Line(int cache, int set, int way) {
    return CACHE_View(cache).storage[static_cast<std::size_t>(set)].ways[static_cast<std::size_t>(way)];
  }
  static std::uint8_t TargetByte(std::uint32_t address) { return static_cast<std::uint8_t>(0x40 + address - kBase); }

  TraceSource object_;
};

// The four-way set: ways 0 and 1 unknown, way 2 valid and dirty at 0x1000,
// way 3 known but invalid with 0x1020 in its tag word.
TEST_F(CtsViewFillTest, KnownLinesShowTheirBitsAndBytesAndUnknownLinesAreCleared) {
  ctsblocks::Configure(1, 64, 4, 16);
  ctsblocks::Make(1, {{5, 2, 0x1000, 0x83}, {5, 3, 0x1020, 0x80}});
  for (std::uint32_t i = 0; i < 16; ++i) Known(0x1020 + i, static_cast<std::uint8_t>(0xA0 + i));
  Publish();
  CacheView& view = CACHE_View(kCacheDc);
  ASSERT_EQ(view.sets, 64);
  ASSERT_EQ(view.ways, 4);
  ASSERT_EQ(view.lineSize, 16);
  // The first read of the view makes its storage; mark the data of the
  // unknown ways so that a read of them would show.
  ASSERT_EQ(CACHE_ReadSet(view, 4), 1);
  CACHE_InvalidateViews();
  for (int way = 0; way < 2; ++way) Line(kCacheDc, 5, way).data.assign(16, 0xEE);
  ASSERT_EQ(CACHE_ReadSet(view, 5), 1);
  EXPECT_TRUE(view.storage[5].loaded);
  for (int way = 0; way < 2; ++way) {
    const CacheLineRecord& l = Line(kCacheDc, 5, way);
    EXPECT_EQ(l.valid, 0) << way;
    EXPECT_EQ(l.dirty, 0) << way;
    EXPECT_EQ(l.lock, 0) << way;
    EXPECT_EQ(l.dataRead, 0) << way;
    EXPECT_EQ(l.address, 0xFFFFFFFFu) << way;
    EXPECT_EQ(l.data, std::vector<std::uint8_t>(16, 0xEE)) << "not read: " << way;
  }
  const CacheLineRecord& valid = Line(kCacheDc, 5, 2);
  EXPECT_EQ(valid.valid, 1);
  EXPECT_EQ(valid.address, 0x1000u);
  EXPECT_EQ(valid.dirty, 1);
  EXPECT_EQ(valid.lock, 0);
  EXPECT_EQ(valid.dataRead, 1);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(valid.data[i], TargetByte(0x1000 + i)) << i;
  const CacheLineRecord& invalid = Line(kCacheDc, 5, 3);
  EXPECT_EQ(invalid.valid, 0);
  EXPECT_EQ(invalid.address, 0xFFFFFFFFu);
  EXPECT_EQ(invalid.dataRead, 1) << "read at the address in its tag word";
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(invalid.data[i], 0xA0 + i) << "the model's bytes " << i;
}

TEST_F(CtsViewFillTest, LineStatesGiveTheViewBits) {
  struct Case {
    std::uint8_t state;
    std::uint8_t valid, dirty, lock;
    std::uint32_t address;
  };
  const Case cases[] = {
      {0x00, 0, 0, 0, 0xFFFFFFFF}, {0x80, 0, 0, 0, 0xFFFFFFFF}, {0x81, 1, 0, 0, 0x1010},
      {0x83, 1, 1, 0, 0x1010},     {0x85, 1, 2, 0, 0x1010},     {0x89, 1, 4, 0, 0x1010},
      {0x91, 1, 8, 0, 0x1010},     {0x9F, 1, 15, 0, 0x1010},    {0xC1, 1, 0, 1, 0x1010},
      {0xA1, 1, 0, 2, 0x1010},     {0xE1, 1, 0, 3, 0x1010},     {0xE0, 0, 0, 3, 0xFFFFFFFF},
  };
  std::vector<ctsblocks::Line> lines;
  for (std::uint32_t way = 0; way < std::size(cases); ++way) lines.push_back({1, way, 0x1010, cases[way].state});
  ctsblocks::Configure(1, 4, static_cast<std::uint32_t>(std::size(cases)), 16);
  ctsblocks::Make(1, lines);
  Publish();
  ASSERT_EQ(CACHE_ReadSet(CACHE_View(kCacheDc), 1), 1);
  for (std::size_t way = 0; way < std::size(cases); ++way) {
    const Case& c = cases[way];
    const CacheLineRecord& l = Line(kCacheDc, 1, static_cast<int>(way));
    SCOPED_TRACE(::testing::Message() << "state 0x" << std::hex << int{c.state});
    EXPECT_EQ(l.valid, c.valid);
    EXPECT_EQ(l.dirty, c.dirty);
    EXPECT_EQ(l.lock, c.lock);
    EXPECT_EQ(l.address, c.address);
    EXPECT_EQ(l.dataRead, c.state & 0x80 ? 1 : 0);
  }
}

// The instruction view reads its lines as program memory, which the memory
// service leaves to the target; the data view reads the model.
TEST_F(CtsViewFillTest, TheInstructionViewReadsProgramMemoryAndTheDataViewTheModel) {
  for (std::uint32_t i = 0; i < 16; ++i) Known(0x1040 + i, 0x11);
  ctsblocks::Configure(0, 4, 1, 16);
  ctsblocks::Make(0, {{0, 0, 0x1040, 0x81}});
  ctsblocks::Configure(1, 4, 1, 16, kCtsTagsPipt);
  ctsblocks::Make(1, {{0, 0, 0x1040, 0x81}});
  Publish();
  ASSERT_EQ(CACHE_ReadSet(CACHE_View(kCacheIc), 0), 1);
  ASSERT_EQ(CACHE_ReadSet(CACHE_View(kCacheDc), 0), 1);
  EXPECT_EQ(CACHE_View(kCacheDc).physical, 1);
  for (std::uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(Line(kCacheIc, 0, 0).data[i], TargetByte(0x1040 + i)) << i;
    EXPECT_EQ(Line(kCacheDc, 0, 0).data[i], 0x11) << i;
  }
}

// A line whose bytes the model knows to be unknown keeps its bits; the set
// counts as filled.
TEST_F(CtsViewFillTest, ALineWithUnknownBytesKeepsItsBitsWithoutData) {
  CTS_WriteCheck(0x1004, 4, 0, -1, 0);  // a store of an unknown value
  ctsblocks::Configure(1, 4, 2, 16);
  ctsblocks::Make(1, {{0, 0, 0x1000, 0x83}, {0, 1, 0x1010, 0x81}});
  Publish();
  ASSERT_EQ(CACHE_ReadSet(CACHE_View(kCacheDc), 0), 1);
  EXPECT_EQ(Line(kCacheDc, 0, 0).valid, 1);
  EXPECT_EQ(Line(kCacheDc, 0, 0).dirty, 1);
  EXPECT_EQ(Line(kCacheDc, 0, 0).address, 0x1000u);
  EXPECT_EQ(Line(kCacheDc, 0, 0).dataRead, 0);
  EXPECT_EQ(Line(kCacheDc, 0, 1).dataRead, 1);
  EXPECT_EQ(CACHE_View(kCacheDc).status, 1);
}

// Views that do not match the model: status 37 with "#emu_errnotval", the
// set marked read with every line invalid; later requests of a read set
// answer the view's status.
TEST_F(CtsViewFillTest, ViewsThatDoNotMatchTheModelAnswerStatus37) {
  struct Case {
    const char* name;
    std::int32_t sets, ways, lineSize;  // the view's
    bool block = true;
    bool analysis = true;
    int status = 37;
  };
  const Case cases[] = {
      {"matching", 64, 4, 16, true, true, 1},
      {"longer view lines", 64, 4, 32, true, true, 1},
      {"128 sets over 64", 128, 4, 16},
      {"32 sets over 64", 32, 4, 16},
      {"other ways", 64, 2, 16},
      {"a shorter view line", 64, 4, 8},
      {"no block", 64, 4, 16, false},
      {"no analysis", 64, 4, 16, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTS_CurrentContext().model = CtsModelBlocks{};
    ctsblocks::Configure(1, 64, 4, 16);
    if (c.block) ctsblocks::Make(1, {{3, 1, 0x1030, 0x81}});
    Publish();
    CacheView& view = CACHE_View(kCacheDc);
    CACHE_BindView(view, c.sets, c.ways, c.lineSize, 0);
    CACHE_InvalidateViews();
    std::unique_ptr<CtsAnalysis> analysis;
    if (!c.analysis) analysis = std::move(CTS_AnalysisCell());
    EMU_ReportError(1);
    EXPECT_EQ(CACHE_ReadSet(view, 3), c.status);
    EXPECT_TRUE(view.storage[3].loaded);
    if (c.status == 1) {
      EXPECT_EQ(view.storage[3].ways[1].address, 0x1030u);
      EXPECT_EQ(view.storage[3].ways[1].dataRead, 1);
      // Bytes beyond the model's line are left alone.
      if (c.lineSize > 16) {
        EXPECT_EQ(view.storage[3].ways[1].data[16], 0);
      }
    } else {
      EXPECT_EQ(EMU_PendingCode(), 37);
      EXPECT_STREQ(EMU_PendingKey(), "#emu_errnotval");
      for (const CacheLineRecord& l : view.storage[3].ways) {
        EXPECT_EQ(l.valid, 0);
        EXPECT_EQ(l.address, 0xFFFFFFFFu);
      }
      // Asked again, the read set answers the view's status.
      EXPECT_EQ(CACHE_ReadSet(view, 3), 37);
    }
    if (analysis) CTS_AnalysisCell() = std::move(analysis);
  }
}

// After one failed fill every set already read answers 37 until the views
// are invalidated; a set not yet read is still filled.
TEST_F(CtsViewFillTest, TheStatusIsTheViewsNotTheSets) {
  ctsblocks::Configure(1, 64, 4, 16);
  ctsblocks::Make(1, {{1, 0, 0x1010, 0x81}});
  Publish();
  CacheView& view = CACHE_View(kCacheDc);
  ASSERT_EQ(CACHE_ReadSet(view, 0), 1);
  // The block goes (the cache has not been made in this context).
  CTS_CurrentContext().model.blocks[1] = nullptr;
  EXPECT_EQ(CACHE_ReadSet(view, 2), 37);
  EXPECT_EQ(CACHE_ReadSet(view, 0), 37);
  ctsblocks::Make(1, {{1, 0, 0x1010, 0x81}});
  EXPECT_EQ(CACHE_ReadSet(view, 1), 1);
  CACHE_InvalidateViews();
  EXPECT_EQ(CACHE_ReadSet(view, 0), 1);
  EXPECT_EQ(CACHE_ReadSet(view, 2), 1);
}

// Taking over the state binds each view to its cache's configuration and
// each TLB view to its entry count; a view whose parameters change is
// cleared, one that keeps them keeps its storage.
TEST_F(CtsViewFillTest, TakingOverBindsTheViewsToTheConfiguration) {
  ctsblocks::Configure(0, 32, 2, 32);
  ctsblocks::Configure(2, 256, 8, 64, kCtsTagsPipt);
  CtsCacheModel& m = CTS_CacheModel();
  m.tlbs[2].sets = 16;
  m.tlbs[2].ways = 4;
  CTS_RecomputeModel();
  Publish();
  EXPECT_EQ(CACHE_View(kCacheIc).sets, 32);
  EXPECT_EQ(CACHE_View(kCacheIc).ways, 2);
  EXPECT_EQ(CACHE_View(kCacheIc).lineSize, 32);
  EXPECT_EQ(CACHE_View(kCacheDc).sets, 0) << "no data cache";
  EXPECT_EQ(CACHE_View(kCacheL2).sets, 256);
  EXPECT_EQ(CACHE_View(kCacheL2).ways, 8);
  EXPECT_EQ(CACHE_View(kCacheL2).lineSize, 64);
  EXPECT_EQ(CACHE_View(kCacheL2).physical, 1);
  EXPECT_EQ(MMU_View(2).count, 64);
  EXPECT_EQ(MMU_View(3).count, 0);
  ctsblocks::Make(0, {});
  ASSERT_EQ(CACHE_ReadSet(CACHE_View(kCacheIc), 0), 1);
  MMU_View(2).entries.resize(64);
  MMU_View(2).valid = true;
  const std::size_t storage = CACHE_View(kCacheIc).storage.size();
  CTS_State().active = false;
  Publish();
  EXPECT_EQ(CACHE_View(kCacheIc).storage.size(), storage) << "unchanged geometry";
  EXPECT_EQ(CACHE_View(kCacheIc).valid, 0) << "invalidated";
  EXPECT_EQ(MMU_View(2).entries.size(), 64u);
  EXPECT_FALSE(MMU_View(2).valid);
  m.tlbs[2].ways = 2;
  ctsblocks::Configure(0, 64, 2, 32);
  CTS_State().active = false;
  Publish();
  EXPECT_TRUE(CACHE_View(kCacheIc).storage.empty()) << "cleared";
  EXPECT_EQ(MMU_View(2).count, 32);
  EXPECT_TRUE(MMU_View(2).entries.empty());
}

}  // namespace
