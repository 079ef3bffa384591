// Members of structs, unions and classes: data members, static members,
// methods and their overloads, virtual dispatch, base-class qualifiers,
// virtual bases and pointers to members.
#include "hll/hllmember.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "hll/demangle.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hlloverload.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symaddinfo.h"
#include "symbols/symclass.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"

// Set when a method resolves to a function symbol, in MethodValueOf and in the non-virtual branch
// of HLL_MemberPointerConstant. No path here clears it, so after a field or a virtual method was
// selected it still names the method found before.
const SymbolRecord* HllLastMethodSymbol = nullptr;
// The very value that HLL_VirtualMethodValue last returned, not a copy, so a change to that value
// shows here too.
HllValue* HllLastVirtualTarget = nullptr;

namespace {

// Asked by HLL_VirtualBaseValue whether a virtual-table slot may be read. While it is null every
// slot address is accepted.
HllPointerValidator g_pointerValidator = nullptr;

constexpr std::uint8_t kPointer = 1, kSigned = 2, kUnsigned = 3, kArray = 4, kStruct = 6, kUnion = 7,
                       kFunction = 11, kReference = 20, kMemberPointer = 25, kMethodPointer = 26;
// Method flags.
constexpr std::uint8_t kMethodVirtual = 0x04, kMethodStatic = 0x08;
// Member-pointer type flags: stored offsets one larger; a second int follows.
constexpr std::uint8_t kMemberPointerPlusOne = 0x08, kMemberPointerPair = 0x10;
// Nesting of anonymous members and bases followed at most: deeper is a
// cycle of a damaged type.
constexpr int kDepthMax = 32;

TypeRecord* Basic(BasicType b) { return HLL_BasicType(static_cast<int>(b)); }
TypeRecord* Plain(const TypeRecord* t) { return const_cast<TypeRecord*>(HLL_PlainType(t)); }
bool IsAggregate(const TypeRecord* t) { return t && (t->kind == kStruct || t->kind == kUnion); }
// Bases and methods exist only behind this test. A union passes IsAggregate but not this, so it is
// searched for data members alone.
bool HasHeader(const TypeRecord* t) { return t && t->kind == kStruct && (t->flags & kTypeFlagClassHeader) && t->first; }

// Members, counts and class headers are read from the completed record, so the walks below pass
// each class through here before they look at first or count.
TypeRecord* Completed(const TypeRecord* type) {
  TypeRecord* t = Plain(type);
  if (IsAggregate(t)) SYM_CompleteType(t);
  return t;
}

TypeMember* Members(const TypeRecord* t) { return static_cast<TypeMember*>(t->first); }
// Found from the same pointer as the member array, so first must not be null: callers test
// HasHeader before.
ClassHeader* Header(const TypeRecord* t) { return SYM_ClassHeaderOf(t->first); }

// The base classes are the first entries of the member array and the data members follow: with
// count 5 and two bases, entries 0 and 1 are bases and 2 to 4 are data. The check keeps a damaged
// header from sending the base loops past the array.
std::uint32_t BaseCount(const TypeRecord* t) {
  if (!HasHeader(t)) return 0;
  const std::uint32_t n = Header(t)->baseCount;
  if (n > t->count) HLL_Throw("#hll_faterr");
  return n;
}

// The bits left over matter only to bit fields: position 37 is byte 4, and HLL_MemberValue takes
// the remaining 5 itself. Do not use it on a virtual base entry, whose bitPosition holds a member
// index instead.
std::int32_t ByteOffset(const TypeMember& m) { return static_cast<std::int32_t>(m.bitPosition / 8); }

// Ignores case, and an empty name matches nothing, not even another empty one. Anonymous members
// are therefore reached only by the descent in FindFieldIn.
bool SameName(const char* a, std::size_t la, const char* b, std::size_t lb) {
  return la == lb && la && strncasecmp(a, b, la) == 0;
}

// The name of a class without "struct ", "class " or "union ".
std::string_view TagOf(const TypeRecord* t) {
  if (!t) return {};
  if (const char* tag = HLL_TypeTagName(t)) return tag;
  return {t->name, t->nameLength};
}

// Takes the most significant byte first in either order: the bytes 34 12 read as little endian
// start with b[1] and give 0x1234. The result is zero-extended, so callers that need a sign cast
// it through a 32-bit or 16-bit type. More than 8 bytes would push the first ones out.
std::uint64_t Load(const std::uint8_t* b, std::uint32_t n, int littleEndian) {
  std::uint64_t v = 0;
  for (std::uint32_t i = 0; i < n; ++i) v = (v << 8) | b[littleEndian ? n - 1 - i : i];
  return v;
}
// The inverse of Load: the low n bytes of v are written and higher ones dropped, so a negative
// number cast to unsigned keeps its two's complement form in the shorter field.
void Store(std::uint8_t* b, std::uint32_t n, int littleEndian, std::uint64_t v) {
  for (std::uint32_t i = 0; i < n; ++i) {
    b[littleEndian ? i : n - 1 - i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

// The bounds matter as well as the default of 4: callers load this many bytes into buffers of 8.
std::uint32_t CodePointerSize() {
  const TypeRecord* t = Basic(BasicType::LanguagePointer);
  return t && t->size >= 1 && t->size <= 8 ? t->size : 4;
}

// n bytes of the object at byte position at, from target memory or the
// object's window; false when they cannot be had.
bool ObjectBytes(HllValue* o, std::int32_t at, std::uint32_t n, std::uint8_t* out) {
  // Memory objects are read straight from the target, for just the bytes asked, and the object's
  // window stays as it was. Other kinds have no address to read from and go through the window.
  if (o->kind == HllValueKind::TargetMemory) {
    const std::uint32_t address = o->address.offset + static_cast<std::uint32_t>(o->offset + at);
    return HLL_ReadTargetMemory(address, o->address.access, out, n, 0) == 1;
  }
  HLL_ValueFetch(o, 0, 0, 0);
  // The window covers the object's bytes from cacheStart on. With cacheStart 4 and cacheLength 8,
  // a read of 4 bytes at 6 starts at cache[2] and fits; at 10 it would start at cache[6], end past
  // 8 and fail.
  const std::int32_t from = at - o->cacheStart;
  if (from < 0 || from + static_cast<std::int32_t>(n) > o->cacheLength) return false;
  std::memcpy(out, o->cache + from, n);
  return true;
}

// The object seen as its part of the type at byte offset off.
HllValue* Subobject(HllValue* o, std::int32_t off, TypeRecord* type) {
  // The copy brings the object's cached bytes along, so a part can often be read without going to
  // the target again.
  auto* r = HLL_ArenaNew<HllValue>();
  *r = *o;
  r->type = type;
  r->offset = o->offset + off;
  // Keeps the copied window in step with the new start: a window at 0 seen from a part at byte 8
  // has cacheStart -8, and byte 0 of the part is then cache[8].
  r->cacheStart = o->cacheStart - off;
  const TypeRecord* t = Plain(type);
  r->size = t ? static_cast<std::int32_t>(t->size) : 0;
  r->bitWidth = 0;
  r->bitPosition = 0;
  return r;
}

// The display flags that an AddInfo entry of the member gives its values.
std::uint8_t MemberDisplayFlags(const TypeRecord* cls, const TypeMember& m) {
  const AddInfoEntry* chain = SYM_FindTypeAddInfo(cls);
  if (!chain) return 0;
  const AddInfoEntry* e = SYM_FindMemberAddInfo(chain, m);
  if (!e) return 0;
  switch (e->kindWord & 0xFF) {
    case 1: return 0x08;
    case 3:
      // An entry of this kind counts only if one of its two texts names a type that the symbols
      // know; otherwise the member gets no flag from it.
      for (const std::optional<std::string>* name : {&e->secondName, &e->secondText})
        if (*name && SYM_FindTypeFirst((*name)->c_str())) return 0x10;
      return 0;
    case 5: return 0x20;
    default: return 0;
  }
}

// Follows references and pointers to the object (a function reached
// through them ends the walk).
HllValue* ObjectOf(HllValue* o) {
  // A pointer to a pointer is followed through both, so a member can be selected on either. A
  // function is returned before it is prepared as an operand.
  o = HLL_PrepareOperand(o);
  // The bound ends pointer types that lead back to themselves: an object must be reached within 15
  // steps, or the fatal error below is raised.
  for (int hops = 0; hops < 16; ++hops) {
    const TypeRecord* t = Plain(o->type);
    if (!t || (t->kind != kPointer && t->kind != kReference)) return o;
    o = HLL_Dereference(o);
    const TypeRecord* reached = Plain(o->type);
    if (reached && reached->kind == kFunction) return o;
    o = HLL_PrepareOperand(o);
  }
  HLL_Throw("#hll_faterr");
}

// ---- Data members ------------------------------------------------------------------------------------

HllValue* FindFieldIn(const char* name, std::size_t length, HllValue* o, std::int32_t off, TypeRecord* cls, int mode,
                      int depth) {
  // Searches the class's own members before its bases, so a name in a derived class hides the same
  // name in a base. The value o stays the complete object while off carries the position of cls in
  // it; only a virtual base starts again with a new object and off 0.
  if (depth > kDepthMax) HLL_Throw("#hll_faterr");
  cls = Completed(cls);
  if (!IsAggregate(cls) || !cls->first || !cls->count) return nullptr;
  TypeMember* members = Members(cls);
  const std::uint32_t bases = BaseCount(cls);
  // Backwards, so the last of several members with the same name wins; the loop stops above the
  // base entries at the front of the array.
  for (std::uint32_t i = cls->count; i > bases; --i) {
    const TypeMember& m = members[i - 1];
    // Mode 0, used for the class that the expression names, also finds hidden members. Modes 1 and
    // 2, used for bases, pass over them.
    if (mode != 0 && (m.access & kMemberHidden)) continue;
    if (SameName(m.name, m.nameLength, name, length)) {
      // A static member lives at its variable's address and not in the object, so o and off play
      // no part in its value.
      HllValue* r = (m.access & kMemberStatic) ? HLL_StaticMemberValue(cls, i - 1) : HLL_MemberValue(o, off, i - 1, cls);
      r->displayFlags |= MemberDisplayFlags(cls, m);
      return r;
    }
    // Members of an anonymous struct or union belong to the enclosing class, so the search goes
    // into it with the offsets added: a member at byte 4 of an anonymous union at byte 8 is looked
    // up at off + 12.
    if (m.nameLength == 0 && !(m.access & kMemberStatic)) {
      TypeRecord* inner = Plain(m.type);
      if (IsAggregate(inner))
        if (HllValue* r = FindFieldIn(name, length, o, off + ByteOffset(m), inner, mode, depth + 1)) return r;
    }
  }
  // Under a hidden base the search ends with that base's own members; its bases are not entered.
  if (mode == 2) return nullptr;
  for (std::uint32_t i = bases; i > 0; --i) {
    const TypeMember& b = members[i - 1];
    TypeRecord* base = Plain(b.type);
    if (!IsAggregate(base)) continue;
    const int baseMode = (b.access & kMemberHidden) ? 2 : 1;
    HllValue* r = nullptr;
    if (b.access & kMemberVirtualBase) {
      // Where a virtual base lies is known only from the object itself, so the base is located in
      // the target before it is known whether it has the name. If that fails the search stops with
      // an error, since going on could yield a member of another base with the same name.
      HllValue* vb = HLL_VirtualBaseValue(cls, i - 1, o, off);
      if (!vb) HLL_Throw("#hll_faterr");
      r = FindFieldIn(name, length, vb, 0, base, baseMode, depth + 1);
    } else {
      r = FindFieldIn(name, length, o, off + ByteOffset(b), base, baseMode, depth + 1);
    }
    if (r) return r;
  }
  return nullptr;
}

// ---- Bases -------------------------------------------------------------------------------------------

// The base entry i of cls as a subobject of o (cls at off in o).
HllValue* BaseSubobject(TypeRecord* cls, std::uint32_t i, HllValue* o, std::int32_t off) {
  // A plain base shares the bytes the object has cached, as it lies at a fixed offset. A virtual
  // base is a new value at its own address, and failing to locate it is an error, so callers get
  // no null.
  const TypeMember& b = Members(cls)[i];
  if (b.access & kMemberVirtualBase) {
    HllValue* vb = HLL_VirtualBaseValue(cls, i, o, off);
    if (!vb) HLL_Throw("#hll_faterr");
    return vb;
  }
  return Subobject(o, off + ByteOffset(b), b.type);
}

bool NamesClass(const TypeMember& b, std::string_view name) {
  // Compares with case, unlike SameName. The type's tag is tried first, then the name that the
  // base entry itself carries.
  const std::string_view tag = TagOf(Plain(b.type));
  if (!tag.empty() && tag == name) return true;
  return b.nameLength && std::string_view(b.name, b.nameLength) == name;
}

// Looks at every direct base before it descends into one, so the nearest class of that name wins
// over a deeper one. Null means that no base has the name.
HllValue* FindBaseIn(std::string_view name, HllValue* o, std::int32_t off, TypeRecord* cls, int depth) {
  if (depth > kDepthMax) HLL_Throw("#hll_faterr");
  cls = Completed(cls);
  if (!HasHeader(cls)) return nullptr;
  const std::uint32_t bases = BaseCount(cls);
  TypeMember* members = Members(cls);
  for (std::uint32_t i = bases; i > 0; --i)
    if (IsAggregate(Plain(members[i - 1].type)) && NamesClass(members[i - 1], name))
      return BaseSubobject(cls, i - 1, o, off);
  // Each descent starts from the base as an object of its own, with offset 0. For a virtual base
  // that means target reads even when the name is not found below it.
  for (std::uint32_t i = bases; i > 0; --i) {
    TypeRecord* base = Plain(members[i - 1].type);
    if (!IsAggregate(base)) continue;
    HllValue* sub = BaseSubobject(cls, i - 1, o, off);
    if (HllValue* r = FindBaseIn(name, sub, 0, base, depth + 1)) return r;
  }
  return nullptr;
}

// How many of the qualifier names the class name takes: the whole name as
// the first, or its "::" parts one after another.  A nested class that the
// program names without its enclosing classes is also named through them
// (Outer::Inner for "Inner").
std::int32_t NamesUsed(std::string_view cls, const char* const* names, std::int32_t count) {
  // Returns the number of names consumed, so that the caller can go on with the rest; 0 means no
  // match. For class "Outer::Inner" the names Outer, Inner, x give 2.
  if (cls.empty() || count < 1) return 0;
  if (cls == names[0]) return 1;
  // A class without "::" may match at a later name, and the names before it are taken as its
  // enclosing classes without a check: "Inner" against Outer, Inner gives 2.
  if (cls.find("::") == std::string_view::npos) {
    for (std::int32_t k = 2; k <= count; ++k)
      if (cls == names[k - 1]) return k;
  }
  std::int32_t k = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t colons = cls.find("::", at);
    const std::string_view part = cls.substr(at, colons == std::string_view::npos ? colons : colons - at);
    // A class name with more parts than there are names does not match: "A::B" against A alone
    // runs out of names at its second part and gives 0.
    if (k >= count || part != names[k]) return 0;
    ++k;
    if (colons == std::string_view::npos) return k;
    at = colons + 2;
  }
}

// Works like FindBaseIn, but with a list of names of which a base may use several. It changes *o
// only when a base matches and returns how many names that took, 0 for none.
std::int32_t QualifyIn(HllValue** o, std::int32_t off, TypeRecord* cls, const char* const* names, std::int32_t count,
                       int depth) {
  if (depth > kDepthMax) HLL_Throw("#hll_faterr");
  cls = Completed(cls);
  if (!HasHeader(cls)) return 0;
  const std::uint32_t bases = BaseCount(cls);
  TypeMember* members = Members(cls);
  // Direct bases are all tried before any indirect one, each first by the tag of its type and then
  // by the name of its entry.
  for (std::uint32_t i = bases; i > 0; --i) {
    const TypeMember& b = members[i - 1];
    if (!IsAggregate(Plain(b.type))) continue;
    std::int32_t used = NamesUsed(TagOf(Plain(b.type)), names, count);
    if (!used && b.nameLength) used = NamesUsed(std::string_view(b.name, b.nameLength), names, count);
    if (!used) continue;
    HllValue* sub = BaseSubobject(cls, i - 1, *o, off);
    // The window no longer starts at the object: read it again.
    if (!sub->refetch && sub->kind == HllValueKind::TargetMemory) sub->refetch = 255;
    *o = sub;
    return used;
  }
  // An indirect base.
  for (std::uint32_t i = bases; i > 0; --i) {
    TypeRecord* base = Plain(members[i - 1].type);
    if (!IsAggregate(base)) continue;
    HllValue* sub = BaseSubobject(cls, i - 1, *o, off);
    // Works on a local value, so a branch that does not match leaves the caller's object alone.
    if (const std::int32_t used = QualifyIn(&sub, 0, base, names, count, depth + 1)) {
      *o = sub;
      return used;
    }
  }
  return 0;
}

// ---- Methods -----------------------------------------------------------------------------------------

std::string ArgumentTypeName(const HllValue* v) {
  // A reference argument is named by the type it refers to, since overloads are matched on the
  // object passed. An unnamed type yields an empty string, on which OverloadByArguments gives up.
  const TypeRecord* t = v->type;
  const TypeRecord* p = Plain(t);
  if (p && p->kind == kReference && p->first) t = static_cast<const TypeRecord*>(p->first);
  if (!t || !t->nameLength) return {};
  return HLL_CanonicalTypeName(std::string(t->name, t->nameLength));
}

// Whether the parameter list of the method's demangled name names the
// types of the arguments, in order.
bool ParametersFit(const MethodEntry& e, HllValue** arguments, std::int32_t count) {
  // A match needs the linkage name, as the parameter types come from its demangled text. A
  // signature that is unknown or variadic, or has another number of parameters, does not fit.
  if (!e.linkageNameLength) return false;
  const std::string mangled(e.linkageName, e.linkageNameLength);
  const char* text = HLL_DemangleSymbol(mangled.c_str(), 0);
  if (!text) return false;
  const HllSignatureText signature = HLL_ParseSignature(text);
  if (!signature.known || signature.variadic) return false;
  const std::vector<std::string>& parameters = signature.parameters;
  if (parameters.size() != static_cast<std::size_t>(count)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::string p = parameters[static_cast<std::size_t>(i)];
    // The reference sign and then one const on either side are taken off: "const Foo &" becomes
    // "const Foo" and then "Foo", and "Foo const&" gives the same. A parameter that is not a
    // reference keeps its const.
    if (!p.empty() && p.back() == '&') {
      // A reference parameter binds an argument of its type, const or not.
      p.pop_back();
      while (!p.empty() && p.back() == ' ') p.pop_back();
      if (p.size() > 6 && p.compare(p.size() - 6, 6, " const") == 0) p.resize(p.size() - 6);
      if (p.rfind("const ", 0) == 0) p.erase(0, 6);
    }
    if (HLL_CanonicalTypeName(p) != ArgumentTypeName(arguments[i])) return false;
  }
  return true;
}

// Every method reached through its symbol becomes a value here, which also records the symbol in
// HllLastMethodSymbol.
HllValue* MethodValueOf(const SymbolRecord* s) {
  HllValue* v = HLL_MakeLvalue(HLL_SymbolType(s), s->start, s->access);
  // The end address is the last one inside the function: 0x100 to 0x10F is 16 units long.
  v->size = static_cast<std::int32_t>(s->end - s->start + 1);
  v->refetch = 1;
  HllLastMethodSymbol = s;
  return v;
}

// The function named "class::name(argument types)", with " const" after it
// when there is none without.
const SymbolRecord* OverloadByArguments(const TypeRecord* cls, const MethodEntry& e, HllValue** arguments,
                                        std::int32_t count) {
  // Builds the text that a demangled symbol would have, such as "Foo::bar(int, char)". It has to
  // match the spelling of the symbols exactly, down to the comma followed by one space.
  std::string typed(TagOf(cls));
  typed += "::";
  typed.append(e.name, e.nameLength);
  typed += '(';
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string t = ArgumentTypeName(arguments[i]);
    if (t.empty()) return nullptr;
    if (i) typed += ", ";
    typed += t;
  }
  typed += ')';
  // The margin of 8 leaves room for the " const" that the second attempt appends.
  if (typed.size() >= kSymPathComponentMax - 8) return nullptr;
  for (const char* tail : {"", " const"}) {
    const std::string text = typed + tail;
    // The next call is given the text but no position, so do not start another name search inside
    // this loop. Symbols of the name that are not functions are passed over.
    for (const SymbolRecord* s = SYM_FindFirstByName(text.c_str(), false); s; s = SYM_FindNextByName(text.c_str(), false))
      if (s->kind == kSymKindFunction) return s;
  }
  return nullptr;
}

const SymbolRecord* MethodSymbol(const TypeRecord* cls, const MethodEntry& e, std::string* shown);

// The arguments as the ranking sees them: as the caller ranked them, else
// as they are.
std::vector<HllArgument> Ranked(HllValue** arguments, std::int32_t count, const HllArgument* ranked) {
  std::vector<HllArgument> args;
  // When the caller supplies a ranking it must have an entry for each of the count arguments.
  for (std::int32_t i = 0; i < count; ++i) args.push_back(ranked ? ranked[i] : HLL_ArgumentOf(arguments[i], false));
  return args;
}

std::string MethodName(const TypeRecord* cls, const char* name, std::size_t length) {
  std::string text(TagOf(cls));
  text += "::";
  text.append(name, length);
  return text;
}

// The method of that name (entries up to last) that the arguments call, by
// the ranking of their conversions; last when none of them is defined in
// the program (its parameters unknown).
std::int32_t ChooseMethod(const TypeRecord* cls, const MethodEntry* table, std::int32_t last, const char* name,
                          std::size_t length, HllValue** arguments, std::int32_t count, const HllArgument* ranked) {
  // The three lists run in parallel: position n in each is the same overload, as its table index,
  // its function and its candidate for the ranking.
  std::vector<std::int32_t> entries;
  std::vector<const SymbolRecord*> functions;
  std::vector<HllCandidate> candidates;
  // Starting at last loses nothing, because FindMethodIn passes the highest table index that has
  // the name.
  for (std::int32_t k = last + 1; k > 0; --k) {
    const MethodEntry& e = table[k - 1];
    if (!SameName(e.name, e.nameLength, name, length)) continue;
    std::string shown;
    const SymbolRecord* s = MethodSymbol(cls, e, &shown);
    // Two entries can lead to the same function. It is entered once, or the ranking would compare
    // the function with itself.
    if (!s || std::find(functions.begin(), functions.end(), s) != functions.end()) continue;
    functions.push_back(s);
    const std::string linkage = e.linkageNameLength ? std::string(e.linkageName, e.linkageNameLength) : std::string();
    entries.push_back(k - 1);
    candidates.push_back(HLL_CandidateOf(s, !(e.access & kMethodStatic), linkage.empty() ? nullptr : linkage.c_str()));
  }
  if (candidates.empty()) {
    // None is defined here (a virtual one called through the virtual
    // table): the one whose signature names the arguments' types.
    for (std::int32_t k = last + 1; k > 0; --k) {
      const MethodEntry& e = table[k - 1];
      if (SameName(e.name, e.nameLength, name, length) && ParametersFit(e, arguments, count)) return k - 1;
    }
    // With neither a defined function nor a fitting signature, the choice falls to the last entry
    // of the name instead of an error.
    return last;
  }
  const HllOverloadChoice choice = HLL_ChooseCandidate(candidates, Ranked(arguments, count, ranked));
  // An ambiguous call, or one that no overload accepts, is reported here; it does not lead on to
  // the base classes.
  if (choice.outcome != HllOverloadOutcome::Chosen)
    HLL_ThrowOverloadOutcome(choice.outcome, MethodName(cls, name, length).c_str());
  // The ranking answers with a position among the candidates, which entries turns back into a
  // table index: with entries 5 and 3, choice 1 means method 3.
  return entries[static_cast<std::size_t>(choice.index)];
}

// The function of a class's overloads without linkage names that the
// arguments call: ranked among the functions named class::name.
const SymbolRecord* OverloadOfClass(const TypeRecord* cls, const MethodEntry& e, const std::vector<HllArgument>& args) {
  std::string shown;
  const SymbolRecord* s = MethodSymbol(cls, e, &shown);
  const std::vector<const SymbolRecord*> set = HLL_OverloadSet(s);
  // Null here means that there is no set to rank, and FindMethodIn then tries OverloadByArguments.
  // A set whose ranking fails raises an error below instead.
  if (set.empty() || HLL_OverloadName(s).empty()) return nullptr;
  std::vector<HllCandidate> candidates;
  for (const SymbolRecord* f : set) candidates.push_back(HLL_CandidateOf(f, true));
  const HllOverloadChoice choice = HLL_ChooseCandidate(candidates, args);
  if (choice.outcome != HllOverloadOutcome::Chosen)
    HLL_ThrowOverloadOutcome(choice.outcome, MethodName(cls, e.name, e.nameLength).c_str());
  return set[static_cast<std::size_t>(choice.index)];
}

// Finds a method by name in cls, which lies at off in *o, and then in its bases. On success *o
// becomes the object as the class that has the method, ready to be passed as this. isStatic is set
// to true for a static method but not cleared, so the caller starts it as false. With direct set,
// virtual methods are taken as the named class defines them and not through the table.
HllValue* FindMethodIn(const char* name, std::size_t length, HllValue** o, HllValue** arguments, std::int32_t count,
                       std::int32_t off, bool* isStatic, TypeRecord* cls, int depth, bool direct = false,
                       const HllArgument* ranked = nullptr) {
  if (depth > kDepthMax) HLL_Throw("#hll_faterr");
  cls = Completed(cls);
  if (!HasHeader(cls)) return nullptr;
  const ClassHeader* h = Header(cls);
  const MethodEntry* table = h->methods;
  std::int32_t chosen = -1;
  // One entry of the name is enough to end the search in this class: its overloads hide those of
  // the bases, whatever the arguments are.
  for (std::uint32_t j = table ? h->methodCount : 0; j > 0; --j) {
    if (!SameName(table[j - 1].name, table[j - 1].nameLength, name, length)) continue;
    chosen = static_cast<std::int32_t>(j - 1);
    break;
  }
  if (chosen >= 0) {
    if (arguments && !table[chosen].linkageNameLength) {
      // Without linkage names the overload is the function whose demangled
      // name has the argument types as its parameter list.
      bool anyVirtual = false;
      // If any overload of the name is virtual, the symbol route is left out and the call goes on
      // to the method table, where the virtual table can be used.
      for (std::int32_t k = chosen + 1; k > 0; --k)
        anyVirtual = anyVirtual || (SameName(table[k - 1].name, table[k - 1].nameLength, name, length) &&
                                    (table[k - 1].access & kMethodVirtual));
      const SymbolRecord* s = nullptr;
      if (!anyVirtual) {
        // Ranking by conversions comes first; the exact spelling of the argument types is only the
        // fallback for when there is no overload set.
        s = OverloadOfClass(cls, table[chosen], Ranked(arguments, count, ranked));
        if (!s) s = OverloadByArguments(cls, table[chosen], arguments, count);
      }
      if (s) {
        if (off != 0 || Plain((*o)->type) != cls) *o = Subobject(*o, off, cls);
        return MethodValueOf(s);
      }
    }
    // Without arguments, as when a method is merely named, the last entry of the name stands.
    if (arguments) chosen = ChooseMethod(cls, table, chosen, name, length, arguments, count, ranked);
    const MethodEntry& e = table[chosen];
    // When the class is the object's own type at offset 0 the value is used as it is; otherwise a
    // view of the right part is made.
    HllValue* self = (off != 0 || Plain((*o)->type) != cls) ? Subobject(*o, off, cls) : *o;
    if (e.access & kMethodStatic) *isStatic = true;
    // The object goes in by address because virtual dispatch may move it to another base or adjust
    // its offset; the moved object is what the caller must get.
    HllValue* r = (e.access & kMethodVirtual) && !direct
                      ? HLL_VirtualMethodValue(&self, table, static_cast<std::uint32_t>(chosen), cls)
                      : HLL_MethodValue(cls, table, static_cast<std::uint32_t>(chosen));
    *o = self;
    return r;
  }
  const std::uint32_t bases = BaseCount(cls);
  TypeMember* members = Members(cls);
  for (std::uint32_t i = bases; i > 0; --i) {
    const TypeMember& b = members[i - 1];
    TypeRecord* base = Plain(b.type);
    if (!IsAggregate(base)) continue;
    HllValue* r = nullptr;
    if (b.access & kMemberVirtualBase) {
      // The virtual base is located from the object before the method is looked up in it, so this
      // needs an object in target memory.
      HllValue* vb = HLL_VirtualBaseValue(cls, i - 1, *o, off);
      if (!vb) HLL_Throw("#hll_faterr");
      HllValue* self = vb;
      r = FindMethodIn(name, length, &self, arguments, count, 0, isStatic, base, depth + 1, direct, ranked);
      if (r) *o = self;
    } else {
      // A copy of the pointer, so that a base without the method leaves *o as it was for the next
      // one.
      HllValue* self = *o;
      r = FindMethodIn(name, length, &self, arguments, count, off + ByteOffset(b), isStatic, base, depth + 1, direct,
                       ranked);
      if (r) *o = self;
    }
    if (r) return r;
  }
  return nullptr;
}

// The function symbol of a method: by its linkage name, else as
// "class::name".
const SymbolRecord* MethodSymbol(const TypeRecord* cls, const MethodEntry& e, std::string* shown) {
  // The name that was looked up is left in shown on failure as well, for the error messages of the
  // callers.
  const SymbolRecord* s = nullptr;
  if (e.linkageNameLength) {
    *shown = std::string(e.linkageName, e.linkageNameLength);
    s = SYM_FindFirstByName(shown->c_str(), true);
    // When the direct search gives no function under the linkage name, the general lookup has a
    // try at the same text.
    if (!s || s->kind != kSymKindFunction) s = HLL_LookupSymbol(shown->c_str(), nullptr, nullptr);
  } else {
    const std::string scope(TagOf(cls));
    const std::string name(e.name, e.nameLength);
    *shown = scope + "::" + name;
    s = HLL_LookupScoped(scope.c_str(), name.c_str(), nullptr);
  }
  // A variable or label of that name counts as not found, so callers can use start and end as a
  // function's range.
  return s && s->kind == kSymKindFunction ? s : nullptr;
}

// Finds the class whose member array holds the virtual-table pointer, so that its vptrIndex can be
// used on it. The class recorded in the header comes first, then the plain bases, and the class's
// own index last. Null means no virtual table was found.
TypeRecord* FindVptrClassIn(TypeRecord* cls, int depth) {
  if (depth > kDepthMax) HLL_Throw("#hll_faterr");
  cls = Completed(cls);
  if (!HasHeader(cls)) return nullptr;
  const ClassHeader* h = Header(cls);
  if (h->vptrClass) {
    TypeRecord* holder = Completed(h->vptrClass);
    if (holder && holder->kind == kStruct) return holder;
  }
  const std::uint32_t bases = BaseCount(cls);
  TypeMember* members = Members(cls);
  // The virtual table of a virtual base is its own: only plain bases share
  // theirs with the class.
  for (std::uint32_t i = 0; i < bases; ++i) {
    if (members[i].access & kMemberVirtualBase) continue;
    if (TypeRecord* holder = FindVptrClassIn(members[i].type, depth + 1)) return holder;
  }
  // The index must name an existing member because it is used directly to select the pointer;
  // 0xFFFF is turned down on its own.
  if (h->vptrIndex != 0xFFFF && h->vptrIndex < cls->count) return cls;
  return nullptr;
}

// A pointer to member function of the program's kind: code pointer and
// this-adjustment, a virtual function marked by an odd code pointer.
TypeRecord* NewMethodPointerType(TypeRecord* function, TypeRecord* cls) {
  TypeRecord* t = HLL_NewMethodPointerTypeSized(function, cls);
  // Clears the four layout bits and sets layout 2, which HLL_MethodPointerLayout reads back as
  // (flags >> 3) & 0x0F. The size goes with it: code pointer first, then the adjustment, 8 bytes
  // with 4-byte code pointers.
  t->flags = static_cast<std::uint8_t>((t->flags & ~0x78) | (2 << 3));
  t->size = 2 * CodePointerSize();
  return t;
}

}  // namespace

// ---- Data members ----------------------------------------------------------------------------------------

HllValue* HLL_FindField(const char* name, HllValue* o, std::int32_t off, TypeRecord* cls, int mode) {
  if (!name) return nullptr;
  return FindFieldIn(name, std::strlen(name), o, off, cls, mode, 0);
}

namespace {

// A member whose bytes the object's window does not hold after a fetch (a
// part of a variable held in registers that was optimised out): a value
// without contents, or with the status of the object's failed read.
void NotAvailable(HllValue* member, const HllValue* object) {
  // The window is emptied and refetch cleared, so nothing marks the member for another read. A
  // failure status above 1 is passed on from the object; 0 and 1 say nothing of the failure and
  // become the no-contents status.
  member->cacheStart = 0;
  member->cacheLength = 0;
  member->refetch = 0;
  member->status = object->status > 1 ? object->status : kHllStatusNoContents;
}

}  // namespace

// Makes member i of cls, with cls at off in o, into a value with its own place. Bit fields are
// extracted at once. Other members copy their bytes from the object's window if it holds them all,
// are fetched with the object if that is a register or immediate, and are otherwise marked to be
// read later. That way naming a member of a large object in memory need not read the object.
HllValue* HLL_MemberValue(HllValue* o, std::int32_t off, std::uint32_t i, const TypeRecord* cls) {
  if (!cls || i >= cls->count || !cls->first) HLL_Throw("#hll_faterr");
  const TypeMember& m = Members(cls)[i];
  if (!m.type) HLL_Throw("#hll_faterr");
  // Relative to o, like cacheStart, and used for the window; the member's place adds o's own
  // offset on top.
  const std::int32_t b = off + ByteOffset(m);
  HllValue* r = HLL_NewValue(m.type, o->littleEndian);
  HLL_CopyPlace(r, o);
  r->offset = o->offset + b;
  r->status = o->status;
  if (m.bitSize != 0) {
    // bitSize is signed, so the width is its magnitude, while the value keeps the signed number.
    // Wider fields are refused because the result is built in 32 bits.
    const int width = std::abs(static_cast<int>(m.bitSize));
    if (width > 32) HLL_Throw("#hll_nonumber");
    const int position = static_cast<int>(m.bitPosition % 8);
    // The bytes the field touches: position 5 and width 6 give (5 + 6 + 7) / 8 = 2. The worst
    // case, position 7 and width 32, needs 5, which fits the buffer.
    const int span = (position + width + 7) / 8;
    std::uint8_t bytes[8] = {};
    const std::int32_t from = b - o->cacheStart;
    // A set refetch means the window is out of date, so it is not used even when it covers the
    // field.
    if (!o->refetch && from >= 0 && from + span <= o->cacheLength) {
      std::memcpy(bytes, o->cache + from, static_cast<std::size_t>(span));
    } else if (o->kind == HllValueKind::TargetMemory) {
      // Reads only the bytes that hold the field, not the whole object.
      const int status = HLL_ReadTargetMemory(o->address.offset + static_cast<std::uint32_t>(r->offset),
                                              o->address.access, bytes, static_cast<std::uint32_t>(span), 0);
      if (status != 1) r->status = static_cast<std::uint8_t>(status);
    } else {
      // Registers and immediates have no address for a narrow read, so the object is fetched
      // whole; if the field is still outside the window it is reported as not available.
      HLL_ValueFetch(o, 0, 0, 0);
      const std::int32_t again = b - o->cacheStart;
      if (again < 0 || again + span > o->cacheLength) {
        NotAvailable(r, o);
        r->bitWidth = m.bitSize;
        r->bitPosition = position;
        return r;
      }
      std::memcpy(bytes, o->cache + again, static_cast<std::size_t>(span));
    }
    const std::uint64_t word = Load(bytes, static_cast<std::uint32_t>(span), o->littleEndian);
    // Positions count from the low end in little-endian objects and from the high end otherwise.
    // For position 2 and width 3 in one byte the shift is 2 in the first case and 8 - 2 - 3 = 3 in
    // the second.
    const int shift = o->littleEndian ? position : span * 8 - position - width;
    const std::uint64_t mask = (1ull << width) - 1;
    std::uint32_t bits = static_cast<std::uint32_t>((word >> shift) & mask);
    const TypeRecord* mt = Plain(m.type);
    // Extends the sign of a signed field: width 3 with bits 101 has its top bit set and becomes
    // 0xFFFFFFFD, that is -3. At width 32 the word already has its sign.
    if (mt && mt->kind == kSigned && width < 32 && ((bits >> (width - 1)) & 1))
      bits |= ~static_cast<std::uint32_t>(mask);
    HLL_ValueStoreInteger(r, m.type, static_cast<std::int32_t>(bits));
    // The value still knows which bits it stands for, but its cache now holds the extracted
    // integer. refetch is therefore off: reading the place again would bring back the raw bytes.
    r->bitWidth = m.bitSize;
    r->bitPosition = position;
    r->refetch = 0;
    return r;
  }
  const std::int32_t size = r->size;
  const std::int32_t from = b - o->cacheStart;
  // Only a complete copy will do: with 16 bytes in the window, a member of 8 bytes at 12 would end
  // at 20 and is left to the branches below.
  if (!o->refetch && o->cacheLength > 0 && from >= 0 && from + size <= o->cacheLength && size <= kHllCacheMax) {
    std::memcpy(r->cache, o->cache + from, static_cast<std::size_t>(size));
    r->cacheStart = 0;
    r->cacheLength = size;
  } else if (o->kind == HllValueKind::Immediate || o->kind == HllValueKind::Register) {
    // There is no target address to read such a member from later, so its bytes must be taken now,
    // cut to the size of the cache if it is larger.
    HLL_ValueFetch(o, 0, 0, 0);
    const std::int32_t again = b - o->cacheStart;
    const std::int32_t n = std::min(size, kHllCacheMax);
    if (again < 0 || again + n > o->cacheLength) {
      NotAvailable(r, o);
      return r;
    }
    std::memcpy(r->cache, o->cache + again, static_cast<std::size_t>(n));
    r->cacheStart = 0;
    r->cacheLength = n;
  } else {
    // Nothing is read here; the bytes come from the member's own place when they are first
    // fetched.
    r->refetch = 1;
    r->cacheLength = 0;
  }
  return r;
}

HllValue* HLL_MemberValueAt(HllValue* o, std::uint32_t index) { return HLL_MemberValue(o, 0, index, Plain(o->type)); }

HllValue* HLL_StaticMemberValue(const TypeRecord* cls, std::uint32_t i) {
  if (!cls || i >= cls->count || !cls->first) HLL_Throw("#hll_faterr");
  const TypeMember& m = Members(cls)[i];
  // A member that is not static, or has no variable behind it, ends in an error that names it, so
  // a returned value has a real address.
  if (m.bitSize != 0 || !(m.access & kMemberStatic) || !m.staticVariable || !m.type) {
    const std::string name(m.name, m.nameLength);
    HLL_ThrowWithName("#hll_smemnfd", name.c_str());
  }
  return HLL_MakeLvalue(m.type, m.staticVariable->start, m.staticVariable->access);
}

namespace {

// Looks a name up without an object, so it can give only static members and methods. Other data
// members are passed over, and a static member of that name in a base can still be found. The
// order is static members, methods, then bases.
HllValue* ClassScopedIn(TypeRecord* cls, const char* name, std::size_t length, int depth) {
  if (depth > kDepthMax) HLL_Throw("#hll_faterr");
  cls = Completed(cls);
  if (!IsAggregate(cls) || !cls->first) return nullptr;
  const std::uint32_t bases = BaseCount(cls);
  const TypeMember* members = Members(cls);
  for (std::uint32_t i = cls->count; i > bases; --i) {
    const TypeMember& m = members[i - 1];
    if ((m.access & kMemberStatic) && SameName(m.name, m.nameLength, name, length))
      return HLL_StaticMemberValue(cls, i - 1);
  }
  if (HasHeader(cls)) {
    const ClassHeader* h = Header(cls);
    // The last method of the name is taken without regard to overloads. If its function is not in
    // the program HLL_MethodValue raises an error, and the bases are not tried.
    for (std::uint32_t j = h->methods ? h->methodCount : 0; j > 0; --j)
      if (SameName(h->methods[j - 1].name, h->methods[j - 1].nameLength, name, length))
        return HLL_MethodValue(cls, h->methods, j - 1);
  }
  for (std::uint32_t i = bases; i > 0; --i)
    if (HllValue* r = ClassScopedIn(members[i - 1].type, name, length, depth + 1)) return r;
  return nullptr;
}

}  // namespace

HllValue* HLL_ClassScopedValue(TypeRecord* cls, const char* name) {
  if (!name) return nullptr;
  return ClassScopedIn(cls, name, std::strlen(name), 0);
}

// Locates the virtual base i of cls, with cls at off in o, from pointers stored in the object.
// Null is returned for an entry that is not a virtual base, for an object outside target memory
// and when a read fails; the searches above turn that into an error.
HllValue* HLL_VirtualBaseValue(TypeRecord* cls, std::uint32_t i, HllValue* o, std::int32_t off) {
  if (!cls || i >= cls->count || !cls->first) HLL_Throw("#hll_faterr");
  TypeMember* members = Members(cls);
  const TypeMember& b = members[i];
  if (!(b.access & kMemberVirtualBase) || !b.type) return nullptr;
  if (o->kind != HllValueKind::TargetMemory) return nullptr;
  // For a virtual base the low 16 bits of bitPosition are the index of the member that holds the
  // pointer, not an offset.
  const std::uint32_t holder = b.bitPosition & 0xFFFF;
  std::int32_t at = 0;
  const TypeRecord* pointerType = Basic(BasicType::VoidPointer);
  if ((b.access & kMemberVirtualDwarf) && holder == 0) {
    // The offset is in the virtual table, whose pointer a class with
    // virtual bases has at its start.
  } else {
    if (holder >= cls->count) return nullptr;
    at = ByteOffset(members[holder]);
    if (members[holder].type) pointerType = members[holder].type;
  }
  const TypeRecord* pt = Plain(pointerType);
  // Keeps the read within the 8-byte buffer; any other size is taken as 4.
  const std::uint32_t size = pt && pt->size >= 1 && pt->size <= 8 ? pt->size : 4;
  std::uint8_t bytes[8] = {};
  if (!ObjectBytes(o, off + at, size, bytes)) return nullptr;
  const AddressValue pointer = HLL_ValueToAddress(pt, bytes, o->littleEndian, o->address.access);
  // Without the DWARF flag the stored pointer is already the address of the base.
  std::uint32_t base = pointer.offset;
  if (b.access & kMemberVirtualDwarf) {
    // With the flag the pointer leads to the virtual table, and bitSize is the signed byte offset
    // of a slot in it. The slot holds the distance from the object to its base: table 0x8000 and
    // offset -12 give slot 0x7FF4, and if that holds 16, an object at 0x2000 has its base at
    // 0x2010.
    const std::uint32_t slot = pointer.offset + static_cast<std::uint32_t>(static_cast<std::int32_t>(b.bitSize));
    if (pointer.offset != 0 && slot != 0 && (!g_pointerValidator || g_pointerValidator(slot))) {
      std::uint8_t word[4] = {};
      if (HLL_ReadTargetMemory(slot, pointer.access, word, 4, 0) != 1) return nullptr;
      const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(Load(word, 4, o->littleEndian)));
      base = o->address.offset + static_cast<std::uint32_t>(o->offset + off + offset);
    }
  }
  HllValue* r = HLL_MakeLvalue(b.type, base, o->address.access);
  r->refetch = 1;
  return r;
}

