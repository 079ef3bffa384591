/*
 * Holds the sorted indexes over the records of the loaded programs and keeps them in step while
 * programs are merged, edited, relocated and removed. The indexes in g_ix hold pointers to
 * records, with a parallel array of keys and, for space-qualified addresses, slices per space. A
 * change first moves entries in or out, then sorts where needed, renews links, slices and keys,
 * and ends with dropped caches and a raised changeCounter. SYMLOAD_BuildLineIndex orders and
 * closes the lines of the current program while the builder still holds them;
 * SYMLOAD_MergeNewProgram then takes them over with the other records.
 */
#include "symbols/symindex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/message.h"
#include "core/host/state.h"
#include "symbols/framerule.h"
#include "symbols/load.h"
#include "symbols/srclines.h"
#include "symbols/srctext.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symentry.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symnamekey.h"

namespace {

// The entries point into the arenas of the programs, so the entries of a program must leave before
// its arena is freed.
SymIndexes g_ix;
SymNameSettings g_names;
std::uint32_t g_lineMode = 0;
// The stack entries, frame rows, attributes, markers and loaded ranges each
// program brought into the indexes: a program opened again for more records
// starts its lists afresh, and its earlier entries must still leave with it.
std::unordered_map<const ProgramRecord*, std::vector<const void*>> g_sideEntries;

// Puts everything back to its initial state, settings included. SYMLOAD_ClearIndexes, in contrast,
// keeps the sort switch and the name settings and raises the change counter.
void IndexReset() {
  g_ix = SymIndexes{};
  g_names = SymNameSettings{};
  g_lineMode = 0;
  g_sideEntries.clear();
}
KvnResetRegistration g_indexReset(IndexReset);

// ---- Collation ----------------------------------------------------------------------------

struct Collation {
  // The primary table gives both cases of a letter the same weight; the secondary table tells them
  // apart.
  std::array<std::uint8_t, 256> primary{};
  std::array<std::uint8_t, 256> secondary{};
  Collation() {
    for (int c = 0; c < 256; ++c) primary[c] = secondary[c] = static_cast<std::uint8_t>(c);
    // These 12 characters take the weights 64 to 75, so '_' (68) sorts behind the digits and
    // before the letters.
    const char* specials = "[\\]^_`{|}~\x7F@";
    for (int i = 0; specials[i]; ++i)
      primary[static_cast<std::uint8_t>(specials[i])] = secondary[static_cast<std::uint8_t>(specials[i])] =
          static_cast<std::uint8_t>(64 + i);
    for (int i = 0; i < 26; ++i) {
      // The letters follow from 76 on in pairs: 'b' has 78 in both tables, 'B' has 78 in primary
      // and 79 in secondary. 'Z' ends at 127, so in secondary each weight from 64 to 127 is given
      // once.
      const auto lower = static_cast<std::uint8_t>(76 + 2 * i);
      primary['a' + i] = primary['A' + i] = lower;
      secondary['a' + i] = lower;
      secondary['A' + i] = static_cast<std::uint8_t>(lower + 1);
    }
  }
};
const Collation& Tables() {
  // Built on the first call, so names can be compared even while the statics of other files are
  // still being initialised.
  static const Collation c;
  return c;
}

int CompareThrough(const std::array<std::uint8_t, 256>& t, const char* a, std::uint32_t an, const char* b,
                   std::uint32_t bn) {
  // A text that is the beginning of the other comes first. The casts keep characters above 127
  // from becoming negative indexes.
  const std::uint32_t n = std::min(an, bn);
  for (std::uint32_t i = 0; i < n; ++i) {
    const int x = t[static_cast<std::uint8_t>(a[i])];
    const int y = t[static_cast<std::uint8_t>(b[i])];
    if (x != y) return x - y;
  }
  return an == bn ? 0 : (an < bn ? -1 : 1);
}

// The name order of two texts (prefix, postfix and collation), without the
// kind and start of the records.
int NameTextOrder(const char* a, std::uint32_t an, const char* b, std::uint32_t bn) {
  const SymNameSettings& s = g_names;
  // The prefix character is left out of the comparison and decides only between equal rests: with
  // prefix '_', "count" and "_count" become neighbours, in that order. The second prefix ranks
  // behind the first and counts only when a first one is set.
  if (s.prefix) {
    const auto rank = [&](const char*& p, std::uint32_t& n) {
      if (n && p[0] == s.prefix) {
        ++p, --n;
        return 1;
      }
      if (n && s.prefix2 && p[0] == s.prefix2) {
        ++p, --n;
        return 2;
      }
      return 0;
    };
    const int ra = rank(a, an);
    const int rb = rank(b, bn);
    if (const int c = SYM_CompareCollated(a, an, b, bn)) return c;
    return ra - rb;
  }
  if (s.postfix) {
    // The first characters decide before the postfix is cut off. A name that is nothing but the
    // postfix would otherwise compare as an empty text and move to the front.
    if (an && bn) {
      const int x = Tables().primary[static_cast<std::uint8_t>(a[0])];
      const int y = Tables().primary[static_cast<std::uint8_t>(b[0])];
      if (x != y) return x - y;
    }
    // The postfix decides only between equal rests: the name without it comes first.
    const bool pa = an && a[an - 1] == s.postfix;
    const bool pb = bn && b[bn - 1] == s.postfix;
    if (const int c = SYM_CompareCollated(a, an - (pa ? 1 : 0), b, bn - (pb ? 1 : 0))) return c;
    return static_cast<int>(pa) - static_cast<int>(pb);
  }
  return SYM_CompareCollated(a, an, b, bn);
}

std::uint16_t SymbolSpace(const SymbolRecord* r) { return static_cast<std::uint16_t>(r->access & 0xFFFF); }
template <class T>
std::uint16_t AccessSpace(const T* r) {
  return static_cast<std::uint16_t>(r->access & 0xFFFF);
}
// Line records give their access word through a function and not as a field, so the general form
// does not fit them.
template <>
std::uint16_t AccessSpace(const LineRecord* r) {
  return static_cast<std::uint16_t>(SYM_LineRecordAccess(r) & 0xFFFF);
}
std::uint16_t MarkerSpace(const MarkerEntry* r) { return static_cast<std::uint16_t>(r->fourth & 0xFFFF); }

bool SpaceQualified();

// Sorts an index by start: ordered by space and sliced first with
// space-qualified addresses; the check or the run strategy per slice.
template <class T, class Key>
void SortIndex(SymIndex<T>& ix, SymTieOrder<T> tie, bool runs, Key spaceOf) {
  // Only entries and slices are renewed here. The keys still mirror the old order afterwards, so
  // the callers must refresh them before an address is looked up.
  SYM_ResetComparisonCount();
  T** a = ix.entries.data();
  const std::size_t n = ix.entries.size();
  const auto sortPart = [&](T** part, std::size_t count) {
    if (runs)
      SYM_SortRuns(part, count, tie);
    else
      SYM_SortChecked(part, count, tie);
  };
  if (!SpaceQualified()) {
    ix.slices.clear();
    sortPart(a, n);
    return;
  }
  // The space sort comes first: a slice is a stretch of equal space, and each part is then sorted
  // by start on its own without leaving its slice.
  SYM_QuickSortBySpace(a, n, spaceOf);
  ix.slices = SYM_MakeSpaceSlices(a, n, spaceOf);
  for (const SpaceSlice& s : ix.slices) sortPart(a + s.first, s.count);
}

template <class T, class Pred>
void RemoveIf(std::vector<T*>& v, Pred pred) {
  // The remaining entries keep their order, so a removal calls for new links, slices and keys but
  // not for a new sort.
  v.erase(std::remove_if(v.begin(), v.end(), pred), v.end());
}

template <class T>
void ChainInOrder(std::vector<T*>& v) {
  // The links are written from the order of the vector alone, and the last record gets null, so
  // records that left the index are no longer reached.
  for (std::size_t i = 0; i < v.size(); ++i) v[i]->next = i + 1 < v.size() ? v[i + 1] : nullptr;
}

int NameOrderOfTypes(const TypeRecord* a, const TypeRecord* b) {
  return NameTextOrder(a->name, a->nameLength, b->name, b->nameLength);
}
int NameOrderOfMacros(const MacroRecord* a, const MacroRecord* b) {
  return NameTextOrder(a->name, a->nameLength, b->name, b->nameLength);
}

// Case counts between module names here, whatever the name settings say.
int ModuleTie(const ModuleRecord* a, const ModuleRecord* b) {
  return CompareThrough(Tables().secondary, a->name, a->nameLength, b->name, b->nameLength);
}

template <class T>
int SymbolTie(const T* a, const T* b) {
  return SYM_SymbolTieOrder(a, b);
}

template <class T>
int TieNone(const T*, const T*) {
  return 0;
}

int FrameTie(const FrameRow* a, const FrameRow* b) {
  // A row without code ranks like one whose first byte is 0.
  const int x = a->code ? a->code[0] : 0;
  const int y = b->code ? b->code[0] : 0;
  return x - y;
}

int RangeTie(const LoadedRangeEntry* a, const LoadedRangeEntry* b) {
  return a->sequence == b->sequence ? 0 : (a->sequence < b->sequence ? -1 : 1);
}

}  // namespace

