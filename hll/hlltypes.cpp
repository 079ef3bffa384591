// Types of HLL expressions: types by name, the basic types of the current
// language, lookup names of qualified type names, member types, and the
// type nodes that the parsers and the evaluator build in the arena.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/host/state.h"
#include "hll/hll.h"
#include "hll/hllsym.h"
#include "symbols/symclass.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "symbols/symtype.h"

std::uint32_t HLL_MangledTypeNameLength = 0;

namespace {

constexpr int kTypeChainMax = 32;
constexpr std::size_t kClassWalkMax = 64;
constexpr std::size_t kMangledMax = 254;
constexpr int kFirstBasicTypes = 15;  // void .. double

char g_mangled[kMangledMax + 2];

void ResetState() {
  HLL_MangledTypeNameLength = 0;
  g_mangled[0] = 0;
}
KvnResetRegistration g_reset(ResetState);

TypeRecord* WithoutTypedefs(TypeRecord* t) {
  for (int i = 0; t && i < kTypeChainMax && (t->kind == 12 || t->kind == 28); ++i)
    t = static_cast<TypeRecord*>(t->first);
  return t;
}

TypeRecord* NewType(std::uint8_t kind, std::uint32_t size, void* first) {
  auto* t = HLL_ArenaNew<TypeRecord>();
  t->kind = kind;
  t->size = size;
  t->first = first;
  return t;
}

// The display name, kept in the arena.
TypeRecord* Named(TypeRecord* t) {
  std::string name;
  if (SYM_MakeTypeName(t, name) && !name.empty()) {
    t->name = HLL_ArenaStrdup(name.data(), static_cast<std::int32_t>(name.size()));
    t->nameLength = static_cast<std::uint16_t>(name.size() > 0xFFFF ? 0xFFFF : name.size());
  }
  return t;
}

TypeRecord* DataPointer() { return HLL_BasicType(static_cast<int>(BasicType::VoidPointer)); }
TypeRecord* CodePointer() { return HLL_BasicType(static_cast<int>(BasicType::LanguagePointer)); }

TypeRecord* LookupWithPrefix(const char* prefix, const char* name, bool quiet) {
  std::string full(prefix);
  full += name ? name : "";
  return HLL_LookupType(full.c_str(), quiet);
}

}  // namespace

// ---- Types by name ---------------------------------------------------------------------------------

TypeRecord* HLL_BasicType(int index) {
  LoadedFileEntry* e = SYM_CurrentLanguage();
  if (!e || !e->basicTypes[0] || index < 0 || index >= kBasicTypeCount) HLL_Throw("#hll_nolang");
  return e->basicTypes[index];
}

TypeRecord* HLL_FindBasicType(const char* name) {
  LoadedFileEntry* e = SYM_CurrentLanguage();
  if (!e || !e->basicTypes[0] || !name) return nullptr;
  const std::size_t length = std::strlen(name);
  for (int i = 0; i < kFirstBasicTypes; ++i) {
    TypeRecord* t = e->basicTypes[i];
    if (t && t->nameLength == length && strncasecmp(t->name, name, length) == 0) return t;
  }
  return nullptr;
}

TypeRecord* HLL_LookupType(const char* name, bool quiet) {
  if (TypeRecord* t = SYM_FindTypeByName(name)) return t;
  if (TypeRecord* t = HLL_FindBasicType(name)) return t;
  if (TypeRecord* t = HLL_LookupWrittenType(name)) return t;
  if (quiet) return nullptr;
  HLL_ThrowWithName("#hll_nostype", name);
}

TypeRecord* HLL_LookupEnumType(const char* name, bool quiet) { return LookupWithPrefix("enum ", name, quiet); }
TypeRecord* HLL_LookupUnionType(const char* name, bool quiet) { return LookupWithPrefix("union ", name, quiet); }
TypeRecord* HLL_LookupStructType(const char* name, bool quiet) { return LookupWithPrefix("struct ", name, quiet); }
TypeRecord* HLL_LookupUnsignedType(const char* name, bool quiet) {
  return LookupWithPrefix("unsigned ", name, quiet);
}