// Returns the validator it replaces, so that a caller can put it back.
HllPointerValidator HLL_SetPointerValidator(HllPointerValidator validator) {
  const HllPointerValidator old = g_pointerValidator;
  g_pointerValidator = validator;
  return old;
}

HllValue* HLL_FindBaseByName(const char* name, HllValue* o, std::int32_t off, TypeRecord* cls) {
  if (!name) return nullptr;
  return FindBaseIn(name, o, off, cls, 0);
}

// Moves *object to the class or base that the leading names give and returns how many names that
// took, so the caller can go on with the next. Pointers and references are followed first. With no
// names the object stays untouched, and names that match no base raise an error.
std::int32_t HLL_ApplyBaseQualifier(HllValue** object, const char* const* names, std::int32_t count) {
  if (count <= 0) return 0;
  HllValue* o = ObjectOf(*object);
  TypeRecord* cls = Completed(o->type);
  if (!IsAggregate(cls)) HLL_Throw("#hll_faterr");
  // The class itself may be named.
  if (const std::int32_t used = NamesUsed(TagOf(cls), names, count)) {
    *object = o;
    return used;
  }
  const std::int32_t used = QualifyIn(&o, 0, cls, names, count, 0);
  if (!used) HLL_ThrowWithName("#hll_nosuchbase", names[0]);
  *object = o;
  return used;
}

