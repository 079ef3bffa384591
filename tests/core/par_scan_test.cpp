// The expression scanner: literal forms in the three radix modes, their
// limits and the errors of malformed tokens, seen through PAR_Evaluate.
#include <cstring>
#include <string>

#include "tests/core/par_fixture.h"

namespace {

TEST_F(ParTest, BinaryDigitsAreLimitedTo64) {
  ASSERT_TRUE(Eval("0y" + std::string(64, '1')));
  EXPECT_EQ(R().I(), ~0ull);
  EXPECT_FALSE(Eval("0y1" + std::string(64, '0')));
  EXPECT_EQ(Key(), "##PAR_298");
}

TEST_F(ParTest, FloatsCarryTheirValue) {
  ASSERT_TRUE(Eval("1.5E3"));
  EXPECT_EQ(R().type, kParFloat);
  EXPECT_EQ(R().length, 12);
  EXPECT_EQ(MATH_FloatToI64(R().F()), 1500);
  ASSERT_TRUE(Eval("2.E5"));
  EXPECT_EQ(MATH_FloatToI64(R().F()), 200000);
  ASSERT_TRUE(Eval("1.5E-3*1000."));
  EXPECT_EQ(R().type, kParFloat);
  EXPECT_EQ(MATH_FloatRoundToInt64(R().F()), 2);
}

TEST_F(ParTest, StringsDoubleTheirQuotes) {
  ASSERT_TRUE(Eval("\"a\"\"b\""));
  EXPECT_EQ(R().type, kParString);
  EXPECT_STREQ(R().S(), "a\"b");
  EXPECT_EQ(R().length, 4);
  EXPECT_FALSE(Eval("\"abc"));
  EXPECT_EQ(Key(), "##PAR_106");
  // 4095 characters fit; the string of 4095 has length 4096.
  ASSERT_TRUE(Eval("\"" + std::string(4095, 's') + "\""));
  EXPECT_EQ(R().length, 4096);
}

TEST_F(ParTest, TokenTextIsLimited) {
  EXPECT_FALSE(Eval(std::string(4096, 'n')));
  EXPECT_EQ(Key(), "##PAR_329");
  EXPECT_EQ(ErrorColumn(), 4095);
}

TEST_F(ParTest, RangeOperatorAfterNumbers) {
  // 10..20 is 10, "..", 20; 10...20 the decimal 10, "..", 20.
  ASSERT_TRUE(Eval("10..20"));
  EXPECT_EQ(R().type, kParRange);
  EXPECT_EQ(R().Elem(0), 0x10u);
  EXPECT_EQ(R().Elem(1), 0x20u);
  ASSERT_TRUE(Eval("10...20"));
  EXPECT_EQ(R().Elem(0), 10u);
  EXPECT_EQ(R().Elem(1), 0x20u);
  ASSERT_TRUE(Eval("0x10..0x11"));
  EXPECT_EQ(R().Elem(0), 0x10u);
}

}  // namespace
