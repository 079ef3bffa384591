// The name tables of the debug-information loaders and the completion pass
// over the types of a loaded program, on programs made with the builder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "symbols/dwarf.h"
#include "symbols/dwtype.h"
#include "symbols/ldelf.h"
#include "symbols/ldtypes.h"
#include "symbols/symbuild.h"
#include "tests/support/load_fixture.h"

namespace {

class LdTypesTest : public LoadTest {
 protected:
  // The predefined types belong to the program just made, so a test that frees everything between
  // its cases must repeat the last two calls before it uses Int().
  void SetUp() override {
    LoadTest::SetUp();
    SYMLOAD_FreeAll();
    ELF_ResetLoadSettings();
    SYMLOAD_NewProgram();
    DWARF_CreatePredefinedTypes();
  }
  void TearDown() override {
    ELF_FreeTypeTables();
    ELF_ResetLoadSettings();
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  // The meaning of first depends on the kind: the member list for a structure (6), the target type
  // for an alias (12). The count is the number of members. The named flag follows from the name,
  // so callers never pass it.
  static TypeRecord* Type(std::uint8_t kind, const std::string& name, std::uint32_t size, void* first = nullptr,
                          std::uint32_t count = 0, std::uint8_t flags = 0) {
    TypeRecord t;
    t.kind = kind;
    t.size = size;
    t.first = first;
    t.count = count;
    t.flags = static_cast<std::uint8_t>(flags | (name.empty() ? 0 : kTypeFlagNamed));
    return SYMLOAD_AddNamedType(t, name.data(), static_cast<std::uint32_t>(name.size()));
  }
  // Positions are in bits, so a member behind one 4-byte integer stands at 32. The record keeps
  // the pointer to the name, which must therefore outlive it; the tests pass literals.
  static TypeMember Member(const char* name, std::uint32_t bitPosition, TypeRecord* type, std::uint8_t access = 0,
                           std::int8_t bitSize = 0) {
    TypeMember m;
    m.bitPosition = bitPosition;
    m.name = name;
    m.nameLength = static_cast<std::uint16_t>(std::strlen(name));
    m.access = access;
    m.bitSize = bitSize;
    m.type = type;
    return m;
  }
  // A member list in the arena, behind a class header when one is given,
  // with room for extra slots.
  static TypeMember* Members(const std::vector<TypeMember>& members, const ClassHeader* header = nullptr,
                             std::uint32_t extra = 0) {
    // The header lies directly before the first member, and the returned pointer is to that
    // member, which is also what SYM_ClassHeaderOf is given. Extra slots follow the last member:
    // two members and two extra slots leave m[2] and m[3] free for the completion pass to fill.
    const std::uint32_t bytes =
        static_cast<std::uint32_t>((header ? sizeof(ClassHeader) : 0) + (members.size() + extra) * sizeof(TypeMember));
    auto* p = static_cast<std::uint8_t*>(SYMLOAD_Alloc(bytes));
    // Clears the extra slots too, so that they hold no leftovers before they are filled.
    std::memset(p, 0, bytes);
    if (header) {
      std::memcpy(p, header, sizeof *header);
      p += sizeof(ClassHeader);
    }
    auto* m = reinterpret_cast<TypeMember*>(p);
    for (std::size_t i = 0; i < members.size(); ++i) m[i] = members[i];
    return m;
  }
  static std::string Name(const TypeRecord* t) { return std::string(t->name, t->nameLength); }
  static std::string Name(const TypeMember& m) { return std::string(m.name, m.nameLength); }
  static TypeRecord* Int() { return DWARF_PredefinedType(7); }
};

TEST_F(LdTypesTest, TypedefChainsTakeOverTheStructureAndKeepTheirName) {
  TypeMember* m = Members({Member("a", 0, Int()), Member("b", 32, Int())});
  TypeRecord* s = Type(6, "struct S", 8, m, 2);
  TypeRecord* inner = Type(12, "T1", 0, s, 0, kTypeFlagResolved);
  TypeRecord* outer = Type(12, "T2", 0, inner, 0, kTypeFlagResolved);
  TypeRecord* unnamed = Type(12, "", 0, inner);
  ELF_CompleteTypes();
  // Every alias ends up pointing at the structure's own member list, not at a copy, although outer
  // and unnamed reach it only through inner.
  for (TypeRecord* t : {inner, outer, unnamed}) {
    EXPECT_EQ(t->kind, 6);
    EXPECT_EQ(t->size, 8u);
    EXPECT_EQ(t->count, 2u);
    EXPECT_EQ(t->first, m);
  }
  EXPECT_EQ(Name(outer), "T2");
  EXPECT_EQ(Name(unnamed), "T1");  // its target, resolved before it
}

TEST_F(LdTypesTest, ChainsLongerThanThirtyAreLeftAlone) {
  // Listed head first: alias i reaches the structure in 35 - i steps.
  std::vector<TypeRecord*> chain;
  // The targets are set in a second loop, because each alias points to one made after it.
  for (int i = 0; i < 35; ++i) chain.push_back(Type(12, "A" + std::to_string(i), 0));
  TypeRecord* s = Type(6, "S", 4, Members({Member("a", 0, Int())}), 1);
  for (int i = 0; i < 35; ++i) chain[i]->first = i + 1 < 35 ? chain[i + 1] : s;
  ELF_CompleteTypes();
  // A5 needs exactly 30 steps and is resolved; A4 needs 31 and stays an alias, as do A0 to A3.
  // Head-first order matters: an alias already turned into a structure would shorten the chains
  // that lead to it.
  for (int i = 0; i < 35; ++i) EXPECT_EQ(chain[i]->kind, i < 5 ? 12 : 6) << i;
}

TEST_F(LdTypesTest, IncompleteStructuresAreCompletedByName) {
  struct Case {
    const char* incomplete;
    const char* complete;
    bool completed;
  };
  // The match is one-sided: a plain "S" may be completed from "struct S", but "struct S" is not
  // completed from a plain "S".
  const Case cases[] = {
      {"struct S", "struct S", true},
      {"S", "S", true},
      {"S", "struct S", true},
      {"struct S", "S", false},
      {"S", "T", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.incomplete) + " from " + c.complete);
    // Each case starts from an empty program; otherwise a complete structure left by an earlier
    // case could supply the members.
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    DWARF_CreatePredefinedTypes();
    ELF_TypeFlags().emptyStructure = true;
    TypeRecord* incomplete = Type(6, c.incomplete, 0);
    TypeMember* m = Members({Member("a", 0, Int())});
    Type(6, c.complete, 4, m, 1, kTypeFlagComplete);
    ELF_CompleteTypes();
    // Completion shares the member list of the complete structure and takes its size and complete
    // flag, while the named flag must survive.
    EXPECT_EQ(incomplete->first == m, c.completed);
    EXPECT_EQ(incomplete->size, c.completed ? 4u : 0u);
    EXPECT_EQ((incomplete->flags & kTypeFlagComplete) != 0, c.completed);
    EXPECT_EQ(incomplete->flags & kTypeFlagNamed, kTypeFlagNamed);
  }
}

TEST_F(LdTypesTest, TypeNameTableGrowsAboveFiftyThousandTypes) {
  // The limit is inclusive: 50000 types still get the smaller table, and one more switches to the
  // larger.
  DWARF_InitTypeNameTable(50000);
  EXPECT_EQ(DWARF_TypeNameTableSize(), 32779u);
  DWARF_InitTypeNameTable(50001);
  EXPECT_EQ(DWARF_TypeNameTableSize(), 100003u);
  DWARF_FreeTypeNameTable();
}

TEST_F(LdTypesTest, TypeNameLookupFindsTheFirstEnteredOfEqualNames) {
  DWARF_InitTypeNameTable(10);
  TypeRecord* a = Type(6, "S", 4);
  TypeRecord* b = Type(6, "S", 8);
  // With true the record is entered as well as looked up. Entering a finds nothing before it;
  // entering b returns a, which stays the answer for later lookups. With false and a null record
  // the table is only searched.
  EXPECT_EQ(DWARF_LookupTypeName(a, "S", 1, true), nullptr);
  EXPECT_EQ(DWARF_LookupTypeName(b, "S", 1, true), a);
  EXPECT_EQ(DWARF_LookupTypeName(nullptr, "S", 1, false), a);
  EXPECT_EQ(DWARF_LookupTypeName(nullptr, "SS", 2, false), nullptr);
  DWARF_FreeTypeNameTable();
}

TEST_F(LdTypesTest, SamePathTreatsBothSlashesAlike) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"C:\\src\\main.c", "C:/src/main.c", 0}, {"/a/b", "/a/b", 0}, {"/a/b", "/a/c", -1},
      {"/a/b", "/a/bc", -1},                    {"/a/bc", "/a/b", 1}, {"", "", 0},
  };
  for (const Case& c : cases) {
    const int r = DWARF_SamePath(c.a, c.b);
    // Only the sign of the result is fixed, so it is reduced to -1, 0 or 1 before comparing. A
    // path that is a prefix of the other sorts first.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
}

