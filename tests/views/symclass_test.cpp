// Types by name and the C++ class services: the completion of classes kept
// in the compilers' naming schemes (made with the builder), and the base
// offsets, the class of a function and the dynamic type of an object of a
// real 32-bit C++ program (fixtures/classes, made by its regen.sh), compared
// with the debugger's answers kept beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "symbols/symaddinfo.h"
#include "symbols/symbuild.h"
#include "symbols/symclass.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"

namespace {

std::string Name(const TypeMember& m) { return std::string(m.name, m.nameLength); }
std::string Name(const TypeRecord* t) { return std::string(t->name, t->nameLength); }

// ---- Classes made with the builder -----------------------------------------------------------------

class SymClassTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYMLOAD_FreeAll();
    SYMLOAD_ClearIndexes();
    SYM_SetSortEnabled(true);
    SYMLOAD_NewProgram();
    TypeRecord t;
    t.kind = 2;
    t.size = 4;
    t.flags = kTypeFlagNamed;
    intType = SYMLOAD_AddNamedType(t, "int", 3);
  }
  void TearDown() override {
    SYMLOAD_ClearIndexes();
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  // A member whose name is a writable copy in the arena.
  static TypeMember Member(const std::string& name, std::uint32_t bitPosition, TypeRecord* type,
                           std::uint8_t access = 0) {
    TypeMember m;
    const char* copy = nullptr;
    m.nameLength = SYMLOAD_StoreBytes(&copy, name.data(), static_cast<std::uint32_t>(name.size()));
    m.name = copy;
    m.bitPosition = bitPosition;
    m.access = access;
    m.type = type;
    return m;
  }
  static TypeRecord* Aggregate(std::uint8_t kind, const std::string& name, std::uint32_t size,
                               const std::vector<TypeMember>& members, std::uint8_t flags = 0) {
    TypeRecord t;
    t.kind = kind;
    t.size = size;
    t.flags = static_cast<std::uint8_t>(kTypeFlagNamed | flags);
    t.count = static_cast<std::uint32_t>(members.size());
    if (!members.empty()) {
      auto* m = static_cast<TypeMember*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(members.size() * sizeof(TypeMember))));
      for (std::size_t i = 0; i < members.size(); ++i) m[i] = members[i];
      t.first = m;
    }
    return SYMLOAD_AddNamedType(t, name.data(), static_cast<std::uint32_t>(name.size()));
  }
  // A class with its header, the given mode and reserved member slots.
  static TypeRecord* Class(const std::string& name, std::uint32_t size, const std::vector<TypeMember>& members,
                           std::uint8_t mode, std::uint8_t extra, std::uint8_t flags) {
    const std::size_t bytes = sizeof(ClassHeader) + (members.size() + extra) * sizeof(TypeMember);
    auto* block = static_cast<unsigned char*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(bytes)));
    auto* h = new (block) ClassHeader;
    h->mode = mode;
    h->extraSlots = extra;
    auto* m = reinterpret_cast<TypeMember*>(block + sizeof(ClassHeader));
    for (std::size_t i = 0; i < members.size() + extra; ++i) new (m + i) TypeMember(i < members.size() ? members[i] : TypeMember{});
    TypeRecord t;
    t.kind = 6;
    t.size = size;
    t.flags = static_cast<std::uint8_t>(kTypeFlagNamed | kTypeFlagClassHeader | flags);
    t.count = static_cast<std::uint32_t>(members.size());
    t.first = m;
    return SYMLOAD_AddNamedType(t, name.data(), static_cast<std::uint32_t>(name.size()));
  }
  static TypeRecord* PointerTo(TypeRecord* target) {
    TypeRecord t;
    t.kind = 1;
    t.size = 4;
    t.first = target;
    return SYMLOAD_AddType(t);
  }
  static std::vector<std::string> Names(TypeRecord* t) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < t->count; ++i) out.push_back(Name(static_cast<TypeMember*>(t->first)[i]));
    return out;
  }
  TypeRecord* intType = nullptr;
};

constexpr std::uint8_t kNeedsRewrite = kTypeFlagComplete | kTypeFlagCompilerNames;

