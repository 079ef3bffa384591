// The address argument of debugger commands and the address texts.
#include <functional>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "symbols/emusym.h"
#include "tests/support/emu_fixture.h"

namespace {

// The command handler's signature is fixed, so the flags go in and the argument kind and the
// unread text come out through these globals.
std::uint32_t g_flags = 0;
int g_kind = 0;
std::string g_rest;

// "X <argument> ...": reads one argument with the flags, keeps the rest.
int RunX(std::uintptr_t) {
  g_kind = CBF_GetAddressArgument(g_flags);
  // Taken after the argument was read, so it starts at the first character that the reader left.
  // The copy stays valid when the command line is gone.
  g_rest = CBF_ParseText() + CBF_ParseCursor();
  return 1;
}

CommandEntry kRoot[] = {
    {kCmdCommand, "X", nullptr, "    X    ", 0, &RunX, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class AddrArgTest : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    DEV_Debugger()->rootTable = kRoot;
    DEV_InitAll();
  }
  // Runs "X text" with the flags; the kind, or -1 when it raised an error.
  static int Arg(std::uint32_t flags, const std::string& text) {
    g_flags = flags;
    // The kind is handed on only when CBF_Execute returns 1, so a kind left by an earlier call
    // cannot pass for this one's result.
    g_kind = -1;
    WIN_ClearMessageLine();
    return CBF_Execute(("X " + text).c_str()) == 1 ? g_kind : -1;
  }
  // Reads the result of the latest evaluation, so it must be called before the next Arg. For a
  // range, entry 0 is the start and entry 1 the end.
  static AddressValue Address(int entry = 0) { return EMU_ResultAddress(entry); }
  static std::int64_t Time() { return static_cast<std::int64_t>(PAR_Result().I()); }
};

TEST_F(AddrArgTest, NumbersBecomeAddressesWithoutClass) {
  EXPECT_EQ(Arg(0x8100, "0x100"), static_cast<int>(kParAddress));
  EXPECT_EQ(Address().offset, 0x100u);
  EXPECT_EQ(Address().access, 0u);
  EXPECT_EQ(Arg(0x8100, ""), static_cast<int>(kParEmpty));
  EXPECT_EQ(Arg(0x8100, "P:0x20"), static_cast<int>(kParAddress));
  EXPECT_EQ(Address().access, 0x11100000u);
  // The same text as in the first check: the flags decide whether it comes back as a number or as
  // an address.
  EXPECT_EQ(Arg(0x100C, "0x100"), static_cast<int>(kParHex));
}

TEST_F(AddrArgTest, OptionsAndFormatsAreLeftForTheCaller) {
  EXPECT_EQ(Arg(0x9100, "/Long"), static_cast<int>(kParEmpty));
  EXPECT_EQ(g_rest, "/Long");
  EXPECT_EQ(Arg(0x18100, "%Byte 3"), static_cast<int>(kParEmpty));
  EXPECT_EQ(g_rest, "%Byte 3");
}

TEST_F(AddrArgTest, TimesAreCountedInUnitsOfOneTwelvePointEightNanoseconds) {
  EXPECT_EQ(Arg(0x8400, "2."), static_cast<int>(kParTime));
  // 12.8 units per nanosecond: 2 s are 2,000,000,000 ns, times 12.8 gives 25,600,000,000.
  EXPECT_EQ(Time(), 25'600'000'000);
  EXPECT_EQ(Arg(0x8400, "0.5"), static_cast<int>(kParTime));
  EXPECT_EQ(Time(), 6'400'000'000);
  EXPECT_EQ(Arg(0x8400, "-0.5"), static_cast<int>(kParTime));
  EXPECT_EQ(Time(), -6'400'000'000);
  // This would be 3.84e14 units, which fits 64 bits, so the limit met here is a lower one than the
  // size of the result.
  EXPECT_EQ(Arg(0x8400, "30000.0"), -1);
  EXPECT_EQ(Key(), "##conv_ovf");
  // Integer seconds that overflow 64 bits are refused the same way.
  EXPECT_EQ(Arg(0x8400, "2000000000."), -1);
  // 2e9 s times 12.8e9 units per second is 2.56e19, above the signed 64-bit maximum of about
  // 9.22e18.
  EXPECT_EQ(Key(), "##conv_ovf");
}

TEST_F(AddrArgTest, SimpleRanges) {
  EXPECT_EQ(Arg(0xA200, "0x10--0x20"), static_cast<int>(kParAddressRange));
  EXPECT_EQ(Address(0).offset, 0x10u);
  EXPECT_EQ(Address(1).offset, 0x20u);
  EXPECT_EQ(Arg(0xA200, "0x10--0x20||0x40--0x50"), -1);
  EXPECT_EQ(Key(), "##cbf_simplerange");
  // The two ranges touch where the 64-bit address space wraps, so they join into one range whose
  // start, 0xFFFFFFFFFFFFFFF0, is larger than its end, 0x10.
  EXPECT_EQ(Arg(0x4A280, "0x0--0x10||0xFFFFFFFFFFFFFFF0--0xFFFFFFFFFFFFFFFF"), static_cast<int>(kParRange));
  EXPECT_EQ(PAR_Result().Elem(0), 0xFFFFFFFFFFFFFFF0u);
  EXPECT_EQ(PAR_Result().Elem(1), 0x10u);
}

TEST_F(AddrArgTest, TextsNameBookmarks) {
  EXPECT_EQ(Arg(0x8100, "\"nosuchmark\""), -1);
  EXPECT_EQ(Key(), "##emu_bmnotfound");
  // With 0x40 added to the flags the quoted text is returned as a string and no bookmark needs to
  // exist.
  EXPECT_EQ(Arg(0x8140, "\"text\""), static_cast<int>(kParString));
}

TEST_F(AddrArgTest, SpaceIdsFixTheClassAndFillTheSpace) {
  SYM_SetSpaceMode(1);
  EMU_CoreState().programAccessDefault = 0x11000000 | 0x12;
  EXPECT_EQ(Arg(0x208100, "0x1000"), static_cast<int>(kParAddress));
  // The low bits 0x12 come from the program default set above, while the class bits differ from
  // that default's 0x11000000.
  EXPECT_EQ(Address().access, 0x21000012u);
  EXPECT_EQ(Arg(0x108100, "A:0x1000"), static_cast<int>(kParAddress));
  EXPECT_EQ(Address().access & kAccessSpaceMask, 0u);  // absolute: no space id
}

TEST_F(AddrArgTest, SymbolPatternsOpenTheBrowser) {
  g_flags = 0x8100;
  g_kind = 0;
  // A line run by a program has no command line to complete.
  CBF_Execute("X main* rest");
  EXPECT_STREQ(SYM_LastBrowsePattern(), "");
  EXPECT_EQ(g_kind, 0);  // the command did not run
  CBF_ExecuteAsTyped("X main* rest");
  EXPECT_STREQ(SYM_LastBrowsePattern(), "main*");
  EXPECT_EQ(g_kind, 0);
}

TEST_F(AddrArgTest, StoredTextsEvaluateWithoutRaising) {
  EXPECT_EQ(CBF_EvaluateAddressText("0x40", 0x100), static_cast<int>(kParAddress));
  EXPECT_EQ(EMU_ResultAddress().offset, 0x40u);
  // A malformed text gives 0 instead of an error, and the debugger must still be the current
  // device afterwards.
  EXPECT_EQ(CBF_EvaluateAddressText("0x40+", 0x100), 0);
  EXPECT_EQ(DEV_Current(), DEV_Debugger());
}

TEST_F(AddrArgTest, DataAddressesAreShownWithTheirResolvedClass) {
  EXPECT_EQ(Arg(0x8100, "0x1000"), static_cast<int>(kParAddress));
  AddressValue a = Address();
  EMU_ResolveDataAccess(&a);
  char text[64];
  // The formatter returns the length. Both constructor arguments are evaluated before the string
  // copies the buffer, so the text is already filled in.
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(EMU_FormatAddress(text, &a))), "SD:0x1000");
}

TEST_F(AddrArgTest, AddressTexts) {
  const AddressValue p{0x1000, 0x11100000};
  const AddressValue e{0x1100, 0x11100000};
  char text[96];
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(EMU_FormatAddressRange(text, &p, &e))),
            "P:0x1000--0x1100");
  const AddressValue five{5, 0x11100000};
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(EMU_FormatAddress(text, &five))), "P:0x5");
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(EMU_FormatAddressField(text, p))), "  P:00001000");
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(EMU_FormatAddressRangeField(text, p, e))),
            "  P:00001000--00001100");
  SYM_SetSpaceMode(1);
  const AddressValue sp{0x1000, 0x11000012};
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(EMU_FormatAddress(text, &sp))), "SP:0x12:0x1000");
  const AddressValue dbg{0x10, 0x000C0000};
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(EMU_FormatAddress(text, &dbg))), "DBG:0x10");
  // Space mode widens the field from 12 to 17 characters, even for a class shown without a space
  // id; the spare room is padded on the left.
  EXPECT_EQ(EMU_FormatAddressField(text, dbg), 17);
  EXPECT_EQ(std::string(text, 17), "     DBG:00000010");
}

}  // namespace
