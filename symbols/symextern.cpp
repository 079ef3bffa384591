// Resolution of the external declarations a load collected: declared
// variables give the labels of the symbol table their kind, type and size.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/winstatus.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symsort.h"
#include "symbols/symtype.h"

namespace {

// The kind tells which record stands behind the pointer: a function keeps its type in
// FunctionRecord, and a record of another kind is read as a GlobalRecord.
TypeRecord* TypeOf(const SymbolRecord* r) {
  if (r->kind == kSymKindFunction) return static_cast<const FunctionRecord*>(r)->type;
  return static_cast<const GlobalRecord*>(r)->type;
}

void SetType(SymbolRecord* r, TypeRecord* type) {
  if (r->kind == kSymKindFunction)
    static_cast<FunctionRecord*>(r)->type = type;
  else
    static_cast<GlobalRecord*>(r)->type = type;
}

std::uint32_t SizeOf(const TypeRecord* t) { return t ? t->size : 0; }

// The prefix and postfix characters are off while the name sorts run.
class PlainNames {
 public:
  // The settings are global and SYM_SymbolNameOrder reads them, so clearing them makes the sorts
  // compare the full text. Saved() still gives the loader's prefix, and the destructor puts all of
  // them back, also when a sort throws.
  PlainNames() : saved_(SYM_NameSettings()) {
    SYM_NameSettings().prefix = SYM_NameSettings().prefix2 = SYM_NameSettings().postfix = 0;
  }
  ~PlainNames() { SYM_NameSettings() = saved_; }
  PlainNames(const PlainNames&) = delete;
  PlainNames& operator=(const PlainNames&) = delete;
  const SymNameSettings& Saved() const { return saved_; }

 private:
  SymNameSettings saved_;
};

struct Sorted {
  std::vector<SymbolRecord*> globals;
  std::vector<SymbolRecord*> externals;
};

Sorted SortedByName(bool withAbsoluteLabels) {
  Sorted s;
  ProgramRecord* p = SYM_CurrentProgram();
  for (SymbolRecord* g = p->globals.head; g; g = g->next)
    if (g->flags == kSymFlagsDefault && (withAbsoluteLabels || g->kind != kSymKindAbsoluteLabel)) s.globals.push_back(g);
  for (SymbolRecord* e = SYMLOAD_Externals().head; e; e = e->next) s.externals.push_back(e);
  // The order is by name, then kind, then start. The lookups bisect the globals and the grouping
  // compares neighbouring externals, so both need these sorts.
  SYM_QuickSortPointers(s.globals.data(), s.globals.size(), &SYM_SymbolNameOrder);
  SYM_QuickSortPointers(s.externals.data(), s.externals.size(), &SYM_SymbolNameOrder);
  return s;
}

// The first global whose name equals the text, ignoring case.
SymbolRecord* FindIgnoringCase(const std::vector<SymbolRecord*>& globals, const char* name, std::uint32_t length) {
  // The names are ordered by primary weight first, so a search by primary weight alone can bisect
  // them. The 0 is only a placeholder for the searched value. Of names that differ just in case,
  // the first in the list is returned.
  const auto at = std::lower_bound(globals.begin(), globals.end(), 0, [&](const SymbolRecord* g, int) {
    return SYM_CompareCollatedPrimary(g->name, g->nameLength, name, length) < 0;
  });
  if (at == globals.end() || SYM_CompareCollatedPrimary((*at)->name, (*at)->nameLength, name, length) != 0)
    return nullptr;
  return *at;
}

// Services the display after the first 10 items and then every 100.
void Pace(std::size_t done) {
  if (done == 10 || (done > 10 && (done - 10) % 100 == 0)) WIN_Service();
}

// The variable takes the type and the extent it gives.
void TakeType(SymbolRecord* symbol, TypeRecord* type) {
  SetType(symbol, type);
  // The end is inclusive: start 0x1000 and size 4 give end 0x1003. A type of size 0 leaves the old
  // end.
  if (type && type->size) symbol->end = symbol->start + type->size - 1;
}

}  // namespace

