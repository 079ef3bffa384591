// Post-load fix-ups of a program read from DWARF: module ranges from their
// functions, folding of range records, declaration links, module display
// names, duplicate merges and the "return" pseudo-variable of functions.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/winstatus.h"
#include "symbols/dwinfoint.h"
#include "symbols/dwline.h"
#include "symbols/dwtype.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symcallsite.h"
#include "symbols/symfold.h"
#include "symbols/symindex.h"
#include "symbols/symtype.h"

namespace {

// These two record kinds stand in for a real type: their first pointer leads on to the type they
// declare.
constexpr std::uint8_t kKindDefinitionLink = 28;
constexpr std::uint8_t kKindMemberDeclaration = 31;
// Caps walks along type chains, so a chain that loops back on itself still ends.
constexpr int kChainMax = 1000;

bool IsDeclaration(const TypeRecord* t) {
  return t && (t->kind == kKindDefinitionLink || t->kind == kKindMemberDeclaration);
}

// The first type behind a chain of links and declaration records (null
// when the chain ends).
TypeRecord* BehindDeclarations(TypeRecord* t) {
  // If the cap is reached while still on a declaration, the next line returns null, so callers see
  // a looping chain exactly as they see one that ends without a type.
  for (int n = 0; t && IsDeclaration(t) && n < kChainMax; ++n) t = static_cast<TypeRecord*>(t->first);
  return IsDeclaration(t) ? nullptr : t;
}

// The size of a type through its aliases.
std::uint32_t TypeSize(const TypeRecord* t) {
  // Kind 12 is the alias kind. A null type gives 0, which callers read as "size unknown" and then
  // leave the record's end alone.
  for (int n = 0; t && t->kind == 12 && n < kChainMax; ++n) t = static_cast<const TypeRecord*>(t->first);
  return t ? t->size : 0;
}

// The return type of a function's type (null: none).
TypeRecord* ReturnType(const FunctionRecord* f) {
  // A function's type has kind 11, and its first pointer is the return type. With another kind,
  // first means something else, hence the check before the cast.
  const TypeRecord* t = f->type;
  if (!t || t->kind != 11) return nullptr;
  return static_cast<TypeRecord*>(t->first);
}

// Shares the text of the type's name instead of copying it, so that text must outlive the record.
// An unnamed source leaves the record's own name in place.
void Rename(SymbolRecord* r, const TypeRecord* from) {
  if (!from || from->nameLength == 0) return;
  r->name = from->name;
  r->nameLength = from->nameLength;
}

// ---- Declaration links ----

// An unnamed declaration record takes name and target from its target.
void NameFromTarget(TypeRecord* record) {
  // The target is found through containingClass, with at most one further hop when that target is
  // itself an unnamed member declaration. Copying first as well lets BehindDeclarations continue
  // along the target's chain. A record that points to itself is left as it is.
  if (!record || record->nameLength || record->kind != kKindMemberDeclaration) return;
  TypeRecord* target = record->containingClass;
  if (target && !target->nameLength && target->kind == kKindMemberDeclaration) target = target->containingClass;
  if (!target || target == record) return;
  record->name = target->name;
  record->nameLength = target->nameLength;
  record->first = target->first;
}

// Resolves a function in two stages: a definition link directly on the function is followed first,
// then a declaration found either as the return type or as the type itself. In the second stage
// NameFromTarget must come before Rename and BehindDeclarations, because it fills the name and the
// first pointer that those two read.
void LinkFunction(FunctionRecord* f, TypeRecord* predefinedFunction, TypeRecord* firstDefault) {
  if (f->type && f->type->kind == kKindDefinitionLink) {
    Rename(f, f->type);
    f->type = BehindDeclarations(f->type);
  }
  // Null here means that the definition link led nowhere; the function then keeps its new name but
  // has no type.
  TypeRecord* type = f->type;
  if (!type) return;
  if (type->kind == 11 && IsDeclaration(static_cast<TypeRecord*>(type->first))) {
    auto* record = static_cast<TypeRecord*>(type->first);
    NameFromTarget(record);
    Rename(f, record);
    TypeRecord* found = BehindDeclarations(record);
    // What lies behind the declaration decides the repair. A complete function type replaces the
    // function's type. Anything else is a plain return type and is written into the existing type
    // record, so each function sharing that record sees the change.
    if (found && found->kind == 11) {
      f->type = found;
    } else if (found) {
      type->first = found;
    } else {
      // The default function type returns the program's first default type.
      f->type = predefinedFunction;
      (void)firstDefault;
    }
  } else if (IsDeclaration(type)) {
    NameFromTarget(type);
    Rename(f, type);
    TypeRecord* found = BehindDeclarations(type);
    f->type = found ? found : predefinedFunction;
  }
}

// Serves globals and locals alike. The name is taken over even when nothing lies behind the
// declaration; in that case the type stays the declaration record.
template <class R>
void LinkVariable(R* v) {
  if (!IsDeclaration(v->type)) return;
  Rename(v, v->type);
  TypeRecord* found = BehindDeclarations(v->type);
  if (found) v->type = found;
}

void DeclarationLinks(ProgramRecord* p) {
  TypeRecord* predefined = DWARF_DefaultFunctionType();
  const BasicTypeTable& basic = DWARF_PublishedBasicTypes();
  for (SymbolRecord* r = p->globals.head; r; r = r->next) {
    if (r->kind == kSymKindFunction) LinkFunction(static_cast<FunctionRecord*>(r), predefined, basic[0]);
    if (r->kind == kSymKindVariable) LinkVariable(static_cast<GlobalRecord*>(r));
  }
  // Locals whose kind 20 type points to a declaration are handled in two passes. Several locals
  // can share one such type record: patching it at the first local would hide the declaration from
  // the others, and they would miss their names. In the second pass an already patched record
  // comes back from BehindDeclarations unchanged.
  std::vector<LocalRecord*> references;
  for (SymbolRecord* r = p->locals.head; r; r = r->next) {
    if (r->kind != kSymKindVariable) continue;
    auto* l = static_cast<LocalRecord*>(r);
    if (IsDeclaration(l->type)) {
      LinkVariable(l);
    } else if (l->type && l->type->kind == 20 && IsDeclaration(static_cast<TypeRecord*>(l->type->first))) {
      Rename(l, static_cast<TypeRecord*>(l->type->first));
      references.push_back(l);
    }
  }
  for (LocalRecord* l : references) {
    TypeRecord* found = BehindDeclarations(static_cast<TypeRecord*>(l->type->first));
    if (found) l->type->first = found;
  }
}

// ---- Module ranges ----

DwarfModule* Unit(SymbolRecord* r) {
  // The kind is the only guard for the downcast, so every access to unit data goes through here.
  // Once OwnersTakeOver has reset the kinds to kSymKindModule, this returns null for those
  // records, so the range steps must run before that.
  return r && r->kind == kDwarfUnitModuleKind ? static_cast<DwarfModule*>(r) : nullptr;
}
// A unit without a primary piece owns itself. The lookup goes one level only, which is why
// NewRangeRecord links new pieces to the owner and not to another piece.
DwarfModule* OwnerOf(DwarfModule* m) { return Unit(m->primaryPiece) ? Unit(m->primaryPiece) : m; }
// The placedAtZero field doubles as the "absorbed" mark, so a unit that arrives with it set
// already counts as absorbed.
bool Absorbed(const DwarfModule* m) { return m->unit.placedAtZero != 0; }
void SetAbsorbed(DwarfModule* m, bool on) { m->unit.placedAtZero = on ? 1 : 0; }

// Adds a further range of a unit as a module record of its own and hangs it at the end of the
// owner's piece chain.
DwarfModule* NewRangeRecord(DwarfModule* module, const SymbolRecord& function) {
  // Copying into a plain ModuleRecord drops the unit data. Room for it is therefore requested in
  // the call below, constructed in place, and filled with just the fields a piece needs.
  ModuleRecord tmpl = *module;
  tmpl.start = function.start;
  tmpl.end = function.end;
  ModuleRecord* r = SYMLOAD_AddModuleCopy(tmpl, "", 0, sizeof(DwarfUnitData));
  auto* m = static_cast<DwarfModule*>(r);
  new (&m->unit) DwarfUnitData();
  m->name = module->name;
  m->nameLength = module->nameLength;
  m->loadedFileIndex = module->loadedFileIndex;
  m->unit.language = module->unit.language;
  m->unit.compDir = module->unit.compDir;
  m->unit.fullPath = module->unit.fullPath;
  DwarfModule* owner = OwnerOf(module);
  m->primaryPiece = owner;
  ModuleRecord* tail = owner;
  for (int n = 0; tail->nextPiece && n < 1000000; ++n) tail = tail->nextPiece;
  tail->nextPiece = m;
  return m;
}

// Builds ranges for units that came without one. Ends are inclusive: the first function gives the
// unit its range, and later ones either lie inside a range, extend one they touch, or start a new
// record.
void RangesFromFunctions(ProgramRecord* p) {
  for (SymbolRecord* r = p->globals.head; r; r = r->next) {
    // A function whose start is one past its end covers no bytes and must not create a range.
    if (r->kind != kSymKindFunction || r->start == r->end + 1) continue;
    DwarfModule* m = Unit(r->parent);
    if (!m || m->unit.hasRange) continue;
    // A start of 0xFFFFFFFF means "no range yet" throughout these steps.
    if (m->start == 0xFFFFFFFFu) {
      m->start = r->start;
      m->end = r->end;
      continue;
    }
    if (r->start >= m->start && r->end <= m->end) continue;
    bool extended = false;
    // Tries the owner and each of its pieces. With a range 0x100-0x1FF, a function at 0x200-0x23F
    // touches the end and stretches it to 0x23F; one at 0xC0-0xFF moves the start down to 0xC0;
    // one at 0x300-0x33F fits neither case and gets its own record.
    for (ModuleRecord* x = OwnerOf(m); x && !extended; x = x->nextPiece) {
      DwarfModule* range = Unit(x);
      if (!range || OwnerOf(range) != OwnerOf(m) || range->start == 0xFFFFFFFFu) continue;
      if (range->start <= r->start && range->end >= r->end) {
        extended = true;
      } else if (range->end + 1 >= r->start && range->end < r->end && range->start <= r->start) {
        range->end = r->end;
        extended = true;
      } else if (range->start <= r->end + 1 && range->start > r->start && range->end >= r->end) {
        range->start = r->start;
        extended = true;
      }
    }
    if (!extended) NewRangeRecord(m, *r);
  }
}

// Joins ranges of the same owner that are neighbours in sorted order. Absorbed records are only
// marked here; OwnersTakeOver unlinks them. The sort matters because each range is compared with
// just the last live one before it, so a live range of another owner in between prevents a join.
void FoldRanges(ProgramRecord* p) {
  if (p->modules.count < 2) return;
  SymbolRecord* tail = nullptr;
  // With overlays the ranges are ordered by space first.
  p->modules.head = static_cast<ModuleRecord*>(
      DWARF_Sections().overlayState == 3 ? SYMLOAD_SortListBySpace(p->modules.count, p->modules.head, &tail)
                                         : SYMLOAD_SortListByAddress(p->modules.count, p->modules.head, &tail));
  p->modules.tail = static_cast<ModuleRecord*>(tail);
  DwarfModule* previous = nullptr;
  for (ModuleRecord* x = p->modules.head; x; x = static_cast<ModuleRecord*>(x->next)) {
    DwarfModule* r = Unit(x);
    if (!r) continue;
    const bool hasOwner = OwnerOf(r) != r;
    if (!Absorbed(r) && r->start != 0xFFFFFFFFu) {
      DwarfModule* owner = OwnerOf(r);
      // An owner without a range takes over that of the first live piece met, and the piece is no
      // longer needed.
      if (owner != r && owner->start == 0xFFFFFFFFu) {
        owner->start = r->start;
        owner->end = r->end;
        owner->access = r->access;
        SetAbsorbed(r, true);
        DWARF_Flags().unitsMerged = true;
      } else if (previous && !Absorbed(previous) && OwnerOf(previous) == owner) {
        // The range lies within the previous one. The owner's record has to survive, so if the
        // current record is the owner, it takes the previous range and the piece is absorbed
        // instead.
        if (previous->end >= r->end) {
          if (hasOwner) {
            SetAbsorbed(r, true);
          } else {
            r->start = previous->start;
            r->end = previous->end;
            SetAbsorbed(previous, true);
          }
          DWARF_Flags().unitsMerged = true;
        } else if (r->start > previous->end && r->start - previous->end - 1 <= 4) {
          previous->end = r->end;
          if (hasOwner) {
            SetAbsorbed(r, true);
          } else {
            r->start = previous->start;
            SetAbsorbed(previous, true);
          }
          DWARF_Flags().unitsMerged = true;
        }
      }
    } else if (r->start == 0xFFFFFFFFu && hasOwner) {
      SetAbsorbed(r, true);
    }
    if (!Absorbed(r)) previous = r;
  }
  // An owner can still be marked absorbed while one of its pieces is live. The first such piece in
  // list order hands over its range and takes the mark; further pieces then find a live owner and
  // stay separate.
  for (ModuleRecord* x = p->modules.head; x; x = static_cast<ModuleRecord*>(x->next)) {
    DwarfModule* r = Unit(x);
    if (!r || Absorbed(r)) continue;
    DwarfModule* owner = OwnerOf(r);
    if (owner != r && Absorbed(owner)) {
      owner->start = r->start;
      owner->end = r->end;
      owner->access = r->access;
      SetAbsorbed(r, true);
      SetAbsorbed(owner, false);
    }
  }
}

// Symbols and source files of a range record or merged unit go to its owner;
// absorbed records leave the module list; the others lose the range flag.
void OwnersTakeOver(ProgramRecord* p) {
  // Works through Unit, so it has to run before the kinds are reset at the end of this function.
  auto reparent = [](SymbolRecord* r) {
    DwarfModule* m = Unit(r->parent);
    if (m && OwnerOf(m) != m) r->parent = OwnerOf(m);
  };
  for (SymbolRecord* r = p->locals.head; r; r = r->next) reparent(r);
  for (SymbolRecord* r = p->globals.head; r; r = r->next) reparent(r);
  for (SourceFileRecord* s = p->sources.head; s; s = static_cast<SourceFileRecord*>(s->next)) reparent(s);
  for (ModuleRecord* x = p->modules.head; x; x = static_cast<ModuleRecord*>(x->next)) {
    DwarfModule* r = Unit(x);
    if (!r || OwnerOf(r) == r) continue;
    DwarfModule* owner = OwnerOf(r);
    // An owner with pieces must stay in the list, since symbols now point to it. If it spans the
    // whole address space, that range is turned into the "no range" form.
    SetAbsorbed(owner, false);
    if (owner->start == 0 && owner->end == 0xFFFFFFFFu) {
      owner->start = 0xFFFFFFFFu;
      owner->end = 0;
    }
  }
  ModuleRecord* previous = nullptr;
  std::uint32_t count = 0;
  for (ModuleRecord* x = p->modules.head; x;) {
    auto* next = static_cast<ModuleRecord*>(x->next);
    DwarfModule* r = Unit(x);
    // Only absorbed pieces are unlinked. A unit that owns itself stays even when it carries the
    // mark.
    if (r && OwnerOf(r) != r && Absorbed(r)) {
      if (previous)
        previous->next = next;
      else
        p->modules.head = next;
      r->unit.one = 0;  // marks the record as removed for the chains below
    } else {
      previous = x;
      ++count;
    }
    x = next;
  }
  p->modules.tail = previous;
  p->modules.count = count;
  // Removed pieces leave their chains too; the others lose the range flag.
  for (ModuleRecord* x = p->modules.head; x; x = static_cast<ModuleRecord*>(x->next)) {
    // The link moves on only when the next piece stays, so several removed pieces in a row are all
    // skipped. Removed records keep their own nextPiece, which makes this possible.
    ModuleRecord* link = x;
    for (int n = 0; link && link->nextPiece && n < 1000000; ++n) {
      DwarfModule* piece = Unit(link->nextPiece);
      if (piece && piece->unit.one == 0)
        link->nextPiece = link->nextPiece->nextPiece;
      else
        link = link->nextPiece;
    }
  }
  for (ModuleRecord* x = p->modules.head; x; x = static_cast<ModuleRecord*>(x->next))
    if (Unit(x)) x->kind = kSymKindModule;
}

// ---- Module names ----

std::string_view FileName(std::string_view name) {
  // Accepts both separators, so paths from either kind of host work.
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}
// Cuts at the last dot: "a.tab.c" becomes "a.tab".
std::string_view UpToDot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Returns a view into the given name, never a copy, so callers can store its pointer. For a source
// "src/net/io.c", rules 1 and 2 give "io", rule 3 "io.c", rule 4 "net/io" and rule 5 the full
// name. Rule 2 keeps the extension of names that are not sources.
std::string_view DisplayPart(std::string_view name, int rule, bool sourceName) {
  switch (rule) {
    case 1: return UpToDot(FileName(name));
    case 2: return sourceName ? UpToDot(FileName(name)) : FileName(name);
    case 3: return FileName(name);
    case 4: {
      const std::size_t slash = name.find_last_of("/\\");
      // A slash at position 0 has nothing before it, and slash - 1 would wrap around to a search
      // of the whole name.
      if (slash == std::string_view::npos || slash == 0) return UpToDot(name);
      const std::size_t before = name.find_last_of("/\\", slash - 1);
      const std::string_view tail = before == std::string_view::npos ? name : name.substr(before + 1);
      return UpToDot(tail);
    }
    default: return name;
  }
}

// Gives each module the shortest form that is unique among the modules still undecided. "y.c" is
// settled as "y" by rule 1, while "a/x.c" and "b/x.c" clash up to rule 3 and become "a/x" and
// "b/x" under rule 4. Range pieces are left out, as they would clash with their owner.
void ModuleNames(ProgramRecord* p) {
  if (ELF_Settings().modulePath) return;
  std::vector<ModuleRecord*> marked;
  for (ModuleRecord* x = p->modules.head; x; x = static_cast<ModuleRecord*>(x->next)) {
    if (x->primaryPiece) continue;
    if (std::string_view(x->name, x->nameLength) == "Global") continue;
    marked.push_back(x);
  }
  for (int rule = 1; rule <= 5 && !marked.empty(); ++rule) {
    std::map<std::string_view, int> count;
    std::vector<std::string_view> part(marked.size());
    for (std::size_t i = 0; i < marked.size(); ++i) {
      const std::string_view name(marked[i]->name, marked[i]->nameLength);
      part[i] = DisplayPart(name, rule, DWARF_IsSourceName(std::string(name).c_str()));
      ++count[part[i]];
    }
    std::vector<ModuleRecord*> still;
    for (std::size_t i = 0; i < marked.size(); ++i) {
      // Under the last rule, clashing modules simply keep their full names, so the loop ends with
      // every module settled.
      if (count[part[i]] > 1 && rule < 5) {
        still.push_back(marked[i]);
        continue;
      }
      marked[i]->name = part[i].data();
      marked[i]->nameLength = static_cast<std::uint16_t>(part[i].size());
    }
    marked.swap(still);
  }
  // Terminators are written only after all names are chosen, because the views used for comparison
  // point into the same text. The text must be writable, with room for one character after the
  // name.
  for (ModuleRecord* x = p->modules.head; x; x = static_cast<ModuleRecord*>(x->next)) {
    if (!x->primaryPiece) {
      const_cast<char*>(x->name)[x->nameLength] = 0;
    }
  }
  // Pieces share the owner's name, so they are updated once the owner's final name is set.
  for (ModuleRecord* x = p->modules.head; x; x = static_cast<ModuleRecord*>(x->next)) {
    if (x->primaryPiece) {
      x->name = x->primaryPiece->name;
      x->nameLength = x->primaryPiece->nameLength;
    }
  }
}

// ---- Duplicates and the "return" variable ----

bool StartsWith(const SymbolRecord* r, std::string_view prefix) {
  return std::string_view(r->name, r->nameLength).substr(0, prefix.size()) == prefix;
}

// Whether a label names the function: the function's name cut at its last
// "(" or "<", or a label beginning with "__".  In the Itanium style every
// label names it but a local one that gcc made from the name with a number
// alone ("inner.0" of a nested function): the function keeps its own name
// there, while a copy such as "f.constprop.0" is named by its label.
bool LabelNamesFunction(const SymbolRecord* f, const SymbolRecord* label) {
  std::string_view name(f->name, f->nameLength);
  if (DWARF_Flags().demanglingStyle == 0x4000) {
    const std::string_view l(label->name, label->nameLength);
    // The size test demands at least one character after the dot, so "inner." does not count as
    // numbered.
    const bool numbered = l.size() > name.size() + 1 && l.substr(0, name.size()) == name && l[name.size()] == '.' &&
                          l.find_first_not_of("0123456789", name.size() + 1) == std::string_view::npos;
    return !numbered;
  }
  // The test for 't' also catches names such as "f(int) const". A name that merely ends in 't' has
  // no "(" and stays whole.
  if (!name.empty() && (name.back() == ')' || name.back() == 't')) {
    const std::size_t cut = name.rfind('(');
    if (cut != std::string_view::npos) name = name.substr(0, cut);
  } else if (!name.empty() && name.back() == '>') {
    const std::size_t cut = name.rfind('<');
    if (cut != std::string_view::npos) name = name.substr(0, cut);
  }
  return std::string_view(label->name, label->nameLength) == name || StartsWith(label, "__");
}

// Adds a local named "return" to the function's body block, so that block must exist. Aliases are
// followed only to test the kind of the result; the variable keeps the declared type, alias
// included. Its code range runs from three below the body's end to the function's end.
void AddReturnVariable(FunctionRecord* f) {
  TypeRecord* result = ReturnType(f);
  const TypeRecord* resolved = result;
  for (int n = 0; resolved && resolved->kind == 12 && n < kChainMax; ++n)
    resolved = static_cast<const TypeRecord*>(resolved->first);
  if (!resolved || resolved->kind == 13 || resolved->kind == 6 || resolved->kind == 7) return;
  if (!f->bodyBlock) return;
  SymbolRecord* scope = f->bodyBlock;
  LocalRecord t;
  t.kind = kSymKindVariable;
  t.flags = 0x14;
  t.start = 2;
  t.end = 2;
  t.access = 0;
  t.type = result;
  t.parent = scope;
  t.codeStart = f->bodyBlock->end - 3;
  t.codeEnd = f->end;
  SYMLOAD_AddScopedLocal(t, "return", 6, scope);
}

// Requires the globals sorted by address, because each search stops at the first record with a
// different start. Records are only marked as removed during the scan, and the list is linked anew
// at the end, so indexes stay valid throughout.
void MergeDuplicates(ProgramRecord* p) {
  std::vector<SymbolRecord*> globals;
  for (SymbolRecord* r = p->globals.head; r; r = r->next) globals.push_back(r);
  std::vector<bool> removed(globals.size(), false);
  const bool noMerge = ELF_Settings().noMerge;
  for (std::size_t i = 0; i < globals.size(); ++i) {
    if (removed[i]) continue;
    SymbolRecord* r = globals[i];
    // An unnamed function looks for a label's name even when merging is switched off.
    if (r->kind == kSymKindFunction && DWARF_Flags().readDwarf2 && (r->nameLength == 0 || !noMerge)) {
      for (std::size_t j = i + 1; j < globals.size() && globals[j]->start == r->start; ++j) {
        if (removed[j]) continue;
        SymbolRecord* o = globals[j];
        if (o->kind == kSymKindFunction) {
          removed[j] = true;
          continue;
        }
        if (o->kind != kSymKindLabel) continue;
        // For a named function, a label with exactly two leading underscores is passed over while
        // another record at the same address follows, so that a later label gets a chance first.
        if (r->nameLength && StartsWith(o, "__") && j + 1 < globals.size() && globals[j + 1]->start == r->start &&
            !(std::string_view(o->name, o->nameLength).substr(0, 3) == "___"))
          continue;
        if (r->nameLength == 0 || LabelNamesFunction(r, o)) {
          r->name = o->name;
          r->nameLength = o->nameLength;
          // One of three or more leading underscores is dropped: "___f" becomes "__f".
          if (r->nameLength && StartsWith(o, "___")) {
            ++r->name;
            --r->nameLength;
          }
          removed[j] = true;
          break;
        }
      }
    }
    if (r->kind == kSymKindFunction) AddReturnVariable(static_cast<FunctionRecord*>(r));
    if (r->kind == kSymKindVariable) {
      auto* v = static_cast<GlobalRecord*>(r);
      if (!noMerge) {
        const std::string_view name(r->name, r->nameLength);
        for (std::size_t j = i + 1; j < globals.size() && globals[j]->start == r->start; ++j) {
          SymbolRecord* o = globals[j];
          if (removed[j] || o->kind != kSymKindVariable) continue;
          const std::string_view other(o->name, o->nameLength);
          // A mangled name cannot begin with the plain name, so an Itanium name of the form
          // "_Z...E" at the same address is accepted without the prefix test.
          const bool mangled = DWARF_Flags().demanglingStyle == 0x4000 && other.substr(0, 2) == "_Z" &&
                               !other.empty() && other.back() == 'E';
          if (other.substr(0, name.size()) != name && !mangled) continue;
          std::string_view taken = other;
          // A "$" followed by digits alone is cut off: "count$12" is taken as "count".
          if (o->flags == 66 && other.size() > name.size()) {
            const std::size_t dollar = other.rfind('$');
            if (dollar != std::string_view::npos && dollar + 1 < other.size() &&
                other.find_first_not_of("0123456789", dollar + 1) == std::string_view::npos)
              taken = other.substr(0, dollar);
          }
          // Looks at the character just after the plain name. With "x" and "x.5" or "x@v" the
          // record keeps "x"; otherwise it adopts the other name. The other record is removed in
          // both cases.
          const char after = taken.size() > name.size() ? taken[name.size()] : 0;
          if (after != '.' && after != '@') {
            r->name = taken.data();
            r->nameLength = static_cast<std::uint16_t>(taken.size());
          }
          if (r->flags & 0x01) r->parent = o->parent;
          removed[j] = true;
        }
      }
      // Ends are inclusive: a start of 0x1000 and a size of 4 give 0x1003. A size of 0 would put
      // the end before the start, so it is skipped.
      const std::uint32_t size = TypeSize(v->type);
      if (size) r->end = r->start + size - 1;
    }
  }
  SymbolRecord* previous = nullptr;
  std::uint32_t count = 0;
  p->globals.head = nullptr;
  for (std::size_t i = 0; i < globals.size(); ++i) {
    if (removed[i]) continue;
    if (previous)
      previous->next = globals[i];
    else
      p->globals.head = globals[i];
    previous = globals[i];
    ++count;
  }
  if (previous) previous->next = nullptr;
  p->globals.tail = previous;
  p->globals.count = count;
}

// The length of a compiler prefix of a C++ local name under GHS: "_" or
// "__", digits, optionally "_" and digits, then "_" or "__" (0: none).
std::size_t GhsLocalPrefix(std::string_view n) {
  // "__12_3_x" has two underscores, digits up to index 4, a second number up to index 6 and one
  // more underscore, so 7 is returned and "x" remains. "_12x" has no underscore after its digits
  // and gives 0.
  std::size_t i = 0;
  while (i < n.size() && i < 2 && n[i] == '_') ++i;
  if (i == 0) return 0;
  const auto digits = [&n](std::size_t at) {
    std::size_t j = at;
    while (j < n.size() && n[j] >= '0' && n[j] <= '9') ++j;
    return j;
  };
  std::size_t j = digits(i);
  if (j == i) return 0;
  // Digits followed by "_" and a non-digit: only the prefix up to the
  // digits goes.
  if (j + 1 < n.size() && n[j] == '_' && !(n[j + 1] >= '0' && n[j + 1] <= '9')) return j;
  if (j + 1 < n.size() && n[j] == '_') {
    const std::size_t k = digits(j + 1);
    if (k > j + 1) j = k;
  }
  if (j < n.size() && n[j] == '_') {
    ++j;
    if (j < n.size() && n[j] == '_') ++j;
    // A prefix that makes up the whole name is not counted, so a name never becomes empty.
    return j < n.size() ? j : 0;
  }
  return 0;
}

// The length of an MRI prefix: "__" and digits (0: none).
std::size_t MriPrefix(std::string_view n) {
  // "__3abc" gives 3 and leaves "abc"; "__12" gives 0, since nothing would remain.
  if (n.size() < 3 || n[0] != '_' || n[1] != '_' || !(n[2] >= '0' && n[2] <= '9')) return 0;
  std::size_t j = 2;
  while (j < n.size() && n[j] >= '0' && n[j] <= '9') ++j;
  return j < n.size() ? j : 0;
}

// Moves the start of the name without touching the text, so other records sharing it are
// unaffected. The length must not exceed the name's.
void DropPrefix(SymbolRecord* r, std::size_t length) {
  r->name += length;
  r->nameLength = static_cast<std::uint16_t>(r->nameLength - length);
}

}  // namespace

