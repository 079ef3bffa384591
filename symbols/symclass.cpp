/*
 * Finds types by name in the shared type index and completes them on demand, so that members,
 * bases and static members are ready when a caller needs them. Completion runs once for a
 * structure or union: its flag is cleared, then a bare declaration takes over a definition, or
 * encoded member names are rewritten, or static members, bases and methods are tied to symbols.
 * The other services build on this: the base offset search, the class of the function at the scope
 * address, and the dynamic type of an object from AddInfo entries or its virtual table pointer.
 * One state record holds the search cursor and the cached function class, so a type search and its
 * continuation depend on each other.
 */
#include "symbols/symclass.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/state.h"
#include "core/winstatus.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "symbols/symaddinfo.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"

namespace {

constexpr std::uint8_t kKindPointer = 1;
// Classes have this kind too; what sets them apart is kTypeFlagClassHeader, which IsClass tests.
// Unions never count as classes here.
constexpr std::uint8_t kKindStructure = 6;
constexpr std::uint8_t kKindUnion = 7;
constexpr std::uint8_t kKindEnumeration = 9;
constexpr int kMaxDepth = 64;  // base-class nesting followed at most

// ---- Search state ------------------------------------------------------------------------------

struct ClassState {
  std::size_t cursor = 0;  // position of the last type found in the named part
  // The name as it was asked for. SYM_FindTypeNext compares the following entry with it, so it is
  // a copy that outlives the caller's buffer.
  std::string cursorName;
  // The class of the function at the scope address.
  std::uint32_t generation = 0;
  // Set once a scope has been looked up. Together with a null function it records that the address
  // in scope lies in no function, which spares a repeated search.
  bool valid = false;
  const SymbolRecord* function = nullptr;
  // May be null beside a function that is set: the function was found but belongs to no known
  // class, and that answer is cached as well.
  TypeRecord* functionClass = nullptr;
  AddressValue scope{0xFFFFFFFFu, 0};
};
ClassState g_class;
void ClassReset() { g_class = ClassState{}; }
KvnResetRegistration g_classReset(ClassReset);

std::string_view NameOf(const TypeRecord* t) { return {t->name, t->nameLength}; }
std::string_view NameOf(const TypeMember& m) { return {m.name, m.nameLength}; }
std::string_view NameOf(const SymbolRecord* s) { return {s->name, s->nameLength}; }

// Zero means equal under the collation of the index. Name lookups use this equality, while
// comparisons of NameOf views elsewhere are byte for byte.
int Compare(std::string_view a, std::string_view b) {
  return SYM_CompareCollated(a.data(), static_cast<std::uint32_t>(a.size()), b.data(),
                             static_cast<std::uint32_t>(b.size()));
}

bool HasMembers(const TypeRecord* t) { return t->first && t->count > 0; }
bool IsAggregate(const TypeRecord* t) { return t && (t->kind == kKindStructure || t->kind == kKindUnion); }
bool IsClass(const TypeRecord* t) { return t && t->kind == kKindStructure && (t->flags & kTypeFlagClassHeader); }

TypeMember* Members(TypeRecord* t) { return static_cast<TypeMember*>(t->first); }
// The header is reached from the member list pointer, so types that share a list share the header
// too. Call it for types that pass IsClass and have a list.
ClassHeader* Header(TypeRecord* t) { return SYM_ClassHeaderOf(t->first); }

// The named part of the type index.
const std::vector<TypeRecord*>& Types() { return SYM_Indexes().type; }
// Taking the smaller of the two keeps every position below this count a valid index into the
// vector.
std::size_t NamedTypes() { return std::min(SYM_Indexes().namedTypes, Types().size()); }

// The first position of the name in the named part, or the count when the
// name is not there.  The index is ordered by the collation unless prefix
// or postfix characters change the order; then it is scanned.
std::size_t FirstPosition(std::string_view name) {
  const auto& types = Types();
  const std::size_t n = NamedTypes();
  const SymNameSettings& s = SYM_NameSettings();
  // With such characters the binary search below could miss a name that is present, so the entries
  // are compared one by one; the first match is still the lowest position.
  if (s.prefix || s.postfix) {
    for (std::size_t i = 0; i < n; ++i)
      if (Compare(NameOf(types[i]), name) == 0) return i;
    return n;
  }
  // Finds the lowest position whose name is not less than the wanted one, so of several equal
  // names the first is found. With names A, B, B, C and B wanted, low and high meet at 1.
  std::size_t low = 0, high = n;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (Compare(NameOf(types[mid]), name) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  // The search also ends at a position when the name is absent, so the entry there is compared
  // once more; a miss gives n, which callers test against the count.
  return low < n && Compare(NameOf(types[low]), name) == 0 ? low : n;
}

// ---- Names in the compiler's schemes -----------------------------------------------------------

// Reads a length-prefixed name of the GNU v3 scheme at pos.
std::optional<std::string_view> SourceName(std::string_view s, std::size_t& pos) {
  std::size_t n = 0, digits = 0;
  // At most six digits are read, so n stays below 1000000 and the sum in the range check cannot
  // wrap. For "5Stack" n becomes 5 and pos then stands on the S.
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && digits < 6) {
    n = n * 10 + static_cast<std::size_t>(s[pos++] - '0');
    ++digits;
  }
  // A missing number, a zero length or a name that runs past the end fails. The position may
  // already have moved over the digits, so a caller gives up instead of trying another form at
  // pos.
  if (!digits || n == 0 || pos + n > s.size()) return std::nullopt;
  const std::string_view name = s.substr(pos, n);
  pos += n;
  return name;
}

// The readable form of the few GNU v3 names the class services need: a
// (nested) function name "A::B::f()" and a virtual table "vtable for A::B".
// Names in other forms (templates, substitutions, operators) are not
// read.
std::optional<std::string> ReadableName(std::string_view s) {
  // Examples: "_ZN1A1B1fEv" gives "A::B::f()", and "_ZTV3Foo" gives "vtable for Foo". Whatever
  // follows the name, such as the parameter codes, is not looked at.
  if (s.substr(0, 2) != "_Z") return std::nullopt;
  std::size_t pos = 2;
  std::string prefix;
  if (s.substr(pos, 2) == "TV") {
    prefix = "vtable for ";
    pos += 2;
  }
  std::vector<std::string_view> parts;
  if (pos < s.size() && s[pos] == 'N') {
    ++pos;
    while (pos < s.size() && (s[pos] == 'K' || s[pos] == 'V' || s[pos] == 'r')) ++pos;
    // Each part must begin with its length. A template argument list or a substitution inside the
    // nested name begins with a letter, so SourceName fails and the whole name is given up.
    while (pos < s.size() && s[pos] != 'E') {
      const auto part = SourceName(s, pos);
      if (!part) return std::nullopt;
      parts.push_back(*part);
    }
    // The closing E was never met: the nested name is cut short.
    if (pos >= s.size()) return std::nullopt;
    ++pos;
  } else {
    const auto part = SourceName(s, pos);
    if (!part) return std::nullopt;
    parts.push_back(*part);
  }
  std::string out = prefix;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += "::";
    out += parts[i];
  }
  if (prefix.empty()) out += "()";
  return out;
}