const char* HLL_TypeTagName(const TypeRecord* type) {
  if (!type || !type->nameLength || !type->name) return nullptr;
  const char* n = type->name;
  auto past = [&](const char* tag) {
    const std::size_t l = std::strlen(tag);
    if (type->nameLength > l && std::strncmp(n, tag, l) == 0) n += l;
  };
  switch (type->kind) {
    case 6:
      past("struct ");
      past("class ");
      break;
    case 7:
      past("union ");
      break;
    case 9:
      past("enum ");
      break;
    default:
      break;
  }
  return n;
}

const char* HLL_MangleQualifiedTypeName(const char* name) {
  HLL_MangledTypeNameLength = 0;
  if (!name) return nullptr;
  const char* p = name;
  while (*p && *p != ':' && *p != '<') ++p;
  if (!*p) return nullptr;
  std::string out;
  if (*p == '<') {
    int depth = 0;
    const char* q = p;
    for (; *q; ++q) {
      if (*q == '<') ++depth;
      if (*q == '>' && --depth == 0) break;
    }
    if (!*q) return nullptr;
    ++q;
    if (q[0] == ':' && q[1] == ':') {
      out = "__Q";
    } else if (q[0] == ':') {
      return nullptr;
    } else {
      out.assign(name, static_cast<std::size_t>(p - name));
      out += "__pt__";
    }
  } else {
    if (p[1] != ':') return nullptr;
    // "__Q0", then the length and text of every part.  The symbol settings
    // have no separator character of their own yet.
    out = "__Q0";
    const char* part = name;
    for (;;) {
      const char* e = std::strstr(part, "::");
      const std::size_t length = e ? static_cast<std::size_t>(e - part) : std::strlen(part);
      out += std::to_string(length);
      out.append(part, length);
      if (out.size() > kMangledMax) break;
      if (!e) break;
      part = e + 2;
    }
  }
  HLL_MangledTypeNameLength = static_cast<std::uint32_t>(out.size());
  const std::size_t n = out.size() > kMangledMax ? kMangledMax : out.size();
  std::memcpy(g_mangled, out.data(), n);
  g_mangled[n] = 0;
  return g_mangled;
}

TypeRecord* HLL_FindMemberType(const TypeRecord* cls, const char* name, bool required) {
  TypeRecord* t = WithoutTypedefs(const_cast<TypeRecord*>(cls));
  if (!t || (t->kind != 6 && t->kind != 7)) HLL_ThrowWithName("#hll_smnotstr", name);
  const std::size_t length = name ? std::strlen(name) : 0;
  TypeRecord* work[kClassWalkMax];
  std::size_t count = 0;
  work[count++] = t;
  for (std::size_t w = 0; w < count; ++w) {
    TypeRecord* c = work[w];
    auto* members = static_cast<TypeMember*>(c->first);
    if (!members) continue;
    std::uint32_t bases = 0;
    if (c->flags & kTypeFlagClassHeader) bases = SYM_ClassHeaderOf(members)->baseCount;
    if (bases > c->count) bases = c->count;
    for (std::uint32_t i = c->count; i > bases; --i) {
      const TypeMember& m = members[i - 1];
      // Member names are compared without regard to case, as the evaluation does.
      if (m.nameLength == length && length && strncasecmp(m.name, name, length) == 0) return m.type;
    }
    for (std::uint32_t i = bases; i > 0; --i) {
      TypeRecord* base = WithoutTypedefs(members[i - 1].type);
      if (base && (base->kind == 6 || base->kind == 7) && count < kClassWalkMax) work[count++] = base;
    }
  }
  if (required) HLL_ThrowWithName("#hll_nofield", name);
  return nullptr;
}

// ---- Type nodes --------------------------------------------------------------------------------------

TypeRecord* HLL_NewPointerType(TypeRecord* target) { return Named(NewType(1, 4, target)); }

