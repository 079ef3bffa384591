// Module type ranges: with PACK or FASTPACK the types of one module are
// collected in the builder's scratch type table and, when the module ends,
// merged into the program's types so that equal types are stored once;
// every reference to a scratch type is then redirected to its record.
#include <algorithm>
#include <string>

#include "core/host/diag.h"
#include "symbols/dwinfoint.h"
#include "symbols/dwline.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symtype.h"

namespace {

struct ModuleTypes {
  std::int64_t first = 0;  // 0: no range open
  std::int64_t last = 0;
  // The ends of the program's lists when the range opened.
  SymbolRecord* globalsTail = nullptr;
  SymbolRecord* localsTail = nullptr;
  TypeRecord* typesTail = nullptr;
};
ModuleTypes g_range;

bool Packing() { return ELF_Settings().packing != 0; }

SymbolRecord* After(SymbolRecord* tail, SymbolRecord* head) { return tail ? tail->next : head; }

// The record of a scratch type, or the type itself.
struct Redirect {
  TypeRecord* table;
  TypeRecord* const* map;
  std::uint32_t count;
  TypeRecord* operator()(TypeRecord* t) const {
    if (t >= table && t < table + count && map[t - table]) return map[t - table];
    return t;
  }
};

void RedirectSymbol(SymbolRecord* r, const Redirect& to) {
  if (r->kind == kSymKindFunction) {
    auto* f = static_cast<FunctionRecord*>(r);
    f->type = to(f->type);
  } else if (r->kind == kSymKindVariable || r->kind == kSymKindLabel) {
    // Globals carry their type behind the head; locals in the local form.
    auto* g = static_cast<GlobalRecord*>(r);
    g->type = to(g->type);
  }
}

void RedirectType(TypeRecord* t, const Redirect& to) {
  switch (t->kind) {
    case 1: case 11: case 12: case 16: case 17: case 20: case 23: case 25: case 26: case 28: case 30: case 31: case 64:
      t->first = to(static_cast<TypeRecord*>(t->first));
      break;
    case 4:
      if (auto* d = static_cast<TypeDimension*>(t->first)) d->element = to(d->element);
      break;
    default:
      break;
  }
  if (t->kind == 23 || t->kind == 25 || t->kind == 26 || t->kind == 31) t->containingClass = to(t->containingClass);
}

void RedirectMergedTypes(TypeRecord* table, TypeRecord* const* map, std::uint32_t count) {
  const Redirect to{table, map, count};
  if (DWARF_GlobalTypes()) {
    for (std::int64_t i = g_range.first; i <= g_range.last; ++i) {
      TypeRecord* t = DWARF_EntrySlot(i);
      if (t && to(t) != t) DWARF_SetEntrySlot(i, to(t));
    }
  }
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return;
  for (SymbolRecord* r = After(g_range.globalsTail, p->globals.head); r; r = r->next) RedirectSymbol(r, to);
  // Records made in the arena during the unit (declarations, the types
  // the merge stored) may point at scratch types.
  TypeRecord* t = g_range.typesTail ? static_cast<TypeRecord*>(g_range.typesTail->next) : p->types.head;
  for (; t; t = static_cast<TypeRecord*>(t->next)) RedirectType(t, to);
  for (SymbolRecord* r = After(g_range.localsTail, p->locals.head); r; r = r->next) {
    if (r->kind != kSymKindVariable) continue;
    auto* l = static_cast<LocalRecord*>(r);
    l->type = to(l->type);
  }
  const SymList<SymbolRecord>& externals = SYMLOAD_Externals();
  for (SymbolRecord* r = externals.head; r; r = r->next) {
    auto* l = static_cast<LocalRecord*>(r);
    l->type = to(l->type);
  }
}

void Merge() {
  std::uint32_t count = 0;
  if (SYMLOAD_TypeTableEntries(&count) && count) {
    SYMLOAD_ResolveTypeTableAliases();
    SYMLOAD_TransferTypeTable(&RedirectMergedTypes);
  }
  SYMLOAD_ResetScratch();
  g_range = ModuleTypes{};
}

}  // namespace

void DWARF_StartModuleTypes(std::uint32_t firstIndex, const char* moduleName) {
  if (!Packing() || g_range.first != 0) return;
  if (LOAD_Settings().diag) DIAG_Printf("Start Module Types %d %s\n", static_cast<int>(firstIndex), moduleName);
  SYMLOAD_ResetScratch();
  ProgramRecord* p = SYM_CurrentProgram();
  g_range.first = firstIndex ? firstIndex : 1;
  g_range.last = static_cast<std::int64_t>(firstIndex) - 1;
  g_range.globalsTail = p ? p->globals.tail : nullptr;
  g_range.localsTail = p ? p->locals.tail : nullptr;
  g_range.typesTail = p ? p->types.tail : nullptr;
}

void DWARF_EndModuleTypes(std::uint32_t indexAfterModule) {
  if (!Packing()) return;
  if (LOAD_Settings().diag)
    DIAG_Printf("End Module Types %d,%d\n", static_cast<int>(indexAfterModule), static_cast<int>(g_range.last));
  if (g_range.first == 0) {
    // Types outside a unit: merged as they are.
    Merge();
    return;
  }
  if (g_range.last < static_cast<std::int64_t>(indexAfterModule)) {
    g_range.last = static_cast<std::int64_t>(indexAfterModule) - 1;
  } else {
    // A placeholder beyond the unit: the entry table must cover the
    // section.  A unit named after a header keeps its range open while the
    // scratch table is less than half full, so that the next module's end
    // merges both.
    if (!DWARF_GlobalTypes()) LOAD_ErrWrongItem();
    const DwarfModule* m = DWARF_CurrentModule();
    if (m && !DWARF_IsSourceName(std::string(m->name, m->nameLength).c_str()) && SYMLOAD_TypeTableFill() < 50)
      return;
  }
  Merge();
}

void DWARF_FlushModuleTypes() {
  std::uint32_t count = 0;
  if (Packing() && SYMLOAD_TypeTableEntries(&count) && count) Merge();
}

void DWARF_ResetModuleTypes() { g_range = ModuleTypes{}; }

void DWARF_NotePlaceholder(std::int64_t index) {
  if (g_range.first != 0 && index > g_range.last) g_range.last = index;
}