TEST_F(SymClassTest, MarkerFormPutsTheBasesFirst) {
  TypeRecord* base = Aggregate(6, "Base", 4, {Member("b", 0, intType)});
  TypeRecord* virtualBase = Aggregate(6, "VB", 4, {Member("v", 0, intType)});
  TypeRecord* vptrType = PointerTo(intType);
  // The compiler's list: x, the base, the table pointer; then a class with
  // a virtual base through its pointer member and the base object itself.
  TypeRecord* plain = Class("Plain", 12, {Member("x", 0, intType), Member("__b_Base", 32, base), Member("__vptr", 64, vptrType)},
                            kClassModeMarkers, 0, kNeedsRewrite);
  TypeRecord* withVirtual =
      Class("WithVirtual", 16,
            {Member("__p_VB", 0, PointerTo(virtualBase)), Member("y", 32, intType), Member("__v_VB", 64, virtualBase)},
            kClassModeMarkers, 1, kNeedsRewrite);
  SYMLOAD_MergeNewProgram();

  SYM_CompleteType(plain);
  EXPECT_EQ(Names(plain), (std::vector<std::string>{"Base", "x", "__vptr"}));
  const ClassHeader* h = SYM_ClassHeaderOf(plain->first);
  EXPECT_EQ(h->baseCount, 1);
  EXPECT_EQ(h->vptrIndex, 2);
  EXPECT_EQ(h->mode & kClassModeMarkers, 0);
  const auto* m = static_cast<const TypeMember*>(plain->first);
  EXPECT_EQ(m[0].type, base);
  EXPECT_EQ(m[0].bitPosition, 32u);
  EXPECT_EQ(m[2].access & kMemberHidden, kMemberHidden);
  EXPECT_EQ(plain->flags & (kTypeFlagComplete | kTypeFlagCompilerNames), 0);
  EXPECT_EQ(SYM_FindBaseClassOffset(plain, "Base", 4, 100), 104);

  SYM_CompleteType(withVirtual);
  EXPECT_EQ(Names(withVirtual), (std::vector<std::string>{"VB", "__p_VB", "y", "__v_VB"}));
  const auto* w = static_cast<const TypeMember*>(withVirtual->first);
  EXPECT_EQ(w[0].access, kMemberVirtualBase);
  // Low half: the pointer member; high half: the base object.
  EXPECT_EQ(w[0].bitPosition, (3u << 16) | 1u);
  EXPECT_EQ(SYM_ClassHeaderOf(withVirtual->first)->extraSlots, 0);
  EXPECT_EQ(SYM_FindBaseClassOffset(withVirtual, "VB", 2, 0), 8);
}

TEST_F(SymClassTest, QualifiedNamesAreCutToTheirOwnClass) {
  TypeRecord* stack = Aggregate(7, "Stack", 4,
                                {Member("count__5Stack", 0, intType), Member("other__5Other", 0, intType),
                                 Member("data", 0, intType), Member("n__10LongerName", 0, intType)},
                                kNeedsRewrite);
  TypeRecord* base = Aggregate(6, "Base", 8, {Member("b1", 0, intType), Member("b2", 32, intType)});
  TypeRecord* shared = Aggregate(6, "Shared", 4, {Member("s", 0, intType)});
  TypeRecord* derived = Class("Derived", 24,
                              {Member("b1__4Base", 0, intType), Member("b2__4Base", 32, intType),
                               Member("d__7Derived", 64, intType), Member("_h__7Derived", 96, intType),
                               Member("PShared", 128, PointerTo(shared)), Member("OShared", 160, shared)},
                              kClassModeQualified, 2, kNeedsRewrite);
  SYMLOAD_MergeNewProgram();

  SYM_CompleteType(stack);
  EXPECT_EQ(Names(stack), (std::vector<std::string>{"count", "other__5Other", "data", "n__10LongerName"}));

  SYM_CompleteType(derived);
  // Base owns the first members and becomes the first base; Shared is a
  // virtual base through its "P" member, whose "O" member is its object.
  EXPECT_EQ(Names(derived), (std::vector<std::string>{"Base", "Shared", "d", "_h", "@Shared", "_Shared"}));
  const auto* m = static_cast<const TypeMember*>(derived->first);
  EXPECT_EQ(m[0].type, base);
  EXPECT_EQ(m[1].access, kMemberVirtualBase);
  EXPECT_EQ(m[1].bitPosition, 4u);  // the "@" member
  EXPECT_EQ(m[2].access & kMemberHidden, 0);
  EXPECT_EQ(m[3].access & kMemberHidden, kMemberHidden);
  EXPECT_EQ(SYM_ClassHeaderOf(derived->first)->baseCount, 2);
  EXPECT_EQ(SYM_ClassHeaderOf(derived->first)->mode & kClassModeQualified, 0);
}

