/*
 * Names and sizes type records, finds equal ones by hash, and moves the types of a load out of the
 * loader's table. Names are built from the names of the base types, so a type whose base is
 * unnamed waits until the base has its name. SYMLOAD_InitTypeHash has to run before
 * SYMLOAD_InternType can share equal types. SYMLOAD_ResolveTypeTableAliases belongs before
 * SYMLOAD_TransferTypeTable, which reads the links it leaves in the entries. Language, key mode,
 * numbering and hash live in one global state that each of these steps shares, so none of them may
 * run at the same time as another.
 */
#include "symbols/symtype.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/host/state.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"

namespace {

// Bounds the recursion of SYM_EnsureTypeName, which would not end on types that lead back to
// themselves.
constexpr int kNamingDepthMax = 100;
// Limit for base name and class name together in a pointer to member; beyond it "XXL" stands in
// for the class.
constexpr std::size_t kTypeNameMax = 3996;
// A mask of five language bits. Any one of them makes array names show both bounds instead of the
// element count.
constexpr std::uint32_t kLanguageBounds = 0x1AC;
constexpr std::uint32_t kLanguageJava = 0x40;

// State shared by naming, comparison and hash. The reset replaces it as a whole, which also drops
// the hash with its pointers to records.
struct TypeState {
  std::uint32_t anonymous = 0;
  std::uint32_t language = 1;
  TypeRecord* missing = nullptr;
  int depth = 0;
  // The type hash.
  std::vector<TypeRecord*> hash;
  // How types are told apart: 1 ignores names, 3 takes a name alone as proof where there is one,
  // and above 1 only the first and last of more than two members are compared.
  std::uint32_t mode = 0;
  // The pair last found equal (ends cycles).
  const TypeRecord* equalA = nullptr;
  const TypeRecord* equalB = nullptr;
};
TypeState g_t;

void TypeReset() { g_t = TypeState{}; }
KvnResetRegistration g_typeReset(TypeReset);

bool Named(const TypeRecord* t) { return t && t->nameLength != 0; }

// The type whose name a derived type's name is built on. Arrays reach it through their dimension,
// the other kinds directly. Null means there is none, and the name then starts with "void".
TypeRecord* BaseOf(const TypeRecord* t) {
  switch (t->kind) {
    case 1: case 11: case 16: case 17: case 20: case 25: case 26:
      return static_cast<TypeRecord*>(t->first);
    case 4: case 27:
      return t->first ? static_cast<TypeDimension*>(t->first)->element : nullptr;
    default:
      return nullptr;
  }
}

std::string Decimal(std::int64_t v) { return std::to_string(v); }

// Arrays complete their bounds or their size from the element type.
void CompleteArray(TypeRecord* t) {
  auto* d = static_cast<TypeDimension*>(t->first);
  if (!d || !d->element) return;
  const std::uint32_t elementSize = d->element->size;
  // An upper bound of all ones with lower bound 0 means an open array. A size of 40 with elements
  // of 4 gives the upper bound 9; an element without size leaves the array open and avoids the
  // division by zero.
  if (t->size && d->upper == 0xFFFFFFFFu && d->lower == 0) {
    if (elementSize) d->upper = t->size / elementSize - 1;
  } else if (t->size == 0) {
    // Bounds 0 to 9 with elements of 4 give 40. For an open array the count wraps to 0 in 32 bits,
    // so the size stays 0.
    t->size = (d->upper - d->lower + 1) * elementSize;
  }
}

void CompleteSubrange(TypeRecord* t) {
  const auto* b = static_cast<const TypeBounds*>(t->first);
  if (t->size == 0 && b && b->indexType) t->size = b->indexType->size;
}

// The size rule of the completion passes; false when an array stays without
// size because its element has none yet.
bool CompleteSize(TypeRecord* t) {
  if (t->size != 0) return true;
  if (t->kind == 4 && t->first) {
    const auto* d = static_cast<const TypeDimension*>(t->first);
    const std::uint32_t elementSize = d->element ? d->element->size : 0;
    t->size = (d->upper - d->lower + 1) * elementSize;
    const std::uint32_t pad = (t->count >> 8) & 0xFF;
    if (t->size && pad) t->size += pad - 1;
    // Only a missing element size asks for another pass. An open array with a sized element also
    // stays at 0, but repeating would not change that.
    return !(t->size == 0 && elementSize == 0);
  }
  if (t->kind == 14) CompleteSubrange(t);
  return true;
}

void StoreName(TypeRecord* t, const std::string& name) {
  const char* copy = nullptr;
  // The length kept is the one SYMLOAD_StoreBytes returns, which need not be that of the string
  // passed in.
  t->nameLength = SYMLOAD_StoreBytes(&copy, name.data(), static_cast<std::uint32_t>(name.size()));
  t->name = copy;
}

}  // namespace

