// Inlined copies of functions and the lookup of those that hold an
// address.
#include "symbols/inlscope.h"

#include <algorithm>
#include <unordered_map>

#include "core/host/state.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"

namespace {

// Collects the address ranges that the loader reports for inlined copies and for split lexical
// blocks, and answers which of them hold an address and how the copies nest. New notes are
// appended in load order and mark the index stale; the next lookup that needs it rebuilds its maps
// through Indexed. A copy is identified by its scope block, which its ranges share, and nesting is
// read from the parent chain of the blocks. The notes only point to symbol records, so they have
// to be forgotten before those records are freed.
constexpr int kWalkGuard = 100000;

struct InlinedRange {
  const SymbolRecord* range = nullptr;
  const SymbolRecord* scope = nullptr;
  const TypeRecord* origin = nullptr;
  const ProgramRecord* program = nullptr;
  std::uint32_t callLine = 0;
};

struct BlockRange {
  const SymbolRecord* range = nullptr;
  const ProgramRecord* program = nullptr;
};

struct InlinedNotes {
  std::vector<InlinedRange> ranges;  // in load order
  // The ranges of lexical blocks of several ranges, by the block of the
  // last one.
  std::unordered_map<const SymbolRecord*, std::vector<BlockRange>> blockRanges;
  // Built from the ranges at the first lookup after a change.
  bool indexed = false;
  std::unordered_map<const SymbolRecord*, std::size_t> byBlock;
  std::unordered_map<const SymbolRecord*, std::vector<std::size_t>> byFunction;
  std::unordered_map<const SymbolRecord*, std::vector<std::size_t>> byScope;
};
InlinedNotes g_notes;
void NotesReset() { g_notes = InlinedNotes{}; }
KvnResetRegistration g_notesReset(NotesReset);

// The walk starts at the record itself, so a function is its own owner; the guard ends a parent
// chain that loops.
const SymbolRecord* OwningFunction(const SymbolRecord* r) {
  for (int guard = 0; r && guard < kWalkGuard; ++guard, r = r->parent)
    if (r->kind == kSymKindFunction) return r;
  return nullptr;
}

// The maps store positions in the range list, not pointers, so growth of the list does not leave
// them dangling, but removing ranges makes them wrong until the rebuild.
InlinedNotes& Indexed() {
  InlinedNotes& n = g_notes;
  if (n.indexed) return n;
  n.byBlock.clear();
  n.byFunction.clear();
  n.byScope.clear();
  for (std::size_t i = 0; i < n.ranges.size(); ++i) {
    const InlinedRange& r = n.ranges[i];
    // emplace keeps the first note of a block that is noted twice, while the lists below take
    // both, in load order.
    n.byBlock.emplace(r.range, i);
    n.byScope[r.scope].push_back(i);
    // A range outside any function stays out of this map, so the address lookup does not report
    // it; lookups by block or scope still find it.
    if (const SymbolRecord* f = OwningFunction(r.range)) n.byFunction[f].push_back(i);
  }
  n.indexed = true;
  return n;
}

// Both ends are inclusive, so a range whose start is above its end, such as 1 to 0, is empty and
// holds nothing.
bool Holds(const SymbolRecord* r, std::uint32_t offset) { return r->start <= offset && offset <= r->end; }

// The number of inlined copies around the range's copy.
int Depth(const InlinedNotes& n, const SymbolRecord* scope) {
  int depth = 0;
  // Starting with the copy's own scope keeps its other range blocks from counting as an outer
  // copy. With A inside B inside a function, A gets depth 1 and B depth 0.
  const SymbolRecord* counted = scope;
  for (const SymbolRecord* p = scope->parent; p && depth < kWalkGuard; p = p->parent) {
    if (p->kind != kSymKindBlock) break;
    const auto at = n.byBlock.find(p);
    // A plain lexical block adds no depth, but the walk goes on through it to copies further out.
    if (at == n.byBlock.end()) continue;
    const SymbolRecord* s = n.ranges[at->second].scope;
    if (s != counted) {
      ++depth;
      counted = s;
    }
  }
  return depth;
}

}  // namespace

void SYMLOAD_NoteInlinedRange(const SymbolRecord* range, const SymbolRecord* scope, const TypeRecord* origin,
                              std::uint32_t callLine) {
  if (!range || !scope) return;
  // The range is tagged with the program current at this moment, which is how it is found again
  // when that program's notes are forgotten.
  g_notes.ranges.push_back(InlinedRange{range, scope, origin, SYM_CurrentProgram(), callLine});
  g_notes.indexed = false;
}

void SYMLOAD_NoteBlockRange(const SymbolRecord* range, const SymbolRecord* scope) {
  if (!range || !scope) return;
  // This map is searched directly by scope block, so the index does not need a rebuild.
  g_notes.blockRanges[scope].push_back(BlockRange{range, SYM_CurrentProgram()});
}

void SYMLOAD_ForgetInlinedCopies(const ProgramRecord* program) {
  auto& v = g_notes.ranges;
  if (!program) {
    v.clear();
    g_notes.blockRanges.clear();
  } else {
    std::erase_if(v, [program](const InlinedRange& r) { return r.program == program; });
    // The first range of a list decides for the whole list.
    std::erase_if(g_notes.blockRanges, [program](const auto& entry) {
      return !entry.second.empty() && entry.second.front().program == program;
    });
  }
  // Erasing shifts the positions that the maps hold, so they must not be used again before a
  // rebuild.
  g_notes.indexed = false;
}

