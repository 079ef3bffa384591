/*
 * Answers which function, symbol, line record, frame entry, marker or program belongs to a target
 * address, using sorted indexes. A lookup picks the part of the index for the address's space,
 * finds the greatest start not above the offset, then decides whether that entry really reaches
 * the offset. Cursors, slice caches and range caches shared by the lookups shorten repeated
 * queries, so they must be dropped through SYM_InvalidateCaches whenever the indexes or common
 * ranges change. Line lookups can also run an autoload command or load source text, either of
 * which may change the tables under the caller. Some functions depend on the cursor left by an
 * earlier lookup, notably the address-order stepping over line records.
 */
#include "symbols/symlookup.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "symbols/srclines.h"
#include "symbols/srctext.h"
#include "symbols/symaddinfo.h"
#include "symbols/symbuild.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"

namespace {

// Space ids are masked to 16 bits before they are looked up, so this value matches no real id and
// a fresh cache cannot hit.
constexpr std::uint32_t kNoSpace = 0xFFFFFFFFu;

// Remembers one answer of FindSlice, a null slice for an absent space included. The key holds no
// index identity, so each cache must stay with one index, and the pointer is good only while that
// index's slices stay in place.
struct SliceCache {
  std::uint32_t space = kNoSpace;
  const SpaceSlice* slice = nullptr;
};

// Starts with low above high, an empty range that no offset hits. Within a filled range a null
// entry means a known miss, not an unknown answer.
struct LookupRangeCache {
  std::uint32_t low = 0xFFFFFFFFu;
  std::uint32_t high = 0;
  std::uint32_t access = 0xFFFFFFFFu;
  SliceCache slice;
  const void* entry = nullptr;
};

// Cursors are positions in the whole index, not in a space's slice; -1 means none. Everything sits
// in one struct so that assigning a fresh one clears it all together.
struct Caches {
  long addressCursor = -1;
  long lineCursor = -1;
  long stackCursor = -1;
  SliceCache addressSlice, lineSlice, stackSlice, frameSlice, attributeSlice;
  LookupRangeCache function, marker;
};
Caches g_c;
MmuCommonRanges g_common;

int g_frameRegister = 27;
// With -1 the static base branch of SYM_FindSymbolByValue cannot be taken, since it asks for a
// register index of at least 0.
int g_staticBaseRegister = -1;
SymRegisterReader g_registerReader = nullptr;

// Unlike SYM_InvalidateCaches this also forgets the common ranges and register choices. The
// installed register reader stays.
void LookupReset() {
  g_c = Caches{};
  g_common = MmuCommonRanges{};
  g_frameRegister = 27;
  g_staticBaseRegister = -1;
}
KvnResetRegistration g_lookupReset(LookupReset);

// Both ends are inclusive. The second range counts only when the count is exactly 2.
bool InCommonRange(std::uint32_t offset) {
  if (g_common.count > 0 && offset >= g_common.start1 && offset <= g_common.end1) return true;
  return g_common.count == 2 && offset >= g_common.start2 && offset <= g_common.end2;
}

// An offset in a common range belongs to space 0 whatever its access says. Otherwise the low half
// is the space: access 0x00050002 gives space 2.
std::uint32_t LookupSpace(const AddressValue& a) {
  return InCommonRange(a.offset) ? 0 : (a.access & 0xFFFF);
}

// A stretch of an index: the whole array, or the slice of one space id.
template <class T>
struct Span {
  T* const* first = nullptr;
  std::size_t count = 0;
  std::size_t base = 0;  // position of first in the whole array
  const std::uint32_t* keys = nullptr;  // the starts of first.., when kept
  // Tells an absent space (false) from an index that merely has no entries (true with count 0).
  bool valid = false;
  std::uint32_t Key(std::size_t i) const { return keys ? keys[i] : SYM_SortKey(first[i]); }
};

// The binary search reads a slice's space from its first entry, so slices must be non-empty and
// ordered by ascending space.
template <class T, class Key>
const SpaceSlice* FindSlice(const SymIndex<T>& ix, std::uint32_t space, SliceCache& cache, Key spaceOf) {
  if (cache.space == space) return cache.slice;
  const auto at = std::lower_bound(ix.slices.begin(), ix.slices.end(), space, [&](const SpaceSlice& s, std::uint32_t v) {
    return spaceOf(ix.entries[s.first]) < v;
  });
  // Stored before the outcome is known, so a space without a slice is remembered as well and not
  // searched for again.
  cache.space = space;
  cache.slice = at != ix.slices.end() && spaceOf(ix.entries[at->first]) == space ? &*at : nullptr;
  return cache.slice;
}

template <class T, class Key>
Span<T> SpanOf(const SymIndex<T>& ix, std::uint32_t space, SliceCache& cache, Key spaceOf) {
  Span<T> s;
  // The separate key array is used only when it runs parallel to the entries; otherwise Span::Key
  // reads the start from the entry itself.
  const bool keyed = ix.keys.size() == ix.entries.size();
  // An index without slices is one span for every space, so the space and the cache play no part.
  if (ix.slices.empty()) {
    s.first = ix.entries.data();
    s.count = ix.entries.size();
    s.keys = keyed ? ix.keys.data() : nullptr;
    s.valid = true;
    return s;
  }
  const SpaceSlice* slice = FindSlice(ix, space, cache, spaceOf);
  if (!slice) return s;
  s.first = ix.entries.data() + slice->first;
  s.count = slice->count;
  // Callers add this base to a position in the span to get the position in the whole index.
  s.base = slice->first;
  s.keys = keyed ? ix.keys.data() + slice->first : nullptr;
  s.valid = true;
  return s;
}

// The first of the entries with the greatest start <= offset, or -1.
template <class T>
long Floor(const Span<T>& s, std::uint32_t offset) {
  if (!s.valid || s.count == 0) return -1;
  // The last entry whose start is <= offset.
  std::size_t low = 0;
  std::size_t n = s.count;
  // Establishes what the loop below relies on: the entry at low starts at or before the offset.
  if (s.Key(0) > offset) return -1;
  // With starts 10, 20, 20, 30 and offset 25, n = 4 moves low to 2, then n = 2 rejects the 30 and
  // leaves low at 2. The steps back then find 20 at position 1 and 10 at position 0, so the result
  // is 1.
  while (n > 1) {
    const std::size_t half = n / 2;
    if (s.Key(low + half) <= offset) low += half;
    n -= half;
  }
  // Back to the first of equal starts: doubling steps, then halving; most
  // starts are unique, so this usually costs one comparison.
  long at = static_cast<long>(low);
  const std::uint32_t start = s.Key(low);
  long step = 1;
  long known = at;  // an entry known to have the start
  while (known - step >= 0 && s.Key(static_cast<std::size_t>(known - step)) == start) {
    known -= step;
    step *= 2;
  }
  // Clamping to 0 may land on an entry that still has the start, which is then the first one.
  // Otherwise below has a smaller start and high has the wanted one, and the halving keeps it so
  // until they are neighbours.
  long below = std::max(0L, known - step);
  if (s.Key(static_cast<std::size_t>(below)) == start) return below;
  long high = known;
  while (high - below > 1) {
    const long mid = below + (high - below) / 2;
    if (s.Key(static_cast<std::size_t>(mid)) == start)
      high = mid;
    else
      below = mid;
  }
  return high;
}

// While the flag is set the binary searches have no order to rely on, so the index lookups check
// this first and report nothing found.
bool Unsorted() { return SYM_Indexes().unsorted; }

// The cursor of an index: the entry found last, then the one after it, are
// tried before a search.  An entry is taken when the offset lies from its
// start up to the start of the entry after it (in its space), when it is
// the first of its start, and when the lookup accepts it; the result is the
// one the search gives.
template <class T, class Key, class Accept>
long TryCursor(const SymIndex<T>& ix, long& cursor, const AddressValue& a, Key spaceOf, Accept accept) {
  // Callers fall back to a full search on -1. The cursor changes only on a hit, and the size test
  // in the loop keeps a cursor beyond the entries from being read.
  if (cursor < 0) return -1;
  const auto& v = ix.entries;
  const bool spaces = !ix.slices.empty();
  const std::uint32_t space = LookupSpace(a);
  for (std::size_t i = static_cast<std::size_t>(cursor); i < v.size() && i <= static_cast<std::size_t>(cursor) + 1; ++i) {
    const T* e = v[i];
    if (spaces && spaceOf(e) != space) continue;
    const std::uint32_t start = SYM_SortKey(e);
    if (a.offset < start) continue;
    // A following entry of the same space that starts at or before the offset is the better match,
    // so this one cannot be the answer.
    if (i + 1 < v.size() && (!spaces || spaceOf(v[i + 1]) == space) && a.offset >= SYM_SortKey(v[i + 1])) continue;
    // Floor returns the first of equal starts, so a later duplicate must be refused here or the
    // answer would depend on the previous query.
    if (i > 0 && (!spaces || spaceOf(v[i - 1]) == space) && SYM_SortKey(v[i - 1]) == start) continue;
    if (!accept(e)) continue;
    cursor = static_cast<long>(i);
    return cursor;
  }
  return -1;
}

std::uint16_t SymbolSpace(const SymbolRecord* r) { return static_cast<std::uint16_t>(r->access & 0xFFFF); }
template <class T>
std::uint16_t AccessSpace(const T* r) {
  return static_cast<std::uint16_t>(r->access & 0xFFFF);
}
// A line record's access comes from a function rather than from a field of its own, hence the
// specialization.
template <>
std::uint16_t AccessSpace(const LineRecord* r) {
  return static_cast<std::uint16_t>(SYM_LineRecordAccess(r) & 0xFFFF);
}
std::uint16_t MarkerSpace(const MarkerEntry* r) { return static_cast<std::uint16_t>(r->fourth & 0xFFFF); }

// The end is inclusive. A record whose end is one below its start, such as start 0x100 and end
// 0xFF, has no size and is accepted for offsets past its start too.
bool HoldsOrEmpty(const SymbolRecord* r, std::uint32_t offset) {
  return r->end >= offset || r->end + 1 == r->start;
}

// The region of offsets that share the lookup's answer space: between the
// common ranges, or one of them.
void Region(std::uint32_t offset, std::uint32_t& low, std::uint32_t& high) {
  // Takes the first common range to lie below the second. With one range 0x1000..0x1FFF, offset
  // 0x2500 gives 0x2000..0xFFFFFFFF and offset 0x1800 gives the range itself. The comparisons
  // before each -1 and +1 rule out wrapping.
  low = 0;
  high = 0xFFFFFFFFu;
  if (g_common.count == 0) return;
  if (offset < g_common.start1) {
    high = g_common.start1 - 1;
  } else if (offset <= g_common.end1) {
    low = g_common.start1;
    high = g_common.end1;
  } else if (g_common.count == 1) {
    low = g_common.end1 + 1;
  } else if (offset < g_common.start2) {
    low = g_common.end1 + 1;
    high = g_common.start2 - 1;
  } else if (offset <= g_common.end2) {
    low = g_common.start2;
    high = g_common.end2;
  } else {
    low = g_common.end2 + 1;
  }
}

// Leaves the access alone; RangeCached has already stored it when this is called.
void Remember(LookupRangeCache& c, std::uint32_t low, std::uint32_t high, const void* entry) {
  c.low = low;
  c.high = high;
  c.entry = entry;
}

// The range-cached search: functions by range, markers by exact address.
// The cache remembers the range of offsets for which the answer is known,
// gaps without an entry included.  endOf gives the last offset an entry
// answers for (its end, a marker's address).
template <class T, class Key, class EndOf>
const T* RangeCached(const SymIndex<T>& ix, LookupRangeCache& c, const AddressValue& a, Key spaceOf, EndOf endOf) {
  const std::uint32_t offset = a.offset;
  // The whole access word must match, not just the space, and a hit may well return null for a
  // known gap.
  if (c.access == a.access && c.low <= offset && offset <= c.high) return static_cast<const T*>(c.entry);
  c.access = a.access;
  std::uint32_t low = 0, high = 0xFFFFFFFFu;
  // Only with slices does the space affect the answer. The remembered range must then stop where
  // common offsets begin or end, because the same access means another space beyond that point.
  if (!ix.slices.empty()) Region(offset, low, high);
  const Span<T> s = SpanOf(ix, LookupSpace(a), c.slice, spaceOf);
  const long at = Floor(s, offset);
  if (at < 0) {
    // The offset lies before the first entry, so the miss holds up to just below that entry's
    // start. When the space has no slice the miss covers the whole region.
    if (s.valid && s.count && SYM_SortKey(s.first[0]) > low) high = std::min(high, SYM_SortKey(s.first[0]) - 1);
    Remember(c, low, high, nullptr);
    return nullptr;
  }
  const T* e = s.first[at];
  const std::uint32_t start = SYM_SortKey(e);
  const std::uint32_t end = endOf(e);
  if (end + 1 != start && end >= offset) {  // end = start - 1: no addresses
    Remember(c, std::max(start, low), std::min(end, high), e);
    return e;
  }
  // Entries that share the start do not bound the gap, so the next greater start is needed.
  std::size_t next = static_cast<std::size_t>(at) + 1;
  while (next < s.count && SYM_SortKey(s.first[next]) == start) ++next;
  // For an entry 0x100..0x1FF, a next start of 0x300 and offset 0x250, the miss is remembered for
  // 0x200..0x2FF.
  const std::uint32_t gapLow = std::max(end + 1, low);
  std::uint32_t gapHigh = high;
  if (next < s.count) gapHigh = std::min(gapHigh, SYM_SortKey(s.first[next]) - 1);
  // If the computed gap does not contain the offset, the miss is kept for that single offset, so
  // no other address gets a wrong answer from it.
  if (gapLow <= offset && offset <= gapHigh)
    Remember(c, gapLow, gapHigh, nullptr);
  else
    Remember(c, offset, offset, nullptr);
  return nullptr;
}

}  // namespace

