// The value fetchers: values, the general range/address/time argument,
// frequencies and value lists, as handlers read them.
#include <string>
#include <vector>

#include "tests/core/par_fixture.h"

namespace {

class CbfValueTest : public ParTest {
 protected:
  // Runs the fetcher on the argument text, then requires the end of the line.
  static bool Fetch(const std::string& args, std::function<void()> fetch) {
    return Run(args, [&fetch] {
      fetch();
      CBF_EndOfArgs();
    });
  }
};

TEST_F(CbfValueTest, ValueArguments) {
  int type = 0;
  auto value = [&] { type = CBF_ValueArg(" <value> "); };
  ASSERT_TRUE(Fetch("10.", value));
  EXPECT_EQ(type, static_cast<int>(kParInteger));
  EXPECT_EQ(CBF_ArgResult().value, 10u);
  ASSERT_TRUE(Fetch("0x10+1", value));
  EXPECT_EQ(CBF_ArgResult().value, 0x11u);
  ASSERT_TRUE(Fetch("", value));
  EXPECT_EQ(type, static_cast<int>(kParEmpty));
  ASSERT_TRUE(Run("/X", value));
  EXPECT_EQ(type, static_cast<int>(kParEmpty));
  EXPECT_FALSE(Fetch("\"a\"", value));
  EXPECT_EQ(Key(), "##STDPAR_101");
  EXPECT_FALSE(Fetch("1 2", value));
  EXPECT_EQ(Key(), "##cbf_nomorearg");

  auto typed = [&] { type = CBF_TypedArg(kParString | kParAddress, " <text>  "); };
  ASSERT_TRUE(Fetch("\"ab\"+'c'", typed));
  EXPECT_EQ(type, static_cast<int>(kParString));
  EXPECT_STREQ(PAR_Result().S(), "abc");
  ASSERT_TRUE(Fetch("D:0x40", typed));
  EXPECT_EQ(CBF_ArgResult().address.offset, 0x40u);
  EXPECT_EQ(CBF_ArgResult().address.access, 0x21100000u);
  EXPECT_FALSE(Fetch("", typed));
  EXPECT_EQ(Key(), "##STDPAR_100");
}

TEST_F(CbfValueTest, SimpleRangesOnly) {
  std::uint32_t flags = 0x80 | 0x2000;
  int type = 0;
  auto range = [&] { type = CBF_RangeArg(flags); };
  ASSERT_TRUE(Fetch("1--5", range));
  EXPECT_FALSE(Fetch("1--5||7--9", range));
  EXPECT_EQ(Key(), "##cbf_simplerange");
  EXPECT_EQ(CBF_ErrorOffset(), kArgStart);
  EXPECT_FALSE(Fetch("!(5--10)", range));
  EXPECT_EQ(Key(), "##cbf_simplerange");
  // A range around the end of the space becomes one interval from its
  // third element to its second.
  flags |= 0x40000;
  ASSERT_TRUE(Fetch("!(5--10)", range));
  EXPECT_EQ(PAR_Result().Count(), 2);
  EXPECT_EQ(PAR_Result().Elem(0), 0x11u);
  EXPECT_EQ(PAR_Result().Elem(1), 4u);
  flags = 0x200 | 0x2000;
  EXPECT_FALSE(Fetch("D:1--2||D:5--6", range));
  EXPECT_EQ(Key(), "##cbf_simplerange");
}

}  // namespace
