// Passes over the records of a loaded program: the clean-up of names that
// cfront-style compilers decorate, the module lookup of the loaders and the
// folding of duplicate types.
#include "symbols/symfold.h"

#include <cstring>
#include <vector>

#include "core/winstatus.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "symbols/symtype.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool SameName(const TypeRecord* a, const TypeRecord* b) {
  return a->nameLength == b->nameLength && std::memcmp(a->name, b->name, a->nameLength) == 0;
}

// The owner word: the program a merged type belongs to.
bool SameOwner(const TypeRecord* a, const TypeRecord* b) { return a->next == b->next; }

// A structure whose members are all static holds no data: it counts as
// incomplete.
void MarkStaticOnlyStructures(std::vector<TypeRecord*>& list, std::size_t named) {
  for (std::size_t i = 0; i < named; ++i) {
    TypeRecord* t = list[i];
    if (t->kind != 6 || t->size <= 1 || !t->first) continue;
    // A class with base classes or methods is left alone even when its own members are all static.
    if ((t->flags & kTypeFlagClassHeader) && (SYM_ClassHeaderOf(t->first)->baseCount ||
                                              SYM_ClassHeaderOf(t->first)->methodCount))
      continue;
    const auto* m = static_cast<const TypeMember*>(t->first);
    bool allStatic = true;
    for (std::uint32_t j = 0; j < t->count && allStatic; ++j) allStatic = (m[j].access & kMemberStatic) != 0;
    // With count 0 the loop leaves allStatic true, so the count is tested as well. Size 0 is the
    // mark by which CompleteFromNeighbours takes a type as incomplete.
    if (allStatic && t->count) t->size = 0;
  }
}

// The member data behind first is shared afterwards, not copied. The size comes over too, so the
// type counts as complete in later rounds.
void TakeHead(TypeRecord* to, const TypeRecord* from) {
  to->name = from->name;
  to->nameLength = from->nameLength;
  to->kind = from->kind;
  to->flags = from->flags;
  to->first = from->first;
  to->count = from->count;
  to->size = from->size;
  to->link = from->link;
  to->next = from->next;
}

// Incomplete types take the head of a complete neighbour of the same name
// and owner.
void CompleteFromNeighbours(std::vector<TypeRecord*>& list, std::size_t named) {
  for (std::size_t i = 0; i < named; ++i) {
    TypeRecord* t = list[i];
    if (t->size != 0 || !t->nameLength) continue;
    const TypeRecord* donor = nullptr;
    // The index is sorted by name, so candidates are found by walking out from i until the name
    // changes, first back and then forward. The nearest complete type of the same owner is taken.
    for (std::size_t j = i; j-- > 0 && SameName(list[j], t) && !donor;)
      if (SameOwner(list[j], t) && list[j]->size) donor = list[j];
    for (std::size_t j = i + 1; j < named && SameName(list[j], t) && !donor; ++j)
      if (SameOwner(list[j], t) && list[j]->size) donor = list[j];
    if (donor) TakeHead(t, donor);
  }
}

// Drops later copies of equal types; true when one was dropped.
bool DropEqualNeighbours(std::vector<TypeRecord*>& list, std::size_t& named) {
  constexpr int kDepth = 6;
  // The call gives back the mode in force before, which is restored once the comparisons are done.
  const std::uint32_t mode = SYM_SetTypeKeyMode(0);
  std::vector<bool> dropped(named, false);
  std::uint32_t comparisons = 0;
  bool any = false;
  for (std::size_t i = 0; i < named; ++i) {
    if (dropped[i]) continue;
    for (std::size_t j = i + 1; j < named && SameName(list[j], list[i]); ++j) {
      if (dropped[j] || !SameOwner(list[i], list[j])) continue;
      if (++comparisons % 1000 == 0) WIN_Service();
      if (SYM_TypeEqual(list[i], list[j], kDepth) != 0) continue;
      *list[j] = *list[i];
      // The record itself remains in memory with the contents of the kept one, since other types
      // may point at it. Only its index entry goes.
      dropped[j] = true;
      any = true;
    }
  }
  SYM_SetTypeKeyMode(mode);
  if (!any) return false;
  // The kept entries close up within the named part and just the gap is erased: of 5 named types
  // with 2 dropped, 3 stay and positions 3 and 4 go. The unnamed types behind move down in their
  // order.
  std::size_t out = 0;
  for (std::size_t i = 0; i < named; ++i)
    if (!dropped[i]) list[out++] = list[i];
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(out), list.begin() + static_cast<std::ptrdiff_t>(named));
  named = out;
  return true;
}

}  // namespace

