// The overload choice of C++ calls: the ranking of implicit conversion
// sequences, the best of the fitting candidates, and the candidates of the
// functions of the loaded programs.
#include "hll/hlloverload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "core/host/state.h"
#include "hll/demangle.h"
#include "hll/hll.h"
#include "hll/hllcall.h"
#include "hll/hllsym.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symclass.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"
#include "symbols/symrec.h"

namespace {

// These values are compared with TypeRecord::kind. KindOf turns a null record into kUnknown, so a
// missing type can go through the same tests as a present one.
constexpr std::uint8_t kUnknown = 0, kPointer = 1, kSigned = 2, kUnsigned = 3, kArray = 4, kStruct = 6, kUnion = 7,
                       kReal = 8, kEnum = 9, kFunction = 11, kVoid = 13, kRange = 14, kUndefined = 15, kCharacter = 18,
                       kBool = 19, kReference = 20, kMemberPointer = 25, kMethodPointer = 26, kString = 29,
                       kBitField = 30;
constexpr std::uint32_t kIntSize = 4;
// Bounds both the nesting that SameType follows and the base class levels that HLL_BaseSteps
// searches, so type records that refer back to themselves still end.
constexpr int kDepthMax = 32;

const TypeRecord* Plain(const TypeRecord* t) { return HLL_PlainType(t); }
std::uint8_t KindOf(const TypeRecord* t) { return t ? t->kind : kUnknown; }

bool IsIntegral(std::uint8_t k) {
  return k == kSigned || k == kUnsigned || k == kCharacter || k == kBool || k == kEnum || k == kRange || k == kBitField;
}
bool IsArithmetic(std::uint8_t k) { return IsIntegral(k) || k == kReal; }
bool IsClass(const TypeRecord* t) { return t && (t->kind == kStruct || t->kind == kUnion); }

std::string NameOf(const TypeRecord* t) {
  return t && t->nameLength ? HLL_CanonicalTypeName(std::string(t->name, t->nameLength)) : std::string();
}

// Two records can describe one type, so different pointers are not enough to tell types apart.
// Kinds are compared first, then targets, sizes or canonical names. Two null types count as the
// same.
bool SameType(const TypeRecord* a, const TypeRecord* b, int depth = 0) {
  a = Plain(a);
  b = Plain(b);
  if (a == b) return true;
  if (!a || !b || a->kind != b->kind || depth > kDepthMax) return false;
  switch (a->kind) {
    case kPointer:
    case kReference:
      return SameType(static_cast<const TypeRecord*>(a->first), static_cast<const TypeRecord*>(b->first), depth + 1);
    case kArray:
      return a->size == b->size;
    // Neither parameters nor return type are compared, so any two function types count as the
    // same, and so do pointers to them.
    case kFunction:
    case kVoid:
      return true;
    // Other types match by size and canonical name together. An unnamed type therefore equals only
    // its own record, which the pointer comparison at the top has already accepted.
    default: {
      const std::string n = NameOf(a);
      return a->size == b->size && !n.empty() && n == NameOf(b);
    }
  }
}

bool IsNamed(const TypeRecord* t, std::uint8_t kind, std::uint32_t size, const char* name) {
  return t && t->kind == kind && t->size == size && NameOf(t) == name;
}

// The type an arithmetic argument promotes to: "int", "unsigned int" or
// "double"; none for the types that do not promote.
const char* PromotionOf(const TypeRecord* a, std::uint32_t bitWidth) {
  if (!a) return nullptr;
  // The width is tested before the declared kind, as a narrow bit field promotes by its width: a
  // field of 5 bits declared unsigned int gives "int", though an unsigned int of full width gives
  // none.
  if (bitWidth != 0 && bitWidth < 8 * kIntSize) return "int";
  switch (a->kind) {
    case kBool:
      return "int";
    case kSigned:
    case kUnsigned:
    case kCharacter:
    case kRange:
      return a->size < kIntSize ? "int" : nullptr;
    case kEnum:
      if (a->size < kIntSize) return "int";
      // An enum of the size of int promotes to the signedness SYM_EnumIsUnsigned finds; a narrower
      // one fits into int either way, and a wider one does not promote here.
      if (a->size == kIntSize) return SYM_EnumIsUnsigned(a) ? "unsigned int" : "int";
      return nullptr;
    case kReal:
      // A float of 4 bytes promotes to double; a double or a larger type stays as it is.
      return a->size < 8 ? "double" : nullptr;
    default:
      return nullptr;
  }
}

// Promotion is only the step to exactly the promoted type: short to int passes here, while short
// to long fails and RankValue ranks it as a conversion. A null promoted text matches nothing.
bool IsPromotedType(const TypeRecord* p, const char* promoted) {
  if (!promoted) return false;
  if (std::strcmp(promoted, "double") == 0) return IsNamed(p, kReal, 8, "double");
  if (std::strcmp(promoted, "unsigned int") == 0) return IsNamed(p, kUnsigned, kIntSize, "unsigned int");
  return IsNamed(p, kSigned, kIntSize, "int");
}

HllConversion Ranked(HllConversionRank rank) {
  HllConversion c;
  c.rank = rank;
  return c;
}

// The element or target type of an argument that converts to a pointer.
const TypeRecord* PointedTo(const TypeRecord* a, bool* known) {
  *known = true;
  // The known flag tells "points to a type that has no record" from "is no pointer at all", since
  // both return null.
  switch (KindOf(a)) {
    case kPointer: return Plain(static_cast<const TypeRecord*>(a->first));
    case kArray: {
      const auto* d = static_cast<const TypeDimension*>(a->first);
      return d ? Plain(d->element) : nullptr;
    }
    default: *known = false; return nullptr;
  }
}

// Expects a with references and bit fields already removed, as RankValue does. The order matters:
// the null constant is taken first, because its own type is usually an integer and would fit no
// pointer below.
HllConversion RankPointer(const HllArgument& argument, const TypeRecord* a, const HllParameter& parameter,
                          const TypeRecord* p) {
  if (argument.nullPointerConstant) return Ranked(HllConversionRank::Conversion);
  const TypeRecord* target = Plain(static_cast<const TypeRecord*>(p->first));
  // A function converts to a pointer to itself, but not to a data or void pointer.
  if (KindOf(a) == kFunction) return Ranked(KindOf(target) == kFunction ? HllConversionRank::Exact : HllConversionRank::None);
  if (KindOf(a) == kString) {
    // A string constant: an array of char.
    if (KindOf(target) == kVoid) {
      HllConversion c = Ranked(HllConversionRank::Conversion);
      c.toVoidPointer = true;
      return c;
    }
    const bool character = target && (target->kind == kSigned || target->kind == kUnsigned || target->kind == kCharacter) &&
                           target->size == 1;
    HllConversion c = Ranked(character ? HllConversionRank::Exact : HllConversionRank::None);
    // The added const does not lower the rank; HLL_CompareConversions uses it only to separate two
    // conversions of equal rank.
    c.qualified = parameter.constTarget;
    return c;
  }
  bool known = false;
  const TypeRecord* pointed = PointedTo(a, &known);
  if (!known) return Ranked(HllConversionRank::None);
  // For a char* argument, both char* and const char* parameters arrive here as Exact, and only the
  // qualified mark makes the first one better.
  if (SameType(pointed, target)) {
    HllConversion c = Ranked(HllConversionRank::Exact);
    c.qualified = parameter.constTarget;
    return c;
  }
  // The same-type test has already taken void* to void*, so this is a real conversion from an
  // object pointer. Pointers to functions are kept out.
  if (KindOf(target) == kVoid && KindOf(pointed) != kFunction) {
    HllConversion c = Ranked(HllConversionRank::Conversion);
    c.toVoidPointer = true;
    return c;
  }
  if (IsClass(pointed) && IsClass(target)) {
    const int steps = HLL_BaseSteps(pointed, target);
    // Only derived to base converts, so a base pointer for a derived parameter gives -1 and falls
    // through to None. The step count lets a nearer base win over a farther one.
    if (steps > 0) {
      HllConversion c = Ranked(HllConversionRank::Conversion);
      c.baseSteps = steps;
      return c;
    }
  }
  return Ranked(HllConversionRank::None);
}

// An argument for a parameter that is no reference.
HllConversion RankValue(const HllArgument& argument, const HllParameter& parameter) {
  const TypeRecord* p = Plain(parameter.type);
  // A parameter whose type could not be found, as when TypeOfText returns null, takes any argument
  // as Exact, so an unknown type does not rule its function out.
  if (!p || p->kind == kUnknown || p->kind == kUndefined) return Ranked(HllConversionRank::Exact);
  const TypeRecord* a = Plain(argument.type);
  // The reference goes first and the bit field second, because a reference may lead to either.
  // After this the declared type is ranked, while the field's width still comes from
  // argument.bitWidth.
  if (KindOf(a) == kReference) a = Plain(static_cast<const TypeRecord*>(a->first));
  if (KindOf(a) == kBitField) a = Plain(static_cast<const TypeRecord*>(a->first));
  if (!a) return Ranked(HllConversionRank::None);
  // Equal pointers are left to RankPointer, which must also record an added const. Equal enums
  // have to be caught here, as the code below accepts nothing for an enum parameter.
  if (SameType(a, p) && p->kind != kPointer) return Ranked(HllConversionRank::Exact);
  const std::uint8_t pk = p->kind, ak = a->kind;
  // An enum parameter is excluded because numbers do not convert to an enum implicitly; it ends in
  // the default case as None.
  if (IsArithmetic(pk) && pk != kEnum) {
    if (IsArithmetic(ak)) {
      if (IsPromotedType(p, PromotionOf(a, argument.bitWidth))) return Ranked(HllConversionRank::Promotion);
      HllConversion c = Ranked(HllConversionRank::Conversion);
      // The mark makes a conversion to bool lose to other conversions of the same rank.
      c.toBool = pk == kBool;
      return c;
    }
    if (pk == kBool && (ak == kPointer || ak == kArray || ak == kFunction || ak == kString || ak == kMemberPointer ||
                        ak == kMethodPointer)) {
      HllConversion c = Ranked(HllConversionRank::Conversion);
      c.toBool = true;
      return c;
    }
    return Ranked(HllConversionRank::None);
  }
  switch (pk) {
    case kPointer:
      return RankPointer(argument, a, parameter, p);
    case kMemberPointer:
    case kMethodPointer:
      if (argument.nullPointerConstant) return Ranked(HllConversionRank::Conversion);
      return Ranked(SameType(a, p) ? HllConversionRank::Exact : HllConversionRank::None);
    case kStruct:
    case kUnion: {
      // Zero steps cannot be left at this point, since the same class was already Exact; what
      // remains is a derived object passed as one of its bases.
      const int steps = IsClass(a) ? HLL_BaseSteps(a, p) : -1;
      if (steps <= 0) return Ranked(HllConversionRank::None);
      HllConversion c = Ranked(HllConversionRank::Conversion);
      c.baseSteps = steps;
      return c;
    }
    default:
      return Ranked(HllConversionRank::None);
  }
}

// Tries to bind the argument itself first and falls back to a temporary. Where neither works, c is
// returned with its initial rank, so that initial rank has to stand for no conversion.
HllConversion RankReference(const HllArgument& argument, const HllParameter& parameter, const TypeRecord* p) {
  const TypeRecord* target = Plain(static_cast<const TypeRecord*>(p->first));
  const TypeRecord* a = Plain(argument.type);
  // A reference cannot bind directly to a bit field, so the field is treated as an rvalue and can
  // only be reached through a temporary.
  bool lvalue = argument.lvalue && argument.bitWidth == 0;
  // A value of reference type names an object, so it counts as an lvalue whatever the argument
  // says.
  if (KindOf(a) == kReference) {
    a = Plain(static_cast<const TypeRecord*>(a->first));
    lvalue = true;
  }
  HllConversion c;
  c.reference = true;
  c.referenceConst = parameter.constTarget;
  c.rvalueReference = parameter.rvalueReference;
  if (!target) {
    c.rank = HllConversionRank::Exact;
    return c;
  }
  if (lvalue && !parameter.rvalueReference) {
    if (SameType(a, target)) {
      c.rank = HllConversionRank::Exact;
      return c;
    }
    const int steps = IsClass(a) && IsClass(target) ? HLL_BaseSteps(a, target) : -1;
    // A derived object binds directly to a base reference without a temporary.
    // HLL_CompareConversions later relies on that difference.
    if (steps > 0) {
      c.rank = HllConversionRank::Conversion;
      c.baseSteps = steps;
      return c;
    }
  }
  // A temporary: only a const lvalue reference or an rvalue reference binds
  // one, and not an rvalue reference to an lvalue of its own type.
  if (!parameter.constTarget && !parameter.rvalueReference) return c;
  // An int lvalue is refused by int&& but still passes for double&&, because there the reference
  // binds the converted temporary and not the int.
  if (parameter.rvalueReference && lvalue && SameType(a, target)) return c;
  // The temporary is ranked as if the target type were passed by value, so an int for const
  // double& gets the same Conversion rank as an int for double. The reference marks are then added
  // to that result.
  HllParameter value;
  value.type = target;
  HllConversion t = RankValue(argument, value);
  if (t.rank == HllConversionRank::None && IsClass(target) && SameType(a, target)) t.rank = HllConversionRank::Exact;
  if (t.rank == HllConversionRank::None) return c;
  t.reference = true;
  t.referenceConst = parameter.constTarget;
  t.rvalueReference = parameter.rvalueReference;
  t.temporary = true;
  return t;
}

// Whether candidate x is better than y: no argument converts worse, one
// better.
bool Better(const std::vector<HllConversion>& x, const std::vector<HllConversion>& y) {
  bool better = false;
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    const int c = HLL_CompareConversions(x[i], y[i]);
    if (c > 0) return false;
    if (c < 0) better = true;
  }
  return better;
}

}  // namespace

