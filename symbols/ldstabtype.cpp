// The type part of stab strings: every definition "N=..." becomes a type
// record in the type tables of the stabs reader.  The parser recurses once
// per nested definition, to a bounded depth.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hll/demangle.h"
#include "symbols/ldelf.h"
#include "symbols/ldstabsint.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"

namespace {

// Nested definitions deeper than this are taken as malformed.
constexpr int kDepthMax = 200;
constexpr std::size_t kOperatorBuffer = 4000;  // the decoder's name buffer
// A structure with more members than this, its base classes included, is treated as malformed.
constexpr std::uint32_t kMemberMax = 8192;
constexpr std::uint32_t kMethodMax = 5461;
// Longer names are cut to this length, not refused; the cursor still moves over the whole name.
constexpr std::uint32_t kNameMax = 3996;

// A malformed definition: the parse stops at the character.
struct Malformed {
  std::size_t at;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over one stab string. Each method reads at p and leaves p behind what it consumed; a
// syntax error throws Malformed, which unwinds all nested definitions at once. Records already
// stored by inner definitions stay in the type tables. The text is only viewed, so it must outlive
// the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::size_t p = 0;

  // Past the end this yields '\0', so the loops of the form "Peek() && Peek() != ';'" need no
  // separate length check. A NUL inside the text ends them in the same way.
  char Peek(std::size_t ahead = 0) const { return p + ahead < s_.size() ? s_[p + ahead] : '\0'; }
  [[noreturn]] void Fail() const { throw Malformed{p}; }
  void Expect(char c) {
    if (Peek() != c) Fail();
    ++p;
  }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++p;
    return true;
  }

  // A number of a type string: octal with a leading "0", else decimal with
  // an optional "-"; 64 bits.
  std::uint64_t Number() {
    // The octal branch is chosen by the first character alone: "0377" gives 255 and a plain "0"
    // gives 0. A text starting with "-" goes to the decimal branch even if a "0" follows the sign.
    if (Peek() == '0') {
      std::uint64_t v = 0;
      while (Peek() >= '0' && Peek() <= '7') v = (v << 3) | static_cast<std::uint64_t>(s_[p++] - '0');
      return v;
    }
    // Decimal limits of 64-bit ranges are read whole (two's complement).
    const bool negative = Take('-');
    if (!IsDigit(Peek())) Fail();
    std::uint64_t v = 0;
    while (IsDigit(Peek())) v = v * 10 + static_cast<std::uint64_t>(s_[p++] - '0');
    // The negative value is kept in two's complement, so "-128" becomes 0xFFFFFFFFFFFFFF80.
    // Callers that take only 32 bits still get the right low word.
    return negative ? 0 - v : v;
  }
  // For 32-bit fields such as sizes, bit positions and counts. A leading "-" is accepted and
  // dropped, so the result is the magnitude; a value above 0xFFFFFFFF is malformed.
  std::uint32_t Decimal() {
    Take('-');
    if (!IsDigit(Peek())) Fail();
    std::uint64_t v = 0;
    while (IsDigit(Peek())) {
      v = v * 10 + static_cast<std::uint64_t>(s_[p++] - '0');
      // Checked after each digit, so the 64-bit accumulator cannot wrap around before the test
      // sees the excess.
      if (v > 0xFFFFFFFFu) Fail();
    }
    return static_cast<std::uint32_t>(v);
  }

  // A type number: decimal or (file,index).
  bool TypeNumber(StabTypeNumber* out) {
    // A bare number belongs to file 0. "(2,5)" becomes 5 + (2 << 20) = 0x200005. When neither form
    // begins at the cursor, the answer is false and the cursor has not moved.
    std::uint64_t file = 0, index = 0;
    if (Take('(')) {
      file = ReadCount();
      Expect(',');
      index = ReadCount();
      Expect(')');
    } else if (IsDigit(Peek()) || (Peek() == '-' && IsDigit(Peek(1)))) {
      // The digits are consumed, but the number itself is dropped: 0xFFFFFFFF stands for any
      // negative number, and Reference answers the basic int type for it.
      if (Take('-')) {
        // A builtin type number: no record of the tables.
        ReadCount();
        *out = 0xFFFFFFFFu;
        return true;
      }
      index = ReadCount();
    } else {
      return false;
    }
    // The limits match the packing: 20 bits for the index and 12 for the file, so neither field
    // can run into the other.
    if (index > 0xFFFFF || file > 4095) LOAD_Error("#load_typeov");
    *out = static_cast<StabTypeNumber>(index + (file << 20));
    return true;
  }
  // Unlike Decimal, this takes no sign and reports a too large value as "#load_typeov" instead of
  // as a malformed definition.
  std::uint64_t ReadCount() {
    if (!IsDigit(Peek())) Fail();
    std::uint64_t v = 0;
    while (IsDigit(Peek())) {
      v = v * 10 + static_cast<std::uint64_t>(s_[p++] - '0');
      if (v > 0xFFFFFFFFu) LOAD_Error("#load_typeov");
    }
    return v;
  }

