// Type naming and completion over programs made with the builder, the
// structural comparison behind the type hash, and the aliases and the
// transfer of the loader type table.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "symbols/symbuild.h"
#include "symbols/symtype.h"
#include "tests/support/load_fixture.h"

namespace {

// Builds type records by hand, lets the symbol code complete, compare or move them, and reads
// names, sizes and links back. The naming tests add records to the program opened in SetUp and
// then have the empty names and sizes filled in. The table tests take a longer path: entries are
// added and linked, aliases are resolved, and in the transfer tests the moved records are reached
// through the map given to a callback, so that the table can be freed before the checks. The
// loader's state is shared, so the fixture frees it before and after each test.
class SymTypeTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYMLOAD_FreeAll();
    // The expected names contain numbers, such as "struct_@1", so numbering has to begin again
    // whichever test ran before.
    SYM_ResetTypeNumbering();
    SYMLOAD_NewProgram();
    TypeRecord t;
    t.kind = 2;
    t.size = 4;
    t.flags = kTypeFlagNamed;
    intType = SYMLOAD_AddNamedType(t, "int", 3);
  }
  void TearDown() override {
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  // Adds an unnamed type. What first points at depends on the kind: the tests pass a target type
  // for kinds 1, 11 and 20, and a dimension for kind 4.
  static TypeRecord* Add(std::uint8_t kind, void* first, std::uint32_t size = 0) {
    TypeRecord t;
    t.kind = kind;
    t.first = first;
    t.size = size;
    return SYMLOAD_AddType(t);
  }
  // Both bounds are inclusive, so 0 and 9 mean ten elements. The memory comes from the loader's
  // allocator and is not deleted here.
  static TypeDimension* Dimension(std::uint32_t lower, std::uint32_t upper, TypeRecord* element) {
    auto* d = static_cast<TypeDimension*>(SYMLOAD_Alloc(sizeof(TypeDimension)));
    *d = TypeDimension{lower, upper, element, 0};
    return d;
  }
  static std::string Name(const TypeRecord* t) { return std::string(t->name, t->nameLength); }
  TypeRecord* intType = nullptr;
};

TEST_F(SymTypeTest, UnnamedTypesGetDisplayNamesInLoadOrder) {
  TypeRecord* pointerFirst = Add(1, nullptr);
  TypeRecord* s = Add(6, nullptr, 8);
  // The pointer was added before the structure it points at, so its name depends on a type that
  // comes later in load order.
  pointerFirst->first = s;
  TypeRecord* u = Add(7, nullptr, 4);
  TypeRecord* e = Add(9, nullptr, 4);
  TypeRecord* function = Add(11, intType);
  TypeRecord* functionPointer = Add(1, function);
  TypeRecord* reference = Add(20, intType);
  TypeRecord* range = Add(14, nullptr);
  TypeRecord* voidPointer = Add(1, nullptr);
  SYMLOAD_CompleteTypes(1);
  EXPECT_EQ(Name(s), "struct_@1");
  EXPECT_EQ(Name(pointerFirst), "struct_@1 *");
  // Structures, unions and enumerations draw from one counter, hence 2 here and 3 for the
  // enumeration.
  EXPECT_EQ(Name(u), "union_@2");
  EXPECT_EQ(Name(e), "enum_@3");
  EXPECT_EQ(Name(function), "int ()");
  // The star goes inside the name of the function type, not behind it as for other targets.
  EXPECT_EQ(Name(functionPointer), "int (*)()");
  EXPECT_EQ(Name(reference), "int &");
  EXPECT_EQ(Name(range), "range");
  EXPECT_EQ(Name(voidPointer), "void *");
}

TEST_F(SymTypeTest, ArrayNamesFollowTheLanguage) {
  struct Case {
    std::uint32_t language;
    const char* name;
  };
  for (const Case& c : {Case{1, "int [10]"}, Case{8, "int [0..9]"}, Case{0x40, "int []"}, Case{0, "int [10]"}}) {
    // A new array for each language, since the earlier ones already have their names.
    TypeRecord* a = Add(4, Dimension(0, 9, intType));
    SYMLOAD_CompleteTypes(c.language);
    EXPECT_EQ(Name(a), c.name) << c.language;
    // Ten elements of 4 bytes, also where the name leaves the bound out.
    EXPECT_EQ(a->size, 40u);
  }
  // Bounds from the size.
  TypeRecord* sized = Add(4, Dimension(0, 0xFFFFFFFFu, intType), 24);
  SYMLOAD_CompleteTypes(1);
  // The upper bound 0xFFFFFFFF gives no count, so it comes from the size: 24 bytes / 4 per int =
  // 6.
  EXPECT_EQ(Name(sized), "int [6]");
}

