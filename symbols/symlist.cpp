// List models of list and tree windows: filling, sorting and merging the top
// level, expanding and collapsing entries, and their tree prefixes.
#include "symbols/symlist.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/host/strmem.h"
#include "core/winstatus.h"
#include "symbols/srclines.h"
#include "symbols/symbuild.h"
#include "symbols/symdisplay.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"
#include "symbols/symsrcline.h"
#include "window/winout.h"

namespace {

constexpr int kGrowth = 500;
// Walks along parent and next links end here (a damaged chain must not
// hang the window).
constexpr int kWalkGuard = 1 << 24;
constexpr std::size_t kNoRank = std::numeric_limits<std::size_t>::max();

// ---- Records and their modules ----------------------------------------------------------

// The first module up the parent links, starting with the record's parent.
const ModuleRecord* ModuleAbove(const SymbolRecord* record) {
  int guard = 0;
  for (const SymbolRecord* p = record ? record->parent : nullptr; p && guard < kWalkGuard; p = p->parent, ++guard)
    if (p->kind == kSymKindModule) return static_cast<const ModuleRecord*>(p);
  return nullptr;
}

// The module of an entry's record (a line record's through its source file).
const ModuleRecord* EntryModule(const ListItem& e) {
  if (const LineRecord* l = e.Line()) {
    if (!l->source) return nullptr;
    return ModuleAbove(l->source);
  }
  return ModuleAbove(e.Symbol());
}

// A module standing for a group of modules names the group's first one.
const ModuleRecord* OwnerOf(const ModuleRecord* m) { return m && m->primaryPiece ? m->primaryPiece : m; }

bool SeveralSpaces() { return SYMLOAD_SpaceQualified(); }
std::uint32_t SpaceOf(AccessWord access) { return access & kAccessSpaceMask; }

AccessWord LineAccess(const LineRecord& l) {
  if (SYMLOAD_ColumnsEnabled()) return SYM_LineRecordAccess(&l);
  if (l.source) return l.source->access;
  return SYMLOAD_DefaultProgramAccess();
}

struct Extent {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  AccessWord access = 0;
};

Extent ExtentOf(const ListItem& e) {
  if (const LineRecord* l = e.Line()) return Extent{l->start, l->end, LineAccess(*l)};
  if (const SymbolRecord* r = e.Symbol()) return Extent{r->start, r->end, r->access};
  return Extent{};
}

// The address filter of a fill: a record is taken when its start or its
// end lies in the range (and, with address spaces, in the range's space).
struct RangeFilter {
  const AddressValue* from = nullptr;
  const AddressValue* to = nullptr;

  bool Takes(const Extent& x) const {
    if (!from || !to) return true;
    const auto inside = [&](std::uint32_t a) { return a >= from->offset && a <= to->offset; };
    if (!inside(x.start) && !inside(x.end)) return false;
    return !SeveralSpaces() || SpaceOf(x.access) == SpaceOf(from->access);
  }
  bool Takes(const SymbolRecord& r) const { return Takes(Extent{r.start, r.end, r.access}); }
  bool Takes(const LineRecord& l) const { return Takes(Extent{l.start, l.end, LineAccess(l)}); }
};

// ---- Order -----------------------------------------------------------------------------------

const std::uint8_t* UpperFold() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
    return t;
  }();
  return table.data();
}

int CompareModules(const ModuleRecord* a, const ModuleRecord* b) {
  if (a == b) return 0;
  if (!a || !b) return a ? -1 : 1;  // records without a module go last
  if (SeveralSpaces() && SpaceOf(a->access) != SpaceOf(b->access))
    return SpaceOf(a->access) < SpaceOf(b->access) ? -1 : 1;
  if (a->start != b->start) return a->start < b->start ? -1 : 1;
  const int byName = STR_CompareIgnoreCase(a->name, b->name, UpperFold());
  return byName < 0 ? -1 : byName > 0 ? 1 : 0;
}

// The rank of a group of modules: the position in the module index of the
// first module of the group.  The merges write a group's records behind
// that module, so that every record finds its module also when the index
// orders modules of equal start otherwise than the sort.
class ModuleRanks {
 public:
  explicit ModuleRanks(const std::vector<ModuleRecord*>& modules) {
    for (std::size_t i = 0; i < modules.size(); ++i) rank_.emplace(OwnerOf(modules[i]), i);
  }
  std::size_t Of(const ListItem& e) const {
    const ModuleRecord* m = OwnerOf(EntryModule(e));
    const auto it = m ? rank_.find(m) : rank_.end();
    return it == rank_.end() ? kNoRank : it->second;
  }