  // A type reference, with its definition when one follows.
  TypeRecord* Reference(int depth) {
    // The nested definition is stored before the lookup, so "5=*1" answers the finished pointer
    // record. A number not yet defined answers its placeholder, which Store later fills in place;
    // the pointer returned here therefore stays usable.
    StabTypeNumber n = 0;
    if (!TypeNumber(&n)) Fail();
    if (n == 0xFFFFFFFFu) return STABS_Basic().intType;
    if (Take('=')) Definition(n, {}, false, depth + 1);
    return STABS_Lookup(n);
  }

  // Leaves the cursor on the end character, which the caller must skip. With C++ names, an end
  // character within "<" and ">" belongs to the name: "A<B::C>:" read up to ':' gives "A<B::C>".
  // Text that runs out before the end character is malformed.
  std::string_view Name(char end) {
    const std::size_t from = p;
    if (STABS_Cpp()) {
      int angle = 0;
      while (p < s_.size()) {
        const char c = s_[p];
        if (c == '<') ++angle;
        if (c == '>' && angle) --angle;
        if (c == end && !angle) break;
        ++p;
      }
    } else {
      while (p < s_.size() && s_[p] != end) ++p;
    }
    if (p >= s_.size()) Fail();
    std::string_view name = s_.substr(from, p - from);
    if (name.size() > kNameMax) name = name.substr(0, kNameMax);
    return name;
  }

  void Definition(StabTypeNumber number, std::string_view name, bool typedefName, int depth);

 private:
  std::string_view s_;
  void Store(StabTypeNumber number, TypeRecord tmpl, std::string_view name);
  TypeRecord Range(StabTypeNumber number, int depth);
  TypeRecord Enumeration(std::uint32_t size);
  TypeRecord Structure(StabTypeNumber number, bool isUnion, std::string_view name, int depth);
  void CrossReference(StabTypeNumber number);
};

// Builds a record on the stack; the fields without a parameter keep their defaults. It becomes a
// type of the program only when Store or STABS_NewType takes it.
TypeRecord Template(std::uint8_t kind, std::uint32_t size, void* first = nullptr, std::uint32_t count = 0,
                    std::uint8_t flags = 0) {
  TypeRecord t;
  t.kind = kind;
  t.size = size;
  t.first = first;
  t.count = count;
  t.flags = flags;
  return t;
}

// Kind 12 is an alias whose own size is 0, so the size is taken from the record it leads to. The
// limit of ten links ends the walk when aliases form a ring.
std::uint32_t SizeOf(const TypeRecord* t) {
  for (int i = 0; t && t->kind == 12 && i < 10; ++i) t = static_cast<const TypeRecord*>(t->first);
  return t ? t->size : 0;
}
const TypeRecord* Resolved(const TypeRecord* t) {
  for (int i = 0; t && t->kind == 12 && i < 10; ++i) t = static_cast<const TypeRecord*>(t->first);
  return t;
}

// For the name "foo", plain C gives "struct foo", while C++ names and typedefs give "foo". An
// empty name or one that starts with a space gives the keyword alone.
std::string WithKeyword(const char* keyword, std::string_view name, bool typedefName) {
  if (name.empty() || name[0] == ' ') return keyword;
  if (!STABS_Cpp() && !typedefName) return std::string(keyword) + " " + std::string(name);
  return std::string(name);
}

// Enters a finished definition in its slot. An existing record is overwritten in place, never
// replaced, because other types may already point to it.
void Parser::Store(StabTypeNumber number, TypeRecord tmpl, std::string_view name) {
  // A definition without a number has no slot; its record is handed to the caller through
  // STABS_LastArray.
  if (number == 0xFFFFFFFFu) {
    STABS_LastArray() = STABS_NewType(tmpl, name);
    return;
  }
  TypeRecord*& slot = STABS_Slot(number);
  if (!slot) {
    slot = STABS_NewType(tmpl, name);
    return;
  }
  TypeRecord* r = slot;
  // Open records may still receive their definition: placeholders (kind 15), and structures,
  // unions or enumerations that are flagged kTypeFlagComplete and have no list yet, as
  // CrossReference leaves a structure named with "xs".
  const bool open = r->kind == 15 || ((r->flags & kTypeFlagComplete) && !r->first &&
                                      (r->kind == 6 || r->kind == 7 || r->kind == 9));
  const bool same = r->kind == tmpl.kind && r->nameLength == name.size() &&
                    std::memcmp(r->name, name.data(), name.size()) == 0;
  // A record that is already defined accepts only a repetition of the same kind and name, and none
  // at all while packing; anything else is malformed.
  if (!open && (STABS_Packing() || !same)) Fail();
  // A placeholder can hold another record in first. It must be fetched before first is overwritten
  // below, since that record receives the same definition.
  TypeRecord* target = r->kind == 15 ? static_cast<TypeRecord*>(r->first) : nullptr;
  // Copied now because STABS_SetName may change the name of r, and the target needs the old one
  // further down.
  const std::string placeholderName(r->name, r->nameLength);
  // An unnamed definition leaves a placeholder the name it already has.
  if (!name.empty() || r->kind != 15) STABS_SetName(r, name);
  r->kind = tmpl.kind;
  r->size = tmpl.size;
  r->first = tmpl.first;
  r->count = tmpl.count;
  // kTypeFlagPooled belongs to the existing record and not to its definition, so the old bit is
  // kept and that of the template is masked out.
  r->flags = static_cast<std::uint8_t>((r->flags & kTypeFlagPooled) | (tmpl.flags & ~kTypeFlagPooled));
  if (target && target != r) {
    target->kind = tmpl.kind;
    target->size = tmpl.size;
    target->first = tmpl.first;
    target->count = tmpl.count;
    target->flags = static_cast<std::uint8_t>((target->flags & kTypeFlagPooled) |
                                              (tmpl.flags & ~(kTypeFlagPooled | kTypeFlagResolved)) |
                                              kTypeFlagResolved);
    if (!placeholderName.empty()) STABS_SetName(target, placeholderName);
  }
}