void SYMLOAD_ResolveExternals() {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p || !SYMLOAD_Externals().head || !p->globals.head) return;
  Sorted s;
  char prefix = 0;
  {
    PlainNames plain;
    prefix = plain.Saved().prefix;
    s = SortedByName(false);
  }
  std::size_t done = 0;
  for (std::size_t i = 0; i < s.externals.size();) {
    // Externals of one name: the largest type speaks for them.
    const SymbolRecord* external = s.externals[i];
    std::size_t j = i + 1;
    // Names join a group only when they are equal byte for byte. Of equal sizes the earlier
    // external stays.
    for (; j < s.externals.size() && s.externals[j]->nameLength == external->nameLength &&
           std::memcmp(s.externals[j]->name, external->name, external->nameLength) == 0;
         ++j)
      if (SizeOf(TypeOf(s.externals[j])) > SizeOf(TypeOf(external))) external = s.externals[j];
    i = j;
    Pace(++done);
    TypeRecord* type = TypeOf(external);
    const char* name = external->name;
    std::uint32_t length = external->nameLength;
    if (length && name[0] == '.') ++name, --length;
    SymbolRecord* prefixed = nullptr;
    if (prefix) {
      std::vector<char> text(length + 1);
      text[0] = prefix;
      std::memcpy(text.data() + 1, name, length);
      prefixed = FindIgnoringCase(s.globals, text.data(), length + 1);
    }
    SymbolRecord* plain = FindIgnoringCase(s.globals, name, length);
    SymbolRecord* symbol = nullptr;
    // A variable wins over a symbol of another kind; within the same rank the prefixed name wins
    // over the plain one.
    if (prefixed && prefixed->kind == kSymKindVariable) {
      symbol = prefixed;
    } else if (plain && plain->kind == kSymKindVariable) {
      symbol = plain;
    } else if (prefixed) {
      // With prefix '_' a label "_count" is called "count" from here on. The text stays as it is;
      // only pointer and length move.
      ++prefixed->name;
      --prefixed->nameLength;
      symbol = prefixed;
    } else {
      symbol = plain;
    }
    if (!symbol) continue;
    if (symbol->kind != kSymKindVariable) {
      if (external->kind != kSymKindVariable) continue;
      symbol->kind = kSymKindVariable;
      // An array declared without bounds gets its size from the extent of the label: 0x100 to
      // 0x127 gives 40 bytes. This needs an element of known size and a label that covers more
      // than one byte.
      if (type && type->kind == 4 && type->size == 0 && type->first &&
          SizeOf(static_cast<const TypeDimension*>(type->first)->element) && symbol->start < symbol->end) {
        type->size = symbol->end - symbol->start + 1;
        SYM_RenameSizedArray(type);
      }
      TakeType(symbol, type);
    } else if (SizeOf(TypeOf(symbol)) < SizeOf(type)) {
      // A symbol that is a variable already changes only for a larger type, so an incomplete
      // declaration does not replace a fuller one.
      TakeType(symbol, type);
    }
  }
}

void SYMLOAD_ResolveStabsExternals() {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p || !SYMLOAD_Externals().head || !p->globals.head) return;
  Sorted s;
  {
    PlainNames plain;
    s = SortedByName(true);
  }
  // All labels share this position and it only moves forward, so the externals are walked once in
  // total.
  std::size_t cursor = 0;
  std::size_t done = 0;
  for (SymbolRecord* g : s.globals) {
    Pace(++done);
    if (!(g->kind & kSymKindLabel)) continue;
    // The key is the text behind the first "__" that no digit follows.
    const char* key = nullptr;
    // The first "__" decides: "f__3int__x" has a digit behind it and gets no key, while
    // "file__count" gives "count".
    for (std::uint32_t k = 0; k + 1 < g->nameLength; ++k)
      if (g->name[k] == '_' && g->name[k + 1] == '_') {
        if (k + 2 < g->nameLength && g->name[k + 2] >= '0' && g->name[k + 2] <= '9') break;
        key = g->name + k + 2;
        break;
      }
    if (!key) continue;
    const auto keyLength = static_cast<std::uint32_t>(g->name + g->nameLength - key);
    bool matched = false;
    for (; cursor < s.externals.size(); ++cursor) {
      const SymbolRecord* e = s.externals[cursor];
      const int c = SYM_CompareCollatedPrimary(e->name, e->nameLength, key, keyLength);
      if (c > 0) break;
      if (c < 0 || e->kind != kSymKindVariable) continue;
      TypeRecord* type = TypeOf(e);
      // The first match makes the label a variable whatever the size of its type. Further
      // externals of that name must be larger to replace it.
      if (!matched) {
        g->kind = kSymKindVariable;
        TakeType(g, type);
        matched = true;
      } else if (SizeOf(type) > SizeOf(TypeOf(g))) {
        TakeType(g, type);
      }
    }
  }
}
