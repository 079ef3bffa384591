// Lookup names of typed C++ names: the candidate table by style.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hll/demangle.h"
#include "hll/demangleint.h"
#include "symbols/symdemangle.h"
#include "symbols/symindex.h"

namespace {

// A slot as "text/length" (the text read up to its terminator), "END" for
// the end mark and "-" for an empty slot.
std::string SlotText(int slot) {
  // The table is shared and rewritten by HLL_MangleLookupName, so a slot shows the outcome of the
  // latest call.
  const LookupCandidate& c = SYM_LookupNames().slot[slot];
  if (!c.text) return "-";
  // The end mark is recognised by its address, not its characters, so this test must come before
  // the slot is read as ordinary text.
  if (c.text == kLookupEndMark) return "END";
  // The length is shown separately because it need not match the text: "3Foo.count/4" counts only
  // "3Foo", and "main/6" counts two more than the four letters.
  return std::string(c.text) + "/" + std::to_string(c.length);
}

// The settings are reset around each test, but the candidate table is not. A test that reads slots
// has to call HLL_MangleLookupName first.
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

// first is the expected return value, the index where the candidates begin; the rows use 0, 2 and
// 4. Only the listed slots are compared, so a row without "END" or "-" at its end says nothing
// about the slots after it.
struct LookupCase {
  std::uint32_t style;
  char prefix;
  const char* typed;
  int first;
  std::vector<std::string> slots;  // from the first slot on, up to the end
  // True once the typed name has parentheses for parameters, even empty ones as in
  // "Foo::get<int>()". The "()" of "operator()" is part of the name and does not count by itself.
  bool parameterList;
  bool qualified;
};

TEST_F(MangleTest, CandidatesByStyle) {
  // Most candidates come in pairs, plain and with one more character in front: the configured
  // prefix, or "_" when none is set. For "ns::f" the Itanium text is "_ZN", "2ns" and "1f", 8
  // characters, followed by the const (K) and volatile (V) forms. It has no closing "E", so it is
  // the beginning of a symbol, not a whole one. Likewise "_ZN3FooC" stops before the digit that
  // tells constructor variants apart, and ARM's "__op_" before the target type.
  const LookupCase cases[] = {
      // Itanium.
      {0x4000, 0, "ns::f", 4,
       {"_ZN2ns1f/8", "__ZN2ns1f/9", "_ZNK2ns1f/9", "__ZNK2ns1f/10", "_ZNV2ns1f/9", "__ZNV2ns1f/10", "END"},
       false, true},
      {0x4000, 0, "Foo::Foo", 4, {"_ZN3FooC/8", "__ZN3FooC/9"}, false, true},
      {0x4000, 0, "Foo::~Foo", 4, {"_ZN3FooD/8", "__ZN3FooD/9"}, false, true},
      {0x4000, 0, "Foo::operator+=(int)", 4, {"_ZN3FoopL/9", "__ZN3FoopL/10"}, true, true},
      // A class with template arguments ends the prefix.
      {0x4000, 0, "Foo<int>::get", 4, {"_ZN3Foo/7", "__ZN3Foo/8", "_ZNK3Foo/8", "__ZNK3Foo/9"}, false, true},
      // Templates: the name without its arguments.
      {0x4000, 0, "Foo::get<int>()", 4, {"_ZN3Foo3get/11"}, true, true},
      {0x4000, 0, "max<int>(int, int)", 0, {"max<int>/8", "_max<int>/9", "_ZN3max/7", "__ZN3max/8", "_Z3max/6"},
       true, false},
      {0x4000, 0, "main", 0, {"main/4", "_main/5", "_ZN4main/8", "__ZN4main/9", "_Z4main/7", "__Z4main/8", "-"},
       false, false},
      {0x4000, '.', "main(int)", 0, {"main/4", ".main/5", "_ZN4main/8", "._ZN4main/9"}, true, false},
      // An operator the table does not hold: the whole text as typed.
      {0x4000, 0, "Foo::operator int", 0,
       {"Foo::operator int/17", "_Foo::operator int/18", "Foo::operator int/19", "_Foo::operator int/20", "-"},
       false, true},
      // ARM.
      {0x0001, 0, "Foo::bar", 4, {"bar__3Foo/9", "_bar__3Foo/10", "END"}, false, true},
      {0x0001, 0, "Foo::~Foo", 4, {"__dt__3Foo/10", "___dt__3Foo/11", "END"}, false, true},
      {0x0001, 0, "Foo::Foo", 4, {"__ct__3Foo/10"}, false, true},
      {0x0001, 0, "Foo::operator+=", 4, {"__apl__3Foo/11"}, false, true},
      {0x0001, 0, "Foo::operator int", 4, {"__op_/5", "___op_/6", "END"}, false, true},
      {0x0001, 0, "Foo::operator()(int)", 4, {"__cl__3Foo/10"}, true, true},
      {0x0001, 0, "Foo::operator<(int)", 4, {"__lt__3Foo/10"}, true, true},
      {0x0001, 0, "Foo::operator new", 4, {"__nw__3Foo/10"}, false, true},
      {0x0001, 0, "Foo<int>::get", 4, {"get__/5", "_get__/6", "END"}, false, true},
      {0x0001, 0, "foo(int)", 2, {"foo__/5", "_foo__/6", "-"}, true, false},
      {0x0001, 0, "foo<int>", 2, {"foo__tm__/9", "_foo__tm__/10", "-"}, false, false},
      {0x0003, 0, "foo<int>", 2, {"foo__pt__2_/11"}, false, false},
      // GNU with the "." joiner.
      {0x0070, 0, "Foo::count", 4,
       {"count__3Foo/11", "_count__3Foo/12", "3Foo.count/4", "_3Foo.count/5", "count__C3Foo/12",
        "_count__C3Foo/13", "END"},
       false, true},
      // GNU with the "$" joiner and plain GNU.
      {0x0030, 0, "Foo::count", 4,
       {"count__3Foo/11", "_count__3Foo/12", "_3Foo$count/5", "__3Foo$count/6", "___3Foo$count/7",
        "count__C3Foo/12", "_count__C3Foo/13", "END"},
       false, true},
      {0x0010, 0, "Foo::count", 4,
       {"count__3Foo/11", "_count__3Foo/12", "Foo$count/3", "_Foo$count/4", "count__C3Foo/12",
        "_count__C3Foo/13", "END"},
       false, true},
      {0x0030, 0, "Foo::~Foo", 4, {"_$_3Foo/7", "__$_3Foo/8", "_$_C3Foo/8", "__$_C3Foo/9", "END"}, false, true},
      {0x0070, 0, "Foo::~Foo", 4, {"_._3Foo/7"}, false, true},
      {0x0030, 0, "Foo::operator+", 4, {"__pl__3Foo/10", "___pl__3Foo/11", "__pl__C3Foo/11"}, false, true},
      {0x0010, 0, "Foo::operator+", 4, {"op$convert__3Foo/16"}, false, true},
      {0x0010, 0, "Foo::Foo(int)", 4, {"__3Foo/6", "___3Foo/7", "__C3Foo/7"}, true, true},
      {0x0030, 0, "Foo<int>::get", 4, {"get__/5"}, false, true},
      {0x0030, 0, "foo<int>", 2, {"/0", "_/1", "-"}, false, false},
      // Plain names in the other styles.
      {0x0001, 0, "main", 0, {"main/4", "_main/5", "main/6", "_main/7", "-"}, false, false},
      {0x0010, 0, "main", 0, {"main/4", "_main/5", "main/6", "_main/7", "-"}, false, false},
  };
  for (const LookupCase& c : cases) {
    SYM_DemangleSettings().style = c.style;
    SYM_NameSettings().prefix = c.prefix;
    // Style and prefix must be set before this call, because the candidates are built from them
    // here.
    const int first = HLL_MangleLookupName(c.typed);
    EXPECT_EQ(first, c.first) << c.typed;
    // Slots are counted from the returned index, not from c.first, so a wrong start is reported
    // once and the texts are still compared.
    for (std::size_t i = 0; i < c.slots.size(); ++i)
      EXPECT_EQ(SlotText(first + static_cast<int>(i)), c.slots[i]) << c.typed << " style " << c.style << " slot " << first + i;
    EXPECT_EQ(SYM_LookupNames().parameterList, c.parameterList) << c.typed;
    EXPECT_EQ(SYM_LookupNames().qualified, c.qualified) << c.typed;
  }
}

// Decoding has a lasting effect here: the character after the Q count is remembered and used when
// later names are built.
TEST_F(MangleTest, ArmQualifiedNamesRepeatTheLastQualifierSeparator) {
  SYM_DemangleSettings().style = 0x0001;
  for (const char* seen : {"f__Q2_1A1BFv", "f__Q2B1A1BFv"}) {
    // The decode must succeed before the lookup, or the separator under test is never recorded;
    // hence the fatal check. Index 5 of "f__Q2_1A1BFv" is the "_", and of the second name the "B".
    ASSERT_NE(HLL_DemangleSymbol(seen, 0), nullptr) << seen;
    EXPECT_EQ(HLL_MangleLookupName("A::B::f"), 4);
    EXPECT_EQ(SlotText(4), std::string("f__Q2") + seen[5] + "1A1B/10");
  }
  // The class part stops at the first component with template arguments.
  HLL_MangleLookupName("A::B<int>::C::f");
  // The count 3 still covers A, B and C although only "1A" is written. The "B" after it is the
  // separator left by the last pass of the loop, so a decode added in between could change this
  // text.
  EXPECT_EQ(SlotText(4), "f__Q3B1A/8");
}

// The template column shows three outcomes for "Foo<int>": ARM-like styles write a longer stem
// ("Foo__tm__" is 9, "Foo__pt__2_" is 11) and set the flag, the two GNU joiner styles give length
// 0 and set it, and the others keep all 8 characters with the flag clear.
TEST_F(MangleTest, MemberAndTemplateNames) {
  struct Case {
    std::uint32_t style;
    const char* text;
    const char* member;  // with class "Foo" and member "count"
    int templateLength;
    bool templateFlag;
  } cases[] = {
      {0x0070, "Foo<int>", "3Foo.count", 0, true},
      {0x0030, "Foo<int>", "__3Foo$count", 0, true},
      {0x0010, "Foo<int>", "Foo$count", 8, false},
      {0x0001, "Foo<int>", "count__3Foo", 9, true},
      {0x0003, "Foo<int>", "count__3Foo", 11, true},
      {0x4000, "Foo<int>", "Foo::count", 8, false},
  };
  for (const Case& c : cases) {
    SYM_DemangleSettings().style = c.style;
    // No size is passed with this buffer, so it must be large enough for whatever the calls write.
    char out[4096];
    EXPECT_EQ(HLL_MangleMemberName(out, "Foo", "count"), static_cast<int>(std::strlen(c.member)));
    EXPECT_STREQ(out, c.member) << c.style;
    // The flag stays set until cleared: without this call the plain GNU row, which expects false,
    // would see the true left by the row before it.
    HLL_MangleLookupName("x");  // clears the template flag
    EXPECT_EQ(HLL_MangleTemplateName(out, c.text, 8), c.templateLength) << c.style;
    EXPECT_EQ(HLL_TemplateFlag(), c.templateFlag) << c.style;
  }
  SYM_DemangleSettings().style = 0x0001;
  char out[4096];
  // A class that already starts with "__" is appended as it stands, where a plain "Foo" would get
  // its length in front.
  HLL_MangleMemberName(out, "__Q2_1A1B", "x");
  EXPECT_STREQ(out, "x__Q2_1A1B");
  // A "<" at the end is no template.
  HLL_MangleLookupName("x");
  // The result 8 is the length of "operator" without the "<".
  EXPECT_EQ(HLL_MangleTemplateName(out, "operator<", 9), 8);
  EXPECT_FALSE(HLL_TemplateFlag());
}

// The text is what follows the word "operator", so " new" keeps its space. Several codes can share
// one text: plain GNU decodes "plus" to "+" too, yet the search returns "convert", which comes
// earlier in code order.
TEST_F(MangleTest, OperatorTextsByStyle) {
  struct Case {
    std::uint32_t style;
    const char* text;
    const char* code;
  } cases[] = {
      {0x0001, "+=", "apl"}, {0x0001, "*=", "aml"},      {0x0001, " new", "nw"},   {0x0010, "+", "convert"},
      {0x0010, "*", "indirect"}, {0x0010, "&", "addr"}, {0x0030, "&", "ad"},      {0x0070, "=", nullptr},
      {0x4000, "+=", "pL"},  {0x4000, " delete[]", "da"}, {0x4000, "<=>", nullptr}, {0x0001, "", nullptr},
  };
  for (const Case& c : cases) {
    SYM_DemangleSettings().style = c.style;
    const char* code = HLL_FindOperatorByText(c.text, static_cast<int>(std::strlen(c.text)));
    if (!c.code) {
      EXPECT_EQ(code, nullptr) << c.text;
    } else {
      EXPECT_STREQ(code, c.code) << c.text;
    }
  }
}

}  // namespace

