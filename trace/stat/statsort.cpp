// Display order of the statistic entries and the values of the time columns.
#include "trace/stat/statsort.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>

#include "core/host/fmt.h"
#include "core/host/state.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"
#include "trace/methods/anasettings.h"
#include "trace/stat/statservice.h"
#include "window/winout.h"

namespace {

// The fallback settings shared by the sorts: STAT_SortEntries takes mode and grouping from here
// when the context's own sortMode or groupInView is negative, while the patterns come from here
// alone.
StatSortDefaults g_defaults;

void ResetDefaults() { g_defaults = StatSortDefaults{}; }
// g_defaults stands before this registration, so it is constructed first and destroyed last; keep
// that order, since the registered function writes to it.
KvnResetRegistration g_sortReset(ResetDefaults);

// ---- Comparisons --------------------------------------------------------------------------------

template <class T>
int Ascending(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Entries are separate objects, and a raw < between pointers into different objects has no
// guaranteed order. std::less gives the total order that std::sort needs.
int AscendingPointer(const void* a, const void* b) {
  const std::less<const void*> below;
  return below(a, b) ? -1 : below(b, a) ? 1 : 0;
}

// Differences of sums that the engines keep apart; they wrap instead of
// overflowing.
std::int64_t Minus(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// Picks the text that ByName and Matches share. displayName counts only with a nonzero
// displayLength; otherwise displayBuffer stands in, and a null pointer becomes an empty text that
// the callers can walk.
const char* CompareName(const StatEntry& e) {
  const char* name = e.displayLength == 0 || !e.displayName ? e.displayBuffer : e.displayName;
  return name ? name : "";
}

// The names through the weights of the case setting, as zero-terminated
// texts: the difference of the weights at the first position that differs.
int CompareCollated(const char* a, const char* b, const std::uint8_t* weights) {
  for (;; ++a, ++b) {
    // The cast to an unsigned byte keeps characters above 127 from becoming negative indexes into
    // the weights.
    const int x = weights[static_cast<std::uint8_t>(*a)];
    const int y = weights[static_cast<std::uint8_t>(*b)];
    if (x != y) return x - y;
    if (*a == 0) return 0;
  }
}

// One rule set for STAT_CompareEntries, the ties of SortOrder and the siblings in ArrangeTree. It
// holds the context by reference and must not outlive it; indexes passed in must lie within
// context.entries.
struct Comparer {
  const StatContext& context;
  std::int32_t mode;
  bool grouping;
  const std::uint8_t* weights;

  const StatEntry& E(std::int32_t i) const { return *context.entries[static_cast<std::size_t>(i)]; }

  static int ByKeys(const StatEntry& a, const StatEntry& b) {
    if (const int c = Ascending(a.address, b.address)) return c;
    if (const int c = Ascending(a.accessWord, b.accessWord)) return c;
    return Ascending(a.subKey, b.subKey);
  }
  int ByName(const StatEntry& a, const StatEntry& b) const {
    if (const int c = CompareCollated(CompareName(a), CompareName(b), weights)) return c;
    return ByKeys(a, b);
  }
  // Falls back to ByName last, and ByName ends in ByKeys rather than here, so the two cannot call
  // each other endlessly.
  int ByAddress(const StatEntry& a, const StatEntry& b) const {
    if (const int c = ByKeys(a, b)) return c;
    // Swapped arguments make the rule descending: totals 900 for a and 400 for b give
    // Ascending(400, 900) = -1, so a comes first.
    if (const int c = Ascending(b.totalTime, a.totalTime)) return c;
    if (const int c = Ascending(b.count, a.count)) return c;
    return ByName(a, b);
  }

  // Gives 0 only for an index compared with itself, because the index is the last rule. The order
  // is therefore total, and std::sort, which is not stable, still has one possible result.
  int operator()(std::int32_t ia, std::int32_t ib) const {
    const StatEntry& a = E(ia);
    const StatEntry& b = E(ib);
    if (grouping) {
      if (const int c = Ascending(b.inView, a.inView)) return c;
    }
    int c = 0;
    switch (mode) {
      case kStatSortNesting:
        c = AscendingPointer(a.key, b.key);
        if (!c) c = Ascending(a.sequence, b.sequence);
        if (!c) c = ByAddress(a, b);
        break;
      case kStatSortAddress: c = ByAddress(a, b); break;
      case kStatSortSymbol: c = ByName(a, b); break;
      case kStatSortTotal:
      case kStatSortRatio:
        c = Ascending(b.totalTime, a.totalTime);
        if (!c) c = Ascending(b.count, a.count);
        if (!c) c = ByAddress(a, b);
        break;
      case kStatSortInternal:
        // Internal time is the sum without its external part: sums 100 and 90 with external parts
        // 60 and 10 leave 40 and 80, so the second entry comes first.
        c = Ascending(Minus(b.sumTime, b.externalSum), Minus(a.sumTime, a.externalSum));
        if (!c) c = Ascending(b.count, a.count);
        if (!c) c = ByAddress(a, b);
        break;
      case kStatSortCount:
        c = Ascending(b.count, a.count);
        if (!c) c = Ascending(b.totalTime, a.totalTime);
        if (!c) c = ByAddress(a, b);
        break;
      // Mode off, like a number without a case, adds no rule, so grouping and then the index
      // decide.
      default: break;
    }
    // Entries equal in every rule keep the table order, so that a redraw
    // does not shuffle them.
    return c ? c : Ascending(ia, ib);
  }
};

Comparer MakeComparer(const StatContext& c, std::int32_t mode, bool grouping) {
  return Comparer{c, mode, grouping, SYM_NameCollation()};
}

// The numeric front of a mode's chain of rules, copied out of the entries
// so that the sort of a large table compares small records next to each
// other; the full rules decide only where the front is equal.
struct SortKey {
  std::uint64_t first;
  std::uint64_t second;
  std::uint64_t third;  // address and access word
  std::uint32_t fourth;  // inView (descending) and sub-key
  std::int32_t index;
};

// Flipping the sign bit makes unsigned order follow signed order: -1 becomes 0x7FFFFFFFFFFFFFFF
// and 0 becomes 0x8000000000000000.
std::uint64_t Up(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ 0x8000000000000000ull; }
std::uint64_t Down(std::int64_t v) { return ~Up(v); }

// False for the modes whose chain does not begin with numbers (names).
bool MakeKey(const StatEntry& e, std::int32_t mode, bool grouping, std::int32_t index, SortKey& k) {
  k.index = index;
  k.third = static_cast<std::uint64_t>(e.address) << 32 | e.accessWord;
  k.fourth = e.subKey;
  switch (mode) {
    case kStatSortNesting:
      k.first = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e.key));
      k.second = Up(e.sequence);
      break;
    // No rule precedes the keys in this mode, so equal zeros pass the decision on to third and
    // fourth.
    case kStatSortAddress: k.first = k.second = 0; break;
    case kStatSortTotal:
    case kStatSortRatio:
      k.first = Down(e.totalTime);
      k.second = ~e.count;
      break;
    case kStatSortInternal:
      k.first = Down(Minus(e.sumTime, e.externalSum));
      k.second = ~e.count;
      break;
    case kStatSortCount:
      k.first = ~e.count;
      k.second = Down(e.totalTime);
      break;
    case kStatSortOff:
      k.first = static_cast<std::uint64_t>(index);
      k.second = k.third = 0;
      k.fourth = 0;
      break;
    default: return false;
  }
  // An entry out of view gets the top bit: sub-key 5 becomes 0x80000005. The sort tests this bit
  // first, so both sides have the same one by the time the whole field is compared.
  if (grouping) k.fourth |= static_cast<std::uint32_t>(e.inView == 0) << 31;
  return true;
}

void SortOrder(StatContext& c, const Comparer& compare, std::int32_t count) {
  std::vector<SortKey> keys(static_cast<std::size_t>(count));
  bool numeric = true;
  for (std::int32_t p = 0; p < count && numeric; ++p) {
    const std::int32_t i = c.order[static_cast<std::size_t>(p)];
    numeric = MakeKey(*c.entries[static_cast<std::size_t>(i)], compare.mode, compare.grouping, i,
                      keys[static_cast<std::size_t>(p)]);
  }
  // MakeKey refuses by mode alone, so the first entry already decides whether the whole range is
  // sorted through the comparer instead.
  if (!numeric) {
    std::sort(c.order.begin(), c.order.begin() + count,
              [&](std::int32_t a, std::int32_t b) { return compare(a, b) < 0; });
    return;
  }
  // The grouping bit stands in front of everything but is stored last.
  const auto group = [](const SortKey& k) { return k.fourth >> 31; };
  std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
    if (group(a) != group(b)) return group(a) < group(b);
    if (a.first != b.first) return a.first < b.first;
    if (a.second != b.second) return a.second < b.second;
    if (a.third != b.third) return a.third < b.third;
    if (a.fourth != b.fourth) return a.fourth < b.fourth;
    // Reached when the numeric fields are all equal; the comparer then adds the rules the key
    // lacks, such as the total, count and name in address mode.
    return compare(a.index, b.index) < 0;
  });
  for (std::int32_t p = 0; p < count; ++p) c.order[static_cast<std::size_t>(p)] = keys[static_cast<std::size_t>(p)].index;
}

