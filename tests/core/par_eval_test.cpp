// The expression evaluator: precedence, the operator type matrix, range
// lists, times, strings, masks, argument ends, quiet and preview modes.
#include <string>
#include <vector>

#include "tests/core/par_fixture.h"

namespace {

struct Case {
  std::string text;
  std::string value;  // the 64-bit value as "0x..", or the error key
};

class ParValueTest : public ParTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ParValueTest, GivesItsValueOrError) {
  const Case& c = GetParam();
  EXPECT_EQ(Value(c.text), c.value) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Operators, ParValueTest,
    ::testing::Values(
        // Precedence: shifts bind tighter than "*"; one comparison at most.
        Case{"2*3<<1", "0xC"}, Case{"1+2*3", "0x7"}, Case{"(1+2)*3", "0x9"}, Case{"{1+2}*3", "0x9"},
        Case{"-1<<1", "0xFFFFFFFFFFFFFFFE"}, Case{"1<<64", "0x8000000000000000"},
        Case{"1<<63", "0x8000000000000000"}, Case{"-8>>1", "0xFFFFFFFFFFFFFFFC"},
        Case{"1<<-1", "0x0"}, Case{"8>>-1", "0x10"}, Case{"~0", "0xFFFFFFFFFFFFFFFF"},
        Case{"1<2<3", "##PAR_200"}, Case{"1<2==1", "##PAR_200"},
        Case{"6&3|8^1", "0xB"}, Case{"1||(1==1)", "##PAR_202"},
        // Division: zero divisors and the one overflowing quotient.
        Case{"7/2", "0x3"}, Case{"-7/2", "0xFFFFFFFFFFFFFFFD"}, Case{"-7%2", "0xFFFFFFFFFFFFFFFF"},
        Case{"5/0", "##PAR_233"}, Case{"5%0", "##PAR_233"},
        Case{"0x8000000000000000/-1", "0x8000000000000000"}, Case{"0x8000000000000000%-1", "0x0"},
        Case{"5.%0.5", "##PAR_233"}, Case{"5./0.", "##PAR_233"},
        // Comparisons.
        Case{"3==2.5+0.5", "0x1"}, Case{"-1<1", "0x1"}, Case{"-1==1--2", "0x0"},
        Case{"5==1--9", "0x1"}, Case{"0<1--9", "0x1"}, Case{"1--2<3--4", "0x1"},
        Case{"1.5<(1--9)", "0x0"}, Case{"(1==1)==(2==2)", "0x1"}, Case{"(1==1)<(2==2)", "##PAR_408"},
        Case{"(1==1)==1", "##PAR_409"}, Case{"1==\"a\"", "##PAR_389"}, Case{"\"a\"==1", "##PAR_218"},
        Case{"1s<2s", "0x1"}, Case{"1s==0s--2s", "0x1"}, Case{"1s==1", "##PAR_216"},
        // Masks: three-valued bits compare only for equality.
        Case{"0y1X==2", "0x1"}, Case{"0y1X==3", "0x1"}, Case{"0y1X==1", "0x0"}, Case{"2==0y1X", "0x1"},
        Case{"0y1X<2", "##PAR_388"}, Case{"0x1X==0x1F", "0x1"}, Case{"0x1X==0x2F", "0x0"},
        // Characters and strings.
        Case{"'a'+'b'", "0xC3"}, Case{"\"b\"<\"aa\"", "0x1"}, Case{"\"ab\"<\"ac\"", "0x1"},
        Case{"\"ab\"==\"ab\"", "0x1"}, Case{"\"ab\"-\"b\"", "##PAR_230"}, Case{"'a'-\"b\"", "##PAR_227"},
        Case{"\"ab\"*2", "##PAR_407"},
        // Times.
        Case{"2s/1s", "0x2"}, Case{"1s%2", "##PAR_400"}, Case{"1s*1s", "##PAR_401"},
        Case{"2/1s", "##PAR_404"}, Case{"1s*\"a\"", "##PAR_402"}, Case{"1s+1", "##PAR_370"},
        Case{"100000ks*1000.", "##PAR_372"}, Case{"700000ks+700000ks", "##PAR_372"},
        Case{"-1s--1s", "##PAR_242"}, Case{"2s--1s", "##PAR_313"},
        // Operand errors.
        Case{"1+", "##PAR_253"}, Case{"(1", "##PAR_246"}, Case{"{1", "##PAR_252"}, Case{"?", "##PAR_220"},
        Case{"1)", "##PAR_348"}, Case{"1(", "##PAR_108"}, Case{"(1)(", "##PAR_346"},
        Case{"1]", "##PAR_347"}, Case{"1@", "##PAR_130"}, Case{"!\"a\"", "##PAR_242"},
        Case{"-(1==1)", "##PAR_238"}, Case{"~1.5", "##PAR_240"}, Case{"-(1--2)", "##PAR_241"}));