TEST_F(SymTypeTest, ArrayOfAnArrayWithoutSizeIsSizedInTheSecondPass) {
  TypeRecord t;
  t.kind = 4;
  t.flags = kTypeFlagNamed;
  TypeRecord* outer = SYMLOAD_AddNamedType(t, "outer", 5);
  TypeRecord* inner = SYMLOAD_AddNamedType(t, "inner", 5);
  // The outer array comes first in load order, when the inner one still has size 0. Once inner is
  // 3 * 4 = 12 bytes, a second pass can give outer 2 * 12 = 24.
  outer->first = Dimension(0, 1, inner);
  inner->first = Dimension(0, 2, intType);
  SYMLOAD_CompleteTypes(1);
  EXPECT_EQ(inner->size, 12u);
  EXPECT_EQ(outer->size, 24u);
}

TEST_F(SymTypeTest, NamingStopsAfterOneHundredLevels) {
  std::vector<TypeRecord*> chain;
  TypeRecord* below = intType;
  for (int i = 0; i < 150; ++i) {
    TypeRecord t;
    t.kind = 1;
    t.first = below;
    below = SYMLOAD_AddType(t);
    chain.push_back(below);
  }
  // Naming starts at the far end, chain[149], while nothing below it except int has a name, so it
  // has to go down level by level until the limit stops it.
  SYM_EnsureTypeName(chain.back());
  EXPECT_NE(chain.back()->nameLength, 0u);
  EXPECT_EQ(chain[10]->nameLength, 0u);  // 140 levels down: left unnamed
  // 89 levels below the start, within the limit.
  EXPECT_NE(chain[60]->nameLength, 0u);
}

TEST_F(SymTypeTest, EqualTypesAreInternedOnce) {
  SYMLOAD_InitTypeHash(100, 0);
  TypeRecord p;
  p.kind = 1;
  p.size = 4;
  p.first = intType;
  TypeRecord* a = SYMLOAD_InternType(p);
  TypeRecord* b = SYMLOAD_InternType(p);
  p.size = 8;
  // Only the size differs from the first two calls, and that is enough for a record of its own.
  TypeRecord* c = SYMLOAD_InternType(p);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);

  // A structure that points at itself compares equal to its twin.
  std::vector<TypeRecord*> twins;
  for (int i = 0; i < 2; ++i) {
    TypeRecord s;
    s.kind = 6;
    s.size = 8;
    s.count = 1;
    TypeRecord* st = SYMLOAD_AddType(s);
    auto* member = static_cast<TypeMember*>(SYMLOAD_Alloc(sizeof(TypeMember)));
    // The allocator hands out raw bytes, so the member is constructed in place to get its defaults
    // before fields are set.
    new (member) TypeMember();
    member->name = "next";
    member->nameLength = 4;
    TypeRecord q;
    q.kind = 1;
    q.size = 4;
    q.first = st;
    member->type = SYMLOAD_AddType(q);
    // Closes the circle: structure, member "next", pointer, the same structure. A comparison that
    // simply followed each link would never end.
    st->first = member;
    twins.push_back(st);
  }
  // Zero means equal, as with strcmp.
  EXPECT_EQ(SYM_TypeEqual(twins[0], twins[1], 6), 0);
  // Equal types need equal hashes, or a lookup by hash would miss the record already there.
  EXPECT_EQ(SYM_TypeHash(twins[0], 6), SYM_TypeHash(twins[1], 6));
  static_cast<TypeMember*>(twins[1]->first)->bitPosition = 32;
  EXPECT_NE(SYM_TypeEqual(twins[0], twins[1], 6), 0);
  SYMLOAD_FreeTypeHash();
}

TEST_F(SymTypeTest, AliasChainsResolveWithinThirtyTargets) {
  SYMLOAD_InitTypeTable(200);
  TypeRecord base;
  base.kind = 2;
  base.size = 2;
  TypeRecord* target = SYMLOAD_AddTypeEntry(base, "short", 5);
  // Each alias names the entry after it, so the first one of a chain has
  // the whole chain to follow.
  const auto chain = [&](int n) {
    std::vector<TypeRecord*> aliases;
    for (int i = 0; i < n; ++i) {
      TypeRecord a;
      a.kind = 12;
      aliases.push_back(SYMLOAD_AddTypeEntry(a, "", 0));
    }
    // Linked only after all entries exist, because each refers to the next. With n = 3 the path is
    // aliases[0], [1], [2], target.
    for (int i = 0; i < n; ++i) aliases[i]->first = i + 1 < n ? aliases[i + 1] : target;
    return aliases.front();
  };
  TypeRecord* shortChain = chain(3);
  TypeRecord* longChain = chain(35);
  SYMLOAD_ResolveTypeTableAliases();
  // A resolved alias takes over kind, size and name of its final target and links to it through
  // next.
  EXPECT_EQ(shortChain->kind, 2);
  EXPECT_EQ(shortChain->size, 2u);
  EXPECT_EQ(Name(shortChain), "short");
  EXPECT_EQ(shortChain->next, target);
  // 35 links are more than the thirty allowed, so this one stays an alias.
  EXPECT_EQ(longChain->kind, 12);
  SYMLOAD_FreeTypeTable();
}