TypeRecord* SYM_MissingBaseType() { return g_t.missing; }
// Structs, unions and enums draw from one counter: after a reset a struct and then a union become
// struct_@1 and union_@2.
void SYM_ResetTypeNumbering() { g_t.anonymous = 0; }
void SYM_SetTypeLanguage(std::uint32_t bits) { g_t.language = bits ? bits : 1; }

// Returns 0 only when the base has no name yet, and leaves that base in g_t.missing; the caller
// names it and calls again. The numbered kinds do not get that far, so a repeated call does not
// use up a second number.
std::size_t SYM_MakeTypeName(TypeRecord* t, std::string& out) {
  out.clear();
  switch (t->kind) {
    case 6: out = "struct_@" + Decimal(++g_t.anonymous); return out.size();
    case 7: out = "union_@" + Decimal(++g_t.anonymous); return out.size();
    case 9: out = "enum_@" + Decimal(++g_t.anonymous); return out.size();
    case 14: case 24: CompleteSubrange(t); out = "range"; return out.size();
    case 21: out = "xtract"; return out.size();
    case 29: out = "string"; return out.size();
    case 30: out = "bit"; return out.size();
    case 1: case 4: case 11: case 16: case 17: case 20: case 25: case 26: case 27: break;
    default: out = "?"; return out.size();
  }
  // Without a dimension there is neither element nor bound to print, and the code below reads
  // both.
  if ((t->kind == 4 || t->kind == 27) && !t->first) {
    out = "?";
    return out.size();
  }
  TypeRecord* base = BaseOf(t);
  std::string baseName = "void";
  if (base) {
    if (!Named(base)) {
      g_t.missing = base;
      return 0;
    }
    baseName.assign(base->name, base->nameLength);
  }
  // Has to come before the bounds are printed, since it may be what fills in the upper bound.
  if (t->kind == 4 || t->kind == 27) CompleteArray(t);
  bool functionTail = false;
  // A function's name ends in three characters that must move behind what is added here. "int ()"
  // is cut to "int", a pointer adds " (*", and the tail ")()" closes it as "int (*)()". An array
  // of five of these becomes "int (* [5])()".
  if (!baseName.empty() && baseName.back() == ')' && baseName.size() > 3) {
    baseName.resize(baseName.size() - 3);
    functionTail = true;
  }
  out = baseName;
  const bool java = (g_t.language & kLanguageJava) != 0;
  // Bounds 1 to 10 print as "[1..10]" in languages that show both, otherwise as the upper bound
  // plus one. The sum is made in 64 bits, so an open bound does not print as 0. A plain Java array
  // gets "[]".
  const auto bounds = [&](bool upperForJava) {
    const auto* d = static_cast<const TypeDimension*>(t->first);
    out += " [";
    if (g_t.language & kLanguageBounds)
      out += Decimal(static_cast<std::int32_t>(d->lower)) + ".." + Decimal(static_cast<std::int32_t>(d->upper));
    else if (!java || upperForJava)
      out += Decimal(static_cast<std::int64_t>(d->upper) + 1);
    out += "]";
  };
  const auto className = [&]() -> std::string {
    const TypeRecord* c = t->containingClass;
    return Named(c) ? std::string(c->name, c->nameLength) : std::string("void");
  };
  switch (t->kind) {
    case 1:
      out += " ";
      // Only a pointer straight to a function opens the parenthesis. A pointer to such a pointer
      // finds it still open in the shortened base name and gives "int (* *)()".
      if (functionTail && base && base->kind == 11) out += "(";
      out += "*";
      break;
    case 4: bounds(false); break;
    case 27:
      bounds(true);
      out += ":" + Decimal(static_cast<const BitArrayDimension*>(t->first)->bitWidth);
      break;
    case 11: out += " ()"; break;
    case 16: out += " file"; break;
    case 17: out += " set"; break;
    case 20:
      if (!java) out += " &";
      break;
    case 25:
    case 26: {
      const std::string cls = className();
      out += t->kind == 25 ? " " : "";
      // For class C, kind 25 gives "int C::*", and kind 26 on "int ()" gives "int (C::*)()",
      // closed by the common tail below.
      if (baseName.size() + cls.size() > kTypeNameMax) {
        out += "XXL";
      } else {
        if (t->kind == 26) out += " (";
        out += cls + "::*";
      }
      break;
    }
    default: break;
  }
  if (functionTail) out += ")()";
  return out.size();
}