TypeRecord* HLL_NewPointerTypeSized(TypeRecord* target) {
  const TypeRecord* pointer = (target && target->kind == 11) ? CodePointer() : DataPointer();
  TypeRecord* t = NewType(1, pointer ? pointer->size : 4, target);
  if (const TypeRecord* data = DataPointer()) t->count = data->count;
  return Named(t);
}

TypeRecord* HLL_NewReferenceType(TypeRecord* target) {
  const TypeRecord* pointer = (target && target->kind == 11) ? CodePointer() : DataPointer();
  TypeRecord* t = NewType(20, pointer ? pointer->size : 4, target);
  if (const TypeRecord* data = DataPointer()) t->count = data->count;
  return Named(t);
}

TypeRecord* HLL_NewArrayType(TypeRecord* element, std::uint32_t count) {
  auto* info = HLL_ArenaNew<TypeDimension>();
  info->lower = 0;
  info->upper = count - 1;
  info->element = element;
  const std::uint64_t size = static_cast<std::uint64_t>(count) * (element ? element->size : 0);
  if (size > 0xFFFFFFFFu) HLL_Throw("#hll_restool");  // a size of 4 GiB or more
  return Named(NewType(4, static_cast<std::uint32_t>(size), info));
}

TypeRecord* HLL_NewSliceType(TypeRecord* base, std::int32_t low, std::int32_t high) {
  auto* info = HLL_ArenaNew<HllSliceInfo>();
  TypeRecord* a = WithoutTypedefs(base);
  std::uint8_t flags = 0;
  if (high < low) high = low;
  if (a && a->kind == 4 && a->first) {
    const auto* from = static_cast<const TypeDimension*>(a->first);
    info->lower = static_cast<std::int32_t>(from->lower);
    info->upper = static_cast<std::int32_t>(from->upper);
    info->element = from->element;
  } else if (a && a->kind == 21 && a->first) {
    const auto* from = static_cast<const HllSliceInfo*>(a->first);
    info->lower = from->lower;
    info->upper = from->upper;
    info->element = from->element;
    info->indexType = from->indexType;
  } else if (a && a->kind == 1) {
    info->lower = low;
    info->upper = high;
    info->element = static_cast<TypeRecord*>(a->first);
  } else {
    info->lower = low;
    info->upper = high;
    info->element = base;
    flags = 0x20;
  }
  info->first = low;
  info->last = high;
  const std::uint32_t elementSize = info->element ? info->element->size : 0;
  const auto elements = static_cast<std::uint32_t>(static_cast<std::int64_t>(high) - low + 1);
  TypeRecord* t = NewType(21, elements * elementSize, info);
  t->flags = flags;
  return Named(t);
}

TypeRecord* HLL_NewSetType(TypeRecord* element) { return Named(NewType(17, 32, element)); }

TypeRecord* HLL_NewRangeType(TypeRecord* base) { return Named(NewType(24, 8, base)); }

TypeRecord* HLL_NewFunctionType(TypeRecord* result) { return Named(NewType(11, 1, result)); }

TypeRecord* HLL_NewMemberPointerType(TypeRecord* member, TypeRecord* cls) {
  const TypeRecord* data = DataPointer();
  TypeRecord* t = NewType(25, data ? data->size : 4, member);
  t->containingClass = cls;
  return Named(t);
}

TypeRecord* HLL_NewMethodPointerType(TypeRecord* function, TypeRecord* cls) {
  const TypeRecord* code = CodePointer();
  TypeRecord* t = NewType(26, code ? code->size : 4, function);
  t->containingClass = cls;
  return Named(t);
}

TypeRecord* HLL_NewMethodPointerTypeSized(TypeRecord* function, TypeRecord* cls) {
  TypeRecord* t = NewType(26, 8, function);
  t->containingClass = cls;
  return Named(t);
}

TypeRecord* HLL_NewNameNode(const char* text, std::uint32_t length) {
  char* copy = HLL_ArenaStrdup(text, static_cast<std::int32_t>(length));
  return Named(NewType(29, length, copy));
}