// Hands out the live ranges for reading and changing. Cached answers were worked out under the old
// ranges, so a change must be followed by SYM_InvalidateCaches.
MmuCommonRanges& SYM_MmuCommonRanges() { return g_common; }

namespace {
std::uint32_t g_cacheGeneration = 0;
}  // namespace

// Keeps the common ranges and registers. The generation grows on each call, so a holder of a
// looked-up result can compare numbers to see that it may be stale.
void SYM_InvalidateCaches() {
  g_c = Caches{};
  ++g_cacheGeneration;
}

std::uint32_t SYM_CacheGeneration() { return g_cacheGeneration; }

namespace {

// Shared by the symbol lookups that accept empty records. The position is reported only for a
// symbol that is returned, while spanOut is filled even when nothing is found.
const SymbolRecord* Nearest(const AddressValue& a, long* position, Span<SymbolRecord>* spanOut) {
  if (position) *position = -1;
  if (Unsorted()) return nullptr;
  const SymIndex<SymbolRecord>& ix = SYM_Indexes().address;
  const Span<SymbolRecord> s = SpanOf(ix, LookupSpace(a), g_c.addressSlice, &SymbolSpace);
  const long at = Floor(s, a.offset);
  if (spanOut) *spanOut = s;
  if (at < 0) return nullptr;
  // Set before the range test, so the cursor marks the floor entry even when null is returned. The
  // data and code symbol lookups walk back from it.
  g_c.addressCursor = static_cast<long>(s.base) + at;
  const SymbolRecord* r = s.first[at];
  if (!HoldsOrEmpty(r, a.offset)) return nullptr;
  if (position) *position = g_c.addressCursor;
  return r;
}

// The result counts from the start of the span; add s.base for a position in the whole index.
template <class T, class Key>
long FloorInIndex(const SymIndex<T>& ix, const AddressValue& a, SliceCache& cache, Key spaceOf, Span<T>& s) {
  s = SpanOf(ix, LookupSpace(a), cache, spaceOf);
  return Floor(s, a.offset);
}

// Of the records from the position on that start where it does (in its
// space), the position of the one that gives the address its line: the
// first with a source that no later row of its sequence supersedes, else
// the given one.
long InForce(const SymIndex<LineRecord>& ix, long at) {
  const auto& v = ix.entries;
  const LineRecord* first = v[static_cast<std::size_t>(at)];
  for (std::size_t i = static_cast<std::size_t>(at); i < v.size(); ++i) {
    const LineRecord* r = v[i];
    if (r->start != first->start || AccessSpace(r) != AccessSpace(first)) break;
    if (r->source && !(r->rowFlags & kLineRowSuperseded)) return static_cast<long>(i);
  }
  return at;
}

// The count adds up the lines of the records chained at the found start, not just those of the
// returned record. The outcome is null if the record in force has no source or ends before the
// offset.
const LineRecord* FindLine(const AddressValue& a, std::uint32_t* lineCount, std::uint32_t limit) {
  if (lineCount) *lineCount = 0;
  if (Unsorted()) return nullptr;
  const SymIndex<LineRecord>& ix = SYM_Indexes().line;
  const auto accepted = [&a](const LineRecord* r) { return (r->end >= a.offset || r->start == a.offset) && r->source; };
  long at = TryCursor(ix, g_c.lineCursor, a, &AccessSpace<LineRecord>, accepted);
  if (at < 0) {
    Span<LineRecord> s;
    const long found = FloorInIndex(ix, a, g_c.lineSlice, &AccessSpace<LineRecord>, s);
    if (found < 0) return nullptr;
    at = static_cast<long>(s.base) + found;
  }
  // Kept apart from the chosen record because the line count below starts here, even when a later
  // record of the same start is in force.
  const LineRecord* first = ix.entries[static_cast<std::size_t>(at)];
  const long chosen = InForce(ix, at);
  // Callers such as SYM_FindStatementAt and SYM_StepLineRecord expect the cursor to be at the
  // returned record.
  g_c.lineCursor = chosen;
  const LineRecord* r = ix.entries[static_cast<std::size_t>(chosen)];
  if (!accepted(r)) return nullptr;
  if (r->source->textCheck) {
    // The line ranges of the source's records are completed first (with
    // its text when that is found, from the line table alone when not):
    // its records change with it.
    SYM_LoadSourceText(r->source);
    // The lookup starts over because the record in hand may have changed. The repetition ends once
    // the load leaves textCheck clear.
    return FindLine(a, lineCount, limit);
  }
  // A source not found before is searched again once the search path
  // changed; its records keep their lines.
  if (r->source->textWord == kSourceNotSearched && r->source->translatedPath[0])
    SRC_LoadText(r->source, nullptr, 0);
  if (lineCount) {
    std::uint32_t total = 0;
    for (const LineRecord* l = first; l && l->start == first->start; l = SYM_NextLine(l)) {
      std::uint32_t n = l->lastLine - l->firstLine + 1;
      if (limit && n > limit) n = limit;
      total += n;
    }
    *lineCount = total;
  }
  return r;
}

}  // namespace

