// The cache views over the cache model of context tracking: sets read
// without context tracking, the CACHE group's lock, the cache window's rows,
// the script functions, and the cache marks column with its cells and the
// gap range.
#include <array>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/map.h"
#include "emu/marks.h"
#include "tests/trace/cts_blocks.h"
#include "tests/trace/cts_fixture.h"
#include "tests/views/views_fixture.h"
#include "trace/cts.h"
#include "views/cacheview.h"
#include "views/emurange.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

class CacheViewTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    // IC: 4 sets of 2 ways, 16-byte lines; DC: 8 sets of 2 ways, 32-byte
    // lines; L2: none.
    std::array<CacheGeometry, kCacheViews> g{};
    g[kCacheIc] = {4, 2, 16, 0};
    g[kCacheDc] = {8, 2, 32, 0};
    CACHE_SetupViews(g);
  }
  void TearDown() override {
    CTS_State() = CtsState{};
    CtsCloseTestAnalysis();
    CTS_CurrentContext() = CtsContext{};
    CTS_ResetCacheModel();
    CACHE_SetupViews({});
    ViewsTest::TearDown();
  }

  // The model block of a cache in the context-tracking state: every line
  // known and invalid but those given.
  static void Track(int cache, std::uint32_t sets, std::uint32_t ways, std::uint32_t lineSize,
                    const std::vector<ctsblocks::Line>& lines) {
    ctsblocks::Configure(cache, sets, ways, lineSize);
    std::vector<ctsblocks::Line> all;
    for (std::uint32_t set = 0; set < sets; ++set)
      for (std::uint32_t way = 0; way < ways; ++way) all.push_back({set, way, 0, 0x80});
    for (const ctsblocks::Line& l : lines) all[l.set * ways + l.way] = l;
    ctsblocks::Make(cache, all);
  }
  void TrackDefault() {
    OpenAnalysis();
    CTS_State().active = true;
    // DC: set 1 way 0 valid dirty at 0x2020 (set 1 of 32-byte lines), set 1
    // way 1 valid locked at 0x3020; set 2 way 0 valid at 0x2040; set 0 way 1
    // valid at 0x5000.
    Track(kCacheDc, 8, 2, 32,
          {{1, 0, 0x2020, 0x83}, {1, 1, 0x3020, 0xA1}, {2, 0, 0x2040, 0x81}, {0, 1, 0x5000, 0x81}});
    // IC: set 0 way 1 valid at 0x1000.
    Track(kCacheIc, 4, 2, 16, {{0, 1, 0x1000, 0x81}});
    CACHE_InvalidateViews();
  }
  void OpenAnalysis() {
    if (!CTS_AnalysisCell()) CtsOpenTestAnalysis(object_, 16);
  }
  TraceSource object_;

  static std::string Print(const std::string& expression) {
    WIN_ClearMessageLine();
    if (!Run("PRINT " + expression)) return "error " + Key();
    std::string text = MessageText();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
};

TEST_F(CacheViewTest, WithoutContextTrackingSetsReadAsStatus10AndTheGroupIsLocked) {
  EXPECT_EQ(CACHE_ReadSet(CACHE_View(kCacheIc), 0), 10);
  // The stored status answers for the other sets too, without a new read.
  EXPECT_EQ(CACHE_ReadSet(CACHE_View(kCacheIc), 3), 10);
  for (const char* command : {"CACHE.DUMP", "CACHE.List", "CACHE.FLUSH", "CACHE.RELOAD", "CACHE.VIEW"}) {
    EXPECT_FALSE(Run(command)) << command;
    // The refusal names why: the views show context tracking's cache state.
    EXPECT_EQ(Key(), "##emu_lockcts") << command;
  }
}