const SymIndexes& SYM_Indexes() { return g_ix; }
// Hands out the live index for changes. The caller must keep the count equal to the number of
// named types at the front, since sorting and removal rely on that split.
std::vector<TypeRecord*>& SYM_TypeIndexForFolding(std::size_t** namedCount) {
  *namedCount = &g_ix.namedTypes;
  return g_ix.type;
}
SymNameSettings& SYM_NameSettings() { return g_names; }

// Ignores case and takes no notice of the prefix and postfix settings.
int SYM_CompareCollatedPrimary(const char* a, std::uint32_t an, const char* b, std::uint32_t bn) {
  return CompareThrough(Tables().primary, a, an, b, bn);
}

const std::uint8_t* SYM_NameCollation() {
  return g_names.caseInsensitive ? Tables().primary.data() : Tables().secondary.data();
}

int SYM_CompareCollated(const char* a, std::uint32_t an, const char* b, std::uint32_t bn) {
  // Case is only a tie-break for the whole text: "aB" comes before "Ac", because b and c already
  // differ in the primary weights.
  if (const int c = CompareThrough(Tables().primary, a, an, b, bn)) return c;
  if (g_names.caseInsensitive) return 0;
  return CompareThrough(Tables().secondary, a, an, b, bn);
}

int SYM_NameTextOrder(const char* a, std::uint32_t an, const char* b, std::uint32_t bn) {
  return NameTextOrder(a, an, b, bn);
}

// Kind and start only order records of one name. Binary searches by name depend on the name coming
// first.
int SYM_SymbolNameOrder(const SymbolRecord* a, const SymbolRecord* b) {
  SYM_CountComparison();
  if (const int c = NameTextOrder(a->name, a->nameLength, b->name, b->nameLength)) return c;
  if (a->kind != b->kind) return a->kind < b->kind ? -1 : 1;
  if (a->start != b->start) return a->start < b->start ? -1 : 1;
  return 0;
}

// Meant for symbols of equal start. Within a kind the larger end comes first, so an enclosing
// symbol precedes the ones inside it: 0x100 to 0x1FF stands before 0x100 to 0x10F. Access words
// are ordered by their signed difference, the name decides last.
int SYM_SymbolTieOrder(const SymbolRecord* a, const SymbolRecord* b) {
  if (a->kind != b->kind) return a->kind < b->kind ? -1 : 1;
  if (a->end != b->end) return a->end > b->end ? -1 : 1;
  const auto d = static_cast<std::int32_t>(a->access - b->access);
  if (d != 0) return d < 0 ? -1 : 1;
  if (a->flags != b->flags) return a->flags < b->flags ? -1 : 1;
  return SYM_SymbolNameOrder(a, b);
}

int SYM_LineTieOrder(const LineRecord* a, const LineRecord* b) {
  // Records of equal start both take the larger end.
  auto* x = const_cast<LineRecord*>(a);
  auto* y = const_cast<LineRecord*>(b);
  // This comparison writes to the records, so it may be called only for records of equal start.
  // For others it would stretch a range over code of another line.
  x->end = y->end = std::max(x->end, y->end);
  if (a->source == b->source) {
    if (a->firstLine != b->firstLine) return a->firstLine < b->firstLine ? -1 : 1;
    if (a->lastLine != b->lastLine) return a->lastLine < b->lastLine ? -1 : 1;
    if (SYMLOAD_ColumnsEnabled()) {
      const std::uint16_t af = SYM_LineFirstColumn(a), bf = SYM_LineFirstColumn(b);
      if (af != bf) return af < bf ? -1 : 1;
      const std::uint16_t al = SYM_LineLastColumn(a), bl = SYM_LineLastColumn(b);
      if (al != bl) return al < bl ? -1 : 1;
    }
    return 0;
  }
  // Records of different sources go by the start of their parents, a missing parent counting as 0.
  // The addresses of the parent records only settle equal starts.
  const SymbolRecord* ma = a->source ? a->source->parent : nullptr;
  const SymbolRecord* mb = b->source ? b->source->parent : nullptr;
  const std::uint32_t sa = ma ? ma->start : 0;
  const std::uint32_t sb = mb ? mb->start : 0;
  if (sa != sb) return sa < sb ? -1 : 1;
  if (ma == mb) return 0;
  return std::less<const SymbolRecord*>()(ma, mb) ? -1 : 1;
}

std::vector<LineRecord*>& SYM_LineIndexEntries() { return g_ix.line.entries; }

namespace {
// The records of the line index from position first on take their places.
void PlaceLines(std::size_t first) {
  auto& v = g_ix.line.entries;
  // The place lets SYM_NextLine find a record without a search. A position too large for the field
  // is marked unknown, and such a record is searched for.
  for (std::size_t i = first; i < v.size(); ++i) {
    v[i]->rowFlags |= kLineRowIndexed;
    v[i]->place = i < kLinePlaceUnknown ? static_cast<std::uint32_t>(i) : kLinePlaceUnknown;
  }
}
}  // namespace
std::vector<SourceFileRecord*>& SYM_SourceIndexEntries() { return g_ix.source; }

std::uint32_t SYM_LineModeFlags() { return g_lineMode; }

void SYM_ChainLineIndex() {
  auto& v = g_ix.line.entries;
  // Records of equal start may change places so that a record follows the
  // lines of its own source file where it can.
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    LineRecord* r = v[i];
    LineRecord* s = v[i + 1];
    // Only records of equal start may swap, which keeps the index sorted. A swap is judged by the
    // record before, so the first pair is left alone.
    if (r->start != s->start || i == 0) continue;
    LineRecord* p = v[i - 1];
    bool change = false;
    if (r->source != s->source) {
      // With the sources A, B, A the last two records change places, which gives A, A, B.
      change = p->source == s->source;
    } else if (i + 2 < v.size()) {
      LineRecord* f = v[i + 2];
      if (p->source == r->source && f->source == r->source) {
        const auto sf = static_cast<std::int32_t>(s->firstLine);
        const auto rf = static_cast<std::int32_t>(r->firstLine);
        const auto pf = static_cast<std::int32_t>(p->firstLine);
        const auto ff = static_cast<std::int32_t>(f->firstLine);
        change = (sf - pf) < (sf - rf) && (ff - rf) < (sf - rf);
      }
    }
    if (change) std::swap(v[i], v[i + 1]);
  }
  // The places are written anew for the whole index, since swaps, sorts and removals shift them.
  PlaceLines(0);
}

LineRecord* SYM_NextLine(const LineRecord* line) {
  if (!line) return nullptr;
  // Before the merge the lines still sit in the builder's list, which then gives the successor.
  if (!(line->rowFlags & kLineRowIndexed)) return SYMLOAD_NextLoadedLine(line);
  const auto& v = g_ix.line.entries;
  std::size_t at = line->place;
  // The place is only a hint and is used when the index still holds this very record there.
  if (line->place == kLinePlaceUnknown || at >= v.size() || v[at] != line) {
    // A record that the index no longer holds, or of a place too far.
    const auto found = std::find(v.begin(), v.end(), line);
    if (found == v.end()) return nullptr;
    at = static_cast<std::size_t>(found - v.begin());
  }
  return at + 1 < v.size() ? v[at + 1] : nullptr;
}

void SYM_SetSortEnabled(bool on) { g_ix.sortEnabled = on; }

namespace {
bool SpaceQualified() { return SYMLOAD_SpaceQualified(); }
}  // namespace

ProgramRecord* SYM_ProgramOf(const SymbolRecord* record) {
  // The guard ends the walk after a million parents, should a chain lead back into itself.
  for (int guard = 0; record && guard < 1000000; ++guard, record = record->parent)
    if (record->kind == kSymKindProgram) return static_cast<ProgramRecord*>(const_cast<SymbolRecord*>(record));
  return nullptr;
}

