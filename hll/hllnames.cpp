// Names of HLL expressions: symbol lookups with the member fallback of
// member functions, and the scoped forms the parsers use.
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hllsym.h"
#include "symbols/symbrowse.h"
#include "symbols/symclass.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"

namespace {

constexpr std::uint32_t kLanguageCpp = 0x02;
constexpr std::uint32_t kLanguageJava = 0x40;
constexpr int kTypeChainMax = 32;
constexpr std::size_t kClassWalkMax = 64;

// The type behind typedefs, modifiers, pointers and references.
const TypeRecord* ClassBehind(const TypeRecord* t) {
  for (int i = 0; t && i < kTypeChainMax; ++i) {
    if (t->kind == 1 || t->kind == 20 || t->kind == 12 || t->kind == 28)
      t = static_cast<const TypeRecord*>(t->first);
    else
      return t;
  }
  return nullptr;
}

const TypeRecord* TypeOfSymbol(const SymbolRecord* s) {
  if (!s) return nullptr;
  switch (s->kind) {
    case kSymKindFunction:
    case kSymKindVariable:
      // Functions, globals and locals keep their type right after the head.
      return static_cast<const GlobalRecord*>(s)->type;
    default:
      return nullptr;
  }
}

bool IsLocal(const SymbolRecord* s) {
  const SymbolRecord* p = s ? s->parent : nullptr;
  return p && (p->kind == kSymKindFunction || p->kind == kSymKindBlock);
}

bool NameEquals(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
  return aLength == bLength && std::memcmp(a, b, aLength) == 0;
}

// The class of "this" in the current scope: the type of the local "this",
// else the class of the current function.
const TypeRecord* ThisClass() {
  const SymScopeProvider provider = SYM_ScopeProvider();
  AddressValue scope{};
  if (provider && provider(&scope)) {
    if (const SymbolRecord* self = SYM_FindVariableInScope("this", scope))
      if (const TypeRecord* t = ClassBehind(TypeOfSymbol(self))) return t;
  }
  return ClassBehind(SYM_GetFunctionClass());
}

}  // namespace

bool HLL_ClassHasMember(const TypeRecord* cls, const char* name) {
  cls = ClassBehind(cls);
  if (!cls || (cls->kind != 6 && cls->kind != 7) || !name) return false;
  const std::size_t length = std::strlen(name);
  const bool destructor = name[0] == '~';
  // The class and its bases, without recursion.
  const TypeRecord* work[kClassWalkMax];
  std::size_t count = 0;
  work[count++] = cls;
  for (std::size_t w = 0; w < count; ++w) {
    const TypeRecord* t = work[w];
    const auto* members = static_cast<const TypeMember*>(t->first);
    std::uint32_t bases = 0;
    if ((t->flags & kTypeFlagClassHeader) && members) {
      const ClassHeader* h = SYM_ClassHeaderOf(const_cast<TypeMember*>(members));
      bases = h->baseCount;
      for (std::uint16_t i = 0; h->methods && i < h->methodCount; ++i)
        if (NameEquals(h->methods[i].name, h->methods[i].nameLength, name, length)) return true;
    }
    if (destructor && t->nameLength) {
      // "~" and the class name, past a "struct " or "class " of the name.
      const char* tag = HLL_TypeTagName(t);
      if (tag && std::strcmp(tag, name + 1) == 0) return true;
    }
    for (std::uint32_t i = 0; members && i < t->count; ++i) {
      const TypeMember& m = members[i];
      if (i < bases) {
        const TypeRecord* base = ClassBehind(m.type);
        if (base && count < kClassWalkMax) work[count++] = base;
        continue;
      }
      if (NameEquals(m.name, m.nameLength, name, length)) return true;
    }
  }
  return false;
}

void HLL_BrowseWildcardName(const char* name) {
  if (!name || !std::strpbrk(name, "*?") || !CBF_Executing()) return;
  // 1: no typed line to complete; the lookup's own answer stands.
  if (SYM_BrowseOnWildcard(name, std::strlen(name), HLL_ExpressionArgPosition(), kBrowseVariables) != 2) return;
  CBF_FinishLine(0);
  HLL_PendingErrorKey = nullptr;
  throw HllThrow{};
}

const SymbolRecord* HLL_LookupSymbol(const char* name, int* isMember, std::uint32_t* scopeWord) {
  if (isMember) *isMember = 0;
  // The frame level of the symbol itself (resolved when it is located).
  if (scopeWord) *scopeWord = 0xFFFFFFFFu;
  const SymbolRecord* s = SYM_ResolveSymbolPath(name);
  HLL_BrowseWildcardName(name);
  const bool explicitPath = std::strchr(name, '\\') != nullptr;
  const SymPathResult saved = SYM_PathResult();
  if (isMember && !explicitPath && !saved.line && (!s || !IsLocal(s)) &&
      (HLL_LanguageFlags() & (kLanguageCpp | kLanguageJava))) {
    const TypeRecord* cls = ThisClass();
    if (cls && HLL_ClassHasMember(cls, name)) {
      *isMember = 1;
      return nullptr;
    }
    // The class search leaves the symbol layer's result of the name as it was.
    if (!s) SYM_SetPathError(saved.errorKey, saved.errorPos);
  }
  return s;
}

const SymbolRecord* HLL_LookupScoped(const char* scope, const char* name, int* isMember) {
  std::string joined(scope ? scope : "");
  joined += "::";
  joined += name ? name : "";
  return HLL_LookupSymbol(joined.c_str(), isMember, nullptr);
}