// The name of a symbol as the class services read it: its readable form
// when it is a mangled name, else the name itself.
std::string DisplayName(const SymbolRecord* s) {
  const std::string_view n = NameOf(s);
  if (auto r = ReadableName(n)) return *r;
  return std::string(n);
}

// The qualifier of a member name in the qualified scheme ("count__5Stack":
// "Stack"; "x__Q2_3Out2In": "__Q2_3Out2In"), with the position of the
// "__"; none when the name carries no qualifier.
std::optional<std::pair<std::size_t, std::string_view>> Qualifier(std::string_view name) {
  // A "__" followed by neither Q nor a digit is part of the plain name, and the search goes on one
  // character later. "__vptr" therefore has no qualifier.
  for (std::size_t at = name.find("__"); at != std::string_view::npos; at = name.find("__", at + 1)) {
    const std::size_t next = at + 2;
    if (next >= name.size()) break;
    const char c = name[next];
    if (c == 'Q') return std::make_pair(at, name.substr(at));
    if (c >= '0' && c <= '9') {
      // One or two length digits are dropped. In "count__5Stack" the "__" is at 5, the digit at 7
      // and the qualifier starts at 8; the result is a view into the name passed in.
      const bool two = next + 1 < name.size() && name[next + 1] >= '0' && name[next + 1] <= '9';
      return std::make_pair(at, name.substr(next + (two ? 2 : 1)));
    }
  }
  return std::nullopt;
}

// Rewritten member names are new copies in the arena of the type's program
// (after the merge a type's next word is its program; during a load the
// current program's arena is active).  Without an arena the name stays.
void Rename(const TypeRecord* owner, TypeMember& m, std::string_view name) {
  ProgramRecord* program = nullptr;
  for (int i = 0; ProgramRecord* p = SYM_ProgramAt(i); ++i)
    if (owner->next == p) program = p;
  // The name may be a view into the member's present name, so the copy is made before the member
  // is changed. The old text is left in place, and views of it that a caller holds still read the
  // old name.
  const auto length = static_cast<std::uint32_t>(name.size());
  char* copy = nullptr;
  if (program)
    copy = static_cast<char*>(SYMLOAD_AllocInProgram(program, length + 1));
  else if (SYM_CurrentProgram())
    copy = static_cast<char*>(SYMLOAD_Alloc(length + 1));
  if (!copy) return;
  std::memcpy(copy, name.data(), length);
  copy[length] = 0;
  m.name = copy;
  m.nameLength = static_cast<std::uint16_t>(length);
}
void CutName(const TypeRecord* owner, TypeMember& m, std::size_t length) {
  Rename(owner, m, NameOf(m).substr(0, length));
}
// Used to turn a marker letter into '@' or '_' with the length kept. An empty name has no first
// character and stays as it is.
void ReplaceFirstCharacter(const TypeRecord* owner, TypeMember& m, char c) {
  if (!m.nameLength) return;
  std::string n(NameOf(m));
  n[0] = c;
  Rename(owner, m, n);
}

// Accepts a pointer to a structure or a union. It gives null for a member without a type, for
// other kinds and for a pointer to anything else.
TypeRecord* PointedStructure(const TypeMember& m) {
  if (!m.type || m.type->kind != kKindPointer) return nullptr;
  auto* target = static_cast<TypeRecord*>(m.type->first);
  return IsAggregate(target) ? target : nullptr;
}