// ---- Member selection --------------------------------------------------------------------------------------

HllValue* HLL_SelectMember(HllValue** object, HllValue** arguments, std::int32_t count, const char* name,
                           bool* isStatic, const char* errorKey, bool* isMethod, bool direct,
                           const HllArgument* ranked) {
  // Selects a member or method of the object, which may be given through pointers or references.
  // *object is replaced at the end, by the object the member was selected from or, for a method,
  // by the one to pass as this; an error leaves it unchanged.
  bool staticMethod = false;
  if (isMethod) *isMethod = false;
  HllValue* o = ObjectOf(*object);
  TypeRecord* cls = Completed(o->type);
  if (!IsAggregate(cls)) HLL_ThrowWithName(errorKey, name);
  const std::size_t length = std::strlen(name);
  const bool isClass = HasHeader(cls);
  HllValue* r = nullptr;
  bool method = false;
  // With arguments the expression is a call, so methods come before data members; without them the
  // order is reversed.
  if (arguments) {
    if (isClass) {
      HllValue* self = o;
      r = FindMethodIn(name, length, &self, arguments, count, 0, &staticMethod, cls, 0, direct, ranked);
      if (r) {
        o = self;
        method = true;
      }
    }
    // A data member can be called too, such as a pointer to a function, so it is tried when no
    // method has the name.
    if (!r) r = FindFieldIn(name, length, o, 0, cls, 0, 0);
    if (!r) HLL_ThrowWithName("#hll_nofield", name);
  } else {
    r = FindFieldIn(name, length, o, 0, cls, 0, 0);
    if (!r && !isClass) HLL_ThrowWithName("#hll_nofield", name);
    if (!r) {
      HllValue* self = o;
      // A method that is only named is found without arguments, so no overload is ranked and the
      // last entry of the name is used.
      r = FindMethodIn(name, length, &self, nullptr, 0, 0, &staticMethod, cls, 0, direct);
      if (!r) HLL_ThrowWithName("#hll_nomember", name);
      o = self;
      method = true;
    }
  }
  if (isStatic) *isStatic = staticMethod;
  if (isMethod) *isMethod = method;
  *object = o;
  return r;
}

