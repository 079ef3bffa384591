// The notes of inlined copies live as long as their program: the -O2
// program of tests/symbols/fixtures/inline loaded twice (the second beside
// the first at another place), then each deleted; the copies of a deleted
// program are no longer found, those of the other program still are.
#include <gtest/gtest.h>

#include <string>

#include "symbols/inlscope.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "tests/support/load_fixture.h"

namespace {

constexpr AccessWord kProgram = 0x11100000u;
constexpr std::uint32_t kInFirstsCopy = 0x100000E4;
// The second load is placed 0x1000 bytes higher.
constexpr std::uint32_t kMoved = 0x1000;

std::string Elf() { return std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/inline/inline.elf"; }

class InlinedScopeTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  static std::size_t CopiesAt(std::uint32_t pc) { return SYM_InlinedFramesAt(AddressValue{pc, kProgram}).size(); }
};

TEST_F(InlinedScopeTest, TheCopiesOfADeletedProgramAreForgotten) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + Elf()), "") << Message();
  ASSERT_EQ(Run("Data.LOAD.Elf " + Elf() + " 0x1000 /NoClear /NAME moved"), "")
      << Message();
  ASSERT_EQ(SYM_ProgramCount(), 2);
  const InlinedFrame first = SYM_InnermostInlinedAt(AddressValue{kInFirstsCopy, kProgram});
  ASSERT_NE(first.scope, nullptr);
  EXPECT_EQ(SYM_InlinedScopeOf(first.scope), first.scope);
  EXPECT_EQ(CopiesAt(kInFirstsCopy + kMoved), 1u);

  SYMLOAD_DeleteProgram(SYM_ProgramAt(0));
  EXPECT_EQ(CopiesAt(kInFirstsCopy), 0u);
  EXPECT_EQ(SYM_InlinedScopeOf(first.scope), nullptr);
  EXPECT_EQ(CopiesAt(kInFirstsCopy + kMoved), 1u);

  SYMLOAD_DeleteProgram(SYM_ProgramAt(0));
  EXPECT_EQ(CopiesAt(kInFirstsCopy + kMoved), 0u);
  // Loaded again, its copies are there again.
  ASSERT_EQ(Run("Data.LOAD.Elf " + Elf()), "") << Message();
  EXPECT_EQ(CopiesAt(kInFirstsCopy), 1u);
}

}  // namespace
