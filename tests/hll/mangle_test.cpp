// Lookup names of typed C++ names: the candidate table by style.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hll/demangle.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"

namespace {

// A slot as "text/length" (the text read up to its terminator), "END" for
// the end mark and "-" for an empty slot.
std::string SlotText(int slot) {
  const LookupCandidate& c = SYM_LookupNames().slot[slot];
  if (!c.text) return "-";
  if (c.text == kLookupEndMark) return "END";
  return std::string(c.text) + "/" + std::to_string(c.length);
}

class MangleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SYM_DemangleSettings() = SymDemangleSettings{};
    SYM_NameSettings().prefix = 0;
  }
  void TearDown() override {
    SYM_DemangleSettings() = SymDemangleSettings{};
    SYM_NameSettings().prefix = 0;
  }
};

struct LookupCase {
  std::uint32_t style;
  char prefix;
  const char* typed;
  int first;
  std::vector<std::string> slots;  // from the first slot on, up to the end
  bool parameterList;
  bool qualified;
};

TEST_F(MangleTest, CandidatesByStyle) {
  const LookupCase cases[] = {
      // Itanium.
      {0x4000, 0, "ns::f", 4,
       {"_ZN2ns1f/8", "__ZN2ns1f/9", "_ZNK2ns1f/9", "__ZNK2ns1f/10", "_ZNV2ns1f/9", "__ZNV2ns1f/10", "END"},
       false, true},
      {0x4000, 0, "Foo::Foo", 4, {"_ZN3FooC/8", "__ZN3FooC/9"}, false, true},
      {0x4000, 0, "Foo::~Foo", 4, {"_ZN3FooD/8", "__ZN3FooD/9"}, false, true},
      {0x4000, 0, "Foo::operator+=(int)", 4, {"_ZN3FoopL/9", "__ZN3FoopL/10"}, true, true},
      // The template arguments follow the class name: the prefix to search
      // (the length) ends there, the text runs on.
      {0x4000, 0, "Foo<int>::get", 4, {"_ZN3Foo3get/7", "__ZN3Foo3get/8", "_ZNK3Foo3get/8", "__ZNK3Foo3get/9"}, false, true},
      {0x4000, 0, "main", 0, {"main/4", "_main/5", "_ZN4main/8", "__ZN4main/9", "_Z4main/7", "__Z4main/8", "-"},
       false, false},
      {0x4000, '.', "main(int)", 0, {"main/4", ".main/5", "_ZN4main/8", "._ZN4main/9"}, true, false},
      // An operator the table does not hold: the whole text as typed.
      {0x4000, 0, "Foo::operator int", 0,
       {"Foo::operator int/17", "_Foo::operator int/18", "Foo::operator int/19", "_Foo::operator int/20", "-"},
       false, true},
      // Plain names in the other styles.
      {0x0001, 0, "main", 0, {"main/4", "_main/5", "main/6", "_main/7", "-"}, false, false},
      {0x0010, 0, "main", 0, {"main/4", "_main/5", "main/6", "_main/7", "-"}, false, false},
  };
  for (const LookupCase& c : cases) {
    SYM_DemangleSettings().style = c.style;
    SYM_NameSettings().prefix = c.prefix;
    const int first = HLL_MangleLookupName(c.typed);
    EXPECT_EQ(first, c.first) << c.typed;
    for (std::size_t i = 0; i < c.slots.size(); ++i)
      EXPECT_EQ(SlotText(first + static_cast<int>(i)), c.slots[i]) << c.typed << " style " << c.style << " slot " << first + i;
    EXPECT_EQ(SYM_LookupNames().parameterList, c.parameterList) << c.typed;
    EXPECT_EQ(SYM_LookupNames().qualified, c.qualified) << c.typed;
  }
}

}  // namespace