// ---- Name patterns ------------------------------------------------------------------------------

// The names match by their symbol part (displayLength characters), without
// the task and core suffixes behind it.
bool Matches(const std::string& pattern, const StatEntry& e) {
  const char* name = CompareName(e);
  const std::size_t length = std::strlen(name);
  // With displayLength 4 the text "main:x" is matched as "main". The minimum covers a text shorter
  // than its stated length.
  const std::size_t part = e.displayLength == 0 || !e.displayName ? length : std::min<std::size_t>(length, e.displayLength);
  return SYM_WildcardMatch(pattern.c_str(), std::string(name, part).c_str()) == 0;
}

// Each pattern picks from the entries not yet placed, so earlier patterns rank higher: for a1, b1,
// a2 the patterns "b1 a2" give b1, a2, a1. Entries that no pattern picks stay behind in sort
// order.
void ApplyPatterns(StatContext& c, const std::string& patterns, std::int32_t count) {
  std::size_t at = 0;
  while (at < patterns.size() && static_cast<unsigned char>(patterns[at]) <= ' ') ++at;
  bool inverted = false;
  // The blank belongs to the prefix: "* foo" moves the names that do not match foo to the front,
  // while "*foo" is an ordinary pattern.
  if (patterns.size() >= at + 2 && patterns[at] == '*' && patterns[at + 1] == ' ') {
    inverted = true;
    at += 2;
  }
  auto* first = c.order.data();
  std::int32_t placed = 0;
  while (at < patterns.size() && placed < count) {
    while (at < patterns.size() && static_cast<unsigned char>(patterns[at]) <= ' ') ++at;
    const std::size_t end = std::find_if(patterns.begin() + static_cast<std::ptrdiff_t>(at), patterns.end(),
                                         [](char ch) { return static_cast<unsigned char>(ch) <= ' '; }) -
                            patterns.begin();
    // Blanks at the end of the text leave an empty pattern, which must end the loop rather than be
    // matched.
    if (end == at) break;
    const std::string pattern = patterns.substr(at, end - at);
    at = end;
    // The stable form keeps the sort order inside both parts; a plain partition would lose it.
    auto* moved = std::stable_partition(first + placed, first + count, [&](std::int32_t i) {
      return Matches(pattern, *c.entries[static_cast<std::size_t>(i)]) != inverted;
    });
    placed = static_cast<std::int32_t>(moved - first);
  }
}