// r N;lo;hi;
TypeRecord Parser::Range(StabTypeNumber number, int depth) {
  StabTypeNumber of = 0;
  if (!TypeNumber(&of)) Fail();
  // The base type may be defined within the range; it has to be read and stored even where only
  // the bounds matter.
  if (Take('=')) Definition(of, {}, false, depth + 1);
  Expect(';');
  const std::uint64_t lo = Number();
  Expect(';');
  const std::uint64_t hi = Number();
  Expect(';');
  // In this mode a range over another type stays a subrange with its bounds and index type. Its
  // size follows the span: 0 to 99 takes 1 byte, 0 to 999 takes 2.
  if (ELF_Settings().chill && of != number) {
    auto* b = static_cast<TypeBounds*>(STABS_AllocList(sizeof(TypeBounds)));
    *b = TypeBounds{};
    b->lower = static_cast<std::uint32_t>(lo);
    b->upper = static_cast<std::uint32_t>(hi);
    b->indexType = STABS_Lookup(of);
    const std::uint32_t d = static_cast<std::uint32_t>(hi - lo);
    return Template(14, d < 0x100 ? 1 : d < 0x10000 ? 2 : 4, b, 1);
  }
  // An upper bound of 0 marks a floating type, and the lower bound then holds its size: "r1;8;0;"
  // is the 8-byte type. Every other lower bound gives the 4-byte one.
  if (hi == 0) {
    if (lo == 8) return Template(8, 8, nullptr, STABS_Basic().doubleType->count);
    return Template(8, 4, nullptr, STABS_Basic().floatType->count);
  }
  const std::uint8_t kind = lo == 0 ? 3 : 2;
  // The unsigned subtraction wraps, so signed and unsigned ranges of one width give the same span:
  // -128 to 127 and 0 to 255 both give 0xFF, hence 1 byte.
  const std::uint32_t d = static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo);
  std::uint32_t size = 8;
  // The low words differ by 0xFFFFFFFF for 4-byte and for 8-byte integers, so the high words
  // decide. A signed 64-bit range gives 0x7FFFFFFF - 0x80000000 = 0xFFFFFFFF and takes 8 bytes; a
  // signed 32-bit range gives 0 - 0xFFFFFFFF = 1 and takes 4.
  if (d == 0xFFFFFFFFu)
    size = static_cast<std::uint32_t>(hi >> 32) - static_cast<std::uint32_t>(lo >> 32) == 0xFFFFFFFFu ? 8 : 4;
  else if (d == 0xFFFF)
    size = 2;
  else if (d < 0x100)
    size = 1;
  return Template(kind, size);
}

// e name:value,...;
TypeRecord Parser::Enumeration(std::uint32_t size) {
  std::vector<TypeEnumerator> list;
  // One negative value is enough to clear this for the whole enumeration.
  bool isUnsigned = true;
  while (Peek() && Peek() != ';') {
    const std::size_t from = p;
    // A leading "::" is part of the name; without this step the scan for the closing ":" would
    // stop at once with an empty name.
    if (Peek() == ':' && Peek(1) == ':') p += 2;
    while (Peek() && Peek() != ':') ++p;
    if (!Peek()) Fail();
    std::string_view name(s_.data() + from, p - from);
    ++p;
    if (Peek() == '-') isUnsigned = false;
    const std::uint64_t value = Number();
    // Each value must be followed by a comma, the last one too. Without it the enumerator just
    // read is not stored, and the list ends with those before it.
    if (!Take(',')) {
      LOAD_WarnCompilerBug();
      break;
    }
    if (list.size() >= 10922) break;
    TypeEnumerator e;
    e.value = static_cast<std::uint32_t>(value);
    const char* copy = nullptr;
    e.nameLength = STABS_StoreName(&copy, name);
    e.name = copy;
    list.push_back(e);
  }
  Take(';');
  TypeEnumerator* stored = nullptr;
  if (!list.empty()) {
    stored = static_cast<TypeEnumerator*>(
        STABS_AllocList(static_cast<std::uint32_t>(list.size() * sizeof(TypeEnumerator))));
    for (std::size_t i = 0; i < list.size(); ++i) new (stored + i) TypeEnumerator(list[i]);
  }
  // The count word also carries the kEnumUnsigned flag, so code that walks the list has to mask it
  // out first.
  const std::uint32_t count = static_cast<std::uint32_t>(list.size()) | (isUnsigned ? kEnumUnsigned : 0);
  return Template(9, size ? size : SizeOf(STABS_Basic().intType), stored, count);
}