TEST_F(SymClassTest, StaticMembersBasesAndMethodsAreResolvedByName) {
  ProgramRecord* program = SYM_CurrentProgram();
  SymbolRecord head;
  head.kind = kSymKindModule;
  head.flags = kSymFlagsDefault;
  head.parent = program;
  ModuleRecord m;
  static_cast<SymbolRecord&>(m) = head;
  m.start = 0x1000;
  m.end = 0x1FFF;
  ModuleRecord* module = SYMLOAD_AddModule(m, "cls", 3);
  const auto global = [&](std::uint8_t kind, std::uint32_t start, const char* name, std::uint8_t flags) {
    SymbolRecord g;
    g.kind = kind;
    g.flags = flags;
    g.parent = module;
    g.start = start;
    g.end = start + 3;
    return SYMLOAD_AddGlobal(g, name, static_cast<std::uint32_t>(std::strlen(name)));
  };
  TypeRecord* shortType = Aggregate(9, "Kind", 2, {});
  auto* count = static_cast<GlobalRecord*>(global(kSymKindVariable, 0x8000, "Rect::count", kSymFlagGlobal | kSymFlagMemory));
  count->type = shortType;
  global(kSymKindLabel, 0x8010, "Rect::limit", kSymFlagGlobal | kSymFlagMemory);
  global(kSymKindVariable, 0x8020, "Rect::floating", kSymFlagGlobal | kSymFlagRegister);  // no fixed address
  TypeRecord functionType;
  functionType.kind = 11;
  TypeRecord* areaType = SYMLOAD_AddType(functionType);
  auto* area = static_cast<FunctionRecord*>(global(kSymKindFunction, 0x1000, "_ZN4Rect4areaEv", kSymFlagGlobal | kSymFlagMemory));
  area->type = areaType;
  TypeRecord* shape = Aggregate(6, "Shape", 4, {Member("id", 0, intType)});
  const auto declared = [&](const char* name, const char* qualified, TypeRecord* type) {
    TypeMember d = Member(name, 0, type, static_cast<std::uint8_t>(kMemberStatic | kMemberDeclaredOnly));
    d.qualifiedName = qualified;
    d.bitSize = static_cast<std::int8_t>(std::strlen(qualified));
    return d;
  };
  TypeMember base = Member("", 0, shape);  // a base entry without name
  TypeMember namedBase = Member("Shape", 32, nullptr);  // one without type
  TypeRecord* rect = Class("Rect", 12,
                           {base, namedBase, Member("w", 64, intType), declared("count", "Rect::count", intType),
                            declared("limit", "Rect::limit", intType), declared("floating", "Rect::floating", intType),
                            declared("lost", "Rect::lost", intType)},
                           0, 0, kTypeFlagComplete);
  ClassHeader* h = SYM_ClassHeaderOf(rect->first);
  h->baseCount = 2;
  auto* methods = static_cast<MethodEntry*>(SYMLOAD_Alloc(2 * sizeof(MethodEntry)));
  new (methods) MethodEntry;
  new (methods + 1) MethodEntry;
  methods[0].linkageName = "_ZN4Rect4areaEv";
  methods[0].linkageNameLength = 15;
  methods[1].linkageName = "_ZN4Rect4goneEv";
  methods[1].linkageNameLength = 15;
  h->methods = methods;
  h->methodCount = 2;
  SYMLOAD_MergeNewProgram();

  SYM_CompleteType(rect);
  const auto* r = static_cast<const TypeMember*>(rect->first);
  EXPECT_EQ(Name(r[0]), "Shape");
  EXPECT_EQ(r[1].type, shape);
  // A variable gives its type and becomes the member's symbol; a label only
  // the symbol; a symbol without fixed address and a missing one leave the
  // member as declared.
  EXPECT_EQ(r[3].type, shortType);
  EXPECT_EQ(r[3].staticVariable, count);
  EXPECT_EQ(r[3].access & kMemberDeclaredOnly, 0);
  EXPECT_EQ(r[3].bitSize, 0);
  EXPECT_EQ(r[4].type, intType);
  EXPECT_STREQ(r[4].staticVariable->name, "Rect::limit");
  EXPECT_EQ(r[4].access & kMemberDeclaredOnly, 0);
  EXPECT_EQ(r[5].access & kMemberDeclaredOnly, kMemberDeclaredOnly);
  EXPECT_EQ(r[6].access & kMemberDeclaredOnly, kMemberDeclaredOnly);
  EXPECT_STREQ(r[6].qualifiedName, "Rect::lost");
  EXPECT_EQ(methods[0].type, areaType);
  EXPECT_EQ(methods[1].type, nullptr);
  EXPECT_EQ(rect->flags & kTypeFlagComplete, 0);
  // Completed once: a second call changes nothing.
  methods[1].linkageName = "_ZN4Rect4areaEv";
  SYM_CompleteType(rect);
  EXPECT_EQ(methods[1].type, nullptr);
}