TEST_F(LdTypesTest, LabelTablesTakeTheNamesOfTheirDecoration) {
  struct Case {
    LabelDecoration decoration;
    const char* label;
    const char* lookup;  // null: not taken
  };
  // The pairs differ in just the detail that decides: a digit behind the underscores, the "f" of
  // "__sf_", the "N" behind "_Z", or the closing "E", which a trailing "v" spoils.
  const Case cases[] = {
      {LabelDecoration::UnderscoreDigit, "_1count", "_1count"},
      {LabelDecoration::UnderscoreDigit, "_count", nullptr},
      {LabelDecoration::Cfront, "_count__3Box", "count__3Box"},
      {LabelDecoration::Cfront, "_count__Box", nullptr},
      {LabelDecoration::Sf, "__sf_count", "__sf_count"},
      {LabelDecoration::Sf, "__s_count", nullptr},
      {LabelDecoration::DoubleUnderscore, "__2count", "__2count"},
      {LabelDecoration::DoubleUnderscore, "count__3Box", "count__3Box"},
      {LabelDecoration::DoubleUnderscore, "count__Box", nullptr},
      {LabelDecoration::Itanium, "_ZN3Box5countE", "_ZN3Box5countE"},
      {LabelDecoration::Itanium, "_ZN3Box5countEv", nullptr},
      {LabelDecoration::Itanium, "_Z3Box5countE", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SYMLOAD_FreeAll();
    // The table of the previous case refers to labels that were just freed, so it must go before a
    // new one is built.
    DWARF_FreeLabelTable();
    SYMLOAD_NewProgram();
    SymbolRecord h;
    h.kind = kSymKindLabel;
    h.start = 0x100;
    SymbolRecord* label = SYMLOAD_AddGlobal(h, c.label, static_cast<std::uint32_t>(std::strlen(c.label)));
    // The label has to be in the program by now, since the table is built from the labels present.
    // It counts as built even when it took none.
    DWARF_BuildLabelTable(c.decoration);
    EXPECT_TRUE(DWARF_LabelTableBuilt());
    // For Cfront the comparison adds 1 to the pointer and takes 1 off the length, so
    // "_count__3Box" with 12 characters is looked up as "count__3Box" with 11.
    SymbolRecord* found = DWARF_FindLabel(c.label + (c.decoration == LabelDecoration::Cfront),
                                          static_cast<std::uint32_t>(std::strlen(c.label)) -
                                              (c.decoration == LabelDecoration::Cfront));
    if (c.lookup) {
      EXPECT_EQ(found, label);
      // Building the table changes the label record itself: a Cfront name loses its leading
      // underscore there. A label that is not taken keeps its name whole.
      EXPECT_EQ(std::string(label->name, label->nameLength), c.lookup);
    } else {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(std::string(label->name, label->nameLength), c.label);
    }
  }
}

TEST_F(LdTypesTest, VirtualBasesGetTheirReachingMembers) {
  struct Case {
    bool gnu;
    bool vbPointerMember;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::to_string(c.gnu) + std::to_string(c.vbPointerMember));
    ELF_ResetLoadSettings();
    ELF_Settings().gnu = c.gnu;
    SYMLOAD_FreeAll();
    SYMLOAD_NewProgram();
    DWARF_CreatePredefinedTypes();
    DWARF_Flags().cppUnit = true;
    TypeRecord* base = Type(6, "Base", 8, Members({Member("x", 0, Int()), Member("y", 32, Int())}), 2);
    ClassHeader header;
    // One base means that the first list entry is the base itself. The two extra slots are room
    // for an object member and a pointer member. Both fields are set before Members copies the
    // header.
    header.baseCount = 1;
    header.extraSlots = 2;
    std::vector<TypeMember> list = {Member("", 0x20, base, 0x04), Member("d", 32, Int())};
    if (c.vbPointerMember) list.push_back(Member("_vb$Base", 0, DWARF_PredefinedPointerType(7)));
    TypeMember* m = Members(list, &header, header.extraSlots);
    const auto count = static_cast<std::uint32_t>(list.size());
    TypeRecord* d = Type(6, "Derived", 16, m, count, kTypeFlagClassHeader);
    ELF_CompleteTypes();
    // The spare slots are given up even when only one of the two was used, as happens when the
    // list already has a "_vb$" member.
    EXPECT_EQ(SYM_ClassHeaderOf(d->first)->extraSlots, 0);
    // The last member listed decides: "d" starts at bit 32 and ends at 64, whereas "_vb$Base"
    // starts at 0 and ends at 32.
    const std::uint32_t running = c.vbPointerMember ? 32u : 64u;  // behind the last data member
    ASSERT_EQ(d->count, count + (c.vbPointerMember ? 1 : 2));
    const TypeMember& object = m[count];
    EXPECT_EQ(Name(object), "__O_Base");
    EXPECT_EQ(object.type, base);
    EXPECT_EQ(object.access, 0x10);
    // With gnu the object goes behind the last data member; without it, it takes the position that
    // the base entry had, 0x20.
    EXPECT_EQ(object.bitPosition, c.gnu ? running : 0x20u);
    if (c.vbPointerMember) {
      EXPECT_EQ(m[2].access & 0x10, 0x10);
      // The base entry's position now packs two member indexes, the object in the upper 16 bits
      // and the pointer in the lower. With count 3 this gives 3 * 65536 + 2: object m[3], existing
      // pointer m[2].
      EXPECT_EQ(m[0].bitPosition, (count + 1) * 65536u - 1 - 0xFFFF + 2);
    } else {
      const TypeMember& pointer = m[count + 1];
      EXPECT_EQ(Name(pointer), "__P_Base");
      EXPECT_EQ(pointer.type->kind, 1);
      EXPECT_EQ(pointer.type->first, base);
      // With gnu the pointer follows the object, whose 8 bytes take 64 bits, so it lands at 128.
      // Otherwise the object takes no room at the end and the pointer stands at 64.
      EXPECT_EQ(pointer.bitPosition, c.gnu ? running + 64 : running);
      // The same packing with count 2 gives 2 * 65536 + 3: object m[2], pointer m[3].
      EXPECT_EQ(m[0].bitPosition, (count + 1) * 65536u - 65536u + count + 1);
    }
  }
}

TEST_F(LdTypesTest, BitFieldsOfWholeStorageLoseTheirSizeWithTheFix) {
  ELF_Settings().compiler = 1;
  ELF_Settings().bugfix = true;
  DWARF_Flags().adaUnit = true;
  TypeRecord* inner = Type(6, "In", 4, Members({Member("x", 0, Int())}), 1);
  TypeMember* m = Members({
      Member("whole", 0, Int(), 0, 32),       // the type's size at a byte boundary
      Member("odd", 36, Int(), 0, 32),        // not at a byte boundary
      Member("part", 64, Int(), 0, -3),       // a real bit field
      Member("nested", 72, inner, 0, 5),      // a structure
      Member("max", 96, Int(), 0, 127),       // the largest bit size
  });
  Type(6, "S", 16, m, 5);
  ELF_CompleteTypes();
  // "odd" keeps its 32 because bit 36 is no multiple of 8, and "part" keeps -3. "nested" is
  // cleared for being a structure, although 5 is not its size, and "max" although 127 is not the
  // 32 bits of its type.
  const std::int8_t expected[] = {0, 32, -3, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m[i].bitSize, expected[i]) << Name(m[i]);
}

}  // namespace