// The entry borrows the name of the base type without copying it. The meaning of bitPosition
// depends on access: with kMemberVirtualBase it holds member positions, otherwise the bit offset
// of the base.
TypeMember BaseEntry(TypeRecord* type, std::uint32_t bitPosition, std::uint8_t access) {
  TypeMember b;
  b.bitPosition = bitPosition;
  b.name = type->name;
  b.nameLength = type->nameLength;
  b.access = access;
  b.type = type;
  return b;
}

// Writes the rewritten members back: bases first; the count may grow into
// the reserved slots behind the list.
void StoreMembers(TypeRecord* t, const std::vector<TypeMember>& bases, const std::vector<TypeMember>& others) {
  ClassHeader* h = Header(t);
  // A member that becomes both a base and a hidden pointer needs two places, hence the reserve.
  // With a count of 3 and one extra slot, 4 entries fit; entries beyond that are dropped from the
  // end, so bases are kept first.
  const std::size_t room = static_cast<std::size_t>(t->count) + h->extraSlots;
  std::vector<TypeMember> all = bases;
  all.insert(all.end(), others.begin(), others.end());
  if (all.size() > room) all.resize(room);
  // The members were copied into the two vectors beforehand, so writing over the old list loses
  // nothing.
  std::copy(all.begin(), all.end(), Members(t));
  t->count = static_cast<std::uint32_t>(all.size());
  h->baseCount = static_cast<std::uint16_t>(std::min(bases.size(), all.size()));
}

// ---- Completion steps ---------------------------------------------------------------------------

void CompleteUnionNames(TypeRecord* t) {
  TypeMember* m = Members(t);
  for (std::uint32_t i = 0; i < t->count; ++i) {
    // Only a qualifier that names this union is cut: in a union Stack "count__5Stack" becomes
    // "count", while a name qualified by another type keeps its full form.
    const auto q = Qualifier(NameOf(m[i]));
    if (q && q->second == NameOf(t)) CutName(t, m[i], q->first);
  }
}

// Sorts the members by name prefix into bases and others, remembers the places of the pointer
// members, and computes final indexes once the number of bases is known.
void CompleteMarkerForm(TypeRecord* t) {
  ClassHeader* h = Header(t);
  TypeMember* m = Members(t);
  std::vector<TypeMember> bases, others;
  // Positions among the other members; made final behind the bases.
  long vptr = -1, lastPointer = -1, lastOther = -1;
  for (std::uint32_t i = 0; i < t->count; ++i) {
    TypeMember member = m[i];
    const std::string_view n = NameOf(member);
    // A pointer to a virtual base. The base is entered with a position filled in after the loop,
    // and the pointer itself stays among the others as a hidden member.
    if (n.substr(0, 4) == "__p_") {
      if (TypeRecord* target = PointedStructure(member)) bases.push_back(BaseEntry(target, 0, kMemberVirtualBase));
      member.access |= kMemberHidden;
      lastPointer = static_cast<long>(others.size());
      others.push_back(member);
    } else if (n.substr(0, 4) == "__b_" && member.type && member.type->kind == kKindStructure) {
      // An ordinary base held in the object: its bit position carries over, and the member is not
      // kept a second time among the others.
      bases.push_back(BaseEntry(member.type, member.bitPosition, 0));
    } else if (n.substr(0, 4) == "__v_") {
      member.access |= kMemberHidden;
      lastOther = static_cast<long>(others.size());
      others.push_back(member);
    } else if (n.substr(0, 6) == "__vptr") {
      member.access |= kMemberHidden;
      vptr = static_cast<long>(others.size());
      others.push_back(member);
    } else {
      if ((member.access & kMemberHidden) && n.size() >= 4 && n.substr(0, 2) == "__" && n[3] == '_')
        lastOther = static_cast<long>(others.size());
      others.push_back(member);
    }
  }
  // Turns a position among the others into an index in the final list, where the bases come first:
  // with 2 bases, position 3 becomes 5. A missing position gives 0, which BaseOffset takes as
  // none; where a virtual base exists, index 0 is taken by a base.
  const auto final = [&](long i) { return i < 0 ? 0u : static_cast<std::uint32_t>(bases.size() + i); };
  // The high half gets the index of the last member noted in lastOther, the low half that of the
  // last "__p_" pointer. With one base, lastOther 0 and lastPointer 1 the result is 0x00010002.
  // BaseOffset reads the high half.
  for (TypeMember& b : bases)
    if (b.access & kMemberVirtualBase) b.bitPosition = (final(lastOther) << 16) | (final(lastPointer) & 0xFFFF);
  StoreMembers(t, bases, others);
  if (vptr >= 0) h->vptrIndex = static_cast<std::uint16_t>(final(vptr));
  h->mode &= static_cast<std::uint8_t>(~kClassModeMarkers);
  // StoreMembers counts these slots as room, so they may be cleared only after it has run; by then
  // they may hold members.
  h->extraSlots = 0;
}