const SymbolRecord* SYM_FindSymbolAtAddress(const AddressValue& a) {
  if (Unsorted()) return nullptr;
  return RangeCached(SYM_Indexes().function, g_c.function, a, &SymbolSpace,
                     [](const SymbolRecord* r) { return r->end; });
}

// Searches the address index, not the function index, and may return a record without size that
// starts below the offset.
const SymbolRecord* SYM_FindNearestSymbol(const AddressValue& a) { return Nearest(a, nullptr, nullptr); }

const SymbolRecord* SYM_FindNearestSymbolPos(const AddressValue& a, long* position) {
  return Nearest(a, position, nullptr);
}

const SymbolRecord* SYM_FindDataSymbolAt(const AddressValue& a) {
  Span<SymbolRecord> s;
  const SymbolRecord* r = Nearest(a, nullptr, &s);
  // Only a label gives way to a variable. The nearest earlier variable decides: it wins if it
  // reaches the offset, otherwise the label stands.
  if (!r || (r->kind != kSymKindLabel && r->kind != kSymKindAbsoluteLabel)) return r;
  for (long i = g_c.addressCursor - static_cast<long>(s.base) - 1; i > 0; --i) {
    const SymbolRecord* v = s.first[i];
    g_c.addressCursor = static_cast<long>(s.base) + i;
    if (v->kind == kSymKindVariable) return v->end >= a.offset ? v : r;
  }
  return r;
}