// Brings the spellings of one type to a single text, so that names from debug information,
// demangled signatures and the literals in this code can be compared as strings.
std::string HLL_CanonicalTypeName(std::string n) {
  while (!n.empty() && n.back() == ' ') n.pop_back();
  for (const char* tag : {"struct ", "class ", "union ", "enum "})
    if (n.rfind(tag, 0) == 0) n.erase(0, std::strlen(tag));
  static const std::pair<const char*, const char*> kNames[] = {
      {"short int", "short"},
      {"short unsigned int", "unsigned short"},
      {"unsigned short int", "unsigned short"},
      {"long int", "long"},
      {"long unsigned int", "unsigned long"},
      {"unsigned long int", "unsigned long"},
      {"long long int", "long long"},
      {"long long unsigned int", "unsigned long long"},
      {"unsigned long long int", "unsigned long long"},
      {"signed int", "int"},
      {"unsigned", "unsigned int"},
  };
  // Only a whole name is replaced. "long unsigned int" becomes "unsigned long", but a longer text
  // that merely contains it, such as a template name, is left alone.
  for (const auto& [from, to] : kNames)
    if (n == from) return to;
  return n;
}

// Returns 0 for the same type, the number of inheritance levels to the nearest matching base, or
// -1 if there is none. With C derived from B and B from A, C to A gives 2.
int HLL_BaseSteps(const TypeRecord* derived, const TypeRecord* base) {
  derived = Plain(derived);
  base = Plain(base);
  if (SameType(derived, base)) return 0;
  // Breadth first: the nearest base of that type.
  std::vector<const TypeRecord*> level{derived};
  for (int steps = 1; steps <= kDepthMax && !level.empty(); ++steps) {
    std::vector<const TypeRecord*> next;
    for (const TypeRecord* t : level) {
      // Completing the type may change the record, hence the cast. It has to come before the flags
      // and the class header are read, as a type not yet completed may show no bases.
      auto* cls = const_cast<TypeRecord*>(Plain(t));
      if (!cls || cls->kind != kStruct) continue;
      SYM_CompleteType(cls);
      if (!(cls->flags & kTypeFlagClassHeader) || !cls->first) continue;
      const ClassHeader* h = SYM_ClassHeaderOf(cls->first);
      const auto* members = static_cast<const TypeMember*>(cls->first);
      // The base classes are the first baseCount members. The bound by cls->count keeps the
      // reading inside the member array if the two numbers disagree.
      for (std::uint32_t i = 0; h && i < h->baseCount && i < cls->count; ++i) {
        if (SameType(members[i].type, base)) return steps;
        next.push_back(members[i].type);
      }
    }
    // A level is replaced only after it was searched in full, which is what makes the first match
    // the nearest one.
    level = std::move(next);
  }
  return -1;
}

