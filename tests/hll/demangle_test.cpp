// Demangling by style: the Itanium names through libiberty, the entries'
// common rules and the settings of the symbol layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hll/demangle.h"
#include "hll/hllinstall.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"

namespace {

// Checks demangling through the HLL entries and through the symbol layer's settings. Those
// settings are global, so the fixture restores them both before and after each test, and a test
// picks its style before it asks for a name. Symbol turns the result into a string that can be
// compared, with a marker for a null result.
class DemangleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SYM_DemangleSettings() = SymDemangleSettings{};
    SYM_NameSettings().prefix = 0;
  }
  void TearDown() override {
    SYM_DemangleSettings() = SymDemangleSettings{};
    SYM_NameSettings().prefix = 0;
  }
  static void Style(std::uint32_t style) { SYM_DemangleSettings().style = style; }
  // The result as a text; "<none>" for no result.
  static std::string Symbol(const char* name, int args) {
    const char* text = HLL_DemangleSymbol(name, args);
    if (!text) return "<none>";
    // DemangledLength belongs to the latest call, so it is compared with the text before another
    // name is demangled.
    EXPECT_EQ(static_cast<std::size_t>(DemangledLength), std::strlen(text));
    return text;
  }
};

TEST_F(DemangleTest, ItaniumNamesAsLibibertyShowsThem) {
  Style(kDemangleItanium);
  struct Case {
    const char* name;
    // With 0 the parameter list is shown, with -1 it is left out: the same name gives
    // "foo::bar(int)" or "foo::bar".
    int args;
    const char* text;
  } cases[] = {
      {"_ZN3foo3barEi", 0, "foo::bar(int)"},
      {"_ZN3foo3barEi", -1, "foo::bar"},
      {"__ZN3foo3barEi", 0, "foo::bar(int)"},  // a symbol prefix "_"
      {"_ZSt4cout", 0, "std::cout"},
      {"_ZNKSt6vectorIiSaIiEE4sizeEv", 0, "std::vector<int, std::allocator<int> >::size() const"},
      {"_ZNSsC1ERKSs", -1, "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string"},
      {"return of _ZN3foo3barEi", 0, "return of foo::bar(int)"},
      {"main", 0, "<none>"},
      {"___ZN3foo3barEi", 0, "<none>"},
      {"_Z", 0, "<none>"},
      {"_ZN3foo3bar", 0, "<none>"},  // cut short
      {"_ZN999foo3barEi", 0, "<none>"},  // a length past the end
      {"", 0, "<none>"},
  };
  // Besides whole names, the table covers one extra leading underscore, which is accepted, two,
  // which are not, and text in front of the mangled name, which is kept.
  for (const Case& c : cases) EXPECT_EQ(Symbol(c.name, c.args), c.text) << c.name << " args " << c.args;
}

TEST_F(DemangleTest, NullNameGivesNoResultInEveryStyle) {
  // The null checks and the plain name "main" run under every style, so no style may rely on
  // another one's handling of them.
  for (std::uint32_t style : {0x0001u, 0x0003u, 0x0010u, 0x0030u, 0x0070u, 0x2001u, 0x4000u}) {
    Style(style);
    EXPECT_EQ(HLL_DemangleSymbol(nullptr, 0), nullptr);
    EXPECT_EQ(HLL_DemangleTypeName(nullptr, -1), nullptr);
    EXPECT_EQ(Symbol("main", 0), "<none>") << style;
  }
}

TEST_F(DemangleTest, StyleNamesOfTheStateText) {
  struct Case {
    std::uint32_t style;
    const char* text;
  } cases[] = {{0x0001, " (ARM)"},   {0x0003, " (GREENHILLS)"}, {0x0010, " (GCC)"},   {0x0030, " (GCC2$)"},
               {0x0070, " (GCC2.)"}, {0x2001, " (METAWARE)"},   {0x4000, " (IA64)"}};
  // The expected texts begin with a space.
  for (const Case& c : cases) EXPECT_STREQ(HLL_DemangleStyleName(c.style), c.text) << c.style;
}

TEST_F(DemangleTest, EnableSetsTheSwitchAndTheResetClearsTheSettings) {
  HLL_InstallServices();
  Style(kDemangleItanium);
  // The value differs from the default of -1, so the check after the reset shows that it was
  // really restored.
  SYM_DemangleSettings().args = 0;
  // Installing the services and choosing a style do not switch demangling on by themselves.
  EXPECT_FALSE(SYM_DemanglingOn());
  SYM_EnableDemangling(true);
  EXPECT_TRUE(SYM_DemanglingOn());
  int length = 0;
  const char* text = SYM_Demangler().symbol("_ZN3foo3barEi", 0, &length);
  ASSERT_NE(text, nullptr);
  // The string is built from the reported length, so a wrong length fails the comparison even if
  // the text is right.
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), "foo::bar(int)");
  // Resetting the database also switches demangling off and brings back style 0x0001.
  SYMLOAD_ResetDatabase();
  EXPECT_FALSE(SYM_DemanglingOn());
  EXPECT_EQ(SYM_DemangleSettings().style, 0x0001u);
  EXPECT_EQ(SYM_DemangleSettings().args, -1);
  // Demangling can be switched on again after a reset without installing the services a second
  // time.
  HLL_EnableDemangling();
  EXPECT_TRUE(SYM_DemanglingOn());
}

}  // namespace
