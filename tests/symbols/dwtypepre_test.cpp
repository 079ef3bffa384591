// The predefined basic types of a DWARF load and the function types of
// subprograms.
#include <gtest/gtest.h>

#include <string>

#include "symbols/dwtype.h"
#include "symbols/ldelf.h"
#include "symbols/symbuild.h"
#include "symbols/symtype.h"
#include "tests/support/load_fixture.h"

namespace {

// Checks the table of basic types that a DWARF load prepares and the function types derived from
// return types. The fixture resets the loader and opens a new program before a test; a test then
// changes its settings, calls DWARF_CreatePredefinedTypes and reads slots from the table, in that
// order. Many expectations compare record addresses, since the question is often whether a record
// is shared or newly made.
class DwTypePreTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYMLOAD_FreeAll();
    ELF_ResetLoadSettings();
    SYMLOAD_NewProgram();
  }
  void TearDown() override {
    ELF_ResetLoadSettings();
    SYMLOAD_FreeTypeTable();
    SYMLOAD_FreeAll();
    LoadTest::TearDown();
  }
  static std::string Name(const TypeRecord* t) { return std::string(t->name, t->nameLength); }
};

TEST_F(DwTypePreTest, SlotsHoldTheFundamentalTypes) {
  struct Slot {
    std::uint32_t slot;
    const char* name;
    std::uint8_t kind;
    std::uint32_t size;
    std::uint32_t count;
  } const slots[] = {
      {0, "UNKNOWN", 13, 0, 0},        {1, "char", 2, 1, 0},           {2, "char", 2, 1, 0},
      {3, "unsigned char", 3, 1, 0},   {4, "short", 2, 2, 0},          {6, "unsigned short", 3, 2, 0},
      {7, "int", 2, 4, 0},             {9, "unsigned int", 3, 4, 0},   {10, "long", 2, 4, 0},
      {12, "unsigned long", 3, 4, 0},  {13, "", 1, 4, 0},              {14, "float", 8, 4, 1},
      {15, "double", 8, 8, 2},         {16, "double", 8, 8, 2},        {17, "UNKNOWN", 13, 0, 0},
      {20, "void", 13, 0, 0},          {21, "bool", 19, 1, 0},         {24, "long long", 2, 8, 0},
      {25, "unsigned long long", 3, 8, 0}, {26, "UNKNOWN", 13, 0, 0}, {39, "UNKNOWN", 13, 0, 0},
  };
  for (const bool metaware : {false, true}) {
    // The setting must be in place before the types are created. The second pass creates them
    // again in the same program, so the pointers are fetched anew inside the loop.
    ELF_Settings().metaware = metaware;
    DWARF_CreatePredefinedTypes();
    for (const Slot& s : slots) {
      SCOPED_TRACE(std::to_string(s.slot) + (metaware ? " metaware" : ""));
      const TypeRecord* t = DWARF_PredefinedType(s.slot);
      std::string name = s.name;
      // The metaware layout differs in two slots: 25 becomes the signed long long and 26,
      // otherwise UNKNOWN, the unsigned one. Slot 24 stays long long in both.
      if (metaware && s.slot == 25) name = "long long";
      if (metaware && s.slot == 26) name = "unsigned long long";
      EXPECT_EQ(Name(t), name);
      // The numeric columns describe the plain layout, so they are skipped for the two slots whose
      // name was replaced above.
      if (name == s.name) {
        EXPECT_EQ(t->kind, s.kind);
        EXPECT_EQ(t->size, s.size);
        EXPECT_EQ(t->count, s.count);
      }
      EXPECT_EQ(t->flags & kTypeFlagBasic, kTypeFlagBasic);
      const TypeRecord* p = DWARF_PredefinedPointerType(s.slot);
      EXPECT_EQ(p->kind, 1);
      EXPECT_EQ(p->size, 4u);
      EXPECT_EQ(p->first, t);
      EXPECT_EQ(DWARF_PredefinedFunctionType(s.slot)->first, t);
    }
  }
  // From here on the table of the last pass, the metaware one, is examined. Slot 13 is the
  // nameless pointer and refers to void in slot 20.
  EXPECT_EQ(DWARF_PredefinedType(13)->first, DWARF_PredefinedType(20));
  EXPECT_EQ(DWARF_PointerSize(), 4u);
  const TypeRecord* vptr = DWARF_VirtualTablePointerType();
  EXPECT_EQ(vptr->kind, 1);
  const auto* member = static_cast<const TypeRecord*>(vptr->first);
  EXPECT_EQ(Name(member), "void (void::*)()");
  EXPECT_EQ(member->kind, 26);
  EXPECT_EQ(member->size, 8u);
  EXPECT_EQ(member->first, DWARF_DefaultFunctionType());
}

TEST_F(DwTypePreTest, FunctionTypesOfSubprogramsReuseWhatExists) {
  DWARF_CreatePredefinedTypes();
  TypeRecord s;
  s.kind = 6;
  s.size = 8;
  TypeRecord* structure = SYMLOAD_AddNamedType(s, "S", 1);
  TypeRecord decl;
  decl.kind = 31;
  TypeRecord* declaration = SYMLOAD_AddType(decl);
  // No return type and void count as the same thing: both give the default function type.
  EXPECT_EQ(DWARF_FunctionTypeOf(nullptr), DWARF_DefaultFunctionType());
  EXPECT_EQ(DWARF_FunctionTypeOf(DWARF_PredefinedType(20)), DWARF_DefaultFunctionType());
  EXPECT_EQ(DWARF_FunctionTypeOf(DWARF_PredefinedType(7)), DWARF_PredefinedFunctionType(7));
  // A record of kind 31 is handed back as it is, not wrapped in a further function type.
  EXPECT_EQ(DWARF_FunctionTypeOf(declaration), declaration);
  // A structure has no prepared function type, so a record of kind 11 is made with the return type
  // in first. Passing that record in again returns it unchanged.
  TypeRecord* f = DWARF_FunctionTypeOf(structure);
  EXPECT_EQ(f->kind, 11);
  EXPECT_EQ(f->first, structure);
  EXPECT_EQ(DWARF_FunctionTypeOf(f), f);
  TypeRecord* r = DWARF_MakeReferenceType(structure);
  EXPECT_EQ(r->kind, 20);
  EXPECT_EQ(r->size, 4u);
  EXPECT_EQ(r->first, structure);
}

TEST_F(DwTypePreTest, PackedLoadsKeepThePredefinedTypesInTheProgram) {
  // Packing has to be set before the types are created, because it decides where they are kept.
  ELF_Settings().packing = 1;
  SYMLOAD_InitTypeTable(0);
  DWARF_CreatePredefinedTypes();
  // The loader pool is emptied at every unit; the predefined types outlive it.
  std::uint32_t count = 0;
  SYMLOAD_TypeTableEntries(&count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DWARF_PredefinedType(7)->flags & kTypeFlagPooled, 0);
  // With packing a basic return type gets a function type of its own.
  EXPECT_NE(DWARF_FunctionTypeOf(DWARF_PredefinedType(7)), DWARF_PredefinedFunctionType(7));
}

}  // namespace