void CompleteQualifiedForm(TypeRecord* t) {
  ClassHeader* h = Header(t);
  TypeMember* m = Members(t);
  std::vector<TypeMember> bases, others;
  TypeRecord* firstBase = nullptr;
  // Set once a member of the class's own has been seen. From then on a member qualified by another
  // structure can no longer introduce the first base.
  bool ordinaryBefore = false;
  for (std::uint32_t i = 0; i < t->count; ++i) {
    TypeMember member = m[i];
    const std::string_view n = NameOf(member);
    if (const auto q = Qualifier(n)) {
      if (q->second == NameOf(t)) {
        CutName(t, member, q->first);
        // The view n still shows the name before the cut, because the rename makes a new copy.
        if (n[0] == '_') member.access |= kMemberHidden;
        others.push_back(member);
        ordinaryBefore = true;
        continue;
      }
      TypeRecord* owner = SYM_FindTypeFirst(std::string(q->second).c_str());
      if (owner && owner != t && owner->kind == kKindStructure) {
        // The owner may itself need this rewriting. A chain that leads back to this type ends at
        // once, since its completion flag is already cleared.
        SYM_CompleteType(owner);
        // Further members that carry the qualifier of the first base are its own members repeated
        // here; they are left out because the base entry stands for them.
        if (owner == firstBase) continue;
        if (!firstBase && !ordinaryBefore) {
          firstBase = owner;
          // Placed in front of bases already collected, at offset 0.
          bases.insert(bases.begin(), BaseEntry(owner, 0, 0));
          continue;
        }
      }
      others.push_back(member);
      continue;
    }
    // For example "PBase" of type pointer to structure adds a virtual base and stays as the hidden
    // member "@Base". The '@' is what the loop at the end looks for. A name with P but another
    // type goes on to the ordinary case.
    if (!n.empty() && n[0] == 'P') {
      if (TypeRecord* target = PointedStructure(member)) {
        bases.push_back(BaseEntry(target, 0, kMemberVirtualBase));
        ReplaceFirstCharacter(t, member, '@');
        member.access |= kMemberHidden;
        others.push_back(member);
        continue;
      }
    }
    // An "OBase" whose Base is already among the bases becomes the hidden "_Base". Otherwise a
    // member of structure type is a base at its own bit position, and anything else, such as an
    // integer named "Offset", is an ordinary member.
    if (!n.empty() && n[0] == 'O') {
      const std::string_view rest = n.substr(1);
      const bool known = std::any_of(bases.begin(), bases.end(), [&](const TypeMember& b) { return NameOf(b) == rest; });
      if (known) {
        ReplaceFirstCharacter(t, member, '_');
        member.access |= kMemberHidden;
        others.push_back(member);
        continue;
      }
      if (member.type && member.type->kind == kKindStructure) {
        bases.push_back(BaseEntry(member.type, member.bitPosition, 0));
        continue;
      }
    }
    if (!n.empty() && n[0] == '_') member.access |= kMemberHidden;
    others.push_back(member);
    ordinaryBefore = true;
  }
  // Each virtual base points at its hidden "@" member.
  for (TypeMember& b : bases) {
    // This must wait until the bases are complete, since the index of a member is the number of
    // bases plus its position among the others: 2 bases and position 1 give 3.
    if (!(b.access & kMemberVirtualBase)) continue;
    for (std::size_t i = 0; i < others.size(); ++i)
      if (NameOf(others[i]).substr(0, 1) == "@" && PointedStructure(others[i]) == b.type)
        b.bitPosition = static_cast<std::uint32_t>(bases.size() + i);
  }
  StoreMembers(t, bases, others);
  h->mode &= static_cast<std::uint8_t>(~kClassModeQualified);
}

void ResolveStaticMembers(TypeRecord* t, std::uint32_t firstMember) {
  TypeMember* m = Members(t);
  for (std::uint32_t i = firstMember; i < t->count; ++i) {
    TypeMember& member = m[i];
    // Both bits must be set: static, and so far seen only as a declaration. The caller starts
    // firstMember behind the bases.
    if ((member.access & (kMemberStatic | kMemberDeclaredOnly)) != (kMemberStatic | kMemberDeclaredOnly)) continue;
    if (!member.qualifiedName) continue;
    const std::string name(member.qualifiedName, strnlen(member.qualifiedName, kSymPathComponentMax));
    const SymbolRecord* s = SYM_FindFirstByName(name.c_str(), true);
    if (!s || !(s->flags & kSymFlagMemory)) continue;
    if (s->kind == kSymKindVariable) {
      // The type comes from the variable's definition and replaces the declared one. A label has
      // no type to offer, so that branch requires the member to have one.
      member.type = static_cast<const GlobalRecord*>(s)->type;
      member.staticVariable = s;
    } else if (s->kind == kSymKindLabel && member.type) {
      member.staticVariable = s;
    } else {
      continue;
    }
    // Reached only when a symbol in memory was found; otherwise the bit stays and marks the member
    // as having no known place.
    member.access &= static_cast<std::uint8_t>(~kMemberDeclaredOnly);
    member.bitSize = 0;
  }
}

void CompleteClassParts(TypeRecord* t) {
  ClassHeader* h = Header(t);
  TypeMember* m = Members(t);
  // Fills in whichever half of a base entry is missing, the type from the name or the name from
  // the type. If the type is not found the entry keeps a null type, which BaseOffset does not
  // descend into.
  for (std::uint16_t i = 0; i < h->baseCount && i < t->count; ++i) {
    if (!m[i].type && m[i].nameLength) m[i].type = SYM_FindTypeFirst(std::string(NameOf(m[i])).c_str());
    if (!m[i].nameLength && m[i].type) {
      m[i].name = m[i].type->name;
      m[i].nameLength = m[i].type->nameLength;
    }
  }
  for (std::uint16_t i = 0; h->methods && i < h->methodCount; ++i) {
    MethodEntry& e = h->methods[i];
    // A method that already has a type is left alone, and one without a linkage name offers
    // nothing to search by.
    if (e.type || !e.linkageNameLength) continue;
    const std::string linkage(e.linkageName, e.linkageNameLength);
    const SymbolRecord* f = SYM_FindFirstByName(linkage.c_str(), true);
    if (f && f->kind == kSymKindFunction) e.type = static_cast<const FunctionRecord*>(f)->type;
  }
}