// ---- Tree order ---------------------------------------------------------------------------------

void ArrangeTree(StatContext& c, const Comparer& compare, std::int32_t count) {
  // The walk below overwrites c.order while it still reads the parent order, so that order needs
  // its own copy.
  std::vector<std::int32_t> sorted(c.order.begin(), c.order.begin() + count);
  std::sort(sorted.begin(), sorted.end(), [&](std::int32_t a, std::int32_t b) {
    if (const int p = AscendingPointer(c.entries[static_cast<std::size_t>(a)]->parent,
                                       c.entries[static_cast<std::size_t>(b)]->parent))
      return p < 0;
    return compare(a, b) < 0;
  });
  // nextSame: the first following sibling with the same key.
  std::unordered_map<const void*, StatEntry*> later;
  // Runs backwards so that the map holds the nearest following sibling for each key. For siblings
  // with keys K, M, K the first gets the third as nextSame, and the other two get null. A change
  // of parent empties the map.
  for (std::int32_t i = count; i-- > 0;) {
    StatEntry& e = *c.entries[static_cast<std::size_t>(sorted[static_cast<std::size_t>(i)])];
    if (i + 1 < count && c.entries[static_cast<std::size_t>(sorted[static_cast<std::size_t>(i) + 1])]->parent != e.parent)
      later.clear();
    // try_emplace leaves an existing element alone, so the following sibling can still be read
    // before this entry replaces it.
    auto [it, added] = later.try_emplace(e.key, &e);
    e.nextSame = added ? nullptr : it->second;
    it->second = &e;
  }
  c.treeFront = 0;
  // The two cursors share the count places: shown entries grow from the front, hidden ones from
  // the back. Places remain between them only when the walk missed entries.
  c.treeBack = count - 1;
  for (std::int32_t i = 0; i < count; ++i) {
    StatEntry& e = *c.entries[static_cast<std::size_t>(sorted[static_cast<std::size_t>(i)])];
    if (e.parent) break;  // the roots sort first
    c.order[static_cast<std::size_t>(c.treeFront++)] = e.index;
    STAT_TreeOrder(c, e, sorted.data(), count, false);
  }
  // Taken before the gap is filled, so neither hidden nor unreached entries count as shown.
  c.shownCount = c.treeFront;
  // Entries below a parent outside the sorted range are reached by no walk;
  // they fill the places between the shown and the hidden ones, so that the
  // order stays a permutation.
  if (c.treeFront <= c.treeBack) {
    std::vector<std::uint8_t> written(c.entries.size(), 0);
    const auto mark = [&](std::int32_t p) {
      const std::int32_t i = c.order[static_cast<std::size_t>(p)];
      if (i >= 0 && static_cast<std::size_t>(i) < written.size()) written[static_cast<std::size_t>(i)] = 1;
    };
    for (std::int32_t p = 0; p < c.treeFront; ++p) mark(p);
    for (std::int32_t p = c.treeBack + 1; p < count; ++p) mark(p);
    std::int32_t gap = c.treeFront;
    for (const std::int32_t i : sorted)
      if (!written[static_cast<std::size_t>(i)] && gap <= c.treeBack) c.order[static_cast<std::size_t>(gap++)] = i;
  }
}

