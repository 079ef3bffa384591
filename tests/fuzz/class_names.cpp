// Names of classes, members and functions as the debug information gives
// them, run through the class services: the completion of a class whose
// member names are in a compiler's scheme, the base offsets, and the class
// of a function with a mangled name.  The first byte selects the form (bit
// 0 marker form, bit 1 qualified form, bit 2 a union); the rest is a list
// of names separated by line feeds: the class, its members (the n-th with
// an int, a pointer to the second class or the second class as its type,
// by n modulo 3), and last the name of a function at the scope address.
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/address.h"
#include "symbols/symbuild.h"
#include "symbols/symclass.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

constexpr std::size_t kNameMax = 300;

bool Scope(AddressValue* scope) {
  *scope = AddressValue{0x1000, kAccessProgram};
  return true;
}

TypeRecord* Named(const TypeRecord& t, std::string_view name) {
  return SYMLOAD_AddNamedType(t, name.data(), static_cast<std::uint32_t>(name.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartCore();
  const std::uint8_t o = data[0];
  std::vector<std::string> names;
  {
    std::string current;
    for (std::size_t i = 1; i < size && names.size() < 40; ++i) {
      if (data[i] == '\n') {
        names.push_back(current);
        current.clear();
      } else if (current.size() < kNameMax) {
        current += static_cast<char>(data[i]);
      }
    }
    names.push_back(current);
  }
  if (names.size() < 2) return 0;
  fuzz::Guarded([&] {
    SYMLOAD_FreeAll();
    SYMLOAD_ClearIndexes();
    SYM_SetSortEnabled(true);
    SYMLOAD_NewProgram();
    TypeRecord t;
    t.kind = 2;
    t.size = 4;
    t.flags = kTypeFlagNamed;
    TypeRecord* intType = Named(t, "int");
    // The second class: a plain structure named by the first member.
    TypeRecord other;
    other.kind = 6;
    other.size = 4;
    other.flags = kTypeFlagNamed;
    auto* otherMember = static_cast<TypeMember*>(SYMLOAD_Alloc(sizeof(TypeMember)));
    new (otherMember) TypeMember;
    otherMember->type = intType;
    other.first = otherMember;
    other.count = 1;
    const std::string& otherName = names.size() > 2 ? names[1] : names[0];
    TypeRecord* second = Named(other, otherName.substr(0, 255));
    TypeRecord pointer;
    pointer.kind = 1;
    pointer.size = 4;
    pointer.first = second;
    TypeRecord* pointerType = SYMLOAD_AddType(pointer);

    const std::size_t members = names.size() - 2;
    const std::size_t extra = 4;
    const std::size_t bytes = sizeof(ClassHeader) + (members + extra) * sizeof(TypeMember);
    auto* block = static_cast<unsigned char*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(bytes)));
    auto* header = new (block) ClassHeader;
    header->mode = (o & 1) ? kClassModeMarkers : (o & 2) ? kClassModeQualified : 0;
    header->extraSlots = extra;
    auto* m = reinterpret_cast<TypeMember*>(block + sizeof(ClassHeader));
    TypeRecord* const kinds[] = {intType, pointerType, second};
    for (std::size_t i = 0; i < members + extra; ++i) {
      new (m + i) TypeMember;
      if (i >= members) continue;
      const std::string& n = names[i + 1];
      const char* copy = nullptr;
      m[i].nameLength = SYMLOAD_StoreBytes(&copy, n.data(), static_cast<std::uint32_t>(n.size()));
      m[i].name = copy;
      m[i].bitPosition = static_cast<std::uint32_t>(i * 32);
      m[i].type = kinds[i % 3];
    }
    TypeRecord cls;
    cls.kind = (o & 4) ? 7 : 6;
    cls.size = static_cast<std::uint32_t>(members * 4);
    cls.flags = static_cast<std::uint8_t>(kTypeFlagNamed | kTypeFlagComplete | kTypeFlagCompilerNames |
                                          ((o & 4) ? 0 : kTypeFlagClassHeader));
    cls.first = m;
    cls.count = static_cast<std::uint32_t>(members);
    TypeRecord* made = Named(cls, names[0].substr(0, 255));

    SymbolRecord f;
    f.kind = kSymKindFunction;
    f.flags = kSymFlagGlobal | kSymFlagMemory;
    f.start = 0x1000;
    f.end = 0x10FF;
    f.parent = SYM_CurrentProgram();
    const std::string& function = names.back();
    SYMLOAD_AddGlobal(f, function.data(), static_cast<std::uint32_t>(std::min<std::size_t>(function.size(), 255)));
    SYMLOAD_MergeNewProgram();

    SYM_CompleteType(made);
    SYM_FindBaseClassOffset(made, otherName.data(), otherName.size(), 0);
    const SymScopeProvider previous = SYM_ScopeProvider();
    SYM_SetScopeProvider(&Scope);
    SYM_GetFunctionClass();
    SYM_SetScopeProvider(previous);
    TypeRecord* out[8];
    SYM_CollectTypes("*", out, 8, kTypeSelectAll);
  });
  SYMLOAD_ClearIndexes();
  SYMLOAD_FreeAll();
  return 0;
}