TEST_F(SymClassTest, DeclarationTakesTheMembersOfItsDefinition) {
  TypeRecord* declared = Aggregate(6, "S", 0, {}, kTypeFlagComplete);
  TypeRecord* defined = Aggregate(6, "S", 8, {Member("a", 0, intType), Member("b", 32, intType)});
  SYMLOAD_MergeNewProgram();

  // The definition is preferred by the name lookup; only types of the same
  // name follow it.
  EXPECT_EQ(SYM_FindTypeFirst("S"), defined);
  for (TypeRecord* t = SYM_FindTypeNext(); t; t = SYM_FindTypeNext()) EXPECT_EQ(Name(t), "S");

  SYM_CompleteType(declared);
  EXPECT_EQ(declared->count, 2u);
  EXPECT_EQ(declared->size, 8u);
  EXPECT_EQ(declared->first, defined->first);
  EXPECT_EQ(declared->flags & kTypeFlagComplete, 0);

  EXPECT_EQ(SYM_FindTypeByName("NoSuchType"), nullptr);
  EXPECT_STREQ(SYM_PathResult().errorKey, "##sym_notfnd");
  EXPECT_EQ(SYM_FindTypeByName("int"), intType);
}

TEST_F(SymClassTest, AddInfoDescriptionsGiveTheDynamicType) {
  Up();
  TypeRecord* tagged = Aggregate(6, "Tagged", 8, {Member("tag", 0, intType), Member("next", 32, intType)});
  TypeRecord* shape3 = Aggregate(6, "Shape_3", 4, {Member("x", 0, intType)});
  TypeRecord* shape9 = Aggregate(6, "Shape_9", 4, {Member("x", 0, intType)});
  TypeRecord* plain = Aggregate(6, "Plain", 4, {Member("x", 0, intType)});
  TypeRecord* named = Aggregate(6, "Named", 4, {Member("x", 0, intType)});
  SYMLOAD_MergeNewProgram();
  // No entries: nothing but the virtual-table road, which a plain structure lacks.
  AddressValue object{0x2000, 0};
  EXPECT_EQ(SYM_ResolveDynamicType(tagged, &object), nullptr);

  // Kind 3 names the type; the first of its two names that exists wins.
  AddInfoEntry* most = SYM_AppendAddInfo(kAddInfoAttachType | 3, "Plain", nullptr);
  ASSERT_NE(most, nullptr);
  most->secondName = "NoSuchType";
  most->secondText = "Named";
  // Kind 4: a descriptor with mask 0xFF and value 0x100 on a pattern name;
  // "?1" is the tag AND mask, "?2" the next word AND mask, "+digit" adds.
  AddInfoEntry* descriptor = SYM_AppendAddInfo(kAddInfoAttachType | 4, "Tag?ed", nullptr);
  ASSERT_NE(descriptor, nullptr);
  descriptor->values[0] = 0xFF;
  descriptor->values[1] = 0x100;
  descriptor->secondName = "Shape_?1";
  descriptor->secondText = "Shape_?2+6";
  SYM_RebuildAddInfoIndex();

  EXPECT_EQ(SYM_ResolveDynamicType(plain, &object), named);
  Fill(0x2000, {0x03, 0x01, 0, 0, 0x03, 0, 0, 0});  // tag 0x103, next 3
  EXPECT_EQ(SYM_ResolveDynamicType(tagged, &object), shape3);
  EXPECT_EQ(object.offset, 0x2000u);
  Fill(0x2000, {0x07, 0x01, 0, 0, 0x03, 0, 0, 0});  // Shape_7 does not exist: 3 + 6
  EXPECT_EQ(SYM_ResolveDynamicType(tagged, &object), shape9);
  Fill(0x2000, {0x03, 0x02, 0, 0, 0x03, 0, 0, 0});  // the bits outside the mask differ
  EXPECT_EQ(SYM_ResolveDynamicType(tagged, &object), nullptr);

  // Lookups: patterns match names that fit them, the chain is followed.
  EXPECT_EQ(SYM_FindAddInfoChain("Tagged", 6), descriptor);
  EXPECT_EQ(SYM_FindAddInfoChain("Taged", 5), nullptr);  // shorter than the pattern
  EXPECT_EQ(SYM_FindTypeAddInfo(plain), most);
  EXPECT_EQ(SYM_FindSymbolAddInfo(nullptr), nullptr);
  EXPECT_EQ(SYM_FindTypeAddInfoKind(tagged, kAddInfoAttachType | 4), descriptor);
  EXPECT_EQ(SYM_FindTypeAddInfoKind(tagged, 4), nullptr);
  SYM_ResetAddInfo();
  SYM_RebuildAddInfoIndex();
}