 private:
  std::unordered_map<const ModuleRecord*, std::size_t> rank_;
};

struct Ranked {
  ListItem item;
  std::size_t rank = kNoRank;
};

// Sorts by group, then by the list order within the group.
void SortRanked(std::vector<Ranked>& v) {
  std::sort(v.begin(), v.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return SYMLIST_CompareByModule(a.item, b.item) < 0;
  });
}

std::vector<Ranked> RankEntries(const std::vector<ListItem>& entries, const ModuleRanks& ranks) {
  std::vector<Ranked> v;
  v.reserve(entries.size());
  for (const ListItem& e : entries) v.push_back(Ranked{e, ranks.Of(e)});
  SortRanked(v);
  return v;
}

ListItem Entry(const void* object, std::uint8_t kind, std::uint8_t flags) {
  ListItem e;
  e.object = object;
  e.kind = kind;
  e.flags = flags;
  return e;
}

// ---- Fills ----------------------------------------------------------------------------------

// Kinds 1 and 2: each module that has records, followed by its records.
void FillModulesWith(std::vector<ListItem>& out, const std::vector<ListItem>& records) {
  const auto& modules = SYM_Indexes().module.entries;
  out.reserve(records.size() + 2 * modules.size() + kGrowth);
  const std::vector<Ranked> sorted = RankEntries(records, ModuleRanks(modules));
  std::size_t k = 0;
  for (std::size_t m = 0; m < modules.size() && k < sorted.size(); ++m) {
    if (sorted[k].rank != m) continue;
    out.push_back(Entry(modules[m], kListItemModule, kListItemExpanded | kListItemExpandable));
    while (k < sorted.size() && sorted[k].rank == m) out.push_back(sorted[k++].item);
  }
}

void FillFunctions(std::vector<ListItem>& out, const RangeFilter& filter) {
  std::vector<ListItem> functions;
  for (const SymbolRecord* f : SYM_Indexes().function.entries)
    if (filter.Takes(*f)) functions.push_back(Entry(f, kListItemFunction, kListItemExpandable));
  FillModulesWith(out, functions);
}

void FillVariables(std::vector<ListItem>& out, const RangeFilter& filter) {
  std::vector<ListItem> variables;
  for (const SymbolRecord* v : SYM_Indexes().address.entries)
    if (v->kind == kSymKindVariable && filter.Takes(*v)) variables.push_back(Entry(v, kListItemVariable, 0));
  FillModulesWith(out, variables);
}

// Kind 4: each module, its functions, each function followed by its lines.
// The lines follow in the same order (by the module of their source file,
// then by address); a function takes the following lines up to its end.
// Lines of another module that lie before the function's start (lines that
// no function of their module took, such as those of modules without
// functions) are passed over instead of being shown under it.
void FillLines(std::vector<ListItem>& out, const RangeFilter& filter) {
  const SymIndexes& ix = SYM_Indexes();
  // The texts complete the line records (their line ranges) first.
  const std::vector<SourceFileRecord*> sources = ix.source;
  for (SourceFileRecord* s : sources)
    if (s->textCheck) SYM_LoadSourceText(s);
  const auto& modules = ix.module.entries;
  const ModuleRanks ranks(modules);
  std::vector<ListItem> lines, functions;
  for (const LineRecord* l : ix.line.entries)
    if (filter.Takes(*l)) lines.push_back(Entry(l, kListItemLine, 0));
  for (const SymbolRecord* f : ix.function.entries)
    if (filter.Takes(*f)) functions.push_back(Entry(f, kListItemFunction, kListItemExpanded | kListItemExpandable));
  out.reserve(lines.size() + 2 * (modules.size() + functions.size()) + kGrowth);
  const std::vector<Ranked> sortedLines = RankEntries(lines, ranks);
  const std::vector<Ranked> sortedFunctions = RankEntries(functions, ranks);
  std::size_t k = 0, l = 0;
  for (std::size_t m = 0; m < modules.size() && k < sortedFunctions.size(); ++m) {
    if (sortedFunctions[k].rank != m) continue;
    out.push_back(Entry(modules[m], kListItemModule, kListItemExpanded | kListItemExpandable));
    for (; k < sortedFunctions.size() && sortedFunctions[k].rank == m; ++k) {
      const ListItem& f = sortedFunctions[k].item;
      out.push_back(f);
      const std::uint32_t start = f.Symbol()->start, end = f.Symbol()->end;
      while (l < sortedLines.size() && sortedLines[l].rank != m && sortedLines[l].item.Line()->start < start) ++l;
      for (; l < sortedLines.size() && sortedLines[l].item.Line()->start <= end; ++l) out.push_back(sortedLines[l].item);
    }
  }
}

