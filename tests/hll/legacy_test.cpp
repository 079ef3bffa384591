// The cfront/ARM, Green Hills, Metaware and GNU version 2 decoders: the
// documented cases of each style and hand-made names for the rules behind
// them; malformed names give no result.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "hll/demangle.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"

namespace {

// The values share bits: kGhs and kMetaware contain the kArm bit, and kGnuDot contains every bit
// of kGnuDollar, which contains kGnu. A check of one shared bit therefore matches several styles.
constexpr std::uint32_t kArm = 0x0001, kGhs = 0x0003, kGnu = 0x0010, kGnuDollar = 0x0030, kGnuDot = 0x0070,
                        kMetaware = 0x2001;

// The decoder reads its style and prefix from settings reached through functions, so they outlive
// a test. Resetting on both sides keeps a test from inheriting or leaving behind a changed style.
class LegacyDemangleTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    SYM_DemangleSettings() = SymDemangleSettings{};
    SYM_NameSettings().prefix = 0;
  }
};

std::string Result(const char* text) {
  if (!text) return "<none>";
  EXPECT_EQ(static_cast<std::size_t>(DemangledLength), std::strlen(text));
  return text;
}

// args goes straight to HLL_DemangleSymbol: with 0 "foo__Fi" gives "foo(int)", with -1 the
// parameter list is left out and the result is "foo".
struct SymbolCase {
  std::uint32_t style;
  const char* name;
  int args;
  const char* text;
};

void Check(const SymbolCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const SymbolCase& c = cases[i];
    // One table mixes styles, so the style has to be set again for each row before its decode.
    SYM_DemangleSettings().style = c.style;
    EXPECT_EQ(Result(HLL_DemangleSymbol(c.name, c.args)), c.text) << c.name << " style " << c.style << " args " << c.args;
  }
}

// The documented examples of each style.
TEST_F(LegacyDemangleTest, DocumentedExamples) {
  // ARM puts "F" before the parameters, GNU lets them follow the class directly: "bar__3FooFPc" is
  // length 3, "Foo", then Pc for "char *", while "bar__3Fooi" goes from "Foo" straight to "i". In
  // "t3Bar1i5" the 1 counts the template arguments, "i" is the type and 5 its value. A plain name
  // such as "main" gives no result in each style listed.
  const SymbolCase cases[] = {
      {kArm, "foo__Fi", 0, "foo(int)"},
      {kArm, "foo__Fi", -1, "foo"},
      {kArm, "bar__3FooFPc", 0, "Foo::bar(char *)"},
      {kArm, "__ct__3FooFv", 0, "Foo::Foo()"},
      {kArm, "__dt__3FooFv", 0, "Foo::~Foo()"},
      {kArm, "__pl__3FooFRC3Foo", 0, "Foo::operator+(Foo &)"},
      {kArm, "__nw__3FooFUi", 0, "Foo::operator new(unsigned int)"},
      {kArm, "__vtbl__3Foo", 0, "Foo::__vtbl"},
      {kGnu, "bar__3Fooi", 0, "Foo::bar(int)"},
      {kGnu, "bar__C3Foo", 0, "Foo::bar()"},
      {kGnu, "__3Foo", 0, "Foo::Foo()"},
      {kGnu, "op$plus__3Fooi", 0, "Foo::operator+(int)"},
      {kGnu, "op$assign_plus__3Fooi", 0, "Foo::operator+=(int)"},
      {kGnu, "foo__H1Zi_i", 0, "foo<int>(int)"},
      {kGnu, "foo__Ft3Bar1i5", 0, "foo(Bar<int=5>)"},  // the type t3Bar1i5 as a parameter
      {kGnuDollar, "_$_3Foo", 0, "Foo::~Foo()"},
      {kGnuDollar, "_3Foo$count", 0, "Foo::count"},
      {kGnuDollar, "$t", 0, "this"},
      {kGnuDollar, "_vt$3Foo", 0, "Foo::_vt$"},
      {kGnuDot, "_3Foo.count", 0, "Foo::count"},
      {kGnuDot, "3Foo.count", 0, "Foo::count"},
      {kArm, "return of foo__Fi", 0, "return of foo(int)"},
      {kArm, "main", 0, "<none>"},
      {kGhs, "main", 0, "<none>"},
      {kGnu, "main", 0, "<none>"},
      {kGnuDollar, "main", 0, "<none>"},
      {kGnuDot, "main", 0, "<none>"},
      {kMetaware, "main", 0, "<none>"},
  };
  Check(cases, std::size(cases));
}