TEST_F(CacheViewTest, WithContextTrackingTheCommandsRun) {
  TrackDefault();
  struct Case {
    const char* command;
    bool ok;
    const char* key;
  };
  const Case cases[] = {
      {"CACHE.FLUSH", false, "##notimp"},
      {"CACHE.VIEW", true, ""},
      {"CACHE.ComPare", true, ""},
      {"CACHE.RELOAD", true, ""},
      {"CACHE.GET", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.command), c.ok) << c.command;
    if (!c.ok) {
      EXPECT_EQ(Key(), c.key) << c.command;
    }
  }
}

TEST_F(CacheViewTest, TheDumpWindowShowsEveryWayOfEverySet) {
  std::vector<std::uint8_t> bytes(32);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x10 + i);
  Poke(AddressValue{0x2020, kData}, bytes);
  Poke(AddressValue{0x2040, kData}, std::vector<std::uint8_t>(32, 0xEE));
  // The locked line's memory cannot be read: its data shows "????????".
  const AddressValue from{0x3000, kData};
  const AddressValue to{0x30FF, kData};
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  TrackDefault();
  ASSERT_TRUE(Run("CACHE.DUMP DC")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  EXPECT_EQ(w->contentWidth, 130);
  EXPECT_EQ(w->contentHeight, 16);
  // Row r: set r / 2, way r % 2.
  const std::string invalid = BodyLine(*w, 0);
  EXPECT_EQ(invalid.substr(0, 21), " 0000. 00. -         ") << invalid;
  EXPECT_EQ(LeftLine(*w, 0), "");
  const std::string dirty = BodyLine(*w, 2);
  EXPECT_EQ(dirty.substr(0, 21), " 0001. 00. V - D     ") << dirty;
  EXPECT_EQ(dirty.substr(23, 18), " 10111213 14151617") << dirty;
  EXPECT_NE(LeftLine(*w, 2).find("00002020"), std::string::npos) << LeftLine(*w, 2);
  const std::string locked = BodyLine(*w, 3);
  EXPECT_EQ(locked.substr(0, 21), " 0001. 01. V L -     ") << locked;
  EXPECT_EQ(locked.substr(23, 18), " ???????? ????????") << locked;
  const std::string plain = BodyLine(*w, 4);
  EXPECT_EQ(plain.substr(23, 9), " EEEEEEEE") << plain;
  // A valid line can be selected, an empty one cannot.
  WinPointer& p = WIN_Pointer();
  p.outside = false;
  p.line = 0;
  EXPECT_EQ(w->elementCommand(*w, 2), 0);
  p.line = 2;
  EXPECT_EQ(w->elementCommand(*w, 2), 1);
  // The IC window has no dirty column and four words per row.
  ASSERT_TRUE(Run("CACHE.DUMP IC")) << Key();
  w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  EXPECT_EQ(w->contentWidth, 105);
  EXPECT_EQ(BodyLine(*w, 1).substr(0, 21), " 0000. 01. V -       ") << BodyLine(*w, 1);
}