std::vector<InlinedFrame> SYM_InlinedFramesAt(const AddressValue& address) {
  std::vector<InlinedFrame> out;
  if (g_notes.ranges.empty()) return out;
  const SymbolRecord* function = SYM_FindSymbolAtAddress(address);
  if (!function) return out;
  const InlinedNotes& n = Indexed();
  const auto at = n.byFunction.find(function);
  if (at == n.byFunction.end()) return out;
  std::vector<std::pair<int, const InlinedRange*>> held;
  for (std::size_t i : at->second) {
    const InlinedRange& r = n.ranges[i];
    if (!Holds(r.range, address.offset)) continue;
    // Overlapping ranges of one copy must give one frame, so only the first that holds the address
    // is taken.
    if (std::any_of(held.begin(), held.end(), [&](const auto& h) { return h.second->scope == r.scope; })) continue;
    held.emplace_back(Depth(n, r.scope), &r);
  }
  // A deeper copy lies further in, so falling depth puts the innermost first; equal depths keep
  // load order.
  std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [depth, r] : held) {
    InlinedFrame f;
    f.scope = r->scope;
    if (r->origin) {
      f.name = r->origin->name;
      f.nameLength = r->origin->nameLength;
    }
    f.function = function;
    f.callLine = r->callLine;
    // The entry of the copy: the start of its first range with addresses.
    f.entry = r->range->start;
    // First means load order, not lowest address. Ranges 1 to 0, 0x80 to 0x8F and 0x40 to 0x4F
    // give the entry 0x80, as the empty one is passed over.
    for (std::size_t i : n.byScope.at(r->scope)) {
      const SymbolRecord* first = n.ranges[i].range;
      if (first->start <= first->end) {
        f.entry = first->start;
        break;
      }
    }
    out.push_back(f);
  }
  return out;
}

InlinedFrame SYM_InnermostInlinedAt(const AddressValue& address) {
  std::vector<InlinedFrame> all = SYM_InlinedFramesAt(address);
  return all.empty() ? InlinedFrame{} : all.front();
}

const SymbolRecord* SYM_InlinedScopeOf(const SymbolRecord* block) {
  if (!block || g_notes.ranges.empty()) return nullptr;
  const InlinedNotes& n = Indexed();
  const auto at = n.byBlock.find(block);
  return at == n.byBlock.end() ? nullptr : n.ranges[at->second].scope;
}

const SymbolRecord* SYM_EnclosingInlinedScope(const SymbolRecord* record) {
  if (!record || g_notes.ranges.empty()) return nullptr;
  const InlinedNotes& n = Indexed();
  int guard = 0;
  // The record itself is tested too, so a block that is a range of a copy yields that copy's own
  // scope.
  for (const SymbolRecord* p = record; p && guard < kWalkGuard; p = p->parent, ++guard) {
    if (p->kind == kSymKindFunction || p->kind == kSymKindModule || p->kind == kSymKindProgram) break;
    if (p->kind != kSymKindBlock) continue;
    const auto at = n.byBlock.find(p);
    if (at != n.byBlock.end()) return n.ranges[at->second].scope;
  }
  return nullptr;
}

bool SYM_InlinedCopyHolds(const SymbolRecord* scope, std::uint32_t offset) {
  if (!scope || g_notes.ranges.empty()) return false;
  const InlinedNotes& n = Indexed();
  const auto at = n.byScope.find(scope);
  if (at == n.byScope.end()) return false;
  return std::any_of(at->second.begin(), at->second.end(),
                     [&](std::size_t i) { return Holds(n.ranges[i].range, offset); });
}

bool SYM_BlockHolds(const SymbolRecord* block, std::uint32_t offset) {
  if (!block) return false;
  if (Holds(block, offset)) return true;
  // A block with noted lexical ranges is decided by them alone; the inlined copies are asked just
  // for other blocks.
  if (const auto at = g_notes.blockRanges.find(block); at != g_notes.blockRanges.end())
    return std::any_of(at->second.begin(), at->second.end(),
                       [&](const BlockRange& r) { return Holds(r.range, offset); });
  return SYM_InlinedCopyHolds(block, offset);
}

std::uint32_t SYM_InlinedCopyLast(const SymbolRecord* scope) {
  if (!scope || g_notes.ranges.empty()) return 0;
  const InlinedNotes& n = Indexed();
  const auto at = n.byScope.find(scope);
  if (at == n.byScope.end()) return 0;
  std::uint32_t last = 0;
  // Empty ranges are left out so that their end does not count. Ranges 0x40 to 0x4F and 0x10 to
  // 0x1F give 0x4F.
  for (std::size_t i : at->second)
    if (const SymbolRecord* r = n.ranges[i].range; r->start <= r->end) last = std::max(last, r->end);
  return last;
}

bool SYM_InlinedCopyInside(const SymbolRecord* copy, const SymbolRecord* outer) {
  if (!copy || copy == outer) return false;
  if (!outer) return true;
  int guard = 0;
  // The parent may be any range block of the outer copy, not just its scope, so each block is
  // mapped to its scope before the comparison.
  for (const SymbolRecord* p = copy->parent; p && p->kind == kSymKindBlock && guard < kWalkGuard; p = p->parent, ++guard)
    if (SYM_InlinedScopeOf(p) == outer) return true;
  return false;
}