HllConversion HLL_RankConversion(const HllArgument& argument, const HllParameter& parameter) {
  const TypeRecord* p = Plain(parameter.type);
  if (KindOf(p) == kReference) return RankReference(argument, parameter, p);
  return RankValue(argument, parameter);
}

// Returns -1 if a is better, 1 if b is and 0 if neither. The rank decides first, so the
// enumerators of HllConversionRank must stay ordered from best to worst.
int HLL_CompareConversions(const HllConversion& a, const HllConversion& b) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  if (a.rank == HllConversionRank::None || a.rank == HllConversionRank::Ellipsis) return 0;
  // The identity before an added qualification.
  if (a.qualified != b.qualified) return a.qualified ? 1 : -1;
  if (a.rank == HllConversionRank::Conversion) {
    if (a.toBool != b.toBool) return a.toBool ? 1 : -1;
    // A class pointer converts to a base pointer before it converts to void*, and among bases the
    // fewer steps win: 1 step beats 2.
    if (a.baseSteps > 0 && b.toVoidPointer) return -1;
    if (b.baseSteps > 0 && a.toVoidPointer) return 1;
    if (a.baseSteps > 0 && b.baseSteps > 0 && a.baseSteps != b.baseSteps) return a.baseSteps < b.baseSteps ? -1 : 1;
  }
  if (a.reference && b.reference) {
    // An rvalue binds an rvalue reference before a const lvalue one.
    if (a.temporary && b.temporary && a.rvalueReference != b.rvalueReference) return a.rvalueReference ? -1 : 1;
    // The same object bound: the less qualified reference.
    if (!a.temporary && !b.temporary && a.referenceConst != b.referenceConst) return a.referenceConst ? 1 : -1;
  }
  return 0;
}