void CompleteDeclaration(TypeRecord* t) {
  const std::string name(NameOf(t));
  // Looks for a definition of the same kind and name. If there is none the type stays without
  // members, and as its completion flag is cleared the search is not repeated.
  for (TypeRecord* other = SYM_FindTypeFirst(name.c_str()); other; other = SYM_FindTypeNext()) {
    if (other == t || other->kind != t->kind || !HasMembers(other)) continue;
    // The definition is completed before its fields are copied, since that may change its flags,
    // count and member list. Afterwards both records point at the same list, so a later change of
    // a member shows in both.
    SYM_CompleteType(other);
    t->flags = other->flags;
    t->count = other->count;
    t->size = other->size;
    t->first = other->first;
    return;
  }
}

// ---- Base classes ------------------------------------------------------------------------------

long BaseOffset(TypeRecord* t, std::string_view name, long start, int depth) {
  // Searches depth first, in the order of the bases. The offset includes start, and -1 stands for
  // not found or for a place that is not known.
  if (depth > kMaxDepth || !t) return -1;
  SYM_CompleteType(t);
  if (!IsClass(t) || !t->first) return -1;
  // Read after completion, which can replace the list and its count.
  TypeMember* m = Members(t);
  const ClassHeader* h = Header(t);
  const std::uint32_t count = t->count;
  for (std::uint32_t i = 0; i < h->baseCount && i < count; ++i) {
    const TypeMember& b = m[i];
    long at = -1;
    if (b.access & kMemberVirtualBase) {
      // The high half is the index of a member whose bit position gives the place. With start 8, a
      // value of 0x00050000 and member 5 at bit 96, the base is at 8 + 12 = 20.
      const std::uint32_t pointer = b.bitPosition >> 16;
      if (pointer != 0 && pointer < count) at = start + static_cast<long>(m[pointer].bitPosition / 8);
    } else if (!(b.access & kMemberVirtualDwarf)) {
      // A virtual base whose place only the object's virtual table tells
      // has no offset of its own.
      at = start + static_cast<long>(b.bitPosition / 8);
    }
    // The name is compared before the unknown offset is tested, so a base that matches but has no
    // known place ends the search with -1.
    if (NameOf(b) == name) return at;
    // Offsets below this base are relative to it; without its own place or its type nothing inside
    // it can be located.
    if (at < 0 || !b.type) continue;
    if (const long found = BaseOffset(b.type, name, at, depth + 1); found != -1) return found;
  }
  return -1;
}

// ---- Scope --------------------------------------------------------------------------------------

std::uint32_t LookupSpaceOf(const AddressValue& a) {
  const MmuCommonRanges& r = SYM_MmuCommonRanges();
  const auto inside = [&](std::uint32_t s, std::uint32_t e) { return a.offset >= s && a.offset <= e; };
  // Addresses in a common range belong to space 0 whatever space the access names. Both ends of a
  // range are included, and count tells how many of the two ranges are in use.
  if ((r.count >= 1 && inside(r.start1, r.end1)) || (r.count >= 2 && inside(r.start2, r.end2))) return 0;
  return a.access & 0xFFFF;
}

TypeRecord* ClassOfFunction(const SymbolRecord* f) {
  std::string name = DisplayName(f);
  if (name.find(':') == std::string::npos) return nullptr;
  // The parameter part goes first, because a "::" inside it would otherwise be taken as the last
  // separator. "A::B::f()" becomes "A::B::f" and then the class name "A::B".
  const std::size_t paren = name.find('(');
  if (paren != std::string::npos) name.resize(paren);
  if (name.size() > 256) name.resize(256);
  const std::size_t cut = name.rfind("::");
  if (cut == std::string::npos) return nullptr;
  name.resize(cut);
  for (TypeRecord* t = SYM_FindTypeFirst(name.c_str()); t; t = SYM_FindTypeNext()) {
    SYM_CompleteType(t);
    // A type of another kind that bears the name, a union for instance, is passed over.
    if (t->kind == kKindStructure) return t;
  }
  return nullptr;
}

}  // namespace

// ---- Types by name -------------------------------------------------------------------------------

TypeRecord* SYM_FindTypeFirst(const char* name) {
  if (!name) return nullptr;
  const std::string_view n(name, strnlen(name, kSymPathComponentMax));
  const auto& types = Types();
  const std::size_t count = NamedTypes();
  const std::size_t at = FirstPosition(n);
  if (at >= count) return nullptr;
  g_class.cursor = at;
  g_class.cursorName = std::string(n);
  TypeRecord* first = types[at];
  // When the first match is an aggregate without members, a later one of the same kind that has
  // them is preferred. The cursor moves along, so SYM_FindTypeNext goes on behind the definition.
  if (IsAggregate(first) && !HasMembers(first)) {
    for (std::size_t i = at + 1; i < count && Compare(NameOf(types[i]), n) == 0; ++i) {
      if (types[i]->kind == first->kind && HasMembers(types[i])) {
        g_class.cursor = i;
        return types[i];
      }
    }
  }
  return first;
}

