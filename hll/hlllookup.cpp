// Name lookups of the evaluator that yield symbols of a given scope or
// their values: global paths, static members of classes, names in a
// module or at the root, "scope::name", and enumerators.
#include <cstring>
#include <string>

#include "core/host/address.h"
#include "hll/demangle.h"
#include "hll/hll.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symclass.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"

namespace {

// A global lookup picks no local scope: the scope address is one that no
// function covers while it lasts.
bool NoLocalScope(AddressValue* scope) {
  *scope = AddressValue{0xFFFFFFFFu, kAccessProgram};
  return true;
}

class GlobalScope {
 public:
  GlobalScope() : saved_(SYM_ScopeProvider()) { SYM_SetScopeProvider(&NoLocalScope); }
  ~GlobalScope() { SYM_SetScopeProvider(saved_); }
  GlobalScope(const GlobalScope&) = delete;
  GlobalScope& operator=(const GlobalScope&) = delete;

 private:
  SymScopeProvider saved_;
};

// The frame level a lookup found: the symbol's own frame.
constexpr std::uint32_t kOwnFrame = 0xFFFFFFFFu;

// The name of a class, struct, union or enum past its keyword; empty for
// an unnamed type.
std::string TagName(const TypeRecord* type) {
  const char* name = HLL_TypeTagName(type);
  return name ? std::string(name, type->name + type->nameLength - name) : std::string();
}

HllValue* ValueUnlessLabel(const SymbolRecord* symbol) {
  if (!symbol || symbol->kind == kSymKindLabel || symbol->kind == kSymKindAbsoluteLabel) return nullptr;
  return HLL_SymbolValue(symbol, -1);
}

}  // namespace

const SymbolRecord* HLL_LookupSymbolPath(const char* name, std::uint32_t* scopeWord) {
  if (!name) return nullptr;
  const GlobalScope global;
  const SymbolRecord* symbol = SYM_ResolveSymbolPath(name);
  if (scopeWord) *scopeWord = kOwnFrame;
  return symbol;
}

const SymbolRecord* HLL_LookupScopedSymbol(const TypeRecord* cls, const char* name, std::uint32_t* scopeWord) {
  const std::string className = TagName(cls);
  if (className.empty() || !name) return nullptr;
  std::string mangled(kHllTextSize, '\0');
  HLL_MangleMemberName(mangled.data(), className.c_str(), name);
  mangled.resize(std::strlen(mangled.c_str()));
  return HLL_LookupSymbolPath(mangled.c_str(), scopeWord);
}

const SymbolRecord* HLL_LookupInModule(const char* name, const char* module, std::uint32_t* scopeWord) {
  if (!name || !module) return nullptr;
  HLL_BrowseWildcardName(name);
  const std::string path = std::string("\\") + module + "\\" + name;
  if (const SymbolRecord* symbol = HLL_LookupSymbolPath(path.c_str(), scopeWord)) return symbol;
  const std::string joined = std::string(module) + "_" + name;
  return HLL_LookupSymbolPath(joined.c_str(), scopeWord);
}

const SymbolRecord* HLL_LookupRootSymbol(const char* name) {
  if (!name) return nullptr;
  HLL_BrowseWildcardName(name);
  const std::string path = std::string("\\") + name;
  return HLL_LookupSymbolPath(path.c_str(), nullptr);
}

HllValue* HLL_LookupQualifiedValue(const char* scope, const char* name) {
  if (!scope || !name) return nullptr;
  const std::string joined = std::string(scope) + "::" + name;
  return ValueUnlessLabel(HLL_LookupSymbolPath(joined.c_str(), nullptr));
}

HllValue* HLL_LookupTypeScopedValue(const TypeRecord* cls, const char* name) {
  const std::string className = TagName(cls);
  if (className.empty() || !name) return nullptr;
  return HLL_LookupQualifiedValue(className.c_str(), name);
}

TypeRecord* HLL_FindScopedType(const char* scope, const char* name) {
  if (!scope || !name) return nullptr;
  const std::string joined = std::string(scope) + "::" + name;
  return SYM_FindTypeByName(joined.c_str());
}

namespace {

// The enumerator of the enum type t called text, or null.  With a strip
// length (sYmbol.STRIP) names count up to that length.
const TypeEnumerator* EnumeratorOf(const TypeRecord* t, const char* text, std::uint32_t length) {
  if (!t || t->kind != 9 || !t->first || !text) return nullptr;
  const std::uint32_t strip = SYM_PathSettings().significantLength;
  const auto cut = [strip](std::uint32_t n) { return strip && n > strip ? strip : n; };
  const auto* entries = static_cast<const TypeEnumerator*>(t->first);
  const std::uint32_t count = SYM_EnumeratorCount(t);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TypeEnumerator& e = entries[i];
    if (cut(e.nameLength) == cut(length) && std::memcmp(e.name, text, cut(length)) == 0) return &e;
  }
  return nullptr;
}

}  // namespace

std::uint32_t HLL_FindEnumerator(const TypeRecord* enumeration, const char* text, std::uint32_t length) {
  const TypeRecord* t = enumeration;
  for (int hops = 0; t && (t->kind == 12 || t->kind == 28) && t->first && hops < 32; ++hops)
    t = static_cast<const TypeRecord*>(t->first);
  if (const TypeEnumerator* e = EnumeratorOf(t, text, length)) return e->value;
  const std::string name(text ? text : "", text ? length : 0);
  HLL_ThrowWithName("#hll_nosenmem", name.c_str());
}

TypeRecord* HLL_FindEnumeratorType(const char* text, std::uint32_t length, std::uint32_t* value) {
  // Named enums first, then the unnamed ones (the index keeps that order).
  for (TypeRecord* t : SYM_Indexes().type) {
    if (const TypeEnumerator* e = EnumeratorOf(t, text, length)) {
      if (value) *value = e->value;
      return t;
    }
  }
  return nullptr;
}