// For callers that want only the value: the object moves in the local parameter, and its new place
// is dropped with it.
HllValue* HLL_SelectMember(HllValue* v, const char* name, const char* errorKey) {
  bool isStatic = false;
  return HLL_SelectMember(&v, nullptr, 0, name, &isStatic, errorKey);
}

HllValue* HLL_FindMethod(const char* name, HllValue** o, HllValue** arguments, std::int32_t count,
                         std::int32_t off, bool* isStatic, TypeRecord* cls) {
  if (!name) return nullptr;
  // Stands in for a missing isStatic, since the search writes through the pointer without a test.
  bool ignored = false;
  return FindMethodIn(name, std::strlen(name), o, arguments, count, off, isStatic ? isStatic : &ignored, cls, 0);
}

// ---- Methods -------------------------------------------------------------------------------------------------

HllValue* HLL_MethodValue(TypeRecord* cls, const MethodEntry* table, std::uint32_t i) {
  if (!table) HLL_Throw("#hll_faterr");
  std::string shown;
  const SymbolRecord* s = MethodSymbol(cls, table[i], &shown);
  // shown holds the name that was tried, so the message tells the user which function the program
  // does not have.
  if (!s) HLL_ThrowWithName("#hll_methnfd", shown.c_str());
  return MethodValueOf(s);
}