// Candidates are filtered by argument count and then by convertibility, and the fitting ones
// compete pairwise. The returned index refers to the candidates passed in.
HllOverloadChoice HLL_ChooseCandidate(const std::vector<HllCandidate>& candidates,
                                      const std::vector<HllArgument>& arguments) {
  HllOverloadChoice choice;
  std::vector<std::pair<int, std::vector<HllConversion>>> fitting;
  // Keeps the reason the latest candidate failed. It is reported only for a single candidate,
  // where it is exact.
  HllOverloadOutcome only = HllOverloadOutcome::NoneFits;
  // A candidate that takes the arguments as its leading parameters would
  // fit with its default arguments, which the debug information lacks.
  bool leadingFit = false;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const HllCandidate& c = candidates[k];
    if (arguments.size() < c.parameters.size()) {
      only = HllOverloadOutcome::TooFew;
      bool fits = true;
      // The given arguments are still ranked although the candidate is already out. With no
      // arguments at all the loop does not run and the candidate counts as a leading fit.
      for (std::size_t i = 0; i < arguments.size() && fits; ++i)
        fits = HLL_RankConversion(arguments[i], c.parameters[i]).rank != HllConversionRank::None;
      leadingFit = leadingFit || fits;
      continue;
    }
    if (arguments.size() > c.parameters.size() && !c.variadic) {
      only = HllOverloadOutcome::TooMany;
      continue;
    }
    std::vector<HllConversion> conversions;
    bool fits = true;
    for (std::size_t i = 0; i < arguments.size() && fits; ++i) {
      // Arguments beyond the declared parameters can be reached only for a variadic candidate.
      // They take the Ellipsis rank, which fits any argument.
      const HllConversion v = i < c.parameters.size() ? HLL_RankConversion(arguments[i], c.parameters[i])
                                                      : Ranked(HllConversionRank::Ellipsis);
      fits = v.rank != HllConversionRank::None;
      conversions.push_back(v);
    }
    only = HllOverloadOutcome::NoneFits;
    // The original index is stored with the conversions, because positions in fitting shift once a
    // candidate is dropped.
    if (fits) fitting.emplace_back(static_cast<int>(k), std::move(conversions));
  }
  if (fitting.empty()) {
    // With several candidates the single reasons may differ, so too few arguments is reported only
    // if some candidate accepted those given; otherwise none fits.
    choice.outcome = candidates.size() == 1 ? only
                     : leadingFit           ? HllOverloadOutcome::TooFew
                                            : HllOverloadOutcome::NoneFits;
    return choice;
  }
  // One pass finds the only possible winner: a candidate better than all others would replace
  // whatever came before it and never be replaced itself.
  std::size_t best = 0;
  for (std::size_t i = 1; i < fitting.size(); ++i)
    if (Better(fitting[i].second, fitting[best].second)) best = i;
  // The pass alone proves nothing about candidates that were merely not better, so the winner must
  // beat each of the others. Two equal candidates end here as ambiguous.
  for (std::size_t i = 0; i < fitting.size(); ++i) {
    if (i != best && !Better(fitting[best].second, fitting[i].second)) {
      choice.outcome = HllOverloadOutcome::Ambiguous;
      return choice;
    }
  }
  choice.outcome = HllOverloadOutcome::Chosen;
  choice.index = fitting[best].first;
  return choice;
}