// Hand-made names for the rules behind the examples.
TEST_F(LegacyDemangleTest, HandMadeNames) {
  // Back-references count parameters from 1: in "f__FiPcT1" T1 repeats the first type, int, and in
  // "f__FiN21" N21 means two more copies of type 1. Q2 announces two length-prefixed components,
  // and a constructor takes the last one as its name. In "12Foo__tm__2_i" the 12 covers the whole
  // coded class name and the 2 covers "_i"; Z1Z then refers to template argument 1. With three
  // underscores, as in "foo___3Bar", the first one stays with the name.
  const SymbolCase cases[] = {
      // ARM.
      {kArm, "__apl__3FooFi", 0, "Foo::operator+=(int)"},
      {kArm, "__op__i__3FooFv", 0, "Foo::operator int()"},
      {kArm, "f__Q2_1A1BFi", 0, "A::B::f(int)"},
      {kArm, "__ct__Q2_1A1BFv", 0, "A::B::B()"},
      {kArm, "__dt__Q2_1A1BFv", 0, "A::B::~B()"},
      {kArm, "f__FiPcT1", 0, "f(int,char *,int)"},
      {kArm, "f__FiN21", 0, "f(int,int,int)"},
      {kArm, "f__FPFi_vA10_i", 0, "f(void (*)(int),int [10])"},
      {kArm, "f__FiPce", 0, "f(int,char *,...)"},
      {kArm, "f__FScUlCd", 0, "f(signed char,unsigned long,double)"},
      {kArm, "f__3FooSFv", 0, "Foo::f()"},
      {kArm, "f__3FooCFv", 0, "Foo::f()"},
      {kArm, "get__12Foo__tm__2_iFv", 0, "Foo<int>::get()"},
      {kArm, "get__12Foo__tm__2_iFZ1Z", 0, "Foo<int>::get(int)"},
      {kArm, "f__FM3FooFi_vO3Foo_i", 0, "f(void (Foo::)(int),int (Foo::))"},
      {kGhs, "get__12Foo__pt__2_iFv", 0, "Foo<int>::get()"},
      // GNU.
      {kGnu, "__3Fooi", 0, "Foo::Foo(int)"},
      {kGnu, "type$i__3Foo", 0, "Foo::operator int()"},
      {kGnu, "foo__Ft3Bar1Zc", 0, "foo(Bar<char>)"},
      {kGnu, "get__t3Bar1Zi", 0, "Bar<int>::get()"},
      {kGnu, "__t3Bar1Zi", 0, "Bar<int>::Bar()"},
      {kGnu, "bar__Q23Foo3Bari", 0, "Foo::Bar::bar(int)"},
      {kGnu, "bar__3FooR3FooT1", 0, "Foo::bar(Foo &,Foo &)"},
      {kGnu, "foo___3Bar", 0, "Bar::foo_()"},
      {kGnu, "f__Fv", 0, "f()"},
      {kGnu, "f__FifXiL1_5", 0, "f(int,float,int=5)"},
      {kGnu, "Foo$count", 0, "Foo::count"},
      // An operator name missing from the table is no special name.
      {kGnu, "op$nosuch__3Foo", 0, "Foo::op$nosuch()"},
      // GNU with the "$" joiner.
      {kGnuDollar, "_$_3Foo", -1, "Foo::~Foo"},
      {kGnuDollar, "__pl__3Fooi", 0, "Foo::operator+(int)"},
      {kGnuDollar, "op$assign_pl__3Fooi", 0, "Foo::operator+=(int)"},
      // GNU with the "." joiner.
      {kGnuDot, "_._3Foo", 0, "Foo::~Foo()"},
      {kGnuDot, "_vt.3Foo", 0, "Foo::_vt."},
      {kGnuDot, "3Foo", 0, "<none>"},
      // Metaware.
      {kMetaware, "get__ti_3BarFv", 0, "Bar<int>::get()"},
      {kMetaware, "__ct__ti,c_3BarFv", 0, "Bar<int,char>::Bar<int,char>()"},
  };
  Check(cases, std::size(cases));
}