TypeRecord* HLL_FindVptrClass(TypeRecord* cls) { return FindVptrClassIn(cls, 0); }

// Finds the function by reading the object's virtual table in the target, so the answer follows
// the object's actual class. The result is a pointer to the function, not the function itself as
// from HLL_MethodValue, and *object becomes the adjusted this.
HllValue* HLL_VirtualMethodValue(HllValue** object, const MethodEntry* table, std::uint32_t i, TypeRecord* cls) {
  if (!table) HLL_Throw("#hll_faterr");
  TypeRecord* holder = HLL_FindVptrClass(cls);
  if (!holder) {
    const std::string name(TagOf(Plain(cls)));
    HLL_ThrowWithName("#hll_novptr", name.c_str());
  }
  HllValue* o = *object;
  // The table pointer is a member of holder, so the object must first be seen as that base before
  // vptrIndex can select it.
  if (Plain(o->type) != holder) {
    const std::string name(TagOf(holder));
    o = FindBaseIn(name, o, 0, Plain(o->type), 0);
    if (!o) HLL_Throw("#hll_faterr");
  }
  HllValue* vptr = HLL_MemberValueAt(o, Header(holder)->vptrIndex);
  const TypeRecord* pt = Plain(vptr->type);
  if (!pt || pt->kind != kPointer) HLL_Throw("#hll_faterr");
  const TypeRecord* target = Plain(static_cast<const TypeRecord*>(pt->first));
  // If the pointer's target is declared as an array it is dereferenced once, so that the index
  // counts entries and not whole tables. Otherwise the pointer itself is indexed.
  HllValue* entries = (target && target->kind == kArray) ? HLL_Dereference(vptr) : vptr;
  HllValue* entry = HLL_Index(entries, HLL_MakeInteger(Basic(BasicType::Int), table[i].vtableSlot), 0);
  const TypeRecord* et = Plain(entry->type);
  if (!et) HLL_Throw("#hll_notptm");
  AddressValue code{};
  // A copy of its own, because the cases below change the offset and the caller's value must not
  // move with it.
  o = Subobject(o, 0, o->type);
  switch (et->kind) {
    case kStruct: {
      // {adjustment, index, function}
      if (et->count < 3 || !et->first) HLL_Throw("#hll_faterr");
      // The adjustment leads from the object that holds the table pointer to the one the function
      // expects as this; the function's address is the third member.
      o->offset += HLL_ValueAsInt32(HLL_PrepareOperand(HLL_MemberValue(entry, 0, 0, et)));
      code = HLL_ValueAsAddress(HLL_PrepareOperand(HLL_MemberValue(entry, 0, 2, et)));
      break;
    }
    case kMethodPointer: {
      HLL_ValueFetch(entry, 0, 0, 0);
      // A partly read entry would decode to a wrong address, so all of it must be there, up to the
      // size of the cache.
      if (entry->cacheLength < static_cast<std::int32_t>(std::min<std::uint32_t>(et->size, kHllCacheMax)))
        HLL_Throw("#hll_faterr");
      std::int32_t adjust = 0, vbase = 0;
      std::uint32_t address = 0;
      HLL_BytesToMethodPointer(et, entry->cache, &address, &adjust, &vbase, entry->littleEndian);
      o->offset += adjust;
      code = AddressValue{address, entry->address.access};
      break;
    }
    case kSigned:
    case kUnsigned: {
      HLL_ValueFetch(entry, 0, 0, 0);
      if (entry->cacheLength < static_cast<std::int32_t>(std::min<std::uint32_t>(et->size, 8)))
        HLL_Throw("#hll_faterr");
      // The entry is a plain integer that holds the address, so it is converted as if it were a
      // code pointer. There is no adjustment in this form.
      code = HLL_ValueToAddress(Basic(BasicType::LanguagePointer), entry->cache, entry->littleEndian,
                                entry->address.access);
      break;
    }
    case kPointer:
      // A table of function pointers.
      code = HLL_ValueAsAddress(entry);
      break;
    default:
      HLL_Throw("#hll_notptm");
  }
  // The offset may have moved while cacheStart did not, so the cached bytes may belong to another
  // place. They are dropped and read again.
  o->refetch = 1;
  o->cacheLength = 0;
  // A method without a recorded type is treated as a function returning void.
  TypeRecord* function = table[i].type ? table[i].type : HLL_NewFunctionType(Basic(BasicType::Void));
  HllValue* r = HLL_MakeAddressValue(HLL_NewPointerTypeSized(function), o->littleEndian, code, -1);
  HllLastVirtualTarget = r;
  *object = o;
  return r;
}

