// The sort routines of the symbol indexes: order check, runs and their join,
// the quicksort with ties, space ids and slices.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "symbols/symnamekey.h"
#include "symbols/symsort.h"

namespace {

// Sorts arrays of pointers to small entries and checks the order of the pointers; the entries
// themselves never move. Most tests wrap a vector in Array, pass its pointers to a sort routine
// with ByTie for entries of equal start, and then ask SYM_IsUnsorted or Keys() about the result.
// Splitting into runs comes before joining, because the join takes the run list that the split
// filled. The last test sorts symbol records by name instead.
struct Entry {
  std::uint32_t start = 0;
  int tie = 0;
  std::uint16_t space = 0;
};

// Negative, zero or positive like strcmp. The subtraction cannot overflow, as the ties used here
// lie between 0 and 4.
int ByTie(const Entry* a, const Entry* b) { return a->tie - b->tie; }

// The pointers refer to this object's own entries, so the vector must not grow after construction,
// and a copied Array would still point at the entries of the first.
struct Array {
  std::vector<Entry> entries;
  std::vector<Entry*> pointers;
  explicit Array(std::vector<Entry> e) : entries(std::move(e)) {
    for (Entry& x : entries) pointers.push_back(&x);
  }
  // A copy of the keys in pointer order. Pairs compare by start and then by tie, which is the
  // order the sorts have to give.
  std::vector<std::pair<std::uint32_t, int>> Keys() const {
    std::vector<std::pair<std::uint32_t, int>> k;
    for (const Entry* p : pointers) k.emplace_back(p->start, p->tie);
    return k;
  }
};

std::vector<Entry> Rising(std::size_t n, std::uint32_t from, std::uint32_t step) {
  std::vector<Entry> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(Entry{from + static_cast<std::uint32_t>(i) * step, 0, 0});
  return v;
}

TEST(SymSortTest, OrderCheckSeesStartsAndTies) {
  struct Case {
    std::vector<Entry> entries;
    int unsorted;
  };
  // The fourth case is out of order by its ties alone. The next two fall at the last and at the
  // second entry, and the final one would look like a fall if starts were compared as signed
  // numbers.
  const Case cases[] = {
      {{}, 0},
      {{{5, 0}}, 0},
      {{{5, 0}, {5, 1}, {5, 2}}, 0},
      {{{5, 0}, {5, 2}, {5, 1}}, 1},
      {{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 0}}, 1},
      {{{1, 0}, {0, 0}, {3, 0}, {4, 0}, {5, 0}}, 1},
      {{{1, 0}, {2, 0}, {2, 0}, {0xFFFFFFFFu, 0}}, 0},
  };
  for (const Case& c : cases) {
    Array a(c.entries);
    EXPECT_EQ(SYM_IsUnsorted(a.pointers.data(), a.pointers.size(), &ByTie), c.unsorted);
  }
}

TEST(SymSortTest, RunsAreSplitAtStepsAboveOneHundredAndAtFalls) {
  std::vector<SortRun> runs;
  // Each step of 101 begins a new run, so 1000 entries exceed the limit of 20 and give -1,
  // although the array is in order.
  Array inOrderWide(Rising(1000, 0, 101));
  EXPECT_EQ(SYM_SplitRuns(inOrderWide.pointers.data(), 1000, runs, 20, &ByTie), -1);
  EXPECT_EQ(SYM_IsUnsorted(inOrderWide.pointers.data(), 1000, &ByTie), 0);

  // Steps of exactly 100 do not split, and a single run is reported as 0, not as 1.
  Array one(Rising(300, 0, 100));
  EXPECT_EQ(SYM_SplitRuns(one.pointers.data(), 300, runs, 6, &ByTie), 0);

  // Starts 1000 to 1236, then 0 to 156: the only split is the fall at index 60.
  std::vector<Entry> two = Rising(60, 1000, 4);
  for (const Entry& e : Rising(40, 0, 4)) two.push_back(e);
  Array a(two);
  EXPECT_EQ(SYM_SplitRuns(a.pointers.data(), 100, runs, 2, &ByTie), 2);
  EXPECT_EQ(runs[1].first, 60u);
  EXPECT_EQ(SYM_SplitRuns(a.pointers.data(), 100, runs, 0, &ByTie), -1);
  // Split again, because the call with limit 0 failed and the join needs the runs of a successful
  // split.
  ASSERT_EQ(SYM_SplitRuns(a.pointers.data(), 100, runs, 2, &ByTie), 2);
  EXPECT_EQ(SYM_JoinRuns(a.pointers.data(), 100, runs, &ByTie), 0);
  EXPECT_EQ(SYM_IsUnsorted(a.pointers.data(), 100, &ByTie), 0);
  EXPECT_EQ(a.pointers[0]->start, 0u);
}

TEST(SymSortTest, OverlappingRunsAreNotJoined) {
  std::vector<Entry> v = Rising(60, 1000, 4);
  for (const Entry& e : Rising(60, 1100, 4)) v.push_back(e);  // begins below the first run's end
  Array a(v);
  const auto before = a.Keys();
  std::vector<SortRun> runs;
  ASSERT_EQ(SYM_SplitRuns(a.pointers.data(), 120, runs, 2, &ByTie), 2);
  // The runs cover 1000 to 1236 and 1100 to 1336, so neither order of the two would be sorted.
  EXPECT_EQ(SYM_JoinRuns(a.pointers.data(), 120, runs, &ByTie), -1);
  EXPECT_EQ(a.Keys(), before);
  SYM_SortRuns(a.pointers.data(), 120, &ByTie);
  EXPECT_EQ(SYM_IsUnsorted(a.pointers.data(), 120, &ByTie), 0);
}