// ---- Values -------------------------------------------------------------------------------------

std::int64_t Saturated(__int128 v) {
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Dividing the smallest 64-bit value by -1 would overflow, so that case goes through the wrapping
// Minus. A zero divisor returns the value undivided.
std::int64_t Divided(std::int64_t value, std::int64_t by) {
  if (by == 0) return value;
  if (by == -1) return Minus(0, value);
  return value / by;
}

std::int64_t PerCount(std::int64_t value, std::uint64_t count) {
  return count == 0 ? value : Divided(value, static_cast<std::int64_t>(count));
}

void PrintDecimal(std::int64_t value, int width) {
  if (width == 20) {
    // The padded form has a leading blank before its 20 places; a minus
    // never lands there since the magnitude has at most 19 digits.
    char form[24];
    FMT_SignedDec64Padded(form, value);
    WIN_PutText(form + 1, 20);
  } else {
    WIN_PrintSignedDec64(value);
  }
}

void PrintTime(std::int64_t time, int width) {
  if (width == 20)
    WIN_PrintTimeFull(time);
  else
    WIN_PrintTime(time);
}

}  // namespace

StatTimeBase STAT_TimeBaseOf(const TraceObject* object) {
  StatTimeBase base;
  base.clockFactor = ANA_Settings().tickLength;
  if (TRACE_TimesCountClocks(object)) {
    base.base = 1;
    // The clock period is taken from the topmost parent; if that holds 0, the configured
    // tickLength stays in use.
    const TraceObject* root = object;
    while (root->parent) root = root->parent;
    if (root->clockFactor != 0) base.clockFactor = root->clockFactor;
  }
  return base;
}

StatSortDefaults& STAT_SortDefaults() { return g_defaults; }

void STAT_SetSortDefaults(std::int32_t mode, std::int32_t groupInView, const char* patterns) {
  g_defaults.mode = mode;
  g_defaults.groupInView = groupInView;
  g_defaults.patterns = patterns ? patterns : "";
}

int STAT_CompareEntries(const StatContext& context, std::int32_t mode, bool grouping, std::int32_t a,
                        std::int32_t b) {
  return MakeComparer(context, mode, grouping)(a, b);
}

// The steps depend on each other: the sort fills the order, the tree or pattern step rearranges
// it, and positionOf is derived last from the final result.
void STAT_SortEntries(StatContext& c) {
  const std::int32_t mode = c.sortMode >= 0 ? c.sortMode : g_defaults.mode;
  const bool grouping = (c.groupInView >= 0 ? c.groupInView : g_defaults.groupInView) != 0;
  const std::int32_t count =
      std::clamp<std::int32_t>(c.orderCount, 0,
                               static_cast<std::int32_t>(std::min(c.order.size(), c.entries.size())));
  const Comparer compare = MakeComparer(c, mode, grouping);
  SortOrder(c, compare, count);
  c.shownCount = count;
  if (c.analysisKind == kStatKindTree)
    ArrangeTree(c, compare, count);
  else if (!g_defaults.patterns.empty())
    ApplyPatterns(c, g_defaults.patterns, count);
  const std::int32_t places =
      std::min(std::max(c.entryCount, 0), static_cast<std::int32_t>(c.positionOf.size()));
  // Entries without a place keep -1: an order of 2, 0 over four entries gives positionOf 1, -1, 0,
  // -1.
  std::fill(c.positionOf.begin(), c.positionOf.begin() + places, -1);
  for (std::int32_t p = 0; p < count; ++p) {
    const std::int32_t e = c.order[static_cast<std::size_t>(p)];
    if (e >= 0 && e < places) c.positionOf[static_cast<std::size_t>(e)] = p;
  }
}