// The loader type table moves into the arena: equal entries share one
// record, side records and names leave the table's scratch pool, references
// into the table point at the records, and an alias of a structure gets
// the members of its target.
TEST_F(SymTypeTest, TypeTableMovesIntoTheArena) {
  SYMLOAD_InitTypeHash(100, 0);
  SYMLOAD_InitTypeTable(64);
  const auto entry = [](std::uint8_t kind, std::uint32_t size, const char* name, std::uint32_t count = 0) {
    TypeRecord t;
    t.kind = kind;
    t.size = size;
    t.count = count;
    return SYMLOAD_AddTypeEntry(t, name, static_cast<std::uint32_t>(std::strlen(name)));
  };
  const auto scratchName = [](const char* text) {
    // Taken from the table's own pool with room for the terminator, so a name that was not moved
    // would be lost when the table is freed.
    auto* copy = static_cast<char*>(SYMLOAD_AllocTypeEntry(static_cast<std::uint32_t>(std::strlen(text) + 1)));
    std::strcpy(copy, text);
    return copy;
  };
  // The order of adding fixes the index in the map: int32 0, pointer 1, array 2, S 3, E 4, the
  // second int32 5, C 6 and T 7.
  TypeRecord* i32 = entry(2, 4, "int32");
  TypeRecord* pointer = entry(1, 4, "");
  pointer->first = i32;
  TypeRecord* array = entry(4, 0, "");
  auto* dimension = new (SYMLOAD_AllocTypeEntry(sizeof(TypeDimension))) TypeDimension{};
  dimension->upper = 9;
  dimension->element = i32;
  array->first = dimension;
  TypeRecord* structure = entry(6, 8, "S", 2);
  auto* members = static_cast<TypeMember*>(SYMLOAD_AllocTypeEntry(2 * sizeof(TypeMember)));
  for (int i = 0; i < 2; ++i) new (members + i) TypeMember();
  members[0].name = scratchName("a");
  members[0].nameLength = 1;
  members[0].type = i32;
  members[1].name = scratchName("p");
  members[1].nameLength = 1;
  members[1].bitPosition = 32;
  members[1].type = pointer;
  structure->first = members;
  TypeRecord* enumeration = entry(9, 4, "E", 1);
  auto* enumerator = new (SYMLOAD_AllocTypeEntry(sizeof(TypeEnumerator))) TypeEnumerator{};
  enumerator->value = 3;
  enumerator->name = scratchName("THREE");
  enumerator->nameLength = 5;
  enumeration->first = enumerator;
  TypeRecord* twin = entry(2, 4, "int32");
  // A class: header, one member, one extra slot, one method.
  TypeRecord* cls = entry(6, 4, "C", 1);
  cls->flags |= kTypeFlagClassHeader;
  // Header and member share one block, and first points at the member just behind the header; the
  // flag says that a header is there. No room is made here for the extra slot, which appears only
  // in the moved record.
  auto* raw = static_cast<char*>(SYMLOAD_AllocTypeEntry(sizeof(ClassHeader) + sizeof(TypeMember)));
  auto* header = new (raw) ClassHeader{};
  header->extraSlots = 1;
  header->methodCount = 1;
  header->methods = new (SYMLOAD_AllocTypeEntry(sizeof(MethodEntry))) MethodEntry{};
  header->methods->name = scratchName("run");
  header->methods->nameLength = 3;
  header->methods->linkageName = scratchName("_ZN1C3runEv");
  header->methods->linkageNameLength = 11;
  header->methods->type = pointer;
  auto* member = new (raw + sizeof(ClassHeader)) TypeMember();
  member->name = scratchName("x");
  member->nameLength = 1;
  // Uses the second int32, so the check on the moved member also shows that references to a
  // duplicate are redirected to the shared record.
  member->type = twin;
  cls->first = member;
  TypeRecord* alias = SYMLOAD_AddTypeEntryName("T", 1);
  alias->first = structure;
  // Has to precede the transfer: T becomes a structure with the members of S, and the transfer
  // then moves it as such.
  SYMLOAD_ResolveTypeTableAliases();
  ASSERT_EQ(alias->kind, 6);

  // The callback captures nothing and can only write to variables of static lifetime. These
  // outlast the test, so they are reset before use.
  static std::vector<TypeRecord*> mapped;
  static std::uint32_t seen = 0;
  mapped.clear();
  SYMLOAD_TransferTypeTable([](TypeRecord*, TypeRecord* const* map, std::uint32_t count) {
    seen = count;
    // Copied, because the checks run after the callback has returned and the table is gone.
    mapped.assign(map, map + count);
  });
  ASSERT_EQ(seen, 8u);
  SYMLOAD_FreeTypeTable();  // nothing may point into it any more
  const auto plain = [](const TypeRecord* t) { return (t->flags & (kTypeFlagPooled | kTypeFlagResolved)) == 0; };
  // The marks for pooled and resolved entries belong to the table and must not survive in the
  // moved records.
  for (const TypeRecord* t : mapped) EXPECT_TRUE(plain(t)) << t->name;
  TypeRecord* const int32 = mapped[0];
  EXPECT_EQ(mapped[5], int32);
  EXPECT_STREQ(int32->name, "int32");
  EXPECT_EQ(mapped[1]->first, int32);
  const auto* d = static_cast<const TypeDimension*>(mapped[2]->first);
  EXPECT_EQ(d->upper, 9u);
  EXPECT_EQ(d->element, int32);
  const auto* m = static_cast<const TypeMember*>(mapped[3]->first);
  EXPECT_STREQ(m[0].name, "a");
  EXPECT_EQ(m[0].type, int32);
  EXPECT_STREQ(m[1].name, "p");
  EXPECT_EQ(m[1].bitPosition, 32u);
  EXPECT_EQ(m[1].type, mapped[1]);
  const auto* e = static_cast<const TypeEnumerator*>(mapped[4]->first);
  EXPECT_STREQ(e->name, "THREE");
  EXPECT_EQ(e->value, 3u);
  auto* c = static_cast<TypeMember*>(mapped[6]->first);
  EXPECT_STREQ(c->name, "x");
  EXPECT_EQ(c->type, int32);
  // Finds the header from the first member, so the move has to keep the two adjacent.
  const ClassHeader* h = SYM_ClassHeaderOf(c);
  EXPECT_EQ(h->extraSlots, 1);
  ASSERT_EQ(h->methodCount, 1);
  EXPECT_STREQ(h->methods->name, "run");
  EXPECT_STREQ(h->methods->linkageName, "_ZN1C3runEv");
  EXPECT_EQ(h->methods->type, mapped[1]);
  EXPECT_EQ(c[1].type, nullptr);  // the reserved slot
  EXPECT_EQ(mapped[7]->first, mapped[3]->first);  // the alias shares the members
  EXPECT_STREQ(mapped[7]->name, "T");
}