const ModuleRecord* SYM_ModuleOf(const SymbolRecord* record) {
  const SymbolRecord* last = record;
  for (; record; record = record->parent) {
    if (record->kind == kSymKindModule) return static_cast<const ModuleRecord*>(record);
    last = record;
  }
  return last && last->kind == kSymKindModule ? static_cast<const ModuleRecord*>(last) : nullptr;
}

namespace {

// A line without a source file has no owner, so removing a program does not take it along.
ProgramRecord* LineOwner(const LineRecord* l) { return l->source ? SYM_ProgramOf(l->source) : nullptr; }

void MergeModules() {
  auto& v = g_ix.module.entries;
  std::vector<ModuleRecord*> kept;
  kept.reserve(v.size());
  for (ModuleRecord* m : v) {
    if (!kept.empty()) {
      ModuleRecord* k = kept.back();
      // Pieces of one module that touch become one entry: 0x100 to 0x1FF and a piece from 0x200 to
      // 0x2FF give 0x100 to 0x2FF, and the piece leaves the index. The last test excludes an end
      // of 0xFFFFFFFF, where end plus 1 would wrap to 0.
      if (m->primaryPiece && (m->primaryPiece == k || m->primaryPiece == k->primaryPiece) &&
          m->start == k->end + 1 && k->end != 0xFFFFFFFFu) {
        k->end = m->end;
        continue;
      }
    }
    kept.push_back(m);
  }
  v = std::move(kept);
  ChainInOrder(v);
  for (ModuleRecord* m : v) {
    // A piece that stays an entry of its own is hung behind the last piece of its primary, unless
    // it is in that chain already. SYMLOAD_FindModule follows these links.
    if (!m->primaryPiece || m->nextPiece) continue;
    ModuleRecord* tail = m->primaryPiece;
    int guard = 0;
    while (tail->nextPiece && tail->nextPiece != m && ++guard < 1000000) tail = tail->nextPiece;
    if (tail != m && tail->nextPiece != m) tail->nextPiece = m;
  }
}

// Attributes and markers of equal start: the earlier one is dropped and its
// value ORed into the later one.
template <class T, class Value>
void MergeEqualStarts(std::vector<T*>& v, Value value) {
  // With space-qualified addresses, entries of equal start may lie in different spaces, so nothing
  // is merged.
  if (SpaceQualified()) return;
  std::vector<T*> kept;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i + 1 < v.size() && SYM_SortKey(v[i]) == SYM_SortKey(v[i + 1])) {
      // The values add up along a run: three entries of one start with the values 1, 2 and 4 leave
      // the last one with 7.
      value(v[i + 1]) |= value(v[i]);
      continue;
    }
    kept.push_back(v[i]);
  }
  v = std::move(kept);
}

template <class T>
void AppendList(std::vector<T*>& v, T* head, std::uint32_t count) {
  v.reserve(v.size() + count);
  // The count only sizes the vector; the walk follows next to its end. It must therefore run
  // before these records are linked in index order.
  for (T* r = head; r; r = static_cast<T*>(r->next)) v.push_back(r);
}

void ChainLocals() {
  auto& v = g_ix.local;
  // Only the joints between two programs are set here. Within a program the records keep the links
  // of its own list.
  for (std::size_t i = 0; i + 1 < v.size(); ++i)
    if (v[i]->next != v[i + 1] && SYM_ProgramOf(v[i]) != SYM_ProgramOf(v[i + 1])) v[i]->next = v[i + 1];
  if (!v.empty()) v.back()->next = nullptr;
}

void ChainPrograms() {
  ProgramRecord* before = nullptr;
  for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i) {
    if (before) before->next = p;
    p->next = nullptr;
    before = p;
  }
}

void SortAddressIndexes() {
  SortIndex(g_ix.address, &SYM_SymbolTieOrder, false, &SymbolSpace);
  SortIndex(g_ix.function, &SYM_SymbolTieOrder, false, &SymbolSpace);
  // The functions are entries of the address index too and share its next field, so only that
  // index is chained.
  ChainInOrder(g_ix.address.entries);
}

void SortLines() {
  SortIndex(g_ix.line, &SYM_LineTieOrder, true, &AccessSpace<LineRecord>);
  SYM_ChainLineIndex();
}

void SortSections() {
  SortIndex(g_ix.section, &TieNone<RangeRecord>, false, &AccessSpace<RangeRecord>);
  ChainInOrder(g_ix.section.entries);
}

void SortModules() {
  SortIndex(g_ix.module, &ModuleTie, false, &AccessSpace<ModuleRecord>);
  MergeModules();
}

bool NoFrameCode(const FrameRow* r) { return !r->code || !r->code[0]; }

// Frame programs hold value operands with zero bytes: they are compared
// over their measured length.
bool SameFrameCode(const std::uint8_t* a, const std::uint8_t* b) {
  const std::uint32_t n = SYM_FrameCodeLength(a);
  return n == SYM_FrameCodeLength(b) && std::memcmp(a, b, n) == 0;
}

// Frame rows of equal start, taken pairwise in index order: one of them
// stays unless both carry different frame codes.
void ResolveFrameRows() {
  auto& v = g_ix.frame.entries;
  if (v.size() < 2) return;
  std::vector<FrameRow*> kept;
  kept.reserve(v.size());
  FrameRow* earlier = v[0];
  for (std::size_t i = 1; i < v.size(); ++i) {
    FrameRow* later = v[i];
    if (later->address != earlier->address || AccessSpace(later) != AccessSpace(earlier)) {
      kept.push_back(earlier);
      earlier = later;
      continue;
    }
    bool drop = true;
    // Where one row goes, it is the earlier one. Its code is first handed to the later row if that
    // has none, or if the earlier code begins with 2 and the later does not. Two different codes
    // without such a precedence both stay, with a warning.
    if (NoFrameCode(earlier)) {
    } else if (NoFrameCode(later)) {
      later->code = earlier->code;
    } else if (later->code[0] == 2) {
    } else if (earlier->code[0] == 2) {
      later->code = earlier->code;
    } else if (!SameFrameCode(earlier->code, later->code)) {
      drop = false;
      const ProgramRecord* p = SYM_CurrentProgram();
      LOAD_WarnFrameOverlap(later->address, p ? p->programName : "");
    }
    if (!drop) kept.push_back(earlier);
    earlier = later;
  }
  kept.push_back(earlier);
  if (kept.size() == v.size()) return;
  v = std::move(kept);
  // Dropped rows shift the positions behind them, so the slices made by the sort no longer fit.
  if (SpaceQualified()) g_ix.frame.slices = SYM_MakeSpaceSlices(v.data(), v.size(), &AccessSpace<FrameRow>);
}

// The ranges carry no owner, so the lists of the programs are searched for the entry. This is done
// only for pairs that overlap.
const ProgramRecord* OwnerOfLoadedRange(const LoadedRangeEntry* e) {
  for (int i = 0; const ProgramRecord* p = SYM_ProgramAt(i); ++i)
    for (const LoadedRangeEntry* r = p->loadedRanges.head; r; r = r->next)
      if (r == e) return p;
  return nullptr;
}

// The first neighbours of the sorted loaded ranges that overlap are
// reported once.
void WarnLoadedRangeOverlap() {
  const auto& v = g_ix.loadedRange.entries;
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    const LoadedRangeEntry* a = v[i];
    const LoadedRangeEntry* b = v[i + 1];
    if (SpaceQualified() && AccessSpace(a) != AccessSpace(b)) continue;
    if (!(a->sequence & ~kLoadedRangeMapBit) || !(b->sequence & ~kLoadedRangeMapBit)) continue;
    // The starts ascend within a space, so two neighbours overlap just when the second start is
    // not behind the first end.
    if (b->start > a->end) continue;
    // A segment's memory-map entry and the ranges its bytes were written to
    // describe the same bytes of one program.
    if (((a->sequence ^ b->sequence) & kLoadedRangeMapBit) && OwnerOfLoadedRange(a) == OwnerOfLoadedRange(b)) continue;
    const ProgramRecord* owner = OwnerOfLoadedRange(b);
    LOAD_WarnOverlap(AddressValue{a->start, a->access}, AddressValue{a->end, a->access},
                     AddressValue{b->start, b->access}, AddressValue{b->end, b->access},
                     owner ? owner->programName : "");
    return;
  }
}