TEST_F(ParTest, ResultTypesFollowTypeStrength) {
  struct TypeCase {
    const char* text;
    std::uint32_t type;
  } cases[] = {{"'a'+'b'", kParInteger}, {"'a'+0y1", kParBinary}, {"0y1+0x1", kParHex},
               {"0x1+1.", kParInteger}, {"'a'*'b'", kParAscii},  {"'a'<<1", kParInteger},
               {"1+1.5", kParFloat},    {"1.5%1", kParInteger},  {"1s*2", kParTime},
               {"2*1s", kParTime},      {"1s/2", kParTime},      {"1s*1.5", kParTime},
               {"1s--2s", kParTimeRange}, {"!5", kParRange},      {"!(1==2)", kParBoolean}};
  for (const TypeCase& c : cases) {
    ASSERT_TRUE(Eval(c.text)) << c.text << " " << Key();
    EXPECT_EQ(R().type, c.type) << c.text;
  }
  ASSERT_TRUE(Eval("1s*1.5"));
  EXPECT_EQ(R().I(), 19200000000ull);  // computed exactly, not cut to an integer factor
}

std::vector<std::uint64_t> Elements() {
  std::vector<std::uint64_t> e;
  for (int k = 0; k < PAR_Result().Count(); ++k) e.push_back(PAR_Result().Elem(k));
  return e;
}

using U = std::vector<std::uint64_t>;
constexpr std::uint64_t kAll = ~0ull;

TEST_F(ParTest, RangeListsAreSortedAndMerged) {
  ASSERT_TRUE(Eval("0x100--0x1FF||0x300--0x3FF"));
  EXPECT_EQ(R().type, kParRange);
  EXPECT_EQ(Elements(), (U{0x100, 0x1FF, 0x300, 0x3FF}));
  EXPECT_EQ(R().length, 8 * 4 + 8);
  ASSERT_TRUE(Eval("1--5&&3--9"));
  EXPECT_EQ(Elements(), (U{3, 5}));
  EXPECT_FALSE(Eval("1--2&&5--6"));
  EXPECT_EQ(Key(), "##PAR_283");
  ASSERT_TRUE(Eval("5--9||1--4"));  // touching intervals merge
  EXPECT_EQ(Elements(), (U{1, 9}));
  ASSERT_TRUE(Eval("1--9^^3--4"));
  EXPECT_EQ(Elements(), (U{1, 2, 5, 9}));
  EXPECT_FALSE(Eval("1--2^^1--2"));
  EXPECT_EQ(Key(), "##PAR_283");
  ASSERT_TRUE(Eval("3||1"));
  EXPECT_EQ(Elements(), (U{1, 1, 3, 3}));
  ASSERT_TRUE(Eval("!5"));
  EXPECT_EQ(Elements(), (U{0, 4, 6, kAll}));
  EXPECT_FALSE(Eval("!(0--0xFFFFFFFFFFFFFFFF)"));
  EXPECT_EQ(Key(), "##PAR_283");
  ASSERT_TRUE(Eval("10--5"));
  EXPECT_EQ(Elements(), (U{0, 5, 0x10, kAll}));
  ASSERT_TRUE(Eval("10--0F"));
  EXPECT_EQ(Elements(), (U{0, kAll}));
  ASSERT_TRUE(Eval("0xFFFFFFFFFFFFFFF0++0x20"));
  EXPECT_EQ(Elements(), (U{0, 0x10, 0xFFFFFFFFFFFFFFF0, kAll}));
  ASSERT_TRUE(Eval("1++0xFFFFFFFFFFFFFFFF"));
  EXPECT_EQ(Elements(), (U{0, kAll}));
  ASSERT_TRUE(Eval("(1--2||8--9)<<3"));
  EXPECT_EQ(Elements(), (U{4, 5, 0xB, 0xC}));
  ASSERT_TRUE(Eval("(0xFFFFFFFFFFFFFFFD--0xFFFFFFFFFFFFFFFF)<<1"));  // split at the end of the space
  EXPECT_EQ(Elements(), (U{0, 0, 0xFFFFFFFFFFFFFFFE, kAll}));
}

TEST_F(ParTest, AtMostFortyRangeElementsFromTheOperators) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += (i ? "||" : "") + std::to_string(4 * i) + ".";
  ASSERT_TRUE(Eval(twenty));
  EXPECT_EQ(R().Count(), 40);
  EXPECT_FALSE(Eval(twenty + "||100."));
  EXPECT_EQ(Key(), "##PAR_313");
}