TypeRecord* SYM_FindTypeNext() {
  const auto& types = Types();
  // Continues from the shared cursor, so another SYM_FindTypeFirst in between changes what comes
  // next. The name test ends the run at the first entry with a different name.
  const std::size_t next = g_class.cursor + 1;
  if (next >= NamedTypes() || Compare(NameOf(types[next]), g_class.cursorName) != 0) return nullptr;
  g_class.cursor = next;
  return types[next];
}

// Like SYM_FindTypeFirst, but a miss also sets the path error, so it suits callers whose failure
// is to be reported.
TypeRecord* SYM_FindTypeByName(const char* name) {
  TypeRecord* t = SYM_FindTypeFirst(name);
  if (!t) SYM_SetPathError("##sym_notfnd", 0);
  return t;
}

// ---- Completion ---------------------------------------------------------------------------------

void SYM_CompleteType(TypeRecord* t) {
  // Only structures and unions are completed: other kinds use the flag bit
  // for their own purposes (the layout of a pointer to member function).
  if (!t || !(t->flags & kTypeFlagComplete) || (t->kind != kKindStructure && t->kind != kKindUnion)) return;
  // Cleared first: the steps below look up other types, which may lead
  // back here.
  t->flags &= static_cast<std::uint8_t>(~kTypeFlagComplete);
  // A type without members has nothing to rewrite or resolve itself; it can only take over a
  // definition found elsewhere.
  if (!HasMembers(t)) {
    CompleteDeclaration(t);
    return;
  }
  // Types with encoded names take this path alone: static members and methods are not resolved for
  // them. The flag goes afterwards, since a second pass would read the rewritten names as encoded
  // ones.
  if (t->flags & kTypeFlagCompilerNames) {
    if (t->kind == kKindUnion) {
      CompleteUnionNames(t);
    } else if (IsClass(t)) {
      if (Header(t)->mode & kClassModeMarkers)
        CompleteMarkerForm(t);
      else if (Header(t)->mode & kClassModeQualified)
        CompleteQualifiedForm(t);
    }
    t->flags &= static_cast<std::uint8_t>(~kTypeFlagCompilerNames);
    return;
  }
  // Base entries stand at the front of a class's list and are no static members, so resolving
  // starts behind them; a union or plain structure starts at 0.
  const std::uint32_t bases = IsClass(t) ? Header(t)->baseCount : 0;
  ResolveStaticMembers(t, bases);
  if (IsClass(t)) CompleteClassParts(t);
}

long SYM_FindBaseClassOffset(TypeRecord* type, const char* name, std::size_t length, long start) {
  if (!name) return -1;
  return BaseOffset(type, std::string_view(name, length), start, 0);
}

// ---- The class of the current function ------------------------------------------------------------

TypeRecord* SYM_GetFunctionClass() {
  // A new generation drops the cached pointers before they are used, as the records they name may
  // belong to the earlier state.
  if (g_class.generation != SYM_CacheGeneration()) {
    g_class.valid = false;
    g_class.function = nullptr;
    g_class.functionClass = nullptr;
    g_class.generation = SYM_CacheGeneration();
  }
  AddressValue scope{0xFFFFFFFFu, 0};
  const SymScopeProvider provider = SYM_ScopeProvider();
  if (!provider || !provider(&scope)) return nullptr;
  const std::uint32_t space = LookupSpaceOf(scope);
  if (const SymbolRecord* f = g_class.function) {
    const bool sameSpace = !SYMLOAD_SpaceQualified() || (f->access & 0xFFFF) == space;
    // One lookup serves every address from start to end of the function, both included, so moving
    // within it costs no new search.
    if (sameSpace && scope.offset >= f->start && scope.offset <= f->end) return g_class.functionClass;
  } else if (g_class.valid && scope.offset == g_class.scope.offset && scope.access == g_class.scope.access) {
    // A miss has no range, so it is reused for exactly the same offset and access and for no other
    // address.
    return nullptr;
  }
  g_class.valid = true;
  g_class.scope = scope;
  g_class.function = SYM_FindSymbolAtAddress(scope);
  g_class.functionClass = g_class.function ? ClassOfFunction(g_class.function) : nullptr;
  return g_class.functionClass;
}

// ---- Dynamic types --------------------------------------------------------------------------------

// ---- AddInfo lookups ------------------------------------------------------------------------------

namespace {

// A pattern name ("?" for one or more characters) matches a name at least
// as long as the pattern that begins with the part before the "?" and ends
// with the part behind it; other names match whole.
bool AddInfoNameMatches(const AddInfoEntry& e, std::string_view name) {
  const std::string& n = *e.name;
  if (!e.patternFlag) return n == name;
  // A shorter name would let the two parts overlap or the "?" match nothing. The limits on
  // position and tail keep the substr calls below in range. The pattern "vec<?>" matches
  // "vec<int>" but not "vec<>".
  if (name.size() < n.size() || e.patternPosition > n.size() || e.patternTail > n.size()) return false;
  return name.substr(0, e.patternPosition) == std::string_view(n).substr(0, e.patternPosition) &&
         name.substr(name.size() - e.patternTail) == std::string_view(n).substr(n.size() - e.patternTail);
}

}  // namespace

// The first entry in index order that matches wins, so its order decides between an exact name and
// a pattern that both fit. Callers walk the chain from the entry returned.
const AddInfoEntry* SYM_FindAddInfoChain(const char* name, std::size_t length) {
  const std::string_view wanted(name, length);
  for (const AddInfoEntry* e : SYM_AddInfoIndex())
    if (e->name && AddInfoNameMatches(*e, wanted)) return e;
  return nullptr;
}