// ---- Functions of the program ----------------------------------------------------------------------

namespace {

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The qualifiers of one parameter text: what its outermost reference or
// pointer refers to is const; an rvalue reference.
void ApplyQualifiers(std::string_view text, HllParameter& p) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (EndsWith(text, "&&")) {
    p.rvalueReference = true;
    text.remove_suffix(2);
  } else if (EndsWith(text, "&") || EndsWith(text, "*")) {
    text.remove_suffix(1);
  } else {
    return;
  }
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // What remains is the target. "const char*" leaves "const char", which is const; "const char**"
  // leaves "const char*", where the leading const belongs to a deeper level; "char* const&" leaves
  // "char* const", which is const.
  p.constTarget = EndsWith(text, " const") || (text.rfind("const ", 0) == 0 && text.find_first_of("*&") == text.npos);
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The type a parameter text of a signature names: basic types, classes
// and enums by name, pointers and references to them; none for anything
// else (a function pointer, an unknown name).
TypeRecord* TypeOfText(std::string_view text, int depth) {
  text = Trimmed(text);
  if (text.empty() || depth > 8) return nullptr;
  // The last sign is the outermost one, so it is removed first and wraps the type of the rest:
  // "char*&" becomes a reference to a pointer to char.
  if (text.back() == '&' || text.back() == '*') {
    const bool pointer = text.back() == '*';
    text.remove_suffix(1);
    // Both signs of "&&" are removed together and give a plain reference type; ApplyQualifiers
    // records separately that it is an rvalue reference.
    if (!pointer && !text.empty() && text.back() == '&') text.remove_suffix(1);
    TypeRecord* target = TypeOfText(text, depth + 1);
    if (!target) return nullptr;
    return pointer ? HLL_NewPointerType(target) : HLL_NewReferenceType(target);
  }
  for (std::string_view word : {std::string_view("const"), std::string_view("volatile")}) {
    // The space before the word is required so that an identifier merely ending in "const" is not
    // cut.
    if (EndsWith(text, word) && text.size() > word.size() && text[text.size() - word.size() - 1] == ' ')
      text = Trimmed(text.substr(0, text.size() - word.size()));
    if (text.rfind(std::string(word) + " ", 0) == 0) text = Trimmed(text.substr(word.size()));
  }
  const std::string name = HLL_CanonicalTypeName(std::string(text));
  // Basic types are tried before the symbol lookup, by canonical name, so "unsigned" finds the
  // type named "unsigned int".
  for (int i = 0; i < kBasicTypeCount; ++i) {
    TypeRecord* t = HLL_BasicType(i);
    if (t && t->kind != kPointer && NameOf(t) == name) return t;
  }
  if (TypeRecord* t = SYM_FindTypeFirst(name.c_str())) return t;
  // Classes inside namespaces are known by their own names.
  const std::size_t scope = name.rfind("::");
  // The last "::" of a template name may lie inside its arguments, so such names are not
  // shortened. "ns::Item" is looked up again as "Item".
  if (scope != std::string::npos && name.find('<') == std::string::npos)
    return SYM_FindTypeFirst(name.substr(scope + 2).c_str());
  return nullptr;
}

std::string NameText(const SymbolRecord* s) { return std::string(s->name, s->nameLength); }

// In this code 0 is passed where the parameter list is needed and -1 for the name that groups
// overloads. A name that cannot be demangled gives an empty text.
std::string Demangled(const std::string& name, int args) {
  const char* text = HLL_DemangleSymbol(name.c_str(), args);
  return text ? std::string(text) : std::string();
}

// A cache from overload name to functions, with the values it was built under. Demangling all
// functions is costly, so it is done once and repeated only when one of those values changes.
struct OverloadIndex {
  std::uint32_t generation = 0;
  std::uint32_t style = 0;
  const void* functions = nullptr;  // the function index it was built from
  bool built = false;
  std::map<std::string, std::vector<const SymbolRecord*>, std::less<>> byName;
};
OverloadIndex g_index;
// The records it points to go with the symbol database.
void OverloadIndexReset() { g_index = OverloadIndex{}; }
KvnResetRegistration g_overloadIndexReset(OverloadIndexReset);

// The returned list lies inside g_index, so it is valid only until the next rebuild or reset and
// must not be kept by callers.
const std::vector<const SymbolRecord*>* FunctionsNamed(const std::string& name) {
  const std::uint32_t generation = SYM_SymbolGeneration();
  const std::uint32_t style = SYM_DemangleSettings().style;
  const void* functions = SYM_Indexes().function.entries.data();
  // The demangling style counts too, because it can change the names used as keys even if the
  // symbols stay the same.
  if (!g_index.built || g_index.generation != generation || g_index.style != style ||
      g_index.functions != functions) {
    g_index = OverloadIndex{};
    g_index.generation = generation;
    g_index.style = style;
    g_index.functions = functions;
    g_index.built = true;
    for (const SymbolRecord* f : SYM_Indexes().function.entries) {
      if (!f || f->kind != kSymKindFunction) continue;
      // Functions without a demangled parameter list give an empty name and stay out of the index.
      const std::string qualified = HLL_OverloadName(f);
      if (!qualified.empty()) g_index.byName[qualified].push_back(f);
    }
  }
  const auto it = g_index.byName.find(name);
  return it == g_index.byName.end() ? nullptr : &it->second;
}

[[noreturn]] void ThrowNamed(const char* key, const char* name) {
  // Longer names are cut to 39 characters and the closing zero.
  char shown[40];
  std::snprintf(shown, sizeof shown, "%s", name ? name : "");
  HLL_ThrowWithName(key, shown);
}

}  // namespace