// xs name:, xu name:, xe name:
void Parser::CrossReference(StabTypeNumber number) {
  const char what = Peek();
  if (what != 's' && what != 'u' && what != 'e') Fail();
  ++p;
  std::string_view name = Name(':');
  ++p;
  // Without a number there is no slot to fill, but the name has been consumed by now, so the
  // caller can go on behind it.
  if (number == 0xFFFFFFFFu) return;
  TypeRecord*& slot = STABS_Slot(number);
  if (!slot) slot = STABS_NewType(Template(15, SizeOf(STABS_Basic().voidPointer)), {});
  TypeRecord* r = slot;
  // A type that already has its definition is left alone, so a late cross reference cannot undo
  // it.
  if (r->kind != 15 || name.size() >= kNameMax) return;
  STABS_SetName(r, name);
  // With first still null, this flag is what lets Store accept the real definition later. Unions
  // and enumerations keep kind 15, which Store accepts as well.
  r->flags |= kTypeFlagNamed | kTypeFlagComplete;
  if (what == 's') {
    r->kind = 6;
    r->size = 0;
  }
  STABS_NoteForwardStructure();
}

// Answers 0 for a member that fills its type and starts on a byte, else the negated width. A 3-bit
// field of a 4-byte integer gives -3 and 32 bits at position 64 give 0. Types other than kinds 2,
// 3 and 9 always give 0.
std::uint8_t BitSizeOf(const TypeRecord* type, std::uint32_t position, std::uint32_t bits) {
  const TypeRecord* t = Resolved(type);
  if (!t || (t->kind != 2 && t->kind != 3 && t->kind != 9)) return 0;
  if (bits != t->size * 8 || position % 8 != 0) return static_cast<std::uint8_t>(-static_cast<int>(bits));
  return 0;
}

// Turns the written forms of operators into C++ names: "op$::+=." gives "operator+=", "op$::new."
// gives "operator new" and "(unary *)" gives "operator*". Other names pass unchanged.
std::string OperatorName(std::string_view name) {
  if (name.size() > 5 && name.substr(0, 3) == "op$") {
    std::string_view rest = name.substr(5);
    const std::size_t dot = rest.find('.');
    rest = rest.substr(0, dot);
    std::string out = "operator";
    if (!rest.empty() && rest[0] >= 'a' && rest[0] <= 'z') out += ' ';
    return out + std::string(rest);
  }
  if (name.size() >= 8 && name.substr(0, 7) == "(unary ") return "operator" + std::string(1, name[7]);
  return std::string(name);
}

