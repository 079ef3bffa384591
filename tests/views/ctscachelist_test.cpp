// The line and range lists of the cache model: line counts of ranges and
// granularities with More and Less (also at the top of the address space),
// the lines summed from the page counters with and without a reference on
// either side of the current position, ListSet with each sort, ListRequests,
// absolute ranges, lists without results, and the windows with their
// columns, double clicks and the hit columns of the memory views.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/marks.h"
#include "tests/trace/cts_blocks.h"
#include "tests/trace/cts_fixture.h"
#include "tests/views/views_fixture.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachelist.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsref.h"
#include "trace/cts/ctscacheview.h"
#include "window/win.h"
#include "window/winelem.h"
#include "window/winsel.h"

namespace {

class CtsCacheListTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    CtsOpenTestAnalysis(object_, 4096);
    CTS_ContextNumber = 0;
    // IC and DC: 4 sets of 2 ways with 16-byte lines.
    ctsblocks::Configure(0, 4, 2, 16);
    ctsblocks::Configure(1, 4, 2, 16);
    CTS_Engine().cacheModel = true;
    CTS_Engine().position = 100;
    CTS_State().active = true;
  }
  void TearDown() override {
    CTS_State().active = false;
    CTS_Engine().cacheModel = false;
    CTS_ClearReference();
    CtsCloseTestAnalysis();
    CTS_CurrentContext() = CtsContext{};
    CTS_ResetCacheModel();
    ViewsTest::TearDown();
  }
  // Adds counts to the granule of an address in a slot (filed under the
  // address, or under another address of the memory tree).
  static void Count(int slot, std::uint32_t address, std::uint32_t hits, std::uint32_t misses,
                    std::uint32_t victims, std::uint32_t filed = 0xFFFFFFFFu) {
    const std::uint32_t base = address & ~31u;
    CtsPage* page = CTS_GetPage(filed == 0xFFFFFFFFu ? address : filed, base, true);
    page->base = base;
    CtsCounterBlock* block = page->counters[static_cast<std::size_t>(slot)];
    if (!block) {
      block = CTS_NewCounterBlock(page->granuleShift);
      page->counters[static_cast<std::size_t>(slot)] = block;
    }
    CtsCounterEntry& e = block->entries[(address & 31) >> page->granuleShift];
    e.hits += hits;
    e.misses += misses;
    e.victims += victims;
  }
  static CtsLineList AddressList(std::uint64_t start, std::uint64_t end, std::uint32_t shift, int cache = 0) {
    CtsLineList list;
    list.kind = CtsLineListKind::Address;
    list.cache = cache;
    list.start = start;
    list.end = end;
    list.shift = shift;
    list.startAccess = list.endAccess = cache == 0 ? 0x11000000u : 0x21000000u;
    CTS_SetLineRange(list);
    return list;
  }
  // The page-counter totals of a range: hits, misses, victims.
  static std::array<std::uint32_t, 3> Totals(int slot, std::uint32_t start, std::uint32_t length) {
    std::array<std::uint32_t, kCtsCounterTotals> t{};
    const AddressValue at{start, 0x11000000u};
    EXPECT_EQ(CTS_SumCounters(slot, &at, length, t.data()), 1);
    return {t[1], t[2], t[4]};
  }
  static std::array<std::uint32_t, 3> Sum(const CtsLineList& list) {
    std::array<std::uint32_t, 3> s{};
    for (std::size_t i = 0; i < list.entries; ++i) {
      s[0] += list.table[i].hits;
      s[1] += list.table[i].misses;
      s[2] += list.table[i].victims;
    }
    return s;
  }
  TraceSource object_;
};