// The parenthesis is the test for a C++ function with a signature. An empty result means the
// function takes no part in overloading.
std::string HLL_OverloadName(const SymbolRecord* function) {
  if (!function || !function->nameLength) return {};
  const std::string name = NameText(function);
  const std::string full = Demangled(name, 0);
  if (full.empty() || full.find('(') == std::string::npos) return {};
  return Demangled(name, -1);
}

// The given function is always first in the set, and the set holds it alone if it has no overload
// name. Only a null function gives an empty set.
std::vector<const SymbolRecord*> HLL_OverloadSet(const SymbolRecord* function) {
  std::vector<const SymbolRecord*> set;
  if (!function) return set;
  set.push_back(function);
  const std::string name = HLL_OverloadName(function);
  const std::vector<const SymbolRecord*>* all = name.empty() ? nullptr : FunctionsNamed(name);
  if (!all) return set;
  // One function of each signature: the function itself for its own (a
  // static function of another file has the same), then the first one.
  std::vector<std::string> signatures{Demangled(NameText(function), 0)};
  for (const SymbolRecord* f : *all) {
    // Another record with the same start address is the same code under a second symbol, and would
    // make a call ambiguous with itself.
    if (f == function || f->start == function->start) continue;
    std::string signature = Demangled(NameText(f), 0);
    bool seen = false;
    for (const std::string& s : signatures) seen = seen || s == signature;
    if (seen) continue;
    signatures.push_back(std::move(signature));
    set.push_back(f);
  }
  return set;
}