TEST_F(SymClassTest, CollectTypesBySelectionAndPattern) {
  TypeRecord e;
  e.kind = 9;
  e.size = 4;
  e.flags = kTypeFlagNamed;
  SYMLOAD_AddNamedType(e, "Colour", 6);
  TypeRecord* point = Aggregate(6, "Point", 8, {Member("x", 0, intType)});
  Aggregate(6, "Point", 8, {Member("x", 0, intType)});  // a second program's copy
  Aggregate(7, "Pun", 4, {Member("u", 0, intType)});
  TypeRecord* shape = Class("Shape", 4, {Member("id", 0, intType)}, 0, 0, 0);
  SYMLOAD_MergeNewProgram();

  struct Case {
    const char* pattern;
    int selection;
    std::vector<std::string> names;
  } const cases[] = {
      {"*", kTypeSelectAll, {"Colour", "Point", "Pun", "Shape", "int"}},
      {"", kTypeSelectEnumerations, {"Colour"}},
      {"", kTypeSelectStructures, {"Point", "Pun", "Shape"}},
      {"*", kTypeSelectClasses, {"Shape"}},
      {"P*", kTypeSelectStructures, {"Point", "Pun"}},
      {"Po?nt", kTypeSelectAll, {"Point"}},
  };
  for (const Case& c : cases) {
    TypeRecord* out[16] = {};
    const std::size_t n = SYM_CollectTypes(c.pattern, out, 16, c.selection);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) names.push_back(Name(out[i]));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.pattern << " " << c.selection;
  }
  TypeRecord* one[1] = {};
  EXPECT_EQ(SYM_CollectTypes("*", one, 1, kTypeSelectStructures), 1u);
  (void)point;
  (void)shape;
}

// ---- A real C++ program ------------------------------------------------------------------------------

std::string FixtureText(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("classes/" + name));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint32_t NmAddress(const std::string& symbol) {
  std::istringstream in(FixtureText("classes.nm"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string a, t, n;
    if ((f >> a >> t >> n) && n == symbol) return static_cast<std::uint32_t>(std::stoul(a, nullptr, 16));
  }
  return 0;
}

// The debugger's values "$N = V" in order.
std::vector<std::string> GdbValues() {
  std::vector<std::string> out;
  const std::string text = FixtureText("classes.gdb");
  const std::regex value("\\$[0-9]+ = (.*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), value); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

AddressValue g_scope;
bool FixedScope(AddressValue* scope) {
  *scope = g_scope;
  return true;
}

class SymClassFixtureTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("classes/classes.elf") + " /NoCODE"), "") << Message();
    previousScope = SYM_ScopeProvider();
  }
  void TearDown() override {
    SYM_SetScopeProvider(previousScope);
    SYM_Init();
    LoadTest::TearDown();
  }
  static TypeRecord* Type(const char* name) {
    TypeRecord* t = SYM_FindTypeFirst(name);
    EXPECT_NE(t, nullptr) << name;
    return t;
  }
  SymScopeProvider previousScope = nullptr;
};

