// The display order of statistic entries: the sort modes with their chains
// of tie rules, the grouping of entries in view, the global defaults that a
// window without a mode of its own follows, the name patterns of the Sort
// command, the call-tree order; the values of the time columns and the time
// formatter in time units and clocks; and the order of a real symbol
// statistic over a recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/support/kvn_test.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/tracefile.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statsort.h"
#include "window/winout.h"

namespace {

// A hand-made entry table in a context, as the engines leave it before the
// sort: order 0 .. n-1.
struct Table {
  StatContext c;
  std::deque<StatEntry> storage;
  std::vector<StatTaskRecord> tasks;

  StatEntry& Add(const char* name, std::uint32_t address = 0) {
    StatEntry& e = storage.emplace_back();
    e.index = static_cast<std::int32_t>(storage.size() - 1);
    std::snprintf(e.displayBuffer, sizeof e.displayBuffer, "%s", name);
    e.displayName = e.displayBuffer;
    e.displayLength = e.nameLength = static_cast<std::uint8_t>(std::strlen(name));
    e.address = address;
    return e;
  }
  // Ready for the sort; the tables get room for a few more places, as the
  // context's have for its entry limit.
  void Ready() {
    const auto n = static_cast<std::int32_t>(storage.size());
    c.entries.clear();
    for (StatEntry& e : storage) c.entries.push_back(&e);
    c.entries.resize(storage.size() + 3, nullptr);
    c.entryCount = n;
    c.orderCount = n;
    c.order.assign(storage.size() + 3, 0);
    c.positionOf.assign(storage.size() + 3, 77);
    for (std::int32_t i = 0; i < n; ++i) c.order[static_cast<std::size_t>(i)] = i;
  }
  std::string Sorted(std::int32_t upTo = -1) {
    Ready();
    STAT_SortEntries(c);
    return Order(upTo < 0 ? c.shownCount : upTo);
  }
  std::string Order(std::int32_t count) const {
    std::string out;
    for (std::int32_t p = 0; p < count; ++p) {
      if (!out.empty()) out += ' ';
      out += c.entries[static_cast<std::size_t>(c.order[static_cast<std::size_t>(p)])]->displayBuffer;
    }
    return out;
  }
  // positionOf is the inverse of the sorted positions.
  void ExpectInverse() const {
    for (std::int32_t p = 0; p < c.orderCount; ++p)
      EXPECT_EQ(c.positionOf[static_cast<std::size_t>(c.order[static_cast<std::size_t>(p)])], p) << p;
  }
};

class StatSortTest : public KvnTest {};

TEST_F(StatSortTest, EachModeOrdersByItsChainOfRules) {
  struct Case {
    const char* what;
    std::int32_t windowMode;
    std::int32_t globalMode;
    std::function<void(Table&)> fill;
    const char* order;
  };
  const std::vector<Case> cases = {
      {"off keeps the table order", kStatSortOff, kStatSortCount,
       [](Table& t) {
         t.Add("c").count = 1;
         t.Add("a").count = 9;
         t.Add("b").count = 5;
       },
       "c a b"},
      {"a window without a mode follows the global Count", -1, kStatSortCount,
       [](Table& t) {
         t.Add("c").count = 1;
         t.Add("a").count = 9;
         t.Add("b").count = 5;
       },
       "a b c"},
      {"the window's own mode overrides the global one", kStatSortSymbol, kStatSortCount,
       [](Table& t) {
         t.Add("c").count = 1;
         t.Add("a").count = 9;
         t.Add("b").count = 5;
       },
       "a b c"},
      {"count ties go by total time, then by address", kStatSortCount, 0,
       [](Table& t) {
         StatEntry& x = t.Add("x", 0x300);
         x.count = 2, x.totalTime = 10;
         StatEntry& y = t.Add("y", 0x100);
         y.count = 2, y.totalTime = 50;
         StatEntry& z = t.Add("z", 0x200);
         z.count = 2, z.totalTime = 10;
         t.Add("w", 0x50).count = 3;
       },
       "w y z x"},
      {"equal total and count: address, access word, sub-key, then name", kStatSortTotal, 0,
       [](Table& t) {
         for (const char* n : {"e", "d", "c", "b", "a"}) {
           StatEntry& e = t.Add(n, 0x100);
           e.totalTime = 40;
           e.count = 4;
         }
         t.storage[0].address = 0x80;                      // e: lowest address
         t.storage[1].accessWord = 2;                      // d: larger access word
         t.storage[2].subKey = 1;                          // c: larger sub-key
         t.storage[3].displayBuffer[0] = 'b';              // b and a differ by name only
         t.Add("f", 0x10).totalTime = 41;                  // more time beats everything
       },
       "f e a b c d"},
      {"ratio is the total-time order", kStatSortRatio, 0,
       [](Table& t) {
         t.Add("a").totalTime = 1;
         t.Add("b").totalTime = 3;
         t.Add("c").totalTime = 2;
       },
       "b c a"},
      {"internal time is the sum without the external part", kStatSortInternal, 0,
       [](Table& t) {
         StatEntry& a = t.Add("a");
         a.sumTime = 100, a.externalSum = 90;  // 10
         StatEntry& b = t.Add("b");
         b.sumTime = 50, b.externalSum = 0;    // 50
         StatEntry& c = t.Add("c");
         c.sumTime = 30;                       // 30
       },
       "b c a"},
      {"address ties go by access word, then more time, then more counts", kStatSortAddress, 0,
       [](Table& t) {
         StatEntry& a = t.Add("a", 0x20);
         a.accessWord = 1;
         StatEntry& b = t.Add("b", 0x20);
         b.totalTime = 5;
         StatEntry& c = t.Add("c", 0x20);
         c.totalTime = 5, c.count = 2;
         t.Add("d", 0x10);
       },
       "d c b a"},
      {"nesting: key, then creation sequence", kStatSortNesting, 0,
       [](Table& t) {
         static const int keys[2] = {};
         StatEntry& a = t.Add("a");
         a.key = &keys[1], a.sequence = 0;
         StatEntry& b = t.Add("b");
         b.key = &keys[0], b.sequence = 7;
         StatEntry& c = t.Add("c");
         c.key = &keys[0], c.sequence = 3;
       },
       "c b a"},
      {"names: each lower-case letter just before its capital", kStatSortSymbol, 0,
       [](Table& t) {
         for (const char* n : {"b", "Ab", "B", "aZ", "a", "_x"}) t.Add(n);
       },
       "_x a aZ Ab b B"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Table t;
    k.fill(t);
    t.c.sortMode = k.windowMode;
    STAT_SetSortDefaults(k.globalMode, 0, "");
    EXPECT_EQ(t.Sorted(), k.order);
    EXPECT_EQ(t.c.shownCount, t.c.orderCount);
    t.ExpectInverse();
  }
}

TEST_F(StatSortTest, NamesWithTheCaseSettingOffWeighBothCasesTheSame) {
  SYM_NameSettings().caseInsensitive = true;
  Table t;
  t.Add("B", 1);
  t.Add("a", 4);
  t.Add("A", 3);
  t.Add("b", 2);
  t.c.sortMode = kStatSortSymbol;
  // Equal names go by address.
  EXPECT_EQ(t.Sorted(), "A a B b");
}

TEST_F(StatSortTest, GroupingPutsTheEntriesInViewFirstInEveryMode) {
  struct Case {
    std::int32_t mode;
    std::int32_t windowGrouping;
    std::int32_t globalGrouping;
    const char* order;
  };
  const std::vector<Case> cases = {
      {kStatSortOff, 1, 0, "b d a c"},
      {kStatSortCount, 1, 0, "d b c a"},
      {kStatSortCount, -1, 1, "d b c a"},
      {kStatSortCount, 0, 1, "d c b a"},
      {kStatSortSymbol, -1, 1, "b d a c"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " grouping " << k.windowGrouping << "/"
                                    << k.globalGrouping);
    Table t;
    t.Add("a").count = 1;
    StatEntry& b = t.Add("b");
    b.count = 2, b.inView = 1;
    t.Add("c").count = 3;
    StatEntry& d = t.Add("d");
    d.count = 4, d.inView = 1;
    t.c.sortMode = k.mode;
    t.c.groupInView = k.windowGrouping;
    STAT_SetSortDefaults(kStatSortOff, k.globalGrouping, "");
    EXPECT_EQ(t.Sorted(), k.order);
  }
}

TEST_F(StatSortTest, NamePatternsMoveTheMatchingEntriesToTheFront) {
  struct Case {
    const char* patterns;
    const char* order;
  };
  // Sorted by name: foo, main, main2, task@main; the symbol part of the
  // last one is "task", its task suffix does not take part in the match.
  const std::vector<Case> cases = {
      {"", "foo main main2 task@main"},
      {"main", "main foo main2 task@main"},
      {"main*", "main main2 foo task@main"},
      {"  main2   main ", "main2 main foo task@main"},
      {"MAIN?", "main2 foo main task@main"},
      {"ta* f*", "task@main foo main main2"},
      {"nothing", "foo main main2 task@main"},
      // With the prefix the entries that do not match come first.
      {"* main*", "foo task@main main main2"},
      {"*  main", "foo main2 task@main main"},
      {" * main", "foo main2 task@main main"},
      // A further pattern works on the entries behind those placed by the
      // first one: of main and main2, the one not matching main2 first.
      {"* main* main2", "foo task@main main main2"},
      {"* main* main", "foo task@main main2 main"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.patterns);
    Table t;
    t.Add("main2", 3);
    t.Add("foo", 2);
    StatEntry& task = t.Add("task@main", 4);
    task.displayLength = 4;
    t.Add("main", 1);
    t.c.sortMode = kStatSortSymbol;
    STAT_SetSortDefaults(kStatSortOff, 0, k.patterns);
    EXPECT_EQ(t.Sorted(), k.order);
    EXPECT_EQ(t.c.shownCount, 4);
    t.ExpectInverse();
  }
}

TEST_F(StatSortTest, TheCallTreeShowsParentsBeforeTheirChildrenAndHidesClosedBranches) {
  // root1 (open): f (count 5, open) with children h, g; g (count 9, key K);
  //               f2 (count 1, key K, closed) with child x.
  // root2 (leaf, count 20).
  static const int keys[3] = {};
  Table t;
  StatEntry& root1 = t.Add("root1");
  StatEntry& f = t.Add("f");
  StatEntry& g = t.Add("g");
  StatEntry& f2 = t.Add("f2");
  StatEntry& x = t.Add("x");
  StatEntry& h = t.Add("h");
  StatEntry& root2 = t.Add("root2");
  StatEntry& g2 = t.Add("g2");  // another child of root1 with f's key
  root1.treeState = 1;
  root1.count = 1;
  f.parent = &root1, f.count = 5, f.key = &keys[0], f.treeState = 1;
  g.parent = &root1, g.count = 9, g.key = &keys[1];
  f2.parent = &root1, f2.count = 1, f2.key = &keys[1], f2.treeState = 0;
  x.parent = &f2, x.count = 1;
  h.parent = &f, h.count = 2;
  g2.parent = &root1, g2.count = 3, g2.key = &keys[0];
  root2.count = 20;
  t.c.analysisKind = kStatKindTree;
  t.c.sortMode = kStatSortCount;
  STAT_SetSortDefaults(kStatSortOff, 0, "main");  // patterns never apply to the tree
  EXPECT_EQ(t.Sorted(), "root2 root1 g f h g2 f2");
  EXPECT_EQ(t.c.shownCount, 7);
  // The hidden child of the closed branch goes to the back.
  EXPECT_EQ(t.Order(t.c.orderCount), "root2 root1 g f h g2 f2 x");
  t.ExpectInverse();
  // Leaves are marked; the line of a sibling with the same key leads to
  // the next one (g -> f2, f -> g2), across siblings with another key.
  EXPECT_EQ(h.treeState, 2);
  EXPECT_EQ(root2.treeState, 2);
  EXPECT_EQ(g.nextSame, &f2);
  EXPECT_EQ(f.nextSame, &g2);
  EXPECT_EQ(g2.nextSame, nullptr);
  EXPECT_EQ(f2.nextSame, nullptr);
  EXPECT_EQ(root2.nextSame, &root1);  // the roots are siblings too
}

TEST_F(StatSortTest, ATreeEntryWhoseParentIsNotSortedStaysInTheOrderBehindTheShownOnes) {
  Table t;
  StatEntry& a = t.Add("a");
  StatEntry& b = t.Add("b");
  StatEntry& c = t.Add("c");
  StatEntry& d = t.Add("d");  // made after the last order fill
  a.treeState = 1;
  a.count = 5;
  b.parent = &a;
  b.count = 1;
  c.parent = &d;
  c.count = 9;  // first in count order
  t.Ready();
  t.c.orderCount = 3;
  t.c.analysisKind = kStatKindTree;
  t.c.sortMode = kStatSortCount;
  STAT_SortEntries(t.c);
  EXPECT_EQ(t.c.shownCount, 2);
  EXPECT_EQ(t.Order(3), "a b c");
  t.ExpectInverse();
  EXPECT_EQ(t.c.positionOf[3], -1);
}

TEST_F(StatSortTest, OnlyTheCountedPositionsAreSortedAndShown) {
  Table t;
  t.Add("a").count = 1;
  t.Add("b").count = 2;
  t.Add("c").count = 3;
  t.Ready();
  t.c.orderCount = 2;  // c was added after the last order fill
  t.c.sortMode = kStatSortCount;
  STAT_SortEntries(t.c);
  EXPECT_EQ(t.Order(2), "b a");
  EXPECT_EQ(t.c.shownCount, 2);
  EXPECT_EQ(t.c.positionOf[0], 1);
  EXPECT_EQ(t.c.positionOf[1], 0);
  EXPECT_EQ(t.c.positionOf[2], -1);
  EXPECT_EQ(t.c.positionOf[3], 77);  // beyond the entries: untouched
}

// ---- Values of the time columns -----------------------------------------------------------------

std::string Shown(const std::function<void()>& print) {
  char text[64] = {};
  WIN_OutputToBuffer(text, 63);
  print();
  return text;
}

// A text right-aligned in a cell of the width.
std::string Cell(const char* text, std::size_t width) {
  const std::size_t n = std::strlen(text);
  return std::string(n < width ? width - n : 0, ' ') + text;
}

TEST_F(StatSortTest, TimeColumnsTakeTheirValueAndShowAbsentOnesBlankOnScreenAndZeroInPrint) {
  StatTaskRecord task;
  task.stateTimes[1] = {4, 12800 * 8, 12800 * 5};  // running: 4 times, 8 us, longest 5 us
  task.stateTimes[3] = {0, 12800 * 3, 12800 * 3};  // waiting: never counted, 3 us
  StatEntry e;
  e.totalTime = 12800 * 100;
  e.sumTime = 12800 * 90;
  e.count = 3;
  e.externalTotal = 12800 * 40;
  e.externalSum = 12800 * 30;
  e.maxTime = 12800 * 50;
  e.interruptCount = 1;
  e.interruptMax = 12800 * 2;
  e.interruptTime = 12800 * 7;
  e.internalMin = 12800 * 4;
  e.internalMax = 12800 * 6;
  e.externalMin = kStatMinTimeNone;
  e.key = &task;
  StatEntry fresh;  // never measured
  struct Case {
    int kind;
    const StatEntry* entry;
    const char* screen;   // right-aligned in 10 characters
    const char* printed;
  };
  const std::vector<Case> cases = {
      {0, &e, "100.000us", "100.000us"},
      {1, &e, "          ", "0.000us"},   // min never set
      {2, &e, "50.000us", "50.000us"},
      {3, &e, "30.000us", "30.000us"},  // 90 / 3
      {23, &e, "30.000us", "30.000us"},
      {4, &e, "60.000us", "60.000us"},  // 100 - 40
      {5, &e, "20.000us", "20.000us"},  // (90 - 30) / 3
      {6, &e, "40.000us", "40.000us"},
      {7, &e, "10.000us", "10.000us"},
      {8, &e, "2.000us", "2.000us"},
      {9, &e, "          ", "0.000us"},   // no task switch
      {10, &e, "4.000us", "4.000us"},
      {11, &e, "6.000us", "6.000us"},
      {12, &e, "          ", "0.000us"},
      {14, &e, "7.000us", "7.000us"},
      {17, &e, "8.000us", "8.000us"},  // total running
      {33, &e, "5.000us", "5.000us"},  // longest running
      {49, &e, "2.000us", "2.000us"},  // 8 us / 4
      {51, &e, "3.000us", "3.000us"},  // waiting never counted: the total
      {3, &fresh, "0.000us", "0.000us"},
      {1, &fresh, "          ", "0.000us"},
      {2, &fresh, "          ", "0.000us"},
      {17, &fresh, "          ", "0.000us"},  // no task record
  };
  const StatTimeBase units;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind);
    EXPECT_EQ(Shown([&] { STAT_PrintColumnValue(*k.entry, k.kind, 10, kStatTimeSourceTrace, units, false, false); }),
              Cell(k.screen, 10));
    EXPECT_EQ(Shown([&] { STAT_PrintColumnValue(*k.entry, k.kind, 10, kStatTimeSourceTrace, units, false, true); }),
              Cell(k.printed, 10));
  }
  // A column of width 20 leaves five blanks for an absent value.
  EXPECT_EQ(Shown([&] { STAT_PrintColumnValue(fresh, 1, 20, kStatTimeSourceTrace, units, false, false); }), "     ");
}