void SortSideIndexes() {
  SortIndex(g_ix.stack, &TieNone<StackEntry>, true, &AccessSpace<StackEntry>);
  SortIndex(g_ix.frame, &FrameTie, true, &AccessSpace<FrameRow>);
  // This step and the merges below compare neighbours only, so they follow directly on the sort of
  // their index.
  ResolveFrameRows();
  SortIndex(g_ix.attribute, &TieNone<AttributeEntry>, true, &AccessSpace<AttributeEntry>);
  MergeEqualStarts(g_ix.attribute.entries, [](AttributeEntry* e) -> std::uint32_t& { return e->value; });
  SortIndex(g_ix.marker, &TieNone<MarkerEntry>, true, &MarkerSpace);
  MergeEqualStarts(g_ix.marker.entries, [](MarkerEntry* e) -> std::uint32_t& { return e->flagWord; });
  SortIndex(g_ix.loadedRange, &RangeTie, true, &AccessSpace<LoadedRangeEntry>);
  WarnLoadedRangeOverlap();
}

void SortByName(std::vector<SourceFileRecord*>& v) { SYM_SortByNameOrder(v); }

void SortNamedTypes() {
  // Only the named part at the front is sorted; the types behind it keep their order.
  SYM_QuickSortPointers(g_ix.type.data(), g_ix.namedTypes, &NameOrderOfTypes);
}

void SortMacros() { SYM_QuickSortPointers(g_ix.macro.data(), g_ix.macro.size(), &NameOrderOfMacros); }

void MergeTypes(ProgramRecord& p) {
  std::vector<TypeRecord*> named;
  std::vector<TypeRecord*> rest;
  for (TypeRecord* t = p.types.head; t; t = static_cast<TypeRecord*>(t->next)) {
    // Types of kind 28 go with the unnamed ones even when they are flagged as named.
    if ((t->flags & kTypeFlagNamed) && t->kind != 28)
      named.push_back(t);
    else
      rest.push_back(t);
  }
  // The index stays split: named old, named new, other old, other new. With 3 named and 2 others
  // before, and 1 named and 4 others added, namedTypes becomes 4 of 10 entries.
  std::vector<TypeRecord*> v;
  v.reserve(g_ix.type.size() + named.size() + rest.size());
  v.insert(v.end(), g_ix.type.begin(), g_ix.type.begin() + static_cast<std::ptrdiff_t>(g_ix.namedTypes));
  v.insert(v.end(), named.begin(), named.end());
  const std::size_t namedCount = v.size();
  v.insert(v.end(), g_ix.type.begin() + static_cast<std::ptrdiff_t>(g_ix.namedTypes), g_ix.type.end());
  v.insert(v.end(), rest.begin(), rest.end());
  // From here on next tells the owner, by which SYMLOAD_RemoveProgram and the type folding
  // recognise it. The program's type list can no longer be walked, so this comes after the loop
  // over it.
  for (TypeRecord* t : named) t->next = &p;
  for (TypeRecord* t : rest) t->next = &p;
  g_ix.type = std::move(v);
  g_ix.namedTypes = namedCount;
  SortNamedTypes();
}

template <class T>
void RefreshKeys(SymIndex<T>& ix) {
  // keys[i] belongs to entries[i], so this is due after a change of the order, the number or the
  // starts of the entries.
  ix.keys.resize(ix.entries.size());
  for (std::size_t i = 0; i < ix.entries.size(); ++i) ix.keys[i] = SYM_SortKey(ix.entries[i]);
}

void RefreshAllKeys() {
  RefreshKeys(g_ix.address);
  RefreshKeys(g_ix.function);
  RefreshKeys(g_ix.module);
  RefreshKeys(g_ix.section);
  RefreshKeys(g_ix.line);
  RefreshKeys(g_ix.stack);
  RefreshKeys(g_ix.frame);
  RefreshKeys(g_ix.attribute);
  RefreshKeys(g_ix.marker);
  RefreshKeys(g_ix.loadedRange);
}

// The entries are added to those of earlier merges and may include ones that MergeEqualStarts
// drops from the index. Frame rows are not kept here; a removal finds them by
// SYMLOAD_FrameRowTest.
void RememberSideEntries(const ProgramRecord& p) {
  auto& v = g_sideEntries[&p];
  const auto add = [&v](const auto* head) {
    for (const auto* e = head; e; e = e->next) v.push_back(e);
  };
  add(p.stack.head);
  add(p.attributes.head);
  add(p.markers.head);
  add(p.loadedRanges.head);
}

void SortEverything() {
  SortNamedTypes();
  SortMacros();
  SortByName(g_ix.source);
  SortSections();
  SortModules();
  SortLines();
  SortSideIndexes();
  SortAddressIndexes();
}

}  // namespace

// Walks the program's own list of globals and so needs no index. Without a current program the
// vector is empty and the result 0. The pointers in it are borrowed.
std::uint32_t SYMLOAD_FunctionArray(std::vector<SymbolRecord*>& out) {
  out.clear();
  if (const ProgramRecord* p = SYM_CurrentProgram())
    for (SymbolRecord* g = p->globals.head; g; g = g->next)
      if (g->kind == kSymKindFunction) out.push_back(g);
  SYM_QuickSort(out.data(), out.size(), &SYM_SymbolTieOrder);
  return static_cast<std::uint32_t>(out.size());
}

namespace {

template <class Compare>
SymbolRecord* SortList(std::uint32_t count, SymbolRecord* head, SymbolRecord** tail, Compare cmp) {
  std::vector<SymbolRecord*> v;
  v.reserve(count);
  for (SymbolRecord* r = head; r && v.size() < count; r = r->next) v.push_back(r);
  // What follows the first count records is noted before the links change, and is hung behind the
  // sorted part: count 2 on the list c, a, b gives a, c, b with the tail at c.
  SymbolRecord* rest = v.empty() ? head : v.back()->next;
  SYM_QuickSortPointers(v.data(), v.size(), cmp);
  for (std::size_t i = 0; i + 1 < v.size(); ++i) v[i]->next = v[i + 1];
  // With count 0 or an empty list nothing is sorted. The tail is null then, even if the head is
  // not.
  if (v.empty()) {
    if (tail) *tail = nullptr;
    return head;
  }
  v.back()->next = rest;
  if (tail) *tail = v.back();
  return v.front();
}

}  // namespace

SymbolRecord* SYMLOAD_SortListByAddress(std::uint32_t count, SymbolRecord* head, SymbolRecord** tail) {
  return SortList(count, head, tail, [](const SymbolRecord* a, const SymbolRecord* b) {
    if (a->start != b->start) return a->start < b->start ? -1 : 1;
    return SYM_SymbolTieOrder(a, b);
  });
}

SymbolRecord* SYMLOAD_SortListBySpace(std::uint32_t count, SymbolRecord* head, SymbolRecord** tail) {
  return SortList(count, head, tail, [](const SymbolRecord* a, const SymbolRecord* b) {
    const std::uint16_t sa = AccessSpace(a);
    const std::uint16_t sb = AccessSpace(b);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (a->start != b->start) return a->start < b->start ? -1 : 1;
    return SYM_SymbolTieOrder(a, b);
  });
}