TEST_F(CtsCacheListTest, RangesAndGranularitiesGiveTheirLineCounts) {
  struct Case {
    const char* name;
    std::uint64_t start, end, granularity;
    std::uint32_t shift;
    std::uint64_t lines, more, less;
  };
  const Case cases[] = {
      {"16 lines of 256 bytes", 0x1000, 0x1FFF, 0x100, 8, 16, 32, 8},
      {"granularity rounded up", 0x1000, 0x1FFF, 0x90, 8, 16, 32, 8},
      {"an unaligned range", 0x1010, 0x1FEF, 0x100, 8, 16, 32, 8},
      {"one byte", 0x1234, 0x1234, 1, 0, 1, 1, 1},
      {"the whole space", 0, 0xFFFFFFFF, 0x10000, 16, 0x10000, 0x20000, 0x8000},
      {"the top of the space", 0xFFFFFF00, 0xFFFFFFFF, 0x10, 4, 16, 32, 8},
      {"a granularity beyond 2^30", 0, 0xFFFFFFFF, std::uint64_t{1} << 40, 30, 4, 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CTS_GranularityShift(c.granularity), c.shift);
    CtsLineList list = AddressList(c.start, c.end, c.shift);
    EXPECT_EQ(list.lines, c.lines);
    EXPECT_EQ(list.firstLine, c.start >> c.shift);
    CtsLineList more = list;
    CTS_ZoomLines(more, false, -1);
    EXPECT_EQ(more.lines, c.shift == 0 ? c.lines : c.more);
    CtsLineList less = list;
    CTS_ZoomLines(less, true, -1);
    EXPECT_EQ(less.lines, c.less);
  }
}

// The lines of a range hold the differences of the page counters of their
// bytes; accesses outside the range are not counted.
TEST_F(CtsCacheListTest, LinesSumThePageCountersOfTheirRange) {
  Count(0, 0x1004, 3, 1, 0);
  Count(0, 0x10FC, 1, 1, 1);
  Count(0, 0x1100, 0, 2, 1);
  Count(0, 0x0FFC, 5, 5, 5);  // before the range
  Count(0, 0x2000, 7, 7, 7);  // just after its end
  Count(1, 0x1008, 9, 9, 9);  // another cache
  CtsLineList list = AddressList(0x1000, 0x1FFF, 8);
  ASSERT_TRUE(CTS_FillLineList(list));
  ASSERT_EQ(list.entries, 16u);
  EXPECT_EQ(list.table[0].address, 0x1000u);
  EXPECT_EQ(list.table[0].access, 0x11000000u);
  EXPECT_EQ(list.table[0].hits, 4u);
  EXPECT_EQ(list.table[0].misses, 2u);
  EXPECT_EQ(list.table[0].victims, 1u);
  EXPECT_EQ(list.table[1].address, 0x1100u);
  EXPECT_EQ(list.table[1].misses, 2u);
  EXPECT_EQ(list.table[2].misses, 0u);
  EXPECT_EQ(Sum(list), Totals(0, 0x1000, 0x1000));
  // More and Less keep the sums.
  CTS_ZoomLines(list, false, -1);
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(list.entries, 32u);
  EXPECT_EQ(Sum(list), Totals(0, 0x1000, 0x1000));
  CTS_ZoomLines(list, true, -1);
  CTS_ZoomLines(list, true, -1);
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(list.entries, 8u);
  EXPECT_EQ(list.table[0].hits, 4u);
  EXPECT_EQ(list.table[0].misses, 4u);
  EXPECT_EQ(Sum(list), Totals(0, 0x1000, 0x1000));
}

// With a reference the lines hold what happened since it, also when the
// reference lies after the current position.
TEST_F(CtsCacheListTest, WithAReferenceTheLinesAreTheDifferencesOnEitherSide) {
  Count(0, 0x1004, 3, 1, 0);
  Count(0, 0x1100, 1, 1, 1);
  CTS_CopyContextToReference();
  CtsReference& r = CTS_Reference();
  r.set = true;
  r.position = 50;
  Count(0, 0x1004, 2, 2, 1);
  Count(0, 0x1204, 0, 1, 0);
  CtsLineList list = AddressList(0x1000, 0x1FFF, 8);
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(list.table[0].hits, 2u);
  EXPECT_EQ(list.table[0].misses, 2u);
  EXPECT_EQ(list.table[0].victims, 1u);
  EXPECT_EQ(list.table[1].hits + list.table[1].misses, 0u) << "nothing since the reference";
  EXPECT_EQ(list.table[2].misses, 1u);
  EXPECT_EQ(Sum(list), Totals(0, 0x1000, 0x1000));
  // The reference after the current position: the same distances.
  r.position = 200;
  CtsContext& current = CTS_CurrentContext();
  std::swap(current, r.context);
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(list.table[0].hits, 2u);
  EXPECT_EQ(list.table[0].misses, 2u);
  EXPECT_EQ(list.table[2].misses, 1u);
  EXPECT_EQ(Sum(list), Totals(0, 0x1000, 0x1000));
  std::swap(current, r.context);
}

