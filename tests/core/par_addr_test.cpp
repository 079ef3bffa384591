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

using Adrs = std::vector<Adr>;

TEST_F(ParTest, AddressRecordsKeepTheirForm) {
  ParserResult r;
  r.SetAdr(ParAddress{32, 0x1234, 0x21100000});
  std::uint32_t words[4];
  std::memcpy(words, r.value, sizeof words);
  EXPECT_EQ(words[0], 32u);
  EXPECT_EQ(words[1], 0x1234u);
  EXPECT_EQ(words[2], 0x21100000u);
  r.SetAdr(ParAddress{143, 0x123456789ull, 0x21100000});
  std::memcpy(words, r.value, sizeof words);
  EXPECT_EQ(words[1], 0x23456789u);
  EXPECT_EQ(words[2], 0x1u);
  EXPECT_EQ(words[3], 0x21100000u);
  EXPECT_EQ(r.Adr().offset, 0x123456789ull);
}

// The service rows of a device whose "_ACCESS" row holds the 32-bit description.
const ScriptFunctionEntry kWithAddresses[] = {
    ZEV_FunctionRow("_SYMBOL", &DEV_FnNoSymbols, 0),
    ZEV_AccessRow(&PAR_Type32Descriptor),
    ZEV_FunctionRow("_SEGMENT", &DEV_FnNoSymbols, 0),
    ScriptFunctionEntry{},
};

TEST_F(ParTest, WithoutAnAddressDescriptionPrefixesAreRefused) {
  // A device whose "_ACCESS" row holds no description.
  DEV_Debugger()->serviceTable = DEV_HostFunctions;
  EXPECT_FALSE(Eval("D:0x10"));
  EXPECT_EQ(Key(), "##PAR_358");
  EXPECT_FALSE(Eval("N:1"));
  EXPECT_EQ(Key(), "##PAR_433");
  EXPECT_EQ(PAR_AccessClassFromName("D"), -1);
  EXPECT_EQ(PAR_AddressDescriptor(), nullptr);
  DEV_Debugger()->serviceTable = kWithAddresses;
  DEV_SelectServices();
  EXPECT_EQ(PAR_AddressDescriptor(), &PAR_Type32Descriptor);
}

}  // namespace