// s size [!bases] members ; [methods ;] [~%...;]
TypeRecord Parser::Structure(StabTypeNumber number, bool isUnion, std::string_view name, int depth) {
  const std::uint32_t size = Decimal();
  std::vector<TypeMember> members;
  std::vector<MethodEntry> methods;
  std::uint8_t flags = 0;
  std::uint16_t baseCount = 0;
  std::uint16_t vptrIndex = 0xFFFF;
  TypeRecord* vptrClass = nullptr;
  // Names are copied to the type storage, because the records keep pointers to them after the stab
  // string is gone.
  const auto keep = [](std::string_view text) {
    const char* copy = nullptr;
    const std::uint16_t n = STABS_StoreName(&copy, text);
    return std::pair<const char*, std::uint16_t>(copy, n);
  };
  if (Take('!')) {
    flags |= kTypeFlagClassHeader;
    const std::uint32_t n = Decimal();
    Expect(',');
    // Bases become the first baseCount entries of the member list. In "!1,020,19;" the digits mean
    // not virtual, access 2 and position 0, followed by type 19.
    for (std::uint32_t i = 0; i < n; ++i) {
      if (members.size() >= kMemberMax) Fail();
      TypeMember m;
      const char isVirtual = Peek();
      if (!IsDigit(isVirtual)) Fail();
      ++p;
      const char access = Peek();
      if (!IsDigit(access)) Fail();
      ++p;
      // Bit 0x04 marks a virtual base and 0x02 an access digit of 0; other access digits leave no
      // mark.
      m.access = static_cast<std::uint8_t>((isVirtual == '1' ? 0x04 : 0) | (access == '0' ? 0x02 : 0));
      m.bitPosition = Decimal();
      Expect(',');
      m.type = Reference(depth);
      Expect(';');
      if (!m.type->nameLength) flags |= kTypeFlagComplete;
      m.name = m.type->name;
      m.nameLength = m.type->nameLength;
      members.push_back(m);
      ++baseCount;
    }
  }
  bool methodsFollow = false;
  while (Peek() && Peek() != ';') {
    if (members.size() >= kMemberMax) Fail();
    // The member's name ends at its ":" (outside "<" ">" in C++).
    const std::size_t from = p;
    int angle = 0;
    while (Peek() && (Peek() != ':' || angle)) {
      if (Peek() == '<') ++angle;
      if (Peek() == '>' && angle) --angle;
      ++p;
    }
    if (!Peek()) Fail();
    std::string_view memberName(s_.data() + from, p - from);
    if (memberName.size() > kNameMax) memberName = memberName.substr(0, kNameMax);
    // A second ":" means that this name opens a method group. The cursor goes back to its start
    // because the method loop reads the name again.
    if (Peek(1) == ':') {
      p = from;
      methodsFollow = true;
      flags |= kTypeFlagClassHeader;
      break;
    }
    ++p;
    TypeMember m;
    if (Peek() == 'T') {
      LOAD_WarnCompilerBug();
      while (Peek() && Peek() != ';') ++p;
      Take(';');
      break;
    }
    if (!memberName.empty() && (memberName[0] == '$' || memberName[0] == '.')) m.access |= 0x10;
    // The index is the size of the vector before the member is pushed, so it counts the bases too.
    // Only the first such member is taken.
    if (memberName.substr(0, 3) == ".vf" && vptrIndex == 0xFFFF) vptrIndex = static_cast<std::uint16_t>(members.size());
    if (Peek() == '/') {
      ++p;
      const char a = Peek();
      if (a == '0') m.access |= 0x02;
      if (a == '1') m.access |= 0x01;
      ++p;
    }
    if (Peek() == 'a' && Peek(1) == 'r') {
      ++p;
      STABS_LastArray() = nullptr;
      Definition(0xFFFFFFFFu, {}, false, depth + 1);
      m.type = STABS_LastArray();
      if (!m.type) Fail();
    } else {
      m.type = Reference(depth);
    }
    const auto stored = keep(memberName);
    m.name = stored.first;
    m.nameLength = stored.second;
    if (Take(':')) {
      // A static member: name:type:physical name;
      const std::size_t at = p;
      while (Peek() && Peek() != ';') ++p;
      // A static member has no offset, so its physical name is the only link to its storage; an
      // empty one is malformed.
      if (p == at) Fail();
      const auto physical = keep(s_.substr(at, p - at));
      Expect(';');
      m.access |= 0x28;
      m.qualifiedName = physical.first;
      m.bitSize = static_cast<std::int8_t>(physical.second);
      flags |= kTypeFlagComplete;
      members.push_back(m);
      continue;
    }
    // An ordinary member gives its position and width in bits: "x:1,32,32;" lies at byte 4 and is
    // 32 bits wide.
    Expect(',');
    const std::uint32_t position = Decimal();
    Expect(',');
    const std::uint32_t bits = Decimal();
    Expect(';');
    m.bitPosition = position;
    m.bitSize = static_cast<std::int8_t>(BitSizeOf(m.type, position, bits));
    members.push_back(m);
  }
  if (methodsFollow) {
    // Groups name::overload...; up to a second ";".
    while (Peek() && Peek() != ';') {
      const std::size_t from = p;
      while (Peek() && !(Peek() == ':' && Peek(1) == ':')) ++p;
      if (!Peek()) Fail();
      std::string method = OperatorName(s_.substr(from, p - from));
      p += 2;
      // Units of GNU compilers of version 2 write the physical names of
      // methods without their name and class: a group's prefix gives them
      // (none for the constructors, whose group is named as the class).
      // A complete mangled name ("_Z...") is taken as it is.
      const std::string_view className = name;
      // Taken before the overloads are read, so that it holds for every entry of the group and not
      // only for its first one.
      const bool firstGroup = methods.empty();
      std::string prefix;
      if (STABS_Gcc2()) {
        // The method "get" of class "Foo" gets the prefix "get__3Foo", a constructor only
        // "__3Foo"; the text of the overload is appended to it. The prefix must be built before
        // the operator name is decoded below, since the linkage name keeps the encoded form.
        if (!(firstGroup && method == className)) prefix = method;
        prefix += "__" + std::to_string(className.size()) + std::string(className);
        // Their operators are written encoded ("__pl"): the method is named
        // "operator+".
        if (method.size() > 2 && method.compare(0, 2, "__") == 0) {
          std::vector<char> buffer(kOperatorBuffer, '\0');
          const auto n = std::min(method.size(), buffer.size() - 1);
          std::memcpy(buffer.data(), method.data(), n);
          const int length = HLL_DemangleOperatorName(buffer.data(), static_cast<int>(n), buffer.size());
          // If the decoder finds no operator, the method keeps its name as written.
          if (length > 0) method.assign(buffer.data(), static_cast<std::size_t>(length));
        }
      }
      // Each overload is written as type, ":", physical name, ";", an access digit, an optional
      // letter "A" to "D" that is skipped, and a marker for the sort of method.
      while (Peek() && Peek() != ';') {
        if (methods.size() >= kMethodMax) Fail();
        MethodEntry e;
        e.type = Reference(depth);
        Expect(':');
        const std::size_t at = p;
        while (Peek() && Peek() != ';') ++p;
        const std::string_view physical = s_.substr(at, p - at);
        Expect(';');
        const char access = Peek();
        if (!IsDigit(access)) Fail();
        ++p;
        // The digits 0 and 1 become 2 and 1, the same bits as for members; other digits leave the
        // access at 0.
        e.access = access == '0' ? 2 : access == '1' ? 1 : 0;
        if (Peek() >= 'A' && Peek() <= 'D') ++p;
        const char marker = Peek();
        ++p;
        // A virtual method may give its table slot and then a class. The class reference is parsed
        // to move the cursor and to store a definition it may contain; its result is not kept.
        if (marker == '*') {
          e.access |= 0x04;
          if (Peek() != ';') e.vtableSlot = static_cast<std::uint16_t>(Number());
          Expect(';');
          if (Peek() != ';') {
            Reference(depth);
            Take(';');
            if (Peek() == ':') Fail();
          }
        } else if (marker == '?') {
          e.access |= 0x08;
        } else if (marker != '.') {
          // Steps back so that the failure is reported at the unknown marker and not behind it.
          --p;
          Fail();
        }
        // Overloads of a group without a name are parsed in full to keep the cursor right, but not
        // stored.
        if (!method.empty()) {
          std::string methodName = method;
          std::string linkage(physical);
          if (STABS_Gcc2() && physical.substr(0, 2) != "_Z") {
            // A destructor shares the group of the constructors and is recognised by "_$_" in its
            // physical name: in class "Foo", "_$_3Foo" becomes the method "~Foo".
            if (firstGroup && method == className && physical.substr(0, 3) == "_$_")
              methodName = "~" + method;  // the destructor keeps its text
            else
              linkage = prefix + linkage;
            // The prefix can push a linkage name beyond the limit although its parts were within
            // it.
            if (linkage.size() > kNameMax) linkage.resize(kNameMax);
          }
          const auto n = keep(methodName);
          e.name = n.first;
          e.nameLength = n.second;
          const auto l = keep(linkage);
          e.linkageName = l.first;
          e.linkageNameLength = l.second;
          methods.push_back(e);
        }
      }
      Expect(';');
    }
  }
  Take(';');
  // The virtual-table pointer: ~%N[,name];
  if (Peek() == '~') {
    ++p;
    if (Peek() == '=' || Peek() == '+' || Peek() == '-') ++p;
    if (Take('%')) {
      StabTypeNumber holder = 0;
      if (!TypeNumber(&holder)) Fail();
      std::string_view vname;
      if (Take(',')) {
        const std::size_t at = p;
        while (Peek() && Peek() != ';') ++p;
        vname = s_.substr(at, p - at);
      }
      Take(';');
      // Null stands for "this structure itself": the pointer is then looked for among its own
      // members behind the bases. Otherwise the class that holds the pointer is noted in
      // vptrClass.
      TypeRecord* h = holder == number ? nullptr : STABS_Lookup(holder);
      const std::size_t begin = baseCount;
      if (!h) {
        for (std::size_t i = begin; i < members.size(); ++i) {
          const std::string_view n(members[i].name, members[i].nameLength);
          // Without a written name, the usual prefixes "$vf" and "_vptr" identify the pointer. A
          // match replaces the index noted earlier for a ".vf" member.
          const bool match = !vname.empty() ? n == vname : (n.substr(0, 3) == "$vf" || n.substr(0, 5) == "_vptr");
          if (match) {
            members[i].access |= 0x10;
            vptrIndex = static_cast<std::uint16_t>(i);
            break;
          }
        }
      } else {
        vptrClass = h;
      }
    }
  }
  TypeMember* list = nullptr;
  const auto count = static_cast<std::uint32_t>(members.size());
  // cfront: every structure is a class, with two slots reserved behind its
  // members for each member whose name begins with "P".
  const bool cfront = ELF_Settings().cfront;
  std::uint32_t extra = 0;
  if (cfront) {
    flags |= 0x30;
    if (!isUnion) {
      flags |= kTypeFlagClassHeader;
      for (const TypeMember& m : members)
        if (m.nameLength && m.name[0] == 'P') extra += 2;
      // extraSlots is an 8-bit field, so the number is capped at 254, the largest even value that
      // fits. Three matching members reserve 6 slots.
      extra = std::min<std::uint32_t>(extra, 254);
    }
  }
  // The class header and the members share one allocation, header first. The type record points to
  // the members, so only kTypeFlagClassHeader tells a reader that a header lies in front of them;
  // the flag and this layout must change together.
  if (flags & kTypeFlagClassHeader) {
    const std::uint32_t bytes =
        static_cast<std::uint32_t>(sizeof(ClassHeader) + (count + extra) * sizeof(TypeMember));
    auto* raw = static_cast<char*>(STABS_AllocList(bytes));
    auto* h = new (raw) ClassHeader();
    h->mode = cfront ? 8 : 0;
    h->extraSlots = static_cast<std::uint8_t>(extra);
    h->baseCount = baseCount;
    h->methodCount = static_cast<std::uint16_t>(methods.size());
    h->vptrIndex = vptrIndex;
    h->vptrClass = vptrClass;
    if (!methods.empty()) {
      auto* m = static_cast<MethodEntry*>(
          STABS_AllocList(static_cast<std::uint32_t>(methods.size() * sizeof(MethodEntry))));
      for (std::size_t i = 0; i < methods.size(); ++i) new (m + i) MethodEntry(methods[i]);
      h->methods = m;
    }
    list = reinterpret_cast<TypeMember*>(raw + sizeof(ClassHeader));
  } else if (count) {
    list = static_cast<TypeMember*>(STABS_AllocList(count * static_cast<std::uint32_t>(sizeof(TypeMember))));
  }
  for (std::uint32_t i = 0; i < count; ++i) new (list + i) TypeMember(members[i]);
  // The reserved slots are initialised but not counted in the record. They exist only together
  // with a header, whose allocation has room for them.
  for (std::uint32_t i = count; i < count + extra; ++i) new (list + i) TypeMember();
  return Template(isUnion ? 7 : 6, size, list, count, flags);
}