// Kinds 0, 3 and 5: the programs, or the modules that stand for themselves.
void FillTop(std::vector<ListItem>& out, int kind, const RangeFilter& filter) {
  const auto& modules = SYM_Indexes().module.entries;
  const int programs = SYM_ProgramCount();
  out.reserve(modules.size() + static_cast<std::size_t>(std::max(programs, 0)) + kGrowth);
  if (programs > 1 && kind != kListModelModules) {
    for (int i = 0; i < programs; ++i)
      if (const ProgramRecord* p = SYM_ProgramAt(i); p && filter.Takes(*p))
        out.push_back(Entry(p, kListItemProgram, kListItemExpandable));
    return;
  }
  for (const ModuleRecord* m : modules)
    if (!m->primaryPiece && filter.Takes(*m)) out.push_back(Entry(m, kListItemModule, kListItemExpandable));
}

// ---- Expansion ------------------------------------------------------------------------------

// Whether a record's parent is the module (or another module of its group).
bool ParentIsModule(const SymbolRecord* r, const ModuleRecord* module) {
  return r->parent && r->parent->kind == kSymKindModule &&
         OwnerOf(static_cast<const ModuleRecord*>(r->parent)) == OwnerOf(module);
}
// Whether a record's module (up its parents) is the module or of its group.
bool InModule(const SymbolRecord* r, const ModuleRecord* module) {
  return OwnerOf(ModuleAbove(r)) == OwnerOf(module);
}

void AddFunctionsOf(std::vector<ListItem>& out, const ModuleRecord* module, std::uint8_t flags) {
  for (const SymbolRecord* f : SYM_Indexes().function.entries)
    if (InModule(f, module)) out.push_back(Entry(f, kListItemFunction, flags));
}

void AddVariablesOf(std::vector<ListItem>& out, const ModuleRecord* module) {
  for (const SymbolRecord* v : SYM_Indexes().address.entries)
    if (v->kind == kSymKindVariable && InModule(v, module)) out.push_back(Entry(v, kListItemVariable, 0));
}

// The module's static variables: the local-index records of kind 8 without
// the local flag whose parent is the module.
void AddStaticsOf(std::vector<ListItem>& out, const ModuleRecord* module) {
  for (const SymbolRecord* s : SYM_Indexes().local)
    if (s->kind == kSymKindVariable && !(s->flags & kSymFlagLocal) && ParentIsModule(s, module))
      out.push_back(Entry(s, kListItemVariable, 0));
}

// Every global whose parent is the module: functions expandable, the rest
// as variables.
void AddGlobalsOf(std::vector<ListItem>& out, const ModuleRecord* module) {
  for (const SymbolRecord* g : SYM_Indexes().address.entries) {
    if (!ParentIsModule(g, module)) continue;
    if (g->kind == kSymKindFunction) out.push_back(Entry(g, kListItemFunction, kListItemExpandable));
    else out.push_back(Entry(g, kListItemVariable, 0));
  }
}

// The locals of a function: from its first local along the next links while
// the records are blocks of the function (its own scope, or blocks inside
// blocks) or records with the local flag.
void AddLocalsOf(std::vector<ListItem>& out, const SymbolRecord* function) {
  if (function->kind != kSymKindFunction) return;
  const SymbolRecord* first = static_cast<const FunctionRecord*>(function)->bodyBlock;
  if (!first) return;
  int guard = 0;
  for (const SymbolRecord* r = first; r && guard < kWalkGuard; r = r->next, ++guard) {
    const bool take = r->kind == kSymKindBlock
                          ? !r->parent || r->parent->kind != kSymKindFunction || r->parent == first->parent
                          : (r->flags & kSymFlagLocal) != 0;
    if (!take) break;
    // Every entry of a location list is an item.
    for (std::uint32_t i = 0, n = SYM_LocalEntryCount(r); i < n; ++i)
      if (const SymbolRecord* entry = SYM_LocalEntry(r, i)) out.push_back(Entry(entry, kListItemLocal, 0));
  }
}