TEST(SymSortTest, FiveAscendingRunsOfManyEntriesAreJoined) {
  std::vector<Entry> v;
  // Run r covers r * 10000000 up to 3999900 above it, so the ranges never overlap. Between runs
  // the start either falls or rises by far more than 100, which gives five.
  for (std::uint32_t r : {3u, 0u, 4u, 1u, 2u}) {
    for (const Entry& e : Rising(40000, r * 10000000u, 100)) v.push_back(e);
  }
  Array a(v);
  std::vector<SortRun> runs;
  EXPECT_EQ(SYM_SplitRuns(a.pointers.data(), v.size(), runs, 2000, &ByTie), 5);
  SYM_SortRuns(a.pointers.data(), v.size(), &ByTie);
  EXPECT_EQ(SYM_IsUnsorted(a.pointers.data(), v.size(), &ByTie), 0);
}

TEST(SymSortTest, QuickSortOrdersByStartThenTie) {
  std::mt19937 random(7);
  for (std::size_t n : {0u, 1u, 2u, 3u, 50u, 101u, 5000u}) {
    std::vector<Entry> v;
    // 64 starts and 5 ties make 320 possible keys, so 5000 entries must repeat some. The largest
    // start is 0xFC000000, beyond the signed range.
    for (std::size_t i = 0; i < n; ++i)
      v.push_back(Entry{static_cast<std::uint32_t>(random() % 64) * 0x04000000u, static_cast<int>(random() % 5), 0});
    Array a(v);
    auto expected = a.Keys();
    std::sort(expected.begin(), expected.end());
    SYM_QuickSort(a.pointers.data(), n, &ByTie);
    EXPECT_EQ(a.Keys(), expected) << n;
  }
  // Many equal entries and a descending array.
  Array same(std::vector<Entry>(3000, Entry{9, 1, 0}));
  SYM_QuickSort(same.pointers.data(), 3000, &ByTie);
  Array down(Rising(3000, 0, 1));
  std::reverse(down.pointers.begin(), down.pointers.end());
  SYM_SortRuns(down.pointers.data(), 3000, &ByTie);
  EXPECT_EQ(SYM_IsUnsorted(down.pointers.data(), 3000, &ByTie), 0);
}

TEST(SymSortTest, SpacesOrderFirstAndCutTheSlices) {
  std::vector<Entry> v = {{5, 0, 2}, {1, 0, 1}, {9, 0, 2}, {3, 0, 1}, {0, 0, 3}};
  Array a(v);
  const auto space = [](const Entry* e) { return e->space; };
  // This sort only groups the spaces. The starts within each slice are ordered afterwards by
  // SYM_SortChecked.
  SYM_QuickSortBySpace(a.pointers.data(), 5, space);
  const std::vector<SpaceSlice> slices = SYM_MakeSpaceSlices(a.pointers.data(), 5, space);
  ASSERT_EQ(slices.size(), 3u);
  for (const SpaceSlice& s : slices) SYM_SortChecked(a.pointers.data() + s.first, s.count, &ByTie);
  std::vector<std::pair<int, std::uint32_t>> got;
  for (const Entry* e : a.pointers) got.emplace_back(e->space, e->start);
  EXPECT_EQ(got, (std::vector<std::pair<int, std::uint32_t>>{{1, 1}, {1, 3}, {2, 5}, {2, 9}, {3, 0}}));
  EXPECT_EQ(slices[1].first, 2u);
  EXPECT_EQ(slices[1].count, 2u);
}


// The name sort gives the order of sorting the records by the name order
// itself, where names repeat (through name keys) and where each name is a
// name of its own.
TEST(SymSortTest, NameSortGivesTheOrderOfTheNameComparison) {
  std::mt19937 random(7);
  for (const int distinct : {5, 100000}) {
    SCOPED_TRACE(distinct);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
      const int n = static_cast<int>(random() % static_cast<unsigned>(distinct));
      names.push_back((n % 3 ? "l" : "L") + std::to_string(n) + (n % 2 ? "_x" : ""));
    }
    // The records keep pointers into the strings, so names must be complete before this point: a
    // growing vector could move them.
    std::vector<SymbolRecord> records(names.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      records[i].name = names[i].c_str();
      records[i].nameLength = static_cast<std::uint16_t>(names[i].size());
      records[i].kind = i % 4 ? kSymKindVariable : kSymKindFunction;
      records[i].start = static_cast<std::uint32_t>(random() % 64);
    }
    std::vector<SymbolRecord*> sorted, expected;
    for (SymbolRecord& r : records) sorted.push_back(&r);
    expected = sorted;
    SYM_SortByNameOrder(sorted);
    SYM_QuickSortPointers(expected.data(), expected.size(),
                          [](const SymbolRecord* a, const SymbolRecord* b) { return SYM_SymbolNameOrder(a, b); });
    // Pointers are compared, not names, so records that share a name must also land in the same
    // places.
    EXPECT_EQ(sorted, expected);
  }
}

}  // namespace