// ---- Pointers to members ---------------------------------------------------------------------------------------

int HLL_MethodPointerLayout(const TypeRecord* type) { return type ? (type->flags >> 3) & 0x0F : 0; }

std::int32_t HLL_BytesToMemberOffset(const TypeRecord* type, const std::uint8_t* bytes, std::int32_t* second,
                                     int littleEndian) {
  // Gives the stored number as it is: where the type stores offsets one larger, the one is still
  // included. With the pair flag there must be 8 bytes.
  const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(Load(bytes, 4, littleEndian)));
  if (second)
    *second = (type && (type->flags & kMemberPointerPair))
                  ? static_cast<std::int32_t>(static_cast<std::uint32_t>(Load(bytes + 4, 4, littleEndian)))
                  : 0;
  return offset;
}

std::int32_t HLL_ValueAsMemberPointer(HllValue* v, std::int32_t* second) {
  const TypeRecord* t = Plain(v->type);
  const std::int32_t need = (t && (t->flags & kMemberPointerPair)) ? 8 : 4;
  HLL_ValueFetch(v, 0, 0, 0);
  // The decoder reads from the start of the cache, so the window must begin at the value's first
  // byte and hold the whole pointer.
  if (v->cacheStart != 0 || v->cacheLength < need) HLL_Throw("#hll_faterr");
  return HLL_BytesToMemberOffset(t, v->cache, second, v->littleEndian);
}