// For an array whose size was set afterwards. The upper bound is opened again so that
// CompleteArray works it out from the size: 80 with elements of 4 gives 19 and the name "int
// [20]". The old name has to go first, as SYM_EnsureTypeName leaves named types alone.
void SYM_RenameSizedArray(TypeRecord* t) {
  if (!t || t->kind != 4) return;
  if (auto* d = static_cast<TypeDimension*>(t->first); d && d->lower == 0) d->upper = 0xFFFFFFFFu;
  CompleteArray(t);
  t->name = "";
  t->nameLength = 0;
  SYM_EnsureTypeName(t);
}

void SYM_EnsureTypeName(TypeRecord* t) {
  if (!t || Named(t) || g_t.depth >= kNamingDepthMax) return;
  ++g_t.depth;
  std::string name;
  if (SYM_MakeTypeName(t, name) == 0) {
    // Names the base first, and through the same recursion whatever that base needs. If the base
    // is still unnamed afterwards, as at the depth limit, the type is called "?".
    SYM_EnsureTypeName(g_t.missing);
    if (SYM_MakeTypeName(t, name) == 0) name = "?";
  }
  --g_t.depth;
  StoreName(t, name);
}

// ---- Structural hash and comparison -----------------------------------------------------------

namespace {

std::uint32_t NameHash(const char* name, std::uint32_t length) {
  // Takes length, last character and the first four bytes, or just the first below four. "int"
  // gives 93 + 116 * 683 + 105 = 79426. Names that differ only in the middle collide and are told
  // apart by the comparison.
  std::uint32_t h = length * 31u;
  if (!length) return h;
  h += static_cast<std::uint8_t>(name[length - 1]) * 683u;
  if (length < 4) return h + static_cast<std::uint8_t>(name[0]);
  std::uint32_t w;
  std::memcpy(&w, name, 4);
  return h + w;
}

const TypeRecord* Target(const TypeRecord* t) { return static_cast<const TypeRecord*>(t->first); }

bool ComparesMembers(std::uint32_t count) { return g_t.mode > 1 && count > 2; }

}  // namespace

// Whatever goes in here must also be compared by SYM_TypeEqual, or equal types would land in
// different slots. Array bounds and members are left out; types differing only there share a slot
// chain and the comparison separates them.
std::uint32_t SYM_TypeHash(const TypeRecord* t, int depth) {
  if (!t) return 0;
  const std::uint32_t nameHash = g_t.mode == 1 ? 0 : NameHash(t->name, t->nameLength);
  // In this mode the comparison accepts an equal name alone, so size and kind may not change the
  // hash.
  if (g_t.mode == 3 && t->nameLength) return nameHash;
  std::uint32_t h = nameHash + t->size * 653u + t->kind * 1277u;
  // Each nesting level takes two off the depth. Starting at 6, the type and three levels of
  // targets count, the last by name, size and kind only.
  if (depth < 2) return h;
  switch (t->kind) {
    case 1: case 11: case 12: case 15: case 16: case 17: case 20: case 28: case 64:
      return h + t->count * 17u + SYM_TypeHash(Target(t), depth - 2) * 1531u;
    case 4: case 27:
      if (t->first) h += SYM_TypeHash(static_cast<const TypeDimension*>(t->first)->element, depth - 2) * 7u;
      return h;
    case 6: case 7: case 9:
      return h + t->count * 17u;
    case 23: case 25: case 26: case 31:
      return h + SYM_TypeHash(Target(t), depth - 2) * 4133u;
    default:
      return h;
  }
}