void SYMLOAD_MergeNewProgram() {
  ProgramRecord* program = SYM_CurrentProgram();
  if (!program) return;
  ProgramRecord& p = *program;
  // The global list must hold what its count says before anything changes.
  std::uint32_t globals = 0;
  // The walk stops one past the count, so even a list that runs in a circle ends and is reported.
  for (SymbolRecord* g = p.globals.head; g && globals <= p.globals.count; g = g->next) ++globals;
  if (globals != p.globals.count) LOAD_ErrInconsistent(1000);
  SYM_InvalidateCaches();
  ++g_ix.changeCounter;
  const bool sort = g_ix.sortEnabled;
  const bool wasUnsorted = g_ix.unsorted;
  if (!sort) g_ix.unsorted = true;
  p.mergeStart = p.start;

  MergeTypes(p);

  for (MacroRecord* m = p.macros.head; m;) {
    // The successor is read before next is turned into the owner, which SYM_RemoveMacros and
    // SYMLOAD_RemoveProgram test later.
    auto* next = static_cast<MacroRecord*>(m->next);
    g_ix.macro.push_back(m);
    m->next = &p;
    m = next;
  }
  if (sort) SortMacros();

  for (SourceFileRecord* s = p.sources.head; s; s = static_cast<SourceFileRecord*>(s->next)) {
    g_ix.source.push_back(s);
    // A source file takes over the access word of its module. Readers fall back on it for line
    // records that have none of their own.
    if (const ModuleRecord* m = SYM_ModuleOf(s->parent)) s->access = m->access;
  }

  AppendList(g_ix.section.entries, p.sections.head, p.sections.count);
  AppendList(g_ix.module.entries, p.modules.head, p.modules.count);
  // The lines leave the program's list for the index.
  {
    std::vector<LineRecord*> lines = SYMLOAD_TakeLoadedLines();
    const std::size_t first = g_ix.line.entries.size();
    if (first == 0)
      g_ix.line.entries.swap(lines);
    else
      g_ix.line.entries.insert(g_ix.line.entries.end(), lines.begin(), lines.end());
    // The builder has given the lines away, so SYM_NextLine must find their successors through the
    // index from here on.
    PlaceLines(first);
  }
  AppendList(g_ix.stack.entries, p.stack.head, p.stack.count);
  {
    const std::vector<FrameRow*> rows = SYMLOAD_TakeNewFrameRows();
    g_ix.frame.entries.insert(g_ix.frame.entries.end(), rows.begin(), rows.end());
  }
  AppendList(g_ix.attribute.entries, p.attributes.head, p.attributes.count);
  AppendList(g_ix.marker.entries, p.markers.head, p.markers.count);
  AppendList(g_ix.loadedRange.entries, p.loadedRanges.head, p.loadedRanges.count);
  RememberSideEntries(p);

  g_ix.address.entries.reserve(g_ix.address.entries.size() + p.globals.count * (sort ? 1 : 2));
  // This loop reads the program's own links, so it must be done before the globals are chained in
  // index order.
  for (SymbolRecord* g = p.globals.head; g; g = g->next) {
    g_ix.address.entries.push_back(g);
    if (g->kind == kSymKindFunction) g_ix.function.entries.push_back(g);
  }

  // The locals go straight into their index, behind those of the programs
  // before, and continue their chain (a copy beside the index would be held
  // through the sorts, at the peak of the load).
  if (!g_ix.local.empty() && p.locals.head) g_ix.local.back()->next = p.locals.head;
  AppendList(g_ix.local, p.locals.head, p.locals.count);

  bool interrupted = false;
  if (sort) {
    // A user break during the sorts leaves every entry in its index, in an
    // order not yet complete: the indexes count as unsorted until the next
    // merge with sorting on sorts them all.
    try {
      // While this object lives, a user break can end a sort with SortInterrupted.
      SortBreakScope breakable;
      // If the indexes were in order before, types and macros have been sorted above and only the
      // others are due.
      if (wasUnsorted)
        SortEverything();
      else {
        SortByName(g_ix.source);
        SortSections();
        SortModules();
        SortLines();
        SortSideIndexes();
        SortAddressIndexes();
      }
      g_ix.unsorted = false;
    } catch (const SortInterrupted&) {
      interrupted = true;
      g_ix.unsorted = true;
      // A sort that was broken off has not renewed the links, so they are made here to match the
      // order reached.
      ChainInOrder(g_ix.address.entries);
      ChainInOrder(g_ix.section.entries);
      SYM_ChainLineIndex();
    }
  }
  if (interrupted)
    g_ix.searchList.clear();
  else
    SYMLOAD_BuildSearchList();
  ChainPrograms();
  RefreshAllKeys();
  // Records of entries made while the program was loaded take what its
  // fix-ups changed.
  SYMLOAD_RefreshLocalEntries(&p);
  SYMLOAD_CloseProgram();
  // The error is raised last, when links, keys and the program chain agree with the indexes again
  // and the program is closed.
  if (interrupted) WIN_ErrInterrupted();
}

namespace {
void BuildSearchList(const ProgramRecord* leaving);
}  // namespace

void SYMLOAD_BuildSearchList() {
  BuildSearchList(nullptr);
  // Searches keep what they built over the list by the generation.
  ++g_ix.changeCounter;
}

namespace {
// Without the program that is leaving the database.
void BuildSearchList(const ProgramRecord* leaving) {
  if (SYM_ProgramCount() == 0) {
    g_ix.searchList.clear();
    return;
  }
  g_ix.searchList.clear();
  // An empty list can thus mean that the indexes are not in order, not only that there are no
  // symbols.
  if (!g_ix.sortEnabled || g_ix.unsorted) return;
  auto& v = g_ix.searchList;
  // Made to its size at once: the list is the largest index of a load, and
  // growing it by doubling would hold two copies at the peak of the load.
  v.reserve(static_cast<std::size_t>(SYM_ProgramCount()) + g_ix.module.entries.size() +
            g_ix.address.entries.size() + g_ix.local.size());
  for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i)
    if (p != leaving) v.push_back(p);
  // Some records stay out of the list: pieces, for which their primary module stands, variables
  // flagged local among the globals, and blocks among the locals.
  for (ModuleRecord* m : g_ix.module.entries)
    if (!m->primaryPiece) v.push_back(m);
  for (SymbolRecord* g : g_ix.address.entries)
    if (!(g->kind == kSymKindVariable && (g->flags & kSymFlagLocal))) v.push_back(g);
  for (SymbolRecord* l : g_ix.local)
    if (l->kind != kSymKindBlock) v.push_back(l);
  SYM_SortByNameOrder(v);
  // GNU names with the "." joiner selected: a first name that begins "_$"
  // shows that the program uses the "$" joiner.
  SymDemangleSettings& demangle = SYM_DemangleSettings();
  if ((demangle.style & 0x0040) && !v.empty() && v.front()->nameLength >= 2 && v.front()->name[0] == '_' &&
      v.front()->name[1] == '$')
    demangle.style &= ~0x0040u;
}
}  // namespace

void SYMLOAD_ClearIndexes() {
  g_lineMode = 0;
  const bool sortEnabled = g_ix.sortEnabled;
  // The counter goes on instead of starting at 0, so results that were kept under an earlier value
  // are not taken for current ones.
  const std::uint32_t counter = g_ix.changeCounter + 1;
  g_ix = SymIndexes{};
  g_ix.sortEnabled = sortEnabled;
  g_ix.changeCounter = counter;
  g_sideEntries.clear();
  SYM_InvalidateCaches();
}

namespace {

bool SameName(const char* a, std::uint32_t an, const char* b, std::uint32_t bn) {
  return an == bn && std::memcmp(a, b, an) == 0;
}

// After entries left the address index: the function index, the chain,
// the slices and the keys follow.
void AddressIndexChanged() {
  // Filtering the sorted address index gives the functions in the right order without a sort of
  // their own.
  g_ix.function.entries.clear();
  for (SymbolRecord* g : g_ix.address.entries)
    if (g->kind == kSymKindFunction) g_ix.function.entries.push_back(g);
  ChainInOrder(g_ix.address.entries);
  if (SpaceQualified()) {
    g_ix.address.slices = SYM_MakeSpaceSlices(g_ix.address.entries.data(), g_ix.address.entries.size(), &SymbolSpace);
    g_ix.function.slices =
        SYM_MakeSpaceSlices(g_ix.function.entries.data(), g_ix.function.entries.size(), &SymbolSpace);
  }
  RefreshKeys(g_ix.address);
  RefreshKeys(g_ix.function);
}

}  // namespace

void SYM_ResortAfterEdit(bool modules) {
  // Only the index named by the flag is sorted again, the address index together with the
  // functions. The others just get fresh keys.
  if (modules) {
    SortModules();
  } else {
    SortAddressIndexes();
  }
  RefreshAllKeys();
  ++g_ix.changeCounter;
  SYM_InvalidateCaches();
}

void SYM_ResortAfterRelocation(bool code) {
  SortSections();
  if (code) {
    // The modules are sorted without joining their pieces, and attributes of equal start are not
    // merged again. Markers and loaded ranges keep their order.
    SortIndex(g_ix.module, &ModuleTie, false, &AccessSpace<ModuleRecord>);
    SortLines();
    SortIndex(g_ix.stack, &TieNone<StackEntry>, true, &AccessSpace<StackEntry>);
    SortIndex(g_ix.frame, &FrameTie, true, &AccessSpace<FrameRow>);
    SortIndex(g_ix.attribute, &TieNone<AttributeEntry>, true, &AccessSpace<AttributeEntry>);
  }
  SortAddressIndexes();
  RefreshAllKeys();
  ++g_ix.changeCounter;
  SYM_InvalidateCaches();
}

void SYMLOAD_ReplaceGlobal(SymbolRecord* old, SymbolRecord* replacement) {
  // The replacement takes the positions of the old record without a sort, so its name, kind and
  // start must fit there.
  std::replace(g_ix.address.entries.begin(), g_ix.address.entries.end(), old, replacement);
  std::replace(g_ix.searchList.begin(), g_ix.searchList.end(), old, replacement);
  AddressIndexChanged();
  ++g_ix.changeCounter;
  SYM_InvalidateCaches();
}