// Returns the virtual-table index, with *address 0, for a virtual function, and -1 with the code
// address for any other. HLL_MakeMethodPointer writes the same layouts.
std::int32_t HLL_BytesToMethodPointer(const TypeRecord* type, const std::uint8_t* bytes, std::uint32_t* address,
                                      std::int32_t* adjust, std::int32_t* vbaseOffset, int littleEndian) {
  *address = 0;
  *adjust = 0;
  *vbaseOffset = 0;
  const std::uint32_t cs = CodePointerSize();
  const auto s32 = [&](std::uint32_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Load(bytes + at, 4, littleEndian)));
  };
  switch (HLL_MethodPointerLayout(type)) {
    case 0:
      // The 8-byte form holds a 16-bit adjustment, a 16-bit index and a 4-byte address. An index
      // above 0 means a virtual function; otherwise the address counts. In any other size the
      // value is a bare code pointer.
      if (type && type->size == 8) {
        *adjust = static_cast<std::int16_t>(Load(bytes, 2, littleEndian));
        const auto index = static_cast<std::int16_t>(Load(bytes + 2, 2, littleEndian));
        if (index > 0) return index;
        *address = static_cast<std::uint32_t>(Load(bytes + 4, 4, littleEndian));
        return -1;
      }
      *address = static_cast<std::uint32_t>(Load(bytes, cs, littleEndian));
      return -1;
    case 1:
      *address = static_cast<std::uint32_t>(Load(bytes, cs, littleEndian));
      return -1;
    case 2:
    case 3:
      *address = static_cast<std::uint32_t>(Load(bytes, cs, littleEndian));
      *adjust = s32(cs);
      if (HLL_MethodPointerLayout(type) == 3) *vbaseOffset = s32(cs + 4);
      // A virtual function is given by its offset in the virtual table
      // plus one: code is never at an odd address then.
      if (*address & 1) {
        // With 4-byte code pointers the stored value 13 is offset 12 plus one, so the index is 12
        // / 4 = 3.
        const std::uint32_t index = (*address - 1) / cs;
        *address = 0;
        return static_cast<std::int32_t>(index);
      }
      return -1;
    // An unknown layout reads as a plain function at address 0.
    default:
      return -1;
  }
}

// Builds the stored form of a method pointer. A negative index means a plain function at address;
// otherwise index is the slot of a virtual one and address is not stored.
HllValue* HLL_MakeMethodPointer(TypeRecord* type, std::int32_t index, std::uint32_t address, std::int32_t adjust,
                                std::int32_t vbaseOffset) {
  HllValue* v = HLL_NewValueOfType(type);
  const TypeRecord* t = Plain(type);
  const std::uint32_t size = t ? t->size : 0;
  // The fields are written straight into the cache, so a type larger than the cache is refused
  // first.
  if (size > static_cast<std::uint32_t>(kHllCacheMax)) HLL_Throw("#hll_faterr");
  std::memset(v->cache, 0, sizeof v->cache);
  const int le = v->littleEndian;
  const std::uint32_t cs = CodePointerSize();
  // A field for which the type has no room is left out: with size 4 and 4-byte code pointers the
  // adjustment would end at byte 8 and is dropped.
  const auto fits = [&](std::uint32_t at, std::uint32_t n) { return at + n <= size; };
  switch (HLL_MethodPointerLayout(t)) {
    case 0:
      if (size == 8) {
        Store(v->cache, 2, le, static_cast<std::uint16_t>(adjust));
        // Any negative index is stored as -1, which reads back as not virtual.
        Store(v->cache + 2, 2, le, static_cast<std::uint16_t>(index >= 0 ? index : -1));
        Store(v->cache + 4, 4, le, index >= 0 ? 0 : address);
      } else if (fits(0, cs)) {
        Store(v->cache, cs, le, address);
      }
      break;
    case 1:
      if (fits(0, cs)) Store(v->cache, cs, le, address);
      break;
    case 2:
    case 3:
      // Index 3 with 4-byte code pointers is stored as 3 * 4 + 1 = 13; the odd value is what marks
      // it as virtual when it is read.
      if (fits(0, cs)) Store(v->cache, cs, le, index >= 0 ? static_cast<std::uint32_t>(index) * cs + 1 : address);
      if (fits(cs, 4)) Store(v->cache + cs, 4, le, static_cast<std::uint32_t>(adjust));
      if (HLL_MethodPointerLayout(t) == 3 && fits(cs + 4, 4))
        Store(v->cache + cs + 4, 4, le, static_cast<std::uint32_t>(vbaseOffset));
      break;
    default:
      break;
  }
  v->cacheStart = 0;
  v->cacheLength = static_cast<std::int32_t>(size);
  v->status = kHllStatusReadable;
  return v;
}

HllValue* HLL_MakeMemberPointer(TypeRecord* type, std::int32_t offset, std::int32_t second) {
  HllValue* v = HLL_NewValueOfType(type);
  const TypeRecord* t = Plain(type);
  const std::uint32_t size = t ? t->size : 0;
  if (size > static_cast<std::uint32_t>(kHllCacheMax)) HLL_Throw("#hll_faterr");
  std::memset(v->cache, 0, sizeof v->cache);
  // The offset is stored as given: for a type that keeps offsets one larger, the caller has
  // already added the one.
  if (size >= 4) Store(v->cache, 4, v->littleEndian, static_cast<std::uint32_t>(offset));
  if (t && (t->flags & kMemberPointerPair) && size >= 8)
    Store(v->cache + 4, 4, v->littleEndian, static_cast<std::uint32_t>(second));
  v->cacheStart = 0;
  v->cacheLength = static_cast<std::int32_t>(size);
  v->status = kHllStatusReadable;
  return v;
}

