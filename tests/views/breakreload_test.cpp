// Breakpoints across the load of another program on the built-in
// simulator: the example program (sys/example/demo.elf), then the program
// of tests/x11/fixtures/reload.elf, whose main lies elsewhere and which has
// no mean, no line 39 of demo.c and no rounds.  A breakpoint set by a
// function, a line or a variable is set again where the name points (with
// its options) or deleted; one set by a plain address stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"

namespace {

const std::string kExample = std::string(KVN_SOURCE_DIR) + "/sys/example/demo.elf";
const std::string kOther = std::string(KVN_SOURCE_DIR) + "/tests/x11/fixtures/reload.elf";

TEST(BreakpointAddressText, ANameOrALineIsSymbolicANumberIsNot) {
  struct Case {
    const char* text;
    bool symbolic;
  };
  for (const Case& c : {Case{"0x100001A0", false}, Case{"P:0x100001A0", false}, Case{"SP:0x10--0x20", false},
                        Case{"100001A0", false}, Case{"0x100+4", false}, Case{"16.", false},
                        Case{"main", true}, Case{"\\demo\\39", true}, Case{"mean+0x8", true},
                        Case{"ADDRESS.OFFSET(main)", true}, Case{"V.RANGE(\"rounds\")", true},
                        Case{"P:main", true}, Case{"`main`", true}})
    EXPECT_EQ(EMU_SymbolicAddressText(c.text), c.symbolic) << c.text;
}

class BreakReloadTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + kExample), "") << Message();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  // The user's entries of the table (no temporaries).
  static std::vector<BreakpointEntry> Entries() {
    std::vector<BreakpointEntry> out;
    for (const BreakpointEntry& e : EMU_Breakpoints())
      if (e.state != 0 && !(e.options & (kBpOptTemporary | kBpOptStep))) out.push_back(e);
    return out;
  }
  static const BreakpointEntry* At(const std::vector<BreakpointEntry>& entries, std::uint32_t address) {
    for (const BreakpointEntry& e : entries)
      if (e.start.offset == address) return &e;
    return nullptr;
  }
};

TEST_F(BreakReloadTest, NamesAreResolvedAgainAndPlainAddressesKept) {
  // Where the names point in the example and in the other program.
  ASSERT_EQ(Run("Break.Set main /COUNT 3."), "") << Message();
  ASSERT_EQ(Run("Break.Set mean /DISable"), "") << Message();
  ASSERT_EQ(Run("Break.Set \\demo\\39"), "") << Message();
  ASSERT_EQ(Run("Break.Set 0x100001A0 /CONDition 1==1"), "") << Message();
  ASSERT_EQ(Run("Var.Break.Set rounds /Write"), "") << Message();
  const std::vector<BreakpointEntry> before = Entries();
  ASSERT_EQ(before.size(), 5u);
  const BreakpointEntry* mainBefore = At(before, 0x100000F0);
  ASSERT_NE(mainBefore, nullptr);

  ASSERT_EQ(Run("Data.LOAD.Elf " + kOther), "") << Message();
  // In the order of the old addresses.
  EXPECT_EQ(Message(),
            "breakpoints: mean deleted: not found; main moved to SP:0x1000001C; SP:0x100001A0 kept; "
            "\\demo\\39 deleted: not found; rounds deleted: not found");
  const std::vector<BreakpointEntry> after = Entries();
  ASSERT_EQ(after.size(), 2u);
  // main, at its new place, is still the function's breakpoint with its count.
  const BreakpointEntry* main = At(after, 0x1000001C);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->function, "main");
  EXPECT_NE(main->options & kBpOptCount, 0u);
  EXPECT_EQ(main->countLimit, mainBefore->countLimit);
  EXPECT_EQ(main->types, kBpProgram);
  // The plain address keeps its place and its condition.
  const BreakpointEntry* plain = At(after, 0x100001A0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->condition, "1==1");
  EXPECT_TRUE(plain->addressText.empty());

  // Back to the example: main returns to its place there; what was deleted
  // stays deleted.
  ASSERT_EQ(Run("Data.LOAD.Elf " + kExample), "") << Message();
  EXPECT_EQ(Message(), "breakpoints: main moved to SP:0x100000F0; SP:0x100001A0 kept");
  EXPECT_NE(At(Entries(), 0x100000F0), nullptr);
}

TEST_F(BreakReloadTest, ABreakpointSetByItsNameThatStaysWhereItWasIsKeptAndNoBreakLeavesAll) {
  ASSERT_EQ(Run("Break.Set main"), "") << Message();
  ASSERT_EQ(Run("Break.Set \\demo\\39"), "") << Message();
  // The same program again: the names point where they did.
  ASSERT_EQ(Run("Data.LOAD.Elf " + kExample), "") << Message();
  EXPECT_EQ(Message(), "breakpoints: main kept at SP:0x100000F0; \\demo\\39 kept at SP:0x100001B4");
  // NOBREAK: the load leaves the breakpoints as they are (no message).
  ASSERT_EQ(Run("Data.LOAD.Elf " + kOther + " /NoBreak"), "") << Message();
  EXPECT_EQ(Message().rfind("breakpoints:", 0), std::string::npos) << Message();
  EXPECT_EQ(Entries().size(), 2u);
  EXPECT_NE(At(Entries(), 0x100000F0), nullptr);
}

}  // namespace
