// Symbols by name: the name search, plain names in scope, symbol paths and
// section paths.
#include "symbols/sympath.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "core/host/state.h"
#include "core/message.h"
#include "symbols/inlscope.h"
#include "symbols/symbuild.h"
#include "symbols/symdemangle.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/srclines.h"
#include "symbols/symstop.h"


namespace {

SymPathSettings g_settings;
SymPathResult g_result;
SymScopeProvider g_scopeProvider = nullptr;
SymScopeInlineProvider g_scopeInlineProvider = nullptr;

// The name iteration: the matches of the last FindFirst, handed out in order.
struct NameIteration {
  std::string name;
  bool prefixFlag = false;
  std::vector<const SymbolRecord*> matches;
  std::size_t next = 0;
};
// There is one iteration for the whole program. A new SYM_FindFirstByName replaces its matches, so
// the body of a loop over SYM_FindNextByName must not start another name search; the outer loop
// would go on with the matches of the inner one.
NameIteration g_iteration;

// A hash of the search list: for each run of entries whose keys are equal
// through the primary collation, the position of its first entry.  It is
// made again when the list or the name settings have changed.
struct NameHash {
  // The list's data pointer, length and change counter as they were when the slots were filled.
  // Together with the settings they tell Hash whether the slots still fit the list.
  const SymbolRecord* const* data = nullptr;
  std::size_t size = 0;
  std::uint32_t counter = 0;
  SymNameSettings settings;
  std::vector<std::uint32_t> slots;  // position + 1, 0 empty
};
NameHash g_nameHash;

// Clears the settings, the last result, the iteration and the hash. The two scope providers are
// not touched and stay installed.
void PathReset() {
  g_settings = SymPathSettings{};
  g_result = SymPathResult{};
  g_iteration = NameIteration{};
  g_nameHash = NameHash{};
}
KvnResetRegistration g_pathReset(PathReset);

bool IsPrefix(char c) {
  const SymNameSettings& s = SYM_NameSettings();
  // A prefix that is not set is 0, so without the first test a zero byte would count as a prefix
  // character.
  return c != 0 && (c == s.prefix || c == s.prefix2);
}

// Name equality: byte-equal or equal through the name-compare table.
bool NamesEqual(const char* a, std::size_t an, const char* b, std::size_t bn) {
  // The byte comparison is a shortcut for the common case. Names that differ in bytes can still be
  // equal through the collation, so a mismatch here decides nothing.
  if (an == bn && std::memcmp(a, b, an) == 0) return true;
  return SYM_CompareCollated(a, static_cast<std::uint32_t>(an), b, static_cast<std::uint32_t>(bn)) == 0;
}

// The search key of a name: without one leading prefix character, or with
// a postfix character set, without a trailing one.
std::string_view SearchKey(std::string_view n) {
  // With "_" as prefix, "main" and "_main" both have the key "main", while "__main" has "_main",
  // since just one character is taken off. The postfix counts when no prefix is set. The key is a
  // view into the given text, so that text must stay alive while the key is used.
  const SymNameSettings& s = SYM_NameSettings();
  if (s.prefix) {
    if (!n.empty() && IsPrefix(n[0])) n.remove_prefix(1);
  } else if (s.postfix) {
    if (!n.empty() && n.back() == s.postfix) n.remove_suffix(1);
  }
  return n;
}

int CompareKeys(std::string_view a, std::string_view b) {
  return SYM_CompareCollated(a.data(), static_cast<std::uint32_t>(a.size()), b.data(),
                             static_cast<std::uint32_t>(b.size()));
}

// The primary collation key of a byte (case ignored).
const std::array<std::uint8_t, 256>& PrimaryKeys() {
  static const std::array<std::uint8_t, 256> keys = [] {
    std::array<std::uint8_t, 256> k{};
    for (int c = 0; c < 256; ++c) {
      const char x[1] = {static_cast<char>(c)};
      const char zero[1] = {0};
      // Each byte is compared with the zero byte and the result is kept as its key. The hash
      // relies on bytes that are equal in the primary collation getting the same key. The table is
      // made at the first call and stays for the life of the program.
      k[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(SYM_CompareCollatedPrimary(x, 1, zero, 1));
    }
    return k;
  }();
  return keys;
}

// An FNV-1a hash over the collation keys and not the bytes. Names that differ in case alone
// therefore start at the same slot, where PrimaryEqual can find them.
std::uint32_t PrimaryHash(std::string_view key) {
  const auto& k = PrimaryKeys();
  std::uint32_t h = 2166136261u;
  for (char c : key) h = (h ^ k[static_cast<std::uint8_t>(c)]) * 16777619u;
  return h;
}

bool PrimaryEqual(std::string_view a, std::string_view b) {
  return SYM_CompareCollatedPrimary(a.data(), static_cast<std::uint32_t>(a.size()), b.data(),
                                    static_cast<std::uint32_t>(b.size())) == 0;
}

std::string_view KeyOf(const SymbolRecord* r) { return SearchKey(std::string_view(r->name, r->nameLength)); }


bool SameSettings(const SymNameSettings& a, const SymNameSettings& b) {
  return a.prefix == b.prefix && a.prefix2 == b.prefix2 && a.postfix == b.postfix &&
         a.caseInsensitive == b.caseInsensitive;
}

// Returns the hash of the search list, rebuilt first if the list or the name settings differ from
// those it was made for. The reference is to the shared object, which the next rebuild overwrites.
const NameHash& Hash() {
  const auto& list = SYM_Indexes().searchList;
  NameHash& h = g_nameHash;
  // The test for empty slots matters for an empty list. Its length and counter may equal those of
  // a fresh hash, but the slots must still be made, because EqualKeyRange takes its mask from
  // their number.
  if (h.data == list.data() && h.size == list.size() && h.counter == SYM_Indexes().changeCounter &&
      SameSettings(h.settings, SYM_NameSettings()) && !h.slots.empty())
    return h;
  h.data = list.data();
  h.size = list.size();
  h.counter = SYM_Indexes().changeCounter;
  h.settings = SYM_NameSettings();
  std::size_t capacity = 16;
  while (capacity < 2 * list.size()) capacity *= 2;
  // The capacity is a power of two, so that masking can replace a division, and at least twice the
  // number of entries: 1000 entries give 2048 slots. At least half stay empty, which ends the
  // probe for a name that is not there.
  h.slots.assign(capacity, 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string_view key = KeyOf(list[i]);
    // Only the first entry of a run goes in. This needs the list sorted so that entries with
    // primary-equal keys stand next to each other; EqualKeyRange walks the rest of the run from
    // that first entry.
    if (i > 0 && PrimaryEqual(KeyOf(list[i - 1]), key)) continue;
    for (std::size_t slot = PrimaryHash(key) & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
      if (h.slots[slot] == 0) {
        h.slots[slot] = static_cast<std::uint32_t>(i + 1);
        break;
      }
    }
  }
  return h;
}

// The entries of the search list whose key equals the key of the text.
std::pair<std::size_t, std::size_t> EqualKeyRange(std::string_view text) {
  // The hash gives the start of the run of keys that are equal apart from case, and two short
  // walks cut out the part equal in full. For an unknown name the start stays at the list's size,
  // both walks end at once and the range is empty.
  const auto& list = SYM_Indexes().searchList;
  const std::string_view key = SearchKey(text);
  const NameHash& h = Hash();
  const std::size_t mask = h.slots.size() - 1;
  std::size_t first = list.size();
  for (std::size_t slot = PrimaryHash(key) & mask; h.slots[slot] != 0; slot = (slot + 1) & mask) {
    const std::size_t i = h.slots[slot] - 1;
    if (PrimaryEqual(KeyOf(list[i]), key)) {
      first = i;
      break;
    }
  }
  // Within the run of primary-equal keys, the entries equal in full.
  std::size_t lo = first;
  while (lo < list.size() && PrimaryEqual(KeyOf(list[lo]), key) && CompareKeys(KeyOf(list[lo]), key) < 0) ++lo;
  std::size_t hi = lo;
  while (hi < list.size() && CompareKeys(KeyOf(list[hi]), key) == 0) ++hi;
  return {lo, hi};
}

// Matching rules of an entry against a query with the prefix characters.
bool MatchesWithPrefix(const SymbolRecord* r, std::string_view query, bool skipQueryPrefix) {
  // A query that begins with a prefix character needs an entry with the same one in front. With
  // "_" as prefix, "main" matches "main" and "_main", but "_main" does not match "main". When the
  // query keeps its prefix (skipQueryPrefix false), just the entry loses one, so "_main" matches
  // "__main".
  std::string_view entry(r->name, r->nameLength);
  if (!query.empty() && IsPrefix(query[0])) {
    if (entry.empty() || entry[0] != query[0]) return false;
  }
  if (!entry.empty() && IsPrefix(entry[0])) entry.remove_prefix(1);
  if (skipQueryPrefix && !query.empty() && IsPrefix(query[0])) query.remove_prefix(1);
  return NamesEqual(entry.data(), entry.size(), query.data(), query.size());
}

void CollectMatches(const std::string& name, bool prefixFlag, std::vector<const SymbolRecord*>& out) {
  const auto& list = SYM_Indexes().searchList;
  const SymNameSettings& s = SYM_NameSettings();
  const std::string_view query(name);
  // Three modes: with prefix rules, with postfix rules, or by the full name. Each starts from the
  // key range, which may hold more entries than the rules allow, so each entry is checked again
  // before it is taken.
  if (s.prefix && prefixFlag) {
    auto pass = [&](std::string_view searched, bool skip) {
      const auto [lo, hi] = EqualKeyRange(searched);
      for (std::size_t i = lo; i < hi; ++i)
        if (MatchesWithPrefix(list[i], query, skip)) out.push_back(list[i]);
    };
    // The first pass takes the query as typed. If it starts with a prefix character, a second pass
    // looks for the same name with one more in front, so "_main" finds "__main" as well. The
    // second prefix character is tried when the first one brought nothing new.
    pass(query, true);
    if (!query.empty() && IsPrefix(query[0])) {
      const std::size_t before = out.size();
      pass(std::string(1, s.prefix) + name, false);
      if (out.size() == before && s.prefix2) pass(std::string(1, s.prefix2) + name, false);
    }
    return;
  }
  if (s.postfix && prefixFlag) {
    // A query with the postfix needs an entry that has it too. A query without it matches entries
    // with and without, compared after the postfix is taken off.
    const bool wantsPostfix = !query.empty() && query.back() == s.postfix;
    const std::string_view q = SearchKey(query);
    const auto [lo, hi] = EqualKeyRange(query);
    for (std::size_t i = lo; i < hi; ++i) {
      const std::string_view entry(list[i]->name, list[i]->nameLength);
      const bool has = !entry.empty() && entry.back() == s.postfix;
      if (wantsPostfix && !has) continue;
      const std::string_view e = has ? entry.substr(0, entry.size() - 1) : entry;
      if (NamesEqual(e.data(), e.size(), q.data(), q.size())) out.push_back(list[i]);
    }
    return;
  }
  const auto [lo, hi] = EqualKeyRange(query);
  // The range was found by keys with the prefix or postfix removed. Comparing the full names here
  // keeps "_main" out of a search for "main" that asks for no prefix rules.
  for (std::size_t i = lo; i < hi; ++i)
    if (NamesEqual(list[i]->name, list[i]->nameLength, query.data(), query.size())) out.push_back(list[i]);
}

// ---- Demangled names ------------------------------------------------------------------------------

// At most this many entries are demangled for one lookup candidate.
constexpr int kDemangleLimit = 10000;

// Found: matches were stored. Ended: the slot list reached its end mark, so the search is over
// without a match. Failed: SYM_FindFirstByName goes on with the ordinary name search.
enum class DemangledSearch { Found, Ended, Failed };

// The found entry and the entries after it with a byte-equal name.
void TakeWithEqualFollowers(std::size_t i, std::vector<const SymbolRecord*>& out) {
  const auto& list = SYM_Indexes().searchList;
  out.push_back(list[i]);
  for (std::size_t j = i + 1; j < list.size(); ++j) {
    const SymbolRecord* a = list[i];
    const SymbolRecord* b = list[j];
    // Records may share one name text, so equal pointers settle the comparison without looking at
    // the bytes. The lengths are compared before memcmp, which reads as many bytes as the first
    // name has.
    if (a->name != b->name && (a->nameLength != b->nameLength || std::memcmp(a->name, b->name, a->nameLength) != 0))
      break;
    out.push_back(b);
  }
}

// The entries whose search key begins with the candidate's (primary
// collation, one leading prefix character skipped on both).
std::pair<std::size_t, std::size_t> PrefixRange(std::string_view candidate) {
  const auto& list = SYM_Indexes().searchList;
  const std::string_view key = SearchKey(candidate);
  const auto below = [&](const SymbolRecord* r) {
    const std::string_view k = KeyOf(r);
    return SYM_CompareCollatedPrimary(k.data(), static_cast<std::uint32_t>(k.size()), key.data(),
                                      static_cast<std::uint32_t>(key.size())) < 0;
  };
  // The binary search needs the list sorted by the primary collation of the keys. Entries that
  // begin with the candidate follow from there without a gap: for "foo__" these could be "foo__Fi"
  // and "foo__Fv", and "fop" ends the walk.
  const auto lo = static_cast<std::size_t>(std::partition_point(list.begin(), list.end(), below) - list.begin());
  std::size_t hi = lo;
  while (hi < list.size()) {
    const std::string_view k = KeyOf(list[hi]);
    if (k.size() < key.size() || !PrimaryEqual(k.substr(0, key.size()), key)) break;
    ++hi;
  }
  return {lo, hi};
}

// The typed text against a demangled name, also without a leading prefix
// character of the typed text.
bool DemangledMatches(std::string_view demangled, std::string_view query) {
  if (NamesEqual(demangled.data(), demangled.size(), query.data(), query.size())) return true;
  if (!query.empty() && IsPrefix(query[0]))
    return NamesEqual(demangled.data(), demangled.size(), query.data() + 1, query.size() - 1);
  return false;
}

// The text of a lookup slot: its first length characters; none for an
// empty slot or the end mark.
std::optional<std::string_view> SlotText(const LookupCandidate& slot) {
  if (!slot.text || slot.text == kLookupEndMark || slot.length < 0) return std::nullopt;
  const auto length = static_cast<std::size_t>(slot.length);
  // strnlen ends the text at a zero byte even when the slot gives a greater length.
  return std::string_view(slot.text, strnlen(slot.text, length));
}

// The name search with demangling on: the lookup names of the typed text
// are tried in turn, from the first slot the generator names; the first
// entry found ends the search.
DemangledSearch CollectDemangled(const std::string& name, bool prefixFlag, std::vector<const SymbolRecord*>& out) {
  // Goes through the lookup slots in order. Slots 0 and 1 are searched as names, and the later
  // ones give beginnings of mangled names, whose entries are demangled and compared with the typed
  // text. The first slot that yields a match ends the search, so a direct hit wins over a
  // demangled one.
  const SymDemangler& demangler = SYM_Demangler();
  if (!SYM_DemanglingOn() || !demangler.lookupNames || !demangler.symbol) return DemangledSearch::Failed;
  const int first = demangler.lookupNames(name.c_str());
  if (first < 0) return DemangledSearch::Failed;
  const SymLookupNames& names = SYM_LookupNames();
  const SymNameSettings& settings = SYM_NameSettings();
  const std::uint32_t style = SYM_DemangleSettings().style;
  const std::string_view query(name);
  const bool prefixed = !query.empty() && IsPrefix(query[0]);
  const int args = names.parameterList ? 0 : -1;
  const auto& list = SYM_Indexes().searchList;
  bool skipThree = false;
  for (int position = first; position < kLookupCandidateSlots; ++position) {
    const LookupCandidate& slot = names.slot[position];
    if (position <= 1) {
      // The name as typed (without its parameter list), and with the
      // prefix character in front.
      if (position == 1 && !(prefixed && prefixFlag)) continue;
      // Slot 0 gives the typed name; when it is empty the query itself is used. In position 1 the
      // prefix character is put in front, so with "_" a typed "_f" is looked up as "__f".
      const std::string typed(SlotText(names.slot[0]).value_or(query));
      const std::string searched = position == 0 ? typed : std::string(1, settings.prefix) + typed;
      const auto [lo, hi] = EqualKeyRange(searched);
      for (std::size_t i = lo; i < hi; ++i) {
        const bool match = settings.prefix && prefixFlag
                               ? MatchesWithPrefix(list[i], typed, position == 0)
                               : NamesEqual(list[i]->name, list[i]->nameLength, typed.data(), typed.size());
        if (match) out.push_back(list[i]);
      }
      if (!out.empty()) return DemangledSearch::Found;
      continue;
    }
    // Set after the "@name$" form has been tried in position 2, which makes slot 3 superfluous for
    // that style.
    if (position == 3 && skipThree) continue;
    if (slot.text == kLookupEndMark) return DemangledSearch::Ended;
    std::string candidate;
    if (position == 2 && !(style & 0x4000)) {
      // The other styles append their joiner to the typed form.
      const std::string base(SlotText(slot).value_or(query));
      // For a typed "foo" the candidate is "foo@", "@foo$" or "foo__", depending on the style
      // bits. A name that already ends in "__" is not given a second joiner.
      if (style & 0x1000) {
        candidate = base + "@";
      } else if (style & 0x100) {
        candidate = "@" + base + "$";
        skipThree = true;
      } else {
        candidate = base.ends_with("__") ? base : base + "__";
      }
    } else {
      const std::optional<std::string_view> text = SlotText(slot);
      // An empty slot ends the loop as Failed, so the ordinary name search still gets its turn.
      // The end mark above is different: it ends the search altogether.
      if (!text) break;
      candidate.assign(*text);
      // Odd slots hold the forms with one more prefix character in front.
      if ((position & 1) &&
          !(prefixFlag && candidate.size() >= 2 && IsPrefix(candidate[0]) && candidate[1] == candidate[0]))
        continue;
    }
    const auto [lo, hi] = PrefixRange(candidate);
    int demangled = 0;
    // The limit is counted anew for each candidate. It bounds the time a short candidate with a
    // huge range can take; a match behind the first 10000 entries is not found.
    for (std::size_t i = lo; i < hi && demangled < kDemangleLimit; ++i, ++demangled) {
      const std::string entry(list[i]->name, list[i]->nameLength);
      int length = 0;
      const char* text = demangler.symbol(entry.c_str(), args, &length);
      if (!text || length < 0) continue;
      const std::string_view shown(text, strnlen(text, static_cast<std::size_t>(length)));
      // When the typed name is not marked as qualified, an entry shown as "A::f" is passed over,
      // even though it comes from the same range of mangled names.
      if (!names.qualified && shown.find(':') != std::string_view::npos) continue;
      if (DemangledMatches(shown, query)) {
        TakeWithEqualFollowers(i, out);
        return DemangledSearch::Found;
      }
    }
  }
  return DemangledSearch::Failed;
}

// The scope address, untouched while there is none: a provider that
// answers false may still have written to its argument.
bool ScopeAddress(AddressValue* scope) {
  AddressValue address{};
  if (!g_scopeProvider || !g_scopeProvider(&address)) return false;
  *scope = address;
  return true;
}

// The number of ranges in use decides which pairs of limits are looked at, so limits beyond the
// count are not read. Both ends belong to a range.
bool InCommonRange(std::uint32_t offset) {
  const MmuCommonRanges& c = SYM_MmuCommonRanges();
  return (c.count > 0 && offset >= c.start1 && offset <= c.end1) ||
         (c.count > 1 && offset >= c.start2 && offset <= c.end2);
}

// The scope of a resolution.  Without one (present false) every check
// against it fails: no live range, parent range or space holds it.  Its
// frame: the inlined copy it is in (null: the function's own).
struct Scope {
  std::uint32_t offset = 0;
  std::uint16_t space = 0;
  bool present = false;
  const SymbolRecord* copy = nullptr;
};
Scope ScopeOf(const AddressValue& a) {
  Scope s{a.offset, static_cast<std::uint16_t>(a.access & kAccessSpaceMask), true, SYM_ScopeInlinedCopy(a)};
  // Addresses in a common range are treated as space 0. Records that are checked against such a
  // scope must therefore carry space 0 themselves.
  if (InCommonRange(a.offset)) s.space = 0;
  return s;
}

std::uint16_t SpaceOf(const SymbolRecord* r) { return static_cast<std::uint16_t>(r->access & kAccessSpaceMask); }

// A missing record passes, and so does everything while symbols are loaded without space ids.
// Otherwise the spaces must be equal, and without a scope the check fails.
bool SpaceChecked(const SymbolRecord* r, const Scope& scope) {
  return !r || !SYMLOAD_SpaceQualified() || (scope.present && SpaceOf(r) == scope.space);
}

// A constant of a function (a value the compiler gave for a stretch of its
// code): like a variable in a register, it exists over its lifetime only.
bool IsLocalConstant(const SymbolRecord* r) {
  return r->kind == kSymKindVariable && (r->flags & kSymFlagLocal) &&
         !(r->flags & (kSymFlagRegister | kSymFlagBased | kSymFlagMemory));
}

bool HasLiveRange(const SymbolRecord* r) {
  return (r->flags & (kSymFlagRegister | kSymFlagBased)) != 0 || IsLocalConstant(r);
}

struct Range {
  std::uint32_t low, high;
};
Range LiveRange(const SymbolRecord* r) {
  // Variables in registers or frames (of functions, and of files) and
  // local constants are kept with their lifetime.
  if (r->kind == kSymKindVariable && (r->flags & kSymFlagLocal || HasLiveRange(r))) {
    // The cast is valid for the records the test above lets through, which have the lifetime
    // fields. For others the range is that of the record itself.
    const auto* l = static_cast<const LocalRecord*>(r);
    return {l->codeStart, l->codeEnd};
  }
  return {r->start, r->end};
}

// A record inside a function (a local, a block).
bool InFunction(const SymbolRecord* r) {
  const SymbolRecord* p = r->parent;
  return p && (p->kind == kSymKindFunction || p->kind == kSymKindBlock);
}

// Whether a local belongs to the frame of the scope: the inlined copy the
// scope is in, or the function itself outside every copy.  (The names of
// one frame are not seen from another: not those of the function a copy is
// inlined into, nor those of a copy from the function.)
bool InScopeFrame(const SymbolRecord* r, const Scope& scope) {
  // Records outside functions and blocks belong to no frame and pass. So does everything without a
  // scope; the range checks turn locals away in that case.
  return !scope.present || !InFunction(r) || SYM_EnclosingInlinedScope(r) == scope.copy;
}

// Whether block inner lies inside block outer (following the parents).
bool BlockInside(const SymbolRecord* inner, const SymbolRecord* outer) {
  // Climbs from the inner block through its parents. The comparison with outer comes before the
  // test of the kind, so outer may also be the function at the top of the chain. The guard ends
  // the climb if the parents should form a loop.
  if (!inner || !outer || inner == outer) return false;
  int guard = 0;
  for (const SymbolRecord* p = inner->parent; p && guard < 100000; p = p->parent, ++guard) {
    if (p == outer) return true;
    if (p->kind != kSymKindBlock) return false;
  }
  return false;
}
bool Holds(Range r, const Scope& scope) { return scope.present && scope.offset >= r.low && scope.offset <= r.high; }

// The space is part of the address: records with the same offset in two spaces are different
// places.
bool SameAddress(const SymbolRecord* a, const SymbolRecord* b) { return a->start == b->start && SpaceOf(a) == SpaceOf(b); }
bool IsLabel(const SymbolRecord* r) { return r->kind == kSymKindLabel || r->kind == kSymKindAbsoluteLabel; }

// A module's address ranges (the primary record and its pieces) hold the offset.
bool ModuleHolds(const SymbolRecord* parent, const Scope& scope) {
  if (!scope.present) return false;
  const std::uint32_t offset = scope.offset;
  // A parent that is not a module is judged by its own range, and a missing one holds nothing. For
  // a module the walk begins at the primary record, since a piece in the middle of the chain would
  // miss the ones before it.
  if (!parent || parent->kind != kSymKindModule) return parent && offset >= parent->start && offset <= parent->end;
  const auto* m = static_cast<const ModuleRecord*>(parent);
  if (m->primaryPiece) m = m->primaryPiece;
  for (int guard = 0; m && guard < 100000; m = m->nextPiece, ++guard)
    if (offset >= m->start && offset <= m->end) return true;
  return false;
}

// Notes the message key and the position in the path text, and returns nothing. The callers return
// null themselves, often in the same statement through the comma operator.
void Fail(const char* key, std::size_t pos) {
  g_result.errorKey = key;
  g_result.errorPos = pos;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The program of a record (its owner through the parents).
const ProgramRecord* ProgramOfRecord(const SymbolRecord* r) { return SYM_ProgramOf(r); }

// The first line record of a source file that holds the line.
const LineRecord* FindLineInSource(const SourceFileRecord* source, std::uint32_t line, std::uint32_t column,
                                   bool withColumn) {
  if (!source) return nullptr;
  // Statement rows only: a breakpoint by line goes where a statement of the
  // line begins.
  for (const LineRecord* l : SYM_Indexes().line.entries) {
    // A record covers its first to its last line, both included, and the first fitting one in the
    // order of the line index is taken.
    if (l->source != source || line < l->firstLine || line > l->lastLine) continue;
    if (l->rowFlags & kLineRowNotStatement) continue;
    // The column matters on the first line of a record. For column 5 a row that starts at column 9
    // is passed over and one at column 3 is taken. Rows without a column fit every column.
    if (withColumn && column && line == l->firstLine && SYM_LineFirstColumn(l) && column < SYM_LineFirstColumn(l)) continue;
    return l;
  }
  return nullptr;
}

std::uint32_t ToNumber(const std::string& s) {
  // The text must consist of digits, which ResolveLine checks before calling. Values beyond 32
  // bits wrap around.
  std::uint32_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint32_t>(c - '0');
  return v;
}

}  // namespace

SymPathSettings& SYM_PathSettings() { return g_settings; }
const SymPathResult& SYM_PathResult() { return g_result; }

void SYM_SetPathError(const char* key, std::size_t position) {
  // The old result is dropped as a whole. A line left over from an earlier path would otherwise
  // make the error look like a path to a line.
  g_result = SymPathResult{};
  Fail(key, position);
}
void SYM_SetScopeProvider(SymScopeProvider provider) { g_scopeProvider = provider; }
SymScopeProvider SYM_ScopeProvider() { return g_scopeProvider; }
void SYM_SetScopeInlineProvider(SymScopeInlineProvider provider) { g_scopeInlineProvider = provider; }

const SymbolRecord* SYM_ScopeInlinedCopy(const AddressValue& scope) {
  // The level picks one of the inlined copies at the scope address, 0 without a provider. With two
  // copies, levels 0 and 1 give a copy; level 2 gives null, which stands for the frame of the
  // function itself.
  const std::vector<InlinedFrame> copies = SYM_InlinedFramesAtStop(scope);
  const int level = g_scopeInlineProvider ? g_scopeInlineProvider() : 0;
  if (level < 0 || static_cast<std::size_t>(level) >= copies.size()) return nullptr;
  return copies[static_cast<std::size_t>(level)].scope;
}

// ---- Name search ------------------------------------------------------------------------------

const SymbolRecord* SYM_FindFirstByName(const char* name, bool prefixFlag) {
  g_iteration.matches.clear();
  g_iteration.next = 0;
  g_iteration.name = name;
  g_iteration.prefixFlag = prefixFlag;
  // The demangled search goes first. The ordinary search runs when that one reports Failed, not
  // when it reached its end mark, which leaves the matches empty and gives null.
  switch (CollectDemangled(g_iteration.name, prefixFlag, g_iteration.matches)) {
    case DemangledSearch::Found:
    case DemangledSearch::Ended: break;
    case DemangledSearch::Failed:
      g_iteration.matches.clear();
      CollectMatches(g_iteration.name, prefixFlag, g_iteration.matches);
      break;
  }
  return SYM_FindNextByName(name, prefixFlag);
}

// The arguments are not looked at: it goes on with the last SYM_FindFirstByName, whatever name is
// passed. After the last match it returns null, and does so again on further calls.
const SymbolRecord* SYM_FindNextByName(const char*, bool) {
  if (g_iteration.next >= g_iteration.matches.size()) return nullptr;
  return g_iteration.matches[g_iteration.next++];
}

const SymbolRecord* SYM_FindVariableByName(const char* name) {
  // Just the first match is judged. If a function of that name comes first in the list, the result
  // is null even when a variable follows.
  const SymbolRecord* r = SYM_FindFirstByName(name, true);
  return r && r->kind == kSymKindVariable ? r : nullptr;
}

// ---- Names in scope ---------------------------------------------------------------------------

namespace {

// Picks the record that a name means at a place. Returns -1 when no record has the name, -2 when
// some have it but none can be used, and -3 when nothing is in scope and the records outside lie
// at different addresses. 0 is a clear result, and 1 a result that was chosen over a competitor.
// With a null out the checks against the parents are left out.
int ResolveInScope(const char* name, bool prefixFlag, const Scope& scope, const SymbolRecord** out) {
  const SymbolRecord* r = SYM_FindFirstByName(name, prefixFlag);
  if (!r) return -1;
  const bool checkParents = out != nullptr;
  const auto parentChecked = [&](const SymbolRecord* s) { return !checkParents || SpaceChecked(s->parent, scope); };
  // (The block of an inlined copy holds the place when any range of the
  // copy does.)
  const auto parentHolds = [&](const SymbolRecord* s) {
    return !checkParents || (s->parent && scope.present && SYM_BlockHolds(s->parent, scope.offset));
  };
  const SymbolRecord* best = nullptr;
  // The fallback for when nothing is in scope: a record with a fixed address, such as a static of
  // another module. It is collected before the scope checks, and serves as long as the records of
  // this sort share one address.
  const SymbolRecord* global = nullptr;
  bool globalSeveral = false;
  bool competitor = false;
  const auto consider = [&](const SymbolRecord* r) {
    const std::uint8_t f = r->flags;
    const bool live = HasLiveRange(r);
    if ((f & kSymFlagMemory) || (!(f & (kSymFlagRegister | kSymFlagBased | kSymFlagMemory)) && !live)) {
      if (!global)
        global = r;
      else if (!SameAddress(global, r))
        globalSeveral = true;
    }
    if (f & kSymFlagGlobal) {
      if (live) {
        // A global with a lifetime, such as one kept in a register, counts where its range holds
        // the place. Of two of them the narrower stays: if the range of best lies within the new
        // one, best is kept.
        if (!Holds(LiveRange(r), scope)) return;
        if (best && HasLiveRange(best)) {
          const Range b = LiveRange(best), c = LiveRange(r);
          if (b.low >= c.low && b.high <= c.high) return;
        }
        best = r;
        return;
      }
      if (!best) {
        best = r;
      } else if (SameAddress(best, r)) {
        // Two records at one address are no conflict. A function or variable tells more than a
        // label there, so it replaces the label.
        if (IsLabel(best) && !IsLabel(r)) best = r;
      } else {
        competitor = true;
        // A global at another address marks the result as contested. It doesn't displace a static
        // or a local, and it displaces another global only if its kind is not higher and its
        // parent holds the place.
        if (!(best->flags & (kSymFlagStatic | kSymFlagLocal | kSymFlagRegister | kSymFlagBased)) &&
            r->kind <= best->kind && parentChecked(r) && parentHolds(r))
          best = r;
      }
      return;
    }
    if (!parentChecked(r)) return;
    // Keeps the locals of an inlined copy apart from those of the function around it, even where
    // both have the name and are alive at the same address.
    if (checkParents && !InScopeFrame(r, scope)) return;
    if (live) {
      if (!Holds(LiveRange(r), scope)) return;
      // A live local hides a global or static found earlier. The order in which the matches arrive
      // doesn't matter here, as the branches for globals and statics leave a live best in place.
      if (!best || !HasLiveRange(best)) {
        best = r;
      } else if (BlockInside(r->parent, best->parent)) {
        // A declaration of an inner block hides the outer one.
        best = r;
      } else if (BlockInside(best->parent, r->parent)) {
        return;
      } else {
        // Neither block lies in the other, so the ranges decide. With best at 0x100-0x1FF, a
        // record at 0x180-0x1FF begins later and wins. Two equal ranges can't be told apart: the
        // later record is taken and the result is marked as contested.
        const Range b = LiveRange(best), c = LiveRange(r);
        if (c.low > b.low || c.high < b.high) {
          best = r;
        } else if (c.low == b.low && c.high == b.high) {
          best = r;
          competitor = true;
        }
      }
    } else if (f & kSymFlagLocal) {
      if (!parentHolds(r)) return;
      if (!best) {
        best = r;
        return;
      }
      competitor = true;
      if (HasLiveRange(best)) return;
      // Between locals with a fixed address the inner block wins. If best's block starts at or
      // after the new one, the new record must end earlier to replace it. Otherwise the new block
      // starts later and is taken: 0x140-0x17F wins over 0x100-0x1FF.
      if ((best->flags & kSymFlagLocal) && best->parent && r->parent && best->parent->start >= r->parent->start) {
        if (r->parent->end < best->parent->end) best = r;
        return;
      }
      best = r;
    } else if (f & kSymFlagStatic) {
      // A static of a module that doesn't hold the place is not visible here. It has already been
      // noted as a fallback and can still be the result if nothing better turns up.
      if (checkParents && r->parent && r->parent->kind == kSymKindModule && !ModuleHolds(r->parent, scope))
        return;
      if (!best) {
        best = r;
      } else if (SameAddress(best, r)) {
        if (IsLabel(best) && !IsLabel(r)) best = r;
      } else {
        competitor = true;
        // Statics give way to locals. Between two statics with parents the same rule applies as
        // for blocks: the parent that starts later wins, and failing that the one that ends
        // earlier.
        if (best->flags & (kSymFlagLocal | kSymFlagRegister | kSymFlagBased)) return;
        if ((best->flags & kSymFlagStatic) && best->parent && r->parent && best->parent->start >= r->parent->start) {
          if (r->parent->end < best->parent->end) best = r;
          return;
        }
        best = r;
      }
    }
  };
  for (; r; r = SYM_FindNextByName(name, prefixFlag)) {
    if (r->kind == kSymKindModule || r->kind == kSymKindProgram) continue;
    if (!SYM_HasLocalEntries(r)) {
      consider(r);
      continue;
    }
    // Of the entries of a variable's location list only those that hold
    // the place take part (each of them lives in a register, in the frame
    // or as a constant over its range).
    if (!scope.present) continue;
    // The entries are asked for by number until there is no further one. Each entry that covers
    // the place goes through consider like a record of its own.
    std::uint32_t low = 0, high = 0;
    for (std::uint32_t i = 0; SYM_LocalEntryRange(r, i, &low, &high); ++i)
      if (scope.offset >= low && scope.offset <= high)
        if (const SymbolRecord* entry = SYM_LocalEntry(r, i)) consider(entry);
  }
  if (!best) {
    // Nothing was in scope, so the fallback is used if it points to a single address. This is how
    // a static function of another module can be named without its path.
    if (!global) return -2;
    if (globalSeveral) return -3;
    best = global;
  } else if (IsLabel(best) && global && SameAddress(global, best) && !IsLabel(global)) {
    best = global;
  }
  if (out) *out = best;
  return competitor ? 1 : 0;
}

}  // namespace

int SYM_ResolveInScope(const char* name, bool prefixFlag, const AddressValue& scopeAddress,
                       const SymbolRecord** out) {
  return ResolveInScope(name, prefixFlag, ScopeOf(scopeAddress), out);
}

const SymbolRecord* SYM_FindVariableInScope(const char* name, const AddressValue& scope) {
  const SymbolRecord* r = nullptr;
  // A contested result (1) is refused just like a failure, so the caller gets a variable only
  // where the name is clear.
  if (SYM_ResolveInScope(name, true, scope, &r) != 0 || !r || r->kind != kSymKindVariable) return nullptr;
  return r;
}

// ---- Components -------------------------------------------------------------------------------

const char* SYM_CopyPathComponent(std::string& destination, const char* text) {
  // Copies up to the next backslash or single backquote and returns the place where it stopped, or
  // null when the component is too long. A doubled backquote stands for one: a``b gives a`b. With
  // language flag 0x10 the "$" characters are dropped.
  destination.clear();
  const char* p = text;
  while (*p && *p != '\\') {
    if (*p == '`') {
      if (p[1] == '`') {
        destination.push_back('`');
        p += 2;
        continue;
      }
      break;
    }
    if (*p == '$' && (g_settings.languageFlags & 0x10)) {
      ++p;
      continue;
    }
    destination.push_back(*p++);
    if (destination.size() >= kSymPathComponentMax) return nullptr;
  }
  // Cut after reading, so the returned place is behind the whole component, not behind the
  // significant part.
  if (g_settings.significantLength && destination.size() > g_settings.significantLength)
    destination.resize(g_settings.significantLength);
  return p;
}

const SourceFileRecord* SYM_FindNextSourceByName(const char* name, const SourceFileRecord* previous) {
  const auto& v = SYM_Indexes().source;
  std::size_t i = 0;
  // Goes on behind the previous hit, so a caller gets the matching files one by one. If the
  // previous record is no longer in the index, the search ends.
  if (previous) {
    const auto it = std::find(v.begin(), v.end(), previous);
    if (it == v.end()) return nullptr;
    i = static_cast<std::size_t>(it - v.begin()) + 1;
  }
  const std::string_view want(name);
  for (; i < v.size(); ++i) {
    const std::string_view have(v[i]->name, v[i]->nameLength);
    const std::string_view& longer = have.size() >= want.size() ? have : want;
    const std::string_view& shorter = have.size() >= want.size() ? want : have;
    if (longer.size() == shorter.size()) {
      if (longer == shorter) return v[i];
      continue;
    }
    // Either name may be the longer one: "main.c" finds "C:\src\main.c", and "D:\x\main.c" finds a
    // file recorded as "main.c". The character before the common end must be a separator, which
    // keeps "main.c" from matching "domain.c". The sizes differ here, so cut is at least 1.
    const std::size_t cut = longer.size() - shorter.size();
    if (longer.substr(cut) == shorter && (longer[cut - 1] == '\\' || longer[cut - 1] == '/')) return v[i];
  }
  return nullptr;
}

const ModuleRecord* SYM_FindModuleAt(const AddressValue& address) {
  const auto& ix = SYM_Indexes().module;
  // While the indexes are unsorted no module is given out. Callers must be ready for null.
  if (SYM_Indexes().unsorted) return nullptr;
  const std::uint16_t space = static_cast<std::uint16_t>(address.access & kAccessSpaceMask);
  const ModuleRecord* found = nullptr;
  for (const ModuleRecord* m : ix.entries) {
    if (SYMLOAD_SpaceQualified() && SpaceOf(m) != space) continue;
    if (m->start > address.offset) continue;
    // Takes the module with the highest start at or below the address, and the later entry when
    // starts are equal. The address may lie behind the end of that module; this is not checked.
    if (!found || m->start >= found->start) found = m;
  }
  if (found && found->end < found->start) return nullptr;
  return found;
}

// ---- Symbol paths -----------------------------------------------------------------------------

namespace {

// Reads the component at p into out; false (with "##sym_syntax") when it does
// not fit.  Quoted components keep their quotes out and set quoted.
bool ReadComponent(const char* base, const char*& p, std::string& out, bool* quoted) {
  if (quoted) *quoted = false;
  // Quotes count only where the caller passes the quoted argument, which is the module component.
  // Without a closing quote the rest of the text is the name.
  if (quoted && *p == '"') {
    const char* close = std::strchr(p + 1, '"');
    const char* end = close ? close : p + std::strlen(p);
    if (static_cast<std::size_t>(end - p - 1) >= kSymPathComponentMax) {
      Fail("##sym_syntax", static_cast<std::size_t>(p - base));
      return false;
    }
    out.assign(p + 1, end);
    *quoted = true;
    p = close ? close + 1 : end;
    return true;
  }
  // Moves the cursor on only when the component was read in full. On a failure it stays at the
  // start of the component, which is also the position reported.
  const char* end = SYM_CopyPathComponent(out, p);
  if (!end) {
    Fail("##sym_syntax", static_cast<std::size_t>(p - base));
    return false;
  }
  // The closing backquote of a quoted name.
  if (*end == '`' && (end[1] == '\0' || end[1] == '\\')) ++end;
  p = end;
  return true;
}

// Resolves a line (and its optional column) in a source file.
const SymbolRecord* ResolveLine(const char* base, const char*& p, const std::string& lineText, std::size_t pos,
                                const SourceFileRecord* source, std::uint32_t lineBase) {
  // Returns null in every case. A line that was found is handed over in g_result.line, with
  // "##sym_isline" as its message key, so callers must look there before they take null as a
  // failure.
  if (!AllDigits(lineText)) {
    Fail("##sym_syntax", pos);
    return nullptr;
  }
  std::uint32_t column = 0;
  if (*p == '\\') {
    ++p;
    std::string col;
    const std::size_t colPos = static_cast<std::size_t>(p - base);
    if (!ReadComponent(base, p, col, nullptr)) return nullptr;
    if (!AllDigits(col)) {
      Fail("##sym_syntax", colPos);
      return nullptr;
    }
    column = ToNumber(col);
  }
  const std::uint32_t line = lineBase + ToNumber(lineText);
  g_result.line = FindLineInSource(source, line, column, SYMLOAD_ColumnsEnabled());
  Fail(g_result.line ? "##sym_isline" : "##sym_lnotfnd", pos);
  return nullptr;
}

bool IsModuleInScope(const ModuleRecord* m, const Scope& scope) {
  // A module counts as in scope when its whole program holds the place, not just its own range.
  // This picks between programs that have modules of the same name.
  const ProgramRecord* p = SYM_ProgramOf(m);
  return p && Holds(Range{p->start, p->end}, scope);
}

// The module named by a component (a module name or a quoted source file).
const ModuleRecord* FindModule(const std::string& name, bool quoted, const ProgramRecord* program, bool prefixFlag,
                               const Scope& scope, bool hasScope, bool* ambiguous, bool* anySymbol) {
  // Gathers the modules that fit the name and then narrows them down. A name in quotes is taken as
  // a source file and leads to the modules that own or have it as primary source. Without quotes
  // it goes through the name search, with anySymbol telling the caller whether the name exists at
  // all.
  std::vector<const ModuleRecord*> candidates;
  if (quoted) {
    for (const SourceFileRecord* s = SYM_FindNextSourceByName(name.c_str(), nullptr); s;
         s = SYM_FindNextSourceByName(name.c_str(), s)) {
      *anySymbol = true;
      if (const ModuleRecord* m = SYM_ModuleOf(s->parent); m && m->kind == kSymKindModule) candidates.push_back(m);
    }
    // Modules whose primary source is that file.
    for (const ModuleRecord* m : SYM_Indexes().module.entries) {
      // Pieces are passed over, so a module split into several address ranges is entered once, by
      // its primary record.
      if (m->primaryPiece || !m->primarySource) continue;
      const SourceFileRecord* s = m->primarySource;
      for (const SourceFileRecord* t = SYM_FindNextSourceByName(name.c_str(), nullptr); t;
           t = SYM_FindNextSourceByName(name.c_str(), t))
        if (t == s && std::find(candidates.begin(), candidates.end(), m) == candidates.end()) candidates.push_back(m);
    }
  } else {
    for (const SymbolRecord* r = SYM_FindFirstByName(name.c_str(), prefixFlag); r;
         r = SYM_FindNextByName(name.c_str(), prefixFlag)) {
      *anySymbol = true;
      if (r->kind == kSymKindModule) candidates.push_back(static_cast<const ModuleRecord*>(r));
    }
  }
  if (program) {
    // With the program given in the path the first candidate in it is taken, and no ambiguity is
    // reported.
    for (const ModuleRecord* m : candidates)
      if (SYM_ProgramOf(m) == program) return m;
    return nullptr;
  }
  const ModuleRecord* taken = nullptr;
  const bool onlyOne = SYM_ProgramCount() == 1;
  for (const ModuleRecord* m : candidates) {
    // With a single program every candidate counts; with several, just those whose program holds
    // the scope. The same module may be listed more than once through its sources, so only a
    // different one makes the name ambiguous.
    if (onlyOne || (hasScope && IsModuleInScope(m, scope))) {
      if (taken && taken != m) {
        *ambiguous = true;
        return nullptr;
      }
      taken = m;
    }
  }
  if (taken) return taken;
  // No candidate was in scope. A lone one is still clear and is taken, while several are reported
  // as ambiguous.
  if (candidates.size() == 1) return candidates.front();
  if (candidates.size() > 1) *ambiguous = true;
  return nullptr;
}

// Whether the record's parent blocks reach the function or its body block.
bool InFunction(const SymbolRecord* r, const FunctionRecord* f, bool walkBlocks) {
  // The record must hang directly on the function or on its body block. With walkBlocks the nested
  // blocks in between are climbed as well, which is needed for locals declared in inner blocks.
  const SymbolRecord* body = f->bodyBlock;
  const SymbolRecord* p = r->parent;
  if (p == f || (body && p == body)) return true;
  if (!walkBlocks) return false;
  for (int guard = 0; p && p->kind == kSymKindBlock && guard < 100000; ++guard) {
    p = p->parent;
    if (p == f || (body && p == body)) return true;
  }
  return false;
}

}  // namespace

namespace {
const SymbolRecord* ResolvePath(const char* text);
}  // namespace

const SymbolRecord* SYM_ResolveSymbolPath(const char* text) {
  const SymbolRecord* found = ResolvePath(text);
  // The message of the failure names the path.
  if (!found && !g_result.line && g_result.errorKey && text) WIN_SetSearchItem(text);
  return found;
}

namespace {

// Reads the path from left to right. It may begin with a plain name, with "\module" or with
// "\\program\module"; a number in place of a name means a source line. What has been resolved so
// far stands in current, and further components are looked up inside it.
const SymbolRecord* ResolvePath(const char* text) {
  g_result = SymPathResult{};
  const char* base = text;
  const char* p = text;
  bool flag = true;
  bool noted = false;
  AddressValue scopeAddress{};
  const bool hasScope = ScopeAddress(&scopeAddress);
  // Without a scope the empty Scope is used, in which no range holds. Names with a fixed address
  // can still be resolved then.
  const Scope scope = hasScope ? ScopeOf(scopeAddress) : Scope{};
  const auto pos = [&](const char* at) { return static_cast<std::size_t>(at - base); };

  if (*p == '`') {
    // A backquote in front is passed. If "\\" follows, names are first searched without the prefix
    // rules, and the lookup in a module repeats the search with them when that brings nothing.
    ++p;
    if (p[0] == '\\' && p[1] == '\\') flag = false;
  }
  const SymbolRecord* current = nullptr;
  std::string comp;
  bool quoted = false;

  if (*p != '\\') {
    // A plain name in scope.
    const char* at = p;
    if (!ReadComponent(base, p, comp, nullptr)) return nullptr;
    if (comp.empty()) {
      Fail("##sym_syntax", pos(at));
      return nullptr;
    }
    const SymbolRecord* found = nullptr;
    int r = ResolveInScope(comp.c_str(), flag, scope, &found);
    if (r == -1 && !flag) {
      flag = true;
      r = ResolveInScope(comp.c_str(), true, scope, &found);
    }
    if (r == -1) return Fail("##sym_notfnd", pos(at)), nullptr;
    if (r == -2) return Fail("##sym_notcfnd", pos(at)), nullptr;
    if (r == -3) {
      if (g_settings.matchMode >= 2) g_result.ambiguous = true;
      Fail("##sym_notidy", pos(at));
      return nullptr;
    }
    // More than one record fitted. Whether that is an error is decided at the end, by the match
    // mode.
    if (r == 1) noted = true;
    current = found;
  } else {
    const ProgramRecord* program = nullptr;
    if (p[1] == '\\') {
      p += 2;
      const char* at = p;
      if (!ReadComponent(base, p, comp, nullptr)) return nullptr;
      if (comp.empty()) return Fail("##sym_syntax", pos(at)), nullptr;
      bool any = false;
      for (const SymbolRecord* r = SYM_FindFirstByName(comp.c_str(), flag); r;
           r = SYM_FindNextByName(comp.c_str(), flag)) {
        // Tells the two failures apart: the name exists but is no program, or there is no such
        // name.
        any = true;
        if (r->kind == kSymKindProgram) {
          program = static_cast<const ProgramRecord*>(r);
          break;
        }
      }
      if (!program) return Fail(any ? "##sym_notcfnd" : "##sym_notfnd", pos(at)), nullptr;
      if (!*p) return program;
      if (*p != '\\') return Fail("##sym_syntax", pos(p)), nullptr;
    }
    ++p;  // the "\" before the module
    const char* at = p;
    if (!ReadComponent(base, p, comp, &quoted)) return nullptr;
    if (comp.empty()) return Fail("##sym_syntax", pos(at)), nullptr;
    if (!quoted && !program && AllDigits(comp)) {
      const ModuleRecord* m = hasScope ? SYM_FindModuleAt(scopeAddress) : nullptr;
      if (!m && !SYM_Indexes().module.entries.empty()) m = SYM_Indexes().module.entries.front();
      if (!m) return Fail("##sym_notfnd", pos(at)), nullptr;
      return ResolveLine(base, p, comp, pos(at), m->primarySource, 0);
    }
    bool ambiguous = false, any = false;
    const ModuleRecord* module = FindModule(comp, quoted, program, flag, scope, hasScope, &ambiguous, &any);
    if (ambiguous) {
      if (g_settings.matchMode >= 2) g_result.ambiguous = true;
      return Fail("##sym_notidy", pos(at)), nullptr;
    }
    if (!module) return Fail(any ? "##sym_notcfnd" : "##sym_notfnd", pos(at)), nullptr;
    if (!*p) return module;
    ++p;
    at = p;
    if (!ReadComponent(base, p, comp, nullptr)) return nullptr;
    if (comp.empty()) return Fail("##sym_syntax", pos(at)), nullptr;
    // The first digit alone decides that a line is meant. ResolveLine then turns down text such as
    // "12ab" as a syntax error.
    if (AllDigits(comp) || (comp[0] >= '0' && comp[0] <= '9'))
      return ResolveLine(base, p, comp, pos(at), module->primarySource, 0);
    // A name in the module.
    const auto collect = [&](bool f, std::vector<const SymbolRecord*>& out) {
      bool found = false;
      for (const SymbolRecord* r = SYM_FindFirstByName(comp.c_str(), f); r; r = SYM_FindNextByName(comp.c_str(), f)) {
        found = true;
        if (r->kind == kSymKindModule || r->kind == kSymKindProgram) continue;
        // Just globals and statics whose parent is the module count; locals are reached through
        // their function. A parent that is a piece is replaced by its primary record, since
        // FindModule may return that one.
        if (!(r->flags & (kSymFlagGlobal | kSymFlagStatic))) continue;
        const SymbolRecord* parent = r->parent;
        const ModuleRecord* pm = parent && parent->kind == kSymKindModule ? static_cast<const ModuleRecord*>(parent) : nullptr;
        if (pm && pm->primaryPiece) pm = pm->primaryPiece;
        if (pm == module) out.push_back(r);
      }
      return found;
    };
    std::vector<const SymbolRecord*> candidates;
    bool anyName = collect(flag, candidates);
    if (candidates.empty() && !flag) anyName = collect(true, candidates) || anyName;
    if (candidates.empty()) return Fail(anyName ? "##sym_notcfnd" : "##sym_notfnd", pos(at)), nullptr;
    const SymbolRecord* first = candidates.front();
    const SymbolRecord* preferred = nullptr;
    bool several = false;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      noted = true;
      const SymbolRecord* other = candidates[i];
      // Records that start where the first one does are the same place. The first one at another
      // address settles the choice, and later ones are not compared any more.
      if (several || other->start == first->start) continue;
      several = true;
      // The record with a fixed address is preferred to one that exists over a lifetime only.
      if (HasLiveRange(first) != HasLiveRange(other)) {
        preferred = HasLiveRange(first) ? other : first;
      } else if (SYM_NameSettings().prefix) {
        const char* a = first->name;
        const char* b = other->name;
        // With "_" as prefix, a first record "main" wins over "_main". For a typed "_x" a first
        // record "_x" wins over "__x". Where neither rule helps, the name is reported as
        // ambiguous.
        if (!IsPrefix(a[0]) && IsPrefix(b[0])) {
          preferred = first;
        } else if (IsPrefix(comp[0]) && a[0] && !IsPrefix(a[1]) && b[0] && IsPrefix(b[1]) &&
                   (IsPrefix(a[0]) || !IsPrefix(b[0]))) {
          preferred = first;
        }
      }
    }
    if (several) {
      if (!preferred) {
        if (g_settings.matchMode >= 2) g_result.ambiguous = true;
        return Fail("##sym_notidy", pos(at)), nullptr;
      }
      first = preferred;
    }
    current = first;
  }

  // Further components: locals of functions, lines relative to a function.
  while (*p == '\\') {
    ++p;
    const char* at = p;
    if (!ReadComponent(base, p, comp, nullptr)) return nullptr;
    if (comp.empty()) return Fail("##sym_syntax", pos(at)), nullptr;
    if (comp[0] >= '0' && comp[0] <= '9') {
      if (!current || current->kind != kSymKindFunction) return Fail("##sym_notfunc", pos(at)), nullptr;
      // The function's first line record: the first of those at its start.
      const LineRecord* first = SYM_FindLineRecord(AddressValue{current->start, current->access}, nullptr, 0);
      // Several line records can begin at the start of the function. Stepping back to the first of
      // them gives relative line numbers a fixed base.
      for (const LineRecord* p = first ? SYM_PrecedingLineRecord(first) : nullptr; p && p->start == first->start;
           p = SYM_PrecedingLineRecord(p))
        first = p;
      if (!first) return Fail("##sym_lnotfnd", pos(at)), nullptr;
      return ResolveLine(base, p, comp, pos(at), first->source, first->lastLine);
    }
    if (!current || current->kind != kSymKindFunction) return Fail("##sym_notfunc", pos(at)), nullptr;
    const auto* function = static_cast<const FunctionRecord*>(current);
    const SymbolRecord* taken = nullptr;
    const SymbolRecord* firstFound = nullptr;
    std::vector<const SymbolRecord*> candidates;
    for (const SymbolRecord* r = SYM_FindFirstByName(comp.c_str(), flag); r;
         r = SYM_FindNextByName(comp.c_str(), flag)) {
      if (!firstFound) firstFound = r;
      // Locals may be declared in nested blocks, so their parents are climbed. Other records must
      // belong to the function or its body directly.
      const bool walk = (r->flags & (kSymFlagLocal | kSymFlagRegister | kSymFlagBased)) != 0;
      if (!InFunction(r, function, walk)) continue;
      for (std::uint32_t i = 0, n = SYM_LocalEntryCount(r); i < n; ++i)
        if (const SymbolRecord* entry = SYM_LocalEntry(r, i)) candidates.push_back(entry);
    }
    // In the order of the search list: the entries of a location list by
    // their place, as the records of one name are.
    std::stable_sort(candidates.begin(), candidates.end(), [](const SymbolRecord* a, const SymbolRecord* b) {
      return a->kind != b->kind ? a->kind < b->kind : a->start < b->start;
    });
    // The first candidate is kept unless its lifetime misses the scope and a later one holds it. A
    // candidate that is left aside makes the result contested. Without a scope no range holds, so
    // the first one stays.
    for (const SymbolRecord* r : candidates) {
      if (!taken) {
        taken = r;
      } else if (HasLiveRange(r) && HasLiveRange(firstFound) && !Holds(LiveRange(taken), scope) &&
                 Holds(LiveRange(r), scope)) {
        taken = r;
      } else {
        noted = true;
      }
    }
    if (!taken) return Fail(firstFound ? "##sym_notcfnd" : "##sym_notfnd", pos(at)), nullptr;
    current = taken;
  }
  // Text left over, such as what follows a single backquote inside a name, makes the whole path
  // invalid.
  if (*p) return Fail("##sym_syntax", pos(p)), nullptr;
  // Mode 0 refuses a contested result, mode 1 takes it without a word, and from mode 2 on it is
  // taken and marked as ambiguous.
  if (noted) {
    if (g_settings.matchMode == 0) return Fail("##sym_notidy", 0), nullptr;
    if (g_settings.matchMode >= 2) g_result.ambiguous = true;
  }
  return current;
}

}  // namespace

const LineRecord* SYM_LineBreakRecord(const SourceFileRecord* source, std::uint32_t line) {
  return FindLineInSource(source, line, 0, false);
}

// Writes an address as "\module\line", but only if that text leads back to the same address. In
// every other case the result is empty, and the caller has to name the address in another way.
std::string SYM_LineBreakPath(const AddressValue& address) {
  const LineRecord* r = SYM_FindExactLineRecord(address);
  if (!r || !r->source || r->start != address.offset) return {};
  // The line the record stands for, where a breakpoint by that line goes.
  const std::uint32_t line = SYM_RecordSourceLine(r);
  const LineRecord* own = SYM_LineBreakRecord(r->source, line);
  // A line can have several records, and a path by line leads to the first. If that one starts
  // elsewhere, the text would name a different address.
  if (!own || own->start != address.offset) return {};
  // Named by the module whose source the line is in, when that name finds
  // the module again ("\module\line" looks the line up in the module's
  // primary source).
  const ModuleRecord* m = SYM_FindModuleAt(address);
  if (!m || m->nameLength == 0) return {};
  const std::string name(m->name, m->nameLength);
  // These characters end or quote a component in ReadComponent, and a name made of digits would be
  // read as a line number, so such modules can't be written as a path.
  if (name.find_first_of("\\\"`") != std::string::npos || AllDigits(name)) return {};
  AddressValue scopeAddress{};
  const bool hasScope = ScopeAddress(&scopeAddress);
  bool ambiguous = false, any = false;
  const ModuleRecord* found =
      FindModule(name, false, nullptr, true, hasScope ? ScopeOf(scopeAddress) : Scope{}, hasScope, &ambiguous, &any);
  // The lookup that a reader of the path would make is done here in advance. It must find a single
  // module, and one whose primary source is the file of the line.
  if (!found || ambiguous || found->primarySource != r->source) return {};
  return "\\" + name + "\\" + std::to_string(line);
}

// Splits a path by its text alone, without looking anything up. The program goes to c[0], the
// module to c[1] and names from c[2] on; the result is the number of the last level reached.
// "\\prog" gives 1, "\mod" gives 2, and both "f" and "\\prog\mod\f" give 3, with c[0] and c[1]
// empty for "f".
int SYM_SplitSymbolPath(const char* text, std::string (&c)[kSymPathComponents]) {
  g_result = SymPathResult{};
  for (auto& s : c) s.clear();
  const char* base = text;
  const char* p = text;
  const auto copy = [&](std::string& out) -> bool {
    const char* end = p;
    while (*end && *end != '\\') ++end;
    if (static_cast<std::size_t>(end - p) >= kSymPathComponentMax) {
      Fail("##sym_syntax", static_cast<std::size_t>(p - base));
      return false;
    }
    out.assign(p, end);
    if (g_settings.significantLength && out.size() > g_settings.significantLength)
      out.resize(g_settings.significantLength);
    p = end;
    return true;
  };
  int level = 2;
  if (p[0] == '\\' && p[1] == '\\') {
    p += 2;
    const char* at = p;
    if (!copy(c[0])) return -1;
    if (c[0].empty()) return Fail("##sym_syntax", static_cast<std::size_t>(at - base)), -1;
    if (!*p) return 1;
    ++p;
    // The module may be empty after a program: "\\prog\\f" leaves c[1] empty and puts "f" in c[2].
    if (!copy(c[1])) return -1;
    if (!*p) return 2;
    ++p;
  } else if (p[0] == '\\') {
    ++p;
    const char* at = p;
    if (!copy(c[1])) return -1;
    if (!c[1].empty() && c[1][0] >= '0' && c[1][0] <= '9')
      return Fail("##sym_isline", static_cast<std::size_t>(at - base)), -1;
    if (!*p) return 2;
    ++p;
  }
  for (;; ++level) {
    // Checked before the copy, as c has no element for a further level.
    if (level >= kSymPathComponents) return Fail("##sym_syntax", static_cast<std::size_t>(p - base)), -1;
    const char* at = p;
    if (!copy(c[level])) return -1;
    if (c[level].empty()) return Fail("##sym_syntax", static_cast<std::size_t>(at - base)), -1;
    if (c[level][0] >= '0' && c[level][0] <= '9') return Fail("##sym_isline", static_cast<std::size_t>(at - base)), -1;
    if (!*p) return level + 1;
    ++p;
  }
}

// ---- Section paths ----------------------------------------------------------------------------

const RangeRecord* SYM_ResolveSectionPath(const char* text) {
  // Finds one section by a name that may have a program and a module in front. The parts given
  // narrow the search, and a name that still fits several sections is an error rather than a
  // choice.
  g_result = SymPathResult{};
  const char* base = text;
  const char* p = text;
  const auto pos = [&](const char* at) { return static_cast<std::size_t>(at - base); };
  const ProgramRecord* program = nullptr;
  const ModuleRecord* module = nullptr;
  std::string comp;
  AddressValue scopeAddress{};
  const bool hasScope = ScopeAddress(&scopeAddress);
  if (p[0] == '\\' && p[1] == '\\') {
    p += 2;
    const char* at = p;
    if (!ReadComponent(base, p, comp, nullptr)) return nullptr;
    if (comp.empty()) return Fail("##sym_syntax", pos(at)), nullptr;
    for (int i = 0; const ProgramRecord* q = SYM_ProgramAt(i); ++i)
      if (NamesEqual(q->name, q->nameLength, comp.data(), comp.size())) {
        program = q;
        break;
      }
    if (!program) return Fail("##sym_notfnd", pos(at)), nullptr;
    if (!*p) return Fail("##sym_syntax", pos(p)), nullptr;
    ++p;
  } else if (p[0] == '\\') {
    ++p;
    const Scope scope = ScopeOf(scopeAddress);
    if (hasScope)
      for (int i = 0; const ProgramRecord* q = SYM_ProgramAt(i); ++i)
        if (scope.offset >= q->start && scope.offset <= q->end && SpaceChecked(q, scope)) {
          program = q;
          break;
        }
    if (!program) program = SYM_ProgramAt(0);
  }
  const char* at = p;
  if (!ReadComponent(base, p, comp, nullptr)) return nullptr;
  if (program && *p == '\\') {
    for (const ModuleRecord* m = program->modules.head; m; m = static_cast<const ModuleRecord*>(m->next))
      if (NamesEqual(m->name, m->nameLength, comp.data(), comp.size())) {
        module = m;
        break;
      }
    ++p;
    at = p;
    if (!ReadComponent(base, p, comp, nullptr)) return nullptr;
  } else if (program && module == nullptr) {
    // The path ended after one component. If that names a module of the program, the section is
    // missing, so this is a syntax error and not a section that was not found.
    for (const ModuleRecord* m = program->modules.head; m; m = static_cast<const ModuleRecord*>(m->next))
      if (NamesEqual(m->name, m->nameLength, comp.data(), comp.size())) return Fail("##sym_syntax", pos(p)), nullptr;
  }
  if (comp.empty() || *p) return Fail("##sym_syntax", pos(at)), nullptr;
  const RangeRecord* found = nullptr;
  for (const RangeRecord* s : SYM_Indexes().section.entries) {
    if (!NamesEqual(s->name, s->nameLength, comp.data(), comp.size())) continue;
    if (program && ProgramOfRecord(s) != program) continue;
    if (module && SYM_ModuleOf(s) != module) continue;
    // The search goes on after a hit to notice a second one. ".text" in two modules is refused
    // until the module is given.
    if (found) return Fail("##sym_notidy", pos(at)), nullptr;
    found = s;
  }
  if (!found) Fail("##sym_notfnd", pos(at));
  return found;
}