namespace {

// The program's attributes or markers at an address of the list leave.
template <class T, class AddressOf>
void RemoveSideByAddress(SymIndex<T>& ix, const ProgramRecord* program, const T* list, AddressOf addressOf) {
  // A null list removes nothing here, while in SYM_RemoveGlobalsByName and SYM_RemoveMacros it
  // stands for everything of the program.
  if (!list) return;
  const auto at = g_sideEntries.find(program);
  if (at == g_sideEntries.end()) return;
  std::unordered_set<std::uint32_t> addresses;
  for (const T* e = list; e; e = e->next) addresses.insert(addressOf(e));
  // SYMLOAD_MergeProgram remembers the new entries only after this call, so the set holds just
  // those of earlier merges.
  const std::unordered_set<const void*> own(at->second.begin(), at->second.end());
  RemoveIf(ix.entries, [&](const T* e) { return own.count(e) && addresses.count(addressOf(e)); });
}

}  // namespace

void SYM_RemoveGlobalsByName(const ProgramRecord* program, const SymbolRecord* list) {
  RemoveIf(g_ix.address.entries, [&](const SymbolRecord* g) {
    if (SYM_ProgramOf(g) != program) return false;
    if (!list) return true;
    for (const SymbolRecord* r = list; r; r = r->next)
      if (SameName(g->name, g->nameLength, r->name, r->nameLength)) return true;
    return false;
  });
  AddressIndexChanged();
}

void SYM_RemoveMacros(const ProgramRecord* program, const MacroRecord* list) {
  RemoveIf(g_ix.macro, [&](const MacroRecord* m) {
    // In a merged macro next is the owner. The macros of the list must still have their own links,
    // so this has to run before they are merged.
    if (m->next != program) return false;
    if (!list) return true;
    for (const MacroRecord* r = list; r; r = static_cast<const MacroRecord*>(r->next))
      if (SameName(m->name, m->nameLength, r->name, r->nameLength)) return true;
    return false;
  });
}

void SYM_RemoveDuplicateGlobals() {
  auto& v = g_ix.address.entries;
  std::vector<SymbolRecord*> kept;
  kept.reserve(v.size());
  for (SymbolRecord* r : v) {
    // Comparing with the last kept record is enough in a sorted index: the tie order covers the
    // fields tested here, so equal records stand side by side.
    const SymbolRecord* k = kept.empty() ? nullptr : kept.back();
    if (k && k->kind == r->kind && k->flags == r->flags && k->start == r->start && k->end == r->end &&
        k->access == r->access && SameName(k->name, k->nameLength, r->name, r->nameLength))
      continue;
    kept.push_back(r);
  }
  v = std::move(kept);
  SortAddressIndexes();
  AddressIndexChanged();
  SYMLOAD_BuildSearchList();
  SYM_InvalidateCaches();
  ++g_ix.changeCounter;
}

void SYM_RemoveDuplicateModules() {
  std::unordered_set<const SymbolRecord*> gone;
  auto& modules = g_ix.module.entries;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const ModuleRecord* m = modules[i];
    if (gone.count(m) || SameName(m->name, m->nameLength, "Global", 6)) continue;
    // The modules are sorted by start, so the candidates end where the start changes. The first of
    // several equal modules stays.
    for (std::size_t j = i + 1; j < modules.size() && modules[j]->start == m->start; ++j) {
      const ModuleRecord* d = modules[j];
      if (d->end == m->end && SameName(d->name, d->nameLength, m->name, m->nameLength)) gone.insert(d);
    }
  }
  if (gone.empty()) return;
  const auto inGone = [&gone](const SymbolRecord* r) { return r && gone.count(SYM_ModuleOf(r)) != 0; };
  // The source files are collected first, because a line is tied to its module only through its
  // source file.
  std::unordered_set<const SymbolRecord*> sources;
  for (const SourceFileRecord* s : g_ix.source)
    if (inGone(s->parent)) sources.insert(s);
  RemoveIf(modules, [&gone](const ModuleRecord* m) { return gone.count(m) != 0; });
  RemoveIf(g_ix.source, [&sources](const SourceFileRecord* s) { return sources.count(s) != 0; });
  RemoveIf(g_ix.line.entries, [&sources](const LineRecord* l) { return l->source && sources.count(l->source); });
  RemoveIf(g_ix.address.entries, inGone);
  // Modules and source files are looked up in their own sets; other records go by the module above
  // them.
  RemoveIf(g_ix.searchList, [&](const SymbolRecord* r) {
    return gone.count(r) || sources.count(r) || (r->kind != kSymKindProgram && r->kind != kSymKindModule && inGone(r));
  });
  ChainInOrder(modules);
  SYM_ChainLineIndex();
  if (SpaceQualified()) {
    g_ix.module.slices = SYM_MakeSpaceSlices(modules.data(), modules.size(), &AccessSpace<ModuleRecord>);
    g_ix.line.slices =
        SYM_MakeSpaceSlices(g_ix.line.entries.data(), g_ix.line.entries.size(), &AccessSpace<LineRecord>);
  }
  RefreshKeys(g_ix.module);
  RefreshKeys(g_ix.line);
  AddressIndexChanged();
  SYM_InvalidateCaches();
  ++g_ix.changeCounter;
}

void SYMLOAD_RemoveTagProgram(ProgramRecord* program) {
  const auto tag = [program](const SymbolRecord* r) {
    // Names that begin with '@' leave whichever program they belong to, besides the program's own
    // records.
    return (r->nameLength && r->name[0] == '@') || SYM_ProgramOf(r) == program;
  };
  RemoveIf(g_ix.address.entries, tag);
  RemoveIf(g_ix.local, tag);
  RemoveIf(g_ix.searchList, tag);
  AddressIndexChanged();
  ChainLocals();
  // What else the program brought leaves with it before its arena goes.
  SYMLOAD_RemoveProgram(program);
  SYMLOAD_FreeProgram(program);
}

void SYMLOAD_DeleteProgramRecords(ProgramRecord* program) { SYMLOAD_DeleteProgram(program); }

ProgramRecord* SYMLOAD_MergeProgram(std::uint32_t rebuild) {
  UserProgram& user = SYM_UserProgram();
  ProgramRecord* p = user.open;
  if (!p) return nullptr;
  // A failure midway would leave indexes that mix old and new entries, so the database is reset
  // and the error passed on.
  try {
    SYM_InvalidateCaches();
    bool replacedKnown = false;
    // The program to be replaced may have left the database since it was noted, so it is looked up
    // among the loaded ones before it is used.
    for (int i = 0; const ProgramRecord* q = SYM_ProgramAt(i); ++i) replacedKnown = replacedKnown || q == user.replaced;
    if (user.replaced && replacedKnown && user.replaced != p) {
      SYMLOAD_DeleteProgramRecords(user.replaced);
    } else {
      // The new records take the place of the older ones of the program.
      if (p->globals.head) SYM_RemoveGlobalsByName(p, p->globals.head);
      // The test for a head matters, as a null list would take every macro of the program. The
      // removal must precede the append below, or the new records would match their own names and
      // leave too.
      if (p->macros.head) SYM_RemoveMacros(p, p->macros.head);
      RemoveSideByAddress(g_ix.attribute, p, p->attributes.head, [](const AttributeEntry* e) { return e->start; });
      RemoveSideByAddress(g_ix.marker, p, p->markers.head, [](const MarkerEntry* e) { return e->address; });
    }
    user.replaced = nullptr;
    const bool wasUnsorted = g_ix.unsorted;

    // Of the open program the macros, modules, globals, attributes, markers and locals are taken
    // over here.
    for (MacroRecord* m = p->macros.head; m;) {
      auto* next = static_cast<MacroRecord*>(m->next);
      g_ix.macro.push_back(m);
      m->next = p;
      m = next;
    }
    SortMacros();
    AppendList(g_ix.module.entries, p->modules.head, p->modules.count);
    SortModules();
    for (SymbolRecord* g = p->globals.head; g; g = g->next) {
      g_ix.address.entries.push_back(g);
      if (g->kind == kSymKindFunction) g_ix.function.entries.push_back(g);
    }
    AppendList(g_ix.attribute.entries, p->attributes.head, p->attributes.count);
    AppendList(g_ix.marker.entries, p->markers.head, p->markers.count);
    RememberSideEntries(*p);
    SortIndex(g_ix.attribute, &TieNone<AttributeEntry>, true, &AccessSpace<AttributeEntry>);
    MergeEqualStarts(g_ix.attribute.entries, [](AttributeEntry* e) -> std::uint32_t& { return e->value; });
    SortIndex(g_ix.marker, &TieNone<MarkerEntry>, true, &MarkerSpace);
    MergeEqualStarts(g_ix.marker.entries, [](MarkerEntry* e) -> std::uint32_t& { return e->flagWord; });
    std::vector<SymbolRecord*> locals;
    AppendList(locals, p->locals.head, p->locals.count);
    // A program opened again may still list locals that were merged before, so those the index
    // already holds are passed over.
    for (SymbolRecord* l : locals)
      if (std::find(g_ix.local.begin(), g_ix.local.end(), l) == g_ix.local.end()) g_ix.local.push_back(l);
    ChainLocals();
    if (rebuild) {
      if (wasUnsorted)
        SortEverything();
      else
        SortAddressIndexes();
      g_ix.unsorted = false;
      SYMLOAD_BuildSearchList();
    } else {
      // Sorting is put off: a later merge that does sort sees this flag and sorts everything.
      g_ix.unsorted = true;
      ChainInOrder(g_ix.address.entries);
    }
    ChainPrograms();
    RefreshAllKeys();
    SYMLOAD_CloseProgram();
    ++g_ix.changeCounter;
    user.open = nullptr;
    user.global = nullptr;
  } catch (...) {
    SYMLOAD_ResetDatabase();
    throw;
  }
  if (rebuild) SYM_NotifyChanged();
  return p;
}