// The line records within the function's range; false when the text of one
// of their sources could not be loaded.
bool AddLinesOf(std::vector<ListItem>& out, const SymbolRecord* function) {
  const SymIndexes& ix = SYM_Indexes();
  const bool spaces = SeveralSpaces();
  const auto& lines = ix.line.entries;
  for (;;) {
    out.clear();
    SourceFileRecord* pending = nullptr;
    // A sorted index of one space is searched from the function's start.
    const bool sorted = !spaces && !ix.unsorted;
    auto first = lines.begin();
    if (sorted)
      first = std::lower_bound(lines.begin(), lines.end(), function->start,
                               [](const LineRecord* l, std::uint32_t start) { return l->start < start; });
    for (auto it = first; it != lines.end(); ++it) {
      const LineRecord* l = *it;
      if (sorted && l->start > function->end) break;
      if (l->start < function->start || l->start > function->end) continue;
      if (spaces && SpaceOf(LineAccess(*l)) != SpaceOf(function->access)) continue;
      if (l->source && l->source->textCheck) {
        pending = l->source;
        break;
      }
      out.push_back(Entry(l, kListItemLine, 0));
    }
    if (!pending) return true;
    // The text completes the records of its source: load it and start again.
    if (SYM_LoadSourceText(pending) < 0 || pending->textCheck) return false;
  }
}

// Removes the run of entries after index that match, clears the flags of
// the entry and tells the owner.
template <class Match>
void Collapse(ListModel& model, int index, Match match, std::uint8_t clear) {
  const auto first = model.items.begin() + index + 1;
  const auto last = std::find_if_not(first, model.items.end(), match);
  const int n = static_cast<int>(last - first);
  model.items.erase(first, last);
  model.items[static_cast<std::size_t>(index)].flags &= static_cast<std::uint8_t>(~clear);
  if (model.onExpand) model.onExpand(model, index, -n);
}

// Inserts the children after the entry at position (index + skip), sets the
// flag of the entry and tells the owner where they went.
void Expand(ListModel& model, int index, int skip, const std::vector<ListItem>& children, std::uint8_t set) {
  const int n = static_cast<int>(children.size());
  if (SYMLIST_Reserve(model, model.Count() + n) < 0) return;
  const int after = index + skip;
  model.items.insert(model.items.begin() + after + 1, children.begin(), children.end());
  model.items[static_cast<std::size_t>(index)].flags |= set;
  if (model.onExpand) model.onExpand(model, after, n);
}

// The function entries directly after index.
int FunctionRun(const ListModel& model, int index) {
  int n = 0;
  for (int i = index + 1; i < model.Count() && model.items[static_cast<std::size_t>(i)].kind == kListItemFunction; ++i)
    ++n;
  return n;
}

void ExpandModule(ListModel& model, int index, int mode) {
  ListItem& e = model.items[static_cast<std::size_t>(index)];
  const auto* module = static_cast<const ModuleRecord*>(e.object);
  if (mode & 1) {
    if (e.flags & kListItemFunctionsShown) {
      Collapse(model, index, [](const ListItem& x) { return x.kind == kListItemFunction; }, kListItemFunctionsShown);
      return;
    }
    std::vector<ListItem> children;
    AddFunctionsOf(children, module, 0);
    Expand(model, index, 0, children, kListItemFunctionsShown);
    return;
  }
  if (e.flags & kListItemExpanded) {
    Collapse(model, index,
             [](const ListItem& x) { return x.kind != kListItemModule && x.kind != kListItemProgram; },
             kListItemExpanded | kListItemFunctionsShown);
    return;
  }
  std::vector<ListItem> children;
  int skip = 0;
  switch (model.kind) {
    case kListModelVariables:
      AddVariablesOf(children, module);
      skip = FunctionRun(model, index);
      break;
    case kListModelTree:
      AddGlobalsOf(children, module);
      AddStaticsOf(children, module);
      WIN_Service();  // the global index can be large
      break;
    case kListModelVariableTree:
      AddVariablesOf(children, module);
      AddStaticsOf(children, module);
      skip = FunctionRun(model, index);
      break;
    default:
      AddFunctionsOf(children, module, kListItemExpandable);
      break;
  }
  Expand(model, index, skip, children, kListItemExpanded);
}

void ExpandFunction(ListModel& model, int index) {
  const ListItem& e = model.items[static_cast<std::size_t>(index)];
  if (e.flags & kListItemExpanded) {
    Collapse(model, index, [](const ListItem& x) { return x.kind == kListItemLocal || x.kind == kListItemLine; },
             kListItemExpanded);
    return;
  }
  const SymbolRecord* function = e.Symbol();
  std::vector<ListItem> children;
  if (model.kind == kListModelTree) {
    AddLocalsOf(children, function);
  } else if (!AddLinesOf(children, function)) {
    return;
  }
  Expand(model, index, 0, children, kListItemExpanded);
}

