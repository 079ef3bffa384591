// Sort routines of the symbol indexes.
//
// An index is an array of record pointers ordered by the start field of the
// records (unsigned), entries of equal start by a tie order.  Most merges add
// records that are nearly in order already, so the routines check first,
// then try to join the ascending runs the array is made of, and sort in full
// only when that fails.  Every comparison counts towards the display service:
// after each 100 comparisons the display is serviced, so that long sorts stay
// visible and can be broken by the user.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

// Counts one comparison; services the display after every 100.  Inside a
// SortBreakScope a user break seen then ends the sort with SortInterrupted;
// the array holds all its entries, in an order not yet complete.
namespace symsort_detail {
extern int g_comparisonsLeft;
void ServiceAfterComparisons();
}  // namespace symsort_detail
inline void SYM_CountComparison() {
  if (--symsort_detail::g_comparisonsLeft > 0) return;
  symsort_detail::ServiceAfterComparisons();
}
struct SortInterrupted {};
class SortBreakScope {
 public:
  SortBreakScope();
  ~SortBreakScope();
  SortBreakScope(const SortBreakScope&) = delete;
  SortBreakScope& operator=(const SortBreakScope&) = delete;

 private:
  bool before_;
};
// Restarts the count (a new sort).
void SYM_ResetComparisonCount();

template <class T>
using SymTieOrder = int (*)(const T* earlier, const T* later);

struct SortRun {
  std::size_t first = 0;
  std::size_t count = 0;
};

// A stretch of one space id in a sorted index.
struct SpaceSlice {
  std::size_t first = 0;
  std::size_t count = 0;
};

// The sort key of a record: its start (its address for the records that
// name it so).
template <class T>
std::uint32_t SYM_SortKey(const T* r) {
  if constexpr (requires { r->start; })
    return r->start;
  else
    return r->address;
}

namespace symsort_detail {

// start, then the tie order; counts the comparison.
template <class T>
int CompareByStart(const T* a, const T* b, SymTieOrder<T> tie) {
  SYM_CountComparison();
  const std::uint32_t x = SYM_SortKey(a);
  const std::uint32_t y = SYM_SortKey(b);
  if (x != y) return x < y ? -1 : 1;
  return tie ? tie(a, b) : 0;
}

// Quicksort on a three-way comparator: the middle entry as pivot (the median
// of the entries at a quarter, the middle and the end for more than 100),
// entries equal to the pivot gathered in one pass, the smaller part sorted
// first and the larger kept on an explicit stack.  The elements are record
// pointers, or keys that stand for them: the same comparisons make the
// same order.
template <class E, class Compare>
void QuickSortElements(E* a, std::size_t n, Compare cmp) {
  if (n < 2) return;
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // [low, high)
  std::size_t low = 0;
  std::size_t high = n;
  for (;;) {
    while (high - low > 1) {
      const std::size_t size = high - low;
      E pivot = a[low + size / 2];
      if (size > 100) {
        E q = a[low + size / 4];
        E m = a[low + size / 2];
        E e = a[high - 1];
        if (cmp(q, m) > 0) std::swap(q, m);
        if (cmp(m, e) > 0) std::swap(m, e);
        if (cmp(q, m) > 0) std::swap(q, m);
        pivot = m;
      }
      // Three-way partition: [low, lt) < pivot, [lt, i) == pivot, [gt, high) > pivot.
      std::size_t lt = low;
      std::size_t i = low;
      std::size_t gt = high;
      while (i < gt) {
        const int c = cmp(a[i], pivot);
        if (c < 0)
          std::swap(a[lt++], a[i++]);
        else if (c > 0)
          std::swap(a[i], a[--gt]);
        else
          ++i;
      }
      // Smaller part first; the larger waits on the stack.
      if (lt - low < high - gt) {
        stack.emplace_back(gt, high);
        high = lt;
      } else {
        stack.emplace_back(low, lt);
        low = gt;
      }
    }
    if (stack.empty()) return;
    std::tie(low, high) = stack.back();
    stack.pop_back();
  }
}

template <class T, class Compare>
void QuickSort(T** a, std::size_t n, Compare cmp) {
  QuickSortElements<T*>(a, n, cmp);
}

}  // namespace symsort_detail

// 1 when the array is out of order: a smaller start after a larger one, or
// equal starts against the tie order.  Walks from both ends to the middle.
template <class T>
int SYM_IsUnsorted(T* const* a, std::size_t n, SymTieOrder<T> tie) {
  if (n < 2) return 0;
  std::size_t i = 0;
  std::size_t j = n - 1;
  while (i < j) {
    if (symsort_detail::CompareByStart(a[i], a[i + 1], tie) > 0) return 1;
    if (j - 1 > i && symsort_detail::CompareByStart(a[j - 1], a[j], tie) > 0) return 1;
    ++i;
    if (j > 0) --j;
  }
  return 0;
}