// Reads one definition and stores it under the number as its last step. Until then, references to
// the number from inside go to a placeholder, which Store fills in place; this is how a structure
// can contain a pointer to itself. The depth limit bounds the recursion on hostile or damaged
// nesting.
void Parser::Definition(StabTypeNumber number, std::string_view name, bool typedefName, int depth) {
  if (depth > kDepthMax) Fail();
  std::uint32_t attributeSize = 0;
  // Attributes: @s bits; ... in front of the type.
  while (Peek() == '@') {
    if (Peek(1) == 's') {
      p += 2;
      // The attribute is given in bits and rounded up to bytes: "@s16;" gives 2. A result of 0
      // counts as no attribute further down.
      attributeSize = (Decimal() + 7) / 8;
      Take(';');
    } else if (Peek(1) == 'V') {
      p += 2;
      Take(';');
      if (Peek() != 'a') Fail();
    } else {
      break;
    }
  }
  const char d = Peek();
  TypeRecord t;
  std::string typeName(name);
  if (IsDigit(d) || d == '(') {
    StabTypeNumber of = 0;
    TypeNumber(&of);
    // A type defined as itself, such as "1=1", is how stabs write void.
    if (of == number) {
      t = Template(13, 0);
      if (typeName.empty()) typeName = "void";
    } else {
      if (Take('=')) Definition(of, {}, false, depth + 1);
      // Any other number makes an alias (kind 12) with size 0; SizeOf follows first to get the
      // real size.
      t = Template(12, 0, of == 0xFFFFFFFFu ? STABS_Basic().intType : STABS_Lookup(of), 0,
                   name.empty() ? kTypeFlagResolved : 0x06);
    }
    if (!name.empty()) t.flags |= kTypeFlagNamed;
    Store(number, t, typeName);
    return;
  }
  ++p;
  if (d != '@' && Peek() == '=' ) {
    // k=..., a nested definition of the same number first.
    ++p;
    Definition(number, {}, false, depth + 1);
  }
  switch (d) {
    case 'k':
    case 'B':
      // The qualifiers "k" and "B" are not kept: the type becomes a plain alias of the type behind
      // them.
      t = Template(12, 0, Reference(depth), 0, 0x06);
      break;
    case '*':
    case '&': {
      TypeRecord* target = Reference(depth);
      const TypeRecord* vp = STABS_Basic().voidPointer;
      // A pointer to a member offset or method type does not point to that record: it becomes a
      // kind of its own (25 or 26) that takes over the inner type.
      if (d == '*' && target->kind == 22) {
        t = Template(25, vp->size, target->first);
        t.containingClass = target->containingClass;
      } else if (d == '*' && target->kind == 23) {
        t = Template(26, vp->size, target->first, target->count, vp->size == 4 ? 0x08 : 0);
      } else {
        t = Template(d == '*' ? 1 : 20, vp->size, target, vp->count);
      }
      break;
    }
    case 'f':
      t = Template(11, 0, Reference(depth), 1);
      break;
    case '#': {
      if (Take('#')) {
        TypeRecord* r = Reference(depth);
        Take(';');
        t = Template(23, 0, r);
        t.containingClass = r;
      } else {
        TypeRecord* c = Reference(depth);
        Expect(',');
        TypeRecord* r = Reference(depth);
        // The argument types are read only for the definitions they may contain; the method type
        // keeps the class and the result type.
        while (Take(',')) {
          StabTypeNumber a = 0;
          const std::size_t at = p;
          if (!TypeNumber(&a)) Fail();
          if (a == 0) {
            p = at;
            Fail();
          }
          if (Take('=')) Definition(a, {}, false, depth + 1);
        }
        Take(';');
        t = Template(23, 0, r);
        t.containingClass = c;
      }
      if (typeName.empty()) typeName = "M?";
      break;
    }
    case 'a': {
      if (Peek() != 'r') Fail();
      ++p;
      // The index type is not used, but it may carry a definition that has to be stored.
      TypeRecord* index = Reference(depth);
      (void)index;
      Expect(';');
      const std::uint32_t lo = static_cast<std::uint32_t>(Number());
      Expect(';');
      std::uint32_t hi = 0;
      if (Take('J')) {
        Number();
        // With "J" the upper bound is not a usable constant. Setting it one below the lower bound
        // makes the element count, and so the size, 0.
        hi = lo - 1;
      } else {
        hi = static_cast<std::uint32_t>(Number());
      }
      Expect(';');
      TypeRecord* element = Reference(depth);
      auto* dim = static_cast<TypeDimension*>(STABS_AllocList(sizeof(TypeDimension)));
      *dim = TypeDimension{};
      dim->lower = lo;
      dim->upper = hi;
      dim->element = element;
      const std::uint32_t n = hi - lo + 1;
      // "ar1;0;9;2" with a 4-byte element gives 10 * 4 = 40 bytes. An alias has no size of its
      // own, so an array of one is left at 0.
      t = Template(4, element->kind == 12 ? 0 : n * element->size, dim, 1);
      break;
    }
    case 'r':
      t = Range(number, depth);
      // A written size wins over the one derived from the bounds, except for floating types.
      if (attributeSize && t.kind != 8) t.size = attributeSize;
      break;
    case 'R': {
      StabTypeNumber of = 0;
      if (!TypeNumber(&of)) Fail();
      Expect(';');
      const std::uint32_t a = Decimal();
      Expect(';');
      const std::size_t at = p;
      const std::uint32_t b = Decimal();
      if (b != 0) {
        p = at;
        Fail();
      }
      Expect(';');
      t = a == 16 ? Template(8, 8, nullptr, STABS_Basic().doubleType->count)
                  : Template(8, 4, nullptr, STABS_Basic().floatType->count);
      break;
    }
    case 'b': {
      StabTypeNumber of = 0;
      if (!TypeNumber(&of)) Fail();
      Expect(';');
      const std::uint32_t a = Decimal();
      Expect(';');
      const std::uint32_t b = Decimal();
      Expect(';');
      const std::uint32_t c = Decimal();
      Expect(';');
      const std::uint32_t e = Decimal();
      Expect(';');
      // When the type names itself as its base, its own record is not defined yet, so a basic
      // integer type is chosen by the lower bound instead.
      TypeRecord* first = of == number ? (a == 0 ? STABS_Basic().unsignedInt : STABS_Basic().intType)
                                       : STABS_Lookup(of);
      const std::uint32_t span = b - a;
      // The count packs two values: the number of bits from c to e above the low byte, and c in
      // the low byte. For c = 4 and e = 7 this is 4 * 256 + 4 = 0x404.
      t = Template(30, span < 0x100 ? 1 : span < 0x10000 ? 2 : 4, first, ((e - c + 1) * 256) | c);
      break;
    }
    case '-': {
      const std::uint32_t n = Decimal();
      Take(';');
      t = Template(n == 21 || (attributeSize && n == 16) ? 19 : 18, attributeSize ? attributeSize : 1);
      break;
    }
    case 'S':
      t = Template(17, attributeSize ? attributeSize : 4, Reference(depth));
      break;
    case 'e':
      t = Enumeration(attributeSize);
      typeName = WithKeyword("enum", name, typedefName);
      if (!name.empty() && name[0] != ' ') t.flags |= kTypeFlagNamed;
      break;
    case 's':
    case 'u':
      t = Structure(number, d == 'u', name, depth);
      typeName = WithKeyword(d == 'u' ? "union" : (t.flags & kTypeFlagClassHeader) ? "class" : "struct", name,
                             typedefName);
      if (!name.empty() && name[0] != ' ') t.flags |= kTypeFlagNamed;
      break;
    case 'x':
      CrossReference(number);
      // CrossReference has already dealt with the slot; going on to Store would overwrite it with
      // an empty record.
      return;
    case '@': {
      // @C,M; a member offset type.
      TypeRecord* c = Reference(depth);
      Expect(',');
      TypeRecord* m = Reference(depth);
      Take(';');
      t = Template(22, STABS_Basic().voidPointer->size, m);
      t.containingClass = c;
      if (typeName.empty()) typeName = "m?";
      break;
    }
    default:
      // Steps back to the unknown letter, which is where the definition stops making sense.
      --p;
      Fail();
  }
  if (!name.empty() && d != 'e' && d != 's' && d != 'u') t.flags |= kTypeFlagNamed;
  Store(number, t, typeName);
}

}  // namespace