TEST_F(ParTest, StringShiftsAndLimits) {
  ASSERT_TRUE(Eval("\"abc\"<<2"));
  EXPECT_STREQ(R().S(), "abccc");
  ASSERT_TRUE(Eval("\"abc\">>2"));
  EXPECT_STREQ(R().S(), "aaabc");
  ASSERT_TRUE(Eval("\"abc\"<<0"));
  EXPECT_STREQ(R().S(), "abc");
  ASSERT_TRUE(Eval("\"\"<<3"));
  EXPECT_STREQ(R().S(), "   ");
  ASSERT_TRUE(Eval("\"abc\"<<-1"));
  EXPECT_STREQ(R().S(), "aabc");
  ASSERT_TRUE(Eval("\"ab\">>0x100000000"));  // a count beyond 32 bits is 4096: cut to 4095
  EXPECT_EQ(R().length, 4096);
  EXPECT_EQ(R().S()[4093], 'a');
  EXPECT_EQ(R().S()[4094], 'a');
  ASSERT_TRUE(Eval("'a'+\"bc\"+'d'"));
  EXPECT_STREQ(R().S(), "abcd");
  const std::string a2047 = "\"" + std::string(2047, 'a') + "\"";
  const std::string b2048 = "\"" + std::string(2048, 'b') + "\"";
  ASSERT_TRUE(Eval(a2047 + "+" + b2048));
  EXPECT_EQ(R().length, 4096);
  EXPECT_FALSE(Eval(b2048 + "+" + b2048));
  EXPECT_EQ(Key(), "##PAR_266");
}

TEST_F(ParTest, EmptyArgumentsAndTheirEnd) {
  for (const char* text : {"", " ", ", 1"}) {
    ASSERT_TRUE(Eval(text)) << text;
    EXPECT_EQ(R().type, kParEmpty) << text;
  }
  ASSERT_TRUE(Eval("/x"));
  EXPECT_EQ(R().type, kParEmpty);
  EXPECT_EQ(EndColumn(), 0);  // the '/' of the option that follows
  ASSERT_TRUE(Eval("1 2"));
  EXPECT_EQ(R().I(), 1u);
  EXPECT_EQ(EndColumn(), 1);
  ASSERT_TRUE(Eval("1 2", kParSwScanEnd));
  EXPECT_EQ(EndColumn(), 2);
  EXPECT_EQ(R().scaninfo.last_symbol, 2);
}

TEST_F(ParTest, SwitchesLetTokensEndTheArgument) {
  ASSERT_TRUE(Eval("3*4"));
  EXPECT_EQ(R().I(), 12u);
  ASSERT_TRUE(Eval("3*4", kParSwStarEnds));
  EXPECT_EQ(R().I(), 3u);
  EXPECT_EQ(EndColumn(), 1);
  ASSERT_TRUE(Eval("1)", kParSwCloseParenEnds));
  EXPECT_EQ(EndColumn(), 1);
  ASSERT_TRUE(Eval("1(", kParSwParenEnds));
  ASSERT_TRUE(Eval("1]", kParSwBracketCloseEnds));
  ASSERT_TRUE(Eval("1[", kParSwBracketOpenEnds));
  ASSERT_TRUE(Eval("1@", kParSwAtSign));
  EXPECT_FALSE(Eval("1*", kParSwScanEnd));
  EXPECT_EQ(Key(), "##PAR_253");
}

TEST_F(ParTest, ErrorPositions) {
  EXPECT_FALSE(Eval("1<2<3"));
  EXPECT_EQ(ErrorColumn(), 3);  // the second '<'
  EXPECT_FALSE(Eval("1+\"a\""));
  EXPECT_EQ(Key(), "##PAR_226");
  EXPECT_EQ(ErrorColumn(), 2);  // the right operand
  EXPECT_FALSE(Eval("\"a\"*2"));
  EXPECT_EQ(ErrorColumn(), 3);  // the operator, for the left operand
}

TEST_F(ParTest, NothingLeaksIntoTheNextEvaluation) {
  EXPECT_FALSE(Eval("1+(2*(3-\"x\"))"));
  ASSERT_TRUE(Eval("0x10.3", 0) == false);  // a failure in the middle of a number
  ASSERT_TRUE(Eval("5"));
  EXPECT_EQ(R().type, kParHex);
  EXPECT_EQ(R().I(), 5u);
  ASSERT_TRUE(Eval("1--2"));
  ASSERT_TRUE(Eval("3"));
  EXPECT_EQ(R().type, kParHex);
}

}  // namespace