TEST_F(LegacyDemangleTest, MalformedNamesGiveNoResult) {
  // A fault anywhere rejects the whole name; no partly decoded text comes back. In "bar__9FooFi"
  // the 9 asks for nine characters but only the five of "FooFi" remain. The last row opens
  // function pointers inside one another many levels deep and never reaches a "_" with a return
  // type.
  const SymbolCase cases[] = {
      {kArm, "bar__9FooFi", 0, "<none>"},         // a length past the end
      {kArm, "bar__3Fo", 0, "<none>"},            // cut short
      {kArm, "f__FT5", 0, "<none>"},              // a back-reference beyond the table
      {kArm, "f__FT99_", 0, "<none>"},
      {kArm, "f__FiN95", 0, "<none>"},
      {kArm, "f__Q0_1AFv", 0, "<none>"},          // a bad Q count
      {kArm, "f__Q9_1A1BFv", 0, "<none>"},        // fewer components than counted
      {kArm, "f__3FooFA12", 0, "<none>"},         // an array without "_"
      {kArm, "f__3FooFi@", 0, "<none>"},          // an unknown code
      {kArm, "__ct__", 0, "<none>"},
      {kArm, "__", 0, "<none>"},
      {kArm, "f__FZ1Z", 0, "<none>"},             // no template argument recorded
      {kGnu, "foo__H9Zi_i", 0, "<none>"},
      {kGnu, "foo__t3Bar1i", 0, "<none>"},        // a template value missing
      {kGnuDot, "4Foo.x", 0, "<none>"},           // no "." after the length
      {kArm, "f__FPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFPFi", 0, "<none>"},
  };
  Check(cases, std::size(cases));
}

TEST_F(LegacyDemangleTest, MoreThanThirtyRememberedTypes) {
  SYM_DemangleSettings().style = kArm;
  // 40 parameters: the first 29 after "void" are remembered.
  std::string name = "f__F";
  std::string expected = "f(";
  for (int i = 0; i < 40; ++i) {
    name += "i";
    expected += i ? ",int" : "int";
  }
  // A one-digit reference needs no closing mark. T9 is within the remembered types, so it adds a
  // 41st "int".
  EXPECT_EQ(Result(HLL_DemangleSymbol((name + "T9").c_str(), 0)), expected + ",int)");
  // A longer index ends in "_". Parameter 35 is in the name but was not remembered, so the
  // reference fails and takes the whole name with it.
  EXPECT_EQ(Result(HLL_DemangleSymbol((name + "T35_").c_str(), 0)), "<none>");
}

TEST_F(LegacyDemangleTest, ResultThatWouldNotFitGivesNoResult) {
  SYM_DemangleSettings().style = kGnu;
  // name$member of the plain GNU style: name::member.
  const auto name = [](std::size_t n) { return std::string(n, 'a') + "$b"; };
  // "$b" becomes "::b", so n characters give n + 3: 4092 makes 4095, the longest accepted text,
  // and 4093 would make 4096. The temporary string lives until the end of the full expression,
  // which keeps the c_str() pointer valid during the call.
  EXPECT_EQ(Result(HLL_DemangleSymbol(name(4092).c_str(), 0)).size(), 4095u);
  EXPECT_EQ(Result(HLL_DemangleSymbol(name(4093).c_str(), 0)), "<none>");
  // "return of " counts toward the same limit: 10 + 4082 + 3 is 4095.
  EXPECT_EQ(Result(HLL_DemangleSymbol(("return of " + name(4082)).c_str(), 0)).size(), 4095u);
  EXPECT_EQ(Result(HLL_DemangleSymbol(("return of " + name(4083)).c_str(), 0)), "<none>");
}