// The catch here ends the whole definition, however deep the error was. Nothing is stored for the
// outer number in that case, while inner types that were completed remain.
std::size_t STABS_ParseType(std::string_view text, std::size_t position, StabTypeNumber number,
                            std::string_view name, bool typedefName) {
  Parser parser(text);
  parser.p = position;
  try {
    parser.Definition(number, name, typedefName, 0);
  } catch (const Malformed&) {
    LOAD_WarnWrongItem();
    return text.size();
  }
  return parser.p;
}

// Quiet, unlike the two functions around it: a malformed number answers false without a warning
// and leaves the position as it was.
bool STABS_ReadTypeNumber(std::string_view text, std::size_t* position, StabTypeNumber* number) {
  Parser parser(text);
  parser.p = *position;
  try {
    if (!parser.TypeNumber(number)) return false;
  } catch (const Malformed&) {
    return false;
  }
  *position = parser.p;
  return true;
}

// Null has two meanings, told apart by the position: unchanged when no number is there, at the end
// of the text after a malformed reference, which is also warned about.
TypeRecord* STABS_ReadTypeReference(std::string_view text, std::size_t* position) {
  Parser parser(text);
  parser.p = *position;
  try {
    StabTypeNumber n = 0;
    if (!parser.TypeNumber(&n)) return nullptr;
    if (n == 0xFFFFFFFFu) {
      *position = parser.p;
      return STABS_Basic().intType;
    }
    if (parser.Take('=')) parser.Definition(n, {}, false, 1);
    *position = parser.p;
    return STABS_Lookup(n);
  } catch (const Malformed&) {
    LOAD_WarnWrongItem();
    *position = text.size();
    return nullptr;
  }
}