void STAT_PrintColumnValue(const StatEntry& e, int kind, int width, int sourceKind, const StatTimeBase& base,
                           bool inClocks, bool printed) {
  constexpr std::int64_t kNever = kStatMinTimeNone;
  std::int64_t value = 0;
  bool absent = false;
  // The key is a task record only for the task-state kinds, so the pointer must not be read for
  // the others.
  const auto* task = static_cast<const StatTaskRecord*>(e.key);
  switch (kind) {
    case 0: value = e.totalTime; break;
    case 1: value = e.minTime; absent = value == kNever; break;
    case 2: value = e.maxTime; absent = value == 0; break;
    case 3:
    // Kind 23 needs its own label, because the ranges in the default case start again at 32 after
    // 20.
    case 23: value = PerCount(e.sumTime, e.count); break;
    case 4: value = Minus(e.totalTime, e.externalTotal); break;
    case 5: value = PerCount(Minus(e.sumTime, e.externalSum), e.count); break;
    case 6: value = e.externalTotal; absent = value == 0; break;
    case 7: value = PerCount(e.externalSum, e.count); absent = value == 0; break;
    case 8: value = e.interruptMax; absent = e.interruptCount == 0; break;
    case 9: value = e.taskMax; absent = e.taskSwitchCount == 0; break;
    case 10: value = e.internalMin; absent = value == kNever; break;
    case 11: value = e.internalMax; absent = value == 0; break;
    case 12: value = e.externalMin; absent = value == kNever; break;
    case 13: value = e.externalMax; absent = value == 0; break;
    case 14: value = e.interruptTime; absent = e.interruptCount == 0; break;
    case 15: value = e.taskTime; absent = e.taskSwitchCount == 0; break;
    default:
      // The three ranges address the same five states: kinds 18, 34 and 50 give the total, the
      // longest and the average time of state 2.
      if (kind >= 16 && kind <= 20 && task) {
        value = task->stateTimes[kind - 16].total;
      } else if (kind >= 32 && kind <= 36 && task) {
        value = task->stateTimes[kind - 32].longest;
      } else if (kind >= 48 && kind <= 52 && task) {
        const StatStateTime& s = task->stateTimes[kind - 48];
        value = PerCount(s.total, s.count);
      } else {
        absent = true;  // no task record, or no time column
      }
      break;
  }
  if (absent) {
    if (!printed) {
      WIN_PutText("          ", width == 20 ? 5 : 10);
      return;
    }
    value = 0;
  }
  STAT_PrintTimeValue(value, width, sourceKind, base, inClocks);
}

void STAT_PrintTimeValue(std::int64_t value, int width, int sourceKind, const StatTimeBase& base, bool inClocks) {
  if (sourceKind == kStatTimeSourceEnergy) {
    // Nanoseconds, shown through the time forms (12.8 units per nanosecond).
    const std::int64_t time = Saturated(static_cast<__int128>(value) * 64 / 5);
    if (width == 20)
      WIN_PrintTimeFull(time);
    else
      WIN_PrintTimeNsOpt(time, true);
    return;
  }
  if (sourceKind == kStatTimeSourceCounter) {
    PrintDecimal(value, width);
    return;
  }
  const __int128 factor = base.clockFactor;
  if (base.base == 1) {
    if (inClocks)
      PrintDecimal(value, width);
    else
      PrintTime(Saturated(static_cast<__int128>(value) * factor / 65536), width);
    return;
  }
  if (base.base == 2) {
    const __int128 divisor = static_cast<__int128>(base.divisor);
    // After the division the value is in time units and takes the same path as base 0; a zero
    // divisor gives 0.
    value = divisor == 0 ? 0 : Saturated(static_cast<__int128>(value) / divisor);
  }
  if (!inClocks) {
    PrintTime(value, width);
    return;
  }
  // Adding half the factor rounds positive values to the nearest clock: with 128 units per clock,
  // 320 units are 2.5 clocks and print as 3. An unknown period prints 0.
  const std::int64_t clocks = factor == 0 ? 0 : Saturated((static_cast<__int128>(value) * 65536 + factor / 2) / factor);
  PrintDecimal(clocks, width);
}