// Runs the steps in a fixed order, since each relies on earlier results: types are linked before
// sizes are read, ranges are folded before modules are named, and symbol names are trimmed and
// globals sorted before duplicates are compared.
void DWARF_FixUpProgram() {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p) return;
  // 1. Section ends, when the program has attribute entries.
  if (p->attributes.count) {
    for (RangeRecord* s = p->sections.head; s; s = static_cast<RangeRecord*>(s->next)) {
      AttributeEntry a;
      a.start = s->end + 1;
      a.value = 0;
      a.access = s->access;
      SYMLOAD_AddAttribute(a);
    }
  }
  if (DWARF_Flags().declarationLinks || DWARF_HasDeclarations()) DeclarationLinks(p);
  WIN_Service();
  RangesFromFunctions(p);
  FoldRanges(p);
  OwnersTakeOver(p);
  WIN_Service();
  if (DWARF_Flags().readDwarf2) ModuleNames(p);
  if (ELF_Settings().compiler != 0) {
    for (SymbolRecord* r = p->globals.head; r; r = r->next) {
      // The length test keeps a name that is only "_" from becoming empty.
      if ((r->kind == kSymKindFunction || r->kind == kSymKindVariable) && r->nameLength > 1 && r->name[0] == '_') {
        ++r->name;
        --r->nameLength;
      }
    }
    if (DWARF_Flags().cppUnit) {
      for (SymbolRecord* r = p->locals.head; r; r = r->next)
        if (r->kind == kSymKindVariable)
          if (const std::size_t n = GhsLocalPrefix(std::string_view(r->name, r->nameLength))) DropPrefix(r, n);
    }
  }
  if (ELF_Settings().cfront || (ELF_Settings().compiler != 0 && DWARF_Flags().cppUnit)) {
    SYM_CfrontTrimLocalNames();
    SYM_CfrontTrimEnumNames();
  }
  SYMLOAD_CompleteTypes(0);
  SYMLOAD_ResolveExternals();
  SYMLOAD_ResolveDeclaredCallTargets(p);
  // Sizes are read only after SYMLOAD_CompleteTypes has run.
  for (SymbolRecord* r = p->globals.head; r; r = r->next) {
    if (r->kind != kSymKindVariable) continue;
    const std::uint32_t size = TypeSize(static_cast<GlobalRecord*>(r)->type);
    if (size) r->end = r->start + size - 1;
  }
  WIN_Service();
  if (p->globals.count > 1) {
    SymbolRecord* tail = nullptr;
    p->globals.head = SYMLOAD_SortListByAddress(p->globals.count, p->globals.head, &tail);
    p->globals.tail = tail;
  }
  MergeDuplicates(p);
  WIN_Service();
  for (SymbolRecord* r = p->locals.head; r; r = r->next) {
    if (r->kind != kSymKindVariable) continue;
    auto* l = static_cast<LocalRecord*>(r);
    // Only locals with a bit of 0x60 set get an end from their size. The "return" variables are
    // created with flags 0x14, which share no bit with 0x60, so their start and end are not
    // treated as a range.
    if (r->flags & 0x60) {
      const std::uint32_t size = TypeSize(l->type);
      if (size) r->end = r->start + size - 1;
    }
    // Each entry is judged by its own flags, but all use the size of the local's one type.
    if (l->entries)
      for (LocalEntry& e : *l->entries)
        if (e.flags & 0x60)
          if (const std::uint32_t size = TypeSize(l->type)) e.end = e.start + size - 1;
    // Skipping three characters of "___this" leaves "this", four characters long.
    if ((r->flags & 0x80) && DWARF_Flags().cppUnit && std::string_view(r->name, r->nameLength) == "___this") {
      r->name += 3;
      r->nameLength = 4;
    }
  }
  // 16. MRI names.
  if (ELF_Settings().mriNames) {
    for (SymbolRecord* r = p->locals.head; r; r = r->next)
      if (const std::size_t n = MriPrefix(std::string_view(r->name, r->nameLength))) DropPrefix(r, n);
    for (SymbolRecord* r = p->globals.head; r; r = r->next)
      if (r->flags & 0x04)
        if (const std::size_t n = MriPrefix(std::string_view(r->name, r->nameLength))) DropPrefix(r, n);
  }
}

// The result points into the module's own name and is not terminated at its end, so callers must
// use the length, and the pointer is valid only as long as that name. "src/io.c" gives "io" if it
// counts as a source name; "lib/io.o" gives "io.o" if it does not.
const char* DWARF_ModuleBaseName(ModuleRecord* module, std::uint32_t* length) {
  const std::string_view name(module->name, module->nameLength);
  const std::string_view part = DisplayPart(name, 2, DWARF_IsSourceName(std::string(name).c_str()));
  *length = static_cast<std::uint32_t>(part.size());
  return part.data();
}