TEST_F(SymClassFixtureTest, BaseOffsetsAgreeWithTheDebuggersCasts) {
  // regen.sh: the casts Derived to Other, Mid, Base, Mid to Base, Circle to
  // Pad and Shape, in this order.
  const std::vector<std::string> gdb = GdbValues();
  ASSERT_GE(gdb.size(), 6u);
  struct Case {
    const char* type;
    const char* base;
  } const cases[] = {{"Derived", "Other"}, {"Derived", "Mid"}, {"Derived", "Base"},
                     {"Mid", "Base"},      {"Circle", "Pad"},  {"Circle", "Shape"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(SYM_FindBaseClassOffset(Type(c.type), c.base, std::strlen(c.base), 0), std::stol(gdb[i]))
        << c.type << " " << c.base;
    // Counted from the start given.
    EXPECT_EQ(SYM_FindBaseClassOffset(Type(c.type), c.base, std::strlen(c.base), 0x100), 0x100 + std::stol(gdb[i]))
        << c.type << " " << c.base;
  }
  EXPECT_EQ(SYM_FindBaseClassOffset(Type("Derived"), "Shape", 5, 0), -1);
  EXPECT_EQ(SYM_FindBaseClassOffset(Type("Base"), "Base", 4, 0), -1);
  // A virtual base lies where the object's virtual table says.
  EXPECT_EQ(SYM_FindBaseClassOffset(Type("VDerived"), "VBase", 5, 0), -1);
}

TEST_F(SymClassFixtureTest, ClassOfTheFunctionAtTheScopeAddress) {
  const std::uint32_t get = NmAddress("_ZNK7Derived3getEv");
  ASSERT_NE(get, 0u);
  SYM_SetScopeProvider(&FixedScope);
  g_scope = AddressValue{get + 4, kAccessProgram};
  TypeRecord* c = SYM_GetFunctionClass();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Name(c), "Derived");
  EXPECT_EQ(c, Type("Derived"));
  // Cached while the scope stays in the function.
  g_scope.offset = get;
  EXPECT_EQ(SYM_GetFunctionClass(), c);
  // The start-up code of the file is no member function.
  g_scope.offset = NmAddress("__x86.get_pc_thunk.ax");
  ASSERT_NE(g_scope.offset, 0u);
  EXPECT_EQ(SYM_GetFunctionClass(), nullptr);
  g_scope.offset = get + 8;
  EXPECT_EQ(SYM_GetFunctionClass(), c);
}

TEST_F(SymClassFixtureTest, DynamicTypeThroughTheVirtualTablePointer) {
  const std::vector<std::string> gdb = GdbValues();
  ASSERT_GE(gdb.size(), 9u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(gdb[7], m, std::regex("0x([0-9a-f]+) <gCircle>"))) << gdb[7];
  const auto circle = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
  const std::string listing = FixtureText("classes.gdb");
  ASSERT_TRUE(std::regex_search(listing, m, std::regex("_ZTV6Circle\" is at 0x([0-9a-f]+)")));
  const auto table = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
  const long shapeOffset = std::stol(gdb[5]);
  ASSERT_GT(shapeOffset, 0);
  // The constructors have not run: the pointer of the Shape part is set by
  // hand into the table's second half.
  const std::uint32_t pointer = table + 24;
  Fill(circle + static_cast<std::uint32_t>(shapeOffset),
       {static_cast<std::uint8_t>(pointer), static_cast<std::uint8_t>(pointer >> 8),
        static_cast<std::uint8_t>(pointer >> 16), static_cast<std::uint8_t>(pointer >> 24)});
  AddressValue object{circle + static_cast<std::uint32_t>(shapeOffset), 0};
  TypeRecord* dynamic = SYM_ResolveDynamicType(Type("Shape"), &object);
  ASSERT_NE(dynamic, nullptr);
  EXPECT_EQ(Name(dynamic), "Circle");
  EXPECT_EQ(object.offset, circle);

  // A pointer that names no virtual table tells nothing.
  Fill(circle + static_cast<std::uint32_t>(shapeOffset), {0, 0, 0, 0});
  object.offset = circle + static_cast<std::uint32_t>(shapeOffset);
  EXPECT_EQ(SYM_ResolveDynamicType(Type("Shape"), &object), nullptr);
  EXPECT_EQ(object.offset, circle + static_cast<std::uint32_t>(shapeOffset));
  // A structure without virtual table has no dynamic type.
  object.offset = circle;
  EXPECT_EQ(SYM_ResolveDynamicType(Type("Other"), &object), nullptr);
}

}  // namespace
