// The expression evaluator: precedence, the operator type matrix, range
// lists, times, strings, masks, argument ends, quiet and preview modes.
#include <string>
#include <vector>

#include "tests/core/par_fixture.h"

namespace {

using U = std::vector<std::uint64_t>;

TEST_F(ParTest, NestingIsBounded) {
  // However deep the nesting, no pass runs out of stack: "##PAR_270".
  const std::string deep(4190, '(');
  EXPECT_FALSE(Eval(deep));
  EXPECT_EQ(Key(), "##PAR_270");
  EXPECT_FALSE(Check(deep));
  EXPECT_EQ(Key(), "##PAR_270");
  EXPECT_FALSE(Eval(std::string(4190, '~') + "1"));
  EXPECT_EQ(Key(), "##PAR_270");
  EXPECT_FALSE(Eval(std::string(4190, '{')));
  EXPECT_EQ(Key(), "##PAR_270");
  std::string classes;
  while (classes.size() < 4180) classes += "D:";
  EXPECT_FALSE(Eval(classes + "1"));
  EXPECT_EQ(Key(), "##PAR_270");
  // Nesting within the bound still works.
  ASSERT_TRUE(Eval(std::string(200, '(') + "7" + std::string(200, ')')));
  EXPECT_EQ(R().I(), 7u);
  // Many pending left operands fill the value stack.
  std::string chain;
  for (int i = 0; i < 300; ++i) chain += "1+(";
  EXPECT_FALSE(Eval(chain + "1"));
  EXPECT_EQ(Key(), "##PAR_270");
}

TEST_F(ParTest, SymbolPathsAreCollectedUpTo4095Characters) {
  std::string path;
  for (int i = 0; i < 2047; ++i) path += "a\\";
  EXPECT_FALSE(Eval(path + "b"));
  EXPECT_EQ(Key(), "##sym_notfnd");  // 4095 characters reach the symbol service
  EXPECT_FALSE(Eval(path + "bc"));
  EXPECT_EQ(Key(), "##PAR_267");
}

TEST_F(ParTest, QuietSwitchesGiveErrorResults) {
  ASSERT_TRUE(Eval("1+\"a\"", kParSwQuiet));
  EXPECT_EQ(R().type, kParError);
  EXPECT_EQ(R().ErrorNo(), 226);
  EXPECT_STREQ(R().ErrorKey(), "##PAR_226");
  EXPECT_EQ(EndColumn(), 2);
  // Switch 0x80 quiets only the unknown symbol, with the service's key.
  ASSERT_TRUE(Eval("nosuch", kParSwQuietSymbol));
  EXPECT_EQ(R().type, kParError);
  EXPECT_EQ(R().ErrorNo(), 219);
  EXPECT_STREQ(R().ErrorKey(), "##sym_notfnd");
  EXPECT_FALSE(Eval("1+\"a\"", kParSwQuietSymbol));
  ASSERT_TRUE(Eval("1.", kParSwQuiet386));
  ASSERT_TRUE(Eval("1 .", kParSwQuiet386));
  ASSERT_TRUE(Eval(".", kParSwQuiet386));
  EXPECT_EQ(R().ErrorNo(), 386);
  // The checking pass in quiet mode.
  ASSERT_TRUE(Check("1+\"a\"", kParSwQuiet));
  EXPECT_EQ(R().type, kParError);
}

TEST_F(ParTest, PreviewStopsQuietlyWhereTheTextEnds) {
  bool finished = true;
  auto eval = [] { PAR_Evaluate(CBF_ParseText() + CBF_ParseCursor(), 0); };
  // An incomplete argument at the end of the typed text: no message.
  for (const char* text : {"1+", "(1", "\"ab", "1", "1+(2", "0x", "D:0x10--"}) {
    EXPECT_TRUE(Preview(text, eval, &finished)) << text;
    EXPECT_FALSE(finished) << text;
    EXPECT_EQ(Key(), "") << text;
  }
  // Errors before the end, or behind a separator, are shown.
  EXPECT_FALSE(Preview("1<2<3 ", eval));
  EXPECT_EQ(Key(), "##PAR_200");
  EXPECT_EQ(CBF_ErrorPosition(), 8);  // the column of the second '<' behind "B::X "
  EXPECT_FALSE(Preview("1+ ", eval));
  // A complete argument followed by more text finishes.
  EXPECT_TRUE(Preview("1+2 x", eval, &finished));
  EXPECT_TRUE(finished);
  // The same incomplete argument executed is an error.
  EXPECT_FALSE(Eval("1+"));
  EXPECT_EQ(Key(), "##PAR_253");
}

TEST_F(ParTest, CheckingPassKnowsThePossibleTypes) {
  struct CheckCase {
    const char* text;
    std::uint32_t types;
  } cases[] = {{"1", kParHex},
               {"1.", kParInteger},
               {"1+2", kParHex},
               {"1+1.5", kParFloat},
               {"\"a\"", kParString},
               {"x", kParAddress},
               {"x+1", kParAddress},
               {"x-x", kParHex},
               {"1--2", kParRange},
               {"x--4", kParAddressRange},
               {"1==2", kParBoolean},
               {"F(1, 2)", 0x4FFF},
               {"D:", kParEmpty},
               {"", kParEmpty},
               {"D:1", kParAddress},
               {"D:(1--2)", kParAddressRange},
               {"'a'+\"b\"", kParString},
               {"1s--2s", kParTimeRange}};
  for (const CheckCase& c : cases) {
    ASSERT_TRUE(Check(c.text)) << c.text << " " << Key();
    EXPECT_EQ(R().f_types, c.types) << c.text;
    EXPECT_EQ(R().type, c.types) << c.text;
  }
  // The checking pass refuses what no pair of possible types allows.
  struct CheckError {
    const char* text;
    const char* key;
  } errors[] = {{"\"a\"*2", "##PAR_407"},   {"2*\"a\"", "##PAR_405"},   {"1s%2", "##PAR_400"},
                {"1s*1s", "##PAR_401"},     {"2/1s", "##PAR_404"},      {"\"a\"-'b'", "##PAR_230"},
                {"'a'-\"b\"", "##PAR_227"}, {"\"a\"+1", "##PAR_231"},   {"1s+1", "##PAR_370"},
                {"(1==1)+1", "##PAR_232"},  {"1+(1==1)", "##PAR_228"},  {"\"a\"<1", "##PAR_218"},
                {"1<\"a\"", "##PAR_389"},   {"x<1s", "##PAR_307"},      {"(1==1)<1", "##PAR_409"},
                {"1s<x", "##PAR_216"},      {"\"a\"||1", "##PAR_203"},  {"1||\"a\"", "##PAR_284"},
                {"(1==1)||1", "##PAR_201"}, {"x||1", "##PAR_326"},      {"1||x", "##PAR_202"},
                {"\"a\"&1", "##PAR_215"},   {"1^0x1X", "##PAR_212"},    {"(1==1)<<1", "##PAR_237"},
                {"1<<\"a\"", "##PAR_236"},  {"-\"a\"", "##PAR_291"},    {"~1.5", "##PAR_289"},
                {"!\"a\"", "##PAR_288"},    {"\"a\"--1", "##PAR_244"},  {"1--\"a\"", "##PAR_248"},
                {"1s--1", "##PAR_247"},     {"D:\"a\"", "##PAR_294"},   {"(1", "##PAR_246"},
                {"F(1,,2)", "##PAR_253"}};
  for (const CheckError& c : errors) {
    EXPECT_FALSE(Check(c.text)) << c.text;
    EXPECT_EQ(Key(), c.key) << c.text;
  }
}

}  // namespace
