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

TEST_F(CbfValueTest, RangeArgumentConversions) {
  int type = 0;
  std::uint32_t flags = 0;
  std::string accepted;
  auto range = [&] {
    type = CBF_RangeArg(flags);
    accepted = CBF_TopLevel().accepted ? CBF_TopLevel().accepted->label : "";
  };
  // Integers as addresses where no value is accepted.
  flags = 0x100;
  ASSERT_TRUE(Fetch("0x1000", range));
  EXPECT_EQ(type, static_cast<int>(kParAddress));
  EXPECT_EQ(CBF_ArgResult().addressType, 32u);
  EXPECT_EQ(CBF_ArgResult().address.offset, 0x1000u);
  EXPECT_EQ(CBF_ArgResult().address.access, 0u);
  EXPECT_EQ(accepted, "<address>");
  // Value ranges as address ranges.
  flags = 0x200;
  ASSERT_TRUE(Fetch("0x100--0x1FF", range));
  EXPECT_EQ(type, static_cast<int>(kParAddressRange));
  EXPECT_EQ(CBF_ArgResult().from, 0x100u);
  EXPECT_EQ(CBF_ArgResult().to, 0x1FFu);
  // Integers and floats as seconds where times are accepted.
  flags = 0x400;
  ASSERT_TRUE(Fetch("2.", range));
  EXPECT_EQ(type, static_cast<int>(kParTime));
  EXPECT_EQ(CBF_ArgResult().value, 25600000000u);
  ASSERT_TRUE(Fetch("1.5", range));
  EXPECT_EQ(type, static_cast<int>(kParTime));
  EXPECT_EQ(CBF_ArgResult().value, 19200000000u);
  ASSERT_TRUE(Fetch("-1.5", range));
  EXPECT_EQ(static_cast<std::int64_t>(CBF_ArgResult().value), -19200000000);
  ASSERT_TRUE(Fetch("10ms", range));
  EXPECT_EQ(CBF_ArgResult().value, 128000000u);
  EXPECT_FALSE(Fetch("1000000000000.", range));
  EXPECT_EQ(Key(), "##conv_ovf");
  EXPECT_FALSE(Fetch("30000.0", range));  // 2^48 units or more
  EXPECT_EQ(Key(), "##conv_ovf");
  // Options and empty arguments.
  flags = 0x8000 | 0x1000 | 0x0C;
  char next = 0;
  ASSERT_TRUE(Run("/X", [&] {
    range();
    next = CBF_ParseText()[CBF_ParseCursor()];
  }));
  EXPECT_EQ(type, static_cast<int>(kParEmpty));
  EXPECT_EQ(next, '/');  // left for the options
  EXPECT_EQ(accepted, " options ");
  ASSERT_TRUE(Fetch("", range));
  EXPECT_EQ(type, static_cast<int>(kParEmpty));
  flags = 0x0C;
  EXPECT_FALSE(Fetch("", range));
  EXPECT_EQ(Key(), "##STDPAR_100");
}

TEST_F(CbfValueTest, Frequencies) {
  struct Freq {
    std::string text;
    int result;
    std::uint64_t hz;
    std::string key;
  } cases[] = {{"25MHz", 1, 25000000, ""}, {"25mhz", 1, 25000000, ""}, {"25M", 1, 25000000, ""},
               {"1.5K", 1, 1500, ""},      {"100H", 1, 100, ""},         {"100HZ", 1, 100, ""},
               {"2.5KHz", 1, 2500, ""},    {"50.", 2, 50, ""},           {"20*2", 2, 40, ""},
               {"50", 2, 50, ""},
               {"1.5", 3, 2, ""},          {"", 0, 0, ""},               {"25MHX", 0, 0, "##cbf_serror"},
               {"1.5.5K", 0, 0, "##cbf_serror"}, {"25MX", 0, 0, "##cbf_serror"},
               {"99999999999999999999M", 0, 0, "##conv_ovf"}};
  for (const Freq& c : cases) {
    std::uint64_t hz = 99;
    int result = -1;
    const bool ok = Fetch(c.text, [&] { result = CBF_FrequencyArg(&hz); });
    if (!c.key.empty()) {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_EQ(Key(), c.key) << c.text;
      continue;
    }
    ASSERT_TRUE(ok) << c.text << " " << Key();
    EXPECT_EQ(result, c.result) << c.text;
    EXPECT_EQ(hz, c.hz) << c.text;
  }
}