TEST_F(LegacyDemangleTest, SymbolPrefixCharacterBeforeTheSpecialNames) {
  SYM_DemangleSettings().style = kArm;
  SYM_NameSettings().prefix = '.';
  EXPECT_EQ(Result(HLL_DemangleSymbol(".__pl__3FooFi", 0)), "Foo::operator+(int)");
  // With "_" as prefix only the first of the three underscores is dropped; the other two must
  // remain, since they begin "__ct".
  SYM_NameSettings().prefix = '_';
  EXPECT_EQ(Result(HLL_DemangleSymbol("___ct__3FooFv", 0)), "Foo::Foo()");
}

// Unlike a symbol, a type name has no member or parameter part, and text after the coded piece is
// kept, as the " *" row shows. A name with nothing to decode in the current style gives no result
// instead of a copy.
TEST_F(LegacyDemangleTest, TypeNames) {
  struct Case {
    std::uint32_t style;
    const char* name;
    const char* text;
  } cases[] = {
      {kArm, "Foo__tm__2_i", "Foo<int>"},
      {kGhs, "Foo__pt__2_i", "Foo<int>"},
      {kArm, "Foo__tm__4_iPc", "Foo<int,char *>"},
      {kArm, "__Q2_3Foo3Bar", "Foo::Bar"},
      {kArm, "Foo__tm__2_i *", "Foo<int> *"},
      {kArm, "Foo__tm__2_", "Foo__tm__2_"},  // no types: copied as it is
      {kArm, "Foo", "<none>"},
      {kGnu, "Foo__tm__2_i", "<none>"},
      {0x4000, "Foo__tm__2_i", "<none>"},
  };
  for (const Case& c : cases) {
    SYM_DemangleSettings().style = c.style;
    EXPECT_EQ(Result(HLL_DemangleTypeName(c.name, -1)), c.text) << c.name << " style " << c.style;
  }
}

TEST_F(LegacyDemangleTest, OperatorNamesInPlace) {
  struct Case {
    std::uint32_t style;
    const char* name;
    const char* text;
  } cases[] = {
      {kArm, "__pl", "operator+"},
      {kArm, "__apl", "operator+="},
      {kArm, "__nw", "operator new"},
      {kArm, "__op__i", "operator int"},
      {kArm, "__ct", "__ct"},
      {kArm, "count", "count"},
      {kGnu, "op$assign_plus", "operator+="},
      {kGnu, "type$i", "operator int"},
      {kGnuDollar, "op$plus", "op$plus"},  // the "$" table has no named rows
      {kGnuDollar, "op$pl", "operator+"},
  };
  for (const Case& c : cases) {
    SYM_DemangleSettings().style = c.style;
    // The decoder replaces the name inside this buffer, so it needs room for the longer text as
    // well as the original: "__nw" grows from 4 to 12 characters.
    char buffer[64] = {};
    std::strcpy(buffer, c.name);
    // The return value is the length of the text now in the buffer. A name that is no operator,
    // such as "count" or "__ct", keeps its text and its length.
    const int n = HLL_DemangleOperatorName(buffer, static_cast<int>(std::strlen(c.name)), sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.text) << c.name;
  }
  // A decoded text that would not fit leaves the name alone.
  SYM_DemangleSettings().style = kArm;
  char small[6] = "__nw";
  // "operator new" needs 12 characters and a terminator, but the buffer holds 6, so the old length
  // 4 comes back and no shortened text is written.
  EXPECT_EQ(HLL_DemangleOperatorName(small, 4, sizeof small), 4);
  EXPECT_STREQ(small, "__nw");
}

}  // namespace