// Steps back over absolute labels to an earlier symbol of another kind. That symbol is returned
// without a test that it reaches the offset.
const SymbolRecord* SYM_FindNearestCodeSymbol(const AddressValue& a) {
  Span<SymbolRecord> s;
  const SymbolRecord* r = Nearest(a, nullptr, &s);
  if (!r || r->kind != kSymKindAbsoluteLabel) return r;
  for (long i = g_c.addressCursor - static_cast<long>(s.base) - 1; i > 0; --i) {
    g_c.addressCursor = static_cast<long>(s.base) + i;
    if (s.first[i]->kind != kSymKindAbsoluteLabel) return s.first[i];
  }
  return nullptr;
}

const SymbolRecord* SYM_FindSymbolStartingAt(const AddressValue& a) {
  if (Unsorted()) return nullptr;
  const Span<SymbolRecord> s = SpanOf(SYM_Indexes().address, LookupSpace(a), g_c.addressSlice, &SymbolSpace);
  if (!s.valid) return nullptr;
  SymbolRecord* const* end = s.first + s.count;
  // Finds the first entry at or after the offset; the loop below then passes over absolute labels
  // at exactly that address and takes the first other symbol.
  SymbolRecord* const* at =
      std::lower_bound(s.first, end, a.offset, [](const SymbolRecord* e, std::uint32_t v) { return e->start < v; });
  g_c.addressCursor = static_cast<long>(s.base + static_cast<std::size_t>(at - s.first));
  for (; at != end && (*at)->start == a.offset; ++at)
    if ((*at)->kind != kSymKindAbsoluteLabel) return *at;
  return nullptr;
}