ProgramRecord* SYMLOAD_CommitChanges() { return SYMLOAD_MergeProgram(1); }

void SYMLOAD_RemoveProgram(ProgramRecord* program) {
  if (!program) return;
  // Ownership is read through the parent links of the records, so the program's arena must still
  // exist during the removal.
  const auto mine = [program](const SymbolRecord* r) { return SYM_ProgramOf(r) == program; };
  RemoveIf(g_ix.address.entries, mine);
  g_ix.function.entries.clear();
  for (SymbolRecord* g : g_ix.address.entries)
    if (g->kind == kSymKindFunction) g_ix.function.entries.push_back(g);
  RemoveIf(g_ix.local, mine);
  RemoveIf(g_ix.section.entries, mine);
  RemoveIf(g_ix.source, mine);
  RemoveIf(g_ix.module.entries, mine);
  RemoveIf(g_ix.line.entries, [program](const LineRecord* l) { return LineOwner(l) == program; });
  // The side lists keep their own chains: their entries are those the
  // program merged, and those of its lists.
  std::unordered_set<const void*> own;
  if (const auto at = g_sideEntries.find(program); at != g_sideEntries.end()) {
    own.insert(at->second.begin(), at->second.end());
    g_sideEntries.erase(at);
  }
  const auto listed = [&own](auto* head) {
    for (auto* e = head; e; e = e->next) own.insert(e);
  };
  // The program's present lists are added as well, since they can hold entries that no merge has
  // remembered.
  listed(program->stack.head);
  listed(program->attributes.head);
  listed(program->markers.head);
  listed(program->loadedRanges.head);
  const auto isOwn = [&own](const void* e) { return own.count(e) != 0; };
  RemoveIf(g_ix.stack.entries, isOwn);
  // The frame rows by the builder's chunks of them.
  RemoveIf(g_ix.frame.entries, SYMLOAD_FrameRowTest(program));
  RemoveIf(g_ix.attribute.entries, isOwn);
  RemoveIf(g_ix.marker.entries, isOwn);
  RemoveIf(g_ix.loadedRange.entries, isOwn);
  RemoveIf(g_ix.macro, [program](const MacroRecord* m) { return m->next == program; });
  // The program's named types are counted before the removal. Afterwards the entries no longer
  // show by position how many left the front part.
  const std::size_t namedBefore = g_ix.namedTypes;
  std::size_t namedRemoved = 0;
  for (std::size_t i = 0; i < namedBefore; ++i)
    if (g_ix.type[i]->next == program) ++namedRemoved;
  RemoveIf(g_ix.type, [program](const TypeRecord* t) { return t->next == program; });
  g_ix.namedTypes = namedBefore - namedRemoved;

  // Re-chain and re-slice what is left; the order is kept.
  ChainInOrder(g_ix.address.entries);
  ChainInOrder(g_ix.section.entries);
  ChainInOrder(g_ix.module.entries);
  SYM_ChainLineIndex();
  if (SpaceQualified()) {
    g_ix.address.slices = SYM_MakeSpaceSlices(g_ix.address.entries.data(), g_ix.address.entries.size(), &SymbolSpace);
    g_ix.function.slices =
        SYM_MakeSpaceSlices(g_ix.function.entries.data(), g_ix.function.entries.size(), &SymbolSpace);
    g_ix.line.slices =
        SYM_MakeSpaceSlices(g_ix.line.entries.data(), g_ix.line.entries.size(), &AccessSpace<LineRecord>);
    g_ix.module.slices =
        SYM_MakeSpaceSlices(g_ix.module.entries.data(), g_ix.module.entries.size(), &AccessSpace<ModuleRecord>);
    g_ix.section.slices =
        SYM_MakeSpaceSlices(g_ix.section.entries.data(), g_ix.section.entries.size(), &AccessSpace<RangeRecord>);
    g_ix.stack.slices =
        SYM_MakeSpaceSlices(g_ix.stack.entries.data(), g_ix.stack.entries.size(), &AccessSpace<StackEntry>);
    g_ix.frame.slices =
        SYM_MakeSpaceSlices(g_ix.frame.entries.data(), g_ix.frame.entries.size(), &AccessSpace<FrameRow>);
    g_ix.attribute.slices = SYM_MakeSpaceSlices(g_ix.attribute.entries.data(), g_ix.attribute.entries.size(),
                                                &AccessSpace<AttributeEntry>);
    g_ix.marker.slices =
        SYM_MakeSpaceSlices(g_ix.marker.entries.data(), g_ix.marker.entries.size(), &MarkerSpace);
    g_ix.loadedRange.slices = SYM_MakeSpaceSlices(g_ix.loadedRange.entries.data(), g_ix.loadedRange.entries.size(),
                                                  &AccessSpace<LoadedRangeEntry>);
  }
  ChainLocals();
  RefreshAllKeys();
  // The program can still be in the program table at this point, so it is named in order to be
  // left out.
  BuildSearchList(program);
  SYM_InvalidateCaches();
  ++g_ix.changeCounter;
}

namespace {

int LineStartTie(const LineRecord* a, const LineRecord* b) {
  if (a->firstLine != b->firstLine) return a->firstLine < b->firstLine ? -1 : 1;
  if (a->lastLine != b->lastLine) return a->lastLine < b->lastLine ? -1 : 1;
  return 0;
}

// A record is not stretched up to a next record this far away or further.
constexpr std::uint32_t kLineGap = 0x1000;

const SymbolRecord* LineModule(const LineRecord* l) { return l->source ? l->source->parent : nullptr; }

// For start 0 the end becomes 0xFFFFFFFF. HasRange does the same unsigned subtraction and so
// agrees.
void NoRange(LineRecord* l) { l->end = l->start - 1; }
bool HasRange(const LineRecord* l) { return l->end != l->start - 1; }


}  // namespace

