// Name clean-ups, the loaders' module lookup and the folding of duplicate
// types, on programs made with the builder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "symbols/symbuild.h"
#include "symbols/symfold.h"
#include "symbols/symindex.h"
#include "symbols/symtype.h"
#include "tests/support/load_fixture.h"

namespace {

// Builds small programs by hand and checks the passes that tidy them: trimming of enumerator and
// local names, module lookup, folding of duplicate types, and lookup of equal types. The trims and
// lookups work on the open program as it stands. Folding works on the global indexes, so those
// tests first merge the program and then call SYM_FoldTypes. The indexes point to records owned by
// the programs, and both outlive a test unless they are cleared.
class SymFoldTest : public LoadTest {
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
  // The indexes go first because they hold pointers into the programs that are freed next.
  void TearDown() override {
    SYMLOAD_ClearIndexes();
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  // The members are copied into program storage because the vector dies on return while the record
  // keeps the pointer. An empty list leaves first null and count 0, which together with size 0 is
  // how the tests write a mere declaration.
  static TypeRecord* Structure(const std::string& name, std::uint32_t size, std::vector<TypeMember> members) {
    TypeRecord t;
    t.kind = 6;
    t.size = size;
    t.flags = kTypeFlagNamed;
    t.count = static_cast<std::uint32_t>(members.size());
    if (!members.empty()) {
      auto* m = static_cast<TypeMember*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(members.size() * sizeof(TypeMember))));
      for (std::size_t i = 0; i < members.size(); ++i) m[i] = members[i];
      t.first = m;
    }
    return SYMLOAD_AddNamedType(t, name.data(), static_cast<std::uint32_t>(name.size()));
  }
  // The name is kept as a pointer, so callers pass literals. The position counts bits: 32 is the
  // member at byte 4.
  static TypeMember Member(const char* name, std::uint32_t bitPosition, TypeRecord* type, std::uint8_t access = 0) {
    TypeMember m;
    m.bitPosition = bitPosition;
    m.name = name;
    m.nameLength = static_cast<std::uint16_t>(std::strlen(name));
    m.access = access;
    m.type = type;
    return m;
  }
  // The named types of the index with this name.
  static std::vector<TypeRecord*> IndexedNamed(const std::string& name) {
    std::vector<TypeRecord*> out;
    const SymIndexes& ix = SYM_Indexes();
    // Named types occupy the front of the type index, so the scan stops at namedTypes. Duplicates
    // are listed separately, which lets tests count the records still indexed.
    for (std::size_t i = 0; i < ix.namedTypes; ++i)
      if (std::string(ix.type[i]->name, ix.type[i]->nameLength) == name) out.push_back(ix.type[i]);
    return out;
  }
  TypeRecord* intType = nullptr;
};

TEST_F(SymFoldTest, EnumeratorNamesAreCutAtTheirFirstDoubleUnderscore) {
  struct Case {
    const char* name;
    const char* trimmed;
  } const cases[] = {{"RED__3", "RED"}, {"GREEN", "GREEN"}, {"A__B__C", "A"}, {"__X", ""}, {"B_", "B_"}};
  std::vector<TypeEnumerator> list;
  for (const Case& c : cases) {
    const char* copy = nullptr;
    TypeEnumerator e;
    e.nameLength = SYMLOAD_StoreBytes(&copy, c.name, static_cast<std::uint32_t>(std::strlen(c.name)));
    e.name = copy;
    list.push_back(e);
  }
  auto* stored = static_cast<TypeEnumerator*>(SYMLOAD_Alloc(static_cast<std::uint32_t>(list.size() * sizeof(TypeEnumerator))));
  std::copy(list.begin(), list.end(), stored);
  TypeRecord t;
  t.kind = 9;
  t.size = 4;
  t.first = stored;
  // The flag shares the word with the number of enumerators: five entries give 0x2000005. A pass
  // that used the word unmasked would run far past the array.
  t.count = static_cast<std::uint32_t>(list.size()) | 0x2000000u;  // unsigned
  SYMLOAD_AddNamedType(t, "enum colour", 11);
  SYM_CfrontTrimEnumNames();
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(std::string(stored[i].name, stored[i].nameLength), cases[i].trimmed);
    // Length and terminator have to be shortened together, since a name may be read by either one.
    EXPECT_EQ(std::strlen(stored[i].name), stored[i].nameLength);
  }
}

TEST_F(SymFoldTest, LocalNamesLoseTheirNumericPrefixes) {
  // Digits must follow the underscores for anything to be removed, so "_x" and "__x1" stay. Behind
  // two underscores the separators go too, "__3_4_x" to "x"; behind one the next underscore
  // belongs to the name, "_12_count" to "_count".
  struct Case {
    const char* name;
    const char* trimmed;
  } const cases[] = {{"__1count", "count"}, {"__3_4_x", "x"}, {"_12_count", "_count"}, {"_x", "_x"},
                     {"_7", ""},            {"__3_4", ""},    {"count", "count"},     {"__x1", "__x1"}};
  std::vector<SymbolRecord*> locals;
  for (const Case& c : cases) {
    LocalRecord l;
    l.kind = kSymKindVariable;
    l.flags = kSymFlagLocal;
    locals.push_back(SYMLOAD_AddLocal(l, c.name, static_cast<std::uint32_t>(std::strlen(c.name))));
  }
  SYM_CfrontTrimLocalNames();
  for (std::size_t i = 0; i < locals.size(); ++i)
    EXPECT_EQ(std::string(locals[i]->name, locals[i]->nameLength), cases[i].trimmed) << cases[i].name;
}

