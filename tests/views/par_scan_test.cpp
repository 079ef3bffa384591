// The expression scanner: literal forms in the three radix modes, their
// limits and the errors of malformed tokens, seen through PAR_Evaluate.
#include <cstring>
#include <string>

#include "tests/core/par_fixture.h"

namespace {

// Feeds one expression text at a time to the evaluator and compares either the typed result or the
// message key it leaves. A table of literals drives the parameterised test, which sets the radix
// mode before evaluating, since the same text can change type, value or validity with it. The
// plain tests after it cover bit numbers, names, calls and backslash paths, mostly through
// refusals. Key, R and PAR_MessageArgument tell about the latest evaluation, so they are read
// before the next Eval or Check.
struct Literal {
  std::string text;
  std::uint8_t radix;
  std::uint32_t type;  // the type bit, 0 for an error
  std::uint64_t value;
  std::string key;
};

class ParScanTest : public ParTest, public ::testing::WithParamInterface<Literal> {};

TEST_P(ParScanTest, LiteralHasItsTypeAndValueInTheRadixMode) {
  const Literal& c = GetParam();
  CBF_SetRadixMode(c.radix);
  // An error row ends here: its value column is not compared, only the key is. For the other rows
  // a failed Eval stops the test, because the result fields would mean nothing.
  if (c.type == 0) {
    EXPECT_FALSE(Eval(c.text)) << c.text;
    EXPECT_EQ(Key(), c.key) << c.text;
    return;
  }
  ASSERT_TRUE(Eval(c.text)) << c.text << " " << Key();
  EXPECT_EQ(R().type, c.type) << c.text;
  EXPECT_EQ(R().I(), c.value) << c.text;
  EXPECT_EQ(R().s_variable, 0u);
}

constexpr std::uint8_t kClassic = 0, kDec = 10, kHex = 16;

// A trailing '.' forces decimal in each mode, so 10. is 10 even under kHex. In classic mode '!'
// marks a binary number unless it starts '!=': 101!==5 compares 5 with 5, while 101!=5 compares
// 101 with 5. Times count 12.8 units per nanosecond, rounded: 1ns is 12.8 and gives 13, 1.5ns is
// 19.2 and gives 19. Decimal integers stop at 2^63-1, but hex may fill all 64 bits, and leading
// zeros do not count against that limit.
INSTANTIATE_TEST_SUITE_P(
    Radix, ParScanTest,
    ::testing::Values(
        Literal{"123", kHex, kParHex, 0x123, ""}, Literal{"123", kClassic, kParHex, 0x123, ""},
        Literal{"123", kDec, kParInteger, 123, ""}, Literal{"1F", kHex, kParHex, 0x1F, ""},
        Literal{"1F", kClassic, kParHex, 0x1F, ""}, Literal{"1F", kDec, 0, 0, "##PAR_385"},
        Literal{"10.", kHex, kParInteger, 10, ""}, Literal{"10.", kDec, kParInteger, 10, ""},
        Literal{"10.", kClassic, kParInteger, 10, ""}, Literal{"0y101", kHex, kParBinary, 5, ""},
        Literal{"0y101", kDec, kParBinary, 5, ""}, Literal{"0x1f", kDec, kParHex, 0x1F, ""},
        Literal{"'''", kHex, kParAscii, '\'', ""}, Literal{"''", kHex, kParAscii, 0, ""},
        Literal{"'a'", kDec, kParAscii, 'a', ""}, Literal{"1E5", kHex, kParHex, 0x1E5, ""},
        Literal{"1E5", kDec, 0, 0, "##PAR_385"}, Literal{"101!", kClassic, kParBinary, 5, ""},
        Literal{"101!", kHex, 0, 0, "##PAR_385"}, Literal{"29!", kClassic, 0, 0, "##PAR_121"},
        Literal{"29!", kHex, 0, 0, "##PAR_104"}, Literal{"'ab'", kHex, 0, 0, "##PAR_105"},
        Literal{"0x", kHex, 0, 0, "##PAR_132"}, Literal{"0y2", kHex, 0, 0, "##PAR_131"},
        Literal{"0y12", kHex, 0, 0, "##PAR_121"}, Literal{"1G", kHex, 0, 0, "##PAR_108"},
        Literal{"1FG", kHex, 0, 0, "##PAR_109"}, Literal{"0x10.", kHex, 0, 0, "##PAR_109"},
        Literal{"1.5Z", kHex, 0, 0, "##PAR_111"}, Literal{"1.E", kHex, 0, 0, "##PAR_112"},
        Literal{"1.E+", kHex, 0, 0, "##PAR_113"}, Literal{"1m", kHex, 0, 0, "##PAR_124"},
        Literal{"1.", kHex, kParInteger, 1, ""}, Literal{"=", kHex, 0, 0, "##PAR_104"},
        Literal{".", kHex, 0, 0, "##PAR_386"}, Literal{"\\", kHex, 0, 0, "##PAR_107"},
        Literal{"1<>2", kHex, 0, 0, "##PAR_385"}, Literal{"1<>2", kClassic, kParBoolean, 1, ""},
        Literal{"5!=3", kHex, kParBoolean, 1, ""}, Literal{"101!==5", kClassic, kParBoolean, 1, ""},
        Literal{"101!=5", kClassic, kParBoolean, 1, ""},
        Literal{"1==1:A:2==2", kClassic, kParBoolean, 1, ""},
        Literal{"(1==1):A:(2==2)", kClassic, kParBoolean, 1, ""},
        Literal{"(1==1):A:(2==2)", kHex, 0, 0, "##PAR_385"},
        Literal{"N:(1==2)", kClassic, kParBoolean, 1, ""},
        Literal{"1ns", kHex, kParTime, 13, ""}, Literal{"1.5ns", kHex, kParTime, 19, ""},
        Literal{"1.25ns", kHex, 0, 0, "##PAR_245"}, Literal{"1s", kHex, kParTime, 12800000000ull, ""},
        Literal{"10ms", kDec, kParTime, 128000000ull, ""}, Literal{"2us", kHex, kParTime, 25600, ""},
        Literal{"1ks", kHex, kParTime, 12800000000000ull, ""},
        Literal{"99999999999ks", kHex, 0, 0, "##PAR_245"},
        Literal{"9223372036854775807.", kHex, kParInteger, 0x7FFFFFFFFFFFFFFFull, ""},
        Literal{"9223372036854775808.", kHex, 0, 0, "##PAR_298"},
        Literal{"0xFFFFFFFFFFFFFFFF", kHex, kParHex, ~0ull, ""},
        Literal{"0x0000FFFFFFFFFFFFFFFF", kHex, kParHex, ~0ull, ""},
        Literal{"0x1FFFFFFFFFFFFFFFF", kHex, 0, 0, "##PAR_298"}));

TEST_F(ParTest, BitNumberFormsNeedTheirMode) {
  // A number and '.' in bit-number mode; 0x10.. there is refused.
  EXPECT_FALSE(Eval("0x10..", kParSwBitNumbers));
  EXPECT_EQ(Key(), "##PAR_375");
  // This target has no bit addresses.
  EXPECT_FALSE(Eval("0x10.3", kParSwBitNumbers));
  EXPECT_EQ(Key(), "##PAR_377");
  EXPECT_STREQ(PAR_MessageArgument(0), "PAR_Get_BitAccessmode: wrong addresstype");
}

// No call here succeeds, so the key tells how far the text got: ##sym_notfnd means it was accepted
// as a name and only the lookup failed, whereas ##PAR_115 and ##PAR_116 refuse the token itself.
TEST_F(ParTest, NamesAndCallsAreScannedAsSuch) {
  // A name is looked up as a symbol: no program is loaded.
  EXPECT_FALSE(Eval("A::B"));
  EXPECT_EQ(Key(), "##sym_notfnd");
  EXPECT_FALSE(Eval("`a b`"));
  EXPECT_EQ(Key(), "##sym_notfnd");
  EXPECT_FALSE(Eval("`a b"));
  EXPECT_EQ(Key(), "##PAR_116");
  // "func(" is a call; with switch 0x2 the name ends before the '('.
  EXPECT_FALSE(Eval("func(1)"));
  EXPECT_EQ(Key(), "##PAR_265");
  // The message carries the function name in upper case, FUNC for func.
  EXPECT_STREQ(PAR_MessageArgument(0), "FUNC");
  EXPECT_FALSE(Eval("func(1)", kParSwParenEnds));
  EXPECT_EQ(Key(), "##sym_notfnd");
  EXPECT_FALSE(Eval("x{"));
  EXPECT_EQ(Key(), "##PAR_115");
}

// The paths in the loop are well formed: Eval fails only at the symbol lookup, and Check, which
// needs no symbol, types the same text as an address. The texts after the loop are refused as
// tokens.
TEST_F(ParTest, BackslashForms) {
  for (const char* path : {"\\12", "\\\\prog\\main", "mod\\func", "\\\"a.c\"", "\\\"a.c\"\\12",
                           "\\\"a.c\"\\3\\12", "\\12\\x"}) {
    EXPECT_FALSE(Eval(path)) << path;
    EXPECT_EQ(Key(), "##sym_notfnd") << path;
    EXPECT_TRUE(Check(path)) << path;
    EXPECT_EQ(R().type, kParAddress) << path;
  }
  // Digits must be followed by a backslash or the end of the text: \12\x passed above, \12x does
  // not.
  EXPECT_FALSE(Eval("\\12x"));
  EXPECT_EQ(Key(), "##PAR_119");
  EXPECT_FALSE(Eval("\\\\\\x"));
  EXPECT_EQ(Key(), "##PAR_115");
  EXPECT_FALSE(Eval("\\\\1"));
  EXPECT_EQ(Key(), "##PAR_122");
  EXPECT_FALSE(Eval("\\\"a.c"));
  EXPECT_EQ(Key(), "##PAR_133");
  EXPECT_FALSE(Eval("\\\"a.c\"\\x"));
  EXPECT_EQ(Key(), "##PAR_436");
  EXPECT_FALSE(Eval("\\\\p\\\\\\q"));
}

}  // namespace