std::uint32_t SYMLOAD_CloseLineRanges(LineRecord** a, std::uint32_t count) {
  if (count == 0) return 0;
  // Works in place on records sorted by start and lines: the first out records are the kept ones
  // and s is the last of them. As out never passes i, no record is overwritten before it is read.
  std::uint32_t out = 1;
  LineRecord* s = a[0];
  for (std::uint32_t i = 1; i < count; ++i) {
    LineRecord* r = a[i];
    if (r->start == s->start && r->firstLine == s->firstLine && r->lastLine == s->lastLine) {
      s->source = r->source;  // r is dropped
      // The one kept begins a statement, or gives the address its line,
      // when either did; it ends with its sequence when either did.
      if ((r->rowFlags & ~s->rowFlags) & kLineRowSequenceEnd) s->end = r->end;
      // The repeated, columns and indexed flags are those of the kept record. Apart from the
      // sequence end, other flags stay only when both records had them.
      s->rowFlags = (s->rowFlags & r->rowFlags) | ((s->rowFlags | r->rowFlags) & kLineRowSequenceEnd) |
                    (s->rowFlags & (kLineRowRepeated | kLineRowColumns | kLineRowIndexed));
      continue;
    }
    const SymbolRecord* module = LineModule(s);
    if (s->rowFlags & kLineRowSequenceEnd) {
      // Its end is its sequence's.
    } else if (r->start == s->start) {
      // Records of equal start share their range, so its end is looked for at the first record
      // behind them. Starts 0x100, 0x100 and 0x108 of one source end the first at 0x107, and the
      // second, if it has no range, gets the same end in its own turn.
      std::uint32_t j = i + 1;
      while (j < count && a[j]->start == s->start) ++j;
      if (j == count) {
        NoRange(s);
      } else {
        LineRecord* n = a[j];
        if (n->source == s->source) {
          if (n->start - s->start < kLineGap)
            s->end = n->start - 1;
          else
            NoRange(s);
        } else if (module && module->end >= s->start && module->end < n->start) {
          // When the next record is of another source, the end of this module is preferred if it
          // lies before that record, so a gap between modules is not counted as code of this line.
          s->end = module->end;
        } else if (n->start - s->start < kLineGap) {
          s->end = n->start - 1;
        } else if (a[j - 1]->end + 1 >= s->start) {
          s->end = a[j - 1]->end;
        } else {
          NoRange(s);
        }
      }
    } else if (!HasRange(s)) {
      // A range the record brought along is kept. Start 0x200 with the next line of the same
      // source at 0x5000 is 0x4E00 away, more than the gap allows, and stays without a range.
      if (r->source == s->source) {
        if (r->start - s->start < kLineGap) s->end = r->start - 1;
      } else if (module && module->end >= s->start && module->end < r->start) {
        s->end = module->end;
      } else if (r->start - s->start < kLineGap) {
        s->end = r->start - 1;
      }
    }
    a[out++] = r;
    s = r;
  }
  // The last kept record without a range ends with its module when that end
  // is close behind it; so do the records of equal start before it.
  const SymbolRecord* module = LineModule(s);
  if (!HasRange(s) && !(s->rowFlags & kLineRowSequenceEnd) && module && module->end >= s->start &&
      module->end - s->start < 256) {
    const std::uint32_t start = s->start;
    for (std::uint32_t k = out; k-- > 0 && a[k]->start == start;)
      if (!(a[k]->rowFlags & kLineRowSequenceEnd)) a[k]->end = module->end;
  }
  return out;
}

namespace {

// The key of a line record in the order of one program's lines: its space
// (with space-qualified addresses), then its start.
std::uint64_t LinePlace(const LineRecord* l, bool spaces) {
  // Space 2 and start 0x100 give 0x200000100, so one comparison orders by both.
  return (spaces ? static_cast<std::uint64_t>(AccessSpace(l)) << 32 : 0) | l->start;
}

// The lines of the program's list in order (by space, by start, records of
// equal start by first and last line), into out.  The list holds the rows
// of each sequence of the line tables in ascending order, one sequence
// after the other (and the declaration lines of each unit): the ascending
// runs of the list are merged, and only records of equal start are sorted
// among themselves.  Records that are equal in start and lines keep the
// order of the list.
constexpr std::size_t kShortRun = 8;

void OrderProgramLines(bool spaces, std::vector<LineRecord*>& out) {
  const LoadedLineView lines = SYMLOAD_LoadedLineView();
  const std::uint32_t n = lines.count;
  const auto list = [&lines](std::size_t i) { return lines[static_cast<std::uint32_t>(i)]; };
  const auto all = [&]() {
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(list(i));
  };
  struct Run {
    std::size_t next;
    std::uint32_t left;
  };
  std::vector<Run> runs;
  out.clear();
  out.reserve(n);
  // The runs: stretches of the list whose keys do not fall.  A list of
  // short runs (records made in no order) is sorted as a whole instead.
  std::size_t runCount = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (i == 0 || LinePlace(list(i), spaces) < LinePlace(list(i - 1), spaces)) ++runCount;
  // The lists are merged only if their runs hold 8 records on average: of 100 records, 12 runs are
  // merged, while 13 lead to a sort of the whole.
  if (runCount * kShortRun > n) {
    all();
    if (!spaces) {
      SYM_SortRuns(out.data(), out.size(), &LineStartTie, 1000);
      return;
    }
    SYM_QuickSortBySpace(out.data(), out.size(), &AccessSpace<LineRecord>);
    for (const SpaceSlice& s : SYM_MakeSpaceSlices(out.data(), out.size(), &AccessSpace<LineRecord>))
      SYM_SortRuns(out.data() + s.first, s.count, &LineStartTie, 1000);
    return;
  }
  runs.reserve(runCount);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 || LinePlace(list(i), spaces) < LinePlace(list(i - 1), spaces)) runs.push_back(Run{i, 0});
    ++runs.back().left;
  }
  if (runs.size() <= 1) {
    all();
  } else {
    // The run whose next record comes first is on top; of equal keys the
    // earlier run.
    const auto later = [&runs, &list, spaces](std::uint32_t x, std::uint32_t y) {
      const std::uint64_t a = LinePlace(list(runs[x].next), spaces);
      const std::uint64_t b = LinePlace(list(runs[y].next), spaces);
      return a != b ? a > b : x > y;
    };
    std::vector<std::uint32_t> heap(runs.size());
    for (std::uint32_t i = 0; i < heap.size(); ++i) heap[i] = i;
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const std::uint32_t r = heap.back();
      heap.pop_back();
      Run& run = runs[r];
      // The run goes on while it comes before the next run on top.
      const bool alone = heap.empty();
      // This is the key of the best other run. As long as the current run stays below it, records
      // are taken without touching the heap, which pays off for long ascending runs.
      const std::uint64_t bound = alone ? 0 : LinePlace(list(runs[heap.front()].next), spaces);
      // On equal keys the run with the lower number goes on, which keeps the order of the list.
      const bool beforeOnEqual = alone || r < heap.front();
      do {
        SYM_CountComparison();
        out.push_back(list(run.next));
        ++run.next;
        --run.left;
      } while (run.left && (alone || LinePlace(list(run.next), spaces) < bound ||
                            (beforeOnEqual && LinePlace(list(run.next), spaces) == bound)));
      if (run.left) {
        heap.push_back(r);
        std::push_heap(heap.begin(), heap.end(), later);
      }
    }
  }
  // Records of equal start by their lines.
  for (std::size_t i = 0; i < out.size();) {
    std::size_t j = i + 1;
    while (j < out.size() && LinePlace(out[j], spaces) == LinePlace(out[i], spaces)) ++j;
    if (j - i > 1)
      std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(i), out.begin() + static_cast<std::ptrdiff_t>(j),
                       [](const LineRecord* a, const LineRecord* b) { return LineStartTie(a, b) < 0; });
    i = j;
  }
}

}  // namespace

void SYMLOAD_BuildLineIndex(std::uint32_t flags) {
  // A current program is required, and its lines must still be with the builder, so this has to
  // run before the merge.
  ProgramRecord& p = *SYM_CurrentProgram();
  g_lineMode |= flags;
  SYM_ResetComparisonCount();
  const bool spaces = SpaceQualified();
  std::vector<LineRecord*> lines;
  OrderProgramLines(spaces, lines);
  // The ranges are closed in each space.
  std::size_t cleaned = 0;
  for (std::size_t first = 0; first < lines.size();) {
    std::size_t end = first + 1;
    if (spaces)
      while (end < lines.size() && AccessSpace(lines[end]) == AccessSpace(lines[first])) ++end;
    else
      end = lines.size();
    // The ranges are closed space by space, since the end of a record must not be derived from a
    // record of another space.
    const std::uint32_t n = SYMLOAD_CloseLineRanges(lines.data() + first, static_cast<std::uint32_t>(end - first));
    // The kept records close up at the front: a space of 10 lines with 8 kept and one of 5 with
    // all kept leave 13, the second block moving from position 10 to 8.
    std::copy(lines.begin() + static_cast<std::ptrdiff_t>(first),
              lines.begin() + static_cast<std::ptrdiff_t>(first + n),
              lines.begin() + static_cast<std::ptrdiff_t>(cleaned));
    cleaned += n;
    first = end;
  }
  lines.resize(cleaned);
  // The shortened list goes back to the builder, from which SYMLOAD_MergeNewProgram takes it.
  SYMLOAD_PlaceLoadedLines(std::move(lines));
  for (SourceFileRecord* s = p.sources.head; s; s = static_cast<SourceFileRecord*>(s->next))
    if (!s->textCheck && s->textWord != kSourceTextLoaded) s->textCheck = &SYM_SourceTextCheck;
}

void SYM_RefreshLineKeys() {
  // Nothing is sorted here, so the starts may have changed only in ways that leave the order of
  // the lines as it was.
  RefreshKeys(g_ix.line);
  SYM_InvalidateCaches();
  ++g_ix.changeCounter;
}