// Receives the record of the first table entry from a callback without captures.
TypeRecord* g_transferred = nullptr;

TEST_F(SymTypeTest, UnsignedEnumerationsMoveOnlyTheirEnumerators) {
  SYMLOAD_InitTypeHash(100, 0);
  SYMLOAD_InitTypeTable(16);
  TypeRecord t;
  t.kind = 9;
  t.size = 1;
  // The flag shares the word with the number of enumerators, so it must be masked off before the
  // count is used as a length: the whole word would read as 33554434.
  t.count = 2 | 0x2000000u;  // two enumerators, unsigned
  TypeRecord* e = SYMLOAD_AddTypeEntry(t, "E", 1);
  auto* list = static_cast<TypeEnumerator*>(SYMLOAD_AllocTypeEntry(2 * sizeof(TypeEnumerator)));
  for (std::uint32_t i = 0; i < 2; ++i) {
    auto* name = static_cast<char*>(SYMLOAD_AllocTypeEntry(2));
    name[0] = static_cast<char>('A' + i);
    name[1] = 0;
    // The values 200 and 201 do not fit a signed byte; 201 would turn into -55.
    new (list + i) TypeEnumerator{200 + i, name, 1};
  }
  e->first = list;
  g_transferred = nullptr;
  SYMLOAD_TransferTypeTable([](TypeRecord*, TypeRecord* const* map, std::uint32_t) { g_transferred = map[0]; });
  ASSERT_NE(g_transferred, nullptr);
  // The flag is kept in the moved record, though only two enumerators are copied.
  EXPECT_EQ(g_transferred->count, 2 | 0x2000000u);
  SYMLOAD_FreeTypeTable();  // the scratch pool goes; the enumerators stay
  const auto* moved = static_cast<const TypeEnumerator*>(g_transferred->first);
  EXPECT_EQ(moved[1].value, 201u);
  EXPECT_EQ(std::string(moved[1].name, moved[1].nameLength), "B");
  SYMLOAD_FreeTypeHash();
}

}  // namespace
