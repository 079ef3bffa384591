// C++ expressions over the C++ type fixture: qualified and template type
// names, scoped names, member qualifiers, pointer-to-member types, and the
// names of a member function's class read as members of "this".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hllitem.h"
#include "hll/hllsym.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"

// Declared outside the unnamed namespace because the definition lies elsewhere; inside it, the
// name would have internal linkage and not link.
std::string HllDumpItems(const HllItemList* list);

namespace {

// What TestScope answers. SetUp resets both, so a test starts without a scope and no address
// carries over from the one before.
AddressValue g_scope{};
bool g_haveScope = false;
// The address is written even when the answer is false; the last test relies on this.
bool TestScope(AddressValue* out) {
  *out = g_scope;
  return g_haveScope;
}

class HllParseCppTest : public LoadTest {
 protected:
  // The previous scope provider is saved before TestScope replaces it, and HLL_CurrentContext
  // points to this fixture's context before HLL_ExprContextInit is called.
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    const std::string file = Fixture("dwarf/types-cpp.elf");
    ASSERT_EQ(Run("Data.LOAD.Elf \"" + file + "\""), "") << Message();
    provider_ = SYM_ScopeProvider();
    SYM_SetScopeProvider(&TestScope);
    g_scope = AddressValue{};
    g_haveScope = false;
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
  }
  // The expression context is freed while HLL_CurrentContext still points to it. The pointer is
  // then cleared because context_ dies with the fixture, and the saved provider goes back so that
  // later tests don't get TestScope.
  void TearDown() override {
    HLL_ExprContextFree();
    HLL_CurrentContext = nullptr;
    SYM_SetScopeProvider(provider_);
    SYM_Init();
    LoadTest::TearDown();
  }
  // Gives the item dump on success, or key, column and name on an error. The column is the offset
  // just behind the offending name: in "Rect::~Box" Box fills offsets 7 to 9, hence
  // "#hll_invdstr@10 Box". An unknown name is no error here; it is dumped with a leading "?".
  std::string Parse(const std::string& text) {
    std::snprintf(context_.text, sizeof context_.text, "%s", text.c_str());
    if (HLL_Try([&] { HLL_ExprParse(); })) return HllDumpItems(context_.items);
    return std::string(HLL_PendingErrorKey) + "@" + std::to_string(HLL_ErrorColumn) + " " + HLL_ErrorName;
  }
  SymScopeProvider provider_ = nullptr;
  HllContext context_;
};

struct Case {
  const char* text;
  const char* expected;
};

TEST_F(HllParseCppTest, QualifiedNamesTypesAndMemberPointers) {
  // Dumps are in prefix order, each operation before its operands, so the destructor name reads as
  // BITNOT applied to a scoped name. sizeof is already folded to a constant by the parser.
  static const Case kCases[] = {
      {"(geo::Shape *)0", "CAST(geo::Shape *) INT(int,0)"},
      {"geo::Shape", "TYPE(geo::Shape)"},
      {"geo::Shape::id", "SCOPED(geo::Shape,id)"},
      {"geo::Shape::*", "TYPE(int geo::Shape::*)"},
      {"int (geo::Shape::*)", "TYPE(int geo::Shape::*)"},
      {"int (geo::Shape::*)(int, char)", "TYPE(int (geo::Shape::*)())"},
      {"Rect::~Rect", "BITNOT SCOPED(Rect,Rect)"},
      {"Rect::~Box", "#hll_invdstr@10 Box"},
      {"Box<int>::value", "SCOPED(Box<int>,value)"},
      {"sizeof(Box<char>)", "INT(int,8)"},
      {"gValue::x", "SCOPED(gValue,x)"},
      {"gValue::x::y", "SCOPED(gValue::x,y)"},
      {"gValue::x::y::z", "##hll_syntax@15 z"},
      {"geo::Shape::id::x", "#hll_notclass@17 geo::Shape"},
      {"gRect.geo::Shape::id", "MEMBER(id) QUALIFY(geo::Shape) SYM(gRect)"},
      {"gRect.ns::id", "MEMBER(id) QNAME(ns) SYM(gRect)"},
      {"gRect.int::id", "##hll_syntax@9 int"},
      // Outside a member function "this" and member names name nothing.
      {"this", "?this"},
      {"w", "?w"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Parse(c.text), c.expected) << c.text;
}

TEST_F(HllParseCppTest, MembersOfTheClassOfAMemberFunctionAreMembersOfThis) {
  ASSERT_EQ(HLL_LanguageFlags() & 2u, 2u);
  // Inside geo::Rect::area.
  const SymbolRecord* area = SYM_ResolveSymbolPath("_ZNK3geo4Rect4areaEv");
  // Stops the test before area is dereferenced below.
  ASSERT_TRUE(area);
  g_scope = AddressValue{area->start, area->access};
  g_haveScope = true;
  // A leading "::" bypasses the members, so "::w" stays global although the class has a w. Names
  // that are no members still resolve as symbols, as gValue does.
  static const Case kCases[] = {
      {"this", "THIS"},
      {"w", "ARROW(w) THIS"},
      {"h * w + gValue", "ADD MUL ARROW(h) THIS ARROW(w) THIS SYM(gValue)"},
      {"id", "ARROW(id) THIS"},  // of the base class
      {"area()", "CALL[0] ARROW(area) THIS"},
      {"this->w", "ARROW(w) THIS"},
      {"::w", "GLOBAL(w)"},
      {"nothing", "?nothing"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Parse(c.text), c.expected) << c.text;
}

// A provider that answers false leaves no scope, whatever address it
// wrote: "this" and the members of the function's class name nothing.
TEST_F(HllParseCppTest, AProviderAnsweringFalseLeavesNoScope) {
  const SymbolRecord* area = SYM_ResolveSymbolPath("_ZNK3geo4Rect4areaEv");
  ASSERT_TRUE(area);
  // The same address that makes "this" known in the test above, so the false answer alone makes
  // the difference.
  g_scope = AddressValue{area->start, area->access};
  g_haveScope = false;
  static const Case kCases[] = {{"this", "?this"}, {"w", "?w"}};
  for (const Case& c : kCases) EXPECT_EQ(Parse(c.text), c.expected) << c.text;
}

}  // namespace