// No end is checked: an entry answers for every offset up to the next start in its space.
const StackEntry* SYM_FindFrameInfo(const AddressValue& a) {
  if (Unsorted()) return nullptr;
  const SymIndex<StackEntry>& ix = SYM_Indexes().stack;
  if (const long at = TryCursor(ix, g_c.stackCursor, a, &AccessSpace<StackEntry>, [](const StackEntry*) { return true; });
      at >= 0)
    return ix.entries[static_cast<std::size_t>(at)];
  Span<StackEntry> s;
  const long at = FloorInIndex(ix, a, g_c.stackSlice, &AccessSpace<StackEntry>, s);
  if (at < 0) return nullptr;
  g_c.stackCursor = static_cast<long>(s.base) + at;
  return s.first[at];
}

long SYM_FindFrameRow(const AddressValue& a) {
  if (Unsorted()) return -1;
  const SymIndex<FrameRow>& ix = SYM_Indexes().frame;
  Span<FrameRow> s;
  const long at = FloorInIndex(ix, a, g_c.frameSlice, &AccessSpace<FrameRow>, s);
  if (at < 0) return -1;
  const std::size_t position = s.base + static_cast<std::size_t>(at);
  // The last row of the whole index has no row after it to close its range, so it answers only for
  // its own address. With rows at 0x10, 0x14 and 0x20 in one space, offset 0x18 gives position 1,
  // 0x20 gives 2 and 0x24 gives -1.
  if (s.first[at]->address == a.offset || position + 1 < ix.entries.size()) return static_cast<long>(position);
  return -1;
}

const AttributeEntry* SYM_FindAttributeAt(const AddressValue& a) {
  if (Unsorted() || (a.access & kAccessA)) return nullptr;
  const SymIndex<AttributeEntry>& ix = SYM_Indexes().attribute;
  Span<AttributeEntry> s;
  const long at = FloorInIndex(ix, a, g_c.attributeSlice, &AccessSpace<AttributeEntry>, s);
  if (at < 0) return nullptr;
  const std::size_t position = s.base + static_cast<std::size_t>(at);
  // As with frame rows, the final entry of the index counts only at its exact start.
  if (s.first[at]->start == a.offset || position + 1 < ix.entries.size()) return s.first[at];
  return nullptr;
}

const MarkerEntry* SYM_FindMarkerAt(const AddressValue& a) {
  if (Unsorted()) return nullptr;
  // Passing the address as the end makes each marker one address long, so the stretches between
  // markers are remembered as misses.
  return RangeCached(SYM_Indexes().marker, g_c.marker, a, &MarkerSpace,
                     [](const MarkerEntry* m) { return m->address; });
}

const ProgramRecord* SYM_FindProgramAt(const AddressValue& a) {
  const bool spaces = SYMLOAD_SpaceQualified();
  const std::uint32_t space = LookupSpace(a);
  for (int i = 0; const ProgramRecord* p = SYM_ProgramAt(i); ++i) {
    if (p == SYM_CurrentProgram()) continue;  // still loading
    // The space is compared only when symbols are space qualified; otherwise the offset alone
    // decides, and the first program that contains it wins.
    if (spaces && (p->access & 0xFFFF) != space) continue;
    if (p->start <= a.offset && a.offset <= p->end) return p;
  }
  return nullptr;
}