namespace {
// Returns 0 for equal and nonzero for different, like memcmp.
int TypeEqualNested(const TypeRecord* a, const TypeRecord* b, int depth);
}  // namespace

// The pair found equal last is remembered during one comparison only: kept
// from an earlier one it could vouch for types changed or freed since.
int SYM_TypeEqual(const TypeRecord* a, const TypeRecord* b, int depth) {
  g_t.equalA = g_t.equalB = nullptr;
  return TypeEqualNested(a, b, depth);
}

namespace {
int TypeEqualNested(const TypeRecord* a, const TypeRecord* b, int depth) {
  if (a == b) return 0;
  if (!a || !b) return 1;  // one absent
  if (a == g_t.equalA && b == g_t.equalB) return 0;
  if (g_t.mode != 1) {
    if (a->nameLength != b->nameLength || std::memcmp(a->name, b->name, a->nameLength) != 0) return 1;
    if (g_t.mode == 3 && a->nameLength) return 0;
  }
  if (a->kind != b->kind || a->size != b->size) return 1;
  // Past the depth limit types count as equal once name, kind and size agree. This ends the walk
  // through structs that point to themselves.
  if (depth < 1) return 0;
  int result = 0;
  switch (a->kind) {
    case 1: case 11: case 12: case 15: case 16: case 17: case 20: case 28: case 64:
      result = a->count != b->count || TypeEqualNested(Target(a), Target(b), depth - 2) != 0;
      break;
    case 4:
    case 27: {
      const auto* x = static_cast<const TypeDimension*>(a->first);
      const auto* y = static_cast<const TypeDimension*>(b->first);
      // Two missing dimensions are equal, a single one is a difference.
      if (!x || !y) {
        result = x != y;
        break;
      }
      result = x->lower != y->lower || x->upper != y->upper || TypeEqualNested(x->element, y->element, depth - 2) != 0;
      if (!result && a->kind == 27)
        result = static_cast<const BitArrayDimension*>(x)->bitWidth != static_cast<const BitArrayDimension*>(y)->bitWidth;
      break;
    }
    case 6:
    case 7: {
      if (a->count != b->count || (a->flags & kTypeFlagClassHeader) != (b->flags & kTypeFlagClassHeader)) {
        result = 1;
        break;
      }
      const auto* x = static_cast<const TypeMember*>(a->first);
      const auto* y = static_cast<const TypeMember*>(b->first);
      if (!x || !y) {
        result = x != y;
        break;
      }
      for (std::uint32_t i = 0; i < a->count && !result; ++i) {
        // With five members only those at 0 and 4 are compared in the modes above 1.
        if (ComparesMembers(a->count) && i != 0 && i + 1 != a->count) continue;
        const TypeMember& m = x[i];
        const TypeMember& n = y[i];
        if (m.bitSize != n.bitSize || m.nameLength != n.nameLength) {
          result = 1;
        } else if ((m.access & kMemberDeclaredOnly) && (n.access & kMemberDeclaredOnly)) {
          // Members that are only declared are told apart by their qualified name and not by
          // position; a missing name counts as an empty one.
          result = std::strcmp(m.qualifiedName ? m.qualifiedName : "", n.qualifiedName ? n.qualifiedName : "") != 0;
        } else if (m.bitPosition != n.bitPosition) {
          result = 1;
        }
        if (!result) result = std::memcmp(m.name, n.name, m.nameLength) != 0;
        // Member types are followed no deeper than 2, which keeps large classes affordable: the
        // member's type in full, its target by name, kind and size. A type missing on one side is
        // not a difference.
        if (!result && m.type && n.type) result = TypeEqualNested(m.type, n.type, std::min(depth - 2, 2)) != 0;
      }
      break;
    }
    case 9: {
      if (a->count != b->count) {
        result = 1;
        break;
      }
      const auto* x = static_cast<const TypeEnumerator*>(a->first);
      const auto* y = static_cast<const TypeEnumerator*>(b->first);
      // Serves for both lists, as the count words have just been found equal.
      const std::uint32_t n = SYM_EnumeratorCount(a);
      if (!x || !y) {
        result = x != y;
        break;
      }
      for (std::uint32_t i = 0; i < n && !result; ++i) {
        if (ComparesMembers(n) && i != 0 && i + 1 != n) continue;
        result = x[i].value != y[i].value || x[i].nameLength != y[i].nameLength ||
                 std::memcmp(x[i].name, y[i].name, x[i].nameLength) != 0;
      }
      break;
    }
    case 25: case 26:
      result = TypeEqualNested(a->containingClass, b->containingClass, depth - 2) != 0 ||
               TypeEqualNested(Target(a), Target(b), depth - 2) != 0;
      break;
    case 23: case 31:
      result = TypeEqualNested(Target(a), Target(b), depth - 2) != 0;
      break;
    default:
      break;
  }
  // Stored after the nested pairs, so the outer pair is the one kept. If the next member has the
  // same two types, the test at the top ends that comparison at once.
  if (!result) {
    g_t.equalA = a;
    g_t.equalB = b;
  }
  return result;
}
}  // namespace