TEST_F(StatSortTest, TheTimeFormatterShowsTimesOrClocksInTenOrTwentyCharacters) {
  // 10 ns clocks: 128 units per clock, 128 x 65536 as 16.16.
  const std::uint32_t tenNs = 128u * 65536u;
  struct Case {
    const char* what;
    std::int64_t value;
    int width;
    int source;
    StatTimeBase base;
    bool clocks;
    const char* text;  // right-aligned in the width
  };
  const std::vector<Case> cases = {
      {"time", 12800 * 1500, 10, kStatTimeSourceTrace, {}, false, "1.500ms"},
      {"long time", 12800 * 1500, 20, kStatTimeSourceTrace, {}, false, "0.001500000s"},
      {"time as clocks", 128 * 1000, 10, kStatTimeSourceTrace, {0, 0, tenNs}, true, "1000."},
      {"time as clocks, rounded", 128 * 1000 + 64, 10, kStatTimeSourceTrace, {0, 0, tenNs}, true, "1001."},
      {"time as clocks, long", 128 * 1000, 20, kStatTimeSourceTrace, {0, 0, tenNs}, true, "1000"},
      {"clocks without a clock factor", 128 * 1000, 10, kStatTimeSourceTrace, {}, true, "0."},
      {"counted clocks as time", 1000, 10, kStatTimeSourceTrace, {1, 0, tenNs}, false, "10.000us"},
      {"counted clocks unchanged", 1000, 10, kStatTimeSourceTrace, {1, 0, tenNs}, true, "1000."},
      {"divided time", 12800 * 3000, 10, kStatTimeSourceTrace, {2, 3, 0}, false, "1.000ms"},
      {"divided time as clocks", 128 * 3000, 10, kStatTimeSourceTrace, {2, 3, tenNs}, true, "1000."},
      {"counter", -42, 10, kStatTimeSourceCounter, {}, false, "-42."},
      {"counter, long", -42, 20, kStatTimeSourceCounter, {}, false, "-42"},
      {"counter, largest", INT64_MAX, 20, kStatTimeSourceCounter, {}, false, "9223372036854775807"},
      {"energy nanoseconds", 1500, 10, kStatTimeSourceEnergy, {}, false, "1.500us"},
      {"energy nanoseconds, long", 1500, 20, kStatTimeSourceEnergy, {}, false, "0.000001500s"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(Shown([&] { STAT_PrintTimeValue(k.value, k.width, k.source, k.base, k.clocks); }),
              Cell(k.text, static_cast<std::size_t>(k.width)));
  }
}

// ---- The order of a real analysis -----------------------------------------------------------------

class StatSortRecordingTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
};