const ProgramRecord* SYM_FindProgramByName(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; const ProgramRecord* p = SYM_ProgramAt(i); ++i)
    if (p != SYM_CurrentProgram() && std::strcmp(p->programName, name) == 0) return p;
  return nullptr;
}

int SYM_AutoLoadAt(const AddressValue& a) {
  if (Unsorted()) return 0;
  AutoLoadEntry* e = SYM_FindAutoLoadEntry(a);
  if (!e || e->loaded || !e->loadCommand) return 0;
  // Marked before the command runs, so a line lookup made by the command in this range does not
  // start it again. The result 1 says that the command was run, not that it succeeded.
  e->loaded = 1;
  SYM_InvalidateCaches();
  // The command may change the tables: it runs on its own copy.
  const std::string command = *e->loadCommand;
  CBF_Execute(command.c_str());
  return 1;
}

// Does not trigger an autoload, though it can still load the source text through FindLine.
int SYM_HasSourceAt(const AddressValue& a) { return FindLine(a, nullptr, 0) ? 1 : 0; }

namespace {

// The line lookups load the program of an autoload range first.
const LineRecord* FindLineAutoLoad(const AddressValue& a, std::uint32_t* lineCount, std::uint32_t limit) {
  // The emptiness test spares ordinary lookups the autoload search.
  if (!Unsorted() && !SYM_AutoLoadIndex().empty()) SYM_AutoLoadAt(a);
  return FindLine(a, lineCount, limit);
}

}  // namespace

const LineRecord* SYM_FindLineRecord(const AddressValue& a, std::uint32_t* lineCount, std::uint32_t limit) {
  return FindLineAutoLoad(a, lineCount, limit);
}

const LineRecord* SYM_FindExactLineRecord(const AddressValue& a, std::uint32_t* lineCount, std::uint32_t limit) {
  const LineRecord* r = FindLineAutoLoad(a, lineCount, limit);
  if (r && r->start == a.offset) return r;
  // FindLine has already filled the count for the record that contains the address, so it is
  // cleared to agree with the null result.
  if (lineCount) *lineCount = 0;
  return nullptr;
}

const LineRecord* SYM_FindStatementAt(const AddressValue& a) {
  const LineRecord* r = FindLineAutoLoad(a, nullptr, 0);
  if (!r || r->start != a.offset) return nullptr;
  if (!(r->rowFlags & kLineRowNotStatement)) return r;
  const auto& v = SYM_Indexes().line.entries;
  long i = g_c.lineCursor;
  // The scan over equal starts needs the position of r, and only the cursor has it; a cursor that
  // does not point at r gives no answer.
  if (i < 0 || static_cast<std::size_t>(i) >= v.size() || v[static_cast<std::size_t>(i)] != r) return nullptr;
  const auto same = [r](const LineRecord* x) { return x->start == r->start && AccessSpace(x) == AccessSpace(r); };
  while (i > 0 && same(v[static_cast<std::size_t>(i - 1)])) --i;
  // Starts from the first record of this address and space, so the first statement row wins even
  // if it lies before r.
  for (std::size_t k = static_cast<std::size_t>(i); k < v.size() && same(v[k]); ++k)
    if (v[k]->source && !(v[k]->rowFlags & kLineRowNotStatement)) return v[k];
  return nullptr;
}

const LineRecord* SYM_FindLastLineRecordAt(const AddressValue& a, std::uint32_t* lineCount, std::uint32_t limit,
                                           const LineRecord** following) {
  if (following) *following = nullptr;
  const LineRecord* r = FindLineAutoLoad(a, lineCount, limit);
  if (!r) return nullptr;
  while (SYM_NextLine(r) && SYM_NextLine(r)->start == r->start) r = SYM_NextLine(r);
  if (following) *following = SYM_NextLine(r);
  return r;
}

namespace {

std::int32_t LineCountOf(const LineRecord* r) {
  // Both line numbers are inclusive: 10..12 is 3 lines. The result is signed because it is added
  // to and compared with a delta that can be negative.
  return static_cast<std::int32_t>(r->lastLine - r->firstLine + 1);
}

// The walk of SYM_StepLineRecord over n positions: count(i) the lines of
// position i, same(i) whether position i may be entered.
template <class Count, class Same>
std::int32_t StepPositions(long& i, long n, std::int32_t delta, Count count, Same same, bool& ran) {
  // Delta is an offset from the first line of position i. With counts 3, 2, 4, delta 4 from
  // position 0 ends at position 1 with delta 1; delta -1 from position 1 ends at position 0 with
  // delta 2, its last line. Positions without lines are passed over. When ran is set, i stays at
  // the last position that could be entered.
  ran = false;
  if (delta > 0) {
    while (delta >= count(i)) {
      if (i + 1 >= n || !same(i + 1)) {
        ran = true;
        return delta;
      }
      delta -= count(i);
      ++i;
    }
  } else {
    while (delta < 0) {
      if (i - 1 < 0 || !same(i - 1)) {
        ran = true;
        return delta;
      }
      --i;
      delta += count(i);
    }
  }
  return delta;
}

}  // namespace