TEST_F(SymFoldTest, ModulesAreFoundByExactName) {
  ModuleRecord m;
  m.kind = kSymKindModule;
  ModuleRecord* a = SYMLOAD_AddModule(m, "main.c", 6);
  ModuleRecord* b = SYMLOAD_AddModule(m, "main.cc", 7);
  ModuleRecord* piece = SYMLOAD_AddModule(m, "piece.c", 7);
  a->nextPiece = nullptr;
  EXPECT_EQ(SYMLOAD_FindModule("main.c", 6), a);
  EXPECT_EQ(SYMLOAD_FindModule("main.cc", 7), b);
  EXPECT_EQ(SYMLOAD_FindModule("piece.c", 7), piece);
  // A prefix does not match, and neither does a different case in the next check.
  EXPECT_EQ(SYMLOAD_FindModule("main", 4), nullptr);
  EXPECT_EQ(SYMLOAD_FindModule("Main.c", 6), nullptr);
}

TEST_F(SymFoldTest, AStructureDeclaredInOneUnitAndDefinedInAnotherEndsAsOneCompleteRecord) {
  // Unit 1 declares S and uses it; unit 2 defines it; unit 3 defines it again.
  TypeRecord* declared = Structure("S", 0, {});
  TypeRecord* defined = Structure("S", 8, {Member("a", 0, intType), Member("b", 32, intType)});
  TypeRecord* again = Structure("S", 8, {Member("a", 0, intType), Member("b", 32, intType)});
  TypeRecord* other = Structure("S", 4, {Member("x", 0, intType)});  // a different S stays
  // Merging puts the program's types into the indexes; before that SYM_FoldTypes would not see
  // them.
  SYMLOAD_MergeNewProgram();
  ASSERT_EQ(IndexedNamed("S").size(), 4u);
  const std::size_t before = SYM_Indexes().type.size();
  SYM_FoldTypes();
  const std::vector<TypeRecord*> left = IndexedNamed("S");
  // One complete 8-byte S and the 4-byte S remain of the four.
  ASSERT_EQ(left.size(), 2u);
  // Records dropped from the index stay allocated and are filled in with the definition, so types
  // that already point to them see the complete structure. The member array is shared, not copied.
  for (TypeRecord* t : {declared, defined, again}) {
    EXPECT_EQ(t->size, 8u);
    EXPECT_EQ(t->count, 2u);
    EXPECT_EQ(t->first, defined->first);
  }
  EXPECT_EQ(other->size, 4u);
  EXPECT_EQ(SYM_Indexes().type.size(), before - 2);
}

TEST_F(SymFoldTest, TypesOfDifferentProgramsAreNotFolded) {
  Structure("S", 8, {Member("a", 0, intType)});
  SYMLOAD_MergeNewProgram();
  // A second program holds only the declaration. Its S stays at size 0 although a matching
  // definition is in the same index.
  SYMLOAD_NewProgram();
  TypeRecord* declared = Structure("S", 0, {});
  SYMLOAD_MergeNewProgram();
  SYM_FoldTypes();
  EXPECT_EQ(IndexedNamed("S").size(), 2u);
  EXPECT_EQ(declared->size, 0u);
}

TEST_F(SymFoldTest, AStructureOfStaticMembersOnlyTakesTheDefinition) {
  // A static member takes no room in the object, so a structure with nothing else counts as
  // incomplete despite its size of 4, and the 8-byte definition replaces its contents.
  TypeRecord* statics = Structure("C", 4, {Member("s", 0, intType, kMemberStatic)});
  TypeRecord* full = Structure("C", 8, {Member("s", 0, intType, kMemberStatic), Member("d", 0, intType)});
  SYMLOAD_MergeNewProgram();
  SYM_FoldTypes();
  EXPECT_EQ(statics->size, 8u);
  EXPECT_EQ(statics->count, 2u);
  EXPECT_EQ(statics->first, full->first);
  EXPECT_EQ(IndexedNamed("C").size(), 1u);
}

TEST_F(SymFoldTest, EqualTypesAreFoundWithoutBeingStored) {
  // Without the hash a lookup finds nothing, even for a type that is stored.
  EXPECT_EQ(SYMLOAD_FindEqualType(*intType), nullptr);  // no type hash
  SYMLOAD_InitTypeHash(1000, 0);
  TypeRecord pointer;
  pointer.kind = 1;
  pointer.size = 4;
  pointer.first = intType;
  TypeRecord* stored = SYMLOAD_InternType(pointer);
  const std::uint32_t types = SYM_CurrentProgram()->types.count;
  EXPECT_EQ(SYMLOAD_FindEqualType(pointer), stored);
  TypeRecord wider = pointer;
  wider.size = 8;
  // The size is part of the comparison, so a pointer that differs only in being 8 wide is another
  // type.
  EXPECT_EQ(SYMLOAD_FindEqualType(wider), nullptr);
  EXPECT_EQ(SYMLOAD_InternType(wider) != stored, true);
  // The one new record comes from interning the wider pointer; the two lookups since the count was
  // taken add none.
  EXPECT_EQ(SYM_CurrentProgram()->types.count, types + 1);
  SYMLOAD_FreeTypeHash();
}

}  // namespace