TEST_F(CbfValueTest, FrequenciesInARange) {
  std::uint64_t hz = 0;
  auto in = [&] { CBF_FrequencyArgIn(&hz, 1000000, 100000000); };
  ASSERT_TRUE(Fetch("50.", in));
  EXPECT_EQ(hz, 50000000u);  // taken as MHz
  ASSERT_TRUE(Fetch("2000.", in));
  EXPECT_EQ(hz, 2000000u);  // taken as kHz
  ASSERT_TRUE(Fetch("5000000.", in));
  EXPECT_EQ(hz, 5000000u);
  EXPECT_FALSE(Fetch("200MHz", in));
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  EXPECT_FALSE(Fetch("10Hz", in));
  EXPECT_EQ(Key(), "##cbf_valtoosmall");
  EXPECT_EQ(CBF_ErrorOffset(), kArgStart);
}

std::vector<std::uint8_t> ListBytes(int n) {
  return std::vector<std::uint8_t>(CBF_ValueListData(), CBF_ValueListData() + n);
}

TEST_F(CbfValueTest, ValueLists) {
  int n = 0;
  int flags = 0;
  std::string accepted;
  auto list = [&] {
    n = CBF_ParseValueList(flags);
    const CommandEntry* row = CBF_TopLevel().accepted;
    accepted = row && row->shortName ? row->shortName : "";
  };
  flags = 4;
  ASSERT_TRUE(Fetch("%WORD 0x1234 0x5678", list));
  EXPECT_EQ(ListBytes(n), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(CBF_ValueListWidth(), 2);
  flags = 0;
  ASSERT_TRUE(Fetch("%WORD 0x1234 0x5678", list));
  EXPECT_EQ(ListBytes(n), (std::vector<std::uint8_t>{0x34, 0x12, 0x78, 0x56}));
  ASSERT_TRUE(Fetch("%LONG 1 %BYTE 2", list));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(CBF_ValueListWidth(), 0);
  ASSERT_TRUE(Fetch("\"ab\" 'c' %BE %W 0x102", list));
  EXPECT_EQ(ListBytes(n), (std::vector<std::uint8_t>{'a', 'b', 'c', 0x01, 0x02}));
  ASSERT_TRUE(Fetch("", list));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(CBF_ValueListWidth(), -1);
  flags = 1;
  ASSERT_TRUE(Run("1 2 /X", list));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(accepted, "/");
  EXPECT_FALSE(Fetch("1.5", list));
  EXPECT_EQ(Key(), "##STDPAR_101");
  EXPECT_FALSE(Fetch("%QUAD 1", list));
  EXPECT_EQ(Key(), "##cbf_invcomm");
  // More than 1024 bytes.
  flags = 0;
  ASSERT_TRUE(Fetch("%LONG \"" + std::string(256, 'x') + "\"", list));
  EXPECT_EQ(n, 1024);
  EXPECT_FALSE(Fetch("%LONG \"" + std::string(256, 'x') + "\" 1", list));
  EXPECT_EQ(Key(), "##cbf_toolongspec");
}

TEST_F(CbfValueTest, PreviewStopsAtTheValueBeingTyped) {
  bool finished = true;
  int type = 0;
  EXPECT_TRUE(Preview("0x10", [&] { type = CBF_ValueArg(" <value> "); }, &finished));
  EXPECT_FALSE(finished);
  EXPECT_EQ(CBF_TopLevel().table[1].label, std::string(" <value> "));
  EXPECT_TRUE(Preview("0x10 ", [&] { type = CBF_ValueArg(" <value> "); }, &finished));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(Preview("25M", [] {
    std::uint64_t hz;
    CBF_FrequencyArg(&hz);
  }, &finished));
  EXPECT_FALSE(finished);
}

}  // namespace