// The signature text supplies count, qualifiers and the ellipsis, and the debug information
// supplies the types where it can. A given mangledName replaces the function's own symbol name.
HllCandidate HLL_CandidateOf(const SymbolRecord* function, bool member, const char* mangledName) {
  HllCandidate c;
  const std::vector<const SymbolRecord*> locals = HLL_FunctionParameters(function);
  std::vector<TypeRecord*> types = HLL_ParameterTypes(function);
  const std::string name = mangledName ? std::string(mangledName) : function ? NameText(function) : std::string();
  const HllSignatureText signature = HLL_ParseSignature(Demangled(name, 0));
  // Without a parameter list the debug information's types are used alone, with no qualifiers
  // marked.
  if (!signature.known) {
    for (TypeRecord* t : types) c.parameters.push_back(HllParameter{t});
    return c;
  }
  // "this" of a member function: the debug information's first parameter.
  if (member && !locals.empty() && locals.front()->nameLength == 4 && std::memcmp(locals.front()->name, "this", 4) == 0)
    types.erase(types.begin());
  // Unnamed parameters have no locals: then the signature's types.
  const bool typed = types.size() == signature.parameters.size();
  for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
    HllParameter p;
    p.type = typed ? types[i] : TypeOfText(signature.parameters[i], 0);
    ApplyQualifiers(signature.parameters[i], p);
    c.parameters.push_back(p);
  }
  c.variadic = signature.variadic;
  return c;
}