void SYMLOAD_CompleteTypes(std::uint32_t languageBits) {
  ProgramRecord* p = SYM_CurrentProgram();
  if (!p || !p->types.head) return;
  SYM_SetTypeLanguage(languageBits);
  g_t.depth = 0;
  bool complete = true;
  std::string name;
  for (TypeRecord* t = p->types.head; t; t = static_cast<TypeRecord*>(t->next)) {
    if (!Named(t)) {
      // Naming also completes the bounds or size of arrays and subranges, so unnamed types need no
      // call of CompleteSize here.
      std::size_t n = SYM_MakeTypeName(t, name);
      if (n == 0) {
        SYM_EnsureTypeName(g_t.missing);
        n = SYM_MakeTypeName(t, name);
      }
      if (n) StoreName(t, name);
    } else if (t->size == 0 && !CompleteSize(t)) {
      complete = false;
    }
  }
  // An element may follow its array in the list. Take int [2][3][4] with the outer array first:
  // the walk above sizes the innermost to 16, the first pass here the middle one to 48, the second
  // the outer one to 96. Deeper nesting in that order keeps size 0.
  for (int pass = 0; pass < 2 && !complete; ++pass) {
    complete = true;
    for (TypeRecord* t = p->types.head; t; t = static_cast<TypeRecord*>(t->next))
      if (t->size == 0 && !CompleteSize(t)) complete = false;
  }
}

void SYMLOAD_InitTypeHash(std::uint32_t expected, std::uint32_t mode) {
  // Used from 2000001 to 50000000 expected; smaller and larger loads get another size. The probe
  // step of 9337 must share no factor with any of these sizes, or a search would come back to
  // slots it has already seen.
  std::uint32_t size = 100003;
  if (expected >= 200000001u)
    size = 2750159;
  else if (expected >= 50000001u)
    size = 1000003;
  else if (expected < 2000001u)
    size = 32779;
  try {
    g_t.hash.assign(size, nullptr);
  } catch (const std::bad_alloc&) {
    LOAD_Error("#load_memov");
  }
  g_t.mode = mode;
  SYMLOAD_ClearHashOverflow();
}

void SYMLOAD_FreeTypeHash() {
  // Swapping with an empty vector gives the memory back, which clear() need not do. An empty table
  // also tells SYMLOAD_InternType to add types without a search.
  std::vector<TypeRecord*>().swap(g_t.hash);
  if (SYMLOAD_HashOverflowCount()) {
    SYMLOAD_ClearHashOverflow();
    LOAD_Warning("#load_hashovr");
  }
}