TEST_F(CtsCacheListTest, ListSetHasEverySetInTheOrderOfTheSort) {
  // Sets of 16-byte lines over 4 sets: (address >> 4) & 3.
  Count(0, 0x1000, 1, 1, 2);  // set 0
  Count(0, 0x1010, 4, 0, 0);  // set 1
  Count(0, 0x1030, 0, 3, 2);  // set 3
  Count(0, 0x2034, 1, 0, 1);  // set 3
  CtsLineList list;
  list.kind = CtsLineListKind::Set;
  struct Case {
    std::uint8_t sort;
    std::vector<std::uint32_t> addresses;
  };
  const Case cases[] = {
      {kCtsSortNone, {0x00, 0x10, 0x20, 0x30}},
      {kCtsSortAddress, {0x00, 0x10, 0x20, 0x30}},
      {kCtsSortVictims, {0x30, 0x00, 0x10, 0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.sort});
    CTS_CacheModel().sort = c.sort;
    ASSERT_TRUE(CTS_FillLineList(list));
    ASSERT_EQ(list.entries, 4u);
    std::vector<std::uint32_t> addresses;
    for (std::size_t i = 0; i < list.entries; ++i) addresses.push_back(list.table[i].address);
    EXPECT_EQ(addresses, c.addresses);
  }
  CTS_CacheModel().sort = kCtsSortNone;
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(list.table[3].misses, 3u);
  EXPECT_EQ(list.table[3].hits, 1u);
  EXPECT_EQ(list.table[3].victims, 3u);
  EXPECT_EQ(list.table[2].hits + list.table[2].misses, 0u);
  // Victims tie: address order.
  Count(0, 0x1010, 0, 0, 3);  // set 1 now has 3 victims as set 3
  CTS_CacheModel().sort = kCtsSortVictims;
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(list.table[0].address, 0x10u);
  EXPECT_EQ(list.table[1].address, 0x30u);
  CTS_CacheModel().sort = kCtsSortNone;
  // A cache of 256 sets: 256 lines, also those without accesses.
  ctsblocks::Configure(0, 256, 2, 16);
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(list.entries, 256u);
  EXPECT_EQ(list.table[255].address, 0xFF0u);
  EXPECT_EQ(list.table[1].hits, 4u) << "0x1010 is set 1 of 256 too";
}

TEST_F(CtsCacheListTest, ListRequestsListsTheLinesOfTheAddresssSet) {
  Count(1, 0x1010, 1, 1, 0);
  Count(1, 0x101C, 1, 0, 0);  // the same line
  Count(1, 0x1050, 0, 2, 1);  // set 1 too
  Count(1, 0x2014, 3, 0, 0);
  Count(1, 0x1020, 5, 5, 5);  // set 2
  CtsLineList list;
  list.kind = CtsLineListKind::Requests;
  list.cache = 1;
  list.start = 0x1018;
  list.shift = 16;
  list.lines = CTS_LineCount(list.start, list.end, list.shift);
  ASSERT_TRUE(CTS_FillLineList(list));
  ASSERT_EQ(list.entries, 3u);
  CTS_CacheModel().sort = kCtsSortAddress;
  ASSERT_TRUE(CTS_FillLineList(list));
  CTS_CacheModel().sort = kCtsSortNone;
  EXPECT_EQ(list.table[0].address, 0x1010u);
  EXPECT_EQ(list.table[0].access, 0x21000000u);
  EXPECT_EQ(list.table[0].hits, 2u);
  EXPECT_EQ(list.table[0].misses, 1u);
  EXPECT_EQ(list.table[1].address, 0x1050u);
  EXPECT_EQ(list.table[2].address, 0x2010u);
  // Near the top of the address space at most one line is listed.
  Count(1, 0xFFFF0010, 1, 0, 0);
  Count(1, 0xFFFF0050, 1, 0, 0);
  list.start = 0xFFFF0000 + 0x10;
  list.lines = CTS_LineCount(list.start, list.end, list.shift);
  EXPECT_EQ(list.lines, 1u);
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(list.entries, 1u);
}