namespace {

// The row counts are fixed here, so adding or removing an operator means changing the number as
// well.
TEST(OperatorTables, RowsSortedByCodeAndFoundByCode) {
  struct Table {
    OperatorTableId id;
    std::size_t rows;
  } tables[] = {{OperatorTableId::Arm, 44}, {OperatorTableId::GnuDollar, 42}, {OperatorTableId::Gnu, 72},
                {OperatorTableId::Itanium, 48}};
  for (const Table& t : tables) {
    const std::span<const OperatorEntry> rows = HLL_OperatorTable(t.id);
    EXPECT_EQ(rows.size(), t.rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // textLength is stored beside the text and must be kept in step with it by whoever edits a
      // row.
      EXPECT_EQ(rows[i].textLength, std::strlen(rows[i].text)) << rows[i].code;
      // The first row has no predecessor, and i - 1 would wrap around because i is unsigned.
      if (i) {
        // Strictly less, so a duplicate code fails as well as a wrong order.
        EXPECT_LT(std::strcmp(rows[i - 1].code, rows[i].code), 0) << rows[i].code;
      }
      if (t.id != OperatorTableId::Itanium) {
        // Comparing addresses shows that the lookup returns the table's own row and not a copy or
        // another row with equal contents.
        EXPECT_EQ(HLL_FindOperatorByCode(t.id, rows[i].code), &rows[i]);
      }
    }
  }
  // A code matches only a row of the same length.
  EXPECT_EQ(HLL_FindOperatorByCode(OperatorTableId::Arm, "a"), nullptr);
  // Here the row "apl" is only the beginning of the code asked for, the reverse of the short code
  // "a" above.
  EXPECT_EQ(HLL_FindOperatorByCode(OperatorTableId::Arm, "apla"), nullptr);
  EXPECT_EQ(HLL_FindOperatorByCode(OperatorTableId::Gnu, "aa"), nullptr);
  EXPECT_EQ(HLL_FindOperatorByCode(OperatorTableId::GnuDollar, "amu"), nullptr);
  // An empty text is a valid row and differs from not found, which is a null pointer; an empty
  // code, in contrast, finds nothing.
  EXPECT_STREQ(HLL_FindOperatorByCode(OperatorTableId::Gnu, "nop")->text, "");
  EXPECT_EQ(HLL_FindOperatorByCode(OperatorTableId::Gnu, ""), nullptr);
}

}  // namespace
