// Addresses on this build's target (address type 32): class prefixes, "A:"
// and "E:", spaces, comparisons, ranges, set operations and arithmetic.
#include <string>
#include <vector>

#include "core/dev.h"
#include "core/zevfunc.h"
#include "tests/core/par_fixture.h"

namespace {

struct Adr {
  std::uint64_t offset;
  AccessWord access;
  bool operator==(const Adr&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Adr& a) {
  return os << std::hex << "{0x" << a.offset << ", 0x" << a.access << "}";
}

Adr AddressOf(const ParserResult& r) {
  const ParAddress a = r.Adr();
  EXPECT_EQ(a.type, 32u);
  return Adr{a.offset, a.access};
}

std::vector<Adr> ElementsOf(const ParserResult& r) {
  std::vector<Adr> e;
  for (int k = 0; k < r.Count(); ++k) {
    const ParAddress a = r.AdrElem(k);
    e.push_back(Adr{a.offset, a.access});
  }
  return e;
}

using Adrs = std::vector<Adr>;

struct PrefixCase {
  std::string text;
  Adr address;
  std::string key;  // error key instead
};

class ParPrefixTest : public ParTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(ParPrefixTest, BuildsTheAddressOrRefuses) {
  const PrefixCase& c = GetParam();
  if (!c.key.empty()) {
    EXPECT_FALSE(Eval(c.text)) << c.text;
    EXPECT_EQ(Key(), c.key) << c.text;
    return;
  }
  ASSERT_TRUE(Eval(c.text)) << c.text << " " << Key();
  ASSERT_EQ(R().type, kParAddress) << c.text;
  EXPECT_EQ(AddressOf(R()), c.address) << c.text;
  EXPECT_EQ(R().length, 16);
  EXPECT_EQ(R().s_adr, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ParPrefixTest,
    ::testing::Values(PrefixCase{"D:0x100", {0x100, 0x21100000}, ""},
                      PrefixCase{"P:0x100", {0x100, 0x11100000}, ""},
                      PrefixCase{"sd:0x10", {0x10, 0x21000000}, ""},
                      PrefixCase{"A:D:0x100", {0x100, 0x61100000}, ""},
                      PrefixCase{"A:0x100", {0x100, 0x7F100000}, ""},
                      PrefixCase{"E:SD:0x10", {0x10, 0xA1000000}, ""},
                      PrefixCase{"ED:0x10", {0x10, 0xA1100000}, ""},
                      PrefixCase{"D:5:0x1000", {0x1000, 0x21100005}, ""},
                      PrefixCase{"A:D:5:0x1000", {0x1000, 0x61100000}, ""},
                      PrefixCase{"D:5:(0x10+1)", {0x11, 0x21100005}, ""},
                      PrefixCase{"5:0x20", {0x20, 0x5}, ""},
                      PrefixCase{"D:0xFFFF:0xFFFFFFFF", {0xFFFFFFFF, 0x2110FFFF}, ""},
                      PrefixCase{"D:(0x100+0x10)", {0x110, 0x21100000}, ""},
                      PrefixCase{"D:0x100+4", {0x104, 0x21100000}, ""},
                      PrefixCase{"4+D:0x100", {0x104, 0x21100000}, ""},
                      PrefixCase{"D:0x100*2", {0x200, 0x21100000}, ""},
                      PrefixCase{"D:0x100-0x200", {0xFFFFFF00, 0x21100000}, ""},
                      PrefixCase{"P:D:0x10", {0x10, 0x11100000}, ""},
                      PrefixCase{"A:DC:0x100", {}, "##PAR_367"},
                      PrefixCase{"E:VM:0", {}, "##PAR_339"},
                      PrefixCase{"D:0x10000:0", {}, "##PAR_359"},
                      PrefixCase{"D:1:2:3", {}, "##PAR_380"},
                      PrefixCase{"AD:5:0x10", {}, "##PAR_349"},
                      PrefixCase{"D:5:\"a\"", {}, "##PAR_362"},
                      PrefixCase{"D:5:x", {}, "##PAR_362"},
                      PrefixCase{"D:5:1.5", {0x1, 0x21100005}, ""},
                      PrefixCase{"D:\"a\"", {}, "##PAR_294"},
                      PrefixCase{"D:?", {}, "##PAR_253"},
                      PrefixCase{"XD:0x10", {}, "##PAR_363"},
                      PrefixCase{"(D:)", {}, "##PAR_253"},
                      PrefixCase{"1+D:", {}, "##PAR_269"}));

TEST_F(ParTest, ClassNamesInErrorsAndTheSearchItem) {
  EXPECT_FALSE(Eval("A:DC:0x100"));
  EXPECT_STREQ(PAR_MessageArgument(0), "DC");
  EXPECT_FALSE(Eval("E:VM:0"));
  EXPECT_STREQ(PAR_MessageArgument(0), "VM");
  EXPECT_FALSE(Eval("XD:0x10"));
  EXPECT_STREQ(PAR_MessageArgument(0), "XD");
  EXPECT_EQ(WIN_GetSearchItem(), "XD");
}

TEST_F(ParTest, AClassPrefixAloneIsAnEmptyAddressOfThatClass) {
  for (const char* text : {"D:", "D:, 1", "A:D: x"}) {
    ASSERT_TRUE(Eval(text)) << text;
    EXPECT_EQ(R().type, kParEmpty) << text;
    const ParAddress a = R().Adr();
    EXPECT_EQ(a.type, 32u);
    EXPECT_EQ(a.access, 0x21100000u) << text;
  }
}

TEST_F(ParTest, ClassesApplyToEveryElementOfARange) {
  ASSERT_TRUE(Eval("D:(1--5||8--9)"));
  ASSERT_EQ(R().type, kParAddressRange);
  EXPECT_EQ(ElementsOf(R()), (Adrs{{1, 0x21100000}, {5, 0x21100000}, {8, 0x21100000}, {9, 0x21100000}}));
  ASSERT_TRUE(Eval("A:(D:0x10--0x20)"));
  EXPECT_EQ(ElementsOf(R()), (Adrs{{0x10, 0x61100000}, {0x20, 0x61100000}}));
  ASSERT_TRUE(Eval("E:(D:0x10--0x20)"));
  EXPECT_EQ(ElementsOf(R()), (Adrs{{0x10, 0xA1100000}, {0x20, 0xA1100000}}));
  ASSERT_TRUE(Eval("P:(D:3:0x10--0x20)"));
  EXPECT_EQ(ElementsOf(R()), (Adrs{{0x10, 0x11100003}, {0x20, 0x11100003}}));
}

TEST_F(ParTest, AddressComparisons) {
  struct Cmp {
    const char* text;
    std::string value;
  } cases[] = {{"P:0x100==D:0x100", "0x1"},       {"D:1:0x100==D:2:0x100", "0x0"},
               {"D:1:0x100!=D:2:0x100", "0x1"},   {"D:1:0x100<D:2:0x200", "##PAR_342"},
               {"D:0x100<D:0x200", "0x1"},        {"D:0x100==SD:0x100", "0x0"},
               {"D:0x100<SD:0x200", "##PAR_295"}, {"D:0x150==D:0x100--0x1FF", "0x1"},
               {"D:0x50<D:0x100--0x1FF", "0x1"},  {"(D:0x100--0x1FF)<D:0x200", "0x1"},
               {"(D:0x100--0x1FF)==(D:0x100--0x1FF)", "0x1"},
               {"(D:0x100--0x1FF)==(P:0x100--0x1FF)", "0x1"},
               {"D:0x100==1", "##PAR_307"},       {"1==D:0x100", "##PAR_389"}};
  for (const Cmp& c : cases) EXPECT_EQ(Value(c.text), c.value) << c.text;
}

TEST_F(ParTest, AddressRangeConstructors) {
  ASSERT_TRUE(Eval("D:0xFFFFFF00++0xFF"));
  EXPECT_EQ(ElementsOf(R()), (Adrs{{0xFFFFFF00, 0x21100000}, {0xFFFFFFFF, 0x21100000}}));
  EXPECT_EQ(R().length, 40);
  EXPECT_FALSE(Eval("D:0xFFFFFF00++0x100"));
  EXPECT_EQ(Key(), "##PAR_251");
  EXPECT_FALSE(Eval("D:0x100++0x100000000"));
  EXPECT_EQ(Key(), "##PAR_251");
  ASSERT_TRUE(Eval("D:0x100--0x1FF"));
  EXPECT_EQ(ElementsOf(R()), (Adrs{{0x100, 0x21100000}, {0x1FF, 0x21100000}}));
  EXPECT_FALSE(Eval("D:0x200--0x100"));
  EXPECT_EQ(Key(), "##PAR_255");
  // An end beyond 32 bits is refused, not cut to 0x100.
  EXPECT_FALSE(Eval("D:0x100--0x100000100"));
  EXPECT_EQ(Key(), "##PAR_302");
  ASSERT_TRUE(Eval("D:3:0x100--D:3:0x180"));
  EXPECT_EQ(ElementsOf(R()), (Adrs{{0x100, 0x21100003}, {0x180, 0x21100003}}));
  EXPECT_FALSE(Eval("D:3:0x100--D:4:0x180"));
  EXPECT_EQ(Key(), "##PAR_342");
  EXPECT_FALSE(Eval("D:0x100--\"a\""));
  EXPECT_EQ(Key(), "##PAR_249");
  EXPECT_FALSE(Eval("D:0x100++D:0x200"));
  EXPECT_EQ(Key(), "##PAR_254");
  ASSERT_TRUE(Eval("D:0x100..0x1FF"));
  EXPECT_EQ(R().type, kParAddressRange);
}

TEST_F(ParTest, AddressRangeSetOperations) {
  ASSERT_TRUE(Eval("D:0x100--0x1FF||D:0x200--0x2FF"));
  EXPECT_EQ(ElementsOf(R()), (Adrs{{0x100, 0x21100000}, {0x2FF, 0x21100000}}));
  ASSERT_TRUE(Eval("D:0x300--0x3FF||P:0x100--0x1FF"));
  EXPECT_EQ(ElementsOf(R()),
            (Adrs{{0x100, 0x21100000}, {0x1FF, 0x21100000}, {0x300, 0x21100000}, {0x3FF, 0x21100000}}));
  EXPECT_FALSE(Eval("D:0x100--0x1FF&&D:0x200--0x2FF"));
  EXPECT_EQ(Key(), "##PAR_318");
  ASSERT_TRUE(Eval("D:0x100--0x1FF&&D:0x180--0x2FF"));
  EXPECT_EQ(ElementsOf(R()), (Adrs{{0x180, 0x21100000}, {0x1FF, 0x21100000}}));
  ASSERT_TRUE(Eval("D:0x100--0x1FF^^D:0x180--0x2FF"));
  EXPECT_EQ(ElementsOf(R()),
            (Adrs{{0x100, 0x21100000}, {0x17F, 0x21100000}, {0x200, 0x21100000}, {0x2FF, 0x21100000}}));
  EXPECT_FALSE(Eval("D:0x100--0x1FF||SD:0x200"));
  EXPECT_EQ(Key(), "##PAR_295");
  EXPECT_FALSE(Eval("D:1:0x100||D:2:0x200"));
  EXPECT_EQ(Key(), "##PAR_342");
  EXPECT_FALSE(Eval("!(D:0--0xFFFFFFFF)"));
  EXPECT_EQ(Key(), "##PAR_318");
  ASSERT_TRUE(Eval("!D:0"));
  EXPECT_EQ(ElementsOf(R()), (Adrs{{1, 0x21100000}, {0xFFFFFFFF, 0x21100000}}));
  ASSERT_TRUE(Eval("!D:0x10"));
  EXPECT_EQ(ElementsOf(R()),
            (Adrs{{0, 0x21100000}, {0xF, 0x21100000}, {0x11, 0x21100000}, {0xFFFFFFFF, 0x21100000}}));
  ASSERT_TRUE(Eval("!(D:0x10--0x1F||D:0x30--0x3F)"));
  EXPECT_EQ(ElementsOf(R()), (Adrs{{0, 0x21100000},
                                   {0xF, 0x21100000},
                                   {0x20, 0x21100000},
                                   {0x2F, 0x21100000},
                                   {0x40, 0x21100000},
                                   {0xFFFFFFFF, 0x21100000}}));
  // A union of 21 intervals is refused.
  std::string many;
  for (int i = 0; i < 21; ++i) many += (i ? "||D:" : "D:") + std::to_string(4 * i) + ".";
  EXPECT_FALSE(Eval(many));
  EXPECT_EQ(Key(), "##PAR_321");
}

TEST_F(ParTest, AddressArithmetic) {
  ASSERT_TRUE(Eval("D:0x200-D:0x100"));
  EXPECT_EQ(R().type, kParHex);
  EXPECT_EQ(R().I(), 0x100u);
  EXPECT_FALSE(Eval("D:0x100/0"));
  EXPECT_EQ(Key(), "##PAR_233");
  EXPECT_FALSE(Eval("D:0x100+2147483648.0"));
  EXPECT_EQ(Key(), "##PAR_304");
  ASSERT_TRUE(Eval("D:0x100+1.5"));
  EXPECT_EQ(AddressOf(R()), (Adr{0x101, 0x21100000}));
  ASSERT_TRUE(Eval("D:0xFFFFFFFF+2"));
  EXPECT_EQ(AddressOf(R()).offset, 1u);  // offsets stay 32 bits
  EXPECT_FALSE(Eval("D:0x100*1s"));
  EXPECT_EQ(Key(), "##PAR_234");
  EXPECT_FALSE(Eval("D:0x100+\"a\""));
  EXPECT_EQ(Key(), "##PAR_303");
  EXPECT_FALSE(Eval("~D:0x100"));
  EXPECT_EQ(Key(), "##PAR_317");
  EXPECT_FALSE(Eval("-(D:1--2)"));
  EXPECT_EQ(Key(), "##PAR_322");
}

TEST_F(ParTest, AccessClassConversions) {
  EXPECT_STREQ(PAR_Convert_AccessMode_To_String(32, 0x0000FFFF), "empty:");
  EXPECT_STREQ(PAR_Convert_AccessMode_To_String(32, 0x21100005), "D");
  EXPECT_STREQ(PAR_Convert_AccessMode_To_String(32, 0x22000000), ":");
  EXPECT_STREQ(PAR_Convert_AccessMode_To_String(32, 0xFF100000), "EA");
  EXPECT_EQ(PAR_AccessClassFromName("ed"), 0xA1100000);
  EXPECT_EQ(PAR_AccessClassFromName("ED"), 0xA1100000);
  EXPECT_EQ(PAR_AccessClassFromName("XD"), -1);
  EXPECT_EQ(PAR_AccessClassFromName(""), -1);
  EXPECT_EQ(PAR_AccessClassFromName(std::string(4096, 'D').c_str()), -1);
  ASSERT_NE(PAR_FindAccessClass(0x800B0000, PAR_Type32Classes), nullptr);
  EXPECT_STREQ(PAR_FindAccessClass(0x800B0000, PAR_Type32Classes)->name, "EJ");
  EXPECT_EQ(PAR_FindAccessClass(0x800B0001, PAR_Type32Classes), nullptr);
  int rows = 0;
  for (const AccessClassEntry* e = PAR_Type32Classes; e->word; ++e) ++rows;
  EXPECT_EQ(rows, 49);
  EXPECT_EQ(PAR_CheckAddressType(32), 0);
  EXPECT_EQ(PAR_CheckAddressType(154), 0);
  EXPECT_EQ(PAR_CheckAddressType(6), -1);
  EXPECT_EQ(PAR_CheckAddressType(45), -1);
  EXPECT_STREQ(PAR_MessageArgument(0), "2D");
}

}  // namespace