// The name without the path of a static function ("\\stat\\fib").
std::string BaseName(const StatEntry& e) {
  const std::string name(e.displayName, e.displayLength);
  const std::size_t cut = name.rfind('\\');
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

TEST_F(StatSortRecordingTest, EverySliceOfTheSymbolStatisticLeavesItsTableInTheGlobalOrder) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("stat_O2.elf") + " /NoCODE"), "") << Message();
  const std::string path = Path("program.ad");
  statrecording::WriteProgramRecords(path, "stat_O2");
  TraceSource source;
  ANA_InitObject(&source);
  TraceObject file;
  ANA_InitFromDescriptor(&file, &source, 0);
  ASSERT_EQ(ANA_LoadTraceFileInto(&file, path.c_str(), kTraceAnalyzerMagic), 1);
  ASSERT_EQ(file.stateFn(&file, nullptr), 1);
  TraceObject* cell = &file;
  // What the script over the QEMU log says per function.
  struct Row {
    std::string name;
    std::uint32_t low;
    std::int64_t count;
    std::int64_t total;
  };
  std::vector<Row> rows;
  for (const auto& [name, f] : statrecording::ReadExpected("stat_O2").functions)
    rows.push_back({name, f.low, f.figures.intervals, f.figures.total});
  ASSERT_FALSE(rows.empty());
  for (const std::int32_t mode : {kStatSortCount, kStatSortAddress}) {
    SCOPED_TRACE(mode);
    STAT_SetSortDefaults(mode, 0, "");
    StatContext c;
    STAT_InitContext(c, &cell, 1, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    c.analysisFlags = kStatItemCode | kStatItemSymbols;
    c.nameLimit = 40;
    int rc = 0;
    std::vector<const StatEntry*> shown;
    do {
      rc = STAT_AnalyseStep(&file, c, nullptr);
      // After every slice the table is in the order of the mode.
      ASSERT_EQ(c.shownCount, c.entryCount);
      shown.clear();
      for (std::int32_t p = 0; p < c.shownCount; ++p) {
        const StatEntry* e = c.entries[static_cast<std::size_t>(c.order[static_cast<std::size_t>(p)])];
        ASSERT_EQ(c.positionOf[static_cast<std::size_t>(e->index)], p);
        if (!shown.empty() && mode == kStatSortCount) {
          ASSERT_GE(shown.back()->count, e->count) << p;
        }
        if (!shown.empty() && mode == kStatSortAddress) {
          ASSERT_LE(shown.back()->address, e->address) << p;
        }
        shown.push_back(e);
      }
    } while (rc == kStatSliceAgain);
    ASSERT_EQ(rc, 0);
    // The functions in the order that the figures give: more intervals
    // first, equal ones by more time (the last instruction's tick does not
    // change it here), then by address; or by address alone.
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
      if (mode == kStatSortCount && a.count != b.count) return a.count > b.count;
      if (mode == kStatSortCount && a.total != b.total) return a.total > b.total;
      return a.low < b.low;
    });
    std::vector<std::string> got, want;
    for (const StatEntry* e : shown)
      if (e->count != 0) got.push_back(BaseName(*e) + " " + std::to_string(e->count));
    for (const Row& r : rows) want.push_back(r.name + " " + std::to_string(r.count));
    EXPECT_EQ(got, want);
  }
  ANA_FreeObjectBuffers(&file);
}

TEST_F(StatSortRecordingTest, ClocksFollowTheCoreClockOfTheTraceConfiguration) {
  TraceObject object;
  ANA_InitObject(&object);
  struct Case {
    const char* command;
    const char* clocks;  // of 1 us, right-aligned in 10 characters
  };
  const std::vector<Case> cases = {{"Analyzer.CLOCK 100MHz", "100."}, {"Analyzer.CLOCK 3MHz", "3."},
                                   {"Analyzer.CLOCK", "0."}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    ASSERT_EQ(Run(k.command), "") << Message();
    const StatTimeBase base = STAT_TimeBaseOf(&object);
    EXPECT_EQ(base.base, 0);
    EXPECT_EQ(Shown([&] { STAT_PrintTimeValue(12800, 10, kStatTimeSourceTrace, base, true); }), Cell(k.clocks, 10));
  }
}

}  // namespace