namespace {
constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
// Searches the type hash: the equal stored type, or null with the empty slot
// that ended the search in *slotOut (kNoSlot when the probes ran out).
TypeRecord* ProbeTypeHash(const TypeRecord& tmpl, std::uint32_t* slotOut) {
  constexpr int kDepth = 6;
  constexpr std::uint32_t kProbes = 30;
  constexpr std::uint32_t kStep = 9337;
  auto& table = g_t.hash;
  const auto size = static_cast<std::uint32_t>(table.size());
  // Divides by the table size, so callers have to rule out an empty table first.
  std::uint32_t slot = SYM_TypeHash(&tmpl, kDepth) % size;
  for (std::uint32_t probe = 0; probe < kProbes; ++probe) {
    TypeRecord* stored = table[slot];
    // Entries are not taken out one by one, so an empty slot proves that no equal type lies
    // further along this chain.
    if (!stored) {
      *slotOut = slot;
      return nullptr;
    }
    // Cheap tests come first to spare most of the structural comparisons. Mode 3 skips kind and
    // size, because there an equal name decides.
    if (stored->nameLength == tmpl.nameLength &&
        (g_t.mode == 3 || (stored->kind == tmpl.kind && stored->size == tmpl.size)) &&
        SYM_TypeEqual(stored, &tmpl, kDepth) == 0)
      return stored;
    slot = static_cast<std::uint32_t>((static_cast<std::uint64_t>(slot) + kStep) % size);
  }
  // After 30 occupied slots the search gives up. The type is then treated as new, and the count
  // leads to one warning when the table is freed.
  SYMLOAD_CountHashOverflow();
  *slotOut = kNoSlot;
  return nullptr;
}
}  // namespace

TypeRecord* SYMLOAD_InternType(const TypeRecord& tmpl) {
  // Without a table each call adds a record, equal or not.
  if (g_t.hash.empty()) return SYMLOAD_AddNamedType(tmpl, tmpl.name, tmpl.nameLength);
  std::uint32_t slot = kNoSlot;
  if (TypeRecord* stored = ProbeTypeHash(tmpl, &slot)) return stored;
  TypeRecord* r = SYMLOAD_AddNamedType(tmpl, tmpl.name, tmpl.nameLength);
  // A type that found no slot is stored but not entered, so a later equal one becomes a second
  // record.
  if (slot != kNoSlot) g_t.hash[slot] = r;
  return r;
}

// Adds nothing, but a search that runs out of probes still counts as an overflow.
TypeRecord* SYMLOAD_FindEqualType(const TypeRecord& tmpl) {
  if (g_t.hash.empty()) return nullptr;
  std::uint32_t slot = kNoSlot;
  return ProbeTypeHash(tmpl, &slot);
}

// Returns the former mode so that the caller can put it back. Types already in the hash sit where
// the old mode placed them, and a search in another mode may miss them.
std::uint32_t SYM_SetTypeKeyMode(std::uint32_t mode) {
  const std::uint32_t before = g_t.mode;
  g_t.mode = mode;
  return before;
}

void SYMLOAD_ResolveTypeTableAliases() {
  std::uint32_t count = 0;
  TypeRecord* entries = SYMLOAD_TypeTableEntries(&count);
  const auto inTable = [&](const TypeRecord* t) { return t >= entries && t < entries + count; };
  for (std::uint32_t i = 0; i < count; ++i) {
    TypeRecord& alias = entries[i];
    if (alias.kind != 12 || !alias.first) continue;
    auto* target = static_cast<TypeRecord*>(alias.first);
    int steps = 1;
    // Follows aliases of aliases to the real type. The step limit ends a ring of aliases, which
    // the test below then skips because the last kind is still 12.
    while (target && target->kind == 12 && steps < 30) {
      target = static_cast<TypeRecord*>(target->first);
      ++steps;
    }
    if (!target || target->kind == 12 || !inTable(target) || !(target->flags & kTypeFlagPooled)) continue;
    alias.kind = target->kind;
    alias.size = target->size;
    alias.count = target->count;
    alias.first = target->first;
    alias.link = target->link;
    // Leaves a link to the target, which the transfer uses to recognise that both entries share
    // one member list.
    alias.next = target;
    // The upper five flag bits come from the target, the alias keeps its own, and the resolved
    // mark tells the transfer that next holds the target.
    alias.flags = static_cast<std::uint8_t>((target->flags & 0xF8) | alias.flags | kTypeFlagResolved);
    if (alias.nameLength == 0) {
      alias.name = target->name;
      alias.nameLength = target->nameLength;
      alias.flags |= kTypeFlagNamed;
    }
  }
}

// ---- Transfer of the loader type table ---------------------------------------------------------