const AddInfoEntry* SYM_FindSymbolAddInfo(const SymbolRecord* symbol) {
  if (!symbol) return nullptr;
  for (const AddInfoEntry* e = SYM_FindAddInfoChain(symbol->name, symbol->nameLength); e; e = e->chain)
    if (e->kindWord & kAddInfoAttachSymbol) return e;
  return nullptr;
}

const AddInfoEntry* SYM_FindTypeAddInfo(const TypeRecord* type) {
  if (!type) return nullptr;
  for (const AddInfoEntry* e = SYM_FindAddInfoChain(type->name, type->nameLength); e; e = e->chain)
    if (e->kindWord & kAddInfoAttachType) return e;
  return nullptr;
}

// Compares the whole kind word, unlike the attach tests above, which ask for a single bit.
const AddInfoEntry* SYM_FindTypeAddInfoKind(const TypeRecord* type, std::uint32_t kindWord) {
  if (!type) return nullptr;
  for (const AddInfoEntry* e = SYM_FindAddInfoChain(type->name, type->nameLength); e; e = e->chain)
    if (e->kindWord == kindWord) return e;
  return nullptr;
}

// The chain is the result of an earlier lookup; a null chain simply gives null. Entries without
// text never match.
const AddInfoEntry* SYM_FindMemberAddInfo(const AddInfoEntry* chain, const TypeMember& member) {
  for (const AddInfoEntry* e = chain; e; e = e->chain)
    if (e->text && *e->text == std::string_view(member.name, member.nameLength)) return e;
  return nullptr;
}

namespace {

TypeRecord* CompletedType(const std::string& name) {
  TypeRecord* t = SYM_FindTypeByName(name.c_str());
  if (t) SYM_CompleteType(t);
  return t;
}

// The first scalar of an object: through the first members of structures.
// False when a structure has no members or the scalar is wider than 4 bytes.
bool FirstScalar(TypeRecord* type, AddressValue& at, std::uint32_t& size) {
  for (int depth = 0; depth < 64 && type; ++depth) {
    SYM_CompleteType(type);
    if (type->kind == kKindStructure || type->kind == kKindUnion) {
      if (!HasMembers(type)) return false;
      const TypeMember& first = Members(type)[0];
      // The offsets add up on the way down. An object at 0x100 whose first member is a structure
      // at bit 32 that begins with a 4-byte integer gives 0x104 and size 4. The address may have
      // moved even when the result is false.
      at.offset += first.bitPosition / 8;
      type = first.type;
      continue;
    }
    size = type->size;
    return size >= 1 && size <= 4;
  }
  return false;
}

// Expands a descriptor template: "?1" is the decimal (value AND mask), plus
// a following "+digit"; "?2" the next value of the same size AND mask.
std::string ExpandDescriptor(const std::string& text, std::uint32_t value, std::uint32_t mask,
                             const AddressValue& at, std::uint32_t size) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && out.size() < 4094; ++i) {
    if (text[i] == '?' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
      std::uint32_t v = value & mask;
      if (text[i + 1] == '2') {
        AddressValue next{at.offset + size, at.access};
        std::uint64_t raw = 0;
        // An unreadable second value makes the whole text empty, which the caller takes as no name
        // and skips.
        if (EMU_ReadTargetValue(&next, &raw, static_cast<int>(size)) != 1) return {};
        v = static_cast<std::uint32_t>(raw) & mask;
      }
      i += 1;
      // With value 0x35 and mask 0x0F, "T?1+2" gives 5 + 2 and so "T7". A single digit is taken;
      // further digits are copied as plain text.
      if (i + 2 < text.size() && text[i + 1] == '+' && text[i + 2] >= '0' && text[i + 2] <= '9') {
        v += static_cast<std::uint32_t>(text[i + 2] - '0');
        i += 2;
      }
      out += std::to_string(v);
    } else {
      out += text[i];
    }
  }
  if (out.size() > 4094) out.resize(4094);
  return out;
}

// The type that the AddInfo entries of the type's name give the object, or
// null when none applies.
TypeRecord* AddInfoDynamicType(TypeRecord* type, const AddressValue& address) {
  bool fetched = false, fetchable = false;
  std::uint32_t value = 0, size = 0;
  AddressValue at = address;
  for (const AddInfoEntry* e = SYM_FindAddInfoChain(type->name, type->nameLength); e; e = e->chain) {
    const std::uint32_t kind = e->kindWord & 0xFF;
    // This kind names the type without looking at the object. It ends the search even if neither
    // name is a known type, so later entries of the chain are not tried.
    if (kind == 3) {
      if (e->secondName) {
        if (TypeRecord* t = CompletedType(*e->secondName)) return t;
      }
      if (e->secondText) {
        if (TypeRecord* t = CompletedType(*e->secondText)) return t;
      }
      return nullptr;
    }
    if (kind != 4) continue;
    // The scalar is read at the first entry that needs it and kept for the rest of the chain,
    // failure included.
    if (!fetched) {
      fetched = true;
      at = address;
      if (FirstScalar(type, at, size)) {
        EMU_ResolveDataAccess(&at);
        std::uint64_t raw = 0;
        fetchable = EMU_ReadTargetValue(&at, &raw, static_cast<int>(size)) == 1;
        value = static_cast<std::uint32_t>(raw);
      }
    }
    if (!fetchable) return nullptr;
    const std::uint32_t mask = e->values[0];
    // The bits outside the mask choose the entry and those inside it are the number for the text.
    // With mask 0x0F and values[1] 0x30, the value 0x35 fits and "?1" becomes 5.
    if ((value & ~mask) != e->values[1]) continue;
    const std::optional<std::string>* texts[2] = {&e->secondName, &e->secondText};
    for (int k = 0; k < 2; ++k) {
      if (!*texts[k]) break;
      // The same template would expand to the same name, so it is not searched twice.
      if (k == 1 && *texts[1] == *texts[0]) break;
      const std::string name = ExpandDescriptor(**texts[k], value, mask, at, size);
      if (name.empty()) continue;
      if (TypeRecord* t = CompletedType(name)) return t;
    }
  }
  return nullptr;
}

}  // namespace

