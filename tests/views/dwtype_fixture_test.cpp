// Types of real programs (tests/symbols/fixtures/dwarf/types.c and types.cc,
// made by regen-types.sh) loaded with Data.LOAD.Elf and compared with the
// debugger's view of them kept beside the files (ptype/o): sizes, member
// offsets, bit fields, base classes, static members and enumerators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "tests/support/dwarf_types.h"
#include "tests/support/load_fixture.h"

namespace {

using dwtypes::Compare;
using dwtypes::Find;
using dwtypes::RefType;

std::vector<RefType> ReadReference(const std::string& file) {
  return dwtypes::ReadReference(LoadTest::Fixture("dwarf/" + file));
}

class DwTypeFixtureTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
};

TEST_F(DwTypeFixtureTest, CTypesOfANiosProgramAgreeWithTheDebugger) {
  const std::vector<RefType> reference = ReadReference("types-nios2.gdb");
  EXPECT_EQ(reference.size(), 7u);  // five structures and unions, two enumerations
  // The same types whatever the entry table and type pool options.
  for (const char* options : {"", " /PACK", " /FASTPACK", " /FASTGLOBTYPES"}) {
    SCOPED_TRACE(options);
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf/types-nios2.elf") + options), "") << Message();
    Compare(reference, [](const RefType& r) { return r.keyword + " " + r.name; });
  }
}

TEST_F(DwTypeFixtureTest, CppClassesAgreeWithTheDebugger) {
  const std::vector<RefType> reference = ReadReference("types-cpp.gdb");
  EXPECT_EQ(reference.size(), 6u);
  for (const char* options : {" /PACK", ""}) {
    SCOPED_TRACE(options);
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf/types-cpp.elf") + " /NoCODE" + options), "") << Message();
    Compare(
        reference,
        [](const RefType& r) {
          // Classes keep their own name; structures get their namespaces.
          return r.keyword == "class" ? r.name.substr(r.name.rfind("::") + 2) : r.name;
        },
        false);
  }
  const TypeRecord* rect = Find("Rect", 6);
  ASSERT_NE(rect, nullptr);
  ASSERT_TRUE(rect->flags & kTypeFlagClassHeader);
  const ClassHeader* h = SYM_ClassHeaderOf(rect->first);
  EXPECT_EQ(h->baseCount, 1);
  const auto* base = static_cast<const TypeMember*>(rect->first);
  EXPECT_EQ(base->type, Find("geo::Shape", 6));
  // The compiler's own constructors and destructor come with the methods.
  const MethodEntry* area = nullptr;
  for (std::uint16_t i = 0; i < h->methodCount; ++i)
    if (std::string(h->methods[i].name, h->methods[i].nameLength) == "area") area = &h->methods[i];
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->access & 0x04, 0x04);  // virtual
  EXPECT_EQ(area->vtableSlot, 0);
  ASSERT_NE(area->type, nullptr);
  EXPECT_EQ(area->type->kind, 11);
  const TypeRecord* shape = Find("geo::Shape", 6);
  EXPECT_EQ(SYM_ClassHeaderOf(shape->first)->vptrIndex, 0);
  // A virtual base: its entry is marked; the completion points it at the
  // member at its position (the virtual-table pointer) and adds nothing.
  const TypeRecord* derived = Find("VDerived", 6);
  ASSERT_NE(derived, nullptr);
  const auto* m = static_cast<const TypeMember*>(derived->first);
  EXPECT_EQ(m[0].type, Find("VBase", 6));
  EXPECT_EQ(m[0].access & 0x44, 0x44);
  EXPECT_EQ(SYM_ClassHeaderOf(derived->first)->extraSlots, 0);
  std::vector<std::string> added;
  for (std::uint32_t i = 0; i < derived->count; ++i)
    if (std::string(m[i].name, m[i].nameLength).rfind("__", 0) == 0) added.push_back(m[i].name);
  EXPECT_TRUE(added.empty());
  const std::uint16_t vptr = SYM_ClassHeaderOf(derived->first)->vptrIndex;
  ASSERT_LT(vptr, derived->count);
  EXPECT_EQ(std::string(m[vptr].name, m[vptr].nameLength), "_vptr.VDerived");
  EXPECT_EQ(m[0].bitPosition & 0xFFFF, vptr);
}

}  // namespace