void SYM_CfrontTrimEnumNames() {
  WIN_Service();
  if (ProgramRecord* p = SYM_CurrentProgram()) {
    // This walk works only before the merge, which replaces next by the owning program.
    for (TypeRecord* t = p->types.head; t; t = static_cast<TypeRecord*>(t->next)) {
      if (t->kind != 9 || !t->first) continue;
      auto* e = static_cast<TypeEnumerator*>(t->first);
      for (std::uint32_t i = 0; i < SYM_EnumeratorCount(t); ++i) {
        // "red__5Color" becomes "red" with length 3. A name that begins with "__" becomes empty.
        for (std::uint16_t k = 0; k + 1 < e[i].nameLength; ++k) {
          if (e[i].name[k] != '_' || e[i].name[k + 1] != '_') continue;
          // Names live in the program's arena, written by the builder.
          const_cast<char*>(e[i].name)[k] = 0;
          e[i].nameLength = k;
          break;
        }
      }
    }
  }
  WIN_Service();
}

void SYM_CfrontTrimLocalNames() {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return;
  for (SymbolRecord* s = p->locals.head; s; s = s->next) {
    if (s->kind != kSymKindVariable) continue;
    const char* n = s->name;
    const std::uint32_t length = s->nameLength;
    std::uint32_t i = 0;
    // The digits must follow the one or two underscores at once, so "_count" and "__x" stay as
    // they are.
    if (length >= 2 && n[0] == '_' && IsDigit(n[1]))
      i = 1;
    else if (length >= 3 && n[0] == '_' && n[1] == '_' && IsDigit(n[2]))
      i = 2;
    else
      continue;
    while (i < length && IsDigit(n[i])) ++i;
    // A second number goes only when digits follow the underscore: "_12_x" loses "_12" and becomes
    // "_x". A name that is nothing but prefix ends up empty.
    if (i + 1 < length && n[i] == '_' && IsDigit(n[i + 1])) {
      ++i;
      while (i < length && IsDigit(n[i])) ++i;
      if (i < length && n[i] == '_') ++i;
    }
    s->name = n + i;
    s->nameLength = static_cast<std::uint16_t>(length - i);
  }
}

ModuleRecord* SYMLOAD_FindModule(const char* name, std::uint32_t length) {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return nullptr;
  for (ModuleRecord* m = p->modules.head; m; m = static_cast<ModuleRecord*>(m->next)) {
    for (ModuleRecord* piece = m; piece; piece = piece->nextPiece) {
      // The first characters are compared before the whole text, which passes over many names
      // quickly. The length test keeps the first character of an empty name from being read.
      if (piece->nameLength == length && (length == 0 || piece->name[0] == name[0]) &&
          std::memcmp(piece->name, name, length) == 0)
        return piece;
    }
  }
  return nullptr;
}

void SYM_FoldTypes() {
  std::size_t* namedCount = nullptr;
  std::vector<TypeRecord*>& list = SYM_TypeIndexForFolding(&namedCount);
  std::size_t named = *namedCount;
  MarkStaticOnlyStructures(list, named);
  bool again = named != 0;
  // Dropping copies can make types that refer to them equal, so the passes repeat until a round
  // drops nothing. A round that drops something shortens the named part, so the loop ends.
  while (again) {
    CompleteFromNeighbours(list, named);
    again = DropEqualNeighbours(list, named);
  }
  *namedCount = named;
  SYM_InvalidateCaches();
}