TypeRecord* SYM_ResolveDynamicType(TypeRecord* type, AddressValue* address) {
  if (!type || !address) return nullptr;
  SYM_CompleteType(type);
  // A description by AddInfo takes precedence over the virtual table and leaves the address as it
  // is.
  if (!SYM_AddInfoIndex().empty()) {
    if (TypeRecord* described = AddInfoDynamicType(type, *address)) return described;
  }
  if (!IsClass(type) || !type->first) return nullptr;
  const ClassHeader* h = Header(type);
  // The table pointer may be a member of another class, a base for instance; its index then counts
  // in that class's member list.
  TypeRecord* holder = h->vptrClass ? h->vptrClass : type;
  SYM_CompleteType(holder);
  if (!IsClass(holder) || !holder->first) return nullptr;
  const std::uint16_t index = Header(holder)->vptrIndex;
  // 0xFFFF marks a class without a table pointer.
  if (index == 0xFFFF || index >= holder->count) return nullptr;
  const TypeMember& vptr = Members(holder)[index];
  // A pointer without a known size is read as 4 bytes; one wider than 8 would not fit the value
  // read.
  const std::uint32_t size = vptr.type && vptr.type->size ? vptr.type->size : 4;
  if (size > 8) return nullptr;
  AddressValue at{address->offset + vptr.bitPosition / 8, address->access};
  EMU_ResolveDataAccess(&at);
  std::uint64_t value = 0;
  if (EMU_ReadTargetValue(&at, &value, static_cast<int>(size)) != 1) return nullptr;
  // The pointer stored in an object may lead some way into the table, so the nearest symbol is
  // asked for, not one at exactly that address.
  const SymbolRecord* table =
      SYM_FindNearestSymbol(AddressValue{static_cast<std::uint32_t>(value), kAccessProgram});
  if (!table) return nullptr;
  std::string name = DisplayName(table);
  // "vtable for ns::Der" names its class behind " for " (the class may be
  // qualified itself); "Der::__vtbl" and "Der::_vt$" in front of "::".
  if (const std::size_t f = name.find(" for "); f != std::string::npos)
    name = name.substr(f + 5);
  else if (const std::size_t colons = name.find("::"); colons != std::string::npos)
    name.resize(colons);
  TypeRecord* candidate = SYM_FindTypeByName(name.c_str());
  if (!IsClass(candidate)) return nullptr;
  const long offset = SYM_FindBaseClassOffset(candidate, type->name, type->nameLength, 0);
  // The candidate must derive from the static type at a known offset, or be that type itself;
  // otherwise the object is not reinterpreted.
  if (offset < 0 && candidate != type) return nullptr;
  // Moves from the base part to the start of the whole object: with the base at offset 8, address
  // 0x1008 becomes 0x1000. The caller's address is changed only here, so it is intact whenever
  // null is returned.
  if (offset > 0) address->offset -= static_cast<std::uint32_t>(offset);
  return candidate;
}

// ---- Type lists -----------------------------------------------------------------------------------

std::size_t SYM_CollectTypes(const char* pattern, TypeRecord** output, std::size_t capacity, int selection) {
  const auto& types = Types();
  const std::size_t count = NamedTypes();
  const bool all = !pattern || !*pattern || std::strcmp(pattern, "*") == 0;
  std::size_t stored = 0;
  const TypeRecord* previous = nullptr;
  // Stops without a sign when the output is full, so a result equal to capacity may be incomplete.
  for (std::size_t i = 0; i < count && stored < capacity; ++i) {
    if (i && i % 4096 == 0) WIN_Service();
    TypeRecord* t = types[i];
    bool selected = true;
    switch (selection) {
      case kTypeSelectEnumerations: selected = t->kind == kKindEnumeration; break;
      case kTypeSelectStructures: selected = t->kind == kKindStructure || t->kind == kKindUnion; break;
      case kTypeSelectClasses: selected = t->kind == kKindStructure && (t->flags & kTypeFlagClassHeader); break;
      default: break;
    }
    if (!selected) continue;
    SYM_CompleteType(t);
    // Equal names are compared with the last type that passed the selection, not with the last one
    // stored, so a name the pattern rejects is tested once. Of several types with one name the
    // first is listed.
    const bool repeated = previous && NameOf(previous) == NameOf(t);
    previous = t;
    if (repeated) continue;
    if (!all && SYM_WildcardMatch(pattern, std::string(NameOf(t)).c_str()) != 0) continue;
    output[stored++] = t;
  }
  return stored;
}