void ExpandProgram(ListModel& model, int index) {
  const ListItem& e = model.items[static_cast<std::size_t>(index)];
  if (e.flags & kListItemExpanded) {
    Collapse(model, index, [](const ListItem& x) { return x.kind != kListItemProgram; }, kListItemExpanded);
    return;
  }
  const SymbolRecord* program = e.Symbol();
  std::vector<ListItem> children;
  for (const ModuleRecord* m : SYM_Indexes().module.entries)
    if (m->parent == program && !m->primaryPiece) children.push_back(Entry(m, kListItemModule, kListItemExpandable));
  WIN_Service();
  Expand(model, index, 0, children, kListItemExpanded);
}

// ---- Labels -----------------------------------------------------------------------------------

void PrintRecordName(const SymbolRecord* r) {
  if (r->kind == kSymKindModule || r->kind == kSymKindProgram)
    WIN_PutText(r->name, r->nameLength);
  else
    SYM_PrintDisplayName(r->name, r->nameLength);
}

void PrintLineLabel(const LineRecord& l) {
  if (l.source) WIN_PutText(l.source->name, l.source->nameLength);
  const bool columns = SYMLOAD_ColumnsEnabled();
  std::string text = "\\" + std::to_string(l.firstLine);
  if (columns && SYM_LineFirstColumn(&l) != 0xFFFF) text += "\\" + std::to_string(SYM_LineFirstColumn(&l));
  text += "--" + std::to_string(l.lastLine);
  if (columns && SYM_LineLastColumn(&l) != 0xFFFF) text += "\\" + std::to_string(SYM_LineLastColumn(&l));
  WIN_PutTextView(text);
}

void PrintVariableLabel(const SymbolRecord& v) {
  const SymbolRecord* parent = v.parent;
  if (parent && parent->kind != kSymKindModule) {
    const SymbolRecord* named = parent;
    int guard = 0;
    while (named && named->kind == kSymKindBlock && guard++ < kWalkGuard) named = named->parent;
    if (named) {
      PrintRecordName(named);
      WIN_PutChar('\\');
    }
  }
  PrintRecordName(&v);
}

void PrintLabel(const ListItem& item) {
  switch (item.kind) {
    case kListItemModule:
    case kListItemProgram:
      WIN_SetAttribute(kAttrPlainLabel);
      PrintRecordName(item.Symbol());
      break;
    case kListItemFunction:
      WIN_SetAttribute(kAttrFunctionLabel);
      PrintRecordName(item.Symbol());
      break;
    case kListItemLine:
      WIN_SetAttribute(kSrcAttrText);
      PrintLineLabel(*item.Line());
      break;
    case kListItemVariable:
      WIN_SetAttribute(kAttrPlainLabel);
      PrintVariableLabel(*item.Symbol());
      break;
    case kListItemLocal:
      WIN_SetAttribute(kAttrPlainLabel);
      PrintRecordName(item.Symbol());
      break;
    default:
      break;
  }
}

}  // namespace

// ---- Interface ----------------------------------------------------------------------------------

ListModel& SYMLIST_InitListModel(ListModel& model, int kind, ListExpandCallback onExpand) {
  std::vector<ListItem>().swap(model.items);
  model.kind = kind;
  model.fillStamp = 0;
  model.onExpand = std::move(onExpand);
  return model;
}

int SYMLIST_Reserve(ListModel& model, int n) {
  if (n < 0) return 0;
  if (model.items.capacity() >= static_cast<std::size_t>(n)) return 0;
  try {
    model.items.reserve(static_cast<std::size_t>(n) + kGrowth);
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const std::length_error&) {
    return -1;
  }
  return 1;
}

int SYMLIST_InsertItems(ListModel& model, int index, int n) {
  if (index < 0 || index >= model.Count()) return 0;
  if (n > 0) {
    if (n > std::numeric_limits<int>::max() - model.Count() || SYMLIST_Reserve(model, model.Count() + n) < 0) return 1;
    model.items.insert(model.items.begin() + index + 1, static_cast<std::size_t>(n), ListItem{});
  } else if (n < 0) {
    const long long after = model.Count() - index - 1;
    const auto removed = static_cast<std::ptrdiff_t>(std::min(-static_cast<long long>(n), after));
    const auto at = model.items.begin() + index + 1;
    model.items.erase(at, at + removed);
  }
  return 1;
}