// Returns the line within the reached record counted from 1, and 0 for bad input or a walk that
// runs off the end. Without kStepLineOrder it follows the address index, otherwise the source's
// line table. The position argument and reachedPosition matter only in line table order.
std::int32_t SYM_StepLineRecord(const LineRecord* record, long position, std::int32_t delta, std::uint32_t mode,
                                const LineRecord** reached, long* reachedPosition) {
  if (reached) *reached = nullptr;
  if (reachedPosition) *reachedPosition = -1;
  if (!record || !record->source || Unsorted()) return 0;
  SourceFileRecord* source = record->source;
  if (!(mode & kStepLineOrder)) {
    const auto& v = SYM_Indexes().line.entries;
    const long cursor = g_c.lineCursor;
    // Address order ignores the position argument, so the record must be the one the last line
    // lookup left at the cursor.
    if (cursor < 0 || cursor >= static_cast<long>(v.size()) || v[static_cast<std::size_t>(cursor)] != record) return 0;
    long i = cursor;
    const long n = static_cast<long>(v.size());
    const auto same = [&](long k) { return v[static_cast<std::size_t>(k)]->source == source; };
    const auto count = [&](long k) { return LineCountOf(v[static_cast<std::size_t>(k)]); };
    bool ran = false;
    // The first and last requests are special delta values and must be tested before delta is used
    // in arithmetic.
    if (delta == kStepFirstRecord) {
      while (i > 0 && same(i - 1)) --i;
      delta = 0;
    } else if (delta == kStepLastRecord) {
      while (i + 1 < n && same(i + 1)) ++i;
      delta = count(i) - 1;
    } else {
      delta = StepPositions(i, n, delta, count, same, ran);
    }
    if (reached) *reached = v[static_cast<std::size_t>(i)];
    // The reached record is already set, so a caller that gets 0 can still see where the walk
    // stopped.
    if (ran) return 0;
    // Records of equal start count from the first of them.
    const std::uint32_t start = v[static_cast<std::size_t>(i)]->start;
    while (i > 0 && v[static_cast<std::size_t>(i - 1)]->start == start && same(i - 1)) {
      --i;
      delta += count(i);
    }
    if (reached) *reached = v[static_cast<std::size_t>(i)];
    return delta + 1;
  }
  // The line table is built when the records' ranges are completed, also
  // when the text is not found.
  if (source->textCheck) SYM_LoadSourceText(source);
  // Read only after the load above, which may have built the table.
  LineRecord* const* table = static_cast<LineRecord* const*>(source->lineTable);
  const long n = static_cast<long>(source->lineTableCount);
  if (!table || n == 0) return 0;
  long i = position;
  // The given position is just a hint; when it does not hold the record, the table is searched.
  // The halving relies on last lines that do not decrease along the table.
  if (i < 0 || i >= n || table[i] != record) {
    // The first entry whose lines reach the record's, then the record.
    long lo = 0, hi = n;
    while (lo < hi) {
      const long mid = lo + (hi - lo) / 2;
      if (table[mid]->lastLine < record->firstLine) lo = mid + 1;
      else hi = mid;
    }
    while (lo < n && table[lo] != record && table[lo]->firstLine <= record->lastLine) ++lo;
    // A record that is not in the table cannot be stepped from.
    if (lo >= n || table[lo] != record) return 0;
    i = lo;
  }
  const std::uint8_t* marks = source->lineFlags;
  const auto count = [&](long k) -> std::int32_t {
    // Unless whole groups are asked for, an inner or last member of a group counts one line or
    // none, as decided by the marks of the group's first entry. Without marks each entry counts
    // its full range.
    if (!(mode & kStepWholeGroups) && marks && (marks[k] & (kLineGroupInner | kLineGroupLast))) {
      long g = k;
      while (g > 0 && !(marks[g] & kLineGroupFirst)) --g;
      return (marks[g] & 0x18) ? 1 : 0;
    }
    return LineCountOf(table[k]);
  };
  const auto any = [](long) { return true; };
  bool ran = false;
  if (delta == kStepFirstRecord) {
    i = 0;
    delta = 0;
  } else if (delta == kStepLastRecord) {
    delta = LineCountOf(record) - 1;
    i = n - 1;
  } else {
    delta = StepPositions(i, n, delta, count, any, ran);
  }
  if (reached) *reached = table[i];
  if (reachedPosition) *reachedPosition = i;
  return ran ? 0 : delta + 1;
}

std::uint32_t SYM_AddressSpaceKey(const AddressValue& a) {
  if (!SYMLOAD_SpaceQualified()) {
    // Unqualified accesses fold into few keys: 0x000B0003 stays as it is, while 0x40000005 keeps
    // only its masked bits and becomes 0x7F100000.
    if ((a.access >> 16) == 0x000B) return 0x000B0000u + (a.access & 0xFFFF);
    return (a.access & 0x40600000u) | 0x3F100000u;
  }
  // Common offsets drop the space half, so the same address seen from two spaces yields one key if
  // the upper halves agree.
  return InCommonRange(a.offset) ? (a.access & 0xFFFF0000u) : a.access;
}