// The value of a class-qualified member name: an ordinary pointer for a static member, an offset
// for a data member, and a table slot or code address for a method. expected is the type the
// context wants and may be null. Null is returned if neither the class nor its chain of first
// bases has the name.
HllValue* HLL_MemberPointerConstant(TypeRecord* cls, TypeRecord* expected, const char* name) {
  TypeRecord* c = Completed(cls);
  if (!IsAggregate(c)) HLL_ThrowWithName("#hll_notclass", cls && cls->name ? cls->name : "");
  const std::size_t length = std::strlen(name);
  TypeMember* members = Members(c);
  const std::uint32_t bases = BaseCount(c);
  TypeRecord* context = Plain(expected);
  // Only the class's own data members are looked at; those of its bases are not searched here.
  for (std::uint32_t i = c->first ? c->count : 0; i > bases; --i) {
    const TypeMember& m = members[i - 1];
    if (!SameName(m.name, m.nameLength, name, length)) continue;
    if (m.access & kMemberStatic) {
      if (m.bitSize != 0 || !m.staticVariable) HLL_ThrowWithName("#hll_smemnfd", name);
      return HLL_MakePointer(m.type, AddressValue{m.staticVariable->start, m.staticVariable->access}, 0);
    }
    // A bit field has no byte offset of its own that a pointer could hold.
    if (m.bitSize != 0) HLL_Throw("#hll_nolvalue");
    std::int32_t offset = ByteOffset(m);
    // With no member pointer expected, the plain byte offset is given, without the extra one,
    // under a new member pointer type for this class.
    if (!context || context->kind != kMemberPointer) return HLL_MakeInteger(HLL_NewMemberPointerType(m.type, c), offset);
    const bool plusOne = (context->flags & kMemberPointerPlusOne) != 0;
    if (plusOne) offset += 1;
    std::int32_t second = 0;
    TypeRecord* owner = Completed(context->containingClass);
    if (IsAggregate(owner) && owner != c && TagOf(owner) != TagOf(c)) {
      // Relative to the class that the expected type names.
      const std::uint32_t ownerBases = BaseCount(owner);
      const TypeMember* om = ownerBases ? Members(owner) : nullptr;
      // Only direct bases of the owner are looked through. A member at byte 8 of a class that lies
      // at 16 in the owner gives 24, or 25 when offsets are stored one larger. For a virtual base
      // the offset stays as it is and the entry's bitSize goes into the second number.
      for (std::uint32_t k = 0; k < ownerBases; ++k) {
        if (!NamesClass(om[k], TagOf(c))) continue;
        if (om[k].access & kMemberVirtualBase)
          second = static_cast<std::int32_t>(om[k].bitSize) + (plusOne ? 1 : 0);
        else
          offset += ByteOffset(om[k]);
        break;
      }
    }
    return HLL_MakeMemberPointer(expected, offset, second);
  }
  if (!HasHeader(c)) return nullptr;
  // Methods: the class, then the chain of its first bases.
  TypeRecord* wanted = nullptr;
  bool methodContext = false;
  // Pointers around the expected type are taken off, so a pointer to a function asks for an
  // overload just as the function type does.
  for (int hops = 0; context && context->kind == kPointer && hops < 8; ++hops)
    context = Plain(static_cast<TypeRecord*>(context->first));
  if (context && context->kind == kFunction) wanted = context;
  if (context && context->kind == kMethodPointer) {
    methodContext = true;
    const TypeRecord* owner = Plain(context->containingClass);
    if (owner && owner->kind != 0) wanted = Plain(static_cast<TypeRecord*>(context->first));
  }
  TypeRecord* at = c;
  // Follows the first base alone, so a method that comes from a second base is not found here.
  for (int depth = 0; HasHeader(at) && depth < kDepthMax; ++depth) {
    const ClassHeader* h = Header(at);
    const MethodEntry* table = h->methods;
    const MethodEntry* found = nullptr;
    for (std::uint32_t j = table ? h->methodCount : 0; j > 0; --j) {
      const MethodEntry& e = table[j - 1];
      if (!SameName(e.name, e.nameLength, name, length)) continue;
      // Type records are compared by identity, so only an overload with exactly the wanted
      // function type ends the search early.
      if (wanted && Plain(e.type) != wanted) {
        if (!found) found = &e;  // the default when no method has exactly that type
        continue;
      }
      found = &e;
      break;
    }
    if (found) {
      TypeRecord* function = found->type ? found->type : HLL_NewFunctionType(Basic(BasicType::Void));
      // A virtual method needs no symbol: its slot is enough, and the function is found when the
      // pointer is used on an object.
      if (found->access & kMethodVirtual)
        return HLL_MakeMethodPointer(NewMethodPointerType(function, c), found->vtableSlot, 0, 0, 0);
      std::string shown;
      // The function belongs to the class where the entry was found, while the pointer type built
      // from it names the class that was asked for.
      const SymbolRecord* s = MethodSymbol(at, *found, &shown);
      if (!s) HLL_ThrowWithName("#hll_methnfd", shown.c_str());
      HllLastMethodSymbol = s;
      if (methodContext) return HLL_MakeMethodPointer(NewMethodPointerType(function, c), -1, s->start, 0, 0);
      return HLL_MakeInteger(HLL_NewMethodPointerType(function, c), static_cast<std::int32_t>(s->start));
    }
    // Without bases, entry 0 would be a data member and the walk would go on into its type.
    if (BaseCount(at) == 0) break;
    at = Completed(Members(at)[0].type);
  }
  return nullptr;
}

// Turns a pointer to a member function and an object pointer into a pointer to the function to
// call. *objectPointer is replaced by the pointer to pass as this, cast to the member pointer's
// class and adjusted.
HllValue* HLL_MethodPointerTarget(HllValue* pmf, HllValue** objectPointer) {
  TypeRecord* pt = Plain(pmf->type);
  if (!pt || pt->kind != kMethodPointer) HLL_Throw("#hll_notptm");
  const std::uint32_t size = std::min<std::uint32_t>(pt->size, kHllCacheMax);
  HLL_ValueFetch(pmf, 0, 0, 0);
  if (pmf->cacheStart != 0 || pmf->cacheLength < static_cast<std::int32_t>(size)) HLL_Throw("#hll_faterr");
  std::uint32_t address = 0;
  std::int32_t adjust = 0, vbase = 0;
  const std::int32_t index = HLL_BytesToMethodPointer(pt, pmf->cache, &address, &adjust, &vbase, pmf->littleEndian);
  TypeRecord* function = pt->first ? static_cast<TypeRecord*>(pt->first) : HLL_NewFunctionType(Basic(BasicType::Void));
  TypeRecord* pointerType = HLL_NewPointerTypeSized(function);
  HllValue* object = HLL_PrepareOperand(*objectPointer);
  const TypeRecord* ot = Plain(object->type);
  if (!ot || ot->kind != kPointer) HLL_Throw("#hll_noptr");
  // The object as the class of the member pointer (a base of its own class).
  TypeRecord* owner = Completed(pt->containingClass);
  const TypeRecord* objectClass = Completed(static_cast<const TypeRecord*>(ot->first));
  // The cast comes before the adjustment, because the adjustment is counted from the start of the
  // member pointer's class and not from the object's own.
  if (IsAggregate(owner) && IsAggregate(objectClass) && owner != objectClass)
    object = HLL_CastValue(HLL_NewPointerType(owner), object->littleEndian, object);
  AddressValue self = HLL_ValueAsAddress(object);
  if (adjust) {
    self.offset += static_cast<std::uint32_t>(adjust);
    object = HLL_MakeAddressValue(object->type, object->littleEndian, self, -1);
  }
  *objectPointer = object;
  const AccessWord codeAccess = pmf->address.access;
  // Not virtual: the address is already the function, and the table is not read.
  if (index < 0) return HLL_MakeAddressValue(pointerType, pmf->littleEndian, AddressValue{address, codeAccess}, -1);
  const int layout = HLL_MethodPointerLayout(pt);
  AddressValue code{};
  if (layout == 2 || layout == 3) {
    // The virtual-table pointer at the start of the adjusted object, the
    // function at the offset in the table.
    const std::uint32_t cs = CodePointerSize();
    std::uint8_t bytes[8] = {};
    HLL_ReadTargetMemoryOrFail(self.offset, self.access, bytes, cs, 0);
    // The first word of the adjusted object is the table's address. With table 0x8000, index 3 and
    // 4-byte pointers, the function's address is read at 0x800C. Both reads use the object's
    // access class, while the result carries the member pointer's.
    const auto table = static_cast<std::uint32_t>(Load(bytes, cs, object->littleEndian));
    HLL_ReadTargetMemoryOrFail(table + static_cast<std::uint32_t>(index) * cs, self.access, bytes, cs, 0);
    code = AddressValue{static_cast<std::uint32_t>(Load(bytes, cs, object->littleEndian)), codeAccess};
  } else {
    // Here the object may keep its table pointer at another place than its start, so the class
    // description has to say where it is.
    TypeRecord* cls = Completed(pt->containingClass);
    if (!IsAggregate(cls)) cls = Completed(static_cast<const TypeRecord*>(ot->first));
    TypeRecord* holder = HLL_FindVptrClass(cls);
    if (!holder) {
      const std::string name(TagOf(cls));
      HLL_ThrowWithName("#hll_novptr", name.c_str());
    }
    const ClassHeader* h = Header(holder);
    bool known = false;
    // The index must be the slot of a virtual method of the class that holds the table pointer. A
    // damaged pointer is thus refused before its index is used to read memory.
    for (std::uint32_t j = 0; h->methods && j < h->methodCount; ++j)
      known = known || ((h->methods[j].access & kMethodVirtual) && h->methods[j].vtableSlot == index);
    if (!known) HLL_Throw("#hll_virtnfd");
    HllValue* o = HLL_Dereference(HLL_CastValue(HLL_NewPointerType(holder), object->littleEndian, object));
    HllValue* vptr = HLL_MemberValueAt(o, h->vptrIndex);
    const TypeRecord* vt = Plain(vptr->type);
    if (!vt || vt->kind != kPointer) HLL_Throw("#hll_faterr");
    const TypeRecord* target = Plain(static_cast<const TypeRecord*>(vt->first));
    HllValue* entries = (target && target->kind == kArray) ? HLL_Dereference(vptr) : vptr;
    HllValue* entry = HLL_Index(entries, HLL_MakeInteger(Basic(BasicType::Int), index), 0);
    std::uint8_t bytes[8] = {};
    // An entry of 8 bytes has the code address in its second half, as in the 8-byte method
    // pointer; smaller ones are the address itself.
    const std::int32_t at = entry->size == 8 ? 4 : 0;
    if (!ObjectBytes(entry, at, CodePointerSize(), bytes)) HLL_Throw("#hll_faterr");
    code = AddressValue{static_cast<std::uint32_t>(Load(bytes, CodePointerSize(), entry->littleEndian)), codeAccess};
  }
  return HLL_MakeAddressValue(pointerType, pmf->littleEndian, code, -1);
}

// Has three outcomes: false for a name without "~", true for the class's own destructor, and an
// error for "~" with any other name. The class name must match in case, unlike other member names.
bool HLL_IsDestructorName(const char* name, const TypeRecord* cls) {
  if (!name || name[0] != '~') return false;
  if (TagOf(Plain(cls)) == std::string_view(name + 1)) return true;
  HLL_ThrowWithName("#hll_invdstr", name);
}