namespace {

// Pairs each table entry with the record it was interned as, by index. It is filled only during
// SYMLOAD_TransferTypeTable; outside it the table is null and Mapped returns its argument.
struct Transfer {
  TypeRecord* table = nullptr;
  std::uint32_t count = 0;
  std::vector<TypeRecord*> map;
};
Transfer g_transfer;

TypeRecord* Mapped(TypeRecord* t) {
  const Transfer& x = g_transfer;
  // Pointers outside the table already lead to stored records and pass unchanged; the entry at
  // index 5 becomes map[5].
  if (!t || !x.table || t < x.table || t >= x.table + x.count) return t;
  TypeRecord* m = x.map[static_cast<std::size_t>(t - x.table)];
  return m ? m : t;
}

void* MappedVoid(void* t) { return Mapped(static_cast<TypeRecord*>(t)); }

template <class T>
T* CopyOut(const T* source, std::size_t n, std::size_t extra = 0) {
  const std::size_t bytes = (n + extra) * sizeof(T);
  if (bytes > 0x7FFFFFFF) LOAD_OutOfMemory();
  // The allocator takes a 32-bit size, hence the limit before it, and an empty list still asks for
  // one byte. The memory is raw, so elements are constructed in place, the extra ones with default
  // values.
  auto* copy = static_cast<T*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(bytes ? bytes : 1)));
  for (std::size_t i = 0; i < n + extra; ++i) new (copy + i) T(i < n ? source[i] : T{});
  return copy;
}

template <class Record>
void CopyName(Record& r) {
  const char* copy = nullptr;
  r.nameLength = SYMLOAD_StoreBytes(&copy, r.name, r.nameLength);
  r.name = copy;
}

void TransferMembers(TypeRecord* t) {
  auto* members = static_cast<TypeMember*>(t->first);
  if (!members) return;
  const std::uint32_t n = t->count;
  TypeMember* copy = nullptr;
  if (t->flags & kTypeFlagClassHeader) {
    const ClassHeader* header = SYM_ClassHeaderOf(members);
    // The header and the members in one block, the extra slots behind them.
    const std::size_t bytes = sizeof(ClassHeader) + (n + header->extraSlots) * sizeof(TypeMember);
    if (bytes > 0x7FFFFFFF) LOAD_OutOfMemory();
    auto* raw = static_cast<char*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(bytes)));
    auto* h = new (raw) ClassHeader(*header);
    // The members must directly follow their header, because SYM_ClassHeaderOf finds the header
    // from the member pointer alone. Two separate blocks would break that.
    copy = reinterpret_cast<TypeMember*>(raw + sizeof(ClassHeader));
    for (std::uint32_t i = 0; i < n + header->extraSlots; ++i) new (copy + i) TypeMember(i < n ? members[i] : TypeMember{});
    h->vptrClass = Mapped(h->vptrClass);
    if (h->methods && h->methodCount) {
      h->methods = CopyOut(h->methods, h->methodCount);
      for (std::uint16_t i = 0; i < h->methodCount; ++i) {
        MethodEntry& m = h->methods[i];
        m.type = Mapped(m.type);
        const char* name = nullptr;
        m.nameLength = SYMLOAD_StoreBytes(&name, m.name, m.nameLength);
        m.name = name;
        const char* linkage = nullptr;
        m.linkageNameLength = SYMLOAD_StoreBytes(&linkage, m.linkageName, m.linkageNameLength);
        m.linkageName = linkage;
      }
    }
  } else {
    copy = CopyOut(members, n);
  }
  // Runs over the real members only; the extra slots are still empty and have nothing to map.
  for (std::uint32_t i = 0; i < n; ++i) {
    TypeMember& m = copy[i];
    m.type = Mapped(m.type);
    CopyName(m);
    // This name has no stored length, so it is measured up to its zero byte.
    if ((m.access & kMemberDeclaredOnly) && m.qualifiedName) {
      const char* q = nullptr;
      SYMLOAD_StoreBytes(&q, m.qualifiedName, static_cast<std::uint32_t>(std::strlen(m.qualifiedName)));
      m.qualifiedName = q;
    }
  }
  t->first = copy;
}

}  // namespace