const LineRecord* SYM_PrecedingLineRecord(const LineRecord* record) {
  if (!record || Unsorted()) return nullptr;
  Span<LineRecord> s;
  const long at = FloorInIndex(SYM_Indexes().line, AddressValue{record->start, SYM_LineRecordAccess(record)}, g_c.lineSlice,
                               &AccessSpace<LineRecord>, s);
  if (at < 0) return nullptr;
  // The search gives the first record of this start, so the loop goes on to the record itself,
  // compared by identity. The predecessor is taken from the same span, which gives null for the
  // span's first record.
  for (std::size_t i = static_cast<std::size_t>(at); i < s.count && s.Key(i) == record->start; ++i)
    if (s.first[i] == record) return i > 0 ? s.first[i - 1] : nullptr;
  return nullptr;
}

int SYM_InEpilogueScope(const SymbolRecord* function, std::uint32_t offset) {
  if (!function || offset < function->start || offset > function->end) return 0;
  const ProgramRecord* p = SYM_ProgramOf(function);
  if (!p) return 0;
  const SymbolRecord* r = p->locals.head;
  // Bounded by both the count and the links, as the list may continue past this program's locals.
  for (std::uint32_t n = 0; r && n < p->locals.count; ++n, r = r->next) {
    if (r->kind != kSymKindBlock || !(r->flags & 2) || offset < r->start || offset > r->end) continue;
    // The offset alone does not prove ownership: the block must also have the function among its
    // parents. The climb stops at the program record.
    for (const SymbolRecord* up = r->parent; up && up->kind != kSymKindProgram; up = up->parent)
      if (up == function) return 1;
  }
  return 0;
}

int& SYM_FramePointerRegister() { return g_frameRegister; }
int& SYM_StaticBaseRegister() { return g_staticBaseRegister; }
// Returns the previous reader so that the caller can put it back. A null reader makes static base
// lookups find nothing.
SymRegisterReader SYM_SetRegisterReader(SymRegisterReader reader) {
  const SymRegisterReader before = g_registerReader;
  g_registerReader = reader;
  return before;
}

namespace {

// The first local of the function at the place that the test accepts.
template <class Accept>
const SymbolRecord* LocalOfFunctionAt(const AddressValue& context, Accept accept) {
  const SymbolRecord* function = SYM_FindSymbolAtAddress(context);
  const ProgramRecord* p = function ? SYM_ProgramOf(function) : nullptr;
  if (!p) return nullptr;
  const SymbolRecord* r = p->locals.head;
  for (std::uint32_t n = 0; r && n < p->locals.count; ++n, r = r->next) {
    if (r->kind != kSymKindVariable) continue;
    // The entries of a location list kept as one record, in their order.
    const std::uint32_t entries = SYM_LocalEntryCount(r);
    // A single location is tested before the costlier climb through the parents. A location list
    // must wait, because its entries are tested one by one below and the accepted entry is
    // returned.
    if (entries == 1 && !accept(static_cast<const LocalRecord*>(r))) continue;
    bool inFunction = false;
    for (const SymbolRecord* up = r->parent; up && up->kind != kSymKindProgram && !inFunction; up = up->parent)
      inFunction = up == function;
    if (!inFunction) continue;
    for (std::uint32_t i = 0; i < entries; ++i)
      if (const SymbolRecord* e = SYM_LocalEntry(r, i); e && accept(static_cast<const LocalRecord*>(e))) return e;
  }
  return nullptr;
}

const SymbolRecord* StartingAtValue(const AddressValue& context, std::uint32_t value) {
  // These values get no symbol even if one starts there. The static base path calls the search
  // directly and is not filtered.
  if (value == 0 || value == 1 || value == 0xFFFFFFFFu) return nullptr;
  return SYM_FindSymbolStartingAt(AddressValue{value, context.access});
}

}  // namespace

const SymbolRecord* SYM_FindSymbolByValue(const AddressValue& context, std::uint32_t value, int registerIndex) {
  if (Unsorted()) return nullptr;
  // For -2 the value is compared with the start of register locals, and the context offset must
  // lie in the local's inclusive code range.
  if (registerIndex == -2) {
    return LocalOfFunctionAt(context, [&](const LocalRecord* l) {
      return (l->flags & kSymFlagRegister) && l->start == value && l->codeStart <= context.offset &&
             context.offset <= l->codeEnd;
    });
  }
  if (registerIndex >= 0 && registerIndex == g_frameRegister) {
    return LocalOfFunctionAt(context, [&](const LocalRecord* l) {
      // Of the two masked bits exactly those of kSymFlagBased must be set. The access field is
      // compared with the base register here, and start with the displacement.
      return (l->flags & 0x60) == kSymFlagBased && static_cast<int>(l->access) == registerIndex && l->start == value;
    });
  }
  if (registerIndex >= 0 && registerIndex == g_staticBaseRegister) {
    std::uint32_t base = 0;
    if (!g_registerReader || !g_registerReader(registerIndex, &base)) return nullptr;
    // The sum wraps at 32 bits, so negative displacements work: base 0x20000000 with value
    // 0xFFFFFFF0 looks up 0x1FFFFFF0.
    return SYM_FindSymbolStartingAt(AddressValue{base + value, context.access});
  }
  // With no special register the value itself is taken as an address in the context's access.
  return StartingAtValue(context, value);
}