// An absolute range groups the pages by the address they are filed under.
TEST_F(CtsCacheListTest, AnAbsoluteRangeListsPagesByTheirFiledAddress) {
  Count(0, 0x1004, 3, 0, 0, 0x5004);
  CtsLineList list = AddressList(0x1000, 0x5FFF, 12);
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(list.table[0].hits, 3u);
  EXPECT_EQ(list.table[4].hits, 0u);
  list.startAccess = list.endAccess = 0x51000000u;
  ASSERT_TRUE(CTS_FillLineList(list));
  EXPECT_EQ(list.table[0].hits, 0u);
  EXPECT_EQ(list.table[4].hits, 3u);
  EXPECT_EQ(list.table[4].access, 0x51000000u);
}

TEST_F(CtsCacheListTest, ListsAreInvalidWithoutResults) {
  Count(0, 0x1004, 3, 1, 0);
  struct Case {
    const char* name;
    void (*apply)();
  };
  const Case cases[] = {
      {"no cache mode", [] { CTS_Engine().cacheModel = false; }},
      {"no results", [] { CTS_State().active = false; }},
      {"a cache without sets", [] { ctsblocks::Configure(0, 0, 2, 16); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtsLineList list = AddressList(0x1000, 0x1FFF, 8);
    ASSERT_TRUE(CTS_FillLineList(list));
    c.apply();
    EXPECT_FALSE(CTS_FillLineList(list));
    EXPECT_FALSE(list.valid);
    EXPECT_EQ(list.entries, 0u);
    CTS_Engine().cacheModel = true;
    CTS_State().active = true;
    ctsblocks::Configure(0, 4, 2, 16);
  }
  // A table too large to make leaves the list invalid.
  CtsLineList huge = AddressList(0, 0x7FFFFFF, 0);
  EXPECT_FALSE(CTS_FillLineList(huge));
}

// ---- Windows ------------------------------------------------------------------------------------

TEST_F(CtsCacheListTest, TheAddressListShowsCountsSharesAndSymbols) {
  Count(0, 0x1004, 3, 1, 0);
  ASSERT_TRUE(Run("CTS.CACHE.ListAddress IC P:0x1000--0x1FFF")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  EXPECT_EQ(w->contentHeight, 16);
  // The status line with the position, then the headings.
  const std::string status = HeaderLine(*w);
  EXPECT_EQ(status.substr(0, 11), "POS: 0.100.") << "record 0, instruction 100: " << status;
  const std::uint32_t* row = w->Body() - w->bufferWidth;
  std::string headings;
  for (int i = 0; i < w->bufferWidth - w->bufferLeft; ++i) headings += static_cast<char>(row[i] & 0xFF);
  EXPECT_EQ(headings.substr(0, 11), "cached     ") << headings;
  EXPECT_EQ(headings.substr(12, 20), "hits                ") << headings;
  EXPECT_EQ(headings.substr(33, 11), "misses     ") << headings;
  EXPECT_EQ(headings.substr(45, 11), "victims    ") << headings;
  const std::string line = BodyLine(*w, 0);
  EXPECT_EQ(line.substr(0, 11), "         4.") << line;
  EXPECT_EQ(line.substr(12, 20), "         3.  75.000%") << line;
  EXPECT_EQ(line.substr(33, 11), "         1.") << line;
  EXPECT_EQ(line.substr(45, 11), "         0.") << line;
  EXPECT_NE(LeftLine(*w, 0).find("00001000"), std::string::npos) << LeftLine(*w, 0);
  const std::string empty = BodyLine(*w, 1);
  EXPECT_EQ(empty.substr(12, 20), "         0.         ") << "no share without accesses: " << empty;
  // Without results the list empties.
  CTS_State().active = false;
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(w->contentHeight, 1);
  CTS_State().active = true;
}

TEST_F(CtsCacheListTest, CommandsCheckTheirArguments) {
  struct Case {
    const char* command;
    const char* key;
  };
  const Case cases[] = {
      {"CTS.CACHE.ListAddress IC 0x0--0xFFFFFFFF 1", "##cbf_valtoolarge"},
      {"CTS.CACHE.ListAddress STALLS", ""},
      {"CTS.CACHE.ListRequests DC", ""},
      {"CTS.CACHE.ListSet L3", ""},
      {"CTS.CACHE.ListSet DC", ""},
  };
  for (const Case& c : cases) {
    const bool ok = Run(c.command);
    if (*c.key) {
      EXPECT_FALSE(ok) << c.command;
      EXPECT_EQ(Key(), c.key) << c.command;
    }
  }
  EXPECT_FALSE(Run("CTS.CACHE.ListRequests DC")) << "an address is needed";
  EXPECT_TRUE(Run("CTS.CACHE.ListSet DC")) << Key();
}

// A double click on a set lists its requests; on an address line it lists
// the memory with the cache hit column.
TEST_F(CtsCacheListTest, DoubleClicksOpenTheRequestsAndTheMemoryWithTheHitColumn) {
  Count(1, 0x1010, 1, 1, 0);
  ASSERT_TRUE(Run("CTS.CACHE.ListSet DC")) << Key();
  WindowRecord* sets = Top();
  ASSERT_NE(sets, nullptr);
  DrawAll();
  WinPointer& p = WIN_Pointer();
  p.outside = false;
  p.contentLine = 1;
  ASSERT_EQ(sets->elementCommand(*sets, 4), 1);
  WindowRecord* requests = Top();
  ASSERT_NE(requests, sets);
  ASSERT_NE(CTS_LineListOf(*requests), nullptr);
  EXPECT_EQ(CTS_LineListOf(*requests)->kind, CtsLineListKind::Requests);
  DrawAll();
  EXPECT_EQ(requests->contentHeight, 1);
  p.contentLine = 0;
  ASSERT_EQ(requests->elementCommand(*requests, 4), 1) << Key();
  WindowRecord* view = Top();
  ASSERT_NE(view, requests);
  EXPECT_EQ(CTS_LineListOf(*view), nullptr);
}

// The hit column of the memory views: each line's hit ratio from the page
// counters.
TEST_F(CtsCacheListTest, TheHitColumnShowsTheHitRatioOfEachLine) {
  Count(0, 0x1000, 1, 3, 0);
  const MarksColumn* column = CTS_CacheHitsColumn(0);
  ASSERT_NE(column, nullptr);
  EXPECT_STREQ(column->title, "   ic hits");
  EXPECT_STREQ(column->name, "ICACHEHITS");
  EXPECT_STREQ(CTS_CacheHitsColumn(1)->title, "   dc hits");
  EXPECT_STREQ(CTS_CacheHitsColumn(1)->name, "DCACHEHITS");
  std::array<std::uint64_t, 8> totals{};
  std::vector<std::uint32_t> flags(16);
  const AddressValue at{0x1000, 0x11000000u};
  ASSERT_EQ(column->fetch(at, 16, flags.data(), 0), 1);
  column->count(flags.data(), 16, totals.data());
  EXPECT_EQ(totals[1], 1u);
  EXPECT_EQ(totals[5], 4u);
  EXPECT_EQ(totals[3], 0u);
  // Without counter data the totals say so.
  CTS_State().active = false;
  totals = {};
  ASSERT_EQ(column->fetch(at, 16, flags.data(), 0), 1);
  column->count(flags.data(), 16, totals.data());
  EXPECT_EQ(totals[3], 1u);
  CTS_State().active = true;
}

// The range lists: IC or DC only; the list window of the memory views with
// the cache hit column.
TEST_F(CtsCacheListTest, RangeListsTakeTheInstructionOrDataCache) {
  struct Case {
    const char* command;
    bool ok;
  };
  const Case cases[] = {
      {"CTS.CACHE.ListModule", true}, {"CTS.CACHE.ListFunc DC", true}, {"CTS.CACHE.ListLine IC", true},
      {"CTS.CACHE.ListVar", true},    {"CTS.CACHE.ListFunc L2", false},
  };
  for (const Case& c : cases) {
    WindowRecord* before = Top();
    EXPECT_EQ(Run(c.command), c.ok) << c.command << " " << Key();
    if (!c.ok) {
      EXPECT_EQ(Top(), before) << c.command;
      continue;
    }
    WindowRecord* w = Top();
    ASSERT_NE(w, nullptr);
    DrawAll();
    const std::string header = HeaderLine(*w);
    EXPECT_NE(header.find("hits"), std::string::npos) << c.command << ": " << header;
  }
}

// More and Less of the address list's toolbar; the buttons that open the
// other lists of the window's cache; the list configuration's radios run
// the sort commands.
TEST_F(CtsCacheListTest, TheToolbarZoomsOpensTheOtherListsAndConfiguresTheSort) {
  Count(0, 0x1004, 3, 1, 0);
  ASSERT_TRUE(Run("CTS.CACHE.ListAddress IC P:0x1000--0x1FFF")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  ASSERT_EQ(w->contentHeight, 16);
  WIN_SetLastEventWindow(w);
  EXPECT_EQ(CTS_ZoomLineList(0), 1);
  DrawAll();
  EXPECT_EQ(w->contentHeight, 32) << "More";
  EXPECT_EQ(CTS_ZoomLineList(1), 1);
  EXPECT_EQ(CTS_ZoomLineList(1), 1);
  DrawAll();
  EXPECT_EQ(w->contentHeight, 8) << "Less";
  // Pointing at a line selects it; Track makes it the track address.
  WinPointer& p = WIN_Pointer();
  p.outside = false;
  p.contentLine = 0;
  EXPECT_EQ(w->elementCommand(*w, 2), 1);
  EXPECT_EQ(CTS_CacheViewSelection(), 0);
  EXPECT_EQ(w->elementCommand(*w, 100), 1);
  // The Sets button opens ListSet of the same cache.
  WIN_SetLastEventWindow(w);
  EXPECT_EQ(CTS_LineListButton(3), 1);
  WindowRecord* sets = Top();
  ASSERT_NE(sets, w);
  ASSERT_NE(CTS_LineListOf(*sets), nullptr);
  EXPECT_EQ(CTS_LineListOf(*sets)->kind, CtsLineListKind::Set);
  EXPECT_EQ(CTS_LineListOf(*sets)->cache, 0);
  // The configuration: "Cache List Config" with the three sort radios.
  WIN_SetLastEventWindow(sets);
  EXPECT_EQ(CTS_OpenListConfig(0), 1);
  WindowRecord* config = Top();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->title, "Cache List Config");
  EXPECT_EQ(config->ownerTag, 0x41434143u);
  std::vector<std::string> commands;
  for (const ElementEntry* e = config->geometry.elements; e && e->enable != 0; ++e) {
    if (!e->value) continue;
    std::string command;
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.command = &command;
    if (e->value(*e, args)) commands.push_back(command);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"CTS.CACHE.S OFF", "CTS.CACHE.S A", "CTS.CACHE.S V"}));
  ASSERT_TRUE(Run("CTS.CACHE.S V")) << Key();
  EXPECT_EQ(CTS_CacheModel().sort, kCtsSortVictims);
  // Opened again, the one configuration window stays.
  EXPECT_EQ(CTS_OpenListConfig(0), 1);
  int configs = 0;
  for (int i = 0; i < WIN_Count(); ++i) configs += WIN_At(i)->ownerTag == 0x41434143u;
  EXPECT_EQ(configs, 1);
  CTS_CacheModel().sort = kCtsSortNone;
}

// The options of the double clicks: Data.List and Data.View take the cache
// hit columns.
TEST_F(CtsCacheListTest, DataListAndDataViewTakeTheCacheHitColumns) {
  Count(0, 0x1000, 1, 3, 0);
  for (const char* command : {"Data.List P:0x1000 /ICacheHits", "Data.View %Long D:0x1000 /DCacheHits",
                              "Data.View %Long D:0x1000 /L2CacheHits", "Data.List P:0x1000 /L3CacheHits"}) {
    EXPECT_TRUE(Run(command)) << command << " " << Key();
  }
  ASSERT_TRUE(Run("Data.List P:0x1000 /ICacheHits")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  std::string all;
  for (int line = -w->headerLines; line < 4; ++line) {
    const std::uint32_t* row = w->BufferStart() + static_cast<std::ptrdiff_t>(w->bufferTop + line) * w->bufferWidth;
    for (int i = 0; i < w->bufferWidth; ++i) all += static_cast<char>(row[i] & 0xFF);
    all += '\n';
  }
  EXPECT_NE(all.find("ic hits"), std::string::npos) << all;
  EXPECT_NE(all.find(" 25.000%"), std::string::npos) << "the line's hit ratio: " << all;
}

}  // namespace