// Cuts the array into ascending runs (each start at most 100 above the one
// before it, not below it, equal starts in tie order).  The number of runs,
// 0 when the array is one run, -1 when more than maxRuns would be needed.
template <class T>
int SYM_SplitRuns(T* const* a, std::size_t n, std::vector<SortRun>& runs, int maxRuns, SymTieOrder<T> tie) {
  runs.clear();
  if (n == 0) return 0;
  std::size_t first = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    bool goesOn = false;
    if (i < n) {
      const std::uint32_t before = SYM_SortKey(a[i - 1]);
      const std::uint32_t now = SYM_SortKey(a[i]);
      goesOn = now >= before && now - before <= 100 && symsort_detail::CompareByStart(a[i - 1], a[i], tie) <= 0;
    }
    if (goesOn) continue;
    if (first == 0 && i == n) return 0;
    if (static_cast<int>(runs.size()) >= maxRuns) return -1;
    runs.push_back(SortRun{first, i - first});
    first = i;
  }
  return static_cast<int>(runs.size());
}

// Orders the runs by their first start and joins them; 0 when the result is
// in order (then it replaces the array), -1 with the array untouched.
template <class T>
int SYM_JoinRuns(T** a, std::size_t n, std::vector<SortRun> runs, SymTieOrder<T> tie) {
  std::stable_sort(runs.begin(), runs.end(), [&](const SortRun& x, const SortRun& y) {
    return symsort_detail::CompareByStart(a[x.first], a[y.first], tie) < 0;
  });
  std::vector<T*> joined;
  joined.reserve(n);
  for (const SortRun& r : runs) {
    if (!joined.empty() && symsort_detail::CompareByStart(joined.back(), a[r.first], tie) > 0) return -1;
    joined.insert(joined.end(), a + r.first, a + r.first + r.count);
  }
  if (joined.size() != n) return -1;
  std::copy(joined.begin(), joined.end(), a);
  return 0;
}

// Sorts by start, ties by the tie order.
template <class T>
void SYM_QuickSort(T** a, std::size_t n, SymTieOrder<T> tie) {
  symsort_detail::QuickSort(a, n, [tie](const T* x, const T* y) { return symsort_detail::CompareByStart(x, y, tie); });
}

// Sorts on the comparator alone.
template <class T, class Compare>
void SYM_QuickSortPointers(T** a, std::size_t n, Compare cmp) {
  symsort_detail::QuickSort(a, n, [&cmp](const T* x, const T* y) {
    SYM_CountComparison();
    return cmp(x, y);
  });
}

// Sorts on a 16-bit space id given by the key function.
template <class T, class Key>
void SYM_QuickSortBySpace(T** a, std::size_t n, Key spaceOf) {
  SYM_QuickSortPointers(a, n, [&spaceOf](const T* x, const T* y) {
    const std::uint16_t sx = spaceOf(x);
    const std::uint16_t sy = spaceOf(y);
    return sx == sy ? 0 : (sx < sy ? -1 : 1);
  });
}

// The check strategy: quicksorts only an array found out of order.
template <class T>
void SYM_SortChecked(T** a, std::size_t n, SymTieOrder<T> tie) {
  if (SYM_IsUnsorted(a, n, tie)) SYM_QuickSort(a, n, tie);
}

// The run strategy: joins up to n / 50 runs (at most cap), else quicksorts.
template <class T>
void SYM_SortRuns(T** a, std::size_t n, SymTieOrder<T> tie, int cap = 2000) {
  std::vector<SortRun> runs;
  const int maxRuns = static_cast<int>(std::min<std::size_t>(n / 50, static_cast<std::size_t>(cap)));
  const int count = SYM_SplitRuns(a, n, runs, maxRuns, tie);
  if (count == 0) return;
  if (count < 0 || SYM_JoinRuns(a, n, runs, tie) != 0) SYM_QuickSort(a, n, tie);
}

// One slice per stretch of equal space id in the (space-ordered) array.
template <class T, class Key>
std::vector<SpaceSlice> SYM_MakeSpaceSlices(T* const* a, std::size_t n, Key spaceOf) {
  std::vector<SpaceSlice> slices;
  for (std::size_t i = 0; i < n; ++i) {
    if (slices.empty() || spaceOf(a[i]) != spaceOf(a[slices.back().first]))
      slices.push_back(SpaceSlice{i, 0});
    ++slices.back().count;
  }
  return slices;
}