const ListItem* SYMLIST_GetItem(const ListModel& model, int index, AddressValue* from, AddressValue* to) {
  if (index < 0 || index >= model.Count()) return nullptr;
  const ListItem& e = model.items[static_cast<std::size_t>(index)];
  Extent x = ExtentOf(e);
  if (e.kind == kListItemModule) {
    const auto* m = static_cast<const ModuleRecord*>(e.object);
    if (m && (m->primaryPiece || m->nextPiece)) {
      x.start = 0xFFFFFFFFu;
      x.end = 0;
    }
  }
  if (from) *from = AddressValue{x.start, x.access};
  if (to) *to = AddressValue{x.end, x.access};
  return &e;
}

const SymbolRecord* SYMLIST_GetItemObject(const ListModel& model, int index) {
  if (index < 0 || index >= model.Count()) return nullptr;
  return model.items[static_cast<std::size_t>(index)].Symbol();
}

int SYMLIST_FillModel(ListModel& model, const AddressValue* from, const AddressValue* to) {
  if (model.items.capacity() != 0 && model.fillStamp == SYM_SymbolGeneration()) return 0;
  if (model.kind < kListModelModules || model.kind > kListModelVariableTree) return 0;
  static bool filling = false;
  if (filling) return 0;
  struct Busy {
    Busy() { filling = true; }
    ~Busy() { filling = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
  } busy;
  const RangeFilter filter{from, to};
  std::vector<ListItem> out;
  try {
    switch (model.kind) {
      case kListModelFunctions: FillFunctions(out, filter); break;
      case kListModelVariables: FillVariables(out, filter); break;
      case kListModelLines: FillLines(out, filter); break;
      default: FillTop(out, model.kind, filter); break;
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  model.items.swap(out);
  model.fillStamp = SYM_SymbolGeneration();
  return 1;
}

int SYMLIST_ExpandItems(ListModel& model, int index, int mode) {
  if (index < 0 || index >= model.Count()) return 0;
  try {
    switch (model.items[static_cast<std::size_t>(index)].kind) {
      case kListItemModule: ExpandModule(model, index, mode); break;
      case kListItemFunction: ExpandFunction(model, index); break;
      case kListItemProgram: ExpandProgram(model, index); break;
      default: break;
    }
  } catch (const std::bad_alloc&) {
    // Nothing changed: the children are collected before the model is touched.
  }
  return 1;
}

int SYMLIST_Indentation(std::uint8_t kind) {
  switch (kind) {
    case kListItemModule: return 2;
    case kListItemFunction:
    case kListItemVariable: return 4;
    case kListItemLine:
    case kListItemLocal: return 6;
    default: return 0;
  }
}

void SYMLIST_DrawItemPrefix(const ListItem& item, int width) {
  const int column = WIN_Cursor().column;
  if (item.kind != 0) {
    WIN_PutCellRepeated(kListIndentCell, SYMLIST_Indentation(item.kind));
    if (!(item.flags & kListItemExpandable)) {
      WIN_PutCellRepeated(kListIndentCell, 2);
    } else if (item.flags & kListItemExpanded) {
      WIN_PutCell(kListMarkerExpanded);
      WIN_PutCell(kListMarkerSecond | kListTreeGlyph);
    } else {
      WIN_PutCell(kListMarkerCollapsed);
      WIN_PutCell(kListMarkerSecond | kListTreeGlyph);
    }
  }
  if (width <= 0) return;
  const std::uint32_t attribute = WIN_Cursor().attribute;
  PrintLabel(item);
  const int end = column + width;
  // A label that filled its field exactly was not cut: no mark then.
  if (WIN_Cursor().column > end) {
    WIN_SetColumn(end - 1);
    WIN_PutChar(static_cast<std::uint8_t>(kSymCutMark));
  }
  WIN_SetAttribute(attribute);
  if (WIN_Cursor().column < end) WIN_SetColumn(end);
}

int SYMLIST_CompareByModule(const ListItem& a, const ListItem& b) {
  if (const int byModule = CompareModules(EntryModule(a), EntryModule(b))) return byModule;
  const std::uint32_t sa = ExtentOf(a).start, sb = ExtentOf(b).start;
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

void SYM_FreeAndClear(std::vector<ListItem>& items) { std::vector<ListItem>().swap(items); }