HllArgument HLL_ArgumentOf(HllValue* value, bool nullPointerConstant) {
  HllArgument a;
  if (!value) return a;
  a.type = value->type;
  a.lvalue = value->kind != HllValueKind::Immediate;
  a.nullPointerConstant = nullPointerConstant;
  // The stored width can be negative, so only its magnitude is used, reduced to the low six bits.
  // Zero means the value is no bit field.
  if (value->bitWidth != 0) a.bitWidth = static_cast<std::uint32_t>(std::abs(value->bitWidth)) & 0x3F;
  return a;
}

void HLL_ThrowForFunction(const char* key, const SymbolRecord* function) {
  std::string name = HLL_OverloadName(function);
  // A function without an overload name is reported by its raw symbol name.
  if (name.empty() && function) name = NameText(function);
  ThrowNamed(key, name.c_str());
}

// An address alone brings no arguments to choose by, so it is refused as soon as the set holds
// more than the function itself.
void HLL_RefuseOverloadedAddress(const SymbolRecord* function) {
  if (function && HLL_OverloadSet(function).size() > 1) ThrowNamed("#hll_ovladdr", HLL_OverloadName(function).c_str());
}

// Returns null only for an empty list; a failed choice throws. The candidates are built in the
// order of the functions, so the chosen index is valid for both.
const SymbolRecord* HLL_ChooseOverload(const std::vector<const SymbolRecord*>& functions,
                                       const std::vector<HllArgument>& arguments, const char* name) {
  if (functions.empty()) return nullptr;
  std::vector<HllCandidate> candidates;
  for (const SymbolRecord* f : functions) candidates.push_back(HLL_CandidateOf(f, false));
  const HllOverloadChoice choice = HLL_ChooseCandidate(candidates, arguments);
  if (choice.outcome != HllOverloadOutcome::Chosen) HLL_ThrowOverloadOutcome(choice.outcome, name);
  return functions[static_cast<std::size_t>(choice.index)];
}

// ThrowNamed does not return, so the cases need no break. Outcomes without a message of their own
// end in the general one below.
void HLL_ThrowOverloadOutcome(HllOverloadOutcome outcome, const char* name) {
  switch (outcome) {
    case HllOverloadOutcome::Ambiguous: ThrowNamed("#hll_ovlamb", name);
    case HllOverloadOutcome::TooFew: ThrowNamed("#hll_fewargs", name);
    case HllOverloadOutcome::TooMany: ThrowNamed("#hll_manyargs", name);
    case HllOverloadOutcome::Chosen:
    case HllOverloadOutcome::NoneFits: break;
  }
  ThrowNamed("#hll_ovlnone", name);
}

// The parameter list of a demangled name: the texts between the last
// parentheses at the top level, split at the top-level commas.
HllSignatureText HLL_ParseSignature(const std::string& full) {
  HllSignatureText s;
  // Starting from the last parenthesis skips what follows the list, such as the " const" of a
  // member function.
  const std::size_t close = full.rfind(')');
  if (close == std::string::npos) return s;
  std::size_t open = close;
  // Walks back to the partner of the closing parenthesis, counting inner pairs, so a function
  // pointer parameter does not end it early. Without a partner, open wraps round to npos, which is
  // tested next.
  for (int level = 0; open-- > 0;) {
    if (full[open] == ')') ++level;
    if (full[open] == '(') {
      if (level == 0) break;
      --level;
    }
  }
  if (open == std::string::npos) return s;
  std::string current;
  int nesting = 0;
  const auto take = [&] {
    while (!current.empty() && current.back() == ' ') current.pop_back();
    if (current == "...")
      s.variadic = true;
    else
      s.parameters.push_back(current);
    current.clear();
  };
  for (std::size_t i = open + 1; i < close; ++i) {
    const char c = full[i];
    // Commas inside brackets belong to one parameter: "map<int, char>, int" gives two texts, not
    // three.
    if (c == '<' || c == '(' || c == '[') ++nesting;
    if (c == '>' || c == ')' || c == ']') --nesting;
    if (c == ',' && nesting == 0) {
      take();
      continue;
    }
    if (c == ' ' && current.empty()) continue;
    current += c;
  }
  // An empty list adds nothing here, so "f()" has no parameters instead of one empty one.
  if (!current.empty()) take();
  if (s.parameters.size() == 1 && s.parameters[0] == "void") s.parameters.clear();
  // Set for an empty list as well, which lets HLL_CandidateOf tell a function without parameters
  // from a name without a signature.
  s.known = true;
  return s;
}