TEST_F(CacheViewTest, AllShowsTheFieldsOfInvalidLines) {
  TrackDefault();
  // Set 0 way 0 in an unknown state; set 3 way 0 known and invalid.
  ctsblocks::Block(kCacheDc)->lineStates[0] = 0;
  ASSERT_TRUE(Run("CACHE.DUMP DC /ALL")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  // A line in an unknown state shows no bytes; a known invalid line shows
  // the bytes at its tag word (0 here).
  const std::string unknown = BodyLine(*w, 0);
  EXPECT_EQ(unknown.substr(0, 21), " 0000. 00. - - -     ") << unknown;
  EXPECT_EQ(unknown.substr(23, 9), " ????????") << unknown;
  const std::string invalid = BodyLine(*w, 6);
  EXPECT_EQ(invalid.substr(0, 21), " 0003. 00. - - -     ") << invalid;
  EXPECT_EQ(invalid.substr(23, 9), " 00000000") << invalid;
}

TEST_F(CacheViewTest, ScriptFunctionsQueryOneLineWithWrappingIndices) {
  TrackDefault();
  struct Case {
    const char* expression;
    const char* result;
  };
  const Case cases[] = {
      {"CACHE.DC.VALID(1.,0.)", "TRUE"},
      {"CACHE.DC.VALID(0.,0.)", "FALSE"},
      {"CACHE.DC.DIRTY(1.,0.)", "TRUE"},
      {"CACHE.DC.DIRTY(1.,1.)", "FALSE"},
      {"CACHE.DC.TAG(1.,1.)", "3020"},
      // Set 9 of 8 is set 1, way 3 of 2 is way 1.
      {"CACHE.DC.TAG(9.,3.)", "3020"},
      {"CACHE.DC.TAG(0.,0.)", "0FFFFFFFF"},
      {"CACHE.DC.DIRTYMASK(1.,0.)", "1"},
      {"CACHE.DC.VALIDMASK(2.,0.)", "1"},
      {"CACHE.IC.TAG(0.,1.)", "1000"},
      // No L2 cache: -1.
      {"CACHE.L2.TAG(0.,0.)", "0FFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(Print(c.expression), c.result) << c.expression;
}

TEST_F(CacheViewTest, ScriptFunctionsFailWithTheStatusWithoutTracking) {
  const std::string r = Print("CACHE.IC.VALID(0.,0.)");
  EXPECT_EQ(r.substr(0, 5), "error") << r;
}

TEST_F(CacheViewTest, TheColumnFillMarksCachedBytesWithTheirWay) {
  TrackDefault();
  std::vector<std::uint32_t> flags(0x60);
  ASSERT_EQ(CACHE_FillColumn(kCacheDc, AddressValue{0x2000, kData}, 0x60, flags.data(), 0), 1);
  EXPECT_EQ(flags[0x1F], 0u);
  EXPECT_EQ(flags[0x20], kCacheHit | kCacheDirty | 0u);
  EXPECT_EQ(flags[0x3F], kCacheHit | kCacheDirty | 0u);
  EXPECT_EQ(flags[0x40], kCacheHit | 0u);
  // The locked line in way 1.
  ASSERT_EQ(CACHE_FillColumn(kCacheDc, AddressValue{0x3020, kData}, 4, flags.data(), 0), 1);
  EXPECT_EQ(flags[0], kCacheHit | kCacheLocked | 1u);
  // A cache without sets, and no cache view at all.
  ASSERT_EQ(CACHE_FillColumn(kCacheL2, AddressValue{0x2000, kData}, 2, flags.data(), 0), 1);
  EXPECT_EQ(flags[0], kCacheNoSets);
}

TEST_F(CacheViewTest, ColumnCellsNameTheWayOrMixedWays) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> flags;
    const char* cell;
  };
  const Case cases[] = {
      {"plain", {kCacheHit | 1, kCacheHit | 1}, "    way 01"},
      {"dirty", {kCacheHit | kCacheDirty | 0, kCacheHit}, "dirtway 00"},
      {"locked", {kCacheHit | kCacheLocked | 1}, "lockway 01"},
      {"two ways", {kCacheHit | 0, kCacheHit | 1}, "    way xx"},
      {"miss", {0, 0}, "          "},
      {"no sets", {kCacheNoSets}, " not IC/DC"},
      {"no view", {kCacheNoView}, " no access"},
      {"error", {0x80000000u}, "     error"},
  };
  const MarksColumn* column = CACHE_MarksColumn(kCacheDc);
  ASSERT_NE(column, nullptr);
  for (const Case& c : cases) {
    WIN_SelectArea(kAreaScreen);
    WIN_GoTo(0, 0);
    column->print(AddressValue{}, c.flags.data(), static_cast<std::uint32_t>(c.flags.size()));
    std::string s;
    for (int i = 0; i < 10; ++i) s += static_cast<char>(WIN_ScreenCells()[i] & 0xFF);
    EXPECT_EQ(s, c.cell) << c.name;
  }
}

TEST_F(CacheViewTest, ALargeUncachedRangeReportsTheGapBetweenCachedLines) {
  TrackDefault();
  std::vector<std::uint32_t> flags(0x1000);
  // Between the line at 0x3020 (ending at 0x3040) and the one at 0x5000.
  ASSERT_EQ(CACHE_FillColumn(kCacheDc, AddressValue{0x3100, kData}, 0x1000, flags.data(), 0), 1);
  EXPECT_EQ(CACHE_LastFillRange().start, 0x3040u);
  EXPECT_EQ(CACHE_LastFillRange().end, 0x5000u);
  // A smaller range keeps its own bounds.
  ASSERT_EQ(CACHE_FillColumn(kCacheDc, AddressValue{0x2100, kData}, 0x100, flags.data(), 0), 1);
  EXPECT_EQ(CACHE_LastFillRange().start, 0x2100u);
  EXPECT_EQ(CACHE_LastFillRange().end, 0x2200u);
}

TEST_F(CacheViewTest, ADumpWithTheCacheColumnShowsTheWays) {
  TrackDefault();
  ASSERT_TRUE(Run("Data.dump D:0x2020--0x205F /DCACHE")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  EXPECT_EQ(LeftLine(*w, 0).substr(0, 10), "dirtway 00") << LeftLine(*w, 0);
  EXPECT_EQ(LeftLine(*w, 2).substr(0, 10), "    way 00") << LeftLine(*w, 2);
}

TEST_F(CacheViewTest, TheListShowsRunsOfCachedBytesByWay) {
  TrackDefault();
  ASSERT_TRUE(Run("CACHE.List DC D:0x2000--0x207F")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  std::size_t count = 0;
  const RangeLine* lines = EMU_RangeWindowLines(*w, &count);
  ASSERT_NE(lines, nullptr);
  struct Run {
    std::uint64_t start, end;
    std::uint32_t mark;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < count && lines[i].state == kRangeLineRun; ++i)
    runs.push_back({lines[i].start, lines[i].end, lines[i].mark & 0xFFFF});
  ASSERT_GE(runs.size(), 4u);
  EXPECT_EQ(runs[0].start, 0x2000u);
  EXPECT_EQ(runs[0].mark, 0u);
  EXPECT_EQ(runs[1].start, 0x2020u);
  EXPECT_EQ(runs[1].end, 0x203Fu);
  EXPECT_EQ(runs[1].mark, kCacheHit | kCacheDirty);
  EXPECT_EQ(runs[2].start, 0x2040u);
  EXPECT_EQ(runs[2].mark, kCacheHit);
  EXPECT_EQ(runs[3].start, 0x2060u);
  EXPECT_EQ(runs[3].mark, 0u);
}

TEST_F(CacheViewTest, AnUntrackedOrMismatchedCacheGivesStatus37) {
  OpenAnalysis();
  CTS_State().active = true;
  Track(kCacheDc, 4, 2, 32, {});  // 4 sets where the view has 8
  CACHE_InvalidateViews();
  EXPECT_EQ(CACHE_ReadSet(CACHE_View(kCacheDc), 0), 37);
  EXPECT_EQ(CACHE_ReadSet(CACHE_View(kCacheIc), 0), 37);
}

TEST_F(CacheViewTest, SnapshotsKeepTheStateOfTheLiveViews) {
  TrackDefault();
  ASSERT_EQ(CACHE_ReadSet(CACHE_View(kCacheDc), 1), 1);
  CACHE_SnapshotViews();
  ctsblocks::Block(kCacheDc)->tagWords[2] = 0x6020;
  CACHE_InvalidateViews();
  ASSERT_EQ(CACHE_ReadSet(CACHE_View(kCacheDc), 1), 1);
  EXPECT_EQ(CACHE_View(kCacheDc).storage[1].ways[0].address, 0x6020u);
  EXPECT_EQ(CACHE_View(kCacheDc, true).storage[1].ways[0].address, 0x2020u);
}

}  // namespace