void SYMLOAD_TransferType(TypeRecord* t) {
  if (!t) return;
  switch (t->kind) {
    case 1: case 11: case 12: case 16: case 17: case 20: case 28: case 30: case 64:
      t->first = MappedVoid(t->first);
      break;
    case 4:
      // The copy comes before the mapping, so the element is changed in the record's own dimension
      // and not in the one the table entry still uses.
      if (t->first && (t->flags & kTypeFlagPooled)) t->first = CopyOut(static_cast<TypeDimension*>(t->first), 1);
      if (auto* d = static_cast<TypeDimension*>(t->first)) d->element = Mapped(d->element);
      break;
    case 27:
      if (t->first && (t->flags & kTypeFlagPooled)) t->first = CopyOut(static_cast<BitArrayDimension*>(t->first), 1);
      if (auto* d = static_cast<BitArrayDimension*>(t->first)) d->element = Mapped(d->element);
      break;
    case 14:
      if (t->first) {
        t->first = CopyOut(static_cast<TypeBounds*>(t->first), 1);
        auto* b = static_cast<TypeBounds*>(t->first);
        b->indexType = Mapped(b->indexType);
      }
      break;
    case 6: case 7:
      // Without the pooled mark the members have already been moved, and a second run would copy
      // them again.
      if (t->flags & kTypeFlagPooled) TransferMembers(t);
      break;
    case 9:
      if (const std::uint32_t n = SYM_EnumeratorCount(t); t->first && n) {
        auto* e = CopyOut(static_cast<TypeEnumerator*>(t->first), n);
        for (std::uint32_t i = 0; i < n; ++i) CopyName(e[i]);
        t->first = e;
      }
      break;
    case 22: case 25: case 26:
      t->first = MappedVoid(t->first);
      t->containingClass = Mapped(t->containingClass);
      break;
    case 23: case 31:
      // Method types name their class, declarations the declared entry
      // in the count word.
      t->first = MappedVoid(t->first);
      t->containingClass = Mapped(t->containingClass);
      break;
    default:
      break;
  }
}

void SYMLOAD_TransferTypeTable(TypeTransferDone done) {
  std::uint32_t count = 0;
  TypeRecord* table = SYMLOAD_TypeTableEntries(&count);
  g_transfer = Transfer{table, count, std::vector<TypeRecord*>(count, nullptr)};
  // Clears the map on each way out, an exception included, so that Mapped does not use a finished
  // table later.
  struct Forget {
    ~Forget() { g_transfer = Transfer{}; }
  } forget;
  // The whole map has to exist before any record is transferred, since types may refer to entries
  // further down the table.
  for (std::uint32_t i = 0; i < count; ++i) g_transfer.map[i] = SYMLOAD_InternType(table[i]);
  std::vector<std::uint32_t> postponed;
  for (std::uint32_t i = 0; i < count; ++i) {
    TypeRecord* t = g_transfer.map[i];
    // Several equal entries map to one record. The first one transfers it and clears the mark, the
    // others stop here.
    if (!(t->flags & kTypeFlagPooled)) continue;
    const bool record = t->kind == 6 || t->kind == 7 || t->kind == 9;
    const auto* target = static_cast<const TypeRecord*>(table[i].next);
    // A resolved struct, union or enum shares its list with its target. Transferring it here would
    // make a second copy, so it waits and takes the target's list afterwards.
    if (record && (table[i].flags & kTypeFlagResolved) && target >= table && target < table + count) {
      postponed.push_back(i);
      continue;
    }
    SYMLOAD_TransferType(t);
    t->flags = static_cast<std::uint8_t>(t->flags & ~(kTypeFlagPooled | kTypeFlagResolved));
  }
  for (const std::uint32_t i : postponed) {
    TypeRecord* t = g_transfer.map[i];
    const auto* target = static_cast<const TypeRecord*>(table[i].next);
    const TypeRecord* from = g_transfer.map[static_cast<std::size_t>(target - table)];
    // By now the first loop has moved the targets it handled, so this takes the new list rather
    // than the one in the table.
    t->first = from->first;
    t->flags = static_cast<std::uint8_t>(t->flags & ~(kTypeFlagPooled | kTypeFlagResolved));
  }
  // Called while the map still exists; it is released on return, so the callback may not keep the
  // pointer to it.
  if (done) done(table, g_transfer.map.data(), count);
}
